#pragma once
// The demo station's production line: every programmer holds a demo project, a unit is
// put on its fixture a little after the programmer is free, programming takes a few
// seconds, and the unit is taken away a few seconds after it has been programmed (or after
// the station asked for its removal). About one unit in six fails programming with a
// target error and the diagnostics that describe it. Which units fail depends only on the
// seed and the programmer's node, so a demo run can be repeated.
//
// A multiplexer programmer gets a panel instead: a unit at each of its positions. Each
// start of programming programs the unit at the position selected, with an outcome of its
// own, and the panel leaves only after the station has asked for its removal.
//
// The behaviour advances whenever the bus serves a request, from a clock of milliseconds
// that a test can drive.

#include "SimProgrammer.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <vector>

class SimBus;

class SimDemo
{
public:
    struct Settings
    {
        std::uint32_t seed = 1;
        int insertAfterMs = 1500;  // unit on the fixture after the programmer is free
        int programMs = 4000;      // stand-alone programming of one unit
        int removeAfterMs = 3000;  // unit taken away after programming or the removal request
        int failOneIn = 6;         // 0: no unit fails
    };
    using ClockMs = std::function<std::int64_t()>;

    // The store page that holds the demo project, and its name.
    static constexpr int ProjectPage = 1;
    static constexpr const char *ProjectName = "DEMO";

    explicit SimDemo(Settings settings, ClockMs clock = {});

    // Lets every programmer of the bus take part; call before requests are served.
    void attach(SimBus &bus);
    // One step of the line for one programmer at the present time.
    void advance(SimProgrammer &programmer);
    // The programmer switched on again: it has forgotten all it held and did, and its
    // fixture is empty. Call under the bus's lock (SimBus::edit).
    void powerUp(SimProgrammer &programmer);

    // Target errors a failing unit is given, with the diagnostics block the programmer
    // reports for it.
    struct Failure
    {
        std::uint8_t systemError;
        QByteArray diagnostics;
    };
    static const std::vector<Failure> &failures();
    // The outcome of a programmer's n-th unit (counted from 0): the failure, or nothing.
    static const Failure *outcome(std::uint32_t seed, int node, int unit, int failOneIn);

private:
    enum class Phase { Free, Loaded, Programming, Programmed };
    struct Line
    {
        Phase phase = Phase::Free;
        std::int64_t since = 0; // when the phase began
        bool removalAsked = false;
        std::int64_t removalSince = 0;
        int units = 0;
    };
    void prepare(SimProgrammer &programmer);

    Settings m_settings;
    ClockMs m_clock;
    std::map<int, Line> m_lines; // by node
};
