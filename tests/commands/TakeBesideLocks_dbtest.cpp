// GETSERIALNUMBER on a real schema of each engine beside another session that holds a lock
// the take needs: a table a take reads locked whole (PostgreSQL: what VACUUM FULL, CLUSTER or
// a non-concurrent index rebuild takes), the database file's write lock (SQLite's BEGIN
// EXCLUSIVE). Whichever statement of the take meets it (the source's row, the look-up of
// whether the value is on a record, the log's row), the unit waits at its line with the
// waiting picture and takes its value once the lock is let go; the wait is logged once as it
// begins and once as it ends; past the bound the unit fails naming who holds the lock. And a
// take whose session the server ended says so, and the station connects again.

#include "CommandsDbFixture.h"
#include "RegistrySources.h"

#include "common/LogCapture.h"

#include "jobs/IncrementalSources.h"
#include "records/RecordStore.h"

#include <QElapsedTimer>
#include <QSet>
#include <QSqlQuery>
#include <QThread>

#include <functional>

using dbtest::Engine;

namespace {

struct LockSetting
{
    Engine engine;
    bool registry; // the sources' store: the registry, or the database's Repository table
};

std::string lockSettingName(const ::testing::TestParamInfo<LockSetting> &info)
{
    return std::string(dbtest::engineName(info.param.engine)) + (info.param.registry ? "Registry" : "Database");
}

// What the take finds beside it: statements another session runs and keeps open.
struct Lock
{
    const char *title;
    Engine engine;
    QStringList statements;
    bool databaseStoreOnly = false; // the registry store never reads Repository
    bool onSuccessOnly = false;     // only a source that advances on success reads the values held
};

class TakeBesideALock : public CommandsTest, public ::testing::WithParamInterface<LockSetting>
{
protected:
    void SetUp() override
    {
        DBTEST_REQUIRE_ENGINE(GetParam().engine);
        CommandsTest::SetUp();
        scratch = std::make_unique<dbtest::ScratchDatabase>(GetParam().engine);
        ASSERT_TRUE(scratch->ok()) << scratch->error().toStdString();
        dm.SetConnectionString(scratch->connectionString());
        ASSERT_TRUE(dm.Open());
        records.AttachDataModule(&dm);
        engine.IncrementalFromRegistry = GetParam().registry;
        state.SetMachineName(QStringLiteral("Bay 1"));
        // INC1 advances when the unit passes, INC2 at every take.
        if (GetParam().registry) {
            Registry().DeleteKey(IncrementalRegistryKey);
            cmdtest::defineRegistrySource(QStringLiteral("INC1"), "700", true);
            cmdtest::defineRegistrySource(QStringLiteral("INC2"), "40", false);
        } else {
            sql(QStringLiteral("INSERT INTO Repository (IncNumber, Description, CurrentValue, Increment, Min, Max, "
                               "Format, IncrementOnSuccess) VALUES (1, 'Serial', '700', '1', '0', '0', 'SN%llu', ?), "
                               "(2, 'Batch', '40', '1', '0', '0', 'B%llu', ?)"),
                {true, false});
        }
    }

    void TearDown() override
    {
        RecordSql::setStatementObserver({});
        other.Close();
        records.AttachDataModule(nullptr);
        dm.Close();
        if (GetParam().registry)
            Registry().DeleteKey(IncrementalRegistryKey);
    }

    // The test's statements on the station's connection, as the station's own run: opened
    // anew where it was lost.
    void sql(const QString &statement, const QVariantList &values = {})
    {
        ASSERT_TRUE(dm.EnsureOpen());
        QSqlQuery q(dm.Database());
        bool ok = q.prepare(statement);
        for (const QVariant &v : values)
            q.addBindValue(v);
        ok = ok && q.exec();
        ASSERT_TRUE(ok) << statement.toStdString() << ": " << q.lastError().text().toStdString();
    }
    QVariant value(const QString &statement, const QVariantList &values = {})
    {
        EXPECT_TRUE(dm.EnsureOpen());
        QSqlQuery q(dm.Database());
        q.prepare(statement);
        for (const QVariant &v : values)
            q.addBindValue(v);
        return q.exec() && q.next() ? q.value(0) : QVariant();
    }

