#pragma once
// TBrixComs: the one serial link between the station and every programmer on the bus.
//
// The PC is the only master: each exchange is a framed request followed, except for the
// broadcast addresses, by one framed reply from the addressed programmer. Request
// operations hand their comms error code back in a one-byte out-parameter.
//
// Files: BrixComs.cpp (frames, replies, retries, silencing), BrixCodes.cpp (code texts),
// BrixTrace.cpp (the daily trace file written while Debug is on).

#include "link/LinePace.h"
#include "link/ProtocolConstants.h"
#include "platform/ComPort.h"
#include "platform/LineLog.h"

#include <QByteArray>
#include <QDateTime>
#include <QLoggingCategory>
#include <QSet>
#include <QString>

#include <array>
#include <chrono>
#include <functional>
#include <span>

Q_DECLARE_LOGGING_CATEGORY(lcLink)

// The trace's time stamp: short date, a tab, and the time with milliseconds.
QString traceTimeStamp(const QDateTime &when);

class TBrixComs : public ComPort
{
public:
    // Comms error codes of the link's reply parser.
    static constexpr quint8 CommsOk = 0;
    static constexpr quint8 CommsBadAddress = 10;
    static constexpr quint8 CommsBadFrame = 12;
    static constexpr quint8 CommsCorruptData = 13;
    static constexpr quint8 CommsBadChecksum = 14;
    static constexpr quint8 CommsBadLength = 15;
    static constexpr quint8 CommsTimeout = 25;

    // Largest request frame on the wire, and the point at which a reply is refused.
    static constexpr int MaxFrameSize = 1024;
    static constexpr int MaxReplyRawBytes = 2047;
    // The acknowledge wait reads into a buffer of this size.
    static constexpr int AckBufferSize = 100;

    TBrixComs();
    ~TBrixComs() override;

    // Longest silence (ms) allowed while a reply is awaited.
    int Timeout() const { return m_timeout; }
    void setTimeout(int ms) { m_timeout = ms; }
    int Attempts() const { return m_attempts; }
    void SetAttempts(int attempts) { m_attempts = attempts; }
    bool Debug() const { return m_debug; }
    void SetDebug(bool debug) { m_debug = debug; }
    // The daily trace file name pattern, with "%s" where the date goes.
    QString LogFile() const { return m_logHead + QStringLiteral("%s") + m_logTail; }
    void SetLogFile(const QString &name);
    int BytesReturned() const { return m_bytesReturned; }
    // Silence the line before talking to a different address.
    bool StopChatter() const { return m_stopChatter; }
    void setStopChatter(bool on) { m_stopChatter = on; }
    int FlushDelay() const { return m_flushDelay; }
    void setFlushDelay(int ms) { m_flushDelay = ms; }
    int ErrorCount() const { return m_errorCount; }
    void setErrorCount(int count) { m_errorCount = count; }
    QString CommPortErrorMessage() const { return m_commPortErrorMessage; }
    void setCommPortErrorMessage(const QString &message) { m_commPortErrorMessage = message; }

    // Raised after every failed reply.
    std::function<void(TBrixComs *sender)> OnCommsError;
    // Raised once per reply awaited, when the request has gone and before the reply is
    // read: the reply takes wire time anyway, so work done here (the display catching up)
    // costs the line nothing, where done between a reply and the next request it would.
    // It must not use the link.
    std::function<void()> OnAwaitReply;

    // True while an exchange is on the wire; a request started then is refused with the
    // time-out code so that two exchanges never interleave.
    bool Busy() const { return m_busyDepth > 0; }

    // How long a request to the programmer would wait now for the line to fall quiet of late
    // answers it may still send (0: none owed, or the window has passed): a caller with
    // other programmers to serve may serve them first.
    qint64 lateReplyWaitMs(char address) const;

    // Holds the link busy for an exchange that goes around the framed requests (the
    // programmers' text protocol), so that a request started meanwhile is refused too.
    class TextExchange
    {
    public:
        explicit TextExchange(TBrixComs &link) : m_link(link) { ++m_link.m_busyDepth; }
        ~TextExchange() { --m_link.m_busyDepth; }
        TextExchange(const TextExchange &) = delete;
        TextExchange &operator=(const TextExchange &) = delete;

    private:
        TBrixComs &m_link;
    };

