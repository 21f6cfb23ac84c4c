// The read commands: what they ask of the programmer (pages, halves, tries), where the
// bytes go (data block, files, hex files), the typed checks on them, and the link settings
// they put back on every way out.

#include "jobs/ProgrammingData.h"
#include "jobs/ReadCommand.h"

#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "link/ProtocolConstants.h"
#include "platform/UtilsVCL.h"
#include "formats/Hexfile.h"
#include "formats/WriteSources.h"
#include "engine/ScriptCodes.h"

#include "commands/FakeLink.h"
#include "TransferTestSupport.h"
#include "common/QtPrinters.h"
#include "common/SimulatedBus.h"
#include "common/TestEngine.h"
#include "link/BrixInfo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

// A file that cannot be opened gives an empty array, just as an empty file does, so comparing with
// non-empty expected bytes also fails when the file was not created.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// WriteOnly truncates a file that is already there, so a shorter content leaves no tail of the
// longer one before it. False means that the open failed or that fewer bytes were taken than
// given.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Copies the first count bytes of channel 0's block, so the result keeps its value when a later
// read fills the block again. The count is not checked here; the caller must keep it within the
// block.
QByteArray dataBlock(const TBrixScript &engine, int count)
{
    return QByteArray(reinterpret_cast<const char *>(engine.DataBlock[0].data()), count);
}

// Reads against a simulated programmer on the link's own serial layer.
class ReadSim : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The engine gets its channel from the simulated bus before anything is set on engine.Coms
        // or on the programmer.
        bus.attachChannels(engine, {&frame, 1});
        // These two settings are what the tests compare with after a read: a command may change
        // them while it runs but must put back 100 and 3.
        engine.Coms.setTimeout(100);
        engine.Coms.SetAttempts(3);
        engine.AutoProgram = true;
        engine.ScriptPath = dir.path();
        SimProgrammer &p = bus.programmer(0);
        // Family and page size are set twice, here for the simulated unit and below in the frame
        // the host goes by. A test that changes one must change the other too, as the 512-byte
        // page and the family 25 cases do.
        p.testFamily = 7;
        p.testFlashUnit = 64;
        p.testEepromUnit = 1;
        p.targetFlash.write(0, flash);
        p.targetEeprom.write(0, eeprom);
        p.targetRam.write(0, ram);
        frame.MicroType = QChar(7);
        frame.DeviceFlashAlign = 64;
        frame.DeviceEepromAlign = 1;
    }
    // Clears what the last line left, so a text or wait flag seen afterwards belongs to this line.
    // The result is that of ProcessLine alone; the wait flag is left in the member and does not
    // turn success into failure.
    bool run(const QString &line)
    {
        message.clear();
        wait = false;
        return engine.ProcessLine(0, line, message, wait);
    }
    // Returns a copy of the codes the bus has recorded so far. A test that runs several lines
    // clears bus.commands between them, or it would compare the codes of all of them together.
    QList<int> commands() const { return bus.commands; }

    QTemporaryDir dir;
    SimulatedBus bus;
    TestEngine engine;
    PellState frame;
    // Each memory is filled from a different seed, so that a read from the wrong memory shows up
    // as wrong bytes. They are const because the tests use them as the reference for what the
    // target held at the start.
    const QByteArray flash = randomImage(0x1000, 1);
    const QByteArray eeprom = randomImage(0x400, 2);
    const QByteArray ram = randomImage(0x200, 3);
    QString message;
    bool wait = false;
};

// Bytes 5 to 14 lie within the first 64-byte page, so one pointer and one page read are enough.
// The ten requested bytes then start at index 0 of the data block, not at their offset in the
// page, and the caption names the last address included: 5 + 10 - 1 = 0x0E.
TEST_F(ReadSim, FlashReadCoversWholePagesAndHandsOverTheRequestedBytes)
{
    ASSERT_TRUE(run(QStringLiteral("NMBFLASHREAD 5 10 BUFFER |Serial"))) << message.toStdString();
    EXPECT_EQ(message, QStringLiteral("Read back data successfully"));
    EXPECT_EQ(dataBlock(engine, 10), flash.mid(5, 10));
    EXPECT_EQ(commands(), (QList<int>{WireCommand::NmbSetAddress, WireCommand::NmbFlashRead}));
    EXPECT_EQ(frame.GetCurrentStatusCaption(),
              QStringLiteral("Operation: Reading from Flash - 'Serial'\nBUFFER\nReading from 0x000005 to 0x00000E\n"));
    // Success is one of the ways out on which the link settings must be back at the values of
    // SetUp.
    EXPECT_EQ(engine.Coms.Attempts(), 3);
    EXPECT_EQ(engine.Coms.Timeout(), 100);
}

