/*
 * Writes a QTextDocument as RTF made of ASCII characters only. The body is built first, because
 * walking the text fragments is what fills the font and colour lists; the header with both tables
 * is put in front of it afterwards. lookOf() flattens each fragment's format into a Look, and
 * appendEscaped() encodes both the text and the font names. Every run sits in a group of its own,
 * so its formatting ends with it and nothing has to be switched off.
 */
#include "platform/RtfWriter.h"

#include "platform/CodePage.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <cmath>
#include <optional>

namespace {

// What a run shows, with the document's default font filling in what the run leaves open.
struct Look
{
    QString family;
    int halfPoints = 24;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    std::optional<QColor> foreground;
    std::optional<QColor> background;
};

// No value means that the run sets no colour, and then no colour word is written. An explicit
// NoBrush counts the same.
std::optional<QColor> brushColor(const QTextCharFormat &f, QTextFormat::Property property)
{
    if (!f.hasProperty(property))
        return std::nullopt;
    const QBrush brush = f.brushProperty(property);
    if (brush.style() == Qt::NoBrush)
        return std::nullopt;
    return brush.color();
}

Look lookOf(const QTextCharFormat &f, const QFont &defaultFont)
{
    // What the run sets itself wins, and the default font supplies the rest.
    const QFont font = f.font().resolve(defaultFont);
    Look l;
    l.family = font.family();
    double points = font.pointSizeF();
    // The point size is not positive when the font was sized in pixels. 0.75 points per pixel is
    // the ratio at 96 dpi, so 16 pixels become 12 points and \fs24.
    if (points <= 0)
        points = font.pixelSize() > 0 ? font.pixelSize() * 0.75 : 12.0;
    // At least 1, because RtfReader takes \fs0 as 12 points.
    l.halfPoints = std::max(1, int(std::lround(points * 2)));
    l.bold = font.bold();
    l.italic = font.italic();
    // Wavy, dotted and other styles count as underlined too; the style itself is not kept.
    l.underline = font.underline() || f.underlineStyle() != QTextCharFormat::NoUnderline;
    l.strike = font.strikeOut();
    l.foreground = brushColor(f, QTextFormat::ForegroundBrush);
    l.background = brushColor(f, QTextFormat::BackgroundBrush);
    return l;
}

// Text with RTF's three special characters escaped and everything outside printable
// ASCII as \'hh (Windows-1252) or \uN? (with a '?' for readers that skip it).
void appendEscaped(QByteArray &out, QStringView text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\t') {
            // The space ends the control word and is swallowed by the reader. Without it a
            // following letter would become part of the word.
            out += "\\tab ";
        } else if (u == QChar::LineSeparator) {
            out += "\\line ";
        } else if (u == QChar::ObjectReplacementCharacter) {
            continue; // a picture or object: the text has no place for it
        } else if (u >= 0x20 && u < 0x7F) {
            out += char(u);
        } else if (char b = 0; u >= 0x20 && CodePage::toWindows1252(c, b)) {
            out += "\\'";
            // The cast to uchar matters: where char is signed, a byte such as 0xE9 would otherwise
            // be formatted as a negative number.
            out += QByteArray::number(uchar(b), 16).rightJustified(2, '0');
        } else {
            out += "\\u";
            out += QByteArray::number(int(qint16(u)));
            out += '?';
        }
    }
}

// Without a horizontal flag the paragraph is written as left-aligned.
const char *alignmentWord(Qt::Alignment a)
{
    if (a & Qt::AlignHCenter)
        return "\\qc";
    if (a & Qt::AlignJustify)
        return "\\qj";
    if (a & (Qt::AlignRight | Qt::AlignTrailing))
        return "\\qr";
    return "\\ql";
}

} // namespace

QByteArray RtfWriter::write(const QTextDocument &document)
{
    const QFont defaultFont = document.defaultFont();
    // The default family takes index 0, which is the font \deff0 names.
    QStringList fonts{defaultFont.family()};
    QList<QRgb> colors;
    // Returns the number for \cf or \highlight and adds the colour on first use. rgb() carries no
    // transparency, so colours differing only in that share an entry.
    const auto colorIndex = [&colors](const QColor &c) {
        qsizetype i = colors.indexOf(c.rgb());
        if (i < 0) {
            colors.append(c.rgb());
            i = colors.size() - 1;
        }
        return int(i) + 1; // entry 0 is the automatic colour
    };

    QByteArray body;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // \pard clears the previous paragraph's alignment before the new one is set.
        body += "\\pard";
        body += alignmentWord(block.blockFormat().alignment());
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const Look l = lookOf(fragment.charFormat(), defaultFont);
            qsizetype font = fonts.indexOf(l.family);
            if (font < 0) {
                fonts.append(l.family);
                font = fonts.size() - 1;
            }
            body += "{\\f" + QByteArray::number(font) + "\\fs" + QByteArray::number(l.halfPoints);
            if (l.bold)
                body += "\\b";
            if (l.italic)
                body += "\\i";
            if (l.underline)
                body += "\\ul";
            if (l.strike)
                body += "\\strike";
            if (l.foreground)
                body += "\\cf" + QByteArray::number(colorIndex(*l.foreground));
            if (l.background)
                body += "\\highlight" + QByteArray::number(colorIndex(*l.background));
            // Without this space a run starting with '7' after \fs24 would be read as \fs247.
            body += ' ';
            appendEscaped(body, fragment.text());
            body += '}';
        }
        // The last block gets a \par too. RtfReader holds back a final break, so reading the text
        // again adds no empty paragraph.
        body += "\\par\r\n";
    }

    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl";
    for (qsizetype i = 0; i < fonts.size(); ++i) {
        out += "{\\f" + QByteArray::number(i) + "\\fnil\\fcharset0 ";
        // A ';' ends a table entry and has no escape.
        appendEscaped(out, QString(fonts[i]).remove(QLatin1Char(';')));
        out += ";}";
    }
    out += '}';
    if (!colors.isEmpty()) {
        // The lone ';' is entry 0, the automatic colour, so the listed colours start at 1 as
        // colorIndex() counts them.
        out += "{\\colortbl ;";
        for (const QRgb c : colors)
            out += "\\red" + QByteArray::number(qRed(c)) + "\\green" + QByteArray::number(qGreen(c)) + "\\blue"
                   + QByteArray::number(qBlue(c)) + ';';
        out += '}';
    }
    out += "\r\n";
    out += body;
    out += "}\r\n";
    return out;
}
