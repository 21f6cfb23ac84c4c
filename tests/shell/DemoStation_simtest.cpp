// The demo station's assets: its configuration template loads as four channels on COM1,
// its script packs, loads as a channel script and runs line by line against simulated
// programmers, and the demo line's programmers pass the station's Project Check.

#include "SimBus.h"
#include "SimDemo.h"
#include "StationRig.h"
#include "common/ScriptedPrompts.h"
#include "platform/KWMessageDlg.h"
#include "shell/MainLoop.h"
#include "common/QtPrinters.h"
#include "common/TestEngine.h"
#include "records/DModule.h"
#include "records/DbFixture.h"
#include "platform/Clock.h"
#include "platform/IniFile.h"
#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "engine/ScriptFile.h"
#include "shell/Configuration.h"
#include "engine/RecordOps.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Loads and runs the files in scripts/demo, found from this source file's compiled-in path, so the
// tests need the source tree in place. Marks such as @CHANNELS@ are replaced in memory and the
// result goes to a temporary folder, which leaves the template itself unchanged. The script passes
// from text to its packed form and back to lines, which an engine runs against a programmer on a
// simulated bus whose end state is then compared. The last fixture writes both the configuration
// and the packed script before it opens the station loop, since the loop starts from them.
QString demoFile(const QString &name)
{
    return QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../../scripts/demo/") + name;
}

// Uses EXPECT because gtest's ASSERT macros need a void function: a file that cannot be opened
// fails the test, yet the caller goes on with empty bytes.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// The parameter is the broadcast setting written into the template.
class DemoConfiguration : public ::testing::TestWithParam<bool>
{
};

TEST_P(DemoConfiguration, TemplateGivesTheChannelsAskedForOnCom1)
{
    const bool broadcast = GetParam();
    for (const int channels : {1, 4, 32}) {
        SCOPED_TRACE(channels);
        QTemporaryDir dir;
        QByteArray text = readAll(demoFile(QStringLiteral("demo.KFG.in")));
        // QByteArray::replace works in place and returns the array, so the calls chain. The
        // database path is only compared as text below; this test opens no database.
        text.replace("@SCRIPTS@", dir.path().toUtf8())
            .replace("@DATABASE@", "/demo/ac_corvane.sqlite")
            .replace("@BROADCAST@", broadcast ? "1" : "0")
            .replace("@CHANNELS@", QByteArray::number(channels));
        const QString path = dir.filePath(QStringLiteral("demo.KFG"));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
        // Closing flushes the buffered text, so that IniFile reads a whole file.
        out.close();

        IniFile ini(path);
        Configuration config;
        QString error;
        ASSERT_TRUE(config.load(&ini, Cfg::Environment{}, &error)) << error.toStdString();
        config.detach();
        EXPECT_EQ(config.channelCount(), channels);
        EXPECT_EQ(config.comPortNumber(), 1);
        for (int i = 0; i < channels; ++i) {
            SCOPED_TRACE(i);
            // Names count from 1 and addresses from 0: i = 0 is "Bay 1" at address 0.
            EXPECT_EQ(config.channel(i).name, QStringLiteral("Bay %1").arg(i + 1));
            EXPECT_EQ(config.channel(i).address, i);
            EXPECT_TRUE(config.channel(i).enabled);
            EXPECT_EQ(config.channel(i).scriptFile, QStringLiteral("demo.VSF"));
        }
        EXPECT_EQ(config.dbConnection(), QStringLiteral("Provider=SQLite;Data Source=/demo/ac_corvane.sqlite;"));
        // With the parameter true, 1 channel expects false while 4 and 32 expect true; with it
        // false, all three expect false.
        EXPECT_EQ(config.broadcastMode(), broadcast && channels > 1) << "one channel never broadcasts";
        // The status bar is the operator's: the engine's lines go to the commands log only.
        EXPECT_FALSE(config.flag(QStringLiteral("General"), QStringLiteral("Debug On Status Bar")));
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, DemoConfiguration, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             // The name becomes part of the test's name, so it must be unique and
                             // hold no spaces or punctuation.
                             return info.param ? std::string("Broadcast") : std::string("PerChannel");
                         });

