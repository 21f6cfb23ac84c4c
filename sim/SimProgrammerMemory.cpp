// The target memories of a simulated programmer and the commands that write them. The
// address pointer counts in units of the memory written (the page size the loaded
// configuration gives, 1 on a Z-Wave device); a block lands at pointer x unit and moves
// the pointer on by what it wrote.

#include "SimProgrammer.h"

#include "link/ProtocolConstants.h"

#include <algorithm>

namespace {

// Bytes of the configuration image as LOAD_CONFIG sends them (its bytes 32 to 137), and
// of the extra block (its bytes 138 to 185).
constexpr int ConfigImageStart = 32;
constexpr int FamilyIndex = 52 - ConfigImageStart;
constexpr int FlashPageIndex = 84 - ConfigImageStart;
constexpr int EepromPageIndex = 85 - ConfigImageStart;
constexpr int SubTypeIndex = 105 - ConfigImageStart;
constexpr int ExtraFlagsIndex = 139 - 138;
constexpr int SigmaFamily = 25;
constexpr int SerialFlashFamily = 23;
constexpr int WordEepromFamily = 27;
constexpr int LargePageSize = 512;

std::uint8_t byteOf(const QByteArray &bytes, int i)
{
    return i < bytes.size() ? std::uint8_t(bytes[i]) : 0;
}

} // namespace

SimMemory &SimProgrammer::memory(Memory which)
{
    switch (which) {
    case Memory::Flash:
        return targetFlash;
    case Memory::Second:
        return targetEeprom;
    case Memory::Ram:
        break;
    }
    return targetRam;
}

std::uint8_t SimProgrammer::flipTargetBits(Memory which, std::uint32_t address, std::uint8_t flip)
{
    SimMemory &target = memory(which);
    const auto changed = std::uint8_t(target.at(address) ^ flip);
    target.write(address, QByteArray(1, char(changed)));
    return changed;
}

int SimProgrammer::deviceFamily() const
{
    return testFamily ? *testFamily : byteOf(loadedConfig, FamilyIndex);
}

int SimProgrammer::flashUnit() const
{
    if (testFlashUnit)
        return std::max(1, *testFlashUnit);
    const int family = deviceFamily();
    if (family == SigmaFamily)
        return 1;
    if (family == SerialFlashFamily) {
        static constexpr int kSerialFlashPages[4] = {264, 528, 1056, 256};
        return kSerialFlashPages[(byteOf(loadedConfig, SubTypeIndex) >> 1) & 3];
    }
    if (byteOf(extraConfig, ExtraFlagsIndex) & 1)
        return LargePageSize;
    const int words = byteOf(loadedConfig, FlashPageIndex);
    return words != 0 ? words * 2 : 1;
}

int SimProgrammer::eepromUnit() const
{
    if (testEepromUnit)
        return std::max(1, *testEepromUnit);
    const int family = deviceFamily();
    if (family == SigmaFamily)
        return 1;
    const int page = byteOf(loadedConfig, EepromPageIndex) * (family == WordEepromFamily ? 2 : 1);
    return std::max(1, page);
}

void SimProgrammer::failNthCommand(std::uint8_t code, int n, bool nak)
{
    if (n > 0)
        m_nthFailures.push_back({code, n, nak});
}

bool SimProgrammer::takeNthFailure(std::uint8_t code, Reply &reply)
{
    bool failed = false;
    for (auto it = m_nthFailures.begin(); it != m_nthFailures.end();) {
        if (it->code != code || --it->remaining > 0) {
            ++it;
            continue;
        }
        if (!failed)
            reply = it->nak ? nak() : std::nullopt;
        failed = true;
        it = m_nthFailures.erase(it);
    }
    return failed;
}

SimProgrammer::Reply SimProgrammer::nak()
{
    return QByteArray(1, char(Protocol::NAK));
}

void SimProgrammer::advancePolledWrite()
{
    if (m_polledPollsLeft <= 0 || --m_polledPollsLeft > 0)
        return;
    systemState = SimState::NimbusMode;
    if (polledWriteError != 0)
        systemError = polledWriteError;
}

// NMB_SET_ADDRESS: data = the pointer in units, big-endian: 2 bytes, or 4 bytes on a Z-Wave
// device; reply ACK. A lower half waiting for its upper half is dropped.
SimProgrammer::Reply SimProgrammer::setAddressPointer(const QByteArray &data)
{
    if (data.size() != 2 && !(data.size() == 4 && deviceFamily() == SigmaFamily))
        return badLength();
    std::uint32_t pointer = 0;
    for (char byte : data)
        pointer = pointer << 8 | std::uint8_t(byte);
    addressPointer = pointer;
    m_lowerHalf.clear();
    return ack();
}

// LOAD_LOWER_PAGE_PRE_FLASH_WRITE: data = the lower half of a split block; reply ACK. The
// block is written with the upper half that the next write command brings.
SimProgrammer::Reply SimProgrammer::loadLowerHalf(const QByteArray &data)
{
    if (data.isEmpty())
        return badLength();
    m_lowerHalf = data;
    return ack();
}

