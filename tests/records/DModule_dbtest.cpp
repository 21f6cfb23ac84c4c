/*
 * Checks how Tdm turns a connection string into an open SQLite or PostgreSQL database, which
 * strings and files it refuses, and how it reads and keeps the database version. Where a real
 * database is needed, a ScratchDatabase makes one and hands its connection string to a Tdm, which
 * must be given the string before Open. Changes made through the scratch object then show what the
 * Tdm reads anew and what it remembers. The DatabaseVersion tests run once for each engine. Some
 * tests touch the user data folder or the process environment, which outlive them, and so clean up
 * after themselves.
 */
#include "records/DModule.h"
#include "records/DbFixture.h"
#include "common/QtPrinters.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using dbtest::Engine;
using dbtest::ScratchDatabase;

// SQLite by default creates a file that is not there, so a mistyped path would give an empty
// database instead of an error. The message must name the file.
TEST(Tdm, RefusesAMissingSqliteFileAndCreatesNothing)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("missing.sqlite"));
    Tdm dm;
    dm.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + file);
    QString error;
    EXPECT_FALSE(dm.Open(&error));
    EXPECT_TRUE(error.contains(file)) << error.toStdString();
    EXPECT_FALSE(dm.Connected());
    EXPECT_FALSE(QFileInfo::exists(file));
    // Reading the version tries to open too, and must not make the file either.
    EXPECT_EQ(dm.GetDatabaseVersion(), -1);
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST(Tdm, RefusesWindowsProvidersAndStringsWithoutOne)
{
    // Each fragment is a part of the message that tells one reason from another: a provider that
    // cannot be used here, no provider at all, and a provider without a file.
    struct Case { const char *string; const char *fragment; } cases[] = {
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\DB\\ac_corvane.mdb;", "not supported on this system"},
        {"Provider=SQLOLEDB.1;Data Source=server", "not supported on this system"},
        {"Data Source=/tmp/x.sqlite", "no database provider"},
        {"Provider=SQLite;", "no database file"},
    };
    for (const Case &c : cases) {
        Tdm dm;
        dm.SetConnectionString(QString::fromLatin1(c.string));
        QString error;
        EXPECT_FALSE(dm.Open(&error)) << c.string;
        EXPECT_TRUE(error.contains(QLatin1String(c.fragment))) << error.toStdString();
    }
}

TEST(Tdm, RefusesAFileThatIsNoDatabase)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("notes.sqlite"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // SQLite can open a file without reading its header, so the refusal shows that Open looks at
    // the content. The unchanged size shows that no new database was started in its place.
    f.write(QByteArray(4096, 'x'));
    f.close();
    Tdm dm;
    dm.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + file);
    QString error;
    EXPECT_FALSE(dm.Open(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(QFileInfo(file).size(), 4096);
}

TEST(Tdm, SqliteRunsInWalWithFullSync)
{
    ScratchDatabase scratch(Engine::SQLite);
    ASSERT_TRUE(scratch.ok()) << scratch.error().toStdString();
    Tdm dm;
    dm.SetConnectionString(scratch.connectionString());
    ASSERT_TRUE(dm.Open());
    // The query must run on the module's own connection: WAL mode is stored in the file, but
    // synchronous belongs to the connection and would say nothing if asked through another.
    QSqlQuery q(dm.Database());
    ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("wal"));
    ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA synchronous")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 2); // FULL
}

TEST(Tdm, RelativeAndBackslashNamesAreTakenInTheDataFolder)
{
    const QString folder = Paths::userDataFolder() + QStringLiteral("/Line A");
    ScratchDatabase scratch(Engine::SQLite);
    ASSERT_TRUE(scratch.ok());
    QDir().mkpath(folder);
    // On disk the name is "Line A/Station.sqlite", while the string below asks for "line
    // a\station.SQLITE". Opening it takes the backslash as a separator, ignores case in folder and
    // file, and starts from the user data folder. QFile::copy does not overwrite, so a leftover
    // from an aborted run stops the test here.
    ASSERT_TRUE(QFile::copy(scratch.sqliteFile(), folder + QStringLiteral("/Station.sqlite")));
    Tdm dm;
    dm.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=line a\\station.SQLITE"));
    QString error;
    EXPECT_TRUE(dm.Open(&error)) << error.toStdString();
    // Version 30 comes from the scratch schema, so the copied file was opened and not an empty new
    // one.
    EXPECT_EQ(dm.GetDatabaseVersion(), 30);
    dm.Close();
    QDir(folder).removeRecursively();

    EXPECT_EQ(Tdm::DefaultDatabaseFile(), Paths::userDataFolder() + QStringLiteral("/ac_corvane.sqlite"));
    TDBInfo info;
    GetDatabaseInfo(Tdm::DefaultConnectionString(), info);
    EXPECT_EQ(info.ProviderName, QStringLiteral("SQLite"));
    EXPECT_EQ(info.DataSource, Tdm::DefaultDatabaseFile());
}

