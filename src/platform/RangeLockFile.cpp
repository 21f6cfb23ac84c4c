#include "platform/RangeLockFile.h"

#include <QFile>
#include <QMutex>

#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How often a lock file removed or replaced while it was locked is opened anew within one try.
constexpr int ReopenAttempts = 3;
// The pause between two looks at a lock another holder has.
constexpr int PauseMs = 2;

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

QString reason(int error = errno)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

int retried(const std::function<int()> &call)
{
    int rc;
    do
        rc = call();
    while (rc != 0 && errno == EINTR);
    return rc;
}

// Descriptors of stores that no holder of this process uses now (see the header).
struct Parked
{
    dev_t device;
    ino_t inode;
    int fd;
};

QMutex &parkedMutex()
{
    static QMutex mutex;
    return mutex;
}

std::vector<Parked> &parked()
{
    static std::vector<Parked> descriptors;
    return descriptors;
}

// A store's descriptor left by an earlier holder, for the file the path names now.
int takeParked(const QByteArray &path)
{
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return -1;
    const QMutexLocker locker(&parkedMutex());
    std::vector<Parked> &list = parked();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->device == st.st_dev && it->inode == st.st_ino) {
            const int fd = it->fd;
            list.erase(it);
            return fd;
        }
    }
    return -1;
}

void park(int fd)
{
    const QMutexLocker locker(&parkedMutex());
    std::vector<Parked> &list = parked();
    struct stat st {};
    if (::fstat(fd, &st) == 0)
        list.push_back({st.st_dev, st.st_ino, fd});
    else
        ::close(fd);
    // A store removed from its folder can no longer be opened by anyone: nothing can meet
    // its locks any more, and its descriptors go.
    for (auto it = list.begin(); it != list.end();) {
        struct stat held {};
        if (::fstat(it->fd, &held) == 0 && held.st_nlink == 0) {
            ::close(it->fd);
            it = list.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace

RangeLockFile::~RangeLockFile()
{
    close();
}

void RangeLockFile::close()
{
    if (m_fd < 0)
        return;
    if (m_use == Use::Store) {
        struct flock all = byteAt(0, F_UNLCK);
        all.l_len = 0; // to the end of every file
        ::fcntl(m_fd, F_OFD_SETLK, &all);
        park(m_fd);
    } else {
        ::close(m_fd); // and with it every lock it held
    }
    m_fd = -1;
}

bool RangeLockFile::open(QString *error)
{
    if (m_fd >= 0)
        return true;
    const QByteArray path = QFile::encodeName(m_path);
    m_absent = false;
    if (m_use == Use::FlockIfThere) {
        m_fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
        if (m_fd < 0 && errno == ENOENT) {
            m_absent = true;
            return true;
        }
    } else if (m_use == Use::Store) {
        m_fd = takeParked(path);
        if (m_fd < 0)
            m_fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    } else if (m_use == Use::Folder) {
        m_fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } else {
        // A lock file removed between the two opens (a clean-up) is made anew.
        for (int attempt = 0; m_fd < 0 && attempt < ReopenAttempts; ++attempt) {
            m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, m_mode);
            if (m_fd >= 0)
                ::fchmod(m_fd, mode_t(m_mode));
            else if (errno == EEXIST)
                m_fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
            if (m_fd < 0 && errno != ENOENT)
                break;
        }
    }
    if (m_fd >= 0)
        return true;
    if (error)
        *error = m_path + QStringLiteral(": ") + reason();
    return false;
}

bool RangeLockFile::stillAtPath() const
{
    if (m_fd < 0)
        return false;
    struct stat held {}, named {};
    return ::fstat(m_fd, &held) == 0 && ::stat(QFile::encodeName(m_path).constData(), &named) == 0
           && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

RangeLockFile::Result RangeLockFile::tryLock(qint64 offset, Kind kind, QString *error)
{
    for (int attempt = 0; attempt < ReopenAttempts; ++attempt) {
        if (m_fd < 0 && !open(error))
            return Result::Failed;
        if (m_absent)
            return Result::Had; // nobody can lock a file that is not there
        struct flock l = byteAt(offset, kind == Kind::Shared ? F_RDLCK : F_WRLCK);
        if (retried([&] { return ::fcntl(m_fd, F_OFD_SETLK, &l); }) != 0) {
            const int e = errno;
            if (error)
                *error = m_path + QStringLiteral(": ")
                         + (e == EAGAIN || e == EACCES ? QStringLiteral("held by another process") : reason(e));
            return e == EAGAIN || e == EACCES ? Result::Busy : Result::Failed;
        }
        if ((m_use == Use::Flock || m_use == Use::FlockIfThere) && offset == 0) {
            const int how = (kind == Kind::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
            if (retried([&] { return ::flock(m_fd, how); }) != 0) {
                const int e = errno;
                unlock(offset);
                if (error)
                    *error = m_path + QStringLiteral(": ")
                             + (e == EWOULDBLOCK ? QStringLiteral("held by another process") : reason(e));
                return e == EWOULDBLOCK ? Result::Busy : Result::Failed;
            }
        }
        // A lock on a file no longer at its path keeps nobody out: the file named now is locked.
        if (m_use == Use::Store || m_use == Use::Folder || stillAtPath())
            return Result::Had;
        close();
    }
    if (error)
        *error = m_path + QStringLiteral(": removed or replaced while it was being locked");
    return Result::Failed;
}

RangeLockFile::Result RangeLockFile::lock(qint64 offset, Kind kind, int waitMs, QString *error)
{
    if (waitMs <= 0)
        return tryLock(offset, kind, error);
    // A shared lock had says nothing of an exclusive one: each kind is waited for on its own.
    const QString name = m_path + QLatin1Char('@') + QString::number(offset)
                         + (kind == Kind::Shared ? QLatin1String(" shared") : QLatin1String(" exclusive"));
    return LockWait::wait(name, waitMs, PauseMs, [&] { return tryLock(offset, kind, error); });
}

void RangeLockFile::unlock(qint64 offset)
{
    if (m_fd < 0)
        return;
    struct flock l = byteAt(offset, F_UNLCK);
    ::fcntl(m_fd, F_OFD_SETLK, &l);
    if ((m_use == Use::Flock || m_use == Use::FlockIfThere) && offset == 0)
        ::flock(m_fd, LOCK_UN);
}

namespace {

// The lock another open file or process holds that a lock of this kind on the byte would
// meet (l_type F_UNLCK: none); nothing when the kernel cannot say.
std::optional<struct flock> lockMet(int fd, qint64 offset, RangeLockFile::Kind kind)
{
    if (fd < 0)
        return std::nullopt;
    struct flock l = byteAt(offset, kind == RangeLockFile::Kind::Shared ? F_RDLCK : F_WRLCK);
    if (::fcntl(fd, F_OFD_GETLK, &l) != 0)
        return std::nullopt;
    return l;
}

} // namespace

std::optional<bool> RangeLockFile::heldElsewhere(qint64 offset, Kind kind) const
{
    const std::optional<struct flock> met = lockMet(m_fd, offset, kind);
    if (!met)
        return std::nullopt;
    return met->l_type != F_UNLCK;
}

std::optional<qint64> RangeLockFile::holdingProcess(qint64 offset, Kind kind) const
{
    const std::optional<struct flock> met = lockMet(m_fd, offset, kind);
    if (!met || met->l_type == F_UNLCK || met->l_pid <= 0)
        return std::nullopt;
    return qint64(met->l_pid);
}
