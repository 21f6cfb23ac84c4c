/*
 * Asks for a project collection and a project inside it, and returns the two together. Browse and
 * Select change m_state, and showState then redraws the window from it, including the build date
 * and version that the state supplies. Choosing a project is left to m_picker, a replaceable
 * function, so the window works the same with the station's TfSelectProject or with another
 * picker. Display passes the modal result to the state and writes to the caller's strings only
 * when that yields an answer.
 */
#include "dialogs/PromptFileCollection.h"

#include "dialogs/SelectProject.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

#include <memory>

TfPromptFileCoillectionDialog *fPromptFileCoillectionDialog = nullptr;

namespace {

const QString kDescription = QStringLiteral("The selected script requires that you select the Project Collection "
                                            "(*.BPC file) and the Standalone Programming Project to be used.");

} // namespace

// An empty picker is replaced by the station's while the members are set up, so
// btnSelectProjectClick can call m_picker without testing it.
TfPromptFileCoillectionDialog::TfPromptFileCoillectionDialog(
    const QString &caption, const QString &scriptName, const QString &collection, const QString &project,
    const OperatorPrompts::FileRequest &openDialog, const QString &projectLabel, const QString &collectionLabel,
    OperatorPrompts &boxes, ProjectPicker picker)
    : PromptWindow(QStringLiteral("fPromptFileCoillectionDialog")),
      m_state(collection, project),
      m_openDialog(openDialog),
      m_projectLabel(projectLabel),
      m_boxes(boxes),
      m_picker(picker ? std::move(picker) : stationPicker())
{
    setCentredOnOwner(true);
    setWindowTitle(caption);

    createScriptName(labScriptName, edScriptName, scriptName);
    labDesc = createDescription();
    labDesc->setText(kDescription);
    labSelectedCollection = createLabel(this, "labSelectedCollection", collectionLabel);
    edProjectCollection = createBigEdit(this, "edProjectCollection", Qt::blue);
    btnBrowse = createButton(QStringLiteral("&Browse..."), "btnBrowse");
    labProjectName = createLabel(this, "labProjectName", projectLabel);
    edProject = createBigEdit(this, "edProject", Qt::blue);
    btnSelectProject = createButton(QStringLiteral("&Select..."), "btnSelectProject");
    labBuildDate = createLabel(this, "labBuildDate", QStringLiteral("Build Date"));
    edDate = createBigEdit(this, "edDate", Qt::blue);
    labVersion = createLabel(this, "labVersion", QStringLiteral("Version"));
    edVersion = createBigEdit(this, "edVersion", Qt::blue);
    // These edits show values that come from the request, the state or a picker. Tab passes them
    // by and goes to the buttons, while a click still gives them the focus, so their text can be
    // selected.
    for (QLineEdit *edit : {edScriptName, edProjectCollection, edProject, edDate, edVersion})
        edit->setFocusPolicy(Qt::ClickFocus);

    connect(btnBrowse, &QPushButton::clicked, this, &TfPromptFileCoillectionDialog::btnBrowseClick);
    connect(btnSelectProject, &QPushButton::clicked, this, &TfPromptFileCoillectionDialog::btnSelectProjectClick);
    // Fills btnOK, which showState needs at the end of the constructor.
    QWidget *panOK = createOkCancelPanel(btnOK, btnCancel);

    auto *grid = new QGridLayout;
    grid->setContentsMargins(8, 8, 8, 8);
    grid->addWidget(labScriptName, 0, 0, 1, 2);
    grid->addWidget(edScriptName, 1, 0, 1, 3);
    grid->addWidget(labDesc, 2, 0, 1, 3);
    grid->addWidget(labSelectedCollection, 3, 0, 1, 2);
    grid->addWidget(edProjectCollection, 4, 0, 1, 2);
    grid->addWidget(btnBrowse, 4, 2);
    grid->addWidget(labProjectName, 5, 0, 1, 2);
    grid->addWidget(edProject, 6, 0, 1, 2);
    grid->addWidget(btnSelectProject, 6, 2);
    // Date and version stand side by side in columns of their own, since either one can be hidden
    // without the other.
    grid->addWidget(labBuildDate, 7, 0);
    grid->addWidget(labVersion, 7, 1);
    grid->addWidget(edDate, 8, 0);
    grid->addWidget(edVersion, 8, 1);
    grid->setRowStretch(9, 1);
    createFilePage(grid, panOK);

    setMinimumSize(680, 439);
    resize(680, 439);
    // Shows the remembered collection and project before the operator has done anything.
    showState();
}

