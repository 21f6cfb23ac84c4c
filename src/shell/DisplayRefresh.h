#pragma once
// What the station changed on screen, shown in one go.
//
// The engine writes a channel's state many times an exchange (status codes, captions, the
// updating mark, the line being run). Redrawing the frame at each write put milliseconds
// of widget work between the end of one reply and the next request, 32 times a tick. The
// main window therefore gathers the changes here and shows them:
//   - while the link waits for a reply (the request is on the wire: the time is free),
//     at most once every AwaitGapMs, painted there and then: a repaint left to the next
//     event pass would land between the reply and the next request, which on a line that
//     hands replies over whole (a USB adapter) is the host's time, not the line's,
//   - at the end of every main-timer tick,
//   - and, for changes made while nothing talks to the programmers (the operator's
//     clicks, the flash timer, a script line that waits for the operator or the
//     database), from a timer: at once outside a tick, within DelayInTickMs inside one,
//     and there only when no reply wait came for that long (the waits show them).
// Every change is shown; only repeated changes of one frame between two showings are
// shown once.

#include <QTimer>

#include <functional>
#include <vector>

class TPell;

class DisplayRefresh
{
public:
    static constexpr int DelayInTickMs = 50;
    // Reply waits come every few milliseconds; showing the frames at each one cost the
    // host more than the operator can see. Faster than this, a change waits for the next
    // reply wait, the timer or the tick end.
    static constexpr int AwaitGapMs = 40;

    DisplayRefresh();
    DisplayRefresh(const DisplayRefresh &) = delete;
    DisplayRefresh &operator=(const DisplayRefresh &) = delete;

    // The window's own refresh (status bar, actions, batch panel).
    std::function<void()> refreshWindow;
    // True while the main timer's tick runs.
    std::function<bool()> tickRunning;

    // A frame's state changed; TPell calls it through its refresh scheduler.
    void frameChanged(TPell *frame);
    // The window's panels or actions changed.
    void windowChanged();
    // Shows every change gathered so far.
    void flush();
    // The link waits for a reply: shows and paints the changes unless a wait showed them
    // just now.
    void replyAwaited();
    // The timer ran out: shows the changes, or inside a tick where reply waits come, leaves
    // them to the next wait.
    void timerDue();
    bool pending() const { return m_window || !m_frames.empty(); }
    // Forgets a frame (it goes away).
    void forget(TPell *frame);

private:
    void arm();

    QTimer m_timer;
    std::vector<TPell *> m_frames;
    bool m_window = false;
    bool m_flushing = false;
    qint64 m_lastAwaitedFlushMs = 0;
    qint64 m_lastAwaitMs = 0;
};
