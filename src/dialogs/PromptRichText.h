#pragma once
// The rich text of the message prompt and the manual test prompt, without their windows:
// the style sheet both views share (RVStyle1) and how a prompt's text fills a document,
// plain (one paragraph a line, in text style 0) or an RTF document.

#include <QColor>
#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>

#include <array>

class QTextDocument;

class PromptRichText
{
public:
    struct TextStyle
    {
        const char *name;
        const char *family;
        int pointSize;
        bool bold;
        bool italic;
        bool underline;
        QColor colour; // invalid: the view's text colour
        bool jump; // hypertext
    };
    static const std::array<TextStyle, 6> &textStyles();
    // Text style 0 to 5 (style 0 for any other number); paragraph style 0 "Paragraph
    // Style" or 1 "Centered".
    static QTextCharFormat textFormat(int style);
    static QTextBlockFormat paragraphFormat(int style);

    // Replaces the document's content with the prompt's text. RTF that cannot be read is
    // no reason to keep the operator from answering: a text that is not RTF shows as it
    // is, and one beyond the reader's bounds shows the reader's explanation. Returns the
    // reader's error, empty when the text showed as given.
    static QString load(QTextDocument &document, const QString &text, bool isRTF);
};
