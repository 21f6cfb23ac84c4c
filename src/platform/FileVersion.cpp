/*
 * Turns four-part version numbers into display text and a build number, taking them from the
 * build's own macro or from a sidecar file. Both tuv functions go through of(), which picks the
 * source, and sidecar text must pass parse(). A missing or malformed version travels as an empty
 * optional until text() words it or the build number becomes 0.
 */
#include "platform/FileVersion.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#ifndef CORVANE_VERSION
#define CORVANE_VERSION "0.0.0.0"
#endif

namespace FileVersion {

std::optional<Info> parse(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("^\\s*(\\d{1,5})\\.(\\d{1,5})\\.(\\d{1,5})\\.(\\d{1,5})(?:\\s+(beta))?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    int parts[4];
    for (int i = 0; i < 4; ++i) {
        parts[i] = m.captured(i + 1).toInt();
        // Five digits cannot overflow toInt() but can exceed 16 bits: 65535 passes, 70000 rejects
        // the whole text.
        if (parts[i] > 0xFFFF)
            return std::nullopt;
    }
    return Info{parts[0], parts[1], parts[2], parts[3], m.hasCaptured(5)};
}

Info program()
{
    const QStringList parts = QStringLiteral(CORVANE_VERSION).split(QLatin1Char('.'));
    // Parts absent from the macro count as 0, so "3.10" gives 3, 10, 0, 0.
    auto part = [&](int i) { return i < parts.size() ? parts.at(i).toInt() : 0; };
#ifdef CORVANE_PRERELEASE
    const bool beta = true;
#else
    const bool beta = false;
#endif
    return Info{part(0), part(1), part(2), part(3), beta};
}

std::optional<Info> of(const QString &file)
{
    if (file.isEmpty())
        return std::nullopt;
    const QString running = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    // Canonical paths resolve links and relative parts, so another spelling of the running
    // program's path still matches.
    if (!running.isEmpty() && QFileInfo(file).canonicalFilePath() == QFileInfo(running).canonicalFilePath())
        return program();
    QFile sidecar(file + QStringLiteral(".version"));
    if (!sidecar.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A version is one short line; a larger file is not one.
    return parse(QString::fromUtf8(sidecar.read(256)).section(QLatin1Char('\n'), 0, 0));
}

QString text(const std::optional<Info> &info)
{
    if (!info)
        return QStringLiteral("Unable to determine version");
    const QString beta = info->beta ? QStringLiteral("beta ") : QString();
    if (info->release > 0)
        return QStringLiteral("Version %1.%2 (%3Build %4.%5)")
            .arg(info->major).arg(info->minor).arg(beta).arg(info->release).arg(info->build);
    return QStringLiteral("Version %1.%2 (%3Build %4)").arg(info->major).arg(info->minor).arg(beta).arg(info->build);
}

QString programVersionText()
{
    return text(program());
}

} // namespace FileVersion

QString tuvGetVersion(const QString &file)
{
    return FileVersion::text(FileVersion::of(file));
}

quint16 tuvGetBuildNumber(const QString &file)
{
    const auto info = FileVersion::of(file);
    // A sidecar's build fits the cast because parse() caps it at 65535; a real build 0 looks the
    // same as no version.
    return info ? quint16(info->build) : 0;
}

bool IsProcessElevated()
{
    return true;
}
