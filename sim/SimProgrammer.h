#pragma once
// One simulated in-system programmer: what it knows about itself, what it holds, its
// status codes, and one handler per command it understands.

#include "SimFaults.h"
#include "SimFrame.h"
#include "SimMemory.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <map>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

// Command codes the simulator answers (the wire byte is the code plus 0x20).
namespace SimCommand {
inline constexpr std::uint8_t ResetBrix = 0;
inline constexpr std::uint8_t SystemStatus = 1;
inline constexpr std::uint8_t ClearCommsErrors = 2;
inline constexpr std::uint8_t ResetErrors = 3;
inline constexpr std::uint8_t TargetInitSpi = 14;
inline constexpr std::uint8_t PreTargetErase = 15;
inline constexpr std::uint8_t TargetErase = 16;
inline constexpr std::uint8_t TargetBlankChk = 17;
inline constexpr std::uint8_t TargetProg = 18;
inline constexpr std::uint8_t TargetFuse = 19;
inline constexpr std::uint8_t TargetLock = 20;
inline constexpr std::uint8_t CommsPassthroughEnd = 25;
inline constexpr std::uint8_t TimeReset = 27;
inline constexpr std::uint8_t Version = 29;
inline constexpr std::uint8_t ReadTopFlash = 49;
// Status, identity, port and wrapper commands (handlers in SimProgrammerStatus.cpp).
inline constexpr std::uint8_t PageRead = 6;
inline constexpr std::uint8_t EepromWrite = 7;
inline constexpr std::uint8_t EepromRead = 8;
inline constexpr std::uint8_t CommsPassthroughInit = 22;
inline constexpr std::uint8_t CommsPassthroughWrite = 23;
inline constexpr std::uint8_t CommsPassthroughRead = 24;
inline constexpr std::uint8_t ReadA2DValue = 52;
inline constexpr std::uint8_t ChangeBaudRate = 61;
inline constexpr std::uint8_t SetupPsuCal = 62;
inline constexpr std::uint8_t AdjustPsuValue = 63;
inline constexpr std::uint8_t AutoCalibratePsu = 64;
inline constexpr std::uint8_t StorePsuCal = 65;
inline constexpr std::uint8_t SetupVppCal = 66;
inline constexpr std::uint8_t AdjustVppValue = 67;
inline constexpr std::uint8_t AutoCalibrateVpp = 68;
inline constexpr std::uint8_t StoreVppCal = 69;
inline constexpr std::uint8_t StoreGid = 70;
inline constexpr std::uint8_t ControlMux = 77;
inline constexpr std::uint8_t PageRead264 = 80;
inline constexpr std::uint8_t SetProgrammerPageMode = 81;
inline constexpr std::uint8_t TimeElapsed = 26;
inline constexpr std::uint8_t SupplyCurrent = 28;
inline constexpr std::uint8_t ReadDiagnostics = 48;
// The programmer's external flash test (SimProgrammerExtFlash.cpp).
inline constexpr std::uint8_t TestExtFlash = 47;
// Unit cycle: configuration, stand-alone programming, end of unit (SimProgrammerUnit.cpp).
inline constexpr std::uint8_t LoadConfig = 4;
inline constexpr std::uint8_t TargetAutoProg = 21;
inline constexpr std::uint8_t GoWaitDisconnect = 51;
inline constexpr std::uint8_t ForceGoWaitDisconnect = 56;
inline constexpr std::uint8_t RebootMe = 58;
inline constexpr std::uint8_t GoImmediateProg = 59;
inline constexpr std::uint8_t GoAutoInit = 60;
inline constexpr std::uint8_t LoadExtraConfigData = 76;
inline constexpr std::uint8_t BroadcastControl = 78;
// The target's pins (SimProgrammerTarget.cpp).
inline constexpr std::uint8_t TargetIoRead = 10;
// Target connection, Nimbus and programming mode, address pointer (SimProgrammerNimbus.cpp).
inline constexpr std::uint8_t FlashTest = 9;
inline constexpr std::uint8_t TargetIoWrite = 11;
inline constexpr std::uint8_t TargetOn = 12;
inline constexpr std::uint8_t TargetSense = 13;
inline constexpr std::uint8_t NmbIspInit = 39;
inline constexpr std::uint8_t NmbSignatureRead = 40;
inline constexpr std::uint8_t NmbReadAddress = 43;
inline constexpr std::uint8_t NmbPreProgramingMode = 44;
inline constexpr std::uint8_t GoNimbusMode = 46;
// Target memory writes (SimProgrammerMemory.cpp).
inline constexpr std::uint8_t NmbFlashWrite = 30;
inline constexpr std::uint8_t NmbEepromWrite = 32;
inline constexpr std::uint8_t NmbSetAddress = 34;
inline constexpr std::uint8_t NmbPolledEepromWrite = 53;
inline constexpr std::uint8_t NmbPolledFlashWrite = 54;
inline constexpr std::uint8_t FastNmbFlashWrite = 71;
inline constexpr std::uint8_t FastNmbEepromWrite = 72;
inline constexpr std::uint8_t LoadLowerPagePreFlashWrite = 74;
inline constexpr std::uint8_t WriteTargetRam = 83;
// Fuses, locks, checksums, calibration byte and page locks (SimProgrammerFuses.cpp).
inline constexpr std::uint8_t NmbFuseRead = 35;
inline constexpr std::uint8_t NmbFuseWrite = 36;
inline constexpr std::uint8_t NmbLockRead = 37;
inline constexpr std::uint8_t NmbLockWrite = 38;
inline constexpr std::uint8_t NmbFlashChecksum = 41;
inline constexpr std::uint8_t NmbEepromChecksum = 42;
inline constexpr std::uint8_t NmbOscCalRead = 45;
inline constexpr std::uint8_t NmbReadPageLockBits = 73;
// Test-mode text, direct SPI and the AMS sensor's CORDIC value (SimProgrammerAms.cpp).
inline constexpr std::uint8_t TestModeEepromWrite = 55;
inline constexpr std::uint8_t DirectSpiIo = 57;
inline constexpr std::uint8_t ReadAmsCordic = 82;
// Target memory reads (SimProgrammerMemory.cpp).
inline constexpr std::uint8_t NmbFlashRead = 31;
inline constexpr std::uint8_t NmbEepromRead = 33;
inline constexpr std::uint8_t ReadUpperPagePostFlashRead = 75;
inline constexpr std::uint8_t ReadTargetRam = 84;
} // namespace SimCommand

