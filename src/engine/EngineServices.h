#pragma once
// What the engine takes from outside: the programmer link, the production records, the
// operator's answers and the time. The engine fills in its own (the link over its port, the
// records over its data module, the program's prompts and clock); a host or a test puts
// others in their place through TBrixScript::services(). Whoever does so keeps them alive
// as long as the engine uses them.

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class BarcodeInput;
class ClockSource;
class IncrementalSources;
class LabelPrinting;
class OperatorPrompts;
class ProgrammerLink;
class ProgrammingData;
class ProjectList;
class RecordOps;
class ReportWriter;

struct EngineServices
{
    ProgrammerLink *link = nullptr;
    RecordOps *records = nullptr;
    // The programming-data job (programming/ProgrammingData.h), a layer above the engine:
    // created by installCommands or on first use through ProgrammingData::of.
    std::shared_ptr<ProgrammingData> programming;
    // Each channel's project list job (programming/ProjectList.h), made by installCommands
    // or on first use through ProjectList::of.
    std::shared_ptr<ProjectList> projectList;
    OperatorPrompts *prompts = nullptr; // nullptr: the program's (OperatorPrompts::instance())
    ClockSource *clock = nullptr;       // nullptr: the program's (Clock::source())
    // The run time of the incremental sources (identity/IncrementalSources.h).
    std::shared_ptr<IncrementalSources> incrementalSources;
    // The failing unit's held values of sources that advance on success go back
    // (IncrementalSources::releaseReservations, bound by installCommands).
    std::function<void(int channel)> releaseReservations;
    // Label macros and printing (identity/LabelPrinting.h), and the failing channel's
    // on-error label through it, which the failure path prints.
    std::shared_ptr<LabelPrinting> labels;
    std::function<void(int channel)> printOnError;

    // Operations of subsystems still to come. Each fails (or gives nothing) while unbound;
    // the subsystem that owns it binds it, and tests bind doubles.

    // Fills the channel's ProjectPreview and the hint of its version label.
    std::function<bool(int channel, int count)> getPreviewRetry;
    // Copies a project's 186-byte configuration image out of a collection file
    // (programming/ProjectChecks.h, bound by installCommands).
    std::function<bool(const QString &file, const QString &project, QByteArray &image)> getConfigFromCollection;
    // Applies configuration overrides to an image; false refuses them, with the reason in
    // message (programming/ConfigOverride.h, bound by installCommands).
    std::function<bool(int channel, QByteArray &image, const QString &overrides, QString &message)> overrideConfig;
    // Writes the report's Z-Wave chip and printing sections of a record; nothing while unbound.
    // installCommands binds it to identity/ZWaveReport.h.
    std::function<void(ReportWriter &out, int id, int databaseVersion)> writeReportZWaveSections;
    // The record's Z-Wave summary, appended to a success message (identity/ZWaveReport.h).
    std::function<QString(int id)> getSigmaDiagnosticString;
    // Evaluates one record condition; readFailed is set when the record cannot be read
    // (ProgrammingData::VerifyReadData, bound by installCommands).
    std::function<bool(int channel, const QString &condition, const QString &caption, bool &readFailed,
                       QString &detail)>
        verifyReadData;

    // The unit's barcode (identity/BarcodeInput.h), made by installCommands, and one read
    // for a channel from it, which the barcode wait calls.
    std::shared_ptr<BarcodeInput> barcode;
    std::function<bool(int channel)> getBarcode;
};
