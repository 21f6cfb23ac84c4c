/*
 * Parses unsigned 64-bit numbers in decimal or hexadecimal; bad input raises EConvertError, or
 * yields the caller's default through StrToUInt64Def.
 */
#include "platform/U64Utils.h"

namespace {

[[noreturn]] void fail(const QByteArray &text)
{
    throw EConvertError(QStringLiteral("'%1' is not a valid UInt64 value")
                            .arg(QString::fromLatin1(text)));
}

// Returns -1 for a digit outside the base too, such as 'A' in base 10.
int digitValue(char c, int base)
{
    int d = -1;
    if (c >= '0' && c <= '9')
        d = c - '0';
    else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
    return d < base ? d : -1;
}

} // namespace

std::uint64_t StrToUInt64(const QByteArray &text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text.at(i) == ' ')
        ++i;
    // Even "-0" is refused.
    if (i < n && text.at(i) == '-')
        fail(text);
    if (i < n && text.at(i) == '+')
        ++i;
    int base = 10;
    if (i < n && text.at(i) == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < n && text.at(i) == '0' && (text.at(i + 1) == 'x' || text.at(i + 1) == 'X')) {
        base = 16;
        i += 2;
    }
    // Catches an empty text, a lone sign and a bare "$" or "0x".
    if (i == n)
        fail(text);
    // At 1844674407370955161 a further decimal 5 gives exactly UINT64_MAX, while for a 6 the limit
    // drops to 1844674407370955160 and the text is refused. Trailing blanks fail as non-digits.
    std::uint64_t value = 0;
    for (; i < n; ++i) {
        const int d = digitValue(text.at(i), base);
        if (d < 0)
            fail(text);
        // A value past 64 bits is refused rather than silently cut to its low bits.
        if (value > (UINT64_MAX - std::uint64_t(d)) / std::uint64_t(base))
            fail(text);
        value = value * std::uint64_t(base) + std::uint64_t(d);
    }
    return value;
}

std::uint64_t StrToUInt64Def(const QString &text, std::uint64_t Default)
{
    try {
        // Characters outside Latin-1 become '?', which is no digit, so they lead to Default.
        return StrToUInt64(text.toLatin1());
    } catch (const EConvertError &) {
        return Default;
    }
}
