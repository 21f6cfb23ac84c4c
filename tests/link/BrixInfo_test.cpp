/*
 * Checks programmer model lookups, device family predicates, configuration image readers, date
 * decoding, checksums and small text helpers against expected results written out by hand. Most
 * tests keep a local table of cases and walk it with one loop, so a new case is normally a new
 * row, and a trace or message names the row that failed. The image tests build their input with a
 * shared helper that fills a zeroed block with known bytes, then overwrite single fields. The
 * decimal separator outlives the call that sets it, so the test that changes it puts the old one
 * back.
 */
#include "link/BrixInfo.h"
#include "platform/UtilsVCL.h"

#include "common/QtPrinters.h"

#include <QDir>

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

namespace {

// The expected answers for one model number. The key is empty where a model has no minimum version
// entry, and defaultMin is the result when no text is stored under the key.
struct ModelRow
{
    int model;
    const char *description;
    const char *key;
    double defaultMin;
    bool rs485, wren, brix7;
    int flashSize;
};

constexpr int KiB = 1024;
constexpr int MiB = 1024 * 1024;

// Models 10 and 11 share one key, so one stored value sets the minimum for both. The numbers 17,
// 18 and -1 must give the same answers as 15: no key, minimum 0.0 and 512 KiB, so an unexpected
// number still gets usable values.
const ModelRow kModelRows[] = {
    {0, "Harrow100A", "MIN_HARROW100_VER", 2.36, false, false, false, 512 * KiB},
    {1, "Brix7 MK1", "MIN_BRIX7_VER", 2.28, true, false, true, 4 * MiB},
    {2, "LYRA9", "MIN_LYRA9_VER", 2.36, false, false, false, 512 * KiB},
    {3, "Harrow103", "MIN_HARROW103_VER", 1.0, false, false, true, 4 * MiB},
    {4, "Brix7 MK2", "MIN_BRIX7_MK2_VER", 2.36, true, false, true, 4 * MiB},
    {5, "Quill", "MIN_QUILL_VER", 1.0, false, false, false, 256 * KiB},
    {6, "Harrow109", "MIN_HARROW109_VER", 1.0, false, false, true, 4 * MiB},
    {7, "Brix8 MK1", "MIN_BRIX8_MK1_VER", 1.0, true, false, true, 8 * MiB},
    {8, "LYRA9 MK3", "MIN_LYRA9MK3_VER", 2.36, false, false, false, 512 * KiB},
    {9, "Wren Series I/II", "MIN_WREN_VER", 1.0, true, true, true, 16 * MiB},
    {10, "Wren Series III/IV", "MIN_WREN3_VER", 4.0, true, true, true, 16 * MiB},
    {11, "Wren-MUX", "MIN_WREN3_VER", 4.0, true, true, true, 16 * MiB},
    {12, "Finch", "MIN_FINCH_VER", 4.0, false, true, true, 16 * MiB},
    {13, "Finch-No LCD", "MIN_FINCHNOLCD_VER", 4.0, false, true, true, 8 * MiB},
    {14, "LYRA9 MK4", "MIN_LYRA9MK4_VER", 4.0, false, false, true, 512 * KiB},
    {15, "Unknown Programmer", "", 0.0, false, false, false, 512 * KiB},
    {16, "Brix", "MIN_BRIX_VER", 4.0, true, false, false, 512 * KiB},
    {17, "Unknown Programmer", "", 0.0, false, false, false, 512 * KiB},
    {18, "Unknown Programmer", "", 0.0, false, false, false, 512 * KiB},
    {-1, "Unknown Programmer", "", 0.0, false, false, false, 512 * KiB},
};

TEST(BrixInfoModels, TableGivesEveryModelsProperties)
{
    for (const ModelRow &r : kModelRows) {
        SCOPED_TRACE(r.model);
        EXPECT_EQ(GetProgDescription(r.model), QString::fromLatin1(r.description));
        EXPECT_EQ(BrixInfo::minVersionKey(r.model), QString::fromLatin1(r.key));
        // A null text stands for a missing key, which is what brings out the default.
        EXPECT_DOUBLE_EQ(BrixInfo::minVersionFromText(r.model, QString()), r.defaultMin);
        EXPECT_EQ(SupportsRS485(r.model), r.rs485);
        EXPECT_EQ(IsWrenFamily(r.model), r.wren);
        EXPECT_EQ(IsBrix7Family(r.model), r.brix7);
        EXPECT_EQ(ProgrammerFlashSize(r.model), r.flashSize);
    }
}

TEST(BrixInfoModels, MinimumVersionText)
{
    struct Case
    {
        int model;
        QString stored; // null: key missing
        double expected;
    };
    // Blanks around the number are dropped, but the rest must be a number as a whole: "2.5x" gives
    // the default 2.28, not 2.5. Models 15 and 99 have no key, so even a readable "9.9" is ignored
    // and the result stays 0.0.
    const Case cases[] = {
        {1, QString(), 2.28},
        {10, QString(), 4.0},
        {1, QStringLiteral("3.05"), 3.05},
        {1, QStringLiteral(" 3.5 "), 3.5},
        {11, QStringLiteral("4.20"), 4.2},
        // The file is always written with '.'; a comma does not read and the default holds.
        {1, QStringLiteral("2,5"), 2.28},
        {1, QStringLiteral(""), 2.28},
        {1, QStringLiteral("abc"), 2.28},
        {1, QStringLiteral("2.5x"), 2.28},
        {15, QStringLiteral("9.9"), 0.0},
        {99, QStringLiteral("9.9"), 0.0},
    };
    for (const Case &c : cases) {
        // A null text and an empty one print alike here, so the two model 1 rows that use them
        // have the same trace.
        SCOPED_TRACE(c.stored.toStdString() + " for model " + std::to_string(c.model));
        EXPECT_DOUBLE_EQ(BrixInfo::minVersionFromText(c.model, c.stored), c.expected);
    }
}

// Goes through the file lookup instead of passing the text in, and must end at the same defaults
// as a null text does.
TEST(BrixInfoModels, MinimumVersionWithoutIniFileIsTheDefault)
{
    // The test programs' parent folder holds no Vantora.ini.
    EXPECT_DOUBLE_EQ(GetMinVersion(1), 2.28);
    EXPECT_DOUBLE_EQ(GetMinVersion(10), 4.0);
    EXPECT_DOUBLE_EQ(GetMinVersion(15), 0.0);
}

TEST(BrixInfoModels, ProjectCompatibility)
{
    struct Case
    {
        int project, programmer;
        bool expected;
    };
    // Several pairs are listed both ways round (3 and 6, 4 and 7) because the order of project and
    // programmer must not matter there. Sharing a family is not enough: 1, 4 and 7 all count as
    // Brix7 family, yet 1 fits neither 4 nor 7. Equal numbers fit even for an unknown model (17 on
    // 17), while two different unknown ones (15 on 17) do not.
    const Case cases[] = {
        {1, 1, true},  {3, 6, true},   {6, 3, true},  {2, 14, true},  {14, 8, true},
        {2, 8, true},  {9, 12, true},  {13, 10, true}, {4, 7, true},  {7, 4, true},
        {1, 4, false}, {1, 7, false},  {3, 4, false}, {9, 16, false}, {0, 2, false},
        {15, 17, false}, {17, 17, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsProjectCompatible(c.project, c.programmer), c.expected)
            << c.project << " on " << c.programmer;
}

TEST(BrixInfoModels, MultiplexerChannelCount)
{
    EXPECT_EQ(GetMUXLimit(0), 2);
    EXPECT_EQ(GetMUXLimit(1), 4);
    EXPECT_EQ(GetMUXLimit(2), 8);
    // Codes without a channel count of their own fall back to 2, the same answer as for code 0.
    EXPECT_EQ(GetMUXLimit(3), 2);
    EXPECT_EQ(GetMUXLimit(255), 2);
}

TEST(BrixInfoDevices, FamilyPredicatesHoldExactlyForTheirFamilies)
{
    struct Row
    {
        const char *name;
        bool (*predicate)(std::uint8_t);
        // The full list of families the predicate accepts. The loop below tries all 256 byte
        // values, so a family accepted by mistake fails as surely as one left out.
        std::set<int> families;
    };
    const Row rows[] = {
        {"JTAG", IsAJTAGDevice, {9, 18, 21}},
        {"XMEGA", IsAnXMEGAGDevice, {20, 21}},
        {"SDF", IsAnSDFDevice, {23}},
        {"AMS", IsAnAMSDevice, {24}},
        {"Sigma", IsASigmaDevice, {25}},
        {"Winbond", IsAWinbondDevice, {26}},
        {"Macronix", IsAMacronixOrSpansionDevice, {29, 30}},
        {"Micron", IsAMicronDevice, {31}},
    };
    for (const Row &r : rows)
        for (int f = 0; f < 256; ++f)
            EXPECT_EQ(r.predicate(std::uint8_t(f)), r.families.count(f) == 1)
                << r.name << " family " << f;
}

TEST(BrixInfoDevices, SubTypePredicates)
{
    struct Case
    {
        int family, sub;
        bool amsUart, selectAms, velunda, stm32, energyMicro, extraConfig;
    };
    // In family 24 the sub-type splits at 128: 127 may be selected, 128 is a UART device, and
    // 25/128 shows that the family is tested too. In family 18 the groups overlap: sub-type 8 is
    // both STM32 and Energy Micro. Extra configuration goes with the non-zero sub-types listed for
    // families 9 and 18, while 17/8 has none.
    const Case cases[] = {
        {24, 128, true, false, false, false, false, false},
        {24, 129, true, false, false, false, false, false},
        {24, 127, false, true, false, false, false, false},
        {24, 0, false, true, false, false, false, false},
        {25, 128, false, false, false, false, false, false},
        {18, 0, false, false, false, false, false, false},
        {18, 3, false, false, true, false, false, true},
        {18, 4, false, false, false, true, false, true},
        {18, 8, false, false, false, true, true, true},
        {18, 13, false, false, false, true, false, true},
        {18, 14, false, false, false, false, false, true},
        {9, 0, false, false, false, false, false, false},
        {9, 1, false, false, false, false, false, true},
        {17, 8, false, false, false, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.family) + "/" + std::to_string(c.sub));
        const auto f = std::uint8_t(c.family);
        const auto s = std::uint8_t(c.sub);
        EXPECT_EQ(IsAnAMSUARTDevice(f, s), c.amsUart);
        EXPECT_EQ(AllowSelectAMSDevice(f, s), c.selectAms);
        EXPECT_EQ(IsAVelundaDevice(f, s), c.velunda);
        EXPECT_EQ(IsASTM32Device(f, s), c.stm32);
        EXPECT_EQ(IsAnEnergyMicroDevice(f, s), c.energyMicro);
        EXPECT_EQ(LoadExtraConfig(f, s), c.extraConfig);
    }
}

TEST(BrixInfoDevices, InterfaceNames)
{
    EXPECT_EQ(GetTargetProgrammerInterface(0), QStringLiteral("None"));
    EXPECT_EQ(GetTargetProgrammerInterface(2), QStringLiteral("HV SPI 4-wire + 12V VPP (RESET)"));
    EXPECT_EQ(GetTargetProgrammerInterface(15), QStringLiteral("SPI (MOSI, MISO,SCK,CS)"));
    EXPECT_EQ(GetTargetProgrammerInterface(20), QStringLiteral("UART + RESET_N (Z-Wave)"));
    // A number without a name is put into the text itself, sign included, so the result is never
    // empty for 21 or -3.
    EXPECT_EQ(GetTargetProgrammerInterface(21), QStringLiteral("Type 21"));
    EXPECT_EQ(GetTargetProgrammerInterface(-3), QStringLiteral("Type -3"));
}

TEST(BrixInfoDevices, UartBaudCodes)
{
    struct Case
    {
        int baud, family, code;
    };
    // The code depends on rate and family together: 0 means 230400 for family 7 but 57600 for
    // family 21. Since 0 is a valid code, a caller has to compare with -1 to learn that a rate is
    // not offered. Rates must match exactly: 115201 is not rounded to 115200.
    const Case cases[] = {
        {230400, 24, -1}, {230400, 7, 0},   {2400, 8, 10},    {2400, 25, 10},
        {2400, 20, -1},   {57600, 21, 0},   {115200, 20, 2},  {491520, 21, 5},
        {491520, 7, -1},  {368640, 24, -1}, {38400, 24, 4},   {9600, 9, -1},
        {9600, 0, -1},    {1200, 7, -1},    {115201, 7, -1},  {76800, 25, 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetBaudRateValue(c.baud, std::uint8_t(c.family)), c.code)
            << c.baud << " for family " << c.family;
}

// Builds a configuration block that is zero except for the family, eight signature bytes and the
// sub-type.
std::vector<std::uint8_t> imageWith(int family, int subType)
{
    std::vector<std::uint8_t> image(BrixInfo::ConfigImageSize, 0);
    image[BrixInfo::ImageFamilyOffset] = std::uint8_t(family);
    // Each byte differs from the others (0x11, 0x22 up to 0x88), so a wrong offset, length or byte
    // order shows in the result.
    for (int i = 0; i < 8; ++i)
        image[std::size_t(BrixInfo::ImageSignatureOffset + i)] = std::uint8_t(0x11 * (i + 1));
    image[BrixInfo::ImageSubTypeOffset] = std::uint8_t(subType);
    return image;
}

TEST(BrixInfoImage, SignatureAndJtagIdentifierByFamily)
{
    // S0..S7 are 0x11, 0x22, ... 0x88. Family 18 and 9 carry their sub-type in byte 105,
    // which is also S9 of the block and does not overlap S0..S7.
    struct Case
    {
        int family, sub;
        // Needs 64 bits: families 14 and 25 have signatures of seven bytes.
        std::int64_t signature;
        std::uint32_t jtag;
    };
    // The signature is read with S0 as the highest byte, and the family decides how many bytes
    // count. Where there is a JTAG identifier, it is the four bytes right behind the signature.
    // For 18/4 the signature is S0..S3 and the identifier S4..S7, 0x55667788; for 18/3 the
    // signature is one byte shorter, so the identifier starts at S3 and reads 0x44556677.
    // 0xFFFFFFFF means the family has none.
    const Case cases[] = {
        {13, 0, 0x112233445566LL, 0xFFFFFFFFu},
        {14, 0, 0x11223344556677LL, 0xFFFFFFFFu},
        {25, 0, 0x11223344556677LL, 0xFFFFFFFFu},
        {7, 0, 0x11223344LL, 0xFFFFFFFFu},
        {8, 0, 0x112233LL, 0xFFFFFFFFu},
        {24, 0, 0x11223344LL, 0xFFFFFFFFu},
        {23, 0, 0x11LL, 0xFFFFFFFFu},
        {26, 0, 0x1122LL, 0xFFFFFFFFu},
        {29, 0, 0x1122LL, 0xFFFFFFFFu},
        {30, 0, 0x1122LL, 0xFFFFFFFFu},
        {31, 0, 0x112233LL, 0xFFFFFFFFu},
        {18, 4, 0x11223344LL, 0x55667788u},
        {18, 8, 0x11223344LL, 0x55667788u},
        {18, 13, 0x11223344LL, 0x55667788u},
        {18, 3, 0x112233LL, 0x44556677u},
        {18, 14, 0x112233LL, 0x44556677u},
        {9, 0, 0x112233LL, 0x44556677u},
        {21, 0, 0x112233LL, 0x44556677u},
        {1, 0, 0x112233LL, 0xFFFFFFFFu},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.family) + "/" + std::to_string(c.sub));
        const std::vector<std::uint8_t> image = imageWith(c.family, c.sub);
        // Starts at 0 so that the 0xFFFFFFFF rows pass only if the function writes the value
        // itself.
        std::uint32_t jtag = 0;
        EXPECT_EQ(GetSignatureFromConfigData(image, jtag), c.signature);
        EXPECT_EQ(jtag, c.jtag);
    }
}

