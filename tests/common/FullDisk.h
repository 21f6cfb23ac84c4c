#pragma once
// A real file system that a test fills to the last byte and empties again: a small tmpfs
// mounted on a folder of the test's (or on a temporary folder of its own). Only root may mount
// one; elsewhere mounted() is false and the test skips.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <sys/mount.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

class FullDisk
{
public:
    // 64 KiB in a temporary folder of its own.
    FullDisk() : m_own(std::make_unique<QTemporaryDir>())
    {
        if (m_own->isValid())
            mount(m_own->path(), 64);
    }
    // inodes: how many files and folders it can hold (0: as many as tmpfs gives).
    FullDisk(const QString &folder, int kib, int inodes = 0)
    {
        QDir().mkpath(folder);
        mount(folder, kib, inodes);
    }
    ~FullDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    bool mounted() const { return m_mounted; }
    QString path() const { return m_folder; }

    // Takes every byte that is left; true when the disk then refused a write.
    bool fill()
    {
        const int fd = ::open(filler(QString()).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'x');
        while (::write(fd, block.constData(), size_t(block.size())) > 0) {
        }
        // Byte by byte at the end, so that no partial block is left free.
        while (::write(fd, "x", 1) > 0) {
        }
        const bool refused = errno == ENOSPC;
        ::close(fd);
        return refused;
    }
    // Takes every inode that is left (after fill() too), so that not even an empty file can
    // be made; on a disk mounted with few inodes, bytes stay free.
    void fillInodes()
    {
        for (; m_inodes < 100000; ++m_inodes) {
            const int more = ::open(filler(QString::number(m_inodes)).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (more < 0)
                break;
            ::close(more);
        }
    }
    // Gives the room back.
    void makeRoom()
    {
        QFile::remove(QFile::decodeName(filler(QString())));
        for (int i = 0; i < m_inodes; ++i)
            QFile::remove(QFile::decodeName(filler(QString::number(i))));
        m_inodes = 0;
    }

private:
    void mount(const QString &folder, int kib, int inodes = 0)
    {
        m_folder = folder;
        QByteArray options = "size=" + QByteArray::number(kib) + "k,mode=0700";
        if (inodes > 0)
            options += ",nr_inodes=" + QByteArray::number(inodes);
        m_mounted = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) == 0;
    }
    QByteArray filler(const QString &suffix) const
    {
        return QFile::encodeName(m_folder + QStringLiteral("/.filler") + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix));
    }

    std::unique_ptr<QTemporaryDir> m_own;
    QString m_folder;
    bool m_mounted = false;
    int m_inodes = 0;
};
