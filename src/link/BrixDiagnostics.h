#pragma once
// Decoding of a programmer's diagnostics block: which memory failed, where and with which
// values, the identity it read from the target, page-lock bytes, supply measurements and
// retry counts. The decode is a pure function of the reply and what the channel knew before
// it, so it is tested without a link or a channel.

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace BrixDiagnostics {

// The part of a reply the decode looks at; longer replies are cut to it.
inline constexpr int ReplyBufferSize = 256;

// The page size of the second memory: doubled for the one family that addresses its
// EEPROM in words.
int CheckEeepromAlign(int deviceFamily, int pageSize);
// "NVR", "Erase Sector" or "Eeprom": the name of a family's second memory.
QString GetEeepromDescription(int deviceFamily);

// What the decode needs beside the reply: the channel's device facts and error text as
// they stood before the request.
struct DecodeContext
{
    bool canUseAutoInit = false;
    bool brix7Family = false;  // the channel's programmer measures with the Brix7 scale
    bool initFailureText = false; // the error message held "Error 3039 " or "Error 3044 " before the request
    int systemError = 0;
    int microType = 0;         // the device family
    int subSetAlgorithm = -1;
    bool readSignature = false;
    bool readJtagId = false;
    int flashPageSize = 1;
    int eepromPageSize = 1;
    qint64 signature = 0;
    QString errorMessage;
};

// What a reply tells, as the channel takes it: the device facts as they stand after the
// reply, and everything else the reply reports.
struct Diagnostics
{
    int microType = 0;
    int flashPageSize = 1;
    int eepromPageSize = 1;
    QString bytes; // "<n> diagnostic bytes returned" and the bytes, one "[0xHH]" each
    QString sam7DebugBytes;
    QString pageLockPreErase;
    QString pageLockPostErase;
    QString pageLockPostLock;
    quint32 targetClockBytes = 0;
    qint64 signature = 0;
    std::optional<quint32> jtagReadId;
    float targetVoltage = -1.0f;
    float targetCurrent = -1.0f;
    // The error text with its %SIG_READ% and %DIAGNOSTICS% marks filled in, when it had any.
    std::optional<QString> errorMessage;
    QString description;
    int progRetry = 0;
    int flashRetry = 0;
    int eepromRetry = 0;
};

// Decodes a reply of more than one byte and copies the reply buffer into dataBlock (its
// first 256 bytes).
Diagnostics decode(const QByteArray &reply, const DecodeContext &context, std::span<std::uint8_t> dataBlock);

// The failure description for a system error, from an already zero-padded buffer.
QString failureText(int systemError, const std::array<std::uint8_t, ReplyBufferSize> &b, int flashPageSize,
                    int eepromPageSize, const QString &eepromName);

// Parses a DiagnosticBytes text back into bytes; writes at most buffer.size() bytes and
// returns how many it wrote.
int bytesToBuffer(const QString &text, std::span<std::uint8_t> buffer);

} // namespace BrixDiagnostics
