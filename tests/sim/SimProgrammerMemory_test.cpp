// The simulated target memories and the commands that write them: the address pointer and
// its units, split, fast and polled blocks, and the faults a write can meet.

#include "SimProgrammer.h"

#include "common/QtPrinters.h"
#include "link/ProtocolConstants.h"

#include <gtest/gtest.h>

namespace {

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// These are bare reply contents as handle() returns them; address, STX, ETX and checksum are added
// by SimFrame::encodeReply.
const QByteArray ack = bytes({Protocol::ACK});
const QByteArray nak = bytes({Protocol::NAK});

// Hands the request straight to the programmer, past the frame decoder, under its own address. An
// empty optional means that no answer was given, which is not the same as a NAK; compared with ack
// or nak it is unequal to both.
std::optional<QByteArray> send(SimProgrammer &p, std::uint8_t command, const QByteArray &data = {})
{
    SimFrame::Request r;
    r.address = p.address();
    r.command = command;
    r.data = data;
    return p.handle(r);
}

// Bytes counting up from the given start and wrapping after 0xFF. pattern(64, 65) carries on where
// pattern(64) ends, so two blocks written one after the other can be compared with a single
// pattern(128).
QByteArray pattern(int size, int from = 1)
{
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i)
        out[i] = char(from + i);
    return out;
}

// The 106 configuration bytes of LOAD_CONFIG (image bytes 32 to 137) for a device.
QByteArray configuration(int family, int flashWords, int eepromPage)
{
    QByteArray config(106, '\0');
    // The indexes are image positions less the 32 bytes that are not sent: the family lands at 20,
    // the flash words at 52 and the EEPROM page at 53.
    config[52 - 32] = char(family);
    config[84 - 32] = char(flashWords);
    config[85 - 32] = char(eepromPage);
    return config;
}

TEST(SimMemory, HoldsWhatWasWrittenAndItsErasedValueElsewhere)
{
    SimMemory flash;
    SimMemory ram(0x00);
    EXPECT_EQ(flash.read(0x12345678, 4), QByteArray(4, char(0xFF)));
    EXPECT_EQ(ram.read(0, 4), QByteArray(4, '\0'));
    const QByteArray data = pattern(6000);
    flash.write(0xFFE, data); // across two page boundaries
    EXPECT_EQ(flash.read(0xFFE, 6000), data);
    EXPECT_EQ(flash.read(0xFFC, 3), bytes({0xFF, 0xFF, 0x01}));
    EXPECT_EQ(flash.at(0xFFE + 5999), std::uint8_t(data.back()));
    EXPECT_EQ(flash.at(0xFFE + 6000), 0xFF);
    // The 6000 bytes from 0xFFE end at 0x276D and so touch the pages at 0, 0x1000 and 0x2000. The
    // earlier read at 0x12345678 must not have created a page.
    EXPECT_EQ(flash.pagesHeld(), 3u);
}

// Flash size is given in words of two bytes, so 32 gives a unit of 64. An EEPROM page of 4 gives 4
// for family 7 but 8 for family 27. A size of zero gives 1, and family 25 gives 1 whatever the
// sizes say. With 0x01 in the extra bytes the flash unit is 512 instead of 64.
TEST(SimProgrammerMemory, UnitsComeFromTheLoadedConfiguration)
{
    struct Case
    {
        QByteArray config;
        QByteArray extra;
        int flash;
        int eeprom;
    };
    QByteArray largePages(48, '\0');
    largePages[1] = 0x01;
    const Case cases[] = {
        {configuration(7, 32, 4), {}, 64, 4},   {configuration(7, 0, 0), {}, 1, 1},
        {configuration(27, 64, 4), {}, 128, 8}, {configuration(7, 32, 1), largePages, 512, 1},
        {configuration(25, 128, 8), {}, 1, 1},
    };
    for (const Case &c : cases) {
        SimProgrammer p;
        ASSERT_EQ(send(p, SimCommand::LoadConfig, c.config), ack);
        p.extraConfig = c.extra;
        EXPECT_EQ(p.flashUnit(), c.flash) << int(c.config[20]);
        EXPECT_EQ(p.eepromUnit(), c.eeprom) << int(c.config[20]);
    }
    // The test units work without a loaded configuration, and a unit of 0 still comes out as 1.
    SimProgrammer p;
    p.testFlashUnit = 256;
    p.testEepromUnit = 0;
    EXPECT_EQ(p.flashUnit(), 256);
    EXPECT_EQ(p.eepromUnit(), 1);
}

