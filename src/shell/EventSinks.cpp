// The handlers of the engine's and link's events and the one line sink they feed.

#include "shell/EventSinks.h"

#include "link/BrixComs.h"
#include "engine/BrixScript.h"
#include "engine/UnitLife.h"
#include "engine/PellState.h"
#include "platform/CodePage.h"
#include "platform/EventWait.h"
#include "shell/MainLoop.h"
#include "shell/Startup.h"

#include <QDir>
#include <QFile>

namespace {

// Longest log file name the sink writes to.
constexpr int kMaxLogName = 1023;

} // namespace

QByteArray CommandsLog::formatLine(const QDateTime &when, const QString &text)
{
    return "**" + CodePage::encodeWindows1252(traceTimeStamp(when)) + " - " + CodePage::encodeWindows1252(text) + "\r\n";
}

QString CommandsLog::historyPath(const QString &scriptPath, const QDate &day, int recordId)
{
    QString folder = QDir::fromNativeSeparators(scriptPath);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + QStringLiteral("debug/CommandHistory_") + day.toString(QStringLiteral("MMddyy"))
           + QLatin1Char('_') + QString::number(recordId) + QStringLiteral(".TXT");
}

QString CommandsLog::logPath(const QString &pattern, const QDate &day)
{
    QString path = pattern;
    const int at = int(path.indexOf(QStringLiteral("%s")));
    if (at >= 0)
        path.replace(at, 2, day.toString(QStringLiteral("yyyy_MM_dd")));
    return path;
}

void MainLoop::bindEvents()
{
    TBrixScript &s = m_station.Script();
    s.OnScriptProcess = [this](int ch) { OnScriptProcess(ch); };
    s.OnScriptPass = [this](int ch) { OnScriptPassEvent(ch); };
    s.OnScriptFail = [this](int ch) { OnScriptFailEvent(ch); };
    s.units().OnCount = [this](int ch, bool passed) { OnUnitCounted(ch, passed); };
    s.OnScriptMessage = [this](int ch, const QString &m) { OnScriptMessage(ch, m); };
    if (s.DoBroadcastIfPossible)
        s.OnChannelScan = [this](int ch) { OnChannelScan(ch); };
    else
        s.OnChannelScan = nullptr;
    s.Coms.OnCommsError = [this](TBrixComs *) { OnCommsError(); };
    s.OnRunFerrier = [this](const QString &collection) { OnRunFerrier(collection); };
    s.OnShutdownNetwork = [this] { m_station.ShutdownRequested = true; };
    s.ProgramStopWanted = [this] { return m_station.ShutdownRequested || m_station.ClearErrorsRequested; };
    m_connect.setPanelVisible(s.DoBroadcastIfPossible);
    for (PellState *f : s.ChannelFrames) {
        if (!f)
            continue;
        f->OnConnectStateChange = [this](TPell *, int channel) {
            if (m_connect.PellConnectStateChnage(channel))
                changed();
        };
        // A double click on a row opens a file chooser: never in the middle of a wait.
        f->OnNVRParameterFileClick = [this](TPell *, int channel) {
            EventWait::outside(&timerFlash, QStringLiteral("NVR file row %1").arg(channel),
                               [this, channel] { PellNVRParameterFileClick(channel); });
        };
        f->OnProductionControlFileClick = [this](TPell *, int channel) {
            EventWait::outside(&timerFlash, QStringLiteral("production control file row %1").arg(channel),
                               [this, channel] { PellProductionControlFileClick(channel); });
        };
    }
}

void MainLoop::unbindEvents()
{
    TBrixScript &s = m_station.Script();
    s.OnScriptProcess = nullptr;
    s.OnScriptPass = nullptr;
    s.OnScriptFail = nullptr;
    s.units().OnCount = nullptr;
    s.OnScriptMessage = nullptr;
    s.OnChannelScan = nullptr;
    s.Coms.OnCommsError = nullptr;
    s.OnRunFerrier = nullptr;
    s.OnShutdownNetwork = nullptr;
    s.ProgramStopWanted = nullptr;
    for (PellState *f : s.ChannelFrames) {
        if (!f)
            continue;
        f->OnConnectStateChange = nullptr;
        f->OnNVRParameterFileClick = nullptr;
        f->OnProductionControlFileClick = nullptr;
    }
}

namespace {

// The channel's current line; unguarded reads that fail give "[Out of range]".
QString currentLine(const TBrixScript &s, int channel, bool guarded)
{
    const QStringList &lines = s.ScriptLines[size_t(channel)];
    const int at = s.CurrentLine[size_t(channel)];
    if (at >= 0 && at < lines.size())
        return lines.at(at);
    return guarded ? QString() : QStringLiteral("[Out of range]");
}

} // namespace

void MainLoop::OnScriptProcess(int channel)
{
    UpdateDebugMessage(channel, [&] {
        return QStringLiteral("(%1) Script PROGRESS -").arg(channel) + currentLine(m_station.Script(), channel, true);
    });
}

