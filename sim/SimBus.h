#pragma once
// One serial bus of simulated programmers on a pseudo-terminal. A thread of its own reads
// the PC's requests from the master side and answers them, so that a caller blocked on
// the slave side waiting for a reply gets one.
//
// Programmers and settings may be changed while the bus runs; every access goes through
// the bus's lock.

#include "HostGap.h"
#include "Pty.h"
#include "SimFrame.h"
#include "SimProgrammer.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

class SimBus
{
public:
    SimBus() = default;
    ~SimBus();
    SimBus(const SimBus &) = delete;
    SimBus &operator=(const SimBus &) = delete;

    // Opens the pseudo-terminal and starts serving. False (with a reason) when the
    // terminal cannot be had.
    bool start(QString *error = nullptr);
    // Stops serving and closes the terminal; safe to call twice.
    void stop();
    bool isRunning() const { return m_thread.joinable(); }
    QString slavePath() const { return m_pty.slavePath(); }

    // Adds (or replaces) the programmer at a node; nodes 0..31.
    void addProgrammer(int node);
    bool hasProgrammer(int node) const;
    // Runs f on the programmer at node under the bus's lock; false when there is none.
    bool edit(int node, const std::function<void(SimProgrammer &)> &f);
    // A copy of the programmer's present state.
    SimProgrammer programmer(int node) const;

    // The rate the simulator is set to: bytes that arrive while the line is set to another
    // rate are lost, as on a real line. 0 accepts every rate.
    void setExpectedBaud(std::int32_t baud);
    std::int32_t expectedBaud() const;
    // The rate the PC has set on its end of the line.
    std::int32_t lineBaud() const;
    // Paces the line to a rate (ten bit times a byte) in both directions: a request is
    // taken when its last byte would have arrived, and every byte of a reply leaves in its
    // own time. 0: no pacing.
    void setPaceBaud(std::int32_t baud);
    // On a paced line, hands every reply over in one piece at the moment its last byte
    // would have arrived, as a USB serial adapter does with what it gathered; the host-gap
    // meter measures from that moment.
    void setBurst(bool burst);

    // When the bytes of a reply reach the PC: a reply due at `due` leaves at `baud` (0: all
    // at once), byte by byte or, in a burst, whole when its last byte would have arrived.
    struct ReplyPiece
    {
        std::chrono::steady_clock::time_point at;
        int offset;
        int count;
    };
    static std::vector<ReplyPiece> replyPieces(std::chrono::steady_clock::time_point due, int size,
                                               std::int32_t baud, bool burst);

    // A line that never falls quiet: one noise byte reaches the PC every everyMs, whatever
    // is being said, until switched off with 0. The byte is chosen by the test: 0x7F is
    // no programmer's address, a node's address is a programmer that keeps chattering.
    void setLineNoise(int everyMs, char byte = '\x7F');
    // A line that delivers late (a loaded host's terminal, a USB adapter that sits on what
    // it gathered): every reply due within the next ms is held back and all of them reach
    // the PC together, in order, when the time is up. Requests are still served at once.
    void holdReplies(int ms);

    // Called with every request the bus takes in (to any address, answered or not), under
    // the bus's lock: a benchmark watching how often each programmer is asked.
    void setRequestWatch(std::function<void(char address, int command)> watch);

    // Called for every programmer, under the bus's lock, before each request is served:
    // behaviour that moves on with time (the demo line) hooks in here.
    void setRequestHook(std::function<void(SimProgrammer &)> hook);

    // The port vanishes: the master side is closed, and the PC's next read fails. The
    // terminal's number stays taken until stop(), as an unplugged adapter's name does, so
    // that a station opening the path again finds nothing there rather than the line of
    // another bus that got the number.
    void vanish();
    // True while the PC holds its end of the line open.
    bool peerOpen() const;

    // Counters for tests and the log.
    int requestsServed() const { return m_requests.load(); }
    int stopChatterCount() const { return m_stopChatters.load(); }
    int badFrameCount() const { return m_badFrames.load(); }
    int ignoredByteCount() const { return m_ignoredBytes.load(); }
    // Bytes on the wire: from the PC (requests, stray bytes included) and to it (replies).
    long long bytesFromHost() const { return m_bytesFromHost.load(); }
    long long bytesToHost() const { return m_bytesToHost.load(); }
    // The host's time per exchange (see HostGap.h).
    HostGapMeter &hostGaps() { return m_gaps; }

private:
    using TimePoint = std::chrono::steady_clock::time_point;
    struct PendingReply
    {
        TimePoint due;
        QByteArray bytes;
    };

    void run();
    void wake();
    void takeInput(const char *bytes, int count);
    void serve(const SimFrame::Request &request, TimePoint arrived);
    int takeText(const char *bytes, int count);
    void followRateChange(const SimFrame::Request &request);
    void sendDueReplies();
    void sendDueNoise();
    void writeOut(const QByteArray &bytes, TimePoint due);

    Pty m_pty;
    std::thread m_thread;
    int m_wakePipe[2] = {-1, -1};
    // The slave side of a line that vanished, held until the bus stops (see vanish()).
    int m_vanishedSlave = -1;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_vanishing{false};

    mutable std::mutex m_mutex; // programmers, settings, pending replies
    std::map<int, SimProgrammer> m_programmers;
    std::deque<PendingReply> m_pending;
    std::int32_t m_expectedBaud = 0;
    std::int32_t m_paceBaud = 0;
    bool m_burst = false;
    int m_noiseEveryMs = 0;
    char m_noiseByte = '\x7F';
    TimePoint m_noiseDue{};
    TimePoint m_holdUntil{};
    std::function<void(SimProgrammer &)> m_requestHook;
    std::function<void(char, int)> m_requestWatch;

    SimFrame::RequestDecoder m_decoder; // bus thread only
    TimePoint m_lastByteIn{};            // bus thread only: when the last byte taken in arrived
    QByteArray m_textLine; // bus thread only

    std::atomic<int> m_requests{0};
    std::atomic<int> m_stopChatters{0};
    std::atomic<int> m_badFrames{0};
    std::atomic<int> m_ignoredBytes{0};
    std::atomic<long long> m_bytesFromHost{0};
    std::atomic<long long> m_bytesToHost{0};
    HostGapMeter m_gaps;
};
