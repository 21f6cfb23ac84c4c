#pragma once
// The station's main loop and run control, without a window: the main timer tick, Start
// Auto, Shutdown, Clear Errors, Abort, the close, the engine's and link's event sinks,
// the batch counters and the flashing state pictures. The main window owns one, binds its
// timers and actions to it and shows the status panels and batch view it keeps.
//
// Files: MainTimer.cpp (the tick), RunControl.cpp (actions, shutdown, close),
// EventSinks.cpp (event handlers and the line sink), BatchStatistics.cpp,
// ChannelScripts.cpp, ProgrammerErrorLog.cpp, StatePictures.cpp (the helpers they use).

#include "shell/BatchStatistics.h"
#include "shell/ChannelConnect.h"
#include "shell/ChannelOverview.h"
#include "shell/ChannelScripts.h"
#include "shell/EventSinks.h"
#include "shell/SiblingTools.h"
#include "platform/OperatorPrompts.h"

#include <QElapsedTimer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <array>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

class PellState;
class Station;
class TBrixScript;

// Which actions the window offers, decided in one place from auto programming, the login
// (the mode table, Login.cpp), the port and a running upload tool.
struct ActionStates
{
    bool startAuto = false;
    bool shutdown = false;
    bool clearErrors = false;
    bool abort = false;
    bool setup = false; // Setup, and a frame's script row
    bool exit = true;
    bool repository = false; // Repository and Programmer Info
    bool upload = false;     // Upload Project and Firmware Upgrade
    bool connectAll = false; // Connect All and Disconnect All
    bool changePassword = true;
    bool fileRows = false;           // a frame's NVR and production control file rows
    bool portErrorOpensSetup = false; // else a port error stops the main loop
    bool projectCheck = false;        // Project Check: while Start Auto is, and not running
    QString loginCaption = QStringLiteral("&Login");
};

enum class LoginMode { Production, Operator, Supervisor };

class MainLoop
{
public:
    static const QString BatchCompleteText;

    explicit MainLoop(Station &station);
    ~MainLoop();
    MainLoop(const MainLoop &) = delete;
    MainLoop &operator=(const MainLoop &) = delete;

    Station &station() { return m_station; }

    // --- the tick (MainTimer.cpp) ---
    void timerMainTimer();
    // True once the tick has checked the firmware versions of the identified channels.
    bool versionsChecked() const { return m_versionsChecked; }

