#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the tests leave of the disk; negative: no limit but the disk's own.
qint64 g_room = -1;

// As many links as the system follows in one path.
constexpr int kMaxLinks = 40;

// The temporary file of a replacement: ".<name>.saving-XXXXXX" beside the file. The earlier
// builds used ".<name>.XXXXXX".
const QString kTempTail = QStringLiteral(".saving-XXXXXX");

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

// Write permission as the system grants it to this process, and as the owner means it: a
// file (or folder) its owner cannot write is read-only also for root.
int writeRefusal(const QByteArray &path, const struct stat &st)
{
    if (!(st.st_mode & S_IWUSR))
        return EACCES;
    if (::faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS) != 0)
        return errno;
    return 0;
}

bool writeAllAt(int fd, const char *data, qint64 size, qint64 offset)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size_t(size), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        data += n;
        size -= n;
        offset += n;
    }
    return true;
}

// A temporary file nobody is writing any more (its writer holds a lock on it until the
// rename) goes; one still being written, or one that changed meanwhile, stays.
bool removeIfIdle(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat held {}, named {};
    bool removed = false;
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
        && ::lstat(name.constData(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
        removed = ::unlink(name.constData()) == 0;
    ::close(fd);
    return removed;
}

} // namespace

AtomicFile::AtomicFile(const QString &path) : m_path(path)
{
}

AtomicFile::~AtomicFile()
{
    discard();
}

QString AtomicFile::finalPath(const QString &path)
{
    if (path.isEmpty())
        return QString();
    QString current = QFileInfo(path).absoluteFilePath();
    for (int links = 0; links <= kMaxLinks; ++links) {
        char target[PATH_MAX];
        const ssize_t n = ::readlink(QFile::encodeName(current).constData(), target, sizeof target);
        if (n < 0)
            return current; // no link (or nothing yet): this is the file
        const QString next = QFile::decodeName(QByteArray(target, int(n)));
        if (QDir::isAbsolutePath(next)) {
            current = next;
            continue;
        }
        // Relative to the link's folder as the system resolves it, so that a ".." in it leads
        // where it leads for every other program.
        const QFileInfo link(current);
        const QString canonical = QFileInfo(link.absolutePath()).canonicalFilePath();
        current = QFileInfo((canonical.isEmpty() ? link.absolutePath() : canonical) + QLatin1Char('/') + next)
                      .absoluteFilePath();
    }
    return QString();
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
    if (!m_temp.isEmpty()) {
        ::unlink(m_temp.constData());
        m_temp.clear();
    }
    if (m_fd >= 0) {
        ::close(m_fd); // and with it the lock, once the name is gone
        m_fd = -1;
    }
    m_content.clear();
}

bool AtomicFile::open()
{
    discard();
    m_failed = false;
    m_inPlace = false;
    m_written = 0;
    m_error.clear();
    if (m_path.isEmpty())
        return fail(ENOENT);
    m_target = finalPath(m_path);
    if (m_target.isEmpty())
        return fail(ELOOP);
    const QByteArray target = QFile::encodeName(m_target);
    const QFileInfo info(m_target);
    struct stat old {};
    const bool exists = ::stat(target.constData(), &old) == 0;
    if (exists) {
        if (S_ISDIR(old.st_mode))
            return fail(EISDIR);
        if (const int refused = writeRefusal(target, old))
            return fail(refused);
        if (S_ISREG(old.st_mode) && old.st_nlink > 1) {
            m_inPlace = true;
            return true;
        }
    }
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    struct stat dir {};
    if (::stat(folder.constData(), &dir) != 0)
        return fail(errno);
    if (const int refused = writeRefusal(folder, dir))
        return fail(refused);
    m_temp = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() + kTempTail);
    m_fd = ::mkostemp(m_temp.data(), O_CLOEXEC);
    if (m_fd < 0) {
        const int error = errno;
        m_temp.clear();
        return fail(error);
    }
    // Held until the rename, so that a start cleaning up after killed saves leaves this one.
    ::flock(m_fd, LOCK_EX);
    if (exists && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()))
        (void)::fchown(m_fd, old.st_uid, old.st_gid); // where the process may; else the file becomes its own
    if (::fchmod(m_fd, exists ? (old.st_mode & 07777) : newFileMode()) != 0)
        return fail(errno);
    return true;
}

