/*
 * Checks the message box function and the prompt interface behind it without opening a window. A
 * ScriptedPrompts object makes itself the current OperatorPrompts instance, so a call to
 * KWMessageDlg takes the next queued answer and leaves its question in asked(). Answers have to be
 * queued before the call that uses them, and each must be used up before the object is destroyed,
 * or the test fails. Tests of such failures wrap the call in EXPECT_NONFATAL_FAILURE, which passes
 * only when the expected message is reported. The last tests cover nesting, cancelled prompts and
 * the fixed tables of results, captions and file filters.
 */
#include "platform/KWMessageDlg.h"

#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

using MT = OperatorPrompts::MessageType;
using OP = OperatorPrompts;

TEST(KWMessageDlg, AnswersComeInOrderAndQuestionsAreRecorded)
{
    ScriptedPrompts prompts;
    // The optional second argument is text the question must contain; the two answers without it
    // accept any wording.
    prompts.answerMessage(OP::ResultYes, QStringLiteral("Retry 1 out of 3"))
        .answerMessage(OP::ResultAbort)
        .answerMessage(OP::ResultOk);

    const OP::Buttons yesNoAbort = OP::Yes | OP::No | OP::Abort;
    // The function returns the plain result number: 6 for Yes, 3 for Abort and 1 for OK, in the
    // order the answers were queued.
    EXPECT_EQ(KWMessageDlg(QStringLiteral("Error - x\n\nRetry 1 out of 3"), MT::Error, yesNoAbort), 6);
    EXPECT_EQ(KWMessageDlg(QStringLiteral("Error - x\n\nRetry 2 out of 3"), MT::Error, yesNoAbort, 17), 3);
    EXPECT_EQ(KWMessageDlg(QStringLiteral("Done"), MT::Information, OP::Ok), 1);

    ASSERT_EQ(prompts.asked().size(), 3);
    EXPECT_EQ(prompts.asked().at(1).text, QStringLiteral("Error - x\n\nRetry 2 out of 3"));
    EXPECT_EQ(prompts.asked().at(1).type, MT::Error);
    EXPECT_EQ(prompts.asked().at(1).buttons, yesNoAbort);
    EXPECT_EQ(prompts.asked().at(2).type, MT::Information);
    EXPECT_EQ(prompts.asked().at(2).buttons, OP::Buttons(OP::Ok));
    EXPECT_EQ(prompts.unanswered(), 0);
}

TEST(KWMessageDlg, MessageIsShownExactlyAsGiven)
{
    // Backslashes are text: a folder such as C:\new or a literal backslash-n stays as
    // written, and real line breaks pass through.
    const char *const cases[] = {
        "Line one\\nLine two",
        "\\n\\nstart",
        "already\nbroken",
        "C:\\new\\x",
        "ends with \\",
        "Operation:\tOpen\r\nResult:\t\tFail",
    };
    ScriptedPrompts prompts;
    for (const char *given : cases) {
        prompts.answerMessage(OP::ResultOk);
        KWMessageDlg(QString::fromLatin1(given), MT::Information, OP::Ok);
        EXPECT_EQ(prompts.asked().last().text, QString::fromLatin1(given)) << given;
    }
}

TEST(KWMessageDlg, UnexpectedQuestionFailsTheTest)
{
    ScriptedPrompts prompts;
    // Starting at -1, which is no result, shows that the call did return and assign a value even
    // though a failure was reported inside it.
    int result = -1;
    EXPECT_NONFATAL_FAILURE(
        result = KWMessageDlg(QStringLiteral("Nobody asked for this"), MT::Warning, OP::Ok),
        "unexpected message box: \"Nobody asked for this\"");
    // A box closed without a button.
    EXPECT_EQ(result, OP::ResultCancel);
    // A question nobody scripted is still recorded.
    EXPECT_EQ(prompts.asked().size(), 1);
}

TEST(KWMessageDlg, AnswerOfTheWrongKindFailsAndIsKept)
{
    ScriptedPrompts prompts;
    prompts.answerFile(QStringLiteral("/tmp/x.hex"));
    EXPECT_NONFATAL_FAILURE(KWMessageDlg(QStringLiteral("Sure?"), MT::Confirmation, OP::Yes | OP::No),
                            "a file choice was expected");
    // A mismatch in kind does not use up the file answer. The chooseFile call below then takes it,
    // which also leaves nothing unused when prompts is destroyed.
    EXPECT_EQ(prompts.unanswered(), 1);
    OP::FileRequest request;
    request.title = QStringLiteral("Select File");
    EXPECT_EQ(OperatorPrompts::instance().chooseFile(request), QStringLiteral("/tmp/x.hex"));
}

TEST(KWMessageDlg, AnswerThatIsNoButtonOfTheBoxFails)
{
    ScriptedPrompts prompts;
    prompts.answerMessage(OP::ResultYes);
    // Yes is 6, but the box offers OK alone, so a script cannot choose something the operator
    // could not click.
    EXPECT_NONFATAL_FAILURE(KWMessageDlg(QStringLiteral("Only OK here"), MT::Error, OP::Ok),
                            "answer 6 is not a button of the box");
}

