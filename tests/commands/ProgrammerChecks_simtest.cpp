// A script reads the programmer's reports and identity, enforces its firmware and bootloader
// versions, measures the target and checks the programmer's calibration: the engine's real
// link against the simulated programmer on a pseudo-terminal.

#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "engine/ProgrammerOps.h"

#include "SimBus.h"

#include "common/QtPrinters.h"
#include "common/SimBusPort.h"
#include "common/TestEngine.h"

#include <gtest/gtest.h>

namespace {

// Script lines go one at a time through ProcessLine on channel 0 and reach a simulated programmer
// at address 4 over the link. SetUp adds that programmer before it starts the bus, then gives the
// frame the same address and hangs it on the channel. A test sets the programmer's state with
// program(), runs a command, and reads the result from message, console, the frame or a copy of
// the programmer. Text in message lives on from one command to the next, so a command that appends
// needs it cleared first.
constexpr int Node = 4;

class ProgrammerChecks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bus.addProgrammer(Node);
        // A failure here skips the test body, but TearDown still runs, so stopBusFor is called
        // even after a failed start.
        ASSERT_TRUE(startBusFor(bus, engine, 80, 2));
        frame.SetAddressNode(Node);
        engine.ChannelFrames[0] = &frame;
        engine.ConsoleRun = true;
        engine.OnConsoleWrite = [this](const QString &text, int, bool, bool) { console << text; };
    }

    void TearDown() override { stopBusFor(bus, engine); }

    bool run(const QString &line)
    {
        // Reset for each line, unlike message, so that a wait asked for by an earlier command
        // cannot show up in a later check.
        wait = false;
        return engine.ProcessLine(0, line, message, wait);
    }
    bool runAsScript(const QString &line)
    {
        // The line becomes the channel's whole script with the position on it, so the engine's
        // script state and the text being run agree.
        engine.ScriptLines[0] = {line};
        engine.CurrentLine[0] = 0;
        return run(line);
    }

    // The assertion only leaves this helper: a failed edit marks the test as failed, yet the
    // caller carries on.
    void program(const std::function<void(SimProgrammer &)> &f) { ASSERT_TRUE(bus.edit(Node, f)); }
    // Returned by value, so changing the result does not alter the simulated programmer; program()
    // does that.
    SimProgrammer programmer() const { return bus.programmer(Node); }

    SimBus bus;
    TestEngine engine;
    PellState frame;
    QString message;
    bool wait = false;
    QStringList console;
};

// Little-endian words and their 16-bit sum, as the programmer's EEPROM keeps a table.
QByteArray calibration(int values, quint16 first, quint16 step)
{
    QByteArray out;
    quint16 sum = 0;
    // The loop runs once more than there are values, and the extra turn writes the sum of the
    // words before it. With 50 values of 900 the sum is 45000 and the table takes 102 bytes.
    for (int i = 0; i <= values; ++i) {
        const quint16 v = i == values ? sum : quint16(first - i * step);
        sum = quint16(sum + v);
        out.append(char(v & 0xFF));
        out.append(char(v >> 8));
    }
    return out;
}

} // namespace

TEST_F(ProgrammerChecks, PassThroughAndReports)
{
    program([](SimProgrammer &p) {
        p.targetAnswer = QByteArray("READY 1.2\r\n");
        p.totalTime = 256;
        p.flashTime = 180;
        p.worstFlashTime = 9;
        p.eepromTime = 12;
        p.worstEepromTime = 4;
        p.preProgCurrent = 12;
        p.supplyCurrent = 48;
    });
    // The $ marks a hexadecimal word, which goes out high byte first as 25 80.
    ASSERT_TRUE(run(QStringLiteral("CommsPassthroughInit $2580"))) << message.toStdString();
    ASSERT_TRUE(run(QStringLiteral("CommsPassthroughWrite status")));
    ASSERT_TRUE(run(QStringLiteral("CommsPassthroughRead")));
    EXPECT_EQ(message, QLatin1String("READY 1.2"));
    EXPECT_EQ(programmer().passthroughFormat, QByteArray("\x25\x80"));
    EXPECT_EQ(programmer().passthroughWritten, QByteArray("STATUS\r"));

    ASSERT_TRUE(run(QStringLiteral("TimeElapsed")));
    EXPECT_EQ(message, QLatin1String("Total Programming time is 256 ms\nTotal Flash Programming time is 180 ms\n"
                                     "Worst case successful flash page write time is 9 ms\n"
                                     "Total Eeprom Programming time is 12ms\n"
                                     "Worst case successful Eeprom byte write time is 4ms\n"));
    ASSERT_TRUE(run(QStringLiteral("SupplyCurrent")));
    EXPECT_EQ(message, QLatin1String("Pre-programming current was 12mA, Supply current was 48mA."));
    // Version appends to the text already there, so the supply current report has to go first.
    message.clear();
    ASSERT_TRUE(run(QStringLiteral("Version")));
    EXPECT_EQ(message, QLatin1String("Version 5.33k"));
}

