// The bytes each literal source makes of its value, the script integers and the NVR checksum.

#include "jobs/MemoryLine.h"
#include "formats/WriteSources.h"

#include "TransferTestSupport.h"
#include "common/QtPrinters.h"
#include "link/BrixInfo.h"
#include "platform/CodePage.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

// Each test hands fixed inputs to one function and compares the exact result. The first five drive
// WriteSources::encode, whose Literal answers in one of three ways: an image of bytes, a fill byte
// with a length, or a failure with its message. The others cover integer parsing, the splitting of
// a script line and the checksum of a 128-byte image. They share no state beyond this date, which
// every encode call receives, so they can run in any order.
const QDate kToday(2024, 1, 31);

struct Encoding
{
    const char *source;
    const char *value;
    // Zero or less leaves a STRING at its own size; a positive length cuts longer text and extends
    // shorter text.
    int length;
    QByteArray expected;
};

} // namespace

TEST(WriteSources, LiteralSourcesEncodeTheirValues)
{
    // Byte order belongs to the source: WORD 0x1234 gives 34 12, low byte first, while DWORD puts
    // the high byte first. Both DWORD orders drop the most significant byte at length 3. BYTE
    // keeps the low eight bits, so 300 = 0x12C leaves 2C. STRING at length 5 adds 00 and then FF;
    // HEXSTRING is cut but not padded. BCD closes an odd digit with F, so 123 becomes 12 3F FF,
    // and a letter ends the number. GUID reverses its first three groups and keeps the last eight
    // bytes in order.
    const Encoding table[] = {
        {"WORD", "0x1234", 2, bytes({0x34, 0x12})},
        {"3BYTES", "0x10203", 3, bytes({0x01, 0x02, 0x03})},
        {"DWORD", "0x10203", 4, bytes({0x00, 0x01, 0x02, 0x03})},
        {"DWORD", "0x10203", 3, bytes({0x01, 0x02, 0x03})},
        {"DWORD", "$FFFFFFFF", 4, bytes({0xFF, 0xFF, 0xFF, 0xFF})},
        {"DWORD_LITTLE_ENDIAN", "0x10203", 4, bytes({0x03, 0x02, 0x01, 0x00})},
        {"DWORD_LITTLE_ENDIAN", "0x10203", 3, bytes({0x03, 0x02, 0x01})},
        {"DWORD64", "0x10203", 8, bytes({0, 0, 0, 0, 0, 0x01, 0x02, 0x03})},
        {"BYTE", "300", 1, bytes({0x2C})},
        {"BYTE", "-1", 1, bytes({0xFF})},
        {"WORD", "ten", 2, bytes({0x00, 0x00})},
        {"WORD", "0x1234|status", 2, bytes({0x00, 0x00})},
        {"STRING", "ABC", 5, bytes({0x41, 0x42, 0x43, 0x00, 0xFF})},
        {"STRING", "ABC", 0, bytes({0x41, 0x42, 0x43})},
        {"STRING", "ABC", -1, bytes({0x41, 0x42, 0x43})},
        {"STRING", "ABC", 2, bytes({0x41, 0x42})},
        {"STRING", "\xE9t\xE9", -1, bytes({0xE9, 0x74, 0xE9})},
        {"STRING", "\x80 \x93\x9A\x94\x96", -1, bytes({0x80, 0x20, 0x93, 0x9A, 0x94, 0x96})},
        {"HEXSTRING", "0x0A0B", 1, bytes({0x0A})},
        {"HEXSTRING", "0x0A0B", 8, bytes({0x0A, 0x0B})},
        {"HEXSTRING", "0x0A0B", -1, bytes({0x0A, 0x0B})},
        {"HEXSTRING", "0A0B0", -1, bytes({0x0A, 0x0B, 0x00})},
        {"BCD", "1234", 0, bytes({0x12, 0x34, 0xFF})},
        {"BCD", "123", 0, bytes({0x12, 0x3F, 0xFF})},
        {"BCD", "12A4", 0, bytes({0x12, 0xFF})},
        {"BCD", "123A", 0, bytes({0x12, 0x3F})},
        {"BCD", "", 0, bytes({0xFF})},
        {"GUID", "{00112233-4455-6677-8899-AABBCCDDEEFF}", 16,
         bytes({0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF})},
        {"NOSUCH", "1", 4, QByteArray()},
    };
    for (const Encoding &row : table) {
        // As a stored script's line gives the value: its bytes read as Windows-1252.
        const QString value = CodePage::fromWindows1252(row.value);
        SCOPED_TRACE(std::string(row.source) + " " + row.value + " " + std::to_string(row.length));
        const WriteSources::Literal l = WriteSources::encode(QLatin1String(row.source), value, row.length, kToday);
        // Unreadable numbers such as "ten" and the unknown source NOSUCH pass here too: they yield
        // zeros or an empty image, not a failure.
        EXPECT_TRUE(l.ok) << l.message.toStdString();
        EXPECT_EQ(l.image.toHex(' '), row.expected.toHex(' '));
        EXPECT_EQ(l.fill, -1);
    }
}

