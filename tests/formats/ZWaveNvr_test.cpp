// The NVR area decoder: the lines of a blank area, a programmed area of layout revision 1
// and the fields whose values have texts of their own.

#include "formats/ZWaveNvr.h"
#include "link/BrixInfo.h"

#include <array>

#include <gtest/gtest.h>

namespace {

using Area = std::array<std::uint8_t, ZWaveNvrSize>;

Area blankArea()
{
    // An Area declared like this holds indeterminate bytes, so fill has to write the whole array
    // before it is returned. programmedArea starts from this result, and bytes it does not write
    // keep 0xFF.
    Area a;
    a.fill(0xFF);
    return a;
}

// The CRC covers the 110 bytes from 16 to 125 and is stored high byte first in 126 and 127. Call
// this after the last change to those bytes, or the decoder reports a mismatch. The lock bits (0
// to 8) and the hardware version (128) lie outside the range, so changing them needs no new CRC.
void storeCrc(Area &a)
{
    const std::uint16_t crc = ZW_CheckCrc16(0x1D0F, a.data() + 16, 110);
    a[126] = std::uint8_t(crc >> 8);
    a[127] = std::uint8_t(crc & 0xFF);
}

// A programmed chip of layout revision 1 with a correct CRC.
Area programmedArea()
{
    Area a = blankArea();
    // A cleared bit means protected, and the sector number is byte * 8 + bit. 0xFE in byte 1
    // clears bit 0, giving 1 * 8 + 0 = 8; 0x7F in byte 7 clears bit 7, giving 7 * 8 + 7 = 63.
    const std::uint8_t head[] = {
        0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, // lock bits: sectors 8 and 63
        0xFC,                                           // auto programming on, read-back protection on
    };
    std::copy(std::begin(head), std::end(head), a.begin());
    // Values of several bytes are stored high byte first: 0x0D4030 is 868400 and 0x0080 is 128.
    // The X-tal byte is signed, so 0x9C is 156 - 256 = -100. The table has 35 bytes and fills 16
    // to 50.
    const std::uint8_t product[] = {
        0x01,             // 16 layout rev 0.1
        0x9C,             // 17 X-tal: -100 kHz
        0x02,             // 18 pins swap
        0x23,             // 19 NVM CS P2.3
        0x0D, 0x40, 0x30, // 20 SAW 868400 kHz
        0x02,             // 23 bandwidth 2 MHz
        0x01,             // 24 NVM type
        0x00, 0x80,       // 25 NVM size 128 kB
        0x00, 0x40,       // 27 page size 64 B
        0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, // 29 UUID
        0x12, 0x34,       // 45 VID
        0x56, 0x78,       // 47 PID
        0x3C,             // 49 TX cal 868.4
        0xFF,             // 50 TX cal 924.4
    };
    std::copy(std::begin(product), std::end(product), a.begin() + 16);
    a[128] = 0x05;
    // Has to follow the copy of the product bytes, which the CRC covers.
    storeCrc(a);
    return a;
}

QStringList decode(const Area &a, bool withRaw = false)
{
    // The list starts with an entry of its own so that the comparisons of whole lists also show
    // that DecodeNVRBytes replaces earlier content instead of appending to it.
    QStringList lines{QStringLiteral("left over")};
    DecodeNVRBytes(a, lines, withRaw);
    return lines;
}

// Gives the text behind "name=" of the first matching line, padding included. A missing line gives
// "<no line>", which keeps it distinct from a line with an empty value such as "LOCK BITS=".
QString lineOf(const QStringList &lines, const QString &name)
{
    for (const QString &l : lines)
        if (l.startsWith(name + QLatin1Char('=')))
            return l.mid(name.size() + 1);
    return QStringLiteral("<no line>");
}

// A revision byte of 0xFF gives "Unknown" and leaves out the product fields, but the CRC and
// hardware version lines are still written.
TEST(ZWaveNvr, BlankArea)
{
    const QStringList expected{
        QStringLiteral("LOCK BITS="),
        QStringLiteral("Protected sectors=None"),
        QStringLiteral("Auto Programming=Disabled"),
        QStringLiteral("Read Back Protection=Disabled"),
        QString(),
        QStringLiteral("PRODUCT INFO="),
        QStringLiteral("NVR layout rev=Unknown"),
        QStringLiteral("NVR layout rev not supported"),
        QStringLiteral("CRC16 Checksum=0xFFFF *mismatch* (Calculated: 0xC13D)"),
        QStringLiteral("Hardware Version=0xFF"),
    };
    EXPECT_EQ(decode(blankArea()), expected);

    // 126 and 127 are not part of the checked range, so storing the calculated 0xC13D there leaves
    // the calculation as it was and turns the mismatch into a pass.
    Area withCrc = blankArea();
    withCrc[126] = 0xC1;
    withCrc[127] = 0x3D;
    EXPECT_EQ(lineOf(decode(withCrc), QStringLiteral("CRC16 Checksum")), QLatin1String("0xC13D OK (PASS)"));
}

TEST(ZWaveNvr, ProgrammedAreaOfLayoutRevisionOne)
{
    // Numbers of the SAW and NVM size lines are padded to eight characters. The size in Mb is kB *
    // 8 / 1024, so 128 kB gives 1 Mb. The "\n" at the end of two entries is part of the string and
    // does not start a new list entry.
    const QStringList expected{
        QStringLiteral("LOCK BITS="),
        QStringLiteral("Protected sectors= 8 63 "),
        QStringLiteral("Auto Programming=Enabled"),
        QStringLiteral("Read Back Protection=Enabled"),
        QString(),
        QStringLiteral("PRODUCT INFO="),
        QStringLiteral("NVR layout rev=0.1"),
        QStringLiteral("X-Tal Cal=-100 kHz"),
        QStringLiteral("Pins swap=SPI0 MISO and SCK moved to resp. P2.0 and P2.1"),
        QStringLiteral("Ext NVM CS pin=P2.3"),
        QStringLiteral("SAW Center Frequency=  868400 kHz"),
        QStringLiteral("SAW Bandwidth=       2 MHz"),
        QStringLiteral("Ext NVM Type=Eeprom, AT25128B or compatible"),
        QStringLiteral("Ext NVM Size=     128 kB / 1 Mb"),
        QStringLiteral("Ext NVM Page Size=      64 B\n"),
        QStringLiteral("UUID=00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF "),
        QStringLiteral("USB Vendor ID=1234h - Vendor Specific ID\n"),
        QStringLiteral("USB Product ID=5678h - Vendor Specific ID"),
        QStringLiteral("Tx Sep Cal @ 868.4MHz=0x3C"),
        QStringLiteral("Tx Sep Cal @ 924.4MHz=Not calibrated"),
    };
    const QStringList lines = decode(programmedArea());
    // The two extra lines are the CRC and the hardware version. The assertion stops the test on a
    // short list, before at() below would index past its end.
    ASSERT_EQ(lines.size(), expected.size() + 2);
    EXPECT_EQ(lines.mid(0, expected.size()), expected);
    const Area a = programmedArea();
    EXPECT_EQ(lines.at(expected.size()), QString::asprintf("CRC16 Checksum=0x%02X%02X OK (PASS)", a[126], a[127]));
    EXPECT_EQ(lines.last(), QLatin1String("Hardware Version=0x05"));
}

TEST(ZWaveNvr, RawDataComesFirst)
{
    const QStringList lines = decode(programmedArea(), true);
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines.at(0).startsWith(QLatin1String("Raw Data=[FF][FE][FF]")));
    // "Raw Data=" has 9 characters and each byte takes 4, as in "[FF]".
    EXPECT_EQ(lines.at(0).size(), 9 + 4 * ZWaveNvrSize);
    EXPECT_TRUE(lines.at(0).endsWith(QLatin1String("[FF]")));
    EXPECT_EQ(lines.at(1), QString());
    EXPECT_EQ(lines.at(2), QString());
    EXPECT_EQ(lines.mid(3), decode(programmedArea()));
}

