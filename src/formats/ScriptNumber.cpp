/*
 * Reads one integer from text in readInteger, which builds an unsigned 64-bit magnitude and fits
 * it to the asked width at the end. toInt32 and toInt64 choose the width, and HexStringToInt turns
 * a failure into -1.
 */
#include "formats/ScriptNumber.h"

#include "platform/UtilsVCL.h"

namespace {

int digitValue(QChar c, int base)
{
    const int d = hexDigitValue(c);
    return d < base ? d : -1;
}

// The digits of a script integer as an unsigned magnitude no wider than bits (hexadecimal)
// or the signed range of that width (decimal).
std::optional<std::int64_t> readInteger(const QString &text, int bits)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        negative = text.at(i++) == QLatin1Char('-');
    int base = 10;
    if (i < n && (text.at(i) == QLatin1Char('$') || text.at(i) == QLatin1Char('x') || text.at(i) == QLatin1Char('X'))) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text.at(i) == QLatin1Char('0')
               && (text.at(i + 1) == QLatin1Char('x') || text.at(i + 1) == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    // A sign or prefix with no digits after it is no number, nor is an empty text.
    if (i == n)
        return std::nullopt;
    const std::uint64_t mask = bits == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << bits) - 1;
    // The negative side reaches one further: for 32 bits the limit is 2147483647, or 2147483648
    // after a minus.
    const std::uint64_t decimalLimit = (std::uint64_t(1) << (bits - 1)) - (negative ? 0 : 1);
    std::uint64_t v = 0;
    for (; i < n; ++i) {
        const int d = digitValue(text.at(i), base);
        if (d < 0)
            return std::nullopt;
        if (base == 16) {
            if (v > (mask >> 4))
                return std::nullopt;
            v = (v << 4) | std::uint64_t(d);
        } else {
            // Testing before multiplying keeps v from passing the limit: 214748364 followed by 8
            // is refused without a minus and accepted with one.
            if (v > (decimalLimit - std::uint64_t(d)) / 10)
                return std::nullopt;
            v = v * 10 + std::uint64_t(d);
        }
    }
    // Negating may fill the bits above the width, so the next step sets or clears them: in 32 bits
    // "$FFFFFFFF" gives -1 and "-$FFFFFFFF" gives 1.
    if (negative)
        v = 0 - v;
    // Sign-extend from the width.
    if (bits < 64 && (v & (std::uint64_t(1) << (bits - 1))))
        v |= ~mask;
    else if (bits < 64)
        v &= mask;
    return std::int64_t(v);
}

} // namespace

namespace ScriptNumber {

std::optional<std::int32_t> toInt32(const QString &text)
{
    const std::optional<std::int64_t> v = readInteger(text, 32);
    if (!v)
        return std::nullopt;
    return std::int32_t(*v);
}

std::optional<std::int64_t> toInt64(const QString &text)
{
    return readInteger(text, 64);
}

} // namespace ScriptNumber

std::int64_t HexStringToInt(const QString &text)
{
    return ScriptNumber::toInt64Def(text, -1);
}
