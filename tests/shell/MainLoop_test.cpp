// The main timer tick over simulated programmers: polling, identification, script runs
// only while auto programming is on, reloads, the batch gate, the programmer-error path
// and the requests carried out at the end of a tick.

#include "MainLoopRig.h"
#include "SimProgrammer.h"
#include "formats/BPCReader.h"
#include "formats/LoadedProject.h"
#include "jobs/ProjectList.h"
#include "link/BrixComs.h"
#include "shell/ChannelScripts.h"
#include "shell/ProgrammerErrorLog.h"

#include <QFileInfo>

using shelltest::Key;
using shelltest::LoopRig;

namespace {

constexpr int kStatus = 1;
constexpr int kClearComms = 2;
constexpr int kResetErrors = 3;
constexpr int kReset = 0;

TEST(MainTick, PollsEveryEnabledChannelAndRunsScriptsOnlyWhileAutoProgrammingIsOn)
{
    LoopRig r({{"Pell Module 3", "Enabled", "Disabled"}});
    r.loop->timerMainTimer();
    EXPECT_EQ(r.count(kStatus), 3) << "one poll per enabled channel";
    EXPECT_EQ(r.count(kResetErrors), 0) << "no script runs while auto programming is off";
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(r.frame(i).LastCommsOK) << i;
    EXPECT_FALSE(r.frame(3).LastCommsOK);
    EXPECT_TRUE(r.frame(0).GetVersionNumber().isEmpty()) << "no identification while auto programming is off";

    r.bus.commands.clear();
    r.loop->actStartAutoExecute(true);
    EXPECT_TRUE(r.script().AutoProgram);
    EXPECT_TRUE(r.station->timerMain.isActive());
    r.loop->timerMainTimer();
    EXPECT_EQ(r.count(kResetErrors), 3) << "each enabled channel ran its script once";
    EXPECT_EQ(r.count(kClearComms), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(r.frame(i).GetVersionNumber().isEmpty()) << "identified";
        EXPECT_EQ(r.script().CurrentLine[size_t(i)], r.script().ScriptLines[size_t(i)].size());
    }
    EXPECT_TRUE(r.script().ScriptLines[3].isEmpty());
    EXPECT_FALSE(r.station->TimerBusy);
    EXPECT_TRUE(r.station->timerMain.isActive()) << "the timer comes back at the end of the tick";
    EXPECT_TRUE(r.loop->panels[1].isEmpty());
}

TEST(MainTick, IdentificationFetchesEachChannelsProjectList)
{
    LoopRig r;
    ASSERT_TRUE(r.bus.programmer(0).loadStoreUpload(uploadOfProjects({"RADIO", "SENSOR"})));
    r.bus.programmer(1).failNthCommand(6, 1, false); // its first page read gets no reply
    r.frame(2).labVersion.hint = ProjectList::kFetchFailed;
    r.frame(3).labVersion.hint = QStringLiteral("KEPT=5\r\n");
    r.loop->actStartAutoExecute(true);
    r.loop->timerMainTimer();

    const QString got = QStringLiteral("Got Project List From Programmer");
    EXPECT_EQ(r.frame(0).labVersion.hint, QStringLiteral("RADIO=1\r\nSENSOR=8\r\n"));
    EXPECT_EQ(r.frame(0).GetCurrentStatusCaption(), got);
    EXPECT_EQ(r.frame(0).labCurrentStatus.hint, got);
    EXPECT_TRUE(r.frame(1).labVersion.hint.isEmpty()) << "a failed fetch leaves the hint for the next command";
    EXPECT_TRUE(r.frame(1).labCurrentStatus.hint.isEmpty());
    EXPECT_EQ(r.frame(2).labVersion.hint, ProjectList::kNoProjects) << "the failure text is fetched again";
    EXPECT_EQ(r.frame(3).labVersion.hint, QStringLiteral("KEPT=5\r\n")) << "a fetched list is not read again";
    EXPECT_EQ(r.script().ProjectPreview[0]->join(QLatin1Char(',')), QStringLiteral("RADIO=1,SENSOR=8"));
}

TEST(MainTick, EndedScriptsReloadAndRunAgainEveryTick)
{
    LoopRig r;
    r.loop->actStartAutoExecute(true);
    for (int tick = 1; tick <= 3; ++tick) {
        r.loop->timerMainTimer();
        EXPECT_EQ(r.count(kResetErrors), tick * LoopRig::Channels) << "tick " << tick;
    }
    // A script edited on disk is what the next cycle runs.
    r.writeScript(QStringLiteral("t.VSF"), ";VSFHeader|t\r\nRESETERRORS\r\nRESETERRORS\r\n");
    r.bus.commands.clear();
    r.loop->timerMainTimer();
    EXPECT_EQ(r.count(kResetErrors), 2 * LoopRig::Channels);
    EXPECT_EQ(r.count(kClearComms), 0);
}

TEST(MainTick, AChannelWaitingForALateAnswerLetsTheOtherChannelsGoFirst)
{
    // Channel 0's first reset gets no answer and its retry does: a late answer may still
    // come, so its next request waits for the line to be quiet of it. Meanwhile the other
    // channels are served; channel 0 goes on at the start of the next tick, once the pause
    // between the ticks has let the wait pass, and then runs its next unit in its turn.
    LoopRig r({{"General", "Retry", "2"}}, ";VSFHeader|t\r\nRESETERRORS\r\nRESETERRORS\r\n");
    r.loop->actStartAutoExecute(true);
    r.loop->timerMainTimer();
    r.bus.programmer(0).failNthCommand(kResetErrors, 1, false);
    r.bus.requests.clear();
    r.loop->timerMainTimer();
    using Request = SimulatedBus::Request;
    const auto &sent = r.bus.requests;
    const qsizetype retry = sent.indexOf(Request{'0', kResetErrors}) + 1;
    ASSERT_GT(retry, 0);
    ASSERT_LT(retry + 1, sent.size());
    EXPECT_EQ(sent.at(retry), (Request{'0', kResetErrors})) << "the lost reply's retry";
    EXPECT_EQ(sent.at(retry + 1), (Request{'1', kStatus})) << "the next channel is served before channel 0 goes on";
    EXPECT_EQ(r.bus.count('0', kResetErrors), 2) << "channel 0's second line waits";
    for (int i = 1; i < LoopRig::Channels; ++i)
        EXPECT_EQ(r.script().CurrentLine[size_t(i)], r.script().ScriptLines[size_t(i)].size()) << i;

    r.bus.requests.clear();
    r.clock.advance(333);
    r.loop->timerMainTimer();
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent.first(), (Request{'0', kResetErrors})) << "channel 0 goes on first";
    EXPECT_EQ(r.bus.count('0', kResetErrors), 3) << "and then runs its next unit";
    EXPECT_EQ(r.bus.count('1', kResetErrors), 2);
}

