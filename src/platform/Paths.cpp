/*
 * Works out the folders the program uses and turns names written with backslashes or other letter
 * case into paths on a case-sensitive file system. resolveIn does the joining by text alone, and
 * findFile builds on it by searching the disk. isPlainFileName and isInside are checks a caller
 * can make on a name before using it.
 */
#include "platform/Paths.h"

#include "platform/Secrets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace Paths {

QString userDataFolder()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // An unset variable and an empty one both lead to the default under the home folder.
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    const QString folder = QDir::cleanPath(base + QStringLiteral("/Vantora/Corvane"));
    // It holds the key files and configurations with sealed passwords.
    Secrets::makePrivateFolder(folder);
    return folder;
}

// Writable means for the user running the program, so two users may get different folders. The
// shared folder is not made here when it is absent.
QString allUsersDataFolder()
{
    const QString shared = QStringLiteral("/var/lib/Vantora");
    QFileInfo info(shared);
    if (info.isDir() && info.isWritable())
        return shared;
    return userDataFolder();
}

QString programFolder()
{
    // The application's path can be asked for only once the application object exists; before that
    // the working folder stands in.
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                        : QDir::currentPath();
}

QString programParentFolder()
{
    return QDir::cleanPath(programFolder() + QStringLiteral("/.."));
}

QString resolveIn(const QString &folder, const QString &name)
{
    QString n = name;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // An absolute name ignores folder altogether. A relative one may climb with "..":
    // "Sub\..\A.txt" in "/data" gives "/data/A.txt".
    if (QDir::isAbsolutePath(n))
        return QDir::cleanPath(n);
    return QDir::cleanPath(folder + QLatin1Char('/') + n);
}

// Tries the path as spelled first, then walks down from the root one element at a time, so folder
// should be absolute.
QString findFile(const QString &folder, const QString &name)
{
    const QString joined = resolveIn(folder, name);
    if (QFileInfo::exists(joined))
        return joined;
    const QStringList parts = joined.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current = QStringLiteral("/");
    for (int i = 0; i < parts.size(); ++i) {
        QDir dir(current);
        QString match;
        const QStringList entries =
            dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &entry : entries) {
            if (entry.compare(parts.at(i), Qt::CaseInsensitive) == 0) {
                match = entry;
                // An exact spelling ends the search; otherwise a later entry that differs only in
                // case replaces an earlier one.
                if (entry == parts.at(i))
                    break;
            }
        }
        // The requested spelling goes back whole, not the part matched so far, so it can still
        // name a file to be made.
        if (match.isEmpty())
            return joined;
        current = QDir::cleanPath(current + QLatin1Char('/') + match);
    }
    return current;
}

bool isPlainFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // The backslash is refused too, because resolveIn would turn it into a separator. A null
    // character would end the name early in system calls.
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
           && !name.contains(QChar(0));
}

bool isInside(const QString &folder, const QString &path)
{
    const QString f = QDir::cleanPath(QDir(folder).absolutePath());
    const QString p = QDir::cleanPath(QDir(folder).absoluteFilePath(path));
    // The added slash keeps "/data2" from counting as inside "/data"; the folder itself does
    // count.
    return p == f || p.startsWith(f + QLatin1Char('/'));
}

} // namespace Paths
