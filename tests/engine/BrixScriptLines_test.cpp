#include "engine/BrixScript.h"
#include "engine/UnitLife.h"
#include "engine/RecordOps.h"
#include "engine/PellState.h"

#include "common/QtPrinters.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"

#include "common/ScriptedSerial.h"
#include "common/TestEngine.h"

#include <gtest/gtest.h>

namespace {

struct CountingRecords : RecordOps
{
    using RecordOps::RecordOps;
    bool abortedRecord = false;
    int queries = 0;
    bool Aborted(int) override
    {
        ++queries;
        return abortedRecord;
    }
    QString GetTestResultsSummary(int, int &count) override
    {
        count = 0;
        return QString();
    }
    void UpdateErrorMessage(int) override {}
};

class Lines : public ::testing::Test
{
protected:
    void SetUp() override
    {
        frame.SetAddressNode(1);
        frame.CurrentCommand = 1234;
        engine.ChannelFrames[1] = &frame;
        engine.services().records = &records;
        // A silent bus: nothing answers, and no real device is ever opened.
        engine.Coms.setBackend(std::make_unique<ScriptedSerial>());
        engine.Commands().setHandler(4005, [this](CommandContext &ctx) {
            dispatched << ctx.line;
            return true;
        });
        // A keyword whose handler is not built reports so.
        engine.Commands().setHandler(4060, CommandHandler());
    }

    bool run(const QString &line)
    {
        message = QStringLiteral("unchanged");
        bool wait = false;
        return engine.ProcessLine(1, line, message, wait);
    }

    FakeClock clock;
    Clock::ScopedSource clockScope{&clock};
    TestEngine engine;
    PellState frame;
    CountingRecords records{engine};
    QStringList dispatched;
    QString message;
};

} // namespace

TEST_F(Lines, SkipsAndUnknownKeywords)
{
    struct Case {
        const char *line;
        bool ok;
        const char *message; // nullptr: unchanged
        int currentCommand;
    } cases[] = {
        {"XYZ", true, nullptr, 1234},                       // three characters, never parsed
        {"; LABEL x", true, nullptr, 1234},                 // comment
        {":LABEL", true, nullptr, 1234},                    // label
        {" ; LABEL", false, "Unknown command-", 1234},       // a blank first: empty keyword
        {"LABEL\tx", false, "Unknown command-LABEL\tX", 1234}, // a tab is no separator
        {"Frobnicate now", false, "Unknown command-FROBNICATE", 1234},
        {"label lower case", true, nullptr, 4005},
        {"Set_Mux 1", false, "SET_MUX not supported yet", 4060},
        {"ReadTopFlash", false, "Failed to read Top 32 Flash Bytes", 3049}, // nobody answers
    };
    for (const Case &c : cases) {
        frame.CurrentCommand = 1234;
        EXPECT_EQ(run(QLatin1String(c.line)), c.ok) << c.line;
        EXPECT_EQ(message, c.message ? QLatin1String(c.message) : QLatin1String("unchanged")) << c.line;
        EXPECT_EQ(frame.CurrentCommand, c.currentCommand) << c.line;
    }
    EXPECT_EQ(dispatched, QStringList{"label lower case"}) << "the dispatcher gets the line as written";
}

// The working line a command takes its words from is the script line upper-cased by the rules
// of the script's code page, on the runner's way (ProcessLine) and the dispatcher's alike: each
// letter is the script's own byte or its upper form there, never a letter the code page lacks
// (µ as Greek Mu, ƒ as its capital) nor two for one (ß as SS).
TEST_F(Lines, TheWorkingLineIsUpperCasedByTheScriptsCodePage)
{
    QStringList works;
    engine.Commands().setHandler(4005, [&works](CommandContext &ctx) {
        works << ctx.work;
        return true;
    });
    const QString line = CodePage::fromWindows1252("Label x\xDF\xB5\x83\x9A\xFF\x9C\x9E\xE0\xFE\xF7\xAA\xBA");
    EXPECT_TRUE(run(line));
    bool wait = false;
    EXPECT_TRUE(engine.ProcessCommand(1, 4005, '1', line, message, wait));
    ASSERT_EQ(works.size(), 2);
    for (const QString &work : works)
        EXPECT_EQ(CodePage::encodeWindows1252(work), QByteArray("LABEL X\xDF\xB5\x83\x8A\x9F\x8C\x8E\xC0\xDE\xF7\xAA\xBA"));
}

TEST_F(Lines, AbortPollAtMostEveryFiveSeconds)
{
    frame.SetId(9);
    records.abortedRecord = false;
    EXPECT_TRUE(run(QStringLiteral("Label a")));
    EXPECT_TRUE(run(QStringLiteral("Label b")));
    EXPECT_EQ(records.queries, 1) << "two lines within 5000 ms query once";

    records.abortedRecord = true;
    clock.advance(5000);
    EXPECT_TRUE(run(QStringLiteral("Label c"))) << "exactly 5000 ms is not more than 5000 ms";
    clock.advance(1);
    EXPECT_FALSE(run(QStringLiteral("; even a comment")));
    EXPECT_EQ(message, QStringLiteral("Operation Aborted!"));
    EXPECT_EQ(records.queries, 2);
}

TEST_F(Lines, AbortPollSurvivesTickWrapAndSkipsChannelsWithoutRecord)
{
    frame.SetId(0);
    records.abortedRecord = true;
    clock.set(qint64(0xFFFFFFFFll) + 10); // the 32-bit tick count has wrapped
    frame.LastTickCount = 0xFFFFFF00u;
    EXPECT_TRUE(run(QStringLiteral("Label a")));
    EXPECT_EQ(records.queries, 0) << "no record, no query";
    EXPECT_EQ(frame.LastTickCount, 0xFFFFFF00u) << "a few hundred ms across the wrap is no poll";
    clock.advance(6000);
    EXPECT_TRUE(run(QStringLiteral("Label b")));
    EXPECT_EQ(records.queries, 0);
    EXPECT_EQ(frame.LastTickCount, quint32(clock.nowMs()));
}

TEST_F(Lines, ManualAbortPassesTheLineWithoutRunningIt)
{
    engine.units().cycleStarted(1);
    frame.Aborted = true;
    engine.ScriptLines[1] = QStringList{"Label a", "Label b"};
    EXPECT_TRUE(run(QStringLiteral("; comment")));
    EXPECT_FALSE(frame.Aborted);
    EXPECT_TRUE(dispatched.isEmpty());
    EXPECT_TRUE(engine.ScriptLines[1].isEmpty()) << "the aborted cycle ends";
    EXPECT_EQ(message, QStringLiteral("unchanged"));
}
