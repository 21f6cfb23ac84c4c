/*
 * Splits a stored project into its header, configuration, fuse and page parts, checking before it
 * copies. LoadFromFile only reads the bytes and passes them to LoadFromBuffer, which walks them
 * front to back with one running offset. The page ranges in the configuration image give the sizes
 * of what follows, so that block must be validated first. The three images are replaced one by one
 * as their blocks pass, while the page counts and sizes change only after the last check.
 * LoadFromProgrammer bypasses all checks.
 */
#include "formats/PRJReader.h"

#include "platform/KWMessageDlg.h"
#include "formats/ConfigImage.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <climits>

const QString TPRJReader::kInvalidProject = QStringLiteral(
    "Invalid Vantora Project - this Project Collection file contains projects which are not formatted "
    "properly.\nIt is therefore not possible to add new projects to this BPC file.\n\nPlease make a new BPC file "
    "and then add the projects again manually.");
const QString TPRJReader::kInvalidConfig = QStringLiteral("Invalid Vantora Project, the Config Image is invalid!");
const QString TPRJReader::kInvalidFuse = QStringLiteral("Invalid Vantora Collection, the Fuse Image is invalid!");

// The images start at full size because LoadFromProgrammer overwrites bytes in place, and the
// loader reads header fields at fixed offsets.
TPRJReader::TPRJReader()
    : m_header(HeaderSize, char(0xFF))
    , m_config(ConfigSize, char(0xFF))
    , m_fuse(FuseSize, char(0xFF))
{
}

bool TPRJReader::LoadFromFile(const QString &fileName, bool keepBuffers, bool showErrors)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    PRJFileName = fileName;
    const QByteArray data = file.readAll();
    return LoadFromBuffer(data.constData(), data.size(), keepBuffers, showErrors);
}

// Returns false in every case, so a caller can record the reason and leave in one statement. The
// text is kept even when no dialog is shown.
bool TPRJReader::fail(const QString &message, bool showErrors)
{
    LastMessage = message;
    if (showErrors)
        KWMessageDlg(message, OperatorPrompts::MessageType::Error, OperatorPrompts::Ok);
    return false;
}

bool TPRJReader::ValidateData(char *block, bool set, int length)
{
    if (length < 1)
        return false;
    // The sum wraps at 256. Bytes 0x10 and 0xF5 add up to 0x05, so the check byte is 0xFB, and all
    // three together give 0.
    std::uint8_t sum = 0;
    for (int i = 0; i < length - 1; ++i)
        sum = std::uint8_t(sum + std::uint8_t(block[i]));
    const auto check = std::uint8_t(-sum);
    if (set) {
        block[length - 1] = char(check);
        return true;
    }
    return std::uint8_t(block[length - 1]) == check;
}

bool TPRJReader::ValidateData(const char *block, int length)
{
    // The cast is sound because with set false the other overload only reads the block.
    return ValidateData(const_cast<char *>(block), false, length);
}

QByteArray &TPRJReader::AllocateFlashBuffer(int blocks, int byteSize)
{
    m_flashCount = blocks;
    m_flashSize = byteSize;
    return m_flash.emplace(byteSize, '\0');
}

QByteArray &TPRJReader::AllocateEepromBuffer(int blocks, int byteSize)
{
    m_eepromCount = blocks;
    m_eepromSize = byteSize;
    return m_eeprom.emplace(byteSize, '\0');
}

QByteArray &TPRJReader::AllocateCRCBuffer(int blocks, int byteSize)
{
    m_crcCount = blocks;
    m_crcSize = byteSize;
    return m_crc.emplace(byteSize, '\0');
}

