/*
 * Wraps a project's configuration image, a byte array held at a fixed size, and gives typed access
 * to its fields. Multi-byte fields are big-endian and go through byte and setByte, which guard the
 * range. The setters leave the checksum stale, so setChecksum must follow a series of edits;
 * relocate does this itself. Other methods derive device values from the fields or cut out the
 * parts sent to a programmer.
 */
#include "formats/ConfigImage.h"
#include "platform/CodePage.h"

#include "link/BrixDiagnostics.h"
#include "link/BrixInfo.h"

#include <algorithm>
#include <span>

namespace {

// The name lies before this offset and outside the checksum, so renaming needs no new checksum.
constexpr int MainStart = 32;
constexpr int ExtraStart = 138;

std::span<const std::uint8_t> asSpan(const QByteArray &bytes)
{
    return {reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size())};
}

} // namespace

ConfigImage::ConfigImage()
    : m_bytes(Size, '\0')
{
}

// Longer input is cut and shorter input padded with zeros, so the offsets below stay valid for a
// partial image.
ConfigImage::ConfigImage(const QByteArray &bytes)
    : m_bytes(bytes.left(Size))
{
    if (m_bytes.size() < Size)
        m_bytes.append(QByteArray(Size - m_bytes.size(), '\0'));
}

std::uint8_t ConfigImage::byte(int offset) const
{
    return offset >= 0 && offset < Size ? std::uint8_t(m_bytes[offset]) : 0;
}

void ConfigImage::setByte(int offset, std::uint8_t value)
{
    if (offset >= 0 && offset < Size)
        m_bytes[offset] = char(value);
}

std::uint16_t ConfigImage::word(int offset) const
{
    return std::uint16_t(byte(offset) << 8 | byte(offset + 1));
}

void ConfigImage::setWord(int offset, std::uint16_t value)
{
    setByte(offset, std::uint8_t(value >> 8));
    setByte(offset + 1, std::uint8_t(value));
}

std::uint32_t ConfigImage::dword(int offset) const
{
    return std::uint32_t(word(offset)) << 16 | word(offset + 2);
}

bool ConfigImage::flag(int wordOffset, std::uint16_t mask) const
{
    return (word(wordOffset) & mask) != 0;
}

void ConfigImage::setFlag(int wordOffset, std::uint16_t mask, bool on)
{
    const std::uint16_t w = word(wordOffset);
    setWord(wordOffset, on ? std::uint16_t(w | mask) : std::uint16_t(w & ~mask));
}

// A name that fills all 32 bytes has no terminating zero and is taken whole.
QString ConfigImage::name() const
{
    const QByteArray field = m_bytes.left(32);
    const int end = field.indexOf('\0');
    return CodePage::fromWindows1252(end < 0 ? field : field.left(end));
}

// The result brings the sum from MainStart through CheckSum to 0 modulo 256: a sum of 0xF0 gives
// 0x10.
std::uint8_t ConfigImage::computeChecksum() const
{
    std::uint8_t sum = 0;
    for (int i = MainStart; i < CheckSum; ++i)
        sum = std::uint8_t(sum + byte(i));
    return std::uint8_t(-sum);
}

void ConfigImage::setChecksum()
{
    setByte(CheckSum, computeChecksum());
}

bool ConfigImage::isConsistent() const
{
    return byte(CheckSum) == computeChecksum();
}

// The code start lies three pages after the project's first page. Moving 103, 110, 112 to page 50
// gives 53, 60, 62; a move down works because the 16-bit shift wraps. The shift must be computed
// before the code start is overwritten.
void ConfigImage::relocate(std::uint16_t storePage)
{
    const std::uint16_t shift = std::uint16_t(storePage - (word(ExtFlashCodeStart) - 3));
    setWord(ExtFlashCodeStart, std::uint16_t(word(ExtFlashCodeStart) + shift));
    setWord(ExtFlashDataStart, std::uint16_t(word(ExtFlashDataStart) + shift));
    setWord(ExtFlashImageEnd, std::uint16_t(word(ExtFlashImageEnd) + shift));
    setChecksum();
}

int ConfigImage::flashPageSize() const
{
    return GetFlashPageSizeFromImage(asSpan(m_bytes));
}

int ConfigImage::eepromPageSize() const
{
    return BrixDiagnostics::CheckEeepromAlign(microType(), byte(EepromPageSize));
}

std::uint32_t ConfigImage::flashStartAddress() const
{
    return dword(UpperAdr) * 256u;
}

std::int64_t ConfigImage::signature(std::uint32_t &jtag) const
{
    return GetSignatureFromConfigData(asSpan(m_bytes), jtag);
}

bool ConfigImage::needsExtraConfig() const
{
    return IsAnXMEGAGDevice(microType()) || LoadExtraConfig(microType(), subType()) || byte(Flags0) != 0;
}

int ConfigImage::pageWriteTimeoutMs(int flashAlign) const
{
    // Prevents a division by zero. With a time of 10 and an alignment of 128, 640 / 128 is 5, and
    // 7.5 is cut to 7.
    const int align = std::max(1, flashAlign);
    auto timeout = [align](int value) { return int((value * 64 / align) * 1.5); };
    return std::max(timeout(byte(MaxFlashWriteTime)), timeout(byte(MaxEepromWriteTime)));
}

QByteArray ConfigImage::loadConfigBytes() const
{
    // The added 1 keeps the checksum byte in the slice.
    return m_bytes.mid(MainStart, CheckSum + 1 - MainStart);
}

QByteArray ConfigImage::extraConfigBytes() const
{
    return m_bytes.mid(ExtraStart);
}

QByteArray ConfigImage::autoProgBytes() const
{
    return m_bytes.mid(MainStart);
}
