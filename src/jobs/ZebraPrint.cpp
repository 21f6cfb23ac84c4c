// The Zebra print: a template filled for one unit (a plain template, or a Z-Wave SmartStart
// production control file with its labels and QR string), the unit's Printing row, and the
// label text sent to the printer as "zebra.txt"; the print line and the on-error label.

#include "jobs/LabelPrinting.h"
#include "platform/AtomicFile.h"

#include "engine/BrixScript.h"
#include "engine/RecordOps.h"
#include "formats/ProductionControlFile.h"
#include "platform/Clipboard.h"
#include "platform/CodePage.h"
#include "platform/KWMessageDlg.h"
#include "platform/LabelPort.h"
#include "platform/Paths.h"
#include "platform/UtilsVCL.h"
#include "records/DModule.h"
#include "records/RecordStore.h"

#include <QFile>
#include <QFileInfo>

#include <array>
#include <exception>
#include <utility>

namespace {

const QString kDsk = QStringLiteral("%DSK%");
const QString kUuid = QStringLiteral("%UUID16%");
const QString kUuidFormat = QStringLiteral("%UUID16FORMAT%");

// The Printing row is written from this database version on.
constexpr int PrintingRowVersion = 28;
// The final QR string must be new from this database version on.
constexpr int UniqueQRVersion = 30;

// How the UUID16FORMAT code writes "%UUID16%".
QString uuidForm(const QString &code)
{
    // Codes are compared as two-character text, so "3" is not "03" and gets the plain macro, like
    // an empty or unknown code. A form such as %UUID16#HEXTOASCII% does not contain %UUID16%, so
    // the plain replace in ZebraPrint passes it by and leaves it to ReplaceWithSerialSubString.
    static const std::array<std::pair<const char *, const char *>, 5> forms = {{
        {"01", "%UUID16#HEXTOASCII%"},
        {"02", "sn:%UUID16%"},
        {"03", "sn:%UUID16#HEXTOASCII%"},
        {"04", "UUID:%UUID16%"},
        {"05", "UUID:%UUID16#HEXTOASCII%"},
    }};
    for (const auto &[c, form] : forms)
        if (code == QLatin1String(c))
            return QLatin1String(form);
    return kUuid;
}

// The production control file's product facts and the Printing columns they fill.
constexpr std::array<std::pair<const char *, const char *>, 5> kProductColumns = {{
    {"MANUFACTURERNAME", "ManufacturerName"},
    {"PRODUCTNAME", "ProductName"},
    {"VERSION", "ProductVersion"},
    {"AUTHOR", "Author"},
    {"RELEASEDATE", "ReleaseDate"},
}};

// The label as the printer receives it: every line ended by CR LF.
QByteArray labelBytes(const QString &label)
{
    QString text = label;
    // Line ends are first brought to a bare line feed, pairs before single carriage returns; the
    // other way round, one CR LF would become two line ends. A label without a final line end gets
    // one, and an empty label stays empty.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return CodePage::encodeWindows1252(text);
}

} // namespace

// Sorts the file into one of two kinds by whether it holds a QRCODE entry. A plain template goes
// out unchanged in label with Continue. A control file sets controlFileText, which ZebraPrint
// later tests to know the kind, and lets smartStart rebuild label from the templates it names.
LabelPrinting::Outcome LabelPrinting::loadTemplate(const QString &path, QString &label, QString &qr,
                                                   QString &qrTemplate, QString &controlFileText, QString &message)
{
    QString text;
    QString error;
    if (!readControlFile(path, text, &error)) {
        message = QStringLiteral("Error printing - ") + error;
        return Outcome::Failed;
    }
    label = text;
    QString uuidFormat;
    csvLookup(text, QStringLiteral("UUID16FORMAT"), uuidFormat);
    if (text.contains(QLatin1String("QRCODE,"))) {
        controlFileText = text;
        csvLookup(text, QStringLiteral("QRCODE"), qrTemplate);
        // Two copies part here: qrTemplate keeps the string as the file has it for the QRCode
        // column, while qr is rewritten and filled to become the final string.
        qr = qrTemplate;
        return smartStart(path, text, uuidFormat, label, qr, message);
    }
    // A CSV file without a QRCODE entry must not pass as a plain template, or the table itself
    // would be printed as the label.
    if (QFileInfo(path).suffix().toUpper() == QLatin1String("CSV")) {
        message = QStringLiteral("Error - Invalid Production Control File");
        return Outcome::Failed;
    }
    return Outcome::Continue;
}

