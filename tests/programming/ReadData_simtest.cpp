// Read lines of a unit's script against a simulated programmer on a pseudo-terminal: an
// image written and read back into a file, a typed check with its result, and a block whose
// reply is lost on the way.

#include "programming/ProgrammingData.h"

#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "link/ProtocolConstants.h"

#include "SimBus.h"

#include "TransferTestSupport.h"
#include "common/QtPrinters.h"
#include "common/ScopedConfigHome.h"
#include "common/SimBusPort.h"
#include "common/TestEngine.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr int Node = 2;

class ReadDataSim : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bus.addProgrammer(Node);
        bus.edit(Node, [](SimProgrammer &p) {
            p.systemState = SimState::NimbusMode;
            p.testFamily = 7;
            p.testFlashUnit = 512;
        });
        ASSERT_TRUE(startBusFor(bus, engine, 200, 3));
        frame.SetAddressNode(Node);
        frame.MicroType = QChar(7);
        frame.DeviceFlashAlign = 512;
        engine.ChannelFrames[0] = &frame;
        engine.ScriptPath = dir.path();
        engine.AutoProgram = true;
    }
    void TearDown() override { stopBusFor(bus, engine); }

    bool run(const QString &line)
    {
        bool wait = false;
        message.clear();
        return engine.ProcessLine(0, line, message, wait) && !wait;
    }

    ScopedConfigHome config;
    QTemporaryDir dir;
    SimBus bus;
    TestEngine engine;
    PellState frame;
    QString message;
};

} // namespace

TEST_F(ReadDataSim, WrittenImageComesBackWhole)
{
    const QByteArray image = randomImage(0x500, 31);
    QFile source(dir.filePath(QStringLiteral("image.bin")));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write(image);
    source.close();

    ASSERT_TRUE(run(QStringLiteral("NMBFLASHWRITE 0 -1 FILE #image.bin#"))) << message.toStdString();
    // The second read request is lost: the block is asked again after a new pointer.
    bus.edit(Node, [](SimProgrammer &p) { p.failNthCommand(WireCommand::NmbFlashRead, 2, false); });
    ASSERT_TRUE(run(QStringLiteral("NMBFLASHREAD 0 0x500 FILE #back.bin#"))) << message.toStdString();
    QFile back(dir.filePath(QStringLiteral("back.bin")));
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.readAll(), image);

    EXPECT_TRUE(run(QStringLiteral("NMBFLASHREAD 0x10 1 BYTE =0x") + QString::number(std::uint8_t(image[0x10]), 16)))
        << message.toStdString();
    EXPECT_FALSE(run(QStringLiteral("NMBFLASHREAD 0x10 1 BYTE <>0x") + QString::number(std::uint8_t(image[0x10]), 16)));
    EXPECT_TRUE(message.startsWith(QStringLiteral("Verify Error - read BYTE"))) << message.toStdString();
}