void MainLoop::OnScriptPassEvent(int channel)
{
    UpdateDebugMessage(channel, [&] {
        return QStringLiteral("(%1) Script PASS -").arg(channel) + currentLine(m_station.Script(), channel, false);
    });
}

void MainLoop::OnScriptFailEvent(int channel)
{
    try {
        UpdateDebugMessage(channel, [&] {
            return QStringLiteral("(%1) Script FAIL -").arg(channel) + currentLine(m_station.Script(), channel, false);
        });
    } catch (...) {
    }
}

void MainLoop::OnUnitCounted(int, bool passed)
{
    // Once per unit, as it ends (UnitLives): a unit whose script said PASS and that failed
    // afterwards counts as failed only.
    if (!m_station.BatchCounting)
        return;
    if (passed)
        SetBatchPassed(m_station.BatchPassed + 1);
    else
        SetBatchFailed(m_station.BatchFailed + 1);
}

void MainLoop::OnScriptMessage(int channel, const QString &message)
{
    UpdateDebugMessage(channel, [&] { return QString::number(channel) + QLatin1Char(':') + message; });
}

void MainLoop::OnChannelScan(int channel)
{
    panels[1] = channel == -1 ? QStringLiteral("Current Channel - B")
                              : QStringLiteral("Current Channel - ") + QString::number(channel);
    changed();
}

void MainLoop::OnCommsError()
{
    panels[4] = QStringLiteral("Comms Errors - ") + QString::number(m_station.Coms().ErrorCount());
    changed();
}

const QString MainLoop::LoopStoppedText = QStringLiteral("Main loop stopped: programmer line lost");
const QString MainLoop::LineWaitText = QStringLiteral("Auto programming waits for the programmer line");

void MainLoop::ShowPortError(const QString &error)
{
    panels[0] = QStringLiteral("Unable to use COM") + QString::number(m_station.ComPort)
                + QStringLiteral(".  Please change to another serial port.");
    if (!error.isEmpty())
        panels[0] += QLatin1Char('\n') + error;
    m_portErrorShown = panels[0];
}

void MainLoop::ClearPortError()
{
    // A notice that still holds (names still shared) shows again.
    if (!m_portErrorShown.isEmpty() && panels[0] == m_portErrorShown)
        panels[0] = m_stationNoticeShown;
    m_portErrorShown.clear();
}

void MainLoop::DisplayHint(const QString &hint)
{
    if (!hint.isEmpty()) {
        panels[0] = hint;
        return;
    }
    // The hint has gone: what still stands comes back, the port's error before a notice
    // (nothing runs until the port answers). With nothing standing the last hint stays.
    const QString standing = m_portErrorShown.isEmpty() ? m_stationNoticeShown : m_portErrorShown;
    if (!standing.isEmpty())
        panels[0] = standing;
}

void MainLoop::HandlerComPortError()
{
    qCWarning(lcShell) << "the programmer port cannot be used";
    m_lineLost = true;
    m_lineDown = true;
    // Auto programming stays on while nothing runs: the status bar says so, and why.
    ShowPortError(m_station.Coms().CommPortErrorMessage());
    panels[3] = LoopStoppedText;
    m_station.StatusText = LoopStoppedText;
    m_station.timerMain.stop();
    m_station.MainTimerAllowed = false;
    // Inside a tick a channel may be in the middle of a line: the tick's end fails the units
    // (and only then offers the setup). Units being ended already (Shutdown, the close) end
    // as those end them.
    if (!m_station.TimerBusy && !m_endingUnits)
        endUnitsOnLostLine();
    changed();
}

// A unit is under way (it can be aborted) and has its record: its history is kept.
bool MainLoop::unitHistoryKept(int channel) const
{
    const TBrixScript &s = m_station.Script();
    return channel >= 0 && channel < TBrixScript::MaxChannels && s.ChannelFrames[size_t(channel)]
           && s.frame(channel).GetId() > 0 && s.frame(channel).GetConnectionState() == csAbort;
}

void MainLoop::UpdateDebugMessage(int channel, const std::function<QString()> &makeText)
{
    if (ShowDebugOnStatusBar || !m_station.CommandsLogFile.isEmpty() || unitHistoryKept(channel))
        UpdateDebugMessage(makeText(), channel);
}

void MainLoop::UpdateDebugMessage(const QString &text, int channel)
{
    if (ShowDebugOnStatusBar) {
        panels[0] = text;
        changed();
    }
    TBrixScript &s = m_station.Script();
    const bool history = unitHistoryKept(channel);
    // Most messages go to no file: the time and the line are made only for one that does.
    if (!history && m_station.CommandsLogFile.isEmpty())
        return;
    const QDateTime now = m_log.now();
    const QByteArray line = CommandsLog::formatLine(now, text);
    // A unit is under way (it can be aborted) and has its record: its history.
    if (history)
        m_log.history.append(CommandsLog::historyPath(s.ScriptPath, now.date(), s.frame(channel).GetId()), line);
    if (!m_station.CommandsLogFile.isEmpty()) {
        const QString log = CommandsLog::logPath(m_station.CommandsLogFile, now.date());
        if (log.size() <= kMaxLogName)
            m_log.commands.append(log, line);
    }
}
