#pragma once
// A set of names one part of the program marks and looks up, from any thread: the locks
// whose last wait ran out, the files whose reader took nothing at the last write. A marked
// name may also take turns (a look at a stalled reader), at most one in a given time.

#include <QHash>
#include <QMutex>
#include <QString>

#include <limits>

class MarkedNames
{
public:
    bool contains(const QString &name) const
    {
        const QMutexLocker locker(&m_mutex);
        return m_names.contains(name);
    }
    // at: when it was marked, which counts as its last turn (none: it has had no turn).
    void mark(const QString &name, bool marked, qint64 at = Never)
    {
        const QMutexLocker locker(&m_mutex);
        if (marked)
            m_names.insert(name, at);
        else
            m_names.remove(name);
    }
    // True for a marked name whose last turn was at least everyMs before now, which is then
    // its last turn.
    bool takeTurn(const QString &name, qint64 now, qint64 everyMs)
    {
        const QMutexLocker locker(&m_mutex);
        const auto it = m_names.find(name);
        if (it == m_names.end() || (it.value() != Never && now - it.value() < everyMs))
            return false;
        it.value() = now;
        return true;
    }

    void clear()
    {
        const QMutexLocker locker(&m_mutex);
        m_names.clear();
    }

private:
    static constexpr qint64 Never = std::numeric_limits<qint64>::min();
    mutable QMutex m_mutex;
    QHash<QString, qint64> m_names; // the name and its last turn
};
