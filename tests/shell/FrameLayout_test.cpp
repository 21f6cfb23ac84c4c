// Frame sizes and places by channel count and the room there is.

#include "shell/ChannelFrames.h"

#include "common/TestNames.h"

#include <gtest/gtest.h>

namespace {

// Checks frame arithmetic against worked numbers. Each row holds the four inputs of
// computeFrameLayout, then the size, flags and frames per row expected from them. Several rows sit
// one pixel apart on either side of a limit, so a limit that shifts by a pixel fails a row. The
// placement test then passes computed layouts to framePosition.
struct LayoutCase
{
    int channels;
    int screenWidth;
    // 0 sets no limit. Otherwise it can replace a wider screen: 1284 on a 1920 screen leaves 1280,
    // and 1280 / 4 - 10 gives the expected 310.
    int maxWidth;
    int clientHeight;
    int width;
    int height;
    bool images;
    bool overview;
    // Whole frames that fit the available width, but at least one: 1280 / 185 gives 6, while 146 /
    // 185 gives 0 and the row expects 1.
    int perRow;
};

class FrameLayoutTable : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P(FrameLayoutTable, SizesFlagsAndFramesPerRow)
{
    const LayoutCase &c = GetParam();
    const FrameLayout l = computeFrameLayout(c.channels, c.screenWidth, c.maxWidth, c.clientHeight);
    EXPECT_EQ(l.width, c.width);
    EXPECT_EQ(l.height, c.height);
    EXPECT_EQ(l.showImages, c.images);
    EXPECT_EQ(l.showChannelOverview, c.overview);
    EXPECT_EQ(l.perRow, c.perRow);
    // Follows from the channel count alone, so the table has no column for it.
    EXPECT_EQ(l.fillClient, c.channels == 1);
}

// Available width = screen (or maximum width) - 4; available height = client - 4.
INSTANTIATE_TEST_SUITE_P(
    ByCountAndWidth, FrameLayoutTable,
    ::testing::Values(
        LayoutCase{1, 1920, 0, 904, 925, 900, true, true, 2},
        LayoutCase{2, 1920, 0, 904, 954, 900, true, true, 2},   // 1916 > 1524: /2 - 4
        LayoutCase{2, 1528, 0, 904, 752, 900, true, true, 2},   // 1524: /2 - 10
        LayoutCase{2, 1157, 0, 904, 566, 900, true, true, 2},   // 1153 > 1152
        LayoutCase{2, 1156, 0, 904, 370, 900, false, true, 3},  // 1152: fixed 370, no pictures
        LayoutCase{3, 1705, 0, 904, 557, 900, true, true, 3},   // 1701 > 1700
        LayoutCase{3, 1704, 0, 904, 556, 900, false, true, 3},
        LayoutCase{4, 1528, 0, 904, 371, 900, true, true, 4},   // 1524 or more: overview
        LayoutCase{4, 1527, 0, 904, 370, 900, true, false, 4},
        LayoutCase{4, 1920, 1284, 904, 310, 900, true, false, 4}, // the maximum width wins
        LayoutCase{5, 1920, 0, 904, 185, 600, false, false, 10},
        LayoutCase{7, 1024, 0, 904, 185, 600, false, false, 5},
        LayoutCase{8, 800, 0, 904, 189, 400, true, false, 4},     // always four a row
        LayoutCase{12, 1284, 0, 904, 185, 240, false, false, 6},
        LayoutCase{32, 150, 0, 904, 185, 240, false, false, 1}),
    [](const auto &info) {
        return testnames::caseName(info.index, std::to_string(info.param.channels) + "channels"
                                                   + std::to_string(info.param.screenWidth) + "wide");
    }); // at least one a row

TEST(FrameLayout, PlacesFramesRowByRow)
{
    const FrameLayout twelve = computeFrameLayout(12, 1284, 0, 904);
    struct Place
    {
        int index, x, y;
    };
    // Six frames a row, each 185 by 240: index 5 ends the first row, 6 starts the second at y 240,
    // and 11 ends it.
    for (const Place p : {Place{0, 0, 0}, Place{5, 5 * 185, 0}, Place{6, 0, 240}, Place{11, 5 * 185, 240}}) {
        SCOPED_TRACE(p.index);
        EXPECT_EQ(framePosition(p.index, twelve), QPoint(p.x, p.y));
    }
    const FrameLayout eight = computeFrameLayout(8, 3000, 0, 904);
    EXPECT_EQ(framePosition(4, eight), QPoint(0, 400));
    EXPECT_EQ(framePosition(7, eight), QPoint(3 * eight.width, 400));
}

} // namespace
