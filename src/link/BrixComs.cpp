#include "link/BrixComs.h"

#include "link/ProtocolConstants.h"
#include "platform/Clock.h"

#include <algorithm>
#include <thread>

Q_LOGGING_CATEGORY(lcLink, "corvane.link")

namespace {

// A polling pass slower than this (a long event handler) never declares a time-out.
constexpr qint64 kSlowPassMs = 50;
// Longest wait for the output buffer to drain.
constexpr qint64 kDrainLimitMs = 400;
// How long one polling pass waits for input before it pumps events again.
constexpr int kPollWaitMs = 2;
// The look behind an answer, after a late-reply window, for more of a burst (see burstGrace).
constexpr qint64 kBurstGraceMinMs = 5;
constexpr qint64 kBurstGraceMaxMs = 10;
// A reply wait takes events only while the reply needs at least this long to come in...
constexpr std::chrono::nanoseconds kPumpRoom = std::chrono::milliseconds(1);
// ...or when it has not taken any for this long.
constexpr qint64 kLongestEventGapMs = 20;
// Silencing a noisy line gives up after this many bursts.
constexpr int kSilencePasses = 5;
constexpr int kFlushTraceLimit = 2048;

bool isCorruptComms(quint8 code)
{
    return code == TBrixComs::CommsBadAddress
           || (code >= TBrixComs::CommsBadFrame && code <= TBrixComs::CommsBadLength);
}

bool needsEscape(quint8 byte)
{
    return byte <= Protocol::ESC;
}

// The bytes an exchange keeps of what it read and threw away, to look for its programmer's
// frame in them.
constexpr qsizetype kSeenLimit = 4096;

// Whether bytes hold a whole frame of the programmer: its address, STX next (or one noise
// byte later), and an unescaped ETX followed by the two checksum characters.
bool holdsFrameFrom(const QByteArray &bytes, char address)
{
    for (qsizetype i = bytes.indexOf(address); i >= 0; i = bytes.indexOf(address, i + 1)) {
        qsizetype at = i + 1;
        if (at < bytes.size() && quint8(bytes[at]) != Protocol::STX)
            ++at;
        if (at >= bytes.size() || quint8(bytes[at]) != Protocol::STX)
            continue;
        for (++at; at < bytes.size(); ++at) {
            const quint8 byte = quint8(bytes[at]);
            if (byte == Protocol::ESC)
                ++at;
            else if (byte == Protocol::ETX)
                return at + 2 < bytes.size();
        }
    }
    return false;
}

// A wait that must consume clock time even when the port returns at once (a test double,
// a closed port) or the clock only moves when slept on: otherwise a time-out would never
// be reached, or the loop would spin.
void ensureTimePassed(qint64 since)
{
    if (Clock::nowMs() == since)
        Clock::sleepMs(kPollWaitMs);
}

} // namespace

class TBrixComs::BusyScope
{
public:
    explicit BusyScope(TBrixComs &link) : m_link(link) { ++m_link.m_busyDepth; }
    ~BusyScope() { --m_link.m_busyDepth; }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    TBrixComs &m_link;
};

TBrixComs::TBrixComs()
{
    // The process is deliberately not pinned to a processor here: only the station
    // executable does that, so tests and tools keep every core.
    m_logHead = QStringLiteral("Debug_");
    m_logTail = QStringLiteral(".txt");
    setStopBits(1);
}

TBrixComs::~TBrixComs() = default;

bool TBrixComs::refuseNested(quint8 *commsError)
{
    if (!Busy())
        return false;
    if (commsError)
        *commsError = CommsTimeout;
    qCWarning(lcLink) << "nested request refused while an exchange is in progress";
    if (m_debug)
        LogDebugEx(false, QByteArrayLiteral("Communications ERROR - link busy, nested request refused"));
    return true;
}

quint8 TBrixComs::sendFailureCode() const
{
    return quint8((99 + ComNumber()) % 256);
}

bool TBrixComs::sendAttempt(char address, quint8 command, const quint8 *data, int dataLength, quint8 &commsError)
{
    if (sendFrame(address, command, data, dataLength)) {
        // What the request's flush threw away still belonged to the attempt before.
        finishAttempt();
        // A port opened for this request knows of no earlier replies.
        forgetLateRepliesIfReopened();
        return true;
    }
    if (m_debug)
        LogDebugEx(false, QByteArrayLiteral("Communications ERROR - Send Message Failure"));
    commsError = sendFailureCode();
    setOpen(false);
    return false;
}