TEST(WriteSources, EraseAndFillSetTheWholeLength)
{
    struct Row
    {
        const char *source;
        const char *value;
        int fill;
    };
    // FILL falls back to 0xFF when its value is empty or no number; ERASE gives 0xFF even when
    // told 0x55.
    for (const Row &row : {Row{"FILL", "0x55", 0x55}, Row{"FILL", "", 0xFF}, Row{"FILL", "none", 0xFF},
                           Row{"ERASE", "0x55", 0xFF}}) {
        SCOPED_TRACE(std::string(row.source) + " " + row.value);
        const WriteSources::Literal l = WriteSources::encode(QLatin1String(row.source), QLatin1String(row.value), 10, kToday);
        ASSERT_TRUE(l.ok);
        EXPECT_EQ(l.fill, row.fill);
        EXPECT_EQ(l.fillLength, 10);
    }
    // Without a length there is nothing to fill: a clear failure instead of a guess.
    EXPECT_FALSE(WriteSources::encode(QStringLiteral("ERASE"), QString(), -1, kToday).ok);
}

TEST(WriteSources, BadValuesFailWithTheirTexts)
{
    // G is no hex digit and fails the whole value, while an odd count of digits, as in 0A0B0
    // above, is accepted.
    const WriteSources::Literal hex = WriteSources::encode(QStringLiteral("HEXSTRING"), QStringLiteral("0A0G"), -1, kToday);
    EXPECT_FALSE(hex.ok);
    EXPECT_EQ(hex.message, QStringLiteral("Invalid HEXSTRING 0A0G"));

    const WriteSources::Literal guid = WriteSources::encode(QStringLiteral("GUID"), QStringLiteral("00112233"), 16, kToday);
    EXPECT_FALSE(guid.ok);
    EXPECT_EQ(guid.message, QStringLiteral("Invalid GUID 00112233"));

    const WriteSources::Literal date = WriteSources::encode(QStringLiteral("BCDDATE"), QStringLiteral("soon"), 4, kToday);
    EXPECT_FALSE(date.ok);
    EXPECT_EQ(date.message, QStringLiteral("Invalid Date Time Parameter to write"));
}

TEST(WriteSources, BcdDateReadsTheSystemShortDate)
{
    // The input is written with the machine's own locale, so its order and separators vary while
    // the expected bytes stay 20 24 01 31.
    const QString text = QLocale::system().toString(QDate(2024, 1, 31), QLocale::ShortFormat);
    const WriteSources::Literal l = WriteSources::encode(QStringLiteral("BCDDATE"), text, 4, kToday);
    ASSERT_TRUE(l.ok) << text.toStdString();
    EXPECT_EQ(l.image, bytes({0x20, 0x24, 0x01, 0x31}));
    EXPECT_EQ(l.recorded, QStringLiteral("20240131"));
}

TEST(WriteSources, NewGuidIsRecordedWithoutBraces)
{
    const WriteSources::Literal l = WriteSources::encode(QStringLiteral("GUID"), QStringLiteral("NEW"), 16, kToday);
    ASSERT_TRUE(l.ok);
    ASSERT_EQ(l.recorded.size(), 36);
    QByteArray again;
    // A new GUID cannot be known beforehand, so the image is checked against its recorded text: 32
    // digits and four hyphens, with the braces put back for guidBytes.
    ASSERT_TRUE(WriteSources::guidBytes(QLatin1Char('{') + l.recorded + QLatin1Char('}'), again));
    EXPECT_EQ(l.image, again);
}