TEST(DemoStation, ScriptRunsAgainstTheSimulatorLineByLine)
{
    // Declared before the source that points at it, so the clock is destroyed after it.
    FakeClock clock;
    Clock::ScopedSource useClock(&clock);
    QByteArray stored;
    QString message;
    // The lines run below are those read back from the packed file, not the text itself, so a
    // fault in packing or loading shows up here too.
    ASSERT_TRUE(ScriptFile::pack(readAll(demoFile(QStringLiteral("demo.txt"))), stored, message))
        << message.toStdString();
    QTemporaryDir dir;
    const QString vsf = dir.filePath(QStringLiteral("demo.VSF"));
    QFile out(vsf);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(stored);
    out.close();
    QStringList lines;
    ASSERT_TRUE(ScriptFile::loadChannelScript(vsf, lines, message)) << message.toStdString();

    dbtest::ScratchDatabase scratch(dbtest::Engine::SQLite);
    ASSERT_TRUE(scratch.ok()) << scratch.error().toStdString();
    Tdm dm;
    dm.SetConnectionString(scratch.connectionString());
    ASSERT_TRUE(dm.Open());

    SimBus bus;
    ASSERT_TRUE(bus.start());
    bus.addProgrammer(0);
    // The error starts at 5 so that the 0 expected at the end proves the run cleared it.
    bus.edit(0, [](SimProgrammer &p) {
        p.systemError = 5;
        p.autoProgPolls = 1;
        // Nothing disconnects the target again, which is why the script's last wait cannot end.
        p.setTargetConnected(true);
    });
    TestEngine engine;
    engine.NoDialogs = true;
    engine.Coms.setDevicePath(bus.slavePath());
    PellState frame(false);
    frame.SetAddressNode(0);
    frame.SetMachineName(QStringLiteral("Bay 1"));
    engine.ChannelFrames[0] = &frame;
    engine.iNumBrix = 1;
    engine.records().AttachDataModule(&dm);
    engine.ScriptLines[0] = lines;

    int commands = 0;
    // A reference to the engine's own line counter: a jump made inside ProcessLine is seen here at
    // once, and ++at moves the engine on.
    int &at = engine.CurrentLine[0];
    while (at < engine.ScriptLines[0].size()) {
        const int before = at;
        const QString line = engine.ScriptLines[0].at(at);
        SCOPED_TRACE(line.toStdString());
        bool wait = false;
        QString text;
        EXPECT_TRUE(engine.ProcessLine(0, line, text, wait)) << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("not supported yet")));
        // Adds 1 for a line of at least four characters that starts with neither ';' nor ':'.
        // RESETERRORS adds 1, a ';' line adds 0, and the repeats below add nothing.
        commands += !line.startsWith(QLatin1Char(';')) && !line.startsWith(QLatin1Char(':')) && line.size() >= 4;
        // Without this the ++at below would step over the line the engine chose.
        if (at != before)
            continue; // the start of programming moved on to its wait
        const bool lastWait = line.startsWith(QLatin1String("Wait State=WAITDISCONNECTION"), Qt::CaseInsensitive);
        if (lastWait) {
            EXPECT_TRUE(wait) << "the unit is still on the fixture";
        }
        // A waiting line gets up to ten more tries, eleven calls in all. The flag is cleared
        // before each try, so an earlier wait cannot keep the loop going.
        for (int again = 0; wait && !lastWait && again < 10; ++again) {
            wait = false;
            EXPECT_TRUE(engine.ProcessLine(0, line, text, wait)) << text.toStdString();
        }
        // Every line but the last wait must have finished within its tries.
        EXPECT_TRUE(!wait || lastWait);
        ++at;
    }
    EXPECT_GE(commands, 10); // the CRC check line counts too
    EXPECT_EQ(bus.programmer(0).systemError, 0);
    EXPECT_EQ(bus.programmer(0).loadedPage, 1);
    EXPECT_EQ(bus.programmer(0).autoProgCommand, 21);
    EXPECT_EQ(bus.programmer(0).systemState, 39) << "waiting for the unit to be taken away";
    // Fatal, because the query below looks the record up by this id.
    ASSERT_GT(frame.GetId(), 0);
    QSqlQuery q(dm.Database());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT Status FROM ProgStatus WHERE Id = %1").arg(frame.GetId())));
    // A QSqlQuery stands before its first row until next() is called.
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("PASS"));
    bus.stop();
}

// The demo station as run.sh sets it up, on the demo line's programmers.
class DemoStationLoop : public shelltest::StationLoopTest<::testing::Test>
{
protected:
    // The order matters: the bus must be started before its device path is used, and the script,
    // configuration and port mapping must be in place before the loop opens. A failed ASSERT here
    // makes gtest skip the test body.
    void SetUp() override
    {
        ASSERT_TRUE(scratch.ok()) << scratch.error().toStdString();
        ASSERT_TRUE(bus.start());
        for (int node = 0; node < 4; ++node)
            bus.addProgrammer(node);
        demo.attach(bus);
        ASSERT_TRUE(rig.packDemoScript(QStringLiteral("demo.txt"), QStringLiteral("demo.VSF")));
        QByteArray text = readAll(demoFile(QStringLiteral("demo.KFG.in")));
        // Four channels match the four programmers added above, nodes 0 to 3, and the scratch
        // database's file takes the place of a real one.
        text.replace("@SCRIPTS@", rig.scriptFolder().toUtf8())
            .replace("@DATABASE@", scratch.sqliteFile().toUtf8())
            .replace("@BROADCAST@", "0")
            .replace("@CHANNELS@", "4");
        QFile kfg(rig.home() + QStringLiteral("/demo.KFG"));
        ASSERT_TRUE(kfg.open(QIODevice::WriteOnly));
        kfg.write(text);
        kfg.close();
        rig.writeConfiguration({}, QStringLiteral("demo"));
        rig.mapPortTo(bus.slavePath());
        openStationLoop();
    }

    dbtest::ScratchDatabase scratch{dbtest::Engine::SQLite};
    // Members are destroyed in reverse order, so the demo attached to this bus goes before the bus
    // does.
    SimBus bus;
    // The line stands still: no unit comes or goes while the check runs.
    SimDemo demo{SimDemo::Settings{}, [] { return std::int64_t(0); }};
    ScriptedPrompts prompts;
};

TEST_F(DemoStationLoop, ProjectCheckFindsTheDemoProjectOnEveryChannel)
{
    // The answer is set up first because the question comes up while the action runs.
    prompts.answerMessage(mrYes, QStringLiteral("Would you like to perform a Project Image Check now"));
    loop->actProjectImageCheckExecute();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(station->Script().frame(i).GetCurrentStatusCaption(),
                  QStringLiteral("Flash Project Check Successful."));
        // Fatal, because the next check dereferences the preview.
        ASSERT_TRUE(station->Script().ProjectPreview[size_t(i)]);
        // The whole list is compared, so a second project on a channel would fail as surely as a
        // missing one.
        EXPECT_EQ(*station->Script().ProjectPreview[size_t(i)],
                  QStringList{QStringLiteral("%1=%2").arg(QLatin1String(SimDemo::ProjectName)).arg(SimDemo::ProjectPage)});
        EXPECT_EQ(bus.programmer(i).flashTestPage, SimDemo::ProjectPage + 1);
    }
}

} // namespace
