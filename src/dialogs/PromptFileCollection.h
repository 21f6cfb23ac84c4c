#pragma once
// TfPromptFileCoillectionDialog: picks a project collection file (.BPC) and a project in it
// for a script, and shows the build date and version the project's name carries. Its rules
// live in PromptFileCollectionState.

#include "dialogs/PromptFileCollectionState.h"
#include "dialogs/PromptWindow.h"
#include "platform/OperatorPrompts.h"

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

class TfPromptFileCoillectionDialog : public PromptWindow
{
    Q_OBJECT

public:
    // Select's project picker over a collection file: the chosen project's name, or
    // nothing when the operator cancelled.
    using ProjectPicker = std::function<std::optional<QString>(const QString &caption, const QString &collection)>;

    TfPromptFileCoillectionDialog(const QString &caption, const QString &scriptName, const QString &collection,
                                  const QString &project, const OperatorPrompts::FileRequest &openDialog,
                                  const QString &projectLabel, const QString &collectionLabel, OperatorPrompts &boxes,
                                  ProjectPicker picker);

    // True when a collection and a project were chosen; Collection then holds the
    // collection's full path and Project the project. On entry both hold the remembered
    // choice. Browse goes through boxes; Select through picker (the station's when empty).
    static bool Display(const QString &Caption, const QString &ScriptName, QString &Project, QString &Collection,
                        const OperatorPrompts::FileRequest &OpenDialog, const QString &ProjectLabel,
                        const QString &CollectionLabel, OperatorPrompts &boxes = OperatorPrompts::instance(),
                        ProjectPicker picker = {});
    // The station's picker, TfSelectProject.
    static ProjectPicker stationPicker();

    const PromptFileCollectionState &State() const { return m_state; }

    QLabel *labScriptName = nullptr;
    QLineEdit *edScriptName = nullptr;
    QLabel *labDesc = nullptr;
    QLabel *labSelectedCollection = nullptr;
    QLineEdit *edProjectCollection = nullptr;
    QPushButton *btnBrowse = nullptr;
    QLabel *labProjectName = nullptr;
    QLineEdit *edProject = nullptr;
    QPushButton *btnSelectProject = nullptr;
    QLabel *labBuildDate = nullptr;
    QLineEdit *edDate = nullptr;
    QLabel *labVersion = nullptr;
    QLineEdit *edVersion = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

    void btnBrowseClick();
    void btnSelectProjectClick();

private:
    void showState();

    PromptFileCollectionState m_state;
    OperatorPrompts::FileRequest m_openDialog;
    QString m_projectLabel;
    OperatorPrompts &m_boxes;
    ProjectPicker m_picker;
};

// The window while its Display runs, else nullptr.
extern TfPromptFileCoillectionDialog *fPromptFileCoillectionDialog;
