// The multiplexer commands. The channel a line names travels as one byte; the number
// 0 of SETMUXCHANNEL becomes the byte 255, which the programmer takes for "no channel".

#include "commands/MuxCommands.h"

#include "commands/CommandPattern.h"
#include "commands/MuxCommands.h"
#include "commands/CommandSupport.h"
#include "engine/BrixScript.h"
#include "engine/ScriptCodes.h"
#include "engine/PellState.h"
#include "engine/ProgrammerOps.h"
#include "engine/RecordOps.h"

namespace {

const QString kInvalidChannel = QStringLiteral("Invalid MUX channel");
const QString kSetError = QStringLiteral("Error setting MUX Channel");
const QString kInProgress = QStringLiteral("IN PROGRESS");

// The highest channel a select request can carry.
constexpr int kLastWireChannel = 255;

// The channel number the line gives: word 2, or the "@table.field" of the unit's record.
bool channelValue(CommandContext &ctx, QString &value)
{
    // For "@units.pos" the part after the "@" splits at the dot into table "units" and field
    // "pos". A line without such a part gives its number directly as word 2.
    const QString reference = CommandText::field(ctx.work, 2, QLatin1Char('@'));
    if (reference.isEmpty()) {
        value = ctx.word(2);
        return true;
    }
    const QString table = CommandText::field(reference, 1, QLatin1Char('.'));
    const QString field = CommandText::field(reference, 2, QLatin1Char('.'));
    // The lookup delivers the field's text through ctx.message, which is why the value is read
    // from there. On failure the message stays as the lookup left it.
    if (!ctx.records().DBData(true, ctx.channel, table, field, QString(), ctx.wait, ctx.message))
        return false;
    value = ctx.message.trimmed();
    return true;
}

} // namespace

bool cmdSetMux(CommandContext &ctx)
{
    PellState &f = ctx.engine.frame(ctx.channel);
    // Done before the number is read, so it takes effect even when the line then fails.
    f.SetAutoProgramProject(QString());
    QString value;
    if (!channelValue(ctx, value))
        return false;
    bool ok = false;
    int n = value.toInt(&ok, 10);
    // Tested before the shift below: a negative number in the line is refused here, while the -1
    // that SETMUXCHANNEL 0 turns into later is let through and becomes byte 255.
    if (!ok || n < 0) {
        ctx.message = kInvalidChannel;
        return false;
    }
    // From here on n counts from 0. SETMUXCHANNEL 3 and SET_MUX 2 both send byte 2, store 2 in the
    // frame and report channel 3.
    if (ctx.code == ScriptCode::SETMUXCHANNEL)
        --n;
    // A larger number would be cut to a byte and select some other position.
    if (n > kLastWireChannel) {
        ctx.message = kInvalidChannel;
        return false;
    }
    ctx.engine.WriteLine(QStringLiteral("Setting MUX Channel to ") + QString::number(n + 1), ctx.channel, true, true);
    ProgrammerOps &programmer = ctx.programmer();
    // The select is sent only after a successful reset, and the frame takes the new number only
    // when both succeed; otherwise it keeps the previous one.
    if (programmer.ResetBrix(ctx.channel) && programmer.SetMUXChannels(ctx.channel, quint8(n))) {
        ctx.message = QStringLiteral("Set MUX Channel to ") + QString::number(n + 1);
        f.SetCurrentMUXChannel(n);
        return true;
    }
    ctx.engine.WriteLine(kSetError, ctx.channel, true, true);
    ctx.message = kSetError;
    return false;
}

bool cmdSetNextMuxChannel(CommandContext &ctx)
{
    PellState &f = ctx.engine.frame(ctx.channel);
    if (f.GetMUXCount() < 1)
        return true;
    const int next = f.GetNextMUXChannel();
    // The frame moves on before the select runs, so it already names the new position if the
    // select fails. SET_MUX counts from 0 like the frame, so the number goes into the line
    // unchanged.
    f.SetCurrentMUXChannel(next);
    return ctx.engine.ProcessCommand(ctx.channel, ScriptCode::SET_MUX, ctx.address,
                                     QStringLiteral("SET_MUX ") + QString::number(next), ctx.message, ctx.wait);
}

bool cmdCheckMuxChannel(CommandContext &ctx)
{
    // Without a multiplexer the programmer is not asked, and the line still passes.
    if (ctx.engine.frame(ctx.channel).GetMUXCount() >= 1)
        ctx.programmer().CheckMUXChannel(ctx.channel);
    return true;
}

bool cmdAutoMux(CommandContext &ctx)
{
    // Only the exact word "1" turns this on; a missing or different word turns it off.
    ctx.engine.frame(ctx.channel).AutoMUX = ctx.word(2) == QLatin1String("1");
    return true;
}

bool cmdSetMuxChannelMessage(CommandContext &ctx)
{
    PellState &f = ctx.engine.frame(ctx.channel);
    f.SetMUXChannelStatus(f.GetCurrentMUXChannel(), -1, CommandText::field(ctx.work, 2, QLatin1Char('#')),
                          CommandText::field(ctx.work, 3, QLatin1Char('#')), f.GetId(), true);
    return true;
}

bool cmdTestPassedMessage(CommandContext &ctx)
{
    PellState &f = ctx.engine.frame(ctx.channel);
    const QString text = CommandText::field(ctx.line, 2, QLatin1Char('#'));
    // "TESTPASSEDMESSAGE#Boot" reports PASS with the text "Boot"; without text the position is
    // reported as still in progress, under the frame's current caption.
    if (text.isEmpty())
        f.SetMUXChannelStatus(f.GetCurrentMUXChannel(), -2, kInProgress, f.GetCurrentStatusCaption(), f.GetId(), true);
    else
        f.SetMUXChannelStatus(f.GetCurrentMUXChannel(), -2, QStringLiteral("PASS"), text, f.GetId(), true);
    return true;
}
