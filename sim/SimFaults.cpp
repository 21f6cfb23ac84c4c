/*
 * Spoils a reply step by step on its way to the wire, with one counter per fault that take()
 * spends. Faults in the data part come before the checksum is computed, so the frame still checks
 * out; the wrong checksum and the noise are applied to the finished frame.
 */
#include "SimFaults.h"

#include "SimFrame.h"

#include "link/ProtocolConstants.h"

void SimFaults::set(SimFault fault, int count)
{
    m_remaining[std::size_t(fault)] = count == 0 ? 0 : (count < 0 ? -1 : count);
}

void SimFaults::clear(SimFault fault)
{
    m_remaining[std::size_t(fault)] = 0;
}

void SimFaults::clearAll()
{
    m_remaining.fill(0);
    m_replyDelayMs = 0;
}

bool SimFaults::isSet(SimFault fault) const
{
    return m_remaining[std::size_t(fault)] != 0;
}

bool SimFaults::take(SimFault fault)
{
    int &left = m_remaining[std::size_t(fault)];
    if (left == 0)
        return false;
    if (left > 0)
        --left;
    return true;
}

bool SimFaults::takeSilent()
{
    return take(SimFault::Silent);
}

std::optional<QByteArray> SimFaults::shapeReply(char address, const QByteArray &data)
{
    // Returns before the other faults are asked, so a lost reply uses up none of their counts.
    if (take(SimFault::DropReply))
        return std::nullopt;

    QByteArray body = take(SimFault::Nak) ? QByteArray(1, char(Protocol::NAK)) : data;
    if (take(SimFault::ExtraDataByte))
        body.append('\x7E');
    // The count is spent even when the body is empty. Together with ExtraDataByte it removes the
    // byte just added.
    if (take(SimFault::MissingDataByte) && !body.isEmpty())
        body.chop(1);

    QByteArray escaped = SimFrame::escape(body);
    // 0x01 is one of the bytes the link must never see unescaped in a data part.
    if (take(SimFault::UnescapedControl))
        escaped.prepend('\x01');

    QByteArray wire = SimFrame::encodeRawReply(address, escaped);
    if (take(SimFault::CorruptChecksum)) {
        std::uint8_t sum = 0;
        for (int i = 0; i < wire.size() - 2; ++i)
            sum += std::uint8_t(wire[i]);
        // Characters of the checksum of a sum one higher never match this frame.
        const QByteArray wrong = SimFrame::checksumChars(std::uint8_t(sum + 1));
        // For a sum of 0x80 the right characters are "80"; the sum 0x81 gives "7F" instead.
        wire.replace(wire.size() - 2, 2, wrong);
    }
    if (take(SimFault::LineNoise))
        wire.prepend(m_noise);
    return wire;
}