TEST_F(ProgrammerChecks, IdentityAndVersionChecks)
{
    ASSERT_TRUE(run(QStringLiteral("GetProgrammerSerialNumber"))) << message.toStdString();
    EXPECT_EQ(frame.SerialNo, int(programmer().serialNumber()));

    EXPECT_TRUE(run(QStringLiteral("GetProgrammerFirmwareVersion >=5.00")));
    // The version found equals the limit, which a strict comparison refuses.
    EXPECT_FALSE(run(QStringLiteral("GetProgrammerFirmwareVersion >5.33")));
    EXPECT_EQ(message, QLatin1String("Programmer Firmware Version Check Failure, expected version > 5.33, "
                                     "but found version 5.33"));

    // The simulator's bootloader is 1.10.
    EXPECT_TRUE(run(QStringLiteral("BootloaderVersionCheck >=1.1")));
    EXPECT_EQ(message, QLatin1String("Read back 32 bytes OK"));
    // Versions compare as decimal numbers: 1.2 means 1.20 and is above 1.10, while the 1.1 before
    // it was equal.
    EXPECT_FALSE(run(QStringLiteral("BootloaderVersionCheck >=1.2")));
    EXPECT_EQ(message, QLatin1String("Programmer Bootloader Version Check Failure, expected version >= 1.20, "
                                     "but found version 1.10"));
}

TEST_F(ProgrammerChecks, MeasurementsAndTheJigSwitch)
{
    program([](SimProgrammer &p) {
        p.a2d[2] = 512; // 5.000 V on a Wren
        p.a2d[3] = 300; // x 3 on the external input of a Wren
        p.a2d[0] = 90;  // 47.97 mA
        p.fixtureSwitch = true;
    });
    // Both inputs are read, and message keeps the last one. Its 8.789 V lies outside 5 V plus or
    // minus 250 mV, yet the command succeeds.
    ASSERT_TRUE(run(QStringLiteral("MeasureVoltage 2,3 5 250"))) << message.toStdString();
    EXPECT_EQ(message, QLatin1String("External Vcc Input Voltage:\t8.789 V"));
    // 560 steps of 10 V / 1024 give 5.469 V, above the upper limit of 5.250 V.
    program([](SimProgrammer &p) { p.a2d[2] = 560; });
    EXPECT_FALSE(run(QStringLiteral("MeasureVoltage 2 5 250")));
    EXPECT_EQ(message, QLatin1String("Target Voltage:\t5.469 V\nTarget Voltage read out of range, too high.\n"
                                     "Expected Range 4.750V - 5.250V"));
    EXPECT_TRUE(run(QStringLiteral("MeasureCurrent 48 1")));
    EXPECT_EQ(message, QLatin1String("Target Current:\t48.0 mA"));

    ASSERT_TRUE(runAsScript(QStringLiteral("ScanJigSwitch 0")));
    EXPECT_FALSE(wait);
    EXPECT_EQ(console.last(), QLatin1String("JIG Switch is OPEN"));
}

TEST_F(ProgrammerChecks, CalibrationTablesFromTheProgrammersEeprom)
{
    EXPECT_FALSE(run(QStringLiteral("TVCCPowerSupplyCalibrationCheck")));
    EXPECT_EQ(message, QLatin1String("Invalid TVCC Calibration data, 0xFF found, probbaly never calibrated"));

    QByteArray tvcc = calibration(50, 900, 0);
    program([&](SimProgrammer &p) {
        // The replaced stretch is as long as the table, so the EEPROM keeps its size and later
        // addresses do not shift. The flat TVCC table passes, which shows that equal neighbours
        // are allowed.
        p.eeprom.replace(0x0010, tvcc.size(), tvcc);
        const QByteArray tvpp = calibration(70, 1000, 7);
        p.eeprom.replace(0x0600, tvpp.size(), tvpp);
    });
    EXPECT_TRUE(run(QStringLiteral("TVCCPowerSupplyCalibrationCheck"))) << message.toStdString();
    EXPECT_EQ(message, QLatin1String("TVCC Calibration data PASS"));
    EXPECT_TRUE(run(QStringLiteral("TVPPPowerSupplyCalibrationCheck"))) << message.toStdString();
    EXPECT_EQ(message, QLatin1String("TVPP Calibration data PASS"));

    // The low byte goes from 0x84 to 0x90, turning 900 into 912 after a 900. The stored sum is now
    // stale too, but the rise is what gets reported.
    program([](SimProgrammer &p) { p.eeprom[0x0010 + 2 * 20] = char(0x90); }); // word 20 rises
    EXPECT_FALSE(run(QStringLiteral("TVCCPowerSupplyCalibrationCheck")));
    EXPECT_EQ(message, QLatin1String("Invalid TVCC Calibration data - value greater than previous"));
}
