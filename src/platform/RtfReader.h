#pragma once
// RTF into a QTextDocument, for what word processors, the rich-edit controls and our own
// RtfWriter produce. It stands in for the rich-edit control's RTF reading, so it reads
// what that control shows:
// - groups, the font and colour tables, \par \line \tab \pard \plain, bold, italic,
//   underline, strike-through, \fs \f \cf \highlight, \ql \qc \qr \qj;
// - \'hh in the file's code page (\ansicpgN or the font's \fcharsetN; Windows-1252 by
//   default), \uN with \ucN, and the usual named characters (\emdash, \lquote, ...);
// - hidden text (\v) stays visible, a field shows its result text;
// - \* destinations, pictures, objects, headers and footers, the style sheet and the
//   document information are skipped, and so are unknown control words.
// The text comes from outside (files, scripts): the reader bounds the input size, the
// group depth and the number of paragraphs and runs (each costs the document far more
// memory and time than its few bytes of RTF), never reads past the input and never
// fetches or runs anything. A missing closing brace at the end (a cut-off file) keeps what
// was read.

#include <QByteArrayView>
#include <QString>

class QTextDocument;

class RtfReader
{
public:
    enum class Status { Ok, NotRtf, TooLarge, TooDeep };

    struct Limits
    {
        qsizetype maxBytes = 64 * 1024 * 1024; // pictures make large files of little text
        int maxDepth = 256;
        // Paragraphs and runs of differently formatted text together.
        qsizetype maxRuns = 500000;
    };

    struct Result
    {
        Status status = Status::Ok;
        QString error; // for the operator; empty when the status is Ok
        bool ok() const { return status == Status::Ok; }
    };

    // True when the text starts (after blanks) with "{\rtf".
    static bool isRtf(QByteArrayView text);

    // Replaces the document's content with the text read. On any status but Ok the
    // document is left as it was.
    static Result read(QByteArrayView rtf, QTextDocument &document, const Limits &limits);
    static Result read(QByteArrayView rtf, QTextDocument &document) { return read(rtf, document, Limits()); }
};
