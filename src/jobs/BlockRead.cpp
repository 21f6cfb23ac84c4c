/*
 * Reads one memory block from the programmer with retries, and parses the data mask. BlockReader
 * remembers where the programmer's address pointer stands and sends an address only when that
 * differs from the block wanted. After a good read the caller must report the new position through
 * movedTo, because read itself leaves m_pointer at the block's start.
 */
#include "jobs/BlockRead.h"

#include "jobs/MemoryLine.h"
#include "jobs/ProgrammingData.h"

#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "link/ProgrammerLink.h"
#include "link/ProtocolConstants.h"
#include "platform/UtilsVCL.h"

#include <algorithm>

BlockReader::BlockReader(ProgrammingData &data, TBrixScript &engine, int channel, int code, int alignment,
                         int blockSize)
    : m_data(data),
      m_engine(engine),
      m_channel(channel),
      m_code(code),
      m_alignment(alignment),
      m_blockSize(blockSize),
      m_frame(engine.frame(channel))
{
}

QString BlockReader::locationText(const QString &what, qint64 address, qint64 page, qint64 total)
{
    return what + gIntToHex(QStringLiteral("0x"), 6, address) + QStringLiteral(" (Page ") + QString::number(page)
           + QStringLiteral(" of ") + QString::number(total) + QStringLiteral(")");
}

QString BlockReader::upperHalfFailure(int blockSize)
{
    return QStringLiteral("Failed to read upper %1 bytes from target FLASH memory.").arg(blockSize / 2);
}

bool BlockReader::read(qint64 address, int count, char *place, int tries, const QString &progress,
                       const FailureText &failureText, QString &message)
{
    for (int t = 0; t < tries; ++t) {
        if (m_pointer != address) {
            if (!m_data.NMBSetAddress(m_channel, int(address), m_alignment)) {
                // A failed address setting uses up one try, and m_pointer stays different from the
                // address, so the next try sends it again.
                message = MemoryText::SetAddressFailed;
                continue;
            }
            m_pointer = address;
        }
        if (!progress.isEmpty())
            m_frame.AppendMUXChannelStatus(m_frame.GetCurrentMUXChannel(), progress);
        std::uint8_t error = 0;
        const Request failed = request(count, place, error);
        if (failed == Request::None)
            return true;
        message = failureText(failed) + m_data.GetCommsErrorsMessage(error);
        // After a failed read the pointer's position is unknown; -1 matches no block address, so
        // the next try sets it afresh and repeats the whole block, both halves included.
        m_pointer = -1;
    }
    return false;
}

BlockReader::Request BlockReader::request(int count, char *place, std::uint8_t &error)
{
    ProgrammerLink &link = *m_engine.Link();
    const char address = m_frame.GetAddressChar().toLatin1();
    QByteArray parameters;
    // The count goes high byte first, in 16 bits: 300 is sent as 0x01, 0x2C.
    parameters.append(char((count >> 8) & 0xFF));
    parameters.append(char(count & 0xFF));
    QByteArray reply;
    // The block size given at construction decides on the split, not count. A split read fills
    // m_blockSize bytes, so place needs that much room.
    if (m_blockSize < ProgrammingData::SplitBlockSize) {
        if (!link.WaitForData(m_code, address, parameters, reply, count, error) || reply.size() != count)
            return Request::Lower;
        std::copy_n(reply.constData(), count, place);
        return Request::None;
    }
    // Large blocks come back as two halves; the first request still names the whole count.
    const int half = m_blockSize / 2;
    if (!link.WaitForData(m_code, address, parameters, reply, half, error) || reply.size() != half)
        return Request::Lower;
    std::copy_n(reply.constData(), half, place);
    // Emptied so that the lower half's bytes cannot satisfy the size check for the upper half.
    reply.clear();
    if (!link.WaitForData(WireCommand::ReadUpperPagePostFlashRead, address, QByteArray(), reply, half, error)
        || reply.size() != half)
        return Request::Upper;
    std::copy_n(reply.constData(), half, place + half);
    return Request::None;
}

bool MemoryMask::parse(const QString &text, Bytes &mask, int &count, QString &message)
{
    mask.fill(0xFF);
    count = 0;
    if (text.isEmpty())
        return true;
    // A mask must fit and be wholly hexadecimal: part of a mask would let bytes through
    // that nobody meant to let through.
    QString digits = text;
    if (const qsizetype prefix = digits.toUpper().indexOf(QLatin1String("0X")); prefix >= 0)
        digits = digits.mid(prefix + 2);
    // Two digits make a byte: 2048 digits give 1024 and fit, 2050 give 1025 and are refused. The
    // prefix is left out of this length only; the conversion gets the text as it came.
    if (digits.size() / 2 > Size) {
        message = QStringLiteral("Invalid Data Mask ") + text;
        return false;
    }
    try {
        count = StringToBuffer(text, mask, false);
    } catch (const EConvertError &) {
        // The conversion may have stopped partway, so the mask goes back to its default and no
        // part of a bad one remains.
        mask.fill(0xFF);
        count = 0;
        message = QStringLiteral("Invalid Data Mask ") + text;
        return false;
    }
    return true;
}
