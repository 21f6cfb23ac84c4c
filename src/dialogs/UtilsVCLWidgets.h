#pragma once
// The widget half of the text helpers: rich-text entries of the report and information
// views, and a control's own style.

#include <QColor>
#include <QString>

class QTextEdit;
class QWidget;

void AddBoldEntry(QTextEdit *control, const QString &Text);
void AddColorBoldEntry(QTextEdit *control, const QColor &Color, const QString &Text, int Index);
// Gives a control the application's own style back.
void DisableControlTheme(QWidget *control);
