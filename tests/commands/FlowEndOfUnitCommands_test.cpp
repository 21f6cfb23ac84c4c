/*
 * Runs script lines through the command engine and checks what each leaves behind: its result, the
 * message, the wait flag, the channel's rewritten script lines and the codes that reached the fake
 * link. Flow and EndOfUnit are two names for one fixture, so they differ only in the suite name a
 * test is listed under. Each test starts with a fresh fixture, but the rows of a table inside a
 * test share it, so the loops set again the values they compare. The delay lines are driven by
 * moving the fixture's clock, not by sleeping.
 */
#include "CommandsFixture.h"

namespace {

using Flow = CommandsTest;
using EndOfUnit = CommandsTest;

} // namespace

// A delay works in two steps: the Delay line is rewritten to Wait Delay and raises the wait flag,
// then each run of Wait Delay looks at the clock and lowers the flag once the time is up.
TEST_F(Flow, DelayTakesItsFullValue)
{
    // 70000 modulo 65536 is 4464, so a count cut to 16 bits would end more than a minute early.
    // $10 is hexadecimal, hence 16 ms, and a fraction is refused rather than rounded.
    struct Case {
        const char *line;
        qint64 waits; // -1: refused
    } cases[] = {
        {"Delay 70000", 70000}, // not 70000 modulo 65536
        {"DELAY 100", 100},
        {"Delay $10", 16},
        {"Delay 0", 0},
        {"Delay", -1},
        {"Delay soon", -1},
        {"Delay 1.5", -1},
    };
    for (const Case &c : cases) {
        const QStringList script = {QLatin1String(c.line), QStringLiteral("CRC")};
        const bool ok = runAsScript(script);
        if (c.waits < 0) {
            EXPECT_FALSE(ok) << c.line;
            EXPECT_EQ(message, QLatin1String("No delay passed"));
            EXPECT_EQ(engine.ScriptLines[Ch], script) << "nothing is changed";
            continue;
        }
        EXPECT_TRUE(ok) << c.line;
        EXPECT_TRUE(wait);
        EXPECT_EQ(message, QLatin1String("Now Waiting!"));
        EXPECT_EQ(engine.ScriptLines[Ch].at(0), QLatin1String("Wait Delay"));

        // A delay of 0 has no earlier moment to look at, and the clock would be moved by -1. For
        // 100 the clock goes 99 ms on, still waiting, then 1 ms more.
        if (c.waits > 0) {
            clock.advance(c.waits - 1);
            // Still waiting is not a failure: the line returns true, and only the wait flag tells
            // the two states apart.
            EXPECT_TRUE(run(QStringLiteral("Wait Delay"))) << c.line;
            EXPECT_TRUE(wait) << c.line << " one millisecond early";
            clock.advance(1);
        }
        EXPECT_TRUE(run(QStringLiteral("Wait Delay"))) << c.line;
        EXPECT_FALSE(wait) << c.line;
    }
}

TEST_F(Flow, DelayWaitCountsDownADisconnectDelayAndNeedsTheStatus)
{
    // The programmer has been polled before: the wait's own poll finds nothing new to show.
    EXPECT_TRUE(run(QStringLiteral("GetSystemStatus")));
    runAsScript({QStringLiteral("Delay 1500")});
    // The wait turns this caption into a countdown: 1500 ms less the 500 ms gone by leaves the
    // 1000 ms shown.
    state.SetCurrentStatusCaption(QStringLiteral("Disconnect Delay..."));
    clock.advance(500);
    EXPECT_TRUE(run(QStringLiteral("wait delay")));
    EXPECT_TRUE(wait);
    EXPECT_EQ(state.GetCurrentStatusCaption(), QLatin1String("Disconnect Delay in 1000ms"));

    // With 1000 ms still to run, a failed status request fails the line at once and leaves the
    // wait flag raised.
    statusOk = false;
    EXPECT_FALSE(run(QStringLiteral("Wait Delay")));
    EXPECT_TRUE(wait);
    EXPECT_EQ(message, QLatin1String("Failed to get SYSTEM_STATUS"));
}

TEST_F(Flow, WaitForms)
{
    // A bare Wait succeeds without asking for the status. A parameter costs one status request
    // even when it is then refused.
    struct Case {
        const char *line;
        bool ok;
        const char *message;
        int polls; // status requests made
    } cases[] = {
        {"Wait", true, "unchanged", 0},
        {"WAIT STATUS=X", false, "Invalid Wait paarmeter - STATUS=X", 1},
    };
    for (const Case &c : cases) {
        message = QStringLiteral("unchanged");
        statusPolls = 0;
        EXPECT_EQ(run(QLatin1String(c.line)), c.ok) << c.line;
        EXPECT_EQ(message, QLatin1String(c.message)) << c.line;
        EXPECT_FALSE(wait);
        EXPECT_EQ(statusPolls, c.polls) << c.line;
    }
}

