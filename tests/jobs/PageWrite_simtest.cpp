// The page write loop against simulated programmers on a pseudo-terminal, through the real
// link: every way of writing an image reaches the target memory byte for byte, and a
// refused block is written again.

#include "jobs/ProgrammingData.h"

#include "engine/PellState.h"
#include "engine/ProgrammerOps.h"
#include "link/ProtocolConstants.h"

#include "SimBus.h"

#include "TransferTestSupport.h"
#include "common/QtPrinters.h"
#include "common/SimBusPort.h"
#include "common/TestEngine.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// Writes go straight to ProgrammingData from a buffer the test fills, so the IMAGE.HEX named in
// the script lines is never created here. WritePages starts a write and, if it is polled, leaves a
// WAIT line in the channel's script, which ContinueWrite takes up after each status request.
class PageWriteSim : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (int node = 0; node < 2; ++node) {
            bus.addProgrammer(node);
            bus.edit(node, [](SimProgrammer &p) { p.systemState = SimState::NimbusMode; });
            frames[std::size_t(node)].SetAddressNode(node);
            engine.ChannelFrames[std::size_t(node)] = &frames[std::size_t(node)];
            engine.ScriptLines[std::size_t(node)] = {QStringLiteral("NMBFLASHWRITE 0 -1 FILE #IMAGE.HEX#")};
        }
        // The link starts with a time-out of 200 and 3 attempts, the values the refused-block test
        // expects to find again after its writes. If the start fails, the test body is skipped,
        // but TearDown still runs.
        ASSERT_TRUE(startBusFor(bus, engine, 200, 3));
        engine.AutoProgram = true;
    }
    void TearDown() override { stopBusFor(bus, engine); }

    PageWrite prepare(int channel, int command, const QByteArray &image, int start, int unit)
    {
        // CreateWriteBuffer has to come first, since the copy below does no bounds check of its
        // own and relies on the buffer holding the whole image. The check is an EXPECT because an
        // ASSERT cannot be used in a function that returns a value.
        QString error;
        EXPECT_TRUE(data.CreateWriteBuffer(channel, int(image.size()), error));
        std::copy(image.begin(), image.end(), engine.WriteBuffer[std::size_t(channel)].begin());
        PageWrite w;
        w.channel = channel;
        w.command = command;
        w.start = start;
        w.length = int(image.size());
        w.lineStart = start;
        w.lineLength = w.length;
        w.unit = unit;
        // Set for every write, so that engine.FastWrite is what turns fast writing on or off in a
        // case.
        w.fastAllowed = true;
        return w;
    }

    // Runs the write and, while it is polled, the ticks that continue it.
    bool write(const PageWrite &w, QString &message)
    {
        bool wait = false;
        bool ok = data.WritePages(w, message, wait);
        // A plain command can also turn into a polled write, as the two-channel case does, so the
        // continuation is chosen by the kind of memory and not by whether the command itself was
        // polled.
        const int polled = w.command == WireCommand::NmbEepromWrite || w.command == WireCommand::NmbPolledEepromWrite
                               ? WireCommand::NmbPolledEepromWrite
                               : WireCommand::NmbPolledFlashWrite;
        // The limit keeps a write that never finishes from hanging the test: wait is then still
        // true and the result is false.
        for (int tick = 0; ok && wait && tick < 200; ++tick) {
            // The continuation judges the block by the last status received, so the status is
            // asked for before each call. The script line is read afresh as well, because the
            // write keeps its progress there.
            engine.programmer().GetSystemStatus(w.channel, 1, false);
            wait = false;
            const QString line = engine.ScriptLines[std::size_t(w.channel)][0].toUpper();
            ok = data.ContinueWrite(polled, w.channel, line, message, wait);
        }
        return ok && !wait;
    }

    SimBus bus;
    TestEngine engine;
    std::array<PellState, 2> frames;
    // Bound to the engine above, so it must stay declared after it.
    ProgrammingData &data = ProgrammingData::of(engine);
};

