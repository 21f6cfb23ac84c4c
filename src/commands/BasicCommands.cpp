// The simplest commands: the closing check line, the commands this program answers as
// not supported, the programmer commands answered only by the acknowledge byte, and the
// identity record read.

#include "commands/CommandPattern.h"
#include "commands/BasicCommands.h"

#include "engine/BrixScript.h"
#include "link/BrixInfo.h"
#include "link/ProtocolConstants.h"

#include <algorithm>

namespace {

// A row of cmdAcknowledge's table. The code selects the row and, through nameOf, the trace name;
// the request itself carries ctx.code, which is the same number because the row was found by it.
struct AckCommand
{
    int code; // the wire command of the same code, shown by its name
    const char *failText;
    const char *successText;
};

constexpr AckCommand kAckCommands[] = {
    {WireCommand::ClearCommsErrors, "Failed to clear Errors!", "Cleared all Brix/ Tarn ISP Comms Errors Successfully."},
    {WireCommand::ResetErrors, "Failed to Reset all Errors!", "Reset All Errors Successfully."},
    {WireCommand::TargetInitSpi, "Failed to put initialise SPI!", "Initialised Target SPI OK."},
    {WireCommand::PreTargetErase, "Failed to Pre Target Erase!", "Erased Pre Target OK."},
    {WireCommand::TargetErase, "Failed to start Target Erasing!", "Initialised Target Erase OK."},
    {WireCommand::TargetBlankCheck, "Failed to target blank check!", "Blank Checked Target OK."},
    {WireCommand::TargetProg, "Failed to program target!", "Programming Target."},
    {WireCommand::TargetFuse, "Failed to fuse target!", "Fusing Target."},
    {WireCommand::TargetLock, "Failed to lock target!", "Writing Target Locks."},
    {WireCommand::CommsPassthroughEnd, "Failed to end Comms Passthrough!", "Ended Comms Passthrough"},
    {WireCommand::TimeReset, "Failed to Reset time!", "Reset Time OK"},
};

// A row of cmdNotSupported's table: the text for a code that has one of its own; other codes get
// the general text.
struct UnsupportedCommand
{
    int code;
    const char *text;
};

constexpr UnsupportedCommand kUnsupported[] = {
    {WireCommand::PageWrite,
     "This Command is not supported in Terminal Emulation.\nPlease Run BrixManager to change device Flash!"},
    {WireCommand::PageRead,
     "This Command is not supported in Terminal Emulation.\nPlease Run BrixManager to change device Flash!"},
    {WireCommand::EepromWrite, "This Command is not supported."},
    {WireCommand::EepromRead, "This Command is not supported."},
    {WireCommand::ReadA2DValue, "Read A2D Value not supported"},
};

} // namespace

bool cmdNothing(CommandContext &)
{
    return true;
}

// Fails for every code, listed or not; the table only decides which text goes into the message, so
// another unsupported command works without a row.
bool cmdNotSupported(CommandContext &ctx)
{
    const auto *row = std::find_if(std::begin(kUnsupported), std::end(kUnsupported),
                                   [&](const UnsupportedCommand &c) { return c.code == ctx.code; });
    ctx.message = row != std::end(kUnsupported) ? QString::fromLatin1(row->text)
                                                : QStringLiteral("This Command is not supported.");
    return false;
}

// One handler for many commands: it finds the row of ctx.code, sends a request without data and
// puts the row's failure or success text in the message. A new command of this kind needs a row
// here as well as its entry in the keyword list.
bool cmdAcknowledge(CommandContext &ctx)
{
    const auto *row = std::find_if(std::begin(kAckCommands), std::end(kAckCommands),
                                   [&](const AckCommand &c) { return c.code == ctx.code; });
    // A code without a row sends nothing and still succeeds, with the message left as it was.
    if (row == std::end(kAckCommands))
        return true;
    quint8 error = 0;
    if (!CommandPattern::sendForAck(ctx, WireCommand::nameOf(quint8(row->code)), QByteArray(),
                                    QString::fromLatin1(row->failText), error))
        return false;
    ctx.message = QString::fromLatin1(row->successText);
    return true;
}

// The reply goes through sendForBlock to the start of the channel's DataBlock. After a failed
// request the block keeps its earlier content.
bool cmdReadTopFlash(CommandContext &ctx)
{
    if (!CommandPattern::sendForBlock(ctx, "READ_TOP_FLASH", IdentityRecord::Size,
                                      QStringLiteral("Failed to read Top 32 Flash Bytes")))
        return false;
    ctx.message = QStringLiteral("Read back 32 bytes OK");
    return true;
}
