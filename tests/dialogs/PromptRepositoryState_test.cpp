// The incremental source prompt's rules without its window: which row may be chosen, the
// look of each cell, the answer, and the scripted prompts that hold a test to the same
// rules.

#include "dialogs/PromptRepositoryState.h"

#include "common/QtPrinters.h"
#include "common/ScopedConfigHome.h"
#include "common/ScriptedPrompts.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <gtest/gtest-spi.h>

namespace {

using OP = OperatorPrompts;
using State = PromptRepositoryState;

// Each row is a name and four cells: description, current value, preview and the flag that says
// whether the maximum is reached. INC2, at index 1, is the one source that may not be chosen.
RepositoryList threeSources()
{
    return {
        {QStringLiteral("INC1"), {"Serial", "41", "SN00041", "NO"}},
        {QStringLiteral("INC2"), {"MAC", "256", "256", "YES"}},
        {QStringLiteral("INC3"), {"Batch", "7", "B7", "NO"}},
    };
}

TEST(PromptRepositoryState, OnlyASourceBelowItsMaximumMayBeChosen)
{
    struct Case
    {
        const char *preselect;
        // -1 could not serve as the marker, because select(-1) is itself a case: it clears the
        // selection.
        int select; // -2: leave the preselection
        int selected;
        bool ok;
        const char *choice; // with OK
    } cases[] = {
        {"INC3", -2, 2, true, "INC3"},
        {"INC2", -2, 1, false, nullptr},
        {"INC9", -2, -1, false, nullptr},
        {"", -2, -1, false, nullptr},
        {"inc1", -2, -1, false, nullptr}, // captions compare exactly
        {"INC2", 0, 0, true, "INC1"},
        {"INC1", 1, 1, false, nullptr},
        {"INC1", -1, -1, false, nullptr},
        {"INC1", 7, -1, false, nullptr},
    };
    for (const Case &c : cases) {
        // A preselected name is looked up as it stands: INC9, an empty name and inc1 all leave
        // nothing selected. INC2 is found and becomes selected although it cannot be taken.
        State state(threeSources(), QLatin1String(c.preselect));
        // An index past the end clears the selection rather than keeping the old one: INC1
        // followed by select(7) gives -1, and OK goes dark.
        if (c.select != -2)
            state.select(c.select);
        const std::string what = std::string(c.preselect) + " / " + std::to_string(c.select);
        EXPECT_EQ(state.selected(), c.selected) << what;
        EXPECT_EQ(state.okEnabled(), c.ok) << what;
        // Row 1 is INC2, the source at its maximum, so the notice belongs to that selection and is
        // absent when nothing is selected.
        EXPECT_EQ(state.maximumNoticeVisible(), c.selected == 1) << what;
        // The state refuses on its own: even with a result of OK, a row at its maximum or no row
        // at all gives no choice.
        const OP::RepositoryAnswer ok = state.answer(OP::ResultOk);
        EXPECT_EQ(ok.chosen, c.choice != nullptr) << what;
        EXPECT_EQ(ok.choice, c.choice ? QLatin1String(c.choice) : QString()) << what;
        EXPECT_FALSE(state.answer(OP::ResultCancel).chosen) << what;
    }
}

TEST(PromptRepositoryState, CellsAndTexts)
{
    State state(threeSources(), QStringLiteral("INC3"));
    EXPECT_EQ(state.text(0, State::No), QStringLiteral("INC1"));
    EXPECT_EQ(state.text(0, State::Description), QStringLiteral("Serial"));
    EXPECT_EQ(state.text(0, State::CurrentValue), QStringLiteral("41"));
    EXPECT_EQ(state.text(0, State::Preview), QStringLiteral("SN00041"));
    // Three rows end at index 2; asking for row 3 gives an empty text.
    EXPECT_EQ(state.text(3, State::No), QString());

    // Packs weight and colour into a pair, so that one comparison checks both and a failure shows
    // both.
    const auto look = [&state](int row, int column) {
        const State::CellLook l = state.look(row, column);
        return std::make_pair(l.bold, l.colour);
    };
    const QColor black(Qt::black), red(Qt::red), blue(Qt::blue);
    for (int column = 0; column < State::ColumnCount; ++column)
        EXPECT_EQ(look(2, column), std::make_pair(true, blue)) << "the selected row, column " << column;
    // The current value is bold in every row, selected or not; its colour tells the rows apart.
    EXPECT_EQ(look(0, State::CurrentValue), std::make_pair(true, black));
    EXPECT_EQ(look(1, State::CurrentValue), std::make_pair(true, red)) << "at its maximum";
    for (int column : {int(State::No), int(State::Description), int(State::Preview)})
        EXPECT_EQ(look(1, column), std::make_pair(false, black)) << column;
    // Selection outranks the warning: the value of INC2 turns from red to blue once its row is
    // selected, and INC3 falls back to black.
    state.select(1);
    EXPECT_EQ(look(1, State::CurrentValue), std::make_pair(true, blue));
    EXPECT_EQ(look(2, State::CurrentValue), std::make_pair(true, black));

    // A row without its limit flag is never at its maximum.
    EXPECT_FALSE(State::atMaximum({QStringLiteral("INC1"), {"A", "1", "1"}}));

    EXPECT_EQ(State::caption(QStringLiteral("MAC")),
              QStringLiteral("Select the required Incremental Source to use for the MAC parameter"));
    EXPECT_EQ(State::description(QStringLiteral("MAC")),
              QStringLiteral("This script requires the use of an ' Incremental Source' to generate the MAC parameter\n"
                             "Please select the required 'Incremental Source' from the list below...."));
}

// Runs the scripted prompts against stored sources, to show that a test cannot script an answer
// the real window would not give.
class ScriptedRepository : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fixture's members exist before SetUp runs, so these entries land in the temporary
        // configuration. INC1 stands at 5 without a maximum; INC2 stands at 10 with a maximum of 9
        // and is therefore used up.
        RegIniFile store(IncrementalRegistryKey);
        store.WriteInteger(QStringLiteral("Incrementals"), QStringLiteral("Count"), 2);
        store.WriteString(QStringLiteral("INC1"), QStringLiteral("Current Value"), QStringLiteral("5"));
        store.WriteString(QStringLiteral("INC2"), QStringLiteral("Current Value"), QStringLiteral("10"));
        store.WriteString(QStringLiteral("INC2"), QStringLiteral("Max"), QStringLiteral("9"));
    }

    OP::RepositoryRequest request() const
    {
        OP::RepositoryRequest r;
        r.parameterName = QStringLiteral("Serial");
        return r;
    }

    ScopedConfigHome home;
    // No test installs this object itself; OperatorPrompts::instance() reaches it simply because
    // it exists.
    ScriptedPrompts prompts;
};