// The pointer counts units, high byte first: 0x0800 with a unit of 2 is byte 0x1000. A block of 64
// bytes moves it by 32, to 0x820, so the fast block starts at byte 0x1040 and joins up with the
// first.
TEST(SimProgrammerMemory, BlocksLandAtThePointerInUnitsAndMoveItOn)
{
    SimProgrammer p;
    p.testFlashUnit = 2;
    p.testEepromUnit = 4;
    ASSERT_EQ(send(p, SimCommand::NmbSetAddress, bytes({0x08, 0x00})), ack);
    EXPECT_EQ(p.addressPointer, 0x800u);
    ASSERT_EQ(send(p, SimCommand::NmbFlashWrite, pattern(64)), ack);
    EXPECT_EQ(p.addressPointer, 0x820u);
    ASSERT_EQ(send(p, SimCommand::FastNmbFlashWrite, pattern(64, 65)), ack);
    EXPECT_EQ(p.targetFlash.read(0x1000, 128), pattern(128));

    ASSERT_EQ(send(p, SimCommand::NmbSetAddress, bytes({0x00, 0x10})), ack);
    ASSERT_EQ(send(p, SimCommand::NmbEepromWrite, pattern(8)), ack);
    ASSERT_EQ(send(p, SimCommand::FastNmbEepromWrite, pattern(8, 9)), ack);
    // Pointer 0x10 with a unit of 4 is byte 0x40; the first 8 bytes move it by 2, so the second
    // block starts at 0x48.
    EXPECT_EQ(p.targetEeprom.read(0x40, 16), pattern(16));
    ASSERT_EQ(send(p, SimCommand::NmbSetAddress, bytes({0x00, 0x01})), ack);
    ASSERT_EQ(send(p, SimCommand::WriteTargetRam, pattern(4)), ack);
    EXPECT_EQ(p.targetRam.read(0, 8), bytes({0, 0, 0, 0, 1, 2, 3, 4})) << "RAM is aligned like the second memory";
    EXPECT_EQ(p.targetFlash.read(0, 4), QByteArray(4, char(0xFF)));
    // Two flash, two EEPROM and one RAM block; setting the address does not count.
    EXPECT_EQ(p.blockWrites, 5);
}

// A pointer of the wrong length gets no answer at all, not a NAK, and leaves BadLength behind. For
// family 25 the four bytes 00 01 00 00 make 0x10000, one past what two bytes can hold, while a
// single byte is still refused.
TEST(SimProgrammerMemory, FourBytePointerOnlyOnZWaveDevices)
{
    SimProgrammer p;
    EXPECT_FALSE(send(p, SimCommand::NmbSetAddress, bytes({0x00, 0x01, 0x00, 0x00})));
    EXPECT_EQ(p.commsError, SimCommsError::BadLength);
    p.testFamily = 25;
    ASSERT_EQ(send(p, SimCommand::NmbSetAddress, bytes({0x00, 0x01, 0x00, 0x00})), ack);
    ASSERT_EQ(send(p, SimCommand::NmbFlashWrite, pattern(16)), ack);
    EXPECT_EQ(p.targetFlash.read(0x10000, 16), pattern(16));
    EXPECT_FALSE(send(p, SimCommand::NmbSetAddress, bytes({0x01})));
}

// Pointer 2 with a unit of 512 is byte 0x400. The two halves together fill one unit, so the
// pointer moves by 1 and one block is counted. They start with 1 and 0, so halves in the wrong
// order would show.
TEST(SimProgrammerMemory, SplitBlockIsWrittenWholeWithItsUpperHalf)
{
    SimProgrammer p;
    p.testFlashUnit = 512;
    ASSERT_EQ(send(p, SimCommand::NmbSetAddress, bytes({0x00, 0x02})), ack);
    ASSERT_EQ(send(p, SimCommand::LoadLowerPagePreFlashWrite, pattern(256)), ack);
    EXPECT_EQ(p.targetFlash.read(0x400, 1), bytes({0xFF})) << "nothing is written by the lower half alone";
    ASSERT_EQ(send(p, SimCommand::NmbFlashWrite, pattern(256, 0)), ack);
    EXPECT_EQ(p.targetFlash.read(0x400, 512), pattern(256) + pattern(256, 0));
    EXPECT_EQ(p.addressPointer, 3u);
    EXPECT_EQ(p.blockWrites, 1);
}

