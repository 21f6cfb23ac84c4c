#pragma once
// Decoding of a programmer's diagnostics block: which memory failed, where and with which
// values, the identity it read from the target, page-lock bytes, supply measurements and
// retry counts. The decode works on a channel's run state alone, so it is tested without a
// link; TBrixScript::GetDiagnosticsInfo (link/BrixScriptDiagnostics.cpp) sends the request.

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <span>

class PellState;

namespace BrixDiagnostics {

// The part of a reply the decode looks at; longer replies are cut to it.
inline constexpr int ReplyBufferSize = 256;

// The page size of the second memory: doubled for the one family that addresses its
// EEPROM in words.
int CheckEeepromAlign(int deviceFamily, int pageSize);
// "NVR", "Erase Sector" or "Eeprom": the name of a family's second memory.
QString GetEeepromDescription(int deviceFamily);

// Clears the fields a failed request must leave empty (before the request is sent).
void resetFields(PellState &f);

// What the decode needs beyond the reply and the frame.
struct DecodeContext
{
    bool canUseAutoInit = false;
    bool brix7Family = false;  // the channel's programmer measures with the Brix7 scale
    bool initFailureText = false; // the error message held "Error 3039 " or "Error 3044 " before the request
};

// Decodes a reply of more than one byte into the frame and copies the reply buffer into
// dataBlock (its first 256 bytes).
void decode(PellState &f, const QByteArray &reply, const DecodeContext &context,
            std::span<std::uint8_t> dataBlock);

// The failure description for a system error, from an already zero-padded buffer.
QString failureText(int systemError, const std::array<std::uint8_t, ReplyBufferSize> &b, int flashPageSize,
                    int eepromPageSize, const QString &eepromName);

// Parses a DiagnosticBytes text back into bytes; writes at most buffer.size() bytes and
// returns how many it wrote.
int bytesToBuffer(const QString &text, std::span<std::uint8_t> buffer);

} // namespace BrixDiagnostics