// Programmer states of the unit cycle, as its status reports them.
namespace SimState {
inline constexpr std::uint8_t Dormant = 0;
inline constexpr std::uint8_t Waiting = 1;
inline constexpr std::uint8_t ProgrammingFlash = 23;
inline constexpr std::uint8_t ProgrammingEeprom = 24;
inline constexpr std::uint8_t NimbusMode = 33;
inline constexpr std::uint8_t WaitingTargetDisconnect = 39;
} // namespace SimState

// The programmer's own comms error codes, reported in byte 0 of its status.
namespace SimCommsError {
inline constexpr std::uint8_t None = 0;
inline constexpr std::uint8_t BadLength = 15;
} // namespace SimCommsError

// The system error a programmer reports after it has re-booted.
inline constexpr std::uint8_t SimRebootedError = 10;

class SimProgrammer
{
public:
    static constexpr std::uint8_t TargetConnectedFlag = 0x40;
    static constexpr int IdentityRecordSize = 32;

    explicit SimProgrammer(int node = 0);

    int node() const { return m_node; }
    char address() const { return m_address; }

    // Firmware "5.33" with model letter 'k' answers VERSION with "533k".
    bool setFirmware(const QString &version); // "d.dd"; false when not of that form
    QString firmware() const;
    void setModelLetter(char letter) { m_modelLetter = letter; }
    char modelLetter() const { return m_modelLetter; }

    // The identity record of the top of the programmer's flash; the serial number lives in
    // bytes 4..7, little-endian.
    void setSerialNumber(std::uint32_t serial);
    std::uint32_t serialNumber() const;
    void setIdentityRecord(const QByteArray &record); // padded or cut to 32 bytes
    QByteArray identityRecord() const { return m_identity; }

