/*
 * Decodes Intel HEX and S-record text into a caller-owned memory image and writes a memory range
 * out as Intel HEX. A load goes line by line: the first character picks the decoder, the decoder
 * fills one reused HexLine, and the loop turns its address into an image offset, checks the range
 * and copies the bytes. The decoders pass a cursor and an 8-bit running sum through the byte
 * readers. The span helpers work on the list a load can fill, the error texts on the code it
 * leaves.
 */
#include "formats/Hexfile.h"

#include "platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// A line longer than this is read on as the next line.
constexpr int MaxLineLength = 539;
// Data bytes per record that SaveHexFile writes.
constexpr int SaveRecordBytes = 16;
// A record's offset field has 16 bits, so one address base covers 64 KB. Segment bases count in
// units of 16 bytes and are used up to 1 MB; beyond that the writer needs linear bases.
constexpr qint64 SegmentLimit = 0x10000;
constexpr qint64 SegmentAddressingLimit = 0x100000;

enum IntelType { IntelData = 0, IntelEnd = 1, IntelSegment = 2, IntelLinear = 4 };

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Moves pos and adds to sum only on success. The sum wraps at 8 bits, which is what both formats'
// checksums are defined on.
bool readByte(QByteArrayView line, int &pos, std::uint8_t &value, std::uint8_t &sum)
{
    std::uint16_t v = 0;
    if (!getHexValue(line, pos, 2, v))
        return false;
    value = std::uint8_t(v);
    sum = std::uint8_t(sum + value);
    pos += 2;
    return true;
}

// Reads count data bytes into out.bytes.
bool readBytes(QByteArrayView line, int &pos, int count, HexLine &out, std::uint8_t &sum)
{
    // count comes from a single byte of the line, less the address and checksum bytes for
    // S-records, so it cannot exceed the 255 bytes of the array.
    for (int i = 0; i < count; ++i)
        if (!readByte(line, pos, out.bytes[std::size_t(i)], sum))
            return false;
    return true;
}

// Address bytes of each S-record type.
constexpr int kSRecordAddressBytes[10] = {2, 2, 3, 4, 2, 2, 2, 4, 3, 2};

// The other types (header, record count, start addresses) are still decoded, but their bytes never
// reach the image.
bool sRecordCarriesData(int type)
{
    return type == 1 || type == 2 || type == 3 || type == 4 || type == 6;
}

void appendHex(QByteArray &out, std::uint8_t value)
{
    static const char digits[] = "0123456789ABCDEF";
    out += digits[value >> 4];
    out += digits[value & 0x0F];
}

// One record line: count, offset, type, data and checksum, CR LF.
void appendRecord(QByteArray &out, std::uint16_t offset, std::uint8_t type, const std::uint8_t *bytes, int count)
{
    std::uint8_t sum = std::uint8_t(count) + std::uint8_t(offset >> 8) + std::uint8_t(offset & 0xFF) + type;
    out += ':';
    appendHex(out, std::uint8_t(count));
    appendHex(out, std::uint8_t(offset >> 8));
    appendHex(out, std::uint8_t(offset & 0xFF));
    appendHex(out, type);
    for (int i = 0; i < count; ++i) {
        appendHex(out, bytes[i]);
        sum = std::uint8_t(sum + bytes[i]);
    }
    // Two's complement, so that the whole record adds up to 0. A linear base of 1 sums to 02 + 04
    // + 01 = 07 and gets F9; a sum of 0 gives 0x100, which the cast cuts to 00.
    appendHex(out, std::uint8_t(0x100 - sum));
    out += "\r\n";
}

void appendAddressRecord(QByteArray &out, std::uint8_t type, std::uint16_t value)
{
    const std::uint8_t bytes[2] = {std::uint8_t(value >> 8), std::uint8_t(value & 0xFF)};
    appendRecord(out, 0, type, bytes, 2);
}

// Delphi-style quoting of a text in single quotes.
QString quoted(const QString &text)
{
    QString inner = text;
    inner.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

} // namespace

// More than four digits are refused because they would not fit 16 bits.
bool getHexValue(QByteArrayView line, int pos, int digits, std::uint16_t &value)
{
    std::uint32_t wide = 0;
    if (digits > 4 || !getHexDWORDValue(line, pos, digits, wide))
        return false;
    value = std::uint16_t(wide);
    return true;
}

