#pragma once
// The path of corvane-test-child (tests/helper/TestChild.cpp), built beside the test
// programs, and a check that a process it started has ended.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QString>
#include <QThread>

inline QString testChildProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/corvane-test-child");
}

// The ids the child's "sleep" mode wrote to file: its own and the process it started; fewer
// until it has written them.
inline QList<qint64> sleepingIds(const QString &file)
{
    QFile f(file);
    QList<qint64> ids;
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray &id : f.readAll().trimmed().split(' '))
            if (id.toLongLong() > 0)
                ids << id.toLongLong();
    return ids;
}

// True once the process has ended, within two seconds; a zombie nobody has reaped yet has.
inline bool processEnded(qint64 pid)
{
    QElapsedTimer waited;
    waited.start();
    do {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        if (close >= 0 && line.mid(close + 2, 1) == "Z")
            return true;
        QThread::msleep(20);
    } while (waited.elapsed() < 2000);
    return false;
}
