/*
 * Answers questions about programmers and target devices from fixed tables and decodes small
 * binary records. Programmer traits are looked up through model(), which falls back to a
 * placeholder row, so an unlisted value still gets an answer. Device questions compare family and
 * sub-type numbers directly. The readers of configuration images, identity records and stored
 * dates fetch bytes through byteAt, which yields 0 past the end, so short input produces zeros and
 * not a failure. The functions share no changeable state.
 */
#include "link/BrixInfo.h"

#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/UtilsVCL.h"

#include <QDate>
#include <QTime>

#include <array>
#include <cmath>
#include <cstring>

namespace {

// One programmer type and its fixed traits. Rows may share a minVersionKey, as Wren Series III/IV
// and Wren-MUX do; one stored version then governs both.
struct ProgModel
{
    int value;
    const char *description;
    const char *minVersionKey;
    double defaultMinVersion;
    bool rs485;
    bool wren;
    bool brix7;
    int flashSize;
};

constexpr int KiB = 1024;
constexpr int MiB = 1024 * 1024;

// Keep the array size equal to the number of rows: spare rows would be zero-filled, with value 0
// and null text pointers.
constexpr std::array<ProgModel, 16> kModels{{
    {ptHarrow100A, "Harrow100A", "MIN_HARROW100_VER", 2.36, false, false, false, 512 * KiB},
    {ptBrix7MK1, "Brix7 MK1", "MIN_BRIX7_VER", 2.28, true, false, true, 4 * MiB},
    {ptLYRA9, "LYRA9", "MIN_LYRA9_VER", 2.36, false, false, false, 512 * KiB},
    {ptHarrow103, "Harrow103", "MIN_HARROW103_VER", 1.0, false, false, true, 4 * MiB},
    {ptBrix7MK2, "Brix7 MK2", "MIN_BRIX7_MK2_VER", 2.36, true, false, true, 4 * MiB},
    {ptQuill, "Quill", "MIN_QUILL_VER", 1.0, false, false, false, 256 * KiB},
    {ptHarrow109, "Harrow109", "MIN_HARROW109_VER", 1.0, false, false, true, 4 * MiB},
    {ptBrix8MK1, "Brix8 MK1", "MIN_BRIX8_MK1_VER", 1.0, true, false, true, 8 * MiB},
    {ptLYRA9MK3, "LYRA9 MK3", "MIN_LYRA9MK3_VER", 2.36, false, false, false, 512 * KiB},
    {ptWren, "Wren Series I/II", "MIN_WREN_VER", 1.0, true, true, true, 16 * MiB},
    {ptWren3, "Wren Series III/IV", "MIN_WREN3_VER", 4.0, true, true, true, 16 * MiB},
    {ptWrenMUX, "Wren-MUX", "MIN_WREN3_VER", 4.0, true, true, true, 16 * MiB},
    {ptFinch, "Finch", "MIN_FINCH_VER", 4.0, false, true, true, 16 * MiB},
    {ptFinchNoLCD, "Finch-No LCD", "MIN_FINCHNOLCD_VER", 4.0, false, true, true, 8 * MiB},
    {ptLYRA9MK4, "LYRA9 MK4", "MIN_LYRA9MK4_VER", 4.0, false, false, true, 512 * KiB},
    {ptBrix, "Brix", "MIN_BRIX_VER", 4.0, true, false, false, 512 * KiB},
}};

constexpr ProgModel kUnknownModel{ptUnknown, "Unknown Programmer", "", 0.0, false, false, false,
                                  512 * KiB};

// Returns a reference to a constant that lives as long as the program, so callers may hold on to
// it.
const ProgModel &model(int value)
{
    for (const ProgModel &m : kModels)
        if (m.value == value)
            return m;
    return kUnknownModel;
}

// The 0 returned past the end cannot be told from a stored 0.
std::uint8_t byteAt(std::span<const std::uint8_t> bytes, std::size_t index)
{
    return index < bytes.size() ? bytes[index] : 0;
}

} // namespace