bool TPRJReader::LoadFromBuffer(const char *data, qsizetype length, bool keepBuffers, bool showErrors)
{
    LastMessage.clear();
    if (!data || length < 0)
        return fail(kInvalidProject, showErrors);
    qsizetype at = 0;
    // Compares with what is left instead of adding to the offset, so a large size cannot overflow
    // the sum.
    auto blockFits = [&](qsizetype size) { return size <= length - at; };

    if (!blockFits(BlockSize) || !ValidateData(data, BlockSize))
        return fail(kInvalidProject, showErrors);
    // Only the first 249 of the block's 259 bytes are kept; the check byte at the end is dropped
    // once it has been verified.
    m_header = QByteArray(data, HeaderSize);
    if (m_header.mid(HeaderMarkOffset, 4) != QByteArrayLiteral("VANT"))
        return fail(kInvalidProject, showErrors);
    at += BlockSize;

    if (!blockFits(BlockSize))
        return fail(kInvalidProject, showErrors);
    if (!ValidateData(data + at, BlockSize))
        return fail(kInvalidConfig, showErrors);
    m_config = QByteArray(data + at, ConfigSize);
    at += BlockSize;

    if (!blockFits(BlockSize))
        return fail(kInvalidProject, showErrors);
    if (!ValidateData(data + at, BlockSize))
        return fail(kInvalidFuse, showErrors);
    m_fuse = QByteArray(data + at, FuseSize);
    at += BlockSize;

    const ConfigImage image(m_config);
    const int flashCount = int(image.word(ConfigImage::ExtFlashDataStart))
                           - int(image.word(ConfigImage::ExtFlashCodeStart));
    const int eepromCount = int(image.word(ConfigImage::ExtFlashImageEnd))
                            - int(image.word(ConfigImage::ExtFlashDataStart));
    // Page ranges that fall describe no project: a negative count would let the blocks that
    // follow be read from the wrong place.
    if (flashCount < 0 || eepromCount < 0)
        return fail(kInvalidProject, showErrors);
    // One CRC block per 256 pages, rounded up: 300 pages give (300 + 255) / 256 = 2 blocks, and 0
    // pages give none.
    const int crcCount = (flashCount + eepromCount + 255) / 256;
    const auto blockCount = qFromLittleEndian<qint32>(m_header.constData());
    const int flashBlockSize =
        qFromLittleEndian<quint16>(m_header.constData() + HeaderPageSizeOffset) == 264 ? WideBlockSize : BlockSize;
    // What the header's block count leaves after the three leading blocks and the page blocks. It
    // may be negative; then no pad block is expected.
    const qint64 padCount = qint64(blockCount) - 3 - flashCount - eepromCount - crcCount;
    // Only flash blocks can be wide; EEPROM and CRC blocks keep the normal size. The sum is 64-bit
    // so that the bounds test sees the true size.
    const qint64 pageBytes = qint64(flashCount) * flashBlockSize + qint64(eepromCount + crcCount) * BlockSize;
    if (pageBytes > length - at || (padCount > 0 && BlockSize > length - at - pageBytes))
        return fail(kInvalidProject, showErrors);
    // A block count that no store could hold would give a size past every integer.
    const qint64 totalSize = pageBytes + qint64(BlockSize) * padCount + LeadingBlocksSize;
    if (totalSize > INT_MAX || totalSize < INT_MIN)
        return fail(kInvalidProject, showErrors);

    // The offset moves on even when the bytes are not kept, because the next part is found by it.
    // The bounds were checked above for all parts together.
    auto take = [&](std::optional<QByteArray> &buffer, int size) {
        if (keepBuffers)
            buffer.emplace(data + at, size);
        at += size;
    };
    m_flashCount = flashCount;
    if (flashCount > 0) {
        m_flashBlockSize = flashBlockSize;
        m_flashSize = flashCount * flashBlockSize;
        take(m_flash, m_flashSize);
    }
    m_eepromCount = eepromCount;
    if (eepromCount > 0) {
        m_eepromSize = eepromCount * BlockSize;
        take(m_eeprom, m_eepromSize);
    }
    m_crcCount = crcCount;
    if (crcCount > 0) {
        m_crcSize = crcCount * BlockSize;
        take(m_crc, m_crcSize);
    }
    // Pad blocks count in full towards the total size, but the data needs to hold just one of
    // them, however many the header claims.
    m_padCount = int(padCount);
    if (padCount > 0)
        at += BlockSize;
    m_totalSize = int(std::clamp<qint64>(qint64(m_flashSize) + m_eepromSize + m_crcSize
                                             + qint64(BlockSize) * m_padCount + LeadingBlocksSize,
                                         INT_MIN, INT_MAX));
    return true;
}

void TPRJReader::LoadFromProgrammer(const QByteArray &header, const QByteArray &config,
                                    const std::optional<QByteArray> &fuse)
{
    // Replaces as many bytes as it inserts, so the image keeps its length: a short piece changes
    // only the front and a long one is cut.
    m_header.replace(0, std::min<qsizetype>(header.size(), HeaderSize), header.left(HeaderSize));
    m_config.replace(0, std::min<qsizetype>(config.size(), ConfigSize), config.left(ConfigSize));
    if (fuse)
        m_fuse.replace(0, std::min<qsizetype>(fuse->size(), FuseSize), fuse->left(FuseSize));
}
