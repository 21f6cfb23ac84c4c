#pragma once
// Whether the line brings a reply in at its nominal rate (a serial line, a simulator paced
// to the rate) or faster (a pseudo-terminal, a USB device that ignores the rate).
//
// On a line at its rate every reply byte comes on its own: a reply wait that wakes for
// each one spends more of the host's time on wake-ups than on the reply. Where the line is
// known to keep its rate, the wait rests until the whole reply is due and takes it in one
// read. Only positive evidence makes a line "nominal": an exchange that took its whole wire
// time and whose last byte had to be waited for. A line that outruns its rate is never
// rested on (the reply would wait for time the line does not need), and one exchange shows
// it again.
//
// A reply taken whole after a rest proves nothing about the pace (its bytes were there
// already), so every ProbeEvery-th reply rests only until its last byte is near and waits
// for that byte: that exchange proves the pace again or ends the rests.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>

class LinePace
{
public:
    // How far the next reply wait may rest.
    enum class Reach {
        Nothing,   // the line's pace is not known: wait for each byte
        Probe,     // rest until the last byte is near, then wait for it
        WholeReply // rest until the whole reply is due
    };

    // The longest rest at a time: events and the time-out are looked at in between.
    static constexpr std::chrono::nanoseconds MaxRest = std::chrono::milliseconds(20);
    static constexpr int ProbeEvery = 8;

    Reach reach() const
    {
        if (!m_nominal)
            return Reach::Nothing;
        return m_sinceProbe + 1 >= ProbeEvery ? Reach::Probe : Reach::WholeReply;
    }

    // A complete reply: the exchange took elapsed for wireTime of nominal wire time (the
    // request's bytes and the reply's), its last byte came in during a wait or not, and the
    // wait rested as far as reached.
    void replyDone(std::chrono::nanoseconds elapsed, std::chrono::nanoseconds wireTime,
                   bool lastByteAwaited, Reach reached = Reach::Nothing)
    {
        if (reached == Reach::WholeReply && m_nominal) {
            ++m_sinceProbe;
            return;
        }
        m_sinceProbe = 0;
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

    // The length on the wire of the last intact reply to a request, 0 when none was seen:
    // a reply whose length the caller does not know is usually as long as the last one.
    void learnReply(std::uint8_t command, int rawLength)
    {
        m_replyLength[command] = std::uint16_t(std::clamp(rawLength, 0, 0xFFFF));
    }
    int rawLength(std::uint8_t command) const { return m_replyLength[command]; }

private:
    bool m_nominal = false;
    int m_sinceProbe = 0;
    std::array<std::uint16_t, 256> m_replyLength{};
};
