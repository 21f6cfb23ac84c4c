#include "engine/BrixScript.h"
#include "engine/PellState.h"

#include "common/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(BrixScript, Defaults)
{
    TBrixScript e;
    EXPECT_EQ(e.ScriptTimeout, 200);
    EXPECT_EQ(e.MainTable, QStringLiteral("ProgStatus"));
    EXPECT_EQ(e.iNumBrix, 1);
    EXPECT_TRUE(e.UseAutoInit);
    EXPECT_TRUE(e.ExeceutingScript);
    EXPECT_TRUE(e.DefaultAutoMUX);
    EXPECT_EQ(e.BarcodeScannerType, -1);
    EXPECT_EQ(e.DatabaseVersion, -1);
    EXPECT_EQ(e.FastBaudRate, 38400);
    EXPECT_EQ(e.GlobalConnectionMethod, QStringLiteral("ConnectionType None"));
    EXPECT_TRUE(e.ScriptPath.endsWith(QStringLiteral("/Scripts")));
    EXPECT_TRUE(e.DebugFile.endsWith(QStringLiteral("/debug.txt")));
    EXPECT_EQ(e.BarcodePort.ComNumber(), 2);
    EXPECT_FALSE(e.BarcodePort.Open());
}

TEST(BrixScript, SetAutoProgramResetsFramesInUse)
{
    TBrixScript e;
    PellState frames[TBrixScript::MaxChannels];
    for (int i = 0; i < TBrixScript::MaxChannels; ++i) {
        frames[i].SetConnectionState(csAbort);
        frames[i].BaseProjectValidated = true;
        frames[i].SetProductionControlFile(QStringLiteral("pcf"));
        e.ChannelFrames[i] = &frames[i];
    }
    e.iNumBrix = 3;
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
    e.OnScriptProcess = nullptr;
    e.TriggerScriptEvent(6);
    EXPECT_EQ(seen, (QStringList{"process 4", "using 5 P.PRJ"}));
}

TEST(BrixScript, WriteLineOnlyInConsoleMode)
{
    TBrixScript e;
    QStringList seen;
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
    e.LogDebugInfo(QStringLiteral("%SERIAL% %s\nsecond"));
    e.LogDebugInfo(QStringLiteral("third"));
    QFile f(e.DebugFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("%SERIAL% %s\r\nsecond\r\nthird\r\n"));

    e.DebugFile = dir.filePath(QStringLiteral("no/such/folder/debug.txt"));
    e.LogDebugInfo(QStringLiteral("lost")); // swallowed
    EXPECT_FALSE(QFile::exists(e.DebugFile));
}

TEST(BrixScript, UpdateTimerShowsMinutesAndSeconds)
{
    TBrixScript e;
    PellState f;
    e.ChannelFrames[0] = &f;
    f.SetScriptTimeLabel(QStringLiteral("keep"));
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
    e.ScriptLines[3] = QStringList{"a", "b"};
    EXPECT_EQ(e.GetLine(3, 1), QStringLiteral("b"));
    EXPECT_EQ(e.GetLine(3, 2), QString());
    EXPECT_TRUE(e.GetExeVersionNumber().startsWith(QStringLiteral("\nVantora Corvane Version ")));
}
