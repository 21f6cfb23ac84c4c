// A unit that arrives and leaves over time drives the connection and disconnection waits,
// with the engine's real link against the simulated programmer on a pseudo-terminal.

#include "platform/IniFile.h"
#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "engine/ProgrammerOps.h"

#include "SimBus.h"

#include "common/QtPrinters.h"
#include "common/TestEngine.h"
#include "common/SimBusPort.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs the engine's connection, disconnection and pin waits against a simulated programmer whose
// target changes after a set number of requests. SetUp starts the bus for the engine and ties
// channel 0 to the programmer's node; a test then schedules a change, loads script lines and runs
// ProcessLine tick after tick. As changes are counted in requests and not in time, the tick at
// which a wait ends can be checked exactly. A change has to be scheduled before the ticks that are
// to meet it.
constexpr int Node = 4;

class WaitsSim : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ini = std::make_unique<IniFile>(dir.filePath(QStringLiteral("station.KF~")));
        // Debouncing is timed by the unit tests; here the first settled reading counts.
        ASSERT_TRUE(ini->WriteInteger(QStringLiteral("Global Connection"), QStringLiteral("Jig Debounce"), 0));
        engine.SetGlobalDataInifile(ini.get());
        bus.addProgrammer(Node);
        ASSERT_TRUE(startBusFor(bus, engine, 80, 2));
        frame.SetAddressNode(Node);
        engine.ChannelFrames[0] = &frame;
        ASSERT_TRUE(bus.edit(Node, [](SimProgrammer &p) { p.systemState = 1; }));
    }

    // GoogleTest calls this even when an assertion in SetUp has failed, so it can run before the
    // bus was started.
    void TearDown() override { stopBusFor(bus, engine); }

    // A failed assertion here leaves this helper alone; the calling test goes on to its next line.
    void schedule(const SimProgrammer::TargetChange &change)
    {
        ASSERT_TRUE(bus.edit(Node, [&](SimProgrammer &p) { p.scheduleTargetChange(change); }));
    }

    // Runs the script's current line tick after tick until it stops waiting; the ticks
    // it took, or -1.
    int ticksUntilDone(int limit = 20)
    {
        for (int ticks = 1; ticks <= limit; ++ticks) {
            wait = false;
            // The line is fetched again on each tick, because a wait may rewrite its own line, as
            // the MISO wait does when it arms its time-out.
            const QStringList &lines = engine.ScriptLines[0];
            ok = engine.ProcessLine(0, lines.at(engine.CurrentLine[0]), message, wait);
            // A failed line stops the loop like a finished one, so callers check ok beside the
            // number of ticks.
            if (!ok || !wait)
                return ticks;
        }
        return -1;
    }

    void load(const QStringList &lines)
    {
        engine.ScriptLines[0] = lines;
        engine.CurrentLine[0] = 0;
    }

    QTemporaryDir dir;
    std::unique_ptr<IniFile> ini;
    SimBus bus;
    TestEngine engine;
    PellState frame;
    QString message;
    bool wait = false;
    bool ok = false;
};

TEST_F(WaitsSim, SensedTargetArrivesAndLeaves)
{
    frame.ConnectionType = 0;
    frame.ReadTargetSenseVoltage = true;
    frame.ProgrammerType = 0;
    SimProgrammer::TargetChange arrive;
    arrive.afterRequests = 3;
    arrive.connected = true;
    arrive.targetSense = 330; // 3.3 V at a factor of 10
    schedule(arrive);

    load({QStringLiteral("Wait State=CONNECTED")});
    // Three ticks of one status request each still find no target; the fourth finds it.
    EXPECT_EQ(ticksUntilDone(), 4) << message.toStdString();
    EXPECT_TRUE(ok);
    EXPECT_EQ(frame.GetConnectionState(), csAbort);
    // The raw reading times 0.001 times the factor: 330 x 0.001 x 10 = 3.3.
    EXPECT_NEAR(frame.TargetSenseOn, 3.3, 1e-4);

    // Programmed; the programmer now waits for the unit to go.
    frame.ReadTargetSenseVoltage = false;
    frame.CanGoWaitDisconnect = true;
    load({QStringLiteral("GoWaitDisconnect")});
    EXPECT_EQ(ticksUntilDone(), 1);
    EXPECT_EQ(bus.programmer(Node).systemState, SimState::WaitingTargetDisconnect);

    SimProgrammer::TargetChange leave;
    leave.afterRequests = 2;
    leave.connected = false;
    schedule(leave);
    load({QStringLiteral("Wait STATE=WAITDISCONNECTION"), QStringLiteral("End")});
    EXPECT_EQ(ticksUntilDone(), 3) << message.toStdString();
    EXPECT_TRUE(ok);
    // The settings file has no disconnect delay here, so the wait ends without turning its line
    // into a DELAY.
    EXPECT_EQ(engine.ScriptLines[0].at(0), QLatin1String("Wait STATE=WAITDISCONNECTION")) << "no disconnect delay";
}

