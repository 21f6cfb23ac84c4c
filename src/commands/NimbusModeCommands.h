#pragma once
// Handlers of the Nimbus-mode commands named in the keyword list (engine/KeywordTable.h): the
// programmer's Nimbus and pre-programming modes, the target's programming-mode entry and its
// signature, the programmer's address pointer (NimbusModeCommands.cpp); and the commands on
// the target's connection: power, sense, I/O lines and the programmer's flash test
// (TargetPowerCommands.cpp).

#include <QtGlobal>

#include <span>

struct CommandContext;
class PellState;

// NimbusModeCommands.cpp
bool cmdNimbusMode(CommandContext &ctx);          // GONIMBUSMODE, NMBPREPROGRAMINGMODE
bool cmdNmbIspInit(CommandContext &ctx);            // NMBISPINIT [attempts made]
bool cmdNmbSignatureRead(CommandContext &ctx);      // NMBSIGNATUREREAD
bool cmdNmbSetAddress(CommandContext &ctx);         // NMBSETADDRESS value
bool cmdNmbReadAddress(CommandContext &ctx);        // NMBREADADDRESS

// TargetPowerCommands.cpp
bool cmdTargetOn(CommandContext &ctx);              // TARGETON [pause ms]
bool cmdTargetSense(CommandContext &ctx);           // TARGETSENSE
bool cmdTargetIoRead(CommandContext &ctx);          // TARGETIOREAD
bool cmdTargetIoWrite(CommandContext &ctx);         // TARGETIOWRITE value
bool cmdFlashTest(CommandContext &ctx);             // FLASHTEST page | $name

namespace TargetSignature {

// Which reader decoded the reply: the programming-mode entry also takes the long layout for
// the STM32 and Energy Micro sub-types whatever the reply's length; the signature read takes
// it for a 10-byte reply only.
enum class Reader { ProgrammingModeEntry, SignatureRead };

// Decodes a reply of replyLength bytes, left at the start of reply (bytes past the reply read
// as they stand), into the frame's Signature and JTAGReadID by the frame's device family,
// sub-type and its ReadSignature and ReadJTAGID options.
void decode(PellState &frame, std::span<const quint8> reply, int replyLength, Reader reader);

} // namespace TargetSignature
