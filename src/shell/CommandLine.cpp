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

} // namespace CommandLine
