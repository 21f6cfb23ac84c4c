/*
 * Cuts fields and line breaks out of script text by searching in place, without splitting the text
 * into a list.
 */
#include "script/EngineText.h"

namespace EngineText {

QString field(const QString &text, int n, QChar separator)
{
    if (n < 1)
        return QString();
    int start = 0;
    // Steps past n - 1 separators. For "a;;c", field 2 starts at index 2, on the second separator,
    // and is empty; field 3 starts at 3 and is "c".
    for (int i = 1; i < n; ++i) {
        const int next = text.indexOf(separator, start);
        if (next < 0)
            return QString();
        start = next + 1;
    }
    const int end = text.indexOf(separator, start);
    return end < 0 ? text.mid(start) : text.mid(start, end - start);
}

QString expandLineBreaks(const QString &text)
{
    QString out = text;
    out.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    return out;
}

} // namespace EngineText