namespace BrixInfo {


QString minVersionKey(int value)
{
    return QString::fromLatin1(model(value).minVersionKey);
}

// A model with an empty key has no minimum, whatever is stored. Otherwise a stored text that
// parses wins, even if it is below the default; a null or unreadable text gives the default, such
// as 2.36 for LYRA9.
double minVersionFromText(int value, const QString &storedValue)
{
    const ProgModel &m = model(value);
    if (m.minVersionKey[0] == '\0')
        return 0.0;
    double v = 0.0;
    if (!storedValue.isNull() && ::textToFloat(storedValue, QLatin1Char('.'), v))
        return v;
    return m.defaultMinVersion;
}

} // namespace BrixInfo

QString GetProgDescription(int value)
{
    return QString::fromLatin1(model(value).description);
}

double GetMinVersion(int value)
{
    const QString key = BrixInfo::minVersionKey(value);
    // Returns before the file is looked for, as there is nothing to read without a key.
    if (key.isEmpty())
        return 0.0;
    // Vantora.ini is shared with the maker's other tools; it is only ever read here.
    // The value is always written with '.', whatever the station's separator.
    const QString path =
        Paths::findFile(Paths::programParentFolder(), QStringLiteral("Vantora.ini"));
    IniFile ini(path);
    const QString stored = ini.ReadString(QStringLiteral("Versions"), key, QString());
    return BrixInfo::minVersionFromText(value, stored);
}

bool SupportsRS485(int value) { return model(value).rs485; }
bool IsWrenFamily(int value) { return model(value).wren; }
bool IsBrix7Family(int value) { return model(value).brix7; }
int ProgrammerFlashSize(int value) { return model(value).flashSize; }

// The order of the arguments does not matter. Being of the same generation is not enough: Brix7
// MK2 goes with Brix8 MK1, while Brix7 MK1 is compatible only with itself.
bool IsProjectCompatible(int a, int b)
{
    auto pair = [a, b](int x, int y) { return (a == x && b == y) || (a == y && b == x); };
    if (a == b || pair(ptHarrow103, ptHarrow109) || pair(ptLYRA9, ptLYRA9MK3)
        || pair(ptBrix7MK2, ptBrix8MK1))
        return true;
    // Matches on the description text, so renaming a LYRA9 row in kModels changes compatibility.
    // This test is what joins LYRA9 MK4 to LYRA9 and LYRA9 MK3.
    const QLatin1String lyra("LYRA9");
    if (GetProgDescription(a).contains(lyra) && GetProgDescription(b).contains(lyra))
        return true;
    // The Finch models carry the wren flag too, so they are compatible with the Wren rows.
    return IsWrenFamily(a) && IsWrenFamily(b);
}

// Code 0 and unknown codes both give 2, the smallest size.
int GetMUXLimit(std::uint8_t code)
{
    switch (code) {
    case 1: return 4;
    case 2: return 8;
    default: return 2;
    }
}

// Family 21 satisfies both this test and IsAnXMEGAGDevice, so the two are not alternatives.
bool IsAJTAGDevice(std::uint8_t f) { return f == 9 || f == 18 || f == 21; }
bool IsAnXMEGAGDevice(std::uint8_t f) { return f == 20 || f == 21; }
bool IsAnSDFDevice(std::uint8_t f) { return f == 23; }
bool IsAnAMSDevice(std::uint8_t f) { return f == 24; }
bool IsASigmaDevice(std::uint8_t f) { return f == 25; }
bool IsAWinbondDevice(std::uint8_t f) { return f == 26; }
bool IsAMacronixOrSpansionDevice(std::uint8_t f) { return f == 29 || f == 30; }
bool IsAMicronDevice(std::uint8_t f) { return f == 31; }

bool IsAnAMSUARTDevice(std::uint8_t f, std::uint8_t sub)
{
    return f == 24 && (sub == 128 || sub == 129);
}

// Within family 24 this is the exact opposite of IsAnAMSUARTDevice; for other families both are
// false.
bool AllowSelectAMSDevice(std::uint8_t f, std::uint8_t sub)
{
    return f == 24 && sub != 128 && sub != 129;
}

bool IsAVelundaDevice(std::uint8_t f, std::uint8_t sub) { return f == 18 && sub == 3; }
// Sub-type 8 also satisfies IsAnEnergyMicroDevice, so passing this test does not rule that one
// out.
bool IsASTM32Device(std::uint8_t f, std::uint8_t sub) { return f == 18 && sub >= 4 && sub <= 13; }
bool IsAnEnergyMicroDevice(std::uint8_t f, std::uint8_t sub) { return f == 18 && sub == 8; }
bool LoadExtraConfig(std::uint8_t f, std::uint8_t sub) { return (f == 9 || f == 18) && sub != 0; }