TEST_F(ReadSim, ReadShapes)
{
    // Each row gives the whole exchange for one line. 130 bytes of the second memory go as 64 + 64
    // + 2, which makes three reads after a single pointer; flash bytes 60 to 67 touch the pages at
    // 0 and 64, which makes two.
    struct Case
    {
        const char *line;
        QByteArray expected; // the data block's first bytes afterwards
        std::vector<int> commands; // (QList's == hands memcmp a null pointer for an empty list)
    } cases[] = {
        // Second memory with an alignment of 1 reads exactly the range, 64 bytes a block;
        // the pointer moves on by itself.
        {"NMBEEPROMREAD 0x10 130 BUFFER", eeprom.mid(0x10, 130),
         {WireCommand::NmbSetAddress, WireCommand::NmbEepromRead, WireCommand::NmbEepromRead,
          WireCommand::NmbEepromRead}},
        {"READTARGETRAM $20 3 BUFFER", ram.mid(0x20, 3), {WireCommand::NmbSetAddress, WireCommand::ReadTargetRam}},
        // A length of 0 on a range that is not widened asks for nothing.
        {"READTARGETRAM 0 0 BUFFER", QByteArray(), {}},
        // Two pages of flash for a range that crosses a page boundary.
        {"NMBFLASHREAD 60 8 BUFFER", flash.mid(60, 8),
         {WireCommand::NmbSetAddress, WireCommand::NmbFlashRead, WireCommand::NmbFlashRead}},
    };
    for (const Case &c : cases) {
        // The bus goes on appending from line to line, so the list starts empty for each row.
        bus.commands.clear();
        ASSERT_TRUE(run(QLatin1String(c.line))) << c.line << ": " << message.toStdString();
        // The length compared is that of the expected bytes. For the row of length 0 this compares
        // nothing, and the empty command list is what proves the row.
        EXPECT_EQ(dataBlock(engine, int(c.expected.size())), c.expected) << c.line;
        // Kept in a variable because commands() returns a copy: begin and end must come from the
        // same list.
        const QList<int> sent = commands();
        EXPECT_EQ(std::vector<int>(sent.begin(), sent.end()), c.commands) << c.line;
    }
}

// The order of the steps is what counts here: the mask is laid over the page from its start, then
// the bytes are swapped, then the requested part is handed over. Another order gives other bytes
// for the second read.
TEST_F(ReadSim, MaskAppliesFromTheAlignedStartAndSwapFollowsIt)
{
    // Mask byte 0 is the last pair; mask bytes count from the page start, not from byte 2.
    ASSERT_TRUE(run(QStringLiteral("NMBFLASHREAD 0 4 BUFFER ##0x0F00F0FF"))) << message.toStdString();
    // Of 0x0F00F0FF the pair FF goes to byte 0, F0 to byte 1, 00 to byte 2 and 0F to byte 3.
    EXPECT_EQ(dataBlock(engine, 4), bytes({flash[0] & 0xFF, flash[1] & 0xF0, flash[2] & 0x00, flash[3] & 0x0F}));

    frame.SwapFlashBytes = true;
    // The read starts at byte 2 and still uses the mask pairs 00 and 0F; a mask counted from the
    // requested start would use FF and F0. Swapping before masking would leave flash[2] & 0x0F in
    // the second place instead of 0.
    ASSERT_TRUE(run(QStringLiteral("NMBFLASHREAD 2 2 BUFFER ##0x0F00F0FF"))) << message.toStdString();
    // Byte 2 of the page is swapped with byte 3 after both were masked.
    EXPECT_EQ(dataBlock(engine, 2), bytes({flash[3] & 0x0F, flash[2] & 0x00}));
}

TEST_F(ReadSim, BadMasksFailBeforeAnyRead)
{
    // One mask has a character that is no hex digit; the other has 2050 digits, which is 1025
    // bytes and so one more than the limit.
    for (const QString &mask : {QStringLiteral("0x12G4"), QStringLiteral("0x") + QString(2050, QLatin1Char('F'))}) {
        bus.commands.clear();
        EXPECT_FALSE(run(QStringLiteral("NMBFLASHREAD 0 4 BUFFER ##") + mask));
        EXPECT_EQ(message, QStringLiteral("Invalid Data Mask ") + mask);
        // Not even the address pointer may be sent: the mask is checked before the target is
        // touched.
        EXPECT_TRUE(commands().isEmpty());
    }
    // 1024 bytes of mask are fine.
    EXPECT_TRUE(run(QStringLiteral("NMBFLASHREAD 0 4 BUFFER ##0x") + QString(2048, QLatin1Char('F'))))
        << message.toStdString();
}

