/*
 * Picks the numbered parameter sections out of an ini file and returns their names as the file
 * spells them.
 */
#include "formats/NvrParameterFile.h"

#include "platform/IniFile.h"

#include <QRegularExpression>

#include <map>

QStringList NvrParameterFile::parameterSections(const IniFile &nef)
{
    const int count = nef.ReadInteger(QStringLiteral("NVR"), QStringLiteral("Count"), DefaultCount);
    static const QRegularExpression paramSection(QStringLiteral("^NVR Param (\\d+)$"),
                                                 QRegularExpression::CaseInsensitiveOption);
    // A section is found by the name its number gives: "NVR Param 01" is not parameter 1.
    std::map<int, QString> sections;
    for (const QString &section : nef.ReadSections()) {
        const QRegularExpressionMatch m = paramSection.match(section);
        bool ok = false;
        // A number too large for int makes toInt fail, so that section is skipped.
        const int j = m.hasMatch() ? m.captured(1).toInt(&ok) : -1;
        if (ok && j < count && !sections.count(j)
            && section.compare(QStringLiteral("NVR Param ") + QString::number(j), Qt::CaseInsensitive) == 0)
            sections.emplace(j, section);
    }
    QStringList out;
    // The map's int keys give the order: 10 follows 9, where sorting by name would put it after 1.
    for (const auto &entry : sections)
        out << entry.second;
    return out;
}