bool TBrixComs::SendMessageW(char address, quint8 command, const quint8 *data, int dataLength)
{
    if (refuseNested(nullptr))
        return false;
    BusyScope busy(*this);
    if (!Protocol::isBroadcast(address)) {
        quint8 error = CommsOk;
        if (!beginExchange(address, command, error)) {
            m_commPortErrorMessage = QStringLiteral("The line did not fall quiet of programmer %1").arg(QLatin1Char(address));
            endExchange();
            return false;
        }
    }
    const bool sent = sendFrame(address, command, data, dataLength);
    forgetLateRepliesIfReopened();
    return sent;
}

bool TBrixComs::SendMessageW(char address, quint8 command, const QByteArray &data)
{
    return SendMessageW(address, command, reinterpret_cast<const quint8 *>(data.constData()),
                        int(data.size()));
}

QByteArray TBrixComs::flushInputTraced(char address, quint8 command)
{
    const QByteArray waiting = GetBlock(InBuffUsed());
    if (m_debug) {
        const QByteArray traced = waiting.left(kFlushTraceLimit);
        LogDebug(2, address, command, reinterpret_cast<const quint8 *>(traced.constData()), int(traced.size()), 0,
                 0);
    }
    FlushInBuffer();
    noteDropped(waiting);
    return waiting;
}

void TBrixComs::noteDropped(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    const qint64 now = Clock::nowMs();
    for (char byte : bytes) {
        LateReplies &late = m_late[quint8(byte)];
        if (late.kind != LateReplies::Kind::None)
            late.seenAt = now;
    }
    if (m_exchange.active) {
        if (bytes.contains(m_exchange.address))
            m_exchange.heard = true;
        m_exchange.seen.append(bytes.left(std::max<qsizetype>(0, kSeenLimit - m_exchange.seen.size())));
    }
}

bool TBrixComs::sendFrame(char address, quint8 command, const quint8 *data, int dataLength)
{
    if (!data || dataLength < 0)
        dataLength = 0;

    QByteArray frame;
    frame.reserve(9 + 2 * dataLength);
    const quint8 commandByte = quint8(command + Protocol::CommandOffset);
    frame.append(char(Protocol::EOT)).append(char(Protocol::EOT));
    frame.append(address).append(address);
    frame.append(char(commandByte)).append(char(Protocol::STX));
    quint8 sum = quint8(commandByte + Protocol::STX);
    for (int i = 0; i < dataLength; ++i) {
        if (needsEscape(data[i])) {
            frame.append(char(Protocol::ESC));
            sum += Protocol::ESC;
        }
        frame.append(char(data[i]));
        sum += data[i];
    }
    frame.append(char(Protocol::ETX));
    sum += Protocol::ETX;
    const quint8 checksum = quint8(-sum);
    frame.append(QByteArray::number(checksum, 16).toUpper().rightJustified(2, '0'));

    if (frame.size() > MaxFrameSize) {
        m_commPortErrorMessage =
            QStringLiteral("Request refused: its frame of %1 bytes is longer than %2 bytes")
                .arg(frame.size())
                .arg(MaxFrameSize);
        qCWarning(lcLink).noquote() << m_commPortErrorMessage;
        return false;
    }
    m_lastCommand = command;

    try {
        if (InBuffUsed() > 0)
            flushInputTraced(address, command);
        if (OutBuffUsed() > 0)
            FlushOutBuffer();
        m_frameSentAt = std::chrono::steady_clock::now();
        m_frameSentMs = Clock::nowMs();
        m_frameSentBytes = int(frame.size());
        PutBlock(frame);
        if (m_debug)
            LogDebug(0, address, command, reinterpret_cast<const quint8 *>(frame.constData()),
                     int(frame.size()), dataLength, 0);
        WaitBufferEmpty();
        // The device went away under the write and the port closed itself: say so now, as
        // for a port that cannot be opened, rather than wait out the reply's time-out.
        if (!Open())
            setOpen(true);
        if (m_portErrorLatch)
            qCInfo(lcLink).noquote() << "COM" + QString::number(ComNumber()) << "can be used again";
        m_portErrorLatch = false;
        return true;
    } catch (const std::exception &e) {
        const auto *portError = dynamic_cast<const ComPortError *>(&e);
        const bool badId = portError && portError->kind() == ComPortError::Kind::BadId;
        const QString message = QString::fromStdString(e.what());
        const bool cannotOpen = badId || message.contains(QLatin1String("ie_Open"))
                                || message.contains(QLatin1String("ie_BadId"));
        // A port that cannot be opened is told once per run of failures, not at every
        // request of every tick.
        if (!cannotOpen || !m_portErrorLatch)
            qCWarning(lcLink).noquote() << "send failed:" << message;
        // Also for the error passed on below: whoever hears of it reads the reason here.
        m_commPortErrorMessage = message;
        if (!m_portErrorLatch && cannotOpen) {
            // Close once per run of failures; the next good send clears the latch.
            m_portErrorLatch = true;
            setOpen(false);
            if (badId)
                throw;
        }
        return false;
    }
}

