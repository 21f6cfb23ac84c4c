#include "platform/RangeLockFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct flock byteAt(qint64 offset, short type)
{
    struct flock l;
    std::memset(&l, 0, sizeof l);
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = off_t(offset);
    l.l_len = 1;
    l.l_pid = 0; // required for open-file-description locks
    return l;
}

QString reason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

RangeLockFile::~RangeLockFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool RangeLockFile::open(QString *error)
{
    if (m_fd >= 0)
        return true;
    const QByteArray path = QFile::encodeName(m_path);
    m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, m_mode);
    if (m_fd >= 0) {
        ::fchmod(m_fd, mode_t(m_mode));
        return true;
    }
    if (errno == EEXIST)
        m_fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    if (m_fd >= 0)
        return true;
    if (error)
        *error = m_path + QStringLiteral(": ") + reason();
    return false;
}

bool RangeLockFile::lock(qint64 offset, Kind kind, bool wait, QString *error)
{
    if (m_fd < 0 && !open(error))
        return false;
    struct flock l = byteAt(offset, kind == Kind::Shared ? F_RDLCK : F_WRLCK);
    int rc;
    do
        rc = ::fcntl(m_fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &l);
    while (rc != 0 && errno == EINTR);
    if (rc == 0)
        return true;
    if (error)
        *error = m_path + QStringLiteral(": ") + reason();
    return false;
}

void RangeLockFile::unlock(qint64 offset)
{
    if (m_fd < 0)
        return;
    struct flock l = byteAt(offset, F_UNLCK);
    ::fcntl(m_fd, F_OFD_SETLK, &l);
}

std::optional<bool> RangeLockFile::heldElsewhere(qint64 offset, Kind kind) const
{
    if (m_fd < 0)
        return std::nullopt;
    struct flock l = byteAt(offset, kind == Kind::Shared ? F_RDLCK : F_WRLCK);
    if (::fcntl(m_fd, F_OFD_GETLK, &l) != 0)
        return std::nullopt;
    return l.l_type != F_UNLCK;
}
