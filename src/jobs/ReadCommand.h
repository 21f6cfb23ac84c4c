#pragma once
// One read command line: the line and its check word, the page loop (or the data-file read)
// into the command's read buffer (ReadCommand.cpp), then where the bytes go and the typed
// checks on them (ReadDestinations.cpp). Only the memory jobs use it.

#include "jobs/BlockRead.h"
#include "jobs/MemoryLine.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <array>
#include <cstdint>

class PellState;
class ProgrammingData;
class TBrixScript;

class ReadCommand
{
public:
    ReadCommand(ProgrammingData &data, TBrixScript &engine, int code, int channel, const QString &line);

    bool run(QString &message, bool &wait);
    // What the line's range holds on the target, read as the line reads it but handed to no
    // destination, so not held to the data block's size: for a command that keeps the bytes
    // itself (a write keeping the target's bytes around its image). aborted: the operator's
    // abort ended the channel meanwhile, and nothing was read.
    bool readBack(QByteArray &bytes, bool &aborted, QString &message);

    // The parts of a check word: "[(?scale#field#)]<op><expected>[&result&]".
    struct Check
    {
        QString op;
        QString expected;
        QString scale;
        QString scaledField;
        QString resultField;
    };
    static Check splitCheck(const QString &checkWord);

    static constexpr int MaskSize = MemoryMask::Size;

private:
    enum class Loop { Done, Failed, Stopped, Aborted };
    // --- ReadCommand.cpp ---
    bool readRange(QString &message);
    bool parseMask(QString &message);
    bool readFile(QString &message);
    bool readTarget(QString &message);
    Loop readPages(int tries, QString &message);
    QString failureText(BlockReader::Request failed, qint64 address, qint64 page) const;
    void applyMask(qint64 offset);
    QString caption() const;

    // --- ReadDestinations.cpp ---
    bool deliver(QString &message, bool &wait);
    // The destination file's name after "%P" and the NVR names, and where it is written: an
    // absolute name as it stands, a relative one in the script folder (empty when it would
    // leave it).
    QString destinationName() const;
    QString destinationPath(const QString &name) const;
    bool writeFile(const QString &path, const QString &name, bool crc, QString &message);
    bool toDataBlock(QString &message, bool &failed);
    bool typedCheck(const QString &type, QString &message, bool &failed, bool &endNow);
    bool storeText(QString text, QString &message);
    bool finish(bool failed, QString &message, bool &wait);

    const std::uint8_t *requested() const;

    ProgrammingData &m_data;
    TBrixScript &m_engine;
    int m_code;
    int m_channel;
    MemoryLine m_line;
    PellState &m_frame;
    QString m_memory;
    int m_alignment = 1;
    int m_blockSize = 64;

    std::int32_t m_start = 0;
    std::int32_t m_length = 0;
    std::int64_t m_alignedStart = 0;
    std::int64_t m_readLength = 0;
    QString m_destination;
    QString m_fileName;   // the '#' text
    QString m_maskText;
    QString m_reference;  // the '@' text
    QString m_statusText; // quoted
    QString m_errorText;  // with its line breaks
    Check m_check;

    QByteArray m_buffer;
    MemoryMask::Bytes m_mask{};
    int m_maskCount = 0;
    bool m_aborted = false;
};
