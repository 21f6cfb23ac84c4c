// Checksum starts, the calibration byte and page lock reads, and the checksum, fuse and lock
// checks, against the fake link.

#include "CommandsFixture.h"

#include "formats/FuseImage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Runs one script line at a time through run() and checks its result, its message, and what it
// left in the channel's frame or sent over the link. Tests of commands that talk to the programmer
// queue an answer in link.answers before the line runs. The verify tests send nothing of their own
// to prepare: they place the bytes or checksums to be judged in the data block or the frame first.
// Record writes end up in a double that notes them, so the text meant for the database can be
// compared without a database.
const FakeLink::Answer kAck{true, 0, bytes({0x06})};
const FakeLink::Answer kRefused{false, 3, {}};

class ChecksumVerify : public CommandsTest
{
protected:
    // Record writes noted instead of made; fails when told to.
    struct RecordWrites : NotedRecords
    {
        using NotedRecords::NotedRecords;
        // One entry for each write, as "index reference=value", for example "-1 T.F=0xABCD"; a
        // write is noted even when it is then made to fail.
        QStringList written;
        bool fail = false;
        bool TransferReadData(int, int byteIndex, const QString &reference, const QString &value,
                              QString &text) override
        {
            written << QString::number(byteIndex) + QLatin1Char(' ') + reference + QLatin1Char('=') + value;
            if (fail)
                text = QStringLiteral("Unable to transfer data to database.");
            return !fail;
        }
    };

    void SetUp() override
    {
        // The base set-up must come first: it installs its own record double in the services,
        // which would otherwise replace recordWrites again.
        CommandsTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        engine.ScriptPath = dir.path();
        // The inherited UpdateAutoProgField writes through this pointer without checking it, so it
        // has to be set before a command can reach it.
        recordWrites.autoProgFields = &autoProgFields;
        engine.services().records = &recordWrites;
        // The family is held as a character code, so this is code 1 and not the digit '1'.
        state.MicroType = QChar(1);
    }

    // Puts the given bytes at the start of the channel's block and zero everywhere else, so no
    // byte of an earlier row can decide a later one. The list must not be longer than the block,
    // and each value is cut to eight bits.
    void setBlock(std::initializer_list<int> values)
    {
        std::fill(engine.DataBlock[Ch].begin(), engine.DataBlock[Ch].end(), quint8(0));
        int i = 0;
        for (int v : values)
            engine.DataBlock[Ch][std::size_t(i++)] = quint8(v);
    }

    QString path(const QString &name) const { return QDir(dir.path()).filePath(name); }

    QTemporaryDir dir;
    RecordWrites recordWrites{engine};
};

} // namespace

// Success has one text for both memories, but a refusal names the memory by family: the Eeprom
// line reports NVR for family 25, Erase Sector for 26 and Eeprom for 1. The link's error number, 3
// or 25, does not alter the form of the text.
TEST_F(ChecksumVerify, ChecksumStartsNameTheMemory)
{
    struct Case {
        const char *line;
        int family;
        FakeLink::Answer answer;
        bool ok;
        const char *message;
    } cases[] = {
        {"NMBFlashChecksum", 1, kAck, true, "Initiated NMB Checksum Check OK"},
        {"NMBFlashChecksum", 25, kRefused, false, "NMB Flash Checksum Failure!"},
        {"NMBEepromChecksum", 1, kAck, true, "Initiated NMB Checksum Check OK"},
        {"NMBEepromChecksum", 25, kRefused, false, "NMB NVR Checksum Failure!"},
        {"NMBEepromChecksum", 26, kRefused, false, "NMB Erase Sector Checksum Failure!"},
        {"NMBEepromChecksum", 1, {false, 25, {}}, false, "NMB Eeprom Checksum Failure!"},
    };
    for (const Case &c : cases) {
        state.MicroType = QChar(c.family);
        // Requests pile up in the link, so they are cleared for the count below to cover this row
        // alone.
        link.requests.clear();
        link.answers = {c.answer};
        EXPECT_EQ(run(QLatin1String(c.line)), c.ok) << c.line;
        EXPECT_EQ(message, QLatin1String(c.message)) << c.line << " " << c.family;
        // Stops the test when there is no request, since the next line reads the first one.
        ASSERT_EQ(link.requests.size(), 1);
        EXPECT_TRUE(link.requests[0].data.isEmpty());
    }
}