TEST(MainTick, AChannelWhoseWaitPassedWhileTheOthersWereServedGoesOnInTheSameTick)
{
    // Channel 0 loses a reply as above, and so do channels 1 and 2 after it: their time-outs
    // let channel 0's wait pass within the tick, so it finishes its unit before the pause;
    // channels 1 and 2, whose waits have not passed yet, go on at the next tick.
    LoopRig r({{"General", "Retry", "2"}}, ";VSFHeader|t\r\nRESETERRORS\r\nRESETERRORS\r\n");
    r.loop->actStartAutoExecute(true);
    r.loop->timerMainTimer();
    for (int ch : {0, 1, 2})
        r.bus.programmer(ch).failNthCommand(kResetErrors, 1, false);
    r.bus.requests.clear();
    r.loop->timerMainTimer();
    EXPECT_EQ(r.bus.count('0', kResetErrors), 3) << "channel 0 finished its unit in this tick";
    EXPECT_EQ(r.script().CurrentLine[0], r.script().ScriptLines[0].size());
    for (char address : {'1', '2'})
        EXPECT_EQ(r.bus.count(address, kResetErrors), 2) << address << ": its second line waits for the next tick";
    EXPECT_EQ(r.bus.count('3', kResetErrors), 2);

    r.bus.requests.clear();
    r.clock.advance(333);
    r.loop->timerMainTimer();
    ASSERT_GE(r.bus.requests.size(), 2);
    EXPECT_EQ(r.bus.requests.at(0), (SimulatedBus::Request{'1', kResetErrors})) << "channels 1 and 2 go on first";
    EXPECT_EQ(r.bus.requests.at(1), (SimulatedBus::Request{'2', kResetErrors}));
    EXPECT_EQ(r.bus.count('0', kResetErrors), 2) << "channel 0 runs its next unit in its turn";
}

