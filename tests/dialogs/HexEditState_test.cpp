// The hex value edits' rules without a window: typed texts, the view and its hint, limits,
// page alignment and the key filter, for the unsigned edit and where the signed one differs.

#include "dialogs/HexEditState.h"

#include "common/QtPrinters.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// The largest unsigned number, 2^64 - 1. Besides being a value to test, it is the minimum that
// means "no lower limit".
constexpr std::uint64_t AllOnes = std::numeric_limits<std::uint64_t>::max();

TEST(HexEdit64State, TypedTextsAreReadWhenLeft)
{
    struct Case
    {
        const char *typed;
        std::uint64_t value; // after leaving, from 7
        const char *text;
    };
    // Prefixes, blanks at the ends and a leading plus are accepted. Numbers past 64 bits are
    // refused rather than wrapped: 18446744073709551616 is one more than the largest, and the long
    // hexadecimal text needs 65 bits.
    const Case cases[] = {
        {"0x1f", 31, "31"},
        {" 0X1F ", 31, "31"},
        {"$ff", 255, "255"},
        {"300", 300, "300"},
        {"+12", 12, "12"},
        {"18446744073709551615", AllOnes, "18446744073709551615"},
        // Not numbers: the last valid number's text again.
        {"abc", 7, "7"},
        {"", 7, "7"},
        {"-1", 7, "7"},
        {"0x", 7, "7"},
        {"18446744073709551616", 7, "7"},
        {"0x1FFFFFFFFFFFFFFFF", 7, "7"},
        {"12 34", 7, "7"},
    };
    for (const Case &c : cases) {
        HexEdit64State edit;
        // Starting from 7 makes a refusal visible: both the number and the text have to return to
        // it.
        edit.SetIntValue(7);
        edit.ValidateText(QLatin1String(c.typed));
        EXPECT_EQ(edit.IntValue(), c.value) << c.typed;
        EXPECT_EQ(edit.Text(), QLatin1String(c.text)) << c.typed;
    }
}

TEST(HexEdit64State, ViewDigitsAndHint)
{
    HexEdit64State edit;
    EXPECT_TRUE(edit.Text().isEmpty()) << "nothing shown before the first assignment";
    // The number is 0 already, so an edit that skipped equal assignments would stay blank here.
    edit.SetIntValue(0);
    EXPECT_EQ(edit.Text(), QStringLiteral("0")) << "the first assignment counts even when it equals the number";

    edit.SetDigits(16);
    edit.SetViewAsHex(true);
    edit.SetIntValue(100);
    // 100 is 0x64, padded with zeros to 16 digits. The hint gives the decimal form beside it.
    EXPECT_EQ(edit.Text(), QStringLiteral("0x0000000000000064"));
    EXPECT_EQ(edit.Hint(), QStringLiteral("100"));

    edit.SetDigits(2);
    // Five hexadecimal digits against a setting of two: the digit count is a minimum width and
    // must never cut a number.
    edit.SetIntValue(0x12345);
    EXPECT_EQ(edit.Text(), QStringLiteral("0x12345")) << "more digits when the number needs them";
    // Changing the view rewrites the text at once, and the hint goes because the decimal number is
    // now in the edit itself.
    edit.SetViewAsHex(false);
    EXPECT_EQ(edit.Text(), QStringLiteral("74565"));
    EXPECT_TRUE(edit.Hint().isEmpty());
}

TEST(HexEdit64State, LimitsClampAndNoneAreZeroAndAllOnes)
{
    struct Case
    {
        std::uint64_t min, max, input, value;
    };
    // A maximum of 0 means no upper limit, so 300 passes in the second row and 3 is raised to 10
    // in the fourth. With a minimum of all ones, 3 stays 3.
    const Case cases[] = {
        {0, 255, 300, 255},
        {0, 0, 300, 300},
        {0, AllOnes, AllOnes - 1, AllOnes - 1},
        {10, 0, 3, 10},
        {AllOnes, 0, 3, 3},
        {10, 20, 15, 15},
    };
    for (const Case &c : cases) {
        HexEdit64State edit;
        edit.SetMinValue(c.min);
        edit.SetMaxValue(c.max);
        edit.ValidateText(QString::number(c.input));
        EXPECT_EQ(edit.IntValue(), c.value) << c.min << ".." << c.max << " " << c.input;
    }

    // A new limit moves a number outside it.
    HexEdit64State edit;
    edit.SetIntValue(500);
    edit.SetMaxValue(255);
    EXPECT_EQ(edit.IntValue(), 255u);
    // This minimum lies above the maximum of 255. The minimum wins, so the number moves up from
    // 255 to 300.
    edit.SetMinValue(300);
    EXPECT_EQ(edit.IntValue(), 300u);
    EXPECT_EQ(edit.Text(), QStringLiteral("300"));
}