    std::uint8_t commsError = SimCommsError::None;
    std::uint8_t systemError = 0;
    std::uint8_t systemState = 0;
    std::uint8_t otherFlags = 0; // status flag bits besides "target connected"
    bool targetConnected = false;

    QByteArray projectStore;

    // --- The project store filled as an upload fills it (SimProjectStore.cpp) ---
    // 264-byte flash pages by store page; PAGE_READ_264 of a page not held here reads the
    // flat store at page × 264.
    std::map<int, QByteArray> widePages;
    // Puts 256 or 264 data bytes at a store page (the flat store grows with erased bytes).
    void setStorePage(int page, const QByteArray &data);
    // Fills the store from an upload stream (a kind byte, 0 or 1, before each 259- or
    // 267-byte block, each stored at its block number); false, with the store as far as it
    // got, at a record that is cut short, of an unknown kind or with a wrong checksum.
    // Configuration requests then take every page the store holds.
    bool loadStoreUpload(const QByteArray &upload);
    // Puts a small project (two flash pages, one EEPROM page) at a store page as an upload
    // leaves it, with the allocation table naming it as the store's only project.
    void storeProject(int start, const QByteArray &name);

    // What the programmer reports after a system error: the diagnostics block (its length
    // is the reply's) and the programming times of the last run, in milliseconds.
    QByteArray diagnostics = QByteArray(51, '\0');
    std::uint32_t totalTime = 0, flashTime = 0, eepromTime = 0;
    std::uint8_t worstFlashTime = 0, worstEepromTime = 0;
    // The currents of the last run in milliamperes: before programming and of the supply.
    std::uint16_t preProgCurrent = 0, supplyCurrent = 0;
    // Sets a system error together with the diagnostics block that describes it.
    void failWith(std::uint8_t error, const QByteArray &block)
    {
        systemError = error;
        diagnostics = block;
    }

    SimFaults faults;

    // --- The programmer's external flash (SimProgrammerExtFlash.cpp) ---
    // The 256 bytes of the last test pattern written; a programmer without the flash (or
    // whose flash fails) keeps quiet.
    QByteArray extFlashPattern;
    bool extFlashFitted = true;

    // --- Injected troubles of a broadcast run (SimProgrammer.cpp) ---
    // The programmer re-boots before its next status: it reports system error 10 and has
    // forgotten what it was doing.
    bool rebootBeforeNextStatus = false;
    // A command that fails: the programmer does not carry it out, keeps quiet and reports
    // failingError (when not 0) as its system error, for failingCount requests (all when
    // negative). Broadcasts of the command fail alike.
    int failingCommand = -1;
    std::uint8_t failingError = 0;
    int failingCount = -1;
    void failCommand(std::uint8_t code, std::uint8_t error, int count = -1)
    {
        failingCommand = code;
        failingError = error;
        failingCount = count;
    }

