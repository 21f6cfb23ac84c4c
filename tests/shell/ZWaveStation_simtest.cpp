// The Z-Wave demo script on a whole station over the simulator's terminal: a Z-Wave chip gets
// programmed, its home id, an S2 key pair and its NVR checksum, and the unit's record says
// so. Its private key reaches the chip, yet appears in clear in none of the files the
// station writes (link trace, command history, commands log, the unit's report, database).
// A unit that fails programming fails its record and gets no identity.

#include "SimBus.h"
#include "StationRig.h"
#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "engine/BrixScript.h"
#include "engine/ScriptFile.h"
#include "formats/ZWaveKeys.h"
#include "link/BrixInfo.h"
#include "platform/KWMessageDlg.h"
#include "records/DbFixture.h"
#include "shell/MainLoop.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>

using shelltest::Key;
using shelltest::StationRig;

namespace {

constexpr quint32 HomeId = 0xC0FFEE01;
constexpr std::uint32_t KeyAddress = 0xFF00;

// The data bytes a link trace shows ("[D0:5A][D1:61]..."), one after the other, as hex.
QByteArray tracedData(const QByteArray &trace)
{
    static const QRegularExpression data(QStringLiteral("\\[D\\d+:([0-9A-F]{2})\\]"));
    QByteArray hex;
    for (const QRegularExpressionMatch &m : data.globalMatch(QString::fromLatin1(trace)))
        hex += m.captured(1).toLatin1();
    return hex;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ZWaveStation : public shelltest::StationLoopTest<::testing::Test>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.ok()) << scratch.error().toStdString();
        ASSERT_TRUE(bus.start());
        bus.addProgrammer(0);
        ASSERT_TRUE(bus.edit(0, [](SimProgrammer &p) {
            p.makeZWaveTarget();
            p.setTargetConnected(true);
        }));

        ASSERT_TRUE(rig.packDemoScript(QStringLiteral("zwave.txt"), QStringLiteral("zwave.VSF")));
        std::vector<Key> keys = rig.oneChannel(QStringLiteral("zwave.VSF"));
        keys.insert(keys.end(), {
            {"Corvane Debug", "Enabled", "1"},
            {"Corvane Debug", "LogFile", rig.home() + QStringLiteral("/logs/trace.txt")},
            {"Corvane Debug", "Commands Enabled", "1"},
            {"Corvane Debug", "Commands LogFile", rig.home() + QStringLiteral("/logs/commands.txt")},
            {"Report", "On Script Pass", "1"},
            {"DB", "Connection", scratch.connectionString()},
            {"DB", "Site Key File", rig.home() + QStringLiteral("/site.key")},
        });
        rig.writeConfiguration(keys);
        QDir().mkpath(rig.home() + QStringLiteral("/logs"));
        rig.mapPortTo(bus.slavePath());
        openStationLoop();
    }

    QString sigma(const char *column)
    {
        QSqlQuery q(dm.Database());
        q.prepare(QStringLiteral("SELECT %1 FROM Sigma ORDER BY ID").arg(QLatin1String(column)));
        return q.exec() && q.next() ? q.value(0).toString() : QStringLiteral("<no row>");
    }

    // A column of the first unit's production record.
    QString progStatus(const char *column)
    {
        QSqlQuery q(dm.Database());
        return q.exec(QStringLiteral("SELECT %1 FROM ProgStatus ORDER BY Id").arg(QLatin1String(column))) && q.next()
                   ? q.value(0).toString()
                   : QString();
    }

    // Starts auto programming and runs the main loop until the first unit has its verdict.
    void runFirstUnit()
    {
        prompts.answerMessage(mrYes, QStringLiteral("Now starting Auto Programming Mode."));
        loop->actStartAutoExecute();
        auto ended = [this] { return progStatus("Status") == QLatin1String("PASS") || progStatus("Status") == QLatin1String("FAIL"); };
        for (int t = 0; t < 300 && !ended(); ++t)
            loop->timerMainTimer();
    }

    dbtest::ScratchDatabase scratch{dbtest::Engine::SQLite};
    SimBus bus;
    ScriptedPrompts prompts;
};

