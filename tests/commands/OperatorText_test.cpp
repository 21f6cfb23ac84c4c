// Operator messages, pass/fail questions and the frame's texts.

#include "CommandsFixture.h"
#include "common/ScriptedPrompts.h"
#include "commands/OperatorTextCommands.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

using OperatorText = CommandsTest;

// Sends operator script lines through the fixture's `run` and checks what the operator is asked,
// which text is left in `message` and what changes in the frame's state. A ScriptedPrompts object
// supplies the operator's answers and keeps the questions for inspection. The state and `message`
// carry over from one line to the next within a test, so some expectations depend on the lines run
// before them, and resets in between show which run produced a text.
TEST_F(OperatorText, ShowMessageForms)
{
    state.SetMachineName(QStringLiteral("Wren #2"));
    {
        ScriptedPrompts prompts;
        // A line with a single field gives the plain message: the machine name, a line break, then
        // the field's text.
        prompts.answerMessage(OperatorPrompts::ResultOk, QStringLiteral("Wren #2\nInsert the board"));
        EXPECT_TRUE(run(QStringLiteral("ShowMessage #Insert the board")));
        EXPECT_EQ(prompts.asked().first().type, OperatorPrompts::MessageType::Information);
    }
    // With a caption, the pass/fail window: its pass button passes, its fail button (also
    // Escape and the close box) fails the line.
    struct Case {
        int answer;
        bool ok;
        const char *message;
    } cases[] = {{OperatorPrompts::ResultOk, true, "Passed!"}, {OperatorPrompts::ResultCancel, false, "Aborted"}};
    for (const Case &c : cases) {
        ScriptedPrompts prompts;
        prompts.answerPassFail(c.answer, QStringLiteral("Check"));
        // Reset for each case, so that "Passed!" or "Aborted" can only come from this run and not
        // from the one before.
        message = QStringLiteral("unchanged");
        // The doubled backslash puts a literal backslash and n into the script line; the command
        // turns the pair into a real line break, as the check on `asked.text` shows.
        EXPECT_EQ(run(QStringLiteral("ShowMessage #Check#LED lit?\\nLook closely")), c.ok) << c.answer;
        EXPECT_EQ(message, QLatin1String(c.message));
        ASSERT_EQ(prompts.asked().size(), 1);
        const OperatorPrompts::PassFailQuestion &asked = prompts.asked().first().passFail;
        EXPECT_EQ(asked.caption, QLatin1String("Check"));
        EXPECT_EQ(asked.text, QLatin1String("LED lit?\nLook closely"));
        EXPECT_EQ(asked.passCaption, QLatin1String("PASS"));
        EXPECT_EQ(asked.failCaption, QLatin1String("FAIL"));
        EXPECT_EQ(asked.machineName, QLatin1String("Wren #2"));
        EXPECT_FALSE(asked.isRTF);
    }
    {
        ScriptedPrompts prompts;
        prompts.answerPassFail(OperatorPrompts::ResultCancel, QStringLiteral("Check"));
        // The third and fourth fields replace the default PASS and FAIL captions. The outcome
        // still follows the result code, so ResultCancel aborts whatever the button is called.
        EXPECT_FALSE(run(QStringLiteral("ShowMessage #Check#Lit?#Yes#No")));
        EXPECT_EQ(message, QLatin1String("Aborted"));
        EXPECT_EQ(prompts.asked().first().passFail.passCaption, QLatin1String("Yes"));
        EXPECT_EQ(prompts.asked().first().passFail.failCaption, QLatin1String("No"));
    }
    // Any other result succeeds and leaves the message as it was.
    struct OtherAnswer : ScriptedPrompts {
        PassFailAnswer askPassFail(const PassFailQuestion &q) override
        {
            // The base still takes the question, but its answer is dropped, so the queued ResultOk
            // never reaches the command; it sees ResultAbort, which is neither the pass nor the
            // fail result.
            ScriptedPrompts::askPassFail(q);
            return {OperatorPrompts::ResultAbort};
        }
    };
    OtherAnswer other;
    other.answerPassFail(OperatorPrompts::ResultOk);
    message = QStringLiteral("unchanged");
    EXPECT_TRUE(run(QStringLiteral("ShowMessage #Check#Lit?")));
    EXPECT_EQ(message, QLatin1String("unchanged"));
}