bool getHexDWORDValue(QByteArrayView line, int pos, int digits, std::uint32_t &value)
{
    // The length is checked before any digit is read, and value keeps its old content on every
    // failure.
    if (pos < 0 || digits > 8 || pos + digits > line.size())
        return false;
    std::uint32_t v = 0;
    for (int i = 0; i < digits; ++i) {
        const int d = hexDigit(line[pos + i]);
        if (d < 0)
            return false;
        v = (v << 4) | std::uint32_t(d);
    }
    value = v;
    return true;
}

// Expects the colon at position 0 and ignores text behind the checksum. After a format error,
// bytes may be partly overwritten while the other fields still describe the previous line.
int expandIntelHexLine(QByteArrayView line, HexLine &out)
{
    int pos = 1;
    std::uint8_t sum = 0;
    std::uint8_t count = 0, high = 0, low = 0, type = 0, check = 0;
    if (!readByte(line, pos, count, sum) || !readByte(line, pos, high, sum) || !readByte(line, pos, low, sum)
        || !readByte(line, pos, type, sum) || !readBytes(line, pos, count, out, sum)
        || !readByte(line, pos, check, sum))
        return HexLineFormatError;
    out.type = type;
    out.address = std::uint32_t(high) << 8 | low;
    out.count = count;
    out.data = type == IntelData && count > 0;
    // The sum includes the checksum byte, so a good line ends on 0: for :0100000041BE it is 01 +
    // 41 + BE = 0x100, cut to 0. Only lines that would store bytes are held to it.
    if (out.data && sum != 0)
        return HexLineChecksumError;
    return HexLineOk;
}

int expandSRECHexLine(QByteArrayView line, HexLine &out)
{
    if (line.size() < 2 || line[1] < '0' || line[1] > '9')
        return HexLineFormatError;
    const int type = line[1] - '0';
    const int addressBytes = kSRecordAddressBytes[type];
    int pos = 2;
    std::uint8_t sum = 0;
    std::uint8_t count = 0;
    // The count covers address, data and checksum. Requiring at least addressBytes + 1 keeps
    // dataBytes from going negative.
    if (!readByte(line, pos, count, sum) || count < addressBytes + 1)
        return HexLineFormatError;
    std::uint32_t address = 0;
    for (int i = 0; i < addressBytes; ++i) {
        std::uint8_t b = 0;
        if (!readByte(line, pos, b, sum))
            return HexLineFormatError;
        address = address << 8 | b;
    }
    const int dataBytes = count - addressBytes - 1;
    std::uint8_t check = 0;
    if (!readBytes(line, pos, dataBytes, out, sum) || !readByte(line, pos, check, sum))
        return HexLineFormatError;
    out.type = type;
    out.address = address;
    out.count = dataBytes;
    out.data = sRecordCarriesData(type) && dataBytes > 0;
    // S-records carry the one's complement, so the sum ends on 0xFF: S104000041BA has 4 - 2 - 1 =
    // 1 data byte, and 04 + 41 + BA = 0xFF.
    if (out.data && sum != 0xFF)
        return HexLineChecksumError;
    return HexLineOk;
}

// The BIN suffix wins over the content, and a file that cannot be opened also counts as binary.
// Otherwise the first character must be a colon or S and up to eight characters behind it must all
// be hex digits, so a line break among them makes the file binary.
int GetHexFileType(const QString &fileName)
{
    if (QFileInfo(fileName).suffix().toUpper() == QLatin1String("BIN"))
        return HexBinary;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return HexBinary;
    const QByteArray head = file.read(10);
    if (head.isEmpty() || (head[0] != ':' && head[0] != 'S'))
        return HexBinary;
    QByteArray digits = head.mid(1, 8);
    if (const qsizetype zero = digits.indexOf('\0'); zero >= 0)
        digits.truncate(zero);
    std::uint32_t value = 0;
    if (digits.isEmpty() || !getHexDWORDValue(digits, 0, int(digits.size()), value) || value == 0xFFFFFFFFu)
        return HexBinary;
    return head[0] == ':' ? HexIntel : HexSRecord;
}