TEST(MainTick, SilentProgrammerRunsNoScript)
{
    LoopRig r({}, LoopRig::DefaultScript, {2});
    r.loop->actStartAutoExecute(true);
    r.loop->timerMainTimer();
    r.loop->timerMainTimer();
    EXPECT_EQ(r.count(kResetErrors), 2 * 3);
    EXPECT_FALSE(r.frame(2).LastCommsOK);
    EXPECT_TRUE(r.script().ScriptLines[2].isEmpty()) << "never loaded";
    EXPECT_TRUE(r.frame(2).GetVersionNumber().isEmpty());
}

TEST(MainTick, SkipsATickWhileTheLinkIsInAnExchange)
{
    LoopRig r;
    r.loop->actStartAutoExecute(true);
    {
        TBrixComs::TextExchange busy(r.script().Coms);
        r.loop->timerMainTimer();
        EXPECT_TRUE(r.bus.commands.isEmpty()) << "nothing may go out while the link is busy";
        for (int ch = 0; ch < LoopRig::Channels; ++ch)
            EXPECT_NE(r.frame(ch).GetCommsErrorStatus(), 25) << "no refused poll recorded as a time-out";
    }
    r.loop->timerMainTimer();
    EXPECT_EQ(r.count(kResetErrors), LoopRig::Channels);
}

TEST(MainTick, IgnoredPortErrorsCountAsAnswersExceptTimeOuts)
{
    // Channel 1 has no programmer (a time-out); channel 2 answers with the wrong length.
    LoopRig r({{"General", "IgnoreComportErrors", "1"}}, LoopRig::DefaultScript, {1});
    r.bus.programmer(2).barcodeDevice = true;
    r.loop->timerMainTimer();
    EXPECT_FALSE(r.frame(1).LastCommsOK);
    EXPECT_EQ(r.frame(1).GetCommsErrorStatus(), TBrixComs::CommsTimeout);
    EXPECT_TRUE(r.frame(2).LastCommsOK);
    EXPECT_NE(r.frame(2).GetCommsErrorStatus(), 0);
}

