// The password store of the login: defaults, roles, a change of one role's password,
// values an earlier installation kept in clear, and a store that cannot be read.

#include "dialogs/PasswordStore.h"

#include "common/QtPrinters.h"
#include "platform/Registry.h"
#include "platform/Secrets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Outcome = PasswordStore::Outcome;

// Checks how typed text is turned into a login outcome, using real files in a temporary home.
// Tests seed values through the fixture's write helper, call the store, then look at the outcome
// and often at what was left on disk. The configuration home is redirected before the test body
// runs, so the store and the helpers meet in the same temporary settings file. The helpers go
// round the store on purpose: they show what it stored, not only what it reports.
const QString kSupervisorDefault = QStringLiteral("bay-boss");
const QString kOperatorDefault = QStringLiteral("line op");

class PasswordStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Saved first, because the next line overwrites it and TearDown has to put it back for
        // tests run later in the same process.
        m_previous = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", m_home.path().toLocal8Bit());
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", m_previous); }

    // The set-up's defaults, as hashes beside the values.
    void writeDefaults()
    {
        write(PasswordStore::defaultName(PasswordStore::Role::Supervisor), Secrets::hashPassword(kSupervisorDefault));
        write(PasswordStore::defaultName(PasswordStore::Role::Operator), Secrets::hashPassword(kOperatorDefault));
    }
    static void write(const QString &name, const QString &value)
    {
        // A fatal assertion in a void helper ends the helper only. A failed write is reported
        // here, while the calling test carries on.
        ASSERT_TRUE(RegIniFile(PasswordStore::KeyPath).WriteString(QString(), name, value));
    }
    static QString read(const QString &name)
    {
        // A name with no entry reads as an empty string, which is how a test sees that a role has
        // no password of its own.
        return RegIniFile(PasswordStore::KeyPath).ReadString(QString(), name, QString());
    }
    static QByteArray fileBytes()
    {
        // The raw bytes show text left anywhere in the file, which a lookup by name would miss.
        QFile f(Registry::fileName(Registry::Hive::CurrentUser));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir m_home;
    QByteArray m_previous;
};

} // namespace

TEST_F(PasswordStoreTest, DefaultsApplyUntilARoleHasItsOwnPassword)
{
    writeDefaults();
    PasswordStore store;
    EXPECT_EQ(store.check(kSupervisorDefault), Outcome::Supervisor);
    EXPECT_EQ(store.check(kOperatorDefault), Outcome::Operator);
    EXPECT_EQ(store.check(QStringLiteral("Bay-boss")), Outcome::NoMatch); // case counts
    EXPECT_EQ(store.check(QString()), Outcome::NoMatch);
    EXPECT_TRUE(store.matchesSupervisor(kSupervisorDefault));
    EXPECT_FALSE(store.matchesSupervisor(kOperatorDefault));

    // A stored password replaces the default of its role only.
    write(QStringLiteral("Password"), Secrets::hashPassword(QStringLiteral("new boss")));
    // The store object was built before this password was written, yet it must honour it, so
    // values have to be read from the file at the time of the check.
    EXPECT_EQ(store.check(kSupervisorDefault), Outcome::NoMatch);
    EXPECT_EQ(store.check(QStringLiteral("new boss")), Outcome::Supervisor);
    EXPECT_EQ(store.check(kOperatorDefault), Outcome::Operator);
}

TEST_F(PasswordStoreTest, WithoutDefaultsNobodyLogsIn)
{
    PasswordStore store;
    // The empty text must not match an absent value, and "Password" must not match merely because
    // it is the name of an entry.
    for (const QString &typed : {QString(), QStringLiteral("x"), QStringLiteral("Password")})
        EXPECT_EQ(store.check(typed), Outcome::NoMatch) << typed.toStdString();
}

TEST_F(PasswordStoreTest, TheSameTextForBothRolesLogsInAsSupervisor)
{
    const QString both = QStringLiteral("shared");
    write(QStringLiteral("Password"), Secrets::hashPassword(both));
    write(QStringLiteral("Operator"), Secrets::hashPassword(both));
    // Both hashes match here, so the outcome depends on precedence: the supervisor wins.
    EXPECT_EQ(PasswordStore().check(both), Outcome::Supervisor);
}

