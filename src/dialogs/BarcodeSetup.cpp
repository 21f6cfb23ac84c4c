/*
 * Shows the barcode scanner setup dialog and keeps what is typed or clicked in one state object,
 * m_state, which the widgets only mirror. Control runs from Display through the constructor,
 * SetUI, the modal loop and, on acceptance, SaveUI. While the dialog is open, the widgets' signals
 * write into m_state, and refresh draws the widgets from it again when a change affects more than
 * the edited widget. Because data flows both ways, refresh must not set off the handlers that
 * write back, so it blocks signals or the handlers listen only to signals of user input.
 */
#include "dialogs/BarcodeSetup.h"

#include "dialogs/SetupState.h"
#include "dialogs/UtilsVCLWidgets.h"
#include "engine/BrixScript.h"
#include "jobs/BarcodeInput.h"
#include "formats/ScannerDefinitions.h"
#include "jobs/Jobs.h"
#include "platform/OperatorPrompts.h"
#include "platform/Registry.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace SD = ScannerDefinitions;

namespace {

// This system reads USB scanners in their CDC or keyboard mode, not in the maker's
// SNAPI mode.
const QString kUsbNote = QStringLiteral(
    "The Scanner must be set to USB CDC mode or USB HID keyboard mode for successful communication, to switch to "
    "one of these modes scan the appropriate barcode from the Quick Reference Guide of the scanner");

// Checks the button whose id is item. An item with no button, such as -1, leaves the whole group
// unchecked, so a value outside the offered choices is not shown as one of them.
void selectItem(QButtonGroup *group, int item)
{
    const QSignalBlocker blocker(group);
    if (QAbstractButton *button = group->button(item)) {
        button->setChecked(true);
        return;
    }
    // An exclusive group cannot have its last choice taken back directly.
    group->setExclusive(false);
    for (QAbstractButton *button : group->buttons())
        button->setChecked(false);
    // Exclusiveness has to come back after the clearing, or the next clicks could leave several
    // buttons checked at once.
    group->setExclusive(true);
}

} // namespace

