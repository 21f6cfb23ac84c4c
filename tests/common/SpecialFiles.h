#pragma once
// Files that are not regular files, made where a test wants them: a named pipe with its
// reader, with a reader that stopped, with one that pauses often, with one that comes and
// goes, a pipe nobody reads, a device node (a null device of the test's own) and a listening
// socket.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace specialfiles {

// The reading end of a named pipe, open before anybody writes (so that a writer that will not
// wait finds a reader), taking everything written until finish(), over any number of writers.
class PipeReader
{
public:
    explicit PipeReader(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
    {
        if (m_fd >= 0)
            m_thread = std::thread([this] { run(); });
    }
    ~PipeReader()
    {
        finish();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PipeReader(const PipeReader &) = delete;
    PipeReader &operator=(const PipeReader &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // Everything written so far; call it once every writer has finished.
    QByteArray finish()
    {
        if (m_thread.joinable()) {
            m_stop = true;
            m_thread.join();
        }
        return m_bytes;
    }

private:
    void run()
    {
        char buffer[65536];
        for (;;) {
            const bool last = m_stop; // one more pass takes what the last writer left
            pollfd p{m_fd, POLLIN, 0};
            ::poll(&p, 1, 20);
            ssize_t n;
            while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0)
                m_bytes.append(buffer, qsizetype(n));
            if (last)
                return;
            if (p.revents & POLLHUP)
                std::this_thread::sleep_for(std::chrono::milliseconds(2)); // between writers
        }
    }

    int m_fd;
    std::atomic<bool> m_stop{false};
    QByteArray m_bytes;
    std::thread m_thread;
};

// Keeps a test from hanging on a writer that waits for ever for a pipe's reader: unless
// called off within the given time, it opens the pipe, takes what comes and says it came.
class LateReader
{
public:
    explicit LateReader(const QString &path, int seconds = 20) : m_path(QFile::encodeName(path))
    {
        m_thread = std::thread([this, seconds] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_called.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_calledOff; }))
                return;
            m_came = true;
            lock.unlock();
            PipeReader reader(QFile::decodeName(m_path));
            std::this_thread::sleep_for(std::chrono::seconds(1));
            reader.finish();
        });
    }
    ~LateReader() { callOff(); }
    LateReader(const LateReader &) = delete;
    LateReader &operator=(const LateReader &) = delete;

    // True when it had to come.
    bool callOff()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_calledOff = true;
        }
        m_called.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return m_came;
    }

private:
    QByteArray m_path;
    std::mutex m_mutex;
    std::condition_variable m_called;
    bool m_calledOff = false;
    bool m_came = false;
    std::thread m_thread;
};

// A reader of a named pipe that pauses often and then takes everything again (a log shipper
// that reads now and then, a terminal held by its user), at the test's word: while it pauses
// the pipe is full, and what it took is there for the test to look at.
class PausingReader
{
public:
    explicit PausingReader(const QString &path)
        : m_path(path), m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
    {
    }
    ~PausingReader()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PausingReader(const PausingReader &) = delete;
    PausingReader &operator=(const PausingReader &) = delete;
    bool isOpen() const { return m_fd >= 0; }

    // The pipe is filled until it takes no byte more.
    void pause()
    {
        const int fill = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        const QByteArray bytes(65536, 'f');
        while (fill >= 0 && ::write(fill, bytes.constData(), size_t(bytes.size())) > 0) {
        }
        if (fill >= 0)
            ::close(fill);
    }
    // Takes everything in the pipe; all it took so far (the pauses' filling too).
    QByteArray takeAll()
    {
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0)
            m_taken.append(buffer, qsizetype(n));
        return m_taken;
    }

private:
    QString m_path;
    int m_fd;
    QByteArray m_taken;
};

// A reader of a named pipe that stopped (a frozen or suspended tool): its end is open, so a
// writer finds a reader, but it takes nothing, and the pipe is full already.
class StoppedReader : public PausingReader
{
public:
    explicit StoppedReader(const QString &path) : PausingReader(path) { pause(); }
};

// A reader that comes for a moment and goes, over and over, until it is destroyed: a writer
// meets it there, or finds nobody, or sees it go in the middle.
class ComingAndGoingReader
{
public:
    explicit ComingAndGoingReader(const QString &path) : m_path(QFile::encodeName(path))
    {
        m_thread = std::thread([this] {
            char buffer[65536];
            while (!m_stop) {
                const int fd = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                for (int i = 0; i < 5 && !m_stop; ++i) {
                    while (fd >= 0 && ::read(fd, buffer, sizeof buffer) > 0) {
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                if (fd >= 0)
                    ::close(fd);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~ComingAndGoingReader()
    {
        m_stop = true;
        m_thread.join();
    }
    ComingAndGoingReader(const ComingAndGoingReader &) = delete;
    ComingAndGoingReader &operator=(const ComingAndGoingReader &) = delete;

private:
    QByteArray m_path;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A null device (what /dev/null is) at path; errno set when the system refuses (only root may
// make one).
inline bool makeNullDevice(const QString &path, unsigned mode)
{
    return ::mknod(QFile::encodeName(path).constData(), S_IFCHR | mode, makedev(1, 3)) == 0
           && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// A unix socket listening at path, for as long as it lives.
class ListeningSocket
{
public:
    ListeningSocket(const QString &path, unsigned mode) : m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        if (m_fd < 0 || size_t(name.size()) >= sizeof address.sun_path)
            return;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        m_ok = ::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 && ::listen(m_fd, 1) == 0
               && ::chmod(name.constData(), mode) == 0;
    }
    ~ListeningSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ListeningSocket(const ListeningSocket &) = delete;
    ListeningSocket &operator=(const ListeningSocket &) = delete;
    bool ok() const { return m_ok; }

private:
    int m_fd;
    bool m_ok = false;
};

} // namespace specialfiles
