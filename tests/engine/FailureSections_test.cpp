// Retry and test sections on scripted operator answers.

#include "engine/BrixScript.h"
#include "platform/KWMessageDlg.h"
#include "engine/PellState.h"
#include "common/SimulatedBus.h"

#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "common/TestEngine.h"

#include <gtest/gtest.h>

namespace {

// Runs a script on channel 0 with the handlers of commands 4004 and 4005 replaced, so that a test
// decides when a step fails and sees which lines were reached. A test sets failuresLeft, calls
// load, then calls ProcessScriptFile once for each pass it expects.
class Sections : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bus.attachChannels(engine, {&frame, 1});
        engine.AutoProgram = true;
        // "ShowMessage" fails while failuresLeft is above 0; "Label x" records x.
        engine.Commands().setHandler(4004, [this](CommandContext &ctx) {
            // The count drops on successful calls too, so it goes below 0 and has to be set again
            // before each scenario. With 1, the first call fails and the second passes.
            if (failuresLeft-- > 0) {
                // The message holds a backslash and an n as two characters, not a line break; the
                // question checked in the first test shows a real line break in their place.
                ctx.message = QStringLiteral("Flaky\\nstep");
                return false;
            }
            return true;
        });
        engine.Commands().setHandler(4005, [this](CommandContext &ctx) {
            // Word 2 is the label after the keyword. It arrives in upper case, so "Label in" is
            // recorded as "IN".
            ran << ctx.word(2);
            return true;
        });
    }

    void load(const QStringList &lines)
    {
        engine.ScriptLines[0] = lines;
        // Starts again from the first line; without this a second script in the same test would
        // begin wherever the last one stopped.
        engine.CurrentLine[0] = 0;
    }

    SimulatedBus bus;
    TestEngine engine;
    PellState frame;
    int failuresLeft = 0;
    QStringList ran;
};

} // namespace

TEST_F(Sections, RetriedSectionPassesOnTheSecondAttempt)
{
    ScriptedPrompts prompts;
    prompts.answerMessage(mrYes, QStringLiteral("Retry 1 out of 2"));
    failuresLeft = 1;
    load({";unit", "StartRetrySection #2#Check the\\nclip", "Label in", "ShowMessage step", "EndRetrySection",
          "Label after"});
    engine.ProcessScriptFile(0);
    // After the failed pass the start line in the script itself has gained a field, "#2". The next
    // pass must accept this longer line.
    EXPECT_EQ(engine.ScriptLines[0].at(1), QStringLiteral("StartRetrySection #2#Check the\\nclip#2"));
    engine.ProcessScriptFile(0);

    // The label in front of the failing step is recorded twice: a retry runs the section from its
    // start, not from the step that failed.
    EXPECT_EQ(ran, (QStringList{"IN", "IN", "AFTER"}));
    EXPECT_FALSE(frame.FailDisconnected);
    EXPECT_EQ(frame.StartRetrySection, -1);
    ASSERT_EQ(prompts.asked().size(), 1);
    // The question is built from the handler's message, the engine's line naming the command, the
    // section's own text and the retry counter, in that order.
    EXPECT_EQ(prompts.asked().first().text,
              QStringLiteral("Error - Flaky\nstep\nError executing Command 4004\n\n\nCheck the\nclip\n\nRetry 1 out of 2"));
    EXPECT_EQ(prompts.asked().first().type, OperatorPrompts::MessageType::Error);
}

TEST_F(Sections, TestThatMayFailIsSkippedWithoutAQuestion)
{
    ScriptedPrompts prompts; // no answers: a question would fail the test
    failuresLeft = 1;
    // A count of -1 marks a test that may fail; a count of 0, used further down, fails the unit
    // instead.
    load({";unit", "StartTestSection T1#Optional test #-1#msg", "ShowMessage step", "Label skipped", "EndTestSection",
          "Label after"});
    engine.ProcessScriptFile(0);
    engine.ProcessScriptFile(0);

    EXPECT_EQ(ran, (QStringList{"AFTER"}));
    EXPECT_FALSE(frame.FailDisconnected) << "the unit goes on";
    EXPECT_EQ(frame.StartTestSection, -1);
    // Code 0 is RESETBRIX in the keyword list. No line of this script holds it, so it was sent by
    // the engine's own handling of the failure.
    EXPECT_TRUE(bus.commands.contains(0)) << "the programmer is reset";
}

