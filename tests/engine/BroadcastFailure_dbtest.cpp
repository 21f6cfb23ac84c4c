// Channels that fail in a broadcast run: the failing unit leaves the run with its record
// while the others finish; when none is left all of them run the default error handler.

#include "RecordRig.h"
#include "common/SimulatedBus.h"

#include "common/QtPrinters.h"
#include "link/ProtocolConstants.h"
#include "platform/Clock.h"

using dbtest::Engine;
using recordtest::RecordRig;

namespace {

constexpr int Channels = 4;

// Compared for equality with the first line of channel 0's script, so it has to match the engine's
// text exactly.
const QString kHandlerStart = QStringLiteral(";Start of Default Error Handler");

// Four frames on a simulated bus, on top of the database that RecordRig supplies. A test sets a
// fault, runs the script with start(), and then compares three views of the outcome: the unit's
// record, its frame and the requests the bus saw.
class BroadcastFailure : public RecordRig
{
protected:
    void SetUp() override
    {
        RecordRig::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function alone, so it is
        // checked here before the engine is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        bus.attachChannels(engine, frames);
        engine.AutoProgram = true;
        engine.DoBroadcastIfPossible = true;
        engine.OnScriptFail = [this](int ch) { failed << ch; };
    }

    // Runs the script from a new cycle; every unit has its record after the first line.
    bool start(const QStringList &body)
    {
        engine.ScriptLines[0] = QStringList{QStringLiteral("GetUniqueId")} + body;
        engine.CurrentLine[0] = 0;
        return engine.ProcessBroadcastScriptFile();
    }

    // "Delay" keeps the station at its line for the first call only.
    void holdFirstDelay()
    {
        engine.Commands().setHandler(4000, [this](CommandContext &ctx) {
            // The channel is tested first, so other channels do not use up the count. Channel 0
            // waits on its first call and passes on the second. Waiting is not a failure, so the
            // handler returns true either way.
            ctx.wait = ctx.channel == 0 && delays++ == 0;
            return true;
        });
    }

    int id(int channel) const { return frames[channel].GetId(); }

    void expectFinished(int channel)
    {
        // A finished channel stands one past the last line, so its index equals the script's size.
        EXPECT_EQ(engine.CurrentLine[channel], engine.ScriptLines[0].size()) << channel;
        EXPECT_NE(cell("Status", id(channel)), QStringLiteral("FAIL")) << channel;
        EXPECT_FALSE(frames[channel].GetBroadcastDisabled()) << channel;
        EXPECT_EQ(bus.count(Protocol::nodeAddress(channel), WireCommand::GoWaitDisconnect), 0) << channel;
    }

    void expectFailed(int channel, const QString &errorStart)
    {
        // The cells below are looked up by this id, so without a record they would have nothing to
        // say. The assertion leaves this helper only; the calling test goes on.
        ASSERT_GT(id(channel), 0);
        EXPECT_EQ(cell("Status", id(channel)), QStringLiteral("FAIL")) << channel;
        EXPECT_TRUE(cell("Error_Message", id(channel)).startsWith(errorStart))
            << cell("Error_Message", id(channel)).toStdString();
        EXPECT_TRUE(frames[channel].FailDisconnected) << channel;
        EXPECT_EQ(frames[channel].GetOverrideError(), oeScriptError) << channel;
        // In broadcast mode the failed programmer is reset at once, no handler of its own.
        EXPECT_GE(bus.programmer(channel).resets, 1) << channel;
    }

    // Further ticks until channel 0's script has ended; the handler waits at its lines.
    void tickUntilEnded()
    {
        // The limit of five ticks turns a handler that does not end into a failed check instead of
        // a hanging test. The fake clock has to be moved by hand, or waits measured on it would
        // not run out.
        for (int tick = 0; tick < 5 && engine.CurrentLine[0] < engine.ScriptLines[0].size(); ++tick) {
            clock.advance(500);
            engine.ProcessBroadcastScriptFile();
        }
    }

    void expectHandlerRanForAll()
    {
        tickUntilEnded();
        ASSERT_FALSE(engine.ScriptLines[0].isEmpty());
        EXPECT_EQ(engine.ScriptLines[0].first(), kHandlerStart);
        for (int ch = 0; ch < Channels; ++ch) {
            // The handler replaces the script of all channels, not just channel 0's, so both the
            // text and the end position have to agree.
            EXPECT_EQ(engine.ScriptLines[ch], engine.ScriptLines[0]) << ch;
            EXPECT_EQ(engine.CurrentLine[ch], engine.ScriptLines[0].size()) << "handler ran to its end: " << ch;
        }
    }