// A range of 0x400 bytes from 0x200 is two pages of 512. Each page takes two commands, the plain
// read and then the one for its upper half, and the pointer is set once for both pages.
TEST_F(ReadSim, LargePagesComeInTwoHalves)
{
    bus.programmer(0).testFlashUnit = 512;
    frame.DeviceFlashAlign = 512;
    ASSERT_TRUE(run(QStringLiteral("NMBFLASHREAD 0x200 0x400 FILE #pages.bin#"))) << message.toStdString();
    EXPECT_EQ(fileBytes(dir.filePath(QStringLiteral("pages.bin"))), flash.mid(0x200, 0x400));
    EXPECT_EQ(commands(), (QList<int>{WireCommand::NmbSetAddress, WireCommand::NmbFlashRead,
                                      WireCommand::ReadUpperPagePostFlashRead, WireCommand::NmbFlashRead,
                                      WireCommand::ReadUpperPagePostFlashRead}));
}

// The 128 bytes are two blocks of 64. The first arrives and is kept; after the lost second request
// a new pointer is sent and that block alone is asked for again, which gives three read commands
// for two blocks.
TEST_F(ReadSim, FailedBlockIsTriedAgainFromTheAddressPointer)
{
    // The second read request is lost: the block is asked again after a new pointer.
    bus.programmer(0).failNthCommand(WireCommand::NmbEepromRead, 2, false);
    ASSERT_TRUE(run(QStringLiteral("NMBEEPROMREAD 0 128 BUFFER"))) << message.toStdString();
    EXPECT_EQ(dataBlock(engine, 128), eeprom.left(128));
    EXPECT_EQ(commands(), (QList<int>{WireCommand::NmbSetAddress, WireCommand::NmbEepromRead,
                                      WireCommand::NmbEepromRead, WireCommand::NmbSetAddress,
                                      WireCommand::NmbEepromRead}));
    // The repeat is made by the read command, and the link's own number of attempts must be back
    // afterwards.
    EXPECT_EQ(engine.Coms.Attempts(), 3);
}

TEST_F(ReadSim, DestinationFiles)
{
    // This name takes the place of %P in a file name, at both places where it occurs.
    frame.SetMachineName(QStringLiteral("Station7"));
    // No name: Image.bin in the script folder, replacing an older one.
    ASSERT_TRUE(writeBytes(dir.filePath(QStringLiteral("Image.bin")), QByteArray(100, 'x')));
    // The older file has 100 bytes and the read hands over 10, so the comparison fails if the old
    // file is overwritten without being cut.
    ASSERT_TRUE(run(QStringLiteral("NMBFLASHREAD 5 10 FILE"))) << message.toStdString();
    EXPECT_EQ(fileBytes(dir.filePath(QStringLiteral("Image.bin"))), flash.mid(5, 10));

    ASSERT_TRUE(run(QStringLiteral("NMBFLASHREAD 5 10 FILE #%P_%P.bin#"))) << message.toStdString();
    EXPECT_EQ(fileBytes(dir.filePath(QStringLiteral("Station7_Station7.bin"))), flash.mid(5, 10));

    // A hex file's records begin at the requested start.
    ASSERT_TRUE(run(QStringLiteral("NMBFLASHREAD 5 10 HEXFILE #part.hex#"))) << message.toStdString();
    // Filled with 0xFF before loading. The hex buffer only points into this vector, so the vector
    // must not be resized or destroyed while the buffer is in use.
    std::vector<std::uint8_t> image(0x100, 0xFF);
    HEX_BUFFER hex;
    hex.size = int(image.size());
    hex.data = image.data();
    ASSERT_TRUE(loadHexFile(dir.filePath(QStringLiteral("part.hex")), hex));
    // The record addresses are those of the target, so the ten bytes land at 5 to 14 and not at 0.
    EXPECT_EQ(hex.lowestOffset, 5);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(image.data()) + 5, 10), flash.mid(5, 10));

    // CRC files: one checked block per 256 bytes read, at least one (a Z-Wave device reads
    // exactly the range, 256 bytes a block).
    bus.programmer(0).testFamily = 25;
    frame.MicroType = QChar(25);
    ASSERT_TRUE(run(QStringLiteral("NMBFLASHREAD 0 600 CRCFILE #big.crc#"))) << message.toStdString();
    const QByteArray big = fileBytes(dir.filePath(QStringLiteral("big.crc")));
    // 600 / 256 gives two whole blocks, so the last 88 bytes read are not in the file. Each block
    // takes 259 bytes, 256 of data and three more. The size is asserted first because the loop
    // indexes and copies up to that length.
    ASSERT_EQ(big.size(), 2 * 259);
    for (int i = 0; i < 2; ++i) {
        const QByteArray block = big.mid(i * 259, 259);
        EXPECT_EQ(block.left(256), flash.mid(i * 256, 256));
        // After the data come a 0 and the number of the block, counted from 0.
        EXPECT_EQ(std::uint8_t(block[256]), 0);
        EXPECT_EQ(std::uint8_t(block[257]), i);
        // ValidateData takes a fixed array of 259 bytes, so the block is copied into one.
        std::array<std::uint8_t, 259> checked{};
        std::copy(block.begin(), block.end(), checked.begin());
        EXPECT_TRUE(ProgrammingData::ValidateData(checked, false));
    }
    // 100 bytes are less than one block and still give one, filled up with 256 - 100 = 156 zeros.
    ASSERT_TRUE(run(QStringLiteral("NMBFLASHREAD 0 100 CRCFILE #small.crc#"))) << message.toStdString();
    const QByteArray small = fileBytes(dir.filePath(QStringLiteral("small.crc")));
    ASSERT_EQ(small.size(), 259);
    EXPECT_EQ(small.left(100), flash.left(100));
    EXPECT_EQ(small.mid(100, 156), QByteArray(156, '\0'));
}

