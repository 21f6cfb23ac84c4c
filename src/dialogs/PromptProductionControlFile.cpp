/*
 * Builds and runs the modal window that previews a production control file, either to pick one or
 * just to view it. Whether a chooser was passed decides the mode: without one, Browse and OK are
 * hidden and the other button reads Close. LoadParameters is the one route by which a file reaches
 * the window, for the initial file and for Browse alike, and it updates the state before the
 * widgets. An OK closes the window only when the state has no refusal for the file shown.
 */
#include "dialogs/PromptProductionControlFile.h"

#include "dialogs/RichLinesView.h"
#include "platform/KWMessageDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <memory>

TfPromptProductionControlFile *fPromptProductionControlFile = nullptr;

TfPromptProductionControlFile::TfPromptProductionControlFile(const QString &caption, const QString &scriptName,
                                                             const std::optional<OperatorPrompts::FileRequest> &chooser,
                                                             OperatorPrompts &boxes)
    : PromptWindow(QStringLiteral("fPromptProductionControlFile")),
      m_state(scriptName, chooser.has_value()),
      m_chooser(chooser),
      m_boxes(boxes)
{
    setCentredOnOwner(true);
    // An empty caption falls back to a general title.
    setWindowTitle(caption.isEmpty() ? QStringLiteral("Select a file") : caption);

    panTop = new QWidget(this);
    panTop->setObjectName(QStringLiteral("panTop"));
    labScriptName = createLabel(panTop, "labScriptName", QStringLiteral("Script File Name"));
    edScriptName = createBigEdit(panTop, "edScriptName", Qt::black);
    edScriptName->setText(scriptName);
    auto *top = new QVBoxLayout(panTop);
    top->setContentsMargins(8, 8, 8, 0);
    top->addWidget(labScriptName);
    top->addWidget(edScriptName);

    auto *panMiddle = new QWidget(this);
    panMiddle->setObjectName(QStringLiteral("panMiddle"));
    labSelectedCollection = createLabel(panMiddle, "labSelectedCollection", QStringLiteral("Production Control File"));
    edFileName = createBigEdit(panMiddle, "edFileName", Qt::blue);
    Label1 = createLabel(panMiddle, "Label1", QStringLiteral("Preview of Production Control File"));
    memPreview = new QTextEdit(panMiddle);
    memPreview->setObjectName(QStringLiteral("memPreview"));
    memPreview->setReadOnly(true);
    memPreview->setFont(promptFont(16));
    memPreview->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Without wrapping, a long line stays one line in the preview and is reached by scrolling
    // sideways.
    memPreview->setLineWrapMode(QTextEdit::NoWrap);
    auto *middle = new QVBoxLayout(panMiddle);
    middle->setContentsMargins(8, 8, 8, 8);
    middle->addWidget(labSelectedCollection);
    middle->addWidget(edFileName);
    middle->addWidget(Label1);
    middle->addWidget(memPreview, 1);

    panBrowse = new QWidget(this);
    panBrowse->setObjectName(QStringLiteral("panBrowse"));
    btnBrowse = createButton(QStringLiteral("&Browse..."), "btnBrowse");
    auto *browse = new QVBoxLayout(panBrowse);
    browse->setContentsMargins(0, 8, 8, 8);
    // Pushes the button down by the height of the label in the panel beside it, so that it sits
    // about level with the file edit.
    browse->addSpacing(labSelectedCollection->sizeHint().height());
    browse->addWidget(btnBrowse);
    browse->addStretch();

    btnOK = createButton(QStringLiteral("&OK"), "btnOK");
    btnOK->setDefault(true);
    // Stays disabled until LoadParameters has given the state a file.
    btnOK->setEnabled(false);
    btnCancel = createButton(m_state.cancelCaption(), "btnCancel");
    connect(btnBrowse, &QPushButton::clicked, this, &TfPromptProductionControlFile::btnBrowseClick);
    // OK goes through btnOKClick instead of calling done directly as Cancel does, because a file
    // with errors must keep the window open.
    connect(btnOK, &QPushButton::clicked, this, &TfPromptProductionControlFile::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(OperatorPrompts::ResultCancel); });
    QWidget *panOK = createButtonPanel({btnOK, btnCancel});
    panOK->setObjectName(QStringLiteral("panOK"));

    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->addWidget(panMiddle, 1);
    body->addWidget(panBrowse);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(panTop);
    page->addLayout(body, 1);
    page->addWidget(panOK);

    // The panels are hidden rather than left out, so their pointers stay valid in both modes; a
    // hidden widget takes no room in its layout.
    panTop->setVisible(m_state.scriptPanelVisible());
    panBrowse->setVisible(m_state.browseVisible());
    btnOK->setVisible(m_state.okVisible());

    setMinimumSize(664, 568);
    resize(797, 568);
}

// The order matters: show runs the check, and the name, hint, preview and OK state below are all
// read from its result.
void TfPromptProductionControlFile::LoadParameters(const QString &fileName)
{
    m_state.show(fileName);
    edFileName->setText(m_state.fileNameText());
    edFileName->setToolTip(m_state.file());
    ShowRichLines(memPreview, m_state.preview().Preview);
    // Brings the view back to the first line whatever the previous file's position was.
    memPreview->moveCursor(QTextCursor::Start);
    btnOK->setEnabled(m_state.okEnabled());
}

void TfPromptProductionControlFile::btnBrowseClick()
{
    // The button is hidden without a chooser, but this method is public, and an empty optional
    // must not be dereferenced.
    if (!m_chooser)
        return;
    if (const std::optional<QString> chosen = m_boxes.chooseFile(*m_chooser))
        LoadParameters(*chosen);
}

void TfPromptProductionControlFile::btnOKClick()
{
    // OK is enabled even for a file with errors, so that pressing it tells the operator what is
    // wrong. After the box the window stays open, and another file can be chosen or the window
    // cancelled.
    const QString refusal = m_state.refusal();
    if (!refusal.isEmpty()) {
        KWMessageDlg(m_boxes, refusal, TMsgDlgType::Error, OperatorPrompts::Ok);
        return;
    }
    done(OperatorPrompts::ResultOk);
}

bool TfPromptProductionControlFile::Display(const QString &caption, const QString &scriptName, QString &fileName,
                                            const QString &initialFile,
                                            const std::optional<OperatorPrompts::FileRequest> &chooser,
                                            OperatorPrompts &boxes)
{
    const auto form = std::make_unique<TfPromptProductionControlFile>(caption, scriptName, chooser, boxes);
    // Destroyed before form, because locals go in reverse order, so the global pointer does not
    // outlast the window.
    const PromptInstance<TfPromptProductionControlFile> instance(fPromptProductionControlFile, *form);
    form->LoadParameters(initialFile);
    // The argument is evaluated first, so the window has closed by the time the state is asked for
    // its file. A result other than OK leaves fileName as the caller had it.
    const std::optional<QString> accepted = form->m_state.accepted(form->showModal());
    if (!accepted)
        return false;
    fileName = *accepted;
    return true;
}