    // A unit of its own: a record open on channel Ch.
    void newUnit(int id)
    {
        sql(QStringLiteral("INSERT INTO ProgStatus (Id, Brix, Status) VALUES (?, 'Bay 1', 'WAITING')"), {id});
        state.SetId(id);
        state.SetOverrideError(oeNone);
    }
    QString valueOf(int id)
    {
        return value(QStringLiteral("SELECT Barcode1 FROM ProgStatus WHERE Id = ?"), {id}).toString();
    }
    int logRowsOf(int id, const QString &text)
    {
        return value(QStringLiteral("SELECT COUNT(*) FROM ProgRepository WHERE ID = ? AND GeneratedValue = ?"), {id, text})
            .toInt();
    }

    // Another session of the same database, holding what its statements took.
    void hold(const QStringList &statements)
    {
        other.SetConnectionString(scratch->connectionString());
        ASSERT_TRUE(other.Open());
        QSqlQuery q(other.Database());
        for (const QString &s : statements)
            ASSERT_TRUE(q.exec(s)) << s.toStdString() << ": " << q.lastError().text().toStdString();
    }
    void letGo()
    {
        QString ignored;
        if (otherTake)
            otherTake->end(false, ignored);
        otherTake.reset();
        otherSql.reset();
        QSqlQuery q(other.Database());
        q.exec(QStringLiteral("ROLLBACK"));
        other.Close();
    }

    // Another station inside a take of the source: it holds the source's row.
    void holdInATake(const QString &source)
    {
        other.SetConnectionString(scratch->connectionString());
        ASSERT_TRUE(other.Open());
        otherSql = std::make_unique<RecordSql>(other);
        otherTake = std::make_unique<DatabaseSourceStore>(*otherSql);
        QString error;
        ASSERT_TRUE(otherTake->begin(error)) << error.toStdString();
        IncrementalSource read;
        ASSERT_EQ(otherTake->read(source, read, error), SourceStore::Read::Found) << error.toStdString();
    }
    // What the other session's server process says of it.
    QString otherSays(const char *expression)
    {
        QSqlQuery q(other.Database());
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT %1").arg(QLatin1String(expression))) && q.next())
            << q.lastError().text().toStdString();
        return q.value(0).toString();
    }

    // The line as the channel's ticks run it: true once it no longer waits.
    bool step(const QString &line)
    {
        wait = false;
        message.clear();
        const bool ok = run(line);
        EXPECT_TRUE(ok || !wait) << message.toStdString();
        return !wait;
    }

    static QList<Lock> locks()
    {
        const QStringList begin{QStringLiteral("BEGIN")};
        return {
            {"Repository locked whole", Engine::PostgreSQL,
             begin + QStringList{QStringLiteral("LOCK TABLE repository IN ACCESS EXCLUSIVE MODE")}, true},
            {"the log of the values handed out locked whole", Engine::PostgreSQL,
             begin + QStringList{QStringLiteral("LOCK TABLE progrepository IN ACCESS EXCLUSIVE MODE")}},
            {"the records locked whole", Engine::PostgreSQL,
             begin + QStringList{QStringLiteral("LOCK TABLE progstatus IN ACCESS EXCLUSIVE MODE")}},
            {"the values held locked whole", Engine::PostgreSQL,
             begin + QStringList{QStringLiteral("LOCK TABLE repositoryreservation IN ACCESS EXCLUSIVE MODE")}, true, true},
            {"the database file's write lock held", Engine::SQLite, {QStringLiteral("BEGIN EXCLUSIVE")}},
        };
    }

