// TBrixScript: the per-tick runner of one channel's script, the new-cycle reset, the
// failure texts, and the insertion of another script file.

#include "engine/BrixScript.h"

#include "link/ConnectionTypes.h"
#include "engine/FailurePath.h"
#include "engine/RecordOps.h"
#include "engine/UnitLife.h"
#include "platform/Clock.h"
#include "platform/FileWrite.h"
#include "platform/Paths.h"
#include "engine/EngineText.h"
#include "engine/ScriptFile.h"
#include "platform/CodePage.h"

#include <QFileInfo>

namespace {

// ProcessScriptFile also searches the error text for these two beginnings to place the handler's
// note, so texts and search must stay the same.
const QString kErrorExecuting = QStringLiteral("Error executing Command ");
const QString kSystemError = QStringLiteral("System Error ");

} // namespace

// Prefers the system error when it is above zero, as in "System Error 12"; otherwise it names the
// last command by number and ends with a line break.
QString TBrixScript::failText(int channel) const
{
    const PellState &f = frame(channel);
    if (f.GetSystemErrorStatus() > 0)
        return kSystemError + QString::number(f.GetSystemErrorStatus());
    return kErrorExecuting + QString::number(f.CurrentCommand) + QLatin1Char('\n');
}

// Puts the channel's frame back to its starting values so that nothing of the last unit reaches
// the next. The runner calls it when the current line is 0. Broadcast mode also resets the
// broadcast lock, the connection state and the override error.
void TBrixScript::newCycle(int channel, CycleMode mode)
{
    PellState &f = frame(channel);
    TriggerScriptMessage(channel, QStringLiteral("Restart Script"));
    // -1 means that no address is waiting to be restored; setting it back makes the restore happen
    // once.
    if (f.RevertAddressNode != -1) {
        f.SetAddressNode(f.RevertAddressNode);
        f.RevertAddressNode = -1;
    }
    f.StartTime = QDateTime::currentDateTime();
    if (mode == CycleMode::Broadcast) {
        f.SetBroadcastDisabled(false);
        f.SetConnectionState(csNone);
        f.SetOverrideError(oeNone);
    }

    f.DiagnosticInfo.clear();
    f.ProgRetry = f.FlashRetry = f.EepromRetry = -1;
    f.BeenInNMBMode = false;
    f.LogStage = 0;
    // While this is set, FailDisconnect returns at once, so a new unit could not go through the
    // failure path.
    f.FailDisconnected = false;
    f.TargetSenseOn = f.TargetSenseOff = 0.0f;
    f.ConfigOverride.clear();

    f.SetInsertScriptName(QString());
    f.SetShowDisplayNotes(false);
    f.SetDisplayNotes(QString());
    f.FlashStartAddress = 0;
    f.SignatureMask = 0;
    f.SetCurrentMUXChannel(-1);
    f.SetUnitsStopped(false);
    f.ClearMUXStatus();
    f.SwapEepromBytes = f.SwapFlashBytes = false;
    f.SetDisplayParameter(QString());
    // The last unit's barcode must not end this unit's barcode wait.
    f.BarcodeOK = false;
    f.SetScriptTimeLabel(QStringLiteral("00:00"));
    f.UseForceGoWaitDisconnect = false;

    f.SetAutoProgramProject(QString());
    for (QString *text : {&f.FailureDescription, &f.OnErrorScript, &f.OnErrorNote, &f.OnErrorHandlerErrorNote})
        text->clear();
    f.SetProjectDescriptions(QString());
    // Both sections start closed with each unit: a test section left open by a unit that
    // failed inside it would otherwise record the next unit's ENDTESTSECTION under its name.
    f.StartRetrySection = f.StartTestSection = -1;
    for (QString *text : {&f.BaseProject, &f.BaseCollection, &f.SuccessMessage, &f.AdditionalInformation})
        text->clear();

    f.AutoMUX = DefaultAutoMUX;
    f.ClearTestResults();
    f.ClearFieldOnError.clear();
    f.ClearPrivateKey = false;
    f.OnErrorPrintOptions.clear();

    // The callback keeps a pointer to this engine, so it must not be called after the engine is
    // gone.
    f.OnPrint = [this](TPell *, int printChannel, int) { OnPrintLabel(printChannel); };

    f.CheckDatabaseErrors.clear();
    f.SkipBlankPageWrite = false;

    // A manual disconnect left over from a failed cycle must not hold the next unit.
    if (f.ConnectionType == ctManualDisconnectOnError)
        f.SetManualConnect(false);
    // Set only after the test above. The other way round the test would hold in each cycle and a
    // manual connect would be dropped whatever type the last unit used.
    f.ConnectionType = ctManualDisconnectOnError;

    failure().ResetConnect(channel);
    // The cycle runs on a unit (a wait for its connection or its record says otherwise).
    units().cycleStarted(channel);

    // The broadcast runner writes this once for all channels.
    if (mode == CycleMode::PerChannel && LogDebug)
        LogDebugInfo(QStringLiteral("\n") + QString(51, QLatin1Char('-')) + QStringLiteral("\nNew script cycle\n")
                     + QDateTime::currentDateTime().toString(Qt::TextDate));
}

