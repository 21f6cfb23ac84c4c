// The print commands with a capturing printer: what reaches the printer, the print delay,
// a failed print and the on-error label, the template prompts and the template check.

#include "CommandsFixture.h"
#include "common/ScopedConfigHome.h"
#include "common/ScriptedPrompts.h"
#include "engine/PromptMemory.h"
#include "jobs/LabelFiles.h"
#include "jobs/LabelPrinting.h"
#include "platform/UtilsVCL.h"
#include "jobs/Jobs.h"

#include <QDir>

namespace {

using labeltest::LabelFiles;

// Runs print lines against a Brother print function replaced by one that notes its arguments in
// `prints` and succeeds unless `printerFault` holds a text. Record references in a line end up in
// the `writeData` hook, which logs the field in `fieldsRead` and knows a single template field. A
// test sets the options, fault or summary first, runs its lines, then compares `prints`, `message`
// and the channel's state. The lists grow until cleared, so tests that run several prints clear
// them before counting.
class PrintLabelCommands : public CommandsTest
{
protected:
    struct Print
    {
        QString printer, templ;
        MacroList macros;
    };

    // The record's test summary comes from the test.
    struct SummaryRecords : NotedRecords
    {
        using NotedRecords::NotedRecords;
        QString summary;
        int bad = 0;
        // The text and the count are set independently, so a test can pair an empty summary with a
        // count that is not zero.
        QString GetTestResultsSummary(int, int &badCount) override
        {
            badCount = bad;
            return summary;
        }
    };

    void SetUp() override
    {
        CommandsTest::SetUp();
        engine.services().records = &summaryRecords;
        summaryRecords.writeData = [this](QString &value, const QString &field, QString &msg) {
            fieldsRead << field;
            // Compared in upper case although the scripts write ProgStatus.Template: the command
            // upper-cases the reference before it looks it up.
            if (field == QLatin1String("PROGSTATUS.TEMPLATE")) {
                value = QStringLiteral("/labels/unit.lbx");
                return true;
            }
            msg = QStringLiteral("No value in ") + field;
            return false;
        };
        files.attach(engine);
        // A Brother printer whose prints the test captures.
        files.option(QStringLiteral("Printing"), QStringLiteral("2"));
        files.option(QStringLiteral("Brother Printer"), QStringLiteral("QL-820"));
        Jobs::of(engine).labels.BrotherPrint = [this](int channel, const QString &printer, const QString &templ,
                                                       MacroList macros, QString &msg) {
            EXPECT_EQ(channel, Ch);
            // Noted before the fault is looked at, so a failed print also leaves an entry:
            // `prints` counts attempts, not successes.
            prints.append({printer, templ, macros});
            if (!printerFault.isEmpty())
                msg = printerFault;
            return printerFault.isEmpty();
        };
    }

    void setPrintDelay(int ms)
    {
        // A failed ASSERT in a helper returns from the helper alone; the calling test would go on
        // with the old delay.
        ASSERT_TRUE(files.config->WriteString(QStringLiteral("Global Connection"), QStringLiteral("Print Delay"),
                                              QString::number(ms)));
    }

    LabelFiles files;
    // Takes the engine of the base class, which is already constructed when the members of this
    // class are.
    SummaryRecords summaryRecords{engine};
    QList<Print> prints;
    QStringList fieldsRead;
    QString printerFault;
};

TEST_F(PrintLabelCommands, PrintingOffPrintsNothingAndResolvesNoTemplate)
{
    // Replaces the 2 set in SetUp. The line still succeeds and is still kept, upper-cased, as the
    // default print options; only the field lookup and the print are left out.
    files.option(QStringLiteral("Printing"), QStringLiteral("0"));
    for (const char *line : {"PRINT #@ProgStatus.Template@#@123", "ZebraPrint #@ProgStatus.Template@"}) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(run(QLatin1String(line)));
        EXPECT_FALSE(wait);
        EXPECT_EQ(state.GetDefaultPrintOptions(), QString::fromLatin1(line).toUpper());
    }
    EXPECT_TRUE(prints.isEmpty());
    EXPECT_TRUE(fieldsRead.isEmpty());
}

