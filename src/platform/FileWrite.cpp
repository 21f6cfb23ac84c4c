#include "platform/FileWrite.h"

#include "platform/Clock.h"
#include "platform/MarkedNames.h"

#include <QElapsedTimer>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
std::atomic<bool> g_endRequested{false};
std::atomic<int> g_stallBoundMs{FileWrite::StallBoundMs};
std::atomic<int> g_cutShortByEnd{0};
std::atomic<int> g_waitsForRoom{0};

// The names whose reader took nothing at the last write (for a whole bound, or a line's look),
// with the time of the last look a whole file had at each.
MarkedNames &stalledNames()
{
    static MarkedNames names;
    return names;
}

enum class Kind { WholeFile, Line };

qint64 writeAs(Kind kind, int fd, const char *data, qint64 size, const QString &name, QString *error)
{
    using namespace FileWrite;
    const qint64 bound = g_stallBoundMs.load();
    // A log's line is worth no more than a look: a reader that takes nothing for that long
    // loses it, and the lines after it are not waited for at all.
    const qint64 unmarkedBound = kind == Kind::Line ? qMin<qint64>(LookMs, bound) : bound;
    bool marked = stalledNames().contains(name);
    // A reader that stalled at an earlier write is not waited for until it takes bytes again:
    // then it is unmarked at once and has the whole bound from there. Only a whole file gets
    // a look meanwhile, and only one a second for the name, so that a stopped reader of a file
    // written often costs its writers next to nothing; decided at the first write it refuses.
    qint64 allowed = unmarkedBound;
    bool lookDecided = false;
    // The bound counts from the last byte the reader took (or the start of the write).
    QElapsedTimer sinceTaken;
    sinceTaken.start();
    qint64 written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size_t(size - written));
        if (n > 0) {
            written += n;
            sinceTaken.restart();
            if (marked) {
                stalledNames().mark(name, false);
                marked = false;
                allowed = unmarkedBound;
            }
            continue;
        }
        const int cause = n < 0 ? errno : ENOSPC;
        if (cause == EINTR)
            continue;
        if (cause == EAGAIN) {
            // Only a pipe, a socket or a device says so: its reader is behind.
            if (marked && !lookDecided) {
                lookDecided = true;
                const bool look = kind == Kind::WholeFile && stalledNames().takeTurn(name, Clock::nowMs(), LookEveryMs);
                allowed = look ? qMin<qint64>(LookMs, bound) : 0;
            }
            const qint64 waited = sinceTaken.elapsed();
            if (waited >= allowed || endRequested()) {
                if (endRequested())
                    ++g_cutShortByEnd;
                // A name marked before keeps the time of its last look.
                if (!marked)
                    stalledNames().mark(name, true, Clock::nowMs());
                // A stalled reader given only a look had its whole bound at an earlier write.
                if (error)
                    *error = kind == Kind::Line ? stallReason(name) : stallReason(name, endRequested() ? waited : bound);
                errno = EAGAIN;
                return written;
            }
            ++g_waitsForRoom;
            pollfd room{fd, POLLOUT, 0};
            ::poll(&room, 1, int(qMin<qint64>(LookMs, allowed - waited)));
            if (!marked)
                Clock::pumpEvents();
            continue;
        }
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(cause));
        errno = cause;
        return written;
    }
    if (marked)
        stalledNames().mark(name, false);
    return written;
}

} // namespace

namespace FileWrite {

int openFlags()
{
    static const bool ignored = [] {
        struct sigaction current {};
        if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            ::sigaction(SIGPIPE, &ignore, nullptr);
        }
        return true;
    }();
    (void)ignored;
    return O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
}

QString stallReason(const QString &name, qint64 ms)
{
    return QStringLiteral("the reader of %1 took nothing for %2 s").arg(name).arg(ms / 1000);
}

QString stallReason(const QString &name)
{
    return QStringLiteral("the reader of %1 took nothing").arg(name);
}

qint64 writeAll(int fd, const char *data, qint64 size, const QString &name, QString *error)
{
    return writeAs(Kind::WholeFile, fd, data, size, name, error);
}

qint64 writeLine(int fd, const char *data, qint64 size, const QString &name, QString *error)
{
    return writeAs(Kind::Line, fd, data, size, name, error);
}

int waitsForRoom()
{
    return g_waitsForRoom.load();
}

void requestEnd() noexcept
{
    g_endRequested.store(true);
}

bool endRequested()
{
    return g_endRequested.load();
}

int cutShortByEnd()
{
    return g_cutShortByEnd.load();
}

void clearEndRequest()
{
    g_endRequested.store(false);
}

ScopedStallBound::ScopedStallBound(int ms) : m_previous(g_stallBoundMs.exchange(ms))
{
    stalledNames().clear();
}

ScopedStallBound::~ScopedStallBound()
{
    g_stallBoundMs.store(m_previous);
    stalledNames().clear();
}

} // namespace FileWrite
