/*
 * Exercises a TBrixScript by itself: what it starts out with, which settings and services it takes
 * from outside, and how its small methods treat frames, events, the log and script lines. The
 * tests drive it directly through its public fields and then read the outcome back from the
 * engine, from a frame or from a file. Frames belong to the test and are lent to the engine as
 * plain pointers in ChannelFrames. No test here runs a script.
 */
#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "engine/RecordOps.h"
#include "link/ProgrammerLink.h"
#include "platform/Clock.h"
#include "platform/OperatorPrompts.h"
#include "platform/Paths.h"
#include "platform/Registry.h"

#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A new engine stands on its own: it sends through its own port, keeps no records until a
// data module is attached, asks the program's prompts, keeps time on the program's clock,
// frames no channel and finds its files in the program's folder.
TEST(BrixScript, NewEngineWorksOnItsOwnServices)
{
    TBrixScript e;
    // The timeout is set on Coms and read through the link, the attempts the other way round, so
    // two separate objects with equal defaults would not pass.
    ASSERT_NE(e.Link(), nullptr);
    e.Coms.setTimeout(1234);
    EXPECT_EQ(e.Link()->Timeout(), 1234) << "the link is the engine's own port";
    e.Link()->SetAttempts(2);
    EXPECT_EQ(e.Coms.Attempts(), 2);

    EXPECT_FALSE(e.records().IsDatabaseOK());
    QString message;
    EXPECT_FALSE(e.records().GetUniqueId(0, message));
    EXPECT_EQ(&e.prompts(), &OperatorPrompts::instance());
    FakeClock fake;
    {
        // The engine was built before the fake became the source. An engine that had stored its
        // clock at construction would still return the earlier one here.
        Clock::ScopedSource scope(&fake);
        EXPECT_EQ(&e.clock(), &fake) << "the program's clock at the time of the call";
    }
    for (const PellState *f : e.ChannelFrames)
        EXPECT_EQ(f, nullptr);
    const QString folder = Paths::programFolder() + QLatin1Char('/');
    EXPECT_EQ(e.ScriptPath, folder + QStringLiteral("Scripts"));
    EXPECT_EQ(e.DebugFile, folder + QStringLiteral("debug.txt"));
    EXPECT_EQ(e.BarcodePort.ComNumber(), 2);
    EXPECT_FALSE(e.BarcodePort.Open());
}

TEST(BrixScript, IncrementalStoreChoiceComesFromTheRegistry)
{
    QTemporaryDir home;
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    // An empty temporary folder as the configuration home gives the first check a store with no
    // value in it, and keeps the writes below out of the user's own settings.
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    EXPECT_TRUE(TBrixScript().IncrementalFromRegistry) << "nothing stored";
    RegIniFile incremental(QStringLiteral("Software\\Vantora\\Incremental"));
    // False comes first because it differs from the default of true seen above, so the first pass
    // proves that the stored value is read. A new engine is built on each pass, as the value is
    // checked straight after construction.
    for (bool stored : {false, true}) {
        ASSERT_TRUE(incremental.WriteBool(QStringLiteral("Location"), QStringLiteral("Registry"), stored));
        EXPECT_EQ(TBrixScript().IncrementalFromRegistry, stored);
    }
    qputenv("XDG_CONFIG_HOME", saved);
}

TEST(BrixScript, ServicesPutInPlaceAreUsed)
{
    TBrixScript e;
    FakeClock fake;
    ScriptedPrompts prompts;
    // The fake goes into this engine's own services, with no ScopedSource, so it can be returned
    // only if the engine looks there before the program's clock.
    e.services().clock = &fake;
    EXPECT_EQ(&e.clock(), &fake);
    OperatorPrompts *installed = &OperatorPrompts::instance();
    e.services().prompts = installed;
    EXPECT_EQ(&e.prompts(), installed);
}

