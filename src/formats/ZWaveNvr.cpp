/*
 * Turns the bytes of an NVR area into readable "name=value" lines. DecodeNVRBytes writes the parts
 * in a fixed order: optional raw dump, lock bits, product fields, checksum and hardware version.
 * productFields runs only for the layout revisions it knows, while the parts around it are decoded
 * for every area. The small helpers each turn one byte into text, and no state is kept between
 * calls.
 */
#include "formats/ZWaveNvr.h"

#include "link/BrixInfo.h"

namespace {

// Offsets of the decoded fields; multi-byte fields are big-endian.
enum NvrOffset : int {
    LockBits = 0,
    LockBitBytes = 8,
    // Options directly follows the eight lock-bit bytes, 0 to 7.
    Options = 8,
    LayoutRevision = 16,
    CrystalCalibration = 17,
    PinsSwap = 18,
    NvmChipSelect = 19,
    // The frequency takes three bytes, 20 to 22, which is why the bandwidth starts at 23.
    SawFrequency = 20,
    SawBandwidth = 23,
    NvmType = 24,
    NvmSize = 25,
    NvmPageSize = 27,
    Uuid = 29,
    UuidBytes = 16,
    UsbVendor = 45,
    UsbProduct = 47,
    TxCal868 = 49,
    TxCal924 = 50,
    Crc = 126,
    // This is the highest offset read, so the area must hold at least 129 bytes.
    HardwareVersion = 128,
};

// These two values and 0 are states, not frequencies, and must be tested before the number is
// printed in kHz.
constexpr std::uint32_t kSawNotMounted = 0xFFFFFE;
constexpr std::uint32_t kSawUnknown = 0xFFFFFF;

// Pads to two digits but does not cut, so callers pass one byte at a time.
QString hex2(int value)
{
    return QString::asprintf("%02X", unsigned(value));
}

// The format must hold exactly two int conversions, high half first: 0x25 with "P%d.%d" gives
// P2.5.
QString nibbles(const char *format, std::uint8_t value)
{
    return QString::asprintf(format, value >> 4, value & 0x0F);
}

QString crystalCalibration(std::uint8_t v)
{
    // The byte is a signed offset in two's complement, accepted from -100 to 100: 156 is -100 kHz
    // and 255 is -1 kHz. Of the values between, 128 has its own meaning and the rest are reported
    // in hex, 120 as 78h.
    if (v >= 156)
        return QString::asprintf("-%d kHz", 256 - v);
    if (v <= 100)
        return QString::asprintf("%d kHz", v);
    if (v == 128)
        return QStringLiteral("*Unsuccessful*");
    return QStringLiteral("*Illegal value: %1h*").arg(hex2(v));
}

QString pinsSwap(std::uint8_t v)
{
    switch (v) {
    case 1:
        return QStringLiteral("ZM5202 mode");
    case 2:
        return QStringLiteral("SPI0 MISO and SCK moved to resp. P2.0 and P2.1");
    default:
        return QStringLiteral("Unknown");
    }
}

QString nvmType(std::uint8_t v)
{
    switch (v) {
    case 0:
        return QStringLiteral("Not mounted");
    case 1:
        return QStringLiteral("Eeprom, AT25128B or compatible");
    case 2:
        return QStringLiteral("Serial Flash, M25PE10 or compatible");
    case 3:
        return QStringLiteral("Eeprom, S25CM01A or compatible");
    // 255 has its own text, apart from the values without a meaning in this table.
    case 255:
        return QStringLiteral("Unknown");
    default:
        return QStringLiteral("Not defined");
    }
}

// Appends to lines and does not check the revision itself; the caller must have done so, since the
// offsets are applied as they stand.
void productFields(std::span<const std::uint8_t, ZWaveNvrSize> a, QStringList &lines)
{
    auto word = [&](int at) { return unsigned(a[at] << 8 | a[at + 1]); };
    auto bothFF = [&](int at) { return a[at] == 0xFF && a[at + 1] == 0xFF; };

    lines << QStringLiteral("X-Tal Cal=") + crystalCalibration(a[CrystalCalibration]);
    lines << QStringLiteral("Pins swap=") + pinsSwap(a[PinsSwap]);
    lines << QStringLiteral("Ext NVM CS pin=")
                 + (a[NvmChipSelect] == 0xFF ? QStringLiteral("Unknown") : nibbles("P%d.%d", a[NvmChipSelect]));

    // The first byte supplies bits 16 to 23 and word the lower 16: 0D 40 98 is 0x0D4098, shown as
    // 868504 kHz.
    const std::uint32_t saw = std::uint32_t(a[SawFrequency]) << 16 | word(SawFrequency + 1);
    if (saw == 0) {
        lines << QStringLiteral("SAW Center Frequency=Direct RF - All freqs possible");
    } else if (saw == kSawNotMounted) {
        lines << QStringLiteral("SAW Center Frequency=SAW not mounted - No RF");
    } else if (saw == kSawUnknown) {
        lines << QStringLiteral("SAW Center Frequency=Unknown");
    } else {
        lines << QStringLiteral("SAW Center Frequency=") + QString::asprintf("%8u kHz", unsigned(saw));
        // The bandwidth line appears only with a real frequency; the three special states leave it
        // out.
        lines << QStringLiteral("SAW Bandwidth=")
                     + (a[SawBandwidth] == 0xFF ? QStringLiteral("Unknown")
                                                : QString::asprintf("%8u MHz", unsigned(a[SawBandwidth])));
    }

    lines << QStringLiteral("Ext NVM Type=") + nvmType(a[NvmType]);
    // One megabit is 128 kilobytes, hence the division: 256 kB is shown with 2 Mb. Both bytes must
    // be FF for "Unknown"; a single FF is part of a number.
    lines << QStringLiteral("Ext NVM Size=")
                 + (bothFF(NvmSize) ? QStringLiteral("Unknown")
                                    : QString::asprintf("%8u kB / %u Mb", word(NvmSize), word(NvmSize) / 128));
    // The newline belongs to this entry's text, so the list still grows by one entry.
    lines << QStringLiteral("Ext NVM Page Size=")
                 + (bothFF(NvmPageSize) ? QStringLiteral("Unknown") : QString::asprintf("%8u B\n", word(NvmPageSize)));

    QString uuid;
    // The bytes are shown in stored order, each followed by a space, with no GUID grouping or byte
    // swapping.
    for (int i = 0; i < UuidBytes; ++i)
        uuid += hex2(a[Uuid + i]) + QLatin1Char(' ');
    lines << QStringLiteral("UUID=") + uuid;

    // FF FF means no ID was set, and the default ID is shown in its place.
    lines << QStringLiteral("USB Vendor ID=")
                 + (bothFF(UsbVendor) ? QStringLiteral("0658h - Sigma Designs ID")
                                      : hex2(a[UsbVendor]) + hex2(a[UsbVendor + 1])
                                            + QStringLiteral("h - Vendor Specific ID\n"));
    lines << QStringLiteral("USB Product ID=")
                 + (bothFF(UsbProduct) ? QStringLiteral("0200h - Sigma Designs ID (UZB)")
                                       : hex2(a[UsbProduct]) + hex2(a[UsbProduct + 1])
                                             + QStringLiteral("h - Vendor Specific ID"));
    auto txCal = [&](int at) {
        return a[at] == 0xFF ? QStringLiteral("Not calibrated") : QStringLiteral("0x") + hex2(a[at]);
    };
    lines << QStringLiteral("Tx Sep Cal @ 868.4MHz=") + txCal(TxCal868);
    lines << QStringLiteral("Tx Sep Cal @ 924.4MHz=") + txCal(TxCal924);
}

} // namespace