// The argument travels as four bytes, lowest first, so $01020304 is sent as 4, 3, 2, 1; a missing
// or unreadable argument is sent as zero. A good reply is 0x06 followed by the calibration byte.
// The failing rows have a reply of three bytes, a reply starting with 0x15, and a failed request.
TEST_F(ChecksumVerify, CalibrationByteRead)
{
    struct Case {
        const char *line;
        QByteArray sent;
        FakeLink::Answer answer;
        bool ok;
        int byte;
    } cases[] = {
        {"NMBOSCALREAD 2", bytes({2, 0, 0, 0}), {true, 0, bytes({0x06, 0x9C})}, true, 0x9C},
        {"NMBOSCALREAD", bytes({0, 0, 0, 0}), {true, 0, bytes({0x06, 0x41})}, true, 0x41},
        {"NMBOSCALREAD $01020304", bytes({4, 3, 2, 1}), {true, 0, bytes({0x06, 0x41})}, true, 0x41},
        {"NMBOSCALREAD junk", bytes({0, 0, 0, 0}), {true, 0, bytes({0x06, 0x41, 0x00})}, false, 0},
        {"NMBOSCALREAD 1", bytes({1, 0, 0, 0}), {true, 0, bytes({0x15, 0x41})}, false, 0},
        {"NMBOSCALREAD 1", bytes({1, 0, 0, 0}), {false, 25, {}}, false, 0},
    };
    for (const Case &c : cases) {
        // No row expects 0x77, so a failed read is seen to store 0 and not to leave the earlier
        // value in place.
        state.OscCalByte = 0x77;
        link.requests.clear();
        link.answers = {c.answer};
        EXPECT_EQ(run(QLatin1String(c.line)), c.ok) << c.line;
        EXPECT_EQ(message, c.ok ? QLatin1String("Read Oscillator calibration byte")
                                : QLatin1String("Failed to Read Oscillator calibration byte!"))
            << c.line;
        EXPECT_EQ(state.OscCalByte, c.byte) << c.line;
        ASSERT_EQ(codes(), QList<int>{45});
        EXPECT_EQ(link.requests[0].data, c.sent) << c.line;
    }
}

// In the good reply, 0x06 and 0x00 come before the four lock bytes, which are shown in the order
// received. Success leaves the message alone, so only the frame's text tells the outcome.
TEST_F(ChecksumVerify, PageLockBits)
{
    link.answers = {{true, 0, bytes({0x06, 0x00, 0x0F, 0x00, 0xFF, 0x12})}};
    EXPECT_TRUE(run(QStringLiteral("NMBReadPageLockBits")));
    EXPECT_EQ(state.NMBPageLockBits, QLatin1String("[0x0F][0x00][0xFF][0x12]"));
    EXPECT_EQ(message, QLatin1String("unchanged"));
    EXPECT_EQ(codes(), QList<int>{73});

    // With 0xFF in the second position the four bytes after it are not shown, yet the command
    // still succeeds.
    link.answers = {{true, 0, bytes({0x06, 0xFF, 1, 2, 3, 4})}};
    EXPECT_TRUE(run(QStringLiteral("NMBReadPageLockBits")));
    EXPECT_EQ(state.NMBPageLockBits, QLatin1String("Not Valid"));

    // A failed request and a reply starting with 0x15 are handled alike: both fail the line and
    // keep the text of the read before.
    for (const FakeLink::Answer &answer :
         {FakeLink::Answer{false, 25, {}}, FakeLink::Answer{true, 0, bytes({0x15, 0, 1, 2, 3, 4})}}) {
        link.answers = {answer};
        EXPECT_FALSE(run(QStringLiteral("NMBReadPageLockBits")));
        EXPECT_EQ(message, QLatin1String("Failed to read Page Lock Bytes!"));
        EXPECT_EQ(state.NMBPageLockBits, QLatin1String("Not Valid")) << "the frame's text stays";
    }
}

