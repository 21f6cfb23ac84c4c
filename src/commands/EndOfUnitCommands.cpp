// The end of a unit (GOWAITDISCONNECT and its forced form), the programmer reboot and the
// broadcast control switch.

#include "commands/CommandPattern.h"
#include "commands/UnitCommands.h"
#include "commands/CommandSupport.h"
#include "commands/UnitCommands.h"
#include "link/ProtocolConstants.h"
#include "engine/BrixScript.h"
#include "engine/EngineText.h"
#include "engine/RecordOps.h"
#include "engine/FailurePath.h"
#include "engine/UnitLife.h"
#include "jobs/ZWaveReport.h"
#include "link/ProgrammerLink.h"
#include "platform/CodePage.h"

namespace {

const QColor kRed(0xFF, 0x00, 0x00);
const QColor kGreen(0x00, 0x80, 0x00);

const QString kWaitOk = QStringLiteral("Set Wait Disconnect OK");
const QString kWaitFailed = QStringLiteral("Failed to Set Wait Disconnect");

// The report's file name is dropped here. GenerateReport gets the command's own message to fill,
// so callers return false without setting a text.
bool generateReport(CommandContext &ctx)
{
    QString fileName;
    return ctx.records().GenerateReport(ctx.channel, ctx.engine.frame(ctx.channel).GetId(), fileName, ctx.message);
}

// The count is reset first, so a caller's old number cannot pass for this unit's result. Callers
// take an empty string to mean there is no test result to show.
QString testSummary(CommandContext &ctx, int &failures)
{
    failures = 0;
    return ctx.records().GetTestResultsSummary(ctx.engine.frame(ctx.channel).GetId(), failures);
}

// The wait request; its failure shows in the message but does not fail the line.
void sendWaitRequest(CommandContext &ctx, int wireCode)
{
    const char *name
        = wireCode == WireCommand::ForceGoWaitDisconnect ? "FORCE_GO_WAIT_DISCONNECT" : "GO_WAIT_DISCONNECT";
    // The request needs its own context because its wire code can differ from the running
    // command's: cmdGoWaitDisconnect sends the forced code when the frame asks for it. Everything
    // else is passed on from the caller's context.
    CommandContext wire{ctx.engine, ctx.channel, wireCode, ctx.address, ctx.line, ctx.work, ctx.message, ctx.wait};
    quint8 error = 0;
    if (CommandPattern::sendForAck(wire, name, QByteArray(), kWaitFailed, error))
        ctx.message = kWaitOk;
}

// A channel connected by hand: the unit is done once the frame shows it, and the operator's
// Connect button starts the next one. False when a report was due and failed.
bool markManualDisconnect(CommandContext &ctx)
{
    PellState &f = ctx.engine.frame(ctx.channel);
    // An error already on the frame is kept: the wait-disconnect state replaces oeNone alone, and
    // the pass report belongs to that case too.
    if (f.GetSystemErrorStatus() == 0 && f.GetOverrideError() == oeNone) {
        f.SetOverrideError(oeWaitDisconnect);
        if (ctx.engine.GenerateReportOnPass && !generateReport(ctx))
            return false;
    }
    return true;
}

// The script hands its unit back: the unit ends with the verdict its row shows, and a FAIL
// goes into its record whatever Status the script wrote before.
void endUnit(CommandContext &ctx, bool passed, const QString &failText)
{
    if (!passed)
        ctx.records().CloseFailedUnit(ctx.channel, failText);
    ctx.engine.units().end(ctx.channel, passed ? UnitVerdict::Pass : UnitVerdict::Fail, UnitLives::EndedBy::Script);
}

// Last step of a hand-connected unit. Enabling the button lets the operator start the next one, so
// callers do their recording and resetting before this.
void showDisconnect(CommandContext &ctx)
{
    PellState &f = ctx.engine.frame(ctx.channel);
    f.SetConnectionState(csDisconnect);
    f.btnConnect.enabled = true;
    ctx.message = kWaitOk;
}

} // namespace

