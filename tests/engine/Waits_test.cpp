// The WAIT forms over several ticks of a fake clock, with the programmer's status and its
// target I/O replies scripted.

#include "commands/CommandsFixture.h"
#include "engine/RecordOps.h"
#include "platform/IniFile.h"

#include <QTemporaryDir>

namespace {

// Counts report requests and answers them as told.
class ReportRequests : public RecordOps
{
public:
    using RecordOps::RecordOps;
    // The text in failure decides the outcome: while it is empty the request succeeds and leaves
    // message alone, otherwise it fails with that text.
    bool GenerateReport(int, int, QString &, QString &message) override
    {
        // Counted before the outcome is chosen, so a failed request counts too.
        ++count;
        if (!failure.isEmpty())
            message = failure;
        return failure.isEmpty();
    }
    int count = 0;
    QString failure;
};

// Runs WAIT lines as script commands, one call for each tick. The programmer's status comes from
// the inherited status fields, its I/O replies from the queue of the fake link and the time from
// the fake clock. A wait keeps its progress in its own script line, so the tests look at current()
// as well as at wait and message.
class WaitLines : public CommandsTest
{
protected:
    void SetUp() override
    {
        CommandsTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        // The global options come from a working copy, never the user's registry.
        ini = std::make_unique<IniFile>(dir.filePath(QStringLiteral("station.KF~")));
        engine.SetGlobalDataInifile(ini.get());
        // Nothing of that name exists in the fresh temporary directory, so an attempt to open the
        // port cannot reach a real device.
        engine.Coms.setDevicePath(dir.filePath(QStringLiteral("no-port")));
    }

    // Queues one TARGET_IO_READ reply: byte 1 the MISO level, byte 2 bit 5 the switch.
    void io(int miso, bool switchBit) { link_->answers.append({true, 0, bytes({0, miso, switchBit ? 0x20 : 0})}); }
    // A failed reply takes its place in the queue like a good one, so it fails just the read whose
    // turn it is.
    void ioFails() { link_->answers.append({false, 25, {}}); }

    // Runs the channel's current script line once, as one tick of the runner.
    bool tick()
    {
        // Preset so that an empty message expected by a test has to come from the command, which
        // must have cleared it.
        message = QStringLiteral("unchanged");
        return run(engine.ScriptLines[Ch].at(engine.CurrentLine[Ch]));
    }
    void load(const QStringList &lines, int at = 0)
    {
        engine.ScriptLines[Ch] = lines;
        engine.CurrentLine[Ch] = at;
    }
    // Gives the line as the last tick left it, with any stamp or replacement the wait has written.
    QString current() const { return engine.ScriptLines[Ch].at(engine.CurrentLine[Ch]); }

