// Handlers of the simulated programmer for page reads, its EEPROM, the pass-through and
// text mode, A/D readings, the rate change, calibration, group id, multiplexer control and
// page mode; and the status of a barcode multiplexer node.

#include "SimProgrammer.h"

#include "link/ProtocolConstants.h"

using namespace Protocol;

namespace {

constexpr int kPageSize = 256;
constexpr int kLongPageSize = 264;
constexpr std::uint8_t kBarcodeReady = 0x04;
constexpr int kScannerPorts = SimProgrammer::ScannerPorts;

QByteArray storePage(const QByteArray &store, int page, int size)
{
    QByteArray bytes = store.mid(qsizetype(page) * size, size);
    bytes.append(QByteArray(size - bytes.size(), char(0xFF)));
    return bytes;
}

int pageNumber(const QByteArray &data)
{
    return std::uint8_t(data[0]) << 8 | std::uint8_t(data[1]);
}

int cellAddress(const QByteArray &data)
{
    return std::uint8_t(data[0]) << 8 | std::uint8_t(data[1]);
}

} // namespace

// PAGE_READ: data = page number, high byte first; reply the 256 bytes of that page of the
// project store (erased bytes beyond what is stored).
SimProgrammer::Reply SimProgrammer::pageRead(const QByteArray &data)
{
    if (data.size() != 2)
        return badLength();
    return storePage(projectStore, pageNumber(data), kPageSize);
}

// PAGE_READ_264: as PAGE_READ with 264-byte pages.
SimProgrammer::Reply SimProgrammer::pageRead264(const QByteArray &data)
{
    if (data.size() != 2)
        return badLength();
    if (const auto wide = widePages.find(pageNumber(data)); wide != widePages.end())
        return wide->second;
    return storePage(projectStore, pageNumber(data), kLongPageSize);
}

// EEPROM_WRITE: data = address high, address low, bytes to write; reply ACK.
SimProgrammer::Reply SimProgrammer::eepromWrite(const QByteArray &data)
{
    if (data.size() < 3)
        return badLength();
    const int address = cellAddress(data);
    const QByteArray bytes = data.mid(2);
    if (address + bytes.size() > eeprom.size())
        return badLength();
    eeprom.replace(address, bytes.size(), bytes);
    return ack();
}

// EEPROM_READ: data = address high, address low, count; reply that many bytes.
SimProgrammer::Reply SimProgrammer::eepromRead(const QByteArray &data)
{
    if (data.size() != 3)
        return badLength();
    const int address = cellAddress(data);
    const int count = std::uint8_t(data[2]);
    if (count == 0 || address + count > eeprom.size())
        return badLength();
    return eeprom.mid(address, count);
}

// COMMS_PASSTHROUGH_INIT: data = the ASCII-mode guard; reply ACK, after which the
// programmer speaks its text protocol until it reads "GO BINARY". Without the guard the
// request is ignored. Two bytes instead open the target's serial interface: the data word
// format and baud rate, high byte first; reply ACK.
SimProgrammer::Reply SimProgrammer::passthroughInit(const QByteArray &data)
{
    if (data.size() == 2) {
        passthroughFormat = data;
        passthroughWritten.clear();
        return ack();
    }
    if (data.size() != 1)
        return badLength();
    if (std::uint8_t(data[0]) != AsciiModeGuard)
        return std::nullopt;
    textMode = true;
    return ack();
}

// COMMS_PASSTHROUGH_WRITE: on a programmer node, data = the bytes for the target; reply
// ACK. On a barcode node, data = scanner port, then the text for the scanner; reply ACK,
// and "<1>" triggers the scanner.
SimProgrammer::Reply SimProgrammer::passthroughWrite(const QByteArray &data)
{
    if (!barcodeDevice) {
        if (data.isEmpty())
            return badLength();
        passthroughWritten += data;
        return ack();
    }
    if (data.size() < 2)
        return badLength();
    const int port = std::uint8_t(data[0]);
    if (port >= kScannerPorts)
        return badLength();
    if (data.mid(1) == "<1>") {
        scannerWaiting[port] = scannerText[port];
        scannerPollsLeft[port] = scannerDelayPolls;
    }
    return ack();
}

