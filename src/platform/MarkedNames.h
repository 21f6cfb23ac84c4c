#pragma once
// A set of names one part of the program marks and looks up, from any thread: the locks
// whose last wait ran out, the files whose reader took nothing at the last write.

#include <QMutex>
#include <QSet>
#include <QString>

class MarkedNames
{
public:
    bool contains(const QString &name) const
    {
        const QMutexLocker locker(&m_mutex);
        return m_names.contains(name);
    }
    void mark(const QString &name, bool marked)
    {
        const QMutexLocker locker(&m_mutex);
        if (marked)
            m_names.insert(name);
        else
            m_names.remove(name);
    }

    void clear()
    {
        const QMutexLocker locker(&m_mutex);
        m_names.clear();
    }

private:
    mutable QMutex m_mutex;
    QSet<QString> m_names;
};
