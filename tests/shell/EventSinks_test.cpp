// The event sinks' line files: the command history of a unit under way and the daily
// commands log, checked as files; the status-bar panels; batch counting from the events.

#include "MainLoopRig.h"
#include "link/BrixComs.h"
#include "shell/EventSinks.h"
#include "engine/UnitLife.h"
#include "engine/ProgrammerOps.h"
#include "common/LogCapture.h"
#include "shell/ProgrammerErrorLog.h"
#include "platform/CodePage.h"

#include <functional>

using shelltest::Key;
using shelltest::LoopRig;

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

TEST(CommandsLog, NamesAndLineForm)
{
    const QDate day(2026, 12, 13);
    EXPECT_EQ(CommandsLog::historyPath(QStringLiteral("/s"), day, 57), QStringLiteral("/s/debug/CommandHistory_121326_57.TXT"));
    EXPECT_EQ(CommandsLog::historyPath(QStringLiteral("/s/"), day, 58), QStringLiteral("/s/debug/CommandHistory_121326_58.TXT"));
    struct Case
    {
        QString pattern, expected;
    };
    const Case cases[] = {
        {QStringLiteral("/logs/Cmd_%s.txt"), QStringLiteral("/logs/Cmd_2026_12_13.txt")},
        {QStringLiteral("/logs/100%_%s.txt"), QStringLiteral("/logs/100%_2026_12_13.txt")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CommandsLog::logPath(c.pattern, day), c.expected);
    EXPECT_EQ(CommandsLog::formatLine(QDateTime(day, QTime(9, 8, 7, 6)), QStringLiteral("0:RESET")),
              QByteArray("**13/12/2026\t09:08:07:006 - 0:RESET\r\n"));
    // Windows-1252 text: its letters beyond Latin-1 are kept, a letter it lacks is "?".
    EXPECT_EQ(CommandsLog::formatLine(QDateTime(day, QTime(9, 8, 7, 6)),
                                      QStringLiteral("0:LOT \u20AC\u0161 \u201CA\u201D \u2013 \u00E9 \u010D")),
              QByteArray("**13/12/2026\t09:08:07:006 - 0:LOT \x80\x9A \x93" "A\x94 \x96 \xE9 ?\r\n"));
}

class EventSinks : public ::testing::Test
{
protected:
    QString logPattern() const { return rig.rig.home() + QStringLiteral("/Cmd_%s.txt"); }
    QString logFor(const QDate &day) const { return CommandsLog::logPath(logPattern(), day); }

    LoopRig rig{{{"Corvane Debug", "Commands Enabled", "1"},
                 {"Corvane Debug", "Commands LogFile", QStringLiteral("%1/Cmd.txt").arg(QDir::tempPath())}}};
    void SetUp() override { rig.station->CommandsLogFile = logPattern(); }
};

TEST_F(EventSinks, ScriptLinesGoToTheCommandsLogInOrder)
{
    rig.loop->actStartAutoExecute(true);
    rig.loop->timerMainTimer();
    const QByteArray log = readFile(logFor(rig.now.date()));
    ASSERT_FALSE(log.isEmpty());
    const QByteArray stamp = "**13/12/2026\t14:05:06:007 - ";
    const int progress = int(log.indexOf(stamp + "(0) Script PROGRESS -CLEARCOMMSERRORS\r\n"));
    const int next = int(log.indexOf(stamp + "(0) Script PROGRESS -RESETERRORS\r\n"));
    EXPECT_GE(progress, 0) << log.toStdString();
    EXPECT_GT(next, progress);
    EXPECT_TRUE(log.contains(stamp + "3:Restart Script\r\n"));
    EXPECT_TRUE(log.endsWith("\r\n"));

    // After midnight the next day's file.
    rig.now = rig.now.addDays(1);
    rig.loop->UpdateDebugMessage(QStringLiteral("late"), 0);
    EXPECT_TRUE(readFile(logFor(rig.now.date())).endsWith(" - late\r\n"));
}

// A script saved by a Windows editor: its letters beyond Latin-1 (the euro sign, curly
// quotes, a dash, s with caron) reach the commands log and the unit's command history as the
// bytes its file holds.
TEST(EventSinksScript, AScriptsWindowsLettersReachTheLogsAsItsBytes)
{
    const QByteArray title = "ScriptTitle Lot \x80 \x93" "A\x94 \x96 \x9A";
    LoopRig rig({}, ";VSFHeader|t\r\n" + title + "\r\nRESETERRORS\r\n");
    rig.station->CommandsLogFile = rig.rig.home() + QStringLiteral("/Cmd_%s.txt");
    QDir(rig.scriptFolder()).mkpath(QStringLiteral("debug"));
    rig.loop->actStartAutoExecute(true);
    rig.loop->timerMainTimer();
    const QByteArray line = " - (0) Script PROGRESS -" + title + "\r\n";
    const QByteArray log = readFile(CommandsLog::logPath(rig.station->CommandsLogFile, rig.now.date()));
    EXPECT_TRUE(log.contains(line)) << log.toStdString();

    // The same line of a unit under way with its record, in its history.
    TBrixScript &s = rig.script();
    PellState &f = rig.frame(0);
    f.SetId(57);
    f.SetConnectionState(csAbort);
    s.CurrentLine[0] = int(s.ScriptLines[0].indexOf(CodePage::fromWindows1252(title)));
    ASSERT_GE(s.CurrentLine[0], 0) << s.ScriptLines[0].join(QLatin1Char('|')).toStdString();
    s.OnScriptProcess(0);
    const QByteArray history = readFile(CommandsLog::historyPath(rig.scriptFolder(), rig.now.date(), 57));
    EXPECT_TRUE(history.endsWith(line)) << history.toStdString();
}

TEST_F(EventSinks, HistoryOnlyForAUnitUnderWayAndItsFailureKeepsTheLogLine)
{
    QDir(rig.scriptFolder()).mkpath(QStringLiteral("debug"));
    PellState &f = rig.frame(1);
    struct Case
    {
        int id;
        TConnectionState state;
        bool history;
    };
    const Case cases[] = {{57, csAbort, true}, {0, csAbort, false}, {58, csConnect, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        f.SetId(c.id);
        f.SetConnectionState(c.state);
        rig.loop->UpdateDebugMessage(QStringLiteral("line %1").arg(c.id), 1);
        const QString history = CommandsLog::historyPath(rig.scriptFolder(), rig.now.date(), c.id);
        EXPECT_EQ(QFileInfo::exists(history), c.history);
        if (c.history) {
            EXPECT_TRUE(readFile(history).endsWith(QStringLiteral(" - line %1\r\n").arg(c.id).toLatin1()));
        }
        EXPECT_TRUE(readFile(logFor(rig.now.date())).endsWith(QStringLiteral(" - line %1\r\n").arg(c.id).toLatin1()));
    }
    // A history that cannot be written does not cost the commands log its line.
    QDir(rig.scriptFolder() + QStringLiteral("/debug")).removeRecursively();
    f.SetId(59);
    f.SetConnectionState(csAbort);
    rig.loop->UpdateDebugMessage(QStringLiteral("still logged"), 1);
    EXPECT_TRUE(readFile(logFor(rig.now.date())).endsWith(" - still logged\r\n"));
}

// Every log the station appends to says its first refused line in the program's log, once,
// with the file and the system's reason; none stops without a word.
TEST_F(EventSinks, TheFirstRefusedLineOfEachLogIsSaidOnceWithTheSystemsReason)
{
    const QString gone = rig.rig.home() + QStringLiteral("/gone"); // a folder that is not there
    TBrixScript &s = rig.script();
    PellState &f = rig.frame(1);
    f.SetId(61);
    f.SetConnectionState(csAbort);
    s.ScriptPath = gone;
    s.DebugFile = gone + QStringLiteral("/debug.txt");
    s.Coms.setTraceClock([this] { return rig.now; });
    s.Coms.SetLogFile(gone + QStringLiteral("/link.log"));
    s.Coms.SetDebug(true);
    rig.station->CommandsLogFile = gone + QStringLiteral("/Cmd_%s.txt");
    const QDate day = rig.now.date();
    struct Sink
    {
        const char *what;
        QString file;
        std::function<void()> write;
    };
    const Sink sinks[] = {
        {"debug log", s.DebugFile, [&] { s.LogDebugInfo(QStringLiteral("line")); }},
        {"link trace", s.Coms.traceFilePath(day), [&] { s.Coms.LogDebugEx(false, QByteArray("line")); }},
        {"commands log", CommandsLog::logPath(rig.station->CommandsLogFile, day),
         [&] { rig.loop->UpdateDebugMessage(QStringLiteral("line"), 0); }},
        {"command history", CommandsLog::historyPath(gone, day, 61),
         [&] { rig.loop->UpdateDebugMessage(QStringLiteral("line"), 1); }},
        {"operation log", ProgrammerErrorLog::fileName(gone, 0, rig.now),
         [&] { ProgrammerErrorLog::LogToFile(s, 0, gone, 1, rig.now, rig.loop->commandsLog().operations); }},
    };
    LogCapture log("corvane.logs");
    for (const Sink &sink : sinks) {
        sink.write();
        sink.write();
    }
    for (const Sink &sink : sinks) {
        SCOPED_TRACE(sink.what);
        const QString said = QStringLiteral("the %1 cannot be written: %2: No such file or directory")
                                 .arg(QLatin1String(sink.what), sink.file);
        EXPECT_EQ(log.lines().filter(said).size(), 1) << log.text().toStdString();
    }
    EXPECT_EQ(log.lines().size(), std::size(sinks));
}

TEST_F(EventSinks, StatusPanels)
{
    rig.loop->ShowDebugOnStatusBar = false;
    rig.loop->panels[0] = QStringLiteral("hint");
    rig.loop->OnScriptMessage(2, QStringLiteral("x"));
    EXPECT_EQ(rig.loop->panels[0], QStringLiteral("hint"));
    rig.loop->ShowDebugOnStatusBar = true;
    rig.loop->OnScriptMessage(2, QStringLiteral("x"));
    EXPECT_EQ(rig.loop->panels[0], QStringLiteral("2:x"));

    rig.loop->OnChannelScan(-1);
    EXPECT_EQ(rig.loop->panels[1], QStringLiteral("Current Channel - B"));
    rig.loop->OnChannelScan(12);
    EXPECT_EQ(rig.loop->panels[1], QStringLiteral("Current Channel - 12"));

    // The link reports its failures through the bound event.
    rig.frame(0).SetFrameEnabled(true);
    rig.bus.programmer(0).barcodeDevice = true; // a reply of the wrong length
    rig.script().programmer().GetSystemStatus(0, 1, true);
    EXPECT_EQ(rig.loop->panels[4], QStringLiteral("Comms Errors - ") + QString::number(rig.script().Coms.ErrorCount()));
    EXPECT_GT(rig.script().Coms.ErrorCount(), 0);
}

// Each unit counts once, as it ends: a pass its script said, a failure or an abort, but not a
// failure of the programmer line; a unit whose script said PASS and that failed afterwards is
// a failure only. The script's PASS event itself counts nothing.
TEST(EventSinksBatch, PassesAndFailuresCountButNotCommsFailures)
{
    LoopRig r({{"General", "Batch Counting", "1"}});
    r.loop->SetBatchSize(10);
    UnitLives &units = r.script().units();
    for (int c = 0; c < 4; ++c)
        units.cycleStarted(c);
    r.script().TriggerScriptPassEvent(0);
    r.script().TriggerScriptPassEvent(1);
    EXPECT_EQ(r.station->BatchPassed, 0) << "counted as the unit ends";
    units.end(0, UnitVerdict::Pass, UnitLives::EndedBy::Script);
    r.frame(1).SetCommsErrorStatus(0);
    units.end(1, UnitVerdict::Fail, UnitLives::EndedBy::Failure);
    r.frame(2).SetCommsErrorStatus(25);
    units.end(2, UnitVerdict::Fail, UnitLives::EndedBy::Failure);
    r.frame(3).SetCommsErrorStatus(0);
    units.end(3, UnitVerdict::Aborted, UnitLives::EndedBy::Close);
    units.end(3, UnitVerdict::Aborted, UnitLives::EndedBy::Abort);
    EXPECT_EQ(r.station->BatchPassed, 1);
    EXPECT_EQ(r.station->BatchFailed, 2);
}

} // namespace
