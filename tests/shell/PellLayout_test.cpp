/*
 * Checks the arithmetic of computePellLayout and its helper functions without creating a widget. A
 * test fills a PellLayoutInput, computes the result with fixed text measures, and compares
 * rectangles, visibility, fonts and column widths. Most expected positions are built from the
 * rectangle before them, so the first failing line of a test points to where the stack of controls
 * went off. One test instead runs a whole pass over a PellState, to see what is written back to
 * it.
 */
#include "shell/PellLayout.h"

#include "PellTestSupport.h"

#include <gtest/gtest.h>

namespace {

using C = PellLayoutControl;

// Fields not set here keep the defaults of PellLayoutInput; tests that need other values fill the
// struct themselves. The row height of 17 reappears in the expected heights of the channel panel.
PellLayoutResult layoutFor(int width, int height, int mux = 0, int id = -1, bool printOptions = false)
{
    PellLayoutInput in;
    in.width = width;
    in.height = height;
    in.muxCount = mux;
    in.id = id;
    in.hasPrintOptions = printOptions;
    in.channelRowHeight = 17;
    return computePellLayout(in, FixedPellMetrics());
}

// QRect::bottom gives the last row inside the rectangle, one less than this. For y 8 and height 20
// this returns 28, so a gap can be added directly to get the next control's y.
int bottomOf(const QRect &r) { return r.y() + r.height(); }

TEST(PellLayout, SizeModeFromWidthHeightAndMultiplexer)
{
    struct Case
    {
        int width, height, mux;
        PellSizeMode mode;
    };
    // The sizes sit on the limits: 369 wide or 299 high is still tiny, and 555 x 550 is the
    // smallest large frame without a multiplexer. With one, a height of 600 is not enough, while
    // 700 is.
    const Case cases[] = {
        {560, 600, 0, PellSizeMode::Large},  {560, 600, 1, PellSizeMode::Normal},
        {560, 700, 4, PellSizeMode::Large},  {555, 550, 0, PellSizeMode::Large},
        {554, 900, 0, PellSizeMode::Normal}, {555, 549, 0, PellSizeMode::Normal},
        {369, 900, 0, PellSizeMode::Tiny},   {370, 300, 0, PellSizeMode::Normal},
        {600, 299, 0, PellSizeMode::Tiny},   {185, 275, 0, PellSizeMode::Tiny},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(pellSizeMode(c.width, c.height, c.mux), c.mode) << c.width << "x" << c.height << " mux " << c.mux;
        // The full layout must choose the same mode as the function called on its own.
        EXPECT_EQ(layoutFor(c.width, c.height, c.mux).mode, c.mode);
    }
}

TEST(PellLayout, FontsAndColumnWidthsByMode)
{
    struct Case
    {
        int width, height;
        int frame, title, notes2, barcode;
        int infoParameter, channel, status, id;
    };
    // The first two rows are both large, yet fonts and columns differ between 800 and 600 pixels
    // of width. A -1 is an expected result like the others, in place of a pixel width.
    const Case cases[] = {
        {800, 700, 12, 14, 12, 18, -1, 80, 120, 80},
        {600, 700, 10, 12, 10, 14, 130, -1, 120, 80},
        {420, 460, 10, 12, 10, 16, -1, 60, 100, 40},
        {185, 275, 8, 10, 8, 8, -1, 60, 100, 40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        const PellLayoutResult L = layoutFor(c.width, c.height);
        EXPECT_EQ(L.frameFontSize, c.frame);
        EXPECT_EQ(L.titleFontSize, c.title);
        EXPECT_EQ(L.notes2FontSize, c.notes2);
        EXPECT_EQ(L.barcodeFontSize, c.barcode);
        EXPECT_EQ(L.infoParameterWidth, c.infoParameter);
        EXPECT_EQ(L.channelsChannelWidth, c.channel);
        EXPECT_EQ(L.channelsStatusWidth, c.status);
        EXPECT_EQ(L.channelsIdWidth, c.id);
    }
}

TEST(PellLayout, NormalModeStacksTheLinesBelowThePictures)
{
    // Fixed metrics: a line is twice the point size, a character half of it wide.
    const PellLayoutResult L = layoutFor(420, 460);
    const int line = 20;
    EXPECT_TRUE(L.at(C::labName).visible);
    EXPECT_FALSE(L.at(C::labTitle).visible);
    EXPECT_FALSE(L.at(C::lvInfo).visible);
    EXPECT_FALSE(L.at(C::panID).visible);
    EXPECT_FALSE(L.at(C::btnReport).visible);
    EXPECT_EQ(L.at(C::labName).rect, QRect(8, 8, 404, line));
    // The notes line is 24 high, a line at 12 points, and starts at 8 + 20 + 4 = 32.
    EXPECT_EQ(L.at(C::labNotes).rect, QRect(8, 8 + line + 4, 404, 24));
    const QRect notes2 = L.at(C::labNotes2).rect;
    EXPECT_EQ(notes2, QRect(8, 32 + 24 + 2, 404, 18));
    const QRect image = L.at(C::Image1).rect;
    EXPECT_EQ(image, QRect(5, bottomOf(notes2) + 8, 175, 140));
    EXPECT_EQ(L.at(C::Image2).rect, image);
    const QRect status = L.at(C::labStatus).rect;
    EXPECT_EQ(status, QRect(8, bottomOf(image) + 8, 50, 26));
    const QRect current = L.at(C::labCurrentStatus).rect;
    // The text starts after the 30 measured pixels of the caption, not after the label's full
    // width of 50: x is 8 + 30 + 8 = 46, which leaves 420 - 46 - 8 = 366 pixels.
    EXPECT_EQ(current, QRect(8 + 30 + 8, status.y(), 420 - 46 - 8, 2 * line));
    const QRect error = L.at(C::labErrorMess).rect;
    EXPECT_EQ(error, QRect(8, bottomOf(current) + 4, 404, 4 * line));
    const QRect barcode = L.at(C::labBarcode).rect;
    EXPECT_EQ(barcode.y(), bottomOf(error) + 8);
    const QRect channels = L.at(C::panChannels).rect;
    // The panel starts 8 pixels below the y of the barcode line, which adds no height of its own
    // here.
    EXPECT_EQ(channels, QRect(8, barcode.y() + 8, 404, 110));
    const QRect connect = L.at(C::btnConnect).rect;
    EXPECT_EQ(connect.size(), QSize(85, 25));
    EXPECT_EQ(connect.topLeft(), QPoint(420 - 85 - 8, bottomOf(channels) + 8));
    // Buttons are placed from the right edge: Connect at 420 - 85 - 8 = 327, Abort at 327 - 85 - 8
    // = 234.
    EXPECT_EQ(L.at(C::btnAbort).rect, QRect(connect.x() - 85 - 8, connect.y(), 85, 25));
}

TEST(PellLayout, LargeModePutsPicturesBesideTheInfoList)
{
    const PellLayoutResult L = layoutFor(800, 700, 0, 12, true);
    EXPECT_FALSE(L.at(C::labName).visible);
    EXPECT_TRUE(L.at(C::labTitle).visible);
    EXPECT_EQ(L.at(C::labTitle).rect, QRect(8, 4, 792, 28));
    EXPECT_EQ(L.at(C::labNotes).rect.y(), 4 + 28 + 4);
    const QRect info = L.at(C::lvInfo).rect;
    EXPECT_TRUE(L.at(C::lvInfo).visible);
    EXPECT_EQ(info.width(), 800 - 175 - 16);
    EXPECT_EQ(info.height(), 290);
    const QRect image = L.at(C::Image1).rect;
    // The list is 800 - 175 - 16 = 609 wide, so the picture starts at 8 + 609 + 8 = 625 and ends
    // at the frame's right edge, 800.
    EXPECT_EQ(image, QRect(8 + info.width() + 8, info.y(), 175, 140));
    EXPECT_TRUE(L.at(C::panID).visible);
    EXPECT_EQ(L.at(C::panID).rect, QRect(image.x(), bottomOf(image) + 5, 175, 140));
    EXPECT_FALSE(L.at(C::labStatus).visible);
    // Without a multiplexer the large status line is the frame's only one; no error line.
    EXPECT_TRUE(L.at(C::labLargeCurrentStatus).visible);
    EXPECT_EQ(L.at(C::labLargeCurrentStatus).rect, QRect(8, bottomOf(info) + 8, 792, 25));
    EXPECT_FALSE(L.at(C::labLargeErrorMess).visible);
    // The hidden line must have no height, because the y of the channel panel is still counted
    // from its bottom.
    EXPECT_EQ(L.at(C::labLargeErrorMess).rect.height(), 0);
    const QRect channels = L.at(C::panChannels).rect;
    EXPECT_EQ(channels.y(), bottomOf(L.at(C::labLargeErrorMess).rect) + 8);
    // Room for two rows even without a multiplexer: 110 + 34 + 30 = 174.
    EXPECT_EQ(channels.height(), 110 + 2 * 17 + 30);
    const QRect connect = L.at(C::btnConnect).rect;
    EXPECT_EQ(connect, QRect(800 - 130 - 8, bottomOf(channels) + 8, 130, 40));
    const QRect abort = L.at(C::btnAbort).rect;
    EXPECT_EQ(abort, QRect(connect.x() - 138, connect.y(), 130, 40));
    EXPECT_TRUE(L.at(C::btnReport).visible);
    EXPECT_EQ(L.at(C::btnReport).rect, QRect(abort.x() - 138, connect.y(), 130, 40));
    EXPECT_TRUE(L.at(C::btnPrint).visible);
    // The same step of 138 as between the other buttons: Connect at 662, Abort at 524, Report at
    // 386, Print at 248.
    EXPECT_EQ(L.at(C::btnPrint).rect.x(), abort.x() - 130 - 130 - 16);
    EXPECT_TRUE(L.buttonsEnabled);

    // With a multiplexer the large status lines appear and the print button goes.
    const PellLayoutResult M = layoutFor(800, 800, 4, 12, true);
    EXPECT_TRUE(M.at(C::labLargeCurrentStatus).visible);
    EXPECT_EQ(M.at(C::labLargeCurrentStatus).rect, QRect(8, bottomOf(M.at(C::lvInfo).rect) + 8, 792, 25));
    EXPECT_EQ(M.at(C::labLargeErrorMess).rect.height(), 60);
    EXPECT_EQ(M.at(C::panChannels).rect.y(), bottomOf(M.at(C::labLargeErrorMess).rect) + 8);
    // One row for each of the four channels: 110 + 68 + 30 = 208.
    EXPECT_EQ(M.at(C::panChannels).rect.height(), 110 + 4 * 17 + 30);
    EXPECT_FALSE(M.at(C::btnPrint).visible);
}

TEST(PellLayout, ChannelPanelHeightAndErrorLineByFrameHeight)
{
    struct Case
    {
        int width, height, mux;
        int panel;
        int errorHeight;
    };
    // The 560-pixel frame gets the bare panel. At 600 one row is added, 110 + 17 + 30 = 157, and
    // above 700 two. At 1025 the base grows from 110 to 130, and three channels bring three rows.
    // The error line goes from four lines of 20 pixels to five between 700 and 701.
    const Case cases[] = {
        {420, 560, 0, 110, 80},
        {420, 600, 0, 110 + 17 + 30, 80},
        {420, 700, 1, 110 + 17 + 30, 80},
        {420, 701, 0, 110 + 34 + 30, 100},
        {420, 1025, 0, 130 + 34 + 30, 100},
        {420, 1000, 3, 110 + 3 * 17 + 30, 100},
    };
    for (const Case &c : cases) {
        const PellLayoutResult L = layoutFor(c.width, c.height, c.mux);
        EXPECT_EQ(L.at(C::panChannels).rect.height(), c.panel) << c.height;
        EXPECT_EQ(L.at(C::labErrorMess).rect.height(), c.errorHeight) << c.height;
    }
}

TEST(PellLayout, NarrowFramesPutReportAndPrintBelowConnect)
{
    PellLayoutInput in;
    in.width = 290;
    in.height = 800;
    in.hasPrintOptions = true;
    // Large mode needs 555 pixels, so a narrow frame shows the buttons only in placement.
    const PellLayoutResult L = computePellLayout(in, FixedPellMetrics());
    const QRect connect = L.at(C::btnConnect).rect;
    EXPECT_EQ(L.at(C::btnReport).rect.y(), connect.y() + 32);
    // Report stands one button width and a gap left of Connect, in the second row 32 pixels
    // further down.
    EXPECT_EQ(L.at(C::btnReport).rect.x(), connect.x() - connect.width() - 8);
    EXPECT_EQ(L.at(C::btnPrint).rect.y(), connect.y() + 32);
    EXPECT_EQ(L.at(C::labScriptTime).rect.y(), connect.y() + 32);

    // Beside the buttons when there is room, never left of the frame's margin.
    const PellLayoutResult wide = layoutFor(800, 460);
    // The time is placed from the rectangle of the Report button, so that rectangle has to be
    // computed in the normal mode as well, where the button itself is hidden.
    EXPECT_EQ(wide.at(C::labScriptTime).rect.x(), wide.at(C::btnReport).rect.x() - 30 - 4);
    EXPECT_EQ(layoutFor(200, 460).at(C::labScriptTime).rect.x(), 8);
}

TEST(PellLayout, ButtonsFollowAbortSettingAndRecord)
{
    PellLayoutInput in;
    in.width = 420;
    in.height = 460;
    // Broadcasting and the abort setting must each hide the button alone, so the first is reset
    // before the second is tried.
    in.broadcast = true;
    EXPECT_FALSE(computePellLayout(in, FixedPellMetrics()).at(C::btnAbort).visible);
    in.broadcast = false;
    in.showAbortButton = false;
    EXPECT_FALSE(computePellLayout(in, FixedPellMetrics()).at(C::btnAbort).visible);
    in.showAbortButton = true;
    EXPECT_TRUE(computePellLayout(in, FixedPellMetrics()).at(C::btnAbort).visible);
    // No id is set in this input. The large-mode test passes the id 12 and expects the opposite.
    EXPECT_FALSE(computePellLayout(in, FixedPellMetrics()).buttonsEnabled);
    in.showImages = false;
    in.showChannelOverview = false;
    const PellLayoutResult L = computePellLayout(in, FixedPellMetrics());
    EXPECT_FALSE(L.at(C::Image1).visible);
    // Without pictures their 140 pixels are given up: the status line moves to 8 pixels below the
    // y where the picture would start. In the same way, Connect follows the barcode line directly
    // when the channel panel is gone.
    EXPECT_EQ(L.at(C::labStatus).rect.y(), L.at(C::Image1).rect.y() + 8);
    EXPECT_EQ(L.at(C::btnConnect).rect.y(), bottomOf(L.at(C::labBarcode).rect) + 8);
}

// Text as wide as a real sans-serif font's, where "Disconnecting now" needs about 100 pixels
// at 8 points: wider than half of the 185-pixel frames of 9 to 32 channels.
class WidePellMetrics : public PellMetrics
{
public:
    int lineHeight(int pointSize) const override { return 2 * pointSize; }
    int textWidth(const QString &text, int pointSize) const override
    {
        // Multiplies before dividing, since 3 / 4 alone would be 0 in integers. The 17 characters
        // of the caption named above give 17 * 8 * 3 / 4 = 102 pixels at 8 points.
        return int(text.size()) * pointSize * 3 / 4;
    }
};

TEST(PellLayout, ConnectAndAbortStayInsideEveryFrameWidth)
{
    struct Case
    {
        int width, height;
        bool shared; // the two buttons share the width instead of their measured size
    };
    // 185 x 240: 9 to 32 channels; 309: four channels on a 1280-pixel screen.
    const Case cases[] = {{185, 240, true}, {200, 275, true}, {309, 900, false}, {420, 460, false}};
    // Shared width is what remains after three margins of 8, halved: (185 - 24) / 2 = 80, so
    // Connect starts at 185 - 8 - 80 = 97.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        PellLayoutInput in;
        in.width = c.width;
        in.height = c.height;
        const PellLayoutResult L = computePellLayout(in, WidePellMetrics());
        const QRect connect = L.at(C::btnConnect).rect;
        const QRect abort = L.at(C::btnAbort).rect;
        ASSERT_TRUE(L.at(C::btnAbort).visible);
        EXPECT_GE(abort.x(), 8) << "Abort starts inside the frame";
        EXPECT_LE(abort.x() + abort.width() + 8, connect.x()) << "the two do not overlap";
        EXPECT_EQ(connect.x() + connect.width(), c.width - 8);
        EXPECT_EQ(abort.size(), connect.size());
        // Checked in both directions: a frame not marked as shared must not end up with exactly
        // half the width.
        EXPECT_EQ(connect.width() == (c.width - 24) / 2, c.shared);
    }
}

TEST(PellLayout, LayoutPassKeepsTheNoteLinesAsTheScriptLeftThem)
{
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown);
        PellState s;
        s.SetShowDisplayNotes(shown);
        // The pass reads its input from the state and writes its result back to the same state, so
        // it could overwrite the note setting. Both values are tried, as a pass that forced one of
        // them would succeed with the other.
        layOut(s, 420, 460);
        EXPECT_EQ(s.GetShowDisplayNotes(), shown);
        EXPECT_EQ(s.labNotes2.visible, shown);
        EXPECT_EQ(s.sizeMode(), PellSizeMode::Normal);
    }
}

TEST(PellLayout, FreeColumnsAndLargeLabelWidths)
{
    EXPECT_EQ(pellFreeColumnWidth(500, 240, 4), 256);
    // 200 - 240 - 4 would be negative, so the column falls back to its minimum of 80. The line
    // before has room: 500 - 240 - 4 = 256.
    EXPECT_EQ(pellFreeColumnWidth(200, 240, 4), 80);
    EXPECT_EQ(pellLargeLabelWidth(800, 8, false, false, 130), 792);
    EXPECT_EQ(pellLargeLabelWidth(800, 8, true, true, 130), 792);
    // The 130 pixels and a gap of 12 come off only in this combination of the two flags, leaving
    // 650; with both set or both clear, the label keeps its 792.
    EXPECT_EQ(pellLargeLabelWidth(800, 8, true, false, 130), 800 - 8 - 130 - 12);
}

} // namespace
