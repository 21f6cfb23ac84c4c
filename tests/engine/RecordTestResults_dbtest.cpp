/*
 * Checks how test results reach the VATestResults table and come back as a summary, on SQLite and
 * PostgreSQL. The engine writes rows through its record operations, and the tests read them back
 * over the outside connection, so only what is really in the database counts. Rows belong to the
 * record made in SetUp, which therefore has to exist before any result is stored. Results of
 * script sections keep a failure once it is stored, while an operator's repeated answer replaces
 * the earlier one. The last test needs no database and covers the text helpers alone.
 */
#include "RecordRig.h"
#include "records/TestResults.h"
#include "engine/RecordOps.h"

#include "common/QtPrinters.h"

using dbtest::Engine;
using recordtest::RecordRig;

namespace {

class TestResultRows : public RecordRig
{
protected:
    void SetUp() override
    {
        RecordRig::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        id = newRecord(0);
        ASSERT_GT(id, 0);
    }

    // The column is put into the statement as text because a column name cannot be bound; the id
    // and test name are bound. A missing row and an empty cell both come back as an empty string.
    QString testCell(const char *column, const char *name)
    {
        return sql(QStringLiteral("SELECT %1 FROM VATestResults WHERE ID = ? AND TestName = ?").arg(QLatin1String(column)),
                   {id, QString::fromLatin1(name)})
            .toString();
    }

    int id = -1;
};

} // namespace

// A section is stored in steps: an empty verdict opens the row, further calls update it, and a
// closing PASS with retry count -1 ends it. The -1 leaves the stored count alone, so Power keeps
// its 1.
TEST_P(TestResultRows, FirstVerdictStaysAndRetriesAreCounted)
{
    ASSERT_TRUE(engine.records().StoreTestResults(0, QStringLiteral("T1"), QStringLiteral("Power"), 0, QString(), QString()));
    EXPECT_FALSE(testCell("Start_date", "Power").isEmpty());
    EXPECT_EQ(testCell("Result", "Power"), QString());
    // A retry leaves the result empty; the pass at the section's end keeps the retry count.
    ASSERT_TRUE(engine.records().StoreTestResults(0, QStringLiteral("T1"), QStringLiteral("Power"), 1, QString(), QString()));
    ASSERT_TRUE(engine.records().StoreTestResults(0, QStringLiteral("T1"), QStringLiteral("Power"), -1, QStringLiteral("PASS"), QString()));
    EXPECT_EQ(testCell("Result", "Power"), QStringLiteral("PASS"));
    EXPECT_EQ(testCell("Retries", "Power"), QStringLiteral("1"));

    // A failure without retries left stays a failure when the section's end is reached.
    frames[0].SetSystemErrorStatus(0);
    frames[0].SetCurrentErrorMessage(QStringLiteral("Programmer error text"));
    ASSERT_TRUE(engine.records().StoreTestResults(0, QStringLiteral("T2"), QStringLiteral("Radio"), 0, QString(), QString()));
    ASSERT_TRUE(engine.records().StoreTestResults(0, QStringLiteral("T2"), QStringLiteral("Radio"), 0, QStringLiteral("FAIL"), QString()));
    EXPECT_EQ(testCell("Comments", "Radio"), QString()) << "no system error: the frame's text is not taken";
    frames[0].SetSystemErrorStatus(5); // the frame shows the code's text; the engine then sets its own
    frames[0].SetCurrentErrorMessage(QStringLiteral("Programmer error text"));
    ASSERT_TRUE(engine.records().StoreTestResults(0, QStringLiteral("T2"), QStringLiteral("Radio"), 0, QStringLiteral("FAIL"), QString()));
    EXPECT_EQ(testCell("Comments", "Radio"), QStringLiteral("Programmer error text"));
    // The closing PASS arrives for a failed section too, and must not turn its FAIL into a pass.
    ASSERT_TRUE(engine.records().StoreTestResults(0, QStringLiteral("T2"), QStringLiteral("Radio"), -1, QStringLiteral("PASS"), QString()));
    EXPECT_EQ(testCell("Result", "Radio"), QStringLiteral("FAIL"));

    // Seven calls were made, three for Power and four for Radio, and they must end in two rows.
    EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(*) FROM VATestResults WHERE ID = ?"), {id}).toInt(), 2)
        << "one row per test name";
    ASSERT_FALSE(frames[0].lvTests.rows.isEmpty());
}

