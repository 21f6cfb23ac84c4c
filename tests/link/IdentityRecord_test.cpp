// The programmer identity record: byte orders, the digit rules of the version fields, the
// erased serial number and the hardware names.

#include "link/BrixInfo.h"

#include "common/QtPrinters.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using Record = std::array<std::uint8_t, IdentityRecord::Size>;

// Bytes not set here stay zero. The values are chosen so that a swapped byte order or a shifted
// offset changes the decoded result.
Record sampleRecord()
{
    Record r{};
    r[0] = 107;
    r[1] = 'C';
    r[2] = '1';
    r[3] = '0';
    // The last digit of the hardware version lies apart from the first two: '1' and '0' at 2 and 3
    // with '3' here read as "1.03".
    r[24] = '3';
    // Serial 0x12345678, little-endian.
    r[4] = 0x78;
    r[5] = 0x56;
    r[6] = 0x34;
    r[7] = 0x12;
    // Update date 7/3/2017: the year big-endian.
    r[10] = 7;
    r[11] = 3;
    // High byte first: 0x07 * 256 + 0xE1 = 2017, the opposite order to the serial number and the
    // update count.
    r[12] = 0x07;
    r[13] = 0xE1;
    // Test date 28/12/2016.
    r[16] = 28;
    r[17] = 12;
    r[18] = 0x07;
    r[19] = 0xE0;
    // 258 updates, little-endian.
    r[20] = 0x02;
    r[21] = 0x01;
    r[23] = 2;
    r[25] = '2';
    r[26] = '1';
    r[27] = '5';
    return r;
}

TEST(IdentityRecord, FieldsAndByteOrders)
{
    const IdentityRecord r = decodeIdentityRecord(sampleRecord());
    EXPECT_EQ(r.hardwareCode, 107);
    EXPECT_EQ(r.microRevision, QLatin1Char('C'));
    EXPECT_EQ(r.hardwareVersion, "1.03");
    EXPECT_EQ(r.serialNumber, 0x12345678);
    EXPECT_FALSE(r.serialErased());
    EXPECT_EQ(r.updateDate, "7/3/2017");
    EXPECT_EQ(r.testDate, "28/12/2016");
    EXPECT_EQ(r.updateCount, 258);
    EXPECT_EQ(r.muxSizeCode, 2);
    EXPECT_TRUE(r.hasBootloaderVersion);
    EXPECT_EQ(r.bootloaderVersion, "2.15");
}

// A trailing digit that is no digit is dropped from its version. A first bootloader digit that is
// none discards the whole bootloader version, and "1.04" stands in.
TEST(IdentityRecord, OptionalDigitsCountOnlyAsDigits)
{
    struct Case
    {
        // These go to offsets 24, 25 and 27. Offset 26 keeps the sample's '1', hence the 1 after
        // the point in "2.1" and "0.1".
        std::uint8_t hardware3, boot1, boot3;
        const char *hardware, *bootloader;
    };
    const Case cases[] = {
        {'3', '2', '5', "1.03", "2.15"},
        {' ', '2', ' ', "1.0", "2.1"},
        {'9', '0', '/', "1.09", "0.1"},
        {':', 'A', '5', "1.0", "1.04"}, // the neighbours of the digits are none
        {0, 0, 0, "1.0", "1.04"},
    };
    for (const Case &c : cases) {
        Record bytes = sampleRecord();
        bytes[24] = c.hardware3;
        bytes[25] = c.boot1;
        bytes[27] = c.boot3;
        const IdentityRecord r = decodeIdentityRecord(bytes);
        EXPECT_EQ(r.hardwareVersion, c.hardware) << int(c.hardware3);
        EXPECT_EQ(r.bootloaderVersion, c.bootloader) << int(c.boot1);
        // The flag is the only sign that "1.04" is the default and was not read from the record.
        EXPECT_EQ(r.hasBootloaderVersion, c.boot1 >= '0' && c.boot1 <= '9');
    }
}

TEST(IdentityRecord, AllOnesIsAnErasedRecord)
{
    Record bytes;
    bytes.fill(0xFF);
    const IdentityRecord r = decodeIdentityRecord(bytes);
    EXPECT_TRUE(r.serialErased());
    // Four 0xFF bytes read as a signed 32-bit number give -1.
    EXPECT_EQ(r.serialNumber, -1);
    EXPECT_EQ(r.hardwareCode, 255);
    EXPECT_EQ(identityHardwareName(r.hardwareCode, r.muxSizeCode, QStringLiteral("Version 5.33k")), "Unknown");
    // Dates are not range-checked: day and month show 0xFF as 255, the year 0xFFFF as 65535.
    EXPECT_EQ(r.updateDate, "255/255/65535");
    EXPECT_EQ(r.testDate, "255/255/65535");
    EXPECT_EQ(r.updateCount, 65535);
    EXPECT_FALSE(r.hasBootloaderVersion);
    EXPECT_EQ(r.bootloaderVersion, "1.04");
    const QChar y(0xFF);
    EXPECT_EQ(r.microRevision, y);
    // The first two version characters are taken as they come, digits or not; only the third must
    // be a digit, so it is missing here.
    EXPECT_EQ(r.hardwareVersion, QString(y) + QLatin1Char('.') + y);
}

// Six bytes end halfway through the serial number: 01 00 and two zeros for the absent bytes give
// 1.
TEST(IdentityRecord, ShortRecordReadsZeros)
{
    const std::array<std::uint8_t, 6> bytes{109, 'A', '2', '0', 0x01, 0x00};
    const IdentityRecord r = decodeIdentityRecord(bytes);
    EXPECT_EQ(r.serialNumber, 1);
    EXPECT_EQ(r.updateDate, "0/0/0");
    EXPECT_EQ(r.muxSizeCode, 0);
    EXPECT_EQ(r.bootloaderVersion, "1.04");
}

TEST(IdentityRecord, HardwareNames)
{
    struct Case
    {
        std::uint8_t code, muxSize;
        const char *version, *name;
    };
    // The version text matters only for code 26 and the mux size only for 109, so 110 with size 1
    // is still "Finch". An unlisted mux size gives an empty name, an unlisted code "Unknown".
    const Case cases[] = {
        {1, 0, "", "TYPE_NIMBUS"},
        {7, 0, "", "TYPE_VESTA1"},
        {20, 0, "", "Harrow100"},
        {25, 0, "", "Brix7 MK2"},
        {26, 0, "Version 2.40B", "Harrow100B"},
        {26, 0, "Version 2.40f", "Harrow103"},
        {26, 0, "Version 2.4B", "Harrow103"}, // the 13th character is the one that counts
        {26, 0, "", "Harrow103"},
        {106, 0, "", "LYRA 9 MK3"},
        {108, 0, "", "Wren Series III/IV"},
        {109, 0, "", "Wren-MUX 2 Channel"},
        {109, 1, "", "Wren-MUX 4 Channel"},
        {109, 2, "", "Wren-MUX 8 Channel"},
        {109, 5, "", ""},
        {110, 1, "", "Finch"},
        {111, 0, "", "Finch - No LCD"},
        {0, 0, "", "Unknown"},
        {8, 0, "", "Unknown"},
        {112, 0, "", "Unknown"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(identityHardwareName(c.code, c.muxSize, QString::fromLatin1(c.version)), c.name)
            << int(c.code) << '/' << int(c.muxSize) << ' ' << c.version;
}

} // namespace
