// The programmer reset (plain and forced), the status poll, and the erase start that first
// checks the loaded device family.

#include "commands/CommandPattern.h"
#include "commands/BasicCommands.h"
#include "commands/UnitCommands.h"
#include "commands/CommandSupport.h"
#include "link/ProtocolConstants.h"
#include "engine/BrixScript.h"
#include "platform/UtilsVCL.h"
#include "engine/ScriptCodes.h"
#include "engine/ProgrammerOps.h"
#include "platform/CodePage.h"

namespace {

// Firmware from this version on knows the forced reset; older firmware gets the plain one.
constexpr double ForcedResetMinVersion = 5.33;

// The result says whether to force, and ok says whether the version could be had at all. Firmware
// is queried only when the frame holds no version yet.
bool canTakeForcedReset(CommandContext &ctx, bool &ok)
{
    PellState &f = ctx.engine.frame(ctx.channel);
    ok = true;
    if (f.GetVersionNumber().isEmpty() && !CommandOps::getFirmwareVersion(ctx.engine, ctx.channel)) {
        ok = false;
        return false;
    }
    // The second blank-separated word carries the version: "X 5.33A" gives "5.33A", then "5.33",
    // which just reaches the minimum.
    QString version = CommandText::field(f.GetVersionNumber(), 2, QLatin1Char(' '));
    version.chop(1); // the model letter
    return gStrToFloat(version, 0.0) >= ForcedResetMinVersion;
}

} // namespace

bool cmdResetBrix(CommandContext &ctx)
{
    const bool ignoreError = CodePage::upperWindows1252(ctx.word(3)) == QLatin1String("IGNORE_ERROR");
    bool forced = ctx.code == ScriptCode::FORCERESET || CodePage::upperWindows1252(ctx.word(2)) == QLatin1String("FORCE");
    if (forced) {
        bool versionRead = true;
        // If the version cannot be read the line fails, even with IGNORE_ERROR; firmware that is
        // too old falls back to the plain reset.
        forced = canTakeForcedReset(ctx, versionRead);
        if (!versionRead)
            return false;
    }
    QByteArray guard;
    guard.append(char(Protocol::ResetGuard0));
    // Both kinds of reset go out as WireCommand::ResetBrix, and only this second guard byte tells
    // them apart.
    guard.append(char(forced ? Protocol::ForceResetGuard1 : Protocol::ResetGuard1));

    // The wire context replaces the script's code, which may be FORCERESET, with the programmer's
    // own command code.
    CommandContext wire {ctx.engine,  ctx.channel, WireCommand::ResetBrix, ctx.address, ctx.line, ctx.work,
                         ctx.message, ctx.wait};
    quint8 error = 0;
    // With IGNORE_ERROR a reset that is not acknowledged still lets the script continue.
    if (!CommandPattern::sendForAck(wire, forced ? "FORCE_RESET" : "RESET_BRIX", guard,
                                    QStringLiteral("Failed to Reset programmer!"), error))
        return ignoreError;
    ctx.message = QStringLiteral("Reset Programmer successfully.");
    return true;
}

bool cmdGetSystemStatus(CommandContext &ctx)
{
    ctx.engine.WriteLine(QStringLiteral("SYSTEM_STATUS"), ctx.channel, true, true);
    const bool ok = ctx.engine.programmer().GetSystemStatus(ctx.channel, 1, false);
    // The caption is copied whether or not the poll succeeded, so a failed line shows the status
    // as well.
    ctx.message = ctx.engine.frame(ctx.channel).GetCurrentStatusCaption();
    return ok;
}

bool cmdTargetErase(CommandContext &ctx)
{
    const int family = ctx.engine.frame(ctx.channel).MicroType.unicode();
    // These families are turned away before cmdAcknowledge is called, so no erase is started for
    // them.
    if (family == 10 || family == 11 || family == 12) {
        ctx.message = QStringLiteral("This Device Type does not support the TARGET_ERASE command.");
        return false;
    }
    return cmdAcknowledge(ctx);
}
