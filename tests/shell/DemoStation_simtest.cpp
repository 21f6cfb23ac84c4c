// The demo station's assets: its configuration template loads as four channels on COM1,
// and its script packs, loads as a channel script and runs line by line against
// simulated programmers.

#include "SimBus.h"
#include "common/QtPrinters.h"
#include "platform/Clock.h"
#include "platform/IniFile.h"
#include "script/BrixScript.h"
#include "script/PellState.h"
#include "script/ScriptFile.h"
#include "shell/Configuration.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString demoFile(const QString &name)
{
    return QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../../scripts/demo/") + name;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

TEST(DemoStation, ConfigurationTemplateGivesFourChannelsOnCom1)
{
    QTemporaryDir dir;
    QByteArray text = readAll(demoFile(QStringLiteral("demo.KFG.in")));
    text.replace("@SCRIPTS@", dir.path().toUtf8()).replace("@DATABASE@", "/demo/ac_corvane.sqlite");
    const QString path = dir.filePath(QStringLiteral("demo.KFG"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text);
    out.close();

    IniFile ini(path);
    Configuration config;
    QString error;
    ASSERT_TRUE(config.load(&ini, Cfg::Environment{}, &error)) << error.toStdString();
    config.detach();
    EXPECT_EQ(config.channelCount(), 4);
    EXPECT_EQ(config.comPortNumber(), 1);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(config.channel(i).address, i);
        EXPECT_TRUE(config.channel(i).enabled);
        EXPECT_EQ(config.channel(i).scriptFile, QStringLiteral("demo.VSF"));
    }
    EXPECT_EQ(config.dbConnection(), QStringLiteral("Provider=SQLite;Data Source=/demo/ac_corvane.sqlite;"));
}

TEST(DemoStation, ScriptRunsAgainstTheSimulator)
{
    FakeClock clock;
    Clock::ScopedSource useClock(&clock);
    QByteArray stored;
    QString message;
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

    SimBus bus;
    ASSERT_TRUE(bus.start());
    bus.addProgrammer(0);
    bus.edit(0, [](SimProgrammer &p) { p.systemError = 5; });
    TBrixScript engine;
    engine.Coms.setDevicePath(bus.slavePath());
    PellState frame(false);
    frame.SetAddressNode(0);
    engine.ChannelFrames[0] = &frame;

    int commands = 0;
    for (const QString &line : lines) {
        SCOPED_TRACE(line.toStdString());
        bool wait = false;
        QString text;
        EXPECT_TRUE(engine.ProcessLine(0, line, text, wait)) << text.toStdString();
        if (line.startsWith(QLatin1String("DELAY"))) {
            EXPECT_TRUE(wait);
        }
        commands += !line.startsWith(QLatin1Char(';')) && !line.startsWith(QLatin1Char(':')) && line.size() >= 4;
    }
    EXPECT_GE(commands, 4); // the CRC check line counts too
    EXPECT_EQ(bus.programmer(0).systemError, 0);
    bus.stop();
}

} // namespace
