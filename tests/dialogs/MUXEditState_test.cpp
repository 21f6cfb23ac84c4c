// The multiplexer dialog's rules without its window: which type a count selects, which
// boxes it shows, and how hidden or out-of-range channels read.

#include "dialogs/MUXEditState.h"

#include "common/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// Boxes shown, as a string of eight '1'/'0' for channels 1 to 8.
std::string shownBoxes(const MUXEditState &state)
{
    std::string shown;
    for (int n = 1; n <= MUXEditState::ChannelCount; ++n)
        shown += state.isChannelVisible(n) ? '1' : '0';
    return shown;
}

TEST(MUXEditState, CountSelectsTypeAndShowsItsBoxes)
{
    struct Case
    {
        int count;
        const char *type;
        int muxCount;
        const char *shown;
    };
    const Case cases[] = {
        {2, "Wren-MUX2", 2, "11000000"},
        {4, "Wren-MUX4", 4, "11110000"},
        {8, "Wren-MUX8", 8, "11111111"},
        // Not a type of its own: the eight-channel type, with boxes by the count's size.
        {3, "Wren-MUX8", 8, "11110000"},
        {0, "Wren-MUX8", 8, "11000000"},
        {5, "Wren-MUX8", 8, "11111111"},
        {-1, "Wren-MUX8", 8, "11000000"},
    };
    for (const Case &c : cases) {
        MUXEditState state;
        state.SetMUXCount(c.count);
        ASSERT_GE(state.typeItem(), 0);
        EXPECT_EQ(MUXEditState::typeItems().value(state.typeItem()), QString::fromLatin1(c.type))
            << "count " << c.count;
        EXPECT_EQ(state.GetMUXCount(), c.muxCount) << "count " << c.count;
        EXPECT_EQ(shownBoxes(state), c.shown) << "count " << c.count;
    }
}

TEST(MUXEditState, HiddenBoxReadsFalseAndKeepsItsMark)
{
    MUXEditState state;
    state.SetMUXCount(8);
    for (int n : {2, 4, 7})
        state.SetChannelEnabled(n, true);

    state.SetMUXCount(2);
    EXPECT_TRUE(state.GetChannelEnabled(2));
    EXPECT_FALSE(state.GetChannelEnabled(4));
    EXPECT_FALSE(state.GetChannelEnabled(7));
    // Marked while hidden: it still counts once shown.
    state.SetChannelEnabled(8, true);
    EXPECT_FALSE(state.GetChannelEnabled(8));

    state.SetMUXCount(4);
    EXPECT_TRUE(state.GetChannelEnabled(4));
    EXPECT_FALSE(state.GetChannelEnabled(7));

    state.SetMUXCount(8);
    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ(state.GetChannelEnabled(n), n == 2 || n == 4 || n == 7 || n == 8) << n;

    state.SetChannelEnabled(7, false);
    EXPECT_FALSE(state.GetChannelEnabled(7));
}

TEST(MUXEditState, ChannelsOutsideOneToEightReadFalseAndSetNothing)
{
    MUXEditState state;
    state.SetMUXCount(8);
    for (int n : {0, 9, -1})
        state.SetChannelEnabled(n, true);
    for (int n = 1; n <= 8; ++n)
        EXPECT_FALSE(state.isChannelChecked(n)) << n;
    for (int n : {0, 9, -1})
        EXPECT_FALSE(state.GetChannelEnabled(n)) << n;

    for (int n = 1; n <= 8; ++n)
        state.SetChannelEnabled(n, true);
    EXPECT_FALSE(state.GetChannelEnabled(0));
    EXPECT_FALSE(state.GetChannelEnabled(9));
}

TEST(MUXEditState, TypeChangesOnlyWhenAllowed)
{
    MUXEditState state;
    state.SetMUXCount(2);
    EXPECT_FALSE(state.GetAllowTypeChange());
    // A pick from the list is refused; the boxes follow only SetMUXCount.
    EXPECT_FALSE(state.selectTypeItem(2));
    state.cbMUXTypeChange();
    EXPECT_EQ(state.GetMUXCount(), 2);
    EXPECT_EQ(shownBoxes(state), "11000000");
    state.SetMUXCount(4);
    EXPECT_EQ(shownBoxes(state), "11110000");

    state.SetAllowTypeChange(true);
    EXPECT_TRUE(state.selectTypeItem(2));
    state.cbMUXTypeChange();
    EXPECT_EQ(state.GetMUXCount(), 8);
    EXPECT_EQ(shownBoxes(state), "11111111");
    EXPECT_TRUE(state.selectTypeItem(0));
    state.cbMUXTypeChange();
    EXPECT_EQ(shownBoxes(state), "11000000");
    // An item the list does not have leaves the type as it was.
    EXPECT_FALSE(state.selectTypeItem(3));
    EXPECT_FALSE(state.selectTypeItem(-1));
    EXPECT_EQ(state.GetMUXCount(), 2);
}

} // namespace
