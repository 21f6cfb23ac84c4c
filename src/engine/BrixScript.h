#pragma once
// TBrixScript: the script engine, one instance for all 32 channels. It keeps the runner, the
// settings the main window copies in, the per-channel arrays and the events; the work of
// each job is done by a class it owns, reached through the accessors below and declared in
// a header of its own (include the ones you call):
//
//   engine/BrixScript.cpp          construction, settings, events, WriteLine, LogDebugInfo,
//                                  UpdateTimer, GetLine, the services and jobs
//   engine/BrixScriptRunner.cpp    ProcessScriptFile (a channel's step per tick), the
//                                  new-cycle reset, the failure texts, InsertScript
//   engine/BrixScriptLines.cpp     ProcessLine, ParseCommand, ProcessCommand (the keyword table
//                                  is engine/Keywords.h, the handler table engine/CommandTable.h)
//   engine/BrixScriptBroadcast.cpp ProcessBroadcastScriptFile, DisableBroadcastChannel
//   engine/GlobalOptions.cpp       global options, project descriptions
//   programmer()  engine/ProgrammerOps.h  status, identity, port, pages, wrappers, diagnostics
//   records()     engine/RecordOps.h      the production record, field access, test results
//   waits()       engine/Waits.h          WAIT and its kinds, the lid switch and push-button
//   failure()     engine/FailurePath.h    the failure path, the error handler, sections
//   units()       engine/UnitLife.h       each channel's unit: begun, under way, ended
//   jobs()        engine/EngineJobs.h     the jobs of the layer above, owned here and reached
//                                  through Jobs::of(engine) (jobs/Jobs.h): the
//                                  programming data, project lists, incremental sources,
//                                  label printing and barcode input
// The engine includes no widget: a channel's frame is reached through its run state.

#include "engine/CommandTable.h"
#include "engine/EngineJobs.h"
#include "engine/EngineServices.h"
#include "engine/PellState.h"
#include "link/BrixComs.h"
#include "platform/ComPort.h"
#include "platform/LineLog.h"

#include <QByteArray>
#include <QDateTime>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcScript)

class ClockSource;
class ComsLink;
class FailurePath;
class IniFile;
class OperatorPrompts;
class ProgrammerOps;
class RecordOps;
class UnitLives;
class Waits;
struct ScriptLine;

class TBrixScript
{
public:
    static constexpr int MaxChannels = 32;
    static constexpr int DataBlockSize = 1024;

    TBrixScript();
    ~TBrixScript();
    TBrixScript(const TBrixScript &) = delete;
    TBrixScript &operator=(const TBrixScript &) = delete;

    // --- Published settings (copied in by the main window) ---
    QString MainTable = QStringLiteral("ProgStatus");
    QString ScriptPath;
    int iNumBrix = 1;
    bool AutoProgram = false; // write through SetAutoProgram
    bool StepOver = false;
    QString DebugFile;
    // The 32-byte site key (mode 0600, made on first use) that protects private keys in
    // records; stations sharing a database must name the same key. Empty: "s2-site.key" in
    // the data folder.
    QString SiteKeyFile;
    QString siteKeyFile() const;

    // A keyed digest of the last Z-Wave private key generated on any channel (never the key).
    QString LastPrivateKeyDigest;
    bool LogDebug = false;
    bool ConsoleRun = false;
    // A failed verify leaves its report alone, without "Verify FAIL" in front.
    bool QDK = false;
    bool UseAutoInit = true;
    // FLASHTEST lines skip the programmer's flash test (and the wait for its outcome).
    bool IgnoreFlashTest = false;
    bool AppendScriptLineError = false;
    int FastBaudRate = 38400;
    bool RevertBack = false;
    bool CacheSecurity = false;
    bool CacheVersion = false;
    bool DoBroadcastIfPossible = false;
    int AutoInitDelay = 0;
    QString GlobalConnectionMethod = QStringLiteral("ConnectionType None");
    QString MUXScript;
    bool GenerateReportOnPass = false;
    bool GenerateReportOnFail = false;
    // The reports folder in use: set by each report whose folder exists or could be made.
    QString ReportLocation;
    bool IncrementalFromRegistry = true;
    bool IgnoreComPortError = false;
    bool NoDialogs = false;
    bool DefaultAutoMUX = true;
    bool UseProductionControlFile = false;
    // Read by the memory transfers; no host of ours sets them but a test.
    bool Debugging = false;
    bool FastWrite = false;
    bool ExeceutingScript = true;
    bool SkipLeadingAndTrailing0xFF = false;
    // Holds the link's reply time-out while a memory transfer raises it.
    int ScriptTimeout = 200;
    // The connection string that CheckDBConnection opens.
    QString ConnectionString;
    // The barcode scanner, as the configuration load sets it up.
    int BarcodeScannerType = -1;
    int BarcodeScanRetries = 0;
    bool SendScannerCommand = false;
    QString ScannerCommand;
    int ScannerTimeout = 0;
    int ScannerIgnoreBytes = 0;
    quint8 ScannerAckChar = 0;
    QString ScannerIgnoreIf;
    QString BarcodeAddress1, BarcodeAddress2;
    // The RS-232 barcode scanner's port (COM2, not opened here).
    ComPort BarcodePort;

