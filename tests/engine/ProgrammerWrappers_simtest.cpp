// The one-request command wrappers against the simulator: what reaches the programmer,
// how its reply is read, and a programmer that goes away mid-exchange.

#include "ProgrammerRig.h"

#include "link/ProtocolConstants.h"
#include "engine/ProgrammerOps.h"

#include <chrono>
#include <functional>
#include <thread>

namespace {

using WrappersSim = ProgrammerRig;

// Each step is one command with one piece of data. Steps that take a value send it as a single
// byte, and the automatic ones send the two guard bytes instead. Up and down share a command
// number and differ only in the data: 0xFF for up and 0x01 for down.
TEST_F(WrappersSim, CalibrationStepsCarryTheirData)
{
    struct Case
    {
        const char *name;
        std::function<bool(TBrixScript &)> call;
        quint8 command;
        QByteArray data;
    };
    const QByteArray guard("\xA5\x5A", 2);
    // Ties the literal bytes to the protocol constants, so a change of the guard stops the test
    // here and not in the rows that use it.
    ASSERT_EQ(quint8(guard[0]), Protocol::ResetGuard0);
    ASSERT_EQ(quint8(guard[1]), Protocol::ResetGuard1);
    const Case cases[] = {
        {"SetupPSUCalib", [](TBrixScript &e) { return e.programmer().SetupPSUCalib(0, 0x33); }, 62, "\x33"},
        {"AdjustPSUValue up", [](TBrixScript &e) { return e.programmer().AdjustPSUValue(0, true); }, 63, "\xFF"},
        {"AdjustPSUValue down", [](TBrixScript &e) { return e.programmer().AdjustPSUValue(0, false); }, 63, "\x01"},
        {"AutoCalibratePSU", [](TBrixScript &e) { return e.programmer().AutoCalibratePSU(0); }, 64, guard},
        {"StoreCalib", [](TBrixScript &e) { return e.programmer().StoreCalib(0, 0x44); }, 65, "\x44"},
        {"SetupVppCalib", [](TBrixScript &e) { return e.programmer().SetupVppCalib(0, 0x55); }, 66, "\x55"},
        {"AdjustVppValue", [](TBrixScript &e) { return e.programmer().AdjustVppValue(0, true); }, 67, "\xFF"},
        {"AutoCalibrateVpp", [](TBrixScript &e) { return e.programmer().AutoCalibrateVpp(0); }, 68, guard},
        {"StoreVppCalib", [](TBrixScript &e) { return e.programmer().StoreVppCalib(0, 0x66); }, 69, "\x66"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(c.call(engine)) << c.name;
        // The simulator keeps only the latest calibration command, so it has to be compared before
        // the next row runs.
        EXPECT_EQ(programmer(0).lastCalibCommand, c.command) << c.name;
        EXPECT_EQ(programmer(0).lastCalibData, c.data) << c.name;
    }
}

TEST_F(WrappersSim, ResetNeedsTheGuardAndASilentNodeFails)
{
    // A reset clears this error, so finding 0 afterwards shows that the command was carried out
    // and not merely acknowledged.
    program(0, [](SimProgrammer &p) { p.systemError = 9; });
    ASSERT_TRUE(engine.programmer().ResetBrix(0));
    EXPECT_EQ(programmer(0).systemError, 0);

    program(1, [](SimProgrammer &p) { p.faults.set(SimFault::Silent); });
    EXPECT_FALSE(engine.programmer().ResetBrix(1));
}

TEST_F(WrappersSim, EepromCellsAreWrittenAndReadAtTheirAddresses)
{
    ASSERT_TRUE(engine.programmer().WriteStartupProject(0, 0x1234));
    // The startup project is stored with its low byte first, so 0x1234 lies in the memory as 34
    // 12.
    EXPECT_EQ(programmer(0).eeprom.mid(0x0A, 2), QByteArray("\x34\x12", 2));

    QString message;
    ASSERT_TRUE(engine.programmer().WriteGlobalOverrides(0, 0x1234, message));
    EXPECT_EQ(message, "Written Global Override successfully");
    // The global override is stored the other way round, high byte first, so the same 0x1234 lies
    // as 12 34. The two cells must not share one conversion.
    EXPECT_EQ(programmer(0).eeprom.mid(0x690, 2), QByteArray("\x12\x34", 2));
    quint16 word = 0;
    ASSERT_TRUE(engine.programmer().ReadGlobalOverrides(0, word));
    EXPECT_EQ(word, 0x1234);

    ASSERT_TRUE(engine.programmer().SetMUXOptions(0, 0x5C));
    quint8 options = 0;
    ASSERT_TRUE(engine.programmer().GetMUXOptions(0, options));
    EXPECT_EQ(options, 0x5C);
    // Checked in the memory itself, because writing and reading back would also agree if both used
    // the same wrong address.
    EXPECT_EQ(quint8(programmer(0).eeprom[0x160]), 0x5C);
}

// Locked means that the cell holds 0xFF. Unlocking writes the first guard byte and not 0, and any
// other value reads as unlocked.
TEST_F(WrappersSim, KeypadLockReadsOnlyAllOnesAsLocked)
{
    bool locked = false;
    ASSERT_TRUE(engine.programmer().SetLockKeyPad(0, true));
    ASSERT_TRUE(engine.programmer().GetLockKeyPad(0, locked));
    EXPECT_TRUE(locked);

    ASSERT_TRUE(engine.programmer().SetLockKeyPad(0, false));
    EXPECT_EQ(quint8(programmer(0).eeprom[0x0E]), Protocol::ResetGuard0);
    ASSERT_TRUE(engine.programmer().GetLockKeyPad(0, locked));
    EXPECT_FALSE(locked);

    // One bit away from 0xFF, which is already enough to count as unlocked.
    program(0, [](SimProgrammer &p) { p.eeprom[0x0E] = char(0xFE); });
    // Set to true beforehand, so the false below has to be stored by the call.
    locked = true;
    ASSERT_TRUE(engine.programmer().GetLockKeyPad(0, locked));
    EXPECT_FALSE(locked);
}

TEST_F(WrappersSim, GroupIdIsSentAsAnAddressCharacter)
{
    // 11 does not fit in one decimal digit and 7 does, so both kinds of address character are
    // covered.
    ASSERT_TRUE(engine.programmer().StoreGID(0, 11));
    EXPECT_EQ(programmer(0).groupId, 11);
    ASSERT_TRUE(engine.programmer().StoreGID(0, 7));
    EXPECT_EQ(programmer(0).groupId, 7);
}

TEST_F(WrappersSim, MultiplexerChannelIsReadSetAndChecked)
{
    // A value that the programmer does not report, so the 0 must have been stored by the call.
    int selected = 9;
    ASSERT_TRUE(engine.programmer().GetMUXChannels(0, selected));
    EXPECT_EQ(selected, 0) << "0xFF, none chosen yet, reads as 0";

    // -1 in the frame means that no channel is chosen. The number of served requests is compared
    // because CheckMUXChannel gives no result that is looked at here.
    frames[0].SetCurrentMUXChannel(-1);
    const int before = bus.requestsServed();
    engine.programmer().CheckMUXChannel(0);
    EXPECT_EQ(bus.requestsServed(), before) << "no channel chosen: nothing is sent";

    frames[0].SetCurrentMUXChannel(3);
    engine.programmer().CheckMUXChannel(0);
    EXPECT_EQ(programmer(0).muxSelected, 3);
    ASSERT_TRUE(engine.programmer().GetMUXChannels(0, selected));
    EXPECT_EQ(selected, 3);
}

// The query reports two things: whether the programmer can switch at all, and which size is set.
// IsInternalFlashPageMode256 reduces them to one answer and says true when the mode cannot be
// switched or cannot be read.
TEST_F(WrappersSim, PageModeQueryAndSwitch)
{
    ASSERT_TRUE(engine.programmer().SetProgrammerPageMode(0, false));
    EXPECT_FALSE(programmer(0).pages256);
    bool capable = false;
    // Both outputs start as the opposite of what is expected, so a call that stored nothing would
    // be noticed.
    bool pages256 = true;
    ASSERT_TRUE(engine.programmer().GetProgrammerPageMode(0, capable, pages256));
    EXPECT_TRUE(capable);
    EXPECT_FALSE(pages256);
    EXPECT_FALSE(engine.programmer().IsInternalFlashPageMode256(0));

    ASSERT_TRUE(engine.programmer().SetProgrammerPageMode(0, true));
    EXPECT_TRUE(programmer(0).pages256);
    EXPECT_TRUE(engine.programmer().IsInternalFlashPageMode256(0));

    program(0, [](SimProgrammer &p) { p.pageModeCapable = false; });
    capable = true;
    ASSERT_TRUE(engine.programmer().GetProgrammerPageMode(0, capable, pages256));
    // A programmer that cannot switch is a valid answer and not a failed request, so the call
    // above returns true and the fact is told by this flag alone.
    EXPECT_FALSE(capable);
    EXPECT_TRUE(engine.programmer().IsInternalFlashPageMode256(0));
    EXPECT_EQ(coms.Attempts(), 2) << "the single attempt of the query is undone";

    program(1, [](SimProgrammer &p) { p.faults.set(SimFault::Silent); });
    EXPECT_TRUE(engine.programmer().IsInternalFlashPageMode256(1)) << "a silent programmer counts as 256-byte pages";
}

// The volts per count depend on both the model and the channel. For ptWren, 500 counts on channel
// 3 give 500 * 0.001 * 9.766 * 3.0 = 14.649 V, and 1000 counts on channel 0 give 9.766 V without
// the factor of 3. For ptHarrow100A the same 500 counts give 5.0 V.
TEST_F(WrappersSim, MeasurementsScaleByModel)
{
    program(0, [](SimProgrammer &p) {
        p.a2d[3] = 500;
        p.a2d[0] = 1000;
    });
    struct Case
    {
        int model;
        int adChannel;
        double volts;
    };
    const Case cases[] = {
        {ptWren, 3, 500 * 0.001 * 9.766 * 3.0},
        {ptHarrow100A, 3, 5.0},
        {ptWren, 0, 1000 * 0.001 * 9.766},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(engine.programmer().MeasureVoltage(0, c.model, c.adChannel, false), c.volts, 1e-9) << c.model;
    EXPECT_NEAR(engine.programmer().MeasureCurrent(0, false), 533.0, 1e-9);
    EXPECT_TRUE(engine.programmer().PortOpen) << "the measurements open the port first";
}

TEST_F(WrappersSim, ProgrammerThatVanishesMidExchangeFailsEveryWrapper)
{
    // Shows that the link works before it is cut, so the failures below are due to the vanished
    // line.
    ASSERT_TRUE(engine.programmer().ResetBrix(0));
    // With a single attempt the request is not sent again after the line has gone.
    coms.SetAttempts(1);
    // The line goes away while the request is in flight, before its reply leaves.
    program(0, [](SimProgrammer &p) { p.faults.setReplyDelayMs(50); });
    // The cut needs a thread of its own, because the request below blocks this one. It comes after
    // 20 ms, well inside the 50 ms for which the reply is held back.
    std::thread vanisher([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        bus.vanish();
    });
    quint16 word = 0x7777;
    EXPECT_FALSE(engine.programmer().ReadGlobalOverrides(0, word));
    // The thread uses the bus by reference, so it must have ended before the test goes on and the
    // bus is torn down.
    vanisher.join();
    EXPECT_EQ(word, 0x7777) << "nothing is stored from a failed request";

    QString message;
    // From here on the line is already gone when the request starts, which is a different case
    // from losing it halfway.
    EXPECT_FALSE(engine.programmer().WriteGlobalOverrides(0, 1, message));
    EXPECT_FALSE(message.isEmpty());
    int selected = 5;
    EXPECT_FALSE(engine.programmer().GetMUXChannels(0, selected));
    EXPECT_EQ(selected, 5);
    // The answer on failure is true, the same as for a silent programmer, so callers cannot detect
    // a lost line with this method.
    EXPECT_TRUE(engine.programmer().IsInternalFlashPageMode256(0));
}

} // namespace
