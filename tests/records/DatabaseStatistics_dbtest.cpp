/*
 * Checks the figures that ReadDatabaseStatistics fills in: the version, and the row count, highest
 * id and last update of ProgStatus. The fixture opens dm on a fresh database made from the schema;
 * a test changes rows through that connection, then reads and compares. The parameterised tests
 * run on both engines, the one on stored date forms on SQLite alone.
 */
#include "records/DatabaseStatistics.h"
#include "records/DModule.h"
#include "records/DbFixture.h"
#include "common/QtPrinters.h"
#include "platform/UtilsVCL.h"

#include <QDateTime>
#include <QLocale>
#include <QSqlQuery>

#include <gtest/gtest.h>

using dbtest::Engine;

namespace {

class Statistics : public dbtest::ScratchConnectionTest
{
protected:
    // An ASSERT in a helper returns from the helper only, so a failed statement is reported here
    // while the calling test goes on.
    void exec(const QString &sql)
    {
        QSqlQuery q(dm.Database());
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString();
    }
};

TEST_P(Statistics, ReadTheVersionAndTheNewestProgStatusRow)
{
    DatabaseStatistics stats;
    QString error;
    ASSERT_TRUE(ReadDatabaseStatistics(dm, stats, &error)) << error.toStdString();
    EXPECT_EQ(stats.version, QStringLiteral("30"));
    EXPECT_EQ(stats.recordCount, QStringLiteral("0"));
    // With no rows the count is 0, but the highest id and the date are empty texts.
    EXPECT_EQ(stats.maxId, QString());
    EXPECT_EQ(stats.lastUpdate, QString());

    exec(QStringLiteral("INSERT INTO ProgStatus (Brix, Update_date) VALUES ('a', '2026-12-01 08:00:00')"));
    exec(QStringLiteral("INSERT INTO ProgStatus (Brix, Update_date) VALUES ('b', '2026-12-14 17:45:30')"));
    exec(QStringLiteral("INSERT INTO ProgStatus (Brix, Update_date) VALUES ('c', '2026-11-30 09:00:00')"));
    // A newer date on an older row: the figure follows the highest id, not the latest date.
    exec(QStringLiteral("UPDATE ProgStatus SET Update_date = '2027-01-01 00:00:00' WHERE Brix = 'a'"));
    ASSERT_TRUE(ReadDatabaseStatistics(dm, stats, &error)) << error.toStdString();
    EXPECT_EQ(stats.recordCount, QStringLiteral("3"));
    EXPECT_EQ(stats.maxId, QStringLiteral("3"));
    // The short date and the long time, without a time-zone name.
    const QLocale locale;
    const QString zone = QDateTime::currentDateTime().toString(QStringLiteral("t"));
    EXPECT_TRUE(stats.lastUpdate.startsWith(locale.toString(QDate(2026, 11, 30), QLocale::ShortFormat)
                                            + QLatin1Char(' ')));
    // Written without a leading zero, so it matches in locales that show 9:00:00 as well as in
    // those that show 09:00:00.
    EXPECT_TRUE(stats.lastUpdate.contains(QStringLiteral("9:00:00"))) << stats.lastUpdate.toStdString();
    EXPECT_FALSE(stats.lastUpdate.contains(zone)) << stats.lastUpdate.toStdString();
}

TEST(StatisticsDates, TheLastUpdateReadsTheStoredFormsAsTheAnalyserDoes)
{
    // SQLite keeps what it was given: an offset, or a Julian day number, as well as the
    // station's own form.
    dbtest::ScratchDatabase scratch(Engine::SQLite);
    ASSERT_TRUE(scratch.ok()) << scratch.error().toStdString();
    Tdm dm;
    dm.SetConnectionString(scratch.connectionString());
    QString error;
    ASSERT_TRUE(dm.Open(&error)) << error.toStdString();
    const struct
    {
        QVariant stored;
        // A stored offset is turned into UTC: 08:05 at +02:00 shows as 06:05. Julian days begin at
        // noon, so .5 is midnight and 2461375.75 is a quarter of a day later, 06:00 on 1 December.
        QDateTime shown;
    } cases[] = {
        {QStringLiteral("2026-12-01 08:05:00"), QDateTime(QDate(2026, 12, 1), QTime(8, 5))},
        {QStringLiteral("2026-12-01T08:05:00+02:00"), QDateTime(QDate(2026, 12, 1), QTime(6, 5))},
        {2461375.75, QDateTime(QDate(2026, 12, 1), QTime(6, 0))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        QSqlQuery q(dm.Database());
        // The rows stay in the table from case to case; the newest has the highest id, which makes
        // it the one that the statistics show.
        ASSERT_TRUE(q.prepare(QStringLiteral("INSERT INTO ProgStatus (Brix, Update_date) VALUES ('a', ?)")));
        q.addBindValue(c.stored);
        ASSERT_TRUE(q.exec());
        DatabaseStatistics stats;
        ASSERT_TRUE(ReadDatabaseStatistics(dm, stats, &error)) << error.toStdString();
        EXPECT_EQ(stats.lastUpdate, shortDateLongTimeText(c.shown, QLocale()));
    }
}

TEST_P(Statistics, AFailingReadKeepsTheFiguresBeforeIt)
{
    exec(GetParam() == Engine::SQLite ? QStringLiteral("DROP TABLE ProgStatus")
                                      : QStringLiteral("DROP TABLE ProgStatus CASCADE"));
    DatabaseStatistics stats;
    QString error;
    EXPECT_FALSE(ReadDatabaseStatistics(dm, stats, &error));
    // The version is read before ProgStatus, so it stands although the call returns false; the
    // count that could not be read stays empty.
    EXPECT_EQ(stats.version, QStringLiteral("30"));
    EXPECT_EQ(stats.recordCount, QString());
    EXPECT_FALSE(error.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Engines, Statistics, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         dbtest::EngineName());

} // namespace
