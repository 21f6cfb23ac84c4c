/*
 * Shows an incremental source for editing, with m_state as the holder of the data and the widgets
 * as its view. refresh() pushes the state into the widgets, while the handlers of edited widgets
 * write their change back and renew the preview where the value or format is concerned. The three
 * hex edits keep states of their own, which are copied in when a field is left, on Preview and on
 * OK. Order matters both ways: typed text must be read before those states are copied, and the
 * current value must be shown before the limits.
 */
#include "dialogs/IncEdit.h"

#include "dialogs/HexEdit.h"
#include "dialogs/UtilsVCLWidgets.h"
#include "platform/KWMessageDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

template <typename T>
T *named(T *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// A typed text that the state refuses is put back as the state holds it.
void keepOrRevert(QLineEdit *edit, bool accepted, const QString &kept)
{
    if (accepted)
        return;
    // setText would emit textChanged; the blocker keeps this restoring step quiet. The refused
    // text can be longer than the kept one, so the cursor is capped: at 6 with 5 characters kept,
    // it goes to 5.
    const QSignalBlocker blocker(edit);
    const int cursor = edit->cursorPosition();
    edit->setText(kept);
    edit->setCursorPosition(qMin(cursor, int(kept.size())));
}

} // namespace

TfIncEdit::TfIncEdit(QWidget *AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("TfIncEdit"));
    setWindowTitle(m_state.caption());

    panNumber = named(new QWidget(this), "panNumber");
    panNumber->setEnabled(false);
    auto *numberLabel = new QLabel(QStringLiteral("Number:"), panNumber);
    edNumber = named(new QLineEdit(panNumber), "edNumber");
    auto *numberRow = new QHBoxLayout(panNumber);
    numberRow->setContentsMargins(0, 0, 0, 0);
    numberRow->addWidget(numberLabel);
    numberRow->addWidget(edNumber, 1);

    auto *descriptionLabel = new QLabel(QStringLiteral("&Description:"), this);
    edDescription = named(new QLineEdit(this), "edDescription");
    // Typing stops at the limit and a longer paste is cut to it, as in the edit control
    // the stores were made with.
    limitCharacters(edDescription, IncEditState::TextLength);
    descriptionLabel->setBuddy(edDescription);

    rbNumeric = named(new QRadioButton(QStringLiteral("Numeric"), this), "rbNumeric");
    rbDateTime = named(new QRadioButton(QStringLiteral("DateTime"), this), "rbDateTime");
    rbNumeric->setChecked(true);

    labCurrentValue = named(new QLabel(QStringLiteral("&Current Value:"), this), "labCurrentValue");
    edCurrentValue = named(new THexEdit64(this), "edCurrentValue");
    edDateTime = named(new QLineEdit(this), "edDateTime");
    edDateTime->setEnabled(false);
    labCurrentValue->setBuddy(edCurrentValue);

    labIncrement = named(new QLabel(QStringLiteral("&Increment:"), this), "labIncrement");
    spIncrement = named(new QSpinBox(this), "spIncrement");
    spIncrement->setRange(-IncEditState::IncrementLimit, IncEditState::IncrementLimit);
    spIncrement->setSingleStep(1);
    labIncrement->setBuddy(spIncrement);

    labMinValue = named(new QLabel(QStringLiteral("Minimum &Value"), this), "labMinValue");
    edMinValue = named(new THexEdit64(this), "edMinValue");
    labMinValue->setBuddy(edMinValue);
    labMaxValue = named(new QLabel(QStringLiteral("&Maximum Value"), this), "labMaxValue");
    edMaxValue = named(new THexEdit64(this), "edMaxValue");
    labMaxValue->setBuddy(edMaxValue);

    auto *formatLabel = new QLabel(QStringLiteral("&Format:"), this);
    edFormat = named(new QLineEdit(this), "edFormat");
    limitCharacters(edFormat, IncEditState::TextLength);
    formatLabel->setBuddy(edFormat);
    labExample = named(new QLabel(this), "labExample");

    cbIncrementOnSuccess = named(
        new QCheckBox(QStringLiteral("Only Increment Value if script Passes (only for single channel)"), this),
        "cbIncrementOnSuccess");

    btnPreview = named(new QPushButton(QStringLiteral("&Preview"), this), "btnPreview");
    edPreview = named(new QLineEdit(this), "edPreview");
    edPreview->setReadOnly(true);
    labLength = named(new QLabel(this), "labLength");

    btnOK = named(new QPushButton(QStringLiteral("&OK"), this), "btnOK");
    btnOK->setDefault(true);
    btnCancel = named(new QPushButton(QStringLiteral("&Cancel"), this), "btnCancel");
    for (QPushButton *b : {btnOK, btnCancel, btnPreview})
        b->setMinimumSize(75, 25);

    auto *fields = new QGridLayout;
    fields->setHorizontalSpacing(8);
    int row = 0;
    // row goes up with the last widget placed on a line, so the widgets before it on the same line
    // use plain row. Adding a field at the end of a line means moving the row++ to it.
    fields->addWidget(panNumber, row++, 0, 1, 3);
    fields->addWidget(descriptionLabel, row, 0);
    fields->addWidget(edDescription, row++, 1, 1, 2);
    auto *kinds = new QHBoxLayout;
    kinds->addWidget(rbNumeric);
    kinds->addWidget(rbDateTime);
    kinds->addStretch();
    fields->addLayout(kinds, row++, 1, 1, 2);
    // The value edit and the date-time field share one place; only one shows.
    fields->addWidget(labCurrentValue, row, 0);
    fields->addWidget(edCurrentValue, row, 1);
    fields->addWidget(edDateTime, row++, 1);
    fields->addWidget(labIncrement, row, 0);
    fields->addWidget(spIncrement, row++, 1);
    fields->addWidget(labMinValue, row, 0);
    fields->addWidget(edMinValue, row++, 1);
    fields->addWidget(labMaxValue, row, 0);
    fields->addWidget(edMaxValue, row++, 1);
    fields->addWidget(formatLabel, row, 0);
    fields->addWidget(edFormat, row, 1);
    fields->addWidget(labExample, row++, 2);
    fields->addWidget(cbIncrementOnSuccess, row++, 0, 1, 3);
    fields->addWidget(btnPreview, row, 0);
    fields->addWidget(edPreview, row++, 1, 1, 2);
    fields->addWidget(labLength, row++, 1, 1, 2);
    fields->setColumnStretch(1, 1);
    fields->setColumnMinimumWidth(1, 200);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(12, 12, 12, 10);
    page->addLayout(fields);
    page->addSpacing(8);
    page->addLayout(buttons);
    // The dialog holds its size hint and cannot be resized by hand; when refresh() swaps fields or
    // changes texts, it fits itself again.
    page->setSizeConstraint(QLayout::SetFixedSize);

    // textEdited fires for the user's edits only, so the setText calls in refresh() do not come
    // back here. A refused text is replaced by what the state still holds.
    connect(edDescription, &QLineEdit::textEdited, this, [this](const QString &text) {
        keepOrRevert(edDescription, m_state.editDescription(text), m_state.Description());
    });
    connect(edFormat, &QLineEdit::textEdited, this, [this](const QString &text) {
        keepOrRevert(edFormat, m_state.editFormatText(text), m_state.formatText());
        refreshPreview();
    });
    for (QRadioButton *kind : {rbNumeric, rbDateTime}) {
        // clicked, unlike toggled, is not emitted by setChecked, so refresh() can set the buttons
        // without changing the kind. Both buttons read rbDateTime, which is already settled when
        // clicked arrives.
        connect(kind, &QRadioButton::clicked, this, [this] {
            m_state.setKind(rbDateTime->isChecked() ? IncEditState::Kind::DateTime : IncEditState::Kind::Numeric);
            m_state.UpdatePreview();
            refresh();
        });
    }
    for (THexEdit64 *edit : {edCurrentValue, edMinValue, edMaxValue}) {
        // OnChange runs at each change of the text, but the edit's number moves only when the text
        // is read, so the preview stays at the last number read while typing goes on.
        edit->OnChange = [this] { refreshPreview(); };
        edit->OnExit = [this] {
            takeValueEdits();
            refreshPreview();
        };
    }
    connect(spIncrement, &QSpinBox::valueChanged, this, [this](int value) { m_state.setIncrementSpin(value); });
    connect(cbIncrementOnSuccess, &QCheckBox::toggled, this, [this](bool on) { m_state.SetIncrementAtEnd(on); });
    connect(btnPreview, &QPushButton::clicked, this, [this] {
        takeValueEdits();
        refreshPreview();
    });
    connect(btnOK, &QPushButton::clicked, this, &TfIncEdit::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    refresh();
}

