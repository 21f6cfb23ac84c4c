#pragma once
// Whether the line brings a reply in at its nominal rate (a serial line, a simulator paced
// to the rate) or faster (a pseudo-terminal, a USB device that ignores the rate).
//
// On a line at its rate every reply byte comes on its own: a reply wait that wakes for
// each one spends more of the host's time on wake-ups than on the reply. Where the line is
// known to keep its rate, the wait rests through the time the reply still needs at the
// least and takes the bytes together. Only positive evidence makes a line "nominal": an
// exchange that took its whole wire time and whose last byte had to be waited for. A line
// that outruns its rate is never rested on (the reply would wait for time the line does
// not need), and one exchange shows it again.

#include <algorithm>
#include <chrono>

class LinePace
{
public:
    // The longest rest at a time: events and the time-out are looked at in between.
    static constexpr std::chrono::nanoseconds MaxRest = std::chrono::milliseconds(2);

    // A complete reply: the exchange took elapsed for wireTime of nominal wire time (the
    // request's bytes and the reply's), and its last byte came in during a wait.
    void replyDone(std::chrono::nanoseconds elapsed, std::chrono::nanoseconds wireTime, bool lastByteAwaited)
    {
        m_nominal = lastByteAwaited && wireTime > std::chrono::nanoseconds::zero()
                    && elapsed * 10 >= wireTime * 9;
    }
    bool nominal() const { return m_nominal; }
    // How long the host may rest when the reply cannot be complete for room yet.
    std::chrono::nanoseconds rest(std::chrono::nanoseconds room) const
    {
        if (!m_nominal || room <= std::chrono::nanoseconds::zero())
            return std::chrono::nanoseconds::zero();
        return std::min(room, MaxRest);
    }

private:
    bool m_nominal = false;
};