QString GetTargetProgrammerInterface(int code)
{
    // The code is the index, so inserting a name anywhere but at the end would shift the codes
    // after it. Codes 0 to 20 have names; 21 gives "Type 21".
    static const char *const kNames[] = {
        "None",
        "LV SPI 3-wire + RESET",
        "HV SPI 4-wire + 12V VPP (RESET)",
        "SPI 3-wire + RESET + PROG_N",
        "UART + PSEN + RESET",
        "JTAG (Atmel)",
        "LV SPI 3-WIRE + RESET + PROG_N",
        "I2C (2-wire SDA + SCL)",
        "JTAG (Atmel AT91SAM)",
        "PDI (Atmel 2-wire PDI)",
        "JTAG (Atmel XMEGA AVR)",
        "TPI LV (Atmel ATtiny AVR TPI 2-wire + RESET)",
        "TPI HV (Atmel ATtiny AVR TPI 2-wire + 12V VPP)",
        "JTAG (NXP LPC ARM)",
        "JTAG (ARM standard interface)",
        "SPI (MOSI, MISO,SCK,CS)",
        "Single-wire interface",
        "UART (single-wire)",
        "SWD (ARM Serial Wire Debug)",
        "SPI 3-wire + RESET_N (Z-Wave)",
        "UART + RESET_N (Z-Wave)",
    };
    if (code >= 0 && code < int(std::size(kNames)))
        return QString::fromLatin1(kNames[code]);
    return QStringLiteral("Type ") + QString::number(code);
}

// Returns the setting code for a baud rate, or -1 when the rate is not listed or the family has no
// code for it. The columns run in opposite directions: at 115200 families 7 and 24 get 1 and
// family 20 gets 2, since the xmega column counts upward from 57600.
int GetBaudRateValue(int baud, std::uint8_t family)
{
    struct Rate
    {
        int baud;
        int classic; // families 7 and 8
        int amsSigma; // families 24 and 25
        int xmega; // families 20 and 21
    };
    static constexpr Rate kRates[] = {
        {2400, 10, 10, -1},   {4800, 9, 9, -1},     {9600, 8, 8, -1},    {14400, 7, 7, -1},
        {19200, 6, 6, -1},    {28800, 5, 5, -1},    {38400, 4, 4, -1},   {57600, 3, 3, 0},
        {76800, 2, 2, 1},     {115200, 1, 1, 2},    {230400, 0, -1, 3},  {368640, -1, -1, 4},
        {491520, -1, -1, 5},
    };
    for (const Rate &r : kRates) {
        if (r.baud != baud)
            continue;
        if (family == 7 || family == 8)
            return r.classic;
        if (family == 24 || family == 25)
            return r.amsSigma;
        if (family == 20 || family == 21)
            return r.xmega;
        return -1;
    }
    return -1;
}

// Reads the signature as a big-endian number whose length depends on the family, 3 bytes unless
// chosen otherwise. jtag stays all ones, meaning no ID, except for the families that keep an ID
// right behind the signature.
std::int64_t GetSignatureFromConfigData(std::span<const std::uint8_t> image, std::uint32_t &jtag)
{
    jtag = 0xFFFFFFFFu;
    auto bigEndian = [&image](int first, int count) {
        std::uint64_t v = 0;
        for (int i = 0; i < count; ++i)
            v = (v << 8) | byteAt(image, std::size_t(BrixInfo::ImageSignatureOffset + first + i));
        return v;
    };
    const std::uint8_t family = byteAt(image, BrixInfo::ImageFamilyOffset);
    const std::uint8_t subType = byteAt(image, BrixInfo::ImageSubTypeOffset);
    int bytes = 3;
    switch (family) {
    case 13: bytes = 6; break;
    case 14:
    case 25: bytes = 7; break;
    case 7: bytes = 4; break;
    case 8: bytes = 3; break;
    case 24: bytes = 4; break;
    case 23: bytes = 1; break;
    case 26:
    case 29:
    case 30: bytes = 2; break;
    case 31: bytes = 3; break;
    default:
        // Has to come before the family 18 test below: STM32 sub-types belong to family 18 but
        // have a four-byte signature, which puts the ID at offset 4 and not 3.
        if (IsASTM32Device(family, subType)) {
            jtag = std::uint32_t(bigEndian(4, 4));
            bytes = 4;
        } else if (family == 9 || family == 21 || family == 18) {
            jtag = std::uint32_t(bigEndian(3, 4));
            bytes = 3;
        }
        break;
    }
    return std::int64_t(bigEndian(0, bytes));
}

