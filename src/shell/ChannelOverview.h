#pragma once
// The channel overview without a window: one row per channel in use with the status,
// message and record id of the multiplexer row the channel is working on, refreshed every
// 500 ms while the overview is shown, and the colours the rows are drawn in.

#include <QColor>
#include <QList>
#include <QString>
#include <QTimer>

class Station;

struct OverviewRow
{
    QString channel; // the caption: the channel's index
    QString status;
    QString messages;
    QString id;
};

struct OverviewStyle
{
    QColor background; // invalid: the window colour
    QColor text;       // invalid: the list's text colour
};

class ChannelOverview
{
public:
    static constexpr int RefreshMs = 500;
    // The designed widths of the columns Channel, Status, Messages and ID.
    static constexpr int ChannelWidth = 80, StatusWidth = 150, MessagesWidth = 100, IdWidth = 80;

    explicit ChannelOverview(Station &station);

    // actShowOverviewExecute: flips the overview on or off; the timer runs exactly while
    // it is on.
    void actShowOverviewExecute();
    bool checked() const { return m_checked; }

    // timerOverviewTimer: the rows brought up to date. False (nothing done) while the
    // overview is off or a close is pending.
    bool timerOverviewTimer();
    const QList<OverviewRow> &rows() const { return m_rows; }

    // Row colours: even rows light grey, a disabled channel grey, and the whole row white
    // on green, red or blue for a pass, a failure or a unit in progress.
    static OverviewStyle rowStyle(int row, const QString &status);
    // The Messages column takes what the other columns leave of the list's client width.
    static int messagesColumnWidth(int clientWidth);

    QTimer timerOverview;

private:
    Station &m_station;
    QList<OverviewRow> m_rows;
    bool m_checked = false;
};
