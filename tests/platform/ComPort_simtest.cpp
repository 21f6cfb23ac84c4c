// The parity a port is opened with reaches the device. A pseudo-terminal keeps the odd
// and mark/space bits of its settings like a serial port, though its driver always
// reports 8 data bits and no parity enable.

#include "Pty.h"

#include "platform/ComPort.h"

#include <termios.h>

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

} // namespace
