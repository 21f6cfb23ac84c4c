/*
 * Runs a modal barcode prompt and turns the operator's choice into an answer. Display builds the
 * window from a request, points fPromptBarcode at it, blocks in showModal and builds the answer
 * from the result code. While it is open, edBarcodeChange keeps OK disabled for an empty edit, and
 * btnOKClick passes the text to validateBarcode. The verdict is kept in m_verdict because Display
 * needs it after the modal loop has ended. A rejected entry does not call done, so the loop goes
 * on.
 */
#include "dialogs/PromptBarcode.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

TfPromptBarcode *fPromptBarcode = nullptr;

namespace {

QLabel *wrappedLabel(QWidget *parent, const char *name, int pointSize, const QColor &colour)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    // Without a fixed format QLabel guesses, and text that looks like markup would be rendered
    // instead of shown as written.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(PromptWindow::promptFont(pointSize, true));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

} // namespace

TfPromptBarcode::TfPromptBarcode(const OperatorPrompts::BarcodeRequest &request)
    : PromptWindow(QStringLiteral("fPromptBarcode")), m_request(request)
{
    setWindowTitle(QStringLiteral("Prompt for Barcode"));
    setCentredOnOwner(true);

    labDesc = createDescription();

    labSelectedFile = new QLabel(QStringLiteral("Enter Barcode here:"), this);
    labSelectedFile->setObjectName(QStringLiteral("labSelectedFile"));
    edBarcode = new QLineEdit(this);
    edBarcode->setObjectName(QStringLiteral("edBarcode"));
    edBarcode->setFont(promptFont(24, true));
    QPalette blue = edBarcode->palette();
    blue.setColor(QPalette::Text, Qt::blue);
    edBarcode->setPalette(blue);
    labSelectedFile->setBuddy(edBarcode);
    btnClear = createButton(QStringLiteral("&Clear"), "btnClear");
    // In a dialog an auto-default button takes Enter while it has the focus. Turned off here,
    // Enter on Clear goes to the default button, OK.
    btnClear->setAutoDefault(false);
    labError = wrappedLabel(this, "labError", 16, Qt::red);

    btnOK = createButton(QStringLiteral("OK"), "btnOK");
    btnOK->setDefault(true);
    btnFail = createButton(QStringLiteral("Cancel"), "btnFail");
    btnAbort = createButton(QStringLiteral("Abort"), "btnAbort");
    connect(btnOK, &QPushButton::clicked, this, &TfPromptBarcode::btnOKClick);
    connect(btnFail, &QPushButton::clicked, this, [this] { done(OperatorPrompts::ResultCancel); });
    connect(btnAbort, &QPushButton::clicked, this, [this] { done(OperatorPrompts::ResultAbort); });
    setAbandonResult(OperatorPrompts::ResultAbort);
    connect(btnClear, &QPushButton::clicked, edBarcode, &QLineEdit::clear);
    connect(edBarcode, &QLineEdit::textChanged, this, &TfPromptBarcode::edBarcodeChange);

    auto *entry = new QHBoxLayout;
    entry->addWidget(edBarcode, 1);
    entry->addWidget(btnClear);
    auto *middle = new QVBoxLayout;
    middle->setContentsMargins(12, 8, 12, 8);
    middle->addWidget(labSelectedFile);
    middle->addLayout(entry);
    middle->addSpacing(8);
    middle->addWidget(labError);
    middle->addStretch(1);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(labDesc);
    page->addLayout(middle, 1);
    page->addWidget(createButtonPanel({btnOK, btnFail, btnAbort}));

    setMinimumSize(676, 400);
    // Qt bounds a resize by the minimum size, so this one ends at 676 by 400.
    resize(671, 397);

    labDesc->setText(request.description);
    edBarcode->setText(request.value);
    // QLineEdit sends textChanged only when the text differs. An empty request.value changes
    // nothing and sends no signal, so this call is what disables OK in that case.
    edBarcodeChange();
    edBarcode->setFocus();
}

// Runs for typing and for setText or clear from code alike, so an error message lasts only until
// the next change. A single character, even a space, is enough to enable OK; the real check waits
// for the click.
void TfPromptBarcode::edBarcodeChange()
{
    btnOK->setEnabled(!edBarcode->text().isEmpty());
    labError->clear();
}

void TfPromptBarcode::btnOKClick()
{
    m_verdict = validateBarcode(m_request, edBarcode->text());
    if (m_verdict.accepted) {
        edBarcode->setText(m_verdict.raw);
        done(OperatorPrompts::ResultOk);
        return;
    }
    // The change of the edit clears the red text: the reason is shown after it.
    if (m_verdict.emptyEdit)
        edBarcode->clear();
    else
        edBarcode->setText(m_verdict.raw);
    labError->setText(m_verdict.error);
    // With the rejected text selected, the next scan or keystroke replaces it instead of being
    // appended.
    edBarcode->selectAll();
    edBarcode->setFocus();
}

OperatorPrompts::BarcodeAnswer TfPromptBarcode::Display(const OperatorPrompts::BarcodeRequest &request)
{
    const auto form = std::make_unique<TfPromptBarcode>(request);
    // Declared after form and so destroyed before it: the global pointer is reset while the window
    // still exists.
    const PromptInstance<TfPromptBarcode> instance(fPromptBarcode, *form);
    const int result = form->showModal();
    if (result == OperatorPrompts::ResultOk)
        return acceptedBarcode(request, form->m_verdict);
    // Cancel and abort hand back the value the request came with, not what was typed meanwhile.
    return {result, request.value, {}};
}
