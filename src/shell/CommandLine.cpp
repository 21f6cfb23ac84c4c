#include "shell/CommandLine.h"

#include <QDir>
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

} // namespace CommandLine
