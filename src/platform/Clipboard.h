#pragma once
// The system clipboard, for the few places that hand the operator a text to paste.

#include <QString>

namespace Clipboard {

// Puts the text on the clipboard; nothing happens in a program without a GUI application.
void setText(const QString &text);

} // namespace Clipboard