    // --- Status, identity, port and wrapper state (SimProgrammerStatus.cpp) ---
    // The programmer's own EEPROM, erased.
    QByteArray eeprom = QByteArray(0x800, char(0xFF));
    // A/D readings by A/D channel.
    std::uint16_t a2d[8] = {};
    // Selected multiplexer channel; 0xFF before one is chosen.
    std::uint8_t muxSelected = 0xFF;
    // --- A multiplexer programmer (SimProgrammerMux.cpp) ---
    // Its number of target positions (0: a plain programmer, which takes any selection).
    // A select past them, or of a refused position, is answered NAK with the selection
    // unchanged; a select of an echoing position selects and answers the other channel.
    int muxChannels = 0;
    std::set<std::uint8_t> muxRefused;
    std::map<std::uint8_t, std::uint8_t> muxEcho;
    // The system error stand-alone programming ends with for the unit at a position.
    std::map<std::uint8_t, std::uint8_t> muxUnitErrors;
    // Makes this a Wren-MUX of 2, 4 or 8 positions: its model letter and identity record
    // say so.
    bool makeMultiplexer(int channels);
    // Older firmware has no page modes and refuses the query.
    bool pageModeCapable = true;
    bool pages256 = true;
    std::uint8_t groupId = 0;
    // The target's serial interface through a programmer node: the data word format and
    // baud rate of the last init, the bytes written to the target since, and what the target
    // answers a read with (a lone 0 byte while it has said nothing).
    QByteArray passthroughFormat;
    QByteArray passthroughWritten;
    QByteArray targetAnswer;
    // Last calibration request: command and data.
    std::uint8_t lastCalibCommand = 0xFF;
    QByteArray lastCalibData;
    // In its ASCII text protocol a programmer reads lines, not frames.
    bool textMode = false;
    // The rate this programmer listens at; CHANGE_BAUD_RATE moves it.
    std::int32_t baud = 38400;
    // A barcode multiplexer node instead of a programmer: its status has 6 bytes, bit 0x04
    // of byte 1 + port tells that the scanner on that port has a barcode waiting. A trigger
    // ("<1>") makes scanner port n read scannerText[n] (e.g. "1 ABC123" or "1 NR"). Ports
    // 0 to 4 fill the status bytes 1 to 5; the scanner inputs of the station are 1 to 4.
    static constexpr int ScannerPorts = 5;
    bool barcodeDevice = false;
    QByteArray scannerText[ScannerPorts];
    QByteArray scannerWaiting[ScannerPorts];
    // Status polls after a trigger before the scanner reports ready.
    int scannerDelayPolls = 0;
    int scannerPollsLeft[ScannerPorts] = {};

    // --- Unit cycle (SimProgrammerUnit.cpp) ---
    // Projects the store holds, by start page; configuration requests for other pages are
    // not answered.
    int storedProjects = 8;
    // The configuration last loaded: a page of the store, or the image bytes sent.
    int loadedPage = 0;
    QByteArray loadedConfig;
    QByteArray extraConfig;
    // Stand-alone programming takes this many status polls; then it ends in the waiting
    // state, with autoProgError as its system error when that is not 0.
    int autoProgPolls = 3;
    std::uint8_t autoProgError = 0;
    int autoProgPollsLeft = 0;
    std::uint8_t autoProgCommand = 0; // the start request taken (21 or 59), 0 none
    QByteArray autoProgData;          // its data: a page or the configuration
    int resets = 0;
    int forcedResets = 0;
    int reboots = 0;
    bool broadcastControlOn = false; // last BROADCAST_CONTROL switch
    // Connects or removes the target; a programmer waiting for the disconnection goes
    // back to waiting once the target is gone.
    void setTargetConnected(bool connected);

    // --- The target's pins and timed target changes (SimProgrammerTarget.cpp) ---
    // TARGET_IO_READ answers three bytes: byte 1 the MISO pins, byte 2 bit 5 the fixture
    // switch (lid closed or push-button pressed).
    std::uint8_t misoPins = 0;
    bool fixtureSwitch = false;
    // A change of the target that happens once the programmer has seen a number of
    // requests from now, so that a test can let a unit arrive and leave over time without
    // depending on the wall clock. Each set field is applied; the target-sense input is
    // the raw A/D reading of channel 2.
    struct TargetChange
    {
        int afterRequests = 0;
        std::optional<bool> connected;
        std::optional<bool> fixtureSwitch;
        std::optional<std::uint8_t> misoPins;
        std::optional<std::uint16_t> targetSense;
    };
    void scheduleTargetChange(TargetChange change);
    int pendingTargetChanges() const { return int(m_targetChanges.size()); }

    // --- Target connection and programming mode (SimProgrammerNimbus.cpp) ---
    // The target's identity as a programming-mode entry reads it: its device signature and
    // JTAG id, laid out in the reply by the loaded device family.
    std::uint64_t targetSignature = 0x1E950F;
    std::uint32_t targetJtagId = 0x4BA00477;
    // The target refuses this many more programming-mode entries, answering 15 AA, the
    // count of its debug bytes and the bytes.
    int ispRefusals = 0;
    QByteArray ispDebugBytes;
    int ispRequests = 0;
    // The command line's refusing target: the next count entries refused, with two debug bytes.
    void refuseProgrammingMode(int count);
    // Entered programming mode since the last reset: the signature can be read again.
    bool inProgrammingMode = false;
    bool targetPowered = false;
    bool targetSenseMode = false;
    std::uint16_t targetIoWritten = 0;
    int flashTestPage = 0; // the store page of the last flash test, 0 none
    // The sub-type of the loaded configuration; a test may set it instead.
    std::optional<int> testSubType;
    int deviceSubType() const;

