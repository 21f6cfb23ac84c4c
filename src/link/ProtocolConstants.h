#pragma once
// Values of the programmer protocol that are this system's own choice. The program and
// the programmer simulator both include this header so that they agree on them; nothing
// else is shared between the two sides of the wire.

#include <cstdint>

namespace Protocol {

// Control bytes of the frame.
inline constexpr std::uint8_t EOT = 0x04;
inline constexpr std::uint8_t STX = 0x02;
inline constexpr std::uint8_t ETX = 0x03;
inline constexpr std::uint8_t ESC = 0x05;
inline constexpr std::uint8_t ACK = 0x06;
inline constexpr std::uint8_t NAK = 0x15;

// The wire carries a command code plus this offset so that it never collides with a
// control byte.
inline constexpr std::uint8_t CommandOffset = 0x20;

// The two addresses every programmer accepts and none answers.
inline constexpr char BroadcastAddress = ';';
inline constexpr char BroadcastAddressAlt = ':';

// Reset guard: the two bytes every RESET_BRIX, AUTO_CALIBRATE_PSU and AUTO_CALIBRATE_VPP
// request carries as its whole data. A programmer ignores those requests without them.
// The page-mode pattern is this pair for 264-byte pages and the pair reversed for
// 256-byte pages; the keypad unlock marker is its first byte.
inline constexpr std::uint8_t ResetGuard0 = 0xA5;
inline constexpr std::uint8_t ResetGuard1 = 0x5A;
// The forced reset shares the first guard byte and differs in the second, so that a
// programmer can tell the two apart.
inline constexpr std::uint8_t ForceResetGuard1 = 0x69;

// ASCII-mode guard: the one data byte of COMMS_PASSTHROUGH_INIT that tells the programmer
// the switch to its text protocol is meant.
inline constexpr std::uint8_t AsciiModeGuard = 0xC3;

// Node n is sent as '0'+n (0..9) or 'A'+(n-10) (10..31).
constexpr char nodeAddress(int node)
{
    return node < 10 ? char('0' + node) : char('A' + (node - 10));
}

constexpr bool isBroadcast(char address)
{
    return address == BroadcastAddress || address == BroadcastAddressAlt;
}

} // namespace Protocol

namespace Protocol {

// Script scramble byte: every character of a stored script (.VSF) is combined with it by
// exclusive or. It lies below 0x20 so that no printable character turns into CR, LF or a
// tab when scrambled, and a stored script therefore reads as one unbroken text.
inline constexpr std::uint8_t ScriptScrambleByte = 0x1B;

} // namespace Protocol