TEST(ScriptNumbers, HexStringToIntAndScriptIntegers)
{
    struct Row
    {
        const char *text;
        qint64 value;
    };
    // Unreadable text gives -1, the empty string and a trailing blank included.
    for (const Row &row : {Row{"0X1F", 31}, Row{"0x1F", 31}, Row{"$1F", 31}, Row{"x1f", 31}, Row{"31", 31},
                           Row{"-5", -5}, Row{"G1", -1}, Row{"", -1}, Row{"12 ", -1},
                           Row{"0x7FFFFFFFFFFFFFFF", 0x7FFFFFFFFFFFFFFF}}) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(HexStringToInt(QLatin1String(row.text)), row.value);
    }
    // Hex is taken as a 32-bit pattern, so 0xFFFFFFFF becomes -1; decimal must fit the signed
    // range, which ends one below 2147483648.
    EXPECT_EQ(ScriptNumber::toInt32(QStringLiteral("0xFFFFFFFF")), std::optional<std::int32_t>(-1));
    EXPECT_EQ(ScriptNumber::toInt32(QStringLiteral("0x100000000")), std::nullopt);
    EXPECT_EQ(ScriptNumber::toInt32(QStringLiteral("2147483648")), std::nullopt);
    EXPECT_EQ(ScriptNumber::toInt32(QStringLiteral("-2147483648")), std::optional<std::int32_t>(INT32_MIN));
}

TEST(MemoryLines, WordsFieldsAndMarks)
{
    // Fields between bars count from 1 and the first holds the words, so bar(3) is Prog.Serial.
    // The error field holds a backslash and an n, which errorText turns into a line break before
    // adding one at the end.
    const MemoryLine line(QStringLiteral(
        "NMBFLASHWRITE 0x10 4 DWORD NoVerify 7 #INC0# @T.F@|It's on|Prog.Serial|Bad\\nwrite||Append"));
    EXPECT_EQ(line.word(1), QStringLiteral("NMBFLASHWRITE"));
    EXPECT_EQ(line.word(4), QStringLiteral("DWORD"));
    EXPECT_EQ(line.word(6), QStringLiteral("7"));
    EXPECT_EQ(line.afterWord(5), QStringLiteral("7 #INC0# @T.F@"));
    EXPECT_EQ(line.statusText(), QStringLiteral("'It''s on'"));
    EXPECT_EQ(line.bar(3), QStringLiteral("Prog.Serial"));
    EXPECT_EQ(line.errorText(), QStringLiteral("Bad\nwrite\n"));
    EXPECT_TRUE(line.append());
    EXPECT_EQ(line.hashText(), QStringLiteral("INC0"));
    EXPECT_EQ(line.atText(), QStringLiteral("T.F"));

    // Two blanks shift the words; an empty status gives no quotes.
    const MemoryLine shifted(QStringLiteral("NMBFLASHWRITE  0 1 BYTE 1"));
    EXPECT_EQ(shifted.word(2), QString());
    EXPECT_EQ(shifted.word(3), QStringLiteral("0"));
    EXPECT_EQ(shifted.statusText(), QString());
    EXPECT_FALSE(shifted.append());
}

TEST(NvrChecksum, AugCcittOverBytes16To125)
{
    // CRC-16/AUG-CCITT of "123456789" is 0xE5CC.
    EXPECT_EQ(ZW_CheckCrc16(0x1D0F, reinterpret_cast<const std::uint8_t *>("123456789"), 9), 0xE5CC);

    std::uint8_t nvr[128];
    std::fill(std::begin(nvr), std::end(nvr), 0xAA);
    std::memcpy(nvr + 16, "123456789", 9);
    std::uint16_t stored = 0, computed = 0;
    EXPECT_FALSE(CalculateNVRChecksum(nvr, stored, computed));
    EXPECT_EQ(stored, 0xAAAA);
    // Bytes outside 16..125 do not count.
    nvr[0] = 0;
    nvr[15] = 0;
    std::uint16_t again = 0;
    CalculateNVRChecksum(nvr, stored, again);
    EXPECT_EQ(again, computed);
    // The checksum is stored high byte first in the last two bytes, outside the range it covers,
    // so writing it does not change it.
    nvr[126] = std::uint8_t(computed >> 8);
    nvr[127] = std::uint8_t(computed);
    EXPECT_TRUE(CalculateNVRChecksum(nvr, stored, computed));
}
