// A station of four programmers in broadcast mode on the simulator's pseudo-terminal: one
// script programs every unit in lockstep, and a unit whose programmer fails drops out.

#include "link/ProtocolConstants.h"
#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "engine/ProgrammerOps.h"

#include "SimBus.h"

#include "common/QtPrinters.h"
#include "common/TestEngine.h"
#include "common/SimBusPort.h"

#include <array>

#include <gtest/gtest.h>

namespace {

constexpr int Channels = 4;

class BroadcastStation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (int i = 0; i < Channels; ++i)
            bus.addProgrammer(i);
        ASSERT_TRUE(startBusFor(bus, engine, 80, 1));
        for (int i = 0; i < Channels; ++i) {
            frames[i].SetAddressNode(i);
            engine.ChannelFrames[i] = &frames[i];
        }
        engine.iNumBrix = Channels;
        engine.AutoProgram = true;
        engine.DoBroadcastIfPossible = true;
        engine.ScriptLines[0] = {QStringLiteral(";unit"), QStringLiteral("ResetBrix"), QStringLiteral("LoadConfig 2"),
                                 QStringLiteral("TargetAutoProg 2"), QStringLiteral("StopScriptTimer"),
                                 QStringLiteral("CRC 1234")};
        engine.CurrentLine[0] = 0;
    }

    // A broadcast gets no reply, so the bus may still be serving it: an answered request
    // afterwards shows that everything before it has been carried out.
    void settle()
    {
        for (int ch = 0; ch < Channels; ++ch)
            engine.programmer().GetSystemStatus(ch, 1, false);
    }

    void TearDown() override
    {
        stopBusFor(bus, engine);
    }

    SimBus bus;
    TestEngine engine;
    std::array<PellState, Channels> frames;
};

} // namespace

TEST_F(BroadcastStation, ProgramsEveryUnitInLockstep)
{
    EXPECT_TRUE(engine.ProcessBroadcastScriptFile());
    settle();
    for (int ch = 0; ch < Channels; ++ch) {
        const SimProgrammer p = bus.programmer(ch);
        EXPECT_EQ(p.resets, 1) << ch;
        EXPECT_EQ(p.loadedPage, 2) << ch;
        EXPECT_EQ(p.autoProgCommand, WireCommand::TargetAutoProg) << "started by the one broadcast: " << ch;
        EXPECT_EQ(engine.CurrentLine[ch], engine.ScriptLines[0].size()) << ch;
        EXPECT_FALSE(frames[ch].GetBroadcastDisabled()) << ch;
    }
}

TEST_F(BroadcastStation, SilentProgrammerDropsOutAndTheOthersFinish)
{
    ASSERT_TRUE(bus.edit(1, [](SimProgrammer &p) { p.faults.set(SimFault::Silent); }));
    EXPECT_TRUE(engine.ProcessBroadcastScriptFile());
    settle();
    EXPECT_EQ(frames[1].GetOverrideError(), oeScriptError);
    EXPECT_EQ(bus.programmer(1).autoProgCommand, 0) << "a silent programmer carries out nothing";
    for (int ch : {0, 2, 3}) {
        EXPECT_EQ(bus.programmer(ch).autoProgCommand, WireCommand::TargetAutoProg) << ch;
        EXPECT_FALSE(frames[ch].GetBroadcastDisabled()) << ch;
        EXPECT_EQ(frames[ch].GetOverrideError(), oeNone) << ch;
    }
}