TEST_F(Flow, SettingsAndRewrites)
{
    // The caption is the text after the '#'. A line without one still succeeds but empties the
    // caption, so the earlier text does not linger.
    EXPECT_TRUE(run(QStringLiteral("Label #Programming Radio")));
    EXPECT_EQ(state.GetCurrentStatusCaption(), QLatin1String("Programming Radio"));
    EXPECT_TRUE(run(QStringLiteral("Label no hash")));
    EXPECT_EQ(state.GetCurrentStatusCaption(), QString());

    // ManualConnect without an argument means on; it takes an explicit "off" to clear it.
    EXPECT_TRUE(run(QStringLiteral("ManualConnect")));
    EXPECT_TRUE(state.GetManualConnect());
    EXPECT_TRUE(run(QStringLiteral("ManualConnect off")));
    EXPECT_FALSE(state.GetManualConnect());

    // Everything after the command name is kept as typed, leading space included, and the
    // backslash and n stay two separate characters. The insert script name below is instead
    // trimmed and put in upper case, without its '#'.
    EXPECT_TRUE(run(QStringLiteral("OnErrorScript ResetBrix\\nLabel #x|Note|Err")));
    EXPECT_EQ(state.OnErrorScript, QLatin1String(" ResetBrix\\nLabel #x|Note|Err"));
    EXPECT_TRUE(run(QStringLiteral("SetInsertScriptName #Sub one ")));
    EXPECT_EQ(state.GetInsertScriptName(), QLatin1String("SUB ONE"));

    // Success ends a unit by rewriting its own line to GoWaitDisconnect and raising the wait flag.
    // It also clears an override error left from before, and it leaves the message alone.
    state.SetOverrideError(oeScriptError);
    EXPECT_TRUE(runAsScript({QStringLiteral("Label #a"), QStringLiteral("Success")}, 1));
    EXPECT_TRUE(wait);
    EXPECT_EQ(state.GetOverrideError(), oeNone);
    EXPECT_EQ(engine.ScriptLines[Ch].at(1), QLatin1String("GoWaitDisconnect"));
    EXPECT_EQ(message, QLatin1String("unchanged"));
}

TEST_F(Flow, ScriptTimerShowsMinutesAndSeconds)
{
    EXPECT_TRUE(run(QStringLiteral("StartScriptTimer")));
    EXPECT_TRUE(state.TimerRunning);
    // The start is moved back instead of sleeping: 75 seconds are 1 minute 15. This uses the real
    // time of day, so the stop has to follow within a second.
    state.StartTime = QDateTime::currentDateTime().addSecs(-75);
    EXPECT_TRUE(run(QStringLiteral("StopScriptTimer")));
    EXPECT_FALSE(state.TimerRunning);
    EXPECT_EQ(state.GetScriptTimeLabel(), QLatin1String("01:15"));
}

TEST_F(Flow, InsertScriptFailureText)
{
    engine.ScriptPath = QStringLiteral("/nonexistent-folder");
    EXPECT_FALSE(runAsScript({QStringLiteral("InsertScript sub")}));
    // The name is put in upper case and given its extension, so "sub" is looked up as SUB.VSF.
    // Only the two ends of the text are compared, not the path between them.
    EXPECT_TRUE(message.startsWith(QLatin1String("Insert Script file error!  File not found - ")));
    EXPECT_TRUE(message.endsWith(QLatin1String("SUB.VSF. "))) << message.toStdString();
}

TEST_F(EndOfUnit, WaitRequestFollowsTheChannelOptions)
{
    struct Case {
        bool canGoWait;
        bool force;
        bool acknowledged;
        QList<int> sent;
        const char *message;
    } cases[] = {
        {true, false, true, {51}, "Set Wait Disconnect OK"},
        {true, true, true, {56}, "Set Wait Disconnect OK"},
        {true, false, false, {51}, "Failed to Set Wait Disconnect"},
        {false, false, true, {}, "unchanged"},
    };
    for (const Case &c : cases) {
        link_->requests.clear();
        // Replacing the whole queue also drops an answer that the row before did not use, as
        // happens when no request is allowed.
        link_->answers = {FakeLink::Answer{c.acknowledged, quint8(c.acknowledged ? 0 : 25), {}}};
        message = QStringLiteral("unchanged");
        state.CanGoWaitDisconnect = c.canGoWait;
        state.UseForceGoWaitDisconnect = c.force;
        state.SetAutoProgramProject(QStringLiteral("P1"));
        EXPECT_TRUE(run(QStringLiteral("GoWaitDisconnect"))) << "a refused wait does not fail the line";
        EXPECT_EQ(codes(), c.sent);
        EXPECT_EQ(message, QLatin1String(c.message));
        // The auto-program project is cleared in every row, also when the request is refused or
        // not sent at all.
        EXPECT_TRUE(state.GetAutoProgramProject().isEmpty());
    }
}