// Two ways a destination is turned down: a folder that does not exist, where the system's reason
// follows on a second line, and a relative name that leads out of the script folder, where the
// message has no such line. In both cases no file may appear.
TEST_F(ReadSim, UnwritableFileFailsAndLeavesNothing)
{
    const QString path = dir.filePath(QStringLiteral("missing/out.bin"));
    EXPECT_FALSE(run(QStringLiteral("NMBFLASHREAD 0 4 FILE #") + path + QLatin1Char('#')));
    EXPECT_EQ(message, QStringLiteral("Failed to create file ") + QuotedStr(path) + QStringLiteral("\nNo such file or directory"));
    EXPECT_FALSE(QFile::exists(path));

    // A relative name stays in the script folder.
    EXPECT_FALSE(run(QStringLiteral("NMBFLASHREAD 0 4 FILE #..\\escape.bin#")));
    // The message quotes the name as the line gave it, with its backslash, while the check below
    // looks for the same name in the parent folder with a slash.
    EXPECT_EQ(message, QStringLiteral("Failed to create file '..\\escape.bin'"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("../escape.bin"))));
}

TEST_F(ReadSim, ScaledCheckOnATargetRead)
{
    // The '#' of the scaled check is not the file or mask field.
    bus.programmer(0).targetRam.write(0, bytes({0x10, 0x00}));
    // The bytes 10 00 make the word 0x0010, low byte first, which is 16; times 0.5 it is 8. So =8
    // passes and >8 fails on the very limit, and the text of the last field comes before the
    // report.
    ASSERT_TRUE(run(QStringLiteral("READTARGETRAM 0 2 WORD (?0.5#)=8"))) << message.toStdString();
    EXPECT_FALSE(run(QStringLiteral("READTARGETRAM 0 2 WORD (?0.5#)>8 |Level||Too low")));
    EXPECT_EQ(message, QStringLiteral("Too low\nVerify Error - scaled read BYTE 'Level' = 8 expected > 8"));
}

// The write command reads through the read command: the pages around an unaligned write and
// the NVR area whose checksum it writes.
TEST_F(ReadSim, WritesReadTheirPagesBack)
{
    // Address 0x103 is offset 3 of the page at 0x100. The word goes in low byte first, EF at 3 and
    // BE at 4, and the other 62 bytes must come back as they were, which needs the page to be read
    // before it is written.
    ASSERT_TRUE(run(QStringLiteral("NMBFLASHWRITE 0x103 2 WORD 0xBEEF"))) << message.toStdString();
    const QByteArray page = bus.programmer(0).targetFlash.read(0x100, 64);
    QByteArray expected = flash.mid(0x100, 64);
    expected[3] = char(0xEF);
    expected[4] = char(0xBE);
    EXPECT_EQ(page, expected);
    EXPECT_TRUE(run(QStringLiteral("NMBFLASHREAD 0x103 2 WORD =0xBEEF"))) << message.toStdString();

    // The line gives no value: the two bytes at 126 are worked out from the area read back from
    // the target.
    ASSERT_TRUE(run(QStringLiteral("NMBEEPROMWRITE 126 2 WORD NoVerify CalculateCRC16"))) << message.toStdString();
    std::uint16_t stored = 0;
    std::uint16_t computed = 0;
    // The expected checksum comes from the untouched image, which is still what the target held
    // when the command read it. The test uses the computed value alone and expects it high byte
    // first, the reverse of the word written above.
    CalculateNVRChecksum(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(eeprom.constData()), std::size_t(eeprom.size())),
                         stored, computed);
    EXPECT_EQ(bus.programmer(0).targetEeprom.read(126, 2), bytes({computed >> 8, computed & 0xFF}));
    EXPECT_EQ(bus.programmer(0).targetEeprom.read(0, 126), eeprom.left(126));
}

