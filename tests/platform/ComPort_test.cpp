/*
 * Checks how port names become device paths, then drives a port against a scripted backend, so no
 * device is needed. Each port test takes a raw pointer to the backend before moving its unique_ptr
 * into the port, and uses that pointer to feed input, force a failed open or read what arrived.
 * The pointer is good only while the port keeps that backend.
 */
#include "platform/ComPort.h"
#include "common/QtPrinters.h"
#include "common/ScriptedSerial.h"

#include <gtest/gtest.h>

TEST(PortNames, MapsComAndLptNamesToDevicePaths)
{
    // The map is shared by the whole process, so it is put back at the end; otherwise later tests
    // would see these entries.
    const QMap<QString, QString> saved = PortNames::map();
    PortNames::setMap({{QStringLiteral("com3"), QStringLiteral("/dev/ttyUSB0")},
                       {QStringLiteral("LPT1"), QStringLiteral("/dev/usb/lp0")}});
    EXPECT_EQ(PortNames::comDevicePath(3), QStringLiteral("/dev/ttyUSB0"));
    // A name without an entry gets the device numbered one lower: 1 gives ttyS0, 12 gives ttyS11.
    EXPECT_EQ(PortNames::comDevicePath(1), QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(PortNames::comDevicePath(12), QStringLiteral("/dev/ttyS11"));
    EXPECT_EQ(PortNames::lptDevicePath(1), QStringLiteral("/dev/usb/lp0"));
    EXPECT_EQ(PortNames::lptDevicePath(2), QStringLiteral("/dev/lp1"));
    PortNames::setMap(saved);
}

TEST(ComPort, ClosedPortOpensOnNextWriteAndRefusesAnUnopenablePort)
{
    ComPort port;
    auto serial = std::make_unique<ScriptedSerial>();
    ScriptedSerial *s = serial.get();
    port.setBackend(std::move(serial));
    EXPECT_FALSE(port.Open());
    port.PutBlock("abc");
    EXPECT_TRUE(port.Open());
    EXPECT_EQ(s->written.size(), 1);

    // The port must be closed first: failOpen matters only when the next write has to open it
    // again.
    port.setOpen(false);
    s->failOpen = true;
    try {
        port.PutBlock("x");
        FAIL() << "an unopenable port must raise";
    } catch (const ComPortError &e) {
        EXPECT_EQ(e.kind(), ComPortError::Kind::BadId);
        EXPECT_TRUE(e.message().contains(QLatin1String("ie_BadId")));
    }
}

TEST(ComPort, InputIsReadByteByByteAndFlushed)
{
    ComPort port;
    auto serial = std::make_unique<ScriptedSerial>();
    ScriptedSerial *s = serial.get();
    port.setBackend(std::move(serial));
    port.setOpen(true);
    s->input = QByteArray("\x01\x02\x03", 3);
    EXPECT_EQ(port.InBuffUsed(), 3);
    EXPECT_EQ(port.GetChar(), 1);
    EXPECT_EQ(port.InBuffUsed(), 2);
    port.FlushInBuffer();
    EXPECT_EQ(port.InBuffUsed(), 0);
    // With nothing left to read, GetChar throws instead of returning a value that could pass for a
    // byte.
    EXPECT_THROW(port.GetChar(), ComPortError);
}

namespace {

// Records the character format the port hands its backend.
class FormatSerial : public ScriptedSerial
{
public:
    void setFormat(int dataBits, SerialParity parity) override { formats.append({dataBits, parity}); }
    QList<std::pair<int, SerialParity>> formats;
};

} // namespace

TEST(ComPort, DataBitsAndParityGoToTheBackend)
{
    ComPort port;
    auto serial = std::make_unique<FormatSerial>();
    FormatSerial *s = serial.get();
    port.setBackend(std::move(serial));
    EXPECT_EQ(s->formats.value(0), std::pair(8, SerialParity::None)) << "a new backend gets the port's format";
    port.setDataBits(7);
    port.setParity(SerialParity::Even);
    EXPECT_EQ(s->formats.last(), std::pair(7, SerialParity::Even));
    port.setDataBits(9);
    EXPECT_EQ(port.DataBits(), 8) << "a size no port has is 8 bits";
    EXPECT_EQ(s->formats.last(), std::pair(8, SerialParity::Even));
}
