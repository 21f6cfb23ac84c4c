#pragma once
// Where the channel frame puts its controls: one of three size modes picked from the
// frame's size, then a place, size and visibility for every control. A pure function of
// its input, so that it can be checked without a window; the widget applies the result.

#include "engine/PellState.h"

#include <QRect>
#include <QString>

#include <array>

enum class PellLayoutControl {
    labName,
    labTitle,
    labNotes,
    labNotes2,
    lvInfo,
    Image1,
    Image2,
    panID,
    labStatus,
    labCurrentStatus,
    labErrorMess,
    labBarcode,
    labLargeCurrentStatus,
    labLargeErrorMess,
    panChannels,
    panChannelsTop,
    btnConnect,
    btnAbort,
    btnReport,
    btnPrint,
    labScriptTime,
    labScript,
    labVersion,
    Count
};

// Text measures in the frame's font at a point size.
class PellMetrics
{
public:
    virtual ~PellMetrics() = default;
    virtual int lineHeight(int pointSize) const = 0;
    virtual int textWidth(const QString &text, int pointSize) const = 0;
};

struct PellLayoutInput
{
    int width = 185;
    int height = 275;
    int muxCount = 0;
    int id = -1;
    bool showImages = true;
    bool showChannelOverview = true;
    bool showAbortButton = true;
    bool broadcast = false;       // DoBroadcastIfPossible
    bool hasPrintOptions = false; // DefaultPrintOptions is not empty
    int channelRowHeight = 17;    // height of the multiplexer list's first row

    static PellLayoutInput fromState(const PellState &state, int width, int height,
                                     int channelRowHeight);
};

struct PellPlacement
{
    QRect rect;
    bool visible = true;
};

struct PellLayoutResult
{
    PellSizeMode mode = PellSizeMode::Normal;
    int width = 0;
    int height = 0;
    int frameFontSize = 10;
    int titleFontSize = 12;  // labTitle and labNotes
    int notes2FontSize = 10;
    int barcodeFontSize = 16;
    // Column widths the layout sets; -1 keeps the list's present width.
    int infoParameterWidth = -1;
    int channelsChannelWidth = -1;
    int channelsStatusWidth = -1;
    int channelsIdWidth = -1;
    // Abort, Report and Print are enabled by a layout pass while a record is open.
    bool buttonsEnabled = false;
    std::array<PellPlacement, size_t(PellLayoutControl::Count)> controls{};

    const PellPlacement &at(PellLayoutControl c) const { return controls[size_t(c)]; }
    PellPlacement &at(PellLayoutControl c) { return controls[size_t(c)]; }
};

PellSizeMode pellSizeMode(int width, int height, int muxCount);
PellLayoutResult computePellLayout(const PellLayoutInput &in, const PellMetrics &metrics);

// Width of a list's free column: the client width less the other columns and one pixel a
// column, at least 80.
int pellFreeColumnWidth(int clientWidth, int otherColumnsWidth, int columnCount);

// Width of the large-mode status and error lines after a connection-state change.
int pellLargeLabelWidth(int frameWidth, int labelLeft, bool connectVisible,
                        bool channelsVisible, int connectWidth);
