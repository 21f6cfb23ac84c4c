// Run control: Start Auto, Shutdown, Clear Errors, Abort, the close and the batch save.
// Shutdown, Clear Errors and (while the main timer runs) the close only leave a request
// that the end of a tick carries out, so that they never cut into a tick's link exchange.

#include "shell/MainLoop.h"

#include "link/BrixComs.h"
#include "link/ProtocolConstants.h"
#include "platform/Clock.h"
#include "platform/EventWait.h"
#include "platform/Registry.h"
#include "engine/BrixScript.h"
#include "engine/RecordOps.h"
#include "engine/FailurePath.h"
#include "engine/UnitLife.h"
#include "platform/KWMessageDlg.h"
#include "dialogs/SetupState.h"
#include "engine/PellChange.h"
#include "engine/PellState.h"
#include "engine/PellCodeTexts.h"
#include "shell/Startup.h"
#include "engine/ProgrammerOps.h"

#include <QCoreApplication>
#include <QCursor>
#include <QThread>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <utility>

namespace {

const QString kStopped = QStringLiteral("Auto Programming Stopped!");
const QString kRunning = QStringLiteral("Now Auto-programming...");
// After the save's failure at Exit: the counters the operator would need to enter again.
const QString NotKeptText =
    QStringLiteral("\n\nNot kept for the next start:\nBatch Id:\t%1\nBatch Size:\t%2\nPassed:\t%3\nFailed:\t%4");
// How soon a close that waits for an exchange to end looks again.
constexpr int BusyRetryMs = 10;

// The hourglass for the length of a scope, where there is a cursor to change.
struct BusyCursor
{
    bool set = false;
    BusyCursor()
    {
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
            set = true;
        }
    }
    ~BusyCursor()
    {
        if (set)
            QGuiApplication::restoreOverrideCursor();
    }
};

// Set for the length of a scope.
struct FlagScope
{
    bool &flag;
    explicit FlagScope(bool &f) : flag(f) { flag = true; }
    ~FlagScope() { flag = false; }
};

} // namespace

// What an action chosen inside a wait waits for: inside the main tick, the pass over the
// channels it makes (an operator reads "step" as a unit's programming); elsewhere (the
// start-up, a tool's run) the step under way.
static QString takenText(const QString &what, bool inPass)
{
    return what
           + (inPass ? QStringLiteral(" taken: it runs when the current pass over the channels has ended")
                     : QStringLiteral(" taken: it runs when the step under way has ended"));
}

static bool showsTaken(const QString &panel, const QString &what)
{
    return panel == takenText(what, true) || panel == takenText(what, false);
}

void MainLoop::showTaken(const QString &what)
{
    panels[0] = takenText(what, m_station.TimerBusy);
    changed();
}

void MainLoop::showNotRun(const QString &what)
{
    if (showsTaken(panels[0], what))
        panels[0] = what + QStringLiteral(" not run: it is not allowed any more");
    changed();
}

QString MainLoop::whatStands() const
{
    return m_portErrorShown.isEmpty() ? m_stationNoticeShown : m_portErrorShown;
}

void MainLoop::takenDone(const QString &what)
{
    if (showsTaken(panels[0], what)) {
        // What still stands comes back, the port's error before a notice.
        panels[0] = whatStands();
        changed();
    }
}

void MainLoop::carryOutAfterWait(const QString &what, std::function<void()> run)
{
    showTaken(what);
    EventWait::outside(&timerFlash, what, [this, what, run = std::move(run)] {
        if (m_closed)
            return;
        takenDone(what);
        run();
    });
}

int MainLoop::ask(const QString &text, OperatorPrompts::MessageType type, OperatorPrompts::Buttons buttons)
{
    // While the operator reads the station's own question the main loop stands still: no
    // unit starts and no prompt opens on top of it to take the key meant for the question.
    ++m_questionsOpen;
    const auto answered = qScopeGuard([this] { --m_questionsOpen; });
    return KWMessageDlg(text, type, buttons);
}

int MainLoop::confirm(const QString &text)
{
    return ask(text, OperatorPrompts::MessageType::Confirmation, OperatorPrompts::Yes | OperatorPrompts::No);
}

