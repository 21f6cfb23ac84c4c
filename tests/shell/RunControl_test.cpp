// Run control: Shutdown, Clear Errors and the close, each in its order, as requests that
// the end of a tick carries out or, with no tick to come, at once.

#include "MainLoopRig.h"
#include "common/LogCapture.h"
#include "link/ProtocolConstants.h"
#include "platform/Registry.h"
#include "shell/CorvaneIni.h"
#include "engine/UnitLife.h"
#include "engine/ProgrammerOps.h"

using shelltest::Key;
using shelltest::LoopRig;

namespace {

// Command codes as the rig's bus lists them in r.bus.commands. The tests empty that list right
// before the step they judge, so a count or a position in it speaks of that step alone.
constexpr int kReset = 0;
constexpr int kStatus = 1;
constexpr int kResetErrors = 3;

// Both answers are queued with answerMessage before the click, because the handler asks its
// question inside the call and the test gets no turn in between.
const QString kShutdownQuestion = QStringLiteral("Now Stopping Auto Programming Mode.");
const QString kClearQuestion = QStringLiteral("Clear all Brix Module Errors??");

TEST(RunControl, ShutdownWaitsForTheTickThenResetsEveryAnsweringChannel)
{
    // The last argument makes channel 3 the silent one. Of the four channels 0 to 2 answer, so
    // three resets are due below and the loop over the frames stops at 3.
    LoopRig r({}, LoopRig::DefaultScript, {3});
    r.loop->actStartAutoExecute(true);
    // This tick polls the channels; without it the station would not yet know which of them answer
    // and are to be reset.
    r.loop->timerMainTimer();
    ASSERT_TRUE(r.station->timerMain.isActive());

    r.prompts.answerMessage(mrYes, kShutdownQuestion);
    r.loop->sbtnShutdownClick();
    EXPECT_TRUE(r.station->ShutdownRequested) << "the timer runs: left to the tick";
    EXPECT_TRUE(r.script().AutoProgram);

    // Emptied after the request, so the list holds the work of one tick: its polls first, then the
    // resets.
    r.bus.commands.clear();
    r.loop->timerMainTimer();
    EXPECT_FALSE(r.station->ShutdownRequested);
    EXPECT_FALSE(r.script().AutoProgram);
    EXPECT_EQ(r.loop->panels[3], QStringLiteral("Auto Programming Stopped!"));
    EXPECT_EQ(r.count(kReset), 3) << "the three channels that answered, not the silent one";
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(r.script().ScriptLines[size_t(i)].isEmpty());
        EXPECT_EQ(r.script().CurrentLine[size_t(i)], 0);
        EXPECT_TRUE(r.frame(i).GetVersionNumber().isEmpty());
        EXPECT_EQ(r.frame(i).SerialNo, 0);
    }
    // The reset comes after the tick's own work: the last polls precede it.
    const int lastStatus = int(r.bus.commands.lastIndexOf(kStatus, r.bus.commands.indexOf(kReset)));
    // The search runs backwards from the first reset and gives -1 when no status poll stands
    // before it. Without any reset it would start at the list's end instead, so this check needs
    // the count of three above.
    EXPECT_GE(lastStatus, 0);
    EXPECT_FALSE(r.loop->actionStates().shutdown);
}

// A kept channel turns the shutdown into a partial one: the others are reset, while auto
// programming stays on for the one that goes on.
TEST(RunControl, ChannelKeptProgrammingKeepsAutoProgrammingOn)
{
    LoopRig r;
    r.loop->actStartAutoExecute(true);
    r.loop->timerMainTimer();
    // This changes the programmer on the bus only. The station learns of it by polling, so another
    // tick has to pass before the click.
    r.bus.programmer(1).systemState = 20;
    r.loop->timerMainTimer(); // the poll sees it programming
    // Two answers for one shutdown: Yes to stopping as a whole, then No for the channel found
    // programming, which exempts that channel.
    r.prompts.answerMessage(mrYes, kShutdownQuestion)
        .answerMessage(mrNo, QStringLiteral("Bay 1 is currently Programming a target system."));
    r.loop->sbtnShutdownClick();
    r.bus.commands.clear();
    r.loop->timerMainTimer();
    EXPECT_TRUE(r.script().AutoProgram);
    // Four channels less the kept one leaves three resets.
    EXPECT_EQ(r.count(kReset), 3);
    EXPECT_FALSE(r.script().ScriptLines[1].isEmpty()) << "its script keeps running";
    EXPECT_FALSE(r.loop->actionStates().startAuto);
    // Shutdown stays on offer, unlike after a full stop, since auto programming still runs and can
    // be stopped later.
    EXPECT_TRUE(r.loop->actionStates().shutdown);
}

