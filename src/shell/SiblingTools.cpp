/*
 * Runs another program to its end while this one goes on handling events. ExecuteAndWait blocks
 * until the program has started, then runs a local event loop that the process's own signals end.
 * The result tells only whether the program ran and ended; its exit code and the first part of its
 * output go to the log.
 */
#include "shell/SiblingTools.h"

#include "shell/Startup.h"

#include "platform/EventWait.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>

namespace {

// What is kept of a tool's output for the log.
constexpr qint64 kOutputCap = 16 * 1024;

} // namespace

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
        // Reads on past the cap, so the process buffer is still emptied: with 16000 bytes kept, a
        // chunk of 1000 adds 384 and later ones nothing.
        output += chunk.left(qMax<qint64>(0, kOutputCap - output.size()));
    });

    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    // A failed start emits no finished(); a crash does, so it needs no quit here.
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
    // A quick tool may have ended already: its quit() came before exec() and would not end the
    // loop.
    if (process.state() != QProcess::NotRunning) {
        const EventWait::Scope wait;
        loop.exec();
    }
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
    // Also after a crash or a nonzero exit code.
    return true;
}
