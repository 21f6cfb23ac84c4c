/*
 * Runs the page that chooses between a barcode multiplexer and a third-party scanner, and lets the
 * user test a read. Changes are written to the "Barcode" section, and then EnableBarcodeScanning
 * works out again which controls can be used, from the check box, the radio buttons and the
 * selected scanner row. The same pass emits the programmer limit that the setup dialog applies.
 * The scanner list comes from the host's barcode registry, and its row numbers serve as definition
 * indexes throughout.
 */
#include "dialogs/SetupBarcodeTab.h"

#include "dialogs/BarcodeSetup.h"
#include "dialogs/SetupHost.h"
#include "dialogs/SetupModel.h"
#include "dialogs/UtilsVCLWidgets.h"
#include "engine/BrixScript.h"
#include "jobs/Jobs.h"
#include "engine/ProgrammerOps.h"
#include "jobs/BarcodeInput.h"
#include "formats/ScannerDefinitions.h"
#include "platform/OperatorPrompts.h"
#include "platform/Registry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

const QString kBarcode = QStringLiteral("Barcode");
// The limit announced when no third-party scanner is in use; TfSetup starts with the same number.
constexpr int kMaxProgrammers = 32;

QLabel *buddyLabel(const QString &text, QWidget *buddy, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

} // namespace

SetupBarcodeTab::MuxTarget SetupBarcodeTab::muxTarget(int channel, const QString &address1, const QString &address2)
{
    // Channels 0 to 3 use the first address and higher ones the second, with ports counted from 1.
    // Channel 2 gives address 1, port 3; channel 6 gives address 2, port 6 % 4 + 1 = 3. Only the
    // first character of an address counts, and an empty one gives a null character instead of
    // reading past the end.
    const QString &address = channel <= 3 ? address1 : address2;
    return {address.isEmpty() ? QChar() : address.at(0), channel <= 3 ? channel + 1 : channel % 4 + 1};
}

// Needs no page, as everything comes in as arguments. The USB path uses only the scanner ID; the
// other path ignores the ID and uses the channel with the two addresses. The result says whether
// value or reason is the one to show.
bool SetupBarcodeTab::TestRead(TBrixScript &engine, bool usb, const QString &scannerId, int channel,
                               const QString &address1, const QString &address2, QString &value, QString &reason)
{
    if (usb) {
        return Jobs::of(engine).barcode.ReadUSBBarcode(scannerId, value, reason);
    }
    const MuxTarget target = muxTarget(channel, address1, address2);
    return ProgrammerOps::OldReadBarcode(engine.Coms, char(target.address.toLatin1()), target.port, value, reason);
}

