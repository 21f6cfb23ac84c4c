// TfPell::timerMainTimer: the main loop's tick. It identifies programmers while auto
// programming is on, polls every enabled channel, reloads ended scripts, applies the batch
// gate, lets the engine run each channel's lines, and at its end carries out the requests
// the operator's actions left.

#include "shell/MainLoop.h"

#include "link/BrixComs.h"
#include "link/BrixInfo.h"
#include "platform/Clock.h"
#include "platform/EventWait.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "engine/BrixScript.h"
#include "platform/KWMessageDlg.h"
#include "engine/PellState.h"
#include "shell/ChannelScripts.h"
#include "shell/ProgrammerErrorLog.h"
#include "shell/Startup.h"
#include "link/ProtocolConstants.h"
#include "engine/ProgrammerOps.h"
#include "engine/RecordOps.h"
#include "jobs/IncrementalSources.h"
#include "jobs/Jobs.h"
#include "jobs/ProductionControlScript.h"
#include "jobs/ProjectList.h"
#include "platform/CodePage.h"

#include <QFileInfo>

#include <algorithm>
#include <utility>
#include <vector>

const QString MainLoop::BatchCompleteText
    = QStringLiteral("The programming batch/job is now complete.\nTo continue programming, click shutdown and then "
                     "reset the 'Batch counter'");

namespace {

constexpr int kWrenMux = 11;
constexpr int kBarcodeScannerFlag = 0x40;

bool scriptEnded(const TBrixScript &s, int channel)
{
    const QStringList &lines = s.ScriptLines[size_t(channel)];
    return lines.isEmpty() || s.CurrentLine[size_t(channel)] >= lines.size();
}

} // namespace

void MainLoop::timerMainTimer()
{
    TBrixScript &s = m_station.Script();
    // A tick that fires while an exchange is on the wire (a dialog's, the close's own, or one
    // pumping events while it waits) would interleave with it, and so would one that fires
    // while units are being ended: skip it, the next one comes soon. Not even a close runs
    // then: its requests would be refused as nested, and its units left unasked.
    if (s.Coms.Busy() || m_endingUnits)
        return;
    if (s.CloseRequested) {
        CloseApp();
        return;
    }
    // So does one that fires while the operator reads a run-control question: its units wait
    // for the answer.
    if (m_station.TimerBusy || questionOpen())
        return;
    // The tick hands the loop to events between its channels and inside its waits: what must
    // not run in the middle of it (a dialog, a box, a close, another sweep) runs after its end.
    const EventWait::Scope tick;
    m_station.TimerBusy = true;
    m_station.timerMain.stop();
    // Units begin in ticks: from the first one on, a process ended from under the station
    // closes them in their records.
    armExitGuard();

    bool closedInTick = false;
    try {
        runTick(closedInTick);
    } catch (const std::exception &e) {
        qCWarning(lcShell).noquote() << "main tick:" << e.what();
        if (onTickException)
            onTickException(e);
    } catch (...) {
        qCWarning(lcShell) << "main tick: unknown exception";
    }

    // End of the tick, whatever happened above.
    m_station.TimerBusy = false;
    if (!closedInTick && !m_closed) {
        try {
            if (m_lineLost)
                endUnitsOnLostLine();
            if (m_station.ShutdownRequested)
                DoShutdown();
            else if (m_station.ClearErrorsRequested)
                DoClearErrors();
        } catch (const std::exception &e) {
            qCWarning(lcShell).noquote() << "end of tick:" << e.what();
        }
    }
    if (!closedInTick && !m_closed)
        showLineState();
    // What this tick heard is old news to a Shutdown carried out later.
    m_polledThisTick.clear();
    if (m_station.MainTimerAllowed && !m_closed)
        m_station.timerMain.start();
    else
        m_station.timerMain.stop();
    Clock::pumpEvents();
    if (s.CloseRequested)
        CloseApp();
}

