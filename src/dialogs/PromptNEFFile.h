#pragma once
// TfPromptNEFFiledialog: picks the NVR parameter file (.NEF) whose parameters go into the
// target's NVR area and lists the parameters it imports. Its rules live in
// PromptNEFFileState.

#include "dialogs/PromptNEFFileState.h"
#include "dialogs/PromptWindow.h"
#include "platform/OperatorPrompts.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QTreeWidget;

class TfPromptNEFFiledialog : public PromptWindow
{
    Q_OBJECT

public:
    TfPromptNEFFiledialog(const QString &scriptName, const OperatorPrompts::FileRequest &openDialog,
                          OperatorPrompts &boxes);

    // True when the operator accepted a file; FileName then holds its full path and is left
    // as it was otherwise. Browse and the error box go through boxes.
    static bool Display(const QString &ScriptName, const OperatorPrompts::FileRequest &OpenDialog, QString &FileName,
                        const QString &InitialFile, OperatorPrompts &boxes = OperatorPrompts::instance());

    const PromptNEFFileState &State() const { return m_state; }

    QLabel *labScriptName = nullptr;
    QLineEdit *edScriptName = nullptr;
    QLabel *labSelectedCollection = nullptr;
    QLineEdit *edNEFFileName = nullptr;
    QPushButton *btnBrowse = nullptr;
    QLabel *Label1 = nullptr;
    QTreeWidget *lv = nullptr;
    QTextEdit *memEmpty = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

    void LoadParameters(const QString &FileName);
    void btnBrowseClick();

private:
    void showState();

    PromptNEFFileState m_state;
    OperatorPrompts::FileRequest m_openDialog;
    OperatorPrompts &m_boxes;
};

// The window while its Display runs, else nullptr.
extern TfPromptNEFFiledialog *fPromptNEFFiledialog;
