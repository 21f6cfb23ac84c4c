/*
 * Plays one programmer's part in the protocol, turning a decoded request into reply data or into
 * silence. handle() moves the target on, gives the configured failures their chance to take the
 * request, then calls the handler that s_commands lists for the code. Handlers check the data
 * length first, then read or change the programmer's state. Errors are seldom part of a reply:
 * they stay in commsError and systemError until SYSTEM_STATUS reports them and something clears
 * them. An empty optional means no reply, which differs from a reply with no data.
 */
#include "SimProgrammer.h"

#include "link/ProtocolConstants.h"
#include "link/ProtocolConstants.h"

#include <QRegularExpression>

using namespace Protocol;

// A request with data the command does not take makes the programmer drop it and report
// "bad data message length" in its next status. Commands it does not know get no reply
// at all, which the link sees as a time-out: the programmer has no reply of its own for
// them, and NAK is never answered with.
const SimProgrammer::Command SimProgrammer::s_commands[] = {
    {SimCommand::ResetBrix, "RESET_BRIX", &SimProgrammer::resetBrix},
    {SimCommand::SystemStatus, "SYSTEM_STATUS", &SimProgrammer::systemStatus},
    {SimCommand::ClearCommsErrors, "CLEAR_COMMS_ERRORS", &SimProgrammer::clearCommsErrors},
    {SimCommand::ResetErrors, "RESET_ERRORS", &SimProgrammer::resetErrors},
    {SimCommand::TargetInitSpi, "TARGET_INIT_SPI", &SimProgrammer::acknowledgeOnly},
    {SimCommand::PreTargetErase, "PRE_TARGET_ERASE", &SimProgrammer::acknowledgeOnly},
    {SimCommand::TargetErase, "TARGET_ERASE", &SimProgrammer::acknowledgeOnly},
    {SimCommand::TargetBlankChk, "TARGET_BLANKCHK", &SimProgrammer::acknowledgeOnly},
    {SimCommand::TargetProg, "TARGET_PROG", &SimProgrammer::acknowledgeOnly},
    {SimCommand::TargetFuse, "TARGET_FUSE", &SimProgrammer::acknowledgeOnly},
    {SimCommand::TargetLock, "TARGET_LOCK", &SimProgrammer::acknowledgeOnly},
    {SimCommand::CommsPassthroughEnd, "COMMS_PASSTHROUGH_END", &SimProgrammer::acknowledgeOnly},
    {SimCommand::TimeReset, "TIME_RESET", &SimProgrammer::acknowledgeOnly},
    {SimCommand::SupplyCurrent, "SUPPLY_CURRENT", &SimProgrammer::supplyCurrentReport},
    {SimCommand::Version, "VERSION", &SimProgrammer::version},
    {SimCommand::NmbFlashWrite, "NMB_FLASH_WRITE", &SimProgrammer::nmbFlashWrite},
    {SimCommand::NmbEepromWrite, "NMB_EEPROM_WRITE", &SimProgrammer::nmbEepromWrite},
    {SimCommand::NmbSetAddress, "NMB_SET_ADDRESS", &SimProgrammer::setAddressPointer},
    {SimCommand::ReadTopFlash, "READ_TOP_FLASH", &SimProgrammer::readTopFlash},
    {SimCommand::NmbPolledEepromWrite, "NMB_POLLED_EEPROM_WRITE", &SimProgrammer::polledEepromWrite},
    {SimCommand::NmbPolledFlashWrite, "NMB_POLLED_FLASH_WRITE", &SimProgrammer::polledFlashWrite},
    {SimCommand::FastNmbFlashWrite, "FAST_COMMS_NMB_FLASH_WRITE", &SimProgrammer::fastNmbFlashWrite},
    {SimCommand::FastNmbEepromWrite, "FAST_COMMS_NMB_EEPROM_WRITE", &SimProgrammer::fastNmbEepromWrite},
    {SimCommand::LoadLowerPagePreFlashWrite, "LOAD_LOWER_PAGE_PRE_FLASH_WRITE", &SimProgrammer::loadLowerHalf},
    {SimCommand::WriteTargetRam, "WRITE_TARGET_RAM", &SimProgrammer::writeTargetRam},
    {SimCommand::NmbFlashRead, "NMB_FLASH_READ", &SimProgrammer::nmbFlashRead},
    {SimCommand::NmbEepromRead, "NMB_EEPROM_READ", &SimProgrammer::nmbEepromRead},
    {SimCommand::ReadTargetRam, "READ_TARGET_RAM", &SimProgrammer::readTargetRam},
    {SimCommand::ReadUpperPagePostFlashRead, "READ_UPPER_PAGE_POST_FLASH_READ", &SimProgrammer::readUpperHalf},
    {SimCommand::PageRead, "PAGE_READ", &SimProgrammer::pageRead},
    {SimCommand::EepromWrite, "EEPROM_WRITE", &SimProgrammer::eepromWrite},
    {SimCommand::EepromRead, "EEPROM_READ", &SimProgrammer::eepromRead},
    {SimCommand::CommsPassthroughInit, "COMMS_PASSTHROUGH_INIT", &SimProgrammer::passthroughInit},
    {SimCommand::CommsPassthroughWrite, "COMMS_PASSTHROUGH_WRITE", &SimProgrammer::passthroughWrite},
    {SimCommand::CommsPassthroughRead, "COMMS_PASSTHROUGH_READ", &SimProgrammer::passthroughRead},
    {SimCommand::ReadA2DValue, "READ_A2D_VALUE", &SimProgrammer::readA2D},
    {SimCommand::ChangeBaudRate, "CHANGE_BAUD_RATE", &SimProgrammer::changeBaudRate},
    {SimCommand::SetupPsuCal, "SETUP_PSU_CAL", &SimProgrammer::calibrationValue},
    {SimCommand::AdjustPsuValue, "ADJUST_PSU_VALUE", &SimProgrammer::calibrationValue},
    {SimCommand::AutoCalibratePsu, "AUTO_CALIBRATE_PSU", &SimProgrammer::calibrationGuarded},
    {SimCommand::StorePsuCal, "STORE_ABSOLUTE_PSU_CAL", &SimProgrammer::calibrationValue},
    {SimCommand::SetupVppCal, "SETUP_VPP_CAL", &SimProgrammer::calibrationValue},
    {SimCommand::AdjustVppValue, "ADJUST_VPP_VALUE", &SimProgrammer::calibrationValue},
    {SimCommand::AutoCalibrateVpp, "AUTO_CALIBRATE_VPP", &SimProgrammer::calibrationGuarded},
    {SimCommand::StoreVppCal, "STORE_ABSOLUTE_VPP_CAL", &SimProgrammer::calibrationValue},
    {SimCommand::StoreGid, "STORE_GID", &SimProgrammer::storeGid},
    {SimCommand::ControlMux, "CONTROL_MUX", &SimProgrammer::controlMux},
    {SimCommand::PageRead264, "PAGE_READ_264", &SimProgrammer::pageRead264},
    {SimCommand::SetProgrammerPageMode, "SET_PROGRAMMER_PAGE_MODE", &SimProgrammer::programmerPageMode},
    {SimCommand::TimeElapsed, "TIME_ELAPSED", &SimProgrammer::timeElapsed},
    {SimCommand::ReadDiagnostics, "READ_DIAGNOSTICS", &SimProgrammer::readDiagnostics},
    {SimCommand::TestExtFlash, "TEST_EXT_FLASH", &SimProgrammer::testExtFlash},
    {SimCommand::LoadConfig, "LOAD_CONFIG", &SimProgrammer::loadConfig},
    {SimCommand::TargetAutoProg, "TARGET_AUTOPROG", &SimProgrammer::startAutoProg},
    {SimCommand::GoWaitDisconnect, "GO_WAIT_DISCONNECT", &SimProgrammer::goWaitDisconnect},
    {SimCommand::ForceGoWaitDisconnect, "FORCE_GO_WAIT_DISCONNECT", &SimProgrammer::goWaitDisconnect},
    {SimCommand::RebootMe, "REBOOT_ME", &SimProgrammer::rebootMe},
    {SimCommand::GoImmediateProg, "GO_IMMEDIATE_PROG", &SimProgrammer::startAutoProg},
    {SimCommand::GoAutoInit, "GO_AUTO_INIT", &SimProgrammer::goAutoInit},
    {SimCommand::LoadExtraConfigData, "LOAD_EXTRA_CONFIG_DATA", &SimProgrammer::loadExtraConfig},
    {SimCommand::BroadcastControl, "BROADCAST_CONTROL", &SimProgrammer::broadcastControl},
    {SimCommand::TargetIoRead, "TARGET_IO_READ", &SimProgrammer::targetIoRead},
    {SimCommand::FlashTest, "FLASH_TEST", &SimProgrammer::flashTest},
    {SimCommand::TargetIoWrite, "TARGET_IO_WRITE", &SimProgrammer::targetIoWrite},
    {SimCommand::TargetOn, "TARGET_ON", &SimProgrammer::targetOn},
    {SimCommand::TargetSense, "TARGET_SENSE", &SimProgrammer::targetSense},
    {SimCommand::NmbIspInit, "NMB_ISP_INIT", &SimProgrammer::ispInit},
    {SimCommand::NmbSignatureRead, "NMB_SIGNATURE_READ", &SimProgrammer::signatureRead},
    {SimCommand::NmbReadAddress, "NMB_READ_ADDRESS", &SimProgrammer::readAddressPointer},
    {SimCommand::NmbPreProgramingMode, "NMB_PRE_PROGRAMING_MODE", &SimProgrammer::acknowledgeOnly},
    {SimCommand::GoNimbusMode, "GO_NIMBUS_MODE", &SimProgrammer::goNimbusMode},
    {SimCommand::NmbFuseRead, "NMB_FUSE_READ", &SimProgrammer::fuseRead},
    {SimCommand::NmbFuseWrite, "NMB_FUSE_WRITE", &SimProgrammer::fuseWrite},
    {SimCommand::NmbLockRead, "NMB_LOCK_READ", &SimProgrammer::lockRead},
    {SimCommand::NmbLockWrite, "NMB_LOCK_WRITE", &SimProgrammer::lockWrite},
    {SimCommand::NmbFlashChecksum, "NMB_FLASH_CHECKSUM", &SimProgrammer::flashChecksumStart},
    {SimCommand::NmbEepromChecksum, "NMB_EEPROM_CHECKSUM", &SimProgrammer::eepromChecksumStart},
    {SimCommand::NmbOscCalRead, "NMB_OSCAL_READ", &SimProgrammer::oscCalRead},
    {SimCommand::NmbReadPageLockBits, "NMB_READ_PAGE_LOCK_BITS", &SimProgrammer::readPageLockBits},
    {SimCommand::TestModeEepromWrite, "TEST_MODE_EEPROM_WRITE", &SimProgrammer::testModeEepromWrite},
    {SimCommand::DirectSpiIo, "DIRECT_SPI_IO", &SimProgrammer::directSpiIo},
    {SimCommand::ReadAmsCordic, "READ_AMS_CORDIC", &SimProgrammer::readAmsCordic},
};