// Once a Shutdown is asked for, a programmer that did not answer its last poll is not polled
// again: the Shutdown closes its unit without asking it, and each ask would cost a time-out.
bool MainLoop::silentAtShutdown(const PellState &f) const
{
    return m_station.ShutdownRequested && !f.LastCommsOK && f.GetCommsErrorStatus() == TBrixComs::CommsTimeout;
}

void MainLoop::runTick(bool &closedInTick)
{
    TBrixScript &s = m_station.Script();
    m_silentThisTick.clear();
    m_polledThisTick.clear();
    m_answeredThisTick = false;
    // Units whose closing the database refused are closed as soon as it takes writes again.
    if (m_station.DatabaseOk)
        s.records().ClosePendingUnits();
    // Values of failed units that met the registry store's lock held elsewhere go back now.
    Jobs::of(s).sources.settlePending();
    if (s.AutoProgram && !identify(closedInTick))
        return;
    if (closedInTick)
        return;
    if (s.DoBroadcastIfPossible && s.AutoProgram)
        runBroadcast();
    else
        runChannels(closedInTick);
    panels[1].clear();
    changed();
}

bool MainLoop::identify(bool &closedInTick)
{
    TBrixScript &s = m_station.Script();
    bool identifiedAny = false;
    for (int i = 0; i < m_station.ChannelCount; ++i) {
        if (s.CloseRequested) {
            CloseApp();
            closedInTick = true;
            return false;
        }
        PellState &f = s.frame(i);
        if (!f.GetFrameEnabled() || !f.GetVersionNumber().isEmpty())
            continue;
        if (silentAtShutdown(f)) {
            m_polledThisTick.insert(i);
            m_silentThisTick.insert(i);
            continue;
        }
        if (s.Coms.Baud() != s.FastBaudRate && !s.programmer().CheckComPort(true, i, true))
            return false;
        f.LastCommsOK = s.programmer().GetSystemStatus(i, 1, false);
        m_polledThisTick.insert(i);
        heard(f, f.LastCommsOK);
        if (!f.LastCommsOK) {
            if (f.GetCommsErrorStatus() == TBrixComs::CommsTimeout)
                m_silentThisTick.insert(i);
            continue;
        }
        TProgTypes model = ptUnknown;
        const int muxCountBefore = f.GetMUXCount();
        if (s.programmer().GetFirmwareVersion(i, model) && int(model) != kWrenMux)
            f.SetMUXCount(0);
        if (f.SerialNo == 0)
            s.programmer().GetSerialNumber(i);
        // A script loaded before the programmer was known was prepared for another kind of
        // programmer (the multiplexer lines in front or not): unless it has started, the
        // next reload prepares it for this one.
        if (f.GetMUXCount() != muxCountBefore) {
            if (s.CurrentLine[size_t(i)] == 0)
                s.ScriptLines[size_t(i)].clear();
            // The next configuration load lays the frame out for this programmer, not for
            // the one the last clean close saw (the close writes it again).
            RegIniFile(QStringLiteral("Software\\Vantora\\Tools"))
                .WriteInteger(QStringLiteral("Startup"), QStringLiteral("Last MUX Count%1").arg(i), f.GetMUXCount());
        }
        if (!f.GetBroadcastDisabled()) {
            quint32 serial = 0;
            if (f.SerialNo == 0 && s.programmer().GetSerialNo(i, serial))
                f.SerialNo = int(serial);
            if (f.labVersion.hint.isEmpty() || f.labVersion.hint == ProjectList::kFetchFailed) {
                f.SetCurrentStatusCaption(QStringLiteral("Getting Project List From Programmer, please wait..."));
                f.labCurrentStatus.hint = f.GetCurrentStatusCaption();
                if (ProjectList::of(s).GetPreview(i)) {
                    f.SetCurrentStatusCaption(QStringLiteral("Got Project List From Programmer"));
                } else {
                    f.labVersion.hint.clear();
                    f.SetCurrentStatusCaption(QString());
                }
                f.labCurrentStatus.hint = f.GetCurrentStatusCaption();
            }
        }
        identifiedAny = true;
    }
    if (identifiedAny)
        m_versionsChecked = false;
    checkVersions();
    return true;
}