// Three commands share one temporary file: the read fills it, WRITEDATATOFILE changes two bytes in
// it, and the write with length -1 sends the whole file back. All of them name it %NVR%, so they
// must expand that name alike for the same channel.
TEST_F(ReadSim, NvrAreaRoundTripThroughItsTemporaryFile)
{
    frame.SetId(12);
    ASSERT_TRUE(run(QStringLiteral("NMBEEPROMREAD 0 128 FILE #%NVR%#"))) << message.toStdString();
    // Expanded by the same method the commands rely on, to find the file they use without
    // repeating its naming rule here.
    const QString temp = ProgrammingData::of(engine).ExpandNVRFileName(0, QStringLiteral("%NVR%"));
    EXPECT_EQ(fileBytes(temp), eeprom.left(128));
    ASSERT_TRUE(ProgrammingData::of(engine).WriteData(ScriptCode::WRITEDATATOFILE, 0,
                                                      QStringLiteral("WRITEDATATOFILE 0x10 2 WORD NoVerify 0x1234|x|%NVR%"),
                                                      message, wait))
        << message.toStdString();
    ASSERT_TRUE(run(QStringLiteral("NMBEEPROMWRITE 0 -1 FILE #%NVR%#"))) << message.toStdString();
    QByteArray expected = eeprom.left(128);
    // 0x1234 is stored low byte first from 0x10 on; the other 126 bytes must survive the round
    // trip.
    expected[0x10] = 0x34;
    expected[0x11] = 0x12;
    EXPECT_EQ(bus.programmer(0).targetEeprom.read(0, 128), expected);
}

// The data-file read, which needs no programmer.
class ReadFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine.ChannelFrames[0] = &frame;
        engine.ScriptPath = dir.path();
        // The 50-byte file is written anew for each test, so the ranges below can count on its
        // length.
        ASSERT_TRUE(writeBytes(dir.filePath(QStringLiteral("data.bin")), content));
    }
    // Puts the bytes into value.bin and calls ReadData directly, without the script's line
    // handling. The words must name value.bin themselves in their last field, otherwise the bytes
    // given here have no part in the result.
    bool read(const QString &words, const QByteArray &file)
    {
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot
        // stand in a function that returns bool.
        EXPECT_TRUE(writeBytes(dir.filePath(QStringLiteral("value.bin")), file));
        return ProgrammingData::of(engine).ReadData(4108, 0, QStringLiteral("READDATAFROMFILE ") + words, message,
                                                    wait);
    }

    QTemporaryDir dir;
    TestEngine engine;
    PellState frame;
    const QByteArray content = randomImage(50, 4);
    QString message;
    bool wait = false;
};

// The x stands in the place of the check word, and the file name is the fourth field after it,
// split at '|'; a blank before the name does no harm. The failing lines show which complaint goes
// with which missing or bad part.
TEST_F(ReadFileTest, RangesOfTheFile)
{
    ProgrammingData &data = ProgrammingData::of(engine);
    ASSERT_TRUE(data.ReadData(4108, 0, QStringLiteral("READDATAFROMFILE 10 5 BUFFER x |||| data.bin"), message, wait))
        << message.toStdString();
    EXPECT_EQ(dataBlock(engine, 5), content.mid(10, 5));
    // Past the end: what the file holds after the start.
    engine.DataBlock[0].fill(0xEE);
    ASSERT_TRUE(data.ReadData(4108, 0, QStringLiteral("READDATAFROMFILE 40 100 HEXSTRING x ||||data.bin"), message, wait));
    // From 40 the file has ten bytes left. The eleventh byte compared must still be the 0xEE
    // filled in before, which shows that the block is not written beyond what the file gave.
    EXPECT_EQ(dataBlock(engine, 11), content.mid(40, 10) + char(0xEE));

    // The last valid start in a file of 50 bytes is 49; a start equal to the size is already
    // refused, unlike a length that runs past the end.
    EXPECT_FALSE(data.ReadData(4108, 0, QStringLiteral("READDATAFROMFILE 50 1 BUFFER x ||||data.bin"), message, wait));
    EXPECT_EQ(message, QStringLiteral("Illegal range"));
    EXPECT_FALSE(data.ReadData(4108, 0, QStringLiteral("READDATAFROMFILE 0 1 BUFFER x ||||none.bin"), message, wait));
    EXPECT_TRUE(message.startsWith(QStringLiteral("Failed to find file '"))) << message.toStdString();
    // The two blanks after the length make an empty word where the destination belongs: words are
    // split at each blank, and empty ones count.
    EXPECT_FALSE(data.ReadData(4108, 0, QStringLiteral("READDATAFROMFILE 0 1  x ||||data.bin"), message, wait));
    EXPECT_EQ(message, QStringLiteral("No destination specified."));
    // Here the double blank comes right after the command, so the empty word takes the place of
    // the start.
    EXPECT_FALSE(data.ReadData(4108, 0, QStringLiteral("READDATAFROMFILE  0 1 BUFFER"), message, wait));
    EXPECT_EQ(message, QStringLiteral("No Start Location has been passed."));
}

