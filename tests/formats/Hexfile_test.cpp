// Hex image files: which kind a file is, loading Intel HEX and S-records into an image
// (bounds, bases, checksums, errors), writing Intel HEX, and loads of damaged files.

#include "formats/Hexfile.h"

#include "jobs/TransferTestSupport.h"
#include "common/QtPrinters.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <vector>

namespace {

// Writes hex text to temporary files, runs the loader or the writer on it and compares the bytes,
// bounds and error codes that come out. Most tests go through load(), which lays out a fresh area
// of 0xFF bytes, points image into it and calls loadHexFile, so stored() and the fields of image
// describe the latest load. Offsets count from baseAddress, not from address 0 of the file. The
// saving tests compare exact text first, then feed saved files back through load(); the last test
// loads randomly damaged text.
class HexfileTest : public ::testing::Test
{
protected:
    // The file is closed, and so fully written, when f goes out of scope at the return, before the
    // loader opens it. A name used before is overwritten.
    QString file(const QString &name, const QByteArray &content)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }

    // Loads into a data area of size bytes between guard bytes that must stay untouched.
    bool load(const QByteArray &content, int size = 0x80, int base = 0)
    {
        area.assign(std::size_t(size + 2 * Guard), 0xFF);
        // Resets the counters, the error code and held, so nothing from an earlier load in the
        // same test is carried over.
        image = HEX_BUFFER{};
        image.size = size;
        image.data = area.data() + Guard;
        image.baseAddress = base;
        const bool ok = loadHexFile(file(QStringLiteral("image.hex"), content), image);
        for (int i = 0; i < Guard; ++i) {
            EXPECT_EQ(area[std::size_t(i)], 0xFF);
            EXPECT_EQ(area[area.size() - 1 - std::size_t(i)], 0xFF);
        }
        return ok;
    }
    QByteArray stored(int offset, int count) const
    {
        return QByteArray(reinterpret_cast<const char *>(image.data + offset), count);
    }

    static constexpr int Guard = 16;
    QTemporaryDir dir;
    std::vector<std::uint8_t> area;
    HEX_BUFFER image;
};

const QByteArray kIntel = ":040000000A0B0C0DCE\r\n"
                          ":03001000010203E7\r\n"
                          ":00000001FF\r\n";

TEST_F(HexfileTest, KindOfFile)
{
    struct Case
    {
        const char *name;
        QByteArray content;
        int kind;
    };
    // A .bin ending, in upper or lower case, decides whatever the content. Otherwise a leading
    // colon is not enough, as text.hex and ones.hex show, while the cut-off ":0" still counts as
    // Intel. An empty file falls back to binary.
    const Case cases[] = {
        {"app.hex", kIntel, HexIntel},
        {"app.s19", "S00600004844521B\r\n", HexSRecord},
        {"app.bin", kIntel, HexBinary},
        {"APP.BiN", kIntel, HexBinary},
        {"text.hex", ":this is no hex\r\n", HexBinary},
        {"ones.hex", ":FFFFFFFF00\r\n", HexBinary},
        {"short.hex", ":0", HexIntel},
        {"zero.hex", QByteArray(":00\0\0\0\0\0\0\0", 10), HexIntel},
        {"empty.hex", "", HexBinary},
        {"raw.dat", QByteArray("\x02\x10\x00\x00", 4), HexBinary},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetHexFileType(file(QLatin1String(c.name), c.content)), c.kind) << c.name;
    // The kind does not tell a missing file from a raw one; loadHexFile does, with HexCannotOpen.
    EXPECT_EQ(GetHexFileType(dir.filePath(QStringLiteral("missing.hex"))), HexBinary);
}