// Runs the channel's script from the current line until a line waits, the lines run out or a tail
// rule hands control back. lines and current refer to the engine's own state, so a command that
// inserts lines or loads a handler changes what the loop reads next.
void TBrixScript::ProcessScriptFile(int channel)
{
    PellState &f = frame(channel);
    QStringList &lines = ScriptLines[channel];
    int &current = CurrentLine[channel];

    // The request is used up here; the emptied script gives later calls nothing to run until new
    // lines are loaded.
    if (f.ClearScript) {
        f.ClearScript = false;
        lines.clear();
        return;
    }

    QString message;
    bool wait = false;
    DeferredForLateReply = false;

    while (lines.size() > current && !wait) {
        Clock::pumpEvents();
        // Returns before the line is touched, so the next call takes up the same line.
        // DeferredForLateReply tells the caller why this one stopped.
        if (ServeOthersFirst && Coms.lateReplyWaitMs(f.GetAddressChar().toLatin1()) > 0) {
            DeferredForLateReply = true;
            return;
        }
        if (current == 0)
            newCycle(channel);
        // Kept as a copy because the command may replace the script lines, while the log and the
        // error text below still need the line that ran.
        CurrentLineText[channel] = lines.at(current);
        TriggerScriptEvent(channel);

        // Compared after a failure: a changed count means that a write was cut short while this
        // line ran.
        const int cutsBefore = FileWrite::cutShortByEnd();
        if (ProcessLine(channel, CurrentLineText[channel], message, wait)) {
            if (LogDebug)
                LogDebugInfo(QStringLiteral("PASS -     ") + CurrentLineText[channel]);
            // A waiting line stays current and is run again by the next call.
            if (!wait)
                ++current;
            Clock::pumpEvents();
            UpdateTimer(channel);
        } else {
            // A write of the line that the signal to end cut short (a save or a label to a
            // pipe): the unit stops with the station, as the close's abort stops it.
            if (FileWrite::cutShortByEnd() != cutsBefore && !f.FailDisconnected) {
                if (LogDebug)
                    LogDebugInfo(QStringLiteral("CUT SHORT -     ") + CurrentLineText[channel] + QStringLiteral(" - ")
                                 + message);
                failure().AbortChannel(channel, f.LastCommsOK);
                return;
            }
            // When the section handling ends the call, none of the steps below happen: no failure
            // event, no error text, no disconnect.
            if (failure().SectionFailureEndsCall(channel, message, failText(channel)))
                return;
            f.SetAutoProgramProject(QString());
            int failedOrSkipped = 0;
            // A summary of test results takes the place of the general failure text. With failed
            // or skipped tests the line's own message also gives way to "Programming FAILED".
            const QString summary = records().GetTestResultsSummary(f.GetId(), failedOrSkipped);
            QString fail;
            if (!summary.isEmpty()) {
                fail = summary;
                if (failedOrSkipped > 0)
                    message = QStringLiteral("Programming FAILED");
            } else {
                fail = failText(channel);
            }
            TriggerScriptFailEvent(channel);
            f.SetOverrideError(oeScriptError);
            if (LogDebug) {
                LogDebugInfo(QStringLiteral("FAIL -     ") + CurrentLineText[channel]);
                LogDebugInfo(QStringLiteral("FAIL -       Error Message: - ") + message);
            }

            if (!f.FailDisconnected) {
                // Adds the general text only if the message lacks it: "No reply" with status 12
                // becomes "No reply", a line break and "System Error 12". The script line is added
                // only in that case too.
                if (!message.contains(fail)) {
                    message += QLatin1Char('\n') + fail;
                    if (AppendScriptLineError) {
                        QString lineText = CurrentLineText[channel];
                        // A wait for a state says little about what led to it, so the line before
                        // it is shown as well. The test on current keeps the index from falling
                        // below 0.
                        if (CodePage::upperWindows1252(lineText).contains(QLatin1String("WAIT STATE=")) && current > 0)
                            lineText = GetLine(channel, current - 1) + QLatin1Char('\n') + lineText;
                        message += QStringLiteral("\nFailed at script line:") + QString::number(current + 1)
                                   + QLatin1Char('\n') + lineText + GetExeVersionNumber();
                    }
                }
                f.SetCurrentErrorMessage(message);
                // current is not advanced here. AddDefaultErrorHandler and NotLastMUXChannel set
                // the line of the script they load, and a step on top would skip its first
                // command.
                failure().FailDisconnect(channel, false);
            } else {
                if (!f.OnErrorHandlerErrorNote.isEmpty()) {
                    f.SetDisplayNotes(f.OnErrorHandlerErrorNote);
                    f.OnErrorNote = f.OnErrorHandlerErrorNote;
                }
                // An empty message counts as not contained, so it still adds a line break.
                QString errorText = f.GetCurrentErrorMessage();
                if (message.isEmpty() || !errorText.contains(message))
                    errorText += QLatin1Char('\n') + message;
                const QString note = EngineText::expandLineBreaks(f.OnErrorHandlerErrorNote);
                const bool addNote = !note.isEmpty() && !errorText.contains(note);
                if (addNote) {
                    // The note goes in front of the technical part: in "No reply", a line break
                    // and "System Error 12" that part is found at position 9. If neither beginning
                    // is found, the note is added on a line of its own.
                    int at = errorText.indexOf(kErrorExecuting);
                    if (at < 0)
                        at = errorText.indexOf(kSystemError);
                    if (at < 0)
                        errorText += QLatin1Char('\n') + note;
                    else
                        errorText.insert(at, note);
                }
                f.SetCurrentErrorMessage(errorText);
                if (addNote) {
                    f.SetMUXChannelStatus(0, 1, QStringLiteral("FAIL"), errorText, f.GetId(), true);
                    records().UpdateErrorMessage(channel);
                }
                // A failing handler line is passed over, not retried, so the handler still reaches
                // its end.
                ++current;
                Clock::pumpEvents();
            }
            // A wait set by a failing line would end the loop before the next line gets its turn.
            wait = false;
        }

        // The script ran out of lines: its unit ends with what its row shows.
        if (current >= lines.size())
            units().endByScript(channel);

        // Tail rules.
        if (CloseRequested)
            return;
        // AutoProgram runs line after line within one call. Otherwise a call ends after a command,
        // unless the next line is a remark or shorter than four characters.
        if (AutoProgram)
            continue;
        // The last line is not tested: with ten lines, index 8 is checked here, while index 9 runs
        // in the same call unless a wait is set.
        if (current < lines.size() - 1) {
            const QString next = lines.at(current);
            if (next.size() < 4 || next.startsWith(QLatin1Char(';')))
                continue;
            return;
        }
    }
}

