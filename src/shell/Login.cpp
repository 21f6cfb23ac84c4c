// Login modes and passwords: production (nobody logged in), operator and supervisor. The
// mode decides the actions the station offers (MainLoop::actionStates); the passwords are
// checked against the store that the repository's delete check also uses.

#include "shell/MainLoop.h"

#include "dialogs/PasswordStore.h"
#include "platform/KWMessageDlg.h"
#include "shell/Startup.h"

namespace {

void showError(const QString &text)
{
    KWMessageDlg(text, OperatorPrompts::MessageType::Error, OperatorPrompts::Ok);
}

// The message of an outcome that opens nothing.
void refuse(PasswordStore::Outcome outcome)
{
    switch (outcome) {
    case PasswordStore::Outcome::Unreadable:
        showError(PasswordStore::unreadableText());
        break;
    case PasswordStore::Outcome::WriteFailed:
        showError(PasswordStore::writeFailedText());
        break;
    default:
        showError(PasswordStore::InvalidPasswordText);
        break;
    }
}

} // namespace

void MainLoop::Loginout(bool loggedIn, bool supervisor)
{
    if (loggedIn) {
        loginMode = supervisor ? LoginMode::Supervisor : LoginMode::Operator;
        panels[2] = supervisor ? QStringLiteral("Supervisor Mode") : QStringLiteral("Operator Mode");
    } else {
        loginMode = LoginMode::Production;
        panels[2] = QStringLiteral("Production Mode");
    }
    qCInfo(lcShell).noquote() << "login mode:" << panels[2];
    changed();
}

void MainLoop::actLoginExecute()
{
    if (loginMode != LoginMode::Production) {
        Loginout(false, false);
        return;
    }
    const std::optional<QString> typed = askLoginPassword ? askLoginPassword() : std::nullopt;
    if (!typed)
        return;
    PasswordStore store;
    const PasswordStore::Outcome outcome = store.check(*typed);
    if (outcome == PasswordStore::Outcome::Supervisor)
        Loginout(true, true);
    else if (outcome == PasswordStore::Outcome::Operator)
        Loginout(true, false);
    else
        refuse(outcome);
}

void MainLoop::actChangePasswordExecute()
{
    const auto change = askPasswordChange ? askPasswordChange() : std::nullopt;
    if (!change)
        return;
    PasswordStore store;
    const PasswordStore::Outcome outcome = store.change(change->first, change->second);
    if (outcome != PasswordStore::Outcome::Supervisor && outcome != PasswordStore::Outcome::Operator)
        refuse(outcome);
}