// Unlike a section's verdict, the later answer wins here: FAIL is stored first and PASS is what
// remains.
TEST_P(TestResultRows, OperatorTestRepeatedReplacesTheResult)
{
    const QDateTime opened = QDateTime::currentDateTime().addSecs(-75);
    for (const char *answer : {"FAIL", "PASS"})
        ASSERT_TRUE(engine.records().TransferTestResults(0, QStringLiteral("OP"), QStringLiteral("LED check"), QLatin1String(answer),
                                               QStringLiteral("looked"), QStringLiteral("Colour"), QStringLiteral("green"),
                                               opened));
    EXPECT_EQ(testCell("Result", "LED check"), QStringLiteral("PASS"));
    EXPECT_EQ(testCell("ValueEntered", "LED check"), QStringLiteral("green"));
    EXPECT_EQ(testCell("ValueDescription", "LED check"), QStringLiteral("Colour"));
}

TEST_P(TestResultRows, SummaryCountsPassFailAndSkip)
{
    struct Row
    {
        const char *name;
        const char *result;
    };
    // Four rows, but the text counts only three: ABORT has no figure of its own. The bad count is
    // 2, one more than the Failed figure, so it cannot be taken from the text.
    for (const Row &r : {Row{"A", "PASS"}, Row{"B", "SKIP"}, Row{"C", "FAIL"}, Row{"D", "ABORT"}})
        ASSERT_TRUE(engine.records().TransferTestResults(0, QStringLiteral("X"), QLatin1String(r.name), QLatin1String(r.result),
                                               QString(), QString(), QString(), QDateTime::currentDateTime()));
    // Starting at -1 shows that the call sets the count itself. The version 12 call further down
    // must likewise bring it from 2 back to 0.
    int bad = -1;
    EXPECT_EQ(engine.records().GetTestResultsSummary(id, bad), QStringLiteral("Test Summary:  Passed:1, Failed:1, Skipped:1\n"));
    EXPECT_EQ(bad, 2);

    // Below version 13 there is no summary, so no unit fails for its tests.
    dm.SetDatabaseVersion(12);
    EXPECT_EQ(engine.records().GetTestResultsSummary(id, bad), QString());
    EXPECT_EQ(bad, 0);
}

TEST_P(TestResultRows, RowsWithoutVerdictGiveNoSummary)
{
    // An empty verdict leaves the section open. Such a row is neither passed nor bad, and with no
    // other rows the summary is empty rather than a line of zeros.
    ASSERT_TRUE(engine.records().StoreTestResults(0, QStringLiteral("T"), QStringLiteral("Open"), 0, QString(), QString()));
    int bad = -1;
    EXPECT_EQ(engine.records().GetTestResultsSummary(id, bad), QString());
    EXPECT_EQ(bad, 0);
}

TEST_P(TestResultRows, AutoProgramInsideASectionCommentsItsRow)
{
    // The comment call gets only the channel and the text, so the row has to be found from the
    // channel's state: StartTestSection is the index of the section's line. That line has a space
    // after Flash, while the row is stored without it.
    engine.ScriptLines[0] = {QStringLiteral("StartTestSection T9#Flash #2#Retry?#1"), QStringLiteral("TargetAutoProg")};
    frames[0].StartTestSection = 0;
    ASSERT_TRUE(engine.records().StoreTestResults(0, QStringLiteral("T9"), QStringLiteral("Flash"), 0, QString(), QString()));
    engine.records().UpdateCurentTestComment(0, QStringLiteral("ProjectA"));
    EXPECT_EQ(testCell("Comments", "Flash"), QStringLiteral("ProjectA"));
}

INSTANTIATE_TEST_SUITE_P(Engines, TestResultRows, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         dbtest::EngineName());

TEST(TestResultTexts, DurationsAndSummary)
{
    // Zero and negative durations give no text. Minutes do not roll over into hours: 75 seconds
    // are 01:15, and 3600 are 60:00.
    struct Case
    {
        qint64 seconds;
        const char *text;
    } cases[] = {{0, ""}, {-3, ""}, {5, "00:05"}, {75, "01:15"}, {3600, "60:00"}};
    for (const Case &c : cases)
        EXPECT_EQ(TestResults::durationText(c.seconds), QLatin1String(c.text)) << c.seconds;
    QString tag, name;
    // The tag ends at the first # and the name at the second, both without surrounding spaces; the
    // retry fields after them play no part.
    TestResults::sectionNames(QStringLiteral("StartTestSection  TAG #Radio link #3#Again?#0"), tag, name);
    EXPECT_EQ(tag, QStringLiteral("TAG"));
    EXPECT_EQ(name, QStringLiteral("Radio link"));
}
