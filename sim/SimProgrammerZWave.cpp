// A Z-Wave 500-series chip as the target: its NVR area is the second memory, 256 bytes of
// factory data; the home id lives behind the fuse requests (SimProgrammerFuses.cpp).

#include "SimProgrammer.h"

#include <limits>

namespace {

constexpr int SigmaFamily = 25;
constexpr std::uint32_t NvrBytes = 256;

} // namespace

QByteArray SimProgrammer::factoryNvr()
{
    QByteArray nvr(int(NvrBytes), char(0xFF));
    auto put = [&nvr](int at, std::initializer_list<int> bytes) {
        for (int b : bytes)
            nvr[at++] = char(b);
    };
    put(16, {0x01});             // layout revision 1
    put(17, {0x03});             // crystal calibration +3 kHz
    put(18, {0x01});             // ZM5202 pin mode
    put(19, {0x04});             // external memory chip select on P0.4
    put(20, {0xFF, 0xFF, 0xFE}); // no SAW filter mounted
    put(23, {0xFF});
    put(24, {0x01});             // an AT25128B EEPROM of 16 KiB in 64-byte pages
    put(25, {0x00, 0x10});
    put(27, {0x00, 0x40});
    put(29, {0x5A, 0x57, 0x50, 0x52, 0x4F, 0x44, 0x00, 0x01, 0xC0, 0xFF, 0xEE, 0x00, 0x10, 0x20, 0x30, 0x40});
    put(45, {0x06, 0x58});       // USB vendor and product ids
    put(47, {0x02, 0x00});
    put(49, {0x12, 0x13});       // TX calibration at 868 and 924 MHz
    // Bytes 126 and 127 (the CRC) stay erased: the line writes it.
    put(128, {0x02});            // hardware version
    return nvr;
}

void SimProgrammer::makeZWaveTarget()
{
    testFamily = SigmaFamily;
    targetEeprom.erase();
    targetEeprom.write(0, factoryNvr());
    protectedRanges.push_back({Memory::Second, NvrBytes, std::numeric_limits<std::uint32_t>::max()});
}
