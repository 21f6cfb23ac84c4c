#include "platform/CommandRunner.h"

#include "platform/Clock.h"
#include "platform/UtilsVCL.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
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

// A process of the station's own that watches it while a program runs: should the station
// end with the program still running (killed, or ended by exit() when Qt loses its display),
// it kills the program's group, whatever the program started included. The program's own
// parent-death signal ends only the program itself, and only a process that outlives the
// station can reach the processes the program started. Let go when the program has ended.
class GroupGuard
{
public:
    explicit GroupGuard(pid_t group)
    {
        const pid_t station = ::getpid();
        // Every signal stays blocked in the guard from its first instruction on: no handler
        // of the station's runs there, and it takes only the two it waits for.
        sigset_t all, before;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &before);
        m_pid = ::fork();
        if (m_pid == 0)
            watch(station, group);
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        if (m_pid < 0)
            qCWarning(lcRunner).noquote() << "no guard for the program's group:" << qt_error_string(errno);
    }
    ~GroupGuard()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGUSR1);
        while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    GroupGuard(const GroupGuard &) = delete;
    GroupGuard &operator=(const GroupGuard &) = delete;

private:
    // Runs in the forked child of a threaded process: only async-signal-safe calls.
    [[noreturn]] static void watch(pid_t station, pid_t group)
    {
        // It holds nothing of the station's open: no port, socket, pipe or locked file stays
        // open through it.
        rlimit files{};
        const int last = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 65536 ? int(files.rlim_cur) : 65536;
        if (::close_range(0, ~0U, 0) != 0)
            for (int fd = 0; fd < last; ++fd)
                ::close(fd);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        sigset_t wanted;
        ::sigemptyset(&wanted);
        ::sigaddset(&wanted, SIGTERM);
        ::sigaddset(&wanted, SIGUSR1);
        int got = SIGTERM;
        // A station gone before the death signal was set is not waited for.
        if (::getppid() == station)
            while (::sigwait(&wanted, &got) != 0) {
            }
        if (got == SIGTERM)
            ::kill(-group, SIGKILL);
        ::_exit(0);
    }

    pid_t m_pid = -1;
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
    // A group of its own, so that the time-out also stops whatever the program started; and
    // it ends with the station should the station end first, even killed.
    process.setChildProcessModifier([station = ::getpid()] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != station)
            ::_exit(127);
    });
    process.start();
    if (!process.waitForStarted()) {
        qCWarning(lcRunner).noquote() << "cannot start" << program << "-" << process.errorString();
        return CommandRunner::NotStarted;
    }
    const qint64 pid = process.processId();
    const GroupGuard guard{pid_t(pid)};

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
