/*
 * Serves simulated programmers on a pseudo-terminal from one background thread. Bytes read from
 * the master side go to a frame decoder, or are gathered as text lines while a programmer is in
 * text mode. A finished request is handed to the programmer at its address, and the reply is
 * queued by due time and written when that time comes. Other threads change programmers and
 * settings under the mutex, and write to a pipe when the sleeping thread has to work out its wait
 * anew. The thread sleeps and writes without holding the lock, and stop() joins it before closing
 * the descriptors it uses.
 */
#include "SimBus.h"

#include "SimLog.h"

#include "link/ProtocolConstants.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

using Clock = std::chrono::steady_clock;

SimBus::~SimBus()
{
    // Destroying a std::thread that is still joinable ends the process, so the thread is joined
    // here first.
    stop();
}

bool SimBus::start(QString *error)
{
    if (isRunning())
        return true;
    if (!m_pty.open(error))
        return false;
    // Both ends are non-blocking: run() reads until the pipe is empty, and wake() must not stall
    // its caller when the pipe is full.
    if (::pipe2(m_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (error)
            *error = QStringLiteral("cannot make the wake-up pipe");
        m_pty.close();
        return false;
    }
    // The thread does not exist yet, so this state needs no lock. The decoder is reset so that
    // half a frame from an earlier run is not joined to new bytes.
    m_stopping = false;
    m_vanishing = false;
    m_decoder.reset();
    m_lastByteIn = {};
    m_thread = std::thread([this] { run(); });
    return true;
}

void SimBus::stop()
{
    if (m_thread.joinable()) {
        // The flag is set before the wake-up byte, so the woken thread finds it at the top of its
        // loop. The mutex is not held across the join, because the thread takes it itself.
        m_stopping = true;
        wake();
        m_thread.join();
    }
    {
        // The bus thread uses the terminal without the lock, so closing has to wait until after
        // the join. The lock is for callers on other threads, such as lineBaud().
        std::lock_guard lock(m_mutex);
        m_pty.close();
        m_pending.clear();
    }
    for (int &fd : m_wakePipe) {
        if (fd >= 0)
            ::close(fd);
        // With -1 stored, a second stop() skips the descriptor and a late wake() does nothing.
        fd = -1;
    }
    if (m_vanishedSlave >= 0)
        ::close(m_vanishedSlave);
    m_vanishedSlave = -1;
}

void SimBus::vanish()
{
    // Joining a thread that is not joinable throws, so a bus that is stopped or has already
    // vanished returns here.
    if (!m_thread.joinable())
        return;
    // The bus thread closes the port itself at the top of its loop; the join means the port is
    // gone when this returns. The wake-up pipe and the held slave side remain until stop().
    m_vanishing = true;
    wake();
    m_thread.join();
}

bool SimBus::peerOpen() const
{
    if (!m_pty.isOpen())
        return false;
    // The master side reports a hang-up while nobody has the slave side open.
    pollfd fd{m_pty.masterFd(), POLLIN, 0};
    // POLLHUP is reported without being asked for, and the zero timeout makes this a look rather
    // than a wait.
    return ::poll(&fd, 1, 0) >= 0 && !(fd.revents & POLLHUP);
}

void SimBus::wake()
{
    const char byte = 1;
    // A failed write to a full pipe does no harm: the bytes already in it wake the thread just as
    // well.
    if (m_wakePipe[1] >= 0)
        [[maybe_unused]] auto written = ::write(m_wakePipe[1], &byte, 1);
}

void SimBus::addProgrammer(int node)
{
    std::lock_guard lock(m_mutex);
    m_programmers.insert_or_assign(node, SimProgrammer(node));
}

bool SimBus::hasProgrammer(int node) const
{
    std::lock_guard lock(m_mutex);
    return m_programmers.count(node) != 0;
}

bool SimBus::edit(int node, const std::function<void(SimProgrammer &)> &f)
{
    std::lock_guard lock(m_mutex);
    auto it = m_programmers.find(node);
    if (it == m_programmers.end())
        return false;
    // The mutex is not recursive, so f must not call bus methods that lock it, such as
    // programmer() or setPaceBaud(); that would deadlock.
    f(it->second);
    return true;
}

SimProgrammer SimBus::programmer(int node) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_programmers.find(node);
    // An empty node yields a newly constructed programmer, not an error; hasProgrammer() tells the
    // two apart.
    return it == m_programmers.end() ? SimProgrammer(node) : it->second;
}

