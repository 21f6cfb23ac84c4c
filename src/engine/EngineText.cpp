/*
 * Works on a copy, so the caller's text keeps its two-character marks.
 */
#include "engine/EngineText.h"

namespace EngineText {

QString expandLineBreaks(const QString &text)
{
    QString out = text;
    out.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    return out;
}

} // namespace EngineText
