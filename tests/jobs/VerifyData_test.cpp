// The verify commands against a simulated programmer: which blocks they read and how, what
// they compare (alignment, range, mask, base offset), the first-difference report in its
// forms, the operator's difference display, and the line checks before anything is sent.

#include "jobs/ProgrammingData.h"

#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "link/ProtocolConstants.h"
#include "platform/OperatorPrompts.h"

#include "TransferTestSupport.h"
#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "common/SimulatedBus.h"
#include "common/TestEngine.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

namespace {

constexpr int SetAddress = WireCommand::NmbSetAddress;
constexpr int FlashRead = WireCommand::NmbFlashRead;
constexpr int EepromRead = WireCommand::NmbEepromRead;
constexpr int UpperHalf = WireCommand::ReadUpperPagePostFlashRead;
constexpr int SigmaFamily = 25;

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

class VerifyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bus.attachChannels(engine, {&frame, 1});
        engine.Coms.setTimeout(100);
        engine.Coms.SetAttempts(3);
        engine.AutoProgram = true;
        engine.ScriptPath = dir.path();
        useDevice(7, 1, 1);
        target().targetFlash.write(0, flash);
        target().targetEeprom.write(0, eeprom);
        ASSERT_TRUE(writeBytes(dir.filePath(QStringLiteral("flash.bin")), flash));
        frame.SetMUXCount(0);
        frame.setChangeObserver([this] {
            const PellList &rows = frame.lvChannels;
            if (rows.count() < 2)
                return;
            const QString text = rows.rows[rows.count() - 2].value(1);
            if (!text.isEmpty() && (progress.isEmpty() || progress.last() != text))
                progress.append(text);
        });
        engine.OnBufferUpdate = [this](int address, quint8 read, quint8 expected) {
            shown.push_back({address, read, expected});
        };
    }
    SimProgrammer &target() { return bus.programmer(0); }
    void useDevice(int family, int flashAlign, int eepromAlign)
    {
        target().testFamily = family;
        target().testFlashUnit = family == SigmaFamily ? 1 : flashAlign;
        target().testEepromUnit = eepromAlign;
        frame.MicroType = QChar(family);
        frame.DeviceFlashAlign = flashAlign;
        frame.DeviceEepromAlign = eepromAlign;
    }
    bool run(const QString &line)
    {
        message.clear();
        bus.commands.clear();
        progress.clear();
        shown.clear();
        bool wait = false;
        const bool ok = engine.ProcessLine(0, line, message, wait);
        EXPECT_FALSE(wait);
        EXPECT_EQ(engine.Coms.Attempts(), 3);
        EXPECT_EQ(engine.Coms.Timeout(), 100);
        return ok;
    }
    std::vector<int> commands() const { return {bus.commands.begin(), bus.commands.end()}; }

    QTemporaryDir dir;
    SimulatedBus bus;
    TestEngine engine;
    PellState frame;
    const QByteArray flash = randomImage(0x1000, 11);
    const QByteArray eeprom = randomImage(0x400, 12);
    QString message;
    QStringList progress;
    std::vector<std::tuple<int, int, int>> shown; // address, read, reference
};

