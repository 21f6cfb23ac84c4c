#pragma once
// The script engine's link operations against the programmer simulator: a bus on a
// pseudo-terminal, the real TBrixComs on its slave side, and an engine with two channels
// at nodes 0 and 1.

#include "link/BrixComs.h"
#include "engine/BrixScript.h"
#include "engine/ProgrammerOps.h"

#include "SimBus.h"

#include "common/QtPrinters.h"
#include "common/TestEngine.h"
#include "common/SimBusPort.h"

#include <gtest/gtest.h>

#include <array>

class ProgrammerRig : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bus.addProgrammer(0);
        bus.addProgrammer(1);
        ASSERT_TRUE(startBusFor(bus, engine, 60, 2));
        for (int i = 0; i < int(frames.size()); ++i) {
            frames[std::size_t(i)].SetAddressNode(i);
            engine.ChannelFrames[std::size_t(i)] = &frames[std::size_t(i)];
        }
        engine.iNumBrix = int(frames.size());
    }

    void TearDown() override { stopBusFor(bus, engine); }

    void program(int node, const std::function<void(SimProgrammer &)> &f) { ASSERT_TRUE(bus.edit(node, f)); }
    SimProgrammer programmer(int node) const { return bus.programmer(node); }

    SimBus bus;
    TestEngine engine;
    TBrixComs &coms = engine.Coms;
    std::array<PellState, 2> frames;
};
