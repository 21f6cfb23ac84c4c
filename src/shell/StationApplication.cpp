#include "shell/StationApplication.h"

#include "platform/FileWrite.h"
#include "shell/Startup.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The pipe the signal handler writes to: [0] read by the event loop, [1] written by the handler.
int g_signalPipe[2] = {-1, -1};

// Runs in whatever the process was doing: it may only do what is safe there, so it writes
// the signal's number and nothing else (keeping errno for the code it interrupted). A write
// waiting for a slow reader stops waiting at once, so that the loop gets to the signal.
void signalToPipe(int signo)
{
    const int saved = errno;
    FileWrite::requestEnd();
    const char number = char(signo);
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &number, 1);
    errno = saved;
}

} // namespace

bool StationApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        if (onException)
            onException(e);
        else
            qCCritical(lcShell).noquote() << "unhandled:" << e.what();
    } catch (...) {
        const std::runtime_error unknown("Unknown exception");
        if (onException)
            onException(unknown);
        else
            qCCritical(lcShell) << "unhandled: unknown exception";
    }
    return false;
}

StationApplication *StationApplication::instance()
{
    return dynamic_cast<StationApplication *>(QCoreApplication::instance());
}

bool StationApplication::catchTerminationSignals()
{
    if (m_signals)
        return true;
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcShell).noquote() << "termination signals not caught:" << strerror(errno);
        return false;
    }
    m_signals = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(m_signals, &QSocketNotifier::activated, this, [this] { readSignals(); });
    struct sigaction action = {};
    action.sa_handler = signalToPipe;
    sigemptyset(&action.sa_mask);
    // A call the signal interrupts goes on: the event loop gets to the pipe when that call
    // returns, so none of the station's writes may wait for a reader without a bound (the
    // program's log and console lines go through StdStreams, files through FileWrite).
    action.sa_flags = SA_RESTART;
    for (const int signo : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signo, &action, nullptr);
    return true;
}

void StationApplication::readSignals()
{
    char number = 0;
    while (::read(g_signalPipe[0], &number, 1) == 1) {
        qCInfo(lcShell).noquote() << "signal" << int(number) << "(" << strsignal(int(number)) << ")";
        if (onTerminationSignal)
            onTerminationSignal(int(number));
        else
            quit();
    }
}
