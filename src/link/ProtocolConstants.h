#pragma once
// Values of the programmer protocol that are this system's own choice. The program and
// the programmer simulator both include this header so that they agree on them; nothing
// else is shared between the two sides of the wire.

#include <cstdint>

namespace Protocol {

// Control bytes of the frame.
inline constexpr std::uint8_t EOT = 0x04;
inline constexpr std::uint8_t STX = 0x02;
inline constexpr std::uint8_t ETX = 0x03;
inline constexpr std::uint8_t ESC = 0x05;
inline constexpr std::uint8_t ACK = 0x06;
inline constexpr std::uint8_t NAK = 0x15;

// The wire carries a command code plus this offset so that it never collides with a
// control byte.
inline constexpr std::uint8_t CommandOffset = 0x20;

// The two addresses every programmer accepts and none answers.
inline constexpr char BroadcastAddress = ';';
inline constexpr char BroadcastAddressAlt = ':';

// Reset guard: the two bytes every RESET_BRIX, AUTO_CALIBRATE_PSU and AUTO_CALIBRATE_VPP
// request carries as its whole data. A programmer ignores those requests without them.
// The page-mode pattern is this pair for 264-byte pages and the pair reversed for
// 256-byte pages; the keypad unlock marker is its first byte.
inline constexpr std::uint8_t ResetGuard0 = 0xA5;
inline constexpr std::uint8_t ResetGuard1 = 0x5A;
// The forced reset shares the first guard byte and differs in the second, so that a
// programmer can tell the two apart.
inline constexpr std::uint8_t ForceResetGuard1 = 0x69;

// ASCII-mode guard: the one data byte of COMMS_PASSTHROUGH_INIT that tells the programmer
// the switch to its text protocol is meant.
inline constexpr std::uint8_t AsciiModeGuard = 0xC3;

// Node n is sent as '0'+n (0..9) or 'A'+(n-10) (10..31).
constexpr char nodeAddress(int node)
{
    return node < 10 ? char('0' + node) : char('A' + (node - 10));
}

constexpr bool isBroadcast(char address)
{
    return address == BroadcastAddress || address == BroadcastAddressAlt;
}

} // namespace Protocol

