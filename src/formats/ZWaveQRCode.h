#pragma once
// Z-Wave node provisioning QR strings: the decoder that explains a string line by line and
// checks it, and the conversion between hexadecimal text and the format's groups of five
// decimal digits (one group per 16-bit word).
//
// A QR string, positions from 1: lead-in 1-2 ("90"), version 3-4, checksum 5-9 (the first
// 16 bits of the SHA-1 digest of position 10 onward), requested keys 10-12, DSK 13-52
// (eight groups), then TLV blocks of type (2), length (2) and data (length digits).

#include "formats/RichLines.h"

#include <QString>
#include <QStringList>

// Clears view and writes the explanation of qr into it; typeText gets the kind of QR code
// when the string gets that far. True when the string is valid (an empty one is).
bool DecodeQRCode(RichLines &view, const QString &qr, QString &typeText);

// Each big-endian 16-bit word of the hexadecimal text as five decimal digits; an odd last
// byte is the high half of a word. Raises EConvertError for a pair that is not hexadecimal
// and for more than 256 bytes.
QString Encode16BitsTo5Decimals(const QString &hex);
// Each group of five decimal digits as at least four upper-case hexadecimal digits; a
// group that is not a number gives "FFFFFFFF", a last group of one digit is left out.
QString Decode16BitsTo5Decimals(const QString &digits);

// What the decoder and the production control file preview share.
namespace ZWaveQR {

inline constexpr int MaxEncodedBytes = 256;
// The most of a string (from its blocks, or from position 10 for the checksum) that is read.
inline constexpr int MaxTailLength = 1000;

// The checksum of a whole string: five decimal digits of the digest of position 10 onward
// (at most MaxTailLength characters, hashed as Windows-1252).
QString checksum(const QString &qr);
// The check digits of any text: the first 16 bits of the SHA-1 digest of its Windows-1252
// bytes as five decimal digits.
QString checkDigits(const QString &text);
// The DSK digits in groups of five, "-" between them.
QString groupedDsk(const QString &dsk);
// A field as a decimal number (an optional sign and digits); -1 when it is not one.
int fieldNumber(QStringView text);
// "0x" and at least four upper-case hexadecimal digits; a negative number as 32 bits.
QString wordHex(int value);
// Group n (from 1) of five digits of block data, as wordHex shows it.
QString groupHex(const QString &data, int n);
// The name shown behind a block type: "(ProductType, Elective)", ..., "(NA)".
QString blockTypeName(int type);
// The names of the five-digit groups a block type's data holds: device and installer icon
// type for type 0, manufacturer, product type, product id and version for type 2.
QStringList blockGroupNames(int type);
// "00 - Version 0 - ...", "01 - Version 1 - ..."; empty for any other version.
QString versionDescription(const QString &version);
// The rule between the sections of an explanation.
QString rule();

} // namespace ZWaveQR
