/*
 * Judges a typed or scanned barcode against the rules of a prompt and builds either the accepted
 * value or the text that explains the rejection. The entry is trimmed, checked for length, cut to
 * the wanted part, read as a number, compared with the limits and finally formatted. The first
 * check that fails ends the run. The verdict travels through all steps, so a rejection still
 * carries the trimmed entry. An accepted verdict is then turned into the prompt's answer.
 */
#include "dialogs/BarcodeValidation.h"

#include "formats/ValueFormats.h"
#include "platform/UtilsVCL.h"

#include <cstdint>
#include <optional>

namespace {

const QString Invalid = QStringLiteral("Error: Invalid barcode value entered.\n");
const QString TryAgain = QStringLiteral("\nPlease try again!");

// A limit of -1 or lower means that no limit is set, so 0 is the smallest limit that can apply.
bool given(qint64 limit)
{
    return limit > -1;
}

// QChar::isDigit would also accept digits of other scripts, which the number conversions here do
// not expect.
bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The digit's value, or -1.
int hexDigit(QChar c)
{
    if (isAsciiDigit(c))
        return c.unicode() - '0';
    const char16_t lower = QChar::toLower(c.unicode());
    return lower >= u'a' && lower <= u'f' ? lower - u'a' + 10 : -1;
}

bool isHexDigit(QChar c)
{
    return hexDigit(c) >= 0;
}

// True for an empty text, so an empty part passes the character check and is then read as -1 by
// numericValue.
bool allOf(const QString &text, bool (*test)(QChar))
{
    for (const QChar c : text)
        if (!test(c))
            return false;
    return true;
}

// Up to 64 bits of hexadecimal digits, taken as the signed pattern they make; nothing
// when there are no digits or more than 64 bits.
std::optional<qint64> readHex(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const QChar c : text) {
        // A set bit among the top four would be shifted out by the next digit. Leading zeros do
        // not count, so only significant digits can exceed the 64 bits.
        if (value >> 60)
            return std::nullopt;
        // For "1F" the value goes from 1 to 1 * 16 + 15 = 31. hexDigit's -1 would corrupt the sum,
        // so callers check the characters first.
        value = value << 4 | std::uint64_t(hexDigit(c));
    }
    return qint64(value);
}

// The value HEX and INTEGER check, -1 when it cannot be read; nothing for a character that
// the type does not allow.
std::optional<qint64> numericValue(const QString &type, const QString &text)
{
    if (type == QLatin1String("HEX")) {
        if (!allOf(text, isHexDigit))
            return std::nullopt;
        return readHex(text).value_or(-1);
    }
    if (type == QLatin1String("INTEGER")) {
        if (!allOf(text, isAsciiDigit))
            return std::nullopt;
        bool ok = false;
        const qint64 value = text.toLongLong(&ok, 10);
        // The conversion fails for an empty text and above 9223372036854775807. The resulting -1
        // lies below any minimum that is set.
        return ok ? value : -1;
    }
    return -1;
}

// Pads to at least eight digits: 255 becomes 0x000000FF, and longer values keep all their digits.
QString limitText(qint64 limit)
{
    return QStringLiteral("0x") + QString::number(std::uint64_t(limit), 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

// With start 3 and length 4, "AB1234CD" gives "1234". An entry that ends early gives a shorter or
// empty part, and a start or length below 1 keeps the whole entry.
QString partOf(const OperatorPrompts::BarcodeRequest &rules, const QString &text)
{
    if (rules.partStart >= 1 && rules.partLength >= 1)
        return text.mid(rules.partStart - 1, rules.partLength);
    return text;
}

// Works on a copy of the verdict, whose accepted flag is still false because validateBarcode sets
// it only at its end.
BarcodeVerdict rejected(BarcodeVerdict verdict, const QString &error, bool emptyEdit = false)
{
    verdict.error = error;
    verdict.emptyEdit = emptyEdit;
    return verdict;
}

} // namespace

BarcodeVerdict validateBarcode(const OperatorPrompts::BarcodeRequest &rules, const QString &text)
{
    BarcodeVerdict verdict;
    verdict.raw = trimBlanks(text);
    const QString &entry = verdict.raw;

    // Measures the whole trimmed entry, before the part is cut out. A required length below 1
    // turns the check off.
    if (rules.requiredLength >= 1 && entry.size() != rules.requiredLength)
        return rejected(verdict, Invalid + QStringLiteral("The barcode length must be ")
                                     + QString::number(rules.requiredLength)
                                     + QStringLiteral(" characters.\n\nEntered barcode value:\t") + entry + TryAgain);

    const QString part = partOf(rules, entry);
    const std::optional<qint64> value = numericValue(rules.type, part);
    // Only HEX and INTEGER can give no value, so the message needs just these two cases.
    if (!value) {
        const QString allowed = rules.type == QLatin1String("HEX")
            ? QStringLiteral("Only Hexadecimal characters are allowed.")
            : QStringLiteral("Only Integer values are allowed.");
        return rejected(verdict, Invalid + allowed + QStringLiteral("\n\nEntered barcode value:\t") + part + TryAgain,
                        true);
    }

    const QString outOfRange = Invalid + QStringLiteral("The barcode is out of range\n\nEntered value:\t") + part;
    if (given(rules.minimum) && rules.minimum == rules.maximum && *value != rules.minimum)
        return rejected(verdict, outOfRange + QStringLiteral("\nAllowed value:\t") + QString::number(rules.minimum)
                                     + TryAgain);
    // With HEX, minimum 16 and maximum 255, "1F" is 31 and passes, while "0F" is 15 and is
    // rejected with the range 0x00000010 to 0x000000FF.
    if ((given(rules.minimum) && *value < rules.minimum) || (given(rules.maximum) && *value > rules.maximum))
        return rejected(verdict, outOfRange + QStringLiteral("\nAllowed range:\t") + limitText(rules.minimum)
                                     + QStringLiteral(" to ") + limitText(rules.maximum) + TryAgain);

    // The script's format is data: it is applied by our own formatter, which knows the one
    // string conversion and refuses everything else.
    const std::optional<QString> formatted = formatBarcode(rules.format, part);
    // Leaves out the request to try again, since another entry cannot repair the script's format.
    if (!formatted)
        return rejected(verdict, QStringLiteral("Error: The barcode format \"") + rules.format
                                     + QStringLiteral("\" of the script cannot be used.\nIt must hold exactly one "
                                                      "string conversion, such as %s."));
    verdict.formatted = *formatted;

    if (rules.finalLength >= 1 && verdict.formatted.size() != rules.finalLength)
        return rejected(verdict, Invalid + QStringLiteral("The final barcode length must be ")
                                     + QString::number(rules.finalLength)
                                     + QStringLiteral(" characters.\nResultant barcode value:\t") + verdict.formatted
                                     + TryAgain);

    verdict.accepted = true;
    return verdict;
}

OperatorPrompts::BarcodeAnswer acceptedBarcode(const OperatorPrompts::BarcodeRequest &rules,
                                               const BarcodeVerdict &verdict)
{
    // Tests the trimmed entry rather than the formatted value, because a format can add text even
    // to an empty part.
    if (verdict.raw.isEmpty())
        return {OperatorPrompts::ResultOk, rules.value, {}};
    return {OperatorPrompts::ResultOk, verdict.formatted, verdict.raw};
}
