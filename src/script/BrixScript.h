#pragma once
// TBrixScript: the script engine, one instance for all 32 channels.
//
// Where its members live:
//   script/BrixScript.cpp          construction, settings, SetAutoProgram, events and their
//                                  triggers, WriteLine, LogDebugInfo, UpdateTimer, GetLine
//   script/BrixScriptRunner.cpp    ProcessScriptFile (stepping a channel per tick), the
//                                  new-cycle reset, the failure texts, InsertScript
//   script/BrixScriptLines.cpp     ProcessLine and ParseCommand (the keyword table is
//                                  script/Keywords.h)
//   commands/BrixScriptCommands.cpp  ProcessCommand (dispatch through commands/CommandTable)
// The engine includes no widget: a channel's frame is reached through its run state.

#include "commands/CommandTable.h"
#include "link/BrixComs.h"
#include "platform/ComPort.h"
#include "script/EngineServices.h"
#include "script/PellState.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <span>

Q_DECLARE_LOGGING_CATEGORY(lcScript)

class Tdm;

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
    int ScriptTimeout = 200;
    QString MainTable = QStringLiteral("ProgStatus");
    QString ScriptPath;
    int iNumBrix = 1;
    bool AutoProgram = false; // write through SetAutoProgram
    bool StepOver = false;
    QString DebugFile;
    bool LogDebug = false;
    bool QDK = false;
    bool ConsoleRun = false;
    bool NoWaitKey = false;
    bool UseAutoInit = true;
    bool Debugging = false;
    bool AppendScriptLineError = false;
    bool FastWrite = false;
    int FastBaudRate = 38400;
    bool RevertBack = false;
    bool IgnoreFlashTest = false;
    bool CacheSecurity = false;
    bool CacheVersion = false;
    bool DoBroadcastIfPossible = false;
    int AutoInitDelay = 0;
    QString GlobalConnectionMethod = QStringLiteral("ConnectionType None");
    int BarcodeScannerType = -1;
    bool ExeceutingScript = true;
    QString MUXScript;
    bool GenerateReportOnPass = false;
    bool GenerateReportOnFail = false;
    QString ReportLocation;
    bool IncrementalFromRegistry = true;
    bool IgnoreComPortError = false;
    bool SkipLeadingAndTrailing0xFF = false;
    bool NoDialogs = false;
    QString LastComportError;
    bool DefaultAutoMUX = true;
    int DatabaseVersion = -1;
    QStringList GlobalProjectsList;
    bool UseProductionControlFile = false;
    QString ConnectionString;

    void SetAutoProgram(bool value);
    // Copies the value into all 32 channel frames; the engine keeps no copy.
    void SetShowAbortButton(bool value);

    // --- Engine fields ---
    QString ProjectCollection;
    int MinimumWriteTimeout = 0;
    std::array<quint8, 32> LastPrivateKey{};
    bool CloseRequested = false;
    bool PortOpen = false;
    int ReplyAttempts = 0;
    std::array<quint8, DataBlockSize> ReplyBuffer{};
    int BarcodeScanRetries = 0;
    bool SendScannerCommand = false;
    QString ScannerCommand;
    int ScannerTimeout = 0;
    int ScannerIgnoreBytes = 0;
    quint8 ScannerAckChar = 0;
    QString ScannerIgnoreIf;
    quint16 ScannerTriggerHandle = 0;
    QString BarcodeAddress1, BarcodeAddress2;
    bool BarcodeReceived = false;
    QString ReceivedBarcode;
    bool ScannerTestMode = false;

    // The RS-232 barcode scanner's port (COM2, not opened here).
    ComPort BarcodePort;
    // The shared programmer link (COM1, 38400 baud, 1000 ms, 3 attempts until configured).
    TBrixComs Coms;
    // What the commands send through: Coms unless a host or a test replaces it.
    ProgrammerLink *Link() const { return m_link.get(); }
    void setLink(std::unique_ptr<ProgrammerLink> link) { m_link = std::move(link); }
    // Production records; none until the records subsystem provides them.
    RecordStore *Records = nullptr;

    // --- Per-channel state ---
    // The run state of each channel's frame (TPell::State()); the main window assigns them.
    std::array<PellState *, MaxChannels> ChannelFrames{};
    std::array<int, MaxChannels> CurrentLine{};
    std::array<QStringList, MaxChannels> ScriptLines;
    std::array<QString, MaxChannels> CurrentLineText;
    std::array<std::unique_ptr<QStringList>, MaxChannels> ProjectPreview;
    std::array<quint32, MaxChannels> WaitUntilTick{};
    std::array<std::array<quint8, DataBlockSize>, MaxChannels> DataBlock{};
    std::array<QByteArray, MaxChannels> WriteBuffer;

    // --- Events (bound by assigning, cleared with nullptr; raised only when set) ---
    std::function<void(int channel)> OnScriptProcess;
    std::function<void(int channel, const QString &message)> OnScriptMessage;
    std::function<void(int channel, int value, int total)> OnScriptProgress;
    std::function<void(int channel, const QString &message)> OnScriptUsingChange;
    std::function<void(int channel)> OnScriptPass;
    std::function<void(int channel)> OnScriptFail;
    std::function<void(const QString &message, int channel, bool verbose, bool prefix)> OnConsoleWrite;
    std::function<void(int address, quint8 readValue, quint8 bufferValue)> OnBufferUpdate;
    std::function<void()> OnComPortError;
    std::function<void()> OnShutdownNetwork;
    std::function<void(int channel)> OnIncRespUpdate;
    std::function<void(int channel)> OnChannelScan;
    std::function<void(const QString &projectCollection)> OnRunFerrier;

    void TriggerScriptEvent(int channel);
    void TriggerScriptPassEvent(int channel);
    void TriggerScriptFailEvent(int channel);
    void TriggerScriptProgressEvent(int channel, int value, int total);
    void TriggerScriptUsingChangeEvent(int channel, const QString &text);
    void TriggerScriptMessage(int channel, const QString &text);

    // --- Small operations ---
    void WriteLine(const QString &message, int channel, bool verbose, bool prefix);
    void LogDebugInfo(const QString &text);
    void UpdateTimer(int channel);
    QString GetLine(int channel, int n) const;
    QString GetExeVersionNumber() const;

    // --- Runner (BrixScriptRunner.cpp) ---
    void ProcessScriptFile(int channel);
    bool InsertScript(int channel, const QString &name, QString &message);
    // Handler of a frame's print request: runs the frame's default print line.
    void OnPrintLabel(int channel);

    // --- Lines (BrixScriptLines.cpp) ---
    bool ProcessLine(int channel, const QString &line, QString &message, bool &wait);
    bool ParseCommand(const QString &command, const QString &parameter, int &code,
                      bool &CanBroadcast, bool &StatusCheck) const;

    // --- Commands (commands/BrixScriptCommands.cpp) ---
    bool ProcessCommand(int channel, int code, char address, const QString &line,
                        QString &message, bool &wait);
    CommandTable &Commands() { return m_commands; }

    PellState &frame(int channel) const { return *ChannelFrames[channel]; }

    // ===== Diagnostics, failure path, retry and test sections =====
    // link/BrixScriptDiagnostics.cpp    reading, decoding and logging a programmer's diagnostics
    // script/BrixScriptFailure.cpp      the failure path, the default error handler, aborts
    // script/BrixScriptSections.cpp     a failed line inside a retry or test section
    // commands/SectionCommands.cpp      the section and condition commands
    bool GetDiagnosticsInfo(int channel);
    static void DiagnosticsBytesToBuffer(const QString &text, std::span<quint8> buffer);
    // True when the data was read and every table write succeeded (or there is no record);
    // false with the reason in message.
    bool LogDiagnosticInfo(int channel, QString &message);

    bool FailDisconnect(int channel, bool aborted);
    void AddDefaultErrorHandler(int channel);
    void AbortChannel(int channel);
    bool NotLastMUXChannel(int channel);
    bool IsMUXChannel(int channel) const;
    void ResetConnect(int channel);
    void DoDisconnect(int channel);

    // A failed line inside an open retry or test section; true when the runner's call ends
    // there (retried, aborted, or a test that may fail was skipped).
    bool SectionFailureEndsCall(int channel, const QString &message, const QString &errorText);

    // Operations of the programmer-status and records subsystems, in the form this block
    // needs them until those land (script/BrixScriptFailureNeighbours.cpp).
    Tdm *DataModule = nullptr;
    bool IsDatabaseOK() const { return DataModule != nullptr; }
    QString GetDatabaseVersonString() const;
    QString GetSQLMachineName(int channel) const;
    bool GetSystemStatus(int channel, int attempts, bool noPortCheck);
    bool ResetBrix(int channel);
    bool CanUseAutoInit(int channel) const;
    QString GetProgDescription(int model) const;
    bool StoreTestResults(int channel, const QString &tag, const QString &name, int retries,
                          const QString &result, const QString &comments);
    void ClearPrivateKey(int channel);
    // The failure's closing state in the unit's main-table record; false with the reason.
    bool WriteFailureRecord(int channel, bool aborted, QString &error);
    // Evaluates one record condition; readFailed is set when the record cannot be read.
    std::function<bool(int channel, const QString &condition, const QString &caption, bool &readFailed,
                       QString &detail)>
        VerifyReadData;
    // ===== end of diagnostics and failure block =====

private:
    bool retrySectionFailure(int channel, const QString &message, const QString &errorText);
    bool testSectionFailure(int channel, const QString &message, const QString &errorText);
    void clearFieldOnError(int channel);
    void newCycle(int channel);
    QString failText(int channel) const;

    std::unique_ptr<ProgrammerLink> m_link;
    CommandTable m_commands;
};
