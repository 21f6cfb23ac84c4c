// GETSERIALNUMBER and INCREMENTREPOSITORY on a real schema of each engine: the log of the
// values handed to each record.

#include "CommandsDbFixture.h"

#include <QSqlQuery>

using dbtest::Engine;

namespace {

constexpr int kId = 40;

class SerialNumberLog : public CommandsDbTest
{
protected:
    void SetUp() override
    {
        CommandsDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        engine.IncrementalFromRegistry = false;
        state.SetMachineName(QStringLiteral("Bay 1"));
        for (int id : {kId, kId + 1})
            sql(QStringLiteral("INSERT INTO ProgStatus (Id, Brix, Status) VALUES (?, 'Bay 1', 'WAITING')"), {id});
        // INC1 advances when the unit passes, INC2 at every take.
        sql(QStringLiteral("INSERT INTO Repository (IncNumber, Description, CurrentValue, Increment, Min, Max, Format, "
                           "IncrementOnSuccess) VALUES (1, 'Serial', '700', '1', '0', '0', '%llu', ?), "
                           "(2, 'Batch', '40', '1', '0', '0', '%llu', ?)"),
            {true, false});
    }

    // The record's log rows as "INC<n>=value", in order.
    QStringList logged(int id)
    {
        QStringList rows;
        QSqlQuery q(dm.Database());
        q.prepare(QStringLiteral("SELECT IncNumber, GeneratedValue FROM ProgRepository WHERE ID = ? "
                                 "ORDER BY IncNumber, GeneratedValue"));
        q.addBindValue(id);
        if (q.exec())
            while (q.next())
                rows << QStringLiteral("INC%1=%2").arg(q.value(0).toInt()).arg(q.value(1).toString());
        return rows;
    }
};

// One row for each value a record gets: a unit that takes its held value again (a retried
// line) and INCREMENTREPOSITORY, which hands a passing unit nothing new, add none.
TEST_P(SerialNumberLog, OneRowPerValueAndRecord)
{
    state.SetId(kId);
    for (const char *line : {"GETSERIALNUMBER INC1 @ProgStatus.Barcode1", "GETSERIALNUMBER INC1 @ProgStatus.Barcode1",
                             "GETSERIALNUMBER INC2", "INCREMENTREPOSITORY #INC1,INC2"})
        ASSERT_TRUE(run(QLatin1String(line))) << line << ": " << message.toStdString();
    EXPECT_EQ(logged(kId), (QStringList{"INC1=700", "INC2=40"}));

    // A unit whose script takes the value only at its end gets it there: one row.
    state.SetId(kId + 1);
    ASSERT_TRUE(run(QStringLiteral("INCREMENTREPOSITORY #INC1")));
    EXPECT_EQ(logged(kId + 1), QStringList{"INC1=701"});
}

// The duplicate checks against another record (50) that carries the number this unit (40)
// got from INC1: only a record closed without passing whose log shows it gave the same
// number of the same source back no longer counts; a passed record, an open unit's record,
// a failed record that kept the number and a number from no source (a barcode scanned again
// for a retest) still do.
TEST_P(SerialNumberLog, AFailedRecordThatGaveTheNumberBackNoLongerCounts)
{
    struct Case
    {
        const char *status;
        int loggedSource; // 0: the other record's number came from no source
        bool givenBack;   // its log shows the number went back
        bool unique;
    };
    const Case cases[] = {{"FAIL", 1, true, true},     {"AUTO_ABORTED", 1, true, true}, {"PASS", 1, true, false},
                          {"WAITING", 1, true, false}, {"FAIL", 0, false, false},       {"FAIL", 2, true, false},
                          {"FAIL", 1, false, false}};
    state.SetId(kId);
    ASSERT_TRUE(run(QStringLiteral("GETSERIALNUMBER INC1 @ProgStatus.Barcode1"))) << message.toStdString();
    for (const Case &c : cases) {
        sql(QStringLiteral("DELETE FROM ProgRepository WHERE ID IN (50, -50)"), {});
        sql(QStringLiteral("DELETE FROM ProgStatus WHERE Id = 50"), {});
        sql(QStringLiteral("INSERT INTO ProgStatus (Id, Brix, Status, Barcode1) VALUES (50, 'Bay 2', ?, '700')"),
            {QLatin1String(c.status)});
        if (c.loggedSource > 0)
            sql(QStringLiteral("INSERT INTO ProgRepository (ID, IncNumber, CurrentValue, GeneratedValue) "
                               "VALUES (50, ?, 700, '700')"),
                {c.loggedSource});
        // As the give-back logs it.
        if (c.loggedSource > 0 && c.givenBack)
            sql(QStringLiteral("INSERT INTO ProgRepository (ID, IncNumber, CurrentValue, GeneratedValue) "
                               "VALUES (-50, ?, 700, '700')"),
                {c.loggedSource});
        for (const char *line : {"CHECKSERIALNUMBER @ProgStatus.Barcode1", "CHECKDATABASEVALUE #ProgStatus.Barcode1#-1#"
                                                                           "STRING#-1#-1#-1#-1#CHECK"}) {
            message.clear();
            EXPECT_EQ(run(QLatin1String(line)), c.unique)
                << line << " against a " << c.status << " record, source " << c.loggedSource
                << (c.givenBack ? ", given back: " : ", kept: ")
                << message.toStdString();
            if (!c.unique) {
                EXPECT_TRUE(message.startsWith(QLatin1String("Duplicate value detected in field 'BARCODE1'")))
                    << message.toStdString();
            }
        }
    }
}

// A unit of record 50 takes a number and fails; a supervisor may then move the source back
// below it, and the unit of record 40 takes the next number. It gets the same number only
// where the failed unit gave it back, and then its duplicate check passes; a number the failed
// unit kept (taken from a source that advances at every take, or failed after
// INCREMENTREPOSITORY) is passed over at the take, and still stops the check of a record that
// holds it.
TEST_P(SerialNumberLog, OnlyANumberAFailedUnitGaveBackPassesTheCheck)
{
    struct Case
    {
        const char *title;
        const char *source;
        bool incrementBeforeFailing;
        bool unique;
    };
    const Case cases[] = {
        {"given back by the failure", "INC1", false, true},
        {"kept: failed after INCREMENTREPOSITORY", "INC1", true, false},
        {"kept: a source that advances at the take", "INC2", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        for (const char *table : {"ProgRepository", "RepositoryReservation"})
            sql(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)), {});
        sql(QStringLiteral("DELETE FROM ProgStatus WHERE Id = 50"), {});
        sql(QStringLiteral("UPDATE ProgStatus SET Barcode1 = NULL WHERE Id = ?"), {kId});
        sql(QStringLiteral("INSERT INTO ProgStatus (Id, Brix, Status) VALUES (50, 'Bay 1', 'WAITING')"), {});
        sql(QStringLiteral("UPDATE Repository SET CurrentValue = '700'"), {});
        const QString line = QStringLiteral("GETSERIALNUMBER %1 @ProgStatus.Barcode1").arg(QLatin1String(c.source));

        state.SetId(50);
        ASSERT_TRUE(run(line)) << message.toStdString();
        if (c.incrementBeforeFailing) {
            ASSERT_TRUE(run(QStringLiteral("INCREMENTREPOSITORY #") + QLatin1String(c.source)));
        }
        // The failure path: the record says FAIL, then what the unit holds goes back.
        sql(QStringLiteral("UPDATE ProgStatus SET Status = 'FAIL' WHERE Id = 50"), {});
        engine.services().releaseReservations(Ch);
        // The supervisor moves the source back onto the number.
        sql(QStringLiteral("UPDATE Repository SET CurrentValue = '700'"), {});

        state.SetId(kId);
        ASSERT_TRUE(run(line)) << message.toStdString();
        EXPECT_EQ(message, QStringLiteral("Got data from repository with a value of ")
                               + (c.unique ? QStringLiteral("700") : QStringLiteral("701")));
        sql(QStringLiteral("UPDATE ProgStatus SET Barcode1 = '700' WHERE Id = ?"), {kId});
        message.clear();
        EXPECT_EQ(run(QStringLiteral("CHECKSERIALNUMBER @ProgStatus.Barcode1")), c.unique) << message.toStdString();
        engine.services().releaseReservations(Ch);
    }
}

// A number an earlier build gave back (free, with no word of the record that gave it back)
// passes the check of the unit that takes it, as it did then.
TEST_P(SerialNumberLog, ANumberGivenBackBeforeTheUpgradePassesTheCheck)
{
    sql(QStringLiteral("INSERT INTO ProgStatus (Id, Brix, Status, Barcode1) VALUES (50, 'Bay 2', 'FAIL', '698')"), {});
    sql(QStringLiteral("INSERT INTO ProgRepository (ID, IncNumber, CurrentValue, GeneratedValue) VALUES (50, 1, 698, "
                       "'698')"),
        {});
    sql(QStringLiteral("INSERT INTO RepositoryReservation (IncNumber, Value, Station, ID) VALUES (1, '698', NULL, NULL)"),
        {});
    state.SetId(kId);
    ASSERT_TRUE(run(QStringLiteral("GETSERIALNUMBER INC1 @ProgStatus.Barcode1"))) << message.toStdString();
    EXPECT_EQ(message, QStringLiteral("Got data from repository with a value of 698"));
    EXPECT_TRUE(run(QStringLiteral("CHECKSERIALNUMBER @ProgStatus.Barcode1"))) << message.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, SerialNumberLog, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         dbtest::EngineName());

} // namespace
