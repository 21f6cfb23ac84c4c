#pragma once
// A QTextDocument as RTF, the way the rich-edit control saves it: a font and a colour
// table, one paragraph per block with its alignment, and each run of text with its font,
// size, bold, italic, underline, strike-through, colour and highlight. Characters outside
// ASCII are written as \'hh in Windows-1252 or as \uN with '?' for readers without
// Unicode. RtfReader reads everything it writes back to the same text and formats.

#include <QByteArray>

class QTextDocument;

class RtfWriter
{
public:
    static QByteArray write(const QTextDocument &document);
};
