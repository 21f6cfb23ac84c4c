// Manual tests and instructions: what the operator is shown, the verdict's test-result row,
// the failure line a FAIL leaves for the end of the unit, and the abort.

#include "CommandsFixture.h"
#include "common/ScriptedPrompts.h"
#include "engine/PellState.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// The rows the manual tests hand to the records, noted instead of written; the abort state
// of the frame at that moment tells whether the row came before the abort.
struct ResultRows : RecordOps
{
    // The fields are filled by position from the braces in TransferTestResults, so their order
    // here and there has to change together.
    struct Row
    {
        QString tag, name, result, comments, valueDescription, value;
        bool abortedBefore = false;
    };
    ResultRows(TBrixScript &engine, PellState &frame) : RecordOps(engine), frame(frame) {}
    // The channel number and the time are dropped, so no test can check them. A false return
    // stands for a row that could not be stored and leaves the list as it was.
    bool TransferTestResults(int, const QString &tag, const QString &name, const QString &result,
                             const QString &comments, const QString &valueDescription, const QString &valueEntered,
                             const QDateTime &) override
    {
        if (noDatabase)
            return false;
        // The abort state is sampled during the call. Read after the run, it would show the abort
        // in either order and could not tell which came first.
        rows.append({tag, name, result, comments, valueDescription, valueEntered,
                     frame.GetOverrideError() != oeNone});
        return true;
    }
    PellState &frame;
    QList<Row> rows;
    bool noDatabase = false;
};

class ManualTest : public CommandsTest
{
protected:
    void SetUp() override
    {
        CommandsTest::SetUp();
        // The base set-up has to run first, so that the recorder set here is the one the engine
        // uses during the test.
        engine.services().records = &results;
        // File names in a script line are looked up here, so the RTF test can write its files into
        // the temporary folder.
        engine.ScriptPath = dir.path();
        state.SetMachineName(QStringLiteral("Bay 4"));
        // The number that replaces %SERIAL_NUM% in captions and RTF text, as in "Rail 4711".
        state.SerialNo = 4711;
    }

    // Runs one line with a single operator answer that carries the value 3.3 and the comment
    // "seen", and returns the message the line left. The line has to pass whatever the verdict: a
    // stored FAIL or ABORT still returns true.
    QString answerAndRun(int result, const QString &line)
    {
        ScriptedPrompts prompts;
        prompts.answerManualTest({result, QStringLiteral("3.3"), QStringLiteral("seen")});
        // Cleared first, so that an empty result means this line said nothing and not that an
        // older message was overlooked.
        message.clear();
        EXPECT_TRUE(run(line)) << line.toStdString();
        return message;
    }

    // The folder and its files are removed when the fixture is destroyed, so a test needs no
    // clean-up of its own.
    QTemporaryDir dir;
    // Holds references to engine and state, which belong to the base fixture and so exist before
    // this member is built.
    ResultRows results{engine, state};
};