TEST(BrixInfoImage, FlashPageSize)
{
    struct Case
    {
        int family, sub, pageWords;
        bool flag512;
        int expected;
    };
    // Family 23 takes its size from bits 1 and 2 of the sub-type: 0xF9 has both clear and so gives
    // 264, like 0x00, whatever the page field and the flag say. The family 7 and 24 rows double
    // the page field, which counts words: 64 gives 128 and 255 gives 510. The flag overrides that
    // with 512, and a field of 0 gives 1 rather than 0.
    const Case cases[] = {
        {23, 0x02, 0, false, 528},  {23, 0x00, 0, false, 264},  {23, 0x04, 0, false, 1056},
        {23, 0x06, 0, false, 256},  {23, 0xF9, 64, true, 264}, {7, 0, 64, false, 128},
        {7, 0, 64, true, 512},      {7, 0, 0, false, 1},        {24, 0, 255, false, 510},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.family) + "/" + std::to_string(c.sub));
        std::vector<std::uint8_t> image = imageWith(c.family, c.sub);
        image[BrixInfo::ImagePageSizeOffset] = std::uint8_t(c.pageWords);
        // The two values differ in bit 0 alone, so that bit decides.
        image[BrixInfo::ImageFlagBlockOffset + 1] = c.flag512 ? 0xFF : 0xFE;
        EXPECT_EQ(GetFlashPageSizeFromImage(image), c.expected);
    }
}