    // Writes one request frame. An unopenable port raises ComPortError (BadId) once per
    // run of failures; after that, and for every other port fault, the result is false and
    // the reason is in CommPortErrorMessage.
    bool SendMessageW(char address, quint8 command, const quint8 *data, int dataLength);
    bool SendMessageW(char address, quint8 command, const QByteArray &data);
    // Reads one reply into buffer; a reply longer than the buffer is refused as corrupt
    // data. Returns the number of data bytes stored (never more than buffer.size()).
    int GetResponse(char address, std::span<quint8> buffer, quint8 &commsError);
    bool WaitBufferEmpty();
    bool WaitForAck(quint8 command, char address, const quint8 *data, int dataLength,
                    quint8 &commsError);
    // expectedLength -1 accepts any error-free reply of at least one byte.
    bool WaitForData(quint8 command, char address, const quint8 *data, int dataLength,
                     std::span<quint8> reply, int expectedLength, quint8 &commsError);
    void StopAllChatter();
    void CheckStopChatter(char address);

    static QString GetCommandName(quint8 code);
    QString GetCommsError(quint8 code) const;
    static QString GetSystemError(quint8 code);
    static QString GetSystemMessage(quint8 code);

    // Trace entries. kind: 0 transmit, 1 receive, 2 input flush, 3 transmit flush.
    void LogDebug(int kind, char address, quint8 command, const quint8 *bytes, int count,
                  int dataLength, int commsError);
    void LogDebugEx(bool rule, const QByteArray &text);
    void LogDebugEx(bool rule, const QString &text) { LogDebugEx(rule, text.toLatin1()); }

    // Commands whose data (in both directions) the trace shows only as "**": those that
    // carry key material. By default the requests that carry a project's target password
    // (the extra configuration block and the automatic-programming images).
    QSet<quint8> TraceHiddenCommands() const { return m_traceHiddenCommands; }
    void setTraceHiddenCommands(const QSet<quint8> &commands) { m_traceHiddenCommands = commands; }
    // While set, the data of every command is shown as "**": one transfer of key material
    // whose command also carries ordinary data.
    bool TraceHideAllData() const { return m_traceHideAll; }
    void setTraceHideAllData(bool hide) { m_traceHideAll = hide; }

    // The wall clock that dates trace entries and picks the day's file (tests replace it).
    void setTraceClock(std::function<QDateTime()> now);
    // The file the trace writes to on the given day.
    QString traceFilePath(const QDate &day) const;

private:
    class BusyScope;

    bool refuseNested(quint8 *commsError);
    bool sendFrame(char address, quint8 command, const quint8 *data, int dataLength);