TEST(BrixScript, SetAutoProgramResetsFramesInUse)
{
    TBrixScript e;
    PellState frames[TBrixScript::MaxChannels];
    for (int i = 0; i < TBrixScript::MaxChannels; ++i) {
        // These values differ from what a reset leaves (csNone, false, empty), so the checks below
        // can tell a frame that was reset from one that was not touched.
        frames[i].SetConnectionState(csAbort);
        frames[i].BaseProjectValidated = true;
        frames[i].SetProductionControlFile(QStringLiteral("pcf"));
        e.ChannelFrames[i] = &frames[i];
    }
    // Frames 0 to 2 count as in use. Frame 3 is attached as well but lies beyond the count, which
    // makes it the control for the reset.
    e.iNumBrix = 3;
    // The field is written directly, so the first SetAutoProgram(true) meets an equal value and
    // has to return before it clears anything.
    e.AutoProgram = true;
    e.ProjectCollection = QStringLiteral("c.BPC");
    e.GlobalProjectsList << QStringLiteral("A=1");

    e.SetAutoProgram(true);
    EXPECT_EQ(e.ProjectCollection, QStringLiteral("c.BPC")) << "same value changes nothing";
    EXPECT_EQ(frames[0].GetConnectionState(), csAbort);

    e.SetAutoProgram(false);
    EXPECT_FALSE(e.AutoProgram);
    EXPECT_TRUE(e.ProjectCollection.isEmpty());
    EXPECT_TRUE(e.GlobalProjectsList.isEmpty());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(frames[i].GetConnectionState(), csNone) << i;
        EXPECT_FALSE(frames[i].BaseProjectValidated) << i;
        EXPECT_TRUE(frames[i].GetProductionControlFile().isEmpty()) << i;
    }
    EXPECT_EQ(frames[3].GetConnectionState(), csAbort) << "frames beyond the count stay";

    e.StepOver = true;
    frames[0].SetConnectionState(csAbort);
    e.SetAutoProgram(true);
    EXPECT_EQ(frames[0].GetConnectionState(), csAbort) << "StepOver leaves frames alone";
}

TEST(BrixScript, ShowAbortButtonReachesAllFrames)
{
    TBrixScript e;
    PellState frames[TBrixScript::MaxChannels];
    for (int i = 0; i < TBrixScript::MaxChannels; ++i) {
        // Hidden at the start, so each true found below was written by the call and is not the
        // frame's initial value.
        frames[i].ShowAbortButton = false;
        e.ChannelFrames[i] = &frames[i];
    }
    e.SetShowAbortButton(true);
    for (const PellState &f : frames)
        EXPECT_TRUE(f.ShowAbortButton);
}

TEST(BrixScript, EventsAreRaisedOnlyWhenBound)
{
    TBrixScript e;
    QStringList seen;
    e.TriggerScriptEvent(1); // unbound: nothing happens
    e.OnScriptProcess = [&](int ch) { seen << QStringLiteral("process %1").arg(ch); };
    e.OnScriptUsingChange = [&](int ch, const QString &t) { seen << QStringLiteral("using %1 %2").arg(ch).arg(t); };
    e.TriggerScriptEvent(4);
    e.TriggerScriptUsingChangeEvent(5, QStringLiteral("P.PRJ"));
    // Unbinding must silence the event again: the 6 raised next is missing from the expected list.
    e.OnScriptProcess = nullptr;
    e.TriggerScriptEvent(6);
    EXPECT_EQ(seen, (QStringList{"process 4", "using 5 P.PRJ"}));
}

TEST(BrixScript, WriteLineOnlyInConsoleMode)
{
    TBrixScript e;
    QStringList seen;
    // The handler is bound before the first WriteLine, so the silence there comes from ConsoleRun
    // being off. Booleans print as 1 and 0, hence "RESET_BRIX 2 1 0" for verbose without prefix.
    e.OnConsoleWrite = [&](const QString &m, int ch, bool verbose, bool prefix) {
        seen << QStringLiteral("%1 %2 %3 %4").arg(m).arg(ch).arg(verbose).arg(prefix);
    };
    e.WriteLine(QStringLiteral("RESET_BRIX"), 2, true, true);
    EXPECT_TRUE(seen.isEmpty());
    e.ConsoleRun = true;
    e.WriteLine(QStringLiteral("RESET_BRIX"), 2, true, false);
    EXPECT_EQ(seen, QStringList{"RESET_BRIX 2 1 0"});
}