TEST(BrixInfoImage, ShortImagesReadAsZeros)
{
    // Ends before the sub-type at byte 105, so the readers must cope with fields that lie past the
    // end. Page size 1 is the result for a page field of 0.
    const std::vector<std::uint8_t> image(60, 0);
    std::uint32_t jtag = 0;
    EXPECT_EQ(GetSignatureFromConfigData(image, jtag), 0);
    EXPECT_EQ(GetFlashPageSizeFromImage(image), 1);
    EXPECT_FALSE(IsFlagPageSize512(std::span<const std::uint8_t>()));
}

TEST(BrixInfoDate, StoredBytes)
{
    struct Case
    {
        const char *name;
        std::array<std::uint8_t, 8> bytes;
        QDateTime expected;
    };
    const QDateTime zero = zeroDateTime();
    // With 'P' in front the bytes are day, month, year with its low byte first, hour, minute and
    // second: 0xE7, 0x07 is 0x07E7, or 2023. The other rows are a little-endian double counting
    // days from 30 December 1899: the stored one is 45000.5, noon on 15 March 2023. Below zero the
    // fraction still runs forward from midnight: -1.25 is 29 December at 06:00, not 28 December at
    // 18:00. Impossible dates and times give the zero date, as a stored 0 does.
    const Case cases[] = {
        {"date and time", {'P', 15, 6, 0xE7, 0x07, 13, 45, 30},
         QDateTime(QDate(2023, 6, 15), QTime(13, 45, 30))},
        {"leap day", {'P', 29, 2, 0xE8, 0x07, 0, 0, 0}, QDateTime(QDate(2024, 2, 29), QTime(0, 0))},
        {"31 February", {'P', 31, 2, 0xE7, 0x07, 10, 0, 0}, zero},
        {"hour 24", {'P', 1, 1, 0xE7, 0x07, 24, 0, 0}, zero},
        {"second 60", {'P', 1, 1, 0xE7, 0x07, 0, 0, 60}, zero},
        {"year 0", {'P', 1, 1, 0, 0, 0, 0, 0}, zero},
        {"month 13", {'P', 1, 13, 0xE7, 0x07, 0, 0, 0}, zero},
        {"stored double", {0x00, 0x00, 0x00, 0x00, 0x10, 0xF9, 0xE5, 0x40},
         QDateTime(QDate(2023, 3, 15), QTime(12, 0))},
        {"before the epoch", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF4, 0xBF},
         QDateTime(QDate(1899, 12, 29), QTime(6, 0))},
        {"zero", {0, 0, 0, 0, 0, 0, 0, 0}, zero},
        {"not a number", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, zero},
    };
    for (const Case &c : cases)
        EXPECT_EQ(gByteDateTimeToDT(c.bytes), c.expected) << c.name;
    // The rows above compare with zeroDateTime() itself, so its value is pinned here.
    EXPECT_EQ(zero, QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
}

