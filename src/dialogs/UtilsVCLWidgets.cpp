#include "dialogs/UtilsVCLWidgets.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QWidget>

void AddBoldEntry(QTextEdit *control, const QString &Text)
{
    AddColorBoldEntry(control, control->textColor(), Text, -1);
}

namespace {

// Marks the first block once a line is written into it: a document that holds one empty line
// looks just like a cleared one.
constexpr int kWrittenLine = 1;

} // namespace

QTextCursor NewEntryCursor(QTextEdit *control, int Index)
{
    QTextDocument *document = control->document();
    QTextCursor cursor(document);
    QTextBlock first = document->firstBlock();
    if (document->isEmpty() && first.userState() != kWrittenLine) {
        first.setUserState(kWrittenLine);
    } else if (Index < 0 || Index >= document->blockCount()) {
        cursor.movePosition(QTextCursor::End);
        cursor.insertBlock();
    } else {
        cursor.setPosition(document->findBlockByNumber(Index).position());
        cursor.insertBlock();
        cursor.movePosition(QTextCursor::PreviousBlock);
    }
    return cursor;
}

void AddColorBoldEntry(QTextEdit *control, const QColor &Color, const QString &Text, int Index)
{
    QTextCharFormat format;
    format.setFontWeight(QFont::Bold);
    format.setForeground(Color);
    NewEntryCursor(control, Index).insertText(Text, format);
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
