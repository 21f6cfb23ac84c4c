#pragma once
// TfPromptDialog: the manual test of MANUALTEST, and with OkOnly the instructions of
// SHOWINSTRUCTIONS. The machine name over the test's text (plain or RTF), the measured
// value when the test names a parameter, comments, and PASS (1), FAIL (2), SKIP (5) and
// ABORT (3); Escape and the close box give 2. Its rules live in PromptDialogState.

#include "dialogs/PromptDialogState.h"
#include "dialogs/PromptWindow.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;

class TfPromptDialog : public PromptWindow
{
    Q_OBJECT

public:
    // boxes: where the value check's error box is asked.
    TfPromptDialog(const OperatorPrompts::ManualTestRequest &request, OperatorPrompts &boxes);

    // Asks on a fresh window; the value and the comments come back whatever the result.
    static OperatorPrompts::ManualTestAnswer Display(const OperatorPrompts::ManualTestRequest &request,
                                                     OperatorPrompts &boxes = OperatorPrompts::instance());

    const PromptDialogState &State() const { return m_state; }

    QLabel *labChannelName = nullptr;
    QTextEdit *rve = nullptr;
    QWidget *panValue = nullptr;
    QLabel *labValue = nullptr;
    QLineEdit *edValue = nullptr;
    QWidget *panComments = nullptr;
    QLabel *labComments = nullptr;
    QLineEdit *edComments = nullptr;
    QPushButton *btnPass = nullptr;
    QPushButton *btnFail = nullptr;
    QPushButton *btnSkip = nullptr;
    QPushButton *btnAbort = nullptr;

private:
    void btnPassClick();
    void showState();

    PromptDialogState m_state;
    OperatorPrompts &m_boxes;
};

// The window while its Display runs, else nullptr.
extern TfPromptDialog *fPromptDialog;