// The wire commands: code and name, one row each. The program names every command it sends
// by these constants and shows these names; the simulator keeps a list of its own, so that
// the two sides are checked against each other. Code 50 has no command.
#define CORVANE_WIRE_COMMANDS(X) \
    X(ResetBrix,                   0, "RESET_BRIX") \
    X(SystemStatus,                1, "SYSTEM_STATUS") \
    X(ClearCommsErrors,            2, "CLEAR_COMMS_ERRORS") \
    X(ResetErrors,                 3, "RESET_ERRORS") \
    X(LoadConfig,                  4, "LOAD_CONFIG") \
    X(PageWrite,                   5, "PAGE_WRITE") \
    X(PageRead,                    6, "PAGE_READ") \
    X(EepromWrite,                 7, "EEPROM_WRITE") \
    X(EepromRead,                  8, "EEPROM_READ") \
    X(FlashTest,                   9, "FLASH_TEST") \
    X(TargetIoRead,               10, "TARGET_IO_READ") \
    X(TargetIoWrite,              11, "TARGET_IO_WRITE") \
    X(TargetOn,                   12, "TARGET_ON") \
    X(TargetSense,                13, "TARGET_SENSE") \
    X(TargetInitSpi,              14, "TARGET_INIT_SPI") \
    X(PreTargetErase,             15, "PRE_TARGET_ERASE") \
    X(TargetErase,                16, "TARGET_ERASE") \
    X(TargetBlankCheck,           17, "TARGET_BLANKCHK") \
    X(TargetProg,                 18, "TARGET_PROG") \
    X(TargetFuse,                 19, "TARGET_FUSE") \
    X(TargetLock,                 20, "TARGET_LOCK") \
    X(TargetAutoProg,             21, "TARGET_AUTOPROG") \
    X(CommsPassthroughInit,       22, "COMMS_PASSTHROUGH_INIT") \
    X(CommsPassthroughWrite,      23, "COMMS_PASSTHROUGH_WRITE") \
    X(CommsPassthroughRead,       24, "COMMS_PASSTHROUGH_READ") \
    X(CommsPassthroughEnd,        25, "COMMS_PASSTHROUGH_END") \
    X(TimeElapsed,                26, "TIME_ELAPSED") \
    X(TimeReset,                  27, "TIME_RESET") \
    X(SupplyCurrent,              28, "SUPPLY_CURRENT") \
    X(Version,                    29, "VERSION") \
    X(NmbFlashWrite,              30, "NMB_FLASH_WRITE") \
    X(NmbFlashRead,               31, "NMB_FLASH_READ") \
    X(NmbEepromWrite,             32, "NMB_EEPROM_WRITE") \
    X(NmbEepromRead,              33, "NMB_EEPROM_READ") \
    X(NmbSetAddress,              34, "NMB_SET_ADDRESS") \
    X(NmbFuseRead,                35, "NMB_FUSE_READ") \
    X(NmbFuseWrite,               36, "NMB_FUSE_WRITE") \
    X(NmbLockRead,                37, "NMB_LOCK_READ") \
    X(NmbLockWrite,               38, "NMB_LOCK_WRITE") \
    X(NmbIspInit,                 39, "NMB_ISP_INIT") \
    X(NmbSignatureRead,           40, "NMB_SIGNATURE_READ") \
    X(NmbFlashChecksum,           41, "NMB_FLASH_CHECKSUM") \
    X(NmbEepromChecksum,          42, "NMB_EEPROM_CHECKSUM") \
    X(NmbReadAddress,             43, "NMB_READ_ADDRESS") \
    X(NmbPreProgramingMode,       44, "NMB_PRE_PROGRAMING_MODE") \
    X(NmbOscCalRead,              45, "NMB_OSCAL_READ") \
    X(GoNimbusMode,               46, "GO_NIMBUS_MODE") \
    X(TestExtFlash,               47, "TEST_EXT_FLASH") \
    X(ReadDiagnostics,            48, "READ_DIAGNOSTICS") \
    X(ReadTopFlash,               49, "READ_TOP_FLASH") \
    X(GoWaitDisconnect,           51, "GO_WAIT_DISCONNECT") \
    X(ReadA2DValue,               52, "READ_A2D_VALUE") \
    X(NmbPolledEepromWrite,       53, "NMB_POLLED_EEPROM_WRITE") \
    X(NmbPolledFlashWrite,        54, "NMB_POLLED_FLASH_WRITE") \
    X(TestModeEepromWrite,        55, "TEST_MODE_EEPROM_WRITE") \
    X(ForceGoWaitDisconnect,      56, "FORCE_GO_WAIT_DISCONNECT") \
    X(DirectSpiIo,                57, "DIRECT_SPI_IO") \
    X(RebootMe,                   58, "REBOOT_ME") \
    X(GoImmediateProg,            59, "GO_IMMEDIATE_PROG") \
    X(GoAutoInit,                 60, "GO_AUTO_INIT") \
    X(ChangeBaudRate,             61, "CHANGE_BAUD_RATE") \
    X(SetupPsuCal,                62, "SETUP_PSU_CAL") \
    X(AdjustPsuValue,             63, "ADJUST_PSU_VALUE") \
    X(AutoCalibratePsu,           64, "AUTO_CALIBRATE_PSU") \
    X(StoreAbsolutePsuCal,        65, "STORE_ABSOLUTE_PSU_CAL") \
    X(SetupVppCal,                66, "SETUP_VPP_CAL") \
    X(AdjustVppValue,             67, "ADJUST_VPP_VALUE") \
    X(AutoCalibrateVpp,           68, "AUTO_CALIBRATE_VPP") \
    X(StoreAbsoluteVppCal,        69, "STORE_ABSOLUTE_VPP_CAL") \
    X(StoreGid,                   70, "STORE_GID") \
    X(FastCommsNmbFlashWrite,     71, "FAST_COMMS_NMB_FLASH_WRITE") \
    X(FastCommsNmbEepromWrite,    72, "FAST_COMMS_NMB_EEPROM_WRITE") \
    X(NmbReadPageLockBits,        73, "NMB_READ_PAGE_LOCK_BITS") \
    X(LoadLowerPagePreFlashWrite, 74, "LOAD_LOWER_PAGE_PRE_FLASH_WRITE") \
    X(ReadUpperPagePostFlashRead, 75, "READ_UPPER_PAGE_POST_FLASH_READ") \
    X(LoadExtraConfigData,        76, "LOAD_EXTRA_CONFIG_DATA") \
    X(ControlMux,                 77, "CONTROL_MUX") \
    X(BroadcastControl,           78, "BROADCAST_CONTROL") \
    X(PageWrite264,               79, "PAGE_WRITE_264") \
    X(PageRead264,                80, "PAGE_READ_264") \
    X(SetProgrammerPageMode,      81, "SET_PROGRAMMER_PAGE_MODE") \
    X(ReadAmsCordic,              82, "READ_AMS_CORDIC") \
    X(WriteTargetRam,             83, "WRITE_TARGET_RAM") \
    X(ReadTargetRam,              84, "READ_TARGET_RAM")

namespace WireCommand {

#define CORVANE_WIRE_CONSTANT(name, code, text) inline constexpr std::uint8_t name = code;
CORVANE_WIRE_COMMANDS(CORVANE_WIRE_CONSTANT)
#undef CORVANE_WIRE_CONSTANT

struct Row
{
    std::uint8_t code;
    const char *name;
};

#define CORVANE_WIRE_ROW(name, code, text) Row{code, text},
inline constexpr Row Rows[] = {CORVANE_WIRE_COMMANDS(CORVANE_WIRE_ROW)};
#undef CORVANE_WIRE_ROW

// The command's name, or nullptr for a code that names no command.
constexpr const char *nameOf(std::uint8_t code)
{
    for (const Row &row : Rows)
        if (row.code == code)
            return row.name;
    return nullptr;
}

} // namespace WireCommand

// Programmer states, as a status reply reports them in its state byte.
namespace ProgrammerState {
inline constexpr int Waiting = 1;
inline constexpr int ProgrammingFlash = 23;
inline constexpr int ProgrammingEeprom = 24;
inline constexpr int NimbusMode = 33;
inline constexpr int WaitTargetRun = 38;
inline constexpr int PolledEepromWrite = 42;
inline constexpr int PolledFlashWrite = 43;
} // namespace ProgrammerState

namespace Protocol {

// Script scramble byte: every character of a stored script (.VSF) is combined with it by
// exclusive or. It lies below 0x20 so that no printable character turns into CR, LF or a
// tab when scrambled, and a stored script therefore reads as one unbroken text.
inline constexpr std::uint8_t ScriptScrambleByte = 0x1B;

} // namespace Protocol
