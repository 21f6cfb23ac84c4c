#pragma once
// Text files that the Windows program wrote in its 8-bit code page (reports) are written
// in Windows-1252 here, byte for byte as that program would have written them.

#include <QByteArray>
#include <QStringView>

// One byte a character; a character the code page cannot show becomes "?".
QByteArray toWindows1252(QStringView text);