bool TBrixComs::WaitBufferEmpty()
{
    const qint64 start = Clock::nowMs();
    while (OutBuffUsed() > 0 && Clock::nowMs() - start < kDrainLimitMs) {
        const qint64 passStart = Clock::nowMs();
        // Events wait only while the request is still queued here: once the driver holds
        // it, the reply wait takes them in the line's spare time.
        if (WaitForOutputDrained(kPollWaitMs))
            break;
        Clock::pumpEvents();
        ensureTimePassed(passStart);
    }
    return OutBuffUsed() == 0;
}

int TBrixComs::GetResponse(char address, std::span<quint8> buffer, quint8 &commsError)
{
    if (refuseNested(&commsError))
        return 0;
    BusyScope busy(*this);
    if (!m_exchange.active || m_exchange.address != address) {
        // A reply read on its own: what comes of it is kept all the same.
        m_exchange = ExchangeState{};
        m_exchange.address = address;
        m_exchange.active = true;
    }
    const int count = readReply(address, buffer, commsError);
    endExchange();
    return count;
}

qint64 TBrixComs::lateReplyWindow() const
{
    // Late replies of successive attempts come in as far apart as the attempts went out: a
    // time-out and the polling pass that declared it (up to a slow pass). The window is
    // longer than that.
    const qint64 timeout = std::max(m_timeout, 0);
    return timeout + std::max(timeout / 2, kSlowPassMs);
}

qint64 TBrixComs::lateReplyWaitMs(char address) const
{
    const LateReplies &late = m_late[quint8(address)];
    if (OpenCount() != m_lateOpenCount || !Open())
        return 0;
    qint64 quietFrom = std::max(late.since, late.seenAt);
    if (late.kind == LateReplies::Kind::Watch) {
        // A silent programmer's request goes out at once, unless it has been heard since.
        if (late.seenAt < late.since)
            return 0;
        quietFrom = late.seenAt;
    } else if (late.kind != LateReplies::Kind::Settle) {
        return 0;
    }
    return std::max<qint64>(0, lateReplyWindow() - (Clock::nowMs() - quietFrom));
}

void TBrixComs::forgetLateRepliesIfReopened()
{
    if (OpenCount() == m_lateOpenCount)
        return;
    m_lateOpenCount = OpenCount();
    m_late.fill(LateReplies{});
    m_lineCaughtUpTo = -1;
    m_exchange.watching = false;
}

bool TBrixComs::beginExchange(char address, quint8 command, quint8 &commsError)
{
    forgetLateRepliesIfReopened();
    m_exchange = ExchangeState{};
    m_exchange.address = address;
    m_exchange.active = true;
    LateReplies &entry = m_late[quint8(address)];
    LateReplies late = entry;
    entry.kind = LateReplies::Kind::None;
    // A programmer that answered nothing and has been heard since is sending late.
    if (late.kind == LateReplies::Kind::Watch && late.seenAt >= late.since) {
        late.kind = LateReplies::Kind::Settle;
        late.since = late.seenAt;
    }
    m_exchange.owedBefore = late.owed;
    if (late.kind == LateReplies::Kind::Watch)
        m_exchange.watching = true;
    if (late.kind != LateReplies::Kind::Settle || !Open())
        return true;
    int heard = 0;
    if (waitUntilQuietOf(address, command, std::max(late.since, late.seenAt), false, late.owed, nullptr,
                         "%1 not sent", &heard)) {
        // The window has passed. When its answers were coming (it was heard in the exchange
        // that left it owing, or since), what it still owed has come or never will, unless
        // the way held it back (a loaded host, a USB adapter) to let it through with the
        // answer to this request, in one burst: that shows at once behind the first frame, so
        // a short look is enough and a good answer is not held for another window. So too
        // when another programmer has answered a request sent after that exchange: the line
        // delivers in order, so nothing it held of this one is still on the way. When nothing
        // of it has come since it fell silent and nothing shows the line caught up, its
        // answers may all still be on the way, each as late as the first: its next frame is
        // held for the window.
        m_exchange.checkBurst = true;
        m_exchange.briefBurstCheck =
            late.heard || late.seenAt >= late.since || heard > 0 || m_lineCaughtUpTo >= late.since;
        return true;
    }
    commsError = CommsCorruptData;
    ++m_errorCount;
    if (OnCommsError)
        OnCommsError(this);
    return false;
}

