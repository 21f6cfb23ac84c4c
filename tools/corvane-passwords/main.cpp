// corvane-passwords defaults <supervisor hash> <operator hash>
//
// Writes the login's two default passwords, each an argon2id hash string, beside the
// stored passwords in the current user's settings, where none is there yet. A default
// already present is left alone, so a station's own choice survives every set-up. The
// passwords themselves never pass through here.

#include "dialogs/PasswordStore.h"
#include "platform/Registry.h"
#include "platform/Secrets.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    QTextStream err(stderr);
    if (args.size() != 3 || args[0] != QLatin1String("defaults")) {
        err << "usage: corvane-passwords defaults <supervisor hash> <operator hash>\n";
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