    void SetAutoProgram(bool value);
    // Copies the value into all 32 channel frames; the engine keeps no copy.
    void SetShowAbortButton(bool value);

    // --- Engine state ---
    QString ProjectCollection;
    QStringList GlobalProjectsList;
    bool CloseRequested = false;
    // Asked while a line's program runs: true when the station wants its line back at once
    // (Shutdown or Clear Errors left for the tick's end), so that the program is stopped as
    // for the operator's abort, not waited for. Bound by the main loop.
    std::function<bool()> ProgramStopWanted;
    // Set by the main loop while other channels wait for their turn: a channel whose
    // programmer may still send a late answer stops its run before the next line, instead of
    // holding the line for the wait, and says so in DeferredForLateReply; the main loop
    // serves the others and comes back to it.
    bool ServeOthersFirst = false;
    bool DeferredForLateReply = false;
    // The least reply time-out (ms) that page writes need for the loaded device.
    int MinimumWriteTimeout = 0;
    // The shared programmer link (COM1, 38400 baud, 1000 ms, 3 attempts until configured).
    TBrixComs Coms;

    // --- Services and jobs ---
    EngineServices &services() { return m_services; }
    // What the commands send through: services().link.
    ProgrammerLink *Link() const { return m_services.link; }
    OperatorPrompts &prompts() const;
    ClockSource &clock() const;
    ProgrammerOps &programmer() const { return *m_programmer; }
    RecordOps &records() const { return *m_services.records; }
    Waits &waits() const { return *m_waits; }
    FailurePath &failure() const { return *m_failure; }
    UnitLives &units() const { return *m_units; }
    // The jobs of the layer above; nullptr until Jobs::of made them.
    EngineJobs *jobs() const { return m_jobs.get(); }
    void setJobs(std::unique_ptr<EngineJobs> jobs) { m_jobs = std::move(jobs); }

    // --- Per-channel state ---
    // The run state of each channel's frame (TPell::State()); the main window assigns them.
    std::array<PellState *, MaxChannels> ChannelFrames{};
    std::array<int, MaxChannels> CurrentLine{};
    std::array<QStringList, MaxChannels> ScriptLines;
    std::array<QString, MaxChannels> CurrentLineText;
    // A line a command put in place of its own script line between ticks (a polled write's
    // continuation): where, what stands there, and the script's line behind it.
    struct StandIn
    {
        int index = -1;
        QString standIn;
        QString script;
    };
    std::array<StandIn, MaxChannels> StandIns;
    std::array<std::unique_ptr<QStringList>, MaxChannels> ProjectPreview;
    std::array<quint32, MaxChannels> WaitUntilTick{};
    std::array<std::array<quint8, DataBlockSize>, MaxChannels> DataBlock{};
    // The length of the address reply that NMBREADADDRESS left at the start of DataBlock:
    // the checksum reads decode 2 bytes and 4 bytes differently.
    std::array<int, MaxChannels> AddressReplyLength{};
    // The last AMS sensor reply (READAMSCORDIC, NMBAMSREAD) and its length: one for all
    // channels, so the next AMS command of any channel overwrites it.
    std::array<quint8, DataBlockSize> AmsReply{};
    int AmsReplyLength = 0;
    // The image of the channel's last memory write; its size is its capacity, empty until the
    // first write (CreateWriteBuffer in jobs/ProgrammingData.h grows it).
    std::array<QByteArray, MaxChannels> WriteBuffer;

    PellState &frame(int channel) const { return *ChannelFrames[channel]; }

    // --- Events (bound by assigning, cleared with nullptr; raised only when set) ---
    std::function<void(int channel)> OnScriptProcess;
    std::function<void(int channel, const QString &message)> OnScriptMessage;
    std::function<void(int channel, int value, int total)> OnScriptProgress;
    std::function<void(int channel, const QString &message)> OnScriptUsingChange;
    std::function<void(int channel)> OnScriptPass;
    std::function<void(int channel)> OnScriptFail;
    // A script line asks for a project collection to be uploaded: the main window runs the
    // upload tool with it and returns when the tool has ended. Meanwhile the ports are
    // closed and every channel's script is emptied, so a line that raises it must read the
    // script lines again afterwards.
    std::function<void(const QString &projectCollection)> OnRunFerrier;
    // A script line stopped auto programming for the whole station (the operator refused
    // an upload): the main window carries out its shutdown at the end of the tick.
    std::function<void()> OnShutdownNetwork;
    std::function<void(const QString &message, int channel, bool verbose, bool prefix)> OnConsoleWrite;
    std::function<void()> OnComPortError;
    std::function<void(int channel)> OnChannelScan;
    // A verify in difference display found a byte that differs: its address (less the
    // line's base offset), the byte read from the target and the reference byte.
    std::function<void(int address, quint8 readValue, quint8 bufferValue)> OnBufferUpdate;
    // A consuming call took a value from an incremental source for the channel.
    std::function<void(int channel)> OnIncRespUpdate;
    // Something about the whole station the operator should see (the status bar shows it).
    std::function<void(const QString &text)> OnStationNotice;

