#pragma once
// The one way the program replaces a file: the new content goes to a temporary file beside
// it, every write is checked, the temporary file is synced to disk and its size checked,
// and only then is it renamed over the old file. When anything fails the old file stays as
// it was, the temporary file is removed and the caller is told why.
//
// The file replaced is the one the path leads to: every symbolic link on the way is
// followed, and the links stay as they were. Only a regular file is replaced:
// - a file with other names (hard links) is written in place, so that every name keeps
//   showing it: the growth is written first, so that a full disk still leaves the old
//   content whole, but a process killed during such a write leaves it half written;
// - a named pipe or a device is opened and written where it is (the pipe's reader gets the
//   bytes as they are written); a pipe nobody reads and a socket are refused at once ("No
//   such device or address"), a reader that goes away fails the write ("Broken pipe"), and
//   one that takes nothing for a while ends it ("the reader of <path> took nothing for N s",
//   FileWrite), the events handled meanwhile;
// - a folder is refused.
// A file that is read-only, for its user or for its owner, is refused, and so is a
// read-only folder.
//
// QSaveFile is not used: on a full disk its buffered last write fails inside commit(),
// which on this Qt still renames the short (often empty) temporary file over the target and
// returns true.

#include <QByteArray>
#include <QString>
#include <QStringList>

class AtomicFile
{
public:
    // path: the file to replace.
    explicit AtomicFile(const QString &path);
    // Uncommitted: the temporary file is removed and the old file is untouched.
    ~AtomicFile();
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    // Makes the temporary file. An existing file's permissions (and, where the process may
    // give them, its owner and group) carry over to the new one; a new file gets the usual
    // mode (0666 less the umask).
    bool open();
    bool write(const char *data, qint64 size);
    bool write(const QByteArray &bytes) { return write(bytes.constData(), bytes.size()); }
    // Syncs, checks and renames. False (the old file kept) after any failed step or write.
    bool commit();
    // Why the last step failed, as the system says it ("No space left on device").
    QString errorString() const { return m_error; }

    // The whole replacement in one call; the reason in error on failure.
    static bool replace(const QString &path, const QByteArray &bytes, QString *error = nullptr);

    // Where a path leads once every symbolic link on the way is followed: the file a
    // replacement writes (which need not exist yet). Empty for a loop of links.
    static QString finalPath(const QString &path);

    // Removes, from folder, the temporary files of replacements that were killed before they
    // ended, leaving those another process is still writing. Only this program's own name
    // (".<name>.corvane-save-XXXXXX") is taken: what earlier builds left, and anything else,
    // stays. Returns the names removed.
    static QStringList removeLeftovers(const QString &folder);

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
    bool makeTemporary(const QByteArray &pattern);
    bool openSpecial(const QByteArray &target, unsigned kind);
    bool writeInPlace();

    QString m_path;
    QString m_target;
    QByteArray m_temp;
    int m_fd = -1;
    // A file with other names: the content is kept here and written into it at commit.
    bool m_inPlace = false;
    QByteArray m_content;
    // A pipe or device (its S_IFMT kind), written straight into.
    unsigned m_special = 0;
    qint64 m_written = 0;
    bool m_failed = false;
    QString m_error;
};