TEST_F(VerifyTest, BlocksReadForARange)
{
    struct Case
    {
        int family, flashAlign;
        const char *line;
        std::vector<int> commands;
        QStringList progress;
    } cases[] = {
        // 256-byte blocks of a Z-Wave device: 256, 256 and 88 bytes, one address pointer.
        {SigmaFamily, 1, "QDKFLASHVERIFY 0 600 FILE #flash.bin#",
         {SetAddress, FlashRead, FlashRead, FlashRead},
         {"Verifying location 0x000000 (Page 1 of 3)", "Verifying location 0x000100 (Page 2 of 3)",
          "Verifying location 0x000200 (Page 3 of 3)"}},
        // 512 bytes are two blocks; the third one is empty and ends the range.
        {SigmaFamily, 1, "QDKFLASHVERIFY 0 512 FILE #flash.bin#", {SetAddress, FlashRead, FlashRead},
         {"Verifying location 0x000000 (Page 1 of 2)", "Verifying location 0x000100 (Page 2 of 2)"}},
        // Pages of 512 bytes come in two halves.
        {7, 512, "QDKFLASHVERIFY 0x200 0x400 FILE #flash.bin#",
         {SetAddress, FlashRead, UpperHalf, FlashRead, UpperHalf},
         {"Verifying location 0x000200 (Page 1 of 2)", "Verifying location 0x000400 (Page 2 of 2)"}},
        // Start 3, length 4 in pages of 4 reads addresses 0 to 7, a page a block.
        {7, 4, "QDKFLASHVERIFY 3 4 FILE #flash.bin#", {SetAddress, FlashRead, FlashRead},
         {"Verifying location 0x000000 (Page 1 of 2)", "Verifying location 0x000004 (Page 2 of 2)"}},
        // Pages past the usual 1024-byte read-back buffer get one of their size.
        {7, 2048, "QDKFLASHVERIFY 0 0x1000 FILE #flash.bin#",
         {SetAddress, FlashRead, UpperHalf, FlashRead, UpperHalf},
         {"Verifying location 0x000000 (Page 1 of 2)", "Verifying location 0x000800 (Page 2 of 2)"}},
        // A range of one block shows no progress.
        {7, 256, "QDKFLASHVERIFY 0x100 0x100 FILE #flash.bin#", {SetAddress, FlashRead}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        useDevice(c.family, c.flashAlign, 1);
        EXPECT_TRUE(run(QLatin1String(c.line))) << message.toStdString();
        EXPECT_EQ(message, QStringLiteral("Verify PASS"));
        EXPECT_EQ(commands(), c.commands);
        EXPECT_EQ(progress, c.progress);
    }
    // Nothing to compare reads nothing and passes no unit.
    EXPECT_FALSE(run(QStringLiteral("QDKFLASHVERIFY 0 0 FILE #flash.bin#")));
    EXPECT_EQ(message, QStringLiteral("Error - Nothing to compare: the verify range at 0x000000 is empty."));
    EXPECT_TRUE(commands().empty());
}

TEST_F(VerifyTest, OnlyTheRangeIsCompared)
{
    useDevice(7, 4, 1);
    // Address 1 is read with the page but lies before the range.
    target().flipTargetBits(SimProgrammer::Memory::Flash, 1, 0x01);
    EXPECT_TRUE(run(QStringLiteral("QDKFLASHVERIFY 3 4 FILE #flash.bin#"))) << message.toStdString();
    target().flipTargetBits(SimProgrammer::Memory::Flash, 6, 0x80);
    EXPECT_FALSE(run(QStringLiteral("QDKFLASHVERIFY 3 4 FILE #flash.bin#")));
    EXPECT_TRUE(message.contains(QStringLiteral("Verify Error at byte:\t0x0006"))) << message.toStdString();
}

TEST_F(VerifyTest, FirstDifferenceReport)
{
    const int changed = target().flipTargetBits(SimProgrammer::Memory::Flash, 0x23, 0x81);
    const QString report = QStringLiteral("\nStart Address:\t\t0x0010\nEnd Address:\t\t0x004F\n\n"
                                          "Verify Error at byte:\t0x0023\nBuffer = 0x")
                           + QString::asprintf("%02X", std::uint8_t(flash[0x23])) + QStringLiteral(" and Target = 0x")
                           + QString::asprintf("%02X", changed);
    const QString line = QStringLiteral("QDKFLASHVERIFY 0x10 0x40 FILE #flash.bin#");
    EXPECT_FALSE(run(line));
    EXPECT_EQ(message, QStringLiteral("FLASH Verify FAIL") + report);

    // QDK: the report alone, which begins with a line break.
    engine.QDK = true;
    EXPECT_FALSE(run(line));
    EXPECT_EQ(message, report);
    engine.QDK = false;

    // The console names the failure and writes the report.
    QStringList console;
    engine.OnConsoleWrite = [&](const QString &text, int, bool, bool) { console << text; };
    engine.ConsoleRun = true;
    EXPECT_FALSE(run(line));
    EXPECT_EQ(message, QStringLiteral("FLASH Verify Failure"));
    EXPECT_EQ(console.last(), QStringLiteral("FLASH Verify FAIL\n") + report);
    EXPECT_TRUE(shown.empty());
}

TEST_F(VerifyTest, SecondMemoryNamesItselfAndPassesWithTheRange)
{
    target().flipTargetBits(SimProgrammer::Memory::Second, 2, 0x10);
    const QString hexText = QString::fromLatin1(eeprom.left(4).toHex());
    EXPECT_FALSE(run(QStringLiteral("QDKEEPROMVERIFY 0 4 HEXSTRING #") + hexText));
    EXPECT_TRUE(message.startsWith(QStringLiteral("Eeprom Verify FAIL\nStart Address:\t\t0x0000"))) << message.toStdString();
    EXPECT_EQ(commands(), (std::vector<int>{SetAddress, EepromRead}));

    QStringList console;
    engine.OnConsoleWrite = [&](const QString &text, int, bool, bool) { console << text; };
    engine.ConsoleRun = true;
    EXPECT_TRUE(run(QStringLiteral("QDKEEPROMVERIFY 0x10 8 HEXSTRING #") + QString::fromLatin1(eeprom.mid(0x10, 8).toHex())))
        << message.toStdString();
    EXPECT_EQ(message, QStringLiteral("\nStart Address:\t\t0x000010\nEnd Address:\t\t0x000017\n"));
    EXPECT_EQ(console.last(), QStringLiteral("Eeprom Verify PASS"));
}

TEST_F(VerifyTest, MaskByAbsoluteAddress)
{
    // Mask byte 0 is the last pair: addresses 0..3 get 0xFF, 0xFF, 0xFF, 0x0F.
    const QString hexText = QString::fromLatin1(eeprom.left(4).toHex());
    struct Case
    {
        int address;
        int flip;
        const char *lineTail;
        bool passes;
    } cases[] = {
        {3, 0xF0, "##0x0FFFFFFF", true},   // a bit the mask clears
        {3, 0x01, "##0x0FFFFFFF", false},  // a bit it keeps
        {2, 0x01, "##0x0FFFFFFF", false},
        {3, 0xF0, "", false},              // no mask
        {3, 0xF0, "##0x0FFFFF", false},    // a mask of three bytes does not reach address 3
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lineTail);
        SCOPED_TRACE(c.address);
        target().targetEeprom.write(0, eeprom.left(4));
        target().flipTargetBits(SimProgrammer::Memory::Second, std::uint32_t(c.address), std::uint8_t(c.flip));
        EXPECT_EQ(run(QStringLiteral("QDKEEPROMVERIFY 0 4 HEXSTRING #") + hexText + QLatin1String(c.lineTail)),
                  c.passes)
            << message.toStdString();
    }
    // A mask reaches only addresses below its length, counted from 0: none of a range above.
    target().targetEeprom.write(0, eeprom.left(4));
    target().flipTargetBits(SimProgrammer::Memory::Second, 0x101, 0xFF);
    EXPECT_FALSE(run(QStringLiteral("QDKEEPROMVERIFY 0x100 2 HEXSTRING #")
                     + QString::fromLatin1(eeprom.mid(0x100, 2).toHex()) + QStringLiteral("##0x0000")));
}