TEST_F(PrintLabelCommands, TemplateAndMacrosReachThePrinter)
{
    // Unnamed values after the template become %SERIAL% and %SERIAL2% in order. A field written
    // %NAME%@value names its own macro, and the value is passed on upper-cased, not looked up as a
    // record field. An empty field ends the list, so %LATE% is dropped. A template name written in
    // the line is upper-cased, while one read from the record keeps its case.
    struct Case
    {
        const char *line;
        const char *templ;
        QStringList macros;
    };
    const Case cases[] = {
        {"PRINT #label.lbx#@123@456", "LABEL.LBX", {"%SERIAL%=123", "%SERIAL2%=456"}},
        {"ZEBRAPRINT # label.lbx # @ 123 #", "LABEL.LBX", {"%SERIAL%=123"}},
        {"Print #@ProgStatus.Template@#%SN%@ProgStatus.Serial#%MAC%@Mac.Address##%LATE%@x", "/labels/unit.lbx",
         {"%SN%=PROGSTATUS.SERIAL", "%MAC%=MAC.ADDRESS"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        prints.clear();
        ASSERT_TRUE(run(QLatin1String(c.line))) << message.toStdString();
        EXPECT_FALSE(wait);
        ASSERT_EQ(prints.size(), 1);
        EXPECT_EQ(prints[0].printer, QLatin1String("QL-820"));
        EXPECT_EQ(prints[0].templ, QLatin1String(c.templ));
        EXPECT_EQ(prints[0].macros, c.macros);
    }
    // A record reference also names the channel's production control file.
    EXPECT_EQ(state.GetProductionControlFile(), QLatin1String("/labels/unit.lbx"));
}

TEST_F(PrintLabelCommands, APrintDelayBecomesTheScriptLine)
{
    setPrintDelay(2000);
    // The second argument picks the line to run, here index 1. After the print that line is
    // overwritten with DELAY 2000 and `wait` is set, so running the same index again delays
    // instead of printing a second label.
    ASSERT_TRUE(runAsScript({QStringLiteral("GETUNIQUEID"), QStringLiteral("PRINT #label.lbx#@7"),
                             QStringLiteral("SUCCESS")},
                            1));
    EXPECT_TRUE(wait);
    EXPECT_EQ(engine.ScriptLines[Ch].at(1), QLatin1String("DELAY 2000"));
    EXPECT_EQ(state.GetCurrentStatusCaption(), QLatin1String("Printing Delay..."));
    EXPECT_EQ(prints.size(), 1);

    // Without a delay, or after a failed print, the line stays as written.
    for (int delay : {0, 2000}) {
        SCOPED_TRACE(delay);
        setPrintDelay(delay);
        // Delay 0 goes with a working printer and delay 2000 with a faulty one, which is why
        // `delay == 0` also serves as the expected result below.
        printerFault = delay ? QStringLiteral("Printer offline") : QString();
        EXPECT_EQ(runAsScript({QStringLiteral("PRINT #label.lbx")}), delay == 0);
        EXPECT_FALSE(wait);
        EXPECT_EQ(engine.ScriptLines[Ch].at(0), QLatin1String("PRINT #label.lbx"));
    }
}

TEST_F(PrintLabelCommands, AFailedPrintLeavesNoOnErrorLabel)
{
    ASSERT_TRUE(run(QStringLiteral("ONERRORPRINTOPTIONS #fail.lbx#@9")));
    printerFault = QStringLiteral("Printer offline");
    EXPECT_FALSE(run(QStringLiteral("PRINT #label.lbx#@9")));
    EXPECT_EQ(message, QLatin1String("Printer offline"));
    EXPECT_EQ(state.OnErrorNote, QLatin1String("Printing error\nThe specified label failed to print correctly"));
    EXPECT_EQ(state.OnErrorPrintOptions, QString());
    // The failed attempt itself was noted; clearing it leaves `printOnError` as the only possible
    // source of an entry. It finds the on-error options emptied and prints nothing.
    prints.clear();
    engine.services().printOnError(Ch);
    EXPECT_TRUE(prints.isEmpty());

    // An unreadable template reference prints nothing and keeps the on-error label.
    ASSERT_TRUE(run(QStringLiteral("ONERRORPRINTOPTIONS #fail.lbx#@9")));
    // Removes the note left by the failed print above, so the check below shows that an unresolved
    // template sets none.
    state.OnErrorNote.clear();
    EXPECT_FALSE(run(QStringLiteral("PRINT #@ProgStatus.Missing@")));
    EXPECT_EQ(message, QLatin1String("No value in PROGSTATUS.MISSING"));
    EXPECT_EQ(state.OnErrorNote, QString());
    EXPECT_EQ(state.OnErrorPrintOptions, QLatin1String("ONERRORPRINTOPTIONS #FAIL.LBX#@9"));
    EXPECT_TRUE(prints.isEmpty());
}

TEST_F(PrintLabelCommands, OnAllTestsPassPrintPrintsTheOnErrorLabelAfterABadTest)
{
    // The on-error label needs both a summary text and a bad count above zero. A count of 1 with a
    // text prints FAIL.LBX, a count of 0 prints PASS.LBX, and a count of 2 with an empty text
    // still prints PASS.LBX.
    struct Case
    {
        const char *title;
        const char *summary;
        int bad;
        const char *printed;
    };
    const Case cases[] = {
        {"OneSkippedTest", "Test Summary:  Passed: 3  Failed: 0  Skipped: 1", 1, "FAIL.LBX"},
        {"AllPassed", "Test Summary:  Passed: 4  Failed: 0  Skipped: 0", 0, "PASS.LBX"},
        // An old database gives no summary: the normal label.
        {"NoSummary", "", 2, "PASS.LBX"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        prints.clear();
        summaryRecords.summary = QLatin1String(c.summary);
        summaryRecords.bad = c.bad;
        ASSERT_TRUE(run(QStringLiteral("ONERRORPRINTOPTIONS #fail.lbx#@9")));
        EXPECT_TRUE(run(QStringLiteral("ONALLTESTSPASSPRINT #pass.lbx#@9")));
        ASSERT_EQ(prints.size(), 1);
        EXPECT_EQ(prints[0].templ, QLatin1String(c.printed));
    }
    // The on-error label's outcome does not fail the line.
    printerFault = QStringLiteral("Printer offline");
    // One bad test with a summary leads to the on-error label, so the fault hits that print. The
    // line still returns true, whereas PRINT with the same fault returns false.
    summaryRecords.summary = QStringLiteral("Test Summary:  Passed: 0  Failed: 1  Skipped: 0");
    summaryRecords.bad = 1;
    EXPECT_TRUE(run(QStringLiteral("ONALLTESTSPASSPRINT #pass.lbx")));
}

// A choice is kept in two places. GlobalProjectsList holds it under the variable's name and stops
// a second question in the same run; PromptMemory holds it per script and variable and only
// preselects the file when the question is asked again. Clearing the list therefore acts as the
// start of a new run.
TEST_F(PrintLabelCommands, TemplatePromptAsksOncePerRunAndRemembersTheChoice)
{
    ScopedConfigHome home;
    state.SetScriptName(files.path(QStringLiteral("scripts/Unit.VSF")));
    // The choice is remembered under this base name rather than the full script name, and the
    // prompt request carries the same key.
    const QString script = PromptMemory::scriptBase(state.GetScriptName());
    const QString pass = files.write(QStringLiteral("labels/pass.txt"), "^XA^FD%SERIAL%^FS^XZ\r\n");
    {
        ScriptedPrompts prompts;
        prompts.answerProductionControlFile(pass, QStringLiteral("Choose the label "));
        ASSERT_TRUE(run(QStringLiteral("PROMPTFORPRINTINGTEMPLATE |GLOBAL_PRINT_PASS|Choose the label ")))
            << message.toStdString();
        const OperatorPrompts::ProductionControlFileRequest &asked = prompts.asked().first().productionControlFile;
        EXPECT_EQ(asked.caption, QLatin1String("Choose the label "));
        EXPECT_EQ(asked.scriptName, script);
        ASSERT_TRUE(asked.chooser);
        EXPECT_EQ(asked.chooser->title, QLatin1String("Select a Zebra or Brother Printer Template Text file"));
        EXPECT_EQ(asked.chooser->defaultExtension, QLatin1String("CSV"));
        EXPECT_EQ(asked.chooser->filter,
                  QLatin1String("Text Files (*.TXT, *.CSV)|*.TXT;*.CSV|Brother Template Files (*.LBX)|*.LBX"));
        EXPECT_EQ(asked.chooser->folder, engine.ScriptPath);
    }
    EXPECT_EQ(ValueOfName(engine.GlobalProjectsList, QStringLiteral("GLOBAL_PRINT_PASS")), pass);
    EXPECT_EQ(state.GetProductionControlFile(), pass);
    EXPECT_EQ(PromptMemory().printTemplate(script, QStringLiteral("GLOBAL_PRINT_PASS")), pass);
    // The print lines now take it.
    ASSERT_TRUE(run(QStringLiteral("PRINT #GLOBAL_PRINT_PASS#@1")));
    // The variable's name in the template field is replaced by the stored path, which keeps its
    // case.
    EXPECT_EQ(prints.last().templ, pass);

    // Asked again (the other command, another channel): nothing is shown.
    {
        ScriptedPrompts none;
        EXPECT_TRUE(run(QStringLiteral("PROMPTFORPRODUCTIONCONTROLFILE |GLOBAL_PRINT_PASS|Choose")));
    }

    // A new run offers the last choice, opened in its folder; another variable does not
    // change the production control file, and Cancel fails.
    engine.GlobalProjectsList.clear();
    // Emptied so that the check after the loop can show that choosing for PASS_LABEL leaves it
    // alone.
    state.SetProductionControlFile(QString());
    // Cancel has to come first: it stores nothing, so the second pass is still asked and still has
    // no initial file. After an accepted choice the variable would be set and the question
    // skipped.
    for (bool accept : {false, true}) {
        SCOPED_TRACE(accept);
        ScriptedPrompts prompts;
        // nullopt plays Cancel. The explicit optional is needed because a QString and nullopt have
        // no common type for the conditional operator.
        prompts.answerProductionControlFile(accept ? std::optional<QString>(pass) : std::nullopt);
        EXPECT_EQ(run(QStringLiteral("PROMPTFORPRODUCTIONCONTROLFILE |PASS_LABEL|Label")), accept);
        if (!accept) {
            EXPECT_EQ(message, QLatin1String("ERROR - No Production Control File Chosen"));
        }
        // Nothing was chosen for this variable before.
        EXPECT_EQ(prompts.asked().first().productionControlFile.initialFile, QString());
    }
    EXPECT_EQ(ValueOfName(engine.GlobalProjectsList, QStringLiteral("PASS_LABEL")), pass);
    EXPECT_EQ(state.GetProductionControlFile(), QString());
    engine.GlobalProjectsList.clear();
    ScriptedPrompts prompts;
    prompts.answerProductionControlFile(std::nullopt);
    EXPECT_FALSE(run(QStringLiteral("PROMPTFORPRINTINGTEMPLATE |GLOBAL_PRINT_PASS|Label")));
    const OperatorPrompts::ProductionControlFileRequest &asked = prompts.asked().first().productionControlFile;
    // The path accepted in the first block comes back from PromptMemory, and the chooser opens in
    // that file's folder instead of the script folder used when nothing was remembered.
    EXPECT_EQ(asked.initialFile, pass);
    EXPECT_EQ(asked.chooser->folder, QFileInfo(pass).absolutePath());
}

// The reference here has neither a leading # nor a closing @. A lookup that fails leaves the
// production control file from the earlier line in place.
TEST_F(PrintLabelCommands, CheckPrinterTemplateNamesTheProductionControlFile)
{
    EXPECT_TRUE(run(QStringLiteral("CHECKPRINTERTEMPLATE @ProgStatus.Template")));
    EXPECT_EQ(state.GetProductionControlFile(), QLatin1String("/labels/unit.lbx"));
    EXPECT_FALSE(run(QStringLiteral("CHECKPRINTERTEMPLATE @ProgStatus.Other")));
    EXPECT_EQ(message, QLatin1String("No value in PROGSTATUS.OTHER"));
    EXPECT_EQ(state.GetProductionControlFile(), QLatin1String("/labels/unit.lbx"));
}

} // namespace
