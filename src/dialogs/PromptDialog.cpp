/*
 * Shows a manual test or instruction page as a modal window and returns the result with the typed
 * value and comments. The window keeps no rules of its own: PromptDialogState decides what is
 * visible, what PASS reads and whether it is enabled, and showState copies that to the widgets.
 * Typing in edValue updates the state first and the widgets second. PASS asks the state for a
 * verdict, shows its error through m_boxes if there is one, and closes with the verdict's result;
 * the other buttons close at once.
 */
#include "dialogs/PromptDialog.h"

#include "platform/KWMessageDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <memory>

TfPromptDialog *fPromptDialog = nullptr;

namespace {

// A caption over a large edit, the way the value and the comments are asked for.
QWidget *entryPanel(QWidget *parent, const char *name, QLabel *&label, const QString &caption, QLineEdit *&edit,
                    const char *editName)
{
    // The label and the edit are children of this panel, so showState can hide or show the pair
    // through the panel alone. Both pointers are references to the caller's fields, which are
    // filled in here.
    auto *panel = new QWidget(parent);
    panel->setObjectName(QLatin1String(name));
    label = new QLabel(caption, panel);
    label->setTextFormat(Qt::PlainText);
    edit = new QLineEdit(panel);
    edit->setObjectName(QLatin1String(editName));
    edit->setFont(PromptWindow::largeFont());
    // With a buddy set, an ampersand in the label's text marks a shortcut key that moves the focus
    // to the edit; a literal one has to be doubled.
    label->setBuddy(edit);
    auto *rows = new QVBoxLayout(panel);
    rows->setContentsMargins(12, 4, 12, 4);
    rows->setSpacing(2);
    rows->addWidget(label);
    rows->addWidget(edit);
    return panel;
}

} // namespace

TfPromptDialog::TfPromptDialog(const OperatorPrompts::ManualTestRequest &request, OperatorPrompts &boxes)
    : PromptWindow(QStringLiteral("fPromptDialog")), m_state(request), m_boxes(boxes)
{
    QVBoxLayout *page = createMessagePage(labChannelName, rve);
    panValue = entryPanel(this, "panValue", labValue, QStringLiteral("Measured Values:"), edValue, "edValue");
    // entryPanel names the panel and the edit but not the label, so the two label names are set by
    // the constructor.
    labValue->setObjectName(QStringLiteral("labValue"));
    panComments = entryPanel(this, "panComments", labComments, QStringLiteral("Comments:"), edComments, "edComments");
    labComments->setObjectName(QStringLiteral("labComments"));

    btnPass = createButton(PromptDialogState::PassCaption, "btnPass",
                           QStringLiteral("Test has Passed and proceed to the next Test"));
    btnPass->setDefault(true);
    btnFail = createButton(QStringLiteral("FAIL"), "btnFail", QStringLiteral("Test has Failed and proceed to the next Test"));
    btnSkip = createButton(QStringLiteral("SKIP"), "btnSkip", QStringLiteral("Skip this test and proceed to the next Test"));
    btnAbort = createButton(QStringLiteral("ABORT"), "btnAbort", QStringLiteral("Abort all testing"));
    connect(btnPass, &QPushButton::clicked, this, &TfPromptDialog::btnPassClick);
    // The same result that PromptDialogState::pass gives for a value outside its limits, so the
    // caller sees one failure code for both ways.
    connect(btnFail, &QPushButton::clicked, this, [this] { done(OperatorPrompts::ResultCancel); });
    connect(btnSkip, &QPushButton::clicked, this, [this] { done(OperatorPrompts::ResultIgnore); });
    connect(btnAbort, &QPushButton::clicked, this, [this] { done(OperatorPrompts::ResultAbort); });
    setAbandonResult(OperatorPrompts::ResultAbort);
    // The state must take the text before showState runs, since showState reads passEnabled from
    // it.
    connect(edValue, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_state.valueChanged(text);
        showState();
    });

    page->addWidget(panValue);
    page->addWidget(panComments);
    // With FAIL and SKIP hidden, PASS closes up to ABORT: it stands where SKIP stood.
    page->addWidget(createButtonPanel({btnPass, btnFail, btnSkip, btnAbort}));

    setMinimumSize(564, 548);
    resize(564, 563);

    setWindowTitle(request.caption);
    labChannelName->setText(request.channelName);
    showMessage(rve, request.text, request.isRTF);
    // Replaces the caption given to entryPanel with the request's own label.
    labValue->setText(request.valueLabel);
    // The value edit starts empty and has sent no signal, so the first state is shown by hand.
    // With a named parameter and limits 0 to 5, PASS now reads VALIDATE and is disabled until a
    // number is typed.
    showState();
    // The value is what the operator is asked for first.
    if (m_state.valuePanelVisible())
        edValue->setFocus();
    else
        btnPass->setFocus();
}

// Sets the widgets from the state alone and changes nothing in it, so it may be called as often as
// needed.
void TfPromptDialog::showState()
{
    btnFail->setVisible(m_state.failAndSkipVisible());
    btnSkip->setVisible(m_state.failAndSkipVisible());
    panComments->setVisible(m_state.commentsVisible());
    panValue->setVisible(m_state.valuePanelVisible());
    btnPass->setText(m_state.passCaption());
    btnPass->setEnabled(m_state.passEnabled());
}

void TfPromptDialog::btnPassClick()
{
    const PromptDialogState::Verdict verdict = m_state.pass(edValue->text());
    // The operator is told why, and the test fails: a wrong reading is not corrected here.
    if (!verdict.error.isEmpty())
        KWMessageDlg(m_boxes, verdict.error, TMsgDlgType::Error, OperatorPrompts::Ok);
    // Reached with or without an error box, and whatever that box returned: a rejected value
    // closes the window with ResultCancel.
    done(verdict.result);
}

OperatorPrompts::ManualTestAnswer TfPromptDialog::Display(const OperatorPrompts::ManualTestRequest &request,
                                                          OperatorPrompts &boxes)
{
    const auto form = std::make_unique<TfPromptDialog>(request, boxes);
    const PromptInstance<TfPromptDialog> instance(fPromptDialog, *form);
    OperatorPrompts::ManualTestAnswer answer;
    answer.result = form->showModal();
    // Closing the dialog does not delete it; form owns it until this function returns, so the
    // edits can still be read.
    answer.value = form->edValue->text();
    answer.comments = form->edComments->text();
    return answer;
}
