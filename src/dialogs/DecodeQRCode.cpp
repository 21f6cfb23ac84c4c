/*
 * Runs the QR code window: the typed or scanned text goes to DecodeQRCodeState, and showState()
 * copies the outcome back into the widgets. A decode starts from the button, from Return or Enter,
 * or when one of the four line edits gains the focus. All of these end in actDecodeExecute(), so
 * the display follows the entry without a separate change handler.
 */
#include "dialogs/DecodeQRCode.h"

#include "dialogs/RichLinesView.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

TfDecodeQRCode *fDecodeQRCode = nullptr;

namespace {

// Changes only the Text role, so the grey Base of the read-only fields survives later recolouring.
void setTextColour(QLineEdit *edit, const QColor &colour)
{
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Text, colour);
    edit->setPalette(palette);
}

} // namespace

TfDecodeQRCode::TfDecodeQRCode(QWidget *owner) : PromptWindow(QStringLiteral("fDecodeQRCode"))
{
    // The base is built without an owner, so it is set afterwards. The flags are passed along
    // because setParent() without them would turn the window into a plain child widget inside the
    // owner.
    if (owner)
        setParent(owner, windowFlags());
    setCentredOnOwner(true);
    setWindowTitle(QStringLiteral("Decode QR Code String"));
    resize(977, 621);
    setMinimumSize(676, 400);

    const QFont editFont = promptFont(16, true);
    const QFont labelFont = promptFont(13);
    const auto label = [this, &labelFont](const QString &text, const char *name) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        l->setFont(labelFont);
        return l;
    };
    const auto edit = [this, &editFont](const char *name, bool readOnly) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setFont(editFont);
        setTextColour(e, RichColour::Blue);
        if (readOnly) {
            e->setReadOnly(true);
            // Reached by a click, not by Tab; entering it decodes like the others.
            e->setFocusPolicy(Qt::ClickFocus);
            QPalette palette = e->palette();
            palette.setColor(QPalette::Base, palette.color(QPalette::Button));
            e->setPalette(palette);
        }
        // Sends the focus and key events of this edit through eventFilter(), for the read-only
        // fields as well as the entry.
        e->installEventFilter(this);
        return e;
    };

    edBarcode = edit("edBarcode", false);
    labSelectedFile = label(QStringLiteral("&Enter QR Code or Scan QR Code"), "labSelectedFile");
    labSelectedFile->setBuddy(edBarcode);
    actDecode = new QAction(QStringLiteral("&Decode"), this);
    actDecode->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    addAction(actDecode);
    connect(actDecode, &QAction::triggered, this, &TfDecodeQRCode::actDecodeExecute);
    btnDecode = createButton(QStringLiteral("&Decode"), "btnDecode");
    // The button triggers the action instead of calling the slot, so the click and the shortcuts
    // share one path.
    connect(btnDecode, &QPushButton::clicked, actDecode, &QAction::trigger);
    btnClear = createButton(QStringLiteral("&Clear"), "btnClear");
    connect(btnClear, &QPushButton::clicked, this, &TfDecodeQRCode::btnClearClick);

    reDecode = new QTextEdit(this);
    reDecode->setObjectName(QStringLiteral("reDecode"));
    reDecode->setFont(promptFont(13));
    reDecode->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    edQRCodeType = edit("edQRCodeType", true);
    edNoOfDigits = edit("edNoOfDigits", true);
    edStatus = edit("edStatus", true);

    btnOK = createButton(QStringLiteral("Close"), "btnOK");
    btnOK->setDefault(true);
    // Closing always ends in reject(); there is no result to hand back, and Display ignores the
    // outcome.
    connect(btnOK, &QPushButton::clicked, this, &TfDecodeQRCode::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(labSelectedFile);
    auto *entry = new QHBoxLayout;
    entry->addWidget(edBarcode, 1);
    entry->addWidget(btnDecode);
    entry->addWidget(btnClear);
    layout->addLayout(entry);
    layout->addWidget(reDecode, 1);
    auto *bottom = new QGridLayout;
    bottom->addWidget(label(QStringLiteral("QR Code Type"), "labQRCodeType"), 0, 0);
    bottom->addWidget(edQRCodeType, 1, 0);
    bottom->addWidget(label(QStringLiteral("Number of digits"), "labNoOfDigits"), 0, 1);
    bottom->addWidget(edNoOfDigits, 1, 1);
    bottom->addWidget(label(QStringLiteral("QR Code Status"), "labStatus"), 0, 2);
    bottom->addWidget(edStatus, 1, 2);
    bottom->setColumnStretch(0, 3);
    bottom->setColumnStretch(1, 1);
    bottom->setColumnStretch(2, 1);
    layout->addLayout(bottom);
    layout->addWidget(createButtonPanel({btnOK}));
}

void TfDecodeQRCode::Display(QWidget *owner)
{
    TfDecodeQRCode form(owner);
    // Declared after form and therefore destroyed before it, so the global pointer does not
    // outlive the window.
    const PromptInstance<TfDecodeQRCode> instance(fDecodeQRCode, form);
    form.showModal();
}

void TfDecodeQRCode::actDecodeExecute()
{
    m_state.Decode(edBarcode->text());
    showState();
    // With the whole text selected, the next scan or typed code replaces the old one instead of
    // being appended to it.
    edBarcode->selectAll();
}

void TfDecodeQRCode::btnClearClick()
{
    m_state.Clear();
    showState();
    // If the focus was elsewhere, this raises FocusIn and so decodes the now empty entry. That
    // blanks the type, which Clear() leaves alone, and sets the number of characters to "0".
    edBarcode->setFocus();
}

void TfDecodeQRCode::showState()
{
    // setText() drops the selection and the undo history and moves the cursor, so it is skipped
    // when the text is already right, as it is after a normal decode.
    if (edBarcode->text() != m_state.entry)
        edBarcode->setText(m_state.entry);
    ShowRichLines(reDecode, m_state.explanation);
    edQRCodeType->setText(m_state.typeText);
    setTextColour(edQRCodeType, m_state.typeColour);
    edNoOfDigits->setText(m_state.digits);
    edStatus->setText(m_state.status);
    setTextColour(edStatus, m_state.statusColour);
}

bool TfDecodeQRCode::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        actDecodeExecute();
        // Returning false lets the edit handle the focus change itself, such as showing its
        // cursor.
        return false;
    }
    // Enter decodes (a scanner ends its text with it); it must not reach the default Close.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            actDecodeExecute();
            return true;
        }
    }
    return PromptWindow::eventFilter(watched, event);
}

void TfDecodeQRCode::showEvent(QShowEvent *event)
{
    PromptWindow::showEvent(event);
    // Gaining the focus also runs a first decode through eventFilter(); with an empty entry it
    // sets the number of characters to "0".
    edBarcode->setFocus();
}
