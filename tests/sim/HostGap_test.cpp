// The host-gap meter on a clock of the test's own: every time is made up, none is waited for.

#include "HostGap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Duration = HostGapMeter::Duration;

// A line seen from the programmers' end; the clock only moves when the test says so.
class FakeLine
{
public:
    HostGapMeter meter;

    // The PC sends a request of `in` bytes `gap` after the last thing on the line; the
    // reply of `out` bytes ends `turn` later.
    void exchange(Duration gap, std::int64_t in = 9, std::int64_t out = 13, Duration turn = 5ms)
    {
        now += gap;
        meter.hostBytes(now, in);
        now += turn;
        meter.replyEnded(now, out);
    }
    void broadcast(Duration gap, std::int64_t in = 9)
    {
        now += gap;
        meter.hostBytes(now, in);
    }

    HostGapMeter::TimePoint now{std::chrono::seconds(1000)};
};

TEST(HostGap, MedianAndP95OfTheGapsBetweenReplyAndNextRequest)
{
    struct Case
    {
        const char *name;
        std::vector<Duration> gaps; // after the first exchange, which has no gap before it
        double median;
        double p95;
    };
    const auto quickThenSlow = [](int quick, int slow) {
        std::vector<Duration> gaps(std::size_t(quick), 100us);
        gaps.insert(gaps.end(), std::size_t(slow), 2ms);
        return gaps;
    };
    const std::vector<Case> cases = {
        {"one gap", {300us}, 0.3005, 0.3005},
        {"nineteen quick, one slow", quickThenSlow(19, 1), 0.1005, 0.1005},
        {"eighteen quick, two slow", quickThenSlow(18, 2), 0.1005, 2.0},
        {"above a millisecond within 1 %", {2300us, 2300us, 2300us}, 2.3, 2.3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeLine line;
        line.exchange(0us);
        for (Duration gap : c.gaps)
            line.exchange(gap);
        const auto s = line.meter.summary();
        EXPECT_EQ(s.count, std::int64_t(c.gaps.size()));
        EXPECT_NEAR(s.medianMs, c.median, c.median * 0.01);
        EXPECT_NEAR(s.p95Ms, c.p95, c.p95 * 0.01);
        EXPECT_EQ(s.idle, 0);
        EXPECT_EQ(s.bursts, 1);
    }
}

TEST(HostGap, IdleGapsAreLeftOutAndSplitTheLineIntoBursts)
{
    FakeLine line;
    line.meter.setIdleThreshold(50ms);
    // Two ticks of two exchanges, 333 ms apart; each exchange 5 ms of wire.
    line.exchange(0us);
    line.exchange(1ms);
    line.exchange(333ms);
    line.exchange(1ms);
    const auto s = line.meter.summary();
    EXPECT_EQ(s.count, 2);
    EXPECT_NEAR(s.medianMs, 1.0, 0.01);
    EXPECT_EQ(s.idle, 1);
    EXPECT_EQ(s.bursts, 2);
    EXPECT_EQ(s.burstTime, 2 * (5ms + 1ms + 5ms));
    EXPECT_EQ(s.burstBytes, 4 * (9 + 13));
    // 22 bytes are 5.729 ms at 38400 baud: twice that in 11 ms of each burst.
    EXPECT_NEAR(HostGapMeter::wireEfficiency(s, 38400), 2 * 22 * 10.0 / 38400 / 0.011, 1e-9);
    EXPECT_EQ(HostGapMeter::wireEfficiency(s, 0), 0.0);
    EXPECT_EQ(HostGapMeter::wireEfficiency(HostGapMeter::Summary{}, 38400), 0.0);
}

TEST(HostGap, OnlyARequestAfterAReplyMakesAGap)
{
    FakeLine line;
    EXPECT_FALSE(line.meter.summary().firstExchange);
    line.broadcast(0us);
    line.broadcast(200ms); // a broadcast gets no reply: nothing to measure from
    line.exchange(1ms);
    line.broadcast(2ms); // measured from the reply before it
    line.exchange(3ms);  // follows a broadcast: not measured
    const auto s = line.meter.summary();
    EXPECT_EQ(s.count, 1);
    EXPECT_NEAR(s.medianMs, 2.0, 0.02);
    EXPECT_EQ(s.idle, 0);
    EXPECT_EQ(s.bursts, 1);
    EXPECT_EQ(s.burstBytes, 5 * 9 + 2 * 13);
    // The first answered request began 1 ms after the second broadcast.
    EXPECT_EQ(s.firstExchange, HostGapMeter::TimePoint(std::chrono::seconds(1000)) + 200ms + 1ms);

    line.meter.reset();
    const auto empty = line.meter.summary();
    EXPECT_EQ(empty.count, 0);
    EXPECT_EQ(empty.bursts, 0);
    EXPECT_EQ(empty.medianMs, 0.0);
    EXPECT_FALSE(empty.firstExchange);
    line.exchange(4ms);
    EXPECT_EQ(line.meter.summary().count, 0) << "no reply since the reset";
}

TEST(HostGap, BinsHoldEveryGapWithinOnePercent)
{
    for (Duration gap : {Duration(0), Duration(999ns), Duration(1us), Duration(999us), Duration(1ms),
                         Duration(1500us), Duration(47ms), Duration(3s), Duration(90s)}) {
        const int bin = HostGapMeter::binOf(gap);
        EXPECT_LE(HostGapMeter::binFloor(bin), gap) << gap.count();
        EXPECT_GT(HostGapMeter::binFloor(bin + 1), gap) << gap.count();
        EXPECT_LE(HostGapMeter::binFloor(bin + 1) - HostGapMeter::binFloor(bin), std::max<Duration>(1us, gap / 99))
            << gap.count();
    }
    // Longer than the bins reach: the last one, reported as the longest gap seen.
    FakeLine line;
    line.meter.setIdleThreshold(std::chrono::hours(1));
    line.exchange(0us);
    line.exchange(std::chrono::minutes(10));
    EXPECT_NEAR(line.meter.summary().p95Ms, 600000.0, 1e-6);
    EXPECT_NEAR(line.meter.summary().maxMs, 600000.0, 1e-6);
}

} // namespace
