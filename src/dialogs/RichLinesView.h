#pragma once
// Shows the coloured lines of the QR decoder and the production control file check in a
// rich-text view.

class QTextEdit;
class RichLines;

// Replaces the view's text with the lines: coloured ones through AddColorBoldEntry, plain
// and segmented ones in their formats. What is typed next is plain black.
void ShowRichLines(QTextEdit *view, const RichLines &lines);
