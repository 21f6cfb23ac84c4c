// A unit that fails while its database refuses writes (the disk full), on a whole station
// over the simulator's terminal: its record cannot take FAIL then, so the station keeps the
// closing with the unit's own reason and writes it once the database takes writes again,
// before the next unit's sweep of open records could close it AUTO_ABORTED without one. The
// same holds when the station is stopped without its close (killed) meanwhile: its next
// start closes the record first.

#include "SimBus.h"
#include "ConfigDisk.h"
#include "StationRig.h"
#include "common/LogCapture.h"
#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "common/TestFiles.h"
#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "engine/RecordOps.h"
#include "engine/ScriptFile.h"
#include "platform/KWMessageDlg.h"
#include "records/DbFixture.h"
#include "shell/MainLoop.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QThread>

namespace {

// Each unit sweeps what its channel left open, then waits a moment and passes.
const char *const Script = ";VSFHeader|close\r\n"
                           "ConnectionType None\r\n"
                           "FlushDB #Status#WAITING\r\n"
                           "GetUniqueId\r\n"
                           "Delay 200\r\n"
                           "SetDB @Status=PASS\r\n";

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Record
{
    QString status, errorMessage;
};

class UnitClosing : public shelltest::StationLoopTest<::testing::TestWithParam<dbtest::Engine>>
{
protected:
    void SetUp() override
    {
        DBTEST_REQUIRE_ENGINE(GetParam());
        scratch = std::make_unique<dbtest::ScratchDatabase>(GetParam());
        ASSERT_TRUE(scratch->ok()) << scratch->error().toStdString();
        ASSERT_TRUE(bus.start());
        bus.addProgrammer(0);
        QByteArray stored;
        QString message;
        ASSERT_TRUE(ScriptFile::pack(Script, stored, message)) << message.toStdString();
        QDir().mkpath(rig.scriptFolder());
        writeTestFile(rig.scriptFolder(), QStringLiteral("close.VSF"), stored);
        std::vector<shelltest::Key> keys = rig.oneChannel(QStringLiteral("close.VSF"));
        keys.push_back({"DB", "Connection", scratch->connectionString()});
        rig.writeConfiguration(keys);
        rig.mapPortTo(bus.slavePath());
        start();
    }
    void TearDown() override
    {
        shelltest::StationLoopTest<::testing::TestWithParam<dbtest::Engine>>::TearDown();
        bus.stop();
    }

    void start()
    {
        openStationLoop();
        ASSERT_FALSE(HasFatalFailure());
        prompts.answerMessage(mrYes, QStringLiteral("Now starting Auto Programming Mode."));
        loop->actStartAutoExecute();
    }

    // The database refuses every change of a record, as a full disk does; or takes them again.
    void refuseUpdates(bool refuse)
    {
        const bool postgres = GetParam() == dbtest::Engine::PostgreSQL;
        QStringList statements;
        if (refuse && postgres)
            statements << QStringLiteral("CREATE FUNCTION refuse_updates() RETURNS trigger AS $$ BEGIN RAISE "
                                         "EXCEPTION USING ERRCODE = 'disk_full', MESSAGE = 'could not extend file: "
                                         "No space left on device'; END $$ LANGUAGE plpgsql")
                       << QStringLiteral("CREATE TRIGGER refuse_updates BEFORE UPDATE ON progstatus FOR EACH ROW "
                                         "EXECUTE FUNCTION refuse_updates()");
        else if (refuse)
            statements << QStringLiteral("CREATE TRIGGER refuse_updates BEFORE UPDATE ON ProgStatus BEGIN SELECT "
                                         "RAISE(ABORT, 'database or disk is full'); END");
        else if (postgres)
            statements << QStringLiteral("DROP TRIGGER refuse_updates ON progstatus")
                       << QStringLiteral("DROP FUNCTION refuse_updates()");
        else
            statements << QStringLiteral("DROP TRIGGER refuse_updates");
        for (const QString &sql : statements)
            ASSERT_TRUE(scratch->exec(sql)) << scratch->error().toStdString();
    }

    Record record(int id)
    {
        QSqlQuery q(dm.Database());
        q.prepare(QStringLiteral("SELECT Status, Error_Message FROM ProgStatus WHERE Id = ?"));
        q.addBindValue(id);
        if (!q.exec() || !q.next())
            return {QStringLiteral("<no record %1>").arg(id), {}};
        return {q.value(0).toString(), q.value(1).toString()};
    }