TEST(RunControl, ConfirmedRequestsRunAtOnceWhenNoTickWillCome)
{
    struct Case
    {
        const char *name;
        QString question;
        // A pointer to the click handler lets both requests go through the same steps; only the
        // question and the expected command differ.
        void (MainLoop::*action)();
        int command;
    };
    const Case cases[] = {
        {"shutdown", kShutdownQuestion, &MainLoop::sbtnShutdownClick, kReset},
        {"clear", kClearQuestion, &MainLoop::actClearExecute, kResetErrors},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoopRig r;
        r.loop->timerMainTimer(); // channels polled; the timer is off (no database)
        // The precondition of the whole case: with the timer active the request would wait for a
        // tick, and the checks right after the click would fail.
        ASSERT_FALSE(r.station->timerMain.isActive());
        r.bus.commands.clear();
        r.prompts.answerMessage(mrNo, c.question);
        (r.loop.get()->*c.action)();
        EXPECT_TRUE(r.bus.commands.isEmpty()) << "No changes nothing";
        r.prompts.answerMessage(mrYes, c.question);
        (r.loop.get()->*c.action)();
        EXPECT_GE(r.count(c.command), 1);
        // The flags must be down again after the immediate run, or a later tick would find a
        // request still pending and carry it out a second time.
        EXPECT_FALSE(r.station->ShutdownRequested);
        EXPECT_FALSE(r.station->ClearErrorsRequested);
    }
}

// Both requests are made before a single tick, and one tick carries out one of them: the shutdown
// takes the first, the clear the second.
TEST(RunControl, PendingShutdownGoesBeforeAPendingClear)
{
    LoopRig r;
    r.loop->actStartAutoExecute(true);
    r.prompts.answerMessage(mrYes, kShutdownQuestion).answerMessage(mrYes, kClearQuestion);
    r.loop->sbtnShutdownClick();
    r.loop->actClearExecute();
    r.loop->timerMainTimer();
    EXPECT_FALSE(r.station->ShutdownRequested);
    EXPECT_TRUE(r.station->ClearErrorsRequested) << "the clear waits for the next tick";
    // Emptied between the two ticks, so the last command can only come from the second one.
    r.bus.commands.clear();
    r.loop->timerMainTimer();
    EXPECT_FALSE(r.station->ClearErrorsRequested);
    EXPECT_EQ(r.bus.commands.last(), kResetErrors) << "the clear is the tick's last word";
}

TEST(RunControl, CloseResetsTheBusSavesTheBatchOnceAndTerminates)
{
    // With "Confirm Shutdown" at 0 the close asks nothing, so no answer is queued.
    LoopRig r({{"General", "Batch Counting", "1"}, {"General", "Confirm Shutdown", "0"}});
    // 6 passed and 3 failed make 9 of 10, a batch still open. The three numbers differ, so a value
    // saved under the wrong name would show.
    r.loop->SetBatchSize(10);
    r.loop->SetBatchPassed(6);
    r.loop->SetBatchFailed(3);
    r.loop->SetBatchID(QStringLiteral("B-7"));
    // The close stores this count under a name that ends in the channel's number, "Last MUX
    // Count2" for frame 2.
    r.frame(2).SetMUXCount(4);
    r.loop->timerMainTimer(); // channel 0 answered its last status request
    r.bus.commands.clear();

    // The answer is false even when the close goes through; the station ends by the terminate
    // callback, which the rig records in r.terminated.
    EXPECT_FALSE(r.loop->FormCloseQuery()) << "the window itself never closes on the request";
    EXPECT_TRUE(r.terminated);
    EXPECT_TRUE(r.loop->closed());
    // Comparing the whole list also rules out polls or a reset for each channel, which Shutdown
    // would send.
    EXPECT_EQ(r.bus.commands, QList<int>({kReset})) << "one reset broadcast, no reply awaited";
    const BatchStats saved = r.station->systemIni()->readBatch();
    EXPECT_EQ(saved.size, 10);
    EXPECT_EQ(saved.passed, 6);
    EXPECT_EQ(saved.failed, 3);
    EXPECT_EQ(saved.id, QStringLiteral("B-7"));
    RegIniFile tools(QStringLiteral("Software\\Vantora\\Tools"));
    // The default of -1 tells a missing entry from a stored count.
    EXPECT_EQ(tools.ReadInteger(QStringLiteral("Startup"), QStringLiteral("Last MUX Count2"), -1), 4);

    // Once closed: the tick and a second close do nothing.
    r.terminated = false;
    // The flag was lowered just before, so a second terminate would raise it again. The command
    // list is left as it was: still one entry means nothing more was sent.
    r.loop->timerMainTimer();
    r.loop->CloseApp();
    EXPECT_FALSE(r.terminated);
    EXPECT_EQ(r.bus.commands.size(), 1);
}

