/*
 * Keeps a list of overview rows current by polling the channel frames. Switching the overview on
 * starts the timer, and timerOverviewTimer() copies each frame's state into its row. The class
 * does not connect the timer itself, so its owner must route the timeout there. The static
 * functions supply colours and a column width without touching the rows.
 */
#include "shell/ChannelOverview.h"

#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "shell/Startup.h"

#include <algorithm>

namespace {

// The columns of a frame's multiplexer list after its caption.
constexpr int kStatus = 0, kMessages = 1, kId = 2;

const QColor kLightGrey(240, 240, 240);
// The class library's green, red and blue.
const QColor kGreen(0, 128, 0), kRed(255, 0, 0), kBlue(0, 0, 255);

} // namespace

ChannelOverview::ChannelOverview(Station &station) : m_station(station)
{
    timerOverview.setInterval(RefreshMs);
}

// Switching on does not refresh at once: the first timeout comes one interval later. Switching off
// keeps the last rows.
void ChannelOverview::actShowOverviewExecute()
{
    m_checked = !m_checked;
    if (m_checked)
        timerOverview.start();
    else
        timerOverview.stop();
}

bool ChannelOverview::timerOverviewTimer()
{
    const TBrixScript &s = m_station.Script();
    if (!m_checked || s.CloseRequested)
        return false;
    const int count = std::clamp(m_station.ChannelCount, 0, int(TBrixScript::MaxChannels));
    // Rebuilt when the channel count changes; otherwise the rows are updated in place and keep
    // their captions.
    if (m_rows.size() != count) {
        m_rows.clear();
        for (int i = 0; i < count; ++i)
            m_rows.append({QString::number(i), {}, {}, {}});
    }
    for (int i = 0; i < count; ++i) {
        if (!s.ChannelFrames[size_t(i)])
            continue;
        const PellState &f = s.frame(i);
        // Without a multiplexer the data is in row 0. A negative current channel also falls back
        // to row 0.
        const int row = f.GetMUXCount() > 0 ? std::max(f.GetCurrentMUXChannel(), 0) : 0;
        const PellListRow *item = f.GetMUXListItem(row);
        QString status = item ? item->value(kStatus) : QString();
        QString messages = item ? item->value(kMessages) : QString();
        const QString id = item ? item->value(kId) : QString();
        // The frame's status caption stands in when the row has nothing to say, or when it still
        // reads PASS although the last communication failed. A FAIL with an empty message stays
        // empty.
        if ((status.isEmpty() && messages.isEmpty()) || (status == QLatin1String("PASS") && !f.LastCommsOK))
            messages = f.GetCurrentStatusCaption();
        m_rows[i].status = status;
        m_rows[i].messages = messages;
        m_rows[i].id = id;
    }
    return true;
}

OverviewStyle ChannelOverview::rowStyle(int row, const QString &status)
{
    OverviewStyle style;
    if (row % 2 == 0 || status == QLatin1String("DISABLED"))
        style.background = kLightGrey;
    // These replace the whole style, so a passed unit on row 0 is green, not grey. The comparison
    // is exact, including case.
    if (status == QLatin1String("PASS"))
        style = {kGreen, QColor(Qt::white)};
    else if (status == QLatin1String("FAIL"))
        style = {kRed, QColor(Qt::white)};
    else if (status == QLatin1String("IN PROGRESS"))
        style = {kBlue, QColor(Qt::white)};
    return style;
}

int ChannelOverview::messagesColumnWidth(int clientWidth)
{
    constexpr int columns = 4;
    // One pixel is taken off per column. A client width of 600 leaves 600 - 80 - 150 - 80 - 4 =
    // 286; at 300 the result would be -14, so the minimum of 80 applies.
    return std::max(80, clientWidth - ChannelWidth - StatusWidth - IdWidth - columns);
}