    // --- run control (RunControl.cpp) ---
    // fromStartup: started by the station itself, without the question.
    void actStartAutoExecute(bool fromStartup = false);
    void sbtnShutdownClick();
    void DoShutdown();
    // Resets one channel; false when the operator keeps it running.
    bool Shutdown(int channel, bool &failed);
    void ShutDownNetwork();
    void actClearExecute();
    void DoClearErrors();
    // Abort asks, then marks every channel whose unit is under way; actAbortChannelExecute
    // (the channel popup's) asks about one channel by its name, then marks that channel's unit
    // alone; abortChannel marks one without a question (a frame's own button). All only mark:
    // safe inside any wait.
    void actAbortChannelExecute(int channel);
    void actAbortExecute();
    void abortChannel(int channel);
    // The status bar says at once that an action chosen inside a wait is taken, and that it
    // runs when the pass over the channels under way (outside the main tick: the step under
    // way) has ended (putOff, and the requests left for a tick).
    void showTaken(const QString &what);
    // Its notice goes once it has run; an action no longer allowed then says it did not run.
    void takenDone(const QString &what);
    void showNotRun(const QString &what);
    // The window's close request; true when the window may close now.
    bool FormCloseQuery();
    // The close without its question and without a login, for a station told to end from
    // outside (a signal): the units under way end as the operator's abort ends them, the
    // windows open over the station close, and the close follows at once, or at the end of
    // the tick that runs (of the upload tool that runs).
    void closeWithoutQuestion();
    // Told to end again once the close has run for RepeatSignalBoundMs: the open units'
    // records end as an operator's abort ends them (no programmer is asked anything; a
    // closing the database refuses is kept for the next start), the batch counters are
    // saved, then endProcess ends the process at once with exit code 1.
    void endAtOnce();
    // Each unit under way with a record ends ABORTED in its record (FAIL with the port's error
    // where the programmer line went before the stop), the database only: no
    // programmer is asked, no window opens; counted in the batch, and the batch counters
    // are saved; why names the occasion in the log. Returns the records closed. Safe inside
    // any wait: the close on a signal does this first, before anything that may end the
    // process midway.
    int closeUnitsInRecords(const char *why);
    // A process ended by exit() from under the station (Qt ends it so when the display's
    // connection breaks, as at a desktop's logout) still closes its units in their records:
    // the first tick arms it, once per process.
    void armExitGuard();
    // Told on the status bar when Abort finds no unit under way, and when a channel's own
    // Abort finds none there. Either goes once a unit runs where it looked.
    static const QString NothingToAbortText;
    static QString nothingToAbortOn(const QString &machineName);
    // The signals of one stop come together (a desktop session's logout or the PC's shutdown
    // sends SIGTERM and right after it SIGHUP, Ctrl+C in a terminal SIGINT to the process
    // group): one that comes within this time of the close's start is the same request and
    // the close goes on. Only one after it means whoever sends it will not wait longer.
    static constexpr int RepeatSignalBoundMs = 5000;
    int repeatSignalBoundMs = RepeatSignalBoundMs;
    // True once the close (with or without its question) has run for repeatSignalBoundMs.
    bool closeOverdue() const;
    void CloseApp();
    bool closed() const { return m_closed; }
    // From the first step of the close on (with or without its question): a further request
    // to end is ignored.
    bool closing() const { return m_closed || m_closingWithoutQuestion; }
    // The batch counters to Corvane.INI; false (with why in error, and a log line) when the
    // file refused them. At Exit the operator is told before the station ends.
    bool SaveBatch(QString *error = nullptr);
    ActionStates actionStates() const;
    LoginMode loginMode = LoginMode::Production;
    // True while one of the run control's questions waits for the operator.
    bool questionOpen() const { return m_questionsOpen > 0; }

    // --- login modes and passwords (Login.cpp) ---
    void Loginout(bool loggedIn, bool supervisor);
    bool IsSupervisor() const { return loginMode == LoginMode::Supervisor; }
    bool IsOperator() const { return loginMode == LoginMode::Operator; }
    void actLoginExecute();
    void actChangePasswordExecute();
    // The password dialogs (TfLogin, TfModPass); unset, they count as cancelled.
    std::function<std::optional<QString>()> askLoginPassword;
    std::function<std::optional<std::pair<QString, QString>>()> askPasswordChange;

    // --- upload tool, firmware upgrade and database explorer (UploadTool.cpp) ---
    void actUploadExecute();
    void actFirmwareUpgradeExecute();
    // The engine's OnRunFerrier: a script line's upload of its collection.
    void OnRunFerrier(const QString &collection);
    void UploadNow(const QString &collection);
    // The upload tool's arguments for a collection ("" for a firmware upgrade).
    QStringList UploadArguments(const QString &collection) const;
    // Runs the upload tool with the main loop stopped and both ports closed; afterwards
    // the timer and the port are restored, and every channel's script and project list is
    // read again when the tool ran. True when it ran.
    bool RunFerrier(const QStringList &arguments);
    void actSieveExecute();

    // --- project image check (ProjectCheck.cpp) ---
    void actProjectImageCheckExecute();
    // While the upload tool runs: the run actions are off and a close waits for it.
    bool toolRunning() const { return m_toolRunning; }
    // Where the sibling tools are looked for (tests point it elsewhere).
    std::function<ToolFolders()> toolFolders = &ToolFolders::fromSystem;

    // --- connect shortcuts, bulk connect and the overview ---
    ChannelConnect &channelConnect() { return m_connect; }
    ChannelOverview &overview() { return m_overview; }