// Works in two stages. The first settles the verdict: a failure description comes first, then an
// error on the frame, then the success path, which test results or the script's own FAIL can still
// turn into a failure. The second disconnects, by a request to the programmer or, for a
// hand-connected channel, through the frame. A frame with FailDisconnected set skips the first
// stage.
bool cmdGoWaitDisconnect(CommandContext &ctx)
{
    TBrixScript &engine = ctx.engine;
    PellState &f = engine.frame(ctx.channel);
    engine.WriteLine(QStringLiteral("GO_WAIT_DISCONNECT"), ctx.channel, true, true);
    // These three are declared outside the verdict stage because the manual path at the end shows
    // them in the summary label. If that stage is skipped they stay empty and zero, and the
    // multiplexer summary is made instead.
    QString summary;
    int failures = 0;
    QString text;

    engine.records().UpdateDB(ctx.channel);
    f.SetAutoProgramProject(QString());
    if (f.ClearPrivateKey)
        engine.records().ClearPrivateKey(ctx.channel);

    if (!f.FailDisconnected) {
        if ((engine.GenerateReportOnPass || engine.GenerateReportOnFail) && !generateReport(ctx))
            return false;
        const bool mux = engine.failure().IsMUXChannel(ctx.channel);
        // A channel without a multiplexer uses row 0 of the same status table.
        const int row = mux ? f.GetCurrentMUXChannel() : 0;
        if (!f.FailureDescription.isEmpty()) {
            text = f.FailureDescription;
            summary = testSummary(ctx, failures);
            // Test results, where there are any, tell more than the description and replace it in
            // both the row and the record.
            if (!summary.isEmpty())
                text = summary;
            f.SetMUXChannelStatus(row, 1, QStringLiteral("FAIL"), text, f.GetId(), false);
            // Nothing else closes a unit that its test results failed while the script went on.
            endUnit(ctx, false, text);
        } else if (f.GetSystemErrorStatus() != 0 || f.GetOverrideError() != oeNone) {
            f.SetMUXChannelStatus(row, 1, QStringLiteral("FAIL"), f.GetCurrentErrorMessage(), f.GetId(), true);
            endUnit(ctx, false, f.GetCurrentErrorMessage());
        } else {
            if (f.SuccessMessage == QLatin1String("GLOBAL")) {
                text = engine.ReadGlobalString(QStringLiteral("Global Options"), QStringLiteral("Success Message"),
                                               QString());
            } else {
                // The message has the form text#option: "Done#APPEND_SIGMA" shows "Done" and, on a
                // new line, the sigma diagnostics.
                text = CommandText::field(f.SuccessMessage, 1, QLatin1Char('#'));
            }
            text = EngineText::expandLineBreaks(text);
            if (CommandText::field(f.SuccessMessage, 2, QLatin1Char('#')) == QLatin1String("APPEND_SIGMA")) {
                text += QLatin1Char('\n');
                text += GetSigmaDiagnosticString(engine.records().DataModule(), f.GetId());
            }
            summary = testSummary(ctx, failures);
            // With no failures the summary is added below the success text. With failures the
            // success text is dropped, so a failed unit does not show it.
            if (!summary.isEmpty())
                text = failures == 0 ? text + QLatin1Char('\n') + summary
                                     : QStringLiteral("Programming FAILED\n") + summary;
            if (f.GetMUXCount() >= 1 && f.AutoMUX)
                f.GenerateMUXSummary(f.AutoMUX);
            // The script's own last word on the record was FAIL: the unit failed, with the
            // reason its record holds, or else the frame's.
            const bool saidFail = failures == 0 && engine.units().saidFail(ctx.channel);
            if (saidFail) {
                text = UnitLives::scriptFailText(f);
                // The text is also passed by pointer so that the reason held in the record can
                // replace it before the row is written.
                engine.records().CloseFailedUnit(ctx.channel, text, &text);
            }
            if (failures == 0 && !saidFail)
                f.SetMUXChannelStatus(row, 0, QStringLiteral("PASS"), text, f.GetId(), true);
            else
                f.SetMUXChannelStatus(row, 1, QStringLiteral("FAIL"), text, f.GetId(), true);
            // The pass update is kept for units that passed both their tests and the script's own
            // verdict; it runs before the unit is ended below.
            if (failures == 0 && !saidFail)
                engine.records().UpdateDBAtPass(ctx.channel);
            else
                engine.records().UpdateDB(ctx.channel);
            // CloseFailedUnit has already run for this case, so the unit is ended directly;
            // endUnit would close the record a second time.
            if (saidFail)
                engine.units().end(ctx.channel, UnitVerdict::Fail, UnitLives::EndedBy::Script);
            else
                endUnit(ctx, failures == 0, text);
        }
        // An earlier multiplexer channel only records its outcome; the last one disconnects.
        if (f.AutoMUX && mux && engine.failure().NotLastMUXChannel(ctx.channel))
            return true;
    }

    // The verdict stands even when the channel may not wait for a disconnect; just the disconnect
    // stage is left out.
    if (!f.CanGoWaitDisconnect)
        return true;
    if (!f.GetManualConnect()) {
        // The line succeeds here even for a failed unit or an unacknowledged request. The failure
        // is carried by the unit's row and record, not by the return value.
        sendWaitRequest(ctx, f.UseForceGoWaitDisconnect ? WireCommand::ForceGoWaitDisconnect
                                                        : WireCommand::GoWaitDisconnect);
        f.GenerateMUXSummary(f.AutoMUX);
        return true;
    }

    if (!f.FailureDescription.isEmpty()) {
        ctx.message = f.FailureDescription;
        // The description is cleared once it is handed to the message; left in place, it would
        // make the next run of this command take the failure branch again.
        f.FailureDescription.clear();
        return false;
    }
    // One failed multiplexer channel marks the whole run as a script error, so the wait-disconnect
    // state and its pass report are skipped.
    if (engine.failure().IsMUXChannel(ctx.channel) && f.AnyMUXErrors()) {
        f.SetOverrideError(oeScriptError);
    } else if (!markManualDisconnect(ctx)) {
        return false;
    }
    engine.ProcessLine(ctx.channel, QStringLiteral("ForceReset"), ctx.message, ctx.wait);
    if (!summary.isEmpty()) {
        f.labSummary.caption = text;
        f.labSummary.textColor = failures > 0 ? kRed : kGreen;
        // Failed tests end the line as a failure before showDisconnect, so this command does not
        // enable the Connect button for them.
        if (failures > 0)
            return false;
    } else {
        f.GenerateMUXSummary(f.AutoMUX);
    }
    showDisconnect(ctx);
    return true;
}

