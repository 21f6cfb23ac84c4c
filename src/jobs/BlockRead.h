#pragma once
// The block reads that the read and verify commands share: the programmer's address pointer
// (sent only when it is not already at the block, and again after a failed read), the
// block's request or its two halves, and the tries of one block. Only the memory jobs use
// it.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <array>
#include <cstdint>
#include <functional>

class PellState;
class ProgrammingData;
class TBrixScript;

class BlockReader
{
public:
    // Which request of a block failed: the only (or first) one, or the upper half.
    enum class Request { None, Lower, Upper };
    // The failure text of a block for the request that failed (the comms error is added).
    using FailureText = std::function<QString(Request failed)>;

    BlockReader(ProgrammingData &data, TBrixScript &engine, int channel, int code, int alignment, int blockSize);

    // Reads count bytes at address into place, up to tries times. Each try sets the pointer
    // when it is not at the address and appends progress (when not empty) to the channel's
    // MUX status. On failure message holds the last try's text.
    bool read(qint64 address, int count, char *place, int tries, const QString &progress,
              const FailureText &failureText, QString &message);
    // Where the pointer stands after a good read.
    void movedTo(qint64 address) { m_pointer = address; }

    // The failure text of the upper half of a split block: the half's own size.
    static QString upperHalfFailure(int blockSize);
    // The MUX status text of one block: what + the address, the page and the page total.
    static QString locationText(const QString &what, qint64 address, qint64 page, qint64 total);

private:
    Request request(int count, char *place, std::uint8_t &error);

    ProgrammingData &m_data;
    TBrixScript &m_engine;
    int m_channel;
    int m_code;
    int m_alignment;
    int m_blockSize;
    PellState &m_frame;
    qint64 m_pointer = -1; // unknown
};

// The data mask of the read and verify lines: hexadecimal pairs after an optional "0x",
// stored last pair first, so that mask byte a applies to address (or offset) a.
namespace MemoryMask {
constexpr int Size = 1024;
using Bytes = std::array<std::uint8_t, Size>;
// All 0xFF and count 0 for an empty text. False with "Invalid Data Mask " + the text for a
// mask longer than Size bytes or one that is not wholly hexadecimal.
bool parse(const QString &text, Bytes &mask, int &count, QString &message);
} // namespace MemoryMask
