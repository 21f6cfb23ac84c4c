#pragma once
// TfMarlowDialog: SHOWMESSAGE's question with a caption. The machine name over the message
// (plain or RTF) and two buttons whose captions the script chooses: the pass button (the
// default, Enter) gives 1; the fail button, Escape and the close box give 2.

#include "dialogs/PromptWindow.h"
#include "platform/OperatorPrompts.h"

class QLabel;
class QPushButton;
class QTextEdit;

class TfMarlowDialog : public PromptWindow
{
    Q_OBJECT

public:
    TfMarlowDialog();

    // Asks the question on a fresh window and returns the modal result.
    static int Display(const OperatorPrompts::PassFailQuestion &question);

    QLabel *labChannelName = nullptr;
    QTextEdit *rve = nullptr;
    QPushButton *btnPass = nullptr;
    QPushButton *btnFail = nullptr;

private:
    void fill(const OperatorPrompts::PassFailQuestion &question);
};

// The window while its Display runs, else nullptr.
extern TfMarlowDialog *fMarlowDialog;