// Corvane.INI refuses the batch counters at the close: Exit says so, with the counters the
// next start will not find, before the station ends; a signal to end asks nothing and logs.
TEST(RunControl, BatchCountersCorvaneIniRefusesAreToldAtExitOnly)
{
    for (const bool signal : {false, true}) {
        SCOPED_TRACE(signal ? "signal" : "Exit");
        LoopRig r({{"General", "Batch Counting", "1"}, {"General", "Confirm Shutdown", "0"}});
        r.loop->SetBatchSize(10);
        r.loop->SetBatchPassed(6);
        r.loop->SetBatchFailed(3);
        // The id holds a place marker on purpose. Were the message filled by one arg() after
        // another, the size 10 would replace the %2 inside the id and the operator would read
        // J10-7.
        r.loop->SetBatchID(QStringLiteral("J%2-7"));
        const QString ini = r.station->systemIni()->fileName();
        const QByteArray before = [&] {
            QFile f(ini);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        // Without write permission the save fails, while the file can still be read for the
        // comparison at the end.
        ASSERT_TRUE(QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        LogCapture log;
        if (!signal)
            r.prompts.answerMessage(mrOk, QStringLiteral("Failed to Save\nException:\tCannot write ") + ini
                                              + QStringLiteral(": Permission denied\n\nNot kept for the next start:\n"
                                                               "Batch Id:\tJ%2-7\nBatch Size:\t10\nPassed:\t6\nFailed:\t3"));
        const int asked = int(r.prompts.asked().size());
        // Stays -1 if terminate is never called, which no expected count can equal.
        int askedAtTheEnd = -1;
        // Takes the number of questions at the very moment the station ends. For Exit it must be
        // one more than before; a message shown only afterwards would leave it unchanged.
        r.loop->terminate = [&] { askedAtTheEnd = int(r.prompts.asked().size()); };
        if (signal)
            r.loop->closeWithoutQuestion();
        else
            EXPECT_FALSE(r.loop->FormCloseQuery());
        EXPECT_EQ(askedAtTheEnd, asked + (signal ? 0 : 1)) << "told before the station ends";
        EXPECT_TRUE(log.text().contains(QStringLiteral("the batch counters were not saved"))) << log.text().toStdString();
        QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Byte for byte as before: the failed save must not leave the file cut short or half
        // written.
        EXPECT_EQ(f.readAll(), before);
    }
}

TEST(RunControl, CloseDuringRunningTimerIsLeftToTheTick)
{
    LoopRig r({{"General", "Confirm Shutdown", "1"}});
    r.loop->actStartAutoExecute(true);
    ASSERT_TRUE(r.script().programmer().PortOpen);
    r.prompts.answerMessage(mrNo, QStringLiteral("Are you sure you want to quit Corvane?"));
    // FormCloseQuery gives false for No as well as for Yes, so only CloseRequested tells the two
    // answers apart.
    EXPECT_FALSE(r.loop->FormCloseQuery());
    EXPECT_FALSE(r.script().CloseRequested);

    r.prompts.answerMessage(mrYes, QStringLiteral("Are you sure you want to quit Corvane?"));
    EXPECT_FALSE(r.loop->FormCloseQuery());
    EXPECT_TRUE(r.script().CloseRequested);
    EXPECT_FALSE(r.terminated) << "the timer runs: the tick closes";
    r.bus.commands.clear();
    r.loop->timerMainTimer();
    EXPECT_TRUE(r.terminated);
    EXPECT_EQ(r.count(kResetErrors), 0) << "no script ran";
}

TEST(RunControl, SupervisorShutdownNeedsALogin)
{
    LoopRig r({{"General", "Supervisor Shutdown", "1"}, {"General", "Confirm Shutdown", "0"}});
    r.prompts.answerMessage(mrOk, QStringLiteral("Please Login to quit Application!"));
    EXPECT_FALSE(r.loop->FormCloseQuery());
    EXPECT_FALSE(r.script().CloseRequested);
    // An operator's login is enough, despite the setting's name. The timer was never started, so
    // this close ends the station at once.
    r.loop->loginMode = LoginMode::Operator;
    r.loop->FormCloseQuery();
    EXPECT_TRUE(r.terminated);
}

// Only channels whose unit is under way (the engine's unit life, not a connection state) are
// marked: not one whose unit has ended and waits to be taken off, one waiting for its unit,
// one with no cycle, or a disabled one. With nothing under way the operator is told.
TEST(RunControl, AbortMarksEveryChannelWhoseUnitIsUnderWay)
{
    // The module number in the section is the frame's index: this disables frame 3, whose unit is
    // started below all the same.
    LoopRig r({{"Pell Module 3", "Enabled", "Disabled"}});
    UnitLives &units = r.script().units();
    units.cycleStarted(0);
    units.cycleStarted(1);
    units.awaiting(1);
    units.cycleStarted(2);
    units.end(2, UnitVerdict::Pass, UnitLives::EndedBy::Script);
    r.frame(2).SetConnectionState(csDisconnect);
    units.cycleStarted(3);
    r.prompts.answerMessage(mrYes, QStringLiteral("Do you want to abort all programming actions"));
    r.loop->actAbortExecute();
    EXPECT_EQ(r.frame(0).GetConnectionState(), csAborting);
    EXPECT_TRUE(r.frame(0).Aborted);
    EXPECT_FALSE(r.frame(0).btnAbort.enabled) << "clicked once for this unit";
    EXPECT_FALSE(r.frame(1).Aborted) << "the channel waiting for its unit";
    EXPECT_EQ(r.frame(2).GetConnectionState(), csDisconnect);
    EXPECT_FALSE(r.frame(2).Aborted) << "the unit that ended";
    EXPECT_FALSE(r.frame(3).Aborted) << "the disabled channel";
    EXPECT_NE(r.loop->panels[0], MainLoop::NothingToAbortText);

    // Now nothing is under way: unit 0 has ended, channel 1 waits, unit 2 ended earlier and
    // channel 3 is disabled.
    units.end(0, UnitVerdict::Aborted, UnitLives::EndedBy::Abort);
    // Lowered by hand, so a mark set by the second abort would be seen.
    r.frame(0).Aborted = false;
    r.prompts.answerMessage(mrYes, QStringLiteral("Do you want to abort all programming actions"));
    r.loop->actAbortExecute();
    EXPECT_EQ(r.loop->panels[0], MainLoop::NothingToAbortText);
    EXPECT_FALSE(r.frame(0).Aborted);
}

// "Abort not run: no unit is under way" holds until a unit runs: ticks without one keep it,
// the first unit of auto programming takes it off and what stood before comes back.
TEST(RunControl, AbortsNoticeOfNoUnitLeavesOnceAUnitRuns)
{
    LoopRig r;
    // Shown first, so there is a text beneath the abort's notice that can come back.
    r.station->ShowStationNotice(QStringLiteral("a station notice"));
    r.prompts.answerMessage(mrYes, QStringLiteral("Do you want to abort all programming actions"));
    r.loop->actAbortExecute();
    ASSERT_EQ(r.loop->panels[0], MainLoop::NothingToAbortText);
    r.loop->timerMainTimer();
    EXPECT_EQ(r.loop->panels[0], MainLoop::NothingToAbortText) << "no unit ran: it still holds";

    r.loop->actStartAutoExecute(true);
    r.loop->timerMainTimer();
    // A serial above 0 proves that a unit started; without one the notice would rightly still
    // stand.
    ASSERT_GT(r.script().units().serial(0), 0u) << "no unit ran";
    EXPECT_EQ(r.loop->panels[0], QStringLiteral("a station notice"));
}

} // namespace

TEST(RunControl, AScriptLineThatStopsTheStationShutsItDownAtTheEndOfTheTick)
{
    LoopRig r;
    r.loop->actStartAutoExecute(true);
    r.loop->timerMainTimer();
    // Checked before the call below, which needs a bound handler.
    ASSERT_TRUE(r.script().OnShutdownNetwork);

    r.script().OnShutdownNetwork();
    EXPECT_TRUE(r.station->ShutdownRequested) << "the timer runs: left to the tick";
    r.loop->timerMainTimer();
    EXPECT_FALSE(r.station->ShutdownRequested);
    EXPECT_FALSE(r.script().AutoProgram);
    EXPECT_EQ(r.loop->panels[3], QStringLiteral("Auto Programming Stopped!"));

    // Unbinding must empty the handler, so that a script line can no longer reach the loop through
    // it.
    r.loop->unbindEvents();
    EXPECT_FALSE(r.script().OnShutdownNetwork);
}