TEST_F(PageWriteSim, EveryWayOfWritingReachesTheTarget)
{
    struct Case
    {
        const char *name;
        int command;
        int family;
        int unit;
        bool fast;
        int channels;
        int start;
        int length;
        SimProgrammer::Memory memory;
    };
    using M = SimProgrammer::Memory;
    // Several lengths are no multiple of the block, so the last one goes out in part: 3000 bytes
    // are 11 pages of 256 and 184 over, and 1124 are two pages of 512 and 100 over. The Z-Wave
    // flash case runs from 0x1F7C0 to 0x1FFF4, wholly above what 16 bits can address. No case
    // starts at 0, because the check on the byte before the start would wrap round.
    const Case cases[] = {
        {"plain flash, 256-byte pages", WireCommand::NmbFlashWrite, 7, 256, false, 1, 0x1000, 3000, M::Flash},
        {"fast flash, 64-byte blocks", WireCommand::NmbFlashWrite, 7, 2, true, 1, 0x200, 1000, M::Flash},
        {"fast second memory", WireCommand::NmbEepromWrite, 7, 1, true, 1, 0x20, 300, M::Second},
        {"split 512-byte pages", WireCommand::NmbFlashWrite, 7, 512, false, 1, 0x400, 1124, M::Flash},
        {"Z-Wave flash above 64 KiB", WireCommand::NmbFlashWrite, 25, 1, true, 1, 0x1F7C0, 2100, M::Flash},
        {"Z-Wave NVR", WireCommand::NmbEepromWrite, 25, 1, false, 1, 0x10, 300, M::Second},
        {"target RAM", WireCommand::WriteTargetRam, 7, 1, true, 1, 0x80, 200, M::Ram},
        {"polled flash on two channels", WireCommand::NmbFlashWrite, 7, 64, true, 2, 0x800, 400, M::Flash},
        {"polled second memory", WireCommand::NmbPolledEepromWrite, 7, 4, false, 1, 0x40, 100, M::Second},
    };
    quint32 seed = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both units are set, so the case's unit holds whichever memory it writes. The erase and
        // the new seed for each case keep data left by an earlier one from passing as a good
        // write.
        bus.edit(0, [&](SimProgrammer &p) {
            p.testFamily = c.family;
            p.testFlashUnit = c.unit;
            p.testEepromUnit = c.unit;
            p.targetFlash.erase();
            p.targetEeprom.erase();
            p.targetRam.erase();
        });
        // The channel's family has to agree with the one just given to the simulated target.
        frames[0].MicroType = QChar(c.family);
        engine.FastWrite = c.fast;
        engine.iNumBrix = c.channels;
        const QByteArray image = randomImage(c.length, ++seed, false);
        QString message;
        ASSERT_TRUE(write(prepare(0, c.command, image, c.start, c.unit), message)) << message.toStdString();
        EXPECT_TRUE(message.startsWith(QStringLiteral("\nProgramming Statistics\nProgrammed pages:\t")))
            << message.toStdString();
        SimProgrammer p = bus.programmer(0);
        EXPECT_EQ(p.memory(c.memory).read(std::uint32_t(c.start), c.length), image);
        EXPECT_EQ(p.memory(c.memory).at(std::uint32_t(c.start - 1)), p.memory(c.memory).erasedValue());
    }
}