    // Late replies. A programmer whose answer to a request has not come whole may still send
    // it (it was slow, or the line delivers late: a loaded host, a USB adapter), and nothing
    // in a reply tells which request it answers: a late answer taken for a later request's
    // is a wrong answer accepted. After an exchange with unanswered attempts the link keeps:
    //   Settle  the programmer is answering (it was heard in that exchange, or it answered
    //           the exchange before): before its next request the line must fall quiet of it
    //           for the late-reply window (counted from its last byte heard, in any
    //           exchange), and its next frame is taken unless more of it follows right
    //           behind (what it still owed was held back on the way and comes first, in the
    //           same burst);
    //   Watch   it is silent (nothing heard since the port was opened, or time-outs in a
    //           row): its next request goes out at once, so an absent programmer costs its
    //           time-out and no more; its next frame is taken only if no more of it
    //           follows within the window (else what came was late, and none is taken).
    // A reply that came whole (garbled or not) leaves nothing owed, nor does one spoilt on
    // the line when the line, silenced, fell quiet (the programmers were told to stop), nor
    // a port opened afresh. Only the programmer's own bytes keep the waits going, and they end with a comms
    // error when it keeps sending (see waitUntilQuietOf).
    struct LateReplies
    {
        enum class Kind : quint8 { None, Settle, Watch };
        Kind kind = Kind::None;
        qint64 since = 0;  // when the exchange that left it ended
        qint64 seenAt = -1; // when its address byte was last seen among bytes thrown away
        int owed = 0;       // attempts whose answers may still come
        bool answered = false; // its last exchange ended answered (none since the port opened)
        bool heard = false;    // it was heard in the exchange that left it owing
    };
    // What the exchange on the wire has shown of its programmer.
    struct ExchangeState
    {
        char address = 0;
        bool active = false;
        bool watching = false; // a Watch was pending when the exchange began
        bool checkBurst = false; // its first frame is taken only if no more of it follows
        bool briefBurstCheck = false; // after a Settle: a short look (burstGrace), not a window
        bool owing = false;    // an attempt got no whole reply
        bool heard = false;    // its address byte was seen in this exchange
        int owedBefore = 0;    // what was owed when it began
        int unanswered = 0;    // attempts of this exchange without a whole reply
        // The attempt whose reply was read last: its reply came whole; the late-reply wait
        // ran; the bytes read and thrown away since its request went out.
        bool attemptRead = false;
        bool anyRead = false;
        bool frameWhole = false;
        bool drained = false;
        bool silenced = false; // spoilt on the line, which was then silenced and fell quiet
        QByteArray seen;
    };
    qint64 lateReplyWindow() const;
    // Before the exchange's first request: false, with the comms error set and counted,
    // when the line did not fall quiet of a programmer that may still answer.
    bool beginExchange(char address, quint8 command, quint8 &commsError);
    // Takes account of the attempt whose reply was read last, once what followed it has been
    // read or thrown away (the line silenced, the next request's flush).
    void finishAttempt();
    void endExchange();
    void forgetLateRepliesIfReopened();
    // Drops what comes until the line has been quiet of the programmer for the late-reply
    // window, counted from quietFrom (heardNow: it has just been heard). raw keeps the bytes
    // (else they are flushed and traced). False, logged (what: what became of the request,
    // %1 its command's name), when it keeps talking instead. frames: the late answers it
    // may still send. heardCount counts its bytes' arrivals.
    bool waitUntilQuietOf(char address, quint8 command, qint64 quietFrom, bool heardNow, int frames, QByteArray *raw,
                          const char *what, int *heardCount);
    // After the programmer's first frame, when its earlier answers may have been held back on
    // the way: whether more of its bytes follow within grace ms (kept in raw). A watched
    // programmer's first frame is given the late-reply window (late answers come within it
    // of each other); after a Settle's window, the burst's grace.
    bool moreFollows(char address, QByteArray &raw, qint64 grace);
    qint64 burstGrace() const;
    void reportLineNotQuiet(char address, quint8 command, qint64 waitedMs, const char *what);
    // Bytes read and dropped: a programmer that owes a reply shows it is still sending.
    void noteDropped(const QByteArray &bytes);

    // expectedData: the data bytes of the reply awaited, -1 when not known.
    int readReply(char address, std::span<quint8> buffer, quint8 &commsError, int expectedData = -1);
    // True when the line fell quiet.
    bool stopAllChatter();
    void checkStopChatter(char address);
    // Drops the waiting input (traced when Debug is on) and returns what it was.
    QByteArray flushInputTraced(char address, quint8 command);
    void traceBroadcast(quint8 command);
    void writeTrace(const QByteArray &entry);
    QDateTime traceNow() const;
    quint8 sendFailureCode() const;
    // One attempt's request: false, with the send failure's code and the port closed so
    // that the next attempt opens it again, when the frame could not be written.
    bool sendAttempt(char address, quint8 command, const quint8 *data, int dataLength, quint8 &commsError);
    bool traceHides(quint8 command) const { return m_traceHideAll || m_traceHiddenCommands.contains(command); }

    int m_timeout = 0;
    int m_attempts = 0;
    bool m_debug = false;
    QString m_logHead;
    QString m_logTail;
    int m_bytesReturned = 0;
    bool m_stopChatter = false;
    int m_flushDelay = 1;
    int m_errorCount = 0;
    QString m_commPortErrorMessage;
    char m_lastAddress = 0;
    bool m_portErrorLatch = false;
    int m_busyDepth = 0;
    quint8 m_lastCommand = 0;
    QSet<quint8> m_traceHiddenCommands{WireCommand::LoadExtraConfigData, WireCommand::TargetAutoProg,
                                       WireCommand::GoImmediateProg};
    bool m_traceHideAll = false;
    std::function<QDateTime()> m_traceClock;
    LineLog m_trace{QStringLiteral("link trace"), 0600};
    // The last request's frame: when it was handed to the port, and its length.
    std::chrono::steady_clock::time_point m_frameSentAt{};
    int m_frameSentBytes = 0;
    qint64 m_frameSentMs = 0;
    // The latest request (when it went out) whose answer came from a programmer that owed
    // nothing: the line has delivered everything sent before it.
    qint64 m_lineCaughtUpTo = -1;
    LinePace m_pace;
    // When a reply wait last took events.
    qint64 m_lastPumpMs = 0;
    std::array<LateReplies, 256> m_late{};
    quint64 m_lateOpenCount = 0;
    ExchangeState m_exchange;
};