void TfIncEdit::SetState(const IncEditState &state)
{
    m_state = state;
    refresh();
}

void TfIncEdit::takeValueEdits()
{
    // Whole edit states are copied, the view settings as well as the number. Text still being
    // typed is not in them until ValidateText has run.
    m_state.currentEdit() = edCurrentValue->State();
    m_state.minimumEdit() = edMinValue->State();
    m_state.maximumEdit() = edMaxValue->State();
}

void TfIncEdit::refresh()
{
    setWindowTitle(m_state.caption());
    const bool editable = !m_state.ReadOnly();
    const bool numeric = m_state.showsValueEdit();

    // Fields that already match are left alone, which keeps the cursor where it is; for the others
    // the blocker holds back textChanged.
    const auto setText = [](QLineEdit *edit, const QString &text) {
        if (edit->text() != text) {
            const QSignalBlocker blocker(edit);
            edit->setText(text);
        }
    };
    setText(edNumber, m_state.IncNumber());
    setText(edDescription, m_state.Description());
    setText(edFormat, m_state.formatText());
    setText(edDateTime, m_state.dateTimeText());
    {
        // Without the blockers, valueChanged and toggled would write into the state while it is
        // being shown.
        const QSignalBlocker a(rbNumeric), b(rbDateTime), c(spIncrement), d(cbIncrementOnSuccess);
        // Qt refuses to uncheck the checked button of an auto-exclusive pair, so a switch to
        // date-time happens at the second call, which also unchecks rbNumeric.
        rbNumeric->setChecked(numeric);
        rbDateTime->setChecked(!numeric);
        spIncrement->setValue(m_state.incrementSpin());
        cbIncrementOnSuccess->setChecked(m_state.IncrementAtEnd());
    }
    // These calls can raise OnChange, and refreshPreview() then copies edCurrentValue into the
    // state. The current value has to go first: showing a limit before it would overwrite the
    // state's new value with the edit's old one.
    edCurrentValue->SetState(m_state.currentEdit());
    edMinValue->SetState(m_state.minimumEdit());
    edMaxValue->SetState(m_state.maximumEdit());

    for (QWidget *w : {static_cast<QWidget *>(edDescription), static_cast<QWidget *>(rbNumeric),
                       static_cast<QWidget *>(rbDateTime), static_cast<QWidget *>(edCurrentValue),
                       static_cast<QWidget *>(edFormat), static_cast<QWidget *>(btnPreview)})
        w->setEnabled(editable);
    for (QWidget *w : {static_cast<QWidget *>(labIncrement), static_cast<QWidget *>(spIncrement),
                       static_cast<QWidget *>(labMinValue), static_cast<QWidget *>(edMinValue),
                       static_cast<QWidget *>(labMaxValue), static_cast<QWidget *>(edMaxValue),
                       static_cast<QWidget *>(cbIncrementOnSuccess)})
        w->setEnabled(m_state.numericFieldsEnabled());
    edCurrentValue->setVisible(numeric);
    edDateTime->setVisible(!numeric);
    labCurrentValue->setText(m_state.valueLabel());
    labExample->setText(m_state.exampleText());

    btnOK->setEnabled(editable);
    btnOK->setVisible(editable);
    btnCancel->setText(m_state.cancelCaption());
    // Enter closes a read-only editor as Close does.
    btnCancel->setDefault(!editable);
    btnOK->setDefault(editable);
    refreshPreview();
}

