#pragma once
// The program's sense of time: a 64-bit monotonic millisecond clock that tests can
// replace, and waits that keep the event loop alive.

#include <QtGlobal>

class ClockSource
{
public:
    virtual ~ClockSource() = default;
    virtual qint64 nowMs() const = 0;
    // Blocks the caller for ms milliseconds without pumping events.
    virtual void sleepMs(qint64 ms) = 0;
};

// A clock that only moves when told to; sleeping advances it at once.
class FakeClock : public ClockSource
{
public:
    explicit FakeClock(qint64 start = 1'000'000) : m_now(start) {}
    qint64 nowMs() const override { return m_now; }
    void sleepMs(qint64 ms) override { if (ms > 0) m_now += ms; }
    void advance(qint64 ms) { m_now += ms; }
    void set(qint64 now) { m_now = now; }

private:
    qint64 m_now;
};

namespace Clock {

qint64 nowMs();
void sleepMs(qint64 ms);

// Installs another source (nullptr restores the system's monotonic clock). The caller
// keeps ownership.
void setSource(ClockSource *source);
ClockSource *source();

// Runs pending events once without waiting for new ones.
void pumpEvents();

// Waits ms milliseconds while pumping events. Under a fake clock it advances the clock
// and pumps once.
void waitPumping(qint64 ms);
// The same on a given source (the system's clock waits; any other is advanced).
void waitPumping(ClockSource &source, qint64 ms);

// Installs a source for the lifetime of the object.
class ScopedSource
{
public:
    explicit ScopedSource(ClockSource *s) : m_previous(source()) { setSource(s); }
    ~ScopedSource() { setSource(m_previous); }
    ScopedSource(const ScopedSource &) = delete;
    ScopedSource &operator=(const ScopedSource &) = delete;

private:
    ClockSource *m_previous;
};

} // namespace Clock
