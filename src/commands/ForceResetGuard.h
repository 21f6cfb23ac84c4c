#pragma once
// The second guard byte of the forced reset. The forced reset shares the first guard byte
// with the plain reset (link/ProtocolConstants.h) and differs in the second, so that a
// programmer can tell the two apart. This system's own value; the program and the
// simulator both include this header.

#include <cstdint>

namespace Protocol {

inline constexpr std::uint8_t ForceResetGuard1 = 0x69;

} // namespace Protocol