// The reply's length decides its byte order. Two bytes are read high byte first, so 12 34 gives
// 0x1234, while four are read low byte first, so 78 56 34 12 gives 0x12345678. In the record text,
// Flash is padded to eight digits and Eeprom to at least four, so 0xABCD becomes 0x0000ABCD or
// 0xABCD.
TEST_F(ChecksumVerify, ReadChecksumDecodesTheAddressReplyAndWritesTheRecord)
{
    struct Case {
        const char *line;
        QByteArray reply;
        quint32 flash, eeprom;
        QStringList written;
    } cases[] = {
        {"ReadFlashChecksum", bytes({0x12, 0x34}), 0x1234, 0, {}},
        {"ReadFlashChecksum", bytes({0x78, 0x56, 0x34, 0x12}), 0x12345678, 0, {}},
        {"ReadEepromChecksum @T.F", bytes({0xAB, 0xCD}), 0, 0xABCD, {QStringLiteral("-1 T.F=0xABCD")}},
        {"ReadFlashChecksum @T.F", bytes({0xAB, 0xCD}), 0xABCD, 0, {QStringLiteral("-1 T.F=0x0000ABCD")}},
        {"ReadEepromChecksum @Serial", bytes({0x78, 0x56, 0x34, 0x12}), 0, 0x12345678,
         {QStringLiteral("-1 SERIAL=0x12345678")}},
    };
    for (const Case &c : cases) {
        // Both checksums start at zero so that each row also shows that the other memory's value
        // is not touched.
        state.FlashCRC = state.EepromCRC = 0;
        recordWrites.written.clear();
        link.requests.clear();
        link.answers = {{true, 0, c.reply}};
        EXPECT_TRUE(run(QLatin1String(c.line))) << c.line;
        EXPECT_EQ(message, QLatin1String("Read NMB Address OK..")) << c.line;
        EXPECT_EQ(codes(), QList<int>{43}) << c.line;
        EXPECT_EQ(state.FlashCRC, c.flash) << c.line;
        EXPECT_EQ(state.EepromCRC, c.eeprom) << c.line;
        EXPECT_EQ(recordWrites.written, c.written) << c.line;
    }

    // A failed address read changes nothing; a failed record write fails with its text.
    state.FlashCRC = 7;
    link.answers = {{false, 25, {}}};
    EXPECT_FALSE(run(QStringLiteral("ReadFlashChecksum @T.F")));
    EXPECT_EQ(message, QLatin1String("Failed to read NMB Address"));
    EXPECT_EQ(state.FlashCRC, 7u);
    // The frame is updated before the record is written, so a failed write fails the line but does
    // not take the new checksum back.
    recordWrites.fail = true;
    link.answers = {{true, 0, bytes({0x12, 0x34})}};
    EXPECT_FALSE(run(QStringLiteral("ReadFlashChecksum @T.F")));
    EXPECT_EQ(message, QLatin1String("Unable to transfer data to database."));
    EXPECT_EQ(state.FlashCRC, 0x1234u) << "the frame has the checksum already";
}

// The expected value may be wider than 32 bits: 0x100001234 matches 0x1234 because only the low
// half is compared, while the failure text prints it whole. Without an argument Flash expects 0,
// but Eeprom expects all ones, which match 0xFFFFFFFF. For family 25 the Eeprom failure text says
// NVR and pads both numbers to four digits.
TEST_F(ChecksumVerify, ValidateChecksums)
{
    struct Case {
        const char *line;
        int family;
        quint32 flash, eeprom;
        bool ok;
        const char *message;
    } cases[] = {
        {"ValidateFlashChecksum 0x1234", 1, 0x1234, 0, true, "Flash CRC calculated OK"},
        {"ValidateFlashChecksum 0x1234", 1, 0x1235, 0, false, "Invalid Flash CRC calculated expected 0x1234, returned 0x1235"},
        {"ValidateFlashChecksum $12", 1, 0x12, 0, true, "Flash CRC calculated OK"},
        {"ValidateFlashChecksum", 1, 0, 0, true, "Flash CRC calculated OK"},
        {"ValidateFlashChecksum 0x100001234", 1, 0x1234, 0, true, "Flash CRC calculated OK"},
        {"ValidateFlashChecksum 0x100001234", 1, 0x1235, 0, false,
         "Invalid Flash CRC calculated expected 0x100001234, returned 0x1235"},
        {"ValidateEepromChecksum 43981", 1, 0, 0xABCD, true, "Eeprom CRC calculated OK"},
        {"ValidateEepromChecksum 0xABCD", 25, 0, 0xABCD, true, "Eeprom CRC calculated OK"},
        {"ValidateEepromChecksum", 1, 0, 0xABCD, false,
         "Invalid Eeprom CRC calculated expected 0xFFFFFFFFFFFFFFFF, returned 0xABCD"},
        {"ValidateEepromChecksum", 1, 0, 0xFFFFFFFF, true, "Eeprom CRC calculated OK"},
        {"ValidateEepromChecksum 0x12", 25, 0, 0x13, false, "Invalid NVR CRC calculated expected 0x0012, returned 0x0013"},
    };
    for (const Case &c : cases) {
        state.MicroType = QChar(c.family);
        state.FlashCRC = c.flash;
        state.EepromCRC = c.eeprom;
        EXPECT_EQ(run(QLatin1String(c.line)), c.ok) << c.line;
        EXPECT_EQ(message, QLatin1String(c.message)) << c.line;
    }
    // The requests are not cleared between rows, so this one check covers them all.
    EXPECT_TRUE(link.requests.isEmpty()) << "the checks send nothing";
}

