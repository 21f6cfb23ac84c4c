#pragma once
// The integers a script line spells, read the same way by every command and file source.

#include <QString>

#include <cstdint>
#include <optional>

// Script integers as the class library reads them: leading blanks, an optional sign, then
// decimal digits, or hexadecimal digits after "$", "x" or "0x" (either case); nothing after
// the digits. Hexadecimal may spell every bit of the width (it wraps into the negatives).
namespace ScriptNumber {
std::optional<std::int32_t> toInt32(const QString &text);
std::optional<std::int64_t> toInt64(const QString &text);
inline std::int32_t toInt32Def(const QString &text, std::int32_t def) { return toInt32(text).value_or(def); }
inline std::int64_t toInt64Def(const QString &text, std::int64_t def) { return toInt64(text).value_or(def); }
} // namespace ScriptNumber

// Hexadecimal ("0x", "0X", "$") or decimal text as a 64-bit integer; -1 when it is none.
std::int64_t HexStringToInt(const QString &text);