    std::unique_ptr<dbtest::ScratchDatabase> scratch;
    Tdm dm, other;
    std::unique_ptr<RecordSql> otherSql;
    std::unique_ptr<DatabaseSourceStore> otherTake;
};

// Each lock, for a source that advances when the unit passes and one that advances at the
// take: the line waits with the waiting picture and text as long as the lock stands, tick
// after tick, and takes the next value once it is let go, logged once for its record; no
// value goes to two units. However often the line tries the lock, the wait is logged twice: as
// it begins, and as it ends, with how long it took and how many tries. (The ticks come within
// the engine's poll of an aborted record, which reads the records and, locked, waits the
// session's own bound.)
TEST_P(TakeBesideALock, ALockMetAnywhereInATakeWaitsAtTheLine)
{
    int id = 40;
    QSet<QString> handedOut;
    int cases = 0;
    for (const Lock &lock : locks()) {
        if (lock.engine != GetParam().engine || (lock.databaseStoreOnly && GetParam().registry))
            continue;
        for (const char *source : {"INC1", "INC2"}) {
            if (lock.onSuccessOnly && source != std::string("INC1"))
                continue;
            SCOPED_TRACE(std::string(lock.title) + ", " + source);
            ++cases;
            newUnit(++id);
            const QString line = QStringLiteral("GETSERIALNUMBER %1 @ProgStatus.Barcode1").arg(QLatin1String(source));
            ASSERT_NO_FATAL_FAILURE(hold(lock.statements));
            LogCapture log("corvane.identity");
            for (int tick = 0; tick < 5; ++tick) {
                state.LastTickCount = quint32(clock.nowMs());
                EXPECT_FALSE(step(line)) << "taken beside the lock: " << message.toStdString();
                EXPECT_TRUE(message.startsWith(IncrementalSources::kStoreWaiting)) << message.toStdString();
                EXPECT_EQ(state.GetOverrideError(), oeDBWait);
                clock.advance(100);
            }
            letGo();
            EXPECT_TRUE(step(line)) << message.toStdString();
            EXPECT_EQ(state.GetOverrideError(), oeNone);
            const QStringList lines = log.lines();
            EXPECT_EQ(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(lines.value(0).startsWith(QStringLiteral("channel 3 waits for "))) << lines.value(0).toStdString();
            EXPECT_TRUE(lines.value(1).contains(
                QStringLiteral("to take %1 ended after 0.5 s and 6 tries: done").arg(QLatin1String(source))))
                << lines.value(1).toStdString();
            const QString taken = valueOf(id);
            EXPECT_FALSE(taken.isEmpty());
            EXPECT_FALSE(handedOut.contains(taken)) << taken.toStdString() << " handed out twice";
            handedOut.insert(taken);
            EXPECT_EQ(logRowsOf(id, taken), 1) << taken.toStdString();
        }
    }
    EXPECT_GT(cases, 0);
}

// Past the bound the unit fails, taking nothing, and names who holds the lock as the database
// tells it: on PostgreSQL the session, a station by the name the station's sessions carry and
// any other by its own name, user and server process; on SQLite, which names no holder, any
// other connection. The log's end of the wait names it too.
TEST_P(TakeBesideALock, AWaitPastTheBoundNamesWhoHoldsTheLock)
{
    struct Holder
    {
        const char *title;
        Engine engine;
        bool databaseStoreOnly;
        std::function<QString()> hold; // takes the lock, and says who holds it
    };
    const auto psql = [this](const QString &table) {
        return [this, table] {
            hold({QStringLiteral("SET application_name = 'psql'"), QStringLiteral("BEGIN"),
                  QStringLiteral("LOCK TABLE %1 IN ACCESS EXCLUSIVE MODE").arg(table)});
            return QStringLiteral("another session (psql, user %1, server process %2)")
                .arg(otherSays("current_user"), otherSays("pg_backend_pid()"));
        };
    };
    const QList<Holder> holders = {
        {"SQLite's write lock, taken by another program", Engine::SQLite, false,
         [this] {
             hold({QStringLiteral("BEGIN EXCLUSIVE")});
             return QStringLiteral("another connection to the database (a station or another program)");
         }},
        {"the log locked whole from psql", Engine::PostgreSQL, false, psql(QStringLiteral("progrepository"))},
        {"the values held locked whole from psql", Engine::PostgreSQL, true,
         psql(QStringLiteral("repositoryreservation"))},
        {"the source's row, in another station's take", Engine::PostgreSQL, true,
         [this] {
             holdInATake(QStringLiteral("INC1"));
             const QString name = otherSays("current_setting('application_name')");
             EXPECT_TRUE(name.startsWith(QStringLiteral("Corvane on "))) << name.toStdString();
             return QStringLiteral("another station (%1)").arg(name);
         }},
    };
    int id = 40;
    int cases = 0;
    for (const Holder &holder : holders) {
        if (holder.engine != GetParam().engine || (holder.databaseStoreOnly && GetParam().registry))
            continue;
        SCOPED_TRACE(holder.title);
        ++cases;
        newUnit(++id);
        const QString line = QStringLiteral("GETSERIALNUMBER INC1 @ProgStatus.Barcode1");
        const QString who = holder.hold();
        ASSERT_FALSE(HasFatalFailure());
        LogCapture log("corvane.identity");
        state.LastTickCount = quint32(clock.nowMs());
        EXPECT_FALSE(step(line));
        clock.advance(IncrementalSources::StoreWaitMs + 1000);
        state.LastTickCount = quint32(clock.nowMs());
        EXPECT_FALSE(run(line));
        EXPECT_FALSE(wait);
        EXPECT_EQ(message, QStringLiteral("The Incremental Repository is locked by %1; no value was taken.").arg(who));
        const QStringList lines = log.lines();
        ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(lines[1].contains(QStringLiteral("ended after 61.0 s and 2 tries: given up, held by ") + who))
            << lines[1].toStdString();
        letGo();
        EXPECT_EQ(valueOf(id), QString());
    }
    EXPECT_GT(cases, 0);
}

INSTANTIATE_TEST_SUITE_P(Stores, TakeBesideALock,
                         ::testing::Values(LockSetting{Engine::SQLite, false}, LockSetting{Engine::SQLite, true},
                                           LockSetting{Engine::PostgreSQL, false}, LockSetting{Engine::PostgreSQL, true}),
                         lockSettingName);

// The server ends the station's session (an administrator, a restart, the idle-in-transaction
// time-out of a station that froze inside a take): the unit whose take meets it fails saying
// so, nothing the take did is kept, and the station connects again before its next
// statement, where the next unit takes the same value.
class SessionEnded : public TakeBesideALock
{
protected:
    qint64 backend()
    {
        return value(QStringLiteral("SELECT pg_backend_pid()")).toLongLong();
    }
    // The server ends the session of that process, as pg_terminate_backend does.
    void endSession(qint64 pid)
    {
        Tdm admin;
        admin.SetConnectionString(scratch->connectionString());
        ASSERT_TRUE(admin.Open());
        QSqlQuery q(admin.Database());
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid)));
        for (int i = 0; i < 100; ++i) {
            ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE pid = %1").arg(pid)) && q.next());
            if (q.value(0).toInt() == 0)
                return;
            QThread::msleep(20);
        }
        FAIL() << "the session did not end";
    }
};