MainLoop::MainLoop(Station &station) : m_station(station), m_connect(station), m_overview(station)
{
    m_station.HandlerComPortError = [this] { HandlerComPortError(); };
    m_station.ShowStationNotice = [this](const QString &text) {
        // An empty notice takes the last one back, where panel 0 still shows it: a port error
        // that still stands shows again.
        if (!text.isEmpty())
            panels[0] = text;
        else if (panels[0] == m_stationNoticeShown)
            panels[0] = m_portErrorShown;
        m_stationNoticeShown = text;
        changed();
    };
    timerFlash.setInterval(500);
    panels[1] = QStringLiteral("Current Channel - 0");
    panels[2] = QStringLiteral("Production Mode");
    panels[3] = QStringLiteral("Network Shutdown");
}

const QString MainLoop::NothingToAbortText = QStringLiteral("Abort not run: no unit is under way");

QString MainLoop::nothingToAbortOn(const QString &machineName)
{
    return NothingToAbortText + QStringLiteral(" on ") + machineName;
}

void MainLoop::showNothingToAbort(const QString &text, int channel)
{
    const UnitLives &units = m_station.Script().units();
    panels[0] = text;
    m_abortNotice.text = text;
    m_abortNotice.channel = channel;
    for (int i = 0; i < UnitLives::Channels; ++i)
        m_abortNotice.unitsBegun[size_t(i)] = units.serial(i);
}

void MainLoop::dropStaleAbortNotice()
{
    if (m_abortNotice.text.isEmpty())
        return;
    // Something else took the panel (a hint, a line, another notice): nothing to take back.
    if (panels[0] != m_abortNotice.text) {
        m_abortNotice.text.clear();
        return;
    }
    TBrixScript &s = m_station.Script();
    const UnitLives &units = s.units();
    // A unit under way, as Abort reads it, or one begun and ended since (a short script runs a
    // whole unit between two looks); a cycle still waiting for its unit has none under way.
    const auto ranSince = [&](int i) {
        if (!s.ChannelFrames[size_t(i)])
            return false;
        return s.failure().UnitUnderWay(i)
               || (units.serial(i) != m_abortNotice.unitsBegun[size_t(i)] && units.phase(i) == UnitLives::Phase::Ended);
    };
    bool holds = true;
    if (m_abortNotice.channel >= 0)
        holds = !ranSince(m_abortNotice.channel);
    else
        for (int i = 0; i < m_station.ChannelCount && i < UnitLives::Channels && holds; ++i)
            holds = !ranSince(i);
    if (holds)
        return;
    m_abortNotice.text.clear();
    panels[0] = whatStands();
}

namespace {

// The station whose units a process ended by exit() closes; one per process.
MainLoop *g_exitGuard = nullptr;

} // namespace

void MainLoop::armExitGuard()
{
    static bool registered = false;
    g_exitGuard = this;
    if (registered)
        return;
    registered = true;
    // Registered after the database connection was made, so it runs before Qt's own clean-up
    // of its connections.
    std::atexit([] {
        MainLoop *loop = std::exchange(g_exitGuard, nullptr);
        if (!loop || loop->m_closed || !QCoreApplication::instance()
            || QThread::currentThread() != QCoreApplication::instance()->thread())
            return;
        qCWarning(lcShell) << "the process ends from under the station: its units end in their records";
        loop->closeUnitsInRecords("the process's end");
    });
}

MainLoop::~MainLoop()
{
    if (g_exitGuard == this)
        g_exitGuard = nullptr;
    m_station.HandlerComPortError = nullptr;
    m_station.ShowStationNotice = nullptr;
    if (m_station.Script().OnScriptProcess)
        unbindEvents();
}