SetupBarcodeTab::SetupBarcodeTab(SetupHost &host, QWidget *parent) : SetupTab(host, QStringLiteral("tsBarcode"), parent)
{
    // The auto parameter lets one lambda serve check boxes, spins, edits and combos alike. The
    // passed value is ignored, because the enabling pass reads the widgets itself.
    auto after = [this](auto) { chBarcodeClick(); };
    chBarcode = bindCheck(new QCheckBox(QStringLiteral("Enable Barcode Scanning"), this), kBarcode,
                          QStringLiteral("Enabled"), after);
    chBarcode->setObjectName(QStringLiteral("chBarcode"));
    seScanRetries = new QSpinBox(this);
    seScanRetries->setObjectName(QStringLiteral("seScanRetries"));
    seScanRetries->setRange(1, 99);
    bindSpin(seScanRetries, kBarcode, QStringLiteral("Scan Retries"), after);
    auto *labRetries = buddyLabel(QStringLiteral("Scan Retries"), seScanRetries, this);

    radMultiPlexer = new QRadioButton(QStringLiteral("Vantora Barcode Multiplexer"), this);
    radMultiPlexer->setObjectName(QStringLiteral("radMultiPlexer"));
    radThirdParty = new QRadioButton(QStringLiteral("Third Party Barcode Scanner"), this);
    radThirdParty->setObjectName(QStringLiteral("radThirdParty"));
    // The two buttons share a parent and exclude each other, so watching one is enough to see a
    // change either way. The enabling pass is skipped when the write returns false.
    connect(radMultiPlexer, &QRadioButton::toggled, this, [this](bool) {
        if (write(kBarcode, QStringLiteral("MultiPlexer"), radMultiPlexer->isChecked() ? QStringLiteral("1") : QStringLiteral("0")))
            chBarcodeClick();
    });

    gbOptions = new QGroupBox(this);
    gbOptions->setObjectName(QStringLiteral("gbOptions"));

    gbMultiPlexer = new QGroupBox(QStringLiteral("Vantora Barcode Multiplexer"), gbOptions);
    edAddress1 = new QLineEdit(gbMultiPlexer);
    edAddress1->setObjectName(QStringLiteral("edAddress1"));
    // One character is all that muxTarget takes from an address.
    limitCharacters(edAddress1, 1);
    bindEdit(edAddress1, kBarcode, QStringLiteral("Address1"), false, after);
    edAddress2 = new QLineEdit(gbMultiPlexer);
    edAddress2->setObjectName(QStringLiteral("edAddress2"));
    limitCharacters(edAddress2, 1);
    bindEdit(edAddress2, kBarcode, QStringLiteral("Address2"), false, after);
    // Not bound to the configuration: the channel only says which input the Test button reads.
    seChannel = new QSpinBox(gbMultiPlexer);
    seChannel->setObjectName(QStringLiteral("seChannel"));
    seChannel->setRange(0, 15);
    btnTestMultiPlexer = new QPushButton(QStringLiteral("&Test"), gbMultiPlexer);
    btnTestMultiPlexer->setObjectName(QStringLiteral("btnTestMultiPlexer"));
    connect(btnTestMultiPlexer, &QPushButton::clicked, this, &SetupBarcodeTab::btnTestMultiPlexerClick);
    auto *labAddress1 = buddyLabel(QStringLiteral("Address 1"), edAddress1, gbMultiPlexer);
    auto *labAddress2 = buddyLabel(QStringLiteral("Address 2"), edAddress2, gbMultiPlexer);
    auto *labChannel = buddyLabel(QStringLiteral("Channel"), seChannel, gbMultiPlexer);
    auto *mux = new QGridLayout(gbMultiPlexer);
    mux->addWidget(labAddress1, 0, 0);
    mux->addWidget(edAddress1, 0, 1);
    mux->addWidget(labAddress2, 1, 0);
    mux->addWidget(edAddress2, 1, 1);
    mux->addWidget(labChannel, 2, 0);
    mux->addWidget(seChannel, 2, 1);
    mux->addWidget(btnTestMultiPlexer, 3, 1);
    mux->setColumnStretch(2, 1);
    // These widgets are enabled and disabled together by EnableBarcodeScanning. A control added to
    // the multiplexer group has to be listed here to follow the others.
    m_muxControls = {gbMultiPlexer, labAddress1, edAddress1, labAddress2, edAddress2, labChannel, seChannel,
                     btnTestMultiPlexer};

    auto *scanner = new QGroupBox(QStringLiteral("Third Party Barcode Scanner"), gbOptions);
    labScanner = new QLabel(QStringLiteral("Select a supported barcode scanner from the list box below."), scanner);
    lbScanner = new QListWidget(scanner);
    lbScanner->setObjectName(QStringLiteral("lbScanner"));
    lbScanner->setMaximumHeight(90);
    // Stores the scanner's name, not its row. A click is what writes; setting the current row in
    // code does not raise this signal.
    connect(lbScanner, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        if (write(kBarcode, QStringLiteral("232 Scanner"), item->text()))
            chBarcodeClick();
    });
    sbtnEditBarcode = new QPushButton(QStringLiteral("&Setup..."), scanner);
    sbtnEditBarcode->setObjectName(QStringLiteral("sbtnEditBarcode"));
    sbtnEditBarcode->setToolTip(QStringLiteral("Edit Barcode Details"));
    connect(sbtnEditBarcode, &QPushButton::clicked, this, &SetupBarcodeTab::sbtnEditBarcodeClick);
    cbPort2 = new QComboBox(scanner);
    cbPort2->setObjectName(QStringLiteral("cbPort2"));
    // Only the binding is made here; applyShowRules fills the list of ports when the dialog is
    // shown.
    bindCombo(cbPort2, kBarcode, QStringLiteral("Port 2"), after);
    labPort = buddyLabel(QStringLiteral("&Use Port"), cbPort2, scanner);
    seTimeout2 = new QSpinBox(scanner);
    seTimeout2->setObjectName(QStringLiteral("seTimeout2"));
    seTimeout2->setRange(100, 10000000);
    bindSpin(seTimeout2, kBarcode, QStringLiteral("Timeout 2"), after);
    labTimeout = buddyLabel(QStringLiteral("&Timeout (ms)"), seTimeout2, scanner);
    btnTestScanner = new QPushButton(QStringLiteral("&Test"), scanner);
    btnTestScanner->setObjectName(QStringLiteral("btnTestScanner"));
    // Shares its handler with the multiplexer's Test button.
    connect(btnTestScanner, &QPushButton::clicked, this, &SetupBarcodeTab::btnTestMultiPlexerClick);
    edScannerID = new QLineEdit(scanner);
    edScannerID->setObjectName(QStringLiteral("edScannerID"));
    bindEdit(edScannerID, kBarcode, QStringLiteral("ScannerID"), false, after);
    labScannerID = buddyLabel(QStringLiteral("Scanner ID"), edScannerID, scanner);
    labWaiting = new QLabel(QStringLiteral("Now Waiting for Barcode Scanner!!"), scanner);
    labWaiting->setObjectName(QStringLiteral("labWaiting"));
    labWaiting->hide();

    auto *third = new QGridLayout(scanner);
    third->addWidget(labScanner, 0, 0, 1, 4);
    third->addWidget(lbScanner, 1, 0, 1, 3);
    third->addWidget(sbtnEditBarcode, 1, 3, Qt::AlignTop);
    third->addWidget(labPort, 2, 0);
    third->addWidget(cbPort2, 2, 1);
    third->addWidget(labTimeout, 3, 0);
    third->addWidget(seTimeout2, 3, 1);
    third->addWidget(labScannerID, 4, 0);
    third->addWidget(edScannerID, 4, 1);
    third->addWidget(btnTestScanner, 5, 1);
    third->addWidget(labWaiting, 6, 0, 1, 4);
    third->setColumnStretch(2, 1);

    auto *options = new QHBoxLayout(gbOptions);
    options->addWidget(gbMultiPlexer);
    options->addWidget(scanner, 1);

    auto *head = new QGridLayout;
    head->addWidget(chBarcode, 0, 0, 1, 2);
    head->addWidget(labRetries, 1, 0);
    head->addWidget(seScanRetries, 1, 1);
    head->addWidget(radMultiPlexer, 2, 0, 1, 2);
    head->addWidget(radThirdParty, 3, 0, 1, 2);
    head->setColumnStretch(2, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addWidget(gbOptions);
    layout->addStretch();
}

