#pragma once
// A real file system that can be filled: a 64 KiB tmpfs mounted on a folder of the test's
// own. Only root may mount one; elsewhere mounted() is false and the test skips.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

class FullDisk
{
public:
    FullDisk()
    {
        if (m_dir.isValid())
            m_mounted = ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0, "size=64k") == 0;
    }
    ~FullDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    bool mounted() const { return m_mounted; }
    QString path() const { return m_dir.path(); }

    // Takes every free block with a filler file; true when the disk then refused a write.
    bool fill()
    {
        const QByteArray name = QFile::encodeName(m_dir.filePath(QStringLiteral(".filler")));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'x');
        bool refused = false;
        for (int i = 0; i < 1024 && !refused; ++i) {
            // Byte by byte at the end, so that no partial block is left free.
            const ssize_t n = ::write(fd, block.constData(), size_t(block.size()));
            if (n < 0 && errno == ENOSPC)
                while (!refused)
                    refused = ::write(fd, "x", 1) < 0 && errno == ENOSPC;
        }
        ::close(fd);
        return refused;
    }
    // Gives the filler's room back.
    void empty() { QFile::remove(m_dir.filePath(QStringLiteral(".filler"))); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};
