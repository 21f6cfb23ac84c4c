/*
 * Decodes requests one byte at a time and builds reply frames. feed() walks a state machine from
 * the EOT preamble to the second checksum character, collecting unescaped data and a running sum;
 * a fault sends it back to hunting for a preamble. Replies take the opposite path: escape()
 * protects the data, encodeRawReply() frames it and checksumChars() closes it. After
 * Event::Request the caller must read request() before feeding more bytes, since a later frame
 * overwrites it.
 */
#include "SimFrame.h"

#include "link/ProtocolConstants.h"

namespace SimFrame {

using namespace Protocol;

void RequestDecoder::reset()
{
    m_state = State::Hunt;
    m_eotRun = 0;
    m_request = Request();
}

RequestDecoder::Event RequestDecoder::drop()
{
    m_state = State::Hunt;
    m_request = Request();
    return Event::BadFrame;
}

RequestDecoder::Event RequestDecoder::feed(std::uint8_t byte)
{
    // An escaped byte is data whatever its value, EOT included: it neither counts towards
    // the four-EOT silence nor opens a frame.
    if (m_state == State::Escaped) {
        m_eotRun = 0;
        m_request.data.append(char(byte));
        m_sum += byte;
        m_state = State::Data;
        return Event::None;
    }

    if (byte == EOT) {
        // Counted across states, so the fourth bare EOT in a row ends whatever was in progress.
        // reset() also zeroes the run, and a fifth EOT therefore counts as the first of a new one.
        if (++m_eotRun >= 4) {
            reset();
            return Event::StopChatter;
        }
        switch (m_state) {
        case State::Hunt:
            m_state = State::Preamble;
            return Event::None;
        case State::Preamble:
        case State::Address:
            // A third EOT is tolerated: the decoder keeps waiting for the address.
            m_state = State::Address;
            return Event::None;
        default: {
            // A bare EOT inside a frame breaks it; it may be the start of the next one.
            drop();
            // drop() leaves m_eotRun at 1 and this state replaces Hunt, so one more EOT completes
            // the next preamble.
            m_state = State::Preamble;
            return Event::BadFrame;
        }
        }
    }
    m_eotRun = 0;

    switch (m_state) {
    case State::Hunt:
        return Event::None;
    case State::Preamble:
        m_state = State::Hunt;
        return Event::None;
    case State::Address:
        m_request = Request();
        m_request.address = char(byte);
        m_state = State::AddressAgain;
        return Event::None;
    case State::AddressAgain:
        if (char(byte) != m_request.address)
            return drop();
        m_state = State::Command;
        return Event::None;
    case State::Command:
        if (byte < CommandOffset)
            return drop();
        m_request.command = std::uint8_t(byte - CommandOffset);
        // The sum starts afresh here, which leaves the preamble and both address bytes out of the
        // checksum.
        m_sum = byte;
        m_escapedLength = 0;
        m_state = State::Stx;
        return Event::None;
    case State::Stx:
        if (byte != STX)
            return drop();
        m_sum += byte;
        m_state = State::Data;
        return Event::None;
    case State::Data:
        if (byte == ETX) {
            m_sum += byte;
            m_state = State::Check1;
            return Event::None;
        }
        if (byte < ESC) // 0x00..0x02 unescaped (0x03 and 0x04 are handled above)
            return drop();
        // Counts bytes as they travel, not as they are stored: an escaped byte costs two, and both
        // are charged when the ESC arrives.
        if (++m_escapedLength > MaxEscapedRequestData)
            return drop();
        m_sum += byte;
        if (byte == ESC) {
            // The escaped byte counts towards the frame's length as well.
            if (++m_escapedLength > MaxEscapedRequestData)
                return drop();
            m_state = State::Escaped;
        } else {
            m_request.data.append(char(byte));
        }
        return Event::None;
    case State::Check1:
        if (hexValue(byte) < 0)
            return drop();
        m_check1 = byte;
        m_state = State::Check2;
        return Event::None;
    case State::Check2: {
        if (hexValue(byte) < 0)
            return drop();
        const auto value = std::uint8_t(hexValue(m_check1) * 16 + hexValue(byte));
        // The sum and the check value must add up to 0 modulo 256. Command 0x01 without data sums
        // 0x21 + 0x02 + 0x03 = 0x26, so the characters must be "DA": 0x26 + 0xDA = 0x100.
        if (std::uint8_t(m_sum + value) != 0)
            return drop();
        m_state = State::Hunt;
        return Event::Request;
    }
    case State::Escaped:
        break;
    }
    return Event::None;
}

int hexValue(std::uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

QByteArray checksumChars(std::uint8_t sum)
{
    static const char digits[] = "0123456789ABCDEF";
    // Negation wraps to eight bits, so a sum of 0 gives "00" and a sum of 0x01 gives "FF".
    const auto check = std::uint8_t(-sum);
    QByteArray out;
    out.append(digits[check >> 4]);
    out.append(digits[check & 0x0F]);
    return out;
}

QByteArray escape(const QByteArray &data)
{
    QByteArray out;
    out.reserve(data.size() * 2);
    for (char c : data) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and would
        // be escaped too.
        if (std::uint8_t(c) <= ESC)
            out.append(char(ESC));
        out.append(c);
    }
    return out;
}

QByteArray encodeRawReply(char address, const QByteArray &escapedData)
{
    QByteArray out;
    out.reserve(escapedData.size() + 5);
    out.append(address);
    out.append(char(STX));
    out.append(escapedData);
    out.append(char(ETX));
    std::uint8_t sum = 0;
    for (char c : out)
        sum += std::uint8_t(c);
    out.append(checksumChars(sum));
    return out;
}

QByteArray encodeReply(char address, const QByteArray &data)
{
    return encodeRawReply(address, escape(data));
}

} // namespace SimFrame
