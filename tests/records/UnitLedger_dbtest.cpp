// The units under way kept beside their records (UnitLife): one unit holds a record at a time,
// a verdict written takes the unit's row with it, and the units of a run that is gone end in
// their records as the row says, while those of a live run stay. Both engines.

#include "records/UnitLedger.h"

#include "common/QtPrinters.h"
#include "records/DbFixture.h"
#include "records/RunPresence.h"
#include "records/UnitClosing.h"

#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using dbtest::Engine;

class UnitLedgerTest : public dbtest::ScratchConnectionTest
{
protected:
    QVariant value(const QString &statement, const QVariantList &values = {})
    {
        QSqlQuery q(dm.Database());
        q.prepare(statement);
        for (const QVariant &v : values)
            q.addBindValue(v);
        return q.exec() && q.next() ? q.value(0) : QVariant();
    }
    qint64 record(const QString &status, const QString &brix = QStringLiteral("Bay 1"))
    {
        QSqlQuery q(dm.Database());
        q.prepare(QStringLiteral("INSERT INTO ProgStatus (Brix, Status, Update_date) VALUES (?, ?, ?)"));
        q.addBindValue(brix);
        q.addBindValue(status);
        q.addBindValue(QDateTime(QDate(2026, 12, 1), QTime(8, 15, 30)));
        EXPECT_TRUE(q.exec());
        return value(QStringLiteral("SELECT MAX(Id) FROM ProgStatus")).toLongLong();
    }
    UnitHold hold(qint64 id, const QString &run, int channel = 0)
    {
        UnitHold h;
        h.table = QStringLiteral("ProgStatus");
        if (GetParam() == Engine::PostgreSQL)
            h.table = QStringLiteral("progstatus");
        h.record = id;
        h.run = run;
        h.channel = channel;
        h.machine = QStringLiteral("Bay %1").arg(channel + 1);
        h.began = QDateTime::currentDateTime();
        return h;
    }
    int rows() { return value(QStringLiteral("SELECT COUNT(*) FROM UnitLife")).toInt(); }
    QString status(qint64 id) { return value(QStringLiteral("SELECT Status FROM ProgStatus WHERE Id = ?"), {id}).toString(); }
    QString reason(qint64 id)
    {
        return value(QStringLiteral("SELECT Error_Message FROM ProgStatus WHERE Id = ?"), {id}).toString();
    }
};

TEST_P(UnitLedgerTest, OneUnitHoldsARecordUntilItsVerdictTakesTheRowAway)
{
    RecordSql sql(dm);
    UnitLedger ledger(sql);
    ASSERT_TRUE(ledger.available());
    const qint64 a = record(QStringLiteral("WAITING")), b = record(QStringLiteral("WAITING"));
    QString error;
    bool elsewhere = false;
    ASSERT_TRUE(ledger.hold(hold(a, QStringLiteral("00000000000a")), error, &elsewhere)) << error.toStdString();
    // Another station's claim of the same record loses.
    EXPECT_FALSE(ledger.hold(hold(a, QStringLiteral("00000000000b"), 3), error, &elsewhere));
    EXPECT_TRUE(elsewhere);
    // The unit's end takes its row away; another unit holds the next record.
    ASSERT_TRUE(ledger.release(hold(a, {}).table, a, QStringLiteral("00000000000a"), error)) << error.toStdString();
    ASSERT_TRUE(ledger.hold(hold(b, QStringLiteral("00000000000a")), error)) << error.toStdString();
    EXPECT_EQ(rows(), 1);
    QMap<qint64, UnitHold> holders;
    ASSERT_TRUE(ledger.holders(hold(a, {}).table, {a, b}, holders, error)) << error.toStdString();
    ASSERT_EQ(holders.keys(), QList<qint64>{b});
    EXPECT_EQ(holders.value(b).run, QStringLiteral("00000000000a"));

    // The unit's FAIL written into its record takes the row in the same transaction.
    UnitClosing c;
    c.table = hold(b, {}).table;
    c.id = int(b);
    c.machine = QStringLiteral("Bay 1");
    c.status = QStringLiteral("FAIL");
    c.errorMessage = QStringLiteral("Verify failed");
    c.run = QStringLiteral("00000000000a");
    const auto t = sql.table(QStringLiteral("ProgStatus"), error);
    ASSERT_TRUE(t);
    QList<RecordRow> found;
    ASSERT_TRUE(sql.rowsOfRecord(*t, b, found, error));
    ASSERT_TRUE(writeUnitClosing(sql, *t, found.first(), c, error)) << error.toStdString();
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(status(b), QStringLiteral("FAIL"));
    // Free again for the next unit.
    EXPECT_TRUE(ledger.hold(hold(b, QStringLiteral("00000000000b"), 3), error)) << error.toStdString();
}