ActionStates MainLoop::actionStates() const
{
    const TBrixScript &s = m_station.Script();
    const bool portOpen = s.programmer().PortOpen;
    const bool loggedIn = loginMode != LoginMode::Production;
    const bool supervisor = loginMode == LoginMode::Supervisor;
    const bool idle = !m_closed && !m_toolRunning;
    // Without a login, "Supervisor Production" keeps the run control from the line.
    const bool runControl =
        idle && (loggedIn || !m_station.config().flag(QStringLiteral("General"), QStringLiteral("Supervisor Production")));
    ActionStates a;
    a.startAuto = runControl && !s.AutoProgram && m_station.DatabaseOk;
    a.shutdown = runControl && s.AutoProgram;
    a.clearErrors = runControl && portOpen;
    a.abort = runControl && portOpen;
    a.setup = idle && loggedIn && !s.AutoProgram;
    a.exit = !m_station.config().flag(QStringLiteral("General"), QStringLiteral("Supervisor Shutdown")) || loggedIn;
    a.repository = idle && supervisor && !s.AutoProgram;
    a.upload = idle && supervisor && portOpen && !s.AutoProgram && !m_station.TimerBusy;
    a.connectAll = idle && m_connect.connectAllEnabled();
    a.fileRows = supervisor;
    a.portErrorOpensSetup = supervisor;
    a.projectCheck = a.startAuto && !m_projectCheckRunning;
    a.loginCaption = loggedIn ? QStringLiteral("&Logout") : QStringLiteral("&Login");
    return a;
}

void MainLoop::actStartAutoExecute(bool fromStartup)
{
    if (m_station.BatchCounting && !m_station.BatchOpen) {
        ask(QStringLiteral("The current programming batch/job is now complete, please review the batch "
                                    "options below before continuing!"),
                     OperatorPrompts::MessageType::Error, OperatorPrompts::Ok);
        return;
    }
    if (fromStartup
        || confirm(QStringLiteral("Now starting Auto Programming Mode.\nAre you sure you want to continue?"))
               == mrYes) {
        if (hideWelcome)
            hideWelcome();
        m_station.Script().SetAutoProgram(true);
        m_station.MainTimerAllowed = true;
        m_station.timerMain.start();
        // With the line still gone the loop only looks for it: the bar says so until it answers.
        if (m_lineDown) {
            showLineState();
        } else {
            showAutoState(kRunning);
            ClearPortError();
        }
    }
    trayHint = QStringLiteral("Vantora Corvane - \n") + panels[3];
    CalcBatchStats();
}

void MainLoop::ShutDownNetwork()
{
    m_station.Script().SetAutoProgram(false);
    showAutoState(kStopped);
    CalcBatchStats();
}

void MainLoop::heard(const PellState &f, bool answered)
{
    if (answered) {
        m_lineDown = false;
        m_answeredThisTick = true;
    }
    else if (PellCodeTexts::isPortError(f.GetCommsErrorStatus()))
        m_lineDown = true;
}

void MainLoop::showAutoState(const QString &text)
{
    panels[3] = text;
    m_station.StatusText = text;
}

void MainLoop::showLineState()
{
    TBrixScript &s = m_station.Script();
    if (m_lineDown) {
        // Whatever started the loop again (Start Auto, Shutdown, the setup's end), nothing
        // runs until the port answers.
        if (m_portErrorShown.isEmpty())
            ShowPortError(m_station.Coms().CommPortErrorMessage());
        if (s.AutoProgram && m_station.MainTimerAllowed)
            showAutoState(LineWaitText);
        return;
    }
    // Only an answer tells that the port is back.
    if (!m_answeredThisTick
        || (m_portErrorShown.isEmpty() && panels[3] != LoopStoppedText && panels[3] != LineWaitText))
        return;
    ClearPortError();
    showAutoState(s.AutoProgram ? kRunning : kStopped);
    for (int i = 0; i < m_station.ChannelCount && i < TBrixScript::MaxChannels; ++i)
        if (s.ChannelFrames[size_t(i)])
            s.frame(i).ClearPortErrorMessage();
}

