// Serial numbers of a source that advances only when a unit passes, on a demo line where
// units fail, through the whole station: a failed unit's number goes to the next unit, which
// passes the duplicate check with it; a supervisor's edit of the source starts it afresh
// from the value the dialog shows, and a value given back below limits raised elsewhere is
// dropped; a station killed with units open and started again from
// a moved configuration, or on a database upgraded from holds without their station, hands
// its open units' numbers out again; a registry store whose disk fills and empties loses no
// number. In the registry store and in the database store, on SQLite and PostgreSQL.

#include "SimBus.h"
#include "SimDemo.h"
#include "StationRig.h"
#include "commands/RegistrySources.h"
#include "common/FullDisk.h"
#include "common/LogCapture.h"
#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "formats/ValueFormats.h"
#include "jobs/IncrementalSources.h"
#include "jobs/IncrementalStores.h"
#include "jobs/Jobs.h"
#include "platform/Clock.h"
#include "platform/KWMessageDlg.h"
#include "records/DbFixture.h"
#include "records/RecordStore.h"
#include "shell/MainLoop.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <atomic>
#include <functional>
#include <map>
#include <thread>

namespace {

constexpr int Channels = 4;
constexpr int TickMs = 100;
constexpr int FirstValue = 1000;

struct Setting
{
    dbtest::Engine engine;
    bool registry; // the sources' store: the registry, or the database's Repository table
    bool everyTake = false; // INC1 advances at every take, not only when a unit passes
    bool databaseValueCheck = false; // the value is checked by CheckDatabaseValue, not CheckSerialNumber
    bool withoutCheck = false;       // the script checks no value for duplicates
};

std::string settingName(const ::testing::TestParamInfo<Setting> &info)
{
    return std::string(dbtest::engineName(info.param.engine)) + (info.param.registry ? "Registry" : "Database")
           + (info.param.everyTake ? "EveryTake" : "") + (info.param.databaseValueCheck ? "DatabaseValueCheck" : "")
           + (info.param.withoutCheck ? "WithoutCheck" : "");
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
        ASSERT_TRUE(rig.packDemoScript(QStringLiteral("serials.txt"), QStringLiteral("serials.VSF"), [this](QByteArray &text) {
            if (GetParam().databaseValueCheck)
                text.replace("CheckSerialNumber @ProgStatus.Barcode1",
                             "CheckDatabaseValue #ProgStatus.Barcode1#-1#STRING#-1#-1#-1#-1#CHECK");
            if (GetParam().withoutCheck)
                text.replace("CheckSerialNumber @ProgStatus.Barcode1\n", "");
            editScript(text);
        }));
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

    // A test's own lines in the demo script.
    virtual void editScript(QByteArray &) {}

    // INC1 of the test's store, counting up by one from current, advanced on success (or at
    // every take, where the setting says so).
    void defineSource(const QString &current = QString::number(FirstValue), const QString &format = QStringLiteral("%llu"))
    {
        const bool onSuccess = !GetParam().everyTake;
        if (GetParam().registry) {
            cmdtest::defineRegistrySource(QStringLiteral("INC1"), current.toLatin1().constData(), onSuccess, "0", format);
            return;
        }
        exec(QStringLiteral("INSERT INTO Repository (IncNumber, Description, CurrentValue, Increment, Min, Max, "
                            "Format, IncrementOnSuccess) VALUES (1, 'Serial', ?, '1', '0', '0', ?, ?)"),
             {current, format, onSuccess});
    }
    // INC1's current value set outside the repository dialog (a slip, a restored store).
    void setCurrentValue(const QString &current)
    {
        if (GetParam().registry)
            RegIniFile(IncrementalRegistryKey).WriteString(QStringLiteral("INC1"), SourceKeys::CurrentValue, current);
        else
            exec(QStringLiteral("UPDATE Repository SET CurrentValue = ? WHERE IncNumber = 1"), {current});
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
    // Which of the values held before lastBefore were handed out again after it, sorted.
    static QStringList handedOutAgain(const QList<Unit> &all, qint64 lastBefore, const QStringList &held)
    {
        QStringList again;
        for (const Unit &u : all)
            if (u.id > lastBefore && held.contains(u.value) && !again.contains(u.value))
                again << u.value;
        again.sort();
        return again;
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

    // Runs a step on INC1 of the test's store, as the run time does: alone against every take.
    void withSource(const std::function<void(SourceStore &, const IncrementalSource &)> &step)
    {
        RegIniFile registry(IncrementalRegistryKey);
        RegistrySourceStore registryStore(registry);
        RecordSql sql(dm);
        DatabaseSourceStore databaseStore(sql);
        SourceStore &store = GetParam().registry ? static_cast<SourceStore &>(registryStore) : databaseStore;
        QString error;
        ASSERT_TRUE(store.begin(error)) << error.toStdString();
        IncrementalSource source;
        ASSERT_EQ(store.read(QStringLiteral("INC1"), source, error), SourceStore::Read::Found) << error.toStdString();
        step(store, source);
        EXPECT_TRUE(store.end(true, error)) << error.toStdString();
    }
    void addMark(std::uint64_t value, const UnitOwner &owner = {})
    {
        withSource([&](SourceStore &store, const IncrementalSource &source) {
            QString error;
            EXPECT_EQ(store.addMark(source, SourceMark{value, owner}, error), SourceStore::Write::Stored)
                << error.toStdString();
        });
    }
    // The repository dialog's save of a change to INC1's row.
    void editSource(const std::function<void(RepositoryRow &)> &edit)
    {
        const RepositoryChange change = [&](RepositoryList &rows) {
            edit(rows[0]);
            return true;
        };
        RepositoryList rows;
        RegIniFile registry(IncrementalRegistryKey);
        ASSERT_EQ(GetParam().registry ? ChangeRegistry(registry, false, change, rows)
                                      : ChangeDatabase(dm, false, change, rows),
                  ChangeResult::Saved);
    }
    // A record that channel 0 left open (its station killed), holding a value.
    qint64 openRecordOfChannel0(const QString &value)
    {
        exec(QStringLiteral("INSERT INTO ProgStatus (Brix, Status, Barcode1) VALUES ('Brix1', 'WAITING', ?)"), {value});
        return exec(QStringLiteral("SELECT MAX(Id) FROM ProgStatus")).toLongLong();
    }
    QString stationIdentity() { return Jobs::of(station->Script()).sources.station(); }
    // A unit that failed for want of a value, or with one that another record holds (not for
    // the demo's own programming failures).
    static bool failedForItsValue(const Unit &u)
    {
        for (const char *reason : {"No value was taken", "Duplicate value", "Repository", "on records already", "locked"})
            if (u.error.contains(QLatin1String(reason)))
                return true;
        return false;
    }
    void runUntilPassed(int count, int maxTicks)
    {
        for (int t = 0; t < maxTicks && withStatus(units(), QStringLiteral("PASS")).size() < count; ++t)
            tick();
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

// A supervisor moves the source to a new range while a value given back waits (1032) and an
// open unit of a killed run holds another (1033, given back when the sweep closes its
// record): the next units get 5000 upwards, and none fails on a limit for a value the dialog
// does not show.
TEST_P(SerialValues, ARangeEditStartsTheSourceAfreshFromTheValueTheDialogShows)
{
    openStationLoop();
    ASSERT_FALSE(HasFatalFailure());
    defineSource(QStringLiteral("1040"));
    const qint64 killed = openRecordOfChannel0(QStringLiteral("1033"));
    addMark(1032);
    addMark(1033, UnitOwner{stationIdentity(), killed, {}});
    editSource([](RepositoryRow &row) {
        row.Texts[RepositoryText::CurrentValue] = QStringLiteral("5000");
        row.Texts[RepositoryText::Min] = QStringLiteral("5000");
    });
    startAuto();
    runUntilPassed(2 * Channels, 300);
    station->timerMain.stop();

    const QList<Unit> all = units();
    ASSERT_GE(withStatus(all, QStringLiteral("PASS")).size(), 2 * Channels) << describe(all).toStdString();
    for (const Unit &u : all) {
        EXPECT_FALSE(u.error.contains(QStringLiteral("has been reached"))) << describe(all).toStdString();
        if (u.id != killed) {
            EXPECT_GE(u.value.toLongLong(), 5000) << describe(all).toStdString();
        }
    }
    EXPECT_EQ(passedTwice(all), QStringList()) << describe(all).toStdString();
}

// A site's tool raises the source's minimum outside the repository dialog (the Repository
// row or the registry keys written directly) while values given back wait below it (1032)
// and above it (1038): the one below is dropped at the take, the one above goes to the next
// unit, and no unit fails on a limit.
TEST_P(SerialValues, AValueGivenBackOutsideLimitsSetElsewhereIsDroppedAtTheTake)
{
    openStationLoop();
    ASSERT_FALSE(HasFatalFailure());
    defineSource(QStringLiteral("1040"));
    addMark(1032);
    addMark(1038);
    if (GetParam().registry)
        RegIniFile(IncrementalRegistryKey).WriteString(QStringLiteral("INC1"), SourceKeys::Min, QStringLiteral("1036"));
    else
        exec(QStringLiteral("UPDATE Repository SET Min = '1036'"));
    startAuto();
    runUntilPassed(2 * Channels, 300);
    station->timerMain.stop();

    const QList<Unit> all = units();
    ASSERT_GE(withStatus(all, QStringLiteral("PASS")).size(), 2 * Channels) << describe(all).toStdString();
    QStringList values;
    for (const Unit &u : all) {
        EXPECT_FALSE(u.error.contains(QStringLiteral("has been reached"))) << describe(all).toStdString();
        values << u.value;
    }
    EXPECT_FALSE(values.contains(QStringLiteral("1032"))) << describe(all).toStdString();
    EXPECT_TRUE(values.contains(QStringLiteral("1038"))) << describe(all).toStdString();
    EXPECT_EQ(passedTwice(all), QStringList()) << describe(all).toStdString();
}

// A station killed while each channel's unit holds a number, started again from its
// configuration file at another path: the sweep closes the killed units' records and their
// numbers are handed out again in the first run.
TEST_P(SerialValues, AStationStartedFromAMovedConfigurationHandsItsKilledUnitsNumbersOutAgain)
{
    openStationLoop();
    ASSERT_FALSE(HasFatalFailure());
    defineSource();
    startAuto();
    QStringList held;
    for (int t = 0; t < 100 && held.size() < Channels; ++t) {
        tick();
        held.clear();
        for (const Unit &u : withStatus(units(), QStringLiteral("WAITING")))
            if (!u.value.isEmpty())
                held << u.value;
    }
    ASSERT_EQ(held.size(), Channels) << describe(units()).toStdString();
    // Killed: no close, no failure path.
    loop.reset();
    station.reset();
    const qint64 lastBefore = units().constLast().id;

    rig.writeConfiguration(keys, QStringLiteral("moved"));
    openStationLoop();
    ASSERT_FALSE(HasFatalFailure());
    startAuto();
    runUntilPassed(2 * Channels, 300);
    station->timerMain.stop();

    held.sort();
    EXPECT_EQ(handedOutAgain(units(), lastBefore, held), held) << describe(units()).toStdString();
    EXPECT_EQ(passedTwice(units()), QStringList());
}

// A database upgraded from a build whose holds named no station: the holds of units open at
// the old build's stop come back once the sweep closes their records, in the first run.
TEST_P(SerialValues, HoldsOfAnUpgradedDatabaseComeBackInTheFirstRun)
{
    if (GetParam().registry)
        GTEST_SKIP() << "the upgrade concerns the database store";
    openStationLoop();
    ASSERT_FALSE(HasFatalFailure());
    defineSource(QString::number(FirstValue + Channels));
    QStringList held;
    for (int c = 0; c < Channels; ++c) {
        const QString value = QString::number(FirstValue + c);
        exec(QStringLiteral("INSERT INTO ProgStatus (Brix, Status, Barcode1) VALUES (?, 'WAITING', ?)"),
             {QStringLiteral("Brix%1").arg(c + 1), value});
        const qint64 id = exec(QStringLiteral("SELECT MAX(Id) FROM ProgStatus")).toLongLong();
        exec(QStringLiteral("INSERT INTO ProgRepository (ID, IncNumber, CurrentValue, GeneratedValue) VALUES (?, 1, ?, ?)"),
             {id, value.toInt(), value});
        // As db/upgrade/reservation-owner-*.sql leaves an old hold.
        exec(QStringLiteral("INSERT INTO RepositoryReservation (IncNumber, Value, Station, ID) VALUES (1, ?, '', ?)"),
             {value, id});
        held << value;
    }
    const qint64 lastBefore = units().constLast().id;
    startAuto();
    runUntilPassed(Channels, 300);
    station->timerMain.stop();

    EXPECT_EQ(handedOutAgain(units(), lastBefore, held), held) << describe(units()).toStdString();
}

// The registry store's disk runs full while units end, and has room again: every number
// below the source's current value is then on a passed record, held by an open unit or free
// for the next one; none is skipped for good, none is on two passed records.
TEST_P(SerialValues, ARegistryStoreWhoseDiskFillsAndEmptiesSkipsNoNumber)
{
    if (!GetParam().registry)
        GTEST_SKIP() << "the database store's full disk is the database's";
    FullDisk disk(rig.home() + QStringLiteral("/config/Vantora"), 256);
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here (root only)";
    openStationLoop();
    ASSERT_FALSE(HasFatalFailure());
    defineSource();
    startAuto();
    runUntilPassed(Channels, 200);
    disk.fill();
    disk.fillInodes();
    for (int t = 0; t < 60; ++t)
        tick();
    disk.makeRoom();
    runUntilPassed(int(withStatus(units(), QStringLiteral("PASS")).size()) + 2 * Channels, 300);
    station->timerMain.stop();

    const QList<Unit> all = units();
    EXPECT_EQ(passedTwice(all), QStringList()) << describe(all).toStdString();
    RegIniFile store(IncrementalRegistryKey);
    const qint64 current = store.ReadString(QStringLiteral("INC1"), SourceKeys::CurrentValue, QString()).toLongLong();
    QSet<QString> accounted;
    for (const Unit &u : withStatus(all, QStringLiteral("PASS")))
        accounted.insert(u.value);
    for (const QString &key : {QStringLiteral("INC1\\Held"), QStringLiteral("INC1\\Free")})
        for (const QString &value : store.ReadSection(key))
            accounted.insert(value);
    QStringList skipped;
    for (qint64 v = FirstValue; v < current; ++v)
        if (!accounted.contains(QString::number(v)))
            skipped << QString::number(v);
    EXPECT_EQ(skipped, QStringList()) << "current value " << current << "\n" << describe(all).toStdString();
    int refused = 0;
    for (const Unit &u : all)
        refused += u.error.contains(QStringLiteral("Error opening Repository Database.")) ? 1 : 0;
    EXPECT_GT(refused, 0) << "the full disk failed units" << describe(all).toStdString();
}

// Another station stops inside a take (a frozen process, a debugger, a paused machine): it
// holds the registry store's take lock, or its source's row (PostgreSQL) or the database's
// write lock (SQLite). The channels that meet it wait at their take and show why with the
// waiting picture, each tick returns at once, and a stop shorter than the bound fails no
// unit; a longer one fails the waiting units with the reason only once the bound has passed.
// Every channel goes on passing units once the lock is free.
TEST_P(SerialValues, AStationStoppedHoldingTheTakeLockCostsOnlyItsStop)
{
    if (!GetParam().registry && GetParam().engine == dbtest::Engine::SQLite)
        GTEST_SKIP() << "a station stopped inside a take holds every write of SQLite's file, records too";
    const QString waiting = QStringLiteral("waiting for the Incremental Repository, locked by another station");
    const QString locked = QStringLiteral("The Incremental Repository is locked by another station");
    openStationLoop();
    ASSERT_FALSE(HasFatalFailure());
    FakeClock clock;
    station->Script().services().clock = &clock;
    const auto realClock = qScopeGuard([this] { station->Script().services().clock = nullptr; });
    defineSource();
    startAuto();
    const auto passedAfter = [this](qint64 id) {
        QSet<QString> channels;
        for (const Unit &u : withStatus(units(), QStringLiteral("PASS")))
            if (u.id > id)
                channels.insert(u.channel);
        return int(channels.size());
    };
    for (const qint64 stopMs : {qint64(5000), qint64(90000)}) {
        SCOPED_TRACE(stopMs);
        qint64 last = units().isEmpty() ? 0 : units().constLast().id;
        for (int t = 0; t < 400 && passedAfter(last) < Channels; ++t) {
            tick();
            clock.advance(TickMs);
        }
        ASSERT_EQ(passedAfter(last), Channels) << describe(units()).toStdString();
        last = units().constLast().id;

        // The other station, inside its take.
        RegistryStoreLock stopped;
        Tdm otherDm;
        std::unique_ptr<RecordSql> otherSql;
        std::unique_ptr<DatabaseSourceStore> otherTake;
        QString error;
        if (GetParam().registry) {
            ASSERT_TRUE(stopped.lock(error)) << error.toStdString();
        } else {
            otherDm.SetConnectionString(scratch->connectionString());
            ASSERT_TRUE(otherDm.Open(&error)) << error.toStdString();
            otherSql = std::make_unique<RecordSql>(otherDm);
            otherTake = std::make_unique<DatabaseSourceStore>(*otherSql);
            ASSERT_TRUE(otherTake->begin(error)) << error.toStdString();
            IncrementalSource source;
            ASSERT_EQ(otherTake->read(QStringLiteral("INC1"), source, error), SourceStore::Read::Found);
        }
        constexpr qint64 StepMs = 500;
        qint64 longestTickMs = 0;
        bool shown = false;
        bool pictured = false;
        for (qint64 at = 0; at < stopMs; at += StepMs) {
            QElapsedTimer took;
            took.start();
            tick();
            longestTickMs = std::max(longestTickMs, took.elapsed());
            clock.advance(StepMs);
            for (int c = 0; c < Channels; ++c) {
                const PellState &f = station->Script().frame(c);
                const bool waits = f.GetCurrentStatusCaption().startsWith(waiting);
                shown = shown || waits;
                pictured = pictured || (waits && f.GetProgramState() == psDBWait);
            }
            for (const Unit &u : units())
                if (u.id > last && u.error.contains(locked) && at < IncrementalSources::StoreWaitMs) {
                    ADD_FAILURE() << "a unit failed at " << at << " ms of the stop\n" << describe(units()).toStdString();
                    return;
                }
        }
        EXPECT_TRUE(shown);
        EXPECT_TRUE(pictured) << "a waiting unit did not show the waiting picture";
        EXPECT_LT(longestTickMs, 1000) << "a tick waited for the lock";
        int lockedOut = 0;
        for (const Unit &u : units())
            lockedOut += u.id > last && u.error.contains(locked) ? 1 : 0;
        if (stopMs < IncrementalSources::StoreWaitMs)
            EXPECT_EQ(lockedOut, 0) << describe(units()).toStdString();
        else
            EXPECT_GT(lockedOut, 0) << describe(units()).toStdString();
        stopped.unlock();
        if (otherTake)
            otherTake->end(false, error);

        last = units().constLast().id;
        for (int t = 0; t < 400 && passedAfter(last) < Channels; ++t) {
            tick();
            clock.advance(TickMs);
        }
        EXPECT_EQ(passedAfter(last), Channels) << describe(units()).toStdString();
    }
    station->timerMain.stop();
    EXPECT_EQ(passedTwice(units()), QStringList());
}

// Values a source hands out that are on records already: those a unit of this build got and
// kept (a passed unit's, a failed one's of a source that advances at every take), one an
// older build gave back without logging the give-back, one put on a record by other means.
class UsedValues : public SerialValues
{
};

// How many lines of the log name value of INC1 as passed over: alone, or within a run
// ("3 values of INC1, 1000 (1000) to 1002 (1002), ...").
int timesPassedOver(const QString &log, std::uint64_t value)
{
    static const QRegularExpression single(QStringLiteral("value (\\d+) of INC1 is on record \\d+ already: passed over"));
    static const QRegularExpression run(QStringLiteral(
        "(\\d+) values of INC1, \\S+ \\((\\d+)\\) to \\S+ \\((\\d+)\\), are on records already, the first on "
        "record \\d+: passed over"));
    int times = 0;
    for (auto m = single.globalMatch(log); m.hasNext();)
        times += m.next().captured(1).toULongLong() == value ? 1 : 0;
    for (auto m = run.globalMatch(log); m.hasNext();) {
        const QRegularExpressionMatch r = m.next();
        times += r.captured(2).toULongLong() <= value && value <= r.captured(3).toULongLong() ? 1 : 0;
    }
    return times;
}

// The current value set back below values that units got (a supervisor's slip, a restored
// store): the next units get values no record has, none fails the duplicate check, and each
// used value the source comes round to is passed over, named once in the log with its record
// (a run of them in one line).
TEST_P(UsedValues, ASourceSetBackBelowUsedValuesHandsOutOnlyFreshOnes)
{
    openStationLoop();
    ASSERT_FALSE(HasFatalFailure());
    defineSource();
    startAuto();
    runUntilPassed(2 * Channels, 300);
    const QList<Unit> before = units();
    const qint64 lastBefore = before.constLast().id;
    // The values the records before hold for good: a passed unit's, and a failed unit's where
    // the source advanced at its take (a failed unit of the other kind gave its value back).
    QSet<QString> used;
    for (const Unit &u : before)
        if (!u.value.isEmpty() && (u.status == QLatin1String("PASS") || GetParam().everyTake))
            used.insert(u.value);
    ASSERT_FALSE(used.isEmpty());
    LogCapture log("corvane.identity", QtWarningMsg);
    setCurrentValue(QString::number(FirstValue));
    runUntilPassed(int(withStatus(before, QStringLiteral("PASS")).size()) + 2 * Channels, 400);
    station->timerMain.stop();

    const QList<Unit> all = units();
    for (const Unit &u : all) {
        if (u.id <= lastBefore)
            continue;
        EXPECT_FALSE(u.error.contains(QStringLiteral("Duplicate value"))) << describe(all).toStdString();
        EXPECT_FALSE(used.contains(u.value)) << u.value.toStdString() << " handed out again\n" << describe(all).toStdString();
    }
    EXPECT_EQ(passedTwice(all), QStringList()) << describe(all).toStdString();
    const QString logged = log.text();
    for (const QString &v : std::as_const(used))
        EXPECT_EQ(timesPassedOver(logged, v.toULongLong()), 1) << v.toStdString() << "\n" << logged.toStdString();
    // Runs are named once, not value by value.
    EXPECT_LT(logged.count(QStringLiteral("passed over")), used.size()) << logged.toStdString();
}

// A value on a record that never gave it back, at the source's current value: one an older
// build's failed unit gave back without the log row this build's duplicate check relies on
// is passed over at the take, and so is one whose log row a site's tool wrote without its
// number; one the log does not know at all (put on a record by other means) costs the one
// unit whose duplicate check finds it, which then does not give it back. Either way the
// source goes on and no unit gets it again.
TEST_P(UsedValues, AValueOnARecordThatNeverGaveItBackIsNotLoopedOn)
{
    struct Case
    {
        const char *title;
        const char *status;
        bool logged;    // the log shows the value handed to that record
        int duplicates; // units that fail the duplicate check on it
        int value;      // the source is set back to it, well past the values before
        bool numbered = true; // the log's row keeps the value's number
    };
    const Case cases[] = {
        {"given back by an older build without its row", "FAIL", true, 0, FirstValue + 500},
        {"on a passed record the log does not know", "PASS", false, 1, FirstValue + 1000},
        {"on a passed record whose log row has no number", "PASS", true, 0, FirstValue + 1500, false},
    };
    openStationLoop();
    ASSERT_FALSE(HasFatalFailure());
    defineSource();
    startAuto();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        const QString value = QString::number(c.value);
        exec(QStringLiteral("INSERT INTO ProgStatus (Brix, Status, Barcode1) VALUES ('Elsewhere', ?, ?)"),
             {QLatin1String(c.status), value});
        const qint64 holder = exec(QStringLiteral("SELECT MAX(Id) FROM ProgStatus")).toLongLong();
        if (c.logged)
            exec(QStringLiteral("INSERT INTO ProgRepository (ID, IncNumber, CurrentValue, GeneratedValue) "
                                "VALUES (?, 1, ?, ?)"),
                 {holder, c.numbered ? QVariant(c.value) : QVariant(QMetaType::fromType<int>()), value});
        LogCapture log("corvane.identity", QtWarningMsg);
        setCurrentValue(value);
        runUntilPassed(int(withStatus(units(), QStringLiteral("PASS")).size()) + 2 * Channels, 400);

        const QList<Unit> all = units();
        int duplicates = 0, again = 0;
        for (const Unit &u : all) {
            if (u.id <= holder)
                continue;
            duplicates += u.error.contains(QStringLiteral("Duplicate value")) ? 1 : 0;
            again += u.value == value && !u.error.contains(QStringLiteral("Duplicate value")) ? 1 : 0;
        }
        EXPECT_EQ(duplicates, c.duplicates) << describe(all).toStdString();
        EXPECT_EQ(again, 0) << describe(all).toStdString();
        EXPECT_EQ(log.text().count(QStringLiteral("value %1 of INC1 is on record %2 already").arg(value).arg(holder)), 1)
            << log.text().toStdString();
        EXPECT_EQ(passedTwice(all), QStringList()) << describe(all).toStdString();
    }
    station->timerMain.stop();
}

// Sources whose format gives one text for many values: a constant lot code (INC2, advanced
// when the unit passes) and a week's lot code (INC3, advanced at every take), which each unit
// takes beside its serial number. Each unit gets the next value of each, the records that
// hold the same text before it stand in no one's way, and each source moves one a take: with
// the script's duplicate check of the serial number and without it.
class LotCodes : public SerialValues
{
protected:
    void editScript(QByteArray &text) override
    {
        text.replace("TargetAutoProg 1\n",
                     "GetSerialNumber INC2 @ProgStatus.Barcode2\nGetSerialNumber INC3 @ProgStatus.Barcode3\n"
                     "TargetAutoProg 1\n");
        text.replace("IncrementRepository #INC1", "IncrementRepository #INC1,INC2");
    }

    void defineLotCodes()
    {
        defineSource();
        if (GetParam().registry) {
            cmdtest::defineRegistrySource(QStringLiteral("INC2"), "2000", true, "0", QStringLiteral("LOT-A"));
            cmdtest::defineRegistrySource(QStringLiteral("INC3"), "3000", false, "0", QStringLiteral("LOT-%YY%%WW%"));
            return;
        }
        exec(QStringLiteral("INSERT INTO Repository (IncNumber, Description, CurrentValue, Increment, Min, Max, "
                            "Format, IncrementOnSuccess) VALUES (2, 'Lot', '2000', '1', '0', '0', 'LOT-A', ?), "
                            "(3, 'Week lot', '3000', '1', '0', '0', 'LOT-%YY%%WW%', ?)"),
             {true, false});
    }
    std::uint64_t currentValue(int source)
    {
        const QString value = GetParam().registry
                                  ? cmdtest::registrySourceValue(QStringLiteral("INC%1").arg(source))
                                  : exec(QStringLiteral("SELECT CurrentValue FROM Repository WHERE IncNumber = ?"),
                                         {source}).toString();
        return value.trimmed().toULongLong();
    }
    // The records that the source handed a value, and how many distinct values it handed them.
    std::pair<int, int> handedOut(int source)
    {
        const QVariant records = exec(QStringLiteral("SELECT COUNT(DISTINCT ID) FROM ProgRepository "
                                                     "WHERE IncNumber = ? AND ID > 0"), {source});
        const QVariant values = exec(QStringLiteral("SELECT COUNT(DISTINCT CurrentValue) FROM ProgRepository "
                                                    "WHERE IncNumber = ? AND ID > 0"), {source});
        return {records.toInt(), values.toInt()};
    }
};

TEST_P(LotCodes, EachUnitTakesTheNextValueOfASourceThatGivesOneTextForMany)
{
    openStationLoop();
    ASSERT_FALSE(HasFatalFailure());
    defineLotCodes();
    LogCapture log("corvane.identity", QtWarningMsg);
    startAuto();
    runUntilPassed(3 * Channels, 400);
    station->timerMain.stop();

    const QList<Unit> all = units();
    ASSERT_GE(withStatus(all, QStringLiteral("PASS")).size(), 3 * Channels) << describe(all).toStdString();
    for (const Unit &u : all)
        EXPECT_FALSE(u.error.contains(QStringLiteral("No value was taken"))) << describe(all).toStdString();
    EXPECT_EQ(exec(QStringLiteral("SELECT COUNT(*) FROM ProgStatus WHERE Barcode2 = 'LOT-A' AND Status = 'PASS'")).toInt(),
              withStatus(all, QStringLiteral("PASS")).size());
    // The week's code: every unit that took it holds one value of its own, and the source
    // moved by one for each.
    const auto [weekRecords, weekValues] = handedOut(3);
    EXPECT_GE(weekRecords, 3 * Channels);
    EXPECT_EQ(weekValues, weekRecords);
    EXPECT_EQ(currentValue(3), 3000u + std::uint64_t(weekValues));
    // The constant code advances when a unit passes: a failed unit's value went to the next
    // unit, so it moved by no more than the values handed out, and by at least one for each
    // unit that passed with it.
    const auto [lotRecords, lotValues] = handedOut(2);
    const std::uint64_t lotMoved = currentValue(2) - 2000u;
    EXPECT_LE(lotMoved, std::uint64_t(lotValues)) << lotRecords << " records";
    EXPECT_GE(lotMoved, std::uint64_t(withStatus(all, QStringLiteral("PASS")).size()));
    EXPECT_FALSE(log.text().contains(QStringLiteral("passed over"))) << log.text().toStdString();
    EXPECT_EQ(passedTwice(all), QStringList()) << describe(all).toStdString();
}

// A counter started again from 1 under a new text: a new week's code (W%WW%-%05llu, last
// week's records holding W50-00001 to W50-01010) or a new prefix (A-%06llu, then B-%06llu).
// A text on no record is free whatever its number: the units get the first numbers again,
// none fails, nothing is passed over. Set back to 1 again under the same text, the values
// the units got are passed over, each named once in the log.
class Restarts : public SerialValues
{
protected:
    // Last period's records, passed, each with its log row: more than a take passes over at
    // once, so that a take that took their numbers for used ones would fail a unit.
    static constexpr int Before = 1010;

    void restart(const QString &lastFormat, const std::function<QString(int)> &lastText, const QString &format,
                 const std::function<int(const QString &)> &number)
    {
        openStationLoop();
        ASSERT_FALSE(HasFatalFailure());
        // The station's clock for its formats: Thursday of week 51 of 2026.
        Jobs::of(station->Script()).sources.formats() =
            ValueFormats([] { return QDateTime(QDate(2026, 12, 17), QTime(10, 0)); }, [] { return 0; },
                         DateTimeLocale::english());
        {
            QSqlDatabase db = dm.Database();
            ASSERT_TRUE(db.transaction());
            for (int n = 1; n <= Before; ++n)
                exec(QStringLiteral("INSERT INTO ProgStatus (Brix, Status, Barcode1, Barcode2) VALUES ('Before', 'PASS', "
                                    "?, ?)"),
                     {lastText(n), QString::number(n)});
            exec(QStringLiteral("INSERT INTO ProgRepository (ID, IncNumber, CurrentValue, Format, GeneratedValue) "
                                "SELECT Id, 1, CAST(Barcode2 AS INTEGER), ?, Barcode1 FROM ProgStatus WHERE Brix = 'Before'"),
                 {lastFormat});
            ASSERT_TRUE(db.commit());
        }
        const qint64 lastBefore = exec(QStringLiteral("SELECT MAX(Id) FROM ProgStatus")).toLongLong();
        defineSource(QStringLiteral("1"), format);
        LogCapture log("corvane.identity", QtWarningMsg);
        startAuto();
        runUntilPassed(Before + 2 * Channels, 400);

        // The first numbers again, one after another, none failed for its value.
        QList<Unit> all = units();
        QSet<int> numbers;
        for (const Unit &u : all) {
            if (u.id <= lastBefore)
                continue;
            EXPECT_FALSE(failedForItsValue(u)) << describe(all).toStdString();
            const int n = number(u.value);
            EXPECT_GT(n, 0) << u.value.toStdString();
            numbers.insert(n);
        }
        ASSERT_FALSE(numbers.isEmpty());
        for (int n = 1; n <= numbers.size(); ++n)
            EXPECT_TRUE(numbers.contains(n)) << n << " not handed out\n" << describe(all).toStdString();
        EXPECT_FALSE(log.text().contains(QStringLiteral("passed over"))) << log.text().toStdString();
        EXPECT_EQ(passedTwice(all), QStringList()) << describe(all).toStdString();

        // Set back under the same text: what the units got is passed over.
        QSet<QString> used;
        for (const Unit &u : all)
            if (u.id > lastBefore && !u.value.isEmpty() && (u.status == QLatin1String("PASS") || GetParam().everyTake))
                used.insert(u.value);
        const qint64 lastRestarted = all.constLast().id;
        setCurrentValue(QStringLiteral("1"));
        runUntilPassed(int(withStatus(all, QStringLiteral("PASS")).size()) + 2 * Channels, 400);
        station->timerMain.stop();
        all = units();
        for (const Unit &u : all) {
            if (u.id <= lastRestarted)
                continue;
            EXPECT_FALSE(failedForItsValue(u)) << describe(all).toStdString();
            EXPECT_FALSE(used.contains(u.value)) << u.value.toStdString() << " handed out again\n"
                                                 << describe(all).toStdString();
        }
        EXPECT_EQ(passedTwice(all), QStringList()) << describe(all).toStdString();
        EXPECT_TRUE(log.text().contains(QStringLiteral("passed over"))) << log.text().toStdString();
    }

};

TEST_P(Restarts, ANewWeeksCodeHandsOutTheFirstNumbersAgain)
{
    restart(
        QStringLiteral("W%WW%-%05llu"), [](int n) { return QStringLiteral("W50-%1").arg(n, 5, 10, QLatin1Char('0')); },
        QStringLiteral("W%WW%-%05llu"),
        [](const QString &text) { return text.startsWith(QLatin1String("W51-")) ? text.mid(4).toInt() : 0; });
}

TEST_P(Restarts, ANewPrefixHandsOutTheFirstNumbersAgain)
{
    restart(
        QStringLiteral("A-%06llu"), [](int n) { return QStringLiteral("A-%1").arg(n, 6, 10, QLatin1Char('0')); },
        QStringLiteral("B-%06llu"),
        [](const QString &text) { return text.startsWith(QLatin1String("B-")) ? text.mid(2).toInt() : 0; });
}

INSTANTIATE_TEST_SUITE_P(Stores, Restarts,
                         ::testing::Values(Setting{dbtest::Engine::SQLite, true}, Setting{dbtest::Engine::SQLite, true, true},
                                           Setting{dbtest::Engine::SQLite, false},
                                           Setting{dbtest::Engine::SQLite, false, true},
                                           Setting{dbtest::Engine::PostgreSQL, false},
                                           Setting{dbtest::Engine::PostgreSQL, false, true}),
                         settingName);

// Another session holds a lock that takes need, past the take's try and within the bound of
// the session's other statements (Tdm::LockWaitMs): on PostgreSQL each table a take reads
// locked whole in turn (what VACUUM FULL, CLUSTER or an index rebuilt without CONCURRENTLY
// take), on SQLite the database file's write lock (BEGIN EXCLUSIVE). A unit whose take meets
// it waits at its line with the waiting picture (the units' other statements wait as they
// always did); once it is let go every channel goes on, no unit fails for its value, and no
// value is on two passed records.
class TableLocks : public SerialValues
{
};

TEST_P(TableLocks, UnitsWaitAtTheirLineWhileALockStandsAndGoOnOnceItIsLetGo)
{
    constexpr int HoldMs = 2500;
    struct Lock
    {
        const char *table; // the table a take reads, or none: the file's write lock
        QStringList statements;
    };
    QList<Lock> locks;
    if (GetParam().engine == dbtest::Engine::PostgreSQL) {
        for (const char *table : {"repository", "progrepository", "progstatus"})
            if (!GetParam().registry || QLatin1String(table) != QLatin1String("repository"))
                locks.append({table, {QStringLiteral("BEGIN"),
                                      QStringLiteral("LOCK TABLE %1 IN ACCESS EXCLUSIVE MODE").arg(QLatin1String(table))}});
    } else {
        locks.append({nullptr, {QStringLiteral("BEGIN EXCLUSIVE")}});
    }
    openStationLoop();
    ASSERT_FALSE(HasFatalFailure());
    defineSource();
    startAuto();
    runUntilPassed(Channels, 300);
    for (const Lock &lock : std::as_const(locks)) {
        SCOPED_TRACE(lock.table ? lock.table : "the database file");
        const qint64 last = units().constLast().id;
        {
            // The other session lives on a thread of its own, as another program's: it lets go
            // on time while a statement of the station waits for it.
            std::atomic<int> state{0}; // 1 holding, 2 let go, -1 failed
            QString failure;
            std::thread other([&] {
                {
                    Tdm dm;
                    dm.SetConnectionString(scratch->connectionString());
                    QSqlQuery q;
                    if (dm.Open()) {
                        q = QSqlQuery(dm.Database());
                        for (const QString &statement : lock.statements)
                            if (!q.exec(statement))
                                failure = statement + QStringLiteral(": ") + q.lastError().text();
                    } else {
                        failure = QStringLiteral("no connection");
                    }
                    if (!failure.isEmpty()) {
                        state = -1;
                        return;
                    }
                    state = 1;
                    QThread::msleep(HoldMs);
                    q.exec(QStringLiteral("ROLLBACK"));
                }
                state = 2;
            });
            while (state == 0)
                QThread::msleep(5);
            bool waited = false;
            while (state == 1) {
                tick();
                for (int c = 0; c < Channels; ++c)
                    waited = waited || station->Script().frame(c).GetOverrideError() == oeDBWait;
            }
            other.join();
            ASSERT_EQ(state, 2) << failure.toStdString();
            // Only takes read the sources' table: every channel came to one and waited there.
            if (lock.table && QLatin1String(lock.table) == QLatin1String("repository")) {
                EXPECT_TRUE(waited);
            }
        }
        const auto passedAfter = [this, last] {
            QSet<QString> channels;
            for (const Unit &u : units())
                if (u.id > last && u.status == QLatin1String("PASS"))
                    channels.insert(u.channel);
            return channels.size();
        };
        for (int t = 0; t < 400 && passedAfter() < Channels; ++t)
            tick();
        EXPECT_EQ(passedAfter(), Channels) << describe(units()).toStdString();
    }
    station->timerMain.stop();
    const QList<Unit> all = units();
    for (const Unit &u : all)
        EXPECT_FALSE(failedForItsValue(u)) << describe(all).toStdString();
    EXPECT_EQ(passedTwice(all), QStringList()) << describe(all).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Stores, TableLocks,
                         ::testing::Values(Setting{dbtest::Engine::SQLite, true}, Setting{dbtest::Engine::SQLite, false},
                                           Setting{dbtest::Engine::PostgreSQL, false},
                                           Setting{dbtest::Engine::PostgreSQL, false, true},
                                           Setting{dbtest::Engine::PostgreSQL, true}),
                         settingName);

INSTANTIATE_TEST_SUITE_P(Stores, LotCodes,
                         ::testing::Values(Setting{dbtest::Engine::SQLite, true},
                                           Setting{dbtest::Engine::SQLite, true, false, false, true},
                                           Setting{dbtest::Engine::SQLite, false},
                                           Setting{dbtest::Engine::SQLite, false, false, false, true},
                                           Setting{dbtest::Engine::PostgreSQL, false},
                                           Setting{dbtest::Engine::PostgreSQL, false, false, false, true}),
                         settingName);

INSTANTIATE_TEST_SUITE_P(Stores, UsedValues,
                         ::testing::Values(Setting{dbtest::Engine::SQLite, true}, Setting{dbtest::Engine::SQLite, true, true},
                                           Setting{dbtest::Engine::SQLite, false},
                                           Setting{dbtest::Engine::SQLite, false, true},
                                           Setting{dbtest::Engine::PostgreSQL, false},
                                           Setting{dbtest::Engine::PostgreSQL, false, true},
                                           Setting{dbtest::Engine::SQLite, true, false, true}),
                         settingName);

INSTANTIATE_TEST_SUITE_P(Stores, SerialValues,
                         ::testing::Values(Setting{dbtest::Engine::SQLite, true}, Setting{dbtest::Engine::SQLite, false},
                                           Setting{dbtest::Engine::PostgreSQL, false}),
                         settingName);

} // namespace