TEST(ZWaveNvr, FieldTexts)
{
    // One field's bytes, written over a programmed area at the given offset, and the text expected
    // behind the line's name.
    struct Case
    {
        int offset;
        std::vector<std::uint8_t> bytes;
        const char *line;
        const char *text;
    };
    // The X-tal cases sit on the edges of the signed range: 0 to 100 are positive, 156 to 255
    // stand for -100 to -1, 128 has a text of its own, and 101 and 155 are the illegal values next
    // to the limits. The pairs FF FF and FF 00 show that a two-byte field counts as unset when
    // both bytes are 0xFF, not just the first.
    const Case cases[] = {
        {0, {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "Protected sectors", " 0  1  2  3  4  5  6  7 "},
        {8, {0x02}, "Auto Programming", "Disabled"},
        {8, {0x06}, "Auto Programming", "Disabled"},
        {8, {0x05}, "Read Back Protection", "Disabled"},
        {16, {0x02}, "NVR layout rev", "0.2"},
        {17, {100}, "X-Tal Cal", "100 kHz"},
        {17, {0}, "X-Tal Cal", "0 kHz"},
        {17, {101}, "X-Tal Cal", "*Illegal value: 65h*"},
        {17, {128}, "X-Tal Cal", "*Unsuccessful*"},
        {17, {155}, "X-Tal Cal", "*Illegal value: 9Bh*"},
        {17, {156}, "X-Tal Cal", "-100 kHz"},
        {17, {255}, "X-Tal Cal", "-1 kHz"},
        {18, {1}, "Pins swap", "ZM5202 mode"},
        {18, {0}, "Pins swap", "Unknown"},
        {19, {0xFF}, "Ext NVM CS pin", "Unknown"},
        {20, {0x00, 0x00, 0x00}, "SAW Center Frequency", "Direct RF - All freqs possible"},
        {20, {0xFF, 0xFF, 0xFE}, "SAW Center Frequency", "SAW not mounted - No RF"},
        {20, {0xFF, 0xFF, 0xFF}, "SAW Center Frequency", "Unknown"},
        {23, {0xFF}, "SAW Bandwidth", "Unknown"},
        {24, {0}, "Ext NVM Type", "Not mounted"},
        {24, {2}, "Ext NVM Type", "Serial Flash, M25PE10 or compatible"},
        {24, {3}, "Ext NVM Type", "Eeprom, S25CM01A or compatible"},
        {24, {4}, "Ext NVM Type", "Not defined"},
        {24, {255}, "Ext NVM Type", "Unknown"},
        {25, {0xFF, 0xFF}, "Ext NVM Size", "Unknown"},
        {25, {0xFF, 0x00}, "Ext NVM Size", "   65280 kB / 510 Mb"},
        {27, {0xFF, 0xFF}, "Ext NVM Page Size", "Unknown"},
        {45, {0xFF, 0xFF}, "USB Vendor ID", "0658h - Sigma Designs ID"},
        {47, {0xFF, 0xFF}, "USB Product ID", "0200h - Sigma Designs ID (UZB)"},
        {47, {0xFF, 0x00}, "USB Product ID", "FF00h - Vendor Specific ID"},
        {50, {0x00}, "Tx Sep Cal @ 924.4MHz", "0x00"},
    };
    for (const Case &c : cases) {
        // A fresh area for each case keeps one case's bytes from reaching the next.
        Area a = programmedArea();
        std::copy(c.bytes.begin(), c.bytes.end(), a.begin() + c.offset);
        storeCrc(a);
        EXPECT_EQ(lineOf(decode(a), QLatin1String(c.line)), QLatin1String(c.text))
            << c.line << " at " << c.offset;
    }
}

TEST(ZWaveNvr, SawFrequencyZeroHasNoBandwidthLine)
{
    Area a = programmedArea();
    // The bandwidth byte 23 still holds 0x02, so the missing line follows from the frequency
    // alone. The second expectation shows that the same byte does give a line when the frequency
    // is set.
    a[20] = a[21] = a[22] = 0;
    storeCrc(a);
    EXPECT_EQ(lineOf(decode(a), QStringLiteral("SAW Bandwidth")), QLatin1String("<no line>"));
    EXPECT_EQ(lineOf(decode(programmedArea()), QStringLiteral("SAW Bandwidth")), QLatin1String("       2 MHz"));
}

TEST(ZWaveNvr, OtherLayoutRevisionsHaveNoProductFields)
{
    // 0x21 has the same low digit as the supported 0x01, so a check of that digit alone would fail
    // here. The revision is streamed as int because a uint8_t would print as a character.
    for (std::uint8_t revision : {0x00, 0x03, 0x10, 0x21}) {
        Area a = programmedArea();
        a[16] = revision;
        storeCrc(a);
        const QStringList lines = decode(a);
        EXPECT_TRUE(lines.contains(QLatin1String("NVR layout rev not supported"))) << int(revision);
        EXPECT_EQ(lineOf(lines, QStringLiteral("X-Tal Cal")), QLatin1String("<no line>")) << int(revision);
        EXPECT_TRUE(lineOf(lines, QStringLiteral("CRC16 Checksum")).endsWith(QLatin1String("OK (PASS)")));
    }
}

TEST(ZWaveNvr, CrcDifferingInItsLowByteIsAMismatch)
{
    Area a = programmedArea();
    const std::uint8_t high = a[126];
    const std::uint8_t low = a[127];
    // One flipped bit in the low byte would be missed by a comparison of the high bytes alone. The
    // calculated value stays the same, since the stored CRC is outside its own range.
    a[127] = std::uint8_t(low ^ 0x01);
    EXPECT_EQ(lineOf(decode(a), QStringLiteral("CRC16 Checksum")),
              QString::asprintf("0x%02X%02X *mismatch* (Calculated: 0x%02X%02X)", high, low ^ 0x01, high, low));
}

} // namespace