// Only bits 1 and 2 count: 0x02 gives index 1 and 528, 0x06 gives index 3 and 256. The mask keeps
// the index inside the table.
int GetSDFFlashPageSizeFromSig(std::uint8_t signatureByte)
{
    static constexpr int kSizes[] = {264, 528, 1056, 256};
    return kSizes[(signatureByte >> 1) & 0x03];
}

bool IsFlagPageSize512(std::span<const std::uint8_t> flagBlock)
{
    return (byteAt(flagBlock, 1) & 0x01) != 0;
}

// Tries three sources in turn. Family 23 derives the size from its sub-type byte. The 512 flag
// comes next, because the size byte counts words and reaches only 255 * 2 = 510. Otherwise a size
// byte of 64 gives 128, and 0 gives 1.
int GetFlashPageSizeFromImage(std::span<const std::uint8_t> image)
{
    if (IsAnSDFDevice(byteAt(image, BrixInfo::ImageFamilyOffset)))
        return GetSDFFlashPageSizeFromSig(byteAt(image, BrixInfo::ImageSubTypeOffset));
    // Taking a subspan from beyond the end is undefined, so a short image gets an empty span, in
    // which the flag reads as not set.
    const std::span<const std::uint8_t> flags =
        image.size() > std::size_t(BrixInfo::ImageFlagBlockOffset)
            ? image.subspan(BrixInfo::ImageFlagBlockOffset)
            : std::span<const std::uint8_t>();
    if (IsFlagPageSize512(flags))
        return 512;
    const int words = byteAt(image, BrixInfo::ImagePageSizeOffset);
    return words == 0 ? 1 : words * 2;
}

// Day zero of the day count that storedDateTime decodes, and also the result for dates that cannot
// be used.
QDateTime zeroDateTime()
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

namespace {

// Offsets of the identity record's fields.
enum IdentityOffset : std::size_t {
    idHardwareCode = 0,
    idMicroRevision = 1,
    idHardwareVersion1 = 2,
    idHardwareVersion2 = 3,
    idSerialNumber = 4,
    idUpdateDate = 10,
    idTestDate = 16,
    idUpdateCount = 20,
    idMuxSize = 23,
    // The third hardware version character is stored apart from the other two, behind the mux size
    // byte.
    idHardwareVersion3 = 24,
    idBootloader1 = 25,
    idBootloader2 = 26,
    idBootloader3 = 27,
};

bool isDecimalDigit(std::uint8_t byte)
{
    return byte >= '0' && byte <= '9';
}

QChar latin1At(std::span<const std::uint8_t> bytes, std::size_t index)
{
    return QChar(byteAt(bytes, index));
}

// Two one-byte fields and a big-endian year: "d/m/yyyy" as stored, no leading zeros.
QString identityDate(std::span<const std::uint8_t> bytes, std::size_t at)
{
    // The year is stored high byte first, unlike the serial number and the update count: 07 E8
    // gives 2024.
    const unsigned year = unsigned(byteAt(bytes, at + 2)) << 8 | byteAt(bytes, at + 3);
    return QString::number(byteAt(bytes, at)) + QLatin1Char('/') + QString::number(byteAt(bytes, at + 1))
           + QLatin1Char('/') + QString::number(year);
}

// "a.b", with c appended when it is a digit.
QString identityVersion(std::span<const std::uint8_t> bytes, std::size_t a, std::size_t b, std::size_t c)
{
    // The characters 2, 3 and 6 give "2.36"; a third byte that is not a digit leaves "2.3".
    QString text = QString(latin1At(bytes, a)) + QLatin1Char('.') + latin1At(bytes, b);
    if (isDecimalDigit(byteAt(bytes, c)))
        text += latin1At(bytes, c);
    return text;
}

} // namespace