TEST_F(PasswordStoreTest, ChangingWithTheOperatorPasswordChangesOnlyTheOperators)
{
    writeDefaults();
    PasswordStore store;
    // No role is passed in. The current password alone decides whose entry is replaced.
    EXPECT_EQ(store.change(kOperatorDefault, QStringLiteral("op 2")), Outcome::Operator);
    // Still empty, so the supervisor goes on using the default, as the check further down
    // confirms.
    EXPECT_TRUE(read(QStringLiteral("Password")).isEmpty());
    const QString stored = read(QStringLiteral("Operator"));
    EXPECT_TRUE(Secrets::isPasswordHash(stored)) << stored.toStdString();
    EXPECT_FALSE(stored.contains(QLatin1String("op 2")));
    // The hashes are for their user's eyes only.
    EXPECT_EQ(QFileInfo(PasswordStore::location()).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
              QFile::ReadOwner | QFile::WriteOwner);

    EXPECT_EQ(store.check(QStringLiteral("op 2")), Outcome::Operator);
    EXPECT_EQ(store.check(kOperatorDefault), Outcome::NoMatch);
    EXPECT_EQ(store.check(kSupervisorDefault), Outcome::Supervisor);

    EXPECT_EQ(store.change(kSupervisorDefault, QStringLiteral("boss 2")), Outcome::Supervisor);
    EXPECT_EQ(store.check(QStringLiteral("boss 2")), Outcome::Supervisor);
    EXPECT_EQ(store.check(QStringLiteral("op 2")), Outcome::Operator);

    // A wrong current password changes nothing.
    const QByteArray before = fileBytes();
    EXPECT_EQ(store.change(QStringLiteral("guess"), QStringLiteral("mine now")), Outcome::NoMatch);
    // Comparing the whole file also catches a rewrite of the defaults or of the other role's
    // entry.
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(PasswordStoreTest, AValueKeptInClearIsReplacedByItsHashAfterAGoodLogin)
{
    write(QStringLiteral("Password"), QStringLiteral("old clear"));
    write(QStringLiteral("Operator"), QStringLiteral("old op"));
    PasswordStore store;

    // A wrong text leaves the legacy value as it is.
    EXPECT_EQ(store.check(QStringLiteral("old clea")), Outcome::NoMatch);
    // One character short and one space too many both fail, so a clear value is compared whole and
    // without trimming.
    EXPECT_EQ(store.check(QStringLiteral("old clear ")), Outcome::NoMatch);
    EXPECT_EQ(read(QStringLiteral("Password")), QStringLiteral("old clear"));

    EXPECT_EQ(store.check(QStringLiteral("old clear")), Outcome::Supervisor);
    const QString hashed = read(QStringLiteral("Password"));
    EXPECT_TRUE(Secrets::isPasswordHash(hashed)) << hashed.toStdString();
    // The same text now has to match through the hash written by the login before it.
    EXPECT_EQ(store.check(QStringLiteral("old clear")), Outcome::Supervisor);
    // The operator's clear value waits for its own login.
    EXPECT_EQ(read(QStringLiteral("Operator")), QStringLiteral("old op"));
    EXPECT_FALSE(fileBytes().contains("old clear"));
}

TEST_F(PasswordStoreTest, AStoreThatCannotBeReadRefusesEveryLogin)
{
    writeDefaults();
    // The settings file is there but cannot be read as one (a folder stands in its place,
    // which no user, root included, can read as a file).
    const QString file = Registry::fileName(Registry::Hive::CurrentUser);
    // The defaults written above created this file. It has to go before a folder can take its
    // path.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkpath(file));

    PasswordStore store;
    // The right password gives Unreadable and not NoMatch, so a broken store can be told from a
    // mistyped password.
    EXPECT_EQ(store.check(kSupervisorDefault), Outcome::Unreadable);
    EXPECT_EQ(store.check(kOperatorDefault), Outcome::Unreadable);
    EXPECT_FALSE(store.matchesSupervisor(kSupervisorDefault));
    EXPECT_EQ(store.change(kSupervisorDefault, QStringLiteral("x")), Outcome::Unreadable);
    // The refused change must not have replaced the folder with a new settings file.
    EXPECT_TRUE(QFileInfo(file).isDir());
    EXPECT_FALSE(PasswordStore::unreadableText().contains(kSupervisorDefault));
}