void MainLoop::sbtnShutdownClick()
{
    if (confirm(QStringLiteral("Now Stopping Auto Programming Mode.\nAre you sure you want to continue?")) != mrYes)
        return;
    m_station.ShutdownRequested = true;
    // A tick under way, or the next one, carries it out at its end.
    if (m_station.TimerBusy || m_station.timerMain.isActive()) {
        showTaken(QStringLiteral("Shutdown"));
        return;
    }
    // Inside another wait it would reset the channels in the middle of it.
    if (EventWait::depth() > 0) {
        carryOutAfterWait(QStringLiteral("Shutdown"), [this] {
            if (m_station.ShutdownRequested && !m_station.TimerBusy && !m_station.timerMain.isActive())
                carryOutShutdown();
        });
        return;
    }
    carryOutShutdown();
}

void MainLoop::carryOutShutdown()
{
    DoShutdown();
    // A main loop that a lost line stopped runs again, so the programmers are polled
    // (and Clear Errors carried out) while auto programming is off.
    if (m_station.MainTimerAllowed && !m_closed && !m_toolRunning) {
        m_station.timerMain.start();
        // A channel kept running keeps auto programming on: the loop runs it again.
        if (m_lineDown) {
            showLineState();
        } else {
            ClearPortError();
            if (m_station.Script().AutoProgram)
                showAutoState(kRunning);
        }
    }
}

bool MainLoop::Shutdown(int channel, bool &failed)
{
    TBrixScript &s = m_station.Script();
    PellState &f = s.frame(channel);
    if (!f.GetFrameEnabled())
        return true;
    const int status = f.GetSystemStatus();
    if (status >= 5 && status <= 36) {
        const int answer = ask(
            f.GetMachineName()
                + QStringLiteral(" is currently Programming a target system.\nAre you sure you want to stop now?"),
            OperatorPrompts::MessageType::Error, OperatorPrompts::Yes | OperatorPrompts::No);
        return answer == mrYes;
    }
    QString message;
    bool wait = false;
    failed = !s.ProcessLine(channel, QStringLiteral("RESETBRIX"), message, wait);
    return true;
}

void MainLoop::failUnitsOnLostLine()
{
    if (m_endingUnits)
        return;
    FlagScope ending(m_endingUnits);
    m_lineLost = false;
    TBrixScript &s = m_station.Script();
    const QString text = s.programmer().PortErrorText();
    for (int i = 0; i < m_station.ChannelCount; ++i)
        if (s.failure().UnitUnderWay(i))
            s.failure().FailUnit(i, text);
    // Nothing is polled any more: every frame says why, not only those whose poll came
    // after the loss.
    for (int i = 0; i < m_station.ChannelCount && i < TBrixScript::MaxChannels; ++i)
        if (s.ChannelFrames[size_t(i)] && s.frame(i).GetFrameEnabled())
            s.programmer().ShowPortLost(i);
    // The failure paths' own requests found the port gone again: nothing is left to fail.
    m_lineLost = false;
}

void MainLoop::endUnitsOnLostLine()
{
    failUnitsOnLostLine();
    // Only now is a supervisor offered another port: while the dialog is open nothing else
    // would end the units the line took with it.
    if (loginMode == LoginMode::Supervisor && actSetupExecute && !(setupShowing && setupShowing()) && !closing()
        && !m_endingUnits)
        actSetupExecute();
}

void MainLoop::abortOpenUnit(int channel)
{
    TBrixScript &s = m_station.Script();
    PellState &f = s.frame(channel);
    UnitLives &units = s.units();
    // A unit under way, or one whose record the close has ended already (its programmer is
    // still to be stopped and its frame to show it).
    const bool closedEarly = units.closedByStation(channel) && !f.FailDisconnected;
    if (!f.GetFrameEnabled() || (!closedEarly && !units.underWay(channel)))
        return;
    // A unit without a record stops with the station; nothing records it.
    if (f.GetId() <= 0) {
        units.stop(channel);
        return;
    }
    // The line went before the stop and the tick that would fail its units has not ended
    // yet (an operator prompt holds it): the unit ended with the line, and says so.
    if (m_lineLost) {
        s.failure().FailUnit(channel, s.programmer().PortErrorText());
        return;
    }
    // A programmer that did not answer its last poll is not asked again on the way: each
    // request would cost it a time-out (switched off, eight of them held Shutdown a minute).
    s.failure().AbortChannel(channel, s.frame(channel).LastCommsOK);
}

