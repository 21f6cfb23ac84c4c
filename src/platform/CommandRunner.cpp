#include "platform/CommandRunner.h"

#include "platform/Clock.h"
#include "platform/UtilsVCL.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QProcess>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcRunner, "corvane.platform.runner")

namespace {

// Keeps what a program writes up to the cap and drops the rest, so that a program that
// floods its output neither blocks on a full pipe nor fills the memory.
class CappedOutput
{
public:
    void take(QProcess &process)
    {
        const QByteArray piece = process.readAll();
        const qsizetype room = CommandRunner::OutputCap - m_bytes.size();
        if (room > 0)
            m_bytes.append(piece.left(room));
        m_dropped = m_dropped || piece.size() > room;
    }
    bool dropped() const { return m_dropped; }
    // NUL bytes would end the text in a record field; they are left out.
    QString text() const { return QString::fromLocal8Bit(QByteArray(m_bytes).replace('\0', QByteArray())); }

private:
    QByteArray m_bytes;
    bool m_dropped = false;
};

} // namespace

int GetDosOutput(const QString &program, const QStringList &arguments, QString &output, qint64 timeoutMs,
                 const QString &folder, const std::function<bool()> &stopWanted)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    // A group of its own, so that the time-out also stops whatever the program started.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start();
    if (!process.waitForStarted()) {
        qCWarning(lcRunner).noquote() << "cannot start" << program << "-" << process.errorString();
        return CommandRunner::NotStarted;
    }
    const qint64 pid = process.processId();

    // A child process lives in real time: the wait is measured on the monotonic timer,
    // not on the program's (replaceable) clock.
    QElapsedTimer elapsed;
    elapsed.start();
    CappedOutput collected;
    bool unwanted = false;
    for (;;) {
        process.waitForFinished(CommandRunner::PollIntervalMs);
        collected.take(process);
        // The operator's abort comes with these events: it is looked at right after them.
        Clock::pumpEvents();
        if (process.state() == QProcess::NotRunning || elapsed.elapsed() > timeoutMs)
            break;
        if (stopWanted && stopWanted()) {
            unwanted = true;
            break;
        }
    }

    if (process.state() != QProcess::NotRunning) {
        if (unwanted)
            qCWarning(lcRunner).noquote() << program << "stopped after" << elapsed.elapsed()
                                          << "ms: its caller no longer waits for it";
        else
            qCWarning(lcRunner).noquote() << program << "still running after" << timeoutMs << "ms; stopped";
        ::kill(-pid_t(pid), SIGKILL);
        process.kill();
        process.waitForFinished(-1);
        if (unwanted)
            return CommandRunner::Stopped;
        output = CommandRunner::TimedOutText;
        return CommandRunner::StillActive;
    }
    collected.take(process);
    if (collected.dropped())
        qCWarning(lcRunner).noquote() << program << "wrote more than" << CommandRunner::OutputCap
                                      << "bytes; the rest was dropped";
    output = trimBlanks(output + collected.text());
    if (process.exitStatus() == QProcess::CrashExit) {
        // Qt gives the signal's number as the exit code of a program a signal ended.
        qCWarning(lcRunner).noquote() << program << "ended by signal" << process.exitCode();
        return 128 + process.exitCode();
    }
    return process.exitCode();
}
