/*
 * Turns a source keyword of the write command and its value text into the bytes to write. kindOf
 * sorts the keyword first; for Kind::Literal, encode picks the branch for that keyword and returns
 * a Literal holding either an image, a fill byte with its length, or a message when ok is false.
 * The helpers each build one form: integers in either byte order, padded text, hex digits, packed
 * decimals, GUIDs and dates. Nothing is kept between calls, and today is passed in, so a result
 * depends on the arguments, the system locale for BCDDATE and a random UUID for GUID "NEW".
 */
#include "formats/WriteSources.h"

#include "formats/ScriptNumber.h"

#include "platform/CodePage.h"
#include "platform/UtilsVCL.h"

#include <QLocale>
#include <QRegularExpression>
#include <QUuid>

namespace WriteSources {

namespace {

const QString kInvalidLength = QStringLiteral("Invalid Data Length has been passed.");
const QString kInvalidDate = QStringLiteral("Invalid Date Time Parameter to write");

// Two-digit years are placed in the hundred years from this far before today.
constexpr int CenturyWindow = 50;

// Only ASCII digits count: QChar::isDigit also accepts digits of other scripts, and packBcd's
// subtraction of '0' would turn those into values above 9.
bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The low count bytes of value, most significant first (bigEndian) or least significant first.
QByteArray integerBytes(std::uint64_t value, int count, bool bigEndian)
{
    QByteArray out(count, '\0');
    for (int i = 0; i < count; ++i) {
        // Byte i always has weight 256^i, and only its place in the output changes. 0x123456 in
        // three bytes is 12 34 56 big-endian and 56 34 12 otherwise. Higher bits are dropped, and
        // count must not exceed 8, the width of value.
        const char b = char((value >> (8 * i)) & 0xFF);
        out[bigEndian ? count - 1 - i : i] = b;
    }
    return out;
}

Literal failed(const QString &message)
{
    Literal l;
    l.ok = false;
    l.message = message;
    return l;
}

Literal stringImage(const QString &value, std::int32_t givenLength)
{
    // The station's 8-bit text: a script's letter is the byte its file holds.
    const QByteArray text = CodePage::encodeWindows1252(value);
    // A length of 0 or less means the whole text without terminator or padding; hexStringImage
    // treats 0 differently.
    const int used = givenLength <= 0 ? int(text.size()) : givenLength;
    QByteArray image = text.left(used);
    // One zero byte ends a text shorter than the field, then FF fills the rest: "AB" in five bytes
    // is 41 42 00 FF FF. A text that fills the field, or is cut to it, gets no zero.
    if (image.size() < used)
        image.append('\0');
    if (image.size() < used)
        image.append(QByteArray(used - image.size(), char(0xFF)));
    return {true, image, value, {}};
}

Literal hexStringImage(const QString &value, std::int32_t givenLength)
{
    QString digits = value;
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits.remove(0, 2);
    QByteArray bytes;
    for (qsizetype i = 0; i < digits.size(); i += 2) {
        int byte = 0;
        // The inner loop stops at the end of the text, so an odd last digit becomes a byte of its
        // own with a zero high half: "ABC" gives AB 0C. An empty text gives no bytes.
        for (qsizetype k = i; k < std::min(i + 2, digits.size()); ++k) {
            const int d = hexDigitValue(digits.at(k));
            if (d < 0)
                return failed(QStringLiteral("Invalid HEXSTRING ") + value);
            byte = byte * 16 + d;
        }
        bytes.append(char(byte));
    }
    // The length can only shorten the image: 0 leaves it empty, a negative length keeps
    // everything, and a longer one adds no padding.
    if (givenLength >= 0 && bytes.size() >= givenLength)
        bytes.truncate(givenLength);
    return {true, bytes, value, {}};
}

} // namespace

Kind kindOf(const QString &source)
{
    // Each keyword here needs its own branch in encode; one without it would reach the last return
    // there and yield an empty image with ok still true. Matching is case-sensitive.
    static const QStringList literals{QStringLiteral("ERASE"),  QStringLiteral("BYTE"),
                                      QStringLiteral("WORD"),   QStringLiteral("3BYTES"),
                                      QStringLiteral("DWORD"),  QStringLiteral("DWORD_LITTLE_ENDIAN"),
                                      QStringLiteral("DWORD64"), QStringLiteral("STRING"),
                                      QStringLiteral("HEXSTRING"), QStringLiteral("BCD"),
                                      QStringLiteral("BCDDATE"), QStringLiteral("GUID"),
                                      QStringLiteral("FILL")};
    static const QStringList files{QStringLiteral("FILE"), QStringLiteral("BLOCK"), QStringLiteral("CRCFILE"),
                                   QStringLiteral("HEXFILE")};
    if (literals.contains(source))
        return Kind::Literal;
    if (files.contains(source))
        return Kind::File;
    if (source == QLatin1String("PROMPT_FILE"))
        return Kind::PromptFile;
    if (source == QLatin1String("NVR_FILE"))
        return Kind::Nvr;
    if (source == QLatin1String("PROMPT_NVR_FILE"))
        return Kind::PromptNvr;
    return Kind::Unknown;
}

Literal encode(const QString &source, const QString &value, std::int32_t givenLength, const QDate &today)
{
    // The 32-bit number is sign-extended before integerBytes takes its low bytes, so -2 is FE as
    // BYTE and FE FF as WORD.
    const auto number = [&] { return std::uint64_t(std::int64_t(ScriptNumber::toInt32Def(value, 0))); };
    if (source == QLatin1String("ERASE") || source == QLatin1String("FILL")) {
        // A fill has no natural size, so the line must give one; 0 is accepted and fills nothing.
        if (givenLength < 0)
            return failed(kInvalidLength);
        Literal l;
        l.fillLength = givenLength;
        // ERASE ignores the value and leaves recorded empty, while FILL keeps the low eight bits
        // of its number. A fill of 0 or more tells these results from the image ones, where it
        // stays -1.
        l.fill = source == QLatin1String("ERASE") ? 0xFF : ScriptNumber::toInt32Def(value, 0xFF) & 0xFF;
        if (source == QLatin1String("FILL"))
            l.recorded = value;
        return l;
    }
    if (source == QLatin1String("BYTE"))
        return {true, integerBytes(number(), 1, false), value, {}};
    // The byte order depends on the keyword: 4660 (0x1234) is 34 12 as WORD but 00 00 12 34 as
    // DWORD.
    if (source == QLatin1String("WORD"))
        return {true, integerBytes(number(), 2, false), value, {}};
    if (source == QLatin1String("3BYTES"))
        return {true, integerBytes(number(), 3, true), value, {}};
    // Only a length of exactly 3 changes the size; any other length still gives four bytes.
    if (source == QLatin1String("DWORD"))
        return {true, integerBytes(number(), givenLength == 3 ? 3 : 4, true), value, {}};
    if (source == QLatin1String("DWORD_LITTLE_ENDIAN"))
        return {true, integerBytes(number(), givenLength == 3 ? 3 : 4, false), value, {}};
    if (source == QLatin1String("DWORD64"))
        return {true, integerBytes(std::uint64_t(ScriptNumber::toInt64Def(value, 0)), 8, true), value, {}};
    if (source == QLatin1String("STRING"))
        return stringImage(value, givenLength);
    if (source == QLatin1String("HEXSTRING"))
        return hexStringImage(value, givenLength);
    if (source == QLatin1String("BCD"))
        return {true, packBcd(value, true), value, {}};
    if (source == QLatin1String("BCDDATE")) {
        const QDate date = readShortDate(value, today);
        if (!date.isValid())
            return failed(kInvalidDate);
        // The date is recorded in this fixed form instead of as typed, so the record does not
        // depend on the locale. 15 March 2024 is recorded as 20240315 and packed as 20 24 03 15.
        const QString digits = date.toString(QStringLiteral("yyyyMMdd"));
        return {true, packBcd(digits, false), digits, {}};
    }
    if (source == QLatin1String("GUID")) {
        QString text = value;
        // The braces are added because guidBytes demands them; mid(1, 36) below strips them again
        // for the record, which must hold the generated GUID and not the word NEW.
        if (value == QLatin1String("NEW"))
            text = QLatin1Char('{') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('}');
        QByteArray bytes;
        if (!guidBytes(text, bytes))
            return failed(QStringLiteral("Invalid GUID ") + value);
        return {true, bytes, value == QLatin1String("NEW") ? text.mid(1, 36) : value, {}};
    }
    return {true, QByteArray(), value, {}};
}

QByteArray packBcd(const QString &digits, bool endMark)
{
    QByteArray out;
    const qsizetype n = digits.size();
    // Packing stops at the first character that is not a digit. With endMark, "1234" gives 12 34
    // FF, "123" gives 12 3F FF, "12A4" gives 12 FF and an empty text just FF.
    for (qsizetype i = 0; i < n && isDigit(digits.at(i)); i += 2) {
        const int high = digits.at(i).unicode() - '0';
        if (i + 1 < n && isDigit(digits.at(i + 1))) {
            out.append(char(high << 4 | (digits.at(i + 1).unicode() - '0')));
            continue;
        }
        out.append(char(high << 4 | 0x0F));
        // An odd last digit with something after it closes the packing without the mark.
        if (i + 1 < n)
            return out;
        break;
    }
    if (endMark)
        out.append(char(0xFF));
    return out;
}

bool guidBytes(const QString &text, QByteArray &bytes)
{
    static const QRegularExpression form(
        QStringLiteral("^\\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\}$"));
    // The form is checked first because QUuid also parses other spellings, such as one without
    // braces. On a mismatch bytes is left as it was.
    if (!form.match(text).hasMatch())
        return false;
    const QUuid id(text);
    // The three integer groups are written out byte by byte, so the result does not depend on the
    // machine's byte order: {00112233-4455-6677-8899-AABBCCDDEEFF} starts 33 22 11 00 55 44 77 66
    // 88 99.
    bytes = integerBytes(id.data1, 4, false) + integerBytes(id.data2, 2, false) + integerBytes(id.data3, 2, false)
            + QByteArray(reinterpret_cast<const char *>(id.data4), 8);
    return true;
}

QDate readShortDate(const QString &text, const QDate &today)
{
    const QLocale system = QLocale::system();
    const QString trimmed = text.trimmed();
    // The longer format goes first; a text with a date alone fails it and is read by the second.
    for (const QString &format : {system.dateTimeFormat(QLocale::ShortFormat), system.dateFormat(QLocale::ShortFormat)}) {
        const QDateTime read = system.toDateTime(trimmed, format);
        if (!read.isValid())
            continue;
        QDate date = read.date();
        // Qt puts a two-digit year in the 1900s.
        if (!format.contains(QLatin1String("yyyy")) && format.contains(QLatin1String("yy"))) {
            const int pivot = today.year() - CenturyWindow;
            // With today in 2024 the pivot is 1974: year 80 becomes 1980, while 30 becomes 1930,
            // lies before the pivot and moves to 2030. The window is thus 1974 to 2073.
            int year = pivot - pivot % 100 + date.year() % 100;
            if (year < pivot)
                year += 100;
            date = QDate(year, date.month(), date.day());
        }
        return date;
    }
    return QDate();
}

} // namespace WriteSources