    // --- event sinks (EventSinks.cpp) ---
    // Binds the engine's script events, the channel scan (broadcast mode) and the link's
    // error count; called after each configuration load.
    void bindEvents();
    void unbindEvents();
    void OnScriptProcess(int channel);
    void OnScriptPassEvent(int channel);
    void OnScriptFailEvent(int channel);
    // A unit counts against the batch as it ends (UnitLives::OnCount).
    void OnUnitCounted(int channel, bool passed);
    void OnScriptMessage(int channel, const QString &message);
    void OnChannelScan(int channel);
    void OnCommsError();
    // A double click on a frame's NVR parameter file or production control file row: a
    // supervisor picks the channel's file (ChannelFilePrompts.cpp).
    void PellNVRParameterFileClick(int channel);
    void PellProductionControlFileClick(int channel);
    // The engine lost the programmer port: every unit under way fails (at once, or at the end
    // of the running tick); a supervisor gets the setup (once it can be offered), otherwise
    // the main loop stops until Start Auto or Shutdown.
    void HandlerComPortError();
    // Status panel 0 after a serial port failure: the port's number and its error, told
    // without a box (the caller shows the change).
    void ShowPortError(const QString &error);
    // The loop runs again (Start Auto, Shutdown): a port error still shown goes (a station
    // notice that still holds shows again).
    void ClearPortError();
    // Status panel 0 for a control's hint (the application's hint event): a hint shows; an
    // empty one (the mouse has left the control) brings back what stands, the port's error
    // or else a station notice.
    void DisplayHint(const QString &hint);
    // Status panel 3 while a lost line holds the main loop, and while auto programming is
    // on and the loop runs but the line is still gone.
    static const QString LoopStoppedText;
    static const QString LineWaitText;
    void UpdateDebugMessage(const QString &text, int channel);
    // The channel's line that makeText gives, made only when the status bar, the commands
    // log or the unit's history takes it.
    void UpdateDebugMessage(int channel, const std::function<QString()> &makeText);
    bool unitHistoryKept(int channel) const;
    // Copy engine lines to status panel 0 ("Debug On Status Bar").
    bool ShowDebugOnStatusBar = false;
    CommandsLog &commandsLog() { return m_log; }

    // --- batch ---
    BatchView CalcBatchStats();
    void SetBatchSize(int size);
    void SetBatchPassed(int passed);
    void SetBatchFailed(int failed);
    void SetBatchID(const QString &id);
    void btnBatchResetClick();
    // The edits' texts: a size that is not a number keeps the old size.
    void edBatchSizeChange(const QString &sizeText, const QString &idText);
    // Writes the batch summary report; its path, or empty when it could not be created.
    QString BatchStatsReport();
    const BatchView &batchView() const { return m_batchView; }

    // --- state pictures (StatePictures.cpp) ---
    void timerFlashTimer();
    bool flashPhase() const { return m_flashPhase; }

    // Status-bar panels: 0 hints and engine lines, 1 the channel being handled, 2 the
    // login mode, 3 the auto-programming state, 4 the link's comms error count.
    std::array<QString, 5> panels;
    QString trayHint;

    QTimer timerFlash;