// Prepares label and qr so that the macro loop in ZebraPrint can fill both alike. It returns
// Continue when there is something to fill, Failed with a message, or Done when there is no label
// text.
LabelPrinting::Outcome LabelPrinting::smartStart(const QString &path, const QString &text, const QString &uuidFormat,
                                                 QString &label, QString &qr, QString &message)
{
    if (!qr.contains(kDsk)) {
        message = QStringLiteral("ERROR - Invalid QR String in Production Control File. The QR String must contain "
                                 "%DSK% macro definition otherwise DSK value will not be encoded into the QR string");
        return Outcome::Failed;
    }
    // These macros are rewritten before qr is placed into the label. Its UUID16 is then already in
    // the encoding form and no longer matches %UUID16%, so the readable form chosen for the label
    // text further down cannot change the QR string.
    qr.replace(kDsk, QStringLiteral("%DSK#STRIPDASHES%"));
    qr.replace(kUuid, QStringLiteral("%UUID16#ENCODE16BITSTO5DECIMALS%"));
    if (qr.contains(kUuidFormat) && uuidFormat.isEmpty()) {
        message = QStringLiteral(
            "ERROR - Invalid Production Control File. The QR String contains %UUID16FORMAT%, but this is undefined!");
        return Outcome::Failed;
    }

    const QString folder = QFileInfo(path).absolutePath();
    label.clear();
    for (const QString &name : csvLookupAll(text, QStringLiteral("LABELCONTROL"))) {
        QString part;
        if (!GenerateLabel(ProductionControlFile::labelTemplatePath(folder, name), part, message))
            return Outcome::Failed;
        label += part;
    }
    // No LABELCONTROL entry, or only empty templates, means there is nothing to print. ZebraPrint
    // reports this as success and writes no Printing row.
    if (label.isEmpty())
        return Outcome::Done;

    // The QR string goes in first, so a %UUID16FORMAT% it brings along is filled by the next line
    // together with those of the label.
    label.replace(QStringLiteral("%SMARTLABEL%"), qr);
    label.replace(kUuidFormat, uuidFormat);
    qr.replace(kUuidFormat, uuidFormat);
    const QString form = uuidForm(uuidFormat);
    label.replace(kUuid, form);
    qr.replace(kUuid, form);
    return Outcome::Continue;
}

