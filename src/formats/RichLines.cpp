/*
 * Stores coloured text as lines of segments and reads it back as plain strings. add and
 * AddColorBoldEntry split at line feeds first; addSegments keeps its segments together on one
 * line.
 */
#include "formats/RichLines.h"

QString RichLine::text() const
{
    QString result;
    for (const RichSegment &segment : segments)
        result += segment.text;
    return result;
}

void RichLines::add(const QString &text)
{
    for (const QString &part : text.split(QLatin1Char('\n')))
        m_lines.append(RichLine{{RichSegment{part}}});
}

void RichLines::AddColorBoldEntry(const QColor &colour, const QString &text, int index)
{
    for (const QString &part : text.split(QLatin1Char('\n'))) {
        const RichLine line{{RichSegment{part, colour, true}}};
        if (index < 0 || index >= count()) {
            m_lines.append(line);
        } else {
            m_lines.insert(index, line);
            // Moving the index on keeps the parts in order: two parts inserted at 0 land at 0 and
            // 1, not reversed.
            ++index;
        }
    }
}

void RichLines::addSegments(const QList<RichSegment> &segments)
{
    m_lines.append(RichLine{segments});
}

QStringList RichLines::texts() const
{
    QStringList result;
    result.reserve(m_lines.size());
    for (const RichLine &line : m_lines)
        result.append(line.text());
    return result;
}