void MainLoop::DoShutdown()
{
    TBrixScript &s = m_station.Script();
    m_station.ShutdownRequested = false;
    takenDone(QStringLiteral("Shutdown"));
    bool allReset = true;
    QString failures;
    {
        BusyCursor busy;
        FlagScope ending(m_endingUnits);
        struct Allow
        {
            Station &st;
            ~Allow() { st.MainTimerAllowed = true; }
        } allow{m_station};
        for (int i = 0; i < m_station.ChannelCount; ++i) {
            PellState &f = s.frame(i);
            // A disabled channel runs nothing and is asked nothing: it stays as it was.
            if (!f.GetFrameEnabled())
                continue;
            // The main loop stands still after a lost line, so a programmer's last answer
            // may be from before the line came back: it is asked again before it is passed
            // over, or its channel would go on mid-script after Start Auto. One this tick
            // found silent is not asked again.
            if (!f.LastCommsOK && !m_polledThisTick.contains(i)) {
                f.LastCommsOK = s.programmer().GetSystemStatus(i, 1, false);
                heard(f, f.LastCommsOK);
            }
            // A programmer that does not answer (switched off, its cable pulled) is neither
            // reset nor asked about. Its channel goes back to the start of its script all the
            // same: the programmer comes back knowing nothing of what the script waited for.
            const bool answers = f.LastCommsOK;
            bool failed = false;
            if (answers && !Shutdown(i, failed)) {
                allReset = false;
                continue;
            }
            // The unit under way stops here: its record ends as the operator's abort ends it.
            abortOpenUnit(i);
            // No cycle runs on the channel until Start Auto.
            s.units().stop(i);
            s.CurrentLine[size_t(i)] = 0;
            s.ScriptLines[size_t(i)].clear();
            f.SetVersionNumber(QString());
            if (answers)
                s.programmer().GetSystemStatus(i, 1, false);
            f.SetDisplayParameter(QString());
            f.SetOverrideError(oeNone);
            f.SetId(-1);
            f.SetDisplayNotes(QString());
            f.SerialNo = 0;
            // After the status read and the captions above, which would mark the row again.
            f.SetUnitsStopped(true);
            if (failed)
                failures += f.GetMachineName() + QLatin1Char('\n');
        }
    }
    if (!failures.isEmpty())
        ask(QStringLiteral("Action:\tAbort programming operations on all channels\nResult:\tFAIL\n\nThe "
                                    "following programming channels could not be reset:\n")
                         + failures,
                     OperatorPrompts::MessageType::Error, OperatorPrompts::Ok);
    if (allReset)
        ShutDownNetwork();
    trayHint = QStringLiteral("Vantora Corvane - \n") + panels[3];
    m_connect.panel.connectEnabled = false;
    changed();
}

void MainLoop::actClearExecute()
{
    if (confirm(QStringLiteral("Clear all Brix Module Errors??")) != mrYes)
        return;
    m_station.ClearErrorsRequested = true;
    if (m_station.TimerBusy || m_station.timerMain.isActive())
        showTaken(QStringLiteral("Clear Errors"));
    else if (EventWait::depth() > 0)
        carryOutAfterWait(QStringLiteral("Clear Errors"), [this] {
            if (m_station.ClearErrorsRequested && !m_station.TimerBusy && !m_station.timerMain.isActive())
                DoClearErrors();
        });
    else
        DoClearErrors();
}

void MainLoop::DoClearErrors()
{
    m_station.ClearErrorsRequested = false;
    takenDone(QStringLiteral("Clear Errors"));
    quint8 error = 0;
    m_station.Coms().WaitForAck(WireCommand::ResetErrors, Protocol::BroadcastAddress, nullptr, 0, error);
}

