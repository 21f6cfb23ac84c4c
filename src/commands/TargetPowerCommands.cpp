// The commands on the target's connection rather than its memory: target power (with the
// recovery of a programmer that does not answer), target sense, the target I/O lines, and
// the start of the programmer's own test of a flash project it holds.

#include "commands/NimbusModeCommands.h"

#include "commands/CommandPattern.h"
#include "commands/NimbusModeCommands.h"
#include "commands/CommandSupport.h"
#include "engine/BrixScript.h"
#include "link/ProgrammerLink.h"
#include "link/ProtocolConstants.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"

#include <algorithm>

namespace {

constexpr qint64 RecoveryPauseMs = 100;
constexpr int FlashTestMinTimeout = 1000;
const QString kPreviewFailed = QStringLiteral("Failed to get Flash Project Preview from programmer");

// High byte first: 0x1234 becomes 0x12, 0x34. The I/O value and the flash page both travel this
// way.
QByteArray highFirst(quint16 value)
{
    QByteArray data;
    data.append(char(value >> 8));
    data.append(char(value & 0xFF));
    return data;
}

} // namespace

// Repeats TargetOn until it is acknowledged, recovering the programmer by sub-lines between tries.
// A channel that cannot power its target passes at once, with nothing sent and no pause; a missing
// or malformed pause counts as 0.
bool cmdTargetOn(CommandContext &ctx)
{
    TBrixScript &engine = ctx.engine;
    PellState &f = engine.frame(ctx.channel);
    const int pauseMs = CommandText::toIntDef(ctx.word(2), 0);
    if (!f.CanPowerTarget)
        return true;
    engine.WriteLine(QStringLiteral("TARGET_ON"), ctx.channel, true, true);
    ProgrammerLink *link = engine.Link();
    if (!link) {
        ctx.message = QStringLiteral("Failed to put target ON!");
        return false;
    }

    LinkSettingsScope keep(*link);
    const int attempts = keep.savedAttempts();
    // One attempt per WaitForAck, because the loop below does the repeating and has to recover the
    // programmer between sends. The saved count becomes the loop's limit.
    link->SetAttempts(1);
    bool on = false;
    quint8 error = 0;
    // With attempts at 3 and each reload succeeding, tries is 0, then 2, then the loop ends: two
    // sends. If the first reset fails each time instead, tries runs 0, 1, 2 and three are made.
    for (int tries = 0; tries < attempts && !on; ++tries) {
        if (link->WaitForAck(WireCommand::TargetOn, ctx.address, {}, error)) {
            on = true;
            if (pauseMs >= 1)
                Clock::waitPumping(engine.clock(), pauseMs);
            break;
        }
        if (CommandOps::runSubLine(ctx, QStringLiteral("ResetBrix"))) {
            engine.clock().sleepMs(RecoveryPauseMs);
            // A reload that fails ends the command with the caller's message as it was.
            if (!CommandOps::runSubLine(ctx, QStringLiteral("LoadConfig #") + f.BaseProject)
                || !CommandOps::runSubLine(ctx, QStringLiteral("GoNimbusMode")))
                return false;
            // A try that needed the reload counts twice.
            ++tries;
        }
        engine.clock().sleepMs(RecoveryPauseMs);
        // Follows a completed reload as well as a failed first reset. The result of GoNimbusMode
        // is not checked here: the next TargetOn decides.
        if (CommandOps::runSubLine(ctx, QStringLiteral("ResetBrix"))) {
            engine.clock().sleepMs(RecoveryPauseMs);
            CommandOps::runSubLine(ctx, QStringLiteral("GoNimbusMode"));
        }
    }
    keep.restore();

    if (!on) {
        // The programmer is reset once more with the caller's settings before the line fails.
        engine.ProcessLine(ctx.channel, QStringLiteral("ResetBrix"), ctx.message, ctx.wait);
        // Replaces whatever text the reset left; error still comes from the last TargetOn, and the
        // advice is built from it.
        ctx.message = QStringLiteral("Failed to put target ON!") + CommandPattern::timeoutAdvice(ctx, error);
        return false;
    }
    ctx.message = QStringLiteral("Initiated Target On Successfully.");
    return true;
}

bool cmdTargetSense(CommandContext &ctx)
{
    PellState &f = ctx.engine.frame(ctx.channel);
    if (f.GetManualConnect()) {
        // The operator connects the target by hand: the frame waits for it instead.
        ctx.engine.WriteLine(QStringLiteral("TARGET_SENSE"), ctx.channel, true, true);
        f.SetOverrideError(oeTargetSense);
        return true;
    }
    quint8 error = 0;
    if (!CommandPattern::sendForAck(ctx, "TARGET_SENSE", {}, QStringLiteral("Failed to put into Target Sense!"), error))
        return false;
    ctx.message = QStringLiteral("Brix/Tarn ISP now in Taget Sense Mode.");
    return true;
}

