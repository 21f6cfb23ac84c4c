/*
 * Explains a QR string section by section in a RichLines view and tells whether it is valid.
 * DecodeQRCode cuts the string at fixed positions, gives up at a bad lead-in or checksum, and then
 * walks the type-length-data blocks behind the DSK. Numbers pass through fieldNumber, whose -1 for
 * unreadable text the hex helpers carry on as FFFFFFFF, so bad digits show in the output instead
 * of raising. Encode16BitsTo5Decimals goes the other way and throws when the text is too long. No
 * state is kept between calls.
 */
#include "formats/ZWaveQRCode.h"

#include "formats/Sha1.h"
#include "platform/CodePage.h"
#include "platform/UtilsVCL.h"

#include <array>

namespace {

const QString kGen1Marker = QStringLiteral("zws2dsk:");

// The presentation formats of a UUID16 block: the description, and whether the bytes show
// as characters and behind which prefix.
struct UuidFormat
{
    const char *description;
    const char *prefix;
    bool ascii;
};
// The index is the number in the block's two-digit format field, so the order of the rows must
// stay. Format 03 picks "sn:" with characters.
constexpr std::array<UuidFormat, 6> kUuidFormats = {{
    {"Represented as 32 hex digits, no delimiters", "", false},
    {"Represented as 16 ASCII chars, no delimiters", "", true},
    {"Represented as 'sn:' followed by 32 hex digits, no delimiters", "sn:", false},
    {"Represented as 'sn:' followed by 16 ASCII chars, no delimiters", "sn:", true},
    {"Represented as 'UUID:' followed by 32 hex digits, no delimiters", "UUID:", false},
    {"Represented as 'UUID:' followed by 16 ASCII chars, no delimiters", "UUID:", true},
}};

// The cast turns a negative number into its 32-bit pattern, so -1 becomes FFFFFFFF. The padding
// only sets a minimum width: 255 gives 00FF, while 99999, too large for 16 bits, gives 1869F.
QString hexDigits(int value)
{
    return QString::number(quint32(value), 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

} // namespace

namespace ZWaveQR {

QString groupedDsk(const QString &dsk)
{
    QStringList groups;
    for (qsizetype p = 0; p < dsk.size(); p += 5)
        groups.append(dsk.mid(p, 5));
    return groups.join(QLatin1Char('-'));
}

// Skips lead-in, version and the checksum field itself, which cannot be part of what it covers.
QString checksum(const QString &qr)
{
    return checkDigits(qr.mid(9, MaxTailLength));
}

QString checkDigits(const QString &text)
{
    // Four hexadecimal characters make a number of at most 65535, so five digits hold it. A digest
    // that starts with 00FF gives 00255.
    const QString digest = sha1(CodePage::encodeWindows1252(text));
    return QStringLiteral("%1").arg(digest.left(4).toUInt(nullptr, 16), 5, 10, QLatin1Char('0'));
}

int fieldNumber(QStringView text)
{
    qsizetype i = 0;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        ++i;
    // Nine digits at most keep the value within an int, so toInt cannot overflow. An empty field
    // and a sign with nothing behind it are refused here too.
    if (i == text.size() || text.size() - i > 9)
        return -1;
    // toInt would put up with surrounding blanks, so the characters are checked first.
    for (qsizetype j = i; j < text.size(); ++j)
        if (text.at(j) < QLatin1Char('0') || text.at(j) > QLatin1Char('9'))
            return -1;
    return text.toInt();
}

QString wordHex(int value)
{
    return QStringLiteral("0x") + hexDigits(value);
}

QString groupHex(const QString &data, int n)
{
    // Group 2 starts at offset 5. Data that ends before the group gives an empty view, hence -1
    // and "0xFFFFFFFF".
    return wordHex(fieldNumber(QStringView(data).mid((n - 1) * 5, 5)));
}

QString blockTypeName(int type)
{
    switch (type) {
    case 0:
        return QStringLiteral("(ProductType, Elective)");
    case 2:
        return QStringLiteral("(ProductID, Elective)");
    case 4:
        return QStringLiteral("(MaxInclusionRequestInterval, Elective)");
    case 6:
        return QStringLiteral("(UUID16, Elective)");
    default:
        return QStringLiteral("(NA)");
    }
}

// The names must stand in the order of the data, because DecodeQRCode uses the index in this list
// as the group number.
QStringList blockGroupNames(int type)
{
    if (type == 0)
        return {QStringLiteral("ZwDeviceType"), QStringLiteral("ZwInstallerIconType")};
    if (type == 2)
        return {QStringLiteral("ZwManufacturerId"), QStringLiteral("ZwProductType"), QStringLiteral("ZwProductId"),
                QStringLiteral("ZwApplicationVersion")};
    return {};
}

QString versionDescription(const QString &version)
{
    if (version == QLatin1String("00"))
        return QStringLiteral("00 - Version 0 - S2 Security enabled only (NOT Smart Start compliant)");
    if (version == QLatin1String("01"))
        return QStringLiteral("01 - Version 1 - Smart Start compliant device (S2 Security + Smart Start compliant)");
    return {};
}

QString rule()
{
    return QString(108, QLatin1Char('-'));
}

} // namespace ZWaveQR

using namespace ZWaveQR;

bool DecodeQRCode(RichLines &view, const QString &qr, QString &typeText)
{
    view.clear();
    view.add(QString());
    // An empty string leaves just the blank line in the view, and typeText stays as the caller
    // passed it.
    if (qr.isEmpty())
        return true;

    // Looked for before the length test, because this kind is not read by fixed positions. The
    // marker may stand anywhere; text in front of it is dropped.
    const qsizetype gen1 = qr.indexOf(kGen1Marker);
    if (gen1 >= 0) {
        typeText = QStringLiteral("QR Code Gen 1 - not S2 enabled");
        view.add(typeText + QLatin1Char(':'));
        view.AddColorBoldEntry(RichColour::Purple, QStringLiteral("DSK:\t") + qr.mid(gen1 + kGen1Marker.size()));
        return false;
    }
    if (qr.size() < 40) {
        view.AddColorBoldEntry(RichColour::Red, QStringLiteral("INVALID QR String entered"));
        return false;
    }

    const QString leadIn = qr.mid(0, 2);
    const QString version = qr.mid(2, 2);
    const QString checksumField = qr.mid(4, 5);
    const QString keys = qr.mid(9, 3);
    const QString dsk = qr.mid(12, 40);
    const QString blocks = qr.mid(52, MaxTailLength);

    // An unknown version changes only the heading, its colour and the version line; decoding goes
    // on.
    if (version == QLatin1String("00") || version == QLatin1String("01")) {
        typeText = version == QLatin1String("00") ? QStringLiteral("QR Code Gen 2 - S2 enabled")
                                                  : QStringLiteral("QR Code Gen 2 - S2 and SmartStart enabled");
        view.AddColorBoldEntry(RichColour::Black, typeText + QLatin1Char(':'));
    } else {
        typeText = QStringLiteral("QR Code - unknown version");
        view.AddColorBoldEntry(RichColour::Red, typeText + QLatin1Char(':'));
    }
    view.addSegments({{leadIn, RichColour::Green, true},
                      {version, RichColour::Orange, true},
                      {checksumField, RichColour::Navy, true},
                      {keys, RichColour::Maroon, true},
                      {dsk, RichColour::Purple, true},
                      {blocks}});
    view.add(QString());
    view.add(rule());
    view.add(QStringLiteral("The following parameters are encoded into the 'QR code':"));
    view.add(QString());

    const int leadInValue = fieldNumber(leadIn);
    if (leadInValue <= 0) {
        view.AddColorBoldEntry(RichColour::Red, QStringLiteral("Lead-in:\t\tINVALID"));
        return false;
    }
    // The number is taken as a character code, so 90 shows as "Z".
    view.AddColorBoldEntry(RichColour::Green, QStringLiteral("Lead-in:\t\t") + QChar(leadInValue));
    const QString known = versionDescription(version);
    view.AddColorBoldEntry(RichColour::Orange, QStringLiteral("Version:\t\t")
                                                   + (known.isEmpty() ? version + QStringLiteral(" - Unknown version") : known));

    const QString calculated = checksum(qr);
    // Compared as text, so leading zeros count. A mismatch ends the explanation before keys, DSK
    // and blocks are described.
    if (calculated != checksumField) {
        view.AddColorBoldEntry(RichColour::Red, QStringLiteral("ERROR - Invalid CRC"));
        view.AddColorBoldEntry(RichColour::Red, QStringLiteral("Checksum:\t\t") + checksumField);
        view.AddColorBoldEntry(RichColour::Red, QStringLiteral("Calculated Checksum:\t") + calculated);
        return false;
    }
    view.AddColorBoldEntry(RichColour::Navy, QStringLiteral("Checksum:\t\t") + checksumField);
    view.AddColorBoldEntry(RichColour::Maroon, QStringLiteral("Requested Keys:\t") + keys);
    view.AddColorBoldEntry(RichColour::Purple, QStringLiteral("DSK:\t\t\t") + ZWaveQR::groupedDsk(dsk));
    view.AddColorBoldEntry(RichColour::Black, QStringLiteral("Z-Wave config:\tSee 'Z-Wave configuration' section below"));
    // Remembered now because the UUID is known only after the blocks are read; its line is then
    // placed here, above the rule.
    const int uuidLineAt = view.count();
    view.add(rule());
    view.add(QString());
    view.AddColorBoldEntry(RichColour::Black, QStringLiteral("'Z-Wave configuration' parameters:"));

    // A bad block clears this without ending the scan, so the blocks behind it are still shown.
    bool valid = true;
    QString uuidLine;
    // A block needs at least its type field; a single last character is ignored. With "0010" and
    // ten digits behind it, the type is 0, the length 10 and the next block starts at 4 + 10 = 14.
    for (qsizetype pos = 0; blocks.size() - pos >= 2;) {
        const QString typeField = blocks.mid(pos, 2);
        const int type = fieldNumber(typeField);
        if (type < 0 || type > 6) {
            view.AddColorBoldEntry(RichColour::Red, QStringLiteral("ERROR - Invalid BlockType - ") + typeField);
            valid = false;
        }
        view.add(QStringLiteral("Block Type:\t") + typeField + blockTypeName(type));
        const QString lengthField = blocks.mid(pos + 2, 2);
        view.add(QStringLiteral("Block Length:\t") + lengthField);
        const int length = fieldNumber(lengthField);
        const QString data = length > 0 ? blocks.mid(pos + 4, length) : QString();
        if (length > 0 && data.isEmpty()) {
            view.AddColorBoldEntry(RichColour::Red, QStringLiteral("ERROR - Invalid BlockData - no data found"));
            valid = false;
        }
        view.add(QStringLiteral("Block Data:\t") + data);

        QString dataText;
        const QStringList groupNames = blockGroupNames(type);
        // The list is empty except for types 0 and 2, so other types add no lines here. The digits
        // 01024 show as 0x0400.
        for (int g = 0; g < groupNames.size(); ++g)
            view.add(QStringLiteral("  ") + groupNames.at(g) + QStringLiteral(":  ") + groupHex(data, g + 1));
        switch (type) {
        case 0:
        case 2:
            break;
        case 1:
        case 3:
        case 5:
            view.add(QStringLiteral("  NA"));
            break;
        case 4:
            view.add(QStringLiteral("  MaxInclusionRequestInterval, Elective)"));
            break;
        case 6: {
            // The data starts with two digits for the format and the groups of five follow, so a
            // full 16-byte UUID takes 2 + 40 digits.
            const QString formatField = data.left(2);
            const int format = fieldNumber(formatField);
            const bool knownFormat = format >= 0 && format < int(kUuidFormats.size());
            if (knownFormat) {
                view.AddColorBoldEntry(RichColour::Teal, QStringLiteral("  UUID16.format:  ") + formatField);
            } else {
                view.AddColorBoldEntry(RichColour::Red, QStringLiteral("  INVALID UUID16.format:  ") + formatField);
                valid = false;
            }
            const QString hex = Decode16BitsTo5Decimals(data.mid(2));
            QString representation = hex;
            QString description = QStringLiteral("INVALID UUID Format");
            if (knownFormat) {
                const UuidFormat &f = kUuidFormats[std::size_t(format)];
                // The digits 16706 decode to 4142, which shows as "sn:4142" under format 02 and as
                // "sn:AB" under format 03.
                representation = QLatin1String(f.prefix) + (f.ascii ? HexToASCII(hex) : hex);
                description = QLatin1String(f.description);
            }
            uuidLine = QStringLiteral("UUID:\t\t\t") + representation + QStringLiteral(" (") + description + QLatin1Char(')');
            dataText = QStringLiteral("  UUID16.data:") + representation;
            break;
        }
        default:
            dataText = QStringLiteral("NA");
            break;
        }
        view.AddColorBoldEntry(RichColour::Teal, dataText);

        // A negative length would move the scan backwards: the block is the last one read.
        if (length < 0)
            break;
        pos += 4 + length;
    }
    // Added after the loop, because an error in a later block must also turn this line red.
    if (!uuidLine.isEmpty())
        view.AddColorBoldEntry(valid ? RichColour::Teal : RichColour::Red, uuidLine, uuidLineAt);
    return valid;
}

QString Encode16BitsTo5Decimals(const QString &hex)
{
    // One byte more than is held shows that the text is too long.
    std::array<std::uint8_t, MaxEncodedBytes + 1> bytes{};
    const int count = StringToBuffer(hex, bytes, true);
    if (count > MaxEncodedBytes)
        throw EConvertError(QStringLiteral("The hexadecimal value holds more than %1 bytes").arg(MaxEncodedBytes));
    QString result;
    result.reserve((count + 1) / 2 * 5);
    for (int i = 0; i < count; i += 2) {
        // The first byte of a pair is the high half. The text 0102FF gives the words 0102 and
        // FF00, written as 0025865280.
        const unsigned word = unsigned(bytes[std::size_t(i)]) << 8 | (i + 1 < count ? bytes[std::size_t(i) + 1] : 0u);
        result += QStringLiteral("%1").arg(word, 5, 10, QLatin1Char('0'));
    }
    return result;
}

QString Decode16BitsTo5Decimals(const QString &digits)
{
    QString result;
    // Undoes the encoding word by word: 00258 becomes 0102. An odd byte count is not restored,
    // because the padding comes back as 00.
    for (qsizetype p = 0; p + 1 < digits.size(); p += 5)
        result += hexDigits(fieldNumber(QStringView(digits).mid(p, 5)));
    return result;
}