TEST_F(VerifyTest, DifferenceDisplayShowsEveryDifferenceAndStillFails)
{
    target().flipTargetBits(SimProgrammer::Memory::Flash, 0x110, 0x01);
    target().flipTargetBits(SimProgrammer::Memory::Flash, 0x1F0, 0x02);
    ScriptedPrompts prompts;
    prompts.answerMessage(OperatorPrompts::ResultYes, QStringLiteral("Would you like to read back the FLASH now"));
    // The file holds the flash from address 0x100 on.
    ASSERT_TRUE(writeBytes(dir.filePath(QStringLiteral("part.bin")), flash.mid(0x100)));
    EXPECT_FALSE(run(QStringLiteral("QDKFLASHVERIFY 0x100 0x100 FILE #part.bin#0x100##DIALOG")));
    EXPECT_EQ(message, QStringLiteral("ABORT"));
    ASSERT_EQ(prompts.asked().size(), 1);
    EXPECT_EQ(prompts.asked().first().type, OperatorPrompts::MessageType::Error);
    EXPECT_TRUE(prompts.asked().first().text.startsWith(
        QStringLiteral("Operation:  FLASH Verify\nResult:\tFAIL\n\nStart Address:\t\t0x0100")));
    // Addresses less the base offset; the read byte, then the reference byte.
    const auto f = [this](int a) { return int(std::uint8_t(flash[a])); };
    EXPECT_EQ(shown, (std::vector<std::tuple<int, int, int>>{{0x10, f(0x110) ^ 0x01, f(0x110)},
                                                              {0xF0, f(0x1F0) ^ 0x02, f(0x1F0)}}));

    // Any other answer ends the verify at the first difference.
    prompts.answerMessage(OperatorPrompts::ResultNo);
    EXPECT_FALSE(run(QStringLiteral("QDKFLASHVERIFY 0x100 0x100 FILE #part.bin#0x100##DIALOG")));
    EXPECT_EQ(message, QStringLiteral("ABORT"));
    EXPECT_TRUE(shown.empty());
}