// A channel of 0 or more takes templ as a file name; a negative one takes templ as the label text
// itself and uses no file, record or Printing row. Either way the macros are filled first, then
// the checksums, and only then is a row saved and the label sent.
bool LabelPrinting::ZebraPrint(int channel, const QString &port, const QString &templ, MacroList macros,
                               QString &message)
{
    const PellState *frame = channel >= 0 && channel < TBrixScript::MaxChannels ? m_engine.ChannelFrames[channel]
                                                                                 : nullptr;
    const int id = frame ? frame->GetId() : -1;
    const bool hasRecord = frame && id > 0;

    QString path;
    if (channel >= 0) {
        if (!templ.isEmpty())
            path = Paths::findFile(m_engine.ScriptPath, templ);
        if (!QFileInfo(path).isFile()) {
            message = QStringLiteral("Failed to find printing template file ") + path;
            return false;
        }
    }

    try {
        QString label = templ;
        QString qr, qrTemplate, controlFileText;
        if (channel >= 0) {
            const Outcome outcome = loadTemplate(path, label, qr, qrTemplate, controlFileText, message);
            if (outcome != Outcome::Continue)
                return outcome == Outcome::Done;
        }
        const bool smartStartLabel = !controlFileText.isEmpty();

        for (const QString &line : std::as_const(macros)) {
            // Only the first equals sign separates, so %X%=A=B gives the value A=B. An entry
            // without a name is skipped, because replacing an empty string would insert the value
            // between all characters of the label.
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            const QString name = eq < 0 ? QString() : line.left(eq);
            if (name.isEmpty())
                continue;
            const QString value = line.mid(eq + 1);
            QString replacement;
            if (!hasRecord) {
                replacement = value;
            } else {
                QString reason;
                if (!m_engine.records().GetWriteData(channel, replacement, value, reason)) {
                    replacement.clear();
                    message = reason;
                }
                // A DSK printed for another unit means two units would share one key.
                if (name == kDsk && value.toUpper() == QLatin1String("SIGMA.DSK")
                    && !m_engine.records().CheckIsUnique(channel, replacement, QStringLiteral("Sigma.DSK"), message))
                    return false;
            }
            label.replace(name, replacement);
            label = ReplaceWithSerialSubString(label, name, replacement);
            // The label already holds a copy of the QR string, so qr gets the same macro
            // replacements in the same order. Otherwise the string saved as final would differ
            // from the printed one.
            if (smartStartLabel) {
                qr.replace(name, replacement);
                qr = ReplaceWithSerialSubString(qr, name, replacement);
            }
        }
        macros.clear();

        if (channel >= 0) {
            label.replace(QStringLiteral("%ID%"), QString::number(id));
            if (label.contains(QLatin1String("%TESTSUMMARY%"))) {
                int bad = 0;
                const QString summary = hasRecord ? m_engine.records().GetTestResultsSummary(id, bad) : QString();
                label.replace(QStringLiteral("%TESTSUMMARY%"),
                              (bad > 0 ? QStringLiteral("Programming FAILED\n") : QStringLiteral("Programming PASSED\n"))
                                  + summary);
            }
            if (label.contains(QLatin1String("%DATE%")))
                label.replace(QStringLiteral("%DATE%"), FormatDateTime(QStringLiteral("c"), Now(), Locale));
        }
        // Checksums come after the last replacement, since they depend on the finished characters.
        label = ReplaceChecksum(label);
        qr = ReplaceChecksum(qr);
        const QString finalQr = smartStartLabel ? qr : QString();

        // A failure to save the row is only logged and does not hold back the label. From version
        // 30 on, a final QR string that fails the uniqueness check does, and by then the row has
        // been through its save.
        if (hasRecord) {
            if (!SavePrintingOptions(channel, path, label, finalQr, qrTemplate, controlFileText))
                qCWarning(lcLabels) << "channel" << channel << "Printing row of record" << id << "not written";
            Tdm *dm = m_engine.records().DataModule();
            if (dm && dm->GetDatabaseVersion() >= UniqueQRVersion && !finalQr.isEmpty()
                && !m_engine.records().CheckIsUnique(channel, finalQr, QStringLiteral("Printing.QRCodeFinal"), message))
                return false;
        }
        return sendLabel(port, label, message);
    } catch (const EConvertError &e) {
        message = QStringLiteral("Error printing - ") + e.message();
    } catch (const std::exception &e) {
        message = QStringLiteral("Error printing - ") + QString::fromLocal8Bit(e.what());
    }
    return false;
}

bool LabelPrinting::dontPrint() const
{
    const QString name = QStringLiteral("/DONTPRINT");
    QString value;
    return CommandLine ? FindSwitch(*CommandLine, name, value) : FindSwitch(name, value);
}

// With the switch set, the label is shown and put on the clipboard instead of going to the port,
// and this counts as printed.
bool LabelPrinting::sendLabel(const QString &port, const QString &label, QString &message)
{
    if (dontPrint()) {
        KWMessageDlg(m_engine.prompts(), QStringLiteral("Test Printing\n") + label, TMsgDlgType::Information,
                     OperatorPrompts::Ok);
        Clipboard::setText(label);
        return true;
    }
    // All channels share this one file name, so a label must be copied to its port before another
    // one replaces the file.
    const QString file = Paths::userDataFolder() + QStringLiteral("/zebra.txt");
    QFile::remove(file);
    // Written whole or not at all: a part of a label, or the last unit's label left
    // behind, must never reach the printer.
    const QByteArray bytes = labelBytes(label);
    const bool written = AtomicFile::replace(file, bytes);
    if (!written || !QFileInfo::exists(file)) {
        message = QStringLiteral("Failed to create printing temporray file.");
        return false;
    }
    QString reason;
    if (!LabelPort::copyFile(file, port, &reason)) {
        message = QStringLiteral("Error printing label, failed to copy file to ") + port + QLatin1Char('\n') + reason;
        return false;
    }
    return true;
}

