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

// How often a waiting write looks at its reader and at the program's events.
constexpr int LookMs = 20;

// The names whose reader took nothing for a whole bound at the last write.
MarkedNames &stalledNames()
{
    static MarkedNames names;
    return names;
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

qint64 writeAll(int fd, const char *data, qint64 size, const QString &name, QString *error)
{
    const qint64 bound = g_stallBoundMs.load();
    // A reader that stalled at an earlier write gets one look, not a whole bound, until it
    // takes bytes again: then it is unmarked at once and has the whole bound from there.
    bool marked = stalledNames().contains(name);
    qint64 allowed = marked ? qMin<qint64>(LookMs, bound) : bound;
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
                allowed = bound;
            }
            continue;
        }
        const int cause = n < 0 ? errno : ENOSPC;
        if (cause == EINTR)
            continue;
        if (cause == EAGAIN) {
            // Only a pipe, a socket or a device says so: its reader is behind.
            const qint64 waited = sinceTaken.elapsed();
            if (waited >= allowed || endRequested()) {
                if (endRequested())
                    ++g_cutShortByEnd;
                stalledNames().mark(name, true);
                // A stalled reader given only a look had its whole bound at an earlier write.
                if (error)
                    *error = stallReason(name, endRequested() ? waited : bound);
                errno = EAGAIN;
                return written;
            }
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
