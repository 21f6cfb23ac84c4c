#pragma once
// Handlers of the unit cycle's commands: reset, status and acknowledge commands, the
// project configuration load, the stand-alone programming start, the end of the unit,
// flow and timing, and the channel options. Each is named in the handler column of the
// keyword list (engine/KeywordTable.h).

#include <QByteArray>
#include <QString>

struct CommandContext;
class PellState;
class ConfigImage;

// ResetStatusCommands.cpp
bool cmdResetBrix(CommandContext &ctx);        // RESETBRIX, FORCERESET
bool cmdGetSystemStatus(CommandContext &ctx);  // GETSYSTEMSTATUS
bool cmdTargetErase(CommandContext &ctx);      // TARGETERASE

// LoadConfigCommands.cpp
bool cmdLoadConfig(CommandContext &ctx);       // LOADCONFIG, READ_CONFIG

// AutoProgCommands.cpp
bool cmdTargetAutoProg(CommandContext &ctx);   // TARGETAUTOPROG, GOIMMEDIATEPROG, GOAUTOINIT, TARGETRUN

// EndOfUnitCommands.cpp
bool cmdGoWaitDisconnect(CommandContext &ctx);
bool cmdForceGoWaitDisconnect(CommandContext &ctx);
bool cmdRebootMe(CommandContext &ctx);
bool cmdBroadcastControl(CommandContext &ctx);

// FlowCommands.cpp
bool cmdDelay(CommandContext &ctx);
bool cmdWait(CommandContext &ctx);
bool cmdLabel(CommandContext &ctx);
bool cmdSuccess(CommandContext &ctx);
bool cmdStartScriptTimer(CommandContext &ctx);
bool cmdStopScriptTimer(CommandContext &ctx);
bool cmdManualConnect(CommandContext &ctx);
bool cmdInsertScript(CommandContext &ctx);
bool cmdSetInsertScriptName(CommandContext &ctx);
bool cmdOnErrorScript(CommandContext &ctx);

// ChannelOptionCommands.cpp
bool cmdChannelOption(CommandContext &ctx);    // the nine option commands

namespace ProjectConfig {

constexpr int ImageSize = 186;

// Reads a project's configuration image the way the configuration load does: from a
// collection (".BPC", project in hash field 3 of the working line, overrides in field 4)
// or a project file (ProgrammerType from its first block, overrides in field 3), then
// copies the device facts into the frame. False when no image is obtained.
bool readImage(CommandContext &ctx, const QString &work, const QString &file, QByteArray &image,
               QString &overrides);
// The device facts of an image: alignments, flash start, family, data type, signature and
// JTAG-id options, erase value.
void applyDeviceFacts(PellState &frame, const ConfigImage &image);
// The blank-check ranges as inclusive byte addresses, from the (patched) image's pages.
void applyBlankCheck(PellState &frame, const ConfigImage &image);

} // namespace ProjectConfig
