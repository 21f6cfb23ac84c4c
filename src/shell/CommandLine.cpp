#include "shell/CommandLine.h"

#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace CommandLine {

QString configurationArgument(const QStringList &arguments)
{
    if (arguments.isEmpty() || arguments.first().isEmpty())
        return {};
    const QFileInfo info(QDir::current(), arguments.first());
    return info.isFile() ? info.absoluteFilePath() : QString();
}

QString missingConfigurationArgument(const QStringList &arguments)
{
    if (arguments.isEmpty() || !arguments.first().endsWith(QLatin1String(".KFG"), Qt::CaseInsensitive))
        return {};
    const QFileInfo info(QDir::current(), arguments.first());
    return info.isFile() ? QString() : info.absoluteFilePath();
}

QString refusedConfiguration(const QStringList &arguments)
{
    const QString path = configurationArgument(arguments);
    if (path.isEmpty())
        return {};
    const QString refused = arguments.first() + QStringLiteral(" is not a station configuration: ");
    if (!path.endsWith(QLatin1String(".KFG"), Qt::CaseInsensitive))
        return refused + QStringLiteral("its name does not end in .KFG");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refused + file.errorString();
    const IniFile::Verdict verdict = IniFile::examine(file.readAll());
    if (!verdict.unreadable.isEmpty())
        return refused + verdict.unreadable;
    if (IniFile(path).ReadSections().isEmpty())
        return refused + QStringLiteral("it holds no [section]");
    return {};
}

} // namespace CommandLine