void TBrixComs::finishAttempt()
{
    ExchangeState &x = m_exchange;
    if (!x.active || !x.attemptRead)
        return;
    x.attemptRead = false;
    if (x.drained) {
        // The line fell quiet of it after its frames: nothing sent before can still come.
        x.owing = false;
        x.unanswered = 0;
        x.owedBefore = 0;
    } else if (!x.frameWhole && !x.silenced && (x.watching || !holdsFrameFrom(x.seen, x.address))) {
        // Its answer did not come whole, neither read nor among what was thrown away (noise
        // before it, a silenced line); while it is watched, no frame of it counts. After a
        // reply spoilt on the line, the programmers were told to stop and the line fell
        // quiet: an answer that had not begun is dropped, not sent late.
        x.owing = true;
        ++x.unanswered;
    }
    x.frameWhole = false;
    x.drained = false;
    x.silenced = false;
    x.seen.clear();
}

void TBrixComs::endExchange()
{
    ExchangeState &x = m_exchange;
    if (!x.active)
        return;
    finishAttempt();
    x.active = false;
    LateReplies &late = m_late[quint8(x.address)];
    const bool answeredBefore = late.answered;
    // More late answers than this are not waited for one by one (see waitUntilQuietOf).
    constexpr int kMostOwed = 8;
    const int owed = std::max(1, std::min(kMostOwed, x.unanswered + x.owedBefore));
    const qint64 now = Clock::nowMs();
    if (!x.anyRead) {
        // No request of it went out: what it owed stands.
        late.kind = x.watching ? LateReplies::Kind::Watch : LateReplies::Kind::None;
        late.since = now;
        late.owed = x.owedBefore;
        return;
    }
    if (!x.owing && !x.watching)
        late = LateReplies{LateReplies::Kind::None, now, -1, 0, true};
    else if (x.owing && (x.heard || answeredBefore))
        late = LateReplies{LateReplies::Kind::Settle, now, -1, owed, false, x.heard};
    else
        late = LateReplies{LateReplies::Kind::Watch, now, -1, owed, false};
}

void TBrixComs::reportLineNotQuiet(char address, quint8 command, qint64 waitedMs, const char *what)
{
    const QString text = QStringLiteral("the line did not fall quiet of programmer %1 in %2 ms: ")
                             .arg(QLatin1Char(address))
                             .arg(waitedMs)
                         + QString::fromLatin1(what).arg(GetCommandName(command));
    qCWarning(lcLink).noquote() << QStringLiteral("COM%1:").arg(ComNumber()) << text;
    if (m_debug)
        LogDebugEx(false, QStringLiteral("Communications ERROR - ") + text);
}

bool TBrixComs::waitUntilQuietOf(char address, quint8 command, qint64 quietFrom, bool heardNow, int frames,
                                 QByteArray *raw, const char *what, int *heardCount)
{
    const qint64 window = lateReplyWindow();
    const qint64 timeout = std::max(m_timeout, 1);
    const qint64 start = Clock::nowMs();
    qint64 lastHeard = heardNow ? start : -1;
    qint64 talkingSince = start;
    int heard = heardNow ? 1 : 0;
    for (;;) {
        const qint64 passStart = Clock::nowMs();
        if (InBuffUsed() > 0) {
            QByteArray bytes;
            if (raw) {
                bytes = GetBlock(InBuffUsed());
                raw->append(bytes.left(std::max<qsizetype>(0, MaxReplyRawBytes - raw->size())));
                noteDropped(bytes);
            } else {
                bytes = flushInputTraced(address, command);
            }
            // Only its own frames can be taken for its answer: other bytes (noise, another
            // programmer) are dropped without restarting the wait.
            if (bytes.contains(address)) {
                const qint64 now = Clock::nowMs();
                if (lastHeard < 0 || now - lastHeard >= timeout)
                    talkingSince = now;
                lastHeard = quietFrom = now;
                ++heard;
                if (heardCount)
                    ++*heardCount;
            }
        }
        const qint64 now = Clock::nowMs();
        if (now - quietFrom >= window)
            return true;
        // Late answers come an attempt apart, one for each attempt it may still answer (and
        // one more for a data byte that looks like its address). Bytes of it closer together
        // than a time-out for two time-outs, or more of them than it can owe, are a programmer
        // that keeps talking: the wait ends, and the caller's comms error says so.
        const bool chattering = lastHeard >= 0 && now - lastHeard < timeout && now - talkingSince >= 2 * timeout;
        if (chattering || heard > frames + 1) {
            reportLineNotQuiet(address, command, now - start, what);
            return false;
        }
        Clock::pumpEvents();
        if (!WaitForInput(int(std::clamp<qint64>(window - (now - quietFrom), 1, kLongestEventGapMs))))
            ensureTimePassed(passStart);
        // A pass slowed by an event handler proves no silence (as in the reply wait).
        if (const qint64 pass = Clock::nowMs() - passStart; pass >= kSlowPassMs)
            quietFrom += pass;
    }
}

