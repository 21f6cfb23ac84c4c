// Record conditions and scaled checks against a unit's record, and read commands that store
// their values and results in it, on both database engines.

#include "engine/RecordRig.h"

#include "jobs/ProgrammingData.h"

#include "common/QtPrinters.h"
#include "platform/UtilsVCL.h"

#include <QFile>
#include <QTemporaryDir>

using dbtest::Engine;
using recordtest::RecordRig;

namespace {

// Runs every test on both database engines against one row of a readings table that belongs to a
// new unit record on channel 0. The tests evaluate conditions on that row, scale and store values,
// run a script section and read a small file, then check the return value, the message and the
// cells written. setCounter and setLevel change the row between checks. The decimal separator is
// shared beyond the fixture, so SetUp fixes it to a point and TearDown puts the earlier one back.
class ValueChecks : public RecordRig
{
protected:
    void SetUp() override
    {
        RecordRig::SetUp();
        // A skip or a fatal failure in the base SetUp only leaves that function, so it has to be
        // asked for here before any SQL runs.
        if (IsSkipped() || HasFatalFailure())
            return;
        SetDecimalSeparator(QLatin1Char('.'));
        const bool postgres = GetParam() == Engine::PostgreSQL;
        // REAL is an 8-byte number in SQLite but a 4-byte one in PostgreSQL, where 0.1 would lose
        // digits; hence the type per engine.
        sql(QStringLiteral("CREATE TABLE readings (id INTEGER, level %1, counter BIGINT, label VARCHAR(20), "
                           "note VARCHAR(20))")
                .arg(postgres ? QStringLiteral("DOUBLE PRECISION") : QStringLiteral("REAL")));
        // Only channel 0 gets a record; the check on channel 1 relies on that.
        id = newRecord(0);
        ASSERT_GT(id, 0);
        sql(QStringLiteral("INSERT INTO readings (id, level, counter, label, note) VALUES (?, ?, ?, ?, ?)"),
            {id, 0.1, qlonglong(4294967295LL), QStringLiteral("abc"), QStringLiteral("")});
        // The script path is where the read commands look for value.bin.
        engine.ScriptPath = dir.path();
    }
    void TearDown() override
    {
        // The separator was taken when the fixture was constructed, before SetUp changed it.
        // TearDown also runs after a SetUp that ended early, so the restored value is valid then
        // too.
        SetDecimalSeparator(separator);
        RecordRig::TearDown();
    }
    bool verify(const QString &condition, int channel = 0)
    {
        databaseError = false;
        // A marker: a case that expects "kept" proves that the check left the caller's message
        // alone.
        message = QStringLiteral("kept");
        return data().VerifyReadData(channel, condition, QStringLiteral("Cond"), databaseError, message);
    }
    ProgrammingData &data() { return ProgrammingData::of(engine); }
    // The data-file read's line goes to the job directly.
    bool fromFile(const QString &line)
    {
        wait = false;
        return data().ReadData(4108, 0, line, message, wait);
    }
    // Needs no WHERE, since the table holds a single row.
    void setCounter(qlonglong value) { sql(QStringLiteral("UPDATE readings SET counter = ?"), {value}); }
    void setLevel(double value) { sql(QStringLiteral("UPDATE readings SET level = ?"), {value}); }

    QTemporaryDir dir;
    QChar separator = GetDecimalSeparator();
    int id = -1;
    bool databaseError = false;
};

} // namespace

