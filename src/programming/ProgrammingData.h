#pragma once
// The programming-data job: moving images between the host and a target's memory through
// the channel's programmer. The engine holds it in services().programming (it sits a layer
// above the engine); ProgrammingData::of reaches it.
//
//   ProgrammingData.cpp  transfer primitives: address pointer, block size, fast command,
//                        the per-channel write buffer, the 259-byte block checksum
//   PageWrite.cpp        the page write loop (the second half of a write command) and the
//                        continuation line of a polled write

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <span>

class ProgrammerLink;
class TBrixScript;

// What the write command hands to the page write loop once the image is in the channel's
// WriteBuffer (byte 0 at start).
struct PageWrite
{
    int channel = 0;
    int command = 0;    // 30, 32, 53, 54 or 83, as the line gave it
    int start = 0;      // the image, after alignment
    int length = 0;
    int lineStart = 0;  // start and length as the line gave them, for the caption
    int lineLength = 0;
    int unit = 1;       // address unit: the pointer counts in these
    bool fastAllowed = false; // the firmware takes the fast write commands
    QString statusText; // quoted
    QString errorText;  // put in front of a failure text
    bool append = false;
    QString source;     // source keyword, value and file name, for the caption
    QString value;
    QString fileName;
};

class ProgrammingData
{
public:
    // The 259-byte block of project files, collections and CRC files: 256 data bytes, the
    // block number (big-endian) and a checksum that makes the whole block sum to 0.
    static constexpr int BlockDataSize = 256;
    static constexpr int CheckedBlockSize = 259;
    // A write buffer is never smaller than this, and keeps this much past what was asked.
    static constexpr int MinWriteBufferSize = 4096;
    static constexpr int WriteBufferMargin = 512;
    // Blocks of this size and more travel as two halves.
    static constexpr int SplitBlockSize = 512;
    static constexpr int Channels = 32;

    explicit ProgrammingData(TBrixScript &engine);
    ProgrammingData(const ProgrammingData &) = delete;
    ProgrammingData &operator=(const ProgrammingData &) = delete;

    // The engine's job, made on first use.
    static ProgrammingData &of(TBrixScript &engine);

    // --- Transfer primitives (ProgrammingData.cpp) ---
    // Sets the programmer's address pointer to address / unit; true when acknowledged.
    bool NMBSetAddress(int channel, int address, int unit);
    static int SetBlockSize(int command, int alignment, int deviceType);
    // The command for one page of a write: the fast form of 30 and 32 but for the last two
    // pages of the loop's count.
    static int GetFastCommand(int command, int pageIndex, int pageCount);
    // "NVR", "Erase Sector" or "Eeprom" for the channel's device.
    QString GetEeepromDescription(int channel) const;
    // Makes the channel's WriteBuffer hold at least size bytes of 0xFF (it only grows).
    bool CreateWriteBuffer(int channel, int size, QString &message);
    // Checks (set false) or writes (set true) the checksum byte of a 259-byte block.
    static bool ValidateData(std::span<std::uint8_t, CheckedBlockSize> block, bool set);

    // --- Page write loop (PageWrite.cpp) ---
    // A write line holding "WAIT" anywhere is the continuation of a polled write.
    static bool IsContinuationLine(const QString &line);
    // Sends the image block by block. True: done, or (wait set) a polled write goes on from
    // the continuation line that replaced the channel's current line.
    bool WritePages(const PageWrite &write, QString &message, bool &wait);
    // Runs a continuation line ("NMBPOLLEDFLASHWRITE WAIT <page> <length>") of code 53 or 54.
    bool ContinueWrite(int command, int channel, const QString &line, QString &message, bool &wait);

private:
    // What a polled write keeps for its continuation lines: the line carries only the next
    // page and the length.
    struct KeptWrite
    {
        bool active = false;
        bool flash = false;
        int start = 0;
        int length = 0;
        int lineStart = 0;
        int lineLength = 0;
        int unit = 1;
    };
    enum class Outcome { Completed, Failed, Stopped, Aborted, Polled };
    struct Run;

    bool writeBlocks(const PageWrite &write, int blockSize, int pageIndex, QString &message, bool &wait);
    Outcome sigmaLoop(Run &run, QString &message);
    Outcome blockLoop(Run &run, QString &message);
    std::optional<Outcome> afterBlock(Run &run);
    static qint64 imageReach(int length, int blockSize);
    QString failureText(const Run &run, std::uint8_t error) const;
    void progress(const Run &run, const QString &what, std::int64_t address);
    bool ensureImage(const PageWrite &write, int blockSize, QString &message);
    QString polledFailText(int command) const;

    TBrixScript &m_engine;
    std::array<KeptWrite, Channels> m_kept;
};
