#pragma once
// The NVR area of Z-Wave 500-series chips: 256 bytes of factory and product data (lock
// bits, layout revision, crystal calibration, RF front end, external memory, UUID, USB
// ids, TX calibration, a CRC-16 and the hardware version), explained as lines of a name,
// "=" and a value.

#include <QStringList>

#include <cstdint>
#include <span>

inline constexpr int ZWaveNvrSize = 256;

// Clears lines and fills them with the explanation of the area; withRaw puts the raw bytes
// in front ("Raw Data=[..][..]...", then two empty lines). Every byte value has its text;
// a CRC that does not match is reported in its line only.
void DecodeNVRBytes(std::span<const std::uint8_t, ZWaveNvrSize> area, QStringList &lines, bool withRaw);