TEST(HexEdit64State, PageAlignmentInSixtyFourBits)
{
    struct Case
    {
        int page;
        bool start;
        std::uint64_t input, value;
    };
    // With start set, the number drops to the first address of its page, otherwise it rises to the
    // last: 0x1234 gives 0x1200 or 0x12FF. A page start such as 0x1200 still moves to the end, and
    // page sizes 0 and 1 change nothing.
    const Case cases[] = {
        {256, false, 0x1234, 0x12FF},
        {256, true, 0x1234, 0x1200},
        {256, false, 0x1200, 0x12FF},
        {256, false, 0x12FF, 0x12FF},
        {1, false, 0x1234, 0x1234},
        {0, true, 0x1234, 0x1234},
        // Beyond 2^31, and the last page of the range.
        {4096, true, 0x123456789AB, 0x12345678000},
        {4096, false, 0x123456789AB, 0x12345678FFF},
        {256, false, AllOnes - 0x80, AllOnes},
        {256, true, AllOnes, AllOnes - 0xFF},
    };
    for (const Case &c : cases) {
        HexEdit64State edit;
        // Page and direction are set before the number, because the assignment is what gets
        // aligned.
        edit.SetPageAlign(c.page);
        edit.SetStartValue(c.start);
        edit.SetIntValue(c.input);
        EXPECT_EQ(edit.IntValue(), c.value) << c.page << (c.start ? " start " : " end ") << c.input;
    }
}

TEST(HexEdit64State, KeyFilter)
{
    // The filter judges single keys, not numbers: "abc" passes here key by key and is refused only
    // when the text is read. Backspace and Enter have to pass so that editing still works.
    for (char c : std::string("0123456789abcdefABCDEFxX \x08\r$+-,.!/~"))
        EXPECT_TRUE(HexEdit64State::AcceptsKey(QLatin1Char(c))) << c;
    for (char c : std::string("GgZzhH:;@[]_|}yY"))
        EXPECT_FALSE(HexEdit64State::AcceptsKey(QLatin1Char(c))) << c;
    EXPECT_TRUE(HexEdit64State::AcceptsKey(QChar(0x00E9)));
}

TEST(HexEditState, SignedNumbersAndTheirLimits)
{
    HexEditState edit;
    // Here -1 stands for "no minimum", which is why -5 is accepted below. The maximum of 10000
    // does apply.
    EXPECT_EQ(edit.Min(), -1);
    EXPECT_EQ(edit.Max(), 10000);
    struct Case
    {
        const char *typed;
        std::int64_t value;
        const char *text;
    };
    // The sign comes before the prefix, so -$10 is -16. The last text is too large for 64 signed
    // bits and brings back the 9.
    const Case cases[] = {
        {"-5", -5, "-5"},
        {"20000", 10000, "10000"}, // the maximum at creation
        {"$10", 16, "16"},
        {"-$10", -16, "-16"},
        {"0x1f", 31, "31"},
        {"abc", 9, "9"},
        {"99999999999999999999", 9, "9"},
    };
    for (const Case &c : cases) {
        HexEditState e;
        e.SetIntValue(9);
        e.ValidateText(QLatin1String(c.typed));
        EXPECT_EQ(e.IntValue(), c.value) << c.typed;
        EXPECT_EQ(e.Text(), QLatin1String(c.text)) << c.typed;
    }

    // -1 switches the maximum off as well; otherwise the 10000 from creation would still apply.
    edit.SetMaxValue(-1);
    edit.SetMinValue(-100);
    edit.ValidateText(QStringLiteral("-500"));
    EXPECT_EQ(edit.IntValue(), -100);
    edit.ValidateText(QStringLiteral("0xFFFFFFFFFFFFFFFF"));
    EXPECT_EQ(edit.IntValue(), -1) << "hexadecimal wraps into the negative range, within the limits";
    edit.SetViewAsHex(true);
    EXPECT_EQ(edit.Text(), QStringLiteral("0xFFFFFFFFFFFFFFFF"));
}

