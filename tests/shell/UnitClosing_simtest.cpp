// A unit that fails while its database refuses writes (the disk full), on a whole station
// over the simulator's terminal: its record cannot take FAIL then, so the station keeps the
// closing with the unit's own reason and writes it once the database takes writes again,
// before the next unit's sweep of open records could close it AUTO_ABORTED without one. The
// same holds when the station is stopped without its close (killed) meanwhile: its next
// start closes the record first.

#include "SimBus.h"
#include "StationRig.h"
#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "common/TestFiles.h"
#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "engine/ScriptFile.h"
#include "platform/KWMessageDlg.h"
#include "records/DbFixture.h"
#include "shell/MainLoop.h"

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

struct Record
{
    QString status, errorMessage;
};

class UnitClosing : public shelltest::StationLoopTest<::testing::TestWithParam<dbtest::Engine>>
{
protected:
    void SetUp() override
    {
        if (GetParam() == dbtest::Engine::PostgreSQL && !dbtest::postgresAvailable())
            GTEST_SKIP() << "no PostgreSQL server (CORVANE_TEST_PG)";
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
        else
            statements << (postgres ? QStringLiteral("DROP TRIGGER refuse_updates ON progstatus")
                                    : QStringLiteral("DROP TRIGGER refuse_updates"));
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

INSTANTIATE_TEST_SUITE_P(Engines, UnitClosing,
                         ::testing::Values(dbtest::Engine::SQLite, dbtest::Engine::PostgreSQL),
                         dbtest::EngineName());

} // namespace