TEST_F(OperatorText, ShowMessageLoadsAnRtfFileFromTheScriptFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    engine.ScriptPath = dir.path();
    QFile f(dir.filePath(QStringLiteral("Steps.rtf")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\\rtf1 Unit %SERIAL_NUM% on %FIRMWARE_VERSION%}");
    // Closing flushes the buffered text to disk; the command opens the file by itself while `f` is
    // still in scope.
    f.close();
    state.SerialNo = 4711;
    state.SetVersionNumber(QStringLiteral("Version 5.33k"));
    ScriptedPrompts prompts;
    prompts.answerPassFail(OperatorPrompts::ResultOk, QStringLiteral("Steps"));
    // The file was written as Steps.rtf and is asked for as STEPS.RTF, so the lookup must ignore
    // case even on a case-sensitive file system.
    EXPECT_TRUE(run(QStringLiteral("ShowMessage #Steps#STEPS.RTF#Done#Stop")));
    ASSERT_EQ(prompts.asked().size(), 1);
    const OperatorPrompts::PassFailQuestion asked = prompts.asked().first().passFail;
    EXPECT_TRUE(asked.isRTF);
    // Placeholders inside the file are filled before it is shown: the serial number 4711 and the
    // version text both come from the state.
    EXPECT_EQ(asked.text, QLatin1String("{\\rtf1 Unit 4711 on Version 5.33k}"));
    EXPECT_EQ(asked.passCaption, QLatin1String("Done"));

    EXPECT_FALSE(run(QStringLiteral("ShowMessage #Steps#Missing.rtf")));
    EXPECT_TRUE(message.startsWith(QStringLiteral("Failed to open RTF file '") + dir.path() + QStringLiteral("\\Missing.rtf'\n")))
        << message.toStdString();
    // indexOf plus one is the length of the first line with its line break, so a message that
    // ended there would be equal in size and fail.
    EXPECT_GT(message.size(), message.indexOf(QLatin1Char('\n')) + 1) << "the reason follows";
    EXPECT_EQ(prompts.asked().size(), 1) << "nothing is shown without its file";
}

TEST_F(OperatorText, NotesTitleAndTestList)
{
    state.OnErrorNote = QStringLiteral("Stored note");
    state.SerialNo = 12;
    // Only the first line of a note is shown, so "Serial 12\nnext" leaves "Serial 12". The exact
    // spelling OnErrorNote fetches the stored note; any other case, as in the third line, is taken
    // as plain text.
    struct Case {
        const char *line;
        const char *notes;
    } cases[] = {
        {"SetDisplayNote #Serial %SERIAL_NUM%\\nnext", "Serial 12"},
        {"SetDisplayNote #OnErrorNote", "Stored note"},
        {"SetDisplayNote #onerrornote", "onerrornote"},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(run(QLatin1String(c.line)));
        EXPECT_EQ(state.labNotes.caption, QLatin1String(c.notes)) << c.line;
    }
    EXPECT_TRUE(run(QStringLiteral("DisplayNotes on")));
    EXPECT_TRUE(state.GetShowDisplayNotes());
    EXPECT_TRUE(run(QStringLiteral("DisplayNotes off")));
    EXPECT_FALSE(state.GetShowDisplayNotes());
    EXPECT_TRUE(run(QStringLiteral("TestView yes")));
    EXPECT_TRUE(state.lvTestsControl.visible);
    EXPECT_TRUE(run(QStringLiteral("TestView no")));
    EXPECT_FALSE(state.lvTestsControl.visible);
    EXPECT_TRUE(run(QStringLiteral("ScriptTitle Radio board")));
    // The title is all that follows the command word, upper-cased and with its leading blank kept.
    EXPECT_EQ(state.GetTitle(), QLatin1String(" RADIO BOARD"));

    // The note is taken from the channel's CurrentLineText, which keeps the case as typed, and not
    // from the line handed to `run`; hence IGNORED does not show up. The trailing blank is trimmed
    // and the escaped line break resolved.
    engine.CurrentLineText[Ch] = QStringLiteral("OnErrorNote #Reseat the board\\nand retry ");
    EXPECT_TRUE(run(QStringLiteral("ONERRORNOTE #IGNORED")));
    EXPECT_EQ(state.OnErrorNote, QLatin1String("Reseat the board\nand retry"));
}

TEST_F(OperatorText, SuccessMessagesBuildUpLatestFirst)
{
    EXPECT_TRUE(run(QStringLiteral("SuccessMessage #Flash OK")));
    EXPECT_TRUE(run(QStringLiteral("SuccessMessage #Label printed ")));
    // The newer text is trimmed and put in front with no separator: "Label printed " before "Flash
    // OK" gives "Label printedFlash OK".
    EXPECT_EQ(state.SuccessMessage, QLatin1String("Label printedFlash OK"));
    EXPECT_TRUE(run(QStringLiteral("SuccessMessage #Flash OK")));
    EXPECT_EQ(state.SuccessMessage, QLatin1String("Flash OK")) << "a text already there replaces the whole";
    // With two blanks after the command word the # no longer acts as the separator and stays part
    // of the text.
    EXPECT_TRUE(run(QStringLiteral("SuccessMessage  #Hash kept")));
    EXPECT_EQ(state.SuccessMessage, QLatin1String("#Hash keptFlash OK"));
    // Lines that leave no text add nothing and keep what was built.
    for (const char *empty : {"SuccessMessage #", "SuccessMessage #   ", "SuccessMessage", "SuccessMessage  "}) {
        SCOPED_TRACE(empty);
        EXPECT_TRUE(run(QLatin1String(empty)));
        EXPECT_EQ(state.SuccessMessage, QLatin1String("#Hash keptFlash OK"));
    }
    // With a MUX count of 2 nothing is built up: the new text replaces "#Hash keptFlash OK"
    // instead of going in front of it.
    state.SetMUXCount(2);
    EXPECT_TRUE(run(QStringLiteral("SuccessMessage #Only")));
    EXPECT_EQ(state.SuccessMessage, QLatin1String("Only"));
}

TEST_F(OperatorText, DisplayParameterOptions)
{
    // Knows the field MAC alone; any other name fails with a text that the last check expects to
    // get back unchanged.
    records.writeData = [](QString &value, const QString &field, QString &message) {
        if (field == QLatin1String("MAC")) {
            value = QStringLiteral("0011223344556677");
            return true;
        }
        message = QStringLiteral("Unable to get required data from database field ") + field;
        return false;
    };
    // SPLIT puts a blank after each four characters, so a seventeenth stands alone as G. ASCII
    // reads hex pairs after an optional 0x: 41 00 42 01 gives A, nothing, B and * for the
    // unprintable 01. An unknown option such as "other" is ignored, and blanks around name and
    // value are trimmed.
    struct Case {
        const char *line;
        bool ok;
        const char *row; // Name=value shown
    } cases[] = {
        {"DisplayParameter Key=0123456789ABCDEF|SPLIT", true, "Key=0123 4567 89AB CDEF"}, // the row drops trailing blanks
        {"DisplayParameter Key=0123456789ABCDEFG|SPLIT", true, "Key=0123 4567 89AB CDEF G"},
        {"DisplayParameter Name=0x414243|ASCII", true, "Name=ABC"},
        {"DisplayParameter Name=41004201|ASCII", true, "Name=AB*"},
        {"DisplayParameter Mac=@MAC", true, "Mac=0011223344556677"},
        {"DisplayParameter Plain = text | other", true, "Plain=text"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(run(QLatin1String(c.line)), c.ok) << c.line;
        const QString expected = QLatin1String(c.row);
        const QString name = expected.section(QLatin1Char('='), 0, 0);
        // A placeholder no case expects, so a missing row fails visibly. The loop does not stop at
        // a match: Key and Name are each used by two cases, and the last row of that name counts.
        QString shownValue = QStringLiteral("(no row)");
        for (const PellListRow &row : state.lvInfo.rows)
            if (row.caption == name)
                shownValue = row.value(0);
        EXPECT_EQ(name + QLatin1Char('=') + shownValue, expected) << c.line;
    }
    EXPECT_FALSE(run(QStringLiteral("DisplayParameter Mac=@SERIAL")));
    EXPECT_EQ(message, QLatin1String("Unable to get required data from database field SERIAL"));
}

} // namespace
