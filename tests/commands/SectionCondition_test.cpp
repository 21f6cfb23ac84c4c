// Section and command conditions: how the condition list is split and joined, and where the
// script goes on when the conditions hold, do not hold, or cannot be read.

#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "common/SimulatedBus.h"

#include "common/QtPrinters.h"
#include "common/TestEngine.h"
#include "jobs/Jobs.h"

#include <gtest/gtest.h>

namespace {

class Conditions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bus.attachChannels(engine, {&frame, 1});
        // "T" holds, "F" does not, "E" cannot be read.
        Jobs::of(engine).programming.RecordCondition = [this](int, const QString &condition, const QString &caption,
                                                              bool &readFailed, QString &detail) {
            evaluated << condition;
            captions << caption;
            readFailed = condition == QLatin1String("E");
            if (readFailed)
                detail = QStringLiteral("Record not found");
            return condition == QLatin1String("T");
        };
    }

    SimulatedBus bus;
    TestEngine engine;
    PellState frame;
    QStringList evaluated;
    QStringList captions;
};

} // namespace

TEST_F(Conditions, ListDecidesWhereTheScriptGoesOn)
{
    struct Case
    {
        QStringList lines; // the condition is the first line
        int current;       // the line before the one that runs next
        QStringList evaluated;
    } cases[] = {
        // Holding: alternatives below are passed over.
        {{"SectionCondition T, T", "SectionCondition F", "Label a", ":END"}, 1, {"T", "T"}},
        {{"SectionCondition  T ,T", "", "Label a"}, 0, {"T", "T"}},
        {{"SectionCondition", "Label a"}, 0, {}},
        // Not holding: the first false condition decides; an alternative is tried next;
        // otherwise the section is passed over up to its label, or the script ends.
        {{"SectionCondition F, T", "Label a", ":END", "Label b"}, 1, {"F"}},
        {{"SectionCondition T, F, T", "Label a", ":END"}, 1, {"T", "F"}},
        {{"SectionCondition F", "SectionCondition T", "Label a"}, 0, {"F"}},
        {{"SectionCondition F", "Label a", "Label b"}, 2, {"F"}},
        {{"CommandCondition T", "CommandCondition F", "Label a"}, 1, {"T"}},
        {{"CommandCondition F", "Label a", "Label b", "Label c"}, 2, {"F"}},
        {{"CommandCondition F", "CommandCondition T", "Label a"}, 0, {"F"}},
        {{"CommandCondition F, T"}, 0, {"F"}},
    };
    for (const Case &c : cases) {
        const QString name = c.lines.first();
        evaluated.clear();
        engine.ScriptLines[0] = c.lines;
        engine.CurrentLine[0] = 0;
        QString message = QStringLiteral("kept");
        bool wait = false;
        EXPECT_TRUE(engine.ProcessLine(0, c.lines.first(), message, wait)) << name.toStdString();
        EXPECT_EQ(engine.CurrentLine[0], c.current) << name.toStdString();
        EXPECT_EQ(evaluated, c.evaluated) << name.toStdString();
        EXPECT_EQ(message, QStringLiteral("kept")) << name.toStdString();
        EXPECT_FALSE(wait) << name.toStdString();
    }
}

TEST_F(Conditions, UnreadableRecordFailsTheLineWithItsReason)
{
    for (const char *line : {"SectionCondition T, E, T", "CommandCondition E"}) {
        evaluated.clear();
        engine.ScriptLines[0] = {QLatin1String(line), QStringLiteral("Label a"), QStringLiteral(":END")};
        engine.CurrentLine[0] = 0;
        QString message;
        bool wait = false;
        EXPECT_FALSE(engine.ProcessLine(0, QLatin1String(line), message, wait)) << line;
        EXPECT_EQ(message, QStringLiteral("Error in Section Condition - Record not found\n")) << line;
        EXPECT_EQ(engine.CurrentLine[0], 0) << line;
        EXPECT_EQ(evaluated.last(), QStringLiteral("E")) << "nothing after the unreadable condition: " << line;
    }
}

TEST_F(Conditions, EachCommandNamesItsCaption)
{
    for (const char *line : {"SectionCondition T", "CommandCondition T"}) {
        engine.ScriptLines[0] = {QLatin1String(line)};
        engine.CurrentLine[0] = 0;
        QString message;
        bool wait = false;
        EXPECT_TRUE(engine.ProcessLine(0, QLatin1String(line), message, wait)) << line;
    }
    EXPECT_EQ(captions, (QStringList{"Section Condition", "Command Condition"}));
}
