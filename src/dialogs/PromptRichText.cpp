/*
 * Fills a text document with a prompt's text, either as plain paragraphs or through the RTF
 * reader. Both the plain path and the fallback for unreadable RTF end in addPlainText, which
 * replaces whatever the document held. The formats come from one fixed table of text styles,
 * addressed by position.
 */
#include "dialogs/PromptRichText.h"

#include "platform/CodePage.h"
#include "platform/RtfReader.h"

#include <QFont>
#include <QTextCursor>
#include <QTextDocument>

namespace {

void addPlainText(QTextDocument &document, const QString &text)
{
    document.clear();
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    const QTextCharFormat style = PromptRichText::textFormat(0);
    const QTextBlockFormat paragraph = PromptRichText::paragraphFormat(0);
    QString lines = text;
    // Pairs go first: replacing a lone CR before them would turn one CR LF into two line ends.
    // "a\r\nb\rc" gives three paragraphs, and a text ending in a line end gives an empty last one.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    bool first = true;
    for (const QString &line : lines.split(QLatin1Char('\n'))) {
        // A cleared document still holds one empty block. The first line reuses it, since
        // inserting a block there would leave a blank paragraph on top.
        if (first)
            cursor.setBlockFormat(paragraph);
        else
            cursor.insertBlock(paragraph, style);
        // Gives the block itself the style, so an empty line is as high as one with text.
        cursor.setBlockCharFormat(style);
        cursor.insertText(line, style);
        first = false;
    }
    cursor.endEditBlock();
}

} // namespace

const std::array<PromptRichText::TextStyle, 6> &PromptRichText::textStyles()
{
    // The position in this table is the style number textFormat() takes, so reordering the rows
    // changes the look of existing callers.
    static const std::array<TextStyle, 6> styles{{
        {"Normal text", "Tahoma", 16, false, false, false, QColor(), false},
        {"Heading", "Arial", 10, true, false, false, QColor(0, 0, 255), false},
        {"Subheading", "Arial", 10, true, false, false, QColor(0, 0, 128), false},
        {"Keywords", "Arial", 10, false, true, false, QColor(128, 0, 0), false},
        {"Jump 1", "Arial", 10, false, false, true, QColor(0, 128, 0), true},
        {"Jump 2", "Arial", 10, false, false, true, QColor(0, 128, 0), true},
    }};
    return styles;
}

QTextCharFormat PromptRichText::textFormat(int style)
{
    // The sign is tested before the cast, because -1 as size_t would be a huge number. Both -1 and
    // 6 fall back to style 0.
    const TextStyle &s = textStyles().at(style >= 0 && size_t(style) < textStyles().size() ? size_t(style) : 0);
    QTextCharFormat format;
    format.setFontFamilies(QStringList{QLatin1String(s.family)});
    format.setFontPointSize(s.pointSize);
    format.setFontWeight(s.bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(s.italic);
    format.setFontUnderline(s.underline);
    // Without a foreground the text follows the view's palette, which is what an invalid colour
    // asks for.
    if (s.colour.isValid())
        format.setForeground(s.colour);
    format.setAnchor(s.jump);
    return format;
}

QTextBlockFormat PromptRichText::paragraphFormat(int style)
{
    QTextBlockFormat format;
    format.setAlignment(style == 1 ? Qt::AlignHCenter : Qt::AlignLeft);
    return format;
}

QString PromptRichText::load(QTextDocument &document, const QString &text, bool isRTF)
{
    document.setDefaultFont(textFormat(0).font());
    if (!isRTF) {
        addPlainText(document, text);
        return QString();
    }
    // The file's bytes again (it was read as the station's 8-bit text); the reader decodes
    // them by their own code page.
    const RtfReader::Result read = RtfReader::read(CodePage::encodeWindows1252(text), document);
    if (read.ok())
        return QString();
    // Clears anything the failed read left behind. The error is returned in both cases, even when
    // the given text is shown unchanged.
    addPlainText(document, read.status == RtfReader::Status::NotRtf ? text : read.error);
    return read.error;
}
