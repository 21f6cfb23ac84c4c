#pragma once
// TfPromptProductionControlFile: picks a production control file (or a label template),
// shows its checked preview and refuses a file with errors; without a chooser it is a
// read-only viewer with a Close button. Its rules live in ProductionControlFileState.

#include "dialogs/PromptProductionControlFileState.h"
#include "dialogs/PromptWindow.h"
#include "platform/OperatorPrompts.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QWidget;

class TfPromptProductionControlFile : public PromptWindow
{
    Q_OBJECT

public:
    TfPromptProductionControlFile(const QString &caption, const QString &scriptName,
                                  const std::optional<OperatorPrompts::FileRequest> &chooser, OperatorPrompts &boxes);

    // True when the operator accepted a file; fileName then holds its full path and is left
    // as it was otherwise. The chooser (Browse) and the error box go through boxes.
    static bool Display(const QString &caption, const QString &scriptName, QString &fileName,
                        const QString &initialFile, const std::optional<OperatorPrompts::FileRequest> &chooser,
                        OperatorPrompts &boxes = OperatorPrompts::instance());

    const ProductionControlFileState &State() const { return m_state; }
    QString FErrorText() const { return m_state.preview().FErrorText; }

    QWidget *panTop = nullptr;
    QLabel *labScriptName = nullptr;
    QLineEdit *edScriptName = nullptr;
    QLabel *labSelectedCollection = nullptr;
    QLineEdit *edFileName = nullptr;
    QLabel *Label1 = nullptr;
    QTextEdit *memPreview = nullptr;
    QWidget *panBrowse = nullptr;
    QPushButton *btnBrowse = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

    void LoadParameters(const QString &fileName);
    void btnBrowseClick();
    void btnOKClick();

private:
    ProductionControlFileState m_state;
    std::optional<OperatorPrompts::FileRequest> m_chooser;
    OperatorPrompts &m_boxes;
};

// The window while its Display runs, else nullptr.
extern TfPromptProductionControlFile *fPromptProductionControlFile;
