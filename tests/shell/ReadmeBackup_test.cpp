// The README's backup step of "Upgrading", run as printed in a scratch home with the usual
// umask: every copy is its owner's alone, the settings' archive holds the files the step
// names that the user has (the .KFG files of the data folder among them) and leaves out a
// missing key file without a word, and the README's restore puts the key back private.

#include "common/ProcessRun.h"
#include "common/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString readme()
{
    QFile f(QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../../README.md"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The code block that makes the settings' archive, as printed (its indent taken off).
QString backupBlock(const QString &text)
{
    static const QRegularExpression block(QStringLiteral("```sh\\n(.*?)\\n *```"),
                                          QRegularExpression::DotMatchesEverythingOption);
    for (auto it = block.globalMatch(text); it.hasNext();) {
        const QString body = it.next().captured(1);
        if (body.contains(QLatin1String("-czf corvane-settings-before-upgrade.tar.gz"))
            || body.contains(QLatin1String("-czf \"$HOME/corvane-settings-before-upgrade.tar.gz\"")))
            return body;
    }
    return {};
}

// The command that puts the settings back.
QString restoreCommand(const QString &text)
{
    static const QRegularExpression restore(QStringLiteral("`(tar -xzf \"\\$HOME/corvane-settings-before-upgrade\\.tar\\.gz\"[^`]*)`"));
    return restore.match(text).captured(1);
}

using ShellRun = testrun::ProcessRun;

// Runs script with bash in folder, as a user whose home is home and whose umask is 022.
ShellRun runBash(const QString &script, const QString &home, const QString &folder, const QString &pathFirst = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    if (!pathFirst.isEmpty())
        env.insert(QStringLiteral("PATH"), pathFirst + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(folder);
    return testrun::runToEnd(p, QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("umask 022\n") + script},
                             30000);
}

bool put(const QString &path, const QByteArray &bytes, QFile::Permissions mode)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.setPermissions(mode);
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

constexpr QFile::Permissions Private = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions Public = Private | QFile::ReadGroup | QFile::ReadOther;

// The file's permission bits as chmod writes them (0600).
int modeOf(const QString &path)
{
    const int p = int(QFileInfo(path).permissions());
    return ((p >> 12) & 7) << 6 | ((p >> 4) & 7) << 3 | (p & 7);
}

TEST(ReadmeBackup, CopiesArePrivateAndHoldWhatTheSiteHas)
{
    const QString text = readme();
    const QString block = backupBlock(text);
    ASSERT_FALSE(block.isEmpty()) << "no code block in README.md makes the settings' archive";
    const QString restore = restoreCommand(text);
    ASSERT_FALSE(restore.isEmpty()) << "README.md says nowhere how the settings are put back";

    // pg_dump as the server would answer it: the dump goes to the file -f names.
    QTemporaryDir tools;
    ASSERT_TRUE(put(tools.filePath(QStringLiteral("pg_dump")),
                    "#!/bin/sh\nwhile [ $# -gt 0 ]; do\n"
                    "  if [ \"$1\" = -f ]; then echo dump > \"$2\"; exit 0; fi\n  shift\ndone\nexit 1\n",
                    Private | QFile::ExeOwner));

    const QString data = QStringLiteral(".local/share/Vantora/Corvane/");
    const QStringList always{QStringLiteral(".config/Vantora/registry.ini"), data + QStringLiteral("Corvane.INI"),
                             data + QStringLiteral("DEFAULT.KFG"), data + QStringLiteral("line 2.kfg")};
    struct Case
    {
        const char *name;
        bool keyFile;
        bool archiveOfAnEarlierTry;
    };
    const Case cases[] = {
        {"with the site key", true, false},
        {"without a key file", false, false},
        {"over a readable archive of an earlier try", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home, cwd;
        const auto at = [&](const QString &relative) { return home.filePath(relative); };
        ASSERT_TRUE(put(at(always[0]), "[Software\\Vantora\\Passwords]\nSupervisor=$argon2id$...\n", Private));
        ASSERT_TRUE(put(at(always[1]), "[Ports]\r\nCOM1=/dev/ttyUSB0\r\n", Public));
        ASSERT_TRUE(put(at(always[2]), "[General]\r\nNo of Pell=4\r\n", Public));
        ASSERT_TRUE(put(at(always[3]), "[DB]\r\nConnection=Password=S2P1:...\r\n", Private));
        // Not settings: the log, the working copy and the database (which has its own copy).
        ASSERT_TRUE(put(at(data + QStringLiteral("Log/commands.log")), "a line\r\n", Public));
        ASSERT_TRUE(put(at(data + QStringLiteral("DEFAULT.KF~")), "[General]\r\n", Public));
        QStringList expected = always;
        if (c.keyFile) {
            ASSERT_TRUE(put(at(data + QStringLiteral("s2-site.key")), QByteArray(32, 'k'), Private));
            expected << data + QStringLiteral("s2-site.key");
        }
        const QString database = at(data + QStringLiteral("ac_corvane.sqlite"));
        ASSERT_EQ(runBash(QStringLiteral("sqlite3 \"%1\" 'CREATE TABLE ProgStatus (Id INTEGER);'").arg(database),
                          home.path(), cwd.path())
                      .exitCode,
                  0)
            << "sqlite3 is missing (scripts/setup.sh installs it)";
        const QString archive = at(QStringLiteral("corvane-settings-before-upgrade.tar.gz"));
        if (c.archiveOfAnEarlierTry) {
            ASSERT_TRUE(put(archive, "left by the command of the build before", Public));
        }

        const ShellRun backup = runBash(block, home.path(), cwd.path(), tools.path());
        EXPECT_EQ(backup.exitCode, 0) << backup.err.toStdString();
        EXPECT_EQ(backup.err, QByteArray()) << "a warning where nothing is wrong";

        for (const QString &copy : {archive, database + QStringLiteral(".before-upgrade"),
                                    cwd.filePath(QStringLiteral("corvane-before-upgrade.dump"))}) {
            SCOPED_TRACE(copy.toStdString());
            ASSERT_TRUE(QFileInfo::exists(copy));
            EXPECT_EQ(modeOf(copy), 0600);
        }
        const ShellRun listing = runBash(QStringLiteral("tar -tzf \"%1\"").arg(archive), home.path(), cwd.path());
        ASSERT_EQ(listing.exitCode, 0) << listing.err.toStdString();
        QStringList listed = QString::fromUtf8(listing.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        listed.sort();
        expected.sort();
        EXPECT_EQ(listed, expected);

        // Put back into a home that lost them: the key and the registry store private again.
        QTemporaryDir other;
        ASSERT_TRUE(QFile::copy(archive, other.filePath(QFileInfo(archive).fileName())));
        const ShellRun back = runBash(restore, other.path(), cwd.path());
        EXPECT_EQ(back.exitCode, 0) << back.err.toStdString();
        for (const QString &file : expected) {
            SCOPED_TRACE(file.toStdString());
            EXPECT_EQ(bytesOf(other.filePath(file)), bytesOf(at(file)));
            EXPECT_EQ(modeOf(other.filePath(file)), modeOf(at(file)));
        }
    }
}

} // namespace
