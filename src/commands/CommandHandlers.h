#pragma once
// The command handlers that the keyword list names (engine/Keywords.h), and the helpers
// of the programmer command pattern that they share.

#include "engine/CommandTable.h"
#include "commands/ExternalCommands.h"
#include "commands/MemoryCommands.h"
#include "commands/SectionCommands.h"
#include "commands/OperatorTextCommands.h"
#include "commands/RecordCommands.h"
#include "commands/RecordCheckCommands.h"
#include "commands/SerialNumberCommands.h"
#include "commands/SignatureCommands.h"
#include "commands/PrintReportCommands.h"
#include "commands/UnitCommands.h"
#include "commands/ProgrammerReportCommands.h"
#include "commands/NimbusModeCommands.h"
#include "commands/TargetCheckCommands.h"
#include "commands/FuseCommands.h"
#include "commands/ZWaveCommands.h"
#include "commands/DeviceSpecificCommands.h"
#include "commands/ProjectSelectionCommands.h"
#include "commands/MuxCommands.h"
#include "commands/ProjectDescriptionCommands.h"
#include "commands/PromptCommands.h"

#include <QByteArray>

class TBrixScript;

// Fills the engine's command table with the handlers the keyword list names. Whoever
// assembles an engine (the main window, a test) calls it once.
void installCommands(TBrixScript &engine);

// A command that is not built yet; the table leaves its handler empty.
inline const CommandHandler NotYet;

bool cmdNothing(CommandContext &ctx);
bool cmdNotSupported(CommandContext &ctx);
bool cmdAcknowledge(CommandContext &ctx);
bool cmdReadTopFlash(CommandContext &ctx);

namespace CommandPattern {

// "\nCommunications Timeout Error, Timeout is set to be <n>ms.\nTry increasing the
// Communications Timeout" when error is the link's time-out, else empty.
QString timeoutAdvice(const CommandContext &ctx, quint8 error);

// Steps 2 to 4 of a programmer command answered by the acknowledge byte: the protocol name
// to the console trace, one request to the call's address, the failure text on false.
bool sendForAck(CommandContext &ctx, const char *protocolName, const QByteArray &data,
                const QString &failText, quint8 &error);

// The same for a command answered with data; the reply is left in reply.
bool sendForData(CommandContext &ctx, const char *protocolName, const QByteArray &data,
                 int expectedLength, QByteArray &reply, const QString &failText, quint8 &error);

// sendForData with the reply (at most expectedLength bytes of it, when that is above 0)
// copied to the start of the channel's DataBlock, where the command and the script's later
// lines read it; the rest of the block stays as it was.
bool sendForBlock(CommandContext &ctx, const char *protocolName, int expectedLength, const QString &failText);

} // namespace CommandPattern
