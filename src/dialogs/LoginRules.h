#pragma once
// What the two password dialogs hold, without a window: the typed texts and when OK may be
// pressed. TfLogin and TfModPass show these objects and forward each edit to them.

#include <QString>

struct LoginState
{
    QString password;

    // TfLogin::edPasswordChange: OK only with something typed.
    bool okEnabled() const { return !password.isEmpty(); }
};

struct ModPassState
{
    QString current;
    QString newPassword;
    QString confirmation;

    // TfModPass::edPasswordChange: OK only with the current password, a new one, and the
    // same new one typed twice.
    bool okEnabled() const
    {
        return !current.isEmpty() && !newPassword.isEmpty() && confirmation == newPassword;
    }
};
