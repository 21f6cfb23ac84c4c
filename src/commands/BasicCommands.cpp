// The simplest commands: the closing check line, the commands this program answers as
// not supported, the programmer commands answered only by the acknowledge byte, and the
// identity record read.

#include "commands/CommandHandlers.h"

#include "engine/BrixScript.h"

#include <algorithm>

namespace {

struct AckCommand
{
    int code;
    const char *protocolName;
    const char *failText;
    const char *successText;
};

constexpr AckCommand kAckCommands[] = {
    {2, "CLEAR_COMMS_ERRORS", "Failed to clear Errors!", "Cleared all Brix/ Tarn ISP Comms Errors Successfully."},
    {3, "RESET_ERRORS", "Failed to Reset all Errors!", "Reset All Errors Successfully."},
    {14, "TARGET_INIT_SPI", "Failed to put initialise SPI!", "Initialised Target SPI OK."},
    {15, "PRE_TARGET_ERASE", "Failed to Pre Target Erase!", "Erased Pre Target OK."},
    {16, "TARGET_ERASE", "Failed to start Target Erasing!", "Initialised Target Erase OK."},
    {17, "TARGET_BLANKCHK", "Failed to target blank check!", "Blank Checked Target OK."},
    {18, "TARGET_PROG", "Failed to program target!", "Programming Target."},
    {19, "TARGET_FUSE", "Failed to fuse target!", "Fusing Target."},
    {20, "TARGET_LOCK", "Failed to lock target!", "Writing Target Locks."},
    {25, "COMMS_PASSTHROUGH_END", "Failed to end Comms Passthrough!", "Ended Comms Passthrough"},
    {27, "TIME_RESET", "Failed to Reset time!", "Reset Time OK"},
};

struct UnsupportedCommand
{
    int code;
    const char *text;
};

constexpr UnsupportedCommand kUnsupported[] = {
    {5, "This Command is not supported in Terminal Emulation.\nPlease Run BrixManager to change device Flash!"},
    {6, "This Command is not supported in Terminal Emulation.\nPlease Run BrixManager to change device Flash!"},
    {7, "This Command is not supported."},
    {8, "This Command is not supported."},
    {52, "Read A2D Value not supported"},
};

constexpr int IdentityRecordSize = 32;

} // namespace

bool cmdNothing(CommandContext &)
{
    return true;
}

bool cmdNotSupported(CommandContext &ctx)
{
    const auto *row = std::find_if(std::begin(kUnsupported), std::end(kUnsupported),
                                   [&](const UnsupportedCommand &c) { return c.code == ctx.code; });
    ctx.message = row != std::end(kUnsupported) ? QString::fromLatin1(row->text)
                                                : QStringLiteral("This Command is not supported.");
    return false;
}

bool cmdAcknowledge(CommandContext &ctx)
{
    const auto *row = std::find_if(std::begin(kAckCommands), std::end(kAckCommands),
                                   [&](const AckCommand &c) { return c.code == ctx.code; });
    if (row == std::end(kAckCommands))
        return true;
    quint8 error = 0;
    if (!CommandPattern::sendForAck(ctx, row->protocolName, QByteArray(), QString::fromLatin1(row->failText), error))
        return false;
    ctx.message = QString::fromLatin1(row->successText);
    return true;
}

bool cmdReadTopFlash(CommandContext &ctx)
{
    QByteArray reply;
    quint8 error = 0;
    if (!CommandPattern::sendForData(ctx, "READ_TOP_FLASH", QByteArray(), IdentityRecordSize, reply,
                                     QStringLiteral("Failed to read Top 32 Flash Bytes"), error))
        return false;
    auto &block = ctx.engine.DataBlock[ctx.channel];
    const int n = std::min<int>(IdentityRecordSize, int(reply.size()));
    std::copy_n(reply.constData(), n, block.begin());
    ctx.message = QStringLiteral("Read back 32 bytes OK");
    return true;
}