void MainLoop::checkVersions()
{
    // Once every enabled channel shows its version: before that there is nothing to compare.
    if (m_versionsChecked)
        return;
    TBrixScript &s = m_station.Script();
    QStringList labels;
    for (int i = 0; i < m_station.ChannelCount; ++i) {
        const PellState &f = s.frame(i);
        if (!f.GetFrameEnabled())
            continue;
        if (f.GetVersionNumber().trimmed().isEmpty())
            return;
        labels << f.GetVersionNumber();
    }
    m_versionsChecked = true;
    const QString warning = ValidateH8Version(labels);
    if (!warning.isEmpty())
        KWMessageDlg(warning, OperatorPrompts::MessageType::Error, OperatorPrompts::Ok);
}

ChannelScriptSource MainLoop::scriptSource(int channel, QString &gridCell)
{
    ChannelScriptSource source;
    source.gridScriptFile = m_station.config().channel(channel).scriptFile;
    source.shutdownRequested = &m_station.ShutdownRequested;
    source.gridCellOut = &gridCell;
    source.productionControlScript = [&s = m_station.Script()](int c, QString &file) {
        return GetScriptFleFromProductionControlFile(s, c, file);
    };
    return source;
}

void MainLoop::keepGridCell(int channel, const QString &gridCell)
{
    // The script a production control file named becomes the channel's script file, as if
    // chosen in the channel grid.
    if (!gridCell.isEmpty())
        m_station.config().setValue(QStringLiteral("Pell Module %1").arg(channel), QStringLiteral("Script File"),
                                    gridCell);
}

void MainLoop::reloadScript(int channel)
{
    TBrixScript &s = m_station.Script();
    PellState &f = s.frame(channel);
    QString gridCell;
    const ChannelScriptSource source = scriptSource(channel, gridCell);
    QString msg;
    const bool loaded = GetScripts(s, channel, source, msg);
    keepGridCell(channel, gridCell);
    if (loaded) {
        f.SetOverrideError(oeNone);
        m_scriptErrors[size_t(channel)].clear();
    } else {
        scriptNotLoaded(channel, msg);
    }
}

void MainLoop::scriptNotLoaded(int channel, const QString &message)
{
    PellState &f = m_station.Script().frame(channel);
    f.SetOverrideError(oeScriptError);
    f.SetCurrentErrorMessage(message);
    // The channel's row says it too: the one-channel view shows no error text of its own, and
    // nothing else would replace the programmer's last status there.
    const int row = f.GetMUXCount() > 0 ? std::max(f.GetCurrentMUXChannel(), 0) : 0;
    f.SetMUXChannelStatus(row, 1, QStringLiteral("FAIL"), message, f.GetId(), true);
    // Every tick tries the file again: the log takes each new reason once.
    QString &logged = m_scriptErrors[size_t(channel)];
    if (logged != message) {
        logged = message;
        qCWarning(lcShell).noquote() << "channel" << channel << "script not loaded:" << message;
    }
}

bool MainLoop::batchGate(int channel)
{
    TBrixScript &s = m_station.Script();
    PellState &f = s.frame(channel);
    if (!m_station.BatchCounting || s.CurrentLine[size_t(channel)] != 0)
        return true;
    const int mux = f.GetMUXCount() > 0 ? f.GetCurrentMUXChannel() : 0;
    if (!m_station.BatchOpen) {
        f.ClearMUXStatus();
        f.SetConnectionState(csNone);
        f.SetCurrentErrorMessage(BatchCompleteText);
        f.SetMUXChannelStatus(mux, 1, QStringLiteral("FAIL"), BatchCompleteText, f.GetId(), true);
        f.SetOverrideError(oeScriptError);
        f.SetDisplayNotes(BatchCompleteText);
        return false;
    }
    if (f.GetCurrentErrorMessage() == BatchCompleteText) {
        f.ClearMUXStatus();
        // The frame keeps its message while an error overrides it: lift the override first.
        f.SetOverrideError(oeNone);
        f.SetCurrentErrorMessage(QString());
        f.SetMUXChannelStatus(mux, -1, QStringLiteral("IN PROGRESS"), f.GetCurrentStatusCaption(), f.GetId(), true);
        f.SetConnectionState(csNone);
        f.SetDisplayNotes(QString());
        f.labNotes.backgroundColor = Qt::white;
        f.labNotes2.backgroundColor = Qt::white;
    }
    return true;
}