// Runs the default print options as a script line. Its result, message and wait are dropped, so a
// failed print does not fail the unit here.
void TBrixScript::OnPrintLabel(int channel)
{
    const QString printLine = frame(channel).GetDefaultPrintOptions();
    if (printLine.isEmpty())
        return;
    QString message;
    bool wait = false;
    ProcessLine(channel, printLine, message, wait);
}

bool TBrixScript::InsertScript(int channel, const QString &name, QString &message)
{
    QString base = name;
    // Lets QFileInfo split a path written with backslashes on other platforms too:
    // "Common\Reset.txt" leads to "Common/Reset.VSF". Only the last extension is replaced.
    base.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QFileInfo info(base);
    const QString fileName = (info.path() == QLatin1String(".") ? QString() : info.path() + QLatin1Char('/'))
                             + info.completeBaseName() + QStringLiteral(".VSF");
    const QString path = Paths::findFile(ScriptPath, fileName);
    if (!QFileInfo::exists(path)) {
        message = QStringLiteral("File not found - ") + path + QLatin1Char('.');
        return false;
    }
    QStringList inserted;
    QString checkMessage;
    if (!ScriptFile::readScript(path, inserted, checkMessage)) {
        // An unreadable script empties the running one as well, whereas a missing file leaves it
        // as it was.
        ScriptLines[channel].clear();
        message = QStringLiteral("Invalid Script - ") + path + QLatin1Char('.');
        return false;
    }
    const PellState &f = frame(channel);
    // The inserted lines may set their own name and title, so the present ones are put back by two
    // lines at the end.
    if (!f.GetTitle().isEmpty()) {
        inserted << QStringLiteral("SetInsertScriptName #") + f.GetInsertScriptName()
                 << QStringLiteral("ScriptTitle ") + f.GetTitle();
    }
    QStringList &lines = ScriptLines[channel];
    int at = CurrentLine[channel] + 1;
    for (const QString &l : inserted)
        lines.insert(qMin(at++, int(lines.size())), l);
    return true;
}
