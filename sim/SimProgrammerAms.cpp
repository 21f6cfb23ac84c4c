// Test-mode text, the target's SPI, and an AMS sensor as the target: its CORDIC value and,
// behind the fuse requests, its registers.

#include "SimProgrammer.h"

#include "link/ProtocolConstants.h"

namespace {

constexpr int TestModeBufferSize = 256;
constexpr int SpiBytes = 4;
constexpr int CordicRequestBytes = 2;
constexpr int AmsReadRequestBytes = 10;
constexpr int AmsWriteRequestBytes = 16;
constexpr int AmsReadMaxBytes = 9;
constexpr int AmsReadDefaultBytes = 2;

} // namespace

// TEST_MODE_EEPROM_WRITE: data = a text and its zero byte (at most 256 bytes), or nothing;
// reply ACK.
SimProgrammer::Reply SimProgrammer::testModeEepromWrite(const QByteArray &data)
{
    if (data.size() > TestModeBufferSize || (!data.isEmpty() && !data.endsWith('\0')))
        return badLength();
    testModeText = data.left(data.size() - 1);
    ++testModeWrites;
    return ack();
}

// DIRECT_SPI_IO: data = 4 bytes for the target, least significant first; reply exactly
// 4 bytes, the target's answer in byte 3 (no acknowledge byte).
SimProgrammer::Reply SimProgrammer::directSpiIo(const QByteArray &data)
{
    if (data.size() != SpiBytes)
        return badLength();
    lastSpiWord = 0;
    for (int i = 0; i < SpiBytes; ++i)
        lastSpiWord |= std::uint32_t(std::uint8_t(data[i])) << (8 * i);
    QByteArray reply(SpiBytes, '\0');
    reply[3] = char(spiAnswer);
    return reply;
}

void SimProgrammer::makeAmsSensor()
{
    amsSensor = true;
    amsCordic = DemoAmsCordic;
    for (std::size_t i = 0; i < amsRegisters.size(); ++i)
        amsRegisters[i] = std::uint8_t(i);
}

// READ_AMS_CORDIC: data = the two request values, or nothing; reply ACK and the CORDIC
// value, least significant byte first; NAK when the target is no AMS sensor.
SimProgrammer::Reply SimProgrammer::readAmsCordic(const QByteArray &data)
{
    if (!data.isEmpty() && data.size() != CordicRequestBytes)
        return badLength();
    if (!amsSensor)
        return nak();
    lastCordicRequest = data;
    QByteArray reply = *ack();
    reply.append(char(amsCordic & 0xFF));
    reply.append(char(amsCordic >> 8));
    return reply;
}

// NMB_FUSE_READ on an AMS sensor: data = 10 bytes, the first register and the byte count
// (1 to 9, 0 for 2), zeros; reply ACK and the registers from the first on.
SimProgrammer::Reply SimProgrammer::amsRegisterRead(const QByteArray &data)
{
    if (data.size() != AmsReadRequestBytes)
        return badLength();
    const int first = std::uint8_t(data[0]);
    int count = std::uint8_t(data[1]);
    if (count == 0)
        count = AmsReadDefaultBytes;
    if (count > AmsReadMaxBytes || first + count > int(amsRegisters.size()))
        return nak();
    QByteArray reply = *ack();
    for (int i = 0; i < count; ++i)
        reply.append(char(amsRegisters[std::size_t(first + i)]));
    return reply;
}

// NMB_FUSE_WRITE on an AMS sensor: data = 16 bytes, the first register and the values for
// it and the registers after it (as far as the sensor has registers); reply ACK.
SimProgrammer::Reply SimProgrammer::amsRegisterWrite(const QByteArray &data)
{
    if (data.size() != AmsWriteRequestBytes)
        return badLength();
    const int first = std::uint8_t(data[0]);
    if (first >= int(amsRegisters.size()))
        return nak();
    for (int i = 1; i < data.size() && first + i - 1 < int(amsRegisters.size()); ++i)
        amsRegisters[std::size_t(first + i - 1)] = std::uint8_t(data[i]);
    return ack();
}
