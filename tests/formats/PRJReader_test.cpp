// Project files: counts, block sizes, the three checks and their messages, buffers, and
// data that is short or falls.

#include "formats/PRJReader.h"

#include "ProjectBuilder.h"
#include "common/ScriptedPrompts.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The last argument passed is false, so a failing load shows no message. Tests that expect a
// message call LoadFromBuffer themselves.
bool load(TPRJReader &reader, const QByteArray &bytes, bool keep = true)
{
    return reader.LoadFromBuffer(bytes.constData(), bytes.size(), keep, false);
}

// The CRC column follows (flash + EEPROM + 255) / 256: 300 + 20 gives 575 / 256 = 2, 256 + 0 gives
// 511 / 256 = 1, and 0 + 0 gives 255 / 256 = 0. A block is its data plus two number bytes and a
// checksum byte, so 256 data bytes make 259 and 264 make 267.
TEST(PRJReader, CountsAndSizesFollowTheImagePagesAndTheHeader)
{
    struct Case {
        const char *what;
        int flash, eeprom, pad;
        std::uint16_t pageSize;
        int crc, flashBlock;
    };
    const Case cases[] = {
        {"no flash: EEPROM follows the fuse block", 0, 4, 0, 256, 1, 259},
        {"264-byte pages widen only flash blocks", 3, 2, 0, 264, 1, 267},
        {"300 and 20 give two CRC blocks", 300, 20, 0, 256, 2, 259},
        {"256 and 0 give one", 256, 0, 0, 256, 1, 259},
        {"0 and 0 give none", 0, 0, 0, 256, 0, 259},
        {"a pad block is counted", 2, 1, 1, 256, 1, 259},
    };
    for (const Case &c : cases) {
        ProjectBuilder b;
        b.flashPages = c.flash;
        b.eepromPages = c.eeprom;
        b.padBlocks = c.pad;
        b.pageSize = c.pageSize;
        const QByteArray bytes = b.bytes();
        TPRJReader reader;
        ASSERT_TRUE(load(reader, bytes)) << c.what;
        EXPECT_EQ(reader.FlashPageCount(), c.flash) << c.what;
        EXPECT_EQ(reader.EepromPageCount(), c.eeprom) << c.what;
        EXPECT_EQ(reader.CRCPageCount(), c.crc) << c.what;
        EXPECT_EQ(reader.PadPageCount(), c.pad) << c.what;
        // Without flash pages the buffer page size is expected to be that of a plain 256-byte
        // page, 259.
        EXPECT_EQ(reader.ProgrammerFlashBufferPageSize(), c.flash > 0 ? c.flashBlock : 259) << c.what;
        EXPECT_EQ(reader.FlashProjectSize(), c.flash * c.flashBlock) << c.what;
        EXPECT_EQ(reader.EepromProjectSize(), c.eeprom * 259) << c.what;
        EXPECT_EQ(reader.CRCProjetctSize(), c.crc * 259) << c.what;
        // The whole file, pad included: the next project of a collection starts after it.
        EXPECT_EQ(reader.TotalProjectByteSize(), bytes.size()) << c.what;
        // 777 is three 259-byte blocks: header, configuration and fuse. Flash starts there and
        // EEPROM directly behind it, so three 267-byte flash blocks put the first EEPROM byte at
        // 777 + 801 = 1578.
        const int flashEnd = 777 + reader.FlashProjectSize();
        if (c.flash > 0) {
            ASSERT_NE(reader.GetFlashBuffer(), nullptr) << c.what;
            // The buffer holds the raw blocks as they lie in the file, with the number and
            // checksum bytes of each, not just the page data.
            EXPECT_EQ(*reader.GetFlashBuffer(), bytes.mid(777, reader.FlashProjectSize())) << c.what;
        } else {
            EXPECT_EQ(reader.GetFlashBuffer(), nullptr) << c.what;
        }
        if (c.eeprom > 0) {
            ASSERT_NE(reader.GetEepromBuffer(), nullptr) << c.what;
            EXPECT_EQ(*reader.GetEepromBuffer(), bytes.mid(flashEnd, c.eeprom * 259)) << c.what;
            // The builder writes the memory's tag at even offsets of a page and the page index at
            // odd ones. In the 264-byte case, stepping over flash in 259-byte blocks would land at
            // 1554, inside the third flash page, and read its index 2 instead of 'E'.
            EXPECT_EQ(reader.GetEepromBuffer()->at(0), 'E') << c.what;
        }
        EXPECT_EQ(reader.GetCRCBuffer() != nullptr, c.crc > 0) << c.what;
    }
}

TEST(PRJReader, PiecesAreCopiedOutOfTheirBlocks)
{
    ProjectBuilder b;
    b.projectName = "MY-PROJECT";
    // Four different bytes, so a header copied with these bytes swapped or shifted would not
    // compare equal.
    b.programmerType = 0x01020304;
    TPRJReader reader;
    ASSERT_TRUE(load(reader, b.bytes()));
    // The header piece is 249 bytes and the configuration piece 186, though both sit in blocks of
    // 256 data bytes. The zeros that fill up the block, its number and its checksum must not come
    // along. The fuse image uses all 256.
    EXPECT_EQ(reader.GetHeader(), b.header());
    EXPECT_EQ(reader.GetConfigImage(), b.config());
    EXPECT_EQ(reader.GetConfigImage().left(10), QByteArray("MY-PROJECT"));
    EXPECT_EQ(reader.GetFuseImage(), QByteArray(256, char(0xFF)));
}

