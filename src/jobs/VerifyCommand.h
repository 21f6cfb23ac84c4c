#pragma once
// One verify line (QDKFLASHVERIFY, QDKEEPROMVERIFY): the reference image in the channel's
// write buffer from a file, a hex file, a text or a hex string, then the block loop that
// reads the range back and compares it under the line's mask. Only the memory jobs use
// it.

#include "jobs/BlockRead.h"
#include "jobs/MemoryLine.h"
#include "formats/Hexfile.h"

#include <QBitArray>
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <vector>

class PellState;
class ProgrammingData;
class TBrixScript;

class VerifyCommand
{
public:
    VerifyCommand(ProgrammingData &data, TBrixScript &engine, int code, int channel, const QString &line);

    bool run(QString &message);

private:
    enum class Outcome { Done, Failed, Aborted };
    // What a difference leads to: the loop goes on (difference display) or ends.
    enum class Difference { Shown, Ends };

    bool readLine(QString &message);
    bool reference(QString &message);
    bool fileImage(QString &message);
    bool hexImage(const QString &path, QString &message);
    bool binaryImage(const QString &path, QString &message);
    bool textImage(QString &message);
    bool comparable(QString &message) const;
    bool align(QString &message);
    bool makeBuffer(qint64 size, QString &message);
    QString caption() const;
    Outcome blocks(int tries, QString &message);
    bool blank(qint64 offset, int count) const;
    bool holds(qint64 offset, int count) const;
    QString failureText(BlockReader::Request failed, qint64 address, qint64 page) const;
    Difference differs(qint64 address, std::uint8_t expected, std::uint8_t read, QString &message);
    QString report(qint64 address, std::uint8_t expected, std::uint8_t read) const;
    bool passed(QString &message);

    ProgrammingData &m_data;
    TBrixScript &m_engine;
    int m_channel;
    MemoryLine m_line;
    PellState &m_frame;
    bool m_flash;
    int m_readCode;
    QString m_memory;
    QString m_verifyName; // "FLASH" or the memory name, as the result texts name it
    int m_alignment = 1;
    int m_blockSize = 64;

    std::int32_t m_start = 0;
    std::int32_t m_length = 0;
    std::int32_t m_baseOffset = 0;
    QString m_source;
    QString m_fileName;
    QString m_text; // the STRING or HEXSTRING text
    qint64 m_alignedStart = 0;
    qint64 m_readLength = 0;
    // For a hex image: which bytes of the read range the file holds (the rest is not compared).
    bool m_sparse = false;
    QBitArray m_held;
    // Start and length -1 on a hex image: the blocks that hold none of its bytes (its spans,
    // sorted and joined, in image offsets) are not read.
    bool m_passOver = false;
    std::vector<HexSpan> m_spans;
    // How many bytes of the range are compared: the range, or what a hex image holds of it.
    qint64 m_comparable = -1;

    MemoryMask::Bytes m_mask{};
    int m_maskCount = 0;
    bool m_dialog = false;
    bool m_showing = false; // difference display
};
