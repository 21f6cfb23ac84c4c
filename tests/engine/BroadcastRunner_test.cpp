// The broadcast runner over four simulated programmers: lockstep stepping, what goes to the
// broadcast address and what to each channel, waits, and the new cycle.

#include "common/SimulatedBus.h"

#include "common/QtPrinters.h"
#include "common/TestEngine.h"
#include "link/ProtocolConstants.h"
#include "platform/Clock.h"
#include "engine/BrixScript.h"
#include "engine/PellState.h"

#include <array>

#include <gtest/gtest.h>

namespace {

constexpr int Channels = 4;

// One engine with four frames on a simulated bus and no database set up. A test loads channel 0's
// script, calls ProcessBroadcastScriptFile once per tick and compares line positions, frames and
// bus requests.
class BroadcastRunner : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bus.attachChannels(engine, frames);
        engine.NoDialogs = true;
        engine.AutoProgram = true;
        engine.DoBroadcastIfPossible = true;
    }

    void load(const QStringList &lines)
    {
        engine.ScriptLines[0] = lines;
        engine.CurrentLine[0] = 0;
    }

    // Replaces a command's handler with one that records who it ran for and at which address.
    void spy(int code, bool wait = false)
    {
        // The real handler is replaced, so the command itself sends nothing. With wait set, the
        // line is held on every call and stays current for as long as the spy is in place.
        engine.Commands().setHandler(code, [this, wait](CommandContext &ctx) {
            dispatched << qMakePair(ctx.channel, ctx.address);
            ctx.wait = wait;
            return true;
        });
    }

    FakeClock clock;
    Clock::ScopedSource clockScope{&clock};
    SimulatedBus bus;
    // Declared after the clock and the bus, so it is destroyed before them.
    TestEngine engine;
    std::array<PellState, Channels> frames;
    // Pairs of channel and address: '0' to '3' are the programmers' own addresses, ';' is the
    // broadcast address.
    QList<QPair<int, char>> dispatched;
};

} // namespace

TEST_F(BroadcastRunner, CommentsAdvanceAllChannelsOneLinePerPass)
{
    const QStringList script{";first", "Lbl", ":label", ";last"};
    load(script);
    QStringList seen;
    engine.OnScriptProcess = [&](int ch) {
        // The entry reads channel@line:text, such as "2@1:Lbl". The event comes before the channel
        // moves on, so the index is that of the line being run.
        seen << QStringLiteral("%1@%2:%3").arg(ch).arg(engine.CurrentLine[ch]).arg(engine.CurrentLineText[ch]);
    };
    QStringList restarted;
    engine.OnScriptMessage = [&](int ch, const QString &m) { restarted << QString::number(ch) + m; };

    EXPECT_TRUE(engine.ProcessBroadcastScriptFile());

    QStringList expected;
    for (int line = 0; line < script.size(); ++line)
        for (int ch = 0; ch < Channels; ++ch)
            expected << QStringLiteral("%1@%2:%3").arg(ch).arg(line).arg(script.at(line));
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(restarted, (QStringList{"0Restart Script", "1Restart Script", "2Restart Script", "3Restart Script"}));
    for (int ch = 0; ch < Channels; ++ch) {
        EXPECT_EQ(engine.CurrentLine[ch], script.size()) << ch;
        EXPECT_EQ(engine.ScriptLines[ch], script) << "each channel holds a copy of channel 0's script";
    }
    // Comments, labels and text that only names a label are stepped over without a request.
    EXPECT_TRUE(bus.requests.isEmpty());
}

TEST_F(BroadcastRunner, BroadcastableLinesGoOnceToTheBroadcastAddress)
{
    // The code has to be the one the line resolves to, otherwise the spy is not called and the
    // list stays empty. CRC appears twice to show the mode deciding, and Wait twice to show its
    // argument deciding.
    struct Case
    {
        const char *line;
        int code;
        bool broadcastMode;
        QList<QPair<int, char>> expected;
    };
    const QList<QPair<int, char>> each{{0, '0'}, {1, '1'}, {2, '2'}, {3, '3'}};
    const Case cases[] = {
        {"CRC 1234", 4012, true, {{0, ';'}}},
        {"CRC 1234", 4012, false, each},
        {"TargetAutoProg 2", 21, true, {{0, ';'}}},
        {"Wait State=WaitDisconnection", 4001, true, {{0, ';'}}},
        {"Wait Delay", 4001, true, each},
        {"ResetBrix", 0, true, each}, // never broadcast, though its status is checked
        {"TimeReset", 27, true, each},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // Engine and spies carry over from case to case, so the previous case's entries have to go
        // first.
        dispatched.clear();
        spy(c.code);
        engine.DoBroadcastIfPossible = c.broadcastMode;
        load({QString::fromLatin1(c.line)});
        EXPECT_TRUE(engine.ProcessBroadcastScriptFile());
        EXPECT_EQ(dispatched, c.expected);
        // All four positions move on even where a single dispatch for channel 0 served the whole
        // station.
        for (int ch = 0; ch < Channels; ++ch)
            EXPECT_EQ(engine.CurrentLine[ch], 1);
    }
}