// The arguments are value and mask pairs for the first two block bytes. With 0x62 and 0xD9 in the
// block, 0x62 & 0xF0 gives 0x60 and 0xD9 & 0x0F gives 0x09, so the second row passes. A mask of -1
// keeps all bits, and leaving out the second pair fails the check.
TEST_F(ChecksumVerify, FuseVerifyComparesTwoMaskedBytes)
{
    struct Case {
        const char *line;
        bool ok;
    } cases[] = {
        {"NMBFuseVerify 0x62 0xFF 0xD9 0xFF", true},
        {"NMBFuseVerify 0x60 0xF0 0x09 0x0F", true},
        {"NMBFuseVerify 0x62 0xFF 0xD9 -1", true},
        {"NMBFuseVerify 0x63 0xFF 0xD9 0xFF", false},
        {"NMBFuseVerify 0x62 0xFF 0xD8 0xFF", false},
        {"NMBFuseVerify 0x62 0xFF", false},
        {"NMBFuseVerify", false},
    };
    for (const Case &c : cases) {
        setBlock({0x62, 0xD9});
        EXPECT_EQ(run(QLatin1String(c.line)), c.ok) << c.line;
        EXPECT_EQ(message, c.ok ? QLatin1String("Fuse Verify Pass") : QLatin1String("Fuse Verify Fail")) << c.line;
    }
}

// An entry's position in the list is the index of the byte it is compared with, and an empty entry
// skips that byte. Numbers without a prefix are decimal: 98 equals 0x62 and passes, but 62 is 0x3E
// and fails. Position 11 is still compared; position 12 is not, so 0x08 passes there although the
// block holds 0x55.
TEST_F(ChecksumVerify, FuseTableVerifyListForm)
{
    struct Case {
        const char *line;
        bool ok;
    } cases[] = {
        {"NMBPreEraseFuseVerify #X.PRJ#0x62,,0xD9", true},
        {"NMBPostEraseFuseVerify #X.PRJ#0x62,0x00,0xD9", true},
        {"NMBPreEraseFuseVerify #X.PRJ#0x62,,0xD8", false},
        {"NMBPreEraseFuseVerify #X.PRJ#62", false},
        {"NMBPreEraseFuseVerify #X.PRJ#98,junk,217", true},
        {"NMBPreEraseFuseVerify #X.PRJ#,,,,,,,,,,,0x07", true},
        {"NMBPreEraseFuseVerify #X.PRJ#,,,,,,,,,,,0x08", false},
        {"NMBPreEraseFuseVerify #X.PRJ#,,,,,,,,,,,,0x08", true},
    };
    for (const Case &c : cases) {
        setBlock({0x62, 0x00, 0xD9, 0, 0, 0, 0, 0, 0, 0, 0, 0x07, 0x55});
        // A pass in the list form writes no message, so the text is reset here or a failure from
        // the row before would still be showing.
        message = QStringLiteral("unchanged");
        EXPECT_EQ(run(QLatin1String(c.line)), c.ok) << c.line;
        EXPECT_EQ(message, c.ok ? QLatin1String("unchanged") : QLatin1String("Fuse Verify Fail")) << c.line;
    }
    // The index counts from zero and the description from one.
    EXPECT_EQ(FuseImage::FuseDescription(0), QLatin1String("1st"));
    EXPECT_EQ(FuseImage::FuseDescription(2), QLatin1String("3rd"));
    EXPECT_EQ(FuseImage::FuseDescription(11), QLatin1String("12th"));
}