TEST_F(ZWaveStation, DemoUnitGetsItsIdentityAndItsPrivateKeyStaysOutOfEveryFile)
{
    // Every key pair of the run from known bytes, so that the files can be searched for it.
    QByteArray privateKey;
    ZWaveKeys::ScopedRandomSource source([&privateKey](std::uint8_t *buffer, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i)
            buffer[i] = std::uint8_t(0x5A + 7 * i);
        privateKey = QByteArray(reinterpret_cast<const char *>(buffer), int(size));
        return true;
    });

    runFirstUnit();
    ASSERT_EQ(progStatus("Status"), QStringLiteral("PASS"))
        << "at " << station->Script().CurrentLineText[0].toStdString() << ": " << progStatus("Error_Message").toStdString();

    // The chip: home id, the key where the script wrote it, the NVR checksum high byte first.
    const SimProgrammer chip = bus.programmer(0);
    EXPECT_EQ(chip.homeId, HomeId);
    ASSERT_EQ(privateKey.size(), 32);
    EXPECT_EQ(chip.targetFlash.read(KeyAddress, 32), privateKey);
    const QByteArray nvr = SimProgrammer::factoryNvr();
    const std::uint16_t crc = ZW_CheckCrc16(0x1D0F, reinterpret_cast<const std::uint8_t *>(nvr.constData()) + 16, 110);
    EXPECT_EQ(chip.targetEeprom.read(126, 2), QByteArray::fromHex(QByteArray::number(crc, 16).rightJustified(4, '0')));

    // The record.
    EXPECT_TRUE(sigma("PRIVATE_KEY").startsWith(QLatin1String("S2P1:")));
    EXPECT_EQ(sigma("PUBLIC_KEY").size(), 64);
    EXPECT_EQ(sigma("NVR1_CRC16"), QStringLiteral("0x") + QString::number(crc, 16).toUpper().rightJustified(4, QLatin1Char('0')));
    EXPECT_EQ(sigma("NVR1_CRC16_STATUS"), QStringLiteral("PASS"));

    // The files the station wrote, each of them there, none holding the key in any form.
    loop.reset();
    station.reset();
    dm.Close();
    const QByteArray hex = privateKey.toHex();
    const QByteArray forms[] = {hex, hex.toUpper(), privateKey, privateKey.toBase64()};
    QStringList files{scratch.sqliteFile(), scratch.sqliteFile() + QStringLiteral("-wal")};
    for (QDirIterator it(rig.home(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        files << it.next();
    QStringList kinds;
    for (const QString &file : files) {
        const QByteArray bytes = readAll(file);
        for (const QByteArray &form : forms)
            EXPECT_FALSE(bytes.contains(form)) << file.toStdString();
        EXPECT_FALSE(tracedData(bytes).contains(hex.toUpper())) << file.toStdString();
        const QString name = QFileInfo(file).fileName();
        if (!bytes.isEmpty())
            kinds << name.section(QLatin1Char('_'), 0, 0);
    }
    for (const char *kind : {"trace", "commands", "CommandHistory", "zwave"}) // "zwave": the unit's report
        EXPECT_TRUE(kinds.contains(QLatin1String(kind))) << kind << " written: " << kinds.join(QLatin1Char(' ')).toStdString();
}

TEST_F(ZWaveStation, DemoUnitThatFailsProgrammingGetsNoIdentity)
{
    ASSERT_TRUE(bus.edit(0, [](SimProgrammer &p) { p.autoProgError = 56; })); // flash verify failure
    runFirstUnit();
    ASSERT_EQ(progStatus("Status"), QStringLiteral("FAIL"))
        << "at " << station->Script().CurrentLineText[0].toStdString();
    EXPECT_FALSE(progStatus("Error_Message").isEmpty());
    EXPECT_EQ(bus.programmer(0).homeId, SimProgrammer(0).homeId) << "the script stopped at the failure";
    EXPECT_TRUE(sigma("PRIVATE_KEY").isEmpty() || sigma("PRIVATE_KEY") == QLatin1String("<no row>"));
}

} // namespace