void TfIncEdit::refreshPreview()
{
    // Only the current value is taken here. refresh() reaches this through OnChange before both
    // limits are shown, and copying all three would put the edits' old limits over the state's new
    // ones.
    m_state.currentEdit() = edCurrentValue->State();
    m_state.UpdatePreview();
    edPreview->setText(m_state.preview());
    labLength->setText(m_state.previewLength());
}

void TfIncEdit::btnOKClick()
{
    // Enter presses OK without leaving the edit that was typed in: read all three first.
    for (THexEdit64 *edit : {edCurrentValue, edMinValue, edMaxValue})
        edit->ValidateText();
    // ValidateText does not run OnExit, so the numbers are copied here. An unreadable text has by
    // now gone back to the last number, and the check below runs on that.
    takeValueEdits();
    refreshPreview();
    // An error leaves the dialog open with the values in place, so they can be corrected; accept()
    // is reached only when the state reports none.
    if (const std::optional<QString> error = m_state.okError()) {
        KWMessageDlg(*error, OperatorPrompts::MessageType::Error, OperatorPrompts::Ok);
        return;
    }
    accept();
}

void TfIncEdit::showEvent(QShowEvent *event)
{
    // The texts and the visible fields are settled before centreOnScreen, since they decide the
    // dialog's size.
    m_state.UpdatePreview();
    refresh();
    QDialog::showEvent(event);
    centreOnScreen(this);
}
