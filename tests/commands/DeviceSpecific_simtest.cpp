// Commands for particular target devices against the simulated programmer on a
// pseudo-terminal: test-mode text, direct SPI, page mode, an AMS sensor's CORDIC value and
// registers, the calibration byte written to flash and the sector erase.

#include "CommandsSimFixture.h"

namespace {

using DeviceSpecificSim = CommandsSimTest;

TEST_F(DeviceSpecificSim, TestModeTextDirectSpiAndPageMode)
{
    ASSERT_TRUE(run(QStringLiteral("TESTMODEEEPROMWRITE STRING hello"))) << message.toStdString();
    // Text written in the script line arrives in upper case, unlike text taken from a record.
    EXPECT_EQ(programmer().testModeText, QByteArray("HELLO"));

    program([](SimProgrammer &p) { p.spiAnswer = 0x2A; });
    // No database here: the exchange is made and only the record write fails.
    EXPECT_FALSE(run(QStringLiteral("DIRECTSPIIO 4660 @ProgInfo.Calibration_Byte")));
    // The message still reports the exchange although the command returns false, so the result
    // alone tells that the record was not written.
    EXPECT_EQ(message, QLatin1String("Read Calibration Byte"));
    EXPECT_EQ(programmer().lastSpiWord, 0x1234u);
    // The answer stays in the channel's data block with its lowest byte last, at index 3.
    EXPECT_EQ(engine.DataBlock[0][3], 0x2A);

    // Guards the check below: if the simulator did not start with 256-byte pages, finding them off
    // afterwards would prove nothing.
    ASSERT_TRUE(programmer().pages256);
    ASSERT_TRUE(run(QStringLiteral("SETPROGRAMMERPAGEMODE"))) << message.toStdString();
    EXPECT_EQ(message, QLatin1String("Performed SET_PROGRAMMER_PAGE_MODE command successfully."));
    EXPECT_FALSE(programmer().pages256) << "the reset order selects 264-byte pages";
    // The engine's own idea of the page size must follow the programmer's, or the two would
    // disagree about page addresses.
    EXPECT_FALSE(engine.programmer().IsInternalFlashPageMode256(0));
    // The command must leave the link with the usual number of attempts, here after success and
    // below after failure.
    EXPECT_EQ(engine.Coms.Attempts(), Attempts);

    program([](SimProgrammer &p) { p.pageModeCapable = false; });
    EXPECT_FALSE(run(QStringLiteral("SETPROGRAMMERPAGEMODE")));
    EXPECT_EQ(message, QLatin1String("Failed to SET_PROGRAMMER_PAGE_MODE"));
    EXPECT_EQ(engine.Coms.Attempts(), Attempts);
}

TEST_F(DeviceSpecificSim, AmsSensorCordicValueAndRegisters)
{
    EXPECT_FALSE(run(QStringLiteral("READAMSCORDIC #,1,2"))) << "no AMS sensor behind the programmer";
    EXPECT_EQ(message, QLatin1String("AMS Cordic Read failure!"));

    program([](SimProgrammer &p) {
        p.amsSensor = true;
        p.amsCordic = 0x1234;
    });
    ASSERT_TRUE(run(QStringLiteral("READAMSCORDIC #cordic.bin,1,2"))) << message.toStdString();
    EXPECT_EQ(message, QLatin1String("AMS Cordic Read Value of 0x1234"));
    // The two numbers after the file name travel as one byte each. Without them, as in the second
    // call below, the request carries no data.
    EXPECT_EQ(programmer().lastCordicRequest, QByteArray("\x01\x02"));
    // The file name is taken in upper case, and the value is stored high byte first.
    EXPECT_EQ(fileBytes(QStringLiteral("CORDIC.BIN")), QByteArray("\x12\x34"));
    ASSERT_TRUE(run(QStringLiteral("READAMSCORDIC #cordic.bin"))) << message.toStdString();
    EXPECT_TRUE(programmer().lastCordicRequest.isEmpty());

    ASSERT_TRUE(run(QStringLiteral("NMBAMSWRITE #0x10,0x34,0x12"))) << message.toStdString();
    EXPECT_EQ(message, QLatin1String("AMS Write PASS!"));
    // Values go to consecutive registers from the given address: 0x34 to 0x10, then 0x12 to 0x11.
    EXPECT_EQ(programmer().amsRegisters[0x10], 0x34);
    EXPECT_EQ(programmer().amsRegisters[0x11], 0x12);

    // Two registers are joined low byte first, so 0x34 and 0x12 read as 0x1234. The mask leaves
    // 0x0234, and the file receives that masked value, again low byte first.
    ASSERT_TRUE(run(QStringLiteral("NMBAMSREAD #0x10,2,0x0FFF,ams.bin"))) << message.toStdString();
    EXPECT_EQ(message, QLatin1String("AMS Read Value of 0x1234\nAMS Apply Mask of 0x0FFF gives 0x0234"));
    EXPECT_EQ(fileBytes(QStringLiteral("AMS.BIN")), QByteArray("\x34\x02"));
    EXPECT_EQ(engine.AmsReplyLength, 3);

    // Four registers are shown in register order instead: 34 12 00 00 becomes 0x34120000, not a
    // low-first number.
    ASSERT_TRUE(run(QStringLiteral("NMBAMSREAD #0x10,4"))) << message.toStdString();
    EXPECT_EQ(message, QLatin1String("AMS Read Value of 0x34120000"));

    EXPECT_FALSE(run(QStringLiteral("NMBAMSREAD #0x3F,2"))) << "past the sensor's last register";
    EXPECT_EQ(message, QLatin1String("AMS Read failure!"));
}

TEST_F(DeviceSpecificSim, CalibrationByteWrittenToFlashAndSectorsErased)
{
    // The memory starts as zeros so that erased bytes, which read 0xFF, stand out in the last
    // check.
    program([](SimProgrammer &p) {
        p.systemState = SimState::NimbusMode;
        p.testFamily = 7;
        p.testFlashUnit = 256;
        p.oscCalBytes[0] = 0x9A;
        p.targetEeprom.write(0, QByteArray(8, '\0'));
    });
    // The frame has to describe the same device as the simulator above: family 7 with a flash unit
    // of 256.
    frame.MicroType = QChar(7);
    frame.DeviceFlashAlign = 256;
    engine.AutoProgram = true; // memory commands run whole, as in an automatic run
    // This read must come first, as it leaves 0x9A in the frame, where the flash write below finds
    // its value.
    ASSERT_TRUE(run(QStringLiteral("NMBOSCALREAD 0"))) << message.toStdString();
    ASSERT_EQ(frame.OscCalByte, 0x9A);

    message = QStringLiteral("before");
    ASSERT_TRUE(run(QStringLiteral("WRITEOSCALBYTE FLASH 0x1FFE")));
    EXPECT_EQ(message, QLatin1String("before"));
    EXPECT_EQ(programmer().targetFlash.read(0x1FFE, 2), QByteArray("\x9A\x00", 2)) << "the word 154, low byte first";

    // The second number is an end that is not itself erased: 2,5 clears positions 2, 3 and 4 and
    // leaves 5 at zero.
    ASSERT_TRUE(run(QStringLiteral("ERASEFLASHSECTOR 2,5"))) << message.toStdString();
    EXPECT_EQ(message, QLatin1String("Erased device successfully"));
    EXPECT_EQ(programmer().targetEeprom.read(0, 8), QByteArray("\x00\x00\xFF\xFF\xFF\x00\x00\x00", 8));
}

} // namespace
