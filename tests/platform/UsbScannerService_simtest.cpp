// The USB scanner service over a sysfs tree of the test's own, with pseudo-terminals as the
// scanners' device files: what it lists, a CDC scanner's line and a keyboard-mode
// scanner's keys delivered as barcode events, and what it says when it cannot read.

#include "Pty.h"

#include "common/FakeUsbTree.h"
#include "common/QtPrinters.h"
#include "platform/Clock.h"
#include "platform/UsbScannerService.h"

#include <QElapsedTimer>

#include <linux/input.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Ties a fake device tree to two pseudo-terminals: the tree tells the service which scanners exist
// and which slave path to read, and a test writes to the master side as the scanner would.
// Delivered barcodes collect in events.
class UsbService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tree.isValid());
        // The terminals must be open before the tree is filled, because their slave paths are
        // entered there.
        ASSERT_TRUE(cdc.open());
        ASSERT_TRUE(keys.open());
        FakeUsbTree::Usb zebra;
        zebra.serial = QStringLiteral("S123");
        zebra.manufacturer = QStringLiteral("Zebra");
        zebra.productName = QStringLiteral("DS457");
        zebra.bcdDevice = QStringLiteral("0105");
        tree.addCdc(0, 1, cdc.slavePath(), zebra);
        FakeUsbTree::Usb keyboard;
        keyboard.vendor = QStringLiteral("413c");
        // An ordinary keyboard beside the scanners, on the same terminal as the hand-held one. It
        // must be left out by what the tree says about it, as the device file makes no difference.
        tree.addKeyboard(3, 2, keys.slavePath(), QStringLiteral("Dell USB Keyboard"), QStringLiteral("413c"), keyboard);
        FakeUsbTree::Usb handHeld;
        handHeld.serial = QStringLiteral("K9");
        tree.addKeyboard(5, 3, keys.slavePath(), QStringLiteral("Hand Held Barcode Scanner"), QStringLiteral("0c2e"),
                         handHeld);
        service.BarcodeEvent = [this](short type, const QString &data) {
            EXPECT_EQ(type, UsbScannerService::EventBarcode);
            events.append(data);
        };
    }

    // Brings the service to the state in which triggers work: connect, open, then register for
    // events. Tests call it themselves, so that one can try a trigger before it.
    void open()
    {
        service.Connect();
        int status = -1;
        service.Open(0, {1}, status);
        ASSERT_EQ(status, UsbScannerService::StatusSuccess);
        QString out;
        service.ExecCommand(UsbScannerService::RegisterForEvents, {}, out, status);
        ASSERT_EQ(status, UsbScannerService::StatusSuccess);
    }

    // Pulls the trigger of one scanner and returns the status. The id is passed as text, so that a
    // test can send blanks or something that is no number.
    int trigger(const QString &id)
    {
        QString out;
        int status = -1;
        service.ExecCommand(UsbScannerService::PullTrigger,
                            QStringLiteral("<inArgs><scannerID>%1</scannerID></inArgs>").arg(id), out, status);
        return status;
    }

    // Returns nothing because ASSERT_EQ can be used only in a void function. Bytes written to the
    // master side arrive at the slave side, which the service reads.
    static void send(const Pty &pty, const QByteArray &bytes)
    {
        ASSERT_EQ(::write(pty.masterFd(), bytes.constData(), size_t(bytes.size())), bytes.size());
    }

    // Builds the raw bytes that an input device file would deliver: whole input_event structures
    // with a zero time stamp and no report marks between them.
    static QByteArray keyEvents(std::initializer_list<std::pair<quint16, qint32>> strokes)
    {
        QByteArray bytes;
        for (const auto &[code, value] : strokes) {
            input_event ev{};
            ev.type = EV_KEY;
            ev.code = code;
            ev.value = value;
            bytes.append(reinterpret_cast<const char *>(&ev), sizeof ev);
        }
        return bytes;
    }

    // Keeps the event loop running in steps of 10 ms until a barcode is there, for 2 seconds at
    // most. False means that none came.
    bool pumpUntilEvent()
    {
        QElapsedTimer t;
        t.start();
        while (events.isEmpty() && t.elapsed() < 2000)
            Clock::waitPumping(10);
        return !events.isEmpty();
    }

    // The tree stands before the service because the service's initialiser takes its roots.
    FakeUsbTree tree;
    Pty cdc, keys;
    UsbScannerService service{tree.roots()};
    QStringList events;
};

// Ids count from 1 over the scanners that are listed, so the skipped keyboard leaves no gap and
// the hand-held one gets 2. The firmware is the device's bcdDevice written as a version: "0105"
// becomes 1.05.
TEST_F(UsbService, ListsCdcScannersAndKeyboardsThatAreScanners)
{
    open();
    short count = 0;
    std::array<int, UsbScannerService::MaxScanners> ids{};
    QString xml;
    int status = -1;
    service.GetScanners(count, ids, xml, status);
    EXPECT_EQ(status, UsbScannerService::StatusSuccess);
    ASSERT_EQ(count, 2) << "the operator's keyboard is no scanner";
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], 2);
    EXPECT_EQ(xml, QStringLiteral("<scanners>"
                                  "<scanner type=\"CDC\"><scannerID>1</scannerID><serialnumber>S123</serialnumber>"
                                  "<modelnumber>Zebra DS457</modelnumber><firmware>1.05</firmware></scanner>"
                                  "<scanner type=\"USBHIDKB\"><scannerID>2</scannerID><serialnumber>K9</serialnumber>"
                                  "<modelnumber>Hand Held Barcode Scanner</modelnumber><firmware>1.00</firmware>"
                                  "</scanner></scanners>"));
}