TEST_F(BroadcastRunner, BroadcastLoadConfigReachesEveryProgrammerAndChecksEach)
{
    load({"LoadConfig 2"});
    QList<int> scanned;
    engine.OnChannelScan = [&](int ch) { scanned << ch; };
    EXPECT_TRUE(engine.ProcessBroadcastScriptFile());

    EXPECT_EQ(bus.count(Protocol::BroadcastAddress, WireCommand::LoadConfig), 1);
    for (int ch = 0; ch < Channels; ++ch) {
        EXPECT_EQ(bus.programmer(ch).loadedPage, 2) << ch;
        EXPECT_EQ(bus.count(Protocol::nodeAddress(ch), WireCommand::LoadConfig), 0) << ch;
        EXPECT_EQ(bus.count(Protocol::nodeAddress(ch), WireCommand::SystemStatus), 1) << "status checked once: " << ch;
        EXPECT_FALSE(frames[ch].GetBroadcastDisabled());
        // The command was dispatched once, yet each frame carries it as its current command.
        EXPECT_EQ(frames[ch].CurrentCommand, 3004);
        EXPECT_EQ(engine.CurrentLine[ch], 1);
    }
    // The broadcast itself is announced as channel -1; the four status checks follow in channel
    // order.
    EXPECT_EQ(scanned, (QList<int>{-1, 0, 1, 2, 3}));
}

TEST_F(BroadcastRunner, WaitConnectedIsHandedOnceAndKeptWhileWaiting)
{
    spy(4001, true);
    load({";unit", "Wait State=Connected", ";done"});
    EXPECT_TRUE(engine.ProcessBroadcastScriptFile());
    EXPECT_EQ(dispatched, (QList<QPair<int, char>>{{0, ';'}}));
    for (int ch = 0; ch < Channels; ++ch)
        EXPECT_EQ(engine.CurrentLine[ch], 1) << "the line stays current for the next tick";

    // The next call runs the same line again, without a new cycle.
    QStringList restarted;
    engine.OnScriptMessage = [&](int ch, const QString &m) {
        if (m == QLatin1String("Restart Script"))
            restarted << QString::number(ch) + m;
    };
    dispatched.clear();
    EXPECT_TRUE(engine.ProcessBroadcastScriptFile());
    EXPECT_EQ(dispatched, (QList<QPair<int, char>>{{0, ';'}}));
    EXPECT_TRUE(restarted.isEmpty());
}

TEST_F(BroadcastRunner, WaitConnectedHoldsTheStationUntilTheTargetIsThere)
{
    load({";unit", "Wait State=Connected", "TimeReset"});
    EXPECT_TRUE(engine.ProcessBroadcastScriptFile());
    EXPECT_EQ(engine.CurrentLine[0], 1);
    EXPECT_EQ(bus.count('1', 27), 0) << "nothing after the wait runs yet";

    bus.programmer(0).setTargetConnected(true);
    EXPECT_TRUE(engine.ProcessBroadcastScriptFile());
    for (int ch = 0; ch < Channels; ++ch) {
        EXPECT_EQ(engine.CurrentLine[ch], 3) << ch;
        EXPECT_EQ(bus.count(Protocol::nodeAddress(ch), 27), 1) << ch;
    }
}