void MainLoop::actAbortExecute()
{
    if (confirm(QStringLiteral("Do you want to abort all programming actions on every selected programming channel?"))
        != mrYes)
        return;
    // Only marks: the lines, and the write, read and verify loops at their next poll, take
    // the marks, also in the middle of the wait this may have been asked from. A unit that
    // has ended (passed, waiting to be taken off) keeps its verdict.
    TBrixScript &s = m_station.Script();
    int marked = 0;
    for (int i = 0; i < m_station.ChannelCount; ++i)
        marked += s.failure().MarkAborted(i) ? 1 : 0;
    // Units that have their verdict (waiting to be taken off) and channels waiting for a
    // unit have nothing to abort: the operator is told rather than left guessing.
    if (marked == 0) {
        showNothingToAbort(NothingToAbortText, -1);
        qCInfo(lcShell) << "Abort: no unit is under way";
    }
    changed();
}

void MainLoop::actAbortChannelExecute(int channel)
{
    TBrixScript &s = m_station.Script();
    const auto known = [&] { return channel >= 0 && channel < m_station.ChannelCount && s.ChannelFrames[size_t(channel)]; };
    if (!known())
        return;
    // The operator reads the channel's name in the popup's caption: the question names it too.
    const QString name = s.frame(channel).GetMachineName();
    if (confirm(QStringLiteral("Do you want to abort all programming actions on ") + name + QLatin1Char('?')) != mrYes
        || !known())
        return;
    // Only marks, as the tool bar's Abort does, and only this channel's unit.
    if (!s.failure().MarkAborted(channel)) {
        showNothingToAbort(nothingToAbortOn(name), channel);
        qCInfo(lcShell) << "Abort of channel" << channel << ": no unit is under way on it";
    }
    changed();
}

void MainLoop::abortChannel(int channel)
{
    TBrixScript &s = m_station.Script();
    if (channel < 0 || channel >= m_station.ChannelCount || !s.ChannelFrames[size_t(channel)])
        return;
    // Its unit has ended meanwhile: its button went with it (UnitLives keeps the frame's
    // Abort to the unit under way).
    if (!s.failure().MarkAborted(channel))
        showNothingToAbort(NothingToAbortText, channel);
    changed();
}

bool MainLoop::FormCloseQuery()
{
    if (m_closed)
        return true;
    const Configuration &c = m_station.config();
    if (!actionStates().exit) {
        ask(QStringLiteral("Please Login to quit Application!"), OperatorPrompts::MessageType::Error,
                     OperatorPrompts::Ok);
        // The login dialog changes who may do what: never in the middle of a wait.
        EventWait::outside(&timerFlash, QStringLiteral("Login"), [this] {
            if (!m_closed)
                actLoginExecute();
        });
        return false;
    }
    if (c.flag(QStringLiteral("General"), QStringLiteral("Confirm Shutdown"))
        && !c.flag(QStringLiteral("General"), QStringLiteral("Tray"))
        && confirm(QStringLiteral("Are you sure you want to quit Corvane?")) != mrYes)
        return false;
    // A window with a question of its own asks it now, while its Cancel can still keep the
    // station running: asked at the application's quit, it stopped the quit with the station
    // already closed. Its box stands the line still as the station's own questions do.
    if (closeWindowsAsking) {
        ++m_questionsOpen;
        const auto answered = qScopeGuard([this] { --m_questionsOpen; });
        if (!closeWindowsAsking())
            return false;
    }
    TBrixScript &s = m_station.Script();
    s.CloseRequested = true;
    // A running upload tool holds the close too: its end restores the timer, and the tick
    // then closes. Inside a wait the close comes once the wait has returned (or at the
    // tick's next look).
    const auto closeIfFree = [this] {
        TBrixScript &script = m_station.Script();
        if (!m_closed && !m_station.TimerBusy && !m_toolRunning
            && (!m_station.timerMain.isActive() || !script.programmer().PortOpen))
            CloseApp();
    };
    if (EventWait::depth() == 0)
        closeIfFree();
    else
        carryOutAfterWait(QStringLiteral("Exit"), closeIfFree);
    return false;
}

