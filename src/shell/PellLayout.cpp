/*
 * Turns a frame's size, a few state flags and font measurements into a rectangle and a visibility
 * flag per control, without touching a widget. The input is first copied out of the state, the
 * size mode is chosen from width, height and channel count, and the controls are then placed from
 * top to bottom. Each position builds on rectangles set earlier, hidden controls included, so the
 * order of the steps matters. Two small helpers at the end work out widths from values the caller
 * supplies.
 */
#include "shell/PellLayout.h"

#include <algorithm>

namespace {

using C = PellLayoutControl;

struct ModeFonts
{
    int frame, title, titleHeight, notes2, notes2Height, barcode;
};

// Only Large looks at the width, with the same 740 limit that picks the column widths in
// computePellLayout. Normal leaves the switch and takes the final return.
ModeFonts fontsFor(PellSizeMode mode, int width)
{
    switch (mode) {
    case PellSizeMode::Large:
        return width >= 740 ? ModeFonts{12, 14, 28, 12, 24, 18} : ModeFonts{10, 12, 28, 10, 24, 14};
    case PellSizeMode::Tiny:
        return ModeFonts{8, 10, 18, 8, 16, 8};
    case PellSizeMode::Normal:
        break;
    }
    return ModeFonts{10, 12, 24, 10, 18, 16};
}

// QRect's own bottom() and right() give the last pixel inside, one less than these. With y 8 and
// height 20 this returns 28, so an added gap is the exact number of free pixels.
int bottom(const QRect &r) { return r.y() + r.height(); }
int right(const QRect &r) { return r.x() + r.width(); }

} // namespace

PellLayoutInput PellLayoutInput::fromState(const PellState &state, int width, int height,
                                           int channelRowHeight)
{
    PellLayoutInput in;
    in.width = width;
    in.height = height;
    in.muxCount = state.GetMUXCount();
    in.id = state.GetId();
    in.showImages = state.ShowImages;
    in.showChannelOverview = state.ShowChannelOverview;
    in.showAbortButton = state.ShowAbortButton;
    in.broadcast = state.DoBroadcastIfPossible;
    // Only whether options exist matters here; their content plays no part in the layout.
    in.hasPrintOptions = !state.GetDefaultPrintOptions().isEmpty();
    in.channelRowHeight = channelRowHeight;
    return in;
}

// Large is tested first and needs both dimensions; Tiny needs just one to be short. A 600 x 600
// frame is Large without channels but Normal with four, and 600 x 250 is Tiny despite its width.
PellSizeMode pellSizeMode(int width, int height, int muxCount)
{
    const int heightLimit = muxCount < 1 ? 550 : 700;
    if (width >= 555 && height >= heightLimit)
        return PellSizeMode::Large;
    if (width < 370 || height < 300)
        return PellSizeMode::Tiny;
    return PellSizeMode::Normal;
}