bool loadHexFile(const QString &fileName, HEX_BUFFER &image)
{
    // Without a data area the size counts as 0, so the first data record ends the load as outside
    // the image.
    const qint64 size = image.data ? std::max<qint64>(0, image.size) : 0;
    image.lowestOffset = image.size;
    image.highestOffset = 0;
    image.byteCount = 0;
    image.errorCode = HexNoError;
    image.outsideAddress = 0;
    if (image.held)
        image.held->clear();
    qint64 linearBase = 0;
    qint64 segmentBase = 0;
    bool endMet = false;

    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        image.errorCode = HexCannotOpen;
        return false;
    }
    // The longest Intel record, with 255 data bytes, takes 1 + 2 * 260 = 521 characters, so a
    // complete record with its line break fits one read.
    char buffer[MaxLineLength + 1];
    HexLine record;
    bool lastLineOpen = false; // the last read met the end of the file inside a line
    for (;;) {
        if (lastLineOpen) {
            // The result is true here even with the error code set, so a caller has to look at
            // both.
            if (image.byteCount == 0)
                image.errorCode = HexReadError;
            return true;
        }
        const qint64 n = file.readLine(buffer, sizeof buffer);
        if (n <= 0) {
            if (file.atEnd())
                return true;
            image.errorCode = HexReadError;
            return false;
        }
        QByteArrayView line(buffer, n);
        if (line.endsWith('\n')) {
            line.chop(1);
            if (line.endsWith('\r'))
                line.chop(1);
        } else {
            // A read without a line break is either the file's last line or a piece of an overlong
            // one; only the end of the file tells them apart.
            lastLineOpen = file.atEnd();
        }
        if (line.isEmpty() || (line[0] != ':' && line[0] != 'S'))
            continue;
        const int result = line[0] == ':' ? expandIntelHexLine(line, record) : expandSRECHexLine(line, record);
        if (result != HexLineOk) {
            image.errorCode = result == HexLineChecksumError ? HexBadChecksum : HexBadFormat;
            return false;
        }
        // S-record types reuse the digits 1, 2 and 4, so only colon lines may change the bases or
        // end the data.
        if (line[0] == ':') {
            const qint64 value = record.count >= 2 ? (record.bytes[0] << 8 | record.bytes[1]) : 0;
            if (record.type == IntelEnd)
                endMet = true;
            else if (record.type == IntelSegment)
                segmentBase = value * 16;
            else if (record.type == IntelLinear)
                linearBase = value * 65536;
        }
        // Lines behind the end record are still decoded, so a malformed one fails the load, but
        // their data is dropped.
        if (!record.data || endMet)
            continue;
        // Computed in 64 bits so that high linear addresses do not wrap. Linear base 0x10000,
        // record address 0x0010 and image base 0x8000 give offset 0x8010.
        const qint64 offset = linearBase + segmentBase + record.address - qint64(image.baseAddress);
        // The record is refused as a whole before a byte of it is stored; what earlier records
        // stored stays in the image.
        if (offset < 0 || offset + record.count > size) {
            image.outsideAddress = offset + qint64(image.baseAddress);
            image.errorCode = HexOutsideImage;
            return false;
        }
        const qint64 end = offset + record.count;
        if (end > image.highestOffset)
            image.highestOffset = std::int32_t(end);
        if (offset < image.lowestOffset)
            image.lowestOffset = std::int32_t(offset);
        if (end > offset) {
            std::copy_n(record.bytes.begin(), end - offset, image.data + offset);
            image.byteCount += std::int32_t(end - offset);
            if (image.held) {
                // Only a record that starts where the previous span ended extends it: 16 bytes at
                // 0 and 16 at 16 give one span 0 to 32. Overlaps and jumps open a new span, so the
                // list may need joinHexSpans before counting.
                if (!image.held->empty() && image.held->back().end == offset)
                    image.held->back().end = std::int32_t(end);
                else
                    image.held->push_back({std::int32_t(offset), std::int32_t(end)});
            }
        }
    }
}

