#pragma once
// The one way the program replaces a file: the new content goes to a temporary file beside
// it, every write is checked, the temporary file is synced to disk and its size checked,
// and only then is it renamed over the old file. When anything fails the old file stays as
// it was, the temporary file is removed and the caller is told why.
//
// QSaveFile is not used: on a full disk its buffered last write fails inside commit(),
// which on this Qt still renames the short (often empty) temporary file over the target and
// returns true.

#include <QByteArray>
#include <QString>

class AtomicFile
{
public:
    // path: the file to replace; a symbolic link is followed, so the file it names is
    // replaced and the link stays.
    explicit AtomicFile(const QString &path);
    // Uncommitted: the temporary file is removed and the old file is untouched.
    ~AtomicFile();
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    // Makes the temporary file. An existing file's permissions carry over to the new one;
    // a new file gets the usual mode (0666 less the umask).
    bool open();
    bool write(const char *data, qint64 size);
    bool write(const QByteArray &bytes) { return write(bytes.constData(), bytes.size()); }
    // Syncs, checks and renames. False (the old file kept) after any failed step or write.
    bool commit();
    // Why the last step failed, as the system says it ("No space left on device").
    QString errorString() const { return m_error; }

    // The whole replacement in one call; the reason in error on failure.
    static bool replace(const QString &path, const QByteArray &bytes, QString *error = nullptr);

    // For tests: while one lives, the replacements together may write only this many more
    // bytes, then each write fails as a full disk fails it (ENOSPC).
    class ScopedRoom
    {
    public:
        explicit ScopedRoom(qint64 bytes);
        ~ScopedRoom();
        ScopedRoom(const ScopedRoom &) = delete;
        ScopedRoom &operator=(const ScopedRoom &) = delete;

    private:
        qint64 m_previous;
    };

private:
    bool fail(int error);
    void discard();

    QString m_target;
    QByteArray m_temp;
    int m_fd = -1;
    qint64 m_written = 0;
    bool m_failed = false;
    QString m_error;
};