TEST_F(ManualTest, VerdictsAreStoredAndOnlyFailLeavesAFailureLine)
{
    struct Case
    {
        int answer;
        const char *stored;
        const char *message;
        bool failureLine;
    };
    // The quote in the name is doubled in the message, while the stored row keeps the name as
    // typed. SKIP and UNKNOWN leave no message.
    const Case cases[] = {
        {OperatorPrompts::ResultOk, "PASS", "Manual Test 'Bob''s seal' has passed!", false},
        {OperatorPrompts::ResultCancel, "FAIL", "Manual Test 'Bob''s seal' has failed!", true},
        {OperatorPrompts::ResultIgnore, "SKIP", "", false},
        // A window closed any other way: recorded as UNKNOWN, and the line passes.
        {OperatorPrompts::ResultNone, "UNKNOWN", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        results.rows.clear();
        // Seeded anew for each case, so the check below shows that a FAIL appends to earlier
        // failures and that the other verdicts leave them alone.
        state.FailureDescription = QStringLiteral("Earlier failure\n");
        // The mixed-case keyword and the two blanks before T12 are deliberate: neither may change
        // the tag or the name.
        EXPECT_EQ(answerAndRun(c.answer, QStringLiteral("ManualTest  T12 #Bob's seal#Check the seal")),
                  QLatin1String(c.message));
        // Has to be an ASSERT, because the lines below index row 0, which an empty list does not
        // have.
        ASSERT_EQ(results.rows.size(), 1);
        EXPECT_EQ(results.rows[0].tag, QLatin1String("T12"));
        EXPECT_EQ(results.rows[0].name, QLatin1String("Bob's seal"));
        EXPECT_EQ(results.rows[0].result, QLatin1String(c.stored));
        EXPECT_EQ(results.rows[0].comments, QLatin1String("seen"));
        EXPECT_EQ(results.rows[0].value, QLatin1String("3.3"));
        // For FAIL this is "Earlier failure", then the message shown above, each closed by a line
        // break.
        EXPECT_EQ(state.FailureDescription, c.failureLine ? QStringLiteral("Earlier failure\n") + c.message + '\n'
                                                          : QStringLiteral("Earlier failure\n"));
        // A FAIL is only recorded; it does not put the channel into an error state as the abort
        // does.
        EXPECT_EQ(state.GetOverrideError(), oeNone);
    }
}

// Walks one named test through fail, fail and pass while a failure of another kind stands in
// front, which has to survive each step.
TEST_F(ManualTest, FailThenPassInARetryLeavesNoFailureLine)
{
    const QString line = QStringLiteral("MANUALTEST LED#Green LED#Is it lit?");
    state.FailureDescription = QStringLiteral("Voltage low\n");
    answerAndRun(OperatorPrompts::ResultCancel, line);
    EXPECT_EQ(state.FailureDescription, QStringLiteral("Voltage low\nManual Test 'Green LED' has failed!\n"));
    // Failed twice, then passed: each repeat removes the line its earlier run left.
    answerAndRun(OperatorPrompts::ResultCancel, line);
    // Still one line after two failures: the second run takes out the first run's line before it
    // adds its own.
    EXPECT_EQ(state.FailureDescription, QStringLiteral("Voltage low\nManual Test 'Green LED' has failed!\n"));
    answerAndRun(OperatorPrompts::ResultOk, line);
    EXPECT_EQ(state.FailureDescription, QStringLiteral("Voltage low\n"));

    // A test without a name removes nothing and shows an empty caption.
    state.FailureDescription = QStringLiteral("Manual Test '' has failed!\n");
    // Prompts of its own instead of answerAndRun, because the caption is read back from the
    // request afterwards.
    ScriptedPrompts prompts;
    prompts.answerManualTest({OperatorPrompts::ResultOk, {}, {}});
    EXPECT_TRUE(run(QStringLiteral("MANUALTEST LED##Look")));
    EXPECT_EQ(prompts.asked().first().manualTest.caption, QString());
    // The seeded text is exactly what a nameless test would match, so its survival shows that the
    // removal is skipped for an empty name.
    EXPECT_EQ(state.FailureDescription, QStringLiteral("Manual Test '' has failed!\n"));
}

TEST_F(ManualTest, AbortStoresTheRowThenAbortsTheChannel)
{
    // The helper also expects the line to pass: an abort stops the channel through its error
    // state, not through a failed line.
    answerAndRun(OperatorPrompts::ResultAbort, QStringLiteral("MANUALTEST A1#Fit#Fit the lid"));
    ASSERT_EQ(results.rows.size(), 1);
    EXPECT_EQ(results.rows[0].result, QLatin1String("ABORT"));
    // False means that the frame had no error yet when the row was handed over, so the row was
    // stored first.
    EXPECT_FALSE(results.rows[0].abortedBefore);
    EXPECT_EQ(state.GetOverrideError(), oeScriptError);
    EXPECT_TRUE(state.GetCurrentErrorMessage().startsWith(QStringLiteral("Operator Aborted")));
}

TEST_F(ManualTest, WithoutADatabaseTheVerdictIsLost)
{
    results.noDatabase = true;
    // FAIL and ABORT are the two verdicts with an effect beyond the row. Neither effect may appear
    // when the row is not stored, so there is no failure line and no error state.
    for (int answer : {OperatorPrompts::ResultCancel, OperatorPrompts::ResultAbort}) {
        SCOPED_TRACE(answer);
        ScriptedPrompts prompts;
        prompts.answerManualTest({answer, {}, {}});
        state.FailureDescription.clear();
        EXPECT_FALSE(run(QStringLiteral("MANUALTEST A1#Fit#Fit the lid")));
        EXPECT_EQ(message, QStringLiteral("Failed to Transferred Manual test results to database"));
        EXPECT_EQ(state.FailureDescription, QString());
        EXPECT_EQ(state.GetOverrideError(), oeNone);
    }
}

TEST_F(ManualTest, WhatTheOperatorIsShown)
{
    // This caption is what %FIRMWARE_VERSION% turns into, both in plain text and in an RTF file.
    state.labVersion.caption = QStringLiteral("Version 5.33k");
    struct Case
    {
        const char *line;
        bool okOnly;
        const char *caption, *text, *valueLabel, *parameter;
        double minimum, maximum;
    };
    // In plain text a typed backslash and n become a line break, and %TEST_NAME% stays as it is,
    // whereas an RTF file has it replaced. SHOWINSTRUCTIONS differs from MANUALTEST in asking for
    // OK only.
    const Case cases[] = {
        {"MANUALTEST V1 #Rail %SERIAL_NUM%#Measure\\nthe %TEST_NAME% rail on %FIRMWARE_VERSION%#Reading:#Rail volts#3.2#3.4",
         false, "Rail 4711", "Measure\nthe %TEST_NAME% rail on Version 5.33k", "Reading:", "Rail volts", 3.2, 3.4},
        // Equal limits ask for one value; a missing or wrong limit is -1 (no check).
        {"MANUALTEST V2#Trim#Set it#Value:#Trim#5#5", false, "Trim", "Set it", "Value:", "Trim", 5, 5},
        {"MANUALTEST V3#Trim#Set it#Value:#Trim#1", false, "Trim", "Set it", "Value:", "Trim", 1, -1},
        {"MANUALTEST V4#Trim#Set it#Value:#Trim#low#9", false, "Trim", "Set it", "Value:", "Trim", -1, 9},
        {"SHOWINSTRUCTIONS S1#Step 1#Press the key", true, "Step 1", "Press the key", "", "", -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        ScriptedPrompts prompts;
        prompts.answerManualTest({OperatorPrompts::ResultOk, {}, {}});
        EXPECT_TRUE(run(QLatin1String(c.line)));
        ASSERT_EQ(prompts.asked().size(), 1);
        const OperatorPrompts::ManualTestRequest &asked = prompts.asked().first().manualTest;
        EXPECT_EQ(asked.okOnly, c.okOnly);
        EXPECT_EQ(asked.caption, QLatin1String(c.caption));
        EXPECT_EQ(asked.text, QLatin1String(c.text));
        EXPECT_FALSE(asked.isRTF);
        EXPECT_EQ(asked.channelName, QLatin1String("Bay 4"));
        EXPECT_EQ(asked.valueLabel, QLatin1String(c.valueLabel));
        EXPECT_EQ(asked.parameterName, QLatin1String(c.parameter));
        EXPECT_DOUBLE_EQ(asked.minimum, c.minimum);
        EXPECT_DOUBLE_EQ(asked.maximum, c.maximum);
        ASSERT_FALSE(results.rows.isEmpty());
        // The row takes the parameter name ("Rail volts"), not the label beside the input
        // ("Reading:"). The rows pile up over the cases, hence the last one.
        EXPECT_EQ(results.rows.last().valueDescription, QLatin1String(c.parameter));
    }
}

TEST_F(ManualTest, RtfFilesComeFromTheScriptFolder)
{
    QFile f(dir.filePath(QStringLiteral("Steps.RTF")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 0x93 and 0x94 are Windows-1252 quotation marks.
    f.write("{\\rtf1 %TEST_NAME% of \x93unit %SERIAL_NUM%\x94 on %FIRMWARE_VERSION%}");
    // Closed before the run, so that the whole content is on disk when the command reads it.
    f.close();
    state.labVersion.caption = QStringLiteral("Version 5.33k");
    {
        // The block ends these prompts before the second set, which has no answers, is created.
        ScriptedPrompts prompts;
        prompts.answerManualTest({OperatorPrompts::ResultOk, {}, {}});
        // The extension is compared in capitals and the file found whatever its case.
        EXPECT_TRUE(run(QStringLiteral("ShowInstructions S2#Fitting#steps.rtf")));
        const OperatorPrompts::ManualTestRequest &asked = prompts.asked().first().manualTest;
        EXPECT_TRUE(asked.isRTF);
        // The two quotation bytes arrive as the Unicode characters U+201C and U+201D, so the file
        // is decoded as Windows-1252 and not as UTF-8 or Latin-1.
        EXPECT_EQ(asked.text, QStringLiteral("{\\rtf1 Fitting of \u201Cunit 4711\u201D on Version 5.33k}"));
    }
    // A file that cannot be read: nothing is asked or stored, and an earlier failure line
    // of the test is gone all the same.
    results.rows.clear();
    state.FailureDescription = QStringLiteral("Manual Test 'Fitting' has failed!\n");
    ScriptedPrompts none;
    EXPECT_FALSE(run(QStringLiteral("MANUALTEST S2#Fitting#Missing.rtf")));
    // The folder and the name are joined by a backslash in the message, whatever separator the
    // platform uses.
    EXPECT_TRUE(message.startsWith(QStringLiteral("Failed to open RTF file '") + dir.path()
                                   + QStringLiteral("\\Missing.rtf'\n")))
        << message.toStdString();
    EXPECT_TRUE(results.rows.isEmpty());
    EXPECT_EQ(state.FailureDescription, QString());

    EXPECT_FALSE(run(QStringLiteral("MANUALTEST")));
    EXPECT_EQ(message, QStringLiteral("Invalid Parameters"));
}

} // namespace
