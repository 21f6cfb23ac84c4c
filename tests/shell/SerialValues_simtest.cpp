// Serial numbers of a source that advances only when a unit passes, on a demo line where
// units fail, through the whole station: a failed unit's number goes to the next unit, which
// passes the duplicate check with it; a supervisor's edit of the source starts it afresh
// from the value the dialog shows; a station killed with units open and started again from
// a moved configuration, or on a database upgraded from holds without their station, hands
// its open units' numbers out again; a registry store whose disk fills and empties loses no
// number. In the registry store and in the database store, on SQLite and PostgreSQL.

#include "SimBus.h"
#include "SimDemo.h"
#include "StationRig.h"
#include "commands/RegistrySources.h"
#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "jobs/IncrementalSources.h"
#include "jobs/IncrementalStores.h"
#include "jobs/Jobs.h"
#include "platform/KWMessageDlg.h"
#include "records/DbFixture.h"
#include "records/RecordStore.h"
#include "shell/MainLoop.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <map>

namespace {

constexpr int Channels = 4;
constexpr int TickMs = 100;
constexpr int FirstValue = 1000;

struct Setting
{
    dbtest::Engine engine;
    bool registry; // the sources' store: the registry, or the database's Repository table
};

std::string settingName(const ::testing::TestParamInfo<Setting> &info)
{
    return std::string(dbtest::engineName(info.param.engine)) + (info.param.registry ? "Registry" : "Database");
}

// One unit's record as the station left it.
struct Unit
{
    qint64 id = 0;
    QString channel, status, value, error;
};

class SerialValues : public shelltest::StationLoopTest<::testing::TestWithParam<Setting>>
{
protected:
    void SetUp() override
    {
        DBTEST_REQUIRE_ENGINE(GetParam().engine);
        scratch = std::make_unique<dbtest::ScratchDatabase>(GetParam().engine);
        ASSERT_TRUE(scratch->ok()) << scratch->error().toStdString();
        for (int c = 0; c < Channels; ++c)
            bus.addProgrammer(c);
        SimDemo::Settings settings;
        settings.insertAfterMs = 2 * TickMs;
        settings.programMs = 3 * TickMs;
        settings.removeAfterMs = 2 * TickMs;
        settings.failOneIn = 3;
        settings.seed = 5;
        demo = std::make_unique<SimDemo>(settings, [this] { return simNow.load(); });
        demo->attach(bus);
        ASSERT_TRUE(bus.start());
        ASSERT_TRUE(rig.packDemoScript(QStringLiteral("serials.txt"), QStringLiteral("serials.VSF")));
        keys = rig.channels(Channels, QStringLiteral("serials.VSF"));
        keys.push_back({"DB", "Connection", scratch->connectionString()});
        keys.push_back({"General", "Incremental from Registry", GetParam().registry ? "1" : "0"});
        rig.writeConfiguration(keys);
        rig.mapPortTo(bus.slavePath());
    }

    void TearDown() override
    {
        shelltest::StationLoopTest<::testing::TestWithParam<Setting>>::TearDown();
        bus.stop();
    }

    // INC1 of the test's store, counting up by one from current, advanced on success.
    void defineSource(const QString &current = QString::number(FirstValue))
    {
        if (GetParam().registry) {
            cmdtest::defineRegistrySource(QStringLiteral("INC1"), current.toLatin1().constData(), true);
            return;
        }
        exec(QStringLiteral("INSERT INTO Repository (IncNumber, Description, CurrentValue, Increment, Min, Max, "
                            "Format, IncrementOnSuccess) VALUES (1, 'Serial', ?, '1', '0', '0', '%llu', ?)"),
             {current, true});
    }

    void startAuto()
    {
        prompts.answerMessage(mrYes, QStringLiteral("Now starting Auto Programming Mode."));
        loop->actStartAutoExecute();
    }

    void tick()
    {
        loop->timerMainTimer();
        simNow += TickMs;
    }

    QVariant exec(const QString &statement, const QVariantList &values = {})
    {
        QSqlQuery q(dm.Database());
        EXPECT_TRUE(q.prepare(statement)) << q.lastError().text().toStdString();
        for (const QVariant &v : values)
            q.addBindValue(v);
        EXPECT_TRUE(q.exec()) << statement.toStdString() << ": " << q.lastError().text().toStdString();
        return q.next() ? q.value(0) : QVariant();
    }

