// A Z-Wave chip's home id written and read back through the simulated programmer's fuse
// requests on a pseudo-terminal.

#include "engine/BrixScript.h"
#include "engine/PellState.h"

#include "SimBus.h"

#include "common/QtPrinters.h"
#include "common/SimBusPort.h"
#include "common/TestEngine.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Writes a home id through the script engine to a simulated programmer and reads it back,
// comparing the simulator's id, the frame and the message. SetUp leaves the programmer waiting and
// its frame on channel 0, which run() relies on.
constexpr int Node = 6;
constexpr int TimeoutMs = 80;

class ZWaveHomeIdSim : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        engine.ScriptPath = dir.path();
        engine.UseAutoInit = false;
        bus.addProgrammer(Node);
        ASSERT_TRUE(startBusFor(bus, engine, TimeoutMs, 2));
        frame.SetAddressNode(Node);
        engine.ChannelFrames[0] = &frame;
        ASSERT_TRUE(bus.edit(Node, [](SimProgrammer &p) { p.systemState = 1; }));
    }

    void TearDown() override { stopBusFor(bus, engine); }

    bool run(const QString &line)
    {
        wait = false;
        return engine.ProcessLine(0, line, message, wait);
    }

    QTemporaryDir dir;
    SimBus bus;
    TestEngine engine;
    PellState frame;
    // Still readable after a successful SETHOMEID, which leaves the message alone.
    QString message = QStringLiteral("before");
    bool wait = false;
};

} // namespace

TEST_F(ZWaveHomeIdSim, WrittenIdIsReadBack)
{
    ASSERT_TRUE(run(QStringLiteral("SETHOMEID 0xC0FFEE01"))) << message.toStdString();
    EXPECT_EQ(message, QStringLiteral("before"));
    EXPECT_EQ(bus.programmer(Node).homeId, 0xC0FFEE01u);

    // Cleared so that the id below can only come from the read.
    frame.HomeID = 0;
    ASSERT_TRUE(run(QStringLiteral("GETHOMEID")));
    EXPECT_EQ(quint32(frame.HomeID), 0xC0FFEE01u);
}

TEST_F(ZWaveHomeIdSim, ChipThatKeepsAnotherIdFailsTheVerify)
{
    // The chip reports 0x1234 whatever was written; the request below is 4661, or 0x1235.
    ASSERT_TRUE(bus.edit(Node, [](SimProgrammer &p) { p.homeIdReadBack = 0x1234; }));
    EXPECT_FALSE(run(QStringLiteral("SETHOMEID 4661")));
    EXPECT_EQ(message, QStringLiteral("Verify Home ID failed"));
    // The frame keeps the id that the chip reported, even though the command failed.
    EXPECT_EQ(frame.HomeID, 0x1234);
}