void DecodeNVRBytes(std::span<const std::uint8_t, ZWaveNvrSize> area, QStringList &lines, bool withRaw)
{
    // Whatever the caller had in the list is dropped; the result is not appended to it.
    lines.clear();
    if (withRaw) {
        QString raw = QStringLiteral("Raw Data=");
        // Each byte takes four characters, such as [5A].
        raw.reserve(raw.size() + 4 * ZWaveNvrSize);
        for (std::uint8_t b : area)
            raw += QLatin1Char('[') + hex2(b) + QLatin1Char(']');
        lines << raw << QString() << QString();
    }

    lines << QStringLiteral("LOCK BITS=");
    QString sectors;
    // A clear bit marks a protected sector, counted from the lowest bit of the first byte. If byte
    // 1 is FB, its bit 2 is clear, which is sector 8 + 2 = 10. With all 64 bits set the text is
    // "None".
    for (int sector = 0; sector < 8 * LockBitBytes; ++sector)
        if ((area[LockBits + sector / 8] >> (sector % 8) & 1) == 0)
            sectors += QString::asprintf("%2i ", sector);
    lines << QStringLiteral("Protected sectors=") + (sectors.isEmpty() ? QStringLiteral("None") : sectors);
    // Enabled needs bit 2 set and bit 1 clear, so 04 and 05 enable it, while 06 and FF do not.
    lines << QStringLiteral("Auto Programming=")
                 + ((area[Options] & 6) == 4 ? QStringLiteral("Enabled") : QStringLiteral("Disabled"));
    // The bit works in reverse: set means no protection, so an options byte of FF shows protection
    // as disabled.
    lines << QStringLiteral("Read Back Protection=")
                 + ((area[Options] & 1) == 1 ? QStringLiteral("Disabled") : QStringLiteral("Enabled"));

    lines << QString() << QStringLiteral("PRODUCT INFO=");
    const std::uint8_t revision = area[LayoutRevision];
    lines << QStringLiteral("NVR layout rev=")
                 + (revision == 0xFF ? QStringLiteral("Unknown") : nibbles("%d.%d", revision));
    // The whole byte is compared, though it is shown in halves: 1 and 2 appear as 0.1 and 0.2,
    // while 0x10 appears as 1.0 and is not supported.
    if (revision == 1 || revision == 2)
        productFields(area, lines);
    else
        lines << QStringLiteral("NVR layout rev not supported");

    std::uint16_t stored = 0;
    std::uint16_t computed = 0;
    const bool match = CalculateNVRChecksum(area, stored, computed);
    // The checksum shown comes straight from the area; the computed one is added only on a
    // mismatch, split into two bytes because hex2 pads to two digits: 0x0A1B becomes 0A and 1B.
    QString crc = QStringLiteral("CRC16 Checksum=0x") + hex2(area[Crc]) + hex2(area[Crc + 1]);
    if (match)
        crc += QStringLiteral(" OK (PASS)");
    else
        crc += QStringLiteral(" *mismatch* (Calculated: 0x") + hex2(computed >> 8) + hex2(computed & 0xFF)
               + QLatin1Char(')');
    lines << crc;
    lines << QStringLiteral("Hardware Version=0x") + hex2(area[HardwareVersion]);
}
