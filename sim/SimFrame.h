#pragma once
// The programmer's side of the wire: it decodes the PC's requests and encodes its own
// replies. Written apart from the program's link on purpose, so that a fault in one side
// cannot hide in the other; both are pinned to the same golden frames by their tests.
//
// Request: EOT EOT addr addr (cmd+0x20) STX data ETX ck ck
// Reply:   addr STX data ETX ck ck
// Data bytes 0x00..0x05 travel behind an escape byte 0x05. The checksum is two upper-case
// hex characters, the two's complement of the byte sum (request: command byte through
// ETX; reply: address through ETX), escape bytes included.

#include <QByteArray>

#include <cstdint>

namespace SimFrame {

// Largest escaped data part a request may carry (the program builds frames in 1024 bytes).
inline constexpr int MaxEscapedRequestData = 1015;

struct Request
{
    char address = 0;
    std::uint8_t command = 0; // the code, offset already removed
    QByteArray data;          // unescaped
};

class RequestDecoder
{
public:
    enum class Event {
        None,        // byte taken, nothing complete yet
        Request,     // a good request is in request()
        StopChatter, // four EOTs in a row: the line is to fall silent
        BadFrame,    // a frame was dropped (bad checksum, bad framing, too long)
    };

    Event feed(std::uint8_t byte);
    const Request &request() const { return m_request; }
    void reset();

private:
    enum class State { Hunt, Preamble, Address, AddressAgain, Command, Stx, Data, Escaped, Check1, Check2 };

    Event drop();

    State m_state = State::Hunt;
    int m_eotRun = 0;
    int m_escapedLength = 0;
    std::uint8_t m_sum = 0;
    std::uint8_t m_check1 = 0;
    Request m_request;
};

// Value of one upper-case hex character, or -1.
int hexValue(std::uint8_t c);
// The two checksum characters for a byte sum.
QByteArray checksumChars(std::uint8_t sum);

// Data part with every byte 0x00..0x05 escaped.
QByteArray escape(const QByteArray &data);
// A complete reply frame for the given (unescaped) data.
QByteArray encodeReply(char address, const QByteArray &data);
// A reply frame around an already escaped (or deliberately broken) data part, with a
// checksum that matches it.
QByteArray encodeRawReply(char address, const QByteArray &escapedData);

} // namespace SimFrame
