// The target's fuse and lock bytes, the programmer's checksum starts, the calibration byte
// and the AT91SAM7 page lock bytes.

#include "SimProgrammer.h"

#include "link/ProtocolConstants.h"

namespace {

constexpr int FuseEntrySize = 10;
constexpr int LockEntrySize = 11;
constexpr int HomeIdBytes = 4; // a fuse write of this length is a Z-Wave home id
constexpr int OscCalRequestSize = 4;
constexpr std::uint8_t PageLocksNotValid = 0xFF;

bool isXmegaFamily(int family)
{
    return family == 20 || family == 21;
}

} // namespace

// NMB_FUSE_READ: data = a 10-byte fuse entry; reply ACK and the fuse byte its byte 0 names
// (on XMEGA devices that byte and the next), or NAK for a byte the target refuses.
SimProgrammer::Reply SimProgrammer::fuseRead(const QByteArray &data)
{
    if (amsSensor)
        return amsRegisterRead(data);
    if (data.isEmpty())
        return homeIdRead();
    return fuseOrLock(data, true, false);
}

// NMB_FUSE_WRITE: data = a 10-byte fuse entry; the fuse byte takes entry byte 3 (on XMEGA
// devices the next one takes byte 8); reply as NMB_FUSE_READ, after the write.
SimProgrammer::Reply SimProgrammer::fuseWrite(const QByteArray &data)
{
    if (amsSensor)
        return amsRegisterWrite(data);
    if (data.size() == HomeIdBytes)
        return homeIdWrite(data);
    return fuseOrLock(data, true, true);
}

// NMB_FUSE_READ without data (Z-Wave): reply ACK and the home id, most significant byte first.
SimProgrammer::Reply SimProgrammer::homeIdRead()
{
    QByteArray reply = *ack();
    for (int shift = 24; shift >= 0; shift -= 8)
        reply.append(char((homeId >> shift) & 0xFF));
    return reply;
}

// NMB_FUSE_WRITE with four bytes (Z-Wave): the home id, most significant byte first; reply
// ACK and one byte 0.
SimProgrammer::Reply SimProgrammer::homeIdWrite(const QByteArray &data)
{
    std::uint32_t id = 0;
    for (char b : data)
        id = id << 8 | std::uint8_t(b);
    homeId = homeIdReadBack.value_or(id);
    QByteArray reply = *ack();
    reply.append('\0');
    return reply;
}

// NMB_LOCK_READ: data = an 11-byte lock entry; reply ACK and the lock byte its byte 0 names.
SimProgrammer::Reply SimProgrammer::lockRead(const QByteArray &data)
{
    return fuseOrLock(data, false, false);
}

// NMB_LOCK_WRITE: data = an 11-byte lock entry; the lock byte takes entry byte 3; reply ACK
// and the lock byte.
SimProgrammer::Reply SimProgrammer::lockWrite(const QByteArray &data)
{
    return fuseOrLock(data, false, true);
}

SimProgrammer::Reply SimProgrammer::fuseOrLock(const QByteArray &data, bool fuse, bool write)
{
    if (data.size() != (fuse ? FuseEntrySize : LockEntrySize))
        return badLength();
    ++(fuse ? (write ? fuseWrites : fuseReads) : (write ? lockWrites : lockReads));
    const auto selector = std::uint8_t(data[0]);
    const bool pair = fuse && isXmegaFamily(deviceFamily());
    const int index = selector - 1;
    const int size = fuse ? int(fuses.size()) : int(locks.size());
    if (selector == 0 || selector == refusedEntry || index + (pair ? 1 : 0) >= size)
        return nak();
    std::uint8_t *bytes = fuse ? fuses.data() : locks.data();
    if (write) {
        bytes[index] = std::uint8_t(data[3]);
        if (pair)
            bytes[index + 1] = std::uint8_t(data[8]);
    }
    QByteArray reply = *ack();
    reply.append(char(bytes[index]));
    if (pair)
        reply.append(char(bytes[index + 1]));
    return reply;
}

// NMB_FLASH_CHECKSUM: no data; reply ACK. The next NMB_READ_ADDRESS answers the checksum.
SimProgrammer::Reply SimProgrammer::flashChecksumStart(const QByteArray &data)
{
    if (!data.isEmpty())
        return badLength();
    m_pendingChecksum = PendingChecksum::Flash;
    return ack();
}

// NMB_EEPROM_CHECKSUM: as NMB_FLASH_CHECKSUM, for the second memory.
SimProgrammer::Reply SimProgrammer::eepromChecksumStart(const QByteArray &data)
{
    if (!data.isEmpty())
        return badLength();
    m_pendingChecksum = PendingChecksum::Second;
    return ack();
}

// NMB_OSCAL_READ: data = the calibration byte's index, 4 bytes least significant first;
// reply ACK and the byte, or NAK for an index the target does not have.
SimProgrammer::Reply SimProgrammer::oscCalRead(const QByteArray &data)
{
    if (data.size() != OscCalRequestSize)
        return badLength();
    std::uint32_t index = 0;
    for (int i = 0; i < OscCalRequestSize; ++i)
        index |= std::uint32_t(std::uint8_t(data[i])) << (8 * i);
    lastOscCalIndex = index;
    if (index >= oscCalBytes.size())
        return nak();
    QByteArray reply = *ack();
    reply.append(char(oscCalBytes[index]));
    return reply;
}

// NMB_READ_PAGE_LOCK_BITS: no data; reply 6 bytes: ACK, validity (FF: not valid), the four
// page lock bytes.
SimProgrammer::Reply SimProgrammer::readPageLockBits(const QByteArray &data)
{
    if (!data.isEmpty())
        return badLength();
    QByteArray reply = *ack();
    reply.append(char(pageLocksValid ? 0 : PageLocksNotValid));
    for (std::uint8_t b : pageLocks)
        reply.append(char(b));
    return reply;
}
