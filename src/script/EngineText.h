#pragma once
// Field access for script lines, as every engine operation cuts its parameters: the n-th
// field (from 1) between single separators; two separators in a row give an empty field,
// a missing field the empty text. Nothing is trimmed.

#include <QString>

namespace EngineText {

QString field(const QString &text, int n, QChar separator);

// "\n" written as two characters in scripts and configurations becomes a line break.
QString expandLineBreaks(const QString &text);

} // namespace EngineText