    // --- A target whose signature reads wrong at first (SimProgrammerSignature.cpp) ---
    // The next this-many programming-mode entries read misreadSignature in place of
    // targetSignature, as a target on a poor contact does until it has been reset and
    // entered again; a signature read repeats what the last entry read.
    int signatureMisreads = 0;
    std::uint64_t misreadSignature = 0;
    // Takes one misread (when one is left) for the entry being answered.
    void enterProgrammingMode();
    // The signature the replies carry now.
    std::uint64_t readSignature() const;

    // --- Target memories (SimProgrammerMemory.cpp) ---
    enum class Memory { Flash, Second, Ram };
    SimMemory targetFlash;
    SimMemory targetEeprom; // the second memory: EEPROM, NVR or erase sectors
    SimMemory targetRam{0x00};
    SimMemory &memory(Memory which);
    // A unit whose memory changed behind the host's back (a cell that lost its charge): the
    // byte at address gets the bits in flip toggled. Returns its new value.
    std::uint8_t flipTargetBits(Memory which, std::uint32_t address, std::uint8_t flip);
    // The address pointer, in units of the memory written; it moves on by what was written.
    std::uint32_t addressPointer = 0;
    // The device of the loaded configuration (family, flash and second-memory units); a
    // test may set them instead.
    std::optional<int> testFamily, testFlashUnit, testEepromUnit;
    int deviceFamily() const;
    int flashUnit() const;
    int eepromUnit() const;
    // Page programming time of a plain block write and of a fast one, which acknowledges
    // before the page is programmed (microseconds; the reply waits this long).
    int programDelayUs = 0;
    int fastProgramDelayUs = 0;
    // A polled write reports "programming" for this many status polls, then Nimbus mode
    // with polledWriteError (when not 0) as its system error.
    int polledWritePolls = 1;
    std::uint8_t polledWriteError = 0;
    // A write reaching into a protected range is refused with NAK and changes nothing.
    struct ProtectedRange
    {
        Memory memory;
        std::uint32_t start;
        std::uint32_t end; // exclusive
    };
    std::vector<ProtectedRange> protectedRanges;
    // The n-th request of a command from now (1: the next) fails: NAK, or (nak false) no
    // reply and nothing done.
    void failNthCommand(std::uint8_t code, int n, bool nak);
    // Blocks written and read (a split block counts once) and requests refused.
    int blockWrites = 0;
    int blockReads = 0;
    // The byte address each block read began at, in order.
    std::vector<std::uint32_t> blockReadsAt;
    int refusedWrites = 0;
    // How long the reply to the request just handled waits for the programming.
    int replyDelayUs() const { return m_replyDelayUs; }

    // --- Fuses, locks, checksums, calibration byte, page locks (SimProgrammerFuses.cpp) ---
    // The target's fuse and lock bytes. Byte 0 of a fuse or lock entry names the byte that
    // the entry reads or writes (1 the first); a write takes entry byte 3. On an XMEGA
    // device (families 20 and 21) a fuse entry covers that byte and the next, the second
    // written from entry byte 8, and the reply carries both.
    std::array<std::uint8_t, 8> fuses{};
    std::array<std::uint8_t, 4> locks{};
    // An entry whose byte 0 is this is refused with NAK (0: none).
    std::uint8_t refusedEntry = 0;
    // The home id of a Z-Wave chip behind the fuse requests (read without data, write with
    // four bytes); a chip set to read back another id answers that one after a write.
    std::uint32_t homeId = 0;
    std::optional<std::uint32_t> homeIdReadBack;
    int fuseReads = 0, fuseWrites = 0, lockReads = 0, lockWrites = 0;
    // The checksums of the target's flash and second memory. A checksum start makes the
    // next address read answer the checksum: 2 bytes big-endian, or 4 little-endian.
    std::uint32_t flashChecksum = 0;
    std::uint32_t eepromChecksum = 0;
    int checksumBytes = 2;
    // The target's calibration bytes by index, and the index last asked for.
    std::array<std::uint8_t, 4> oscCalBytes{};
    std::uint32_t lastOscCalIndex = 0;
    // The AT91SAM7 page lock bytes, and whether the target could read them.
    std::array<std::uint8_t, 4> pageLocks{};
    bool pageLocksValid = true;