TEST_F(BroadcastRunner, WhileChannelZeroWaitsEveryFrameShowsItsOwnProgrammer)
{
    // After a pass every programmer waits for its unit to go; the frames still show the
    // state read when programming finished.
    for (int ch = 0; ch < Channels; ++ch) {
        // State 39 is shown as psSuccess and state 1 as psStopped, which is what the table of
        // expected states relies on.
        bus.programmer(ch).systemState = 39;
        bus.programmer(ch).setTargetConnected(true);
    }
    bus.programmer(2).systemState = 1; // this unit has already been taken away
    load({";unit", "CanGoWaitDisconnect YES", "Wait State=WAITDISCONNECTION", ";done"});
    EXPECT_TRUE(engine.ProcessBroadcastScriptFile()); // the new cycle and the option
    // A stale 1 in all frames means that a 39 seen later was read by the second call. This and the
    // failure set below come after the first call, because a new cycle would bring channel 3 back
    // and clear its error.
    for (int ch = 0; ch < Channels; ++ch)
        frames[ch].SetSystemStatus(1);
    // A unit that failed earlier is out of the run and keeps showing its failure.
    frames[3].SetBroadcastDisabled(true);
    frames[3].SetOverrideError(oeScriptError);
    EXPECT_TRUE(engine.ProcessBroadcastScriptFile());
    EXPECT_EQ(engine.CurrentLine[0], 2) << "channel 0's unit is still there";
    // Channel 3's programmer also reports 39 and its frame takes that status, but the override
    // error keeps the displayed state at psPhoneError.
    const TProgramState shown[Channels] = {psSuccess, psSuccess, psStopped, psPhoneError};
    for (int ch = 0; ch < Channels; ++ch) {
        EXPECT_EQ(frames[ch].GetSystemStatus(), bus.programmer(ch).systemState) << ch;
        EXPECT_EQ(frames[ch].GetProgramState(), shown[ch]) << ch;
    }
}

TEST_F(BroadcastRunner, NewCycleRestoresOverriddenAddresses)
{
    // Node 9 is an override left from an earlier cycle, and RevertAddressNode holds the node to
    // return to; -1 means there is none. The return has to happen before the first line runs, or
    // TimeReset would go to node 9.
    frames[2].SetAddressNode(9);
    frames[2].RevertAddressNode = 2;
    frames[1].SetBroadcastDisabled(true);
    frames[1].FailDisconnected = true;
    frames[3].SetOverrideError(oeScriptError);
    frames[3].StartRetrySection = 4;
    frames[3].StartTestSection = 5;
    load({"TimeReset"});
    EXPECT_TRUE(engine.ProcessBroadcastScriptFile());

    EXPECT_EQ(frames[2].GetAddressNode(), 2);
    EXPECT_EQ(frames[2].RevertAddressNode, -1);
    EXPECT_EQ(bus.count('2', 27), 1) << "the command went to the restored address";
    EXPECT_EQ(bus.count('9', 27), 0);
    EXPECT_FALSE(frames[1].GetBroadcastDisabled()) << "a new cycle brings every channel back";
    EXPECT_FALSE(frames[1].FailDisconnected);
    EXPECT_EQ(bus.count('1', 27), 1);
    EXPECT_EQ(frames[3].GetOverrideError(), oeNone);
    EXPECT_EQ(frames[3].GetConnectionState(), csConnect);
    EXPECT_EQ(frames[3].StartRetrySection, -1);
    EXPECT_EQ(frames[3].StartTestSection, -1);
}

TEST_F(BroadcastRunner, CloseRequestEndsTheCallAfterTheLine)
{
    load({"TimeReset", "TimeReset"});
    engine.Commands().setHandler(27, [this](CommandContext &) {
        // Raised while the first line is being handled, yet all four channels still move past it.
        // The second line is not run, so the station stops with its channels in step.
        engine.CloseRequested = true;
        return true;
    });
    EXPECT_TRUE(engine.ProcessBroadcastScriptFile());
    for (int ch = 0; ch < Channels; ++ch)
        EXPECT_EQ(engine.CurrentLine[ch], 1);
}

TEST_F(BroadcastRunner, ClearScriptEmptiesChannelZerosScript)
{
    load({"TimeReset"});
    // A one-time request: the call clears the flag and the script and sends nothing, not even the
    // loaded line.
    frames[0].ClearScript = true;
    EXPECT_TRUE(engine.ProcessBroadcastScriptFile());
    EXPECT_FALSE(frames[0].ClearScript);
    EXPECT_TRUE(engine.ScriptLines[0].isEmpty());
    EXPECT_TRUE(bus.requests.isEmpty());
}

TEST_F(BroadcastRunner, SilentStationWithoutDatabaseEndsTheCall)
{
    // Every line fails for every channel, the default error handler's lines included:
    // the call must still come to an end.
    for (int ch = 0; ch < Channels; ++ch)
        bus.programmer(ch).faults.set(SimFault::Silent);
    load({"TimeReset", "TimeReset"});
    EXPECT_TRUE(engine.ProcessBroadcastScriptFile());
    for (int ch = 0; ch < Channels; ++ch) {
        // Compared with the script channel 0 holds after the call, which may be the error
        // handler's and not the two lines loaded above.
        EXPECT_GE(engine.CurrentLine[ch], engine.ScriptLines[0].size()) << "the script has ended: " << ch;
        EXPECT_EQ(frames[ch].GetOverrideError(), oeScriptError) << ch;
    }
}
