#pragma once
// Fault switches of one simulated programmer: the ways a real line and a real programmer
// go wrong, so that the link's error codes and retries can be exercised on demand.

#include <QByteArray>

#include <array>
#include <optional>

enum class SimFault {
    CorruptChecksum,  // the checksum characters do not match the frame
    DropReply,        // the command is carried out, its reply is lost
    LineNoise,        // stray bytes go out before the reply
    UnescapedControl, // a raw control byte inside the data part (checksum still valid)
    ExtraDataByte,    // one data byte too many, checksum valid
    MissingDataByte,  // one data byte too few, checksum valid
    Silent,           // the programmer neither answers nor acts, as if switched off
    Nak,              // the command is carried out, the reply is a NAK
};

class SimFaults
{
public:
    // Switches a fault on for the next count replies (requests, for Silent), or until it
    // is switched off when count is negative.
    void set(SimFault fault, int count = -1);
    void clear(SimFault fault);
    void clearAll();
    bool isSet(SimFault fault) const;

    // Bytes sent by LineNoise; none of them may be a node address or a control byte, so
    // that the link sees a wrong address rather than something it could mistake for a frame.
    void setNoise(const QByteArray &noise) { m_noise = noise; }
    QByteArray noise() const { return m_noise; }

    // Slow replies: the reply leaves this long after the request arrived.
    void setReplyDelayMs(int ms) { m_replyDelayMs = ms; }
    int replyDelayMs() const { return m_replyDelayMs; }

    // Uses up one request of a Silent switch; true when the programmer is to keep quiet.
    bool takeSilent();
    // The bytes that go on the wire for a reply, after the faults that are switched on
    // have had their way; nothing when the reply is lost.
    std::optional<QByteArray> shapeReply(char address, const QByteArray &data);

private:
    bool take(SimFault fault);

    static constexpr int FaultCount = int(SimFault::Nak) + 1;
    std::array<int, FaultCount> m_remaining{}; // 0 off, <0 until cleared, >0 replies left
    QByteArray m_noise = QByteArray("\x7F\xFE\xAA", 3);
    int m_replyDelayMs = 0;
};
