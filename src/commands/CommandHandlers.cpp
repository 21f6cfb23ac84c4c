/*
 * Connects the engine to its commands and jobs: it expands the keyword list into one setHandler
 * call for each row, then fills the services through which the engine calls back into the jobs.
 */
#include "commands/CommandHandlers.h"

#include "jobs/ConfigOverride.h"
#include "jobs/ProgrammingData.h"
#include "jobs/ProjectChecks.h"
#include "jobs/ProjectList.h"
#include "engine/BrixScript.h"
#include "engine/KeywordTable.h"
#include "engine/RecordOps.h"
#include "jobs/BarcodeInput.h"
#include "jobs/BrotherPrint.h"
#include "jobs/IncrementalSources.h"
#include "jobs/LabelPrinting.h"
#include "jobs/ZWaveReport.h"
#include "jobs/Jobs.h"

void installCommands(TBrixScript &engine)
{
    Jobs &jobs = Jobs::of(engine);
    CommandTable &table = engine.Commands();
#define CORVANE_COMMAND_ROW(keyword, code, rule, handler) table.setHandler(code, handler);
    CORVANE_SCRIPT_KEYWORDS(CORVANE_COMMAND_ROW)
#undef CORVANE_COMMAND_ROW

    // Only what the engine itself calls; everything else reaches the jobs directly.
    EngineServices &services = engine.services();
    // These lambdas hold a reference to jobs, so the Jobs object must live as long as the engine
    // can call its services.
    services.releaseReservations = [&jobs](int channel) { jobs.sources.releaseReservations(channel); };
    services.printOnError = [&jobs](int channel) { jobs.labels.PrintOnError(channel); };
    services.getBarcode = [&jobs](int channel) { return jobs.barcode.GetBarcode(channel); };
    services.writeReportZWaveSections = WriteZWaveReportSections;
}
