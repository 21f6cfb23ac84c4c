/*
 * Carries typed text from the control to its state and back. Leaving the field reads the text into
 * the number, rebuilds the text from that number, then runs validated() and OnExit in that order,
 * so both handlers see the new value. The signed edit does the same reading on Enter.
 */
#include "dialogs/HexEdit.h"

#include <QKeyEvent>

// --- HexEditBase -----------------------------------------------------------------------------

HexEditBase::HexEditBase(QWidget *owner) : QLineEdit(owner)
{
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (OnChange)
            OnChange();
    });
}

void HexEditBase::showState()
{
    // setText moves the cursor to the end and drops the undo history, so a text that already
    // matches is left alone.
    if (text() != stateText())
        setText(stateText());
    setToolTip(stateHint());
}

void HexEditBase::ValidateText()
{
    validate(text());
    showState();
}

void HexEditBase::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    if (OnEnter)
        OnEnter();
}

void HexEditBase::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    ValidateText();
    validated();
    if (OnExit)
        OnExit();
}

void HexEditBase::keyPressEvent(QKeyEvent *event)
{
    // A typed text passes only when every character does; keys without text always pass.
    for (QChar c : event->text()) {
        if (!HexEdit64State::AcceptsKey(c)) {
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

// --- THexEdit --------------------------------------------------------------------------------

void THexEdit::validated()
{
    if (m_state.Commit() && OnValueChange)
        OnValueChange();
}

void THexEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        ValidateText();
        validated();
    }
    HexEditBase::keyPressEvent(event);
}
