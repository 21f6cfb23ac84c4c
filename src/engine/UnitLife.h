#pragma once
// The life of the unit on each channel, kept in one place: begun, under way, ended with its
// verdict. Whether a unit is under way, and whether its record may still be closed, is read
// here and never from the record's Status, which the script, a claim or a broadcast row may
// write while the unit runs.
//
// A unit begins when the channel's script starts a cycle on it (a channel that waits for its
// unit to be connected, or for a record to claim, has none under way until the wait passes),
// or when its channel creates or claims a record for it. It ends with its verdict when its
// script hands it back for removal (GOWAITDISCONNECT, the wait for disconnection) or ends, or
// when the failure path, an abort or the station's close ends it. Only a unit under way is
// closed in its record; after its end nothing but its own script writes the record again.

#include <QString>

#include <array>
#include <functional>

class PellState;
class TBrixScript;

enum class UnitVerdict { None, Pass, Fail, Aborted };

class UnitLives
{
public:
    static constexpr int Channels = 32;
    enum class Phase {
        Idle,     // no cycle runs (before the first, after Shutdown)
        Awaiting, // the cycle waits for its unit: connection or record to claim
        UnderWay,
        Ended,
    };
    enum class EndedBy { Script, Failure, Abort, Close };

    explicit UnitLives(TBrixScript &engine) : m_engine(engine) {}
    UnitLives(const UnitLives &) = delete;
    UnitLives &operator=(const UnitLives &) = delete;

    // --- begun ---
    // The channel's script starts a cycle: the unit it runs on is under way, without a record
    // so far. A unit still under way from the cycle before ends as its script left it.
    void cycleStarted(int channel);
    // A wait for the unit (its connection, a record to claim) has not passed: until it does no
    // unit is under way, unless one already holds a record.
    void awaiting(int channel);
    // The wait for the unit passed: it is under way.
    void connected(int channel);
    // The channel created or claimed a record: the unit under way holds it. A record made
    // after the last unit ended (the next multiplexer position) begins a new unit.
    void recordTaken(int channel, int recordId);
    // The next multiplexer position: a new unit, without a record so far.
    void nextPosition(int channel);
    // In broadcast mode a wait that channel lead ran for every channel: the channel follows.
    void follow(int channel, int lead);

    // --- ended ---
    // The verdict of a unit under way (or waiting for its unit: a failure there ends the one
    // the wait found); false when there was none, and nothing changes.
    bool end(int channel, UnitVerdict verdict, EndedBy by);
    // The script handed the unit back or ran out of lines: its verdict is what the frame's
    // row for it shows. False when no unit was under way.
    bool endByScript(int channel);
    // No unit runs any more and none gets a verdict (Shutdown of a channel without a record);
    // one that has ended keeps its verdict.
    void stop(int channel);

    // --- read ---
    Phase phase(int channel) const { return m_lives.at(size_t(channel)).phase; }
    bool underWay(int channel) const { return phase(channel) == Phase::UnderWay; }
    // A failure now ends a unit (under way, or found by a wait that failed).
    bool failureEndsUnit(int channel) const
    {
        const Phase p = phase(channel);
        return p == Phase::UnderWay || p == Phase::Awaiting || p == Phase::Idle;
    }
    UnitVerdict verdict(int channel) const { return m_lives.at(size_t(channel)).verdict; }
    EndedBy endedBy(int channel) const { return m_lives.at(size_t(channel)).by; }
    int record(int channel) const { return m_lives.at(size_t(channel)).record; }
    // Counts the units begun on the channel: tells one unit from the next.
    quint64 serial(int channel) const { return m_lives.at(size_t(channel)).serial; }
    // The station's close ended the unit in its record; its failure path has still to stop
    // the programmer and show it.
    bool closedByStation(int channel) const
    {
        const Life &l = m_lives.at(size_t(channel));
        return l.phase == Phase::Ended && l.by == EndedBy::Close;
    }

    // The script said the unit passed (SETDB with Status=PASS): a unit that ends PASS then
    // counts as passed. Said after the end, it counts then.
    void passSaid(int channel);
    bool saidPass(int channel) const { return m_lives.at(size_t(channel)).passSaid; }
    // The script said the unit failed (SETDB with Status=FAIL): unless it says PASS after, the
    // unit its script hands back ends FAIL, shown and counted so.
    void failSaid(int channel);
    bool saidFail(int channel) const { return m_lives.at(size_t(channel)).failSaid; }
    // The reason a unit whose script said FAIL shows: the error the frame holds, else where.
    static QString scriptFailText(const PellState &f);

    // Raised once per unit when it counts against the batch: passed (its script said so and it
    // ended PASS) or failed (FAIL or ABORTED, not a failure of the programmer line).
    std::function<void(int channel, bool passed)> OnCount;

    static const char *verdictText(UnitVerdict verdict);

private:
    struct Life
    {
        Phase phase = Phase::Idle;
        UnitVerdict verdict = UnitVerdict::None;
        EndedBy by = EndedBy::Script;
        int record = 0;
        bool passSaid = false;
        bool failSaid = false;
        bool counted = false;
        quint64 serial = 0;
    };
    void begin(int channel, int recordId);
    void setPhase(int channel, Phase phase);
    void count(int channel, bool passed);

    TBrixScript &m_engine;
    std::array<Life, Channels> m_lives{};
};
