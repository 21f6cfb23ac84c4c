#pragma once
// TBrixScript: the script engine, one instance for all 32 channels.
//
// Where its members live:
//   engine/BrixScript.cpp          construction, settings, SetAutoProgram, events and their
//                                  triggers, WriteLine, LogDebugInfo, UpdateTimer, GetLine
//   engine/BrixScriptRunner.cpp    ProcessScriptFile (stepping a channel per tick), the
//                                  new-cycle reset, the failure texts, InsertScript
//   engine/BrixScriptLines.cpp     ProcessLine and ParseCommand (the keyword table is
//                                  engine/Keywords.h)
//   commands/BrixScriptCommands.cpp  ProcessCommand (dispatch through commands/CommandTable)
//   records/BrixScriptRecords.cpp  the production record: life cycle and field access
//   records/TestResults.cpp        test results and their summary
//   records/BrixScriptDb.cpp       CheckDBConnection, ClearPreview
// The engine includes no widget: a channel's frame is reached through its run state.

#include "commands/CommandTable.h"
#include "link/BrixComs.h"
#include "link/BrixInfo.h"
#include "platform/ComPort.h"
#include "engine/EngineServices.h"
#include "engine/PellState.h"

#include <QByteArray>
#include <QDateTime>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <span>

Q_DECLARE_LOGGING_CATEGORY(lcScript)

