#include "commands/CommandHandlers.h"

#include "programming/Jobs.h"
#include "engine/BrixScript.h"
#include "engine/Keywords.h"
#include "identity/ZWaveReport.h"

void installCommands(TBrixScript &engine)
{
    Jobs &jobs = Jobs::of(engine);
    CommandTable &table = engine.Commands();
#define CORVANE_COMMAND_ROW(keyword, code, rule, handler) table.setHandler(code, handler);
    CORVANE_SCRIPT_KEYWORDS(CORVANE_COMMAND_ROW)
#undef CORVANE_COMMAND_ROW

    // Only what the engine itself calls; everything else reaches the jobs directly.
    EngineServices &services = engine.services();
    services.releaseReservations = [&jobs](int channel) { jobs.sources.releaseReservations(channel); };
    services.printOnError = [&jobs](int channel) { jobs.labels.PrintOnError(channel); };
    services.getBarcode = [&jobs](int channel) { return jobs.barcode.GetBarcode(channel); };
    services.writeReportZWaveSections = WriteZWaveReportSections;
}