TEST(Tdm, EachDataModuleHasItsOwnConnection)
{
    ScratchDatabase scratch(Engine::SQLite);
    ASSERT_TRUE(scratch.ok());
    Tdm a, b;
    // Qt keeps connections in one list by name, and adding a name again replaces the connection
    // that had it. With a shared name, the second module would take the first one's connection
    // away.
    EXPECT_NE(a.ConnectionName(), b.ConnectionName());
    a.SetConnectionString(scratch.connectionString());
    b.SetConnectionString(scratch.connectionString());
    ASSERT_TRUE(a.Open());
    ASSERT_TRUE(b.Open());
    b.Close();
    EXPECT_TRUE(a.Connected());
    EXPECT_FALSE(b.Connected());
    // A new string closes the connection; the next use opens it again.
    a.SetConnectionString(scratch.connectionString());
    // The string was the same as before, so setting it closes the connection even when nothing
    // differs.
    EXPECT_FALSE(a.Connected());
    EXPECT_TRUE(a.EnsureOpen());
}

namespace {

class DatabaseVersion : public ::testing::TestWithParam<Engine>
{
};

} // namespace

TEST_P(DatabaseVersion, IsTheHighestVersionIdReadOnceAndKept)
{
    DBTEST_REQUIRE_ENGINE(GetParam());
    ScratchDatabase scratch(GetParam());
    ASSERT_TRUE(scratch.ok()) << scratch.error().toStdString();
    // The schema already brings version 30. The lower 12 goes in afterwards, so taking the newest
    // row would give the wrong answer.
    ASSERT_TRUE(scratch.exec(QStringLiteral("INSERT INTO Version (VERSIONID) VALUES (12)")));
    Tdm dm;
    dm.SetConnectionString(scratch.connectionString());
    // These two report only the number already kept: the connection string is valid by now, yet
    // neither goes to the database. GetDatabaseVersion is the one that reads.
    EXPECT_EQ(dm.DatabaseVersion(), -1);
    EXPECT_EQ(dm.GetDatabaseVersonString(), QString());
    ASSERT_TRUE(dm.Open());
    EXPECT_EQ(dm.GetDatabaseVersion(), 30); // the highest, not the last inserted
    EXPECT_EQ(dm.GetDatabaseVersonString(), QStringLiteral("\nDatabase Version 30"));

    // Kept for the run: a newer row is seen only after a reset (a configuration load).
    ASSERT_TRUE(scratch.exec(QStringLiteral("INSERT INTO Version (VERSIONID) VALUES (31)")));
    EXPECT_EQ(dm.GetDatabaseVersion(), 30);
    // Puts the kept number back to unknown, so the next call reads the table again and finds 31.
    dm.ResetDatabaseVersion();
    EXPECT_EQ(dm.GetDatabaseVersion(), 31);
    // What VALIDATEDBVERSION stores stays until the next reset.
    dm.SetDatabaseVersion(7);
    // The table still says 31, so the 7 comes from the stored number.
    EXPECT_EQ(dm.GetDatabaseVersion(), 7);
}

TEST_P(DatabaseVersion, EmptyTableIsZeroAndMissingTableIsUnknownUntilItAppears)
{
    DBTEST_REQUIRE_ENGINE(GetParam());
    // Without the schema there is no Version table, so the connection opens but the version query
    // has nothing to read and gives -1.
    ScratchDatabase scratch(GetParam(), /*withSchema=*/false);
    ASSERT_TRUE(scratch.ok()) << scratch.error().toStdString();
    Tdm dm;
    dm.SetConnectionString(scratch.connectionString());
    ASSERT_TRUE(dm.Open());
    EXPECT_EQ(dm.GetDatabaseVersion(), -1);
    EXPECT_EQ(dm.GetDatabaseVersonString(), QString());

    ASSERT_TRUE(scratch.exec(QStringLiteral("CREATE TABLE Version (VERSIONID INTEGER)")));
    EXPECT_EQ(dm.GetDatabaseVersion(), 0); // read again, since -1 is not kept
    // 0 is a known version and gets its text; only -1 leaves the text empty.
    EXPECT_EQ(dm.GetDatabaseVersonString(), QStringLiteral("\nDatabase Version 0"));
}

