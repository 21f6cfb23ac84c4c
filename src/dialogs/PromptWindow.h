#pragma once
// The frame every operator prompt window shares. A prompt is one modal window built fresh
// for one question and destroyed after it, so nothing typed in one prompt is seen in the
// next. Its form object name (fPromptDialog, fMarlowDialog, ...) names the window's stored
// placement: the geometry it was left with, kept as binary data in the current user's
// registry under Software\Vantora\Tools and restored before the window shows.
//
// The window's result is the modal result the commands know (OperatorPrompts::Result):
// Escape and the close box give ResultCancel (2), not QDialog::Rejected.

#include "platform/OperatorPrompts.h"

#include <QDialog>
#include <QLoggingCategory>
#include <QPoint>
#include <QString>

class QColor;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QVBoxLayout;
class QWidget;

Q_DECLARE_LOGGING_CATEGORY(lcDialogs)

class PromptWindow : public QDialog
{
    Q_OBJECT

public:
    // formName: the form object's name and its placement's value name.
    explicit PromptWindow(const QString &formName);

    // Restores the placement (none stored, or one that cannot be used: the designed
    // place, in the normal window state), runs the modal loop and stores the placement,
    // also when an error escapes. Returns the modal result.
    int showModal();

    // Escape and the close box.
    void reject() override;
    // The station closes under the prompt (it was told to end from outside): the window ends
    // as its ABORT button would where it has one, else as its close box.
    void abandon() { done(m_abandonResult); }

    // Where a prompt opens while none of its placement is stored: the screen's top left.
    static QPoint designedPlace();
    // The stored placement of a form; empty when there is none.
    static QByteArray storedPlacement(const QString &formName);

    static const QString PlacementKey; // Software\Vantora\Tools
    // Tahoma 16, for the machine name and what the operator types.
    static QFont largeFont();
    // The prompts' Tahoma in a size.
    static QFont promptFont(int pointSize, bool bold = false);

protected:
    // The page the message and manual test prompts share: the machine name over the
    // message's rich-text view, which the operator reads but cannot select in, edit or
    // move the focus to (Enter and Escape stay with the buttons). The prompt adds its own
    // panels below them to the layout returned, its button panel last.
    QVBoxLayout *createMessagePage(QLabel *&channelName, QTextEdit *&view);
    // The bold, word-wrapped description across the top, on the window colour (labDesc).
    QLabel *createDescription();
    QPushButton *createButton(const QString &caption, const char *name, const QString &hint = QString());
    // The buttons, anchored right.
    QWidget *createButtonPanel(const QList<QPushButton *> &buttons);
    // The file prompts' read-only edit in bold Tahoma 24 of a colour, and a
    // named label.
    static QLineEdit *createBigEdit(QWidget *parent, const char *name, const QColor &colour);
    static QLabel *createLabel(QWidget *parent, const char *name, const QString &text);
    // The file prompts' "Script File Name" over the script's name.
    void createScriptName(QLabel *&label, QLineEdit *&edit, const QString &scriptName);
    // The file prompts' bottom panel: OK (the default button, disabled until the prompt
    // enables it) and Cancel, closing with ResultOk and ResultCancel.
    QWidget *createOkCancelPanel(QPushButton *&ok, QPushButton *&cancel);
    // The file prompts' page: their grid over the whole window down to the button panel.
    void createFilePage(QLayout *grid, QWidget *buttons);
    // Shows the prompt's text in the view: plain, or RTF (PromptRichText).
    void showMessage(QTextEdit *view, const QString &text, bool isRTF);
    // Prompts owned by the application open centred on the station's active window (or
    // the screen) while none of their placement is stored, not at the top left.
    void setCentredOnOwner(bool centred) { m_centredOnOwner = centred; }
    // What abandon() ends the window with; the close box's result unless set.
    void setAbandonResult(int result) { m_abandonResult = result; }

private:
    void LoadPreferences();
    void SavePreferences();
    QPoint centredPlace() const;

    bool m_centredOnOwner = false;
    int m_abandonResult = OperatorPrompts::ResultCancel;
};

// Holds a prompt's instance pointer (fPromptDialog, ...) for as long as its Display runs.
template <class Form>
class PromptInstance
{
public:
    PromptInstance(Form *&pointer, Form &form) : m_pointer(pointer) { m_pointer = &form; }
    ~PromptInstance() { m_pointer = nullptr; }
    PromptInstance(const PromptInstance &) = delete;
    PromptInstance &operator=(const PromptInstance &) = delete;

private:
    Form *&m_pointer;
};
