#pragma once
// The two password dialogs of the login: TfLogin asks for a password, TfModPass for the
// current one and a new one. Both edits mask every character as "*"; exec() gives
// QDialog::Accepted for OK and QDialog::Rejected for Cancel, Escape or a closed window.
// Neither dialog checks a password: the caller does (PasswordStore).

#include "dialogs/LoginRules.h"

#include <QDialog>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

class TfLogin : public QDialog
{
    Q_OBJECT

public:
    explicit TfLogin(QWidget *AOwner = nullptr);

    QString GetPassword() const { return m_state.password; }
    const LoginState &State() const { return m_state; }

    // Shows the dialog modally: the password typed, or nothing when cancelled.
    static std::optional<QString> ask(QWidget *parent);

protected:
    // TfLogin::FormShow: every showing starts with an empty, focused edit.
    void showEvent(QShowEvent *event) override;

private:
    void edPasswordChange(const QString &text);

    LoginState m_state;
    QLabel *labText = nullptr;
    QLabel *labPassword = nullptr;
    QLineEdit *edPassword = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;
};

class TfModPass : public QDialog
{
    Q_OBJECT

public:
    struct Change
    {
        QString current;
        QString newPassword;
    };

    explicit TfModPass(QWidget *AOwner = nullptr);

    QString GetOldPassword() const { return m_state.current; }
    QString GetNewPassword() const { return m_state.newPassword; }
    const ModPassState &State() const { return m_state; }

    // Shows the dialog modally: the two passwords, or nothing when cancelled.
    static std::optional<Change> ask(QWidget *parent);

private:
    void edPasswordChange();

    ModPassState m_state;
    QLineEdit *edCurrent = nullptr;
    QLineEdit *edNew = nullptr;
    QLineEdit *edConfirm = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;
};
