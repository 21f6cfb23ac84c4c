#pragma once
// How a font looks on this machine, as a user sees it, whatever faces are installed.

#include <QChar>
#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QString>

namespace fontlook {

// Empty when every letter of the font is as wide as the next (a narrow and a wide letter, a
// digit, a blank, a stop and a colon advance alike, so that columns of a plain report line
// up); else the face and the advances, for the test's message. Measured on the face the font
// resolves to here, not read from its fixed-pitch flag: some monospaced faces (Noto Sans Mono)
// carry a few wide glyphs and are not reported fixed-pitch although their letters line up.
inline QString unequalAdvances(const QFont &font)
{
    const QFontMetricsF metrics(font);
    const QString letters = QStringLiteral("iWm0 .:");
    const qreal first = metrics.horizontalAdvance(letters.at(0));
    bool equal = first > 0;
    QString advances;
    for (const QChar c : letters) {
        const qreal advance = metrics.horizontalAdvance(c);
        equal = equal && qFuzzyCompare(advance, first);
        advances += QStringLiteral(" '%1' %2").arg(c).arg(advance);
    }
    return equal ? QString() : QFontInfo(font).family() + QLatin1Char(':') + advances;
}

} // namespace fontlook
