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

INSTANTIATE_TEST_SUITE_P(Engines, SerialNumberLog, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         dbtest::EngineName());

} // namespace