// The block writes: data = the bytes for the pointer (after a lower half, the upper half);
// reply ACK, or NAK when the block reaches into a protected range.
SimProgrammer::Reply SimProgrammer::writeBlock(Memory which, const QByteArray &data, int delayUs)
{
    if (data.isEmpty())
        return badLength();
    const QByteArray block = m_lowerHalf + data;
    m_lowerHalf.clear();
    const int unit = which == Memory::Flash ? flashUnit() : eepromUnit();
    const std::uint32_t address = addressPointer * std::uint32_t(unit);
    const std::uint32_t end = address + std::uint32_t(block.size());
    for (const ProtectedRange &range : protectedRanges)
        if (range.memory == which && address < range.end && end > range.start) {
            ++refusedWrites;
            return nak();
        }
    memory(which).write(address, block);
    addressPointer += std::uint32_t(block.size() / unit);
    ++blockWrites;
    m_replyDelayUs = delayUs;
    return ack();
}

// NMB_FLASH_WRITE (30) and NMB_EEPROM_WRITE (32): a block at the pointer; reply ACK once the
// page is programmed.
SimProgrammer::Reply SimProgrammer::nmbFlashWrite(const QByteArray &data)
{
    return writeBlock(Memory::Flash, data, programDelayUs);
}

SimProgrammer::Reply SimProgrammer::nmbEepromWrite(const QByteArray &data)
{
    return writeBlock(Memory::Second, data, programDelayUs);
}

// FAST_COMMS_NMB_FLASH_WRITE (71) and FAST_COMMS_NMB_EEPROM_WRITE (72): as 30 and 32, with
// the acknowledge sent before the page is done.
SimProgrammer::Reply SimProgrammer::fastNmbFlashWrite(const QByteArray &data)
{
    return writeBlock(Memory::Flash, data, fastProgramDelayUs);
}

SimProgrammer::Reply SimProgrammer::fastNmbEepromWrite(const QByteArray &data)
{
    return writeBlock(Memory::Second, data, fastProgramDelayUs);
}

// NMB_POLLED_FLASH_WRITE (54) and NMB_POLLED_EEPROM_WRITE (53): reply ACK at once; the
// status then reports the programming for polledWritePolls polls before Nimbus mode.
SimProgrammer::Reply SimProgrammer::polledWrite(Memory which, const QByteArray &data, std::uint8_t busyState)
{
    Reply reply = writeBlock(which, data, 0);
    if (!reply || *reply != *ack())
        return reply;
    if (polledWritePolls > 0) {
        systemState = busyState;
        m_polledPollsLeft = polledWritePolls + 1;
    } else if (polledWriteError != 0) {
        systemError = polledWriteError;
    }
    return reply;
}

SimProgrammer::Reply SimProgrammer::polledFlashWrite(const QByteArray &data)
{
    return polledWrite(Memory::Flash, data, SimState::ProgrammingFlash);
}

SimProgrammer::Reply SimProgrammer::polledEepromWrite(const QByteArray &data)
{
    return polledWrite(Memory::Second, data, SimState::ProgrammingEeprom);
}

// WRITE_TARGET_RAM (83): a block of target RAM at the pointer, in the second memory's units;
// reply ACK.
SimProgrammer::Reply SimProgrammer::writeTargetRam(const QByteArray &data)
{
    return writeBlock(Memory::Ram, data, programDelayUs);
}

// The block reads: data = the byte count, big-endian (2 bytes); reply the bytes at the
// pointer. A page of 512 bytes or more (not on a Z-Wave device) answers its lower half and
// keeps the upper half for READ_UPPER_PAGE_POST_FLASH_READ. The pointer moves on by the
// block.
SimProgrammer::Reply SimProgrammer::readBlock(Memory which, const QByteArray &data)
{
    if (data.size() != 2)
        return badLength();
    const int count = std::uint8_t(data[0]) << 8 | std::uint8_t(data[1]);
    const int unit = which == Memory::Flash ? flashUnit() : eepromUnit();
    const std::uint32_t address = addressPointer * std::uint32_t(unit);
    m_upperHalf.clear();
    ++blockReads;
    blockReadsAt.push_back(address);
    if (which != Memory::Ram && unit >= LargePageSize && deviceFamily() != SigmaFamily) {
        const QByteArray page = memory(which).read(address, unit);
        m_upperHalf = page.mid(unit / 2);
        addressPointer += 1;
        return page.left(unit / 2);
    }
    addressPointer += std::uint32_t(std::max(1, count / unit));
    return memory(which).read(address, count);
}

// NMB_FLASH_READ (31), NMB_EEPROM_READ (33), READ_TARGET_RAM (84): as readBlock.
SimProgrammer::Reply SimProgrammer::nmbFlashRead(const QByteArray &data)
{
    return readBlock(Memory::Flash, data);
}

SimProgrammer::Reply SimProgrammer::nmbEepromRead(const QByteArray &data)
{
    return readBlock(Memory::Second, data);
}

SimProgrammer::Reply SimProgrammer::readTargetRam(const QByteArray &data)
{
    return readBlock(Memory::Ram, data);
}

// READ_UPPER_PAGE_POST_FLASH_READ (75): no data; reply the upper half of the split read
// before it, NAK when there is none.
SimProgrammer::Reply SimProgrammer::readUpperHalf(const QByteArray &data)
{
    if (!data.isEmpty())
        return badLength();
    if (m_upperHalf.isEmpty())
        return nak();
    const QByteArray half = m_upperHalf;
    m_upperHalf.clear();
    return half;
}