// The byte order differs by type: a WORD and 3BYTES come low byte first (34 12 is 0x1234), a DWORD
// and a DWORD64 high byte first (00 00 00 09 is 9). A DWORD compares as unsigned, so 0xFFFFFFFE is
// above 0x7FFFFFFF, while a DWORD64 has a sign: one ending in FB is -5 and lies within -10 to 0.
TEST_F(ReadFileTest, TypedChecks)
{
    struct Case
    {
        QByteArray file;
        const char *words; // start, length, type, check word and the '|' fields
        bool ok;
        // The whole text is compared, with its line breaks and blanks. A name is put in quotes and
        // a quote inside it is doubled, so 'S' appears as '''S'''. For a range check each range is
        // listed; a value passes when it lies in one of them, as 0x35 does in 0x30 to 0x40, while
        // 0x25 falls between the two.
        const char *message;
    } cases[] = {
        {bytes({0x5B}), "0 1 BYTE =0x5A |'S'||Err|value.bin", false,
         "Err\nVerify Error - read BYTE '''S''' = 0x5B expected = 0x5A"},
        {bytes({0x5A}), "0 1 BYTE =0x5A |S||Err|value.bin", true, "Read back data successfully"},
        {bytes({0xFF}), "0 1 BYTE =FF ||||value.bin", true, "Read back data successfully"},
        {bytes({0x18}), "0 1 BYTE ><0x10?0x20?0x30?0x40 ||||value.bin", true, "Read back data successfully"},
        {bytes({0x35}), "0 1 BYTE ><0x10?0x20?0x30?0x40 ||||value.bin", true, "Read back data successfully"},
        {bytes({0x25}), "0 1 BYTE ><0x10?0x20?0x30?0x40 |S||E|value.bin", false,
         "E\nVerify Error - read BYTE 'S' = 0x25 expected Range 1 (>= 0x10 and <= 0x20)\n"
         "and expected Range 2 (>= 0x30 and <= 0x40)"},
        {bytes({0x25}), "0 1 BYTE ><0x10?0x20 |S|||value.bin", false,
         "Verify Error - read BYTE 'S' = 0x25 expected Range 1 (>= 0x10 and <= 0x20)\n"},
        {bytes({0x35, 0x12}), "0 2 WORD =0x1234 |S||E|value.bin", false,
         "Verify Error - read WORD 'S' = 0x1235 expected = 0x1234"},
        {bytes({0x34, 0x12}), "0 2 WORD <0x1234 |S||E|value.bin", false,
         "E\nVerify Error - read WORD 'S' = 0x1234 expected < 0x1234"},
        {bytes({0xFF, 0xFF, 0xFF, 0xFE}), "0 4 DWORD >0x7FFFFFFF ||||value.bin", true, "Read back data successfully"},
        {bytes({0x00, 0x00, 0x00, 0x01}), "0 4 DWORD >0x7FFFFFFF |S||E|value.bin", false,
         "E\nVerify Error - read DWORD  'S' = 0x00000001 expected > 0x7FFFFFFF"},
        {bytes({0x00, 0x00, 0x00, 0x09}), "0 4 DWORD !<5 |S||E|value.bin", false,
         "Verify Error - read DWORD 'S' = 0x00000009 expected !< 0x00000005"},
        {bytes({0x09, 0x00, 0x00}), "0 3 3BYTES <>9 |S||E|value.bin", false,
         "E\nVerify Error - read DWORD 'S' = 0x00000009 expected <> 0x00000009"},
        {bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFC}), "0 8 DWORD64 !<5 |S||E|value.bin", true,
         "Read back data successfully"},
        {bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFB}), "0 8 DWORD64 ><-10?0 |S||E|value.bin", true,
         "Read back data successfully"},
        {bytes({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07}), "0 8 DWORD64 !<5 |S||E|value.bin", false,
         "E\nVerify Error - read DWORD64 'S' = 0x0000000000000007 expected !< 0x0000000000000005"},
        {bytes({0x07}), "0 1 BYTE NOVERIFY ||||value.bin", true, "Read back data successfully"},
        {bytes({0x07}), "0 1 BYTE = ||||value.bin", true, "Read back data successfully"},
        // Scaled checks.
        {bytes({0x07}), "0 1 BYTE (?X#)=1 ||||value.bin", false, "Invalid Scale value passed in"},
        {bytes({0x07, 0x00}), "0 2 WORD (?X#)=7 ||||value.bin", true, "Read back data successfully"},
        {bytes({0x10}), "0 1 BYTE (?2#)=0x20 ||||value.bin", true, "Read back data successfully"},
        {bytes({0x10}), "0 1 BYTE (?2#)!<30 |S||E|value.bin", false,
         "E\nVerify Error - scaled read BYTE 'S' = 32 expected +- 30"},
        {bytes({0x10}), "0 1 BYTE (?2#)><1?2 ||||value.bin", true, "Read back data successfully"},
        // Text types only record.
        {bytes({0x41, 0x42, 0x00, 0x43}), "0 4 STRING ||||value.bin", true, "Read back data successfully"},
    };
    for (const Case &c : cases) {
        // The message must come from this row's read, so the text of the row before is removed.
        message.clear();
        EXPECT_EQ(read(QLatin1String(c.words), c.file), c.ok) << c.words;
        EXPECT_EQ(message, QLatin1String(c.message)) << c.words;
    }
}

