/*
 * Checks how a COM number is turned into a device and compared with a vendor and product id. The
 * number goes through the PortNames map to a path, the path is looked up in the device list, and
 * the ids found there decide the result while the text describes the device. The fixture replaces
 * both the map and the list, and puts the earlier map back after each test.
 */
#include "platform/UsbPortCheck.h"

#include "common/QtPrinters.h"
#include "platform/ComPort.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The flag set to true marks the entry as having USB ids; the built-in port below has false and
// zero ids.
SerialDeviceEntry usbDevice(const QString &path, const QString &description, quint16 vendor, quint16 product)
{
    return {path, description, true, vendor, product};
}

class UsbPortCheck : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The map is shared beyond this fixture, so it is saved before it is replaced.
        previousMap = PortNames::map();
        PortNames::setMap({{QStringLiteral("COM3"), QStringLiteral("/dev/ttyUSB0")},
                           {QStringLiteral("COM4"), QStringLiteral("/dev/ttyUSB1")},
                           {QStringLiteral("COM1"), QStringLiteral("/dev/ttyS0")}});
    }
    void TearDown() override { PortNames::setMap(previousMap); }

    QMap<QString, QString> previousMap;
    QList<SerialDeviceEntry> devices = {
        {QStringLiteral("/dev/ttyS0"), QStringLiteral("Communications Port"), false, 0, 0},
        usbDevice(QStringLiteral("/dev/ttyUSB0"), QStringLiteral("Vantora USB Programmer"), 0x10C4, 0x84D7),
        usbDevice(QStringLiteral("/dev/ttyUSB1"), QStringLiteral("USB Serial"), 0x0403, 0x6001),
    };
    // The function reads the member when it is called, so a device appended inside a test is seen
    // too. Declared after the list, the source is also destroyed before it.
    SerialDevices::ScopedSource source{[this] { return devices; }};
};

} // namespace

// The text describes the device even when the ids differ, and both ids must agree. COM1 has no USB
// ids, so asking for 0 and 0 still does not match; COM9 is not in the map.
TEST_F(UsbPortCheck, NamesTheDeviceAndMatchesBothIds)
{
    struct Case
    {
        int com;
        int vendor, product;
        bool match;
        const char *text;
    } cases[] = {
        {3, 0x10C4, 0x84D7, true, "Vantora USB Programmer(/dev/ttyUSB0 VID_10C4&PID_84D7)"},
        {3, 0x10C4, 0x0001, false, "Vantora USB Programmer(/dev/ttyUSB0 VID_10C4&PID_84D7)"},
        {4, 0x10C4, 0x84D7, false, "USB Serial(/dev/ttyUSB1 VID_0403&PID_6001)"},
        {4, 0x0403, 0x6001, true, "USB Serial(/dev/ttyUSB1 VID_0403&PID_6001)"},
        {1, 0, 0, false, "Communications Port(/dev/ttyS0)"},
        {9, 0x10C4, 0x84D7, false, "Invalid COM port"},
    };
    for (const Case &c : cases) {
        // Starts with other text to prove that each call replaces it, also when it returns false.
        QString text = QStringLiteral("stale");
        EXPECT_EQ(CheckComPortPID_VID(c.com, c.vendor, c.product, text), c.match) << c.com;
        EXPECT_EQ(text, QLatin1String(c.text)) << c.com;
    }
}

TEST_F(UsbPortCheck, AMappedLinkFindsTheDeviceItLeadsTo)
{
    QTemporaryDir dir;
    QFile target(dir.filePath(QStringLiteral("ttyACM7")));
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.close();
    const QString link = dir.filePath(QStringLiteral("by-id-vantora"));
    ASSERT_TRUE(QFile::link(target.fileName(), link));
    // The list holds the target's path while the map holds the link's, so comparing the two names
    // as they stand would find nothing.
    devices.append(usbDevice(target.fileName(), QStringLiteral("Linked"), 0x10C4, 0x84D7));
    PortNames::setMap({{QStringLiteral("COM12"), link}});
    QString text;
    EXPECT_TRUE(CheckComPortPID_VID(12, 0x10C4, 0x84D7, text));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Linked("))) << text.toStdString();
}

// Runs without the fixture, so neither its map nor its device list applies here.
TEST(UsbPortCheckSystem, AnUnmappedNumberWithoutDeviceIsInvalid)
{
    // The test main points every COM name at a path that does not exist.
    QString text;
    EXPECT_FALSE(CheckComPortPID_VID(3, 0x10C4, 0x84D7, text));
    EXPECT_EQ(text, QStringLiteral("Invalid COM port"));
}