// Fills every field whatever the length of the input, so a caller that needs a complete record has
// to check the size itself.
IdentityRecord decodeIdentityRecord(std::span<const std::uint8_t> bytes)
{
    IdentityRecord r;
    r.hardwareCode = byteAt(bytes, idHardwareCode);
    r.microRevision = latin1At(bytes, idMicroRevision);
    r.hardwareVersion = identityVersion(bytes, idHardwareVersion1, idHardwareVersion2, idHardwareVersion3);
    // Assembled low byte first: 01 02 00 00 gives 513. Widening before the shift keeps the fourth
    // byte from overflowing int; the cast below turns values from 0x80000000 up into negative
    // serial numbers.
    std::uint32_t serial = 0;
    for (std::size_t i = 0; i < 4; ++i)
        serial |= std::uint32_t(byteAt(bytes, idSerialNumber + i)) << (8 * i);
    r.serialNumber = std::int32_t(serial);
    r.updateDate = identityDate(bytes, idUpdateDate);
    r.testDate = identityDate(bytes, idTestDate);
    r.updateCount = std::uint16_t(byteAt(bytes, idUpdateCount) | byteAt(bytes, idUpdateCount + 1) << 8);
    r.muxSizeCode = byteAt(bytes, idMuxSize);
    // The first character alone decides whether there is a version; anything but a digit selects
    // the fixed text.
    r.hasBootloaderVersion = isDecimalDigit(byteAt(bytes, idBootloader1));
    r.bootloaderVersion = r.hasBootloaderVersion
                              ? identityVersion(bytes, idBootloader1, idBootloader2, idBootloader3)
                              : QString::fromLatin1(IdentityRecord::UnversionedBootloader);
    return r;
}

// Code 109 is named by its mux size code and gives an empty name for an unknown one, whereas an
// unlisted hardware code gives "Unknown".
QString identityHardwareName(std::uint8_t hardwareCode, std::uint8_t muxSizeCode, const QString &versionText)
{
    struct HardwareName
    {
        std::uint8_t code;
        const char *name;
    };
    static constexpr HardwareName kNames[] = {
        {1, "TYPE_NIMBUS"},   {2, "TYPE_ZORBIT"},      {3, "TYPE_XB2200"},
        {4, "TYPE_NIMBUSLV"}, {5, "TYPE_NIMBUSS4"},    {6, "TYPE_NIMBUSS4LV"},
        {7, "TYPE_VESTA1"},   {20, "Harrow100"},       {23, "Brix7"},
        {24, "LYRA9"},        {25, "Brix7 MK2"},       {26, "Harrow103"},
        {27, "Quill"},        {40, "Brix"},            {71, "Harrow109"},
        {82, "LYRA9 MK4"},    {105, "Brix8 MK1"},      {106, "LYRA 9 MK3"},
        {107, "Wren Series I/II"}, {108, "Wren Series III/IV"}, {110, "Finch"},
        {111, "Finch - No LCD"},
    };
    if (hardwareCode == 109) {
        switch (muxSizeCode) {
        case 0: return QStringLiteral("Wren-MUX 2 Channel");
        case 1: return QStringLiteral("Wren-MUX 4 Channel");
        case 2: return QStringLiteral("Wren-MUX 8 Channel");
        default: return QString();
        }
    }
    // Has to precede the table search, which would name code 26 Harrow103. The size test guards
    // the access to the thirteenth character.
    if (hardwareCode == 26 && versionText.size() >= 13 && versionText.at(12) == QLatin1Char('B'))
        return QStringLiteral("Harrow100B");
    for (const HardwareName &n : kNames)
        if (n.code == hardwareCode)
            return QString::fromLatin1(n.name);
    return QStringLiteral("Unknown");
}

