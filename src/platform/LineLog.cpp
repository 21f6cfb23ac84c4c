#include "platform/LineLog.h"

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
    const QByteArray name = QFile::encodeName(path);
    const mode_t mode = m_mode ? mode_t(m_mode) : mode_t(0666);
    bool made = true;
    int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno == EEXIST) {
        made = false;
        fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    }
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        struct stat before {};
        ::fstat(fd, &before);
        qint64 written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error = n < 0 ? errno : ENOSPC;
                break;
            }
            written += n;
        }
        // What a refused append wrote of its bytes is taken back.
        if (error && written > 0 && !made)
            (void)!::ftruncate(fd, before.st_size);
        if (::close(fd) != 0 && !error)
            error = errno;
        if (error && made)
            ::unlink(name.constData());
    }
    if (!error) {
        if (m_refused)
            qCInfo(lcLineLog).noquote() << "the" << m_what << "is written again:" << path;
        m_refused = false;
        m_error.clear();
        return true;
    }
    m_error = QString::fromLocal8Bit(std::strerror(error));
    if (!m_refused)
        qCWarning(lcLineLog).noquote() << "the" << m_what << "cannot be written:" << path + ":" << m_error
                                       << "- its lines are lost until it can";
    m_refused = true;
    return false;
}
