#pragma once
// Canonical frames of the programmer protocol, byte for byte. The programmer simulator's
// own codec is pinned to the same bytes, so a fault on one side cannot hide in the other.

#include <cstdint>

namespace Golden {

// SYSTEM_STATUS (command 1) to node 0, no data.
inline constexpr std::uint8_t StatusRequestNode0[] = {
    0x04, 0x04, 0x30, 0x30, 0x21, 0x02, 0x03, 0x44, 0x41};

// An acknowledge from node 0.
inline constexpr std::uint8_t AckReplyNode0[] = {0x30, 0x02, 0x06, 0x03, 0x43, 0x35};

// A status reply from node 0 with data 00 0A 04 (no comms error, "System has re-booted!",
// "Target sensing mode"); the 0x00 and the 0x04 travel escaped.
inline constexpr std::uint8_t StatusReplyNode0[] = {
    0x30, 0x02, 0x05, 0x00, 0x0A, 0x05, 0x04, 0x03, 0x42, 0x33};
inline constexpr std::uint8_t StatusReplyNode0Data[] = {0x00, 0x0A, 0x04};

// TARGET_IO_WRITE (command 11) to node 10 ('A') with data 05 06 00: the 0x05 and the
// 0x00 travel escaped, the 0x06 does not.
inline constexpr std::uint8_t EscapedRequestNodeA[] = {
    0x04, 0x04, 0x41, 0x41, 0x2B, 0x02, 0x05, 0x05, 0x06, 0x05, 0x00, 0x03, 0x42, 0x42};
inline constexpr std::uint8_t EscapedRequestNodeAData[] = {0x05, 0x06, 0x00};

} // namespace Golden