// COMMS_PASSTHROUGH_READ: on a programmer node, no data; reply what the target answers, of
// any length (a lone 0 while it has said nothing). On a barcode node, data = scanner port;
// reply what the scanner port holds, terminated by a 0 byte (a lone 0 when it holds
// nothing).
SimProgrammer::Reply SimProgrammer::passthroughRead(const QByteArray &data)
{
    if (!barcodeDevice) {
        if (!data.isEmpty())
            return badLength();
        return targetAnswer.isEmpty() ? QByteArray(1, '\0') : targetAnswer;
    }
    if (data.size() != 1)
        return badLength();
    const int port = std::uint8_t(data[0]);
    if (port >= kScannerPorts)
        return badLength();
    QByteArray reply = scannerPollsLeft[port] > 0 ? QByteArray() : scannerWaiting[port];
    if (scannerPollsLeft[port] <= 0)
        scannerWaiting[port].clear();
    reply.append('\0');
    return reply;
}

// SYSTEM_STATUS of a barcode multiplexer: 6 bytes; byte 0 the comms error, byte 1 + port
// carries 0x04 while that scanner port has a barcode waiting.
SimProgrammer::Reply SimProgrammer::barcodeStatus()
{
    QByteArray reply(6, '\0');
    reply[0] = char(commsError);
    for (int port = 0; port < kScannerPorts; ++port) {
        if (scannerWaiting[port].isEmpty())
            continue;
        if (scannerPollsLeft[port] > 0) {
            --scannerPollsLeft[port];
            continue;
        }
        reply[1 + port] = char(kBarcodeReady);
    }
    return reply;
}

// READ_A2D_VALUE: data = A/D channel; reply the 16-bit reading, high byte first.
SimProgrammer::Reply SimProgrammer::readA2D(const QByteArray &data)
{
    if (data.size() != 1)
        return badLength();
    const int channel = std::uint8_t(data[0]);
    if (channel >= int(std::size(a2d)))
        return badLength();
    QByteArray reply;
    reply.append(char(a2d[channel] >> 8));
    reply.append(char(a2d[channel] & 0xFF));
    return reply;
}

// CHANGE_BAUD_RATE: data = rate code 0..4 (38400, 57600, 76800, 115200, 230400); reply ACK
// at the old rate, then listen at the new one. An unknown code is ignored.
SimProgrammer::Reply SimProgrammer::changeBaudRate(const QByteArray &data)
{
    static constexpr std::int32_t rates[] = {38400, 57600, 76800, 115200, 230400};
    if (data.size() != 1)
        return badLength();
    const int code = std::uint8_t(data[0]);
    if (code >= int(std::size(rates)))
        return std::nullopt;
    baud = rates[code];
    return ack();
}

// Calibration steps that take one value byte: reply ACK.
SimProgrammer::Reply SimProgrammer::calibrationValue(const QByteArray &data)
{
    if (data.size() != 1)
        return badLength();
    lastCalibCommand = m_lastCommand;
    lastCalibData = data;
    return ack();
}

// AUTO_CALIBRATE_PSU / AUTO_CALIBRATE_VPP: data = the reset guard; reply ACK. Without the
// guard the request is ignored.
SimProgrammer::Reply SimProgrammer::calibrationGuarded(const QByteArray &data)
{
    if (data.size() != 2)
        return badLength();
    if (std::uint8_t(data[0]) != ResetGuard0 || std::uint8_t(data[1]) != ResetGuard1)
        return std::nullopt;
    lastCalibCommand = m_lastCommand;
    lastCalibData = data;
    return ack();
}

// STORE_GID: data = the group id character; reply ACK and the character.
SimProgrammer::Reply SimProgrammer::storeGid(const QByteArray &data)
{
    if (data.size() != 1)
        return badLength();
    const char c = data[0];
    groupId = std::uint8_t(c <= '9' ? c - '0' : c - 'A' + 10);
    QByteArray reply(1, char(ACK));
    reply.append(c);
    return reply;
}

// SET_PROGRAMMER_PAGE_MODE: no data asks, two bytes set (the reset guard in order for
// 264-byte pages, reversed for 256-byte pages). Reply ACK and the pattern of the mode in
// force, swapped; a programmer without page modes answers NAK alone.
SimProgrammer::Reply SimProgrammer::programmerPageMode(const QByteArray &data)
{
    if (!pageModeCapable)
        return QByteArray(1, char(NAK));
    if (data.size() == 2) {
        const std::uint8_t a = std::uint8_t(data[0]);
        const std::uint8_t b = std::uint8_t(data[1]);
        if (a == ResetGuard0 && b == ResetGuard1)
            pages256 = false;
        else if (a == ResetGuard1 && b == ResetGuard0)
            pages256 = true;
        else
            return QByteArray(1, char(NAK));
    } else if (!data.isEmpty()) {
        return badLength();
    }
    QByteArray reply(1, char(ACK));
    // The pattern of the mode, swapped.
    reply.append(char(pages256 ? ResetGuard0 : ResetGuard1));
    reply.append(char(pages256 ? ResetGuard1 : ResetGuard0));
    return reply;
}