PellLayoutResult computePellLayout(const PellLayoutInput &in, const PellMetrics &metrics)
{
    PellLayoutResult out;
    const int W = in.width;
    const int H = in.height;
    out.width = W;
    out.height = H;
    out.mode = pellSizeMode(W, H, in.muxCount);
    const bool large = out.mode == PellSizeMode::Large;

    const ModeFonts fonts = fontsFor(out.mode, W);
    out.frameFontSize = fonts.frame;
    out.titleFontSize = fonts.title;
    out.notes2FontSize = fonts.notes2;
    out.barcodeFontSize = fonts.barcode;
    // A width not assigned in the branch taken keeps the default of PellLayoutResult.
    if (large && W >= 740) {
        out.channelsChannelWidth = 80;
        out.channelsStatusWidth = 120;
        out.channelsIdWidth = 80;
    } else if (large) {
        out.infoParameterWidth = 130;
        out.channelsStatusWidth = 120;
        out.channelsIdWidth = 80;
    } else {
        out.channelsChannelWidth = 60;
        out.channelsStatusWidth = 100;
        out.channelsIdWidth = 40;
    }
    const int line = std::max(metrics.lineHeight(fonts.frame), 10);

    auto &name = out.at(C::labName);
    name.visible = !large;
    name.rect = QRect(8, 8, W - 16, line);

    auto &title = out.at(C::labTitle);
    title.visible = large;
    title.rect = QRect(8, 4, W - 8, fonts.titleHeight);

    auto &notes = out.at(C::labNotes);
    notes.visible = true;
    notes.rect = QRect(8, bottom(title.visible ? title.rect : name.rect) + 4, W - 16, fonts.titleHeight);

    auto &notes2 = out.at(C::labNotes2);
    notes2.visible = true;
    notes2.rect = QRect(8, bottom(notes.rect) + 2, W - 16, fonts.notes2Height);

    auto &info = out.at(C::lvInfo);
    info.visible = large;
    // Computed in the smaller modes too, because its top places the pictures. In Large the 175
    // leaves room for them: at W 800 the list spans 8 to 617 and the picture 625 to 800.
    info.rect = QRect(8, notes.visible ? bottom(notes2.rect) + 8 : notes.rect.y() + 8, W - 175 - 16, 290);

    auto &image1 = out.at(C::Image1);
    image1.visible = in.showImages;
    image1.rect = QRect(large ? right(info.rect) + 8 : 5, info.rect.y(), 175, 140);
    // Both pictures share one rectangle and one visibility flag, so this copy must follow the last
    // change to image1.
    out.at(C::Image2) = image1;

    auto &pan = out.at(C::panID);
    pan.visible = large;
    pan.rect = QRect(image1.rect.x(), image1.visible ? bottom(image1.rect) + 5 : image1.rect.y() + 5,
                     image1.rect.width(), image1.rect.height());

    auto &status = out.at(C::labStatus);
    status.visible = !large;
    status.rect = QRect(8, image1.visible ? bottom(image1.rect) + 8 : image1.rect.y() + 8, 50,
                        std::max(metrics.lineHeight(fonts.frame), 26));

    auto &current = out.at(C::labCurrentStatus);
    current.visible = !large;
    const int currentLeft = 8 + std::max(metrics.textWidth(QStringLiteral("Status"), fonts.frame), 30) + 8;
    current.rect = QRect(currentLeft, status.rect.y(), W - currentLeft - 8, 2 * line);

    auto &error = out.at(C::labErrorMess);
    error.visible = !large;
    error.rect = QRect(8, bottom(current.rect) + 4, W - 16, H > 700 ? 100 : 4 * line);

    auto &barcode = out.at(C::labBarcode);
    barcode.visible = !large;
    barcode.rect = QRect(8, bottom(error.rect) + 8, W - 16,
                         std::max(metrics.lineHeight(fonts.barcode), 10));

    // The status line shows in large mode without a multiplexer too: there the frame has no
    // other status line (the smaller modes' labCurrentStatus is hidden).
    auto &largeStatus = out.at(C::labLargeCurrentStatus);
    largeStatus.visible = large;
    largeStatus.rect = QRect(8, bottom(info.rect) + 8, W - 8, largeStatus.visible ? 25 : 0);

    auto &largeError = out.at(C::labLargeErrorMess);
    largeError.visible = large && in.muxCount > 0;
    // Without channels the height is zero, yet the 4 pixel gap remains. If the status line ends at
    // 421, the channel panel starts at 433, or at 493 with channels.
    largeError.rect = QRect(8, bottom(largeStatus.rect) + 4, W - 8, in.muxCount < 1 ? 0 : 60);

    auto &channels = out.at(C::panChannels);
    auto &channelsTop = out.at(C::panChannelsTop);
    channels.visible = in.showChannelOverview;
    channelsTop.visible = in.muxCount > 0;
    const int header = H <= 1024 ? 110 : 130;
    const int r = in.channelRowHeight;
    // With channels, each gets a row: four rows of 20 under a 110 header give 110 + 80 + 30 = 220.
    // Without them the frame height decides: two rows from 700, one above 570, otherwise just the
    // header.
    int channelsHeight = header;
    if (in.muxCount > 0)
        channelsHeight = header + in.muxCount * r + 30;
    else if (H >= 700)
        channelsHeight = header + 2 * r + 30;
    else if (H > 570)
        channelsHeight = header + r + 30;
    const int channelsTopY = large ? bottom(largeError.rect) + (largeStatus.visible ? 8 : 0)
                                   : barcode.rect.y() + 8;
    channels.rect = QRect(8, channelsTopY, W - 16, channelsHeight);
    channelsTop.rect = QRect(0, 0, W - 16, header);

    auto &connect = out.at(C::btnConnect);
    QSize connectSize(130, 40);
    // Measured on a fixed text, so the button keeps its size whatever caption it shows.
    if (!large)
        connectSize = QSize(std::max(metrics.textWidth(QStringLiteral("Disconnecting now"), fonts.frame), 80),
                            std::max(metrics.lineHeight(fonts.frame), 25));
    int connectTop;
    if (channels.visible)
        connectTop = bottom(channels.rect) + 8;
    else if (large)
        connectTop = bottom(info.rect) + 8;
    else
        connectTop = bottom(barcode.rect) + 8;
    auto &abort = out.at(C::btnAbort);
    abort.visible = in.showAbortButton && !in.broadcast;
    // Two buttons side by side must stay inside the frame: a narrow frame (many channels)
    // shares its width between them instead of pushing Abort past the left edge.
    if (!large && abort.visible && 2 * connectSize.width() + 24 > W)
        connectSize.setWidth(std::max((W - 24) / 2, 0));
    connect.rect = QRect(QPoint(W - connectSize.width() - 8, connectTop), connectSize);
    connect.visible = false; // the connection state decides; the layout only places it

    // Must follow the narrowing above, so that the other buttons take over the reduced width.
    const QSize buttonSize = large ? QSize(130, 40) : connectSize;
    abort.rect = QRect(QPoint(connect.rect.x() - connect.rect.width() - 8, connectTop), buttonSize);

    auto &report = out.at(C::btnReport);
    report.visible = large;
    auto &print = out.at(C::btnPrint);
    print.visible = large && in.muxCount == 0 && in.hasPrintOptions;
    // Report is visible only in Large, which is never this narrow, but its rectangle still
    // positions the script time, script and version labels. Below 300 they therefore sit 32 pixels
    // under the top of Connect.
    if (W >= 300) {
        report.rect = QRect(QPoint(abort.rect.x() - abort.rect.width() - 8, connectTop), buttonSize);
        print.rect = QRect(QPoint(abort.rect.x() - abort.rect.width() - report.rect.width() - 16, connectTop),
                           buttonSize);
    } else {
        report.rect = QRect(QPoint(connect.rect.x() - connect.rect.width() - 8, connectTop + 32), buttonSize);
        print.rect = QRect(QPoint(connect.rect.x() - connect.rect.width() - report.rect.width() - 16,
                                  connectTop + 32),
                           buttonSize);
    }
    out.buttonsEnabled = in.id > 0;

    auto &time = out.at(C::labScriptTime);
    const int timeWidth = std::max(metrics.textWidth(QStringLiteral("00:00 "), fonts.frame), 15);
    // Kept inside the frame: with wide fonts the buttons can push it past the left edge.
    time.rect = QRect(std::max(report.rect.x() - timeWidth - 4, 8), report.rect.y(), timeWidth, line);
    time.visible = false; // the script time setter decides

    auto &script = out.at(C::labScript);
    script.visible = false;
    script.rect = QRect(8, report.rect.y(), std::max(W - 16, 0), 20);

    auto &version = out.at(C::labVersion);
    version.visible = false;
    // The label starts at a fixed 300, so its width is zero in frames up to 308 wide.
    version.rect = QRect(300, report.rect.y(), std::max(W - 308, 0), line);
    return out;
}

// The free column takes what the others leave, less one pixel per column, but at least 80. A
// client width of 300 with 180 used and 4 columns gives 116; at 200 the minimum applies and the
// columns together exceed the client width.
int pellFreeColumnWidth(int clientWidth, int otherColumnsWidth, int columnCount)
{
    return std::max(clientWidth - otherColumnsWidth - columnCount, 80);
}

// With the channel panel hidden, Connect moves up to the row of the large status label, so the
// label must end before it. At frame width 800, left 8 and button width 130 the label gets 650 and
// ends at 658, 4 pixels before the button at 662.
int pellLargeLabelWidth(int frameWidth, int labelLeft, bool connectVisible, bool channelsVisible,
                        int connectWidth)
{
    if (!connectVisible || channelsVisible)
        return frameWidth - labelLeft;
    return frameWidth - labelLeft - connectWidth - 12;
}
