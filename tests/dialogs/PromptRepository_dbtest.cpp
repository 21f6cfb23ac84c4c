// The incremental source prompt over the Repository table, on SQLite and PostgreSQL: the
// rows listed in number order and chosen, and a table that cannot be read reported before
// the window opens with what it has.

#include "dialogs/PromptRepository.h"

#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "dialogs/PromptTestSupport.h"
#include "records/DbFixture.h"

#include <QPushButton>
#include <QSqlQuery>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

using OP = OperatorPrompts;

// Each test runs once per engine, which GetParam gives. Members are destroyed in reverse order, so
// dm, declared last, goes before the scratch database it was connected to.
class RepositoryPromptOnTable : public ::testing::TestWithParam<dbtest::Engine>
{
protected:
    // Opens dm on a scratch database of the test's engine. With withSchema false the database has
    // no tables made for it, which is how a test gets a Repository table that cannot be read.
    void open(bool withSchema)
    {
        scratch = std::make_unique<dbtest::ScratchDatabase>(GetParam(), withSchema);
        ASSERT_TRUE(scratch->ok()) << scratch->error().toStdString();
        dm.SetConnectionString(scratch->connectionString());
        ASSERT_TRUE(dm.Open());
    }

    // Increment is fixed at 1, Min at 0 and IncrementOnSuccess at false, so a test gives just the
    // values the window shows or checks.
    void insert(int number, const char *description, const char *current, const char *max, const char *format)
    {
        QSqlQuery q(dm.Database());
        ASSERT_TRUE(q.prepare(QStringLiteral("INSERT INTO Repository (IncNumber, Description, CurrentValue, Increment, "
                                             "Min, Max, Format, IncrementOnSuccess) VALUES (?, ?, ?, '1', '0', ?, ?, ?)")));
        // The values are bound by position, so this order must match the columns that have a
        // placeholder: Increment and Min are literals in the statement and are skipped here.
        for (const QVariant &v : {QVariant(number), QVariant(QLatin1String(description)), QVariant(QLatin1String(current)),
                                  QVariant(QLatin1String(max)), QVariant(QLatin1String(format)), QVariant(false)})
            q.addBindValue(v);
        ASSERT_TRUE(q.exec());
    }

    // Clearing fromRegistry makes the prompt read the Repository table through dm. The request
    // holds a bare pointer, so the fixture's dm has to stay open until Display returns.
    OP::RepositoryRequest request(const char *preselect)
    {
        OP::RepositoryRequest r;
        r.parameterName = QStringLiteral("MAC");
        r.preselect = QLatin1String(preselect);
        r.fromRegistry = false;
        r.database = &dm;
        return r;
    }

    // Runs before the members are destroyed, so the connection is closed by the time the scratch
    // database goes.
    void TearDown() override { dm.Close(); }

    std::unique_ptr<dbtest::ScratchDatabase> scratch;
    Tdm dm;
};

TEST_P(RepositoryPromptOnTable, ListsTheRowsInNumberOrder)
{
    DBTEST_REQUIRE_ENGINE(GetParam());
    open(true);
    // Inserted as 3, 1, 2 so that the order checked below cannot come from the order of insertion.
    // The blanks around Batch and 41 must be gone from the texts shown.
    insert(3, " Batch ", "7", "0", "B%u");
    insert(1, "Serial number", " 41 ", "100000", "SN%05u");
    insert(2, "MAC address", "256", "255", "%012LX");

    ScriptedPrompts boxes; // no box expected
    QList<QStringList> rows;
    // Starts at the opposite of what is expected, so the check also fails if the window never
    // showed.
    bool ok = true;
    // Armed before Display, which does not return until the prompt is closed; the callback runs
    // from a timer meanwhile.
    whenShown<TfPromptRepository>(fPromptRepository, [&](TfPromptRepository &d) {
        for (int row = 0; row < d.lvIncValues->topLevelItemCount(); ++row) {
            QStringList texts;
            for (int column = 0; column < d.lvIncValues->columnCount(); ++column)
                texts << d.lvIncValues->topLevelItem(row)->text(column);
            rows << texts;
        }
        ok = d.btnOK->isEnabled();
        // INC3 has the value 7 and a maximum of 0, yet it can be taken: a maximum of 0 sets no
        // limit.
        d.lvIncValues->setCurrentItem(d.lvIncValues->topLevelItem(2));
        d.btnOK->click();
    });
    const OP::RepositoryAnswer a = TfPromptRepository::Display(request("INC2"), boxes);
    EXPECT_FALSE(ok) << "the preselected source is at its maximum";
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], (QStringList{"INC1", "Serial number", "41", "SN00041"}));
    // The value column keeps the decimal 256, while %012LX previews it as twelve hex digits: 256
    // is 0x100, hence 000000000100.
    EXPECT_EQ(rows[1], (QStringList{"INC2", "MAC address", "256", "000000000100"}));
    EXPECT_EQ(rows[2], (QStringList{"INC3", "Batch", "7", "B7"}));
    EXPECT_TRUE(a.chosen);
    EXPECT_EQ(a.choice, QStringLiteral("INC3"));
}

TEST_P(RepositoryPromptOnTable, ATableThatCannotBeReadIsReported)
{
    DBTEST_REQUIRE_ENGINE(GetParam());
    open(false);
    ScriptedPrompts boxes;
    // The one box expected, answered with OK; the check on asked() at the end proves that it came
    // up exactly once.
    boxes.answerMessage(OP::ResultOk, QStringLiteral("Error connecting to the new Repository database, please upgrade "
                                                     "your database to the latest version."));
    // Stays at -1 if the window never opens, which tells that case from an empty list.
    int rows = -1;
    whenShown<TfPromptRepository>(fPromptRepository, [&](TfPromptRepository &d) {
        rows = d.lvIncValues->topLevelItemCount();
        d.btnCancel->click();
    });
    EXPECT_FALSE(TfPromptRepository::Display(request("INC1"), boxes).chosen);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(boxes.asked().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, RepositoryPromptOnTable,
                         ::testing::Values(dbtest::Engine::SQLite, dbtest::Engine::PostgreSQL), dbtest::EngineName());

} // namespace