// The short form: it updates the record and disconnects, but sets no verdict, writes no row and
// does not end the unit. A hand-connected channel can still produce a pass report through
// markManualDisconnect.
bool cmdForceGoWaitDisconnect(CommandContext &ctx)
{
    PellState &f = ctx.engine.frame(ctx.channel);
    ctx.engine.WriteLine(QStringLiteral("FORCE_GO_WAIT_DISCONNECT"), ctx.channel, true, true);
    ctx.engine.records().UpdateDB(ctx.channel);
    if (!f.CanGoWaitDisconnect)
        return true;
    if (!f.GetManualConnect()) {
        sendWaitRequest(ctx, WireCommand::ForceGoWaitDisconnect);
        return true;
    }
    if (!markManualDisconnect(ctx))
        return false;
    showDisconnect(ctx);
    return true;
}

bool cmdRebootMe(CommandContext &ctx)
{
    QByteArray guard;
    guard.append(char(Protocol::ResetGuard0));
    guard.append(char(Protocol::ResetGuard1));
    quint8 error = 0;
    if (!CommandPattern::sendForAck(ctx, "REBOOT_ME", guard, QStringLiteral("Failed to Reboot programmer"), error))
        return false;
    ctx.message = QStringLiteral("Performed REBOOT command successfully.");
    return true;
}

bool cmdBroadcastControl(CommandContext &ctx)
{
    // A word other than ON, or none, switches the control off.
    const bool on = CodePage::upperWindows1252(ctx.word(2)) == QLatin1String("ON");
    QByteArray data;
    data.append(char(Protocol::ResetGuard0));
    // The second byte is the address to listen on: the broadcast address for ON, the programmer's
    // own for OFF.
    data.append(on ? Protocol::BroadcastAddress : ctx.address);
    ProgrammerLink *link = ctx.engine.Link();
    QByteArray reply;
    quint8 error = 0;
    // A missing link, a failed exchange, a reply that is not exactly two bytes and a first byte
    // other than ACK all give the same failure message.
    if (!link || !link->WaitForData(ctx.code, ctx.address, data, reply, 2, error) || reply.size() != 2
        || quint8(reply[0]) != Protocol::ACK) {
        ctx.message = QStringLiteral("Failed to change BROADCAST CONTROL");
        return false;
    }
    ctx.message = on ? QStringLiteral("Switched ON Broadcast Message Control successfully.")
                     : QStringLiteral("Switched OFF Broadcast Message Control successfully.");
    return true;
}