// After a crash: each held record of a run that is gone is closed as its row says, whatever
// Status its script wrote; a live run's units, and records no unit held, stay as they are.
TEST_P(UnitLedgerTest, TheUnitsOfARunThatIsGoneEndInTheirRecords)
{
    RecordSql sql(dm);
    UnitLedger ledger(sql);
    const QString gone = QStringLiteral("00000000dead");
    RunPresence live;
    QString error;
    ASSERT_TRUE(live.ensure(RunPresence::Place::Database, &dm, &error)) << error.toStdString();

    struct Case
    {
        const char *what, *status, *keptVerdict, *expectedStatus;
        bool cutShort; // the reason says the station stopped
    };
    const Case cases[] = {
        {"a script's early PASS", "PASS", "", "ABORTED", true},
        {"a site's own word", "QC_HOLD", "", "ABORTED", true},
        {"TESTING", "TESTING", "", "ABORTED", true},
        {"WAITING", "WAITING", "", "ABORTED", true},
        {"a FAIL whose record write was refused", "PASS", "FAIL", "FAIL", false},
        {"a PASS whose end was not taken away", "PASS", "PASS", "PASS", false},
    };
    std::vector<qint64> ids;
    int channel = 0;
    for (const Case &c : cases) {
        ids.push_back(record(QLatin1String(c.status)));
        ASSERT_TRUE(ledger.hold(hold(ids.back(), gone, channel++), error)) << error.toStdString();
        if (*c.keptVerdict) {
            ASSERT_TRUE(ledger.noteVerdict(hold(0, {}).table, ids.back(), gone, QLatin1String(c.keptVerdict),
                                           QStringLiteral("Verify failed at 0x0100"), error));
        }
    }
    const qint64 ofLive = record(QStringLiteral("PASS"));
    ASSERT_TRUE(ledger.hold(hold(ofLive, live.run(), 9), error)) << error.toStdString();
    const qint64 unheld = record(QStringLiteral("WAITING"));
    const qint64 vanished = record(QStringLiteral("WAITING"));
    ASSERT_TRUE(ledger.hold(hold(vanished, gone, 10), error));
    ASSERT_TRUE(sql.exec(QStringLiteral("DELETE FROM ProgStatus WHERE Id = ?"), {vanished}, error));

    // The next start of another station.
    RunPresence next;
    QList<qint64> swept;
    ASSERT_TRUE(UnitLedger::endStoppedRuns(dm, next, swept, error)) << error.toStdString();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(status(ids[i]), QLatin1String(cases[i].expectedStatus));
        if (cases[i].cutShort)
            EXPECT_EQ(reason(ids[i]),
                      QStringLiteral("The station stopped before the unit ended; its record was last written 2026-12-01 "
                                     "08:15:30 by Bay %1.")
                          .arg(i + 1));
        else if (QLatin1String(cases[i].keptVerdict) == QLatin1String("FAIL"))
            EXPECT_EQ(reason(ids[i]), QStringLiteral("Verify failed at 0x0100"));
        else
            EXPECT_TRUE(reason(ids[i]).isEmpty());
    }
    // The record that went is swept too: its row is gone.
    EXPECT_EQ(swept.size(), qsizetype(std::size(cases)) + 1);
    EXPECT_EQ(status(ofLive), QStringLiteral("PASS"));
    EXPECT_EQ(status(unheld), QStringLiteral("WAITING"));
    // Only the live run's unit is still held.
    EXPECT_EQ(rows(), 1);

    // A second station starting at the same moment finds nothing left to end.
    swept.clear();
    RunPresence another;
    ASSERT_TRUE(UnitLedger::endStoppedRuns(dm, another, swept, error));
    EXPECT_TRUE(swept.isEmpty());
}

// A database made before the table existed: nothing is kept, and nothing fails for it.
TEST_P(UnitLedgerTest, ADatabaseWithoutTheTableKeepsNothing)
{
    QString error;
    ASSERT_TRUE(QSqlQuery(dm.Database()).exec(QStringLiteral("DROP TABLE UnitLife")));
    RecordSql sql(dm);
    dm.Close();
    ASSERT_TRUE(dm.Open(&error));
    UnitLedger ledger(sql);
    EXPECT_FALSE(ledger.available());
    RunPresence next;
    QList<qint64> swept;
    EXPECT_TRUE(UnitLedger::endStoppedRuns(dm, next, swept, error)) << error.toStdString();
    EXPECT_TRUE(swept.isEmpty());
}

// The README's upgrade of a database made before: the script gives it the table, once; given
// again it stops at once and changes nothing.
TEST_P(UnitLedgerTest, TheUpgradeScriptAddsTheTableOnce)
{
    ASSERT_TRUE(QSqlQuery(dm.Database()).exec(QStringLiteral("DROP TABLE UnitLife")));
    dm.Close();
    const QString script = QFileInfo(dbtest::schemaFile(GetParam())).absolutePath()
                           + (GetParam() == Engine::SQLite ? QStringLiteral("/upgrade/unit-life-sqlite.sql")
                                                           : QStringLiteral("/upgrade/unit-life-postgresql.sql"));
    const dbtest::ScriptRun run = dbtest::runScript(GetParam(), *db, script);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_TRUE(run.output.trimmed().isEmpty()) << run.output.toStdString();
    const dbtest::ScriptRun again = dbtest::runScript(GetParam(), *db, script);
    EXPECT_NE(again.exitCode, 0);
    EXPECT_TRUE(again.errors.contains(QLatin1String("already exists"))) << again.errors.toStdString();

    QString error;
    ASSERT_TRUE(dm.Open(&error)) << error.toStdString();
    RecordSql sql(dm);
    UnitLedger ledger(sql);
    ASSERT_TRUE(ledger.available());
    const qint64 id = record(QStringLiteral("WAITING"));
    EXPECT_TRUE(ledger.hold(hold(id, QStringLiteral("00000000000a")), error)) << error.toStdString();
    EXPECT_EQ(rows(), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, UnitLedgerTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         dbtest::EngineName());

} // namespace