// Fills the identity record that READ_TOP_FLASH returns; positions not set here stay zero. Years
// are stored high byte first, so 2021 (0x07E5) becomes 07 E5, while the serial number is stored
// low byte first. The serial number is derived from the node, so programmers on different nodes
// start with different ones: node 5 gets 100005.
SimProgrammer::SimProgrammer(int node)
    : m_node(node), m_address(Protocol::nodeAddress(node))
{
    // A Wren Series I/II, micro revision B, hardware 2.1, bootloader 1.10, made and tested
    // 12/3/2021, updated twice.
    m_identity = QByteArray(IdentityRecordSize, '\0');
    m_identity[0] = char(107);
    m_identity[1] = 'B';
    m_identity[2] = '2';
    m_identity[3] = '1';
    m_identity[10] = 12;
    m_identity[11] = 3;
    m_identity[12] = char(2021 >> 8);
    m_identity[13] = char(2021 & 0xFF);
    m_identity[16] = 12;
    m_identity[17] = 3;
    m_identity[18] = char(2021 >> 8);
    m_identity[19] = char(2021 & 0xFF);
    m_identity[20] = 2;
    m_identity[24] = '0';
    m_identity[25] = '1';
    m_identity[26] = '1';
    m_identity[27] = '0';
    setSerialNumber(100000u + std::uint32_t(node));
}