TEST(BrixInfoCodes, CorruptCommsAndTargetErrors)
{
    // Code 11 lies inside the range but is not in the set, so a plain test for 10 to 15 would
    // fail.
    const std::set<int> corrupt{10, 12, 13, 14, 15};
    for (int e = 0; e < 256; ++e)
        EXPECT_EQ(IsCorruptComms(std::uint8_t(e)), corrupt.count(e) == 1) << e;
    // Runs below 0 and past 255 because this function takes more than a byte. Both ends, 40 and
    // 59, belong to the range.
    for (int e = -1; e < 300; ++e)
        EXPECT_EQ(IsTargetError(e), e >= 40 && e <= 59) << e;
}

TEST(BrixInfoLines, FindCommandInList)
{
    const QStringList lines{QStringLiteral("Reset"), QStringLiteral("  startretrysection #3"),
                            QStringLiteral("Wait Delay 10"), QStringLiteral("EndRetrySection"),
                            QStringLiteral("StartRetrySection #1")};
    struct Case
    {
        int start;
        const char *text;
        int expected;
    };
    const Case cases[] = {
        {0, "StartRetrySection", 1}, {1, "STARTRETRYSECTION", 1}, {2, "startretrysection", 4},
        {0, "EndRetry", 3},          {4, "EndRetrySection", -1},   {0, "", -1},
        {0, "Delay", -1},            {9, "Reset", -1},             {-2, "Reset", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FindCommandInList(c.start, lines, QString::fromLatin1(c.text)), c.expected)
            << c.text << " from " << c.start;
}

TEST(BrixInfoCrc, ZWaveCrcCheckValue)
{
    const QByteArray check("123456789");
    EXPECT_EQ(ZW_CheckCrc16(BrixInfo::ZWaveCrcStart,
                            reinterpret_cast<const std::uint8_t *>(check.constData()), 9),
              0xE5CC);
    // Start value 0xFFFF gives the CCITT-FALSE form, pinned to its own check value.
    EXPECT_EQ(ZW_CheckCrc16(0xFFFF, reinterpret_cast<const std::uint8_t *>(check.constData()), 9),
              0x29B1);
    // With no bytes the start value comes back unchanged, and a null pointer is allowed.
    EXPECT_EQ(ZW_CheckCrc16(0x1D0F, nullptr, 0), 0x1D0F);
}

TEST(BrixInfoCrc, NvrChecksum)
{
    std::vector<std::uint8_t> nvr(BrixInfo::NvrSize);
    for (std::size_t i = 0; i < nvr.size(); ++i)
        nvr[i] = std::uint8_t(i * 7 + 3);
    // 110 bytes from 16 on end at 125, right before the stored checksum in 126 and 127, which is
    // kept high byte first.
    const std::uint16_t crc = ZW_CheckCrc16(0x1D0F, nvr.data() + 16, 110);
    nvr[126] = std::uint8_t(crc >> 8);
    nvr[127] = std::uint8_t(crc & 0xFF);

    std::uint16_t stored = 0, computed = 0;
    EXPECT_TRUE(CalculateNVRChecksum(nvr, stored, computed));
    EXPECT_EQ(stored, crc);
    EXPECT_EQ(computed, crc);

    // Bytes outside 16..125 are not covered.
    std::vector<std::uint8_t> outside = nvr;
    outside[15] ^= 0xFF;
    outside[200] ^= 0xFF;
    EXPECT_TRUE(CalculateNVRChecksum(outside, stored, computed));

    std::vector<std::uint8_t> changed = nvr;
    // Flips one bit in the last covered byte, so a range that stops one byte early would be
    // caught.
    changed[125] ^= 0x01;
    EXPECT_FALSE(CalculateNVRChecksum(changed, stored, computed));
    // Both values are filled in on a mismatch too, so a caller can report them.
    EXPECT_EQ(stored, crc);
    EXPECT_NE(computed, crc);

    std::vector<std::uint8_t> swapped = nvr;
    std::swap(swapped[126], swapped[127]);
    // With two equal bytes the swap would change nothing and the check below would prove nothing
    // about byte order.
    ASSERT_NE(swapped[126], swapped[127]);
    EXPECT_FALSE(CalculateNVRChecksum(swapped, stored, computed));

    // Ends before the checksum bytes, which must give false and not a read past the end.
    const std::vector<std::uint8_t> tooShort(100, 0);
    EXPECT_FALSE(CalculateNVRChecksum(tooShort, stored, computed));
}

TEST(BrixInfoHelpers, DataFoldersEndInSeparator)
{
    const QString local = GetLocalAppDataPath();
    EXPECT_TRUE(local.endsWith(QLatin1Char('/')));
    // XDG_DATA_HOME has to be set where the tests run: when unset it reads as empty and the
    // expected prefix shrinks to "/Vantora/".
    EXPECT_TRUE(local.startsWith(qEnvironmentVariable("XDG_DATA_HOME") + "/Vantora/")) << local.toStdString();
    EXPECT_TRUE(GetCommonAppDataPath().endsWith(QLatin1Char('/')));
}

TEST(BrixInfoHelpers, TextToFloat)
{
    struct Case
    {
        const char *text;
        char separator;
        bool ok;
        double value;
    };
    // Blanks around the number are allowed, blanks inside it are not. Digits may be missing on one
    // side of the separator but not on both, and an exponent needs digits. Only the given
    // separator counts, so "1,5" fails with '.'. Hexadecimal and "inf" are refused, though C's
    // strtod would take them. The value in a failing row is not used.
    const Case cases[] = {
        {"1.5", '.', true, 1.5},   {"1,5", ',', true, 1.5},   {"1,5", '.', false, 0},
        {" -2.25 ", '.', true, -2.25}, {"+3", '.', true, 3},  {".5", '.', true, 0.5},
        {"5.", '.', true, 5},      {"1e3", '.', true, 1000},  {"1.5E-1", '.', true, 0.15},
        {"1e", '.', false, 0},     {"", '.', false, 0},       {".", '.', false, 0},
        {"1.2.3", '.', false, 0},  {"1 000", '.', false, 0},  {"0x10", '.', false, 0},
        {"inf", '.', false, 0},
    };
    for (const Case &c : cases) {
        // No row expects -99, so finding it afterwards proves that a failed conversion left the
        // caller's variable alone.
        double v = -99;
        EXPECT_EQ(textToFloat(QString::fromLatin1(c.text), QLatin1Char(c.separator), v), c.ok)
            << c.text;
        if (c.ok)
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        else
            EXPECT_EQ(v, -99) << c.text;
    }
}

TEST(BrixInfoHelpers, DecimalSeparatorIsKept)
{
    // The separator is shared by the whole program, so the old one is kept and set again below. A
    // failed EXPECT does not leave the test, so the restore still runs.
    const QChar before = GetDecimalSeparator();
    SetDecimalSeparator(QLatin1Char(','));
    EXPECT_EQ(GetDecimalSeparator(), QLatin1Char(','));
    SetDecimalSeparator(before);
    EXPECT_EQ(GetDecimalSeparator(), before);
}

} // namespace
