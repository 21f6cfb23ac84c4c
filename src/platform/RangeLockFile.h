#pragma once
// Kernel locks on single bytes of one file: a lock goes with the open file that holds it, so
// the kernel drops it the moment its process dies, however it died, and two holders in one
// process (two open files) tell each other apart as two processes do. The bytes need not
// exist: a lock file stays empty however many bytes are locked. Linux open-file-description
// locks (F_OFD_*); plain POSIX locks belong to the process and would not tell two holders of
// one process apart.
//
// Uses besides a plain lock file:
//   - Flock: a lock file that the build before locked whole with flock. That kind and this one
//     ignore each other on Linux, so each lock of byte 0 takes both, and a process of either
//     build keeps the other out. FlockIfThere: the same on a lock file that only the build
//     before made (beside a link to a store, where this build keeps none): never made here,
//     and where it is not there, there is nothing to lock.
//   - Store: the file is a store that others open and lock as well (a SQLite database, whose
//     own locks lie at bytes this never locks). It is never made here, and its descriptor is
//     never closed: closing any descriptor of a file drops every POSIX lock its process holds
//     on it, SQLite's own among them. A holder that ends lets go of its locks and leaves the
//     descriptor to the next holder of that file in the process.
//   - Folder: the path is a folder, never made here. A folder opens for reading only, so its
//     bytes take shared locks only; another holder's shared lock still shows in heldElsewhere.

#include "platform/LockWait.h"

#include <QString>

#include <optional>

class RangeLockFile
{
public:
    enum class Kind { Shared, Exclusive };
    enum class Use { LockFile, Flock, FlockIfThere, Store, Folder };
    using Result = LockWait::Try;

    // mode: the permissions the file gets when open() makes it (whatever the umask), so that
    // every user who may open what it sits beside may lock bytes of it too.
    explicit RangeLockFile(QString path, int mode = 0600, Use use = Use::LockFile)
        : m_path(std::move(path)), m_mode(mode), m_use(use)
    {
    }
    ~RangeLockFile();
    RangeLockFile(const RangeLockFile &) = delete;
    RangeLockFile &operator=(const RangeLockFile &) = delete;

    QString path() const { return m_path; }
    // Opens the file, making a lock file when missing; false with the system's reason.
    bool open(QString *error = nullptr);
    bool isOpen() const { return m_fd >= 0; }
    // Locks the byte at offset. With waitMs, a lock another holder has is tried again up to
    // that long (LockWait; the lock is named by the file, the offset and the kind); Busy when
    // it stays another's. A lock file removed or replaced while it was being locked is opened anew
    // (a lock file holds one lock at a time).
    Result lock(qint64 offset, Kind kind, int waitMs = 0, QString *error = nullptr);
    void unlock(qint64 offset);
    // Whether another open file holds a lock on the byte that a lock of this kind would meet
    // (this file's own locks never do); nothing when the kernel cannot say.
    std::optional<bool> heldElsewhere(qint64 offset, Kind kind = Kind::Exclusive) const;
    // The process whose lock on the byte a lock of this kind would meet, where the kernel names
    // one: a lock of a process (fcntl's, lockf's) names it, an open file's (this class's) and
    // flock's name none.
    std::optional<qint64> holdingProcess(qint64 offset, Kind kind = Kind::Exclusive) const;
    // Whether the path still names the file held open (the same device and inode): false once
    // it was removed or replaced, or while it is not open.
    bool stillAtPath() const;

private:
    Result tryLock(qint64 offset, Kind kind, QString *error);
    void close();

    QString m_path;
    int m_mode;
    Use m_use;
    int m_fd = -1;
    bool m_absent = false; // FlockIfThere, and the file is not there
};
