/*
 * Holds one source's editable values without a window: three unsigned edit states for the current
 * value and its limits, a kind, a format text and the preview built from them. SetCurrentValue,
 * SetFormat and editFormatText renew the preview themselves; code that assigns the edit states
 * directly must call UpdatePreview afterwards. okError() compares the current value with the
 * limits when OK is pressed.
 */
#include "dialogs/IncEditState.h"

#include "platform/U64Utils.h"
#include "platform/UtilsVCL.h"

namespace {

const QString kDateTimePrefix = QStringLiteral("FORMATDATETIME");

void setUpValueEdit(HexEdit64State &edit)
{
    // Sixteen digits cover all 64 bits. The assignment comes last and, being the first one, builds
    // the text even though the number is already 0.
    edit.SetDigits(16);
    edit.SetViewAsHex(true);
    edit.SetIntValue(0);
}

} // namespace

IncEditState::IncEditState()
{
    setUpValueEdit(m_current);
    setUpValueEdit(m_minimum);
    setUpValueEdit(m_maximum);
}

QString IncEditState::CurrentValue() const
{
    return AutoSizeIntToHexString(m_current.IntValue());
}

void IncEditState::SetCurrentValue(const QString &text)
{
    std::uint64_t value = 0;
    try {
        value = StrToUInt64(text.toLatin1());
    } catch (const EConvertError &) {
        // The text itself in the message, also where Latin-1 has no byte for a character.
        throw EConvertError(QStringLiteral("'%1' is not a valid UInt64 value").arg(text));
    }
    // Reached only when the text converted, so a refused text leaves the value, the date-time text
    // and the preview as they were.
    m_current.SetIntValue(value);
    m_dateTimeText = text;
    UpdatePreview();
}

void IncEditState::SetIncrement(std::uint64_t value)
{
    // The unsigned step is read as signed: 2^64-1 becomes -1. The bound is applied in 64 bits,
    // before narrowing to int could cut off high bits.
    const std::int64_t step = std::int64_t(value);
    setIncrementSpin(int(qBound<std::int64_t>(-IncrementLimit, step, std::int64_t(IncrementLimit))));
}

void IncEditState::setIncrementSpin(int value)
{
    m_increment = qBound(-IncrementLimit, value, IncrementLimit);
}

QString IncEditState::Format() const
{
    return m_kind == Kind::DateTime ? kDateTimePrefix + m_formatText : m_formatText;
}

void IncEditState::SetFormat(const QString &format)
{
    if (ValueFormats::isDateTimeFormat(format)) {
        // The prefix is cut from the text to edit and Format() puts it back: FORMATDATETIMEYYYY is
        // kept as YYYY with the kind DateTime.
        m_formatText = format.mid(kDateTimePrefix.size());
        m_kind = Kind::DateTime;
    } else {
        m_formatText = format;
        m_kind = Kind::Numeric;
    }
    UpdatePreview();
}

void IncEditState::SetViewAsHex(bool hex)
{
    for (HexEdit64State *edit : {&m_current, &m_minimum, &m_maximum})
        edit->SetViewAsHex(hex);
}

bool IncEditState::acceptsTyped(const QString &before, const QString &after)
{
    // A text already over the limit may still be shortened: one that is ten characters too long
    // may lose one, though nine too many remain.
    return leftCharacters(after, TextLength) == after || after.size() < before.size();
}

bool IncEditState::editDescription(const QString &text)
{
    if (!acceptsTyped(m_description, text))
        return false;
    m_description = text;
    return true;
}

bool IncEditState::editFormatText(const QString &text)
{
    if (!acceptsTyped(m_formatText, text))
        return false;
    m_formatText = text;
    UpdatePreview();
    return true;
}

QString IncEditState::valueLabel() const
{
    return m_kind == Kind::Numeric ? QStringLiteral("Current Value") : QStringLiteral("Last Value");
}

QString IncEditState::exampleText() const
{
    return m_kind == Kind::Numeric ? QStringLiteral("e.g %d for decimal, %Ld for int64")
                                   : QStringLiteral("e.g YYYY-MM-DD-HH-MM-SS");
}

QString IncEditState::caption() const
{
    return m_readOnly ? QStringLiteral("Source Value (Read Only)") : QStringLiteral("Source Value");
}

QString IncEditState::cancelCaption() const
{
    return m_readOnly ? QStringLiteral("&Close") : QStringLiteral("&Cancel");
}

void IncEditState::UpdatePreview()
{
    m_preview = m_formats.Preview(Format(), m_current.IntValue());
    m_previewLength = QString::number(m_preview.size()) + QStringLiteral(" characters long");
}

std::optional<QString> IncEditState::okError() const
{
    // A date-time source is not checked against the limits. For a numeric one equality passes:
    // with limits 5 and 10, both 5 and 10 are accepted and 11 is refused.
    if (m_kind == Kind::DateTime)
        return std::nullopt;
    // Unsigned and without exceptions: a maximum of 0 allows only 0.
    if (m_current.IntValue() > m_maximum.IntValue())
        return QStringLiteral("Error - The current value must be less than the maximum");
    if (m_current.IntValue() < m_minimum.IntValue())
        return QStringLiteral("Error - The current value must be greater than the minimum");
    return std::nullopt;
}