// Rows are added in definition order, and the row number is later used as the index for
// TfBarcodeSetup::Display and compared with ScannerDefinitions::UsbScanner. Sorting the list or
// leaving out an entry would make both point at the wrong scanner.
void SetupBarcodeTab::fillScannerList()
{
    const QString chosen = model().value(kBarcode, QStringLiteral("232 Scanner"));
    const QSignalBlocker blocker(lbScanner);
    lbScanner->clear();
    // Without a barcode registry the list stays empty, and the selection below falls to -1.
    if (RegIniFile *store = host().barcodeRegistry()) {
        const int count = store->ReadInteger(ScannerDefinitions::countSection(), ScannerDefinitions::countKey(), 0);
        for (int i = 0; i < count; ++i)
            lbScanner->addItem(store->ReadString(ScannerDefinitions::section(i), QStringLiteral("Name"), QString()));
    }
    // The stored name is looked up again after the refill. When two entries have the same name the
    // first is selected; an empty or unknown name selects none, even if an entry has an empty
    // name.
    const QList<QListWidgetItem *> found = lbScanner->findItems(chosen, Qt::MatchExactly);
    lbScanner->setCurrentRow(found.isEmpty() || chosen.isEmpty() ? -1 : lbScanner->row(found.first()));
}

void SetupBarcodeTab::applyShowRules()
{
    RefreshPortList(cbPort2);
    // Shows the stored port again without writing it back. If that port is not in the list,
    // findText gives -1 and the box shows no choice, while the setting in the model is kept.
    const QSignalBlocker blocker(cbPort2);
    cbPort2->setCurrentIndex(cbPort2->findText(model().value(kBarcode, QStringLiteral("Port 2"))));
    EnableBarcodeScanning(chBarcode->isChecked());
}