void MainLoop::closeWithoutQuestion()
{
    // A second signal while the first one's close still runs (its units' ends pump events)
    // would run the whole close again inside it.
    if (closing()) {
        qCInfo(lcShell) << "asked to end while the station closes: ignored";
        return;
    }
    m_closingWithoutQuestion = true;
    if (!m_closeStarted.isValid())
        m_closeStarted.start();
    m_station.Script().CloseRequested = true;
    // Whatever comes next may end the process midway (the display's connection goes with a
    // desktop's logout, a second signal): the units under way are ended in their records and
    // the batch counters kept first. Only the database is used here, never the link (an
    // exchange may be waiting for its reply) nor a window; the rest of each unit's end (its
    // programmer stopped, its frame) comes with the close below.
    // Units a lost line took with it end as the lost line ends them, with the port's error
    // the status read finds, in the close below.
    if (m_lineLost)
        SaveBatch();
    else
        closeUnitsInRecords("the close on a signal");
    // No tick starts from here on: one that came while the close waits for a reply would run
    // the close again inside it. A tick that runs now closes the station at its next look.
    m_station.MainTimerAllowed = false;
    m_station.timerMain.stop();
    // Inside a wait that handles events (a tick, a reply, the start-up) the units' ends and the
    // close would cut into the wait's caller: they come once it has returned, and a tick ends
    // at its next look. A window open over the station waits for an operator who is not
    // there: it closes now, so that its wait returns.
    if (EventWait::depth() > 0 && closeWindows)
        closeWindows();
    EventWait::endWith(&timerFlash, QStringLiteral("close on a signal"), [this] { endWithoutQuestion(); });
}

int MainLoop::closeUnitsInRecords(const char *why)
{
    TBrixScript &s = m_station.Script();
    RecordOps &records = s.records();
    int closed = 0;
    for (int i = 0; i < m_station.ChannelCount && i < TBrixScript::MaxChannels; ++i) {
        if (!s.ChannelFrames[size_t(i)] || !s.failure().UnitUnderWay(i))
            continue;
        PellState &f = s.frame(i);
        if (f.GetId() <= 0)
            continue;
        // A line that went before the stop ended the units with it (abortOpenUnit says the
        // same later); otherwise they end as the operator's abort ends them.
        const bool lost = m_lineLost;
        f.SetCurrentErrorMessage(lost ? s.programmer().PortErrorText() : QStringLiteral("Operator Aborted "));
        // The verdict first (it counts the unit), then its record: a closing the database
        // refuses is kept for the next start.
        s.units().end(i, lost ? UnitVerdict::Fail : UnitVerdict::Aborted, UnitLives::EndedBy::Close);
        const bool asked = records.AskProgrammer;
        records.AskProgrammer = false;
        if (records.WriteFailureRecord(i, !lost))
            ++closed;
        records.AskProgrammer = asked;
    }
    // Ends of units the database did not take at once go now: a row of a unit that ended left
    // beside its record would be taken for one cut short at the next start.
    if (m_station.DatabaseOk)
        records.ClosePendingUnits();
    QString batchError;
    const bool batchKept = !m_station.BatchCounting || SaveBatch(&batchError);
    qCInfo(lcShell).noquote() << why + QStringLiteral(":") << closed << "unit record(s) closed as aborted,"
                              << (batchKept ? "the batch counters kept" : "the batch counters not kept");
    return closed;
}

void MainLoop::endAtOnce()
{
    closeUnitsInRecords("told to end again");
    qCWarning(lcShell).noquote() << "told to end again" << m_closeStarted.elapsed()
                                 << "ms into the close: the station ends now";
    if (endProcess)
        endProcess(1);
}

bool MainLoop::closeOverdue() const
{
    return m_closeStarted.isValid() && m_closeStarted.elapsed() >= repeatSignalBoundMs;
}

void MainLoop::endWithoutQuestion()
{
    // A tick that ran on meanwhile has closed the station at its next look.
    if (m_closed)
        return;
    TBrixScript &s = m_station.Script();
    // Taken while an exchange waits for its reply (a signal comes in with the events the wait
    // takes): the aborts and the close send requests of their own, which the link would
    // refuse as nested. They go once that exchange has ended.
    if (s.Coms.Busy()) {
        QTimer::singleShot(BusyRetryMs, &timerFlash, [this] { endWithoutQuestion(); });
        return;
    }
    {
        // First, so that whatever the windows closed below make their lines answer, the
        // records already say why their units stopped.
        FlagScope ending(m_endingUnits);
        for (int i = 0; i < m_station.ChannelCount && i < TBrixScript::MaxChannels; ++i)
            if (s.ChannelFrames[size_t(i)])
                abortOpenUnit(i);
    }
    if (closeWindows)
        closeWindows();
    if (!m_station.TimerBusy && !m_toolRunning)
        CloseApp();
}