// The 640 bytes travel as ten blocks of 64. Two requests are refused and repeated, yet blockWrites
// ends at 10, so it counts only blocks that were carried out.
TEST_F(PageWriteSim, RefusedBlocksAreWrittenAgainAndProtectedOnesFailTheWrite)
{
    bus.edit(0, [](SimProgrammer &p) {
        p.testFlashUnit = 1;
        p.failNthCommand(SimCommand::NmbFlashWrite, 3, true);
        p.failNthCommand(SimCommand::NmbFlashWrite, 5, true);
    });
    const QByteArray image = randomImage(640, 7);
    QString message;
    ASSERT_TRUE(write(prepare(0, WireCommand::NmbFlashWrite, image, 0, 1), message)) << message.toStdString();
    SimProgrammer p = bus.programmer(0);
    EXPECT_EQ(p.targetFlash.read(0, 640), image);
    EXPECT_EQ(p.blockWrites, 10);
    EXPECT_EQ(engine.Coms.Attempts(), 3);

    // The protected range begins at 0x100, the start of the fifth 64-byte block. That block is
    // refused on all three attempts and the write ends there, which leaves refusedWrites at 3; the
    // two refusals forced earlier are not in that count.
    bus.edit(0, [](SimProgrammer &p) { p.protectedRanges.push_back({SimProgrammer::Memory::Flash, 0x100, 0x140}); });
    PageWrite w = prepare(0, WireCommand::NmbFlashWrite, randomImage(640, 8), 0, 1);
    w.errorText = QStringLiteral("Boot block\n");
    EXPECT_FALSE(write(w, message));
    EXPECT_EQ(message, QStringLiteral("Boot block\nFailed to write data to target FLASH memory.%DIAGNOSTICS%"));
    EXPECT_EQ(bus.programmer(0).refusedWrites, 3) << "each of the three tries";
    // The write must leave the link's attempts and time-out as SetUp gave them, after a failure as
    // well as after a success.
    EXPECT_EQ(engine.Coms.Attempts(), 3);
    EXPECT_EQ(engine.Coms.Timeout(), 200);
}

TEST_F(PageWriteSim, PolledWriteWaitsWhileTheProgrammerWritesAndFailsWhenItWasReset)
{
    // The programmer after a reset or a power cycle: dormant, or waiting for a unit.
    for (const std::uint8_t resetState : {SimState::Dormant, SimState::Waiting}) {
        SCOPED_TRACE(int(resetState));
        // The previous round left the programmer in its reset state, so each round first puts it
        // back in NimbusMode. Two polls of writing make sure the first status request still finds
        // the block in progress.
        bus.edit(0, [](SimProgrammer &p) {
            p.systemState = SimState::NimbusMode;
            p.systemError = 0;
            p.testFlashUnit = 1;
            p.polledWritePolls = 2;
        });
        engine.iNumBrix = 1;
        bool wait = false;
        QString message;
        ASSERT_TRUE(data.WritePages(prepare(0, WireCommand::NmbPolledFlashWrite, randomImage(600, 31), 0, 1),
                                    message, wait));
        ASSERT_TRUE(wait);
        const QString line = engine.ScriptLines[0][0].toUpper();
        ASSERT_TRUE(line.startsWith(QLatin1String("NMBPOLLEDFLASHWRITE WAIT "))) << line.toStdString();

        // The block is still being written: the continuation waits.
        engine.programmer().GetSystemStatus(0, 1, false);
        wait = false;
        EXPECT_TRUE(data.ContinueWrite(WireCommand::NmbPolledFlashWrite, 0, line, message, wait));
        EXPECT_TRUE(wait);

        // The block no longer counts as being written, so only the system state can tell the
        // continuation that the write was lost. Taking that for a finished block would send the
        // next part of the 600 bytes.
        bus.edit(0, [&](SimProgrammer &p) {
            p.polledWritePolls = 0;
            p.systemState = resetState;
        });
        const int writesBefore = bus.programmer(0).blockWrites;
        engine.programmer().GetSystemStatus(0, 1, false);
        wait = false;
        EXPECT_FALSE(data.ContinueWrite(WireCommand::NmbPolledFlashWrite, 0, line, message, wait));
        EXPECT_FALSE(wait);
        EXPECT_EQ(message, QStringLiteral("NMB Polled FLASH Write Fail"));
        EXPECT_EQ(bus.programmer(0).blockWrites, writesBefore) << "nothing more is sent to a programmer that lost the write";
    }
}

} // namespace
