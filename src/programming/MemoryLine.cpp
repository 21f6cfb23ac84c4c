/*
 * Turns the text of one script line into typed values: numbers, words, bar-separated fields and
 * the quoted or marked texts inside them. The numeric conversions share one parser, which reports
 * bad or out-of-range text as an empty optional instead of a partial value. The line's own
 * accessors cut a field out and trim it, and the position reader builds on the 32-bit conversion,
 * turning to the channel's record when a word is not a usable number itself.
 */
#include "programming/MemoryLine.h"

#include "engine/RecordOps.h"
#include "platform/UtilsVCL.h"

#include <limits>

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
    // A sign or prefix with no digit after it ("", "-", "$", "0x") is no number.
    if (i == n)
        return std::nullopt;
    // Shifting a 64-bit value by 64 is undefined, so the full width gets its own mask.
    const std::uint64_t mask = bits == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << bits) - 1;
    // The negative side reaches one further: with 32 bits, 2147483648 is accepted only after a
    // minus.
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
            // Tested before multiplying, so v cannot wrap. With limit 2147483647 and v 214748364,
            // a 7 gives (limit - 7) / 10 = 214748364 and passes; an 8 gives 214748363 and is
            // refused.
            if (v > (decimalLimit - std::uint64_t(d)) / 10)
                return std::nullopt;
            v = v * 10 + std::uint64_t(d);
        }
    }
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

QString MemoryLine::word(int n) const
{
    return gGetWord(m_line, n, QStringLiteral(" ")).trimmed();
}

QString MemoryLine::afterWord(int n) const
{
    qsizetype at = 0;
    // Every single blank counts, so a doubled space uses up two of n. For "A B C D|E" and n = 2
    // the result is "C D".
    for (int blank = 0; blank < n; ++blank) {
        at = m_line.indexOf(QLatin1Char(' '), at);
        if (at < 0)
            return QString();
        ++at;
    }
    return gGetWord(m_line.mid(at), 1, QStringLiteral("|")).trimmed();
}

QString MemoryLine::bar(int n) const
{
    return gGetWord(m_line, n, QStringLiteral("|")).trimmed();
}

QString MemoryLine::markedText(QChar mark) const
{
    const QString field = gGetWord(m_line, 2, QString(mark));
    return gGetWord(field, 1, QStringLiteral("|")).trimmed();
}

QString MemoryLine::statusText() const
{
    QString text = bar(2);
    // An empty field stays empty rather than becoming a pair of quotes.
    if (text.isEmpty())
        return text;
    text.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

QString MemoryLine::errorText() const
{
    QString text = bar(4);
    if (text.isEmpty())
        return text;
    text.replace(QLatin1String("\\n"), QLatin1String("\n"));
    return text + QLatin1Char('\n');
}

bool MemoryLine::readPosition(RecordOps &records, int channel, const QString &word, const QString &emptyText,
                              const QString &invalidText, std::int32_t &value, QString &message,
                              std::int32_t minimum)
{
    if (word.isEmpty()) {
        message = emptyText;
        return false;
    }
    // A number below minimum is not refused here; it falls through and is looked up in the record
    // like a name. value is left untouched on every failure.
    if (const std::optional<std::int32_t> direct = ScriptNumber::toInt32(word); direct && *direct >= minimum) {
        value = *direct;
        return true;
    }
    QString stored;
    if (!records.GetWriteData(channel, stored, word, message))
        return false;
    const std::optional<std::int32_t> fromRecord = ScriptNumber::toInt32(stored);
    if (!fromRecord || *fromRecord < minimum) {
        message = invalidText;
        return false;
    }
    value = *fromRecord;
    return true;
}