bool LabelPrinting::SavePrintingOptions(int channel, const QString &templateFile, const QString &labelText,
                                        const QString &qrCodeFinal, const QString &qrCode,
                                        const QString &controlFileText)
{
    Tdm *dm = m_engine.records().DataModule();
    if (!dm || !dm->EnsureOpen())
        return false;
    // An older database has no row to fill; that is success, not a failure for the caller to log.
    if (dm->GetDatabaseVersion() < PrintingRowVersion)
        return true;
    const int id = m_engine.frame(channel).GetId();

    RecordSql sql(*dm);
    QString error;
    const std::optional<TableInfo> table = sql.table(QStringLiteral("Printing"), error);
    QList<RecordRow> rows;
    if (table && sql.rowsOfRecord(*table, id, rows, error)) {
        Assignments set;
        // A column the table lacks is passed over and a long text is cut to its column, so the
        // same assignments serve differing tables.
        auto text = [&](const char *column, const QString &value) {
            if (const ColumnInfo *c = table->column(QLatin1String(column)))
                set.append({c->name, RecordText::cutToColumn(value, *c)});
        };
        if (rows.isEmpty())
            assignIfPresent(set, *table, "Id", id);
        text("ProductionControlFile", templateFile);
        // The QRCode column stands for the whole group below. Empty QR strings are not assigned,
        // so an update from a plain template keeps the strings already in the row.
        if (table->has(QStringLiteral("QRCode"))) {
            if (!qrCode.isEmpty())
                text("QRCode", qrCode);
            if (!qrCodeFinal.isEmpty())
                text("QRCodeFinal", qrCodeFinal);
            text("LabelText", labelText);
            for (const auto &[key, column] : kProductColumns) {
                QString value;
                if (csvLookup(controlFileText, QLatin1String(key), value) && !value.isEmpty())
                    text(column, value);
            }
        }
        assignIfPresent(set, *table, "Update_date", Now());
        // The first print inserts a row with the record's Id; a repeat updates the first row
        // found, so the record keeps its latest label and not a history.
        if (rows.isEmpty() ? sql.insertRow(*table, set, error) : sql.updateRow(*table, rows.first(), set, error))
            return true;
    }
    qCWarning(lcLabels).noquote() << "channel" << channel << "Printing row not written:" << error;
    return false;
}

// printFailed tells two kinds of false apart: it stays false when the template reference could not
// be expanded and turns true when the printing itself failed, a missing Brother printing function
// included. A printer type of 0 prints nothing and returns true.
bool LabelPrinting::PrintLine(int channel, const QString &line, QString &message, bool *printFailed)
{
    if (printFailed)
        *printFailed = false;
    const int kind = GetPrinterType();
    if (kind == 0)
        return true;
    const QString reference = gGetWord(line, 2, QStringLiteral("#")).trimmed();
    QString templ = reference;
    if (!ExpandTemplate(channel, reference, templ, message))
        return false;
    MacroList macros = MacroListFromPrintLine(line);
    bool printed = false;
    if (kind == 1) {
        printed = ZebraPrint(channel, GetParallelPrinterPort(), templ, std::move(macros), message);
    } else if (!BrotherPrint) {
        message = QStringLiteral("Brother label printing is not available on this station");
    } else {
        printed = BrotherPrint(channel, GetPrinterName(), templ, std::move(macros), message);
    }
    if (printFailed)
        *printFailed = !printed;
    return printed;
}

// A failed print here goes to the log and not back to the caller, and a channel without options
// prints nothing.
void LabelPrinting::PrintOnError(int channel)
{
    const QString options = m_engine.frame(channel).OnErrorPrintOptions;
    if (options.isEmpty())
        return;
    QString message;
    if (!PrintLine(channel, options, message))
        qCWarning(lcLabels).noquote() << "channel" << channel << "on-error label not printed:" << message;
}