TEST(MainTick, MissingScriptFileIsShownOnTheChannel)
{
    struct Case
    {
        const char *file;
        QString expected;
    };
    const Case cases[] = {
        {"", QStringLiteral("No Script File Selected")},
        {"gone.VSF", QStringLiteral("Failed to Find Script File ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        LoopRig r({{"Pell Module 0", "Script File", c.file}});
        r.loop->actStartAutoExecute(true);
        r.loop->timerMainTimer();
        EXPECT_EQ(r.frame(0).GetOverrideError(), oeScriptError);
        EXPECT_TRUE(r.frame(0).GetCurrentErrorMessage().startsWith(c.expected))
            << r.frame(0).GetCurrentErrorMessage().toStdString();
        EXPECT_EQ(r.count(kResetErrors), 3) << "the other channels run";
    }
}

TEST(MainTick, AChannelWithoutAnswerNamesOnlyAScriptThatIsReallyMissing)
{
    // Channel 1's programmer never answers, so its script has not been loaded yet.
    struct Case
    {
        const char *file;
        QString expected; // empty: no script message at all
    };
    const Case cases[] = {
        {"t.VSF", QString()},
        {"", QStringLiteral("No Script File Selected")},
        {"gone.VSF", QStringLiteral("Failed to Find Script File ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        LoopRig r({{"Pell Module 1", "Script File", c.file}}, LoopRig::DefaultScript, {1});
        r.loop->actStartAutoExecute(true);
        r.loop->timerMainTimer();
        const QString shown = r.frame(1).GetCurrentErrorMessage();
        EXPECT_FALSE(r.frame(1).LastCommsOK);
        if (c.expected.isEmpty()) {
            EXPECT_FALSE(shown.contains(QStringLiteral("Script File"))) << shown.toStdString();
            EXPECT_EQ(r.frame(1).GetCommsErrorStatus(), TBrixComs::CommsTimeout);
        } else {
            EXPECT_TRUE(shown.startsWith(c.expected)) << shown.toStdString();
        }
    }
}

TEST(MainTick, FullBatchStopsNewCyclesWithItsMessage)
{
    LoopRig r({{"General", "Batch Counting", "1"}});
    r.loop->SetBatchSize(5);
    r.loop->actStartAutoExecute(true);
    r.loop->timerMainTimer();
    EXPECT_EQ(r.count(kResetErrors), 4);

    // The batch fills up while the units run: the next cycles do not start.
    r.loop->SetBatchPassed(5);
    EXPECT_FALSE(r.station->BatchOpen);
    r.bus.commands.clear();
    r.loop->timerMainTimer();
    EXPECT_EQ(r.count(kResetErrors), 0);
    for (int i = 0; i < LoopRig::Channels; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.frame(i).GetCurrentErrorMessage(), MainLoop::BatchCompleteText);
        EXPECT_EQ(r.frame(i).GetOverrideError(), oeScriptError);
        EXPECT_EQ(r.frame(i).GetDisplayNotes().remove(QLatin1Char('\r')), MainLoop::BatchCompleteText);
    }
    // Start Auto refuses a complete batch.
    r.loop->ShutDownNetwork();
    r.prompts.answerMessage(mrOk, QStringLiteral("The current programming batch/job is now complete"));
    r.loop->actStartAutoExecute();
    EXPECT_FALSE(r.script().AutoProgram);

    // A reset reopens it and the channels take up their cycles, the message gone.
    r.prompts.answerMessage(mrYes, QStringLiteral("Reset the Batch Statistics now?"));
    r.loop->btnBatchResetClick();
    EXPECT_TRUE(r.station->BatchOpen);
    r.prompts.answerMessage(mrYes, QStringLiteral("Now starting Auto Programming Mode."));
    r.loop->actStartAutoExecute();
    r.bus.commands.clear();
    r.loop->timerMainTimer();
    EXPECT_EQ(r.count(kResetErrors), 4);
    EXPECT_TRUE(r.frame(0).GetCurrentErrorMessage().isEmpty());
    EXPECT_EQ(r.frame(0).GetOverrideError(), oeNone);
}

TEST(MainTick, DifferentFirmwareVersionsWarnOnceAllChannelsAreIdentified)
{
    LoopRig r({}, LoopRig::DefaultScript, {1});
    r.bus.programmer(3).setFirmware(QStringLiteral("4.01"));
    r.loop->actStartAutoExecute(true);
    r.loop->timerMainTimer();
    EXPECT_FALSE(r.loop->versionsChecked()) << "channel 1 is not identified yet";
    r.bus.programmer(1); // switched on
    r.prompts.answerMessage(mrOk, QStringLiteral("Incorrect Brix Firmware Version."));
    r.loop->timerMainTimer();
    EXPECT_TRUE(r.loop->versionsChecked());
    r.loop->timerMainTimer(); // no second warning
}

TEST(MainTick, ProgrammerErrorIsLoggedOncePerRunAndClearedWhenConfigured)
{
    struct Case
    {
        const char *clear;
        int resets;
    };
    for (const Case &c : {Case{"0", 0}, Case{"1", 1}}) {
        SCOPED_TRACE(c.clear);
        LoopRig r({{"General", "Logging", "1"}, {"General", "Clear Prog Errors", c.clear}});
        r.bus.programmer(0).systemError = 45;
        r.bus.programmer(0).totalTime = 66051;
        r.frame(0).StartedProgramming = true;
        // Auto programming is off: the error is handled all the same, and logged once.
        r.loop->timerMainTimer();
        r.loop->timerMainTimer();
        EXPECT_EQ(r.count(kResetErrors), c.resets);

        const QString log = ProgrammerErrorLog::fileName(r.station->LogPath, 0, r.now);
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << log.toStdString();
        const QList<QByteArray> lines = f.readAll().split('\n');
        ASSERT_EQ(lines.size(), 3) << "header, one record, the final line end";
        EXPECT_EQ(lines[0], ProgrammerErrorLog::Header.toLatin1() + '\r');
        EXPECT_TRUE(lines[1].startsWith("45;")) << lines[1].toStdString();
        EXPECT_TRUE(lines[1].endsWith(";66051;\r")) << lines[1].toStdString();
    }
}

} // namespace