// Builds both panels at once; refresh later shows the one the state asks for. The state holds its
// defaults here, and the stored definition arrives only with SetUI.
TfBarcodeSetup::TfBarcodeSetup(BarcodeInput *barcode, RegIniFile &store, QWidget *AOwner)
    : QDialog(AOwner), m_barcode(barcode), m_store(store)
{
    setObjectName(QStringLiteral("TfBarcodeSetup"));
    setWindowTitle(QStringLiteral("Barcode Scanner Setup"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    setFont(font);

    // Top panel: the definition's name and the USB search.
    auto *labName = new QLabel(QStringLiteral("&Scanner:"), this);
    edName = new QLineEdit(this);
    edName->setObjectName(QStringLiteral("edName"));
    edName->setReadOnly(true);
    limitCharacters(edName, BarcodeSetupState::NameLength);
    labName->setBuddy(edName);
    btnScan = new QPushButton(QStringLiteral("&Scan..."), this);
    btnScan->setObjectName(QStringLiteral("btnScan"));
    auto *top = new QHBoxLayout;
    top->addWidget(labName);
    top->addWidget(edName, 1);
    top->addWidget(btnScan);

    // Serial panel.
    panSerial = new QWidget(this);
    panSerial->setObjectName(QStringLiteral("panSerial"));
    radSendCommand = new QRadioButton(QStringLiteral("Send Command"), panSerial);
    radSendCommand->setObjectName(QStringLiteral("radSendCommand"));
    radWaitForData = new QRadioButton(QStringLiteral("Wait for Data response"), panSerial);
    radWaitForData->setObjectName(QStringLiteral("radWaitForData"));
    auto *labCommand = new QLabel(QStringLiteral("&Command:"), panSerial);
    edCommand = new QLineEdit(panSerial);
    edCommand->setObjectName(QStringLiteral("edCommand"));
    limitCharacters(edCommand, BarcodeSetupState::TextLength);
    labCommand->setBuddy(edCommand);
    auto *labAck = new QLabel(QStringLiteral("&ACK Character"), panSerial);
    spAckChar = new QSpinBox(panSerial);
    spAckChar->setObjectName(QStringLiteral("spAckChar"));
    spAckChar->setRange(0, 255);
    labAck->setBuddy(spAckChar);
    auto *labIgnore = new QLabel(QStringLiteral("&Ignore first "), panSerial);
    spIgnoreBytes = new QSpinBox(panSerial);
    spIgnoreBytes->setObjectName(QStringLiteral("spIgnoreBytes"));
    spIgnoreBytes->setRange(0, 255);
    labIgnore->setBuddy(spIgnoreBytes);
    auto *labBytes = new QLabel(QStringLiteral("bytes"), panSerial);
    auto *labIgnoreIf = new QLabel(QStringLiteral("I&gnore if:"), panSerial);
    edIgnoreIf = new QLineEdit(panSerial);
    edIgnoreIf->setObjectName(QStringLiteral("edIgnoreIf"));
    limitCharacters(edIgnoreIf, BarcodeSetupState::TextLength);
    labIgnoreIf->setBuddy(edIgnoreIf);

    auto *fields = new QGridLayout;
    fields->addWidget(radSendCommand, 0, 0, 1, 2);
    fields->addWidget(radWaitForData, 0, 2, 1, 2);
    fields->addWidget(labCommand, 1, 0);
    fields->addWidget(edCommand, 1, 1);
    fields->addWidget(labAck, 1, 2);
    fields->addWidget(spAckChar, 1, 3);
    fields->addWidget(labIgnore, 2, 0);
    auto *ignoreRow = new QHBoxLayout;
    ignoreRow->addWidget(spIgnoreBytes);
    ignoreRow->addWidget(labBytes);
    ignoreRow->addStretch();
    fields->addLayout(ignoreRow, 2, 1);
    fields->addWidget(labIgnoreIf, 2, 2);
    fields->addWidget(edIgnoreIf, 2, 3);

    auto *groups = new QGridLayout;
    // Each call also sets the group pointer passed last, so these lines must come before the
    // connects and the first refresh, which use the four groups. The boxes are created inside
    // panSerial, which must exist by then.
    groups->addWidget(radioGroup(QStringLiteral("&Baud rates:"), SD::baudItems(), rgBaud), 0, 0, 2, 1);
    groups->addWidget(radioGroup(QStringLiteral("&Data bits:"), SD::dataBitsItems(), rgDataBits), 0, 1);
    groups->addWidget(radioGroup(QStringLiteral("&Stop bits:"), SD::stopBitsItems(), rgStopBits), 1, 1);
    groups->addWidget(radioGroup(QStringLiteral("&Parity:"), SD::parityItems(), rgParity), 0, 2, 2, 1);

    auto *serial = new QVBoxLayout(panSerial);
    serial->setContentsMargins(0, 0, 0, 0);
    serial->addLayout(fields);
    serial->addLayout(groups);

    // USB panel.
    panUSB = new QWidget(this);
    panUSB->setObjectName(QStringLiteral("panUSB"));
    lvScanners = new QTreeWidget(panUSB);
    lvScanners->setObjectName(QStringLiteral("lvScanners"));
    lvScanners->setRootIsDecorated(false);
    lvScanners->setMinimumSize(540, 150);
    lvScanners->header()->setSectionResizeMode(QHeaderView::Stretch);
    lvScanners->setHeaderLabels({QStringLiteral("Scanner Type"), QStringLiteral("Scanner ID"),
                                 QStringLiteral("Serial Number"), QStringLiteral("Model Number"),
                                 QStringLiteral("Firmware")});
    labNote = new QLabel(kUsbNote, panUSB);
    labNote->setObjectName(QStringLiteral("labNote"));
    labNote->setWordWrap(true);
    auto *usb = new QVBoxLayout(panUSB);
    usb->setContentsMargins(0, 0, 0, 0);
    usb->addWidget(lvScanners, 1);
    usb->addWidget(labNote);

    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(btnOK);
    bottom->addWidget(btnCancel);

    auto *page = new QVBoxLayout(this);
    page->addLayout(top);
    page->addWidget(panSerial);
    page->addWidget(panUSB);
    page->addLayout(bottom);

    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnScan, &QPushButton::clicked, this, &TfBarcodeSetup::btnScanClick);
    // Only this button of the pair is connected. The two exclude each other as siblings in
    // panSerial, so choosing the other one arrives here as on = false. The choice is stored before
    // radSendCommandClick, so that the refresh it ends with draws the new value.
    connect(radSendCommand, &QRadioButton::toggled, this, [this](bool on) {
        m_state.sendCommand = on;
        radSendCommandClick();
    });
    // textEdited comes only from the user's typing, so setText in refresh does not write back into
    // the state.
    connect(edCommand, &QLineEdit::textEdited, this, [this](const QString &t) { m_state.command = t; });
    connect(edIgnoreIf, &QLineEdit::textEdited, this, [this](const QString &t) { m_state.ignoreIf = t; });
    // valueChanged also fires when code sets the value, which is why refresh blocks the two spin
    // boxes while it fills them.
    connect(spAckChar, &QSpinBox::valueChanged, this, [this](int v) { m_state.ackChar = v; });
    connect(spIgnoreBytes, &QSpinBox::valueChanged, this, [this](int v) { m_state.ignoreBytes = v; });
    // The ids are the positions radioGroup gave the buttons, so the state stores an index into the
    // matching item list, not the baud rate or other value itself.
    connect(rgBaud, &QButtonGroup::idClicked, this, [this](int id) { m_state.baudItem = id; });
    connect(rgDataBits, &QButtonGroup::idClicked, this, [this](int id) { m_state.dataBitsItem = id; });
    connect(rgStopBits, &QButtonGroup::idClicked, this, [this](int id) { m_state.stopBitsItem = id; });
    connect(rgParity, &QButtonGroup::idClicked, this, [this](int id) { m_state.parityItem = id; });

    refresh();
    // Ties the dialog to its layout's size hint: it shrinks or grows when refresh swaps the
    // panels, and the user cannot resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

// Makes a captioned box of radio buttons whose ids are the items' positions, and hands the group
// back through the reference. The box owns the group, its buttons and the grid.
QGroupBox *TfBarcodeSetup::radioGroup(const QString &caption, const QStringList &items, QButtonGroup *&group)
{
    auto *box = new QGroupBox(caption, panSerial);
    group = new QButtonGroup(box);
    auto *grid = new QGridLayout(box);
    // Two columns filled downwards, the first taking the odd item: 5 items give 3 rows, so item 2
    // lands in row 2 of column 0 and item 3 in row 0 of column 1. An empty list gives 0 rows, but
    // then the loop that divides by it does not run.
    const int rows = int((items.size() + 1) / 2);
    for (int i = 0; i < items.size(); ++i) {
        auto *button = new QRadioButton(items.at(i), box);
        group->addButton(button, i);
        grid->addWidget(button, i % rows, i / rows);
    }
    return box;
}

// Runs the dialog modally for the definition at index. False means either that the user cancelled,
// with nothing saved, or that saving failed, in which case SaveUI has already told the operator.
bool TfBarcodeSetup::Display(TBrixScript &engine, int index, RegIniFile &store, QWidget *AOwner)
{
    TfBarcodeSetup dialog(&Jobs::of(engine).barcode, store, AOwner);
    dialog.SetUI(index);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    return dialog.SaveUI(index);
}

void TfBarcodeSetup::SetUI(int index)
{
    m_state.SetUI(index, m_store);
    refresh();
}

// Writes the state, not the widgets, to the store, so it relies on the handlers having kept
// m_state current.
bool TfBarcodeSetup::SaveUI(int index)
{
    if (m_state.SaveUI(index, m_store))
        return true;
    OperatorPrompts::instance().message(SetupState::saveFailed(m_store.errorString()),
                                        OperatorPrompts::MessageType::Error, OperatorPrompts::Ok);
    return false;
}

void TfBarcodeSetup::radSendCommandClick()
{
    m_state.radSendCommandClick();
    refresh();
}

void TfBarcodeSetup::btnScanClick()
{
    QString message;
    // Without a barcode input the search counts as not initialised, and fillUsbList gets a null
    // scanner.
    const bool initialised = m_barcode && m_barcode->InitialiseUSBBarcode(message);
    m_state.fillUsbList(initialised, m_barcode ? m_barcode->USBScanner() : nullptr);
    refresh();
}

// Redraws the whole dialog from m_state. It can run from within a widget's own signal, so it must
// not trigger the handlers again.
void TfBarcodeSetup::refresh()
{
    const BarcodeSetupState &s = m_state;
    edName->setText(s.name);
    panUSB->setVisible(s.usbPanel);
    panSerial->setVisible(!s.usbPanel);
    {
        // Unblocked, the toggled handler would call refresh again from inside this one.
        const QSignalBlocker a(radSendCommand), b(radWaitForData);
        radSendCommand->setChecked(s.sendCommand);
        // Both calls are needed: Qt ignores setChecked(false) on the checked button of an
        // exclusive pair, so Send Command goes off only when this line checks its partner.
        radWaitForData->setChecked(!s.sendCommand);
    }
    // Setting an unchanged text would still move the cursor to the end and drop the undo history.
    if (edCommand->text() != s.command)
        edCommand->setText(s.command);
    edCommand->setEnabled(s.commandEnabled);
    QPalette commandColours = edCommand->palette();
    // The colour is taken from the dialog's palette, since the edit's own Base may still be the
    // grey set by an earlier refresh.
    commandColours.setColor(QPalette::Base, palette().color(s.commandEnabled ? QPalette::Base : QPalette::Button));
    edCommand->setPalette(commandColours);
    {
        const QSignalBlocker a(spAckChar), b(spIgnoreBytes);
        spAckChar->setValue(s.ackChar);
        spIgnoreBytes->setValue(s.ignoreBytes);
    }
    if (edIgnoreIf->text() != s.ignoreIf)
        edIgnoreIf->setText(s.ignoreIf);
    selectItem(rgBaud, s.baudItem);
    selectItem(rgDataBits, s.dataBitsItem);
    selectItem(rgStopBits, s.stopBitsItem);
    selectItem(rgParity, s.parityItem);

    // The rows are rebuilt on each refresh; without clearing, they would be appended again every
    // time. Clearing also deletes the old items and drops any selection.
    lvScanners->clear();
    for (const BarcodeSetupState::UsbRow &row : s.usbRows)
        lvScanners->addTopLevelItem(new QTreeWidgetItem(
            QStringList{row.scannerType, row.scannerId, row.serialNumber, row.modelNumber, row.firmware}));
}
