/*
 * Checks a typed password against the supervisor's and the operator's stored values and reports
 * which role it belongs to. Both login checks and password changes go through match, which reads
 * each role's own value or else its default. A login also turns a matching clear value into a
 * hash, while a change writes a new hash under the role's own name.
 */
#include "dialogs/PasswordStore.h"

#include "platform/Registry.h"
#include "platform/Secrets.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPasswords, "corvane.dialogs.passwords")

const QString PasswordStore::KeyPath = QStringLiteral("Software\\Vantora\\PellMon");
const QString PasswordStore::InvalidPasswordText = QStringLiteral("Invalid Password!!\nPlease try again.");

namespace {

// Where a role's password was found: its own value, or the default beside it.
struct Stored
{
    QString name;
    QString value;
};

// Returns the name along with the value, so that match can write a hash back to the very entry the
// password came from. An own value that is empty counts as missing and gives way to the default.
Stored storedFor(const RegIniFile &key, PasswordStore::Role role)
{
    const QString own = key.ReadString(QString(), PasswordStore::valueName(role), QString());
    if (!own.isEmpty())
        return {PasswordStore::valueName(role), own};
    const QString name = PasswordStore::defaultName(role);
    return {name, key.ReadString(QString(), name, QString())};
}

bool matches(const QString &stored, const QString &typed)
{
    // Without this, an empty input would equal the empty value of a role that has neither entry
    // set.
    if (stored.isEmpty() || typed.isEmpty())
        return false;
    if (Secrets::isPasswordHash(stored))
        return Secrets::verifyPassword(stored, typed);
    return Secrets::equalInConstantTime(stored, typed);
}

} // namespace

QString PasswordStore::valueName(Role role)
{
    return role == Role::Supervisor ? QStringLiteral("Password") : QStringLiteral("Operator");
}

QString PasswordStore::defaultName(Role role)
{
    return role == Role::Supervisor ? QStringLiteral("Default Password") : QStringLiteral("Default Operator");
}

QString PasswordStore::location()
{
    return Registry::fileName(Registry::Hive::CurrentUser);
}

QString PasswordStore::unreadableText()
{
    return QStringLiteral("The password store cannot be read, so no login is possible.\nPlease check the file ")
           + location() + QLatin1Char('.');
}

QString PasswordStore::writeFailedText()
{
    return QStringLiteral("The new password could not be stored; the old one still applies.\nPlease check the file ")
           + location() + QLatin1Char('.');
}

PasswordStore::Outcome PasswordStore::match(const QString &typed, bool upgradeLegacy)
{
    // Looked at before the key is opened: opening creates a missing key, and a write to a
    // file that could not be read would lose what it holds.
    if (!Registry().canRead()) {
        qCWarning(lcPasswords) << "password store unreadable:" << location();
        return Outcome::Unreadable;
    }
    RegIniFile key(KeyPath);
    // The supervisor is tried first, so a password shared by both roles gives Supervisor.
    for (Role role : {Role::Supervisor, Role::Operator}) {
        const Stored stored = storedFor(key, role);
        if (!matches(stored.value, typed))
            continue;
        // Only a value that has just matched gets here, so the typed text is the stored password
        // and can be hashed in its place. If hashing or writing fails, the old value remains and
        // the login still succeeds; the failure is only logged.
        if (upgradeLegacy && !Secrets::isPasswordHash(stored.value)) {
            const QString hash = Secrets::hashPassword(typed);
            if (hash.isEmpty() || !key.WriteString(QString(), stored.name, hash))
                qCWarning(lcPasswords) << "a password stored in clear could not be replaced by its hash:"
                                       << stored.name;
            else
                qCInfo(lcPasswords) << "a password stored in clear was replaced by its hash:" << stored.name;
        }
        return role == Role::Supervisor ? Outcome::Supervisor : Outcome::Operator;
    }
    return Outcome::NoMatch;
}

PasswordStore::Outcome PasswordStore::check(const QString &typed)
{
    return match(typed, true);
}

bool PasswordStore::matchesSupervisor(const QString &typed)
{
    return match(typed, true) == Outcome::Supervisor;
}

PasswordStore::Outcome PasswordStore::change(const QString &current, const QString &newPassword)
{
    // No upgrade here: it would write a hash of the old password just before the new one is
    // stored. NoMatch and Unreadable go straight back to the caller, with nothing written.
    const Outcome who = match(current, false);
    if (who != Outcome::Supervisor && who != Outcome::Operator)
        return who;
    const QString hash = Secrets::hashPassword(newPassword);
    RegIniFile key(KeyPath);
    // Always the role's own value, even when the current password came from the default. The
    // default entry stays as it is, but storedFor no longer reaches it once the own value is
    // filled.
    const QString name = valueName(who == Outcome::Supervisor ? Role::Supervisor : Role::Operator);
    if (hash.isEmpty() || !key.WriteString(QString(), name, hash)) {
        qCWarning(lcPasswords) << "password change not stored:" << name;
        return Outcome::WriteFailed;
    }
    qCInfo(lcPasswords) << "password changed:" << name;
    return who;
}
