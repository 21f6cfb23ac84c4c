/*
 * Builds and runs the modal window in which the operator picks an NVR parameter file and sees what
 * it would import. Display creates the window, loads the initial file and then blocks in
 * showModal. The initial file and each Browse choice go into m_state first, and showState then
 * copies the whole state into the widgets. The widgets are never read back, so the answer comes
 * from m_state alone.
 */
#include "dialogs/PromptNEFFile.h"

#include "platform/KWMessageDlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

TfPromptNEFFiledialog *fPromptNEFFiledialog = nullptr;

// The chooser's folder also becomes the state's start folder, against which Browse checks the
// chosen file. The constructor leaves the file edit and the list unfilled; LoadParameters must
// follow before the window is shown.
TfPromptNEFFiledialog::TfPromptNEFFiledialog(const QString &scriptName, const OperatorPrompts::FileRequest &openDialog,
                                             OperatorPrompts &boxes)
    : PromptWindow(QStringLiteral("fPromptNEFFiledialog")),
      m_state(openDialog.folder),
      m_openDialog(openDialog),
      m_boxes(boxes)
{
    setCentredOnOwner(true);
    setWindowTitle(QStringLiteral("Select an NVR Parameter File to import custom parameter values"));
    setFont(promptFont(13));

    createScriptName(labScriptName, edScriptName, scriptName);
    labSelectedCollection = createLabel(this, "labSelectedCollection", QStringLiteral("NVR Parameter File (*.NEF)"));
    edNEFFileName = createBigEdit(this, "edNEFFileName", Qt::blue);
    btnBrowse = createButton(QStringLiteral("&Browse..."), "btnBrowse");
    Label1 = createLabel(this, "Label1",
                         QStringLiteral("The following NVR parameters will be merged into the NVR Area of the target device"));
    Label1->setWordWrap(true);

    lv = new QTreeWidget(this);
    lv->setObjectName(QStringLiteral("lv"));
    lv->setRootIsDecorated(false);
    lv->setUniformRowHeights(true);
    lv->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lv->setSelectionBehavior(QAbstractItemView::SelectRows);
    lv->setHeaderLabels({QStringLiteral("Parameter"), QStringLiteral("Value")});
    lv->setColumnWidth(0, 210);
    lv->setColumnWidth(1, 240);
    memEmpty = new QTextEdit(this);
    memEmpty->setObjectName(QStringLiteral("memEmpty"));
    memEmpty->setReadOnly(true);
    memEmpty->setFont(promptFont(24));
    // One place for both: exactly one of them shows.
    auto *listOrMemo = new QVBoxLayout;
    listOrMemo->setContentsMargins(0, 0, 0, 0);
    listOrMemo->addWidget(lv);
    listOrMemo->addWidget(memEmpty);

    connect(btnBrowse, &QPushButton::clicked, this, &TfPromptNEFFiledialog::btnBrowseClick);
    QWidget *panOK = createOkCancelPanel(btnOK, btnCancel);

    // Only Browse needs the second column, so the notice and the list span both. Row 5 takes all
    // spare height, which lets the list grow with the window.
    auto *grid = new QGridLayout;
    grid->setContentsMargins(8, 8, 8, 8);
    grid->addWidget(labScriptName, 0, 0);
    grid->addWidget(edScriptName, 1, 0);
    grid->addWidget(labSelectedCollection, 2, 0);
    grid->addWidget(edNEFFileName, 3, 0);
    grid->addWidget(btnBrowse, 3, 1);
    grid->addWidget(Label1, 4, 0, 1, 2);
    grid->addLayout(listOrMemo, 5, 0, 1, 2);
    grid->setRowStretch(5, 1);
    createFilePage(grid, panOK);

    setMinimumSize(680, 606);
    resize(680, 606);
    btnBrowse->setFocus();
}

void TfPromptNEFFiledialog::showState()
{
    edNEFFileName->setToolTip(m_state.file());
    edNEFFileName->setText(m_state.fileNameText());
    const NefParameters &parameters = m_state.parameters();
    // clear deletes the old items, and the new ones belong to the tree through their parent
    // argument.
    lv->clear();
    for (const NefParameter &p : parameters.rows)
        new QTreeWidgetItem(lv, {p.name, p.value});
    QPalette palette = memEmpty->palette();
    // Set on every pass, since a good file shown after a missing one has to turn the memo black
    // again.
    palette.setColor(QPalette::Text, parameters.memoRed ? Qt::red : Qt::black);
    memEmpty->setPalette(palette);
    memEmpty->setPlainText(parameters.memo);
    lv->setVisible(parameters.listVisible());
    memEmpty->setVisible(!parameters.listVisible());
    btnOK->setEnabled(m_state.okEnabled());
}

// Takes the file without the folder check that Browse applies, so an initial file may lie
// elsewhere or be missing; a missing one shows the red memo and keeps OK disabled.
void TfPromptNEFFiledialog::LoadParameters(const QString &FileName)
{
    m_state.show(FileName);
    showState();
}

void TfPromptNEFFiledialog::btnBrowseClick()
{
    const std::optional<QString> chosen = m_boxes.chooseFile(m_openDialog);
    if (!chosen)
        return;
    // A refused choice leaves the state untouched, so the window still matches it and needs no
    // refresh after the error box.
    const QString refusal = m_state.browse(*chosen);
    if (!refusal.isEmpty()) {
        KWMessageDlg(m_boxes, refusal, TMsgDlgType::Error, OperatorPrompts::Ok);
        return;
    }
    showState();
}

bool TfPromptNEFFiledialog::Display(const QString &ScriptName, const OperatorPrompts::FileRequest &OpenDialog,
                                    QString &FileName, const QString &InitialFile, OperatorPrompts &boxes)
{
    const auto form = std::make_unique<TfPromptNEFFiledialog>(ScriptName, OpenDialog, boxes);
    // Declared after form and therefore destroyed before it, so the global pointer is given up
    // while the window still exists.
    const PromptInstance<TfPromptNEFFiledialog> instance(fPromptNEFFiledialog, *form);
    form->LoadParameters(InitialFile);
    // showModal returns before accepted runs, so the state is read as the operator's last Browse
    // left it.
    const std::optional<QString> accepted = form->m_state.accepted(form->showModal());
    if (!accepted)
        return false;
    FileName = *accepted;
    return true;
}