bool cmdTargetIoRead(CommandContext &ctx)
{
    if (!CommandPattern::sendForBlock(ctx, "TARGET_IO_READ", 3, QStringLiteral("Failed to read target IO!")))
        return false;
    ctx.message = QStringLiteral("Read Target IO OK..");
    return true;
}

bool cmdTargetIoWrite(CommandContext &ctx)
{
    int value = 0;
    // A missing or malformed word is refused rather than taken as 0, since 0 is itself a value
    // that can be written.
    if (!CommandText::toInt(ctx.word(2), value)) {
        ctx.engine.WriteLine(QStringLiteral("TARGET_IO_WRITE"), ctx.channel, true, true);
        ctx.message = QStringLiteral("Invalid IO Value to write");
        return false;
    }
    quint8 error = 0;
    // Only the low 16 bits go out: 1 is sent as 0x00, 0x01 and -1 as 0xFF, 0xFF.
    if (!CommandPattern::sendForAck(ctx, "TARGET_IO_WRITE", highFirst(quint16(value)),
                                    QStringLiteral("Failed to write to target IO!"), error))
        return false;
    ctx.message = QStringLiteral("Written to target IO Successfully.");
    return true;
}

// Asks the programmer to test a stored project, given as $name or as a page number, and returns
// once the command is acknowledged. Success here says nothing about the test's outcome, which is
// left to later script lines.
bool cmdFlashTest(CommandContext &ctx)
{
    TBrixScript &engine = ctx.engine;
    PellState &f = engine.frame(ctx.channel);
    if (engine.IgnoreFlashTest) {
        // The wait for the test's outcome goes with it: the runner's advance skips that line.
        const QStringList &lines = engine.ScriptLines[ctx.channel];
        // Making the wait line current skips it: from 7 with the wait on 8, current becomes 8 and
        // 9 runs next. Apart from case the text must match exactly; with extra spaces the line is
        // not skipped.
        const int next = engine.CurrentLine[ctx.channel] + 1;
        if (next < lines.size() && CodePage::upperWindows1252(lines.at(next)) == QLatin1String("WAIT STATE=WAITING"))
            engine.CurrentLine[ctx.channel] = next;
        return true;
    }
    engine.WriteLine(QStringLiteral("FLASH_TEST"), ctx.channel, true, true);
    const QString word2 = ctx.word(2);
    QString project = word2;
    // Page 0 stands for not known yet: "$Boot" and a word that is no number both give 0 and go to
    // the lookup by name, while "5" is used directly as page 5.
    quint16 page = word2.contains(QLatin1Char('$')) ? 0 : quint16(CommandText::toIntDef(word2, 0));
    if (page == 0) {
        project = CommandText::field(ctx.work, 2, QLatin1Char('$'));
        // The preview is requested only while the hint is empty; a failed request ends the command
        // before the lookup.
        if (f.labVersion.hint.isEmpty() && !CommandOps::getPreviewRetry(engine, ctx.channel, 3)) {
            f.labVersion.hint = kPreviewFailed;
            ctx.message = kPreviewFailed;
            return false;
        }
        page = CommandOps::pageOfProject(engine, ctx.channel, project);
        if (page == 0) {
            f.OnErrorNote = QStringLiteral("Project ") + project + QStringLiteral(" not found in Programmer");
            ctx.message = QStringLiteral("Failed to find Project '") + project
                          + QStringLiteral("' in Programmer FLASH Memory.\n"
                                           "This Programming Project cannot be found in the Programmer FLASH Memory "
                                           "Store.\nPlease upload the project called '")
                          + project + QStringLiteral("' to the programmer and then try running the script again.");
            return false;
        }
    }

    ProgrammerLink *link = engine.Link();
    // Stays false without a link, so that case ends in the same failure text as an unacknowledged
    // command.
    bool sent = false;
    if (link) {
        LinkSettingsScope keep(*link);
        // Raises a short timeout without lowering a long one: 500 becomes 1000, 3000 stays.
        link->SetTimeout(std::max(keep.savedTimeout(), FlashTestMinTimeout));
        quint8 error = 0;
        sent = link->WaitForAck(WireCommand::FlashTest, ctx.address, highFirst(page), error);
    }
    if (!sent) {
        ctx.message = QStringLiteral("Failed to send Flash test command!\nThere was an error trying to test "
                                     "programmer Flash project '")
                      + project + QLatin1Char('\'');
        return false;
    }
    ctx.message = QStringLiteral("Sent Flash test command Successfully.  GetSystemStatus to determine it's success.");
    return true;
}