// The word is taken apart from both ends: a scale in front as (?scale#field#), a result field
// behind after '&', whose closing '&' may be missing, and between them the operator and the value.
// Parts that are absent stay empty, and a word without a value, such as NOVERIFY, is all operator.
TEST(ReadCheckWord, SplitsIntoItsParts)
{
    struct Case
    {
        const char *word;
        // Filled in the order of the struct's fields: operator, value, scale, scaled field, result
        // field. Reordering them in ReadCommand::Check would shift the columns of this table.
        ReadCommand::Check parts;
    } cases[] = {
        {"=0X5A", {"=", "0X5A", "", "", ""}},
        {"><1?5&PROGSTATUS.RESULT&", {"><", "1?5", "", "", "PROGSTATUS.RESULT"}},
        {"(?1.5#SIGMA.LEVEL#)!<10&T.F", {"!<", "10", "1.5", "SIGMA.LEVEL", "T.F"}},
        {"NOVERIFY", {"NOVERIFY", "", "", "", ""}},
        {"=", {"=", "", "", "", ""}},
        {"<>", {"<>", "", "", "", ""}},
    };
    for (const Case &c : cases) {
        const ReadCommand::Check got = ReadCommand::splitCheck(QLatin1String(c.word));
        EXPECT_EQ(got.op, c.parts.op) << c.word;
        EXPECT_EQ(got.expected, c.parts.expected) << c.word;
        EXPECT_EQ(got.scale, c.parts.scale) << c.word;
        EXPECT_EQ(got.scaledField, c.parts.scaledField) << c.word;
        EXPECT_EQ(got.resultField, c.parts.resultField) << c.word;
    }
}

// Tries, texts and link settings seen from a link double.
class ReadRetries : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The engine talks to the double from here on, so a test supplies each answer itself and
        // can look at each request. The values 200 and 3 are those the command must put back.
        engine.services().link = &link;
        link.timeout = 200;
        link.attempts = 3;
        frame.SetAddressNode(0);
        frame.MicroType = QChar(7);
        frame.DeviceFlashAlign = 64;
        engine.ChannelFrames[0] = &frame;
        engine.AutoProgram = true;
    }
    // The codes alone, in the order of sending, for tests where the sequence matters and the data
    // does not.
    QList<int> codes() const
    {
        QList<int> out;
        for (const FakeLink::Request &r : link.requests)
            out << r.code;
        return out;
    }

    TestEngine engine;
    PellState frame;
    FakeLink link;
    QString message;
    bool wait = false;
};