TEST(PRJReader, WithoutKeepingBuffersTheCountsAreTheSame)
{
    ProjectBuilder b;
    b.flashPages = 5;
    b.eepromPages = 2;
    b.padBlocks = 1;
    // Both readers get the same bytes and differ only in the keep flag, so the counts must come
    // from the header and the page addresses and not from stored buffers.
    TPRJReader kept, counted;
    ASSERT_TRUE(load(kept, b.bytes(), true));
    ASSERT_TRUE(load(counted, b.bytes(), false));
    EXPECT_EQ(counted.TotalProjectByteSize(), kept.TotalProjectByteSize());
    EXPECT_EQ(counted.FlashProjectSize(), kept.FlashProjectSize());
    EXPECT_EQ(counted.EepromProjectSize(), kept.EepromProjectSize());
    EXPECT_EQ(counted.CRCPageCount(), kept.CRCPageCount());
    EXPECT_EQ(counted.PadPageCount(), kept.PadPageCount());
    EXPECT_EQ(counted.GetFlashBuffer(), nullptr);
    EXPECT_EQ(counted.GetEepromBuffer(), nullptr);
    EXPECT_EQ(counted.GetCRCBuffer(), nullptr);
}

TEST(PRJReader, EachBrokenStepFailsWithItsMessage)
{
    const QByteArray good = ProjectBuilder().bytes();
    // Flipping the lowest bit moves the block's byte sum by exactly one, so the sum modulo 256 is
    // sure to break. The offset picks the block: 0 to 258 is the header, 259 to 517 the
    // configuration, 518 to 776 the fuse image.
    auto flipped = [&good](int at) {
        QByteArray bytes = good;
        bytes[at] = char(bytes[at] ^ 0x01);
        return bytes;
    };
    ProjectBuilder lower;
    lower.mark = "vant";
    ProjectBuilder falling;
    // These values give the page addresses 20, 18 and 19. The builder still writes correct
    // checksums for the leading blocks, so only the order of the addresses can make the load fail.
    falling.flashStart = 20;
    falling.flashPages = -2; // EEPROM start before flash start
    ProjectBuilder huge;
    huge.padBlocks = 1;
    // The header count becomes 3 + 2 + 1 + 1 + 1 + 0x7FFFFFF0 = 0x7FFFFFF8. It still fits a signed
    // 32-bit integer, but multiplied by 259 it does not.
    huge.blockCountAdjust = 0x7FFFFFF0; // pad blocks past any size a project can have
    struct Case {
        const char *what;
        QByteArray bytes;
        QString message;
    };
    const Case cases[] = {
        {"header checksum", flipped(100), TPRJReader::kInvalidProject},
        {"lower-case mark", lower.bytes(), TPRJReader::kInvalidProject},
        {"configuration checksum", flipped(259 + 50), TPRJReader::kInvalidConfig},
        {"fuse checksum", flipped(518 + 50), TPRJReader::kInvalidFuse},
        {"truncated in the flash pages", good.left(777 + 100), TPRJReader::kInvalidProject},
        {"truncated in the header", good.left(200), TPRJReader::kInvalidProject},
        {"pages that fall", falling.bytes(), TPRJReader::kInvalidProject},
        {"a block count past any store", huge.bytes(), TPRJReader::kInvalidProject},
    };
    for (const Case &c : cases) {
        // Created anew for each case, so asked() counts the messages of this load alone and a
        // second message for one failure would be noticed.
        ScriptedPrompts prompts;
        prompts.answerMessage(OperatorPrompts::ResultOk, c.message);
        TPRJReader reader;
        EXPECT_FALSE(reader.LoadFromBuffer(c.bytes.constData(), c.bytes.size(), true, true)) << c.what;
        ASSERT_EQ(prompts.asked().size(), 1) << c.what;
        EXPECT_EQ(prompts.asked().first().text, c.message) << c.what;
        EXPECT_EQ(prompts.asked().first().type, OperatorPrompts::MessageType::Error) << c.what;
        EXPECT_EQ(reader.GetFlashBuffer(), nullptr) << c.what;
        // Quietly without the show-errors flag.
        TPRJReader quiet;
        EXPECT_FALSE(load(quiet, c.bytes)) << c.what;
    }
    // The pieces before the failing step stay in the object.
    TPRJReader reader;
    // The configuration is checked before the fuse block, so it is already stored when the load
    // fails. The fuse image stays at its erased default: had the damaged block been copied, byte
    // 50 would read 0xFE.
    EXPECT_FALSE(load(reader, flipped(518 + 50)));
    EXPECT_EQ(reader.GetConfigImage(), ProjectBuilder().config());
    EXPECT_EQ(reader.GetFuseImage(), QByteArray(256, char(0xFF)));
}

