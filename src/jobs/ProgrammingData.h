#pragma once
// The programming-data job: moving images between the host and a target's memory through
// the channel's programmer. The engine owns it among its jobs (jobs/Jobs.h);
// ProgrammingData::of reaches it.
//
//   ProgrammingData.cpp  transfer primitives: address pointer, block size, fast command,
//                        the per-channel write buffer, the 259-byte block checksum
//   PageWrite.cpp        the page write loop (the second half of a write command) and the
//                        continuation line of a polled write
//   WriteCommand.cpp     the write command: the line, the value of a literal source, the
//                        checksum, whole pages, the record store, the patch of a host file
//   WriteFiles.cpp       data files of the write command, NVR parameter files, the script's
//                        data file names and temporary files
//   ReadCommand.cpp      the read command: the line, the page loop, the data-file read
//   ReadDestinations.cpp where the bytes read go, the typed read-back checks
//   VerifyCommand.cpp    the verify command: reference image, block loop, compare
//   BlockRead.h          the block reads and the data mask of the read and verify
//   ValueChecks.cpp      record conditions and scaled checks against expected values
//   MemoryLine.h         the line conventions the write, read and verify commands share
//   WriteSources.h       the bytes of the literal sources, the NVR checksum

#include "formats/Hexfile.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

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
    bool hideData = false; // key material: the link trace leaves the data out
    // Which blocks of the block loop hold data to send, the others passed over without a
    // word to the programmer; empty: every block.
    std::vector<bool> pages;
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

    // --- Write command (WriteCommand.cpp, WriteFiles.cpp) ---
    // NMBFLASHWRITE (30), NMBEEPROMWRITE (32), the polled writes (53, 54), WRITETARGETRAM (83)
    // and WRITEDATATOFILE (4089). True: done, or (wait set) to be run again next tick.
    bool WriteData(int code, int channel, const QString &line, QString &message, bool &wait);
    // Where a data file named in a script is: in the script folder (the name, then its last
    // component there) or at its absolute path; the name unchanged when there is none.
    QString GetFileName(const QString &name) const;
    // The same, empty when no such file exists.
    static QString findScriptFile(const TBrixScript &engine, const QString &name);
    // Where a file that a script line names is written: an absolute name as given, a
    // relative one in the script folder, never leaving it (empty when it would).
    static QString outputFile(const TBrixScript &engine, const QString &name);
    // "%NVR%", "%NVR_TEMP%" and "%NVR_FINAL%" (the whole name) as the channel's record's
    // temporary file; any other name unchanged.
    QString ExpandNVRFileName(int channel, const QString &name) const;
    // The script folder's "temp" folder with a trailing '/', made when missing; empty when
    // it cannot be made.
    QString GetTempSubdirectory() const;
    // Loads a hex file into the engine's one image (16 MiB from baseAddress, 0xFF where the
    // file has nothing), reused by every hex write; its errorCode and byteCount tell how it
    // went, its held spans (sorted, joined) which offsets the file gave bytes. Valid until
    // the next load.
    const HEX_BUFFER &LoadHexImage(const QString &fileName, int baseAddress);
    // The same, or null with the hex reader's failure text or "Error - no data was loaded
    // from the input file." when the file holds no byte. The range ends at the image's last
    // byte: start and length both -1 are the image's own addresses, from its lowest to its
    // highest; a start of -1 alone is its lowest offset; a length of -1 alone runs from the
    // image offset `from` (-1: the start) to the image's end. `from` comes back resolved.
    const HEX_BUFFER *LoadHexImage(const QString &fileName, int baseAddress, std::int32_t &start,
                                   std::int32_t &length, std::int32_t &from, QString &message);
    static constexpr int HexImageSize = 16 * 1024 * 1024;
    // The wall clock of date values (FORMATDATETIME, two-digit BCDDATE years); tests fix it.
    std::function<QDateTime()> WriteClock = [] { return QDateTime::currentDateTime(); };

    // --- Read command (ReadCommand.cpp, ReadDestinations.cpp) ---
    // NMBFLASHREAD (31), NMBEEPROMREAD (33), READTARGETRAM (84) and READDATAFROMFILE (4108).
    bool ReadData(int code, int channel, const QString &line, QString &message, bool &wait);
    // "\nCommunication Error - " and the link's quoted text for a comms error; empty for 0.
    QString GetCommsErrorsMessage(std::uint8_t error) const;

    // --- Verify command (VerifyCommand.cpp) ---
    // QDKFLASHVERIFY (4036) and QDKEEPROMVERIFY (4037): reads the line's range back and
    // compares it with the reference image. The wait flag is left alone.
    bool VerifyData(int code, int channel, const QString &line, QString &message, bool &wait);

    // --- Value checks (ValueChecks.cpp) ---
    // One condition "table.field<op>expected" against the channel's record. databaseError
    // is set when the outcome comes from the database rather than from the comparison.
    bool VerifyReadData(int channel, const QString &condition, const QString &label, bool &databaseError,
                        QString &message);
    // Tests answer the record's conditions: set, VerifyReadData answers through it alone.
    std::function<bool(int channel, const QString &condition, const QString &label, bool &databaseError,
                       QString &message)>
        RecordCondition;
    // Stores value x scale in scaledField (when named) and compares it with expected.
    bool ScaleValueAndVerify(int channel, double value, double scale, const QString &scaledField,
                             const QString &expected, const QString &op, const QString &label, QString &message);

    // --- Page write loop (PageWrite.cpp) ---
    // Flash writes (30, 54) and polled writes (53, 54) by their command code.
    static bool IsFlashWrite(int command);
    static bool IsPolledWrite(int command);
    // The continuation a polled write leaves in place of its line: the keyword, "WAIT", the
    // next page index and the length.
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
        bool hideData = false;
        std::vector<bool> pages;
        int passed = 0; // blocks passed over so far
    };
    enum class Outcome { Completed, Failed, Stopped, Aborted, Polled };
    struct Run;

    bool writeBlocks(const PageWrite &write, int blockSize, int pageIndex, QString &message, bool &wait,
                     int passed = 0);
    Outcome sigmaLoop(Run &run, QString &message);
    Outcome blockLoop(Run &run, QString &message);
    std::optional<Outcome> afterBlock(Run &run);
    static qint64 imageReach(int length, int blockSize);
    QString failureText(const Run &run, std::uint8_t error) const;
    void progress(const Run &run, const QString &what, std::int64_t address);
    bool ensureImage(const PageWrite &write, int blockSize, QString &message);
    QString polledFailText(int command) const;
    // A polled write ends (done, failed, stopped or aborted): its script line is the
    // script's own again, and the line the runner names is that one.
    void restoreScriptLine(int channel);

    TBrixScript &m_engine;
    std::array<KeptWrite, Channels> m_kept;
    // The hex image and the part of it the last load touched (to be made 0xFF again).
    std::vector<std::uint8_t> m_hexImage;
    HEX_BUFFER m_hexBuffer;
    std::vector<HexSpan> m_hexHeld; // what the last load stored, sorted and joined
    std::int32_t m_hexTouchedLow = 0;
    std::int32_t m_hexTouchedHigh = 0;
};
