// The simulator's demo line on one programmer, by its own clock: a unit arrives after the
// programmer is free, programming lasts its time and ends with the unit's outcome, and the
// unit leaves after programming or after the station asked for its removal.

#include "SimDemo.h"
#include "SimFrame.h"

#include <gtest/gtest.h>

namespace {

constexpr std::uint32_t Seed = 7;

class DemoLineClock : public ::testing::Test
{
protected:
    DemoLineClock() : demo(settings(), [this] { return now; }) {}

    static SimDemo::Settings settings()
    {
        SimDemo::Settings s;
        s.seed = Seed;
        s.insertAfterMs = 1000;
        s.programMs = 4000;
        s.removeAfterMs = 3000;
        return s;
    }

    // One request to the programmer at time t, as the bus serves it.
    void request(std::int64_t t, std::uint8_t command, const QByteArray &data = {})
    {
        now = t;
        demo.advance(p);
        SimFrame::Request r;
        r.address = p.address();
        r.command = command;
        r.data = data;
        p.handle(r);
    }
    void poll(std::int64_t t) { request(t, SimCommand::SystemStatus); }
    void startProgramming(std::int64_t t) { request(t, SimCommand::TargetAutoProg, QByteArray("\x00\x01", 2)); }

    std::int64_t now = 0;
    SimProgrammer p{2};
    SimDemo demo;
};

TEST_F(DemoLineClock, UnitArrivesIsProgrammedAndLeaves)
{
    poll(0);
    EXPECT_EQ(p.storedProjects, SimDemo::ProjectPage) << "the programmer holds the demo project";
    poll(999);
    EXPECT_FALSE(p.targetConnected);
    poll(1000);
    EXPECT_TRUE(p.targetConnected) << "a unit a little after the programmer is free";

    startProgramming(1100);
    const SimDemo::Failure *failure = SimDemo::outcome(Seed, p.node(), 0, 6);
    for (std::int64_t t = 1200; t < 1200 + 4000; t += 500) {
        poll(t);
        EXPECT_EQ(p.systemState, SimState::ProgrammingFlash) << t;
    }
    poll(5200); // the time is up: this poll ends the run
    poll(5300);
    EXPECT_EQ(p.systemState, SimState::Waiting);
    EXPECT_EQ(p.systemError, failure ? failure->systemError : 0);
    if (failure) {
        EXPECT_EQ(p.diagnostics, failure->diagnostics);
    }

    request(5400, SimCommand::GoWaitDisconnect);
    EXPECT_EQ(p.systemState, SimState::WaitingTargetDisconnect);
    poll(8299);
    EXPECT_TRUE(p.targetConnected);
    poll(8400);
    EXPECT_FALSE(p.targetConnected) << "taken away a few seconds after programming";
    EXPECT_EQ(p.systemState, SimState::Waiting);
    poll(9300);
    EXPECT_FALSE(p.targetConnected);
    poll(9400);
    EXPECT_TRUE(p.targetConnected) << "and the next unit follows";
}

TEST_F(DemoLineClock, UnitTheStationGaveUpOnLeavesAfterTheRemovalRequest)
{
    poll(0);
    poll(1000);
    ASSERT_TRUE(p.targetConnected);
    request(2000, SimCommand::GoWaitDisconnect); // e.g. a failed project load
    poll(2100); // the request is seen here
    poll(5099);
    EXPECT_TRUE(p.targetConnected);
    poll(5100);
    EXPECT_FALSE(p.targetConnected);
    EXPECT_EQ(p.systemState, SimState::Waiting);
}

TEST_F(DemoLineClock, MultiplexerPanelStaysUntilEveryPositionIsProgrammedAndTheStationLetsItGo)
{
    ASSERT_TRUE(p.makeMultiplexer(4));
    poll(0);
    poll(1000);
    ASSERT_TRUE(p.targetConnected) << "a panel, a unit at each position";

    std::int64_t t = 1100;
    for (int unit = 0; unit < 4; ++unit) {
        SCOPED_TRACE(unit);
        request(t, SimCommand::ControlMux, QByteArray(1, char(unit)));
        startProgramming(t + 100);
        poll(t + 200);
        EXPECT_EQ(p.systemState, SimState::ProgrammingFlash);
        poll(t + 4200); // the time is up: this poll ends the run
        poll(t + 4300);
        const SimDemo::Failure *failure = SimDemo::outcome(Seed, p.node(), unit, 6);
        EXPECT_EQ(p.systemError, failure ? failure->systemError : 0) << "each unit has its own outcome";
        // Long after programming the panel is still there: the next position waits.
        poll(t + 9000);
        EXPECT_TRUE(p.targetConnected);
        t += 10000;
    }

    request(t, SimCommand::GoWaitDisconnect);
    poll(t + 100); // the request is seen here
    poll(t + 3099);
    EXPECT_TRUE(p.targetConnected);
    poll(t + 3100);
    EXPECT_FALSE(p.targetConnected) << "taken away a few seconds after the station asked";
    EXPECT_EQ(p.systemState, SimState::Waiting);
}

TEST_F(DemoLineClock, ProgrammingStartedWithoutAUnitBringsOne)
{
    // In broadcast mode only the first channel's unit is waited for.
    poll(0);
    startProgramming(100);
    poll(200);
    EXPECT_TRUE(p.targetConnected);
    EXPECT_EQ(p.systemState, SimState::ProgrammingFlash);
}

} // namespace