    // Ticks until the unit waits in its delay, and gives its record's id.
    int runToMidUnit()
    {
        TBrixScript &s = station->Script();
        for (int tick = 0; tick < 40; ++tick) {
            loop->timerMainTimer();
            if (s.GetLine(0, s.CurrentLine[0]) == QLatin1String("Wait Delay"))
                return s.frame(0).GetId();
        }
        ADD_FAILURE() << "not mid-unit: " << s.GetLine(0, s.CurrentLine[0]).toStdString() << " / "
                      << s.frame(0).GetCurrentErrorMessage().toStdString();
        return -1;
    }

    // Ticks until the unit's end has failed under the refusing database.
    void runToFailure()
    {
        for (int tick = 0; tick < 100 && !station->Script().frame(0).FailDisconnected; ++tick) {
            loop->timerMainTimer();
            QThread::msleep(10); // the unit's delay runs on the real clock
        }
        ASSERT_TRUE(station->Script().frame(0).FailDisconnected);
        shownAtFailure = station->Script().frame(0).GetCurrentErrorMessage();
    }

    // The closed record gives the unit's own reason, as the operator saw it when it failed
    // (the frame then added that the record could not be updated).
    void expectClosedWithItsReason(const Record &closed)
    {
        EXPECT_EQ(closed.status, QStringLiteral("FAIL"));
        EXPECT_TRUE(closed.errorMessage.startsWith(QLatin1String("Failed updating DB record")))
            << closed.errorMessage.toStdString();
        EXPECT_TRUE(shownAtFailure.startsWith(closed.errorMessage)) << shownAtFailure.toStdString();
        EXPECT_TRUE(shownAtFailure.contains(QLatin1String("Failed to update the record of ID")));
    }
    QString shownAtFailure;

    std::unique_ptr<dbtest::ScratchDatabase> scratch;
    SimBus bus;
    ScriptedPrompts prompts;
};

TEST_P(UnitClosing, RefusedClosingIsWrittenOnceTheDatabaseTakesWritesBeforeAnySweep)
{
    const int id = runToMidUnit();
    ASSERT_GT(id, 0);
    refuseUpdates(true);
    runToFailure();
    EXPECT_EQ(record(id).status, QStringLiteral("WAITING")) << "the database took nothing";

    // The disk has room again: the next units sweep their channel's open records first.
    refuseUpdates(false);
    for (int tick = 0; tick < 5; ++tick)
        loop->timerMainTimer();
    expectClosedWithItsReason(record(id));
    EXPECT_GT(station->Script().frame(0).GetId(), id) << "the next unit is under way";
}

TEST_P(UnitClosing, ClosingKeptOverARestartIsWrittenBeforeTheFirstSweep)
{
    const int id = runToMidUnit();
    ASSERT_GT(id, 0);
    refuseUpdates(true);
    runToFailure();

    // Stopped without its close, as a kill stops it; the disk has room by the next start.
    loop.reset();
    station.reset();
    refuseUpdates(false);
    start();
    for (int tick = 0; tick < 5; ++tick)
        loop->timerMainTimer();
    expectClosedWithItsReason(record(id));
}

// Closings an earlier run kept, as its file holds them.
QJsonObject keptClosing(const QString &database, const QString &table, int id, const QString &reason)
{
    return QJsonObject{{"database", database}, {"table", table},      {"id", id},
                       {"machine", "Brix1"},   {"status", "FAIL"},    {"errorMessage", reason}};
}

TEST_P(UnitClosing, OneClosingThatCannotBePlacedStopsNoOther)
{
    const QString database = RemoveConnectionPassword(dm.ConnectionString());
    QList<int> ids;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(scratch->exec(QStringLiteral("INSERT INTO ProgStatus (Status, Brix) VALUES ('INPROGRESS', 'Brix1')")));
        QSqlQuery q(dm.Database());
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT MAX(Id) FROM ProgStatus")) && q.next());
        ids.append(q.value(0).toInt());
    }
    // A main table renamed since, then the five, with a record that is gone among them.
    QJsonArray kept{keptClosing(database, QStringLiteral("OldProgStatus"), ids.first(), QStringLiteral("renamed"))};
    for (int i = 0; i < 5; ++i) {
        kept.append(keptClosing(database, QStringLiteral("ProgStatus"), ids[i], QStringLiteral("unit %1 failed").arg(i)));
        if (i == 2)
            kept.append(keptClosing(database, QStringLiteral("ProgStatus"), ids.last() + 100, QStringLiteral("gone")));
    }
    const QString file = rig.dataFolder() + QStringLiteral("/PendingClosings.json");
    loop.reset();
    station.reset();
    writeTestFile(rig.dataFolder(), QStringLiteral("PendingClosings.json"), QJsonDocument(kept).toJson());