    void TriggerScriptEvent(int channel);
    void TriggerScriptPassEvent(int channel);
    void TriggerScriptFailEvent(int channel);
    void TriggerScriptUsingChangeEvent(int channel, const QString &text);
    void TriggerScriptMessage(int channel, const QString &text);
    // False when nobody is bound (nothing was uploaded).
    bool TriggerRunFerrier(const QString &projectCollection);
    void TriggerScriptProgressEvent(int channel, int value, int total);

    // --- Small operations ---
    void WriteLine(const QString &message, int channel, bool verbose, bool prefix);
    void LogDebugInfo(const QString &text);
    void UpdateTimer(int channel);
    QString GetLine(int channel, int n) const;
    // The script's line at the channel's current line: the one a stand-in took the place of
    // while that stand-in is still there, else the line itself.
    QString ScriptLineAt(int channel) const;
    QString GetExeVersionNumber() const;

    // --- Runner (BrixScriptRunner.cpp) ---
    void ProcessScriptFile(int channel);
    // The reset every channel gets before a new unit, which starts the unit's cycle; in
    // broadcast mode the channel also rejoins the run with its connection and override
    // states cleared. The runners call it at a script's first line; a caller that runs a
    // unit's lines itself (a benchmark) calls it as they do.
    enum class CycleMode { PerChannel, Broadcast };
    void newCycle(int channel, CycleMode mode = CycleMode::PerChannel);
    bool InsertScript(int channel, const QString &name, QString &message);
    // Handler of a frame's print request: runs the frame's default print line.
    void OnPrintLabel(int channel);

    // --- Lines and commands (BrixScriptLines.cpp) ---
    bool ProcessLine(int channel, const QString &line, QString &message, bool &wait);
    bool ParseCommand(const QString &command, const QString &parameter, int &code,
                      bool &CanBroadcast, bool &StatusCheck) const;
    // Carries out a line whose keyword has the code.
    bool ProcessCommand(int channel, int code, char address, const QString &line,
                        QString &message, bool &wait);
    // The handlers; empty until the commands are installed (installCommands).
    CommandTable &Commands() { return m_commands; }

    // --- Broadcast runner (BrixScriptBroadcast.cpp) ---
    // In broadcast mode the main tick calls this once instead of ProcessScriptFile for each
    // channel: channel 0's script drives every channel in lockstep. False when a record was
    // found aborted or a keyword was not known on the way; those channels left the run.
    bool ProcessBroadcastScriptFile();
    // Takes a channel out of the broadcast run with the line's message, after recovering a
    // re-booted programmer or a comms error.
    void DisableBroadcastChannel(int channel, const QString &message);

    // --- Global options and project descriptions (GlobalOptions.cpp) ---
    // The working copy (.KF~) of the loaded configuration, owned by the main window; none
    // before a configuration is loaded (the registry answers then).
    IniFile *GlobalDataInifile = nullptr;
    void SetGlobalDataInifile(IniFile *file);
    QString ReadGlobalString(const QString &Section, const QString &Key, const QString &Default) const;
    int ReadGlobalInteger(const QString &Section, const QString &Key, int Default) const;
    bool ReadGlobalBool(const QString &Section, const QString &Key, bool Default) const;
    QString GetGlobalProjectName(int channel, int n) const;
    QString GetGlobalCollectionName(int channel) const;
    void UpdateProjectDescriptions(int channel);

private:
    QString failText(int channel) const;
    // Carries out a parsed line of a known keyword on one channel.
    bool dispatch(int channel, const ScriptLine &parsed, char address, const QString &line, QString &message,
                  bool &wait);
    bool runCommand(const CommandTable::Entry &entry, int channel, char address, const QString &line,
                    const QString &work, QString &message, bool &wait);
    // The record's abort flag, polled at most every five seconds per channel.
    bool recordAborted(int channel);

    CommandTable m_commands;
    LineLog m_debugLog{QStringLiteral("debug log")};
    std::unique_ptr<ComsLink> m_comsLink;
    std::unique_ptr<RecordOps> m_ownRecords;
    std::unique_ptr<ProgrammerOps> m_programmer;
    std::unique_ptr<Waits> m_waits;
    std::unique_ptr<FailurePath> m_failure;
    std::unique_ptr<UnitLives> m_units;
    EngineServices m_services;
    // Last, so the jobs go first: they hold the engine and may use its services.
    std::unique_ptr<EngineJobs> m_jobs;
};
