#include "platform/AtomicFile.h"

#include "platform/FileWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the tests leave of the disk; negative: no limit but the disk's own.
qint64 g_room = -1;

// As many links as the system follows in one path.
constexpr int kMaxLinks = 40;

// The temporary file of a replacement: ".<name>.corvane-save-XXXXXX" beside the file, a name
// no user or tool makes. The earlier builds used ".<name>.XXXXXX" (the shape rsync's
// temporary files have) and ".<name>.saving-XXXXXX".
const QString kTempTail = QStringLiteral(".corvane-save-XXXXXX");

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
// rename) goes; one still being written, or one that changed meanwhile, stays. The lock is
// held while the name goes, so that a writer that locks its file only now finds it gone and
// makes another.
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
    m_special = 0;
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
        if (!S_ISREG(old.st_mode))
            return openSpecial(target, old.st_mode & S_IFMT);
        if (old.st_nlink > 1) {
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
    if (!makeTemporary(QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() + kTempTail)))
        return false;
    if (exists && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()))
        (void)::fchown(m_fd, old.st_uid, old.st_gid); // where the process may; else the file becomes its own
    if (::fchmod(m_fd, exists ? (old.st_mode & 07777) : newFileMode()) != 0)
        return fail(errno);
    return true;
}

bool AtomicFile::makeTemporary(const QByteArray &pattern)
{
    // A start removing what killed saves left may take the file between its making and its
    // lock: it is then gone once the lock is held, and made anew.
    for (int attempt = 0; attempt < 8; ++attempt) {
        m_temp = pattern;
        m_fd = ::mkostemp(m_temp.data(), O_CLOEXEC);
        if (m_fd < 0) {
            const int error = errno;
            m_temp.clear();
            return fail(error);
        }
        // Held until the rename, so that a start cleaning up after killed saves leaves this one.
        struct stat held {};
        if (::flock(m_fd, LOCK_EX) != 0 || ::fstat(m_fd, &held) != 0 || held.st_nlink > 0)
            return true;
        m_temp.clear(); // the name is no longer this file's
        ::close(m_fd);
        m_fd = -1;
    }
    return fail(EAGAIN);
}

bool AtomicFile::openSpecial(const QByteArray &target, unsigned kind)
{
    // Written where it is, as every program writes it: a named pipe's reader gets the bytes,
    // a device takes them. A pipe nobody reads and a socket refuse the open ("No such device
    // or address").
    m_fd = ::open(target.constData(), O_WRONLY | FileWrite::openFlags());
    if (m_fd < 0)
        return fail(errno);
    struct stat opened {};
    if (::fstat(m_fd, &opened) != 0)
        return fail(errno);
    if ((opened.st_mode & S_IFMT) != kind)
        return fail(EAGAIN); // it changed meanwhile: whatever it is now, it is not written blindly
    m_special = kind;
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
        if (m_inPlace) {
            m_content.append(data, qsizetype(chunk));
        } else {
            QString reason;
            if (FileWrite::writeAll(m_fd, data, chunk, m_path, &reason) < chunk) {
                fail(errno);
                m_error = reason;
                return false;
            }
        }
        if (g_room >= 0)
            g_room -= chunk;
        data += chunk;
        size -= chunk;
        m_written += chunk;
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
    if (m_special) {
        // A block device is a disk: what it took is synced as a file's content is.
        if (m_special == S_IFBLK && ::fdatasync(m_fd) != 0)
            return fail(errno);
        const int fd = std::exchange(m_fd, -1);
        return ::close(fd) == 0 || fail(errno);
    }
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
    // Only this program's own name. The earlier builds' names stay: users and tools make names
    // of their shapes too (".<name>.XXXXXX" is rsync's temporary file), and a save of an
    // earlier build may still be under way.
    static const QRegularExpression ours(QStringLiteral("^\\..+\\.corvane-save-[A-Za-z0-9]{6}$"));
    QStringList removed;
    if (folder.isEmpty())
        return removed;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
        if (ours.match(name).hasMatch() && removeIfIdle(dir.filePath(name)))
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