TEST(BrixScript, DebugLogIsVerbatimWithCrLf)
{
    QTemporaryDir dir;
    TBrixScript e;
    e.DebugFile = dir.filePath(QStringLiteral("debug.txt"));
    // Percent signs must not be taken as a format. The inner \n becomes \r\n and the entry gets
    // its own \r\n, so this one call writes two lines.
    e.LogDebugInfo(QStringLiteral("%SERIAL% %s\nsecond"));
    e.LogDebugInfo(QStringLiteral("third"));
    // Windows-1252 text: its letters beyond Latin-1 are kept.
    e.LogDebugInfo(QStringLiteral("Caf\u00E9 5 \u20AC \u0161\u017D \u201Cq\u201D \u2013\u2014"));
    QFile f(e.DebugFile);
    // Opened without text mode, so the line ends are compared byte for byte.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("%SERIAL% %s\r\nsecond\r\nthird\r\nCaf\xE9 5 \x80 \x9A\x8E \x93q\x94 \x96\x97\r\n"));

    // The parent folders do not exist, so the log cannot be opened. The call must still return
    // normally and leave no file behind.
    e.DebugFile = dir.filePath(QStringLiteral("no/such/folder/debug.txt"));
    e.LogDebugInfo(QStringLiteral("lost")); // dropped, and said in the program's log
    EXPECT_FALSE(QFile::exists(e.DebugFile));
}

TEST(BrixScript, UpdateTimerShowsMinutesAndSeconds)
{
    TBrixScript e;
    PellState f;
    e.ChannelFrames[0] = &f;
    f.SetScriptTimeLabel(QStringLiteral("keep"));
    // 3723 seconds ago is 1 h 2 min 3 s. The label leaves out the hour and shows the remaining 123
    // seconds as "02:03".
    f.StartTime = QDateTime::currentDateTime().addSecs(-(3600 + 2 * 60 + 3));
    e.UpdateTimer(0);
    EXPECT_EQ(f.GetScriptTimeLabel(), QStringLiteral("keep")) << "timer not running";
    f.TimerRunning = true;
    e.UpdateTimer(0);
    EXPECT_EQ(f.GetScriptTimeLabel(), QStringLiteral("02:03"));
}

TEST(BrixScript, GetLineBeyondTheEndIsEmpty)
{
    TBrixScript e;
    // Valid indexes are 0 and 1. Index 2 is just past the end and must give an empty string, not
    // an access outside the list.
    e.ScriptLines[3] = QStringList{"a", "b"};
    EXPECT_EQ(e.GetLine(3, 1), QStringLiteral("b"));
    EXPECT_EQ(e.GetLine(3, 2), QString());
    EXPECT_TRUE(e.GetExeVersionNumber().startsWith(QStringLiteral("\nVantora Corvane Version ")));
}

// The name a channel's records carry: its name before "@", trimmed, 30 characters at most and
// never cut inside one (a channel name of 20 emoji is 40 UTF-16 units, and stays whole).
TEST(BrixScript, RecordsCarryTheChannelNameCutAtACharactersEdge)
{
    TBrixScript e;
    PellState frame(false);
    e.ChannelFrames[0] = &frame;
    const QString emoji = QStringLiteral("\U0001F600");
    // The limit counts characters, not UTF-16 units. 29 letters and an emoji make 30 characters in
    // 31 units, so the emoji stays and the letter after it goes. After 30 letters there is no
    // room, and the emoji is dropped whole.
    const struct
    {
        QString name, stored;
    } cases[] = {
        {QStringLiteral(" WREN-ISP @address:3"), QStringLiteral("WREN-ISP")},
        {emoji.repeated(20), emoji.repeated(20)},
        {QString(29, QLatin1Char('n')) + emoji + QLatin1Char('n'), QString(29, QLatin1Char('n')) + emoji},
        {QString(30, QLatin1Char('n')) + emoji, QString(30, QLatin1Char('n'))},
    };
    for (const auto &c : cases) {
        frame.SetMachineName(c.name);
        EXPECT_EQ(e.records().GetSQLMachineName(0), c.stored) << c.name.toStdString();
    }
    // The frame is declared after the engine and is destroyed first, so its pointer is taken back
    // before that.
    e.ChannelFrames[0] = nullptr;
}
