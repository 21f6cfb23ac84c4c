#pragma once
// Labels: the macros a label template holds, how a print line names its template and the
// unit's values, and the Zebra print, which fills a template for one unit, keeps what was
// printed in the unit's Printing row and sends the text to the label printer through
// platform/LabelPort.h.
//
//   LabelMacros.h     MacroListFromPrintLine, ReplaceWithSerialSubString, ReplaceChecksum
//   LabelPrinting.cpp ExpandTemplate, GenerateLabel, the template and printer options
//   ZebraPrint.cpp    ZebraPrint with the SmartStart steps, SavePrintingOptions, PrintLine,
//                     PrintOnError
//
// The engine owns the job (Jobs::of(engine).labels); installCommands binds
// services().printOnError to it, which the failure path calls. Names from scripts and records
// resolve against folders (ScriptPath, the production control file's folder); the
// process's current folder is never changed.

#include "formats/LabelMacros.h"
#include "formats/ValueFormats.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcLabels)

class TBrixScript;

class LabelPrinting
{
public:
    explicit LabelPrinting(TBrixScript &engine);

    // --- Printing options ("Global Options" of the configuration) ---
    // 0 no printing, 1 Zebra, anything else Brother.
    int GetPrinterType() const;
    QString GetParallelPrinterPort() const;
    QString GetPrinterName() const;
    QString GetGlobalPrintingPassTemplate(int channel) const;
    QString GetGlobalPrintingFailTemplate(int channel) const;

    // --- Templates ---
    // Resolves a template reference: "@Table.Field@" reads the file name from the unit's
    // record (and makes it the channel's production control file), GLOBAL_PRINT_PASS and
    // GLOBAL_PRINT_FAIL come from the run's choices or the configuration; anything else
    // leaves templ as the caller set it. False only when the record cannot be read.
    bool ExpandTemplate(int channel, const QString &reference, QString &templ, QString &message);
    // Reads a whole label file, each line ended by CR LF.
    static bool GenerateLabel(const QString &file, QString &text, QString &message);

    // --- Printing ---
    // Prints a label for channel (0 to 31; negative: no channel, templ is the label text
    // itself) to port (LabelPort's forms). With a channel whose record is open, the Printing
    // row is written before the label goes out.
    bool ZebraPrint(int channel, const QString &port, const QString &templ, MacroList macros, QString &message);
    // Writes the Printing row of the channel's record; false when it could not be written.
    bool SavePrintingOptions(int channel, const QString &templateFile, const QString &labelText,
                             const QString &qrCodeFinal, const QString &qrCode, const QString &controlFileText);
    // A print line (the print commands' and the on-error options' form) printed on the
    // configured printer: nothing when printing is off, else the template resolved and the
    // macro list built from the line. printFailed tells a failed print from a template that
    // could not be resolved (nothing was printed then).
    bool PrintLine(int channel, const QString &line, QString &message, bool *printFailed = nullptr);
    // The channel's on-error label, when its script gave on-error print options; the
    // outcome goes to the log only.
    void PrintOnError(int channel);

    // Brother templates are printed by a job of their own (jobs/BrotherPrint.h), which
    // Jobs binds here; while it is unbound a Brother print fails.
    std::function<bool(int channel, const QString &printer, const QString &templ, MacroList macros,
                       QString &message)>
        BrotherPrint;

    // The clock and locale of %DATE%, and the command line that "/DONTPRINT" is looked for
    // in (the program's own when unset); tests fix them.
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
    DateTimeLocale Locale = DateTimeLocale::system();
    std::optional<QStringList> CommandLine;

private:
    // Steps of a print for a template file: the label text and, for a SmartStart production
    // control file, the QR string. Done with a message when the print ends here.
    enum class Outcome { Continue, Done, Failed };
    Outcome loadTemplate(const QString &path, QString &label, QString &qr, QString &qrTemplate,
                         QString &controlFileText, QString &message);
    Outcome smartStart(const QString &path, const QString &text, const QString &uuidFormat, QString &label,
                       QString &qr, QString &message);
    bool dontPrint() const;
    bool sendLabel(const QString &port, const QString &label, QString &message);

    TBrixScript &m_engine;
};
