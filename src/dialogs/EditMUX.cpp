/*
 * Lets the user choose a MUX type and tick its channels. MUXEditState holds the values and rules,
 * while the widgets only mirror it. User input goes into m_state through the signal handlers, and
 * refresh() copies the state back to the widgets with their signals blocked. The setters take the
 * same route, so a caller may set the values in any order before showing the dialog.
 */
#include "dialogs/EditMUX.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QVBoxLayout>

TfMUXEdit::TfMUXEdit(QWidget *AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("TfMUXEdit"));
    setWindowTitle(QStringLiteral("Setup MUX Channels"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    setFont(font);
    setFixedSize(339, 222);

    labProgType = new QLabel(QStringLiteral("&MUX Type"), this);
    labProgType->setObjectName(QStringLiteral("labProgType"));
    cbMUXType = new QComboBox(this);
    cbMUXType->setObjectName(QStringLiteral("cbMUXType"));
    cbMUXType->addItems(MUXEditState::typeItems());
    cbMUXType->setMinimumWidth(145);
    labProgType->setBuddy(cbMUXType);

    auto *typeRow = new QHBoxLayout;
    typeRow->addWidget(labProgType);
    typeRow->addWidget(cbMUXType);
    typeRow->addStretch();

    // Boxes of a smaller type are hidden in place, so the others never move.
    auto *boxes = new QGridLayout;
    boxes->setHorizontalSpacing(24);
    boxes->setVerticalSpacing(8);
    for (int n = 1; n <= MUXEditState::ChannelCount; ++n) {
        auto *box = new QCheckBox(QStringLiteral("Channel %1 Enabled").arg(n), this);
        box->setObjectName(QStringLiteral("chChannel%1").arg(n));
        QSizePolicy policy = box->sizePolicy();
        // Keeps the grid cell reserved while the box is hidden.
        policy.setRetainSizeWhenHidden(true);
        box->setSizePolicy(policy);
        // Fills the grid downwards, four boxes to a column: channel 6 lands in row 5 % 4 = 1,
        // column 5 / 4 = 1.
        boxes->addWidget(box, (n - 1) % 4, (n - 1) / 4);
        // n is captured by value, since the loop variable is gone by the time the box is clicked.
        // The lambda needs no refresh(), as the box already shows its new state.
        connect(box, &QCheckBox::toggled, this, [this, n](bool checked) {
            m_state.SetChannelEnabled(n, checked);
        });
        chChannel[n - 1] = box;
    }
    boxes->setColumnStretch(2, 1);

    panOK = new QWidget(this);
    panOK->setObjectName(QStringLiteral("panOK"));
    panRight = new QWidget(panOK);
    panRight->setObjectName(QStringLiteral("panRight"));
    btnOK = new QPushButton(QStringLiteral("&OK"), panRight);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), panRight);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton *button : {btnOK, btnCancel})
        button->setMinimumSize(75, 25);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    // Cancel only sets the dialog's result. Ticks are written to m_state at once and are not
    // rolled back, so the result tells whether they count.
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *rightRow = new QHBoxLayout(panRight);
    rightRow->setContentsMargins(0, 0, 0, 0);
    rightRow->addWidget(btnOK);
    rightRow->addWidget(btnCancel);
    auto *okRow = new QHBoxLayout(panOK);
    okRow->setContentsMargins(0, 0, 0, 0);
    okRow->addStretch();
    okRow->addWidget(panRight);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(12, 12, 12, 10);
    page->addLayout(typeRow);
    page->addSpacing(12);
    page->addLayout(boxes);
    page->addStretch();
    page->addWidget(panOK);

    // Connected after addItems(), which selects the first item of an empty combo and would
    // otherwise run the handler during construction. The refresh() that follows brings the widgets
    // in line with the initial state.
    connect(cbMUXType, &QComboBox::currentIndexChanged, this, &TfMUXEdit::cbMUXTypeChange);
    refresh();
}

void TfMUXEdit::SetMUXCount(int count)
{
    m_state.SetMUXCount(count);
    refresh();
}

void TfMUXEdit::SetAllowTypeChange(bool allow)
{
    m_state.SetAllowTypeChange(allow);
    refresh();
}

void TfMUXEdit::SetChannelEnabled(int n, bool enabled)
{
    m_state.SetChannelEnabled(n, enabled);
    refresh();
}

void TfMUXEdit::cbMUXTypeChange(int item)
{
    // The type change is carried out only if the state accepts the item. refresh() runs either
    // way, so after a refusal the combo returns to the item the state holds.
    if (m_state.selectTypeItem(item))
        m_state.cbMUXTypeChange();
    refresh();
}

void TfMUXEdit::refresh()
{
    {
        // Without the blocker, setting the index would call cbMUXTypeChange() and treat a plain
        // redraw as a choice by the user.
        const QSignalBlocker blocker(cbMUXType);
        cbMUXType->setCurrentIndex(m_state.typeItem());
    }
    cbMUXType->setEnabled(m_state.GetAllowTypeChange());
    for (int n = 1; n <= MUXEditState::ChannelCount; ++n) {
        QCheckBox *box = chChannel[n - 1];
        // Blocked so that setChecked() does not raise toggled and write the displayed value back
        // into m_state.
        const QSignalBlocker blocker(box);
        box->setChecked(m_state.isChannelChecked(n));
        box->setHidden(!m_state.isChannelVisible(n));
    }
}

void TfMUXEdit::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Centred on the screen, not over the setup dialog that opens it.
    if (const QScreen *where = screen()) {
        // Uses the frame, title bar included, so the whole window is centred and not just its
        // contents. availableGeometry() leaves out areas such as a taskbar.
        QRect frame = frameGeometry();
        frame.moveCenter(where->availableGeometry().center());
        move(frame.topLeft());
    }
}