TEST_P(ValueChecks, ConditionsOnTheRecord)
{
    // The counter is 4294967295. The operand 0xFFFFFFFF is widened with its sign to
    // 0xFFFFFFFFFFFFFFFF and so does not equal it, while 0x7FFFFFFF stays 2147483647 and is
    // smaller. On the text column the < and >< cases hold although abc does not sort before aaa,
    // so there these operators put no limit on text.
    struct Case
    {
        const char *condition;
        bool holds;
        bool databaseError;
        const char *message; // the start of it when it ends in the database version
    } cases[] = {
        {"readings.missing=5", true, false, "kept"},
        {"Readings.Label=", false, true, "Verify Error - Database Record not found"},
        {"Readings.Label 5", false, true, "Database Error"},
        {"Nowhere.Label=5", false, true, "Database Error"},
        {"Readings.Note=\"\"", true, false, "kept"},
        {"Readings.Label=abc", true, false, "kept"},
        {"Readings.Label=ABC", false, false, "Verify Error - read Cond = abc expected = ABC"},
        {"Readings.Label<>abc", false, false, "Verify Error - read Cond <> abc expected = abc"},
        {"Readings.Label<aaa", true, false, "kept"},
        {"Readings.Label><1?2", true, false, "kept"},
        {"Readings.Counter=0xFFFFFFFF", false, false,
         "Verify Error - read Cond = 0xFFFFFFFF expected = 0xFFFFFFFFFFFFFFFF"},
        {"Readings.Counter>0x7FFFFFFF", true, false, "kept"},
        {"Readings.Level=0.1", true, false, "kept"},
        {"Readings.Level><0.1?1", false, false, "Verify Error - read Cond = 0.1 expected Range 1 (>= 0.1 and <= 1)\n"},
        {"Readings.Level<abc", false, false, "Verify Error - invalid value to verify"},
        {"Readings.Level><x?1", false, false, "Verify Error - invalid value to verify"},
        {"Readings.Level>0.5", false, false, "Verify Error - read Cond = 0.1 expected > 0.5"},
    };
    for (const Case &c : cases) {
        // Has to come first: verify resets and fills the flag and the message that the next two
        // checks read.
        EXPECT_EQ(verify(QLatin1String(c.condition)), c.holds) << c.condition;
        EXPECT_EQ(databaseError, c.databaseError) << c.condition;
        EXPECT_TRUE(message.startsWith(QLatin1String(c.message))) << c.condition << ": " << message.toStdString();
    }
    setLevel(0.5);
    EXPECT_TRUE(verify(QStringLiteral("Readings.Level><0.1?1"))) << message.toStdString();
    // Without a record there is nothing to read.
    EXPECT_FALSE(verify(QStringLiteral("Readings.Label=abc"), 1));
    // A channel without a record fails with a message but without the database flag, unlike a
    // condition that lacks its value.
    EXPECT_EQ(message, QStringLiteral("No record found."));
    EXPECT_FALSE(databaseError);
}

TEST_P(ValueChecks, IntegerMagnitudesAndRanges)
{
    // !< compares the magnitude: -4 and 4 pass against 5, -5 and 5 do not. -1 passes !<5 but fails
    // the plain <5, so the two are not interchangeable for negative values. Range bounds come in
    // pairs, and one matching pair is enough: 3 lies in 1 to 5, 15 in 10 to 20.
    struct Case
    {
        qlonglong value;
        const char *condition;
        bool holds;
    } cases[] = {
        {-4, "Readings.Counter!<5", true}, {4, "Readings.Counter!<5", true},
        {-5, "Readings.Counter!<5", false}, {5, "Readings.Counter!<5", false},
        {-1, "Readings.Counter<5", false},   {-1, "Readings.Counter!<5", true},
        {3, "Readings.Counter><1?5?10?20", true}, {15, "Readings.Counter><1?5?10?20", true},
    };
    for (const Case &c : cases) {
        setCounter(c.value);
        EXPECT_EQ(verify(QLatin1String(c.condition)), c.holds) << c.value << " " << c.condition;
    }
    setCounter(5);
    EXPECT_FALSE(verify(QStringLiteral("Readings.Counter!<5")));
    EXPECT_EQ(message, QStringLiteral("Verify Error - read Cond = 5 expected !> 5"));
    // 7 lies in the gap between the two ranges, so the message lists both.
    setCounter(7);
    EXPECT_FALSE(verify(QStringLiteral("Readings.Counter><1?5?10?20")));
    EXPECT_EQ(message, QStringLiteral("Verify Error - read Cond = 7 expected Range 1 (>= 1 and <= 5)\n"
                                      "and expected Range 2 (>= 10 and <= 20)\n"));
}

TEST_P(ValueChecks, ScaledValueIsStoredBeforeItIsCompared)
{
    // 8 times 2 is 16, equal to 0x10; on success the message carries the scaled value in decimal.
    EXPECT_TRUE(data().ScaleValueAndVerify(0, 8, 2, QStringLiteral("Readings.Label"), QStringLiteral("0x10"),
                                           QStringLiteral("="), QStringLiteral("'V'"), message));
    EXPECT_EQ(message, QStringLiteral("16"));
    // 3 times 0.5 is 1.5, which is not below 1. The check fails, yet the label cell holds 1.5,
    // because the store comes before the comparison.
    EXPECT_FALSE(data().ScaleValueAndVerify(0, 3, 0.5, QStringLiteral("Readings.Label"), QStringLiteral("1"),
                                            QStringLiteral("<"), QStringLiteral("'V'"), message));
    EXPECT_EQ(message, QStringLiteral("Verify Error - scaled read BYTE 'V' = 1.5 expected < 1"));
    EXPECT_EQ(cell("label", id, "readings"), QStringLiteral("1.5"));
    EXPECT_TRUE(data().ScaleValueAndVerify(0, 3, 100, QStringLiteral("Readings.Label"), QStringLiteral("1?2"),
                                           QStringLiteral("><"), QStringLiteral("'V'"), message));
    EXPECT_EQ(cell("label", id, "readings"), QStringLiteral("300"));
}