    FakeClock clock;
    // Must follow the clock whose address it takes: members are built in this order and destroyed
    // in reverse, so the scope ends while the clock still exists.
    Clock::ScopedSource clockScope{&clock};
    SimulatedBus bus;
    QList<int> failed;
    int delays = 0;
};

} // namespace

TEST_P(BroadcastFailure, StatusCheckTakesOutOnlyTheProgrammerReportingAnError)
{
    // A broadcast gets no reply, so the error appears only when the channels are asked for their
    // status one by one. That is how the failure can be pinned on channel 2 alone.
    bus.programmer(2).failCommand(WireCommand::LoadConfig, 7);
    EXPECT_TRUE(start({"LoadConfig 2", "TimeReset"}));

    expectFailed(2, QStringLiteral("Error 7 - "));
    EXPECT_EQ(cell("System_Error", id(2)), QStringLiteral("7"));
    EXPECT_EQ(failed, QList<int>{2});
    EXPECT_EQ(bus.programmer(2).resets, 1);
    EXPECT_EQ(bus.count('2', WireCommand::GoWaitDisconnect), 1) << "and sent to wait for the unit's removal";
    EXPECT_EQ(bus.count('2', WireCommand::TimeReset), 0) << "a channel out of the run gets no further lines";
    for (int ch : {0, 1, 3}) {
        expectFinished(ch);
        EXPECT_EQ(bus.programmer(ch).loadedPage, 2) << ch;
        EXPECT_EQ(bus.count(Protocol::nodeAddress(ch), WireCommand::TimeReset), 1) << ch;
    }
}

TEST_P(BroadcastFailure, FailingBroadcastSendsEveryChannelToTheErrorHandler)
{
    QStringList handlerLines;
    engine.OnScriptProcess = [&](int ch) {
        // Lines are collected only once the handler has replaced the script. value(0) gives an
        // empty string for an empty script, where at(0) would be out of range.
        if (engine.ScriptLines[0].value(0) == kHandlerStart)
            handlerLines << QString::number(ch) + engine.CurrentLineText[ch];
    };
    // Without a wait for the operator's disconnection the handler runs through.
    frames[0].CanGoWaitDisconnect = false;
    // LoadConfig has no page here, so the one shared command fails before any single programmer is
    // at fault, and the error is charged to all four channels.
    EXPECT_TRUE(start({"LoadConfig", "TimeReset"}));

    for (int ch = 0; ch < Channels; ++ch)
        expectFailed(ch, QStringLiteral("Error 3004 - No Configuration Page Address"));
    EXPECT_EQ(failed, (QList<int>{0, 1, 2, 3}));
    expectHandlerRanForAll();
    ASSERT_GE(handlerLines.size(), Channels);
    EXPECT_EQ(handlerLines.mid(0, Channels),
              (QStringList{"0StopScriptTimer", "1StopScriptTimer", "2StopScriptTimer", "3StopScriptTimer"}))
        << "the handler runs for every channel in lockstep";
    for (int ch = 0; ch < Channels; ++ch)
        EXPECT_EQ(bus.count(Protocol::nodeAddress(ch), WireCommand::TimeReset), 0) << ch;
}

TEST_P(BroadcastFailure, RebootedProgrammerIsResetAndLeavesTheRun)
{
    // The link's every attempt of the first try fails; the second try is taken.
    bus.programmer(1).failCommand(WireCommand::TimeReset, 0, engine.Coms.Attempts());
    // The second try is accepted, yet the unit still leaves the run: the status read finds the
    // reboot and reports error 10.
    bus.programmer(1).rebootBeforeNextStatus = true;
    EXPECT_TRUE(start({"TimeReset", "ClearCommsErrors"}));

    expectFailed(1, QStringLiteral("Error 10 - "));
    // One reset to recover the programmer, one from the failure path.
    EXPECT_EQ(bus.programmer(1).resets, 2);
    EXPECT_EQ(bus.count('1', 2), 0) << "no further line for the failed unit";
    EXPECT_EQ(failed, QList<int>{1});
    for (int ch : {0, 2, 3})
        expectFinished(ch);
}