class IniFile;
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

    // --- Database connection (records/BrixScriptDb.cpp) ---
    bool CheckDBConnection();
    void ClearPreview();
    // --- end of database connection ---

    PellState &frame(int channel) const { return *ChannelFrames[channel]; }

    // ===== Global options, switches and waits =====
    // engine/GlobalOptions.cpp      global options from the working copy or the registry,
    //                               project descriptions from the record
    // engine/Switches.cpp           the debounced lid switch and push-button
    // engine/BrixScriptWaits.cpp    ProcessWait and every wait kind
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

    bool DebounceJIGSwitch(int channel, bool close, bool &wait, bool &debouncing);
    bool DebouncePushButtonSwitch(int channel, bool press, bool &wait, bool &debouncing);
    bool ScanJIGSwitch(int channel, int debounce, bool &debouncing, bool &set, QString &text);

    bool ProcessWait(int channel, const QString &parameter, const QString &line, QString &message,
                     bool &wait);
    // One target-sense reading in volts; false when the programmer did not answer.
    bool readTargetSense(int channel, float &volts);
    // What a wait keeps beyond its line, per channel: the unit and line whose pass report
    // the disconnection wait has made (made once per unit), and the line whose MISO
    // deadline is armed.
    struct WaitMarks
    {
        bool reported = false;
        int reportId = 0;
        int reportLine = -1;
        int misoLine = -1;
        QString misoText;
    };
    std::array<WaitMarks, MaxChannels> m_waitMarks{};
    // ===== end of global options, switches and waits =====

    // --- Production records (records/BrixScriptRecords.cpp, records/TestResults.cpp) ---
    // The data module; without one every record operation reports the database unusable.
    Tdm *DataModule = nullptr;
    // Sets the data module and installs Records.
    void AttachDataModule(Tdm *dm);
    bool IsDatabaseOK() const { return DataModule != nullptr; }
    QString GetDatabaseVersonString() const;
    QString GetSQLMachineName(int channel) const;
    bool GetUniqueId(int channel, QString &message);
    bool WaitNewRecord(int channel, const QString &field, const QString &value);
    bool GetNextID(int channel);
    void UpdateDB(int channel);
    void UpdateAutoProgField(int channel, int code, const QString &projectName);
    void UpdateErrorMessage(int channel);
    // The record's closing state written by the failure path (with the diagnostics first);
    // false with the reason in failure when the record could not be updated.
    bool WriteFailureRecord(int channel, bool aborted, QString *failure = nullptr);
    bool Aborted(int channel);
    bool CheckMainTable(const QString &name, QString &message);
    bool DBData(bool wait, int channel, QString table, QString field, const QString &value,
                bool &waitOut, QString &message);
    bool TransferReadData(int channel, int byteIndex, const QString &reference, const QString &value,
                          QString &message);
    bool GetWriteData(int channel, QString &value, const QString &reference, QString &message);
    bool CheckIsUnique(int channel, QString value, const QString &reference, QString &message);
    void ClearPrivateKey(int channel);
    bool StoreTestResults(int channel, const QString &tag, const QString &name, int retries,
                          const QString &result, const QString &comments);
    void UpdateCurentTestComment(int channel, const QString &comment);
    bool TransferTestResults(int channel, const QString &tag, const QString &name, const QString &result,
                             const QString &comments, const QString &valueDescription,
                             const QString &valueEntered, const QDateTime &startTime);
    QString GetTestResultsSummary(int recordId, int &badCount);
    std::unique_ptr<RecordStore> m_recordStore;
    // --- end of production records ---
    // ===== Programmer status, identity, port, page reads, text mode and wrappers =====
    // link/BrixScriptStatus.cpp    status, firmware version, model, serial number, cache
    // link/BrixScriptPort.cpp      opening the port, baud-rate search and switch
    // link/BrixScriptPages.cpp     page reads, barcode pass-through, ASCII text mode
    // link/BrixScriptWrappers.cpp  one-request command wrappers

    bool GetSystemStatus(int channel, int attempts, bool noPortCheck);
    bool GetFirmwareVersion(int channel, TProgTypes &model);
    bool GetVersion(int channel, TProgTypes &model, bool showErrors, bool setMachineName);
    // advice receives the firmware upgrade text when the firmware is older than the
    // model's minimum (empty otherwise); flag is left as it is.
    bool TestVersion(int channel, TProgTypes &model, bool showErrors, bool &flag,
                     QString *advice = nullptr);
    bool GetSerialNo(int channel, quint32 &serial);
    bool GetSerialNumber(int channel);
    static void ClearCache();
    static QString StripVersionNumber(const QString &text);
    // The number of a "Version d.ddL" text; unreadable gives the fallback.
    static double firmwareNumber(const QString &versionNumber, double unreadable);
    static TProgTypes ModelFromLetter(char letter);
    QString GetProgDescription(int model) const;
    static TProgTypes ProgDescToType(const QString &text);
    bool CanUseAutoInit(int channel) const;
    QString GetLoadConfigCommand(int channel) const;

    bool TestComPort();
    bool CheckComPort(bool allowFastSwitch, int channel, bool showErrors);
    bool IncreaseBaudRate(int baud);
    void RestoreBaudRate();
    static int ConvertBaudRate(int baud);
    QString GetArgString() const;
    QString GetCommsErrorMessage(int channel) const;
    void CloseComPort();

    // Operations on the link itself; a buffer is never written past its end.
    static bool ReadPage(TBrixComs &coms, char address, std::span<quint8> buffer, int page,
                         int size);
    static bool GetBarcodeStatus(TBrixComs &coms, char address, quint8 &error,
                                 std::span<quint8, 6> reply);
    static bool OldReadBarcode(TBrixComs &coms, char address, int port, QString &barcode,
                               QString &error);
    static bool SimpleComms(TBrixComs &coms, char address, bool on, QString &message);
    static bool SendSimpleText(TBrixComs &coms, char address, const QString &text,
                               const QString &expected, QString &received);

    bool ResetBrix(int channel);
    bool SetupPSUCalib(int channel, quint8 value);
    bool AdjustPSUValue(int channel, bool flag);
    bool AutoCalibratePSU(int channel);
    bool StoreCalib(int channel, quint8 value);
    bool SetupVppCalib(int channel, quint8 value);
    bool AdjustVppValue(int channel, bool flag);
    bool AutoCalibrateVpp(int channel);
    bool StoreVppCalib(int channel, quint8 value);
    bool WriteStartupProject(int channel, quint16 project);
    bool SetLockKeyPad(int channel, bool lock);
    bool GetLockKeyPad(int channel, bool &locked);
    bool GetMUXOptions(int channel, quint8 &options);
    bool SetMUXOptions(int channel, quint8 options);
    bool ReadGlobalOverrides(int channel, quint16 &word);
    bool WriteGlobalOverrides(int channel, quint16 word, QString &message);
    bool StoreGID(int channel, int id);
    bool GetMUXChannels(int channel, int &selected);
    bool SetMUXChannels(int channel, quint8 selected);
    bool GetProgrammerPageMode(int channel, bool &capable, bool &pages256);
    bool SetProgrammerPageMode(int channel, bool pages256);
    bool IsInternalFlashPageMode256(int channel);
    void CheckMUXChannel(int channel);
    double MeasureVoltage(int channel, int model, int adChannel, bool showErrors);
    double MeasureCurrent(int channel, bool showErrors);
    static bool CanReadCurrent(int model);
    // ===== end of programmer status block =====
    // ===== Diagnostics, failure path, retry and test sections =====
    // link/BrixScriptDiagnostics.cpp    reading, decoding and logging a programmer's diagnostics
    // engine/BrixScriptFailure.cpp      the failure path, the default error handler, aborts
    // engine/BrixScriptSections.cpp     a failed line inside a retry or test section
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

    // Evaluates one record condition; readFailed is set when the record cannot be read.
    std::function<bool(int channel, const QString &condition, const QString &caption, bool &readFailed,
                       QString &detail)>
        VerifyReadData;
    // ===== end of diagnostics and failure block =====
    // ===== Broadcast runner (engine/BrixScriptBroadcast.cpp) =====
    // In broadcast mode the main tick calls this once instead of ProcessScriptFile for each
    // channel: channel 0's script drives every channel in lockstep. False when a record was
    // found aborted or a keyword was not known on the way; those channels left the run.
    bool ProcessBroadcastScriptFile();
    // Takes a channel out of the broadcast run with the line's message, after recovering a
    // re-booted programmer or a comms error.
    void DisableBroadcastChannel(int channel, const QString &message);
    // ===== end of broadcast runner =====

private:
    bool retrySectionFailure(int channel, const QString &message, const QString &errorText);
    bool testSectionFailure(int channel, const QString &message, const QString &errorText);
    void clearFieldOnError(int channel);
    // The reset every channel gets before a new unit; in broadcast mode the channel also
    // rejoins the run with its connection and override states cleared.
    enum class CycleMode { PerChannel, Broadcast };
    void newCycle(int channel, CycleMode mode = CycleMode::PerChannel);
    QString failText(int channel) const;

    std::unique_ptr<ProgrammerLink> m_link;
    CommandTable m_commands;
};
