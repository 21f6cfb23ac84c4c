#pragma once
// Definitions about programmer models and target devices that every module shares:
// the model table, which project may run on which model, device-family predicates,
// decoders for fields of a project's configuration image, the Z-Wave CRC and a few
// small helpers. Nothing here keeps state except the decimal separator that number
// conversion uses.

#include "link/ConnectionTypes.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <span>

// Programmer models. 15 has no model; 17 is a programmer not identified yet.
enum TProgTypes : int {
    ptHarrow100A = 0,
    ptBrix7MK1 = 1,
    ptLYRA9 = 2,
    ptHarrow103 = 3,
    ptBrix7MK2 = 4,
    ptQuill = 5,
    ptHarrow109 = 6,
    ptBrix8MK1 = 7,
    ptLYRA9MK3 = 8,
    ptWren = 9,
    ptWren3 = 10,
    ptWrenMUX = 11,
    ptFinch = 12,
    ptFinchNoLCD = 13,
    ptLYRA9MK4 = 14,
    ptBrix = 16,
    ptUnknown = 17,
};

// Keys of the production control file and the label code.
namespace BrixInfo {
inline constexpr char GLOBAL_PRINT_PASS[] = "GLOBAL_PRINT_PASS";
inline constexpr char PROMPT_FOR_SCRIPT[] = "Prompt for Script";
inline constexpr char SCRIPTNAME[] = "SCRIPTNAME";
inline constexpr char PROJECTCOLLECTION[] = "PROJECTCOLLECTION";
inline constexpr char PROJECTNAME[] = "PROJECTNAME";
inline constexpr char NVRFILENAME[] = "NVRFILENAME";
inline constexpr char INCSOURCE[] = "INCSOURCE";

// Offsets into a project's 186-byte configuration image.
inline constexpr int ImageFamilyOffset = 52;
inline constexpr int ImagePageSizeOffset = 84;
inline constexpr int ImageSignatureOffset = 96;
inline constexpr int ImageSubTypeOffset = 105;
inline constexpr int ImageFlagBlockOffset = 138;
inline constexpr int ImageFlagBlockSize = 48;
inline constexpr int ConfigImageSize = 186;

inline constexpr int NvrSize = 256;
inline constexpr std::uint16_t ZWaveCrcStart = 0x1D0F;

// The minimum firmware version of a model from the text stored under its key in
// Vantora.ini; a null text means the key is missing. Split from GetMinVersion so that the
// number rules can be checked without the file.
double minVersionFromText(int model, const QString &storedValue);

// The key under which Vantora.ini keeps a model's minimum version; empty for no model.
QString minVersionKey(int model);
} // namespace BrixInfo

// Model table.
QString GetProgDescription(int model);
double GetMinVersion(int model);
bool SupportsRS485(int model);
bool IsWrenFamily(int model);
bool IsBrix7Family(int model);
int ProgrammerFlashSize(int model);
bool IsProjectCompatible(int projectModel, int programmerModel);
int GetMUXLimit(std::uint8_t muxSizeCode);

// Target device families (byte 52 of the configuration image) and sub-types (byte 105).
bool IsAJTAGDevice(std::uint8_t family);
bool IsAnXMEGAGDevice(std::uint8_t family);
bool IsAnSDFDevice(std::uint8_t family);
bool IsAnAMSDevice(std::uint8_t family);
bool IsASigmaDevice(std::uint8_t family);
bool IsAWinbondDevice(std::uint8_t family);
bool IsAMacronixOrSpansionDevice(std::uint8_t family);
bool IsAMicronDevice(std::uint8_t family);
bool IsAnAMSUARTDevice(std::uint8_t family, std::uint8_t subType);
bool AllowSelectAMSDevice(std::uint8_t family, std::uint8_t subType);
bool IsAVelundaDevice(std::uint8_t family, std::uint8_t subType);
bool IsASTM32Device(std::uint8_t family, std::uint8_t subType);
bool IsAnEnergyMicroDevice(std::uint8_t family, std::uint8_t subType);
bool LoadExtraConfig(std::uint8_t family, std::uint8_t subType);

QString GetTargetProgrammerInterface(int code);
int GetBaudRateValue(int baud, std::uint8_t family);

// Decoders of the configuration image. Bytes beyond the end of a short image read as 0.
std::int64_t GetSignatureFromConfigData(std::span<const std::uint8_t> image, std::uint32_t &jtag);
int GetFlashPageSizeFromImage(std::span<const std::uint8_t> image);
int GetSDFFlashPageSizeFromSig(std::uint8_t signatureByte);
bool IsFlagPageSize512(std::span<const std::uint8_t> flagBlock);

// The programmer's identity record, the 32-byte reply of READ_TOP_FLASH, decoded. The
// record mixes byte orders: serial number and update count are little-endian, the years
// big-endian. Character fields are one Latin-1 character each; the optional version
// characters count only when they are decimal digits.
struct IdentityRecord
{
    static constexpr int Size = 32;
    // The bootloader version of programmers whose record names none.
    static constexpr char UnversionedBootloader[] = "1.04";

    std::uint8_t hardwareCode = 0;
    QChar microRevision;
    QString hardwareVersion;    // "1.03", or "1.0" without a third digit
    std::int32_t serialNumber = 0; // -1: the serial number has been erased
    QString updateDate;         // "7/3/2017": both fields and the year in decimal
    QString testDate;
    std::uint16_t updateCount = 0;
    std::uint8_t muxSizeCode = 0;  // counts for hardware code 109 only
    bool hasBootloaderVersion = false;
    QString bootloaderVersion;  // UnversionedBootloader when the record has none

    bool serialErased() const { return serialNumber == -1; }
};

// Bytes beyond the end of a short record read as 0.
IdentityRecord decodeIdentityRecord(std::span<const std::uint8_t> bytes);
// The hardware name of a record's hardware code. Code 109 is named by the multiplexer size
// code (empty for a size the table does not know) and code 26 by the model letter of the
// firmware version text ("Version d.ddL", its 13th character).
QString identityHardwareName(std::uint8_t hardwareCode, std::uint8_t muxSizeCode, const QString &versionText);

// Eight stored date bytes. An invalid date or time gives the zero date-time,
// 30 December 1899 00:00.
QDateTime gByteDateTimeToDT(std::span<const std::uint8_t> bytes);
// The same, but nothing for a day count that no calendar date matches (not a number, or
// outside the years 1 to 9999), which cannot be shown at all.
std::optional<QDateTime> storedDateTime(std::span<const std::uint8_t> bytes);
QDateTime zeroDateTime();

bool IsCorruptComms(std::uint8_t commsError);
bool IsTargetError(int systemError);

int FindCommandInList(int start, const QStringList &lines, const QString &text);

std::uint16_t ZW_CheckCrc16(std::uint16_t crc, const std::uint8_t *bytes, int length);
bool CalculateNVRChecksum(std::span<const std::uint8_t> nvr, std::uint16_t &stored,
                          std::uint16_t &computed);

// Data folders, each ending in a separator.
QString GetLocalAppDataPath();
QString GetCommonAppDataPath();