    // --- A Z-Wave chip as the target (SimProgrammerZWave.cpp) ---
    // Device family 25 and a 256-byte NVR area as the second memory, holding factoryNvr():
    // factory data with its CRC (bytes 126 and 127) still erased; a write past the area is
    // refused with NAK.
    void makeZWaveTarget();
    static QByteArray factoryNvr();

    // --- Test-mode text, direct SPI, AMS sensor (SimProgrammerAms.cpp) ---
    // The text of the last test-mode write (without its zero byte) and how many were taken.
    QByteArray testModeText;
    int testModeWrites = 0;
    // The target's SPI: the last four bytes sent (low first) and the byte it answers with.
    std::uint32_t lastSpiWord = 0;
    std::uint8_t spiAnswer = 0;
    // An AMS sensor as the target: the fuse requests then read and write its registers (a
    // read names the first register and the byte count, 1 to 9, 0 for 2; a write names the
    // first register, the rest of its 16 bytes go to the registers from there). Its CORDIC
    // value, and the two request values of the last CORDIC read (empty when it had none).
    bool amsSensor = false;
    std::array<std::uint8_t, 64> amsRegisters{};
    std::uint16_t amsCordic = 0;
    QByteArray lastCordicRequest;
    // The command line's AMS sensor: register n holds n, the CORDIC value is DemoAmsCordic.
    static constexpr std::uint16_t DemoAmsCordic = 0x1A2B;
    void makeAmsSensor();

    // Carries out one request; the reply data, or nothing when the programmer keeps quiet.
    std::optional<QByteArray> handle(const SimFrame::Request &request);
    // Name of a command the simulator knows, for its log; empty for others.
    static const char *commandName(std::uint8_t code);

private:
    bool m_misreading = false; // the last entry took a misread
    using Reply = std::optional<QByteArray>;
    using Handler = Reply (SimProgrammer::*)(const QByteArray &data);
    struct Command
    {
        std::uint8_t code;
        const char *name;
        Handler handler;
    };
    static const Command *findCommand(std::uint8_t code);
    static const Command s_commands[];

    Reply ack();
    Reply badLength();

