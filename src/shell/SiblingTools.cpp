#include "shell/SiblingTools.h"

#include "platform/Paths.h"
#include "platform/Registry.h"
#include "shell/Startup.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>

namespace {

// What is kept of a tool's output for the log.
constexpr qint64 kOutputCap = 16 * 1024;

QString vantoraValue(const QString &name)
{
    Registry machine(Registry::Hive::LocalMachine);
    if (!machine.OpenKey(QStringLiteral("Software\\Vantora"), false))
        return QString();
    return machine.ReadString(name).trimmed();
}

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
    return firstExisting(
        {{f.program, QStringLiteral("ConsoleQDK")}, {f.install, QStringLiteral("VATools/ConsoleQDK")}});
}

QString FindCorvane(const ToolFolders &f)
{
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

bool ExecuteAndWait(const QString &exePath, const QStringList &arguments, QString *error)
{
    QProcess process;
    process.setProgram(exePath);
    process.setArguments(arguments);
    process.setWorkingDirectory(QFileInfo(exePath).absolutePath());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray output;
    QObject::connect(&process, &QProcess::readyRead, [&process, &output] {
        const QByteArray chunk = process.readAll();
        output += chunk.left(qMax<qint64>(0, kOutputCap - output.size()));
    });

    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            loop.quit();
    });
    process.start();
    if (!process.waitForStarted(-1)) {
        if (error)
            *error = QStringLiteral("Failed to start ") + exePath + QStringLiteral(": ") + process.errorString();
        qCWarning(lcShell).noquote() << "tool not started:" << exePath << process.errorString();
        return false;
    }
    qCInfo(lcShell).noquote() << "tool started:" << exePath;
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    if (process.state() != QProcess::NotRunning) {
        // The event loop was told to end (the application quits) while the tool still ran.
        if (error)
            *error = QStringLiteral("The wait for ") + exePath + QStringLiteral(" ended before the tool did.");
        return false;
    }
    qCInfo(lcShell).noquote() << "tool ended:" << exePath << "exit code" << process.exitCode()
                              << (process.exitStatus() == QProcess::CrashExit ? "(crashed)" : "");
    if (!output.isEmpty())
        qCDebug(lcShell).noquote() << "tool output:" << QString::fromLocal8Bit(output);
    return true;
}
