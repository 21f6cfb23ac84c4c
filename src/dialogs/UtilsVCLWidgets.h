#pragma once
// The widget half of the text helpers: rich-text entries of the report and information
// views, a control's own style, and placing a window.

#include <QColor>
#include <QString>
#include <QTextCursor>

class QAbstractItemView;
class QLineEdit;
class QTextEdit;
class QWidget;

void AddBoldEntry(QTextEdit *control, const QString &Text);
void AddColorBoldEntry(QTextEdit *control, const QColor &Color, const QString &Text, int Index);
// A cursor at the start of a new, empty line: appended with Index -1 (or one past the end),
// otherwise inserted before line Index. The first line of a cleared control takes its one
// empty block, and an empty first line still counts as a line.
QTextCursor NewEntryCursor(QTextEdit *control, int Index);
// Gives a control the application's own style back.
void DisableControlTheme(QWidget *control);
// Moves a shown window, frame included, to the middle of its screen's free area (the
// "centred on the screen" of the station's dialogs, not over the window that opened them).
void centreOnScreen(QWidget *window);
// Ends the in-place edit of the view's current cell as Return would: the editor's text is
// committed through the view's delegate and the editor closed. Nothing without an editor.
void commitOpenEditor(QAbstractItemView *view);
// Lets an edit hold at most count characters, whatever is typed or pasted, cut at a
// character's edge: QLineEdit's own maximum counts UTF-16 units and would keep half of an
// emoji, a text no store takes.
void limitCharacters(QLineEdit *edit, qsizetype count);