    Reply resetBrix(const QByteArray &data);
    Reply systemStatus(const QByteArray &data);
    Reply clearCommsErrors(const QByteArray &data);
    Reply resetErrors(const QByteArray &data);
    Reply acknowledgeOnly(const QByteArray &data);
    Reply version(const QByteArray &data);
    Reply readTopFlash(const QByteArray &data);
    Reply pageRead(const QByteArray &data);
    Reply pageRead264(const QByteArray &data);
    Reply eepromWrite(const QByteArray &data);
    Reply eepromRead(const QByteArray &data);
    Reply passthroughInit(const QByteArray &data);
    Reply passthroughWrite(const QByteArray &data);
    Reply passthroughRead(const QByteArray &data);
    Reply readA2D(const QByteArray &data);
    Reply changeBaudRate(const QByteArray &data);
    Reply calibrationValue(const QByteArray &data);
    Reply calibrationGuarded(const QByteArray &data);
    Reply storeGid(const QByteArray &data);
    Reply controlMux(const QByteArray &data);
    Reply programmerPageMode(const QByteArray &data);
    Reply timeElapsed(const QByteArray &data);
    Reply supplyCurrentReport(const QByteArray &data);
    Reply readDiagnostics(const QByteArray &data);
    Reply testExtFlash(const QByteArray &data);
    Reply barcodeStatus();
    Reply loadConfig(const QByteArray &data);
    Reply startAutoProg(const QByteArray &data);
    Reply goWaitDisconnect(const QByteArray &data);
    Reply rebootMe(const QByteArray &data);
    Reply goAutoInit(const QByteArray &data);
    Reply loadExtraConfig(const QByteArray &data);
    Reply broadcastControl(const QByteArray &data);
    Reply targetIoRead(const QByteArray &data);
    Reply flashTest(const QByteArray &data);
    Reply targetIoWrite(const QByteArray &data);
    Reply targetOn(const QByteArray &data);
    Reply targetSense(const QByteArray &data);
    Reply goNimbusMode(const QByteArray &data);
    Reply ispInit(const QByteArray &data);
    Reply signatureRead(const QByteArray &data);
    Reply readAddressPointer(const QByteArray &data);
    Reply signatureReply() const;
    Reply nak();
    Reply setAddressPointer(const QByteArray &data);
    Reply nmbFlashWrite(const QByteArray &data);
    Reply nmbEepromWrite(const QByteArray &data);
    Reply fastNmbFlashWrite(const QByteArray &data);
    Reply fastNmbEepromWrite(const QByteArray &data);
    Reply polledFlashWrite(const QByteArray &data);
    Reply polledEepromWrite(const QByteArray &data);
    Reply loadLowerHalf(const QByteArray &data);
    Reply writeTargetRam(const QByteArray &data);
    Reply fuseRead(const QByteArray &data);
    Reply fuseWrite(const QByteArray &data);
    Reply lockRead(const QByteArray &data);
    Reply lockWrite(const QByteArray &data);
    Reply fuseOrLock(const QByteArray &data, bool fuse, bool write);
    Reply homeIdRead();
    Reply homeIdWrite(const QByteArray &data);
    Reply flashChecksumStart(const QByteArray &data);
    Reply eepromChecksumStart(const QByteArray &data);
    Reply oscCalRead(const QByteArray &data);
    Reply readPageLockBits(const QByteArray &data);
    Reply testModeEepromWrite(const QByteArray &data);
    Reply directSpiIo(const QByteArray &data);
    Reply readAmsCordic(const QByteArray &data);
    Reply amsRegisterRead(const QByteArray &data);
    Reply amsRegisterWrite(const QByteArray &data);
    enum class PendingChecksum { None, Flash, Second };
    PendingChecksum m_pendingChecksum = PendingChecksum::None;
    Reply nmbFlashRead(const QByteArray &data);
    Reply nmbEepromRead(const QByteArray &data);
    Reply readTargetRam(const QByteArray &data);
    Reply readUpperHalf(const QByteArray &data);
    Reply readBlock(Memory which, const QByteArray &data);
    Reply writeBlock(Memory which, const QByteArray &data, int delayUs);
    Reply polledWrite(Memory which, const QByteArray &data, std::uint8_t busyState);
    // One status poll's worth of progress of a polled write.
    void advancePolledWrite();
    // A request that an injected failure takes: its reply (NAK or nothing); false when none.
    bool takeNthFailure(std::uint8_t code, Reply &reply);
    struct NthFailure
    {
        std::uint8_t code;
        int remaining;
        bool nak;
    };
    std::vector<NthFailure> m_nthFailures;
    QByteArray m_lowerHalf; // LOAD_LOWER_PAGE_PRE_FLASH_WRITE waiting for its upper half
    QByteArray m_upperHalf; // the upper half of a split read, for READ_UPPER_PAGE_POST_FLASH_READ
    int m_polledPollsLeft = 0;
    int m_replyDelayUs = 0;
    // Counts a request and applies the target changes that are due.
    void advanceTarget();
    std::vector<TargetChange> m_targetChanges; // afterRequests counted from m_requestsSeen
    long m_requestsSeen = 0;
    // One status poll's worth of progress of the stand-alone programming.
    void advanceAutoProg();
    std::uint8_t m_lastCommand = 0;

    int m_node;
    char m_address;
    QByteArray m_versionDigits = "533";
    char m_modelLetter = 'k';
    QByteArray m_identity;
};
