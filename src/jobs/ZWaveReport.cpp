/*
 * Turns a record's Sigma and Printing rows into report sections and into a short message text.
 * Fixed tables say which columns become lines and in which order, and small formatters turn the
 * stored values into hexadecimal, swapped or decoded text. Trouble travels as exceptions:
 * integerOf throws ReportStop, a failed hexadecimal conversion is an EConvertError, and guarded
 * ends just the section concerned, keeping the lines already written. GetSigmaDiagnosticString
 * reads the same rows but collects its text itself and returns what it had when it was stopped.
 */
#include "jobs/ZWaveReport.h"

#include "formats/ZWaveKeys.h"
#include "formats/ZWaveQRCode.h"
#include "platform/UtilsVCL.h"
#include "records/DModule.h"
#include "records/RecordReport.h"
#include "records/RecordStore.h"

#include <QDate>

#include <optional>

namespace {

const QString kSigma = QStringLiteral("Sigma");
const QString kPrinting = QStringLiteral("Printing");

// The chip section from this database version on, the printing section and the final QR
// string from the next gate on.
constexpr int kFirstChipVersion = 14;
constexpr int kFirstPrintingVersion = 28;

// The match is on the end of the name and ignores case: NVR1_PRIVATE_KEY is held back while
// NVR1_PUBLIC_KEY passes. A new private column must keep this ending to be left out.
bool isPrivateKeyColumn(const QString &column)
{
    return column.endsWith(QLatin1String("PRIVATE_KEY"), Qt::CaseInsensitive);
}

// Both the report and the success message read the Sigma row through this function. Reading it
// with rows(), as is done for the Printing row, would skip the private-key filter.
ReportRows sigmaRows(ReportWriter &out, int id)
{
    return out.rowsWithout(kSigma, QStringLiteral("ID"), id, isPrivateKeyColumn);
}

// A column's value as an integer, the way the record layer converted it: null is 0, a
// decimal or "$"/"0x" hexadecimal text is its number; anything else stops the caller.
qint64 integerOf(const ReportRows &rows, const QString &column)
{
    if (rows.isNull(0, column))
        return 0;
    const QString text = rows.text(0, column).trimmed();
    bool ok = false;
    // Decimal is tried first, so "10" is ten and hexadecimal needs its prefix: "$1F" and "0x1F"
    // fail here, lose the prefix below and give 31. A bare "1F" or a text that is empty but not
    // null has no prefix to lose and stays a failure.
    qint64 value = text.toLongLong(&ok, 10);
    if (!ok) {
        QString digits = text;
        if (digits.startsWith(QLatin1Char('$')))
            digits.remove(0, 1);
        else if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            digits.remove(0, 2);
        if (digits.size() != text.size())
            value = digits.toLongLong(&ok, 16);
    }
    if (!ok)
        throw ReportStop{column + QStringLiteral(" is no integer")};
    return value;
}

// At least `digits` upper-case hexadecimal digits; a negative value as its 32 bits, as the
// Windows program's format showed it.
QString hex(qint64 value, int digits)
{
    // The mask keeps a negative value at eight digits instead of sixteen: -1 becomes 0xFFFFFFFF.
    // The width only pads, so 10 with two digits gives 0x0A and 300 still gives 0x12C.
    const quint64 bits = value < 0 ? quint64(value) & 0xFFFFFFFFu : quint64(value);
    return QStringLiteral("0x") + QString::number(bits, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

QString swapped(qint64 value, int digits)
{
    return hex(swapWord(std::uint16_t(value & 0xFFFF)), digits);
}

QString withoutCarriageReturns(QString text)
{
    return text.remove(QLatin1Char('\r'));
}

// The lines of one NVR state. A column's name carries the digit of the state (%1).
enum class Form { Hex, Swapped, Text, Uuid, PublicKey };

// One row describes a column for both states. The defaults suit a plain one-byte value, so a row
// spells out only what differs, by position: the flags must follow the order of the fields.
struct ParamLine
{
    // Two whole labels are kept because they can differ in more than the digit: TX CALIBRATION1 is
    // paired with TX_CALIBRATION2.
    const char *label1;
    const char *label2;
    const char *column;
    Form form;
    int digits = 2;
    bool notEmptyAfter = false;  // the state after programming needs a non-empty text
    bool optional = false;       // skipped when the table lacks the column
    bool blankLineAfter = false; // after programming: a blank line follows, written or not
};

// The order of these rows is the order of the lines in the report. A Hex or Swapped column must
// hold something integerOf can read, or the chip section ends at its line. A column that some
// tables lack needs the optional flag.
const ParamLine kParamLines[] = {
    {"NVR1 VER:\t\t\t", "NVR2 VER:\t\t\t", "NVR%1_REV", Form::Hex},
    {"NVR1 PINS:\t\t\t", "NVR2 PINS:\t\t\t", "NVR%1_PINS", Form::Hex},
    {"NVR1 CCAL:\t\t\t", "NVR2 CCAL:\t\t\t", "NVR%1_CCAL", Form::Hex},
    {"NVR1 NVMCS:\t\t\t", "NVR2 NVMCS:\t\t\t", "NVR%1_NVMCS", Form::Hex},
    {"NVR1 NVMT:\t\t\t", "NVR2 NVMT:\t\t\t", "NVR%1_NVMT", Form::Hex, 2, true},
    {"NVR1 NVMS:\t\t\t", "NVR2 NVMS:\t\t\t", "NVR%1_NVMS", Form::Swapped, 4},
    {"NVR1 NVMP:\t\t\t", "NVR2 NVMP:\t\t\t", "NVR%1_NVMP", Form::Swapped, 4},
    {"NVR1 UUID:\t\t\t", "NVR2 UUID:\t\t\t", "NVR%1_UUID", Form::Uuid},
    {"NVR1 VID:\t\t\t", "NVR2 VID:\t\t\t", "NVR%1_VID", Form::Swapped, 4},
    {"NVR1 PID:\t\t\t", "NVR2 PID:\t\t\t", "NVR%1_PID", Form::Swapped, 4},
    {"NVR1 SAWB:\t\t\t", "NVR2 SAWB:\t\t\t", "NVR%1_SAWB", Form::Swapped, 2},
    {"NVR1 SAWC:\t\t\t", "NVR2 SAWC:\t\t\t", "NVR%1_SAWC", Form::Swapped, 6},
    {"NVR1 TXCAL1:\t\t\t", "NVR2 TXCAL1:\t\t\t", "NVR%1_TXCAL1", Form::Hex},
    {"NVR1 TXCAL2:\t\t\t", "NVR2 TXCAL2:\t\t\t", "NVR%1_TXCAL2", Form::Hex},
    {"NVR1 PUBLIC KEY:\t\t", "NVR2 PUBLIC KEY:\t\t", "NVR%1_PUBLIC_KEY", Form::PublicKey, 2, false, true},
    {"NVR1 HVER:\t\t\t", "NVR2 HVER:\t\t\t", "NVR%1_HVER", Form::Hex, 2, false, true},
    {"NVR1 CRC16:\t\t\t", "NVR2 CRC16:\t\t\t", "NVR%1_CRC16", Form::Swapped, 4},
    {"NVR1 CRC16 STATUS:\t\t", "NVR2 CRC16 STATUS:\t\t", "NVR%1_CRC16_STATUS", Form::Text, 2, true, false, true},
    {"TX CALIBRATION1:\t\t\t", "TX_CALIBRATION2:\t\t\t", "TX_CALIBRATION%1", Form::Hex},
    {"TX CALIBRATION1 STATUS:\t\t", "TX CALIBRATION2 STATUS:\t\t", "TX_CALIBRATION%1_STATUS", Form::Text, 2, true},
    {"XTAL_CALIBRATION1:\t\t\t", "XTAL_CALIBRATION2:\t\t\t", "XTAL_CALIBRATION%1", Form::Hex},
    {"XTAL CALIBRATION1 STATUS:\t", "XTAL CALIBRATION2 STATUS:\t", "XTAL_CALIBRATION%1_STATUS", Form::Text, 2,
     true},
};

void writeParamLines(ReportWriter &out, const ReportRows &sigma, int state)
{
    const bool after = state == 2;
    const QString nvr = QStringLiteral("NVR%1").arg(state);
    for (const ParamLine &p : kParamLines) {
        const QString column = QString::fromLatin1(p.column).arg(state);
        if (p.optional && !sigma.has(column))
            continue;
        // Normally a value that is not null counts as present, an empty text included. With the
        // flag, state 2 drops the empty text too, so that CRC16 STATUS, for example, leaves no
        // bare label.
        const bool present
            = after && p.notEmptyAfter ? !sigma.text(0, column).isEmpty() : !sigma.isNull(0, column);
        if (present) {
            const QString label = QLatin1String(after ? p.label2 : p.label1);
            switch (p.form) {
            case Form::Hex:
                out.write(label + hex(integerOf(sigma, column), p.digits) + QLatin1Char('\n'));
                break;
            case Form::Swapped:
                out.write(label + swapped(integerOf(sigma, column), p.digits) + QLatin1Char('\n'));
                break;
            case Form::Text:
                out.write(label + sigma.text(0, column) + QLatin1Char('\n'));
                break;
            case Form::Uuid: {
                const QString uuid = sigma.text(0, column);
                out.write(label + uuid + QLatin1Char('\n'));
                // The stored text is already written when this conversion runs, so a UUID that is
                // not hexadecimal still shows in the report before the exception ends the section.
                out.write(nvr + QStringLiteral(" UUID ASCII:\t\t") + HexToASCII(uuid) + QLatin1Char('\n'));
                break;
            }
            case Form::PublicKey: {
                const QString key = sigma.text(0, column);
                out.write(label + key + QLatin1Char('\n'));
                out.write(nvr + QStringLiteral(" DSK:\t\t\t") + GetDskFromPublicKey(key) + QLatin1Char('\n'));
                break;
            }
            }
        }
        if (after && p.blankLineAfter)
            out.write(QStringLiteral("\n"));
    }
}

// One parameter in the table of changes. The width is handed to AddEntryIfChnaged as its
// comparison code, so the 6 of SAWC takes the same text branch as the -1 of UUID and PUBLIC_KEY.
struct ChangeRow
{
    const char *label;
    const char *column; // %1: 1 before, 2 after programming
    int width;
};

const ChangeRow kChangeRows[] = {
    {"VER", "NVR%1_REV", 2},       {"PINS", "NVR%1_PINS", 2},     {"CCAL", "NVR%1_CCAL", 2},
    {"NVMCS", "NVR%1_NVMCS", 2},   {"NVMT", "NVR%1_NVMT", 2},     {"NVMS", "NVR%1_NVMS", 4},
    {"NVMP", "NVR%1_NVMP", 4},     {"UUID", "NVR%1_UUID", -1},    {"VID", "NVR%1_VID", 4},
    {"PID", "NVR%1_PID", 4},       {"SAWB", "NVR%1_SAWB", 2},     {"SAWC", "NVR%1_SAWC", 6},
    {"TXCAL1", "NVR%1_TXCAL1", 2}, {"TXCAL2", "NVR%1_TXCAL2", 2}, {"PUBLIC_KEY", "NVR%1_PUBLIC_KEY", -1},
    {"CRC16", "NVR%1_CRC16", 4},
};

// Writes four blocks from one Sigma row: contents before, calculated values, contents after, and
// changes. A stop in one of the first three also costs the blocks behind it; only the rows of the
// changes have a catch of their own.
void writeChipSection(ReportWriter &out, int id)
{
    const ReportRows sigma = sigmaRows(out, id);
    if (sigma.count() == 0)
        return;
    out.banner(QStringLiteral("Sigma NVR Area - Original NVR contents before programming\n"));
    if (!sigma.text(0, QStringLiteral("FLASH1_CRC32")).isEmpty())
        out.write(QStringLiteral("FLASH CRC32:\t\t\t") + hex(integerOf(sigma, QStringLiteral("FLASH1_CRC32")), 4)
                  + QLatin1Char('\n'));
    const QString summary1 = sigma.text(0, QStringLiteral("NVR1_Summary"));
    if (!summary1.isEmpty())
        out.write(QStringLiteral("NVR1\n") + withoutCarriageReturns(summary1) + QLatin1Char('\n'));
    out.write(QStringLiteral("Validated NVR1 parameters:\n"));
    writeParamLines(out, sigma, 1);

    // This one column stands for all three: a table that has it is expected to have the other two
    // as well. Each is still skipped when null.
    if (sigma.has(QStringLiteral("CALCULATED_TXCAL1"))) {
        out.section(QStringLiteral("Calculated Calibration values\n"));
        for (const char *column : {"CALCULATED_TXCAL1", "CALCULATED_TXCAL2", "CALCULATED_CCAL"}) {
            const QString name = QLatin1String(column);
            if (!sigma.isNull(0, name))
                out.write(name + QStringLiteral(":\t\t\t") + hex(integerOf(sigma, name), 2) + QLatin1Char('\n'));
        }
    }

    out.section(QStringLiteral("Sigma NVR Area - Final NVR contents after programming\n"));
    if (!sigma.isNull(0, QStringLiteral("FLASH2_CRC32")))
        out.write(QStringLiteral("FLASH CRC32:\t\t\t") + hex(integerOf(sigma, QStringLiteral("FLASH2_CRC32")), 8)
                  + QLatin1Char('\n'));
    if (!sigma.isNull(0, QStringLiteral("NVR2_Summary")))
        out.write(QStringLiteral("NVR2\n") + withoutCarriageReturns(sigma.text(0, QStringLiteral("NVR2_Summary")))
                  + QLatin1Char('\n'));
    out.write(QStringLiteral("Validated NVR2 parameters:\n"));
    writeParamLines(out, sigma, 2);

    out.section(QStringLiteral("Sigma NVR Area - Changes\n"));
    out.write(QStringLiteral("Param\tNVR1\tNVR2\n"));
    for (const ChangeRow &row : kChangeRows) {
        const QString pattern = QLatin1String(row.column);
        AddEntryIfChnaged(out, sigma, QLatin1String(row.label), pattern.arg(1), pattern.arg(2), row.width);
    }
    // HVER is optional in the parameter rows too, so it is compared only when present. PUBLIC_KEY
    // stays in the table above; a read stopped by its absence is caught in AddEntryIfChnaged and
    // merely costs the row.
    if (sigma.has(QStringLiteral("NVR2_HVER")))
        AddEntryIfChnaged(out, sigma, QStringLiteral("HVER"), QStringLiteral("NVR1_HVER"),
                          QStringLiteral("NVR2_HVER"), 2);
}

// "20260315-..." as that date in the report's short date; the text as it stands when its
// first field is no valid date.
QString releaseDateText(const ReportFormats &formats, const QString &text)
{
    const QString field = trimBlanks(gGetWord(text, 1, QStringLiteral("-")));
    // A part that is missing or no number becomes 0, which no valid date has as year, month or
    // day. "20260315" gives 2026, 3 and 15; "2026" gives month 0, and the original text is
    // returned.
    auto number = [&](int from, int count) {
        bool ok = false;
        const int value = field.mid(from, count).toInt(&ok, 10);
        return ok ? value : 0;
    };
    const QDate date(number(0, 4), number(4, 2), number(6, 2));
    if (!date.isValid())
        return text;
    return formats.dateTimeText(QDateTime(date, QTime(0, 0)));
}

QString leadInText(const QString &field)
{
    // A code of 90 gives the letter Z. A code of 00 falls to the field itself, so no null
    // character gets into the report.
    const int code = ZWaveQR::fieldNumber(field);
    // A lead-in that is no character code is shown as it was printed.
    return code > 0 ? QString(QChar(code)) : field;
}

// The same five codes appear in uuidForm of the label printing, which decides the printed form; if
// the two lists differ, the report shows another form than the label. Code 3, for example, is the
// sn: prefix with the bytes as characters. Unknown codes show the plain hexadecimal text.
QString uuid16Text(int format, const QString &hexText)
{
    switch (format) {
    case 1:
        return HexToASCII(hexText);
    case 2:
        return QStringLiteral("sn:") + hexText;
    case 3:
        return QStringLiteral("sn:") + HexToASCII(hexText);
    case 4:
        return QStringLiteral("UUID:") + hexText;
    case 5:
        return QStringLiteral("UUID:") + HexToASCII(hexText);
    default:
        return hexText;
    }
}

// Returns the text for the caller to write, but type 6 also writes to the report itself. That
// works because this call is evaluated before the caller's own write: the UUID16 labels come first
// and the returned text completes the second.
QString blockText(ReportWriter &out, int type, const QString &data)
{
    auto group = [&](int n) { return ZWaveQR::groupHex(data, n); };
    switch (type) {
    case 0:
        return QStringLiteral("   ZwDeviceType: ") + group(1) + QStringLiteral("\n   ZwInstallerIconType: ") + group(2);
    case 2:
        return QStringLiteral("   ZwManufacturerId: ") + group(1) + QStringLiteral("\n   ZwProductType: ") + group(2)
               + QStringLiteral("\n   ZwProductId: ") + group(3) + QStringLiteral("\n   ZwApplicationVersion: ")
               + group(4);
    case 3:
    case 5:
        return QStringLiteral("   NA");
    case 4:
        return QStringLiteral("MaxInclusionRequestInterval, Elective)");
    case 6: {
        const QString format = data.left(2);
        out.write(QStringLiteral("   UUID16.format: ") + format + QLatin1Char('\n'));
        // Decoding comes before the data label is written: if it throws, the report ends after the
        // format line and shows no label without a value.
        const QString decoded = uuid16Text(ZWaveQR::fieldNumber(format), Decode16BitsTo5Decimals(data.mid(2)));
        out.write(QStringLiteral("   UUID16.data:"));
        return decoded;
    }
    default:
        return QStringLiteral("NA");
    }
}

// The fixed part takes 52 characters: 2 lead-in, 2 version, 5 checksum, 3 requested keys and 40
// DSK digits, each offset being the sum of the lengths before it. A shorter string is no error,
// because QString::mid returns what is left or nothing, and the fields then appear cut or empty.
void writeFinalQrCode(ReportWriter &out, const QString &qr)
{
    out.write(QStringLiteral("Lead-in:\t\t\t") + leadInText(qr.mid(0, 2)) + QLatin1Char('\n'));
    out.write(QStringLiteral("Version:\t\t") + qr.mid(2, 2) + QLatin1Char('\n'));
    out.write(QStringLiteral("Checksum:\t\t") + qr.mid(4, 5) + QLatin1Char('\n'));
    // The recalculated checksum is put under the printed one for the reader to compare; a
    // difference is not marked and does not stop the decoding.
    out.write(QStringLiteral("Calculated Checksum:\t") + ZWaveQR::checksum(qr) + QLatin1Char('\n'));
    out.write(QStringLiteral("Requested Keys:\t\t") + qr.mid(9, 3) + QLatin1Char('\n'));
    out.write(QStringLiteral("\nDSK:\t\t") + ZWaveQR::groupedDsk(qr.mid(12, 40)) + QStringLiteral("\n\n"));

    const QString blocks = qr.mid(52, ZWaveQR::MaxTailLength);
    qsizetype pos = 0;
    // Each pass consumes a two-character type, a two-character length and the data, so a block
    // beginning 0010 moves pos by 2 + 2 + 10 = 14. A zero length still moves it by 4. When a
    // length reaches past the end, the data is cut short and the remainder goes negative, which
    // ends the loop because qsizetype is signed.
    while (blocks.size() - pos >= 2) {
        const QString typeField = blocks.mid(pos, 2);
        const int type = ZWaveQR::fieldNumber(typeField);
        out.write(QStringLiteral("Block Type:\t") + typeField + ZWaveQR::blockTypeName(type) + QLatin1Char('\n'));
        pos += 2;
        const QString lengthField = blocks.mid(pos, 2);
        out.write(QStringLiteral("Block Length:\t") + lengthField + QLatin1Char('\n'));
        const int length = ZWaveQR::fieldNumber(lengthField);
        pos += 2;
        const QString data = length > 0 ? blocks.mid(pos, length) : QString();
        out.write(QStringLiteral("Block Data:\t") + data + QLatin1Char('\n'));
        out.write(blockText(out, type, data) + QStringLiteral("\n\n"));
        // A length that is no number or negative would turn the scan back: the block ends it.
        if (length < 0)
            break;
        pos += length;
    }
}

// Without a Printing row nothing is written, not even the heading. An empty final QR string leaves
// out only the decoded part.
void writePrintingSection(ReportWriter &out, int id)
{
    const ReportRows printing = out.rows(kPrinting, QStringLiteral("Id"), id);
    if (printing.count() == 0)
        return;
    auto text = [&](const char *column) { return printing.text(0, QLatin1String(column)); };
    out.banner(QStringLiteral("Printing Section\n"));
    out.write(QStringLiteral("Production Control File:\t") + text("ProductionControlFile") + QLatin1Char('\n'));
    out.write(QStringLiteral("QRCode Before:\t\t") + text("QRCode") + QLatin1Char('\n'));
    const QString qrFinal = text("QRCodeFinal");
    out.write(QStringLiteral("QRCode Final:\t\t") + qrFinal + QStringLiteral("\n\n"));
    out.write(QStringLiteral("Manufacturer Name:\t") + text("ManufacturerName") + QLatin1Char('\n'));
    out.write(QStringLiteral("Product Name:\t\t") + text("ProductName") + QLatin1Char('\n'));
    out.write(QStringLiteral("Product Version:\t\t") + text("ProductVersion") + QLatin1Char('\n'));
    out.write(QStringLiteral("Release Date:\t\t") + releaseDateText(out.formats(), text("ReleaseDate"))
              + QLatin1Char('\n'));
    out.banner(QStringLiteral("Printed output log\n"));
    out.write(QStringLiteral("This section lists the command sequence sent to the attached printer.\n\n"));
    out.write(QStringLiteral("Label Text:\n") + text("LabelText") + QLatin1Char('\n'));
    if (!qrFinal.isEmpty()) {
        out.banner(QStringLiteral("Decoded final QR string\n"));
        out.write(QStringLiteral("The QRcode Final string decoded values are listed below.\n\n"));
        writeFinalQrCode(out, qrFinal);
    }
}

// Runs one section; what stops it is logged and the report goes on.
template <typename Section>
void guarded(const char *name, int id, Section section)
{
    // Only these two exceptions count as the end of a section; others pass on to the caller of the
    // report.
    try {
        section();
    } catch (const ReportStop &stop) {
        qCInfo(lcRecords).noquote() << "report of record" << id << "ends its" << name << "section:" << stop.reason;
    } catch (const EConvertError &) {
        // The conversion's text may quote record data; the section's name is enough.
        qCInfo(lcRecords).noquote() << "report of record" << id << "ends its" << name
                                    << "section: a value is not hexadecimal";
    }
}

} // namespace

// Values are read, compared and formatted before the single write, so a failure leaves no half
// line behind. A null counts as 0 in the number branches: null against 5 gives a row from 0x00 to
// 0x05, null against 0 gives none.
void AddEntryIfChnaged(ReportWriter &out, const ReportRows &sigma, const QString &label, const QString &before,
                       const QString &after, int width)
{
    try {
        const QString textBefore = sigma.text(0, before);
        const QString textAfter = sigma.text(0, after);
        if (textBefore.isEmpty() && textAfter.isEmpty())
            return;
        if (width == 2) {
            const qint64 a = integerOf(sigma, before);
            const qint64 b = integerOf(sigma, after);
            if (a != b)
                out.write(label + QLatin1Char('\t') + hex(a, 2) + QLatin1Char('\t') + hex(b, 2) + QLatin1Char('\n'));
        } else if (width == 4) {
            // Masking first makes the comparison match what swapped can show: 0x10034 and 0x0034
            // would otherwise produce a row with two equal values.
            const qint64 a = integerOf(sigma, before) & 0xFFFF;
            const qint64 b = integerOf(sigma, after) & 0xFFFF;
            if (a != b)
                out.write(label + QLatin1Char('\t') + swapped(a, 4) + QLatin1Char('\t') + swapped(b, 4)
                          + QLatin1Char('\n'));
        } else if (textBefore != textAfter) {
            out.write(label + QLatin1Char('\t') + textBefore + QLatin1Char('\t') + textAfter + QLatin1Char('\n'));
        }
    } catch (const ReportStop &) {
        // A row that cannot be compared is left out; the changes go on.
    }
}

// Version 13 gives neither section, 14 to 27 the chip section, 28 and above both. Separate guards
// let the printing section follow even when the chip section was cut short.
void WriteZWaveReportSections(ReportWriter &out, int recordId, int databaseVersion)
{
    if (databaseVersion >= kFirstChipVersion)
        guarded("Z-Wave chip", recordId, [&] { writeChipSection(out, recordId); });
    if (databaseVersion >= kFirstPrintingVersion)
        guarded("printing", recordId, [&] { writePrintingSection(out, recordId); });
}

// The text lives outside the try block, so a stop returns the parts collected so far. One guard
// covers both tables: trouble in the Sigma part also leaves out the QR string.
QString GetSigmaDiagnosticString(Tdm *dm, int recordId)
{
    if (!dm)
        return {};
    ReportWriter out(*dm, ReportFormats{});
    QString text;
    auto hexNumber = [](qint64 value) { return gIntToHex(QStringLiteral("0x"), 2, value); };
    try {
        const ReportRows sigma = sigmaRows(out, recordId);
        if (sigma.count() > 0) {
            auto value = [&](const char *column) { return sigma.text(0, QLatin1String(column)); };
            const QString txStatus = value("TX_CALIBRATION2_STATUS");
            if (!txStatus.isEmpty())
                text = QStringLiteral("Final TXCAL calibration result: ") + txStatus + QStringLiteral(", values -");
            // Each number is asked for only after its text proved non-empty, because integerOf
            // throws on an empty text that is not null and would end the whole message.
            if (!value("NVR2_TXCAL1").isEmpty())
                text += QStringLiteral("TXCAL1: ") + hexNumber(integerOf(sigma, QStringLiteral("NVR2_TXCAL1")));
            if (!value("NVR2_TXCAL2").isEmpty())
                text += QStringLiteral(", TXCAL2: ") + hexNumber(integerOf(sigma, QStringLiteral("NVR2_TXCAL2")));
            const QString xtalStatus = value("XTAL_CALIBRATION2_STATUS");
            if (!xtalStatus.isEmpty())
                text += QStringLiteral("\nFinal CCAL calibration result: ") + xtalStatus + QStringLiteral(", values -");
            if (!value("NVR2_CCAL").isEmpty())
                text += QStringLiteral(" CCAL: ") + hexNumber(integerOf(sigma, QStringLiteral("NVR2_CCAL")));
            if (sigma.has(QStringLiteral("NVR2_PUBLIC_KEY"))) {
                const QString key = value("NVR2_PUBLIC_KEY");
                if (!key.isEmpty())
                    text += QStringLiteral("\nFinal PUBLIC KEY: ") + key + QStringLiteral("\nFinal DSK: ")
                            + GetDskFromPublicKey(key);
            }
        }
        if (dm->GetDatabaseVersion() >= kFirstPrintingVersion) {
            const ReportRows printing = out.rows(kPrinting, QStringLiteral("Id"), recordId);
            if (printing.count() > 0 && printing.has(QStringLiteral("QRCodeFinal"))) {
                const QString qr = printing.text(0, QStringLiteral("QRCodeFinal"));
                if (!qr.isEmpty())
                    text += QStringLiteral("\nFinal QR Code String: ") + qr;
            }
        }
    } catch (const ReportStop &stop) {
        qCInfo(lcRecords).noquote() << "Z-Wave text of record" << recordId << "ends early:" << stop.reason;
    } catch (const EConvertError &) {
        qCInfo(lcRecords).noquote() << "Z-Wave text of record" << recordId << "ends early: a key is not hexadecimal";
    }
    return text;
}
