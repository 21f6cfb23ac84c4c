// corvane-passwords defaults <supervisor hash> <operator hash>
// corvane-passwords sources <ini file>
//
// Writes the login's two default passwords, each an argon2id hash string, beside the
// stored passwords in the current user's settings, where none is there yet. A default
// already present is left alone, so a station's own choice survives every set-up. The
// passwords themselves never pass through here.
//
// "sources" does the same for the demo's incremental sources: each "INC<n>" section of the
// file goes into the registry store of sources unless the store already has that source.

#include "dialogs/PasswordStore.h"
#include "jobs/IncrementalStores.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "platform/Secrets.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

namespace {

int addMissingSources(const QString &file, QTextStream &err)
{
    if (!QFileInfo(file).isFile()) {
        err << "no such file: " << file << '\n';
        return 2;
    }
    const IniFile sources(file);
    RegIniFile store(IncrementalRegistryKey);
    const QString countSection = QStringLiteral("Incrementals");
    const QString count = QStringLiteral("Count");
    const QStringList held = store.ReadSections();
    for (const QString &section : sources.ReadSections()) {
        bool numbered = false;
        const int number = section.mid(3).toInt(&numbered);
        if (!section.startsWith(QLatin1String("INC"), Qt::CaseInsensitive) || !numbered || number < 1) {
            err << "not a source section: " << section << '\n';
            return 2;
        }
        if (held.contains(section, Qt::CaseInsensitive))
            continue;
        bool written = true;
        for (const QString &key : sources.ReadSection(section))
            written = written && store.WriteString(section, key, sources.ReadString(section, key, QString()));
        if (store.ReadInteger(countSection, count, 0) < number)
            written = written && store.WriteInteger(countSection, count, number);
        if (!written) {
            err << "cannot write " << Registry::fileName(Registry::Hive::CurrentUser) << '\n';
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    QTextStream err(stderr);
    if (args.size() == 2 && args[0] == QLatin1String("sources")) {
        if (!Registry().canRead()) {
            err << "cannot read " << Registry::fileName(Registry::Hive::CurrentUser) << '\n';
            return 1;
        }
        return addMissingSources(args[1], err);
    }
    if (args.size() != 3 || args[0] != QLatin1String("defaults")) {
        err << "usage: corvane-passwords defaults <supervisor hash> <operator hash>\n"
               "       corvane-passwords sources <ini file>\n";
        return 2;
    }
    const std::pair<PasswordStore::Role, QString> defaults[] = {{PasswordStore::Role::Supervisor, args[1]},
                                                                {PasswordStore::Role::Operator, args[2]}};
    for (const auto &[role, hash] : defaults) {
        if (!Secrets::isPasswordHash(hash)) {
            err << "not an argon2id hash string: " << PasswordStore::defaultName(role) << '\n';
            return 2;
        }
    }
    if (!Registry().canRead()) {
        err << "cannot read " << Registry::fileName(Registry::Hive::CurrentUser) << '\n';
        return 1;
    }
    RegIniFile key(PasswordStore::KeyPath);
    for (const auto &[role, hash] : defaults) {
        const QString name = PasswordStore::defaultName(role);
        if (!key.ReadString(QString(), name, QString()).isEmpty())
            continue;
        if (!key.WriteString(QString(), name, hash)) {
            err << "cannot write " << Registry::fileName(Registry::Hive::CurrentUser) << '\n';
            return 1;
        }
    }
    return 0;
}