TEST(KWMessageDlg, QuestionWithOtherTextFails)
{
    ScriptedPrompts prompts;
    prompts.answerMessage(OP::ResultNo, QStringLiteral("ignore this duplicate"));
    int result = -1;
    EXPECT_NONFATAL_FAILURE(
        result = KWMessageDlg(QStringLiteral("Delete all?"), MT::Confirmation, OP::Yes | OP::No),
        "does not contain \"ignore this duplicate\"");
    // Wrong text is reported, yet the queued No is still returned and used up, so the code under
    // test carries on along the scripted path.
    EXPECT_EQ(result, OP::ResultNo);
}

TEST(KWMessageDlg, UnusedAnswersFailWhenTheDoubleGoes)
{
    // The object lives inside the macro's block because the unused answer is reported on
    // destruction, and that has to happen while the macro is collecting failures.
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedPrompts prompts;
            prompts.answerMessage(OP::ResultYes, QStringLiteral("never asked"));
        },
        "1 prompt answer(s) left unused");
}

// Doubles nest like a stack: the inner one takes over the instance, and its end brings back the
// outer one, whose own end brings back whatever was there before.
TEST(OperatorPromptsTest, DoubleInstallsItselfAndRestoresThePrevious)
{
    OperatorPrompts *const before = &OperatorPrompts::instance();
    {
        ScriptedPrompts outer;
        EXPECT_EQ(&OperatorPrompts::instance(), &outer);
        {
            ScriptedPrompts inner;
            inner.answerText(QStringLiteral("secret"), QStringLiteral("&Password"));
            EXPECT_EQ(&OperatorPrompts::instance(), &inner);
            OP::TextRequest request;
            request.label = QStringLiteral("&Password");
            request.masked = true;
            EXPECT_EQ(OperatorPrompts::instance().askText(request), QStringLiteral("secret"));
            EXPECT_TRUE(inner.asked().at(0).textRequest.masked);
            // The question went to the inner double alone.
            EXPECT_TRUE(outer.asked().isEmpty());
        }
        EXPECT_EQ(&OperatorPrompts::instance(), &outer);
    }
    EXPECT_EQ(&OperatorPrompts::instance(), before);
}

TEST(OperatorPromptsTest, CancelledTextAndFileGiveNothing)
{
    ScriptedPrompts prompts;
    // A queued nullopt means the operator cancelled, which differs from having no answer queued:
    // the prompt returns nothing and no failure is reported.
    prompts.answerText(std::nullopt).answerFile(std::nullopt);
    EXPECT_FALSE(OperatorPrompts::instance().askText({}).has_value());
    EXPECT_FALSE(OperatorPrompts::instance().chooseFile({}).has_value());
}

TEST(OperatorPromptsTest, ResultsCaptionsAndFilters)
{
    struct ButtonCase
    {
        OP::Button button;
        int result;
    };
    // The numbers are not consecutive: after Help, 9, comes All, 12, so a result cannot be worked
    // out from a button's place in the list.
    const ButtonCase buttons[] = {
        {OP::Ok, 1},   {OP::Cancel, 2},  {OP::Abort, 3},   {OP::Retry, 4},    {OP::Ignore, 5},
        {OP::Yes, 6},  {OP::No, 7},      {OP::Close, 8},   {OP::Help, 9},     {OP::All, 12},
        {OP::NoToAll, 13}, {OP::YesToAll, 14},
    };
    for (const ButtonCase &c : buttons)
        EXPECT_EQ(OP::resultOf(c.button), c.result) << unsigned(c.button);

    EXPECT_EQ(OP::captionFor(MT::Warning), QStringLiteral("Warning"));
    EXPECT_EQ(OP::captionFor(MT::Error), QStringLiteral("Error"));
    EXPECT_EQ(OP::captionFor(MT::Information), QStringLiteral("Information"));
    EXPECT_EQ(OP::captionFor(MT::Confirmation), QStringLiteral("Confirm"));

    struct FilterCase
    {
        const char *given;
        const char *qt;
    };
    // The input alternates description and pattern, split by bars. Each pattern is listed as
    // written and then in the other case, so *.RTF gives "*.RTF *.rtf", while *.* has no letters
    // and appears once. Groups are joined by two semicolons, and a description without a pattern
    // yields an empty filter.
    const FilterCase filters[] = {
        {"Rich Text Files (*.RTF)|*.RTF", "Rich Text Files (*.RTF) (*.RTF *.rtf)"},
        {"Text Files (*.TXT, *.CSV)|*.TXT;*.CSV|Brother Template Files (*.LBX)|*.LBX",
         "Text Files (*.TXT, *.CSV) (*.TXT *.txt *.CSV *.csv);;"
         "Brother Template Files (*.LBX) (*.LBX *.lbx)"},
        {"Rich text files (*.rtf)|*.rtf|All files|*.*",
         "Rich text files (*.rtf) (*.rtf *.RTF);;All files (*.*)"},
        {"", ""},
        {"Dangling description", ""},
    };
    for (const FilterCase &c : filters)
        EXPECT_EQ(OP::qtFilter(QString::fromLatin1(c.given)), QString::fromLatin1(c.qt)) << c.given;
}

} // namespace
