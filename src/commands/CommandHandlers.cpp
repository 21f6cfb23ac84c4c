#include "commands/CommandHandlers.h"

#include "jobs/ConfigOverride.h"
#include "jobs/ProgrammingData.h"
#include "jobs/ProjectChecks.h"
#include "jobs/ProjectList.h"
#include "engine/BrixScript.h"
#include "engine/Keywords.h"
#include "engine/RecordOps.h"
#include "jobs/BarcodeInput.h"
#include "jobs/BrotherPrint.h"
#include "jobs/IncrementalSources.h"
#include "jobs/LabelPrinting.h"
#include "jobs/ZWaveReport.h"

void installCommands(TBrixScript &engine)
{
    ProgrammingData::of(engine);
    CommandTable &table = engine.Commands();
#define CORVANE_COMMAND_ROW(keyword, code, rule, handler) table.setHandler(code, handler);
    CORVANE_SCRIPT_KEYWORDS(CORVANE_COMMAND_ROW)
#undef CORVANE_COMMAND_ROW

    EngineServices &services = engine.services();
    services.incrementalSources = std::make_shared<IncrementalSources>(engine);
    services.releaseReservations = [sources = services.incrementalSources.get()](int channel) {
        sources->releaseReservations(channel);
    };
    services.labels = std::make_shared<LabelPrinting>(engine);
    services.printOnError = [labels = services.labels.get()](int channel) { labels->PrintOnError(channel); };
    services.labels->BrotherPrint = [brother = std::make_shared<BrotherPrinting>(engine)](
                                        int channel, const QString &printer, const QString &templ, MacroList macros,
                                        QString &message) {
        return brother->BrotherPrint(channel, printer, templ, std::move(macros), message);
    };

    if (!services.barcode)
        services.barcode = std::make_shared<BarcodeInput>(engine);
    services.getBarcode = [barcode = services.barcode.get()](int channel) { return barcode->GetBarcode(channel); };

    services.getPreviewRetry = [&engine](int channel, int count) {
        return ProjectList::of(engine).GetPreviewRetry(channel, count);
    };
    services.getConfigFromCollection = ProjectChecks::GetConfigFromCollection;
    services.overrideConfig = [&engine](int channel, QByteArray &image, const QString &overrides,
                                        QString &message) {
        return ConfigOverride::OverrideConfig(engine, channel, image, overrides, message);
    };
    services.writeReportZWaveSections = WriteZWaveReportSections;
    services.getSigmaDiagnosticString = [&engine](int id) {
        return GetSigmaDiagnosticString(engine.records().DataModule(), id);
    };
    services.verifyReadData = [&engine](int channel, const QString &condition, const QString &caption,
                                        bool &readFailed, QString &detail) {
        return ProgrammingData::of(engine).VerifyReadData(channel, condition, caption, readFailed, detail);
    };
}