void SetupBarcodeTab::refreshed()
{
    const bool mux = model().flag(kBarcode, QStringLiteral("MultiPlexer"));
    {
        // The radio buttons have no binding helper, so they are set by hand with their signals
        // blocked; otherwise a refill would write to the model.
        const QSignalBlocker a(radMultiPlexer), b(radThirdParty);
        radMultiPlexer->setChecked(mux);
        // Both calls are needed, because Qt does not let the checked button of an exclusive pair
        // be unchecked directly. Going from multiplexer to third party, the call above has no
        // effect and this one makes the switch.
        radThirdParty->setChecked(!mux);
    }
    // The list comes before the enabling pass, which depends on the selected row.
    fillScannerList();
    EnableBarcodeScanning(chBarcode->isChecked());
}

void SetupBarcodeTab::chBarcodeClick()
{
    EnableBarcodeScanning(chBarcode->isChecked());
}

bool SetupBarcodeTab::usbChosen() const
{
    // Depends on the selected row alone, whether or not third-party scanning is switched on.
    return lbScanner->currentRow() == ScannerDefinitions::UsbScanner;
}

// Sets the state of the whole page from scratch, so it can be called after any change and in any
// state. With scanning on, a third-party scanner chosen and the USB row selected, the limit is 1,
// port and timeout are disabled and the ID field is visible. With scanning off, the limit returns
// to 32 whichever radio button is checked.
void SetupBarcodeTab::EnableBarcodeScanning(bool on)
{
    const bool mux = radMultiPlexer->isChecked();
    const bool third = on && radThirdParty->isChecked();
    seScanRetries->setEnabled(on);
    radMultiPlexer->setEnabled(on);
    radThirdParty->setEnabled(on);
    gbOptions->setEnabled(on);
    // The multiplexer controls need both scanning and their own radio button.
    for (QWidget *w : m_muxControls)
        w->setEnabled(on && mux);
    labScanner->setEnabled(third);
    lbScanner->setEnabled(third);
    // A third-party scanner serves one channel; the frame clamps the count to the limit.
    emit programmerLimitChanged(third ? 1 : kMaxProgrammers);
    // A USB scanner is found by its ID, so port and timeout give way to the ID field.
    const bool usb = usbChosen();
    for (QWidget *w : {static_cast<QWidget *>(labPort), static_cast<QWidget *>(cbPort2),
                       static_cast<QWidget *>(labTimeout), static_cast<QWidget *>(seTimeout2)})
        w->setEnabled(third && !usb);
    labScannerID->setVisible(usb);
    edScannerID->setVisible(usb);
    btnTestScanner->setEnabled(third);
    // Comes after gbOptions and lbScanner have been set, because isEnabled also takes a disabled
    // parent into account. A row must be selected as well, since the editor works on one
    // definition.
    sbtnEditBarcode->setEnabled(lbScanner->isEnabled() && lbScanner->currentRow() >= 0);
}

void SetupBarcodeTab::sbtnEditBarcodeClick()
{
    RegIniFile *store = host().barcodeRegistry();
    const int index = lbScanner->currentRow();
    // Guards against a missing registry and an empty selection, as Display takes the store by
    // reference and the row as an index.
    if (!store || index < 0)
        return;
    // The names are read again after the editor reports true, since the list holds copies of them.
    if (TfBarcodeSetup::Display(host().engine(), index, *store, this))
        fillScannerList();
}

void SetupBarcodeTab::btnTestMultiPlexerClick()
{
    TBrixScript &engine = host().engine();
    // The selected scanner row chooses the path, not the button that was pressed. It is read once,
    // so the failure text below matches the path that was tried.
    const bool usb = usbChosen();
    QString value, reason;
    labWaiting->setVisible(true);
    // Works on what the fields show now. On success value holds the barcode for the message; on
    // failure reason explains it.
    const bool ok =
        TestRead(engine, usb, edScannerID->text(), seChannel->value(), edAddress1->text(), edAddress2->text(), value, reason);
    labWaiting->setVisible(false);
    if (ok)
        OperatorPrompts::instance().message(QStringLiteral("Read back from Barcode Scanner successfully!\nValue = ")
                                                + value,
                                            OperatorPrompts::MessageType::Information, OperatorPrompts::Ok);
    else
        OperatorPrompts::instance().message((usb ? QStringLiteral("Failed to read back from USB Barcode Scanner!\n")
                                                 : QStringLiteral("Failed to read back from Barcode Scanner!\n"))
                                                + reason,
                                            OperatorPrompts::MessageType::Error, OperatorPrompts::Ok);
}
