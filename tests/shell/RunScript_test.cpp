// ./run.sh as a new user types it: what it does not know, and a file that is no station
// configuration, is refused with its usage before anything is built or written, and --help
// prints the usage.

#include "common/ProcessRun.h"
#include "common/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using ScriptRun = testrun::ProcessRun;

// run.sh with the arguments, its settings folders in home.
ScriptRun runScript(const QStringList &arguments, const QString &home)
{
    // Found from this source file's folder, because the working directory is the scratch home.
    const QString script = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../../run.sh");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    // Set as well as HOME, because these variables take precedence over the folders below HOME.
    // Left as inherited, they could lead the script to the real settings, where filesBelow would
    // not look.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(home);
    return testrun::runToEnd(p, QStringLiteral("bash"), QStringList{script} + arguments, 20000);
}

// Folders and hidden entries count too, so even an empty settings folder left behind is found. The
// dot entries are left out, or no folder would ever come back empty.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

TEST(RunScript, RefusesWhatItDoesNotKnowWithItsUsageAndTouchesNoSettings)
{
    QTemporaryDir home;
    // Only a name: the file is never created, so the last row is refused although its form is
    // right.
    const QString kfg = home.filePath(QStringLiteral("line.KFG"));
    const QStringList refused[] = {
        {QStringLiteral("--chanels"), QStringLiteral("32")},
        {QStringLiteral("--channels"), QStringLiteral("0")},
        {QStringLiteral("--channels"), QStringLiteral("33")},
        {QStringLiteral("--channels"), QStringLiteral("many")},
        {QStringLiteral("--channels")},
        {QStringLiteral("-x")},
        {QStringLiteral("station")},
        {QStringLiteral("--labels"), QStringLiteral("--channels"), QStringLiteral("8")},
        {QStringLiteral("--mux"), QStringLiteral("--zwave")},
        {kfg, QStringLiteral("--channels"), QStringLiteral("8")},
        {kfg, QStringLiteral("other.KFG")},
        {QStringLiteral("typo.KFG")},
        {kfg},
    };
    for (const QStringList &args : refused) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        const ScriptRun run = runScript(args, home.path());
        EXPECT_EQ(run.exitCode, 2);
        // A refusal prints its usage on the error stream and leaves the output empty; --help does
        // the opposite.
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        EXPECT_TRUE(run.err.startsWith("run.sh: ") && run.err.contains("Usage: ./run.sh")) << run.err.toStdString();
    }
    // One check after the loop is enough, since all runs share this home and anything one of them
    // wrote would still be there.
    EXPECT_EQ(filesBelow(home.path()), QStringList()) << "no settings, no data, no demo folder";

    // Files that exist but are no configuration: the station would load another file or none.
    QTemporaryDir elsewhere;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this lambda
    // has to give back the path.
    const auto file = [&](const char *name, const QByteArray &bytes) {
        const QString path = elsewhere.filePath(QLatin1String(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        return path;
    };
    const struct
    {
        // Each file fails for one reason. "line.KFG.bak" has a good section but the wrong ending,
        // "notes.KFG" the right ending but no section, and "empty.kfg" passes the name check in
        // lower case and fails for having no content.
        QString path;
        const char *reason;
    } notConfigurations[] = {
        {file("README.md", "# Corvane\n\n```sh\n./run.sh\n```\n"), "its name does not end in .KFG"},
        {file("line.KFG.bak", "[General]\r\nNo of Pell=4\r\n"), "its name does not end in .KFG"},
        {file("notes.KFG", "Corvane notes\r\nNo of Pell=4\r\n"), "it holds no [section]"},
        {file("empty.kfg", ""), "the file is empty"},
    };
    for (const auto &c : notConfigurations) {
        SCOPED_TRACE(c.path.toStdString());
        const ScriptRun run = runScript({c.path}, home.path());
        EXPECT_EQ(run.exitCode, 2);
        // The match runs from the first character through the reason, so the right file refused
        // for another reason fails here.
        EXPECT_TRUE(run.err.startsWith("run.sh: '" + c.path.toUtf8() + "' is not a station configuration: " + c.reason)
                    && run.err.contains("Usage: ./run.sh"))
            << run.err.toStdString();
    }
    EXPECT_EQ(filesBelow(home.path()), QStringList());

    const ScriptRun help = runScript({QStringLiteral("--help")}, home.path());
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith("Usage: ./run.sh") && help.out.contains("--channels N")) << help.out.toStdString();
    // Asking for help must leave the home as empty as a refusal does.
    EXPECT_EQ(filesBelow(home.path()), QStringList());
}

} // namespace