void MainLoop::handleProgrammerError(int channel)
{
    TBrixScript &s = m_station.Script();
    PellState &f = s.frame(channel);
    if (f.GetSystemErrorStatus() == 0 || f.GetProgramState() != psPhoneError)
        return;
    // One record per failed run: the flag is set again by the next run.
    if (f.StartedProgramming) {
        f.StartedProgramming = false;
        if (m_station.LoggingOn)
            ProgrammerErrorLog::LogToFile(s, channel, m_station.LogPath, m_station.RetryCount, m_log.now(),
                                          m_log.operations);
    }
    if (!(f.GetSystemFlags() & kBarcodeScannerFlag)
        && m_station.config().flag(QStringLiteral("General"), QStringLiteral("Clear Prog Errors"))) {
        quint8 error = 0;
        s.Coms.WaitForAck(WireCommand::ResetErrors, f.GetAddressChar().toLatin1(), nullptr, 0, error);
    }
}

void MainLoop::runChannels(bool &closedInTick)
{
    TBrixScript &s = m_station.Script();
    // Channels that stopped in the last tick for a late answer go on first: the pause
    // between the ticks has let the wait pass.
    if (!goOnDeferred(closedInTick))
        return;
    for (int k = 0; k < m_station.ChannelCount; ++k) {
        Clock::pumpEvents();
        panels[1] = QStringLiteral("Current Channel - ") + QString::number(k);
        changed();
        if (s.CloseRequested) {
            CloseApp();
            closedInTick = true;
            return;
        }
        Clock::pumpEvents();
        PellState &f = s.frame(k);
        if (!f.GetFrameEnabled())
            continue;

        const QString line = CodePage::upperWindows1252(s.GetLine(k, s.CurrentLine[size_t(k)]));
        f.SetUpdating(true);
        bool answer = false;
        try {
            // A programmer that did not answer this tick's identification would cost another
            // time-out to say the same.
            if (!m_silentThisTick.contains(k) && !silentAtShutdown(f)) {
                answer = s.programmer().GetSystemStatus(k, 1, false);
                heard(f, answer);
            }
            m_polledThisTick.insert(k);
        } catch (...) {
            f.SetUpdating(false);
            throw;
        }
        f.SetUpdating(false);
        if (!line.startsWith(QLatin1String("WAIT NEWRECORD")) && !answer && s.IgnoreComPortError
            && f.GetCommsErrorStatus() != TBrixComs::CommsTimeout)
            answer = true;
        f.LastCommsOK = answer;

        if (!answer || s.DoBroadcastIfPossible) {
            // A channel whose programmer never answered has not loaded its script yet: the
            // file it will load is the one configured for it.
            QString name = f.GetScriptName();
            if (name.isEmpty())
                name = m_station.config().channel(k).scriptFile;
            const QString path = Paths::findFile(s.ScriptPath, name);
            if (name.isEmpty())
                f.SetCurrentErrorMessage(QStringLiteral("No Script File Selected"));
            else if (!QFileInfo(path).isFile())
                f.SetCurrentErrorMessage(QStringLiteral("Failed to Find Script File ") + path);
            continue;
        }

        if (s.CloseRequested) {
            CloseApp();
            closedInTick = true;
            return;
        }
        // The operator has said Yes to Shutdown, carried out at the end of this tick: units
        // under way go on until then, but none starts only to be stopped at once.
        if (m_station.ShutdownRequested && (scriptEnded(s, k) || s.CurrentLine[size_t(k)] == 0)) {
            handleProgrammerError(k);
            continue;
        }
        if (scriptEnded(s, k)) {
            s.CurrentLine[size_t(k)] = 0;
            f.SetDisplayParameter(QString());
            f.SetId(-1);
            f.SkipBlankPageWrite = false;
            reloadScript(k);
        }
        const bool gateOpen = batchGate(k);
        if (s.AutoProgram && gateOpen && runScript(k, m_station.ChannelCount > 1)) {
            m_deferred.push_back(k);
            continue;
        }
        handleProgrammerError(k);
    }
    // A tick that ends the run leaves no unit half done for a wait; a channel whose wait
    // passed while the others were served goes on now rather than after the pause.
    goOnDeferred(closedInTick, !m_station.ShutdownRequested && m_station.MainTimerAllowed);
}