TEST_F(VerifyTest, BaseOffsetPlacesABinaryFileOnAFlashThatBeginsAtZero)
{
    // The file holds addresses 0x100 on: position 0x80 is compared with address 0x180.
    ASSERT_TRUE(writeBytes(dir.filePath(QStringLiteral("part.bin")), flash.mid(0x100)));
    EXPECT_TRUE(run(QStringLiteral("QDKFLASHVERIFY 0x180 0x40 FILE #part.bin#0x100"))) << message.toStdString();
    // With a flash start elsewhere the same file is laid from its first byte.
    frame.FlashStartAddress = 0x8000;
    EXPECT_FALSE(run(QStringLiteral("QDKFLASHVERIFY 0x180 0x40 FILE #part.bin#0x100")));
    ASSERT_TRUE(writeBytes(dir.filePath(QStringLiteral("from180.bin")), flash.mid(0x180)));
    EXPECT_TRUE(run(QStringLiteral("QDKFLASHVERIFY 0x180 0x40 FILE #from180.bin#0x100"))) << message.toStdString();
}

TEST_F(VerifyTest, HexImageIsComparedAtItsOwnAddresses)
{
    // Bytes at 0x40..0x5F, and four bytes 0xFF at 0xA0 that the file holds too. Start and
    // length -1 are the image's own addresses: the range 0x40..0xA3.
    const QByteArray ones(4, char(0xFF));
    const QByteArray hexText = intelRecord(0x40, flash.mid(0x40, 0x20)) + intelRecord(0xA0, ones) + ":00000001FF\n";
    ASSERT_TRUE(writeBytes(dir.filePath(QStringLiteral("part.hex")), hexText));
    target().targetFlash.write(0xA0, ones);
    // What the file does not hold is not compared, before, between or after its records.
    target().targetFlash.write(0, QByteArray(0x40, '\0'));
    target().targetFlash.write(0x60, QByteArray(0x40, '\0'));
    target().targetFlash.write(0xA4, QByteArray(0x40, '\0'));
    EXPECT_TRUE(run(QStringLiteral("QDKFLASHVERIFY -1 -1 FILE #part.hex#"))) << message.toStdString();
    EXPECT_EQ(frame.GetCurrentStatusCaption(),
              QStringLiteral("Operation: Verify Flash - \nFile name: ") + dir.filePath(QStringLiteral("part.hex"))
                  + QStringLiteral("\nVerifying from 0x000040 to 0x0000A3\n"));
    EXPECT_TRUE(run(QStringLiteral("QDKFLASHVERIFY 0 -1 FILE #part.hex#"))) << message.toStdString();
    EXPECT_TRUE(run(QStringLiteral("QDKFLASHVERIFY 0x48 8 FILE #part.hex#"))) << message.toStdString();
    // A byte 0xFF the file holds is compared like any other.
    target().targetFlash.write(0xA2, QByteArray(1, '\0'));
    EXPECT_FALSE(run(QStringLiteral("QDKFLASHVERIFY -1 -1 FILE #part.hex#")));
    EXPECT_TRUE(message.contains(QStringLiteral("Verify Error at byte:\t0x00A2\nBuffer = 0xFF and Target = 0x00")))
        << message.toStdString();
    target().targetFlash.write(0xA2, QByteArray(1, char(0xFF)));

    // The image stored 0x40 bytes away from its addresses fails at its first byte.
    target().targetFlash.write(0x40, QByteArray(0x20, char(0xFF)));
    target().targetFlash.write(0x80, flash.mid(0x40, 0x20));
    EXPECT_FALSE(run(QStringLiteral("QDKFLASHVERIFY -1 -1 FILE #part.hex#")));
    EXPECT_TRUE(message.contains(QStringLiteral("Verify Error at byte:\t0x0040\nBuffer = 0x")
                                 + QString::asprintf("%02X", std::uint8_t(flash[0x40]))
                                 + QStringLiteral(" and Target = 0xFF")))
        << message.toStdString();

    // A flash that begins at 0x8000: the file's address 0x8040 is the programmer's 0x40.
    target().targetFlash.write(0x40, flash.mid(0x40, 0x20));
    ASSERT_TRUE(writeBytes(dir.filePath(QStringLiteral("high.hex")),
                           intelRecord(0x8040, flash.mid(0x40, 0x20)) + ":00000001FF\n"));
    frame.FlashStartAddress = 0x8000;
    EXPECT_TRUE(run(QStringLiteral("QDKFLASHVERIFY -1 -1 FILE #high.hex#"))) << message.toStdString();
}

