#include "platform/LockWait.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QSet>
#include <QThread>

namespace {

// The locks whose last wait ran out.
QSet<QString> &stuckLocks()
{
    static QSet<QString> locks;
    return locks;
}

QMutex &stuckMutex()
{
    static QMutex mutex;
    return mutex;
}

} // namespace

namespace LockWait {

bool stuck(const QString &lock)
{
    const QMutexLocker locker(&stuckMutex());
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
    const QMutexLocker locker(&stuckMutex());
    if (outcome == Try::Busy)
        stuckLocks().insert(lock);
    else
        stuckLocks().remove(lock);
    return outcome;
}

} // namespace LockWait