TEST_F(HexfileTest, IntelRecordsLandAtTheirAddresses)
{
    ASSERT_TRUE(load(kIntel));
    EXPECT_EQ(stored(0, 4), QByteArray("\x0A\x0B\x0C\x0D"));
    EXPECT_EQ(stored(0x10, 3), QByteArray("\x01\x02\x03"));
    EXPECT_EQ(image.lowestOffset, 0);
    // One past the last stored byte: 0x10 + 3. byteCount leaves the gap out, so it is 7 and not
    // 0x13.
    EXPECT_EQ(image.highestOffset, 0x13);
    EXPECT_EQ(image.byteCount, 7);
    EXPECT_EQ(image.errorCode, HexNoError);
    // The loader does not clear gaps; they keep the fill that load() gave the area.
    EXPECT_EQ(stored(4, 12), QByteArray(12, char(0xFF)));

    const std::vector<std::uint8_t> upper = area;
    ASSERT_TRUE(load(kIntel.toLower()));
    EXPECT_EQ(area, upper) << "lower-case digits load like upper-case ones";

    QByteArray lf = kIntel;
    ASSERT_TRUE(load(lf.replace("\r\n", "\n")));
    EXPECT_EQ(area, upper);
}

TEST_F(HexfileTest, HeldSpansTellDataFromGaps)
{
    // Records out of order, one that follows another directly, one that overlaps and one
    // that ends at the end of the area: what was stored, sorted and joined.
    const QByteArray ff(2, char(0xFF));
    // With the base at 0x20 these become offsets 0x10-0x12, 0x00-0x03, 0x04-0x05, 0x12-0x14 and
    // 0x6E-0x6F. The record of 0xFF bytes looks just like the empty fill, so only the spans show
    // that the file holds it.
    const QByteArray text = intelRecord(0x30, "\x01\x02\x03") + intelRecord(0x20, "\x0A\x0B\x0C\x0D") + intelRecord(0x24, ff)
                            + intelRecord(0x32, "\x05\x06\x07") + intelRecord(0x8E, "\x01\x02");
    std::vector<HexSpan> held;
    // Set up by hand and not through load(), which would reset image and with it this pointer.
    image.held = &held;
    area.assign(0x70 + 2 * Guard, 0xFF);
    image.size = 0x70;
    image.data = area.data() + Guard;
    image.baseAddress = 0x20;
    ASSERT_TRUE(loadHexFile(file(QStringLiteral("spans.hex"), text), image));
    joinHexSpans(held);
    std::vector<std::pair<int, int>> spans;
    for (const HexSpan &s : held)
        spans.emplace_back(s.offset, s.end);
    EXPECT_EQ(spans, (std::vector<std::pair<int, int>>{{0x00, 0x06}, {0x10, 0x15}, {0x6E, 0x70}}));

    // How much of a range the file holds: before, across, inside a gap, after, empty.
    EXPECT_EQ(hexBytesHeld(held, -0x10, 0), 0);
    // Offsets 4 and 5 from the first span, 0x10 and 0x11 from the second; the end of the range is
    // not included.
    EXPECT_EQ(hexBytesHeld(held, 0x04, 0x12), 4);
    EXPECT_EQ(hexBytesHeld(held, 0x06, 0x10), 0);
    EXPECT_EQ(hexBytesHeld(held, 0, 0x1000), 0x0D);
    EXPECT_EQ(hexBytesHeld(held, 0x70, 0x80), 0);
    EXPECT_EQ(hexBytesHeld(held, 0x12, 0x12), 0);
}

