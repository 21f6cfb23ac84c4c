#pragma once
// A small file system of its own (tmpfs) mounted on a test's folder, which the test fills to
// the last byte and empties again: a disk that runs full under the program. Mounting needs
// root; elsewhere isAvailable() is false and the test skips.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

class FullDisk
{
public:
    FullDisk(const QString &folder, int kib) : m_folder(folder)
    {
        QDir().mkpath(folder);
        const QByteArray options = "size=" + QByteArray::number(kib) + "k,mode=0700";
        m_mounted = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~FullDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    bool isAvailable() const { return m_mounted; }

    // Takes every byte and every inode that is left.
    void fill()
    {
        const QByteArray path = QFile::encodeName(m_folder + QStringLiteral("/filler"));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            const QByteArray block(4096, 'x');
            while (::write(fd, block.constData(), size_t(block.size())) > 0) {
            }
            char byte = 'x';
            while (::write(fd, &byte, 1) > 0) {
            }
            ::close(fd);
        }
        for (int i = 0; i < 100000; ++i) {
            const int more = ::open(QFile::encodeName(m_folder + QStringLiteral("/filler.%1").arg(i)).constData(),
                                    O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (more < 0)
                break;
            ::close(more);
            ++m_inodes;
        }
    }
    // Gives the room back.
    void makeRoom()
    {
        QFile::remove(m_folder + QStringLiteral("/filler"));
        for (int i = 0; i < m_inodes; ++i)
            QFile::remove(m_folder + QStringLiteral("/filler.%1").arg(i));
        m_inodes = 0;
    }

private:
    QString m_folder;
    bool m_mounted = false;
    int m_inodes = 0;
};
