#pragma once
// How the lines of the memory commands (write, read, verify) are read: words between single
// blanks, '|' fields, the '@' and '#' texts, and the start and length words that may name a
// field of the unit's record. One parser for all of them, so that they cannot drift apart.
//
// Every comparison inside a line is exact: the mixed-case markers ("NoVerify", "Append",
// "CalculateCRC16") are met only in a line passed as written, not in an upper-cased one.

#include "formats/ScriptNumber.h"

#include <QString>

#include <cstdint>

class RecordOps;

// Failure texts that the memory command lines share.
namespace MemoryText {
inline const QString NoStart = QStringLiteral("No Start Location has been passed.");
inline const QString InvalidStart = QStringLiteral("Invalid Start location has been passed.");
inline const QString InvalidLength = QStringLiteral("Invalid Data Length has been passed.");
inline const QString SetAddressFailed = QStringLiteral("Failed to Set Address Pointer!");
} // namespace MemoryText

class MemoryLine
{
public:
    explicit MemoryLine(const QString &line) : m_line(line) {}

    const QString &text() const { return m_line; }

    // Word n (from 1) between single blanks, trimmed: 1 the keyword, 2 the start, 3 the
    // length, 4 the source or destination. A second blank shifts the numbering.
    QString word(int n) const;
    // What follows word n and its blank, up to the first '|', trimmed.
    QString afterWord(int n) const;
    // '|' field n of the whole line, trimmed.
    QString bar(int n) const;
    // The text after the first '@' (or '#') up to the next one, cut at its first '|'.
    QString atText() const { return markedText(QLatin1Char('@')); }
    QString hashText() const { return markedText(QLatin1Char('#')); }

    // Field 2 in single quotes (a quote inside doubled), or empty.
    QString statusText() const;
    // The unquoted field 2.
    QString rawStatusText() const { return bar(2); }
    // Field 4 with each "\n" made a line break and one line break appended, or empty.
    QString errorText() const;
    // Field 6 is the word "Append".
    bool append() const { return bar(6) == QLatin1String("Append"); }

    // Reads the start or length word: a script integer of minimum or more, or a TABLE.FIELD
    // of the unit's record holding one (any other word, a number below minimum included).
    // False with emptyText, invalidText or the record's message.
    static bool readPosition(RecordOps &records, int channel, const QString &word, const QString &emptyText,
                             const QString &invalidText, std::int32_t &value, QString &message,
                             std::int32_t minimum = -1);

private:
    QString markedText(QChar mark) const;

    QString m_line;
};