void SimBus::setExpectedBaud(std::int32_t baud)
{
    std::lock_guard lock(m_mutex);
    m_expectedBaud = baud;
}

std::int32_t SimBus::expectedBaud() const
{
    std::lock_guard lock(m_mutex);
    return m_expectedBaud;
}

std::int32_t SimBus::lineBaud() const
{
    std::lock_guard lock(m_mutex);
    return m_pty.baud();
}

void SimBus::setPaceBaud(std::int32_t baud)
{
    std::lock_guard lock(m_mutex);
    m_paceBaud = baud;
}

void SimBus::setBurst(bool burst)
{
    std::lock_guard lock(m_mutex);
    m_burst = burst;
}

void SimBus::setLineNoise(int everyMs, char byte)
{
    {
        std::lock_guard lock(m_mutex);
        m_noiseEveryMs = std::max(everyMs, 0);
        m_noiseByte = byte;
        m_noiseDue = Clock::now() + std::chrono::milliseconds(m_noiseEveryMs);
    }
    // The thread may be asleep with no timeout or a later one and has to compute it again. Waking
    // it after the lock is released keeps it from running straight into the mutex.
    wake();
}

void SimBus::holdReplies(int ms)
{
    {
        std::lock_guard lock(m_mutex);
        // A hold can be lengthened but not cut short: holdReplies(100) right after
        // holdReplies(500) leaves the 500 ms in force.
        m_holdUntil = std::max(m_holdUntil, Clock::now() + std::chrono::milliseconds(std::max(ms, 0)));
    }
    wake();
}