    LogCapture log("corvane.records");
    start();
    for (int tick = 0; tick < 3; ++tick)
        loop->timerMainTimer();
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(record(ids[i]).status, QStringLiteral("FAIL"));
        EXPECT_EQ(record(ids[i]).errorMessage, QStringLiteral("unit %1 failed").arg(i));
    }
    EXPECT_TRUE(log.text().contains(QStringLiteral("'OldProgStatus' does not exist"))) << log.text().toStdString();
    EXPECT_TRUE(log.text().contains(QStringLiteral("Record %1 does not exist").arg(ids.last() + 100)));
    EXPECT_FALSE(QFileInfo::exists(file));
    QFile aside(rig.dataFolder() + QStringLiteral("/PendingClosings.unplaced.json"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    const QJsonArray setAside = QJsonDocument::fromJson(aside.readAll()).array();
    ASSERT_EQ(setAside.size(), 2);
    EXPECT_EQ(setAside.at(0).toObject().value("errorMessage").toString(), QStringLiteral("renamed"));
    EXPECT_EQ(setAside.at(1).toObject().value("errorMessage").toString(), QStringLiteral("gone"));
}

TEST_P(UnitClosing, DamagedFileIsMovedAsideAndLogged)
{
    const QByteArray damaged = "[{\"database\": \"x\", \"table\": \"ProgSt";
    loop.reset();
    station.reset();
    writeTestFile(rig.dataFolder(), QStringLiteral("PendingClosings.json"), damaged);
    LogCapture log("corvane.records");
    start();
    loop->timerMainTimer();
    const QStringList moved = QDir(rig.dataFolder()).entryList({QStringLiteral("PendingClosings.json.damaged-*")});
    ASSERT_EQ(moved.size(), 1);
    EXPECT_EQ(fileBytes(QDir(rig.dataFolder()).filePath(moved.first())), damaged);
    EXPECT_FALSE(QFileInfo::exists(rig.dataFolder() + QStringLiteral("/PendingClosings.json")));
    EXPECT_TRUE(log.text().contains(QStringLiteral("cannot be read"))) << log.text().toStdString();
}

// The closings of an earlier run (here of another database) survive a save that the full
// disk refuses, and the new closing is still written once the database takes it.
TEST_P(UnitClosing, KeptClosingsSurviveASaveOnAFullDisk)
{
    for (const shelltest::Disk kind : {shelltest::Disk::Injected, shelltest::Disk::Tmpfs}) {
        SCOPED_TRACE(kind == shelltest::Disk::Tmpfs ? "tmpfs" : "injected");
        shelltest::ConfigDisk disk(kind);
        if (!disk.available())
            continue; // no tmpfs may be mounted here (not root)
        const QString file = disk.path(QStringLiteral("PendingClosings.json"));
        const QByteArray earlier = QJsonDocument(QJsonArray{keptClosing(QStringLiteral("Provider=SQLite;Data Source=/elsewhere"),
                                                                         QStringLiteral("ProgStatus"), 7,
                                                                         QStringLiteral("an earlier run"))})
                                       .toJson();
        loop.reset();
        station.reset();
        writeTestFile(disk.folder(), QStringLiteral("PendingClosings.json"), earlier);
        openStationLoop();
        ASSERT_FALSE(HasFatalFailure());
        station->Script().records().PendingClosingsFile = file;
        prompts.answerMessage(mrYes, QStringLiteral("Now starting Auto Programming Mode."));
        loop->actStartAutoExecute();

        const int id = runToMidUnit();
        ASSERT_GT(id, 0);
        refuseUpdates(true);
        disk.fill();
        LogCapture log("corvane.records");
        runToFailure();
        EXPECT_EQ(fileBytes(file), earlier);
        EXPECT_TRUE(log.text().contains(QStringLiteral("closings not saved to ") + file)) << log.text().toStdString();

        disk.makeRoom();
        refuseUpdates(false);
        for (int tick = 0; tick < 5; ++tick)
            loop->timerMainTimer();
        expectClosedWithItsReason(record(id));
        const QJsonArray left = QJsonDocument::fromJson(fileBytes(file)).array();
        ASSERT_EQ(left.size(), 1);
        EXPECT_EQ(left.at(0).toObject().value("errorMessage").toString(), QStringLiteral("an earlier run"));
        loop.reset();
        station.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, UnitClosing,
                         ::testing::Values(dbtest::Engine::SQLite, dbtest::Engine::PostgreSQL),
                         dbtest::EngineName());

} // namespace
