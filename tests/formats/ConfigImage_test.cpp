// The configuration record: fields, name, checksum, relocation, page sizes, signature
// layout and the byte runs of the load requests.

#include "formats/ConfigImage.h"

#include <gtest/gtest.h>

namespace {

// Checks the ConfigImage record by filling images through setters or raw bytes, running an
// operation and comparing the fields or byte runs that result. Where position matters the tests
// start from numbered(), whose byte i holds the value i, so an expected number shows the offset it
// was read from. Multi-byte fields are stored high byte first, and several expected values rely on
// that. The tests share no state; each builds its own images.
ConfigImage numbered()
{
    QByteArray bytes(ConfigImage::Size, '\0');
    // The record has 186 bytes, so i stays below 256 and no two bytes are equal: a run taken from
    // a wrong offset cannot match.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i);
    return ConfigImage(bytes);
}

TEST(ConfigImage, ChecksumIsTheTwosComplementOfBytes32To136)
{
    struct Case {
        const char *what;
        QByteArray main; // bytes 32..136
        std::uint8_t expected;
    };
    // 0xFF + 0xFF + 0xC7 = 0x2C5; the low byte counts, and 0x100 - 0xC5 = 0x3B. Likewise 105 ×
    // 0xFF = 0x6897 gives 0x100 - 0x97 = 0x69.
    QByteArray sum2C5(105, '\0');
    sum2C5[0] = char(0xFF);
    sum2C5[1] = char(0xFF);
    sum2C5[2] = char(0xC7);
    const Case cases[] = {
        {"all 0xFF", QByteArray(105, char(0xFF)), 0x69},
        {"sum 0x2C5", sum2C5, 0x3B},
        {"all zero", QByteArray(105, '\0'), 0x00},
    };
    for (const Case &c : cases) {
        // Name and extra block are outside the sum.
        QByteArray bytes = QByteArray(32, 'N') + c.main + QByteArray(1, char(0x55)) + QByteArray(48, char(0x77));
        ConfigImage image(bytes);
        EXPECT_EQ(image.computeChecksum(), c.expected) << c.what;
        // Byte 137 was built as 0x55, which is none of the expected values, so the next check
        // needs the result to be stored.
        image.setChecksum();
        EXPECT_EQ(image.byte(ConfigImage::CheckSum), c.expected) << c.what;
        EXPECT_TRUE(image.isConsistent()) << c.what;
        EXPECT_EQ(image.bytes().left(32), QByteArray(32, 'N')) << c.what;
        EXPECT_EQ(image.bytes().mid(138), QByteArray(48, char(0x77))) << c.what;
    }
}

TEST(ConfigImage, NameStopsAtItsFirstZeroByteAndNeverPassesTheField)
{
    QByteArray bytes(ConfigImage::Size, 'X');
    bytes.replace(0, 5, QByteArray("Proj\0", 5));
    EXPECT_EQ(ConfigImage(bytes).name(), QStringLiteral("Proj"));

    // No zero byte inside the 32-byte field: the name must end by length, and a Z in it would come
    // from behind the field.
    QByteArray full(ConfigImage::Size, 'Z');
    full.replace(0, 32, QByteArray(32, 'A'));
    EXPECT_EQ(ConfigImage(full).name(), QString(32, QLatin1Char('A')));
}

TEST(ConfigImage, RelocationMovesTheStorePagesAndRecomputesTheChecksum)
{
    ConfigImage image;
    image.setWord(ConfigImage::ExtFlashCodeStart, 3);
    image.setWord(ConfigImage::ExtFlashDataStart, 13);
    image.setWord(ConfigImage::ExtFlashImageEnd, 15);
    image.setByte(ConfigImage::CheckSum, 0xAA);
    // The argument is a position, not a distance: 40 gives a code start of 43, and the later 0
    // gives 3 again, where adding 0 would leave 43. All three pages shift by the same amount.
    image.relocate(40);
    EXPECT_EQ(image.word(ConfigImage::ExtFlashCodeStart), 43);
    EXPECT_EQ(image.word(ConfigImage::ExtFlashDataStart), 53);
    EXPECT_EQ(image.word(ConfigImage::ExtFlashImageEnd), 55);
    EXPECT_TRUE(image.isConsistent());
    // Big-endian on the wire: page 43 is 0x00 0x2B.
    EXPECT_EQ(image.byte(ConfigImage::ExtFlashCodeStart), 0x00);
    EXPECT_EQ(image.byte(ConfigImage::ExtFlashCodeStart + 1), 0x2B);

    // Moving back down wraps in 16 bits without losing the spacing.
    image.relocate(0);
    EXPECT_EQ(image.word(ConfigImage::ExtFlashCodeStart), 3);
    EXPECT_EQ(image.word(ConfigImage::ExtFlashImageEnd), 15);
}

TEST(ConfigImage, FlashAndEepromPageSizesFollowTheFamilyRules)
{
    struct Case {
        const char *what;
        std::uint8_t family, pageWords, subType, flags0, eepromPage;
        int flash, eeprom;
    };
    // Family 23 goes by its sub-type bits and ignores the 64 words, which would make 128 bytes.
    // For the others words are doubled, unless flag 0x01 sets 512. Flag 0x02 is not what doubles
    // them: family 27 gets 64 from 32 words without it.
    const Case cases[] = {
        {"family 23, bits 1 and 2 set", 23, 64, 0x06, 0, 8, 256, 8},
        {"family 23, bits clear", 23, 64, 0x00, 0, 8, 264, 8},
        {"family 23, bit 1", 23, 64, 0x02, 0, 8, 528, 8},
        {"512-byte flag", 5, 64, 0, 0x01, 4, 512, 4},
        {"words doubled", 5, 64, 0, 0x02, 4, 128, 4},
        {"no page size", 5, 0, 0, 0, 0, 1, 0},
        {"family 27 counts EEPROM in words", 27, 32, 0, 0, 16, 64, 32},
    };
    for (const Case &c : cases) {
        ConfigImage image;
        image.setByte(ConfigImage::MicroType, c.family);
        image.setByte(ConfigImage::FlashPageSize, c.pageWords);
        image.setByte(ConfigImage::SubType, c.subType);
        image.setByte(ConfigImage::Flags0, c.flags0);
        image.setByte(ConfigImage::EepromPageSize, c.eepromPage);
        EXPECT_EQ(image.flashPageSize(), c.flash) << c.what;
        EXPECT_EQ(image.eepromPageSize(), c.eeprom) << c.what;
    }
}

TEST(ConfigImage, FlashStartIsUpperAdrTimes256)
{
    ConfigImage image;
    image.setWord(ConfigImage::UpperAdr, 0);
    // The field is 32 bits wide with the high word first, so this sets the low word: 0x00000180 ×
    // 256 = 0x18000.
    image.setWord(ConfigImage::UpperAdr + 2, 0x0180);
    EXPECT_EQ(image.flashStartAddress(), 0x18000u);
    // Kept to 32 bits: the top byte of upperAdr falls off.
    image.setWord(ConfigImage::UpperAdr, 0x0120);
    EXPECT_EQ(image.flashStartAddress(), 0x20018000u);
}

TEST(ConfigImage, SignatureLayoutAndExtraBlockByFamily)
{
    const ConfigImage base = numbered(); // byte i holds i: signature bytes 96..105 are 0x60..0x69
    struct Case {
        const char *what;
        std::uint8_t family, subType;
        std::int64_t signature;
        std::uint32_t jtag;
        bool extra;
    };
    // The JTAG value follows the signature directly: after three bytes it starts at 99 (0x63),
    // after the four of the STM32 sub-type at 100 (0x64). Layouts without one must overwrite jtag
    // with 0xFFFFFFFF.
    const Case cases[] = {
        {"family 21: JTAG layout and XMEGA extra block", 21, 0, 0x606162, 0x63646566u, true},
        {"family 9 with sub-type: extra block", 9, 1, 0x606162, 0x63646566u, true},
        {"family 9 without sub-type", 9, 0, 0x606162, 0x63646566u, false},
        {"family 18 STM32 sub-type", 18, 5, 0x60616263, 0x64656667u, true},
        {"family 25: seven bytes", 25, 0, 0x60616263646566LL, 0xFFFFFFFFu, false},
        {"family 23: one byte", 23, 0, 0x60, 0xFFFFFFFFu, false},
        {"other family", 3, 0, 0x606162, 0xFFFFFFFFu, false},
    };
    for (const Case &c : cases) {
        ConfigImage image = base;
        image.setByte(ConfigImage::MicroType, c.family);
        image.setByte(ConfigImage::SubType, c.subType);
        // numbered() left this byte at its own offset. Zero keeps bit 0x80, which asks for the
        // extra block by itself, out of the family cases.
        image.setByte(ConfigImage::Flags0, 0);
        std::uint32_t jtag = 0;
        EXPECT_EQ(image.signature(jtag), c.signature) << c.what;
        EXPECT_EQ(jtag, c.jtag) << c.what;
        EXPECT_EQ(image.needsExtraConfig(), c.extra) << c.what;
    }
    ConfigImage flagged;
    flagged.setByte(ConfigImage::Flags0, 0x80);
    EXPECT_TRUE(flagged.needsExtraConfig());
}

TEST(ConfigImage, FlagBitsChangeOnlyTheirBit)
{
    ConfigImage image;
    image.setWord(ConfigImage::ProgramFlags1, 0x1001);
    // 0x1001 turning into 0x5001 means the flag is 0x4000; the bits 0x1000 and 0x0001 must
    // survive.
    image.setFlag(ConfigImage::ProgramFlags1, ConfigImage::SFM_MODULE, true);
    EXPECT_EQ(image.word(ConfigImage::ProgramFlags1), 0x5001);
    EXPECT_TRUE(image.flag(ConfigImage::ProgramFlags1, ConfigImage::SFM_MODULE));
    image.setFlag(ConfigImage::ProgramFlags1, 0x0001, false);
    EXPECT_EQ(image.word(ConfigImage::ProgramFlags1), 0x5000);
    EXPECT_EQ(image.byte(ConfigImage::ProgramFlags1), 0x50);
    EXPECT_FALSE(image.flag(ConfigImage::ProgramFlags0, ConfigImage::DO_NIMBUS_MODE));
}

TEST(ConfigImage, EachRequestReceivesItsRunOfBytes)
{
    const ConfigImage image = numbered();
    // 106 bytes from 32 on are the 105 summed bytes plus the checksum at 137. The 154 bytes of
    // autoProgBytes() are this run and the 48 extra bytes together.
    EXPECT_EQ(image.loadConfigBytes(), image.bytes().mid(32, 106));
    EXPECT_EQ(image.loadConfigBytes().back(), char(137));
    EXPECT_EQ(image.extraConfigBytes(), image.bytes().mid(138, 48));
    EXPECT_EQ(image.autoProgBytes(), image.bytes().mid(32, 154));
    // A short source is completed with zero bytes, a long one cut to the record.
    EXPECT_EQ(ConfigImage(QByteArray(10, 'a')).bytes(), QByteArray(10, 'a') + QByteArray(176, '\0'));
    EXPECT_EQ(ConfigImage(QByteArray(300, 'b')).bytes().size(), ConfigImage::Size);
}

// Each time becomes time × 64 / page size in whole numbers, then × 1.5, and the larger result
// wins. Dividing before the factor matters: 10 × 64 / 256 counts as 2, not 2.5.
TEST(ConfigImage, PageWriteTimeoutTakesTheSlowerMemory)
{
    ConfigImage image;
    image.setByte(ConfigImage::MaxFlashWriteTime, 10);
    image.setByte(ConfigImage::MaxEepromWriteTime, 40);
    // (40 × 64 / 256) × 1.5 = 15; flash gives (640 / 256 = 2) × 1.5 = 3.
    EXPECT_EQ(image.pageWriteTimeoutMs(256), 15);
    // (10 × 64 / 128 = 5) × 1.5 = 7.5, truncated; EEPROM gives 20 × 1.5 = 30.
    EXPECT_EQ(image.pageWriteTimeoutMs(128), 30);
    image.setByte(ConfigImage::MaxEepromWriteTime, 0);
    EXPECT_EQ(image.pageWriteTimeoutMs(128), 7);
}

} // namespace