// Accepts one digit, a point and two digits, and keeps only the three digits: "2.34" is stored as
// "234". Other forms, such as "2.3" or "12.34", return false and leave the present version as it
// was.
bool SimProgrammer::setFirmware(const QString &version)
{
    static const QRegularExpression form(QStringLiteral("^([0-9])\\.([0-9]{2})$"));
    const auto match = form.match(version);
    if (!match.hasMatch())
        return false;
    m_versionDigits = (match.captured(1) + match.captured(2)).toLatin1();
    return true;
}

// Puts the point back after the first digit, so "234" reads as "2.34".
QString SimProgrammer::firmware() const
{
    return QString::fromLatin1(m_versionDigits.left(1) + '.' + m_versionDigits.mid(1));
}

// Writes the serial number into bytes 4 to 7 of the identity record, which is its only storage.
// 100001 is 0x000186A1 and is stored as A1 86 01 00.
void SimProgrammer::setSerialNumber(std::uint32_t serial)
{
    for (int i = 0; i < 4; ++i)
        m_identity[4 + i] = char((serial >> (8 * i)) & 0xFF);
}

std::uint32_t SimProgrammer::serialNumber() const
{
    std::uint32_t serial = 0;
    // The inner cast keeps a byte of 0x80 or more from being sign-extended, which would set all
    // the higher bits of the result.
    for (int i = 0; i < 4; ++i)
        serial |= std::uint32_t(std::uint8_t(m_identity[4 + i])) << (8 * i);
    return serial;
}