std::vector<SimBus::ReplyPiece> SimBus::replyPieces(Clock::time_point due, int size, std::int32_t baud,
                                                    bool burst)
{
    if (baud <= 0)
        return {{due, 0, size}};
    // Ten bit times a byte: start, eight data bits, stop. The reply is on the line from the
    // moment it was due, however late the bus thread woke.
    const auto perByte = std::chrono::nanoseconds(10'000'000'000LL / baud);
    // At 9600 baud a byte takes 1,041,666 ns, so a burst of 4 bytes leaves whole 4,166,664 ns
    // after it was due.
    if (burst)
        return {{due + perByte * size, 0, size}};
    std::vector<ReplyPiece> pieces;
    pieces.reserve(std::size_t(size));
    // The i + 1 places each byte at the end of its own ten bit times, so the last one leaves at
    // the moment a burst of the same size would.
    for (int i = 0; i < size; ++i)
        pieces.push_back({due + perByte * (i + 1), i, 1});
    return pieces;
}

void SimBus::run()
{
    // While nobody has the slave side open the master reports a hang-up on every poll;
    // it is then looked at again only every few milliseconds.
    bool hangup = false;
    char buffer[1024];
    while (!m_stopping) {
        if (m_vanishing) {
            std::lock_guard lock(m_mutex);
            // The slave side is opened while the master still exists, since the path leads nowhere
            // once the master is closed. This open descriptor is what keeps the terminal's number
            // taken.
            if (m_vanishedSlave < 0)
                m_vanishedSlave = ::open(m_pty.slavePath().toLocal8Bit().constData(),
                                         O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            m_pty.close();
            m_pending.clear();
            qCInfo(lcSim) << "port closed";
            return;
        }
        // Wakes when the first pending reply is due, to the microsecond: a paced line must
        // not lose a millisecond per exchange to rounding.
        std::chrono::nanoseconds timeout(-1);
        {
            std::lock_guard lock(m_mutex);
            const auto now = Clock::now();
            auto until = [&](TimePoint at) {
                // A moment already past gives 0, not a negative wait, because a negative timeout
                // stands for nothing due and an endless sleep.
                const auto left = std::max(std::chrono::nanoseconds(0), at - now);
                timeout = timeout.count() < 0 ? left : std::min(timeout, left);
            };
            // serve() inserts by due time, so the front is the reply to wait for. If it is due in
            // 2 ms but a hold lasts 50 ms more, the sleep is 50 ms.
            if (!m_pending.empty())
                until(std::max(m_pending.front().due, m_holdUntil));
            if (m_noiseEveryMs > 0)
                until(m_noiseDue);
        }
        // The cap also replaces an endless wait: with the master left out of the poll, nothing
        // else would show that the PC has opened the line again.
        if (hangup && (timeout.count() < 0 || timeout > std::chrono::milliseconds(5)))
            timeout = std::chrono::milliseconds(5);

        // ppoll skips a negative descriptor. Polling the master during a hang-up would return at
        // once each time and keep the thread spinning.
        pollfd fds[2] = {{hangup ? -1 : m_pty.masterFd(), POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        const timespec wait{time_t(timeout.count() / 1'000'000'000), long(timeout.count() % 1'000'000'000)};
        // After a signal both revents are still zero, so the pass goes on to whatever is due.
        if (::ppoll(fds, 2, timeout.count() < 0 ? nullptr : &wait, nullptr) < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN) {
            while (::read(m_wakePipe[0], buffer, sizeof buffer) > 0) {
            }
        }
        // Cleared on each pass, so after one short sleep without the master the next pass polls it
        // again.
        hangup = false;
        // Input is checked before the hang-up, so bytes the PC wrote just before closing are still
        // read.
        if (fds[0].revents & POLLIN) {
            const ssize_t n = ::read(m_pty.masterFd(), buffer, sizeof buffer);
            if (n > 0) {
                m_gaps.hostBytes(Clock::now(), n);
                m_bytesFromHost += n;
                takeInput(buffer, int(n));
            }
            else if (n < 0 && errno == EIO)
                hangup = true;
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            hangup = true;
        }
        sendDueReplies();
        sendDueNoise();
    }
}

void SimBus::takeInput(const char *bytes, int count)
{
    std::int32_t pace = 0;
    {
        std::lock_guard lock(m_mutex);
        pace = m_paceBaud;
    }
    // The PC's bytes reach the pty at once; on a paced line each takes its ten bit times
    // after the one before it.
    const auto perByte = pace > 0 ? std::chrono::nanoseconds(10'000'000'000LL / pace) : std::chrono::nanoseconds(0);
    // On a quiet line the count starts from now. If the paced times of earlier bytes still lie
    // ahead, it goes on from there, so two quick reads cannot overlap on the line.
    m_lastByteIn = std::max(m_lastByteIn, Clock::now());
    const std::int32_t expected = expectedBaud();
    // A line rate that cannot be read counts as 0 and so also differs from a nonzero expected
    // rate.
    if (expected != 0 && m_pty.baud() != expected) {
        // Sent at another rate, the bytes arrive as garbage a programmer cannot frame.
        m_ignoredBytes += count;
        // Half a frame taken in before the mismatch must not be completed by bytes that come after
        // it.
        m_decoder.reset();
        return;
    }
    if (const int used = takeText(bytes, count); used >= 0) {
        // What follows the line that ended text mode goes through the whole routine again. At
        // least one byte is used up each time, so the recursion ends.
        if (used < count)
            takeInput(bytes + used, count - used);
        return;
    }
    for (int i = 0; i < count; ++i) {
        // Advanced per byte, so a request that ends in the middle of a read is timed from its own
        // last byte, not from the end of the read.
        m_lastByteIn += perByte;
        switch (m_decoder.feed(std::uint8_t(bytes[i]))) {
        case SimFrame::RequestDecoder::Event::Request:
            serve(m_decoder.request(), m_lastByteIn);
            break;
        case SimFrame::RequestDecoder::Event::StopChatter: {
            ++m_stopChatters;
            std::lock_guard lock(m_mutex);
            // Replies not yet written are dropped, including those waiting out a hold.
            m_pending.clear();
            break;
        }
        case SimFrame::RequestDecoder::Event::BadFrame:
            ++m_badFrames;
            qCInfo(lcSim) << "dropped a bad frame";
            break;
        case SimFrame::RequestDecoder::Event::None:
            break;
        }
    }
}

void SimBus::setRequestWatch(std::function<void(char, int)> watch)
{
    std::lock_guard lock(m_mutex);
    m_requestWatch = std::move(watch);
}

void SimBus::setRequestHook(std::function<void(SimProgrammer &)> hook)
{
    std::lock_guard lock(m_mutex);
    m_requestHook = std::move(hook);
}

// Runs on the bus thread and holds the lock throughout, the callbacks included, so neither
// callback may call a bus method that locks. It only queues the reply; sendDueReplies() writes it.
void SimBus::serve(const SimFrame::Request &request, TimePoint arrived)
{
    ++m_requests;
    // Formatting costs more than serving; skip it unless the log is on.
    const QString what = lcSim().isInfoEnabled()
                             ? QStringLiteral("%1 (%2) data [%3]")
                                   .arg(QString::fromLatin1(SimProgrammer::commandName(request.command)))
                                   .arg(request.command)
                                   .arg(QString::fromLatin1(request.data.toHex(' ')))
                             : QString();
    std::lock_guard lock(m_mutex);
    if (m_requestWatch)
        m_requestWatch(request.address, request.command);
    // The hook runs before the programmer is looked up, so changes it makes already count for this
    // request.
    if (m_requestHook)
        for (auto &entry : m_programmers)
            m_requestHook(entry.second);

    if (Protocol::isBroadcast(request.address)) {
        // Whatever handle() returns is discarded here, so a broadcast puts no reply on the line.
        for (auto &[node, programmer] : m_programmers)
            if (!programmer.faults.isSet(SimFault::Silent))
                programmer.handle(request);
        followRateChange(request);
        qCInfo(lcSim).noquote() << "broadcast" << QString(QChar::fromLatin1(request.address)) << what;
        return;
    }

    // The map is keyed by node while a request carries an address character, hence the search.
    // Should two entries share an address, the lower node answers.
    auto it = std::find_if(m_programmers.begin(), m_programmers.end(),
                           [&](const auto &entry) { return entry.second.address() == request.address; });
    const QString node = QStringLiteral("node %1").arg(QChar::fromLatin1(request.address));
    if (it == m_programmers.end()) {
        qCInfo(lcSim).noquote() << node << what << "-> nobody there";
        return;
    }
    SimProgrammer &programmer = it->second;
    if (programmer.faults.takeSilent()) {
        qCInfo(lcSim).noquote() << node << what << "-> silent";
        return;
    }
    const auto reply = programmer.handle(request);
    // Comes after handle(), since it reads the rate the programmer holds once the request is done,
    // and before the early return, so a rate change without a reply still counts.
    followRateChange(request);
    if (!reply) {
        qCInfo(lcSim).noquote() << node << what << "-> no reply";
        return;
    }
    const auto wire = programmer.faults.shapeReply(request.address, *reply);
    if (!wire) {
        qCInfo(lcSim).noquote() << node << what << "-> reply dropped";
        return;
    }
    qCInfo(lcSim).noquote() << node << what << "->" << QString::fromLatin1(wire->toHex(' '));
    // Counted from the request's arrival, not from now, so time spent serving does not lengthen
    // the delay. Delays of 2 ms and 500 us make the reply due 2.5 ms after the last byte.
    const PendingReply pending{arrived + std::chrono::milliseconds(programmer.faults.replyDelayMs())
                                   + std::chrono::microseconds(programmer.replyDelayUs()),
                               *wire};
    // upper_bound puts a reply behind those with the same due time, so equal ones leave in the
    // order they were made.
    auto at = std::upper_bound(m_pending.begin(), m_pending.end(), pending.due,
                               [](const TimePoint &due, const PendingReply &p) { return due < p.due; });
    m_pending.insert(at, pending);
}

void SimBus::sendDueReplies()
{
    for (;;) {
        PendingReply reply;
        {
            // The lock covers only taking the reply off the queue. writeOut() locks the mutex
            // again and may sleep between bytes, so holding it there would deadlock.
            std::lock_guard lock(m_mutex);
            if (m_pending.empty() || m_pending.front().due > Clock::now() || m_holdUntil > Clock::now())
                return;
            reply = m_pending.front();
            m_pending.pop_front();
        }
        writeOut(reply.bytes, reply.due);
    }
}

void SimBus::sendDueNoise()
{
    char byte = 0;
    {
        std::lock_guard lock(m_mutex);
        const auto now = Clock::now();
        if (m_noiseEveryMs <= 0 || m_noiseDue > now)
            return;
        const auto every = std::chrono::milliseconds(m_noiseEveryMs);
        // A bus thread that woke late sends one byte, not the ones it missed.
        m_noiseDue += every;
        // With a byte every 100 ms due at 1000, waking at 1002 sets the next to 1100 and keeps the
        // rhythm; waking at 1350 finds 1100 already past and sets 1450.
        if (m_noiseDue <= now)
            m_noiseDue = now + every;
        byte = m_noiseByte;
    }
    m_bytesToHost += 1;
    if (::write(m_pty.masterFd(), &byte, 1) < 0)
        qCInfo(lcSim) << "noise byte not sent";
}

void SimBus::writeOut(const QByteArray &bytes, TimePoint due)
{
    m_bytesToHost += bytes.size();
    std::int32_t pace = 0;
    bool burst = false;
    {
        // Pace and burst are read once, so a change made during a reply takes effect from the next
        // one.
        std::lock_guard lock(m_mutex);
        pace = m_paceBaud;
        burst = m_burst;
    }
    const int fd = m_pty.masterFd();
    auto writeAll = [fd](const char *data, int size) {
        while (size > 0) {
            const ssize_t n = ::write(fd, data, std::size_t(size));
            if (n > 0) {
                data += n;
                size -= int(n);
            } else if (n < 0 && errno == EAGAIN) {
                pollfd out{fd, POLLOUT, 0};
                // When the terminal is full it waits up to 100 ms for room, then gives up the rest
                // of this piece, so a PC that does not read cannot hold the bus thread for good.
                if (::poll(&out, 1, 100) <= 0)
                    return;
            } else if (!(n < 0 && errno == EINTR)) {
                return; // nobody at the other end
            }
        }
    };
    for (const ReplyPiece &piece : replyPieces(due, int(bytes.size()), pace, burst)) {
        // Sleeping until fixed moments keeps small delays from adding up; a moment already past
        // returns at once, so a late reply catches up.
        if (pace > 0)
            std::this_thread::sleep_until(piece.at);
        writeAll(bytes.constData() + piece.offset, piece.count);
    }
    m_gaps.replyEnded(Clock::now(), bytes.size());
}

// Text mode: while a programmer speaks its ASCII protocol the line carries lines of text,
// not frames. Only "GO BINARY" is understood; it is answered with "OK" and ends text mode.
// Returns the bytes taken as text, or -1 when no programmer is in text mode.
int SimBus::takeText(const char *bytes, int count)
{
    std::lock_guard lock(m_mutex);
    auto it = std::find_if(m_programmers.begin(), m_programmers.end(),
                           [](const auto &entry) { return entry.second.textMode; });
    if (it == m_programmers.end()) {
        // Drops an unfinished line, so it cannot end up in front of text from a later text mode.
        m_textLine.clear();
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        // The line is kept between calls, so a command split over several reads is still put
        // together.
        m_textLine.append(bytes[i]);
        if (bytes[i] != '\n')
            continue;
        const QByteArray line = m_textLine;
        m_textLine.clear();
        qCInfo(lcSim).noquote() << "text" << QString::fromLatin1(line.trimmed());
        // Frames sent while in text mode are junk in front of the line.
        if (line.endsWith("GO BINARY\r\n")) {
            it->second.textMode = false;
            // Queued rather than written here, so the answer also waits out a hold.
            m_pending.push_back({Clock::now(), QByteArray("OK\r\n")});
            // "GO BINARY" with its line ending is 11 bytes, so a read of 14 that starts with it
            // returns 11 and leaves 3 for the decoder.
            return i + 1; // the rest is framed again
        }
    }
    return count;
}

// After a rate change every programmer listens at its new rate; the line follows them.
// Called with the bus's lock held.
void SimBus::followRateChange(const SimFrame::Request &request)
{
    if (request.command != SimCommand::ChangeBaudRate)
        return;
    // The first match in node order sets the rate, which for a broadcast is the lowest node. With
    // no match the expected rate stays as it was.
    for (const auto &[node, programmer] : m_programmers)
        if (programmer.address() == request.address || Protocol::isBroadcast(request.address)) {
            m_expectedBaud = programmer.baud;
            qCInfo(lcSim) << "line now at" << programmer.baud;
            return;
        }
}
