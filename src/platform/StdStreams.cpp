#include "platform/StdStreams.h"

#include "platform/FileWrite.h"

#include <QMessageLogContext>
#include <QElapsedTimer>
#include <QMutex>
#include <QString>

#include <array>
#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How one standard stream is written, found at its first line.
struct Stream
{
    enum class Kind { Unknown, Plain, OwnDescription, Socket };
    Kind kind = Kind::Unknown;
    int fd = -1;     // the fd written: the stream's own, or a description opened for it
    int dropped = 0; // lines lost since the last one that went through
};

// Never destroyed: a message may come from another static object's destructor at exit.
QMutex &streamsMutex()
{
    static QMutex *mutex = new QMutex;
    return *mutex;
}

std::array<Stream, 3> &streams()
{
    static auto *all = new std::array<Stream, 3>;
    return *all;
}

void look(Stream &s, int fd)
{
    s.fd = fd;
    s.kind = Stream::Kind::Plain;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return;
    if (S_ISSOCK(st.st_mode)) {
        s.kind = Stream::Kind::Socket;
    } else if (S_ISFIFO(st.st_mode) || (S_ISCHR(st.st_mode) && ::isatty(fd))) {
        // A description of its own, so that O_NONBLOCK does not reach the other processes
        // writing to the same pipe or terminal. Where it cannot be had, the stream is written
        // as it is.
        const QByteArray path = "/proc/self/fd/" + QByteArray::number(fd);
        const int own = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (own >= 0) {
            s.fd = own;
            s.kind = Stream::Kind::OwnDescription;
        }
    }
}

// How long a line waits for room where its reader is behind, while no line was lost: a
// reader that keeps up only now and then (a burst of lines) loses nothing, one that stopped
// costs one such wait, then nothing until a line goes through again.
constexpr int RoomWaitMs = 20;

// The whole of bytes, or nothing where the reader takes nothing now (a pipe takes a line of
// up to PIPE_BUF bytes whole or not at all). False: dropped.
bool put(const Stream &s, const char *data, qsizetype size)
{
    QElapsedTimer waited;
    waited.start();
    while (size > 0) {
        const ssize_t n = s.kind == Stream::Kind::Socket ? ::send(s.fd, data, size_t(size), MSG_DONTWAIT | MSG_NOSIGNAL)
                                                          : ::write(s.fd, data, size_t(size));
        if (n > 0) {
            data += n;
            size -= n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        const qint64 left = RoomWaitMs - waited.elapsed();
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && s.dropped == 0 && left > 0
            && !FileWrite::endRequested()) {
            // A signal ends the poll at once (it is never restarted).
            pollfd room{s.fd, POLLOUT, 0};
            ::poll(&room, 1, int(left));
            continue;
        }
        return false;
    }
    return true;
}

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    StdStreams::writeLine(2, (qFormatLogMessage(type, context, message) + QLatin1Char('\n')).toLocal8Bit());
}

} // namespace

namespace StdStreams {

void writeLine(int fd, const QByteArray &line)
{
    if (fd != 1 && fd != 2)
        return;
    const int saved = errno;
    const QMutexLocker locker(&streamsMutex());
    Stream &s = streams()[size_t(fd)];
    if (s.kind == Stream::Kind::Unknown) {
        // A write to a pipe whose reader is gone fails instead of ending the program.
        FileWrite::openFlags();
        look(s, fd);
    }
    if (s.dropped > 0) {
        const QByteArray lost = QByteArrayLiteral("corvane: ") + QByteArray::number(s.dropped)
                                + QByteArrayLiteral(" lines of output were lost: their reader took nothing\n");
        if (!put(s, lost.constData(), lost.size())) {
            ++s.dropped;
            errno = saved;
            return;
        }
        s.dropped = 0;
    }
    if (!put(s, line.constData(), line.size()))
        ++s.dropped;
    errno = saved;
}

void installMessageHandler()
{
    qInstallMessageHandler(messageHandler);
}

int droppedLines(int fd)
{
    if (fd != 1 && fd != 2)
        return 0;
    const QMutexLocker locker(&streamsMutex());
    return streams()[size_t(fd)].dropped;
}

void forget()
{
    const QMutexLocker locker(&streamsMutex());
    for (Stream &s : streams()) {
        if (s.kind == Stream::Kind::OwnDescription)
            ::close(s.fd);
        s = Stream{};
    }
}

} // namespace StdStreams