TEST_F(ChecksumVerify, FuseTableVerifyFileForm)
{
    // Default table: fuse 0 mask F0 expects 60; fuse 1 mask FF expects D9. Post-erase table:
    // fuse 0 mask 0F expects 02.
    QByteArray file(3 * 259, '\0');
    const int fuses = 2 * 259;
    file[fuses + FuseImage::DefaultTable + FuseImage::MaskByte] = char(0xF0);
    file[fuses + FuseImage::DefaultTable + FuseImage::ExpectedByte] = char(0x60);
    // Entries of a table lie ten bytes apart, so adding 10 reaches fuse 1.
    file[fuses + FuseImage::DefaultTable + 10 + FuseImage::MaskByte] = char(0xFF);
    file[fuses + FuseImage::DefaultTable + 10 + FuseImage::ExpectedByte] = char(0xD9);
    file[fuses + FuseImage::PostEraseTable + FuseImage::MaskByte] = char(0x0F);
    file[fuses + FuseImage::PostEraseTable + FuseImage::ExpectedByte] = char(0x02);
    // The short file ends 100 bytes into the third block and must be refused. The good one is
    // stored as Unit.prj while the lines ask for other spellings, so the lookup has to ignore
    // case.
    for (const auto &[name, data] : {std::pair{"Unit.prj", file}, std::pair{"short.prj", file.left(2 * 259 + 100)}}) {
        QFile f(path(QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    // Mask F0 turns 0x62 into the expected 0x60 but 0x52 into 0x50, which fails. After an erase,
    // mask 0F turns 0x62 into 2, which passes, and 0x63 into 3, which fails. Unlike the list form,
    // this form also writes a message on a pass.
    struct Case {
        const char *line;
        std::initializer_list<int> block;
        bool ok;
    } cases[] = {
        {"NMBPreEraseFuseVerify #unit.prj", {0x62, 0xD9}, true},
        {"NMBPreEraseFuseVerify #UNIT.PRJ", {0x62, 0xD8}, false},
        {"NMBPreEraseFuseVerify #unit.prj", {0x52, 0xD9}, false},
        {"NMBPreEraseFuseVerify #unit.prj", {0x00, 0xD9}, true}, // a byte reading 0 is not compared
        {"NMBPostEraseFuseVerify #unit.prj", {0x62, 0x00}, true},
        {"NMBPostEraseFuseVerify #unit.prj", {0x63, 0x00}, false},
        {"NMBPostEraseFuseVerify #unit.prj", {0x62, 0x01}, true},  // mask 0 leaves nothing to compare
        {"NMBPreEraseFuseVerify #missing.prj", {0x62, 0xD9}, false},
        {"NMBPreEraseFuseVerify #short.prj", {0x62, 0xD9}, false},
    };
    for (const Case &c : cases) {
        setBlock(c.block);
        EXPECT_EQ(run(QLatin1String(c.line)), c.ok) << c.line;
        EXPECT_EQ(message, c.ok ? QLatin1String("Fuse Verify Pass") : QLatin1String("Fuse Verify Fail")) << c.line;
    }
}

// A line without a list passes, and empty entries are skipped as in the fuse list. 60 is decimal
// for 0x3C, so it matches the first byte; 0x02 in position 3 fails against 0x01.
TEST_F(ChecksumVerify, LockVerify)
{
    struct Case {
        const char *line;
        bool ok;
    } cases[] = {
        {"NMBLockVerify", true},
        {"NMBLockVerify #0x3C,0xFF,,0x01", true},
        {"NMBLockVerify #60", true},
        {"NMBLockVerify #0x3C,0xFE", false},
        {"NMBLockVerify #,,,0x02", false},
        {"NMBLockVerify #,,,,0x02", true},
    };
    for (const Case &c : cases) {
        setBlock({0x3C, 0xFF, 0x00, 0x01, 0x02});
        EXPECT_EQ(run(QLatin1String(c.line)), c.ok) << c.line;
        EXPECT_EQ(message, c.ok ? QLatin1String("Security Fuse Verify Pass")
                                : QLatin1String("Security Fuse Verify Fail"))
            << c.line;
    }
}