// Cuts a long record and pads a short one with zeros, so the record keeps its fixed size and the
// serial number accessors stay within it. The serial number is replaced along with the rest; call
// setSerialNumber() afterwards to keep a particular one.
void SimProgrammer::setIdentityRecord(const QByteArray &record)
{
    m_identity = record.left(IdentityRecordSize);
    m_identity.append(QByteArray(IdentityRecordSize - m_identity.size(), '\0'));
}

// Searches the table from the top, so if a code were listed twice the first entry would win. The
// pointer refers to the static table and stays valid.
const SimProgrammer::Command *SimProgrammer::findCommand(std::uint8_t code)
{
    for (const Command &command : s_commands)
        if (command.code == code)
            return &command;
    return nullptr;
}

// Gives an empty string for an unknown code, so the result can be printed without a null check.
const char *SimProgrammer::commandName(std::uint8_t code)
{
    const Command *command = findCommand(code);
    return command ? command->name : "";
}

std::optional<QByteArray> SimProgrammer::handle(const SimFrame::Request &request)
{
    // Comes before any check, so the target moves on even when the request is unknown or goes
    // unanswered in text mode.
    advanceTarget();
    // Cleared for each request, so that a delay left by an earlier one does not carry over to this
    // reply.
    m_replyDelayUs = 0;
    const Command *command = findCommand(request.command);
    if (!command || textMode)
        return std::nullopt;
    // Whatever takeNthFailure() put into refused is the final answer, be it data or silence. Such
    // a request does not reach the reboot switch, the failingCommand count or m_lastCommand.
    if (Reply refused; takeNthFailure(request.command, refused))
        return refused;
    if (request.command == SimCommand::SystemStatus && rebootBeforeNextStatus) {
        // Cleared first so that the reboot happens once. The code then goes on instead of
        // returning, so the status now being served can already report SimRebootedError, and later
        // ones repeat it until the system error is cleared or replaced.
        rebootBeforeNextStatus = false;
        commsError = SimCommsError::None;
        systemError = SimRebootedError;
        systemState = 0;
        autoProgPollsLeft = 0;
    }
    // A negative count fails the command until the setting is changed, and a positive one runs
    // out: with 2, the next two requests get no reply and the third reaches its handler.
    if (failingCommand == request.command && failingCount != 0) {
        if (failingCount > 0)
            --failingCount;
        // The failed request itself gets no reply, so the error can only be seen in a later
        // status. Zero leaves the present system error alone.
        if (failingError != 0)
            systemError = failingError;
        return std::nullopt;
    }
    // Recorded only for requests passed to a handler, including those the handler then rejects for
    // their length.
    m_lastCommand = request.command;
    return (this->*command->handler)(request.data);
}

SimProgrammer::Reply SimProgrammer::ack()
{
    return QByteArray(1, char(ACK));
}

SimProgrammer::Reply SimProgrammer::badLength()
{
    // The error outlives this request: later commands that succeed do not clear it by themselves.
    // CLEAR_COMMS_ERRORS, RESET_ERRORS and a guarded reset do.
    commsError = SimCommsError::BadLength;
    return std::nullopt;
}

// RESET_BRIX: data = the two reset-guard bytes, or the first and the forced reset's second
// guard byte; reply ACK. Without the guard the request
// is ignored, so that a stray frame cannot reset a programmer.
SimProgrammer::Reply SimProgrammer::resetBrix(const QByteArray &data)
{
    if (data.size() != 2)
        return badLength();
    // The second byte tells the two kinds of reset apart. They differ only in the counter that
    // goes up; the state they clear is the same.
    const bool forced = std::uint8_t(data[1]) == ForceResetGuard1;
    // Wrong guard bytes of the right length leave no trace, not even a comms error, unlike data of
    // the wrong length.
    if (std::uint8_t(data[0]) != ResetGuard0 || (std::uint8_t(data[1]) != ResetGuard1 && !forced))
        return std::nullopt;
    ++(forced ? forcedResets : resets);
    // Abandons automatic programming and leaves programming mode along with the errors, so the
    // next status does not carry on with work begun before the reset.
    autoProgPollsLeft = 0;
    inProgrammingMode = false;
    commsError = SimCommsError::None;
    systemError = 0;
    systemState = 0;
    return ack();
}

