// Flow and timing: the delay (its wait is engine/Waits.cpp), the status caption, the
// unit's end by SUCCESS, the script clock, manual connection, inserted scripts and the
// channel's own error handler.

#include "commands/CommandPattern.h"
#include "commands/UnitCommands.h"
#include "commands/CommandSupport.h"
#include "commands/UnitCommands.h"
#include "platform/Clock.h"
#include "engine/BrixScript.h"
#include "engine/Waits.h"
#include "engine/EngineText.h"
#include "platform/UtilsVCL.h"
#include "engine/RecordOps.h"
#include "engine/FailurePath.h"

#include <QTime>

namespace {

// Everything after a keyword of this many letters and one separator.
constexpr int InsertScriptNameFrom = 13;
constexpr int OnErrorScriptFrom = 13;

// Changes the channel's loaded copy of the script, so that the next pass over this line runs the
// new text. A line number outside the script changes nothing.
void replaceCurrentLine(CommandContext &ctx, const QString &text)
{
    QStringList &lines = ctx.engine.ScriptLines[ctx.channel];
    const int at = ctx.engine.CurrentLine[ctx.channel];
    if (at >= 0 && at < lines.size())
        lines[at] = text;
}

} // namespace

bool cmdDelay(CommandContext &ctx)
{
    int delay = 0;
    if (!CommandText::toInt(ctx.word(2), delay)) {
        ctx.message = QStringLiteral("No delay passed");
        return false;
    }
    // The full delay, not its remainder modulo 65536: a 70 s delay waits 70 s.
    ctx.engine.WaitUntilTick[ctx.channel] = quint32(ctx.engine.clock().nowMs() + delay);
    // Without this, the next pass would read the delay again and start it afresh. The replacement
    // line goes to cmdWait, which checks the tick stored above.
    replaceCurrentLine(ctx, QStringLiteral("Wait Delay"));
    ctx.message = QStringLiteral("Now Waiting!");
    ctx.wait = true;
    return true;
}

// The caption is the text after the first "#", so it may contain blanks.
bool cmdLabel(CommandContext &ctx)
{
    ctx.engine.frame(ctx.channel).SetCurrentStatusCaption(gGetWord(ctx.line, 2, QStringLiteral("#")));
    return true;
}

// Clearing the override error keeps cmdGoWaitDisconnect, which the replaced line runs next, from
// failing the unit for it. A failure description or a system error still fails the unit there.
bool cmdSuccess(CommandContext &ctx)
{
    ctx.engine.frame(ctx.channel).SetOverrideError(oeNone);
    replaceCurrentLine(ctx, QStringLiteral("GoWaitDisconnect"));
    ctx.wait = true;
    return true;
}

bool cmdStartScriptTimer(CommandContext &ctx)
{
    PellState &f = ctx.engine.frame(ctx.channel);
    f.TimerRunning = true;
    // A multiplexer run is timed from its first channel.
    if (ctx.engine.failure().IsMUXChannel(ctx.channel) && f.GetCurrentMUXChannel() != f.GetFirstMUXChannel())
        return true;
    f.StartTime = QDateTime::currentDateTime();
    return true;
}

// While an automatic multiplexer run has another channel to come, the timer is left running, so
// the label shows the time of the whole run.
bool cmdStopScriptTimer(CommandContext &ctx)
{
    PellState &f = ctx.engine.frame(ctx.channel);
    if (f.AutoMUX && ctx.engine.failure().IsMUXChannel(ctx.channel) && f.GetNextMUXChannel() != -1)
        return true;
    f.TimerRunning = false;
    // A clock set back during the run gives 0 instead of a negative time. The remainder of a day
    // fits QTime, and the hours are not shown: 3907 s, or 1:05:07, appears as "05:07".
    const qint64 elapsedMs = qMax<qint64>(0, f.StartTime.msecsTo(QDateTime::currentDateTime()));
    // "nn:ss": the minutes within the hour and the seconds.
    const QTime elapsed = QTime(0, 0).addMSecs(int(elapsedMs % (24LL * 3600 * 1000)));
    f.SetScriptTimeLabel(elapsed.toString(QStringLiteral("mm:ss")));
    return true;
}

// Anything but OFF, including no word at all, turns manual connection on.
bool cmdManualConnect(CommandContext &ctx)
{
    ctx.engine.frame(ctx.channel).SetManualConnect(ctx.word(2) != QLatin1String("OFF"));
    return true;
}

bool cmdInsertScript(CommandContext &ctx)
{
    QString name;
    // With an "@" the script's name is read from the record field named after it; otherwise it is
    // the rest of the line.
    if (ctx.work.contains(QLatin1Char('@'))) {
        const QString field = CommandText::field(ctx.work, 2, QLatin1Char('@'));
        if (!ctx.engine.records().GetWriteData(ctx.channel, name, field, ctx.message))
            return false;
    } else {
        name = ctx.work.mid(InsertScriptNameFrom);
    }
    QString error;
    if (!ctx.engine.InsertScript(ctx.channel, name, error)) {
        ctx.message = QStringLiteral("Insert Script file error!  ") + error + QLatin1Char(' ');
        return false;
    }
    // The name is stored after the insertion has succeeded, so a failed one leaves the previous
    // name on the frame.
    ctx.engine.frame(ctx.channel).SetInsertScriptName(name);
    return true;
}

// Sets the name alone and inserts nothing; the name follows a "#" here, not a blank.
bool cmdSetInsertScriptName(CommandContext &ctx)
{
    ctx.engine.frame(ctx.channel).SetInsertScriptName(CommandText::field(ctx.work, 2, QLatin1Char('#')));
    return true;
}

bool cmdOnErrorScript(CommandContext &ctx)
{
    ctx.engine.frame(ctx.channel).OnErrorScript = ctx.line.mid(OnErrorScriptFrom);
    return true;
}

bool cmdWait(CommandContext &ctx)
{
    const QString parameter = ctx.word(2);
    // A bare wait has nothing to wait for, so the flag is cleared and the script goes on. With a
    // parameter, such as the "Wait Delay" left by cmdDelay, ProcessWait decides whether to stay on
    // the line.
    if (parameter.isEmpty()) {
        ctx.wait = false;
        return true;
    }
    return ctx.waits().ProcessWait(ctx.channel, parameter, ctx.work, ctx.message, ctx.wait);
}
