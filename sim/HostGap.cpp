/*
 * Measures how long the PC takes to start sending after a reply, and sums the gaps up as median,
 * 95th percentile and maximum. A reply's end time waits in m_replyEnd until the next host bytes
 * turn it into a gap, which goes into a histogram bin or, from the idle threshold up, closes the
 * current burst. Host bytes and replies both feed that burst. One mutex guards the state; the
 * private helpers take no lock and rely on their caller holding it.
 */
#include "HostGap.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace std::chrono_literals;

// 1 us bins up to 1 ms, then bins 1 % wide up to about 100 s; beyond that one last bin.
constexpr int kLinearBins = 1000;
constexpr double kGrowth = 1.01;
constexpr int kLogBins = 1850;
constexpr int kBins = kLinearBins + kLogBins + 1;

} // namespace

HostGapMeter::HostGapMeter() : m_bins(kBins, 0) {}

int HostGapMeter::binOf(Duration gap)
{
    const auto us = std::chrono::duration<double, std::micro>(gap).count();
    if (us < kLinearBins)
        return std::max(0, int(us));
    // A gap of 2 ms gives log(2) / log(1.01) = 69.66, so bin 1069, whose floor is about 1.987 ms.
    const int bin = kLinearBins + int(std::floor(std::log(us / kLinearBins) / std::log(kGrowth)));
    return std::min(bin, kBins - 1);
}

HostGapMeter::Duration HostGapMeter::binFloor(int bin)
{
    if (bin < kLinearBins)
        return std::chrono::duration_cast<Duration>(std::chrono::microseconds(std::max(bin, 0)));
    const double us = kLinearBins * std::pow(kGrowth, bin - kLinearBins);
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double, std::micro>(us));
}

void HostGapMeter::setIdleThreshold(Duration idle)
{
    std::lock_guard lock(m_mutex);
    m_idle = idle;
}

void HostGapMeter::hostBytes(TimePoint at, std::int64_t count)
{
    std::lock_guard lock(m_mutex);
    // Only the first bytes after a reply make a gap; clearing m_replyEnd keeps later pieces of the
    // same request from being measured.
    if (m_replyEnd) {
        const Duration gap = std::max(Duration(0), Duration(at - *m_replyEnd));
        m_replyEnd.reset();
        if (gap >= m_idle) {
            ++m_idleCount;
            // Closed before the new bytes are added, so the idle time stays out of both bursts.
            closeBurst();
        } else {
            ++m_bins[std::size_t(binOf(gap))];
            ++m_count;
            m_max = std::max(m_max, gap);
        }
    }
    addToBurst(at, count);
    m_lastHostBytes = at;
}

void HostGapMeter::replyEnded(TimePoint at, std::int64_t count)
{
    std::lock_guard lock(m_mutex);
    m_replyEnd = at;
    if (!m_firstExchange)
        m_firstExchange = m_lastHostBytes.value_or(at);
    // A reply with no request seen (the text protocol's answer) opens a burst of its own.
    addToBurst(at, count);
}

void HostGapMeter::addToBurst(TimePoint at, std::int64_t count)
{
    if (!m_inBurst) {
        m_inBurst = true;
        m_burstStart = at;
        m_burstBytes = 0;
    }
    m_burstEnd = std::max(m_burstEnd, at);
    m_burstBytes += count;
}

void HostGapMeter::closeBurst()
{
    if (!m_inBurst)
        return;
    ++m_closedBursts;
    m_closedBurstTime += m_burstEnd - m_burstStart;
    m_closedBurstBytes += m_burstBytes;
    m_inBurst = false;
}

void HostGapMeter::reset()
{
    std::lock_guard lock(m_mutex);
    std::fill(m_bins.begin(), m_bins.end(), 0);
    m_count = 0;
    m_max = Duration(0);
    m_idleCount = 0;
    m_replyEnd.reset();
    m_lastHostBytes.reset();
    m_firstExchange.reset();
    m_inBurst = false;
    // addToBurst only moves the end forward, so an old end would survive into times that start
    // lower.
    m_burstEnd = {};
    m_closedBursts = 0;
    m_closedBurstTime = Duration(0);
    m_closedBurstBytes = 0;
}

// Nearest rank; a bin stands for the middle of its range.
double HostGapMeter::quantileMs(double q) const
{
    if (m_count == 0)
        return 0.0;
    // With 10 gaps, q = 0.95 gives ceil(9.5) = rank 10.
    const auto rank = std::max<std::int64_t>(1, std::int64_t(std::ceil(q * double(m_count))));
    std::int64_t seen = 0;
    for (int bin = 0; bin < kBins; ++bin) {
        seen += m_bins[std::size_t(bin)];
        if (seen < rank)
            continue;
        // The last bin has no upper edge, so the maximum stands for it. Elsewhere the middle can
        // exceed the largest gap: a single gap of 5 us gives 5.5 us, cut back to 5 us below.
        const Duration middle = bin == kBins - 1 ? m_max : (binFloor(bin) + binFloor(bin + 1)) / 2;
        return std::chrono::duration<double, std::milli>(std::min(middle, m_max)).count();
    }
    return std::chrono::duration<double, std::milli>(m_max).count();
}

HostGapMeter::Summary HostGapMeter::summary() const
{
    std::lock_guard lock(m_mutex);
    Summary s;
    s.count = m_count;
    s.medianMs = quantileMs(0.5);
    s.p95Ms = quantileMs(0.95);
    s.maxMs = std::chrono::duration<double, std::milli>(m_max).count();
    s.idle = m_idleCount;
    // The open burst is counted in without being closed, so a summary can be taken midway.
    s.bursts = m_closedBursts + (m_inBurst ? 1 : 0);
    s.burstTime = m_closedBurstTime + (m_inBurst ? Duration(m_burstEnd - m_burstStart) : Duration(0));
    s.burstBytes = m_closedBurstBytes + (m_inBurst ? m_burstBytes : 0);
    s.firstExchange = m_firstExchange;
    return s;
}

double HostGapMeter::wireEfficiency(const Summary &summary, std::int32_t baud)
{
    if (baud <= 0 || summary.burstTime <= Duration(0))
        return 0.0;
    // 960 bytes at 9600 baud take 1 s, so a burst time of 2 s gives 0.5.
    const double wireSeconds = double(summary.burstBytes) * 10.0 / double(baud);
    return wireSeconds / std::chrono::duration<double>(summary.burstTime).count();
}