bool AtomicFile::write(const char *data, qint64 size)
{
    if (m_failed || (m_fd < 0 && !m_inPlace))
        return false;
    while (size > 0) {
        qint64 chunk = size;
        if (g_room >= 0) {
            if (g_room == 0)
                return fail(ENOSPC);
            chunk = std::min(chunk, g_room);
        }
        ssize_t n = ssize_t(chunk);
        if (m_inPlace) {
            m_content.append(data, qsizetype(chunk));
        } else {
            n = ::write(m_fd, data, size_t(chunk));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return fail(n < 0 ? errno : ENOSPC);
        }
        if (g_room >= 0)
            g_room -= n;
        data += n;
        size -= n;
        m_written += n;
    }
    return true;
}

bool AtomicFile::writeInPlace()
{
    const int fd = ::open(QFile::encodeName(m_target).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(error);
    }
    const qint64 oldSize = st.st_size;
    const qint64 size = m_content.size();
    // The growth first: a disk without room for it refuses before the old content is touched.
    if (size > oldSize && !writeAllAt(fd, m_content.constData() + oldSize, size - oldSize, oldSize)) {
        const int error = errno;
        (void)::ftruncate(fd, off_t(oldSize));
        ::close(fd);
        return fail(error);
    }
    bool ok = writeAllAt(fd, m_content.constData(), std::min(size, oldSize), 0)
              && (size >= oldSize || ::ftruncate(fd, off_t(size)) == 0) && ::fdatasync(fd) == 0;
    const int error = errno;
    ok = ::close(fd) == 0 && ok;
    if (!ok)
        return fail(error);
    m_content.clear();
    m_inPlace = false;
    return true;
}

bool AtomicFile::commit()
{
    if (m_failed)
        return false;
    if (m_inPlace)
        return writeInPlace();
    if (m_fd < 0)
        return false;
    if (::fdatasync(m_fd) != 0)
        return fail(errno);
    struct stat written {};
    if (::fstat(m_fd, &written) != 0)
        return fail(errno);
    if (written.st_size != m_written)
        return fail(EIO);
    const QByteArray target = QFile::encodeName(m_target);
    if (::rename(m_temp.constData(), target.constData()) != 0)
        return fail(errno);
    m_temp.clear();
    syncFolder(QFile::encodeName(QFileInfo(m_target).absolutePath()));
    ::close(m_fd); // the data is on disk: a late close error changes nothing
    m_fd = -1;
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

QStringList AtomicFile::removeLeftovers(const QString &folder)
{
    static const QRegularExpression ours(QStringLiteral("^\\..+\\.saving-[A-Za-z0-9]{6}$"));
    // The earlier builds' name, taken only beside the file it was to replace, so that a file of
    // someone else's that merely looks alike stays.
    static const QRegularExpression earlier(QStringLiteral("^\\.(.+)\\.[A-Za-z0-9]{6}$"));
    QStringList removed;
    if (folder.isEmpty())
        return removed;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
        bool leftover = ours.match(name).hasMatch();
        if (!leftover) {
            const QRegularExpressionMatch m = earlier.match(name);
            leftover = m.hasMatch() && QFileInfo(dir.filePath(m.captured(1))).isFile();
        }
        if (leftover && removeIfIdle(dir.filePath(name)))
            removed << name;
    }
    return removed;
}

AtomicFile::ScopedRoom::ScopedRoom(qint64 bytes) : m_previous(g_room)
{
    g_room = bytes;
}

AtomicFile::ScopedRoom::~ScopedRoom()
{
    g_room = m_previous;
}
