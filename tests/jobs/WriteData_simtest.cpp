// Write lines of a unit's script run by the runner's line handler against a simulated
// programmer on a pseudo-terminal: a hex file into flash pages, NVR parameters into the
// second memory, a literal into target RAM.

#include "jobs/ProgrammingData.h"

#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "engine/ProgrammerOps.h"
#include "formats/Hexfile.h"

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

constexpr int Node = 1;

class WriteDataSim : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bus.addProgrammer(Node);
        bus.edit(Node, [](SimProgrammer &p) {
            p.systemState = SimState::NimbusMode;
            p.testFamily = 7;
            p.testFlashUnit = 256;
        });
        ASSERT_TRUE(startBusFor(bus, engine, 200, 3));
        frame.SetAddressNode(Node);
        frame.MicroType = QChar(7);
        frame.DeviceFlashAlign = 256;
        frame.SetScriptName(dir.filePath(QStringLiteral("unit.txt")));
        engine.ChannelFrames[0] = &frame;
        engine.ScriptPath = dir.path();
        engine.AutoProgram = true;
    }
    void TearDown() override { stopBusFor(bus, engine); }

    // Runs the script from its first line, as the runner steps through it (lines that a
    // line inserts run too); the first failure stops it.
    bool runScript(const QStringList &lines)
    {
        QStringList &script = engine.ScriptLines[0];
        script = lines;
        for (int i = 0; i < script.size(); ++i) {
            engine.CurrentLine[0] = i;
            bool wait = false;
            message.clear();
            bool ok = engine.ProcessLine(0, script.at(i), message, wait);
            for (int tick = 0; ok && wait && tick < 1000; ++tick) {
                engine.programmer().GetSystemStatus(0, 1, false);
                wait = false;
                ok = engine.ProcessLine(0, script.at(i), message, wait);
            }
            if (!ok || wait)
                return false;
        }
        return true;
    }

    ScopedConfigHome config;
    QTemporaryDir dir;
    SimBus bus;
    TestEngine engine;
    PellState frame;
    QString message;
};

} // namespace

TEST_F(WriteDataSim, HexFileNvrParametersAndRam)
{
    const QByteArray image = randomImage(0x300, 11);
    ASSERT_TRUE(SaveHexFile(dir.filePath(QStringLiteral("app.hex")),
                            reinterpret_cast<const std::uint8_t *>(image.constData()), int(image.size()), 0x100));
    QFile nef(dir.filePath(QStringLiteral("radio.nef")));
    ASSERT_TRUE(nef.open(QIODevice::WriteOnly));
    nef.write("[NVR]\r\nCount=2\r\n"
              "[NVR Param 0]\r\nImport=1\r\nName=Region\r\nType=BYTE\r\nLocation=0x20\r\nValue=2\r\n"
              "[NVR Param 1]\r\nImport=1\r\nName=Power\r\nType=WORD\r\nLocation=0x22\r\nValue=0x1234\r\n");
    nef.close();

    ASSERT_TRUE(runScript({
        QStringLiteral("NMBFLASHWRITE -1 -1 HEXFILE -1 #app.hex#|Application"),
        QStringLiteral("NMBEEPROMWRITE 0 0 NVR_FILE #radio.nef#|NVR"),
        QStringLiteral("WRITETARGETRAM 0x10 4 DWORD_LITTLE_ENDIAN 0xCAFE |Mailbox"),
    })) << message.toStdString();

    const SimProgrammer p = bus.programmer(Node);
    EXPECT_EQ(p.targetFlash.read(0x100, 0x300), image);
    EXPECT_EQ(p.targetFlash.read(0x0, 0x100), QByteArray(0x100, char(0xFF)));
    EXPECT_EQ(p.targetEeprom.read(0x20, 4), bytes({0x02, 0xFF, 0x12, 0x34}));
    EXPECT_EQ(p.targetRam.read(0x10, 4), bytes({0xFE, 0xCA, 0x00, 0x00}));
    // The runner went through the lines the NVR file added.
    EXPECT_EQ(engine.ScriptLines[0].size(), 7);
}
