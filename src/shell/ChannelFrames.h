#pragma once
// The 32 channel frames of the main window: created once, then sized, placed and filled
// on every configuration load. The size and place of each frame come from a pure
// function of the channel count and the room there is, so tests can check the layout
// without a window.

#include <QPoint>
#include <QString>

#include <array>
#include <functional>

class Configuration;
class QWidget;
class TPell;

struct FrameLayout
{
    int width = 185;
    int height = 400;
    bool showImages = true;
    bool showChannelOverview = true;
    int perRow = 1;
    bool fillClient = false; // one channel: the frame fills the channel area
};

// availableWidth: the screen width, or the window's maximum width when one is set (> 0),
// less 4; availableHeight: the channel area's height less 4. Divisions truncate.
FrameLayout computeFrameLayout(int channelCount, int screenWidth, int maxWidthConstraint,
                               int clientHeight);
QPoint framePosition(int index, const FrameLayout &layout);

// What every visible frame takes from the load besides its own section.
struct FrameSettings
{
    int channelCount = 1;
    int comPort = 1;
    bool broadcast = false;
    bool sendBarcodeCommand = false;
    bool showAbortButton = true;
    QString connectString = QStringLiteral("Connect");
    QString disconnectString = QStringLiteral("Disconnect");
    QString disconnectingString = QStringLiteral("Disconnecting");
    // Each channel's multiplexer count as stored at the last shut-down.
    std::array<int, 32> muxCounts{};
};

class ChannelFrames
{
public:
    static constexpr int Count = 32;

    // The frames are created on the first apply, as children of area.
    explicit ChannelFrames(QWidget *area) : m_area(area) {}

    bool created() const { return m_frames[0] != nullptr; }
    TPell *frame(int i) const { return m_frames[size_t(i)]; }

    // Creates the 32 frames (named "TPell" + i) once.
    void create();
    // Sizes and places all 32; shows the first settings.channelCount (enabled by their
    // "Enabled" key) and hides the others, which keep their run state. The run states
    // themselves are filled by the configuration load.
    void apply(const Configuration &config, const FrameSettings &settings, const FrameLayout &layout);

    // Called once for each frame when it is created, to bind its events.
    std::function<void(TPell *frame, int channel)> onCreated;

private:
    QWidget *m_area;
    std::array<TPell *, Count> m_frames{};
};
