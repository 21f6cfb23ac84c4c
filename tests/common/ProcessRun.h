#pragma once

// A program run to its end for its exit code and both outputs, killed when it runs past its
// time (the run then says exit code -1 and no output); a wait for what another process does.

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <functional>

namespace testrun {

struct ProcessRun
{
    int exitCode = -1;
    QByteArray out, err;
};

// Starts program with arguments on p (its environment and folder set by the caller) and
// waits up to timeoutMs for its end.
inline ProcessRun runToEnd(QProcess &p, const QString &program, const QStringList &arguments, int timeoutMs)
{
    p.start(program, arguments);
    ProcessRun run;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return run;
    }
    run.exitCode = p.exitCode();
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    return run;
}

// Waits at most ms for a condition another process makes true, looking every pollMs.
inline bool waitFor(const std::function<bool()> &condition, int ms, int pollMs = 50)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms)
            return false;
        QThread::msleep(pollMs);
    }
    return true;
}

} // namespace testrun
