/*
 * Builds two modal password dialogs whose edits copy every text change into a plain state object,
 * which then decides whether OK is enabled. The static ask functions create a dialog, run it and
 * read the result from that state, not from the edits. Both constructors share the helpers for
 * masked edits, wrapped text and the button row. The row must be built before any text changes,
 * because the change handlers use the OK button it creates.
 */
#include "dialogs/Login.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLineEdit *maskedEdit(QWidget *parent, const QString &name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setEchoMode(QLineEdit::Password);
    // Every character as "*", whatever the style would draw.
    edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    edit->setMinimumWidth(180);
    return edit;
}

// The buttons come back through the reference parameters, so the caller's members are set by this
// call; the caller must still put the returned row into a layout.
QHBoxLayout *buttonRow(QDialog *dialog, QPushButton *&ok, QPushButton *&cancel)
{
    ok = new QPushButton(QStringLiteral("&OK"), dialog);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    // Both dialogs start with empty edits, so OK stays disabled until a change handler finds the
    // state complete. Enter does nothing meanwhile, as a disabled default button is not clicked.
    ok->setEnabled(false);
    cancel = new QPushButton(QStringLiteral("&Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton *b : {ok, cancel})
        b->setMinimumSize(75, 25);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

QLabel *textLabel(QDialog *dialog, const QString &text)
{
    auto *label = new QLabel(text, dialog);
    label->setObjectName(QStringLiteral("labText"));
    label->setWordWrap(true);
    return label;
}

} // namespace

TfLogin::TfLogin(QWidget *AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("TfLogin"));
    setWindowTitle(QStringLiteral("Supervisor Login.."));
    labText = textLabel(this, QStringLiteral("Please Enter the required Supervisor password to Logon to the System"));
    labPassword = new QLabel(QStringLiteral("&Password"), this);
    labPassword->setObjectName(QStringLiteral("labPassword"));
    edPassword = maskedEdit(this, QStringLiteral("edPassword"));
    // The buddy makes the label's Alt+P shortcut move the focus to the edit.
    labPassword->setBuddy(edPassword);
    connect(edPassword, &QLineEdit::textChanged, this, &TfLogin::edPasswordChange);

    auto *field = new QHBoxLayout;
    field->addWidget(labPassword);
    field->addWidget(edPassword, 1);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(12, 12, 12, 10);
    page->addWidget(labText);
    page->addSpacing(8);
    page->addLayout(field);
    page->addSpacing(8);
    page->addLayout(buttonRow(this, btnOK, btnCancel));
    setFixedWidth(340);
}

void TfLogin::edPasswordChange(const QString &text)
{
    m_state.password = text;
    btnOK->setEnabled(m_state.okEnabled());
}

void TfLogin::showEvent(QShowEvent *event)
{
    // On a repeated showing, clearing a filled edit emits textChanged, which also empties the
    // stored password and disables OK again.
    edPassword->clear();
    edPassword->setFocus();
    QDialog::showEvent(event);
}

// An accepted result is never an empty string, since OK needs at least one character; an empty
// optional therefore means cancelled.
std::optional<QString> TfLogin::ask(QWidget *parent)
{
    TfLogin dialog(parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.GetPassword();
}

TfModPass::TfModPass(QWidget *AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("TfModPass"));
    setWindowTitle(QStringLiteral("Modify Password"));
    // The help file's topic of this dialog.
    setProperty("helpContext", 18);
    auto *text = textLabel(this, QStringLiteral("Please enter the current Supervisor password and the new required password"));
    auto *fields = new QGridLayout;
    // Makes one labelled edit in grid row r and returns it for its member. All three edits report
    // to the same handler.
    const auto row = [this, fields](int r, const QString &caption, const QString &name) {
        auto *label = new QLabel(caption, this);
        QLineEdit *edit = maskedEdit(this, name);
        label->setBuddy(edit);
        fields->addWidget(label, r, 0);
        fields->addWidget(edit, r, 1);
        connect(edit, &QLineEdit::textChanged, this, &TfModPass::edPasswordChange);
        return edit;
    };
    edCurrent = row(0, QStringLiteral("Current &Password"), QStringLiteral("edCurrent"));
    edNew = row(1, QStringLiteral("&New Password"), QStringLiteral("edNew"));
    edConfirm = row(2, QStringLiteral("&Confirm Password"), QStringLiteral("edConfirm"));
    fields->setColumnStretch(1, 1);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(12, 12, 12, 10);
    page->addWidget(text);
    page->addSpacing(8);
    page->addLayout(fields);
    page->addSpacing(8);
    page->addLayout(buttonRow(this, btnOK, btnCancel));
    setFixedWidth(360);
}

// Reads all three edits whichever one changed, because OK depends on them together: with "a", "b",
// "b" it is enabled, and changing the new password to "bc" disables it until the confirmation
// matches.
void TfModPass::edPasswordChange()
{
    m_state.current = edCurrent->text();
    m_state.newPassword = edNew->text();
    m_state.confirmation = edConfirm->text();
    btnOK->setEnabled(m_state.okEnabled());
}

std::optional<TfModPass::Change> TfModPass::ask(QWidget *parent)
{
    TfModPass dialog(parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Copies both texts out before the local dialog is destroyed; the confirmation is left out, as
    // it equals the new password here.
    return Change{dialog.GetOldPassword(), dialog.GetNewPassword()};
}
