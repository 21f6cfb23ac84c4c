/*
 * Turns typed text into a 64-bit number and the number back into the text and hint to show. Both
 * edits clamp to the limits first and align to a page second, and rebuild the text from the stored
 * number when the typing was unreadable. The signed edit also keeps a committed number, so that
 * Commit can tell typing from a value set by the program.
 */
#include "dialogs/HexEditState.h"

#include "platform/U64Utils.h"

#include <QLatin1StringView>

#include <limits>
#include <optional>

namespace {

const QLatin1StringView kAllowedKeys("0123456789ABCDEFXabcdefx");

std::optional<std::uint64_t> unsignedOf(const QString &text)
{
    try {
        return StrToUInt64(text.toLatin1());
    } catch (const EConvertError &) {
        return std::nullopt;
    }
}

// The class library's signed conversion: an optional sign, then "$" hexadecimal (up to 64
// bits, wrapping into the negative range) or decimal within the signed range.
std::optional<std::int64_t> signedOf(const QString &text)
{
    // Callers pass upper-case text, so a typed 0x arrives as 0X. This prefix is read only without
    // a sign: -0X10 falls through to the digit check and is refused, while -$10 gives -16.
    if (text.startsWith(QLatin1String("0X"))) {
        const std::optional<std::uint64_t> v = unsignedOf(QLatin1Char('$') + text.mid(2));
        return v ? std::optional<std::int64_t>(std::int64_t(*v)) : std::nullopt;
    }
    QStringView digits(text);
    bool negative = false;
    if (digits.startsWith(QLatin1Char('-')) || digits.startsWith(QLatin1Char('+'))) {
        negative = digits.front() == QLatin1Char('-');
        digits = digits.mid(1);
    }
    if (digits.startsWith(QLatin1Char('$'))) {
        const std::optional<std::uint64_t> v = unsignedOf(digits.toString());
        if (!v)
            return std::nullopt;
        return negative ? std::int64_t(0 - *v) : std::int64_t(*v);
    }
    // toLongLong alone would also take surrounding blanks, so everything after the sign must be a
    // digit. An empty text or a lone sign passes this loop and fails in the conversion.
    for (QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok, 10);
    return ok ? std::optional<std::int64_t>(v) : std::nullopt;
}

QString hexText(std::uint64_t value, int digits)
{
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

} // namespace

// --- HexEdit64State --------------------------------------------------------------------------

void HexEdit64State::SetIntValue(std::uint64_t value)
{
    // The number starts at 0 with no text, so a first assignment of 0 must not be taken for a
    // repeat, or the field would stay blank.
    if (value == m_value && !m_first)
        return;
    m_first = false;
    value = clamped(value);
    if (m_pageAlign > 1)
        value = AlignValue(value);
    m_value = value;
    RefreshView();
}

std::uint64_t HexEdit64State::AlignValue(std::uint64_t value) const
{
    // Modulo 2^64 the page end of the last page is still right: its start plus the page
    // size wraps to 0, and one less is 2^64-1.
    const std::uint64_t mask = ~(std::uint64_t(m_pageAlign) - 1);
    // The mask needs a power-of-two page. With a page of 0x1000, 0x1234 becomes 0x1000 as a start;
    // as an end, 0x2234 is masked to 0x2000 and one less is 0x1FFF.
    return m_startValue ? value & mask : ((value + std::uint64_t(m_pageAlign)) & mask) - 1;
}

void HexEdit64State::RefreshView()
{
    const QString decimal = QString::number(m_value);
    if (m_viewAsHex) {
        m_text = hexText(m_value, m_digits);
        m_hint = decimal;
    } else {
        m_text = decimal;
        m_hint.clear();
    }
}

void HexEdit64State::ValidateText(const QString &typed)
{
    if (const std::optional<std::uint64_t> v = unsignedOf(typed.trimmed().toUpper()))
        SetIntValue(*v);
    RefreshView();
}

bool HexEdit64State::AcceptsKey(QChar c)
{
    const char16_t u = c.unicode();
    return u < u'1' || u > u'}' || kAllowedKeys.contains(c);
}

// --- HexEditState ----------------------------------------------------------------------------

void HexEditState::SetIntValue(std::int64_t value)
{
    Assign(value);
    m_committed = m_value;
}

void HexEditState::Assign(std::int64_t value)
{
    if (value == m_value) {
        RefreshView();
        return;
    }
    value = clamped(value);
    if (m_pageAlign > 1)
        value = AlignValue(value);
    m_value = value;
    // Assigning -1 leaves the old text and hint standing; ValidateText refreshes afterwards, so a
    // typed -1 still shows.
    if (value != -1)
        RefreshView();
}

std::int64_t HexEditState::AlignValue(std::int64_t value) const
{
    // Floor arithmetic, so that a negative number's page is the one below it too; a page
    // that runs past either end of the range stops there.
    const std::int64_t page = m_pageAlign;
    // The remainder takes the sign of the number, so it is moved into 0 to page-1. With a page of
    // 4096, -1 has the remainder -1 and the offset 4095, which gives the start -4096 and the end
    // -1.
    std::int64_t offset = value % page;
    if (offset < 0)
        offset += page;
    std::int64_t aligned = 0;
    if (m_startValue)
        return __builtin_sub_overflow(value, offset, &aligned) ? std::numeric_limits<std::int64_t>::min() : aligned;
    return __builtin_add_overflow(value, page - 1 - offset, &aligned) ? std::numeric_limits<std::int64_t>::max()
                                                                      : aligned;
}

void HexEditState::RefreshView()
{
    const QString decimal = QString::number(m_value);
    m_text = m_viewAsHex ? hexText(std::uint64_t(m_value), m_digits) : decimal;
    if (m_showIntegerHint && m_value > 0)
        m_hint = decimal;
}

void HexEditState::ValidateText(const QString &typed)
{
    const QString text = typed.trimmed().toUpper();
    // Blank is stored directly, past the limits and past RefreshView, which would write the text
    // 0. The committed number is untouched, so Commit can still report the change.
    if (text.isEmpty() && m_allowBlank) {
        m_value = 0;
        m_text.clear();
        m_hint.clear();
        return;
    }
    if (const std::optional<std::int64_t> v = signedOf(text))
        Assign(*v);
    RefreshView();
}

bool HexEditState::Commit()
{
    if (m_value == m_committed)
        return false;
    m_committed = m_value;
    return true;
}