TEST_F(WaitsSim, LidSwitchOpensClosesAndOpensAgain)
{
    frame.ConnectionType = 7;
    SimProgrammer::TargetChange close;
    close.afterRequests = 4; // two ticks of status and switch reading
    close.fixtureSwitch = true;
    schedule(close);

    load({QStringLiteral("WAIT STATE=CONNECTED")});
    // At two requests a tick, the first two ticks read an open lid and the third reads it closed.
    // The open readings are needed: a lid found closed at the first reading is refused.
    EXPECT_EQ(ticksUntilDone(), 3) << message.toStdString();
    EXPECT_TRUE(ok);
    EXPECT_TRUE(frame.JigSwitchHasBeenOpen);
    EXPECT_EQ(frame.GetConnectionState(), csAbort);

    // Written between two waits of one test; the disconnection wait below picks it up when it
    // ends.
    ASSERT_TRUE(ini->WriteInteger(QStringLiteral("Global Connection"), QStringLiteral("Disconnect Delay"), 40));
    SimProgrammer::TargetChange open;
    open.afterRequests = 2;
    open.fixtureSwitch = false;
    schedule(open);
    load({QStringLiteral("WAIT STATE=WAITDISCONNECTION")});
    int ticks = 0;
    // The wait ends here by replacing its line with a DELAY while still reporting that it waits.
    // ticksUntilDone would run on into that DELAY, so this loop also stops once the line no longer
    // starts with WAIT.
    do {
        wait = false;
        ok = engine.ProcessLine(0, QStringLiteral("WAIT STATE=WAITDISCONNECTION"), message, wait);
        ++ticks;
    } while (ok && wait && engine.ScriptLines[0].at(0).startsWith(QLatin1String("WAIT")) && ticks < 20);
    EXPECT_EQ(ticks, 2) << message.toStdString();
    EXPECT_TRUE(wait) << "the delay follows";
    EXPECT_EQ(engine.ScriptLines[0].at(0), QLatin1String("DELAY 40"));
    EXPECT_EQ(frame.GetCurrentStatusCaption(), QLatin1String("Disconnect Delay..."));
}

TEST_F(WaitsSim, MisoPinRisesInTime)
{
    SimProgrammer::TargetChange rise;
    rise.afterRequests = 4;
    rise.misoPins = 1;
    schedule(rise);
    load({QStringLiteral("WAIT MISO 1 HIGH 5000")});
    EXPECT_EQ(ticksUntilDone(), 3) << message.toStdString();
    EXPECT_TRUE(ok);
    // The first tick arms the time-out and takes the 5000 off the line, so that later ticks do not
    // start it anew.
    EXPECT_EQ(engine.ScriptLines[0].at(0), QLatin1String("Wait MISO 1 HIGH"));
}

} // namespace

TEST_F(WaitsSim, SensedDisconnectionPutsTheProgrammerIntoTargetSense)
{
    frame.ConnectionType = 0;
    frame.ReadTargetSenseVoltage = true;
    frame.CanGoWaitDisconnect = true;
    frame.ProgrammerType = 0;
    SimProgrammer::TargetChange reading;
    reading.targetSense = 120; // 1.2 V at a factor of 10
    schedule(reading);
    ASSERT_TRUE(engine.programmer().GetSystemStatus(0, 1, false));

    load({QStringLiteral("Wait STATE=WAITDISCONNECTION"), QStringLiteral("End")});
    // The programmer is not waiting for a target to leave, so the wait is over at its first tick.
    EXPECT_EQ(ticksUntilDone(), 1) << message.toStdString();
    EXPECT_TRUE(ok) << message.toStdString();
    const SimProgrammer p = bus.programmer(Node);
    EXPECT_TRUE(p.targetSenseMode) << "the wait's TargetSense line reached the programmer";
    // Plain and forced resets are added up, so the test holds whichever kind the engine uses, as
    // long as there is one in all.
    EXPECT_EQ(p.resets + p.forcedResets, 1);
    EXPECT_NEAR(frame.TargetSenseOff, 1.2, 1e-4);
}
