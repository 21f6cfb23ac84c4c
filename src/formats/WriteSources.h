#pragma once
// The sources of the write command: which kind a source keyword is, and the bytes a literal
// source makes of its value. Plain functions of their inputs, no engine state.

#include <QByteArray>
#include <QDate>
#include <QString>

#include <cstdint>

namespace WriteSources {

enum class Kind { Literal, File, PromptFile, Nvr, PromptNvr, Unknown };
Kind kindOf(const QString &source);

// What a literal source makes of its value.
struct Literal
{
    bool ok = true;
    QByteArray image;  // the bytes to write, as many as the length used
    QString recorded;  // the value as the record store and the caption take it
    QString message;   // why not, when !ok
    // ERASE and FILL: every byte of the write buffer, fillLength of them used, is fill; no
    // image is built for them, so a long erase costs no copy of itself.
    int fill = -1;
    std::int32_t fillLength = 0;
};

// The image of a literal source (ERASE to FILL) for its value and the line's length
// (-1 when the line leaves it to the source). today anchors two-digit years of BCDDATE.
Literal encode(const QString &source, const QString &value, std::int32_t givenLength, const QDate &today);

// Packed decimal digits of BCD (with its end mark) and of BCDDATE (without).
QByteArray packBcd(const QString &digits, bool endMark);

// The 16 bytes of a GUID in its in-memory order: the first group and the two 16-bit groups
// least significant byte first, the last eight bytes as written. False for a text that is
// not a GUID in registry form with braces.
bool guidBytes(const QString &text, QByteArray &bytes);

// The date a BCDDATE value names, read in the system's short date and time format (or its
// short date format alone); an invalid date when it is none. A two-digit year falls in the
// hundred years that end fifty years after today.
QDate readShortDate(const QString &text, const QDate &today);

} // namespace WriteSources

