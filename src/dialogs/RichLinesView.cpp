/*
 * Fills a text view from a list of lines, opening one entry for each line and giving each segment
 * its own weight and colour.
 */
#include "dialogs/RichLinesView.h"

#include "dialogs/UtilsVCLWidgets.h"
#include "formats/RichLines.h"

#include <QTextEdit>

namespace {

QTextCharFormat formatOf(const RichSegment &segment)
{
    QTextCharFormat format;
    format.setFontWeight(segment.bold ? QFont::Bold : QFont::Normal);
    format.setForeground(segment.colour);
    return format;
}

} // namespace

void ShowRichLines(QTextEdit *view, const RichLines &lines)
{
    view->clear();
    for (const RichLine &line : lines.lines()) {
        // first() is safe to read only after the size test; a line without segments goes on to
        // NewEntryCursor.
        if (line.segments.size() == 1 && line.segments.first().bold) {
            AddColorBoldEntry(view, line.segments.first().colour, line.segments.first().text, -1);
            continue;
        }
        QTextCursor cursor = NewEntryCursor(view, -1);
        for (const RichSegment &segment : line.segments)
            cursor.insertText(segment.text, formatOf(segment));
    }
    view->setCurrentCharFormat(formatOf(RichSegment{}));
}
