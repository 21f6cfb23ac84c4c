#pragma once
// A link on a scripted port and a fake clock: every test talks to TBrixComs exactly as the
// program does, and the double answers each written frame.

#include "link/BrixComs.h"
#include "platform/Clock.h"

#include "common/ScriptedSerial.h"

#include <QByteArray>

#include <initializer_list>
#include <memory>

namespace LinkTest {

inline QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

template <std::size_t N>
QByteArray bytes(const std::uint8_t (&values)[N])
{
    return QByteArray(reinterpret_cast<const char *>(values), int(N));
}

inline QByteArray checksumText(quint8 sum)
{
    return QByteArray::number(quint8(-sum), 16).toUpper().rightJustified(2, '0');
}

// A reply frame built the test's own way: address, STX, escaped data, ETX, checksum.
inline QByteArray replyFrame(char address, const QByteArray &data)
{
    QByteArray frame;
    frame.append(address).append('\x02');
    for (char c : data) {
        if (quint8(c) <= 0x05)
            frame.append('\x05');
        frame.append(c);
    }
    frame.append('\x03');
    quint8 sum = 0;
    for (char c : frame)
        sum += quint8(c);
    return frame + checksumText(sum);
}

// Any body (address through ETX) closed with the checksum that makes it good.
inline QByteArray withChecksum(const QByteArray &body)
{
    quint8 sum = 0;
    for (char c : body)
        sum += quint8(c);
    return body + checksumText(sum);
}

inline bool isSilencingBurst(const QByteArray &block)
{
    return block == QByteArray(4, '\x04');
}

struct LinkRig
{
    FakeClock clock;
    Clock::ScopedSource clockScope{&clock};
    TBrixComs link;
    ScriptedSerial *serial = nullptr;

    LinkRig()
    {
        auto backend = std::make_unique<ScriptedSerial>();
        serial = backend.get();
        link.setBackend(std::move(backend));
        link.setTimeout(1000);
        link.SetAttempts(3);
    }

    // Answers every request frame with the next reply in the list (the last one repeats);
    // silencing bursts get no answer.
    void answerWith(QByteArrayList replies)
    {
        auto index = std::make_shared<int>(0);
        serial->onWrite = [replies, index](const QByteArray &block) -> QByteArray {
            if (isSilencingBurst(block) || replies.isEmpty())
                return {};
            const QByteArray reply = replies.at(qMin(*index, int(replies.size()) - 1));
            ++*index;
            return reply;
        };
    }

    int requestsWritten() const
    {
        int n = 0;
        for (const QByteArray &block : serial->written)
            n += isSilencingBurst(block) ? 0 : 1;
        return n;
    }

    int burstsWritten() const
    {
        int n = 0;
        for (const QByteArray &block : serial->written)
            n += isSilencingBurst(block) ? 1 : 0;
        return n;
    }
};

} // namespace LinkTest
