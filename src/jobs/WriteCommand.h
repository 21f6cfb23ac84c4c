#pragma once
// One write command line on its way to the target or into a host file: the first half of
// ProgrammingData::WriteData (the page write loop is the second). The flow, the literal
// sources, the checksum, whole pages and the file patch are in WriteCommand.cpp; the data
// files and NVR parameter files in WriteFiles.cpp. Only the memory jobs use it.

#include "jobs/MemoryLine.h"
#include "formats/Hexfile.h"
#include "formats/WriteSources.h"

#include <QString>

#include <cstdint>
#include <vector>

class PellState;
class ProgrammingData;
class RecordOps;
class TBrixScript;

class WriteCommand
{
public:
    WriteCommand(ProgrammingData &data, TBrixScript &engine, int code, int channel, const QString &line);

    bool run(QString &message, bool &wait);

private:
    // --- WriteCommand.cpp ---
    bool literalSource(QString &message);
    bool literalValue(QString &value, QString &message);
    bool incrementalValue(const QString &source, QString &value, QString &message);
    bool fillWriteBuffer(const QByteArray &image, QString &message);
    bool checksum(QString &message, bool &wait);
    bool wholePages(QString &message);
    bool heldPages(QString &message);
    bool imageHasHoles() const;
    // Reads count bytes of the target at address into bytes; m_aborted when the operator's
    // abort ended the channel instead.
    bool readPage(int address, int count, const QString &failText, QByteArray &bytes, QString &message);
    // Reads what the target holds at [from, to) of the image (offset 0 at imageAddress) where
    // none of the held spans lies, into the image.
    bool keepTargetBytes(QByteArray &image, int imageAddress, int from, int to, const std::vector<HexSpan> &held,
                         const QString &failText, QString &message);
    QString readFailText() const;
    // True (the channel aborted, m_aborted set) when the operator's abort is pending.
    bool abortBeforeRead();
    bool runSubLine(const QString &text, QString &message, bool &wait);
    void storeValue();
    bool patchFile(QString &message);
    bool handOver(QString &message, bool &wait);
    bool fastWriteAllowed() const;

    // --- WriteFiles.cpp ---
    bool fileSource(WriteSources::Kind kind, QString &message);
    bool promptFile(QString &path, QString &message);
    bool readBinary(const QString &path, std::int32_t offset, QString &message);
    bool readHex(const QString &path, std::int32_t offset, QString &message);
    bool nvrSource(bool prompt, QString &message);
    bool nvrParameterFile(bool prompt, QString &path, QString &message);

    RecordOps &records() const;

    ProgrammingData &m_data;
    TBrixScript &m_engine;
    int m_code;
    int m_channel;
    MemoryLine m_line;
    PellState &m_frame;
    bool m_flash;
    bool m_polled;
    bool m_toFile;
    QString m_memory;
    int m_alignment;
    int m_chunkSize;

    std::int32_t m_start = 0;
    std::int32_t m_length = 0;
    // Where the image in the write buffer starts and how long it is, once whole pages are
    // taken (the line's start and length otherwise).
    std::int32_t m_imageStart = 0;
    std::int32_t m_imageLength = 0;
    QString m_source;
    QString m_value;         // recorded, and shown in the caption
    QString m_fileName;
    bool m_literal = false;  // a literal source: its value goes to the record
    bool m_lineValue = false; // the value was written in the line itself
    bool m_hideData = false;  // the value is key material
    QString m_shownValue;     // what the caption shows in place of key material
    bool m_aborted = false;   // the operator aborted while a page was read back
    bool m_storeWait = false; // the value's source waits for the registry store's lock
    // A hex image written at its own addresses: the offsets of the write buffer its records
    // gave bytes (sorted, joined), and, once its pages are chosen, which of them are sent.
    std::vector<HexSpan> m_held;
    std::vector<bool> m_pages;
};
