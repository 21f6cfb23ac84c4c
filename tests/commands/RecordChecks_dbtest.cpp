// Record check commands on a real schema of each engine: checks that write their verdict
// into the record, outcome groups that fail at once or are collected, and one value's
// length, characters and range.

#include "CommandsDbFixture.h"

#include "engine/PellState.h"

#include <QSqlQuery>

using dbtest::Engine;

namespace {

// Each test runs check commands on one ProgStatus record and compares three results: the return
// value, the message and the columns the command wrote, which cell() reads back by its own query.
// VERIFYREADDBVALUES and CHECKUPDATEDATABASE report in the line itself. CHECKUPDATEDATABASE2 adds
// its failures to state.CheckDatabaseErrors and succeeds, and PROCESSDATABASERESULTS later fails
// if that list has text. The list outlives a line, so tests that reuse it clear it first.
constexpr int kId = 41;

class RecordChecks : public CommandsDbTest
{
protected:
    void SetUp() override
    {
        CommandsDbTest::SetUp();
        // Stops here when the base found no usable database, since its return alone would not keep
        // the insert from running.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The expected verdicts rest on these values: Barcode 1F and Barcode1 ABC. Barcode3 and
        // RunTarget stay NULL, so any text found there was written by a command.
        sql(QStringLiteral("INSERT INTO ProgStatus (Id, Brix, Status, Barcode, Barcode1, Barcode2) "
                           "VALUES (?, ?, ?, ?, ?, ?)"),
            {kId, "Brix4", "WAITING", "1F", "ABC", ""});
        state.SetId(kId);
    }