    // --- hooks to the window (unset hooks are skipped) ---
    // Panels, batch view or action states changed.
    std::function<void()> onDisplayChanged;
    // The last step of the close: end the application.
    std::function<void()> terminate;
    // Ends the process now, from wherever the close stands (endAtOnce), with the exit code.
    std::function<void(int)> endProcess;
    // Shows a text file (the batch report) to the operator.
    std::function<void(const QString &path)> showTextFile;
    // The welcome panel goes when auto programming starts.
    std::function<void()> hideWelcome;
    // The Setup action and whether its dialog is showing; unset, the port error stops the
    // main loop for every login.
    std::function<void()> actSetupExecute;
    // Closes the modal windows open over the station, each as its close box would (a prompt
    // that offers ABORT takes it).
    std::function<void()> closeWindows;
    // Closes the windows over the station that ask a question of their own first (the text
    // viewer's "Save changes to ...?"), each asking it; false when one stays open (Cancel, a
    // save that failed). Exit asks them before its close begins.
    std::function<bool()> closeWindowsAsking;
    // An exception that ended a tick; unset, it is only logged.
    std::function<void(const std::exception &)> onTickException;
    std::function<bool()> setupShowing;

private:
    void runTick(bool &closedInTick);
    bool identify(bool &closedInTick);
    bool silentAtShutdown(const PellState &f) const;
    void runChannels(bool &closedInTick);
    // Runs the channel's script; true when it stopped to let the others go first (see
    // TBrixScript::ServeOthersFirst).
    bool runScript(int channel, bool serveOthersFirst);
    // Goes on with the channels that stopped so; false when the station closed meanwhile.
    // onlyThoseReady: the channels whose wait has passed; the others stay for the next tick.
    bool goOnDeferred(bool &closedInTick, bool onlyThoseReady = false);
    void runBroadcast();
    bool batchGate(int channel);
    void handleProgrammerError(int channel);
    void reloadScript(int channel);
    // A channel whose script file could not be read: its frame, its row and the log say why.
    void scriptNotLoaded(int channel, const QString &message);
    // Where a channel's script load takes its file from; gridCell receives the script a
    // production control file named.
    ChannelScriptSource scriptSource(int channel, QString &gridCell);
    void keepGridCell(int channel, const QString &gridCell);
    // Units under way end: with the lost port's error text (FAIL), or as the operator's abort
    // ends them (ABORTED) when Shutdown or Exit stops the station under them.
    void failUnitsOnLostLine();
    // The lost line's units failed, then a supervisor offered the setup.
    void endUnitsOnLostLine();
    void abortOpenUnit(int channel);
    // The close without a question, once no exchange is under way.
    void endWithoutQuestion();
    // What a status request told of the line: answered, the port gone, or neither.
    void heard(const PellState &f, bool answered);
    // The status bar and the frames after a tick: while the line is gone they say so and
    // why; once it answers again the port's error goes from the bar and the frames.
    void showLineState();
    void showAutoState(const QString &text);
    // Panel 0 without a passing notice: the port's error, else a station notice.
    QString whatStands() const;
    // An Abort that found no unit under way says so until a unit runs on the channel it
    // looked at (channel -1: on any channel); looked at whenever the display changes.
    void showNothingToAbort(const QString &text, int channel);
    void dropStaleAbortNotice();
    void checkVersions();
    void changed();
    // DoShutdown at once (no tick to carry it out), and the main loop started again.
    void carryOutShutdown();
    // A request left inside a wait that no tick will carry out: run once the wait has returned.
    void carryOutAfterWait(const QString &what, std::function<void()> run);
    // The run control's questions and messages; the main loop holds while one is open.
    int ask(const QString &text, OperatorPrompts::MessageType type, OperatorPrompts::Buttons buttons);
    int confirm(const QString &text);
    // The frame whose file row a supervisor may use: none while not logged in as one, and
    // none for a channel being aborted.
    PellState *fileRowFrame(int channel);

    Station &m_station;
    ChannelConnect m_connect;
    ChannelOverview m_overview;
    bool m_toolRunning = false;
    bool m_projectCheckRunning = false;
    CommandsLog m_log;
    BatchView m_batchView;
    bool m_closed = false;
    bool m_closingWithoutQuestion = false;
    // Since the close began (the first request to end that was carried out).
    QElapsedTimer m_closeStarted;
    // The port went while units were under way; and units are being ended now (their own
    // requests may find the port gone again).
    bool m_lineLost = false;
    // The programmer port was unusable at the last request that reached for it; and a
    // programmer answered during this tick.
    bool m_lineDown = false;
    bool m_answeredThisTick = false;
    QString m_portErrorShown;
    QString m_stationNoticeShown;
    // The notice of an Abort that found no unit, the channel it looked at (-1: all) and the
    // units each channel had begun by then.
    struct AbortNotice
    {
        QString text;
        int channel = -1;
        std::array<quint64, 32> unitsBegun{};
    } m_abortNotice;
    bool m_endingUnits = false;
    bool m_flashPhase = false;
    int m_questionsOpen = 0;
    // The last reason logged for each channel's script not loading.
    std::array<QString, 32> m_scriptErrors;
    bool m_versionsChecked = false;
    // Channels whose programmer the identification of this tick asked and heard nothing
    // from: the run's poll takes that time-out instead of paying another.
    QSet<int> m_silentThisTick;
    // Channels whose programmer this tick asked for its status (answered or not): a Shutdown
    // at its end takes that answer rather than ask a silent one again.
    QSet<int> m_polledThisTick;
    // Channels whose script stopped for a late answer their programmer may still send: they
    // go on at the start of the next tick, once the pause between the ticks has let it pass.
    std::vector<int> m_deferred;
};