qint64 TBrixComs::burstGrace() const
{
    // Replies let through together follow each other within a few byte times; a loaded host
    // may read them a scheduling slice apart.
    return std::clamp<qint64>(std::max(m_timeout, 0) / 10, kBurstGraceMinMs, kBurstGraceMaxMs);
}

bool TBrixComs::moreFollows(char address, QByteArray &raw, qint64 grace)
{
    const qint64 start = Clock::nowMs();
    for (;;) {
        const qint64 passStart = Clock::nowMs();
        if (InBuffUsed() > 0) {
            const QByteArray bytes = GetBlock(InBuffUsed());
            raw.append(bytes.left(std::max<qsizetype>(0, MaxReplyRawBytes - raw.size())));
            noteDropped(bytes);
            if (bytes.contains(address))
                return true;
        }
        const qint64 waited = Clock::nowMs() - start;
        if (waited >= grace)
            return false;
        Clock::pumpEvents();
        if (!WaitForInput(int(std::clamp<qint64>(grace - waited, 1, kLongestEventGapMs))))
            ensureTimePassed(passStart);
    }
}

int TBrixComs::readReply(char address, std::span<quint8> buffer, quint8 &commsError, int expectedData)
{
    enum class State { Address, Stx, Data, Check1, Check2 };
    State state = State::Address;
    bool escape = false;
    quint8 sum = 0;
    quint8 check1 = 0;
    int dataCount = 0;
    bool finished = false;
    quint8 error = CommsTimeout;
    QByteArray raw;

    auto finish = [&](quint8 code) {
        finished = true;
        error = code;
    };
    // The reply of the exchange the link keeps account of (not one read on its own).
    const bool ours = m_exchange.active && m_exchange.address == address;
    auto store = [&](quint8 byte) {
        // A reply longer than the caller's buffer is refused, never copied past it.
        if (std::size_t(dataCount) >= buffer.size())
            finish(CommsCorruptData);
        else
            buffer[std::size_t(dataCount++)] = byte;
    };
    auto checksumDigit = [](quint8 c) { return c >= 'A' ? int(c) - 55 : int(c) - 48; };
    // Programmers send only upper-case hexadecimal digits. The digit conversion alone would
    // read line noise there (":B" or "A;" for "AB") as a checksum that may well match.
    auto isChecksumDigit = [](quint8 c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };

    // The fewest bytes still to come before the frame can end (an escape only adds bytes,
    // and a reply of another length than expected is refused anyway).
    const int expected = std::max(expectedData, 0);
    auto bytesToCome = [&]() -> qint64 {
        switch (state) {
        case State::Address: return 5 + expected;
        case State::Stx: return 4 + expected;
        case State::Data: return 3 + std::max(expected - dataCount, escape ? 1 : 0);
        case State::Check1: return 2;
        case State::Check2: return 1;
        }
        return 1;
    };
    // Until then the line has room for the host's own work; before the first byte, the
    // request itself has to cross the line too.
    using SteadyClock = std::chrono::steady_clock;
    const std::chrono::nanoseconds byteTime(Baud() > 0 ? 10'000'000'000LL / Baud() : 0);
    const SteadyClock::time_point sentAt = m_frameSentAt;
    const qint64 sentMs = m_frameSentMs;
    const int sentBytes = m_frameSentBytes;
    const quint8 command = m_lastCommand;
    m_frameSentBytes = 0; // a later reply read on its own follows no request of its own
    // On a line known to keep its rate the wait rests until the whole reply is due (half a
    // byte late, so that its last byte is surely in), and takes it in one read; a probe
    // rests only until the last byte is near and waits for it, so that it proves the pace.
    const LinePace::Reach reach = sentBytes > 0 ? m_pace.reach() : LinePace::Reach::Nothing;
    const int wholeReply = expectedData >= 0 ? 5 + expectedData : m_pace.rawLength(command);
    SteadyClock::time_point quietUntil = sentAt + byteTime * (sentBytes + bytesToCome() - 1);
    if (reach == LinePace::Reach::WholeReply && wholeReply > 0)
        quietUntil = sentAt + byteTime * (sentBytes + wholeReply) + byteTime / 2;
    // Until its first byte the reply keeps the time the request promised. Past that the
    // programmer is still at work (an erase, a slow read), and its reply may land whole (a
    // USB adapter hands over what it gathered): the wait then polls for the first byte
    // instead of resting a whole reply's time again, which would leave a reply that came
    // meanwhile lying in the driver.
    const SteadyClock::time_point promised = quietUntil;
    bool awaited = false;

    if (OnAwaitReply)
        OnAwaitReply();
    qint64 lastByte = Clock::nowMs();
    // Events are taken while nothing can be read, at most once per polling period (across
    // replies: on a fast line many exchanges share one).
    qint64 &lastPump = m_lastPumpMs;
    // Taking events (a repaint) while the reply's last byte comes in would delay the next
    // request by their time: they are taken while the line has room for them, or after a
    // longer silence so that the window stays alive.
    auto pumpIfDue = [&](std::chrono::nanoseconds room) {
        const qint64 start = Clock::nowMs();
        if (start - lastPump < (room >= kPumpRoom ? kPollWaitMs : kLongestEventGapMs))
            return;
        Clock::pumpEvents();
        const qint64 end = Clock::nowMs();
        // After a slow handler the next pass takes events at once again: the silence was
        // the handler's, not the line's (see kSlowPassMs).
        lastPump = end - start >= kSlowPassMs ? end - kPollWaitMs : end;
    };
    for (;;) {
        const qint64 passStart = Clock::nowMs();
        // The wait itself returns at once for bytes already in the driver: asking it
        // first would cost every pass one more system call.
        if (BufferedInput() == 0) {
            pumpIfDue(quietUntil - SteadyClock::now());
            if (const auto rest = m_pace.rest(quietUntil - SteadyClock::now()); rest.count() > 0)
                std::this_thread::sleep_for(rest);
            const auto waitStart = SteadyClock::now();
            if (!WaitForInput(kPollWaitMs))
                ensureTimePassed(passStart);
            // A wait that returned before half a byte could arrive found the bytes there.
            awaited = (SteadyClock::now() - waitStart) * 2 >= byteTime;
        } else {
            awaited = false;
        }

        while (!finished && BufferedInput() > 0) {
            quint8 byte = 0;
            try {
                byte = GetChar();
            } catch (const std::exception &) {
                break; // the next pass reads on
            }
            raw.append(char(byte));
            lastByte = Clock::nowMs();
            switch (state) {
            case State::Address:
                if (byte == quint8(address)) {
                    if (ours)
                        m_exchange.heard = true;
                    // It may still be answering an earlier exchange (it answered late since
                    // the port opened, or after time-outs in a row): its frame is taken only
                    // if no more of it follows within the window, as after a settle that
                    // heard nothing of it (see moreFollows). Dropping it unseen would fail
                    // the first request to a programmer that only missed one.
                    if (ours && m_exchange.watching) {
                        m_exchange.watching = false;
                        m_exchange.checkBurst = true;
                        m_exchange.briefBurstCheck = false;
                    }
                    sum = byte;
                    state = State::Stx;
                } else {
                    if (LateReplies &late = m_late[byte]; late.kind != LateReplies::Kind::None)
                        late.seenAt = Clock::nowMs();
                    finish(CommsBadAddress);
                }
                break;
            case State::Stx:
                if (byte == Protocol::STX) {
                    sum += Protocol::STX;
                    state = State::Data;
                } else {
                    finish(CommsBadFrame);
                }
                break;
            case State::Data:
                if (escape) {
                    store(byte);
                    sum += byte;
                    escape = false;
                } else if (byte == Protocol::ESC) {
                    escape = true;
                    sum += Protocol::ESC;
                } else if (byte == Protocol::ETX) {
                    sum += Protocol::ETX;
                    state = State::Check1;
                } else if (byte == 0x00 || byte == 0x01 || byte == Protocol::STX
                           || byte == Protocol::EOT) {
                    finish(CommsCorruptData);
                } else {
                    store(byte);
                    sum += byte;
                }
                break;
            case State::Check1:
                check1 = byte;
                state = State::Check2;
                break;
            case State::Check2: {
                const quint8 value = quint8(16 * checksumDigit(check1) + checksumDigit(byte));
                const bool digits = isChecksumDigit(check1) && isChecksumDigit(byte);
                finish(digits && quint8(value + sum) == 0 ? CommsOk : CommsBadChecksum);
                if (ours) {
                    m_exchange.frameWhole = true;
                    // A programmer that owed nothing answered this request: whatever the
                    // line carried before the request went out has come in ahead of it.
                    if (error == CommsOk && m_exchange.owedBefore == 0 && !m_exchange.watching
                        && m_exchange.unanswered == 0 && !m_exchange.checkBurst && sentBytes > 0)
                        m_lineCaughtUpTo = std::max(m_lineCaughtUpTo, sentMs);
                }
                break;
            }
            }
            // (What a late-reply wait took in is no reply of its own.)
            if (raw.size() >= MaxReplyRawBytes && !(ours && m_exchange.drained))
                finish(CommsCorruptData);
        }

        // Once the reply is complete the next request is due: no events first.
        if (finished)
            break;
        if (raw.isEmpty())
            quietUntil = promised;
        else
            quietUntil = SteadyClock::now() + byteTime * (bytesToCome() - 1);
        const qint64 now = Clock::nowMs();
        if (now - lastByte > m_timeout && now - passStart < kSlowPassMs)
            break;
    }

    // Its first frame after answers that may have been held back: when more of it follows
    // close behind, that frame was one of them, and none is taken.
    if (ours && m_exchange.checkBurst && m_exchange.frameWhole) {
        m_exchange.checkBurst = false;
        if (moreFollows(address, raw, m_exchange.briefBurstCheck ? burstGrace() : lateReplyWindow())) {
            m_exchange.frameWhole = false;
            m_exchange.drained = true;
            const int frames = m_exchange.owedBefore + m_exchange.unanswered + 1;
            error = waitUntilQuietOf(address, command, Clock::nowMs(), true, frames, &raw, "no answer to %1 taken",
                                     nullptr)
                        ? CommsTimeout
                        : CommsCorruptData;
        }
    }
    if (finished && sentBytes > 0) {
        m_pace.replyDone(SteadyClock::now() - sentAt, byteTime * (sentBytes + raw.size()), awaited, reach);
        if (error == CommsOk)
            m_pace.learnReply(command, int(raw.size()));
    }
    if (!finished)
        error = CommsTimeout;
    commsError = error;
    if (error != CommsOk) {
        ++m_errorCount;
        if (OnCommsError)
            OnCommsError(this);
    }
    if (ours) {
        m_exchange.seen = raw.left(kSeenLimit);
        m_exchange.attemptRead = true;
        m_exchange.anyRead = true;
    }
    if (m_debug)
        LogDebug(1, address, m_lastCommand, reinterpret_cast<const quint8 *>(raw.constData()),
                 int(raw.size()), dataCount, error);
    return dataCount;
}

void TBrixComs::traceBroadcast(quint8 command)
{
    if (m_debug)
        LogDebugEx(true, QStringLiteral("Sending command %1 as BROADCAST Message, no data is returned")
                             .arg(GetCommandName(command)));
}

bool TBrixComs::WaitForAck(quint8 command, char address, const quint8 *data, int dataLength,
                           quint8 &commsError)
{
    if (refuseNested(&commsError))
        return false;
    BusyScope busy(*this);
    checkStopChatter(address);
    if (Protocol::isBroadcast(address)) {
        traceBroadcast(command);
        return sendFrame(address, command, data, dataLength);
    }

    bool acknowledged = false;
    int attempt = 0;
    quint8 reply[AckBufferSize];
    if (m_attempts > 0 && !beginExchange(address, command, commsError)) {
        // The line kept bringing this programmer's bytes: the first attempt is spent on it,
        // and silencing the line comes first, as after a corrupt reply.
        ++attempt;
        stopAllChatter();
    }
    while (attempt < m_attempts && !acknowledged) {
        if (m_debug) {
            QString name = GetCommandName(command);
            if (command == WireCommand::NmbSetAddress) {
                const int n = (data && dataLength > 0) ? dataLength : 0;
                auto byteAt = [&](int i) { return i < n ? quint32(data[i]) : 0u; };
                QString hex;
                if (traceHides(command))
                    hex = QStringLiteral("****");
                else if (n == 4)
                    hex = QStringLiteral("%1").arg(byteAt(0) | byteAt(1) << 8 | byteAt(2) << 16
                                                       | byteAt(3) << 24,
                                                   8, 16, QLatin1Char('0')).toUpper();
                else
                    hex = QStringLiteral("%1").arg(byteAt(0) | byteAt(1) << 8, 4, 16,
                                                   QLatin1Char('0')).toUpper();
                name += QStringLiteral("(0x") + hex + QLatin1Char(')');
            }
            LogDebugEx(true, QStringLiteral("Sending command %1 to address %2, waiting for ACK - Attempt %3")
                                 .arg(name, QString(QLatin1Char(address)))
                                 .arg(attempt));
        }
        if (!sendAttempt(address, command, data, dataLength, commsError)) {
            ++attempt;
            continue;
        }
        const int count = readReply(address, reply, commsError, 1);
        if (commsError == CommsOk && count == 1 && reply[0] == Protocol::ACK) {
            acknowledged = true;
            if (m_debug)
                LogDebugEx(false, QByteArrayLiteral("Communications PASS - Received ACK"));
        } else {
            ++attempt;
            if (isCorruptComms(commsError))
                m_exchange.silenced = stopAllChatter();
            if (m_debug)
                LogDebugEx(false, QByteArrayLiteral("Communications ERROR - Failed to receive ACK"));
        }
    }
    endExchange();
    return acknowledged;
}

bool TBrixComs::WaitForData(quint8 command, char address, const quint8 *data, int dataLength,
                            std::span<quint8> reply, int expectedLength, quint8 &commsError)
{
    if (refuseNested(&commsError))
        return false;
    BusyScope busy(*this);
    checkStopChatter(address);
    m_bytesReturned = 0;
    if (Protocol::isBroadcast(address)) {
        traceBroadcast(command);
        return sendFrame(address, command, data, dataLength);
    }

    bool good = false;
    int attempt = 0;
    if (m_attempts > 0 && !beginExchange(address, command, commsError)) {
        // As in the acknowledge wait.
        ++attempt;
        stopAllChatter();
    }
    while (attempt < m_attempts && !good) {
        if (m_debug)
            LogDebugEx(true, QStringLiteral("Sending command %1 to address %2, waiting for %3 bytes - Attempt %4")
                                 .arg(GetCommandName(command), QString(QLatin1Char(address)))
                                 .arg(expectedLength)
                                 .arg(attempt));
        if (!sendAttempt(address, command, data, dataLength, commsError)) {
            ++attempt;
            continue;
        }
        m_bytesReturned = readReply(address, reply, commsError, expectedLength);
        // Only an intact reply may fix the length that "any length" stands for: a reply cut
        // short by noise would otherwise make every later attempt fail.
        if (expectedLength == -1 && commsError == CommsOk && m_bytesReturned > 0)
            expectedLength = m_bytesReturned;
        if (commsError == CommsOk && m_bytesReturned == expectedLength) {
            good = true;
            if (!m_debug)
                break;
            QString text;
            if (command == WireCommand::SystemStatus) {
                auto at = [&](int i) {
                    return i < m_bytesReturned ? reply[std::size_t(i)] : quint8(0);
                };
                text = QStringLiteral("\nCommsErrStatus = ") + GetCommsError(at(0))
                       + QStringLiteral("\nSystemErrStatus = ") + GetSystemError(at(1))
                       + QStringLiteral("\nSystemStatus = ") + GetSystemMessage(at(2))
                       + QStringLiteral("\n\n");
            }
            text += QStringLiteral("Communications PASS - Received %1 bytes").arg(m_bytesReturned);
            LogDebugEx(false, text);
        } else {
            ++attempt;
            if (m_debug)
                LogDebugEx(false, QStringLiteral("Communications ERROR - only received %1 byte(s), expected %2 byte(s)")
                                      .arg(m_bytesReturned)
                                      .arg(expectedLength));
            if (isCorruptComms(commsError))
                m_exchange.silenced = stopAllChatter();
        }
    }
    endExchange();
    return good;
}

void TBrixComs::StopAllChatter()
{
    if (refuseNested(nullptr))
        return;
    BusyScope busy(*this);
    stopAllChatter();
}

bool TBrixComs::stopAllChatter()
{
    static const QByteArray burst(4, char(Protocol::EOT));
    bool quiet = false;
    try {
        for (int pass = 0; pass < kSilencePasses && !quiet; ++pass) {
            FlushOutBuffer();
            PutBlock(burst);
            if (m_debug) {
                LogDebugEx(true, QByteArrayLiteral("Sending command to STOP all chatter on all programmers"));
                LogDebug(3, 0, 0, reinterpret_cast<const quint8 *>(burst.constData()),
                         int(burst.size()), 0, 0);
            }
            WaitBufferEmpty();
            if (m_flushDelay > 0)
                Clock::sleepMs(m_flushDelay);
            if (InBuffUsed() > 0) {
                flushInputTraced(0, 0);
                if (m_flushDelay > 0)
                    Clock::sleepMs(m_flushDelay);
            } else {
                quiet = true;
                if (m_debug)
                    LogDebugEx(false, QStringLiteral("Flush Completed at ") + traceTimeStamp(traceNow()));
            }
        }
    } catch (const ComPortError &e) {
        qCWarning(lcLink).noquote() << "silencing the line failed:" << e.message();
        if (e.kind() == ComPortError::Kind::BadId)
            throw;
    } catch (const std::exception &e) {
        qCWarning(lcLink) << "silencing the line failed:" << e.what();
    }
    return quiet;
}

void TBrixComs::CheckStopChatter(char address)
{
    if (refuseNested(nullptr))
        return;
    BusyScope busy(*this);
    checkStopChatter(address);
}

void TBrixComs::checkStopChatter(char address)
{
    if (m_stopChatter && address != m_lastAddress) {
        m_lastAddress = address;
        stopAllChatter();
    }
}
