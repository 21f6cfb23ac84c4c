#include "shell/DisplayRefresh.h"

#include "platform/Clock.h"
#include "shell/PellFrame.h"
#include "shell/Startup.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScopeGuard>

#include <algorithm>

DisplayRefresh::DisplayRefresh()
{
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        try {
            timerDue();
        } catch (const std::exception &e) {
            qCWarning(lcShell).noquote() << "display refresh:" << e.what();
        }
    });
}

void DisplayRefresh::frameChanged(TPell *frame)
{
    if (std::find(m_frames.begin(), m_frames.end(), frame) == m_frames.end())
        m_frames.push_back(frame);
    arm();
}

void DisplayRefresh::windowChanged()
{
    m_window = true;
    arm();
}

void DisplayRefresh::forget(TPell *frame)
{
    m_frames.erase(std::remove(m_frames.begin(), m_frames.end(), frame), m_frames.end());
}

void DisplayRefresh::arm()
{
    // Inside a tick the link's next wait usually comes first; the timer only catches a
    // stretch without one.
    const int delay = tickRunning && tickRunning() ? DelayInTickMs : 0;
    if (!m_timer.isActive() || m_timer.remainingTime() > delay)
        m_timer.start(delay);
}

void DisplayRefresh::replyAwaited()
{
    const qint64 now = Clock::nowMs();
    m_lastAwaitMs = now;
    if (!pending())
        return;
    if (m_lastAwaitedFlushMs != 0 && now - m_lastAwaitedFlushMs < AwaitGapMs)
        return;
    m_lastAwaitedFlushMs = now;
    flush();
    // Paint now, while the request is on the wire.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

void DisplayRefresh::timerDue()
{
    // Flushed from an event pass between a reply and the next request, the changes would
    // hold that request up; while waits come, the next one shows them.
    const qint64 sinceWait = Clock::nowMs() - m_lastAwaitMs;
    if (tickRunning && tickRunning() && m_lastAwaitMs != 0 && sinceWait < DelayInTickMs) {
        m_timer.start(int(DelayInTickMs - sinceWait));
        return;
    }
    flush();
}

void DisplayRefresh::flush()
{
    // A refresh that changes a frame again (a relayout) is shown by the next flush.
    if (m_flushing)
        return;
    m_flushing = true;
    const auto done = qScopeGuard([this] {
        m_flushing = false;
        if (pending())
            arm();
    });
    m_timer.stop();
    std::vector<TPell *> frames;
    frames.swap(m_frames);
    const bool window = m_window;
    m_window = false;
    for (TPell *frame : frames)
        frame->refreshIfStale();
    if (window && refreshWindow)
        refreshWindow();
}