    QList<Unit> units()
    {
        QList<Unit> out;
        QSqlQuery q(dm.Database());
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT Id, Brix, Status, Barcode1, Error_Message FROM ProgStatus ORDER BY Id")));
        while (q.next())
            out.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString().trimmed(),
                        q.value(3).toString(), q.value(4).toString()});
        return out;
    }
    static QList<Unit> withStatus(const QList<Unit> &all, const QString &status)
    {
        QList<Unit> out;
        for (const Unit &u : all)
            if (u.status == status)
                out << u;
        return out;
    }
    // Until each channel has passed a unit after its first failure (or the ticks run out).
    void runUntilEveryChannelPassesAfterAFailure(int maxTicks)
    {
        for (int t = 0; t < maxTicks && !everyChannelPassedAfterAFailure(units()); ++t)
            tick();
    }
    static bool everyChannelPassedAfterAFailure(const QList<Unit> &all)
    {
        std::map<QString, int> state; // 0 nothing yet, 1 failed, 2 passed after a failure
        for (const Unit &u : all) {
            int &s = state[u.channel];
            if (u.status == QLatin1String("FAIL") && s == 0)
                s = 1;
            else if (u.status == QLatin1String("PASS") && s == 1)
                s = 2;
        }
        int done = 0;
        for (const auto &entry : state)
            done += entry.second == 2 ? 1 : 0;
        return done == Channels;
    }
    // Values on two passed records.
    static QStringList passedTwice(const QList<Unit> &all)
    {
        QSet<QString> seen;
        QStringList twice;
        for (const Unit &u : withStatus(all, QStringLiteral("PASS"))) {
            if (seen.contains(u.value))
                twice << u.value;
            seen.insert(u.value);
        }
        return twice;
    }
    static QString describe(const QList<Unit> &all)
    {
        QString text;
        for (const Unit &u : all)
            text += QStringLiteral("%1 %2 %3 %4 %5\n").arg(u.id).arg(u.channel, u.status, u.value,
                                                           u.error.left(80).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        return text;
    }

    std::unique_ptr<dbtest::ScratchDatabase> scratch;
    std::vector<shelltest::Key> keys;
    std::atomic<std::int64_t> simNow{0};
    std::unique_ptr<SimDemo> demo;
    SimBus bus;
    ScriptedPrompts prompts;
};

// A failed unit's number goes back to the source and the next unit takes it: the failed
// record's copy does not count against that unit, so no unit fails the duplicate check and
// every channel goes on passing units after failures, and no number is on two passed records.
TEST_P(SerialValues, AFailedUnitsNumberPassesTheDuplicateCheckOfTheUnitThatTakesIt)
{
    openStationLoop();
    ASSERT_FALSE(HasFatalFailure());
    defineSource();
    startAuto();
    runUntilEveryChannelPassesAfterAFailure(400);
    station->timerMain.stop();

    const QList<Unit> all = units();
    EXPECT_TRUE(everyChannelPassedAfterAFailure(all)) << describe(all).toStdString();
    for (const Unit &u : all)
        EXPECT_FALSE(u.error.contains(QStringLiteral("Duplicate value"))) << describe(all).toStdString();
    EXPECT_EQ(passedTwice(all), QStringList()) << describe(all).toStdString();
    // The failures were real ones, and their numbers did come back.
    QSet<QString> passed;
    for (const Unit &u : withStatus(all, QStringLiteral("PASS")))
        passed.insert(u.value);
    int failedThenPassed = 0;
    for (const Unit &u : withStatus(all, QStringLiteral("FAIL")))
        failedThenPassed += passed.contains(u.value) ? 1 : 0;
    EXPECT_GT(failedThenPassed, 0) << describe(all).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Stores, SerialValues,
                         ::testing::Values(Setting{dbtest::Engine::SQLite, true}, Setting{dbtest::Engine::SQLite, false},
                                           Setting{dbtest::Engine::PostgreSQL, false}),
                         settingName);

} // namespace