TEST_F(EndOfUnit, PassTextAndManualConnection)
{
    state.SetSystemErrorStatus(0);
    state.SuccessMessage = QStringLiteral("Unit OK\\nSerial done");
    state.SetManualConnect(true);
    state.SetMUXCount(1);
    state.SetCurrentMUXChannel(0);
    link_->answers = {FakeLink::Answer{}};
    EXPECT_TRUE(run(QStringLiteral("GoWaitDisconnect")));
    const PellListRow *row = state.GetMUXListItem(0);
    ASSERT_NE(row, nullptr);
    // Caption and values are joined so that the check does not depend on which column holds the
    // text.
    const QString shown = row->caption + QLatin1Char('|') + row->values.join(QLatin1Char('|'));
    EXPECT_TRUE(shown.contains(QLatin1String("PASS"))) << shown.toStdString();
    // The row shows the text's line break flattened; a "\n" left unexpanded would stay.
    EXPECT_TRUE(shown.contains(QLatin1String("Unit OK.  Serial done"))) << shown.toStdString();
    EXPECT_EQ(message, QLatin1String("Set Wait Disconnect OK"));
    EXPECT_EQ(state.GetConnectionState(), csDisconnect);
    EXPECT_EQ(state.GetOverrideError(), oeWaitDisconnect);
    EXPECT_EQ(codes(), QList<int>{0}) << "only the ForceReset sub-line reaches the programmer";

    // The next unit, on the programmer's only multiplexer channel.
    state.SetCurrentMUXChannel(0);
    // A failure description turns the same command into a failure with that text as its message.
    // It is emptied on use, so that the next unit does not inherit it.
    state.FailureDescription = QStringLiteral("Scripted failure");
    EXPECT_FALSE(run(QStringLiteral("GoWaitDisconnect")));
    EXPECT_EQ(message, QLatin1String("Scripted failure"));
    EXPECT_TRUE(state.FailureDescription.isEmpty());
}

TEST_F(EndOfUnit, MultiplexerChannelsBeforeTheLastMoveOnWithoutDisconnecting)
{
    state.SetSystemErrorStatus(0);
    state.CanGoWaitDisconnect = true;
    state.AutoMUX = true;
    state.SetMUXCount(2);
    // Commas separate the lines, and quotes hold together an item with a space in it and are then
    // removed, which gives three lines.
    engine.MUXScript = QStringLiteral("Start,\"TargetAutoProg 1\",GoWaitDisconnect");
    engine.ScriptLines[Ch] = {QStringLiteral("GoWaitDisconnect")};

    state.SetCurrentMUXChannel(0);
    EXPECT_TRUE(run(QStringLiteral("GoWaitDisconnect")));
    EXPECT_TRUE(codes().isEmpty()) << "an earlier channel asks the programmer for no disconnection";
    EXPECT_EQ(engine.ScriptLines[Ch],
              QStringList({QStringLiteral("Start"), QStringLiteral("TargetAutoProg 1"), QStringLiteral("GoWaitDisconnect")}));
    EXPECT_EQ(engine.CurrentLine[Ch], 1);

    state.SetCurrentMUXChannel(1);
    link_->answers = {FakeLink::Answer{}};
    EXPECT_TRUE(run(QStringLiteral("GoWaitDisconnect")));
    EXPECT_EQ(codes(), QList<int>{51}) << "the last channel ends the unit";
    // With two channels, channel 1 is the last; ending the unit leaves no channel selected, shown
    // as -1.
    EXPECT_EQ(state.GetCurrentMUXChannel(), -1);
}

TEST_F(EndOfUnit, RebootAndBroadcastControl)
{
    link_->answers = {FakeLink::Answer{}, FakeLink::Answer{false, 25, {}}};
    EXPECT_TRUE(run(QStringLiteral("RebootMe")));
    EXPECT_EQ(message, QLatin1String("Performed REBOOT command successfully."));
    EXPECT_EQ(link_->requests[0].data, bytes({0xA5, 0x5A}));
    EXPECT_FALSE(run(QStringLiteral("RebootMe")));
    EXPECT_EQ(message, QLatin1String("Failed to Reboot programmer"));

    // A change counts only if the reply is 6 followed by the same character that was sent, ';' for
    // on and '5' for off. A lone 6 is too short, and 0x15 fails although the character matches.
    // Without an argument this command means off, unlike ManualConnect.
    struct Case {
        const char *line;
        QByteArray reply;
        bool ok;
        char address;
        const char *message;
    } cases[] = {
        {"BroadcastControl on", bytes({6, ';'}), true, ';', "Switched ON Broadcast Message Control successfully."},
        {"BroadcastControl", bytes({6, '5'}), true, '5', "Switched OFF Broadcast Message Control successfully."},
        {"BroadcastControl OFF", bytes({6}), false, '5', "Failed to change BROADCAST CONTROL"},
        {"BroadcastControl ON", bytes({0x15, ';'}), false, ';', "Failed to change BROADCAST CONTROL"},
    };
    for (const Case &c : cases) {
        link_->requests.clear();
        link_->answers = {FakeLink::Answer{true, 0, c.reply}};
        EXPECT_EQ(run(QLatin1String(c.line)), c.ok) << c.line;
        EXPECT_EQ(message, QLatin1String(c.message)) << c.line;
        ASSERT_EQ(link_->requests.size(), 1);
        EXPECT_EQ(link_->requests[0].code, 78);
        EXPECT_EQ(link_->requests[0].data, QByteArray("\xA5", 1) + c.address) << c.line;
    }
}