TEST(PRJReader, FromFileSetsTheNameEvenWhenTheContentsFail)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.prj"));
    const QString bad = dir.filePath(QStringLiteral("bad.prj"));
    QFile g(good), b(bad);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly) && b.open(QIODevice::WriteOnly));
    g.write(ProjectBuilder().bytes());
    // Enough bytes for a whole header block, so the file opens and reads but its contents are
    // rejected: 259 times 120 leaves 104 modulo 256, where a valid block leaves 0.
    b.write(QByteArray(300, 'x'));
    // Both files are closed before loading, so that buffered bytes are on disk when the reader
    // opens them.
    g.close();
    b.close();

    TPRJReader reader;
    EXPECT_TRUE(reader.LoadFromFile(good, true, false));
    EXPECT_EQ(reader.PRJFileName, good);
    EXPECT_EQ(reader.FlashPageCount(), 2);

    TPRJReader failed;
    EXPECT_FALSE(failed.LoadFromFile(bad, true, false));
    EXPECT_EQ(failed.PRJFileName, bad);

    TPRJReader missing;
    EXPECT_FALSE(missing.LoadFromFile(dir.filePath(QStringLiteral("none.prj")), true, true));
    EXPECT_TRUE(missing.PRJFileName.isEmpty());
}

TEST(PRJReader, ValidateDataChecksAndSetsTheLastByte)
{
    // The sum is 97 + 98 + 99 + 7 = 301, or 45 modulo 256, so the checksum byte is 211. Writing
    // 'z' (122) over a padding zero makes the sum 423, or 167, and the repaired byte becomes 89.
    QByteArray block = ProjectBuilder::block(QByteArray("abc"), 256, 7);
    EXPECT_TRUE(TPRJReader::ValidateData(block.constData(), block.size()));
    block[10] = 'z';
    EXPECT_FALSE(TPRJReader::ValidateData(block.constData(), block.size()));
    EXPECT_TRUE(TPRJReader::ValidateData(block.data(), true, block.size()));
    EXPECT_TRUE(TPRJReader::ValidateData(block.constData(), block.size()));
    // Building the block again from its changed data and the same number must give the byte that
    // ValidateData stored, so builder and reader agree on the checksum.
    EXPECT_EQ(ProjectBuilder::block(block.left(256), 256, 7), block);
}

TEST(PRJReader, ProgrammerPiecesReplaceOnlyWhatIsGiven)
{
    TPRJReader reader;
    // Without a third argument the fuse image keeps its erased default.
    reader.LoadFromProgrammer(QByteArray(249, 'H'), QByteArray(186, 'C'));
    EXPECT_EQ(reader.GetHeader(), QByteArray(249, 'H'));
    EXPECT_EQ(reader.GetConfigImage(), QByteArray(186, 'C'));
    EXPECT_EQ(reader.GetFuseImage(), QByteArray(256, char(0xFF)));
    reader.LoadFromProgrammer(QByteArray(249, 'h'), QByteArray(186, 'c'), QByteArray(256, 'f'));
    EXPECT_EQ(reader.GetFuseImage(), QByteArray(256, 'f'));
}

// Arbitrary bytes, and valid projects with bytes changed at random, never read outside
// the data they come in (the address sanitizer build watches the reads).
TEST(PRJReader, FuzzedBuffersStayWithinTheirData)
{
    // The fixed seed gives the same sequence on each run, so a failing round can be repeated.
    QRandomGenerator rng(21);
    ProjectBuilder b;
    b.flashPages = 4;
    b.eepromPages = 2;
    b.padBlocks = 1;
    const QByteArray base = b.bytes();
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes;
        if (round % 2 == 0) {
            bytes = base;
            for (int k = 0; k < 4; ++k)
                bytes[int(rng.bounded(bytes.size()))] = char(rng.bounded(256));
            // Keep the leading blocks valid so the page counts get read.
            for (int blk = 0; blk < 3; ++blk)
                TPRJReader::ValidateData(bytes.data() + blk * 259, true, 259);
            // bounded() excludes its upper limit, so the added one lets a round keep the full
            // length as well as cut down to nothing.
            bytes.truncate(int(rng.bounded(bytes.size() + 1)));
        } else {
            bytes.resize(int(rng.bounded(1200)));
            for (char &c : bytes)
                c = char(rng.bounded(256));
        }
        // Copy into an exact-size heap buffer so a read past the end is caught.
        std::unique_ptr<char[]> exact(new char[std::size_t(bytes.size()) + 1]);
        std::copy(bytes.cbegin(), bytes.cend(), exact.get());
        TPRJReader reader;
        if (reader.LoadFromBuffer(exact.get(), bytes.size(), true, false)) {
            // Only accepted data is measured. The pad blocks are left out of this sum.
            EXPECT_LE(777 + reader.FlashProjectSize() + reader.EepromProjectSize() + reader.CRCProjetctSize(),
                      bytes.size());
            EXPECT_GE(reader.FlashPageCount(), 0);
            EXPECT_GE(reader.EepromPageCount(), 0);
        }
    }
}

} // namespace
