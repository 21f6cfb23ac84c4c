#include "shell/CommandLine.h"

#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CommandLine {

namespace {

bool namesConfiguration(const QString &argument)
{
    return argument.endsWith(QLatin1String(".KFG"), Qt::CaseInsensitive);
}

// What a name that leads to no regular file leads to, as an operator reads it.
QString notAFile(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("it is a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("it is a named pipe, not a file");
    if (S_ISSOCK(mode))
        return QStringLiteral("it is a socket, not a file");
    return QStringLiteral("it is a device, not a file");
}

// Why the name leads to no file that can be read, or empty.
QString unreadable(const QByteArray &name, const struct stat &st, int cause)
{
    if (cause == 0)
        return S_ISREG(st.st_mode) ? QString() : notAFile(st.st_mode);
    struct stat link {};
    if (cause == ENOENT && ::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode))
        return QStringLiteral("it is a link to %1, which leads to no file").arg(QFile::symLinkTarget(QFile::decodeName(name)));
    if (cause == ENOENT)
        return QStringLiteral("there is no such file");
    return QString::fromLocal8Bit(std::strerror(cause));
}

// Opens the configuration at path for reading, or says why it cannot be read. Only a regular
// file is opened (opening a pipe would wait for its writer, a device may act on it), and it
// is judged again by what was opened, so that nothing put at the name meanwhile is read.
int openConfiguration(const QString &path, QString &why)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    why = unreadable(name, st, ::stat(name.constData(), &st) == 0 ? 0 : errno);
    if (!why.isEmpty())
        return -1;
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    why = unreadable(name, st, fd < 0 ? errno : ::fstat(fd, &st) == 0 ? 0 : errno);
    if (why.isEmpty())
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

} // namespace

QString configurationArgument(const QStringList &arguments)
{
    if (arguments.isEmpty() || arguments.first().isEmpty())
        return {};
    const QFileInfo info(QDir::current(), arguments.first());
    return info.isFile() ? info.absoluteFilePath() : QString();
}

QString missingConfigurationArgument(const QStringList &arguments)
{
    if (arguments.isEmpty() || !namesConfiguration(arguments.first()))
        return {};
    const QFileInfo info(QDir::current(), arguments.first());
    return info.isFile() ? QString() : info.absoluteFilePath();
}

QString refusedConfiguration(const QStringList &arguments)
{
    if (arguments.isEmpty() || arguments.first().isEmpty())
        return {};
    const QString &argument = arguments.first();
    const QString path = QFileInfo(QDir::current(), argument).absoluteFilePath();
    if (!namesConfiguration(argument)) {
        // Any other name that is no file is passed over, as the station always did.
        if (!QFileInfo(path).isFile())
            return {};
        return argument + QStringLiteral(" is not a station configuration: its name does not end in .KFG");
    }
    QString why;
    const int fd = openConfiguration(path, why);
    if (fd < 0)
        return argument + QStringLiteral(" cannot be read: ") + why;
    QFile file;
    file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    const QString refused = argument + QStringLiteral(" is not a station configuration: ");
    const IniFile::Verdict verdict = IniFile::examine(file.readAll());
    if (!verdict.unreadable.isEmpty())
        return refused + verdict.unreadable;
    if (IniFile(path).ReadSections().isEmpty())
        return refused + QStringLiteral("it holds no [section]");
    return {};
}

} // namespace CommandLine