TEST(HexEditState, HintBlankAndMinusOne)
{
    HexEditState edit;
    edit.SetHint(QStringLiteral("address"));
    edit.SetIntValue(0);
    EXPECT_EQ(edit.Hint(), QStringLiteral("address")) << "the hint keeps its text for numbers up to 0";
    edit.SetIntValue(42);
    EXPECT_EQ(edit.Hint(), QStringLiteral("42"));
    // Turning the number hint off freezes the hint: 42 remains although the number is now 43.
    edit.SetShowIntegerHint(false);
    edit.SetIntValue(43);
    EXPECT_EQ(edit.Hint(), QStringLiteral("42"));

    // -1 is stored without a new text.
    edit.SetMinValue(-1);
    // The text therefore still reads 43 while the number is -1, so the text alone does not tell
    // what is stored.
    edit.SetIntValue(-1);
    EXPECT_EQ(edit.IntValue(), -1);
    EXPECT_EQ(edit.Text(), QStringLiteral("43"));

    // An empty text: refused, or with AllowBlank the number 0 and nothing shown.
    edit.SetIntValue(5);
    edit.ValidateText(QString());
    EXPECT_EQ(edit.Text(), QStringLiteral("5"));
    edit.SetAllowBlank(true);
    // Blanks alone count as an empty text. The number becomes 0, but the edit shows nothing
    // instead of "0".
    edit.ValidateText(QStringLiteral("  "));
    EXPECT_EQ(edit.IntValue(), 0);
    EXPECT_TRUE(edit.Text().isEmpty());
    EXPECT_TRUE(edit.Hint().isEmpty());
}

TEST(HexEditState, CommittedValueChangesOnlyByTyping)
{
    HexEditState edit;
    // Commit reports whether the number differs from the one committed last and then remembers it,
    // so a second call right after returns false.
    EXPECT_TRUE(edit.Commit()) << "the committed number starts at -1";
    EXPECT_FALSE(edit.Commit());
    edit.ValidateText(QStringLiteral("12"));
    EXPECT_TRUE(edit.Commit());
    edit.ValidateText(QStringLiteral("12"));
    EXPECT_FALSE(edit.Commit());
    // The program's own assignment updates the committed number too, so leaving the edit
    // afterwards reports no change.
    edit.SetIntValue(40);
    EXPECT_FALSE(edit.Commit()) << "a number set by the program is committed without an event";
}

TEST(HexEditState, PageAlignmentWithRemainders)
{
    struct Case
    {
        int page;
        bool start;
        std::int64_t input, value;
    };
    constexpr std::int64_t Lowest = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t Highest = std::numeric_limits<std::int64_t>::max();
    // Pages of 100 need a remainder, not a bit mask: 1234 gives 1200 or 1299. Negative numbers
    // round down, so -1 lies in the page from -100 to -1. At both ends of the range a page would
    // reach past 64 bits, and the result stops at the lowest or highest number.
    const Case cases[] = {
        {256, false, 0x1234, 0x12FF},
        {256, true, 0x1234, 0x1200},
        {100, true, 1234, 1200},
        {100, false, 1234, 1299},
        {100, true, -1, -100},
        {100, false, -1, -1},
        {100, false, Highest - 3, Highest},
        {100, true, Lowest + 3, Lowest},
    };
    for (const Case &c : cases) {
        HexEditState edit;
        // Both limits are switched off, as the maximum of 10000 would otherwise cut the large
        // inputs.
        edit.SetMinValue(-1);
        edit.SetMaxValue(-1);
        edit.SetPageAlign(c.page);
        edit.SetStartValue(c.start);
        edit.SetIntValue(c.input);
        EXPECT_EQ(edit.IntValue(), c.value) << c.page << (c.start ? " start " : " end ") << c.input;
    }
}

} // namespace