TEST_P(BroadcastFailure, CommsErrorIsClearedAndTheChannelLeavesTheRun)
{
    constexpr std::uint8_t checksumError = 3;
    // As many failures as the link has attempts use up the whole first try. With one fewer, the
    // link's own retry would succeed and the error would stay hidden.
    bus.programmer(3).failCommand(WireCommand::TimeReset, 0, engine.Coms.Attempts());
    bus.programmer(3).commsError = checksumError;
    EXPECT_TRUE(start({"TimeReset", "ClearCommsErrors"}));

    expectFailed(3, engine.Coms.GetCommsError(checksumError));
    EXPECT_EQ(frames[3].GetCurrentErrorMessage(), engine.Coms.GetCommsError(checksumError));
    EXPECT_EQ(bus.count('3', WireCommand::ResetErrors), 1) << "RESETERRORS answers the comms error";
    // TimeReset is command 27 on the wire, and the record holds it with 3000 added: 3027.
    EXPECT_EQ(cell("Error_Command", id(3)), QStringLiteral("3027")) << "the record names the failed line's command";
    for (int ch : {0, 1, 2})
        expectFinished(ch);
}

TEST_P(BroadcastFailure, AbortedRecordTakesOnlyThatUnitOut)
{
    holdFirstDelay();
    ASSERT_TRUE(start({"Delay 1", "TimeReset"}));
    ASSERT_EQ(engine.CurrentLine[0], 1) << "the first call waits at the delay";
    // The abort is written to the record and not to the frame, so the engine can learn of it only
    // by reading the database on its next call.
    sql(QStringLiteral("UPDATE ProgStatus SET Status = 'ABORT' WHERE Id = ?"), {id(1)});
    clock.advance(6000);

    // False reports the aborted record, but the call does not stop there: the other three channels
    // reach the end of the script within it.
    EXPECT_FALSE(engine.ProcessBroadcastScriptFile()) << "an aborted record is reported";
    EXPECT_EQ(cell("Status", id(1)), QStringLiteral("FAIL"));
    EXPECT_TRUE(cell("Error_Message", id(1)).contains(QStringLiteral("Operation Aborted!")));
    EXPECT_TRUE(frames[1].FailDisconnected);
    EXPECT_EQ(bus.count('1', WireCommand::TimeReset), 0);
    for (int ch : {0, 2, 3})
        expectFinished(ch);
}

TEST_P(BroadcastFailure, UnknownKeywordTakesEveryChannelOut)
{
    frames[0].CanGoWaitDisconnect = false;
    // An unknown keyword makes the call return false, unlike the failing commands above, which
    // return true. The message shows the keyword in capitals without its argument.
    EXPECT_FALSE(start({"Frobnicate now", "TimeReset"}));
    for (int ch = 0; ch < Channels; ++ch) {
        expectFailed(ch, QStringLiteral("Error "));
        EXPECT_TRUE(frames[ch].GetCurrentErrorMessage().endsWith(QStringLiteral(" - Unknown command-FROBNICATE")))
            << frames[ch].GetCurrentErrorMessage().toStdString();
    }
    expectHandlerRanForAll();
    for (int ch = 0; ch < Channels; ++ch)
        EXPECT_EQ(bus.count(Protocol::nodeAddress(ch), WireCommand::TimeReset), 0) << ch;
}

TEST_P(BroadcastFailure, ManualAbortStopsThatUnitAndTheOthersFinish)
{
    holdFirstDelay();
    ASSERT_TRUE(start({"Delay 1", "TimeReset"}));
    // Set on the frame between two calls. The next call records ABORTED, clears the flag, takes
    // the channel out and ends; a further call is needed to bring the other three to the end.
    frames[2].Aborted = true;

    EXPECT_TRUE(engine.ProcessBroadcastScriptFile()) << "the call ends at the abort";
    EXPECT_EQ(cell("Status", id(2)), QStringLiteral("ABORTED"));
    EXPECT_FALSE(frames[2].Aborted);
    EXPECT_TRUE(frames[2].GetBroadcastDisabled());

    EXPECT_TRUE(engine.ProcessBroadcastScriptFile());
    EXPECT_EQ(bus.count('2', WireCommand::TimeReset), 0) << "the aborted unit takes no further part";
    for (int ch : {0, 1, 3})
        expectFinished(ch);
}

TEST_P(BroadcastFailure, SilentStationRunsTheHandlerOnceAndEnds)
{
    for (int ch = 0; ch < Channels; ++ch)
        bus.programmer(ch).faults.set(SimFault::Silent);
    EXPECT_TRUE(start({"TimeReset", "TimeReset"}));
    for (int ch = 0; ch < Channels; ++ch)
        EXPECT_EQ(cell("Status", id(ch)), QStringLiteral("FAIL")) << ch;
    // The handler's lines run against the same silent programmers. Their failures must not start
    // the handler afresh, or the script would not reach its end within the ticks allowed.
    expectHandlerRanForAll();
}

// Each test runs once per database engine, so SQL written in a test has to be valid in both.
INSTANTIATE_TEST_SUITE_P(Engines, BroadcastFailure, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         dbtest::EngineName());