TEST_P(DatabaseVersion, WrongCatalogueOrFileFailsWithTheReason)
{
    DBTEST_REQUIRE_ENGINE(GetParam());
    QString cs;
    if (GetParam() == Engine::PostgreSQL) {
        cs = qEnvironmentVariable("CORVANE_TEST_PG");
        // Only the catalogue is exchanged, so server and login stay right and the failure comes
        // from the missing database. The replacement is case-sensitive: the variable must spell
        // "Initial Catalog=" just so, or the string stays unchanged and Open succeeds.
        const QString catalogue = ExtractProperty(cs, QStringLiteral("INITIAL CATALOG="));
        cs.replace(QStringLiteral("Initial Catalog=") + catalogue,
                   QStringLiteral("Initial Catalog=corvane_no_such_database"));
    } else {
        cs = QStringLiteral("Provider=SQLite;Data Source=/nonexistent/ac_corvane.sqlite");
    }
    Tdm dm;
    dm.SetConnectionString(cs);
    QString error;
    EXPECT_FALSE(dm.Open(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(dm.GetDatabaseVersion(), -1);
}

INSTANTIATE_TEST_SUITE_P(Engines, DatabaseVersion, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         dbtest::EngineName());

// Whoever looks at the server's sessions tells a station's from psql's or a site tool's by
// their name, which says the station, its machine and its process; a name the site gives them
// (PGAPPNAME) is theirs.
TEST(Tdm, AStationsPostgresSessionsAreNamedForItUnlessTheSiteNamesThem)
{
    DBTEST_REQUIRE_ENGINE(Engine::PostgreSQL);
    ScratchDatabase scratch(Engine::PostgreSQL);
    ASSERT_TRUE(scratch.ok()) << scratch.error().toStdString();
    const QByteArray before = qgetenv("PGAPPNAME");
    // qgetenv gives an empty value both for a variable that is unset and for one set to nothing,
    // so this flag decides which state is restored. The guard also runs when an ASSERT leaves the
    // test early.
    const bool had = qEnvironmentVariableIsSet("PGAPPNAME");
    const auto restore = qScopeGuard([&] {
        if (had)
            qputenv("PGAPPNAME", before);
        else
            qunsetenv("PGAPPNAME");
    });
    Tdm look;
    look.SetConnectionString(scratch.connectionString());
    ASSERT_TRUE(look.Open());
    for (const char *site : {"", "line 4 tool"}) {
        SCOPED_TRACE(site);
        if (*site)
            qputenv("PGAPPNAME", site);
        else
            qunsetenv("PGAPPNAME");
        // The station connects only after the variable is set or removed, because the PostgreSQL
        // client library reads PGAPPNAME while connecting. A change afterwards would not rename an
        // open session.
        Tdm station;
        station.SetConnectionString(scratch.connectionString());
        ASSERT_TRUE(station.Open());
        QSqlQuery own(station.Database());
        // Asked on the station's own connection, this gives the server process behind that
        // session. The other connection then looks up exactly that one, so neither its own session
        // nor a stranger's can be mistaken for it.
        ASSERT_TRUE(own.exec(QStringLiteral("SELECT pg_backend_pid()")) && own.next());
        QSqlQuery q(look.Database());
        ASSERT_TRUE(q.prepare(QStringLiteral("SELECT application_name FROM pg_stat_activity WHERE pid = ?")));
        q.addBindValue(own.value(0));
        ASSERT_TRUE(q.exec() && q.next());
        const QString name = q.value(0).toString();
        if (*site) {
            EXPECT_EQ(name, QLatin1String(site));
        } else {
            EXPECT_TRUE(name.startsWith(QStringLiteral("Corvane on "))) << name.toStdString();
            // PostgreSQL by default cuts application_name to 63 bytes, so checking the end also
            // shows that a long machine name has not pushed the process number out.
            EXPECT_TRUE(name.endsWith(QStringLiteral(", process %1").arg(QCoreApplication::applicationPid())))
                << name.toStdString();
        }
    }
}