TEST_F(ScriptedRepository, AnswersWithASourceTheWindowWouldTake)
{
    // Two answers in order: INC1 for a request that must concern Serial, then a Cancel.
    prompts.answerRepository(QStringLiteral("INC1"), QStringLiteral("Serial")).answerRepository(std::nullopt);
    OP::RepositoryAnswer a = OperatorPrompts::instance().askRepository(request());
    EXPECT_TRUE(a.chosen);
    EXPECT_EQ(a.choice, QStringLiteral("INC1"));
    ASSERT_EQ(prompts.asked().size(), 1);
    EXPECT_EQ(prompts.asked().first().kind, ScriptedPrompts::Kind::Repository);
    EXPECT_EQ(prompts.asked().first().repositoryRows.size(), 2);
    EXPECT_FALSE(OperatorPrompts::instance().askRepository(request()).chosen) << "Cancel";

    // Refused for different reasons: INC2 is past its maximum, and INC3 does not exist in a store
    // whose count is 2.
    for (const char *refused : {"INC2", "INC3"}) {
        prompts.answerRepository(QLatin1String(refused));
        // Passes only if the call raises exactly one non-fatal failure whose text contains the
        // source's name. The bad script is thus reported in the test that wrote it, and the call
        // still returns an answer, checked next.
        EXPECT_NONFATAL_FAILURE(a = OperatorPrompts::instance().askRepository(request()), refused);
        EXPECT_FALSE(a.chosen) << refused;
    }
}

TEST_F(ScriptedRepository, ATableThatCannotBeReadIsReportedFirst)
{
    OP::RepositoryRequest r = request();
    r.fromRegistry = false; // and no data module
    // The order of the answers is part of the check: the error box comes first, and the prompt
    // still opens afterwards.
    prompts.answerMessage(OP::ResultOk, QStringLiteral("Error connecting to the new Repository database"))
        .answerRepository(std::nullopt);
    EXPECT_FALSE(OperatorPrompts::instance().askRepository(r).chosen);
    ASSERT_EQ(prompts.asked().size(), 2);
    EXPECT_EQ(prompts.asked().at(0).type, OP::MessageType::Error);
    // The prompt that follows the error has no rows, so cancelling is all that is left to the
    // operator.
    EXPECT_TRUE(prompts.asked().at(1).repositoryRows.isEmpty());
}

} // namespace
