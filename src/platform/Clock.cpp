#include "platform/Clock.h"

#include "platform/EventWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace {

class SystemClock : public ClockSource
{
public:
    SystemClock() { m_timer.start(); }
    // Offset so that "0" never looks like a valid time stamp to callers that use 0 as unset.
    qint64 nowMs() const override { return m_timer.elapsed() + 1'000'000; }
    void sleepMs(qint64 ms) override { if (ms > 0) QThread::msleep(static_cast<unsigned long>(ms)); }

private:
    QElapsedTimer m_timer;
};

SystemClock &systemClock()
{
    static SystemClock clock;
    return clock;
}

ClockSource *g_source = nullptr;

} // namespace

namespace Clock {

ClockSource *source() { return g_source ? g_source : &systemClock(); }
void setSource(ClockSource *s) { g_source = s; }
qint64 nowMs() { return source()->nowMs(); }
void sleepMs(qint64 ms) { source()->sleepMs(ms); }

void pumpEvents()
{
    if (!QCoreApplication::instance())
        return;
    // Whatever runs now runs in the middle of the caller: the handlers that must not are put off.
    const EventWait::Scope wait;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void waitPumping(qint64 ms)
{
    waitPumping(*source(), ms);
}

void waitPumping(ClockSource &clock, qint64 ms)
{
    if (&clock != &systemClock()) {
        clock.sleepMs(ms);
        pumpEvents();
        return;
    }
    const qint64 deadline = clock.nowMs() + ms;
    do {
        pumpEvents();
        const qint64 left = deadline - clock.nowMs();
        if (left <= 0)
            break;
        QThread::msleep(static_cast<unsigned long>(qMin<qint64>(left, 5)));
    } while (clock.nowMs() < deadline);
}

} // namespace Clock