TEST_F(ReadRetries, ThreeTriesEachAfterANewPointer)
{
    // One try uses up two answers: the pointer is accepted, then the read fails with error 25.
    // Three tries therefore need six.
    for (int i = 0; i < 3; ++i) {
        link.answers.append({true, 0, {}});
        link.answers.append({false, 25, {}});
    }
    EXPECT_FALSE(ProgrammingData::of(engine).ReadData(31, 0, QStringLiteral("NMBFLASHREAD 64 64 BUFFER"), message, wait));
    EXPECT_EQ(codes(), (QList<int>{34, 31, 34, 31, 34, 31}));
    EXPECT_EQ(link.requests[1].data, bytes({0x00, 0x40}));
    // Address 64 with pages of 64 bytes is page 1, sent as two bytes, high byte first.
    EXPECT_EQ(link.requests[0].data, bytes({0x00, 0x01})) << "the pointer counts pages";
    EXPECT_EQ(message, QStringLiteral("Failed to read data from target FLASH memory.\nFailed at Page 1 at address 64"
                                      "\nCommunication Error - 'ERROR - Communication Timeout'"));
    EXPECT_EQ(link.attempts, 3);
    EXPECT_EQ(link.timeout, 200);
    // The link is set to a single attempt while the command reads. If it repeated a read by
    // itself, that request would go out without a new pointer before it; so the command does the
    // repeating, and restores the 3 at the end.
    EXPECT_EQ(link.attemptsSet.first(), 1);

    // A failure without a comms error gets no such line.
    link.requests.clear();
    // The same three failed tries, now with error 0.
    link.answers = {{true, 0, {}}, {false, 0, {}}, {true, 0, {}}, {false, 0, {}}, {true, 0, {}}, {false, 0, {}}};
    EXPECT_FALSE(ProgrammingData::of(engine).ReadData(31, 0, QStringLiteral("NMBFLASHREAD 0 1 BUFFER"), message, wait));
    EXPECT_EQ(message, QStringLiteral("Failed to read data from target FLASH memory.\nFailed at Page 0 at address 0"));
}

TEST_F(ReadRetries, ShortReplyFailsTheBlock)
{
    for (int i = 0; i < 3; ++i) {
        link.answers.append({true, 0, {}});
        // The link reports success, but 15 bytes have come for the 16 asked. The length is checked
        // too, so this counts as a failed try and is repeated with a new pointer; as there is no
        // link error, the message has no line about one.
        link.answers.append({true, 0, QByteArray(15, '\0')});
    }
    EXPECT_FALSE(ProgrammingData::of(engine).ReadData(84, 0, QStringLiteral("READTARGETRAM 0 16 BUFFER"), message, wait));
    EXPECT_EQ(message, QStringLiteral("Failed to read data from target SRAM memory.\nFailed at Page 0 at address 0"));
    EXPECT_EQ(codes(), (QList<int>{34, 84, 34, 84, 34, 84}));
    EXPECT_EQ(link.attempts, 3);
    EXPECT_EQ(link.timeout, 200);
}

TEST_F(ReadRetries, PartBlocksAndTheSwitchedOffRun)
{
    // An alignment of 1 leaves the range as it is, so the 160 bytes go as 64 + 64 + 32.
    frame.DeviceFlashAlign = 1;
    // 2.5 blocks of 64: pages 1 to 3 of 3.
    for (int i = 0; i < 4; ++i)
        link.answers.append({true, 0, QByteArray(i == 0 ? 0 : (i < 3 ? 64 : 32), '\1')});
    ASSERT_TRUE(ProgrammingData::of(engine).ReadData(31, 0, QStringLiteral("NMBFLASHREAD 0 160 BUFFER"), message, wait))
        << message.toStdString();
    EXPECT_EQ(link.requests.size(), 4);

    // With AutoProgram off the read ends early: the pointer and one block go out, the rest is not
    // asked for. The result is false although the message says OK, so a caller must go by the
    // result and not by the text. The timeout is restored on this way out as well.
    engine.AutoProgram = false;
    link.requests.clear();
    link.answers = {{true, 0, {}}, {true, 0, QByteArray(64, '\2')}};
    EXPECT_FALSE(ProgrammingData::of(engine).ReadData(31, 0, QStringLiteral("NMBFLASHREAD 0 160 BUFFER"), message, wait));
    EXPECT_EQ(message, QStringLiteral("Read data OK"));
    EXPECT_EQ(link.requests.size(), 2) << "the run stops after the block it was reading";
    EXPECT_EQ(link.timeout, 200);
}

// The text begins with a line break so that it can be put straight after a failure message, as the
// timeout text is in the test of the three tries; error 0 gives an empty string, which adds
// nothing.
TEST(CommsErrorsMessage, QuotesTheLinkText)
{
    TestEngine engine;
    ProgrammingData &data = ProgrammingData::of(engine);
    EXPECT_EQ(data.GetCommsErrorsMessage(0), QString());
    EXPECT_EQ(data.GetCommsErrorsMessage(14), QStringLiteral("\nCommunication Error - 'ERROR - Bad Check sum'"));
}

} // namespace