TEST_F(UsbService, ACdcTriggerReadsOneLine)
{
    open();
    ASSERT_EQ(trigger(QStringLiteral("1")), UsbScannerService::StatusSuccess);
    // The leading line feed is an empty line and must not use up the trigger. Nothing may be
    // delivered for "12" until its line ends.
    send(cdc, "\n12");
    Clock::waitPumping(50);
    EXPECT_TRUE(events.isEmpty()) << "the line is not complete yet";
    send(cdc, "34\r\n");
    ASSERT_TRUE(pumpUntilEvent());
    // The label holds each character as a hexadecimal code, so "1234" becomes 0x31 to 0x34.
    EXPECT_EQ(events, QStringList{QStringLiteral("<outArgs><scannerID>1</scannerID><arg-xml><scandata><scannerID>1"
                                                 "</scannerID><datalabel>0x31 0x32 0x33 0x34</datalabel></scandata>"
                                                 "</arg-xml></outArgs>")});

    // Without a trigger, what the scanner sends reaches nobody.
    send(cdc, "99\r");
    // The first line used up the trigger. The wait gives a wrong delivery time to show itself
    // before the count is checked.
    Clock::waitPumping(100);
    EXPECT_EQ(events.size(), 1);
}

TEST_F(UsbService, AKeyboardTriggerDecodesTheKeys)
{
    open();
    // The blanks around the id are deliberate: it must still be read as 2.
    ASSERT_EQ(trigger(QStringLiteral(" 2 ")), UsbScannerService::StatusSuccess);
    send(keys, keyEvents({{KEY_LEFTSHIFT, 1}, {KEY_S, 1}, {KEY_S, 0}, {KEY_LEFTSHIFT, 0}, {KEY_N, 1}, {KEY_N, 0}}));
    Clock::waitPumping(50);
    // Half an event now, the rest later: events are taken whole.
    const QByteArray rest = keyEvents({{KEY_4, 1}, {KEY_ENTER, 1}});
    // Ten bytes are less than one input_event, so the cut falls inside the press of the 4. Reading
    // must keep those bytes and join them to the next ones, or the remaining data would be out of
    // step.
    send(keys, rest.left(10));
    Clock::waitPumping(50);
    send(keys, rest.mid(10));
    ASSERT_TRUE(pumpUntilEvent());
    // S with shift is 0x53, n without it 0x6e, and 4 is 0x34. Enter's press alone completes the
    // barcode, as its release is never sent.
    EXPECT_TRUE(events.first().contains(QLatin1String("<datalabel>0x53 0x6e 0x34</datalabel>"))) << events.first().toStdString();
}

TEST_F(UsbService, TriggersThatCannotBeServed)
{
    const struct
    {
        const char *id;
        int status;
    } cases[] = {{"x", UsbScannerService::StatusBadArguments}, {"3", UsbScannerService::StatusUnknownScanner},
                 {"0", UsbScannerService::StatusUnknownScanner}};
    // Before open() even an id that exists is refused, with a status of its own.
    EXPECT_EQ(trigger(QStringLiteral("1")), UsbScannerService::StatusNotOpen);
    open();
    // "x" is no number and so a bad argument, while 3 and 0 are numbers just outside the listed
    // ids 1 and 2.
    for (const auto &c : cases)
        EXPECT_EQ(trigger(QLatin1String(c.id)), c.status) << c.id;
    QString out;
    int status = -1;
    service.ExecCommand(1234, {}, out, status);
    EXPECT_EQ(status, UsbScannerService::StatusNotSupported);
}

// Both scanners are given an empty device path. The message must name the two of them, so Connect
// has to go on to the second after the first has failed.
TEST(UsbServiceConnect, NamesEveryScannerItCannotRead)
{
    FakeUsbTree tree;
    tree.addCdc(0, 1, QString(), {});
    tree.addKeyboard(2, 2, QString(), QStringLiteral("Barcode Reader"), QStringLiteral("0000"), {});
    UsbScannerService service(tree.roots());
    try {
        service.Connect();
        FAIL() << "scanners that cannot be read must fail the connection";
    } catch (const UsbScannerError &e) {
        EXPECT_TRUE(e.message().contains(tree.roots().dev + QStringLiteral("/ttyACM0: "))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(tree.roots().dev + QStringLiteral("/input/event2: "))) << e.message().toStdString();
    }

    // With nothing attached there is nothing to fail: the list is just empty.
    FakeUsbTree empty;
    UsbScannerService none(empty.roots());
    EXPECT_NO_THROW(none.Connect());
    EXPECT_TRUE(none.scanners().isEmpty());
}

} // namespace