    // The column name is put into the text because SQL can't bind identifiers; the id is bound. A
    // NULL reads as an empty string, while a failed query or missing record gives "<no row>", so
    // the two can be told apart.
    QString cell(const char *column)
    {
        QSqlQuery q(dm.Database());
        q.prepare(QStringLiteral("SELECT %1 FROM ProgStatus WHERE Id = ?").arg(QLatin1String(column)));
        q.addBindValue(kId);
        return q.exec() && q.next() ? q.value(0).toString() : QStringLiteral("<no row>");
    }
};

// Entries are separated by bars, each with a name, an optional message between two @ signs,
// field=expected, and a result field after &. One failed entry fails the line but does not stop
// the entries after it.
TEST_P(RecordChecks, VerifyReadDbValuesWritesEachVerdictAndCollectsTheFailures)
{
    // The first check fails, the second passes: the shared result field ends as PASS.
    EXPECT_FALSE(run(QStringLiteral("VERIFYREADDBVALUES code@Code wrong\\nsee sheet@PROGSTATUS.BARCODE=20&PROGSTATUS.Barcode2"
                                    " | name@@PROGSTATUS.Barcode1=ABC&PROGSTATUS.Barcode2")));
    // The script holds a backslash and n, which comes out as a real line break. The passing entry
    // adds nothing to the text.
    EXPECT_EQ(message, QStringLiteral("Code wrong\nsee sheet\nVerify Error - read code = 1F expected = 20\n"));
    EXPECT_EQ(cell("Barcode2"), QStringLiteral("PASS"));

    // Only the failing check of two writes its verdict; the check after an empty entry never runs.
    EXPECT_FALSE(run(QStringLiteral("VERIFYREADDBVALUES a@PROGSTATUS.Barcode1=XYZ&PROGSTATUS.Barcode3 ||"
                                    " b@PROGSTATUS.Barcode1=ABC&PROGSTATUS.RunTarget")));
    EXPECT_EQ(cell("Barcode3"), QStringLiteral("FAIL"));
    // Check b would have passed, so an empty RunTarget shows that the list ended at the empty
    // entry between the two bars.
    EXPECT_EQ(cell("RunTarget"), QString());
}

// The record operations on the scratch database, with the result writes noted.
struct NotedWrites : RecordOps
{
    using RecordOps::RecordOps;
    QStringList writes;
    bool DBData(bool wait, int channel, QString table, QString field, const QString &value, bool &waitOut,
                QString &message) override
    {
        // Calls with wait set are forwarded but not noted, so the list holds just the calls made
        // with wait false.
        if (!wait)
            writes << table + QLatin1Char('.') + field + QLatin1Char('=') + value;
        // The real write still takes place, so the test can compare the noted calls with the
        // stored value.
        return RecordOps::DBData(wait, channel, table, field, value, waitOut, message);
    }
};

// Three passing checks name Barcode2 and the fourth names no result field, so a single PASS is
// written instead of three.
TEST_P(RecordChecks, VerifyReadDbValuesWritesARepeatedVerdictOnce)
{
    NotedWrites noted{engine};
    // This object replaces the fixture's records and needs its own link to the database.
    noted.AttachDataModule(&dm);
    engine.services().records = &noted;
    ASSERT_TRUE(run(QStringLiteral("VERIFYREADDBVALUES a@PROGSTATUS.Barcode=1F&PROGSTATUS.Barcode2|"
                                   "b@PROGSTATUS.Barcode1=ABC&PROGSTATUS.Barcode2|"
                                   "c@PROGSTATUS.Status=WAITING&PROGSTATUS.Barcode2 | d@PROGSTATUS.Status=WAITING")))
        << message.toStdString();
    EXPECT_EQ(noted.writes, QStringList{QStringLiteral("PROGSTATUS.Barcode2=PASS")});
    EXPECT_EQ(cell("Barcode2"), QStringLiteral("PASS"));
    // The engine holds a plain pointer and noted ends with this body, so the fixture's own record
    // operations must be put back.
    engine.services().records = &records;
}

TEST_P(RecordChecks, VerifyReadDbValuesStopsAtAFailedResultWrite)
{
    // The check itself holds, 1F against 1F, so the failure can only come from the unknown result
    // field.
    EXPECT_FALSE(run(QStringLiteral("VERIFYREADDBVALUES a@PROGSTATUS.Barcode=1F&PROGSTATUS.NoSuchField")));
    EXPECT_EQ(message, QStringLiteral("Failed updating DB record"));
}

TEST_P(RecordChecks, CheckUpdateDatabaseFailsAtOnceOrCollects)
{
    // After the title come the mode, the result field, the value for true and the value for false.
    // Groups follow the #: one group that holds is enough, but all its conditions must hold. G1
    // fails on 1F against 20 and G2 holds, so the outcome is true, YES is written and FAIL_ON_TRUE
    // fails.
    const QString groups = QStringLiteral(",Barcode matched,FAIL_ON_TRUE,PROGSTATUS.Barcode3,YES,NO,"
                                          "#G1,PROGSTATUS.Barcode=20|G2,PROGSTATUS.Barcode=1F,PROGSTATUS.Barcode1=ABC");
    EXPECT_FALSE(run(QStringLiteral("CHECKUPDATEDATABASE ") + groups));
    EXPECT_TRUE(message.startsWith(QLatin1String("Barcode matched\nVerify Error - read G1 = 1F expected = 20")))
        << message.toStdString();
    // The immediate form fills the list too, which is why it is cleared before the collecting form
    // runs.
    EXPECT_EQ(state.CheckDatabaseErrors, message);
    EXPECT_EQ(cell("Barcode3"), QStringLiteral("YES"));

    state.CheckDatabaseErrors.clear();
    EXPECT_TRUE(run(QStringLiteral("CHECKUPDATEDATABASE2 ") + groups));
    // WAITING is not PASS, so the outcome is false and FAIL_ON_FALSE records it. With no result
    // field, nothing is written.
    EXPECT_TRUE(run(QStringLiteral("CHECKUPDATEDATABASE2 ,Second,FAIL_ON_FALSE,,,,#G,PROGSTATUS.Status=PASS")));
    const QString collected = state.CheckDatabaseErrors;
    EXPECT_TRUE(collected.startsWith(QLatin1String("Barcode matched\n"))) << collected.toStdString();
    EXPECT_TRUE(collected.contains(QLatin1String("\nSecond\nVerify Error - read G = WAITING expected = PASS")))
        << collected.toStdString();
    EXPECT_FALSE(run(QStringLiteral("PROCESSDATABASERESULTS")));
    EXPECT_EQ(message, collected);
    EXPECT_EQ(state.CheckDatabaseErrors, collected) << "the list stays until the next cycle";
}

// No case here fails its line; they differ in which value reaches Barcode3.
TEST_P(RecordChecks, CheckUpdateDatabaseOutcomes)
{
    struct Case
    {
        const char *line;
        bool ok;
        // The cases share one record and run in order: the fourth writes nothing and still finds
        // T2 from the third, so moving a case changes what is expected.
        const char *written; // Barcode3 afterwards
    };
    const Case cases[] = {
        // A lower-case mode writes its value but never fails.
        {"CHECKUPDATEDATABASE ,Bad,fail_on_true,PROGSTATUS.Barcode3,T,F,#G,PROGSTATUS.Barcode=1F", true, "T"},
        // No group holds: the false value, and FAIL_ON_TRUE is content.
        {"CHECKUPDATEDATABASE ,Bad,FAIL_ON_TRUE,PROGSTATUS.Barcode3,T,F,#G,PROGSTATUS.Barcode=2F", true, "F"},
        // No groups at all count as true.
        {"CHECKUPDATEDATABASE ,Bad,FAIL_ON_FALSE,PROGSTATUS.Barcode3,T2,F2,#", true, "T2"},
        // An empty value for the outcome writes nothing.
        {"CHECKUPDATEDATABASE ,Bad,FAIL_ON_FALSE,PROGSTATUS.Barcode3,,F3,#G,PROGSTATUS.Barcode=1F", true, "T2"},
        // Both conditions of a group must hold.
        {"CHECKUPDATEDATABASE ,Bad,FAIL_ON_TRUE,PROGSTATUS.Barcode3,T4,F4,#G,PROGSTATUS.Barcode=1F,PROGSTATUS.Barcode1=X",
         true, "F4"},
    };
    for (const Case &c : cases) {
        state.CheckDatabaseErrors.clear();
        EXPECT_EQ(run(QLatin1String(c.line)), c.ok) << c.line << ": " << message.toStdString();
        EXPECT_EQ(cell("Barcode3"), QLatin1String(c.written)) << c.line;
        // A passing line must leave the list empty, even when a condition inside its group did not
        // hold.
        EXPECT_TRUE(state.CheckDatabaseErrors.isEmpty()) << c.line;
    }
}

// A read error and a failed write end even the collecting form at once and stay out of the list.
TEST_P(RecordChecks, CheckUpdateDatabaseEndsAtAReadErrorAndAFailedWrite)
{
    state.SetId(kId + 100); // no row for this record
    EXPECT_FALSE(run(QStringLiteral("CHECKUPDATEDATABASE2 ,Lost,FAIL_ON_TRUE,,,,#G,PROGSTATUS.Barcode=1F")));
    // The title is joined to the read error without a line break, unlike the mismatch text, which
    // starts on a new line.
    EXPECT_TRUE(message.startsWith(QLatin1String("LostVerify Error - "))) << message.toStdString();
    state.SetId(kId);
    // The condition holds, so T is due to be written, and the unknown column makes that write
    // fail.
    EXPECT_FALSE(run(QStringLiteral("CHECKUPDATEDATABASE2 ,X,FAIL_ON_TRUE,PROGSTATUS.Nothing,T,F,#G,PROGSTATUS.Barcode=1F")));
    EXPECT_TRUE(message.startsWith(QLatin1String("Unable to transfer data to database.\n"))) << message.toStdString();
    EXPECT_TRUE(state.CheckDatabaseErrors.isEmpty());
    // Passes because neither failure above was collected.
    EXPECT_TRUE(run(QStringLiteral("PROCESSDATABASERESULTS")));
}

// The parts of the line are field, length, type, first character, character count, minimum,
// maximum and an optional uniqueness check. An empty part or -1 sets no limit.
TEST_P(RecordChecks, CheckDatabaseValue)
{
    struct Case
    {
        const char *value;
        const char *line;
        const char *failure; // nullptr: passes
    };
    // HEX values are read in base 16 but the limits are written in decimal: 21 is 33 and exceeds
    // 32, while 1F is 31 and passes. The message shows the limits in hex.
    const char *const range = "ERROR Check Database Value - Out of Range\nValue:\t21\nAllowed range:\t0x00000010 to 0x00000020";
    const Case cases[] = {
        {"1F", "#PROGSTATUS.Barcode#-1#HEX##-1#16#32", nullptr},
        {"21", "#PROGSTATUS.Barcode#-1#HEX##-1#16#32", range},
        {"21", "#PROGSTATUS.Barcode#2#INTEGER####25", nullptr},
        // Only a maximum: a larger number is out of range, the lower bound shows all ones.
        {"26", "#PROGSTATUS.Barcode##INTEGER####25",
         "ERROR Check Database Value - Out of Range\nValue:\t26\nAllowed range:\t0xFFFFFFFFFFFFFFFF to 0x00000019"},
        {"1F", "#PROGSTATUS.Barcode#3#HEX", "ERROR Check Database Value - Incorrect String Length"},
        {"1G", "#PROGSTATUS.Barcode#2#HEX", "ERROR Check Database Value - Only HEX characters allowed"},
        {"1F", "#PROGSTATUS.Barcode#2#INTEGER", "ERROR Check Database Value - Only INTEGER characters allowed"},
        // Characters 3 to 6 are the number; the length applies to the whole value.
        {"AB1234CD", "#PROGSTATUS.Barcode#8#INTEGER#3#4#1000#1300", nullptr},
        {"AB1234CD", "#PROGSTATUS.Barcode#8#INTEGER#3#4#1000#1200",
         "ERROR Check Database Value - Out of Range\nValue:\t1234\nAllowed range:\t0x000003E8 to 0x000004B0"},
        // Too large for 64 bits is outside every range.
        {"123456789012345678901", "#PROGSTATUS.Barcode##INTEGER####5",
         "ERROR Check Database Value - Out of Range\nValue:\t123456789012345678901\nAllowed range:\t"
         "0xFFFFFFFFFFFFFFFF to 0x00000005"},
        // An unknown type checks no characters and no range.
        {"zz", "#PROGSTATUS.Barcode#2#hex####5", nullptr},
        {"", "#PROGSTATUS.Barcode", "Value retrieved from database field PROGSTATUS.Barcode is NULL (no value)!"},
    };
    for (const Case &c : cases) {
        // The value is stored anew for each case, so unlike the outcome cases these don't depend
        // on their order.
        sql(QStringLiteral("UPDATE ProgStatus SET Barcode = ? WHERE Id = ?"), {QString::fromLatin1(c.value), kId});
        const bool ok = run(QStringLiteral("CHECKDATABASEVALUE ") + QLatin1String(c.line));
        EXPECT_EQ(ok, c.failure == nullptr) << c.line << " on " << c.value << ": " << message.toStdString();
        // The text is compared only for failures; a passing line's message is left open.
        if (c.failure) {
            EXPECT_EQ(message, QLatin1String(c.failure)) << c.line << " on " << c.value;
        }
    }
}

TEST_P(RecordChecks, CheckDatabaseValueAsksForUniqueness)
{
    // A second record with the same 1F is accepted while the line doesn't ask for uniqueness, as
    // the first call shows.
    sql(QStringLiteral("INSERT INTO ProgStatus (Id, Barcode, Update_date) VALUES (?, ?, ?)"),
        {kId + 1, "1F", QDateTime(QDate(2026, 1, 2), QTime(3, 4))});
    EXPECT_TRUE(run(QStringLiteral("CHECKDATABASEVALUE #PROGSTATUS.Barcode#2#HEX")));
    // The empty parts matter: they skip first character, count, minimum and maximum so that check
    // lands in the last position.
    EXPECT_FALSE(run(QStringLiteral("CHECKDATABASEVALUE #PROGSTATUS.Barcode#2#HEX#####check")));
    EXPECT_TRUE(message.startsWith(QLatin1String("Duplicate value detected in field 'BARCODE'"))) << message.toStdString();
}

// Runs every test of the fixture once per engine, so expected texts must be the same on both.
INSTANTIATE_TEST_SUITE_P(Engines, RecordChecks, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         dbtest::EngineName());

} // namespace