TEST(SimProgrammerMemory, PolledWriteIsBusyForSomePollsThenBackInNimbusMode)
{
    SimProgrammer p;
    p.systemState = SimState::NimbusMode;
    p.polledWritePolls = 2;
    ASSERT_EQ(send(p, SimCommand::NmbPolledFlashWrite, pattern(64)), ack);
    // Every call sends a real SYSTEM_STATUS and so uses up one of the busy polls; an extra call,
    // even for a message, would shift the expectations below. Byte 2 of the reply is the state,
    // byte 1 the error.
    auto state = [&p] { return std::uint8_t(send(p, SimCommand::SystemStatus)->at(2)); };
    EXPECT_EQ(state(), SimState::ProgrammingFlash);
    EXPECT_EQ(state(), SimState::ProgrammingFlash);
    EXPECT_EQ(state(), SimState::NimbusMode);
    EXPECT_EQ(p.targetFlash.read(0, 64), pattern(64));

    // The write is still answered with ACK, as its outcome is not known by then; the error is read
    // from the status that ends the busy phase.
    p.polledWriteError = 9;
    ASSERT_EQ(send(p, SimCommand::NmbPolledEepromWrite, pattern(8)), ack);
    EXPECT_EQ(state(), SimState::ProgrammingEeprom);
    EXPECT_EQ(state(), SimState::ProgrammingEeprom);
    const QByteArray status = *send(p, SimCommand::SystemStatus);
    EXPECT_EQ(std::uint8_t(status[1]), 9);
    EXPECT_EQ(std::uint8_t(status[2]), SimState::NimbusMode);
}

TEST(SimProgrammerMemory, WritesMeetTheirFaults)
{
    SimProgrammer p;
    p.testFlashUnit = 1;
    p.protectedRanges.push_back({SimProgrammer::Memory::Flash, 0x100, 0x200});
    ASSERT_EQ(send(p, SimCommand::NmbSetAddress, bytes({0x00, 0xF0})), ack);
    // With a unit of 1 the block would cover 0xF0 to 0x10F. It is refused as a whole, so even the
    // 16 bytes before the protected range stay erased.
    EXPECT_EQ(send(p, SimCommand::NmbFlashWrite, pattern(32)), nak);
    EXPECT_EQ(p.targetFlash.read(0xF0, 32), QByteArray(32, char(0xFF)));
    EXPECT_EQ(p.addressPointer, 0xF0u) << "a refused block leaves the pointer";
    EXPECT_EQ(p.refusedWrites, 1);
    EXPECT_EQ(send(p, SimCommand::NmbFlashWrite, pattern(16)), ack) << "up to the protected range";

    // The count starts when the fault is set, so the two flash writes above do not matter and the
    // second one from here fails. With true the command is answered with NAK, with false it gets
    // no answer.
    p.failNthCommand(SimCommand::NmbFlashWrite, 2, true);
    p.failNthCommand(SimCommand::NmbEepromWrite, 1, false);
    ASSERT_EQ(send(p, SimCommand::NmbSetAddress, bytes({0x10, 0x00})), ack);
    EXPECT_EQ(send(p, SimCommand::NmbFlashWrite, pattern(4)), ack);
    EXPECT_EQ(send(p, SimCommand::NmbFlashWrite, pattern(4)), nak);
    // The refused block did not move the pointer, so this one lands at 0x1004, right behind the
    // first four bytes.
    EXPECT_EQ(send(p, SimCommand::NmbFlashWrite, pattern(4, 5)), ack);
    EXPECT_EQ(p.targetFlash.read(0x1000, 8), pattern(8)) << "the refused block was not written";
    EXPECT_FALSE(send(p, SimCommand::NmbEepromWrite, pattern(4)));
    EXPECT_EQ(send(p, SimCommand::NmbEepromWrite, pattern(4)), ack);

    // A NAK on the wire: the command is carried out, its answer is lost.
    p.faults.set(SimFault::Nak, 1);
    const auto wire = p.faults.shapeReply(p.address(), ack);
    ASSERT_TRUE(wire);
    EXPECT_EQ(*wire, SimFrame::encodeReply(p.address(), nak));
    // The fault was set for one reply, so the next goes out unchanged.
    EXPECT_EQ(*p.faults.shapeReply(p.address(), ack), SimFrame::encodeReply(p.address(), ack));
}

// The delay belongs to the command handled last, so it has to be read after each send; a status
// request brings it back to 0.
TEST(SimProgrammerMemory, FastWritesWaitLessForTheirPage)
{
    SimProgrammer p;
    p.programDelayUs = 4000;
    p.fastProgramDelayUs = 500;
    send(p, SimCommand::NmbFlashWrite, pattern(8));
    EXPECT_EQ(p.replyDelayUs(), 4000);
    send(p, SimCommand::FastNmbFlashWrite, pattern(8));
    EXPECT_EQ(p.replyDelayUs(), 500);
    send(p, SimCommand::SystemStatus);
    EXPECT_EQ(p.replyDelayUs(), 0);
}

} // namespace
