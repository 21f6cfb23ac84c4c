// How the record grids show a value: a date column's value in every form SQLite's date
// functions read, offsets taken off as SQLite takes them off; any other column's value as
// its text, however much it looks like a date.

#include "records/RecordStore.h"

#include "common/QtPrinters.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {

struct DateCase
{
    QVariant stored;
    const char *shown;
    // False where SQLite reads a moment that the grid does not show as one.
    bool asSqlite = true;
};

// The grid's form of the moment SQLite reads, NULL when it reads none.
QVariant sqliteReads(const QVariant &value)
{
    QSqlDatabase db = QSqlDatabase::contains(QStringLiteral("dates"))
                          ? QSqlDatabase::database(QStringLiteral("dates"))
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dates"));
    db.setDatabaseName(QStringLiteral(":memory:"));
    EXPECT_TRUE(db.open());
    QSqlQuery q(db);
    // julianday() first: SQLite's strftime() alone repeats a day past the month's end
    // ("2026-02-31") where julianday() counts on into the next month.
    EXPECT_TRUE(q.prepare(QStringLiteral("SELECT strftime('%d/%m/%Y %H:%M:%S', julianday(?))")));
    q.addBindValue(value);
    EXPECT_TRUE(q.exec());
    EXPECT_TRUE(q.next());
    return q.value(0);
}

} // namespace

TEST(RecordDates, ADateColumnShowsEveryFormSQLiteReadsInTheGridsForm)
{
    const DateCase cases[] = {
        {QStringLiteral("2026-12-01"), "01/12/2026 00:00:00"},
        {QStringLiteral("2026-12-01 "), "01/12/2026 00:00:00"},
        {QStringLiteral("2026-12-01 08:05"), "01/12/2026 08:05:00"},
        {QStringLiteral("2026-12-01T08:05"), "01/12/2026 08:05:00"},
        {QStringLiteral("2026-12-01 08:05:07"), "01/12/2026 08:05:07"},
        {QStringLiteral("2026-12-01T08:05:07.250"), "01/12/2026 08:05:07"},
        // SQLite 3.40's julianday() rounds this into the next minute, its datetime() does not;
        // later versions count a fraction up to .999 only, as the grid does.
        {QStringLiteral("2026-12-01T08:05:59.9999"), "01/12/2026 08:05:59", false},
        {QStringLiteral("2026-12-01T08:05:00.123456789"), "01/12/2026 08:05:00"},
        {QStringLiteral("2026-12-01TT08:05"), "01/12/2026 08:05:00"},
        {QStringLiteral("2026-12-01 08:05Z"), "01/12/2026 08:05:00"},
        {QStringLiteral("2026-12-01 08:05:00 z"), "01/12/2026 08:05:00"},
        {QStringLiteral("2026-12-01T08:05+01:00"), "01/12/2026 07:05:00"},
        {QStringLiteral("2026-12-01 08:05 +01:00 "), "01/12/2026 07:05:00"},
        {QStringLiteral("2026-12-01T00:30:00-02:30"), "01/12/2026 03:00:00"},
        {QStringLiteral("2026-12-01 08:05:00+14:00"), "30/11/2026 18:05:00"},
        {QStringLiteral("2026-12-31T23:30-01:00"), "01/01/2027 00:30:00"},
        {QStringLiteral("2026-12-01 24:00"), "02/12/2026 00:00:00"},
        {QStringLiteral("2026-02-31"), "03/03/2026 00:00:00"},
        {QStringLiteral("08:05"), "01/01/2000 08:05:00"},
        {QStringLiteral("08:05:07.5-02:30"), "01/01/2000 10:35:07"},
        {QStringLiteral("2461025.5"), "16/12/2025 00:00:00"},
        {QStringLiteral(" 2461025.5 "), "16/12/2025 00:00:00"},
        {2461025.5, "16/12/2025 00:00:00"},
        {2461025, "15/12/2025 12:00:00"},
        {qlonglong(2461026), "16/12/2025 12:00:00"},
        // Not a moment: shown as stored.
        {QStringLiteral("2026-12-01 8:05"), "2026-12-01 8:05"},
        {QStringLiteral(" 2026-12-01"), " 2026-12-01"},
        {QStringLiteral("2026-13-01"), "2026-13-01"},
        {QStringLiteral("2026-12-32"), "2026-12-32"},
        {QStringLiteral("2026-12-01 08:60"), "2026-12-01 08:60"},
        {QStringLiteral("2026-12-01 08:05:00+15:00"), "2026-12-01 08:05:00+15:00"},
        {QStringLiteral("2026-12-01 08:05:00."), "2026-12-01 08:05:00."},
        {QStringLiteral("16/12/2026"), "16/12/2026"},
        {QStringLiteral("SN-2026-12-01"), "SN-2026-12-01"},
        {QStringLiteral(""), ""},
        {-1, "-1"},
        {99999999, "99999999"},
        // SQLite reads the current time, which is no value the record holds.
        {QStringLiteral("now"), "now", false},
        // SQLite reads years before 1, which the grid does not show.
        {QStringLiteral("1e6"), "1e6", false},
        {QStringLiteral("0000-01-01"), "0000-01-01", false},
    };
    for (const DateCase &c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        const QString shown = RecordText::displayText(c.stored, true);
        EXPECT_EQ(shown, QLatin1String(c.shown));
        EXPECT_EQ(RecordText::readDateTime(c.stored).has_value(), shown != c.stored.toString());
        if (c.asSqlite) {
            const QVariant sqlite = sqliteReads(c.stored);
            EXPECT_EQ(sqlite.isNull() ? c.stored.toString() : sqlite.toString(), shown) << "as SQLite reads it";
        }
    }
}

TEST(RecordDates, DateValuesShowAsDatesInAnyColumnAndTextsAsStored)
{
    const QDateTime stamp(QDate(2026, 12, 15), QTime(11, 40, 26));
    for (const bool dateColumn : {false, true}) {
        SCOPED_TRACE(dateColumn);
        EXPECT_EQ(RecordText::displayText(stamp, dateColumn), QStringLiteral("15/12/2026 11:40:26"));
        EXPECT_EQ(RecordText::displayText(QDate(2026, 12, 16), dateColumn), QStringLiteral("16/12/2026 00:00:00"));
        EXPECT_EQ(RecordText::displayText(QVariant(), dateColumn), QString());
    }
    for (const char *text : {"2026-12-16", "2026-12-16T08:05:00", "2026-12-01 08:05+01:00", "08:05", "2461025.5"})
        EXPECT_EQ(RecordText::displayText(QString::fromLatin1(text), false), QLatin1String(text));
    EXPECT_EQ(RecordText::displayText(2461025, false), QStringLiteral("2461025"));
}