// SYSTEM_STATUS: no data; reply 4 bytes: comms error, system error, system state, flags
// (0x40 while a target is connected).
SimProgrammer::Reply SimProgrammer::systemStatus(const QByteArray &data)
{
    if (!data.isEmpty())
        return badLength();
    // A barcode device builds its own status, and the programming steps below are not run for it.
    if (barcodeDevice)
        return barcodeStatus();
    // Both steps run before the reply is put together, so a change they make to the errors or the
    // state shows in this very poll rather than the next.
    advanceAutoProg();
    advancePolledWrite();
    QByteArray reply;
    reply.append(char(commsError));
    reply.append(char(systemError));
    reply.append(char(systemState));
    // The connected bit comes from targetConnected alone, even if otherFlags has it set. With
    // otherFlags 0x41 the reply holds 0x01 without a target and 0x41 with one.
    const std::uint8_t flags = std::uint8_t(otherFlags & ~TargetConnectedFlag)
                               | (targetConnected ? TargetConnectedFlag : 0);
    reply.append(char(flags));
    return reply;
}

// CLEAR_COMMS_ERRORS: no data; reply ACK.
SimProgrammer::Reply SimProgrammer::clearCommsErrors(const QByteArray &data)
{
    if (!data.isEmpty())
        return badLength();
    // The system error is left standing; RESET_ERRORS clears both.
    commsError = SimCommsError::None;
    return ack();
}

// RESET_ERRORS: no data; reply ACK. Clears the comms and the system error.
SimProgrammer::Reply SimProgrammer::resetErrors(const QByteArray &data)
{
    if (!data.isEmpty())
        return badLength();
    commsError = SimCommsError::None;
    systemError = 0;
    return ack();
}

// Commands that only start an action: no data; reply ACK. The action's outcome shows
// later in the status.
SimProgrammer::Reply SimProgrammer::acknowledgeOnly(const QByteArray &data)
{
    // Shared by many table entries, so behaviour added here would apply to all of them. A command
    // that needs an effect of its own needs its own handler.
    if (!data.isEmpty())
        return badLength();
    return ack();
}

// VERSION: no data; reply 4 characters: major digit, two minor digits, model letter.
SimProgrammer::Reply SimProgrammer::version(const QByteArray &data)
{
    if (!data.isEmpty())
        return badLength();
    // The length of four rests on setFirmware(), which lets only three digits through.
    return m_versionDigits + m_modelLetter;
}

// READ_TOP_FLASH: no data; reply the 32-byte identity record (serial number in bytes
// 4..7, little-endian).
SimProgrammer::Reply SimProgrammer::readTopFlash(const QByteArray &data)
{
    if (!data.isEmpty())
        return badLength();
    return m_identity;
}

// TIME_ELAPSED: no data; reply 14 bytes, big-endian: total time (4), flash time (4), worst
// flash page write (1), EEPROM time (4), worst EEPROM byte write (1).
SimProgrammer::Reply SimProgrammer::timeElapsed(const QByteArray &data)
{
    if (!data.isEmpty())
        return badLength();
    QByteArray reply;
    auto put32 = [&](std::uint32_t v) {
        // Sends the highest byte first: 0x00012345 goes out as 00 01 23 45.
        for (int shift = 24; shift >= 0; shift -= 8)
            reply.append(char((v >> shift) & 0xFF));
    };
    put32(totalTime);
    put32(flashTime);
    reply.append(char(worstFlashTime));
    put32(eepromTime);
    reply.append(char(worstEepromTime));
    return reply;
}

// SUPPLY_CURRENT: no data; reply 4 bytes, big-endian: pre-programming current (2) and
// supply current (2), in milliamperes.
SimProgrammer::Reply SimProgrammer::supplyCurrentReport(const QByteArray &data)
{
    if (!data.isEmpty())
        return badLength();
    QByteArray reply;
    // The order in this list is the order on the wire. A current of 300 mA is 0x012C and goes out
    // as 01 2C.
    for (std::uint16_t v : {preProgCurrent, supplyCurrent}) {
        reply.append(char(v >> 8));
        reply.append(char(v & 0xFF));
    }
    return reply;
}

// READ_DIAGNOSTICS: no data; reply the diagnostics block as it stands (page, address and
// offset of the failing location, read and project values, retry counts, supply
// measurements, identity block, page-lock groups, clock or script position, family and
// page sizes), of whatever length it has.
SimProgrammer::Reply SimProgrammer::readDiagnostics(const QByteArray &data)
{
    if (!data.isEmpty())
        return badLength();
    // An empty block still gives a reply, with an empty data part, whereas badLength() gives none.
    return diagnostics;
}
