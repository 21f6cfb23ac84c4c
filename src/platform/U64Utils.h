#pragma once
// Unsigned 64-bit parsing of serial numbers and addresses that do not fit a signed value.

#include "platform/UtilsVCL.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

// Decimal, or hexadecimal after "$" or "0x"; leading blanks and a "+" are allowed, nothing
// after the digits. Raises EConvertError "'<text>' is not a valid UInt64 value", also
// for a value above 64 bits.
std::uint64_t StrToUInt64(const QByteArray &text);
std::uint64_t StrToUInt64Def(const QString &text, std::uint64_t Default);