TEST_P(ValueChecks, SectionConditionOnARecordValue)
{
    // Both conditions joined by the comma hold for this row: the label is abc and the counter is
    // far above 5.
    const QStringList script = {QStringLiteral("SectionCondition Readings.Label=abc, Readings.Counter>5"),
                                QStringLiteral("Label inside"), QStringLiteral(":END"), QStringLiteral("Label after")};
    engine.ScriptLines[0] = script;
    engine.CurrentLine[0] = 0;
    ASSERT_TRUE(run(0, script.first())) << message.toStdString();
    EXPECT_EQ(engine.CurrentLine[0], 0) << "the section is entered";

    engine.ScriptLines[0][0] = QStringLiteral("SectionCondition Readings.Label=xyz");
    ASSERT_TRUE(run(0, engine.ScriptLines[0][0])) << message.toStdString();
    // Index 1 is the line just before :END at index 2. As with 0 for an entered section, the
    // position stays one short of the line that runs next.
    EXPECT_EQ(engine.CurrentLine[0], 1) << "the section is passed over up to its label";

    engine.CurrentLine[0] = 0;
    engine.ScriptLines[0][0] = QStringLiteral("SectionCondition Readings.Label=");
    // A condition that is merely not met passes over the section and returns true; one that cannot
    // be evaluated fails the line.
    EXPECT_FALSE(run(0, engine.ScriptLines[0][0]));
    EXPECT_EQ(message, QStringLiteral("Error in Section Condition - Verify Error - Database Record not found\n"));
}

TEST_P(ValueChecks, ReadsStoreValuesAndResults)
{
    QFile file(dir.filePath(QStringLiteral("value.bin")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromHex("3412abcd"));
    // Closing writes out the buffered bytes before the command opens the file.
    file.close();

    // The bytes 34 12 form the little-endian word 0x1234, stored in decimal as 4660 in the field
    // between the @ signs. The field between the & signs gets the result of the comparison.
    ASSERT_TRUE(fromFile(QStringLiteral("READDATAFROMFILE 0 2 WORD =0x1234&Readings.Note& @Readings.Label@ ||||value.bin")))
        << message.toStdString();
    EXPECT_EQ(message, QStringLiteral("Read back data successfully"));
    EXPECT_EQ(cell("label", id, "readings"), QStringLiteral("4660"));
    EXPECT_EQ(cell("note", id, "readings"), QStringLiteral("PASS"));

    EXPECT_FALSE(fromFile(QStringLiteral("READDATAFROMFILE 0 2 WORD <0x1234&Readings.Note& |S||E|value.bin")));
    EXPECT_EQ(message, QStringLiteral("E\nVerify Error - read WORD 'S' = 0x1234 expected < 0x1234"));
    EXPECT_EQ(cell("note", id, "readings"), QStringLiteral("FAIL"));

    // A block is stored as hex in file order, so 34 12 stays 3412 and is not swapped as in the
    // word.
    ASSERT_TRUE(fromFile(QStringLiteral("READDATAFROMFILE 0 4 BLOCK x @Readings.Label@ ||||value.bin")))
        << message.toStdString();
    EXPECT_EQ(cell("label", id, "readings"), QStringLiteral("3412ABCD"));

    // Both lines write the same cell, so the check after the loop sees only the BCD value: digits
    // 3, 4, 1, 2, then the nibble A ends it.
    for (const char *line : {"READDATAFROMFILE 2 2 HEXSTRING x @Readings.Label@ ||||value.bin",
                             "READDATAFROMFILE 0 4 BCD x @Readings.Label@ ||||value.bin"})
        ASSERT_TRUE(fromFile(QLatin1String(line))) << line << ": " << message.toStdString();
    EXPECT_EQ(cell("label", id, "readings"), QStringLiteral("3412")) << "BCD stops at the first nibble above 9";

    // A store that fails ends the command with its message, nothing in the result field.
    sql(QStringLiteral("UPDATE readings SET note = ''"));
    // The byte read is 0x34, so the comparison with 1 would fail as well; the message is still
    // that of the store. The note was emptied first because an earlier FAIL in it would hide
    // whether a result was written.
    EXPECT_FALSE(fromFile(QStringLiteral("READDATAFROMFILE 0 1 BYTE =1&Readings.Note& @Readings.Nothing@ ||||value.bin")));
    EXPECT_TRUE(message.startsWith(QStringLiteral("Unable to transfer data to database.\n"))) << message.toStdString();
    EXPECT_EQ(cell("note", id, "readings"), QString());
}

INSTANTIATE_TEST_SUITE_P(Engines, ValueChecks, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         dbtest::EngineName());
