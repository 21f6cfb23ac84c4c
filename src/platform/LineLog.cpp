#include "platform/LineLog.h"

#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/FileWrite.h"

#include <QFile>
#include <QLoggingCategory>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcLineLog, "corvane.logs")

bool LineLog::append(const QString &path, const QByteArray &bytes)
{
    // A line logged while this log waits for a slow reader (from an event the wait handles)
    // follows the line under way instead of cutting into it.
    if (m_appending) {
        m_queued.append({path, bytes});
        return true;
    }
    m_appending = true;
    bool ok = appendNow(path, bytes);
    while (!m_queued.isEmpty()) {
        const auto [queuedPath, queuedBytes] = m_queued.takeFirst();
        ok = appendNow(queuedPath, queuedBytes) && ok;
    }
    m_appending = false;
    return ok;
}

bool LineLog::appendNow(const QString &path, const QByteArray &bytes)
{
    // A file that is there takes the line in three calls: open, write, close.
    const QByteArray name = QFile::encodeName(path);
    const int flags = O_WRONLY | O_APPEND | FileWrite::openFlags();
    QByteArray made; // the file this append made, taken back when it takes no line
    int fd = ::open(name.constData(), flags);
    if (fd < 0 && errno == ENOENT) {
        // A new file, or a link that leads to none yet: the file the name leads to is made, and
        // made only by this append (another process may make it meanwhile).
        const QString leadsTo = AtomicFile::finalPath(path);
        const QByteArray target = QFile::encodeName(leadsTo);
        if (leadsTo.isEmpty())
            errno = ELOOP;
        else if ((fd = ::open(target.constData(), flags | O_CREAT | O_EXCL, m_mode ? mode_t(m_mode) : mode_t(0666))) >= 0)
            made = target;
        else if (errno == EEXIST)
            fd = ::open(target.constData(), flags);
    }
    int error = fd < 0 ? errno : 0;
    QString reason;
    if (fd >= 0) {
        const qint64 written = FileWrite::writeLine(fd, bytes.constData(), bytes.size(), path, &reason);
        if (written < bytes.size())
            error = errno;
        else
            reason.clear();
        // What a refused append wrote of its bytes is taken back.
        struct stat st {};
        if (error && written > 0 && made.isEmpty() && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
            (void)!::ftruncate(fd, st.st_size - written);
        if (::close(fd) != 0 && !error)
            error = errno;
        if (error && !made.isEmpty())
            ::unlink(made.constData());
    }
    if (!error) {
        m_error.clear();
        // A reader that only paused is still in its stall.
        if (m_refused && !(m_stalled && Clock::nowMs() - m_lastLostMs < StallEndsAfterMs)) {
            qCInfo(lcLineLog).noquote() << "the" << m_what << "is written again:" << path << "-"
                                        << (m_lostLines == 1 ? QStringLiteral("1 line was lost")
                                                             : QStringLiteral("%1 lines were lost").arg(m_lostLines));
            m_refused = false;
            m_lostLines = 0;
        }
        return true;
    }
    m_error = reason.isEmpty() ? QString::fromLocal8Bit(std::strerror(error)) : reason;
    if (!m_refused)
        qCWarning(lcLineLog).noquote() << "the" << m_what << "cannot be written:" << path + ":" << m_error
                                       << "- its lines are lost until it can";
    m_refused = true;
    m_stalled = error == EAGAIN;
    m_lastLostMs = Clock::nowMs();
    m_lostLines += int(qMax<qsizetype>(1, bytes.count('\n')));
    return false;
}