TEST_F(HexfileTest, LoadEdgeCases)
{
    struct Case
    {
        const char *name;
        QByteArray content;
        int size;
        int base;
        // True does not imply HexNoError: an end record without its line break loads as true with
        // HexReadError.
        bool result;
        std::uint32_t error;
        int byteCount;
        // Equals size when nothing was stored, while highest is then 0.
        int lowest;
        int highest;
    };
    // A failing load keeps what it stored before, hence 3 bytes with the bad checksum. An Intel
    // end record stops the loading, S9 does not. Linear base 0x10000 plus segment 0x1000 × 16
    // makes 0x20000, the image base of that case, so the record lands at offset 0x10. An Intel
    // base shifts a later S1 address too. An S1 count of 2 cannot cover two address bytes and a
    // checksum; 3 is a valid record without data.
    const Case cases[] = {
        {"bad data checksum", ":03001000010203E7\n:040000000A0B0C0DCF\n", 0x80, 0, false, HexBadChecksum, 3, 0x10, 0x13},
        {"address records skip the checksum", ":02000002000000\n:02000004000000\n:03001000010203E7\n", 0x80, 0, true,
         HexNoError, 3, 0x10, 0x13},
        {"data after the end record", ":03001000010203E7\n:00000001FF\n:040000000A0B0C0DCE\n", 0x80, 0, true,
         HexNoError, 3, 0x10, 0x13},
        {"S9 does not end the data", "S00600004844521B\nS10500201122A7\nS9030000FC\nS3070000004044551F\n", 0x80, 0,
         true, HexNoError, 4, 0x20, 0x42},
        {"a title line that begins with S", "Some title\n:03001000010203E7\n", 0x80, 0, false, HexBadFormat, 0, 0x80, 0},
        {"record ending at the end", ":03001000010203E7\n", 0x13, 0, true, HexNoError, 3, 0x10, 0x13},
        {"empty file", "", 0x80, 0, true, HexNoError, 0, 0x80, 0},
        {"open last line, no data", ":00000001FF", 0x80, 0, true, HexReadError, 0, 0x80, 0},
        {"bases add up", ":020000040001F9\n:020000021000EC\n:03001000010203E7\n", 0x80, 0x20000, true, HexNoError, 3,
         0x10, 0x13},
        {"S-record after an Intel base", ":020000040001F9\nS10500201122A7\n", 0x80, 0x10000, true, HexNoError, 2,
         0x20, 0x22},
        {"S2 and its 24-bit address", "S2050100303396\n", 0x80, 0x10000, true, HexNoError, 1, 0x30, 0x31},
        {"line ends early", ":0400000001\n", 0x80, 0, false, HexBadFormat, 0, 0x80, 0},
        {"S-record count too small", "S1020000\n", 0x80, 0, false, HexBadFormat, 0, 0x80, 0},
        {"S-record without data", "S1030000FC\n", 0x80, 0, true, HexNoError, 0, 0x80, 0},
        {"other lines are skipped", "; comment\n\n:03001000010203E7\n", 0x80, 0, true, HexNoError, 3, 0x10, 0x13},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(load(c.content, c.size, c.base), c.result) << c.name;
        EXPECT_EQ(image.errorCode, c.error) << c.name;
        EXPECT_EQ(image.byteCount, c.byteCount) << c.name;
        EXPECT_EQ(image.lowestOffset, c.lowest) << c.name;
        EXPECT_EQ(image.highestOffset, c.highest) << c.name;
    }
}

