#pragma once
// TfPromptFileDialog: asks for a data file to program. The edit shows the path shortened
// to its width; the full path is its hint and what the window hands back. Its rules live
// in PromptFileState.

#include "dialogs/PromptFileState.h"
#include "dialogs/PromptWindow.h"
#include "platform/OperatorPrompts.h"

class QLabel;
class QLineEdit;
class QPushButton;

class TfPromptFileDialog : public PromptWindow
{
    Q_OBJECT

public:
    TfPromptFileDialog(const QString &caption, const QString &scriptName, const QString &description,
                       const QString &fileName, const OperatorPrompts::FileRequest &openDialog, OperatorPrompts &boxes);

    // True when the operator accepted a file; FileName (the remembered file on entry) then
    // holds its full path and is left as it was otherwise. Browse goes through boxes.
    static bool Display(const QString &Caption, const QString &ScriptName, QString &FileName,
                        const OperatorPrompts::FileRequest &OpenDialog, const QString &Description,
                        OperatorPrompts &boxes = OperatorPrompts::instance());

    const PromptFileState &State() const { return m_state; }

    QLabel *labScriptName = nullptr;
    QLineEdit *edScriptName = nullptr;
    QLabel *labDesc = nullptr;
    QLabel *labSelectedFile = nullptr;
    QLineEdit *edProjectFile = nullptr;
    QPushButton *btnBrowse = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

    void btnBrowseClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showFile();

    PromptFileState m_state;
    OperatorPrompts::FileRequest m_openDialog;
    OperatorPrompts &m_boxes;
};

// The window while its Display runs, else nullptr.
extern TfPromptFileDialog *fPromptFileDialog;
