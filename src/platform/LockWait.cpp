#include "platform/LockWait.h"

#include "platform/MarkedNames.h"

#include <QDeadlineTimer>
#include <QThread>

namespace {

// The locks whose last wait ran out.
MarkedNames &stuckLocks()
{
    static MarkedNames locks;
    return locks;
}

} // namespace

namespace LockWait {

bool stuck(const QString &lock)
{
    return stuckLocks().contains(lock);
}

Try wait(const QString &lock, int boundMs, int pauseMs, const std::function<Try()> &attempt)
{
    // Real time, whatever clock the program's waits run on: the holder is another process.
    const QDeadlineTimer deadline(stuck(lock) ? 0 : boundMs);
    Try outcome = attempt();
    while (outcome == Try::Busy && !deadline.hasExpired()) {
        QThread::msleep(static_cast<unsigned long>(qBound(qint64(1), deadline.remainingTime(), qint64(pauseMs))));
        outcome = attempt();
    }
    stuckLocks().mark(lock, outcome == Try::Busy);
    return outcome;
}

} // namespace LockWait