TEST_F(Sections, StartLinesRefuseBadFields)
{
    struct Case
    {
        const char *line;
        const char *message;
    } cases[] = {
        {"StartTestSection #name #1#q", "Invalid StartTestSection command, no Test name specified."},
        {"StartTestSection T#name #x#q", "Invalid arguments in StartTestSection command"},
        {"StartTestSection T#name #-5#q", "Invalid arguments in StartTestSection command"},
        {"StartTestSection T#name #1#q#1", "START_TEST_SECTION Error"},
        {"StartRetrySection #2#q#1", "START_RETRY_SECTION Error"},
    };
    for (const Case &c : cases) {
        QString message;
        bool wait = false;
        // The line is also stored in the script because a start line can be rewritten there, as a
        // retry does; the check below would otherwise have nothing to compare.
        engine.ScriptLines[0] = {QString::fromLatin1(c.line)};
        engine.CurrentLine[0] = 0;
        // All cases share one frame, so both section markers go back to -1, the value for no open
        // section.
        frame.StartTestSection = frame.StartRetrySection = -1;
        EXPECT_FALSE(engine.ProcessLine(0, QString::fromLatin1(c.line), message, wait)) << c.line;
        EXPECT_EQ(message, QString::fromLatin1(c.message)) << c.line;
        EXPECT_EQ(engine.ScriptLines[0].first(), QString::fromLatin1(c.line)) << "a refused line stays as written";
        EXPECT_EQ(frame.StartTestSection, -1);
        EXPECT_EQ(frame.StartRetrySection, -1);
    }
}

// Abort leaves the section but not the unit: the rest of the section is passed over and the script
// goes on after its end line. Both kinds of section must behave alike.
TEST_F(Sections, AbortRunsTheSectionsEndLineNext)
{
    struct Case
    {
        const char *start;
        const char *end;
        const char *question; // what the question ends with
    } cases[] = {
        {"StartRetrySection #2#q", "EndRetrySection", "Retry 1 out of 2"},
        {"StartTestSection T1#Radio #3#q", "EndTestSection", "Retry 1 out of 3"},
    };
    for (const Case &c : cases) {
        ScriptedPrompts prompts;
        prompts.answerMessage(mrAbort, QLatin1String(c.question));
        ran.clear();
        failuresLeft = 1;
        frame.StartRetrySection = frame.StartTestSection = -1;
        load({";unit", QLatin1String(c.start), "ShowMessage step", "Label skipped", QLatin1String(c.end),
              "Label after"});
        engine.ProcessScriptFile(0);
        EXPECT_EQ(engine.CurrentLine[0], 4) << c.start;
        engine.ProcessScriptFile(0);
        EXPECT_EQ(ran, (QStringList{"AFTER"})) << c.start;
        EXPECT_FALSE(frame.FailDisconnected) << c.start;
        EXPECT_EQ(frame.StartRetrySection, -1) << c.start;
        EXPECT_EQ(frame.StartTestSection, -1) << c.start;
    }
}

TEST_F(Sections, UnitFailsWithoutAQuestionOnceTheRetriesAreUsed)
{
    ScriptedPrompts prompts; // no answers: a question would fail the test
    failuresLeft = 1;
    // With 0 retries the first failure is already final.
    load({";unit", "StartTestSection T1#Radio #0#q", "ShowMessage step", "EndTestSection", "Label after"});
    engine.ProcessScriptFile(0);
    EXPECT_TRUE(engine.ScriptLines[0].isEmpty()) << "without a database the failure path empties the script";
    EXPECT_EQ(frame.GetOverrideError(), oeScriptError);
    EXPECT_TRUE(ran.isEmpty());
}

TEST_F(Sections, RetrySectionIsAskedBeforeTheTestSection)
{
    ScriptedPrompts prompts;
    // The expected ending holds the inner section's text and its limit of 1. The outer section
    // would have given "test q" and a limit of 3.
    prompts.answerMessage(mrNo, QStringLiteral("\n\nretry q\n\nRetry 1 out of 1"));
    failuresLeft = 1;
    load({";unit", "StartTestSection T1#Radio #3#test q", "StartRetrySection #1#retry q", "ShowMessage step",
          "EndRetrySection", "EndTestSection", "Label after"});
    engine.ProcessScriptFile(0);
    // One question in all: after No to the inner section, the outer one is not asked about its
    // three retries.
    EXPECT_EQ(prompts.asked().size(), 1);
    EXPECT_EQ(frame.GetOverrideError(), oeScriptError) << "No fails the unit";
    EXPECT_TRUE(engine.ScriptLines[0].isEmpty());
    EXPECT_TRUE(ran.isEmpty());
}
