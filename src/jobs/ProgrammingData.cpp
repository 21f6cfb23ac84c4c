/*
 * Supplies the low-level steps that transfers build on: setting the programmer's address pointer,
 * choosing block size and command form, and preparing the channel's write buffer. The choices of
 * size and command depend only on their arguments, while the buffer lives in the engine, one per
 * channel, and is reused between calls.
 */
#include "jobs/ProgrammingData.h"

#include "formats/PRJReader.h"
#include "jobs/Jobs.h"

#include "engine/BrixScript.h"
#include "link/BrixDiagnostics.h"
#include "link/BrixInfo.h"
#include "link/ProgrammerLink.h"
#include "link/ProtocolConstants.h"

#include <algorithm>
#include <climits>
#include <new>

// The array of kept polled writes has Channels entries, so this count must match the engine's.
static_assert(ProgrammingData::Channels == TBrixScript::MaxChannels);

namespace {

constexpr int SigmaBlockSize = 256;
constexpr int DefaultBlockSize = 64;
constexpr int AmsFlashBlockSize = 2;
constexpr int SectorBlockSize = 8;
constexpr int AmsFamily = 24;
constexpr int SigmaFamily = 25;

// Families whose second memory is erased and written by 8-byte sectors.
bool sectorFamily(int deviceType)
{
    const auto family = std::uint8_t(deviceType);
    return IsAWinbondDevice(family) || IsAMacronixOrSpansionDevice(family) || IsAMicronDevice(family);
}

} // namespace

ProgrammingData::ProgrammingData(TBrixScript &engine) : m_engine(engine) {}

ProgrammingData &ProgrammingData::of(TBrixScript &engine)
{
    return Jobs::of(engine).programming;
}

bool ProgrammingData::NMBSetAddress(int channel, int address, int unit)
{
    const PellState &f = m_engine.frame(channel);
    // Callers pass a unit of at least 1; a zero would divide by nothing.
    const qint32 unitAddress = address / std::max(1, unit);
    QByteArray data;
    // The width is decided after the division: on a Sigma device, address 0x20000 with unit 2
    // becomes 0x10000 and is sent as 00 01 00 00, while 0x1234 is sent as 12 34. High bytes go
    // first in both forms.
    if (unitAddress > 0xFFFF && IsASigmaDevice(std::uint8_t(f.MicroType.unicode()))) {
        for (int shift = 24; shift >= 0; shift -= 8)
            data.append(char((quint32(unitAddress) >> shift) & 0xFF));
    } else {
        data.append(char((unitAddress >> 8) & 0xFF));
        data.append(char(unitAddress & 0xFF));
    }
    quint8 error = 0;
    return m_engine.Link()->WaitForAck(WireCommand::NmbSetAddress, f.GetAddressChar().toLatin1(), data, error);
}

int ProgrammingData::SetBlockSize(int command, int alignment, int deviceType)
{
    // Tested before the command, so alignment has no effect for this family.
    if (deviceType == SigmaFamily)
        return SigmaBlockSize;
    switch (command) {
    case WireCommand::NmbFlashWrite:
    case WireCommand::NmbFlashRead:
    case WireCommand::NmbPolledFlashWrite:
        // An alignment of 4 is used as it is; 1 or 2 falls back to the family's default.
        if (alignment > 2)
            return alignment;
        return deviceType == AmsFamily ? AmsFlashBlockSize : DefaultBlockSize;
    case WireCommand::NmbEepromWrite:
    case WireCommand::NmbEepromRead:
    case WireCommand::NmbPolledEepromWrite:
        if (sectorFamily(deviceType))
            return SectorBlockSize;
        // Unlike flash, an alignment of 2 is honoured here.
        return alignment > 1 ? alignment : DefaultBlockSize;
    default:
        return DefaultBlockSize;
    }
}

int ProgrammingData::GetFastCommand(int command, int pageIndex, int pageCount)
{
    // With 10 pages, indexes 0 to 7 may go fast and 8 and 9 keep the ordinary command; with two
    // pages or fewer none goes fast.
    if (pageIndex < pageCount - 2) {
        if (command == WireCommand::NmbFlashWrite)
            return WireCommand::FastCommsNmbFlashWrite;
        if (command == WireCommand::NmbEepromWrite)
            return WireCommand::FastCommsNmbEepromWrite;
    }
    return command;
}

QString ProgrammingData::GetEeepromDescription(int channel) const
{
    return BrixDiagnostics::GetEeepromDescription(m_engine.frame(channel).MicroType.unicode());
}

bool ProgrammingData::CreateWriteBuffer(int channel, int size, QString &message)
{
    QByteArray &buffer = m_engine.WriteBuffer[std::size_t(channel)];
    size = std::max(0, size);
    if (buffer.size() < size) {
        // Raising size here also widens the fill below: a first request for 100 bytes allocates
        // 4096 + 512 = 4608.
        size = std::max(size, MinWriteBufferSize);
        try {
            // Tested by subtraction because size + WriteBufferMargin could overflow an int;
            // throwing shares the failure path of a real allocation error.
            if (size > INT_MAX - WriteBufferMargin)
                throw std::bad_alloc();
            // The margin is 0xFF too: the upper half of a split last block is sent from it.
            buffer = QByteArray(size + WriteBufferMargin, char(0xFF));
        } catch (const std::bad_alloc &) {
            message = QStringLiteral("Failed to create write data buffer.");
            return false;
        }
    }
    // Reached when zero or fewer bytes are asked of a buffer that was never allocated.
    if (buffer.isEmpty()) {
        message = QStringLiteral("Failed to open create write data buffer.");
        return false;
    }
    // A buffer already large enough is reset only over the requested size; bytes beyond it keep
    // their earlier contents.
    std::fill_n(buffer.data(), size, char(0xFF));
    return true;
}

bool ProgrammingData::ValidateData(std::span<std::uint8_t, CheckedBlockSize> block, bool set)
{
    // With set true the block is changed in place, so the caller's data must be writable and final
    // by then.
    return TPRJReader::ValidateData(reinterpret_cast<char *>(block.data()), set, CheckedBlockSize);
}
