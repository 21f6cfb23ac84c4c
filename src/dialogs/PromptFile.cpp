/*
 * Lets the operator confirm the remembered file or browse for another, and hands back the full
 * path. m_state holds that path, while the edit shows only a version shortened to its width, so
 * the edit's text must not be read back as the file. showFile redraws from the state at start,
 * after a browse and when the edit is resized. Display passes the modal result to the state, which
 * gives a path or nothing.
 */
#include "dialogs/PromptFile.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>

#include <memory>

TfPromptFileDialog *fPromptFileDialog = nullptr;

TfPromptFileDialog::TfPromptFileDialog(const QString &caption, const QString &scriptName, const QString &description,
                                       const QString &fileName, const OperatorPrompts::FileRequest &openDialog,
                                       OperatorPrompts &boxes)
    : PromptWindow(QStringLiteral("fPromptFileDialog")), m_state(fileName), m_openDialog(openDialog), m_boxes(boxes)
{
    setCentredOnOwner(true);
    setWindowTitle(caption);

    createScriptName(labScriptName, edScriptName, scriptName);
    labDesc = createDescription();
    labDesc->setText(description);
    labSelectedFile = createLabel(this, "labSelectedFile", QStringLiteral("Selected File"));
    edProjectFile = createBigEdit(this, "edProjectFile", Qt::blue);
    // The layout gives the edit its width only later, so the filter is needed to shorten the path
    // again for the size it really gets.
    edProjectFile->installEventFilter(this);
    btnBrowse = createButton(QStringLiteral("&Browse..."), "btnBrowse");

    connect(btnBrowse, &QPushButton::clicked, this, &TfPromptFileDialog::btnBrowseClick);
    // Fills btnOK and btnCancel. It has to come before showFile, which enables or disables btnOK.
    QWidget *panOK = createOkCancelPanel(btnOK, btnCancel);

    auto *grid = new QGridLayout;
    grid->setContentsMargins(8, 8, 8, 8);
    grid->addWidget(labScriptName, 0, 0);
    grid->addWidget(edScriptName, 1, 0, 1, 2);
    grid->addWidget(labDesc, 2, 0, 1, 2);
    grid->addWidget(labSelectedFile, 3, 0);
    grid->addWidget(edProjectFile, 4, 0);
    grid->addWidget(btnBrowse, 4, 1);
    // The empty row 5 takes the spare height, so the rows above stay together when the window
    // grows.
    grid->setRowStretch(5, 1);
    createFilePage(grid, panOK);

    setMinimumSize(676, 330);
    resize(676, 330);
    showFile();
}

void TfPromptFileDialog::showFile()
{
    const QString file = m_state.file();
    edProjectFile->setToolTip(file);
    // The room for text inside the edit's frame and margins.
    QStyleOptionFrame option;
    option.initFrom(edProjectFile);
    const QRect inside = edProjectFile->style()->subElementRect(QStyle::SE_LineEditContents, &option, edProjectFile);
    const QMargins margins = edProjectFile->textMargins();
    // An inside width of 400 with no text margins leaves 396 pixels for the path.
    const int width = inside.width() - margins.left() - margins.right() - 4;
    const QFontMetrics metrics = edProjectFile->fontMetrics();
    // The path is measured in pixels with the edit's own font, so the result follows the font as
    // well as the width.
    edProjectFile->setText(
        minimizeName(file, width, [&metrics](const QString &text) { return metrics.horizontalAdvance(text); }));
    // setText leaves the cursor at the end, which would scroll a text that is too long; at 0 the
    // start of the path is in view.
    edProjectFile->setCursorPosition(0);
    // Depends on the file in the state, not on the shortened text.
    btnOK->setEnabled(m_state.okEnabled());
}

// Qt sends the resize event once the new geometry is set, so showFile already measures the new
// width. Changing the text does not resize the edit, so this does not call itself again. The event
// still goes to the base class, whose answer decides whether the edit receives it.
bool TfPromptFileDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The shortened path follows the edit's width.
    if (watched == edProjectFile && event->type() == QEvent::Resize)
        showFile();
    return PromptWindow::eventFilter(watched, event);
}

void TfPromptFileDialog::btnBrowseClick()
{
    // Cancelling gives no value, and the file chosen before stays as it was.
    if (const std::optional<QString> chosen = m_boxes.chooseFile(m_openDialog)) {
        m_state.setFile(*chosen);
        showFile();
    }
}

bool TfPromptFileDialog::Display(const QString &Caption, const QString &ScriptName, QString &FileName,
                                 const OperatorPrompts::FileRequest &OpenDialog, const QString &Description,
                                 OperatorPrompts &boxes)
{
    const auto form = std::make_unique<TfPromptFileDialog>(Caption, ScriptName, Description, FileName, OpenDialog, boxes);
    const PromptInstance<TfPromptFileDialog> instance(fPromptFileDialog, *form);
    // showModal is evaluated before accepted runs, so the state already holds what was browsed for
    // while the window was open.
    const std::optional<QString> accepted = form->m_state.accepted(form->showModal());
    if (!accepted)
        return false;
    // The only write to the caller's FileName, reached only after acceptance.
    FileName = *accepted;
    return true;
}