bool SaveHexFile(const QString &fileName, const std::uint8_t *data, int length, int startAddress, QString *error)
{
    AtomicFile file(fileName);
    const auto failed = [&] {
        if (error)
            *error = file.errorString();
        return false;
    };
    if (!file.open())
        return failed();
    QByteArray out;
    // Text is gathered and written in pieces of about 64 KB; only the last call writes a smaller
    // rest.
    auto flush = [&](bool last) {
        if (!last && out.size() < 65536)
            return true;
        const bool ok = file.write(out);
        out.clear();
        return ok;
    };

    // The end is exclusive, so a range that stops exactly at 0x10000 still needs no address
    // record.
    const qint64 end = qint64(startAddress) + length;
    enum class Addressing { None, Segment, Linear } addressing = Addressing::None;
    std::uint16_t extended = 0;
    qint64 offset = startAddress & 0xFFFF;
    if (end > SegmentAddressingLimit) {
        addressing = Addressing::Linear;
        extended = std::uint16_t(quint32(startAddress) >> 16);
        appendAddressRecord(out, IntelLinear, extended);
    } else if (end > SegmentLimit) {
        addressing = Addressing::Segment;
        // Start 0x12345 becomes segment 0x1234 with offset 5, since 0x1234 * 16 + 5 gives the
        // address back.
        extended = std::uint16_t(startAddress / 16);
        offset = startAddress % 16;
        appendAddressRecord(out, IntelSegment, extended);
    }
    for (int done = 0; done < length;) {
        if (offset >= SegmentLimit) {
            offset = 0;
            if (addressing == Addressing::Segment) {
                // A step of 0x1000 segments is 0x1000 * 16 = 64 KB, the same distance as one step
                // of the linear base.
                extended = std::uint16_t(extended + 0x1000);
                appendAddressRecord(out, IntelSegment, extended);
            } else if (addressing == Addressing::Linear) {
                extended = std::uint16_t(extended + 1);
                appendAddressRecord(out, IntelLinear, extended);
            }
        }
        // A record must not run over the 64 KB edge, where its offset would wrap: at offset 0xFFF8
        // only 8 bytes are written.
        const int count = int(std::min<qint64>({qint64(length - done), SaveRecordBytes, SegmentLimit - offset}));
        appendRecord(out, std::uint16_t(offset), IntelData, data + done, count);
        offset += count;
        done += count;
        if (!flush(false))
            return failed();
    }
    out += ":00000001FF\r\n";
    // The commit is tried only after the remaining text was written.
    return flush(true) && file.commit() ? true : failed();
}

void joinHexSpans(std::vector<HexSpan> &spans)
{
    // Sorting first means each span can only touch the last one kept. The result is built in
    // place, as kept never passes the span being read.
    std::sort(spans.begin(), spans.end(), [](const HexSpan &a, const HexSpan &b) { return a.offset < b.offset; });
    std::size_t kept = 0;
    for (const HexSpan &span : spans) {
        if (kept > 0 && span.offset <= spans[kept - 1].end)
            spans[kept - 1].end = std::max(spans[kept - 1].end, span.end);
        else
            spans[kept++] = span;
    }
    spans.resize(kept);
}

// Each span is clipped to the range: 0 to 16 and 32 to 48 hold 8 + 8 = 16 bytes of 8 to 40.
// Overlapping spans would count twice, so they must be joined beforehand.
std::int64_t hexBytesHeld(const std::vector<HexSpan> &spans, std::int64_t from, std::int64_t to)
{
    std::int64_t held = 0;
    for (const HexSpan &span : spans) {
        const std::int64_t first = std::max<std::int64_t>(span.offset, from);
        const std::int64_t last = std::min<std::int64_t>(span.end, to);
        held += std::max<std::int64_t>(0, last - first);
    }
    return held;
}

QString hexFileErrorText(std::uint32_t errorCode, const QString &fileName)
{
    switch (errorCode) {
    case HexCannotOpen:
        return QStringLiteral("Hex file Read - Unable to open file.\n") + quoted(fileName);
    case HexReadError:
        return QStringLiteral("Hex file Read - error reading file.");
    case HexBadFormat:
        return QStringLiteral("Hex file Read - Illegal Intel HEX Format reading.");
    case HexBadChecksum:
        return QStringLiteral("Hex file Read - Bad Checksum.");
    case HexOutsideImage:
        return QStringLiteral("Hex file Read - A record lies outside the image.\n") + quoted(fileName);
    default:
        return QStringLiteral("Hex file Read - Unknown problem.");
    }
}

QString hexFileErrorText(const HEX_BUFFER &image, const QString &fileName)
{
    if (image.errorCode != HexOutsideImage)
        return hexFileErrorText(image.errorCode, fileName);
    const auto address = [](qint64 value) {
        return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(6, QLatin1Char('0'));
    };
    const qint64 first = image.baseAddress;
    // The upper address shown is the last one inside the image: base 0x8000 and size 0x1000 read
    // as 0x008000 to 0x008FFF.
    return QStringLiteral("Hex file Read - The record at address ") + address(image.outsideAddress)
           + QStringLiteral(" lies outside the image ") + address(first) + QStringLiteral(" to ")
           + address(first + std::max(0, image.size) - 1) + QStringLiteral(" of ") + quoted(fileName)
           + QLatin1Char('.');
}
