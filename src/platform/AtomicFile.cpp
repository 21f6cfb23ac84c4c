#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the tests leave of the disk; negative: no limit but the disk's own.
qint64 g_room = -1;

mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The directory's entry for the rename is on disk too; a file system that cannot sync a
// directory (some network ones) still has the file itself synced.
void syncFolder(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

AtomicFile::AtomicFile(const QString &path)
{
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    m_target = info.isSymLink() ? info.symLinkTarget() : info.absoluteFilePath();
}

AtomicFile::~AtomicFile()
{
    discard();
}

bool AtomicFile::fail(int error)
{
    m_failed = true;
    m_error = QString::fromLocal8Bit(std::strerror(error));
    discard();
    return false;
}

void AtomicFile::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temp.isEmpty()) {
        ::unlink(m_temp.constData());
        m_temp.clear();
    }
}

bool AtomicFile::open()
{
    discard();
    m_failed = false;
    m_written = 0;
    m_error.clear();
    if (m_target.isEmpty())
        return fail(ENOENT);
    const QFileInfo target(m_target);
    if (target.isDir())
        return fail(EISDIR);
    m_temp = QFile::encodeName(target.absolutePath() + QStringLiteral("/.") + target.fileName()
                               + QStringLiteral(".XXXXXX"));
    m_fd = ::mkostemp(m_temp.data(), O_CLOEXEC);
    if (m_fd < 0) {
        const int error = errno;
        m_temp.clear();
        return fail(error);
    }
    struct stat old;
    const mode_t mode = ::stat(QFile::encodeName(m_target).constData(), &old) == 0 ? (old.st_mode & 07777)
                                                                                   : newFileMode();
    if (::fchmod(m_fd, mode) != 0)
        return fail(errno);
    return true;
}

bool AtomicFile::write(const char *data, qint64 size)
{
    if (m_failed || m_fd < 0)
        return false;
    while (size > 0) {
        qint64 chunk = size;
        if (g_room >= 0) {
            if (g_room == 0)
                return fail(ENOSPC);
            chunk = std::min(chunk, g_room);
        }
        const ssize_t n = ::write(m_fd, data, size_t(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(n < 0 ? errno : ENOSPC);
        if (g_room >= 0)
            g_room -= n;
        data += n;
        size -= n;
        m_written += n;
    }
    return true;
}

bool AtomicFile::commit()
{
    if (m_failed || m_fd < 0)
        return false;
    if (::fsync(m_fd) != 0)
        return fail(errno);
    struct stat written;
    if (::fstat(m_fd, &written) != 0)
        return fail(errno);
    if (written.st_size != m_written)
        return fail(EIO);
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        return fail(errno);
    const QByteArray target = QFile::encodeName(m_target);
    if (::rename(m_temp.constData(), target.constData()) != 0)
        return fail(errno);
    m_temp.clear();
    syncFolder(QFile::encodeName(QFileInfo(m_target).absolutePath()));
    return true;
}

bool AtomicFile::replace(const QString &path, const QByteArray &bytes, QString *error)
{
    AtomicFile file(path);
    if (file.open() && file.write(bytes) && file.commit())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

AtomicFile::ScopedRoom::ScopedRoom(qint64 bytes) : m_previous(g_room)
{
    g_room = bytes;
}

AtomicFile::ScopedRoom::~ScopedRoom()
{
    g_room = m_previous;
}
