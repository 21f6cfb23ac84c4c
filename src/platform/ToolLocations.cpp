/*
 * Builds the candidate paths for each tool from a set of folders and picks the first that is a
 * regular file. The folders come in as a ToolFolders value, so a search can run on other folders
 * than those fromSystem reads from the paths and the registry.
 */
#include "platform/ToolLocations.h"

#include "platform/Paths.h"
#include "platform/Registry.h"

#include <QFileInfo>

namespace {

// The stored text without surrounding blanks; empty also when the key cannot be opened.
QString vantoraValue(const QString &name)
{
    Registry machine(Registry::Hive::LocalMachine);
    if (!machine.OpenKey(QStringLiteral("Software\\Vantora"), false))
        return QString();
    return machine.ReadString(name).trimmed();
}

// Strips both kinds of separator, however many, but keeps a lone "/", which would otherwise turn
// into an empty, unknown folder.
QString withoutTrailingSeparator(QString folder)
{
    while (folder.size() > 1 && (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))))
        folder.chop(1);
    return folder;
}

struct Candidate
{
    QString folder;
    QString name;
};

// A directory of the wanted name is passed over. The result may name a file that does not exist,
// and it is empty when no candidate has a folder.
QString firstExisting(std::initializer_list<Candidate> candidates)
{
    QString last;
    for (const Candidate &c : candidates) {
        if (c.folder.isEmpty())
            continue;
        last = Paths::findFile(c.folder, c.name);
        if (QFileInfo(last).isFile())
            return QFileInfo(last).absoluteFilePath();
    }
    return last.isEmpty() ? last : QFileInfo(last).absoluteFilePath();
}

} // namespace

ToolFolders ToolFolders::fromSystem()
{
    // The order must follow the members of ToolFolders: all are QString, so a swap would still
    // compile.
    return {Paths::programFolder(), Paths::programParentFolder(), GetInstallDir(), GetDatabaseInstallDir()};
}

QString GetInstallDir()
{
    return withoutTrailingSeparator(vantoraValue(QStringLiteral("InstallDir")));
}

QString GetDatabaseInstallDir()
{
    const QString folder = withoutTrailingSeparator(vantoraValue(QStringLiteral("DatabaseDir")));
    return folder.isEmpty() ? folder : folder + QLatin1Char('/');
}

QString FindFerrier(const ToolFolders &f)
{
    // Here the install folder comes before the program's own, unlike in the other searches.
    return firstExisting({{f.install, QStringLiteral("Ferrier/Ferrier")},
                          {f.parent, QStringLiteral("Ferrier/Ferrier")},
                          {f.program, QStringLiteral("Ferrier/Ferrier")},
                          {QStringLiteral("/opt/Vantora"), QStringLiteral("Ferrier/Ferrier")}});
}

QString FindVATools(const ToolFolders &f)
{
    return firstExisting({{f.program, QStringLiteral("VATools")}, {f.install, QStringLiteral("VATools/VATools")}});
}

QString FindConsoleQDK(const ToolFolders &f)
{
    // The installed copy sits in the VATools folder, not in one of its own.
    return firstExisting(
        {{f.program, QStringLiteral("ConsoleQDK")}, {f.install, QStringLiteral("VATools/ConsoleQDK")}});
}

QString FindCorvane(const ToolFolders &f)
{
    // The program folder is tried twice: directly, and last with a Corvane subfolder.
    return firstExisting({{f.program, QStringLiteral("Corvane")},
                          {f.install, QStringLiteral("Corvane/Corvane")},
                          {f.parent, QStringLiteral("Corvane/Corvane")},
                          {f.program, QStringLiteral("Corvane/Corvane")}});
}

QString FindSieve(const ToolFolders &f)
{
    return firstExisting({{f.program, QStringLiteral("sieve")},
                          {f.database, QStringLiteral("sieve")},
                          {f.parent, QStringLiteral("Sieve")},
                          {f.parent, QStringLiteral("DB/Sieve")}});
}
