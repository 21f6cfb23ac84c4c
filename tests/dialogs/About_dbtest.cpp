// The about box's database rows on both engines: version, record count, highest id and last
// update of ProgStatus, the file's location for SQLite only, and an unreadable database
// ending the rows without a word.

#include "dialogs/AboutState.h"

#include "common/QtPrinters.h"
#include "records/DbFixture.h"

#include <QDateTime>
#include <QSqlQuery>

#include <gtest/gtest.h>

using dbtest::Engine;
using dbtest::ScratchDatabase;

namespace {

// Runs every check below once per engine against a scratch database, with dm as the connection and
// db as the database behind it. A test inserts ProgStatus rows through addRecord, asks
// AboutState::GetInstalledProducts for the rows and compares the whole list, so an extra or
// missing row fails as surely as a wrong text.
class AboutDatabase : public dbtest::ScratchConnectionTest
{
protected:
    // Builds a new value on each call, so a test may swap dm in its copy. Fixed formats and the C
    // locale keep the expected text independent of the machine.
    AboutSources sources()
    {
        AboutSources s;
        s.dm = &dm;
        s.formats.shortDate = QStringLiteral("dd/MM/yyyy");
        s.formats.longTime = QStringLiteral("HH:mm:ss");
        s.formats.names = QLocale::c();
        return s;
    }

    // No Id is given, so the database numbers the rows itself: three calls give a highest id of 3.
    void addRecord(const QVariant &updated)
    {
        QSqlQuery q(dm.Database());
        ASSERT_TRUE(q.prepare(QStringLiteral("INSERT INTO ProgStatus (Brix, Status, Update_date) VALUES ('B1', 'PASS', ?)")));
        q.addBindValue(updated);
        ASSERT_TRUE(q.exec());
    }

    QString location() const { return GetParam() == Engine::SQLite ? db->sqliteFile() : QString(); }
};

TEST_P(AboutDatabase, AnEmptyProductionTableHasNoLastUpdate)
{
    const QList<AboutRow> expected = {
        {QStringLiteral("Interface Database"), QStringLiteral("Version 30 (Record Count=0)"), location()},
        {QString(), QStringLiteral("(Max ID= 0)"), QString()},
    };
    EXPECT_EQ(AboutState::GetInstalledProducts(sources()), expected);
}

TEST_P(AboutDatabase, TheLastRecordsUpdateIsShown)
{
    // The last record lies at midnight and its row shows the date alone, although a time format is
    // set as well.
    addRecord(QDateTime(QDate(2026, 3, 1), QTime(8, 0)));
    addRecord(QDateTime(QDate(2026, 12, 15), QTime(4, 30, 5)));
    addRecord(QDateTime(QDate(2026, 12, 16), QTime(0, 0)));
    QList<AboutRow> expected = {
        {QStringLiteral("Interface Database"), QStringLiteral("Version 30 (Record Count=3)"), location()},
        {QString(), QStringLiteral("(Max ID= 3)"), QString()},
        {QString(), QStringLiteral("(Last Updated=16/12/2026)"), QString()},
    };
    EXPECT_EQ(AboutState::GetInstalledProducts(sources()), expected);

    // A record never updated has nothing to show.
    addRecord(QVariant(QMetaType(QMetaType::QDateTime)));
    // The count and highest id move to 4, but the update row goes: it follows the record with the
    // highest id, not the latest date in the table.
    expected[0].version = QStringLiteral("Version 30 (Record Count=4)");
    expected[1].version = QStringLiteral("(Max ID= 4)");
    expected.removeLast();
    EXPECT_EQ(AboutState::GetInstalledProducts(sources()), expected);
}

TEST_P(AboutDatabase, AnUnreadableDatabaseEndsTheRowsSilently)
{
    // Starts without a Version table; otherwise the CREATE TABLE further down would fail.
    ScratchDatabase bare(GetParam(), false);
    ASSERT_TRUE(bare.ok()) << bare.error().toStdString();
    Tdm other;
    other.SetConnectionString(bare.connectionString());
    AboutSources s = sources();
    s.dm = &other;
    EXPECT_TRUE(AboutState::GetInstalledProducts(s).isEmpty());

    // Version is read, ProgStatus is missing: nothing half-written.
    ASSERT_TRUE(bare.exec(QStringLiteral("CREATE TABLE Version (VERSIONID INTEGER)")));
    EXPECT_TRUE(AboutState::GetInstalledProducts(s).isEmpty());

    // The folder does not exist, so this connection cannot open at all, whichever engine the test
    // runs for.
    Tdm closed;
    closed.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=/nonexistent/ac_corvane.sqlite;"));
    s.dm = &closed;
    EXPECT_TRUE(AboutState::GetInstalledProducts(s).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Engines, AboutDatabase, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         dbtest::EngineName());

} // namespace
