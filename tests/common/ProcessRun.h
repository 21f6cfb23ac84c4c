#pragma once

// A program run to its end for its exit code and both outputs, killed when it runs past its
// time (the run then says exit code -1 and no output).

#include <QByteArray>
#include <QProcess>
#include <QStringList>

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

} // namespace testrun