TEST_F(VerifyTest, TextSources)
{
    target().targetEeprom.write(0x20, QByteArray("Unit-42\0", 8));
    target().targetEeprom.write(0x30, bytes({0x12, 0x00, 0x0A}));
    const struct
    {
        const char *line;
        bool passes;
    } cases[] = {
        {"QDKEEPROMVERIFY 0x20 -1 STRING #Unit-42", true},   // the text's length
        {"QDKEEPROMVERIFY 0x20 8 STRING #Unit-42", true},    // and its zero byte
        {"QDKEEPROMVERIFY 0x20 0 STRING #Unit-43", false},
        {"QDKEEPROMVERIFY 0x30 -1 HEXSTRING #12zzA", true},  // "zz" is 0, a last digit alone
        {"QDKEEPROMVERIFY 0x30 3 HEXSTRING #120B0A", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(run(QLatin1String(c.line)), c.passes) << message.toStdString();
    }
}

TEST_F(VerifyTest, LengthFileAndTextFromTheUnitsRecord)
{
    TableRecords records{engine};
    RecordOps *const own = std::exchange(engine.services().records, &records);
    records.fields[QStringLiteral("Prog.Len")] = QStringLiteral("4");
    records.fields[QStringLiteral("Prog.Low")] = QStringLiteral("-2");
    records.fields[QStringLiteral("Prog.File")] = QStringLiteral("flash.bin");
    records.fields[QStringLiteral("Prog.Text")] = QStringLiteral("Unit-42");
    target().targetEeprom.write(0x20, QByteArray("Unit-42\0", 8));
    const struct
    {
        const char *line;
        bool passes;
        const char *message;
    } cases[] = {
        {"QDKFLASHVERIFY 0 Prog.Len FILE #flash.bin#", true, "Verify PASS"},
        {"QDKFLASHVERIFY 0 16 FILE @Prog.File", true, "Verify PASS"},
        {"QDKEEPROMVERIFY 0x20 -1 STRING @Prog.Text", true, "Verify PASS"},
        {"QDKFLASHVERIFY 0 Prog.Low FILE #flash.bin#", false, "Invalid Data Length has been passed."},
        {"QDKFLASHVERIFY 0 Prog.None FILE #flash.bin#", false, "No data found at Prog.None"},
        {"QDKFLASHVERIFY 0 16 FILE @Prog.None", false, "No data found at Prog.None"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(run(QLatin1String(c.line)), c.passes);
        EXPECT_EQ(message, QLatin1String(c.message));
    }
    engine.services().records = own;
}

TEST_F(VerifyTest, SwappedMemoryIsComparedWordByWord)
{
    // The reference holds 12 34 56 78; a swapped second memory holds 34 12 78 56.
    target().targetEeprom.write(0x40, bytes({0x34, 0x12, 0x78, 0x56}));
    const QString line = QStringLiteral("QDKEEPROMVERIFY 0x40 4 HEXSTRING #12345678");
    EXPECT_FALSE(run(line));
    frame.SwapEepromBytes = true;
    EXPECT_TRUE(run(line)) << message.toStdString();
    // Swapping the flash leaves the second memory alone.
    frame.SwapEepromBytes = false;
    frame.SwapFlashBytes = true;
    EXPECT_FALSE(run(line));
}

TEST_F(VerifyTest, BlankBlocksAreSkippedWhenAsked)
{
    useDevice(7, 64, 1);
    QByteArray image = flash.left(256);
    std::fill(image.begin() + 64, image.begin() + 192, char(0xFF));
    ASSERT_TRUE(writeBytes(dir.filePath(QStringLiteral("gaps.bin")), image));
    // The target holds anything there: nothing of a skipped block is compared.
    frame.SkipBlankPageWrite = true;
    EXPECT_TRUE(run(QStringLiteral("QDKFLASHVERIFY 0 256 FILE #gaps.bin#"))) << message.toStdString();
    EXPECT_EQ(commands(), (std::vector<int>{SetAddress, FlashRead, SetAddress, FlashRead}));
    EXPECT_EQ(progress, (QStringList{"Verifying location 0x000000 (Page 1 of 4)",
                                     "Skipping location 0x000040 (Page 2 of 4)",
                                     "Skipping location 0x000080 (Page 3 of 4)",
                                     "Verifying location 0x0000C0 (Page 4 of 4)"}));
    frame.SkipBlankPageWrite = false;
    EXPECT_FALSE(run(QStringLiteral("QDKFLASHVERIFY 0 256 FILE #gaps.bin#")));
}

TEST_F(VerifyTest, FailedReadsAreTriedAgainFromTheAddressPointer)
{
    useDevice(7, 64, 1);
    target().failNthCommand(FlashRead, 2, false);
    EXPECT_TRUE(run(QStringLiteral("QDKFLASHVERIFY 0 128 FILE #flash.bin#"))) << message.toStdString();
    EXPECT_EQ(commands(), (std::vector<int>{SetAddress, FlashRead, FlashRead, SetAddress, FlashRead}));

    // Every try lost: the last try's text names the page and the comms error.
    target().failCommand(FlashRead, 0);
    EXPECT_FALSE(run(QStringLiteral("QDKFLASHVERIFY 0x40 64 FILE #flash.bin#")));
    EXPECT_TRUE(message.startsWith(QStringLiteral("Failed to Read back data!\nFailed at Page 1 at address 0x000040")))
        << message.toStdString();
    EXPECT_EQ(std::count(bus.commands.begin(), bus.commands.end(), FlashRead), 3);
}

TEST_F(VerifyTest, StopsBetweenBlocks)
{
    useDevice(7, 64, 1);
    // Auto programming switched off: the first good block ends the line.
    engine.AutoProgram = false;
    EXPECT_FALSE(run(QStringLiteral("QDKFLASHVERIFY 0 256 FILE #flash.bin#")));
    EXPECT_EQ(message, QStringLiteral("Read data OK"));
    EXPECT_EQ(commands(), (std::vector<int>{SetAddress, FlashRead}));
    engine.Debugging = true;
    EXPECT_TRUE(run(QStringLiteral("QDKFLASHVERIFY 0 256 FILE #flash.bin#"))) << message.toStdString();
    engine.Debugging = false;
    engine.AutoProgram = true;

    // The operator's abort during the second block ends the verify after it, as done.
    engine.OnScriptProgress = [this](int, int value, int) {
        if (value == 1)
            frame.Aborted = true;
    };
    target().flipTargetBits(SimProgrammer::Memory::Flash, 0x90, 0x01);
    EXPECT_TRUE(run(QStringLiteral("QDKFLASHVERIFY 0 256 FILE #flash.bin#")));
    EXPECT_EQ(std::count(bus.commands.begin(), bus.commands.end(), FlashRead), 2);
}

TEST_F(VerifyTest, LineChecksComeFirst)
{
    const struct
    {
        const char *line;
        const char *message;
    } cases[] = {
        {"QDKFLASHVERIFY", "No Start Location has been passed."},
        {"QDKFLASHVERIFY zz 4 FILE #flash.bin#", "Invalid Start location has been passed."},
        {"QDKFLASHVERIFY -2 4 FILE #flash.bin#", "Invalid Start location has been passed."},
        {"QDKFLASHVERIFY 0", "No data read length has been passed."},
        {"QDKFLASHVERIFY 0 4", "No destination specified."},
        {"QDKFLASHVERIFY 0 4 HEXFILE #flash.bin#", "Invalid Param Type."},
        {"QDKFLASHVERIFY 0 4 FILE #missing.bin#", "File missing.bin does not exist."},
        {"QDKFLASHVERIFY 0 4 HEXSTRING #00##0x0G", "Invalid Data Mask 0x0G"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_FALSE(run(QLatin1String(c.line)));
        EXPECT_EQ(message, QLatin1String(c.message));
        EXPECT_TRUE(commands().empty());
    }
    ASSERT_TRUE(writeBytes(dir.filePath(QStringLiteral("bad.hex")), ":10000000\n"));
    EXPECT_FALSE(run(QStringLiteral("QDKFLASHVERIFY 0 4 FILE #bad.hex#")));
    EXPECT_TRUE(message.startsWith(QStringLiteral("Hex file Read - "))) << message.toStdString();
}

} // namespace
