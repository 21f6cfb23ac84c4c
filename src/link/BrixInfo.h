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

// Eight stored date bytes. An invalid date or time gives the zero date-time,
// 30 December 1899 00:00.
QDateTime gByteDateTimeToDT(std::span<const std::uint8_t> bytes);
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
