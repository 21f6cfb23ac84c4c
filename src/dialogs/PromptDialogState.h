#pragma once
// The manual test prompt's rules without its window: which parts TfPromptDialog shows for
// a request, what its PASS button reads and when it may be pressed, and what pressing it
// gives. The window shows this object and forwards the operator's typing and clicks.

#include "platform/OperatorPrompts.h"

#include <QString>

#include <optional>

// Checks a measured value against its limits. Nothing when the value is accepted: always
// when either limit is -1 or less, else when it lies from minimum to maximum (both
// included). Otherwise the text of the error box shown before the test fails, its numbers
// in their shortest form with the station's decimal separator. A value that is not a
// number is never within limits.
std::optional<QString> checkMeasuredValue(double minimum, double maximum, const QString &valueText,
                                          const QString &parameterName);

class PromptDialogState
{
public:
    static const QString PassCaption; // "PASS"
    static const QString OkCaption; // "&OK"
    static const QString ValidateCaption; // "VALIDATE"

    explicit PromptDialogState(const OperatorPrompts::ManualTestRequest &request);

    const OperatorPrompts::ManualTestRequest &request() const { return m_request; }
    // OkOnly: PASS reads "&OK" and stands where SKIP would; FAIL, SKIP and the comments
    // are hidden.
    bool okOnly() const { return m_request.okOnly; }
    bool failAndSkipVisible() const { return !m_request.okOnly; }
    bool commentsVisible() const { return !m_request.okOnly; }
    bool valuePanelVisible() const { return !m_request.parameterName.isEmpty(); }
    // VALIDATE: the value is asked for and both limits are above -1.
    bool validating() const;
    QString passCaption() const;
    bool passEnabled() const { return m_passEnabled; }

    // The value box changed: while validating, PASS may be pressed only while it holds a
    // number in the station's locale.
    void valueChanged(const QString &text);

    // PASS was pressed with the value box holding valueText: the modal result, and for a
    // value outside its limits the error to show before it.
    struct Verdict
    {
        int result = OperatorPrompts::ResultOk;
        QString error;
    };
    Verdict pass(const QString &valueText) const;

private:
    OperatorPrompts::ManualTestRequest m_request;
    bool m_passEnabled = true;
};