TEST_P(SessionEnded, ATakeWhoseSessionTheServerEndedSaysSoAndTheStationConnectsAgain)
{
    struct Case
    {
        const char *title;
        bool insideTheTake; // else between two units
    };
    int id = 40;
    for (const Case &c : {Case{"inside the take", true}, Case{"between two units", false}}) {
        for (const char *source : {"INC1", "INC2"}) {
            SCOPED_TRACE(std::string(c.title) + ", " + source);
            newUnit(++id);
            const QString line = QStringLiteral("GETSERIALNUMBER %1 @ProgStatus.Barcode1").arg(QLatin1String(source));
            const QString before = value(QStringLiteral("SELECT CurrentValue FROM Repository WHERE IncNumber = ?"),
                                         {QString::fromLatin1(source).mid(3).toInt()})
                                       .toString();
            const qint64 pid = backend();
            if (c.insideTheTake) {
                // Right after the take has read its source's row.
                RecordSql::setStatementObserver([&, done = false](const QString &statement, const QVariantList &,
                                                                  qint64) mutable {
                    if (!done && statement.contains(QLatin1String("FROM Repository WHERE IncNumber"))) {
                        done = true;
                        endSession(pid);
                    }
                });
            } else {
                ASSERT_NO_FATAL_FAILURE(endSession(pid));
            }
            message.clear();
            EXPECT_FALSE(run(line));
            RecordSql::setStatementObserver({});
            EXPECT_FALSE(wait);
            EXPECT_TRUE(message.startsWith(QStringLiteral("Error opening Repository Database.\nthe database ended this "
                                                          "station's session: ")))
                << message.toStdString();
            EXPECT_TRUE(message.endsWith(QStringLiteral("; the station connects again"))) << message.toStdString();
            // The server's reason, where the statement that met the end heard it.
            if (!c.insideTheTake) {
                EXPECT_TRUE(message.contains(QStringLiteral("terminating connection"))) << message.toStdString();
            }

            // Connected again: nothing of the failed take was kept, and the next unit gets the
            // value.
            EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM RepositoryReservation")).toInt(), 0);
            EXPECT_EQ(value(QStringLiteral("SELECT CurrentValue FROM Repository WHERE IncNumber = ?"),
                            {QString::fromLatin1(source).mid(3).toInt()})
                          .toString(),
                      before);
            EXPECT_NE(backend(), pid);
            newUnit(++id);
            EXPECT_TRUE(step(line)) << message.toStdString();
            EXPECT_EQ(valueOf(id), QString::fromLatin1(source == std::string("INC1") ? "SN" : "B") + before);
            // The unit fails: its record says so, then what it holds goes back.
            sql(QStringLiteral("UPDATE ProgStatus SET Status = 'FAIL' WHERE Id = ?"), {id});
            engine.services().releaseReservations(Ch);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, SessionEnded, ::testing::Values(LockSetting{Engine::PostgreSQL, false}),
                         lockSettingName);

} // namespace
