#pragma once
// The host's share of every exchange, seen from the programmers' end of the line: the time
// from the last byte of a reply to the first byte of the PC's next transmission. On a
// line paced to its baud rate everything else in an exchange is wire time, so this gap is
// what a station loses per exchange, 32 times a tick.
//
// A gap at or above the idle threshold is the PC having nothing to ask (between main
// timer ticks, or in a deliberate pause): it is counted apart and ends a burst. A burst is
// the run of exchanges between idle gaps (one main timer tick when the ticks are further
// apart than the threshold); its wall time set against the bytes it carried gives the
// line's efficiency.
//
// The meter reads no clock: the bus hands it the times of what it saw, so that tests can
// drive it on a clock of their own. Gaps go into fixed bins (1 us wide below 1 ms, 1 %
// of the value above), so a simulator that runs for days keeps a constant size.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

class HostGapMeter
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::nanoseconds;

    static constexpr Duration DefaultIdle = std::chrono::milliseconds(50);

    HostGapMeter();

    // Gaps at or above this length are idle time, not host time per exchange.
    void setIdleThreshold(Duration idle);

    // Bytes from the PC, read at the given time.
    void hostBytes(TimePoint at, std::int64_t count);
    // The last byte of a reply of count bytes left at the given time.
    void replyEnded(TimePoint at, std::int64_t count);

    void reset();

    struct Summary
    {
        std::int64_t count = 0;  // host gaps measured
        double medianMs = 0.0;
        double p95Ms = 0.0;
        double maxMs = 0.0;
        std::int64_t idle = 0;   // idle gaps left out
        std::int64_t bursts = 0; // runs of exchanges between idle gaps, the current one included
        Duration burstTime{0};   // their wall time: first byte from the PC to the last byte
        std::int64_t burstBytes = 0; // bytes on the line in either direction within them
        // When the PC began the first request that was answered.
        std::optional<TimePoint> firstExchange;
    };
    Summary summary() const;

    // Wire time of the bursts' bytes at a baud rate (ten bit times a byte) over their wall
    // time; 0 without bursts.
    static double wireEfficiency(const Summary &summary, std::int32_t baud);

    // The bin a gap falls in and the smallest gap of a bin (exposed for the tests).
    static int binOf(Duration gap);
    static Duration binFloor(int bin);

private:
    void closeBurst();
    // Bytes on the line at a time: a burst opens with the first of them.
    void addToBurst(TimePoint at, std::int64_t count);
    double quantileMs(double q) const;

    mutable std::mutex m_mutex;
    Duration m_idle = DefaultIdle;
    std::vector<std::int64_t> m_bins;
    std::int64_t m_count = 0;
    Duration m_max{0};
    std::int64_t m_idleCount = 0;

    std::optional<TimePoint> m_replyEnd; // last reply not yet followed by the PC
    std::optional<TimePoint> m_lastHostBytes;
    std::optional<TimePoint> m_firstExchange;
    bool m_inBurst = false;
    TimePoint m_burstStart{};
    TimePoint m_burstEnd{};
    std::int64_t m_burstBytes = 0;
    std::int64_t m_closedBursts = 0;
    Duration m_closedBurstTime{0};
    std::int64_t m_closedBurstBytes = 0;
};
