#pragma once
// Lines of coloured text with no widget: what the Z-Wave QR decoder and the production
// control file check write, so that tests read them line by line and a dialog shows them in
// a rich-text view (dialogs/RichLinesView.h).
//
// A plain line is regular black; AddColorBoldEntry writes a bold line in a colour, appended
// or inserted before a given line. A line may also be made of several segments.

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

struct RichSegment
{
    QString text;
    QColor colour = QColor(0, 0, 0);
    bool bold = false;

    bool operator==(const RichSegment &) const = default;
};

struct RichLine
{
    QList<RichSegment> segments;

    QString text() const;
    bool operator==(const RichLine &) const = default;
};

// The class library's named colours that the previews use, and orange.
namespace RichColour {
inline const QColor Black(0, 0, 0);
inline const QColor Red(255, 0, 0);
inline const QColor Blue(0, 0, 255);
inline const QColor Green(0, 128, 0);
inline const QColor Navy(0, 0, 128);
inline const QColor Maroon(128, 0, 0);
inline const QColor Purple(128, 0, 128);
inline const QColor Teal(0, 128, 128);
inline const QColor Orange(255, 165, 0);
} // namespace RichColour

class RichLines
{
public:
    void clear() { m_lines.clear(); }
    // A plain line; a text holding line feeds gives a line for each part, as a rich edit
    // shows it.
    void add(const QString &text);
    // A bold line in the colour (one for each part of a text with line feeds): appended with
    // index -1 (or an index past the end), otherwise inserted before the line with that index.
    void AddColorBoldEntry(const QColor &colour, const QString &text, int index = -1);
    void addSegments(const QList<RichSegment> &segments);

    int count() const { return int(m_lines.size()); }
    const RichLine &at(int index) const { return m_lines.at(index); }
    const QList<RichLine> &lines() const { return m_lines; }
    QStringList texts() const;

private:
    QList<RichLine> m_lines;
};