// Accepts two eight-byte forms, told apart by the first byte. A leading 'P' is followed by day,
// month, year with the low byte first, hour, minute and second: 'P', 15, 3, 0xE8, 0x07 begins 15
// March 2024. Otherwise the bytes form a double. An impossible packed date gives zeroDateTime,
// while an unusable double gives no value.
std::optional<QDateTime> storedDateTime(std::span<const std::uint8_t> bytes)
{
    std::uint8_t b[8] = {};
    for (std::size_t i = 0; i < 8; ++i)
        b[i] = byteAt(bytes, i);
    if (b[0] == 'P') {
        const int year = b[3] | (b[4] << 8);
        const QDate date(year, b[2], b[1]);
        // Years outside 1..9999 cannot be held by the stored form either.
        if (year < 1 || year > 9999 || !date.isValid() || b[5] > 23 || b[6] > 59 || b[7] > 59)
            return zeroDateTime();
        return QDateTime(date, QTime(b[5], b[6], b[7], 0));
    }
    double days = 0.0;
    std::uint64_t raw = 0;
    // Shifting from the last byte down reads the number as little-endian on every machine.
    for (int i = 7; i >= 0; --i)
        raw = (raw << 8) | b[i];
    std::memcpy(&days, &raw, sizeof days);
    // Days since 30 December 1899; for dates before it the fraction still counts forward
    // from midnight.
    if (!std::isfinite(days) || days < -693593.0 || days >= 2958466.0)
        return std::nullopt;
    // For example, -1.25 splits into -1 and 0.25, which is 29 December 1899 at 06:00.
    const double whole = std::trunc(days);
    const double fraction = std::fabs(days - whole);
    qint64 ms = qint64(std::llround(fraction * 86400000.0));
    // Rounding can reach a full day, which is not a valid time of day, so the last millisecond of
    // the same day is used.
    if (ms >= 86400000)
        ms = 86399999;
    const QDate date = QDate(1899, 12, 30).addDays(qint64(whole));
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(ms)));
}

// After this a caller can no longer tell an unreadable date from a stored day zero.
QDateTime gByteDateTimeToDT(std::span<const std::uint8_t> bytes)
{
    return storedDateTime(bytes).value_or(zeroDateTime());
}

bool IsCorruptComms(std::uint8_t e)
{
    return e == 10 || e == 12 || e == 13 || e == 14 || e == 15;
}

// The range includes the codes for which BrixDiagnostics::decode writes a description.
bool IsTargetError(int e)
{
    return e >= 40 && e <= 59;
}

// Finds the first line at or after start that begins with text, ignoring case and blanks around
// the line. text itself is not trimmed, and "SET" also finds "SETUP". Empty text is refused
// because it would match every line.
int FindCommandInList(int start, const QStringList &lines, const QString &text)
{
    if (text.isEmpty())
        return -1;
    const QString wanted = text.toUpper();
    for (int i = qMax(start, 0); i < lines.size(); ++i)
        if (lines.at(i).trimmed().toUpper().startsWith(wanted))
            return i;
    return -1;
}

// Bitwise CRC with polynomial 0x1021, highest bit first and no final inversion. The caller
// supplies the start value, so a block can be processed in pieces by passing the previous result
// back in. Starting from 0, the single byte 0x01 gives 0x1021.
std::uint16_t ZW_CheckCrc16(std::uint16_t crc, const std::uint8_t *bytes, int length)
{
    for (int i = 0; i < length; ++i) {
        const std::uint8_t data = bytes[i];
        for (int bit = 7; bit >= 0; --bit) {
            const bool newBit = (((data >> bit) & 1) != 0) != ((crc & 0x8000) != 0);
            crc = std::uint16_t(crc << 1);
            if (newBit)
                crc ^= 0x1021;
        }
    }
    return crc;
}

// The checksum covers bytes 16 to 125, 110 in all, and is stored high byte first in bytes 126 and
// 127. A block shorter than 128 bytes returns false with both outputs 0, so go by the return value
// and not by comparing the outputs.
bool CalculateNVRChecksum(std::span<const std::uint8_t> nvr, std::uint16_t &stored,
                          std::uint16_t &computed)
{
    constexpr std::size_t kFirst = 16;
    constexpr std::size_t kCrcAt = 126;
    if (nvr.size() < kCrcAt + 2) {
        stored = 0;
        computed = 0;
        return false;
    }
    stored = std::uint16_t((nvr[kCrcAt] << 8) | nvr[kCrcAt + 1]);
    computed = ZW_CheckCrc16(BrixInfo::ZWaveCrcStart, nvr.data() + kFirst, int(kCrcAt - kFirst));
    return stored == computed;
}

// The path ends in a slash, so a file name can be appended directly.
QString GetLocalAppDataPath()
{
    return Paths::userDataFolder() + QLatin1Char('/');
}

QString GetCommonAppDataPath()
{
    return Paths::allUsersDataFolder() + QLatin1Char('/');
}