// Adapts TfSelectProject::Display, which answers through reference parameters, to the
// ProjectPicker form. The folder, the programming mode flag and the signature are needed for the
// call but dropped afterwards. The lambda captures nothing, so it does not depend on a window
// being alive.
TfPromptFileCoillectionDialog::ProjectPicker TfPromptFileCoillectionDialog::stationPicker()
{
    return [](const QString &caption, const QString &collection) -> std::optional<QString> {
        QString project;
        QString folder;
        bool endsInProgrammingMode = false;
        std::int64_t signature = 0;
        // A cancelled dialog and an accepted one with an empty project name give the same answer:
        // nothing chosen.
        if (!TfSelectProject::Display(caption, collection, project, folder, endsInProgrammingMode, signature)
            || project.isEmpty())
            return std::nullopt;
        return project;
    };
}

// Redraws everything that can change from the state. Call it after each change to m_state, or the
// fields and the two buttons go on showing the old choice.
void TfPromptFileCoillectionDialog::showState()
{
    // The hint holds the collection as stored; the edit gets the state's own display text for it.
    edProjectCollection->setToolTip(m_state.collection());
    edProjectCollection->setText(m_state.collectionText());
    edProject->setText(m_state.project());
    const ProjectInfo &info = m_state.info();
    // The date is optional and may be dereferenced only when present. Without one the edit is
    // emptied, so no date of an earlier project stays behind, and the label and the edit are
    // hidden.
    edDate->setText(info.buildDate ? QLocale().toString(*info.buildDate, QLocale::ShortFormat) : QString());
    labBuildDate->setVisible(info.buildDate.has_value());
    edDate->setVisible(info.buildDate.has_value());
    edVersion->setText(info.version);
    labVersion->setVisible(!info.version.isEmpty());
    edVersion->setVisible(!info.version.isEmpty());
    btnSelectProject->setEnabled(m_state.selectEnabled());
    btnOK->setEnabled(m_state.okEnabled());
}

void TfPromptFileCoillectionDialog::btnBrowseClick()
{
    // When the operator cancels the file box, the collection and the project stay as they were.
    if (const std::optional<QString> chosen = m_boxes.chooseFile(m_openDialog)) {
        m_state.setCollection(*chosen);
        // The whole window is redrawn, not just the collection, because whether Select and OK are
        // enabled is also read from the state.
        showState();
    }
}

void TfPromptFileCoillectionDialog::btnSelectProjectClick()
{
    // This method is public and can be called without the button, so a disabled button alone does
    // not keep the picker from opening.
    if (!m_state.selectEnabled())
        return;
    const std::optional<QString> project
        = m_picker(PromptFileCollectionState::pickerCaption(m_projectLabel), m_state.collection());
    // stationPicker does not return an empty name, but a picker passed in by the caller might; it
    // is treated like a cancel.
    if (project && !project->isEmpty()) {
        m_state.setProject(*project);
        showState();
    }
}

bool TfPromptFileCoillectionDialog::Display(const QString &Caption, const QString &ScriptName, QString &Project,
                                            QString &Collection, const OperatorPrompts::FileRequest &OpenDialog,
                                            const QString &ProjectLabel, const QString &CollectionLabel,
                                            OperatorPrompts &boxes, ProjectPicker picker)
{
    // The constructor takes the collection before the project, while Display has them the other
    // way round. Both are strings, so swapped arguments would compile without complaint.
    const auto form = std::make_unique<TfPromptFileCoillectionDialog>(
        Caption, ScriptName, Collection, Project, OpenDialog, ProjectLabel, CollectionLabel, boxes, std::move(picker));
    const PromptInstance<TfPromptFileCoillectionDialog> instance(fPromptFileCoillectionDialog, *form);
    // showModal finishes before accepted is entered, so the choices made in the window are already
    // in the state.
    const std::optional<OperatorPrompts::CollectionAnswer> accepted = form->m_state.accepted(form->showModal());
    if (!accepted)
        return false;
    // Both strings are written together or not at all, so the caller is not left with a new
    // collection beside an old project.
    Collection = accepted->collection;
    Project = accepted->project;
    return true;
}