bool MainLoop::goOnDeferred(bool &closedInTick, bool onlyThoseReady)
{
    TBrixScript &s = m_station.Script();
    std::vector<int> waiting;
    for (int k : std::exchange(m_deferred, {})) {
        if (onlyThoseReady && s.Coms.lateReplyWaitMs(s.frame(k).GetAddressChar().toLatin1()) > 0) {
            waiting.push_back(k);
            continue;
        }
        if (s.CloseRequested) {
            CloseApp();
            closedInTick = true;
            return false;
        }
        Clock::pumpEvents();
        panels[1] = QStringLiteral("Current Channel - ") + QString::number(k);
        changed();
        if (s.AutoProgram && s.frame(k).GetFrameEnabled())
            runScript(k, false);
        handleProgrammerError(k);
    }
    m_deferred = std::move(waiting);
    return true;
}

bool MainLoop::runScript(int channel, bool serveOthersFirst)
{
    TBrixScript &s = m_station.Script();
    s.ServeOthersFirst = serveOthersFirst;
    s.DeferredForLateReply = false;
    try {
        s.ProcessScriptFile(channel);
    } catch (const std::exception &e) {
        qCWarning(lcShell).noquote() << "channel" << channel << "script:" << e.what();
    } catch (...) {
        qCWarning(lcShell) << "channel" << channel << "script: unknown exception";
    }
    s.ServeOthersFirst = false;
    return s.DeferredForLateReply;
}

void MainLoop::runBroadcast()
{
    TBrixScript &s = m_station.Script();
    Clock::pumpEvents();
    // The batch gate holds the broadcast run too: no new cycle once the batch is complete.
    if (m_station.BatchCounting && s.CurrentLine[0] == 0 && !s.ScriptLines[0].isEmpty()) {
        bool open = true;
        for (int j = 0; j < m_station.ChannelCount; ++j)
            if (s.frame(j).GetFrameEnabled())
                open = batchGate(j) && open;
        if (!open)
            return;
    }
    if (m_station.ShutdownRequested && (scriptEnded(s, 0) || s.CurrentLine[0] == 0))
        return; // no cycle starts only to be stopped at the end of the tick
    s.ProcessBroadcastScriptFile();

    if (!scriptEnded(s, 0) || m_station.ShutdownRequested)
        return;
    PellState &f0 = s.frame(0);
    s.CurrentLine[0] = 0;
    f0.SetDisplayParameter(QString());
    f0.SetId(-1);
    QString gridCell;
    const ChannelScriptSource source = scriptSource(0, gridCell);
    QString msg;
    const bool loaded = GetScripts(s, 0, source, msg);
    keepGridCell(0, gridCell);
    if (loaded) {
        m_scriptErrors[0].clear();
        for (int j = 0; j < m_station.ChannelCount; ++j) {
            PellState &f = s.frame(j);
            f.SetScriptTimeLabel(QString());
            f.SetOverrideError(oeNone);
            f.SetDisplayParameter(QString());
            f.SetId(-1);
            f.SkipBlankPageWrite = false;
            s.CurrentLine[size_t(j)] = 0;
            if (j != 0)
                s.ScriptLines[size_t(j)] = s.ScriptLines[0];
        }
    } else {
        scriptNotLoaded(0, msg);
    }
}

void MainLoop::changed()
{
    dropStaleAbortNotice();
    if (onDisplayChanged)
        onDisplayChanged();
}
