// The simulated target's connection (power, sense, I/O lines), the programmer's flash test,
// its Nimbus and programming modes with the target's signature, and the address pointer
// read back.

#include "SimProgrammer.h"

#include "link/ProtocolConstants.h"

namespace {

constexpr int ConfigImageStart = 32;
constexpr int SubTypeIndex = 105 - ConfigImageStart;
constexpr int SigmaFamily = 25;
constexpr std::uint8_t RefusalMarker = 0xAA;

// The families the programmer drives through JTAG, and the JTAG sub-types whose signature
// is four bytes long (STM32, Energy Micro).
bool isJtagFamily(int family)
{
    return family == 9 || family == 18 || family == 21;
}

bool hasLongSignature(int family, int subType)
{
    return family == 18 && subType >= 4 && subType <= 13;
}

void appendBigEndian(QByteArray &out, std::uint64_t value, int bytes)
{
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xFF));
}

} // namespace

int SimProgrammer::deviceSubType() const
{
    if (testSubType)
        return *testSubType;
    return SubTypeIndex < loadedConfig.size() ? std::uint8_t(loadedConfig[SubTypeIndex]) : 0;
}

// The signature reply of NMB_ISP_INIT and NMB_SIGNATURE_READ: ACK, an unused byte, then by
// family: 7 signature bytes, the target's 3 first and 4 zero bytes (9 bytes in all); on JTAG
// devices 3 signature bytes and the 4-byte JTAG id (9), or 4 and 4 for the STM32 and Energy
// Micro sub-types (10). Big-endian.
SimProgrammer::Reply SimProgrammer::signatureReply() const
{
    QByteArray reply;
    reply.append(char(Protocol::ACK));
    reply.append('\0');
    const int family = deviceFamily();
    if (!isJtagFamily(family)) {
        appendBigEndian(reply, readSignature(), 3);
        reply.append(4, '\0');
        return reply;
    }
    appendBigEndian(reply, readSignature(), hasLongSignature(family, deviceSubType()) ? 4 : 3);
    appendBigEndian(reply, targetJtagId, 4);
    return reply;
}

// FLASH_TEST: data = the store page, high byte first (2 bytes); reply ACK. The test's outcome
// shows in later status replies; the simulated test passes at once and leaves the programmer
// waiting.
SimProgrammer::Reply SimProgrammer::flashTest(const QByteArray &data)
{
    if (data.size() != 2)
        return badLength();
    flashTestPage = (std::uint8_t(data[0]) << 8) | std::uint8_t(data[1]);
    systemState = SimState::Waiting;
    return ack();
}

// TARGET_IO_WRITE: data = the value for the I/O lines, high byte first (2 bytes); reply ACK.
SimProgrammer::Reply SimProgrammer::targetIoWrite(const QByteArray &data)
{
    if (data.size() != 2)
        return badLength();
    targetIoWritten = std::uint16_t((std::uint8_t(data[0]) << 8) | std::uint8_t(data[1]));
    return ack();
}

// TARGET_ON: no data; reply ACK. The target is powered.
SimProgrammer::Reply SimProgrammer::targetOn(const QByteArray &data)
{
    if (!data.isEmpty())
        return badLength();
    targetPowered = true;
    return ack();
}

// TARGET_SENSE: no data; reply ACK. The programmer senses the target's supply.
SimProgrammer::Reply SimProgrammer::targetSense(const QByteArray &data)
{
    if (!data.isEmpty())
        return badLength();
    targetSenseMode = true;
    return ack();
}

// GO_NIMBUS_MODE: no data; reply ACK, then the programmer is in Nimbus mode.
SimProgrammer::Reply SimProgrammer::goNimbusMode(const QByteArray &data)
{
    if (!data.isEmpty())
        return badLength();
    systemState = SimState::NimbusMode;
    return ack();
}

// NMB_ISP_INIT: no data; reply the signature reply, or a refusal: 15 AA, the number of debug
// bytes and the bytes.
SimProgrammer::Reply SimProgrammer::ispInit(const QByteArray &data)
{
    if (!data.isEmpty())
        return badLength();
    ++ispRequests;
    if (ispRefusals > 0) {
        --ispRefusals;
        inProgrammingMode = false;
        QByteArray reply = *nak();
        reply.append(char(RefusalMarker));
        reply.append(char(ispDebugBytes.size()));
        return reply + ispDebugBytes;
    }
    inProgrammingMode = true;
    enterProgrammingMode();
    return signatureReply();
}

void SimProgrammer::refuseProgrammingMode(int count)
{
    ispRefusals = count;
    ispDebugBytes = QByteArray::fromHex("5A3C");
}

// NMB_SIGNATURE_READ: no data; reply the signature reply, or NAK outside programming mode.
SimProgrammer::Reply SimProgrammer::signatureRead(const QByteArray &data)
{
    if (!data.isEmpty())
        return badLength();
    return inProgrammingMode ? signatureReply() : nak();
}

// NMB_READ_ADDRESS: no data; reply the address pointer, big-endian, no ACK: 4 bytes on a
// Z-Wave device, else its low 16 bits as 2 bytes. After a checksum start, the checksum
// instead (SimProgrammerFuses.cpp).
SimProgrammer::Reply SimProgrammer::readAddressPointer(const QByteArray &data)
{
    if (!data.isEmpty())
        return badLength();
    QByteArray reply;
    if (m_pendingChecksum != PendingChecksum::None) {
        const std::uint32_t sum = m_pendingChecksum == PendingChecksum::Flash ? flashChecksum : eepromChecksum;
        m_pendingChecksum = PendingChecksum::None;
        if (checksumBytes == 2) {
            appendBigEndian(reply, sum, 2);
        } else {
            for (int i = 0; i < 4; ++i)
                reply.append(char((sum >> (8 * i)) & 0xFF));
        }
        return reply;
    }
    appendBigEndian(reply, addressPointer, deviceFamily() == SigmaFamily ? 4 : 2);
    return reply;
}
