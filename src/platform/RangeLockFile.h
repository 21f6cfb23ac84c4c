#pragma once
// Kernel locks on single bytes of one file: a lock goes with the open file that holds it, so
// the kernel drops it the moment its process dies, however it died, and two holders in one
// process (two open files) tell each other apart as two processes do. The bytes need not
// exist: the file stays empty however many bytes are locked. Linux open-file-description
// locks (F_OFD_*); plain POSIX locks belong to the process and would not tell two holders of
// one process apart.

#include <QString>

#include <optional>

class RangeLockFile
{
public:
    enum class Kind { Shared, Exclusive };

    // mode: the permissions the file gets when open() makes it (whatever the umask), so that
    // every user who may open what it sits beside may lock bytes of it too.
    explicit RangeLockFile(QString path, int mode = 0600) : m_path(std::move(path)), m_mode(mode) {}
    ~RangeLockFile();
    RangeLockFile(const RangeLockFile &) = delete;
    RangeLockFile &operator=(const RangeLockFile &) = delete;

    QString path() const { return m_path; }
    // Opens the file, making it when missing; false with the system's reason.
    bool open(QString *error = nullptr);
    bool isOpen() const { return m_fd >= 0; }
    // Locks the byte at offset, or (wait) waits until it can. False when another holder has a
    // lock in the way (without wait) or on an error, with the reason in error.
    bool lock(qint64 offset, Kind kind, bool wait, QString *error = nullptr);
    void unlock(qint64 offset);
    // Whether another open file holds a lock on the byte that a lock of this kind would meet
    // (this file's own locks never do); nothing when the kernel cannot say.
    std::optional<bool> heldElsewhere(qint64 offset, Kind kind = Kind::Exclusive) const;

private:
    QString m_path;
    int m_mode;
    int m_fd = -1;
};
