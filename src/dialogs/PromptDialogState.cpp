/*
 * Decides how the manual test prompt behaves, without touching a widget. Two conditions steer it:
 * whether the request names a parameter, and whether both limits are above -1. Only when both hold
 * does the prompt validate, which changes the button's caption, ties its enabling to valueChanged
 * and makes pass compare the value with the limits through checkMeasuredValue.
 */
#include "dialogs/PromptDialogState.h"

#include "commands/CommandSupport.h"
#include "platform/UtilsVCL.h"

const QString PromptDialogState::PassCaption = QStringLiteral("PASS");
const QString PromptDialogState::OkCaption = QStringLiteral("&OK");
const QString PromptDialogState::ValidateCaption = QStringLiteral("VALIDATE");

namespace {

// The number is read with the station's decimal separator; value is to be used only when this
// returns true.
bool isNumber(const QString &text, double &value)
{
    return textToFloat(text, GetDecimalSeparator(), value);
}

// One limit at -1 or below switches the whole check off: -0.5 to 3 is checked, -1 to 3 is not.
bool checked(double minimum, double maximum)
{
    return minimum > -1 && maximum > -1;
}

} // namespace

std::optional<QString> checkMeasuredValue(double minimum, double maximum, const QString &valueText,
                                          const QString &parameterName)
{
    if (!checked(minimum, maximum))
        return std::nullopt;
    double value = 0;
    // Text that is no number fails the first test and falls through to the error. For limits 1 to
    // 5, an entered 5 is accepted and 5.1 is not.
    if (isNumber(valueText, value) && value >= minimum && value <= maximum)
        return std::nullopt;
    const QString entered = QStringLiteral("Parameter:\t") + parameterName + QStringLiteral("\nValue entered:\t")
        + valueText;
    // Equal limits leave one valid value, so the message names that value instead of a range.
    if (minimum == maximum)
        return QStringLiteral("ERROR - The entered value does not match the one expected for this parameter.\n\n")
            + entered + QStringLiteral("\n\nParameter expected value:\n") + QStringLiteral("Valid value:\t")
            + CommandText::localFloat(minimum);
    return QStringLiteral("ERROR - The entered value is outside of the specified range for this parameter.\n\n")
        + entered + QStringLiteral("\n\nParameter allowed limits:\n") + QStringLiteral("Minimum value:\t")
        + CommandText::localFloat(minimum) + QStringLiteral("\nMaximum value:\t") + CommandText::localFloat(maximum);
}

PromptDialogState::PromptDialogState(const OperatorPrompts::ManualTestRequest &request) : m_request(request)
{
    // Nothing typed yet is no number.
    if (validating())
        m_passEnabled = false;
}

bool PromptDialogState::validating() const
{
    return valuePanelVisible() && checked(m_request.minimum, m_request.maximum);
}

QString PromptDialogState::passCaption() const
{
    // Validation is tested first and so wins over okOnly: an okOnly request with a named parameter
    // and both limits set reads VALIDATE.
    if (validating())
        return ValidateCaption;
    return m_request.okOnly ? OkCaption : PassCaption;
}

// Looks only at whether the text is a number, not at the limits. With 1 to 5, typing 7 enables the
// button and pass then rejects it. When not validating, the button stays enabled as it started.
void PromptDialogState::valueChanged(const QString &text)
{
    double value = 0;
    if (validating())
        m_passEnabled = isNumber(text, value);
}

PromptDialogState::Verdict PromptDialogState::pass(const QString &valueText) const
{
    // An empty Verdict takes its member defaults, ResultOk and no error text.
    if (!validating())
        return {};
    if (const std::optional<QString> error =
            checkMeasuredValue(m_request.minimum, m_request.maximum, valueText, m_request.parameterName))
        return {OperatorPrompts::ResultCancel, *error};
    return {};
}