void MainLoop::CloseApp()
{
    if (m_closed)
        return;
    m_closed = true;
    if (!m_closeStarted.isValid())
        m_closeStarted.start();
    TBrixScript &s = m_station.Script();
    m_station.MainTimerAllowed = false;
    timerFlash.stop();
    m_station.timerMain.stop();

    // Every step is taken whatever the one before met: the process ends only at the last one
    // (the line may have gone since the last poll, and the reset broadcast find no port).
    const auto step = [](const char *what, const std::function<void()> &run) {
        try {
            run();
        } catch (const std::exception &e) {
            qCWarning(lcShell).noquote() << "close:" << what << "failed:" << e.what();
        } catch (...) {
            qCWarning(lcShell).noquote() << "close:" << what << "failed";
        }
    };
    step("ending the units under way", [&] {
        // Units under way stop with the station: their records end as an operator's abort
        // ends them.
        FlagScope ending(m_endingUnits);
        for (int i = 0; i < m_station.ChannelCount && i < TBrixScript::MaxChannels; ++i) {
            if (!s.ChannelFrames[size_t(i)])
                continue;
            abortOpenUnit(i);
            if (s.frame(i).GetFrameEnabled())
                s.frame(i).SetUnitsStopped(true);
        }
    });
    step("keeping the multiplexer counts", [&] {
        RegIniFile tools(QStringLiteral("Software\\Vantora\\Tools"));
        for (int i = 0; i < s.iNumBrix && i < TBrixScript::MaxChannels; ++i)
            if (s.ChannelFrames[size_t(i)])
                tools.WriteInteger(QStringLiteral("Startup"), QStringLiteral("Last MUX Count%1").arg(i),
                                   s.frame(i).GetMUXCount());
    });
    step("the reset broadcast", [&] {
        if (s.programmer().PortOpen && s.ChannelFrames[0] && s.frame(0).LastCommsOK) {
            const quint8 guard[2] = {Protocol::ResetGuard0, Protocol::ResetGuard1};
            s.Coms.SendMessageW(Protocol::BroadcastAddressAlt, WireCommand::ResetBrix, guard, 2);
        }
    });
    step("restoring the baud rate", [&] {
        if (s.RevertBack)
            s.programmer().RestoreBaudRate();
    });
    step("saving the batch", [&] {
        QString error;
        if (!m_station.BatchCounting || SaveBatch(&error))
            return;
        // Exit tells the operator what the next start will not find, while the station is
        // still there to say it; a signal to end asks nothing, and the log has it.
        if (!m_closingWithoutQuestion)
            ask(SetupState::saveFailed(error)
                    + NotKeptText.arg(m_station.BatchId, QString::number(m_station.BatchSize),
                                      QString::number(m_station.BatchPassed), QString::number(m_station.BatchFailed)),
                OperatorPrompts::MessageType::Error, OperatorPrompts::Ok);
    });
    unbindEvents();
    changed();
    if (terminate)
        terminate();
}

bool MainLoop::SaveBatch(QString *error)
{
    CorvaneIni *ini = m_station.systemIni();
    if (!ini)
        return true;
    const QString section = QStringLiteral("Batch Stats");
    IniFile &f = ini->ini();
    if (f.WriteInteger(section, QStringLiteral("Batch Size"), m_station.BatchSize)
        && f.WriteInteger(section, QStringLiteral("Batch Pass"), m_station.BatchPassed)
        && f.WriteInteger(section, QStringLiteral("Batch Fail"), m_station.BatchFailed)
        && f.WriteString(section, QStringLiteral("Batch Id"), m_station.BatchId))
        return true;
    qCWarning(lcShell).noquote() << "the batch counters were not saved:" << f.errorString();
    if (error)
        *error = f.errorString();
    return false;
}
