// A Z-Wave chip behind the simulated programmer on a pseudo-terminal: its home id written
// and read back through the fuse requests, its NVR checksum written and validated through
// the EEPROM commands.

#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "link/BrixInfo.h"

#include "SimBus.h"

#include "common/QtPrinters.h"
#include "common/SimBusPort.h"
#include "common/TestEngine.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Checks home id and NVR commands by what they leave in a simulated chip as well as by their reply
// and the values in PellState. SetUp puts the programmer in its waiting state on channel 0, and
// the NVR tests turn its target into a Z-Wave one before their first command. Values in the frame
// are zeroed between a write and the read that follows, so a match proves that the read delivered
// them.
constexpr int Node = 6;
constexpr int TimeoutMs = 80;

class ZWaveChipSim : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        engine.ScriptPath = dir.path();
        engine.UseAutoInit = false;
        // Memory commands run whole, as on a running line, not one block per step.
        engine.AutoProgram = true;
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
    // A marker text: a command that leaves the message alone still shows it afterwards.
    QString message = QStringLiteral("before");
    bool wait = false;
};

} // namespace

TEST_F(ZWaveChipSim, WrittenIdIsReadBack)
{
    ASSERT_TRUE(run(QStringLiteral("SETHOMEID 0xC0FFEE01"))) << message.toStdString();
    EXPECT_EQ(message, QStringLiteral("before"));
    EXPECT_EQ(bus.programmer(Node).homeId, 0xC0FFEE01u);

    frame.HomeID = 0;
    ASSERT_TRUE(run(QStringLiteral("GETHOMEID")));
    // The id has its top bit set, so both sides are compared as unsigned 32-bit values.
    EXPECT_EQ(quint32(frame.HomeID), 0xC0FFEE01u);
}

TEST_F(ZWaveChipSim, ChipThatKeepsAnotherIdFailsTheVerify)
{
    ASSERT_TRUE(bus.edit(Node, [](SimProgrammer &p) { p.homeIdReadBack = 0x1234; }));
    // 4661 is 0x1235, one more than the 0x1234 the chip reports. After the failed verify the frame
    // holds the value read back, not the one requested.
    EXPECT_FALSE(run(QStringLiteral("SETHOMEID 4661")));
    EXPECT_EQ(message, QStringLiteral("Verify Home ID failed"));
    EXPECT_EQ(frame.HomeID, 0x1234);
}

TEST_F(ZWaveChipSim, NvrChecksumIsWrittenThenValidated)
{
    ASSERT_TRUE(bus.edit(Node, [](SimProgrammer &p) { p.makeZWaveTarget(); }));
    frame.MicroType = QChar(25);
    const QByteArray factory = SimProgrammer::factoryNvr();
    // The checksum covers the 110 bytes from 16 to 125; bytes 126 and 127, right behind them, hold
    // the result.
    const std::uint16_t crc
        = ZW_CheckCrc16(0x1D0F, reinterpret_cast<const std::uint8_t *>(factory.constData()) + 16, 110);
    // toUpper() also turns the prefix into 0X, so its two characters are put back in lower case.
    const QString crcText = QStringLiteral("0x%1").arg(crc, 4, 16, QLatin1Char('0')).toUpper().replace(0, 2, "0x");

    // A chip whose CRC was never written fails the check and names both values.
    EXPECT_FALSE(run(QStringLiteral("CALCSIGMANVRCHECKSUM @@VALIDATE@Bad NVR\\nCall QA")));
    EXPECT_EQ(message, QStringLiteral("Bad NVR\nCall QA\nValidate target NVR CRC failed\nExpected ") + crcText
                           + QStringLiteral(", but found 0xFFFF"));

    ASSERT_TRUE(run(QStringLiteral("CALCSIGMANVRCHECKSUM @@WRITE"))) << message.toStdString();
    QByteArray expected = factory;
    // The chip keeps the high byte first.
    expected[126] = char(crc >> 8);
    expected[127] = char(crc & 0xFF);
    EXPECT_EQ(bus.programmer(Node).targetEeprom.read(0, 256), expected) << "only the CRC bytes change";

    // Zeroed so that the value checked below must have been computed by the validation.
    frame.EepromCRC = 0;
    EXPECT_TRUE(run(QStringLiteral("CALCSIGMANVRCHECKSUM @@VALIDATE"))) << message.toStdString();
    EXPECT_EQ(message, QString());
    EXPECT_EQ(frame.EepromCRC, crc);
}

TEST_F(ZWaveChipSim, WritePastTheNvrAreaIsRefused)
{
    ASSERT_TRUE(bus.edit(Node, [](SimProgrammer &p) { p.makeZWaveTarget(); }));
    frame.MicroType = QChar(25);
    // The area ends at 256. A word at 256 lies outside and leaves the memory at 0xFF, while a word
    // at 254 takes the last two bytes, 254 + 2 = 256, and is accepted.
    EXPECT_FALSE(run(QStringLiteral("NMBEepromWrite 256 2 WORD 4660")));
    EXPECT_EQ(bus.programmer(Node).targetEeprom.read(256, 2), QByteArray(2, char(0xFF)));
    EXPECT_TRUE(run(QStringLiteral("NMBEepromWrite 254 2 WORD 4660"))) << message.toStdString();
}