TEST_F(HexfileTest, ARecordOutsideTheImageIsReportedAndStretchesNothing)
{
    // Data at 0x100-0x1FF of an image of 0x1000 bytes from the base, and one record that
    // reaches outside it: the load stops there, names that record's address and keeps the
    // bounds of what it stored before.
    const QByteArray inside = intelRecord(0x100, QByteArray(0x80, '\x11')) + intelRecord(0x180, QByteArray(0x80, '\x22'));
    const struct
    {
        const char *name;
        QByteArray content;
        int base;
        // The record's own start as a full file address, even when its first bytes would fit, as
        // with 0xFFE.
        qint64 address; // of the outside record
        // A record that crosses an edge is refused whole: the bytes for 0xFFE and 0xFFF are not
        // counted either.
        int stored;     // bytes stored before it
    } cases[] = {
        {"linear address above the image", inside + ":020000040200F8\n" + intelRecord(0x10, "\x01\x02"), 0, 0x02000010,
         0x100},
        {"first record outside", ":020000040200F8\n" + intelRecord(0x10, "\x01\x02") + inside, 0, 0x02000010, 0},
        {"across the image's end", inside + intelRecord(0xFFE, "\x01\x02\x03"), 0, 0xFFE, 0x100},
        {"S3 far above", inside + "S307020000100102E3\n", 0, 0x02000010, 0x100},
        {"below the base", inside + intelRecord(0x20, "\x01"), 0x80, 0x20, 0x100},
        {"across the base", intelRecord(0x7E, "\x01\x02\x03") + inside, 0x80, 0x7E, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(load(c.content, 0x1000, c.base));
        EXPECT_EQ(image.errorCode, HexOutsideImage);
        EXPECT_EQ(image.outsideAddress, c.address);
        EXPECT_EQ(image.byteCount, c.stored);
        // The stored data ends at file address 0x200, so base 0x80 gives 0x180; with nothing
        // stored the bound stays 0.
        EXPECT_EQ(image.highestOffset, c.stored ? 0x200 - c.base : 0);
        const QString path = dir.filePath(QStringLiteral("image.hex"));
        // Numbers are padded to six digits but not cut: 0x80 prints as 000080, 0x02000010 as
        // 2000010. The range ends with the last byte, so 0x80 + 0xFFF reads 00107F.
        EXPECT_EQ(hexFileErrorText(image, path),
                  QStringLiteral("Hex file Read - The record at address 0x%1 lies outside the image 0x%2 to 0x%3 of '%4'.")
                      .arg(QString::number(c.address, 16).toUpper().rightJustified(6, QLatin1Char('0')),
                           QString::number(c.base, 16).toUpper().rightJustified(6, QLatin1Char('0')),
                           QString::number(c.base + 0xFFF, 16).toUpper().rightJustified(6, QLatin1Char('0')), path));
    }
}

TEST_F(HexfileTest, MissingFileAndErrorTexts)
{
    HEX_BUFFER none;
    EXPECT_FALSE(loadHexFile(dir.filePath(QStringLiteral("missing.hex")), none));
    EXPECT_EQ(none.errorCode, HexCannotOpen);
    // The path stands in single quotes, so a quote inside it is doubled.
    EXPECT_EQ(hexFileErrorText(HexCannotOpen, QStringLiteral("C:\\Bob's.hex")),
              QStringLiteral("Hex file Read - Unable to open file.\n'C:\\Bob''s.hex'"));
    EXPECT_EQ(hexFileErrorText(HexReadError, QString()), QStringLiteral("Hex file Read - error reading file."));
    EXPECT_EQ(hexFileErrorText(HexBadFormat, QString()),
              QStringLiteral("Hex file Read - Illegal Intel HEX Format reading."));
    EXPECT_EQ(hexFileErrorText(HexBadChecksum, QString()), QStringLiteral("Hex file Read - Bad Checksum."));
    EXPECT_EQ(hexFileErrorText(9, QString()), QStringLiteral("Hex file Read - Unknown problem."));
}

QByteArray saved(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(HexfileTest, SavedFilesMatchTheirGoldens)
{
    std::uint8_t counting[20];
    for (int i = 0; i < 20; ++i)
        counting[i] = std::uint8_t(i);
    const QString path = dir.filePath(QStringLiteral("out.hex"));

    ASSERT_TRUE(SaveHexFile(path, counting, 20, 0x0100));
    EXPECT_EQ(saved(path), QByteArray(":10010000000102030405060708090A0B0C0D0E0F77\r\n"
                                      ":0401100010111213A5\r\n"
                                      ":00000001FF\r\n"));

    // These 16 bytes cross 0xFFFF. The writer puts segment 0x0FFF first, and 0x0FFF × 16 + 8 =
    // 0xFFF8, so one record at offset 8 holds them all without a split.
    ASSERT_TRUE(SaveHexFile(path, counting, 16, 0xFFF8));
    EXPECT_EQ(saved(path), QByteArray(":020000020FFFEE\r\n"
                                      ":10000800000102030405060708090A0B0C0D0E0F70\r\n"
                                      ":00000001FF\r\n"));

    const QByteArray big(0x20000, '\0');
    // The data ends at 0x10FFFF, beyond the 0x10FFEF that segment addressing can reach. Linear
    // base records appear here: 0x000F, then 0x0010 after 4096 lines of 16 bytes.
    ASSERT_TRUE(SaveHexFile(path, reinterpret_cast<const std::uint8_t *>(big.constData()), int(big.size()), 0xF0000));
    const QList<QByteArray> lines = saved(path).split('\n');
    // Two base records, 4096 data lines for each 64 KB, the end record and the empty piece after
    // the last break. It is an ASSERT because fixed indexes into lines follow.
    ASSERT_EQ(lines.size(), 2 + 2 * 4096 + 1 + 1); // the text ends with a line break
    EXPECT_EQ(lines[0], QByteArray(":02000004000FEB\r"));
    EXPECT_TRUE(lines[1].startsWith(":10000000"));
    EXPECT_TRUE(lines[4096].startsWith(":10FFF000"));
    EXPECT_EQ(lines[4097], QByteArray(":020000040010EA\r"));
    EXPECT_TRUE(lines[4098].startsWith(":10000000"));
    EXPECT_EQ(lines[8194], QByteArray(":00000001FF\r"));
    EXPECT_TRUE(lines.last().isEmpty());

    EXPECT_FALSE(SaveHexFile(dir.filePath(QStringLiteral("no/such/folder/out.hex")), counting, 20, 0));
}

TEST_F(HexfileTest, SavedFilesLoadBackUnchanged)
{
    QRandomGenerator random(7);
    // The cases include starts and lengths that are not multiples of 16 and ranges that cross 64
    // KB borders; 0xFFF7 + 0x20009 ends exactly at 0x30000.
    const struct
    {
        int start;
        int length;
    } cases[] = {{0, 1}, {0x0123, 300}, {0xFFF0, 0x40}, {0x8, 0x10000}, {0xFFF7, 0x20009}, {0x12345, 0x200}};
    for (const auto &c : cases) {
        QByteArray data(c.length, '\0');
        for (char &b : data)
            b = char(random.bounded(256));
        const QString path = dir.filePath(QStringLiteral("round.hex"));
        ASSERT_TRUE(SaveHexFile(path, reinterpret_cast<const std::uint8_t *>(data.constData()), c.length, c.start));
        ASSERT_TRUE(load(saved(path), c.length, c.start)) << c.start;
        EXPECT_EQ(stored(0, c.length), data) << c.start;
        EXPECT_EQ(image.byteCount, c.length);
        EXPECT_EQ(image.lowestOffset, 0);
        EXPECT_EQ(image.highestOffset, c.length);
    }
}

// Damaged files: whatever a line holds, the load stays inside its data area and reports
// either success or one of its error codes.
TEST_F(HexfileTest, DamagedFilesNeverWriteOutsideTheImage)
{
    const QByteArray seed = ":020000040000FA\n:020000021000EC\n:10FFF000000102030405060708090A0B0C0D0E0F"
                            "01\n:03001000010203E7\nS10500201122A7\nS3070000004044551F\n:00000001FF\n";
    // The fixed seed repeats the same edits on each run, so a failing round can be reproduced.
    QRandomGenerator random(2024);
    const char alphabet[] = "0123456789ABCDEFabcdefS:\n\r xG\xFF";
    for (int round = 0; round < 500; ++round) {
        QByteArray content = seed;
        const int edits = 1 + int(random.bounded(6));
        for (int e = 0; e < edits && !content.isEmpty(); ++e) {
            const int at = int(random.bounded(int(content.size())));
            // The - 1 leaves out the closing zero byte of the string.
            const char c = alphabet[random.bounded(int(sizeof alphabet) - 1)];
            switch (random.bounded(4)) {
            case 0:
                content[at] = c;
                break;
            case 1:
                content.insert(at, c);
                break;
            case 2:
                // Takes out 1 to 8 bytes; near the end remove() stops at the last one.
                content.remove(at, 1 + int(random.bounded(8)));
                break;
            default:
                content.truncate(at);
                break;
            }
        }
        // The upper limit is exclusive, so sizes run from 1 to 0x3F. The base below runs from
        // -0x10 to 0x1F and can be negative.
        const int size = int(random.bounded(1, 0x40));
        const int base = int(random.bounded(0x30)) - 0x10;
        const bool ok = load(content, size, base);
        SCOPED_TRACE(content.toStdString());
        // HexReadError goes with success, as in LoadEdgeCases, and the three codes below with
        // failure. HexCannotOpen fits neither, since the file was just written.
        if (ok) {
            EXPECT_TRUE(image.errorCode == HexNoError || image.errorCode == HexReadError);
        } else {
            EXPECT_TRUE(image.errorCode == HexBadFormat || image.errorCode == HexBadChecksum
                        || image.errorCode == HexOutsideImage);
        }
        EXPECT_GE(image.byteCount, 0);
        EXPECT_LE(image.byteCount, size);
        EXPECT_LE(image.highestOffset, size);
        // Equality is allowed because an image that received nothing has lowestOffset at size.
        EXPECT_LE(image.lowestOffset, size);
        EXPECT_GE(image.lowestOffset, 0);
        // Ends at the first failing round, guard checks inside load() included, so the output
        // shows one damaged file and not hundreds.
        if (HasFailure())
            break;
    }
}

} // namespace
