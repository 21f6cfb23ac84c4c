// The README's backup step of "Upgrading", run as printed in a scratch home with the usual
// umask: every copy is its owner's alone, also over copies an earlier try left readable, the
// settings' archive holds the files the step names that the user has (the .KFG files of the
// data folder and both keys among them) and leaves out a missing key file without a word,
// the database's dump lands in the home whatever folder the block is typed in, and the
// README's restore puts the keys back private. Restored onto a clean home, as on a new
// machine, the archive gives a station (the program itself) that opens the Zip password its
// .KFG holds sealed under the first home's key.

#include "common/ProcessRun.h"
#include "common/QtPrinters.h"
#include "common/ZipMaker.h"
#include "platform/Secrets.h"
#include "records/DbFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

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

// The command that puts the PostgreSQL dump back.
QString pgRestoreCommand(const QString &text)
{
    static const QRegularExpression restore(QStringLiteral("`(pg_restore [^`]*)`"));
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

const QString DataFolder = QStringLiteral(".local/share/Vantora/Corvane/");
const QString SettingsArchive = QStringLiteral("corvane-settings-before-upgrade.tar.gz");

// pg_dump and pg_restore as the server would answer them: the dump goes to the file -f
// names, and the restore reads the file it is given last.
struct PostgresTools
{
    QTemporaryDir folder;

    bool make()
    {
        return put(folder.filePath(QStringLiteral("pg_dump")),
                   "#!/bin/sh\nwhile [ $# -gt 0 ]; do\n"
                   "  if [ \"$1\" = -f ]; then echo dump > \"$2\"; exit 0; fi\n  shift\ndone\nexit 1\n",
                   Private | QFile::ExeOwner)
               && put(folder.filePath(QStringLiteral("pg_restore")),
                      "#!/bin/sh\nfor last; do :; done\nexec cat -- \"$last\"\n", Private | QFile::ExeOwner);
    }
    QString path() const { return folder.path(); }
};

// The README's backup block run in home, from another folder, as printed.
void backUp(const QString &home, const QString &typedIn, const PostgresTools &tools)
{
    const QString block = backupBlock(readme());
    ASSERT_FALSE(block.isEmpty()) << "no code block in README.md makes the settings' archive";
    ASSERT_EQ(runBash(QStringLiteral("sqlite3 \"%1\" 'CREATE TABLE IF NOT EXISTS ProgStatus (Id INTEGER);'")
                          .arg(home + QLatin1Char('/') + DataFolder + QStringLiteral("ac_corvane.sqlite")),
                      home, typedIn)
                  .exitCode,
              0)
        << "sqlite3 is missing (scripts/setup.sh installs it)";
    const ShellRun backup = runBash(block, home, typedIn, tools.path());
    EXPECT_EQ(backup.exitCode, 0) << backup.err.toStdString();
    EXPECT_EQ(backup.err, QByteArray()) << "a warning where nothing is wrong";
}

// The settings' archive carried into a home that has none of them, and put back there by
// the README's command as printed.
void restoreInto(const QString &archive, const QString &home, const QString &typedIn)
{
    const QString restore = restoreCommand(readme());
    ASSERT_FALSE(restore.isEmpty()) << "README.md says nowhere how the settings are put back";
    ASSERT_TRUE(QFile::copy(archive, home + QLatin1Char('/') + SettingsArchive));
    const ShellRun back = runBash(restore, home, typedIn);
    EXPECT_EQ(back.exitCode, 0) << back.err.toStdString();
}

TEST(ReadmeBackup, CopiesArePrivateAndHoldWhatTheSiteHas)
{
    const QString text = readme();
    const QString pgRestore = pgRestoreCommand(text);
    ASSERT_FALSE(pgRestore.isEmpty()) << "README.md says nowhere how the database's dump is put back";
    PostgresTools tools;
    ASSERT_TRUE(tools.make());

    const QString data = DataFolder;
    const QStringList always{QStringLiteral(".config/Vantora/registry.ini"), data + QStringLiteral("Corvane.INI"),
                             data + QStringLiteral("DEFAULT.KFG"), data + QStringLiteral("line 2.kfg")};
    struct Case
    {
        const char *name;
        bool keyFiles;
        bool copiesOfAnEarlierTry;
    };
    const Case cases[] = {
        {"with the station's key and the site key", true, false},
        {"without key files", false, false},
        {"over copies of an earlier try that every user can read", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home, cwd;
        const auto at = [&](const QString &relative) { return home.filePath(relative); };
        ASSERT_TRUE(put(at(always[0]), "[Software\\Vantora\\Passwords]\nSupervisor=$argon2id$...\n", Private));
        ASSERT_TRUE(put(at(always[1]), "[Ports]\r\nCOM1=/dev/ttyUSB0\r\n", Public));
        ASSERT_TRUE(put(at(always[2]), "[General]\r\nNo of Pell=4\r\n", Public));
        ASSERT_TRUE(put(at(always[3]), "[DB]\r\nConnection=Password=sbx1:...\r\n", Private));
        // Not settings: the log, the working copy and the database (which has its own copy).
        ASSERT_TRUE(put(at(data + QStringLiteral("Log/commands.log")), "a line\r\n", Public));
        ASSERT_TRUE(put(at(data + QStringLiteral("DEFAULT.KF~")), "[General]\r\n", Public));
        QStringList expected = always;
        if (c.keyFiles) {
            for (const QString &key : {QStringLiteral("secret.key"), QStringLiteral("s2-site.key")}) {
                ASSERT_TRUE(put(at(data + key), QByteArray(32, 'k'), Private));
                expected << data + key;
            }
        }
        const QString database = at(data + QStringLiteral("ac_corvane.sqlite"));
        const QString archive = at(SettingsArchive);
        const QStringList copies{archive, database + QStringLiteral(".before-upgrade"),
                                 at(QStringLiteral("corvane-before-upgrade.dump"))};
        if (c.copiesOfAnEarlierTry) {
            for (const QString &copy : copies)
                ASSERT_TRUE(put(copy, "left by an earlier try", Public));
        }

        backUp(home.path(), cwd.path(), tools);
        for (const QString &copy : copies) {
            SCOPED_TRACE(copy.toStdString());
            ASSERT_TRUE(QFileInfo::exists(copy));
            EXPECT_EQ(modeOf(copy), 0600);
        }
        EXPECT_EQ(QDir(cwd.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList())
            << "a copy left in the folder the block was typed in";
        const ShellRun listing = runBash(QStringLiteral("tar -tzf \"%1\"").arg(archive), home.path(), cwd.path());
        ASSERT_EQ(listing.exitCode, 0) << listing.err.toStdString();
        QStringList listed = QString::fromUtf8(listing.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        listed.sort();
        expected.sort();
        EXPECT_EQ(listed, expected);

        // The dump is found where the backup put it, whatever folder the restore is typed in.
        const ShellRun dumpBack = runBash(pgRestore, home.path(), cwd.path(), tools.path());
        EXPECT_EQ(dumpBack.exitCode, 0) << dumpBack.err.toStdString();
        EXPECT_EQ(dumpBack.out, QByteArray("dump\n"));

        // Put back into a home that lost them: the keys and the registry store private again.
        QTemporaryDir other;
        restoreInto(archive, other.path(), cwd.path());
        for (const QString &file : expected) {
            SCOPED_TRACE(file.toStdString());
            EXPECT_EQ(bytesOf(other.filePath(file)), bytesOf(at(file)));
            EXPECT_EQ(modeOf(other.filePath(file)), modeOf(at(file)));
        }
    }
}

QString program(const QString &name)
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../") + name;
}

// Makes the key file at path the one Secrets seals with while it lives.
struct KeyFileInUse
{
    explicit KeyFileInUse(const QString &path) { Secrets::setKeyFilePath(path); }
    ~KeyFileInUse() { Secrets::setKeyFilePath(QString()); }
};

TEST(ReadmeBackup, RestoredOnACleanHomeTheStationOpensWhatItSealed)
{
    ASSERT_TRUE(QFileInfo::exists(program(QStringLiteral("corvane")))) << "the station program is not built";
    PostgresTools tools;
    ASSERT_TRUE(tools.make());
    dbtest::ScratchDatabase database{dbtest::Engine::SQLite};
    ASSERT_TRUE(database.ok()) << database.error().toStdString();

    // What lies outside the homes: the production database, the scripts' Zip file (whose
    // password only the station's .KFG holds) and the folder it is unpacked into.
    QTemporaryDir site, first, cwd;
    const QByteArray script = "unpacked with the sealed password\r\n";
    const QString zip = site.filePath(QStringLiteral("line.zip"));
    ASSERT_TRUE(ziptest::makeZip(zip, {{"line.vsf", script}}, ZIP_EM_AES_256, "Zip-5e1f-secret"));
    const QString scripts = site.filePath(QStringLiteral("scripts"));
    ASSERT_TRUE(QDir().mkpath(scripts));

    // The first home: its station sealed the Zip password under its own key.
    const QString data = first.filePath(DataFolder);
    std::optional<QString> sealed;
    {
        const KeyFileInUse key(data + QStringLiteral("secret.key"));
        sealed = Secrets::protect(QStringLiteral("Zip-5e1f-secret"));
    }
    ASSERT_TRUE(sealed.has_value());
    ASSERT_TRUE(put(data + QStringLiteral("DEFAULT.KFG"),
                    QStringLiteral("[General]\r\nScript Path=%1\r\n[DB]\r\nConnection=%2\r\n"
                                   "[Zip]\r\nEmbedded=1\r\nFile=%3\r\nPassword=%4\r\n")
                        .arg(scripts, database.connectionString(), zip, *sealed)
                        .toUtf8(),
                    Private));
    ASSERT_TRUE(put(data + QStringLiteral("Corvane.INI"),
                    QStringLiteral("[Ports]\r\nCOM1=%1\r\n").arg(site.filePath(QStringLiteral("no-line"))).toUtf8(),
                    Public));
    backUp(first.path(), cwd.path(), tools);

    QTemporaryDir clean;
    restoreInto(first.filePath(SettingsArchive), clean.path(), cwd.path());

    // The station of the clean home, with its folders where a user's are.
    QProcess station;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), clean.path());
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    station.setProcessEnvironment(env);
    station.setWorkingDirectory(cwd.path());
    const QString log = site.filePath(QStringLiteral("station-err.txt"));
    station.setStandardErrorFile(log);
    station.setStandardOutputFile(QProcess::nullDevice());
    station.start(program(QStringLiteral("corvane")), {});
    ASSERT_TRUE(station.waitForStarted(10000));

    // The configuration load unpacks the Zip file, or says why it cannot.
    const QString unpacked = scripts + QStringLiteral("/line.vsf");
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(unpacked) && !bytesOf(log).contains("not unpacked")
           && station.state() == QProcess::Running && waited.elapsed() < 60000)
        QThread::msleep(50);
    station.terminate();
    if (!station.waitForFinished(30000)) {
        station.kill();
        station.waitForFinished();
    }
    const QByteArray said = bytesOf(log);
    EXPECT_EQ(bytesOf(unpacked), script) << said.toStdString();
    EXPECT_FALSE(said.contains("key file")) << said.toStdString();
    EXPECT_FALSE(said.contains("could not be opened")) << said.toStdString();
    EXPECT_EQ(station.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(station.exitCode(), 0) << said.toStdString();
}

} // namespace