    QTemporaryDir dir;
    std::unique_ptr<IniFile> ini;
};

// WAITING ends at state 1, NIMBUS_MODE at 33 and WAIT_TARGET_RUN at 38; in the other states tried
// they go on waiting. IGNORE_ERROR works the other way round: an error ends it well, states 0 and
// 4 without an error keep it waiting, and 1, 33 and 7 without an error make it fail.
TEST_F(WaitLines, ProgrammerStates)
{
    struct Case {
        const char *line;
        int state;
        int error;
        bool ok;
        bool wait;
        const char *message;
    } cases[] = {
        {"WAIT STATE=WAITING", 1, 0, true, false, ""},
        {"wait state=waiting", 0, 0, true, true, ""},
        {"WAIT STATE=WAITING", 1, 5, true, false, ""}, // the error is not looked at
        {"WAIT STATE=NIMBUS_MODE", 33, 0, true, false, ""},
        {"WAIT STATE=NIMBUS_MODE", 1, 0, true, true, ""},
        {"WAIT STATE=WAIT_TARGET_RUN", 38, 0, true, false, ""},
        {"WAIT STATE=WAIT_TARGET_RUN", 33, 0, true, true, ""},
        {"WAIT STATE=IGNORE_ERROR", 4, 0, true, true, ""},
        {"WAIT STATE=IGNORE_ERROR", 0, 0, true, true, ""},
        {"WAIT STATE=IGNORE_ERROR", 1, 0, false, false, "Expected command to FAIL, but has PASSED!"},
        {"WAIT STATE=IGNORE_ERROR", 33, 0, false, false, "Expected command to FAIL, but has PASSED!"},
        {"WAIT STATE=IGNORE_ERROR", 7, 0, false, false, "Unknown STATE Expected command to FAIL, but has PASSED!"},
        {"WAIT STATE=IGNORE_ERROR", 0, 12, true, false, ""},
        {"WAIT STATE=AUTO_PROG_FINISH", 23, 0, true, true, ""},
        {"WAIT STATE=AUTO_PROG_FINISH", 1, 0, true, false, ""},
        {"WAIT STATE=WAITDISCONNECTION", 39, 41, false, false, "Incorrect target signature, %SIG_READ%"},
        {"WAIT STATE=WAITDISCONNECTION", 39, 7, false, false, "Error code 7"},
        {"WAIT STATUS=X", 1, 0, false, false, "Invalid Wait paarmeter - STATUS=X"},
    };
    for (const Case &c : cases) {
        statusState = c.state;
        statusError = c.error;
        // Loaded afresh for each case, since a wait may rewrite its line.
        load({QLatin1String(c.line)});
        const bool ok = tick();
        EXPECT_EQ(ok, c.ok) << c.line << " state " << c.state;
        EXPECT_EQ(wait, c.wait) << c.line << " state " << c.state;
        EXPECT_EQ(message, QLatin1String(c.message)) << c.line << " state " << c.state;
    }
}

TEST_F(WaitLines, IgnoredErrorResetsTheProgrammerAndReadsTheStatusAgain)
{
    // The error is what this wait is after, so the tick succeeds with no message although the
    // programmer reports a failure.
    statusError = 12;
    statusState = 0;
    load({QStringLiteral("Wait State=Ignore_Error")});
    EXPECT_TRUE(tick());
    EXPECT_FALSE(wait);
    EXPECT_EQ(message, QString());
    EXPECT_GE(statusPolls, 2) << "the status is read again after the reset";
}

// The variant that ignores errors succeeds but still hands over the full failure text. An
// apostrophe in the project's name is doubled inside the quotes, so O'Neil shows as 'O''Neil', and
// an empty project leaves the name out.
TEST_F(WaitLines, AutoProgrammingFailureTexts)
{
    struct Case {
        const char *parameter;
        const char *project;
        int error;
        bool ok;
        const char *message;
    } cases[] = {
        {"STATE=AUTO_PROG_FINISH", "P1", 59, false,
         "AUTOPROGRAM project: 'P1' - Result: FAIL -\nTarget device - CRC32 Checksum Error during standalone "
         "programming project: P1\nDevice FLASH area is either blank or contains corrupt data."},
        {"STATE=AUTO_PROG_FINISH_IGNORE_ERROR", "P1", 59, true,
         "AUTOPROGRAM project: 'P1' - Result: FAIL -\nTarget device - CRC32 Checksum Error during standalone "
         "programming project: P1\nDevice FLASH area is either blank or contains corrupt data."},
        {"STATE=AUTO_PROG_FINISH", "O'Neil", 41, false, "AUTOPROGRAM project: 'O''Neil' - Result: FAIL -Incorrect target signature, %SIG_READ%"},
        {"STATE=AUTO_PROG_FINISH", "", 9, false, "AUTOPROGRAM project FAIL -Error code 9"},
    };
    for (const Case &c : cases) {
        statusError = c.error;
        state.SetAutoProgramProject(QLatin1String(c.project));
        load({QStringLiteral("WAIT ") + QLatin1String(c.parameter)});
        EXPECT_EQ(tick(), c.ok) << c.parameter;
        EXPECT_FALSE(wait);
        EXPECT_EQ(message, QLatin1String(c.message)) << c.parameter << " " << c.project;
    }
}

// The project is the last part of the line before, cut at '#': "X#A#B" gives B and "X#A" gives A.
// After a line that is no GoAutoInit the same error is not reported, and the wait goes on because
// state 1 is not 33.
TEST_F(WaitLines, NimbusModeErrorNamesTheProjectOfAnAutoInitLineBefore)
{
    struct Case {
        const char *previous;
        bool ok;
        bool wait;
        const char *message;
    } cases[] = {
        {"GOAUTOINIT X#A#B", false, false, "RAM BASE project: 'B' - Result: FAIL -Error code 3, %SIG_READ%"},
        {"GoAutoInit X#A", false, false, "RAM BASE project: 'A' - Result: FAIL -Error code 3, %SIG_READ%"},
        {"TargetAutoProg X#A", true, true, ""},
    };
    for (const Case &c : cases) {
        statusError = 3;
        statusState = 1;
        // The wait is loaded as the current line, at index 1, so that it has a line before it to
        // take the project from.
        load({QLatin1String(c.previous), QStringLiteral("WAIT STATE=NIMBUS_MODE")}, 1);
        EXPECT_EQ(tick(), c.ok) << c.previous;
        EXPECT_EQ(wait, c.wait) << c.previous;
        EXPECT_EQ(message, QLatin1String(c.message)) << c.previous;
    }
}

TEST_F(WaitLines, StatusFailureAndTheWaitsThatNeedNoStatus)
{
    statusOk = false;
    load({QStringLiteral("WAIT STATE=WAITING")});
    EXPECT_FALSE(tick());
    // A status that cannot be read fails the tick and leaves wait set, unlike the failures of the
    // other tests, which clear it.
    EXPECT_TRUE(wait);
    EXPECT_EQ(message, QLatin1String("Failed to get SYSTEM_STATUS"));

    // The number is compared with the connection state's own value: 5 matches csDisconnecting and
    // 2 matches csAbort. A word that is no number, or one out of range, matches nothing and keeps
    // waiting.
    struct Case {
        const char *line;
        TConnectionState state;
        bool wait;
    } cases[] = {
        {"WAIT CONNECTIONSTATE 5", csDisconnecting, false},
        {"WAIT CONNECTIONSTATE 5", csDisconnect, true},
        {"WAIT CONNECTIONSTATE 2", csAbort, false},
        {"WAIT CONNECTIONSTATE X", csNone, true},
        {"WAIT CONNECTIONSTATE 256", csNone, true}, // no real state, never matches
        {"WAIT NEWRECORD @STATUS=READY", csNone, false}, // no database: nothing to wait for
    };
    for (const Case &c : cases) {
        state.SetConnectionState(c.state);
        load({QLatin1String(c.line)});
        EXPECT_TRUE(tick()) << c.line;
        EXPECT_EQ(wait, c.wait) << c.line;
    }
    EXPECT_EQ(statusPolls, 1) << "only the first wait asked for the status";
}

TEST_F(WaitLines, LidSwitchConnectionDebouncesAcrossTicks)
{
    ini->WriteInteger(QStringLiteral("Global Connection"), QStringLiteral("Jig Debounce"), 200);
    state.ConnectionType = 7;
    clock.set(1000);
    load({QStringLiteral("WAIT STATE=CONNECTED")});

    io(0, false); // open
    EXPECT_TRUE(tick());
    EXPECT_TRUE(wait);
    // The open reading is remembered, and it is what allows a later closed reading to count as a
    // start.
    EXPECT_TRUE(state.JigSwitchHasBeenOpen);
    EXPECT_EQ(state.GetConnectionState(), csConnect);
    EXPECT_EQ(state.GetCurrentStatusCaption(), QLatin1String("Waiting for programmer Lid Switch to close"));

    // Closing at 1000 stamps the line, and the open reading at 1100 takes the stamp off again, so
    // the time starts over at 1300. At 1450 there are 200 - 150 = 50 ms left. At 1500 exactly 200
    // ms have passed, which is not yet enough; 1501 ends the wait.
    struct Step {
        qint64 at;
        bool closed;
        bool wait;
        const char *line;
        const char *caption; // empty: not checked
    } steps[] = {
        {1000, true, true, "WAIT STATE=CONNECTED 1000", "Waiting for lid switch to close (debouncing) - 200ms"},
        {1100, false, true, "WAIT STATE=CONNECTED", "Waiting for programmer Lid Switch to close"}, // bounce
        {1300, true, true, "WAIT STATE=CONNECTED 1300", "Waiting for lid switch to close (debouncing) - 200ms"},
        {1450, true, true, "WAIT STATE=CONNECTED 1300", "Waiting for lid switch to close (debouncing) - 50ms"},
        {1500, true, true, "WAIT STATE=CONNECTED 1300", "Waiting for lid switch to close (debouncing) - 0ms"},
        {1501, true, false, "WAIT STATE=CONNECTED 1300", ""},
    };
    for (const Step &s : steps) {
        clock.set(s.at);
        io(0, s.closed);
        EXPECT_TRUE(tick()) << s.at;
        EXPECT_EQ(wait, s.wait) << s.at;
        // The stamp stays on the line after the wait has ended, so a script that runs the line
        // again has to start from its loaded text.
        EXPECT_EQ(current(), QLatin1String(s.line)) << s.at;
        if (*s.caption) {
            EXPECT_EQ(state.GetCurrentStatusCaption(), QLatin1String(s.caption)) << s.at;
        }
    }
    EXPECT_EQ(state.GetConnectionState(), csAbort) << "the Abort button is offered";
    // Debouncing a closing switch shows the target sensing override; it has to be gone once the
    // unit counts as connected.
    EXPECT_EQ(state.GetOverrideError(), oeNone);
}

TEST_F(WaitLines, SwitchFailuresAndAnAlreadyClosedLid)
{
    struct Case {
        int type;
        const char *message;
        const char *note;
    } cases[] = {
        {7,
         "Fixture lid switch is already closed\nPlease open the fixture lid, insert the DUT and then close the fixture "
         "lid again to start the programming sequence.",
         "Fixture lid is already closed, please open and try again\nThe DUT has not been programmed but is still OK to "
         "be re-programmed."},
        {9, "Push Button Switch is already closed\nPlease start the programming sequence again without the switch pressed.",
         "Push Button Switch is already closed, try again!"},
    };
    // A press found at the first reading, while it is still being debounced.
    ini->WriteInteger(QStringLiteral("Global Connection"), QStringLiteral("Jig Debounce"), 200);
    for (const Case &c : cases) {
        state.ConnectionType = c.type;
        // With no open reading seen so far, a closed switch is an error at once and the debounce
        // time is not waited for.
        state.JigSwitchHasBeenOpen = false;
        // Set beforehand so that the check below shows the refusal clearing it.
        state.CanGoWaitDisconnect = true;
        load({QStringLiteral("WAIT STATE=CONNECTED")});
        io(0, true);
        EXPECT_FALSE(tick()) << c.type;
        EXPECT_FALSE(wait);
        EXPECT_EQ(message, QLatin1String(c.message));
        EXPECT_EQ(state.OnErrorNote, QLatin1String(c.note));
        EXPECT_FALSE(state.CanGoWaitDisconnect);

        // Zeroed so that the 4035 checked below has to come from the failed read.
        state.CurrentCommand = 0;
        ioFails();
        EXPECT_FALSE(tick()) << c.type;
        EXPECT_EQ(message, QLatin1String("Failed to read target IO!"));
        EXPECT_EQ(state.CurrentCommand, 4035);
    }
}

TEST_F(WaitLines, PushButtonGoesThroughPressSettleAndRelease)
{
    ini->WriteInteger(QStringLiteral("Global Connection"), QStringLiteral("Jig Debounce"), 100);
    state.ConnectionType = 9;
    clock.set(5000);
    load({QStringLiteral("WAIT STATE=CONNECTED")});
    // The press at 5010 is stamped, and at 5111 the 101 ms passed are more than 100, so LETGO
    // replaces the stamp. From then on the wait is for the release, which ends it at 5130. The
    // caption lags by one tick: it asks for the release from 5120 on.
    struct Step {
        qint64 at;
        bool pressed;
        bool wait;
        const char *line;
        const char *caption;
    } steps[] = {
        {5000, false, true, "WAIT STATE=CONNECTED", "Waiting for programmer push-button Jig Switch to be pressed"},
        {5010, true, true, "WAIT STATE=CONNECTED 5010", "Waiting the push button debounce period - 100ms"},
        {5111, true, true, "WAIT STATE=CONNECTED LETGO", "Waiting for programmer push-button Jig Switch to be pressed"},
        {5120, true, true, "WAIT STATE=CONNECTED LETGO", "Waiting for programmer push-button Jig Switch to be released"},
        {5130, false, false, "WAIT STATE=CONNECTED LETGO", ""},
    };
    for (const Step &s : steps) {
        clock.set(s.at);
        io(0, s.pressed);
        EXPECT_TRUE(tick()) << s.at;
        EXPECT_EQ(wait, s.wait) << s.at;
        EXPECT_EQ(current(), QLatin1String(s.line)) << s.at;
        if (*s.caption) {
            EXPECT_EQ(state.GetCurrentStatusCaption(), QLatin1String(s.caption)) << s.at;
        }
    }
    EXPECT_EQ(state.GetConnectionState(), csAbort);
}

TEST_F(WaitLines, DebounceSurvivesTheWrapOfTheLowClockBits)
{
    ini->WriteInteger(QStringLiteral("Global Connection"), QStringLiteral("Jig Debounce"), 200);
    state.ConnectionType = 7;
    // Set directly, so that the first closed reading starts the debounce and is not refused as
    // already closed.
    state.JigSwitchHasBeenOpen = true;
    const qint64 nearWrap = (qint64(1) << 32) - 50; // the low 32 bits wrap 50 ms later
    clock.set(nearWrap);
    load({QStringLiteral("WAIT STATE=CONNECTED")});
    io(0, true);
    EXPECT_TRUE(tick());
    EXPECT_TRUE(wait);
    // The stamp is the low 32 bits of the clock read as a signed number, here -50.
    EXPECT_EQ(current(), QStringLiteral("WAIT STATE=CONNECTED ") + QString::number(qint32(quint32(nearWrap))));
    // The low bits are now 150, and 150 - (-50) = 200: the difference comes out right across the
    // wrap.
    clock.set(nearWrap + 200);
    io(0, true);
    EXPECT_TRUE(tick());
    EXPECT_TRUE(wait) << "200 ms is not more than the debounce time";
    clock.set(nearWrap + 201);
    io(0, true);
    EXPECT_TRUE(tick());
    EXPECT_FALSE(wait);
}

TEST_F(WaitLines, SensedConnectionAveragesTheTargetSenseReadingsThatCameBack)
{
    state.ConnectionType = 0;
    state.ReadTargetSenseVoltage = true;
    state.ProgrammerType = 0;
    load({QStringLiteral("WAIT STATE=CONNECTED")});
    statusFlags = 0;
    EXPECT_TRUE(tick());
    EXPECT_TRUE(wait);
    EXPECT_EQ(state.GetConnectionState(), csConnect);
    // Without the connected flag no voltage is asked for, so the link has seen no request yet.
    EXPECT_TRUE(link_->requests.isEmpty());

    // The programmer now reports the target connected.
    statusFlags = 0x40;
    // Five readings, the third of which fails. The bytes 0x01 0xF4 are 500, high byte first.
    for (int i = 0; i < 5; ++i) {
        if (i == 2)
            link_->answers.append({false, 25, {}});
        else
            link_->answers.append({true, 0, bytes({0x01, 0xF4})});
    }
    // The clock is fake and moves when the code under test pauses, so the difference is the length
    // of the pauses.
    const qint64 before = clock.nowMs();
    EXPECT_TRUE(tick());
    EXPECT_FALSE(wait);
    EXPECT_EQ(state.GetConnectionState(), csAbort);
    EXPECT_EQ(clock.nowMs() - before, 100) << "one pause before the readings";
    ASSERT_EQ(link_->requests.size(), 5);
    EXPECT_EQ(link_->requests.first().code, 52);
    EXPECT_EQ(link_->requests.first().data, bytes({2}));
    // The failed reading is left out of the average; counted as zero it would give 4.0.
    EXPECT_NEAR(state.TargetSenseOn, 5.0, 1e-4) << "four readings of 500 x 0.001 x 10";

    // With all five readings failed the wait still ends well, and -1 marks the voltage as not
    // measured.
    link_->answers = QList<FakeLink::Answer>(5, FakeLink::Answer{false, 25, {}});
    EXPECT_TRUE(tick());
    EXPECT_EQ(state.TargetSenseOn, -1.0f) << "no reading: nothing stored as measured";
}

TEST_F(WaitLines, DisconnectionStartsTheDisconnectDelay)
{
    ini->WriteInteger(QStringLiteral("Global Connection"), QStringLiteral("Disconnect Delay"), 1500);
    state.ConnectionType = 0;
    state.CanGoWaitDisconnect = true;
    // In state 39 the programmer still waits for the unit to go; state 1 below means that it has
    // gone.
    statusState = 39;
    load({QStringLiteral("WAIT STATE=WAITDISCONNECTION"), QStringLiteral("CRC")});
    EXPECT_TRUE(tick());
    EXPECT_TRUE(wait);
    EXPECT_EQ(current(), QLatin1String("WAIT STATE=WAITDISCONNECTION"));

    statusState = 1;
    EXPECT_TRUE(tick());
    EXPECT_TRUE(wait);
    // The wait puts the delay in its own place and keeps reporting that it waits, so the same line
    // index runs again as DELAY.
    EXPECT_EQ(current(), QLatin1String("DELAY 1500"));
    EXPECT_EQ(state.GetCurrentStatusCaption(), QLatin1String("Disconnect Delay..."));

    EXPECT_TRUE(tick()); // the DELAY command
    // DELAY rewrites the line once more, so that later ticks check the running delay and do not
    // start it again.
    EXPECT_EQ(current(), QLatin1String("Wait Delay"));
    clock.advance(400);
    EXPECT_TRUE(tick());
    EXPECT_TRUE(wait);
    EXPECT_EQ(state.GetCurrentStatusCaption(), QLatin1String("Disconnect Delay in 1100ms"));
    // 400 + 1100 reaches exactly 1500, which is enough here; a debounce needs more than its time.
    clock.advance(1100);
    EXPECT_TRUE(tick());
    EXPECT_FALSE(wait);
}

TEST_F(WaitLines, ManualDisconnectionWaitsForTheOperator)
{
    state.ConnectionType = 1;
    state.SetManualConnect(true);
    load({QStringLiteral("WAIT STATE=WAITDISCONNECTION")});
    EXPECT_TRUE(tick());
    EXPECT_TRUE(wait);
    EXPECT_EQ(state.GetConnectionState(), csDisconnect);
    EXPECT_TRUE(state.btnConnect.enabled);
    // The test moves the state on itself; the wait takes csDisconnecting as its end and needs no
    // reading from the programmer for it.
    state.SetConnectionState(csDisconnecting);
    EXPECT_TRUE(tick());
    EXPECT_FALSE(wait);
}

TEST_F(WaitLines, LidDisconnectionReportsAPassOncePerUnit)
{
    // Without a debounce time the first open reading ends the wait.
    ini->WriteInteger(QStringLiteral("Global Connection"), QStringLiteral("Jig Debounce"), 0);
    ReportRequests reports(engine);
    // The engine's report requests go to the counting object from here on, so it has to be in
    // place before the first tick.
    engine.services().records = &reports;
    engine.GenerateReportOnPass = true;
    state.ConnectionType = 7;
    state.SetId(17);
    load({QStringLiteral("WAIT STATE=WAITDISCONNECTION")});
    // The wait runs several times for record 17, three ticks closed and one open, yet the report
    // is asked for once: the record's id tells whether it has been reported.
    for (int i = 0; i < 3; ++i) {
        io(0, true); // lid still closed
        EXPECT_TRUE(tick());
        EXPECT_TRUE(wait);
        EXPECT_EQ(state.GetCurrentStatusCaption(), QLatin1String("Waiting for programmer Lid Switch to open"));
    }
    io(0, false);
    EXPECT_TRUE(tick());
    EXPECT_FALSE(wait);
    EXPECT_EQ(reports.count, 1);
    EXPECT_EQ(state.GetOverrideError(), oeWaitDisconnect);

    // The next unit reports again.
    state.SetId(18);
    load({QStringLiteral("WAIT STATE=WAITDISCONNECTION")});
    io(0, false);
    EXPECT_TRUE(tick());
    // A new id is what makes the wait report again; 18 brings the second request.
    EXPECT_EQ(reports.count, 2);

    reports.failure = QStringLiteral("Failed to create report file in location /x");
    state.SetId(19);
    // The line is not loaded again: the new id is enough to ask for a report, and its failure
    // fails the tick with the report's own text.
    EXPECT_FALSE(tick());
    EXPECT_EQ(message, QLatin1String("Failed to create report file in location /x"));
}

TEST_F(WaitLines, MisoLevelWithAndWithoutATimeOut)
{
    clock.set(10'000);
    load({QStringLiteral("WAIT MISO 1 HIGH 2000")});
    io(0, false);
    EXPECT_TRUE(tick());
    EXPECT_TRUE(wait);
    EXPECT_EQ(current(), QLatin1String("Wait MISO 1 HIGH")) << "the deadline is armed once";
    EXPECT_EQ(link_->requests.last().code, 10);
    // Armed at 10000 with 2000 ms, the deadline is 12000: one millisecond before it the wait goes
    // on, and reaching it is already a time-out.
    clock.set(11'999);
    io(0, false);
    EXPECT_TRUE(tick());
    EXPECT_TRUE(wait);
    clock.set(12'000);
    io(0, false);
    EXPECT_FALSE(tick());
    EXPECT_FALSE(wait);
    EXPECT_EQ(message, QLatin1String("MIS0 Timeout waiting!"));
    EXPECT_EQ(state.CurrentCommand, 4035);

    // Written without a time-out, the wait ignores the deadline left behind.
    load({QStringLiteral("Wait MISO 1 HIGH")});
    // Far beyond the 12000 of the wait before, so a deadline still in force would fail the next
    // tick.
    clock.set(50'000);
    io(0, false);
    EXPECT_TRUE(tick());
    EXPECT_TRUE(wait);
    io(1, false);
    EXPECT_TRUE(tick());
    EXPECT_FALSE(wait);

    // The level is the reply's byte under the mask: 6 & 4 is not zero and reads as high, while 2 &
    // 1 is zero, so a wait for HIGH goes on. With nothing given the wait is for bit 0 to be low.
    struct Case {
        const char *line;
        int miso;
        bool wait;
    } cases[] = {
        {"WAIT MISO", 0, false}, // mask 1, low
        {"WAIT MISO 1 LOW", 1, true},
        {"WAIT MISO 2 HIGH", 2, false},
        {"WAIT MISO 2 HIGH", 1, true},
        {"WAIT MISO 6 HIGH", 4, false}, // any masked bit set reads as high
    };
    for (const Case &c : cases) {
        load({QLatin1String(c.line)});
        io(c.miso, false);
        EXPECT_TRUE(tick()) << c.line;
        EXPECT_EQ(wait, c.wait) << c.line << " " << c.miso;
    }
    // An unreadable port fails the wait at once; it is not taken for a low level.
    ioFails();
    EXPECT_FALSE(tick());
    EXPECT_EQ(message, QLatin1String("Failed to read target IO!"));
}

} // namespace
