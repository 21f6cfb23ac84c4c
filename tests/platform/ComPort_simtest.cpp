// A port on a pseudo-terminal: the parity it is opened with reaches the device (a
// pseudo-terminal keeps the odd and mark/space bits of its settings like a serial port,
// though its driver always reports 8 data bits and no parity enable), and bytes cross in
// order whichever way they take, straight through the handle or through the port's own
// buffers.

#include "Pty.h"

#include "platform/ComPort.h"

#include <QCoreApplication>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

TEST(ComPortFormat, ParityReachesTheDevice)
{
    const struct
    {
        SerialParity parity;
        tcflag_t bits; // PARODD and CMSPAR
    } cases[] = {
        {SerialParity::None, 0},
        {SerialParity::Odd, PARODD},
        {SerialParity::Mark, PARODD | CMSPAR},
        {SerialParity::Space, CMSPAR},
    };
    for (const auto &c : cases) {
        Pty pty;
        ASSERT_TRUE(pty.open());
        ComPort port;
        port.setDevicePath(pty.slavePath());
        port.setBaud(19200);
        port.setDataBits(7);
        port.setParity(c.parity);
        port.setOpen(true);
        termios tio{};
        ASSERT_EQ(::tcgetattr(pty.masterFd(), &tio), 0);
        EXPECT_EQ(tio.c_cflag & (PARODD | CMSPAR), c.bits) << int(c.parity);

        // A change while the port is open takes effect at once.
        port.setParity(SerialParity::Mark);
        ASSERT_EQ(::tcgetattr(pty.masterFd(), &tio), 0);
        EXPECT_EQ(tio.c_cflag & (PARODD | CMSPAR), tcflag_t(PARODD | CMSPAR)) << int(c.parity);
    }
}

QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + seed) & 0xFF);
    return bytes;
}

// A port open on a pseudo-terminal whose master side the test reads and writes.
struct PortOnPty
{
    Pty pty;
    ComPort port;

    bool open()
    {
        if (!pty.open())
            return false;
        port.setDevicePath(pty.slavePath());
        port.setOpen(true);
        return port.Open();
    }
};

TEST(ComPortIo, ABlockLongerThanTheDriverTakesLeavesWholeAndInOrder)
{
    PortOnPty line;
    ASSERT_TRUE(line.open());
    Pty &pty = line.pty;
    ComPort &port = line.port;

    // Two blocks, each larger than the pseudo-terminal holds: the rest of the first is
    // queued in the port, and the second must queue behind it.
    const QByteArray first = pattern(40000, 1);
    const QByteArray second = pattern(30000, 5);
    port.PutBlock(first);
    port.PutBlock(second);
    EXPECT_GT(port.OutBuffUsed(), 0);

    QByteArray received;
    while (received.size() < first.size() + second.size()) {
        port.WaitForOutputDrained(5);
        pollfd fd{pty.masterFd(), POLLIN, 0};
        if (::poll(&fd, 1, 50) <= 0)
            continue;
        char chunk[4096];
        const ssize_t n = ::read(pty.masterFd(), chunk, sizeof chunk);
        ASSERT_GT(n, 0);
        received.append(chunk, n);
    }
    EXPECT_TRUE(received == first + second);
    EXPECT_EQ(port.OutBuffUsed(), 0);
    EXPECT_TRUE(port.Open());
}

TEST(ComPortIo, InputTheEventLoopTookComesBeforeLaterInputAndNoneIsLost)
{
    PortOnPty line;
    ASSERT_TRUE(line.open());
    Pty &pty = line.pty;
    ComPort &port = line.port;

    auto send = [&](const QByteArray &bytes) {
        ASSERT_EQ(::write(pty.masterFd(), bytes.constData(), std::size_t(bytes.size())), bytes.size());
    };
    // Events processed while bytes wait let the port's own notifier read them.
    send("abc");
    ASSERT_TRUE(port.WaitForInput(500) || port.InBuffUsed() > 0);
    port.FlushInBuffer();
    send("first-");
    ::usleep(20000);
    QCoreApplication::processEvents();
    send("second");
    ::usleep(20000);
    EXPECT_EQ(port.GetBlock(100), QByteArray("first-second"));

    // Nothing waiting: no bytes and the port stays open; a later byte is still read.
    EXPECT_EQ(port.InBuffUsed(), 0);
    EXPECT_FALSE(port.WaitForInput(10));
    EXPECT_TRUE(port.Open());
    send("z");
    EXPECT_TRUE(port.WaitForInput(500));
    EXPECT_EQ(port.GetChar(), quint8('z'));
}

} // namespace
