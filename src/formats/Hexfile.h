#pragma once
// Programming images on disk: which kind a data file is (raw binary, Intel HEX or Motorola
// S-record), reading the two text kinds into a memory image, and writing a memory range as
// an Intel HEX file. Plain file access, no engine state.

#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

// Image offsets [offset, end) that records stored bytes at.
struct HexSpan
{
    std::int32_t offset = 0;
    std::int32_t end = 0;
};

// The memory image a load fills. The caller owns the data area (size bytes, preset to
// 0xFF) and sets the base address; a load never writes outside the data area.
struct HEX_BUFFER
{
    std::int32_t size = 0;
    std::uint8_t *data = nullptr;
    std::int32_t lowestOffset = 0;  // where the first stored record began (size: none)
    std::int32_t highestOffset = 0; // end of the highest record, clipped to size
    std::int32_t byteCount = 0;     // data bytes stored
    std::uint32_t errorCode = 0;    // HexError
    std::int32_t baseAddress = 0;   // target address of offset 0
    // With HexOutsideImage: the address of the first record that reached outside the image.
    std::int64_t outsideAddress = 0;
    // When set, a load fills it with the offsets that records stored bytes at, in file order
    // (runs of adjacent records joined): what the image holds, as against its 0xFF gaps.
    std::vector<HexSpan> *held = nullptr;
};

enum HexFileKind : int { HexBinary = 0, HexIntel = 1, HexSRecord = 2 };

enum HexError : std::uint32_t {
    HexNoError = 0,
    HexCannotOpen = 1,
    HexReadError = 2, // also: the file ended without a line break and held no data
    HexBadFormat = 3,
    HexBadChecksum = 4,
    // A record reaches below the base address or past the image's end: its data would be
    // lost without a word, and a write of the image's own range would not hold it.
    HexOutsideImage = 5,
};

// One decoded line.
struct HexLine
{
    int type = 0;               // Intel record type, or the S-record digit
    std::uint32_t address = 0;  // as the record gives it, without any base
    int count = 0;              // data bytes
    bool data = false;          // a data record with at least one byte, checksum good
    std::array<std::uint8_t, 255> bytes{};
};

// Results of the line decoders.
inline constexpr int HexLineOk = 0;
inline constexpr int HexLineFormatError = -1;
inline constexpr int HexLineChecksumError = -2;

int GetHexFileType(const QString &fileName);
bool loadHexFile(const QString &fileName, HEX_BUFFER &image);
// Writes length bytes whose first stands at startAddress; lines end in CR LF. The file is
// replaced whole or kept as it was (AtomicFile); error receives the system's reason.
bool SaveHexFile(const QString &fileName, const std::uint8_t *data, int length, int startAddress,
                 QString *error = nullptr);
// Spans sorted by offset, overlapping and adjacent ones joined.
void joinHexSpans(std::vector<HexSpan> &spans);
// How many bytes of the offsets [from, to) the spans hold.
std::int64_t hexBytesHeld(const std::vector<HexSpan> &spans, std::int64_t from, std::int64_t to);
// The operator's text for a load's error code.
QString hexFileErrorText(std::uint32_t errorCode, const QString &fileName);
// The same for a load that ended as image says (the outside record's address, the image).
QString hexFileErrorText(const HEX_BUFFER &image, const QString &fileName);

// digits hexadecimal digits from pos; false at the first character that is not one.
bool getHexValue(QByteArrayView line, int pos, int digits, std::uint16_t &value);
bool getHexDWORDValue(QByteArrayView line, int pos, int digits, std::uint32_t &value);
int expandIntelHexLine(QByteArrayView line, HexLine &out);
int expandSRECHexLine(QByteArrayView line, HexLine &out);
