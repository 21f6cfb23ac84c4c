#include "dialogs/UtilsVCLWidgets.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QWidget>

void AddBoldEntry(QTextEdit *control, const QString &Text)
{
    AddColorBoldEntry(control, control->textColor(), Text, -1);
}

void AddColorBoldEntry(QTextEdit *control, const QColor &Color, const QString &Text, int Index)
{
    QTextDocument *document = control->document();
    QTextCharFormat format;
    format.setFontWeight(QFont::Bold);
    format.setForeground(Color);
    QTextCursor cursor(document);
    const bool empty = document->isEmpty();
    if (empty) {
        // The first line goes into the document's one empty block.
    } else if (Index < 0 || Index >= document->blockCount()) {
        cursor.movePosition(QTextCursor::End);
        cursor.insertBlock();
    } else {
        cursor.setPosition(document->findBlockByNumber(Index).position());
        cursor.insertBlock();
        cursor.movePosition(QTextCursor::PreviousBlock);
    }
    cursor.insertText(Text, format);
    // What is typed next is plain black again.
    QTextCharFormat plain;
    plain.setFontWeight(QFont::Normal);
    plain.setForeground(QColor(Qt::black));
    control->setCurrentCharFormat(plain);
}

void DisableControlTheme(QWidget *control)
{
    if (control)
        control->setStyle(nullptr);
}
