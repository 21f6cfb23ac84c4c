#pragma once
// The least the script engine needs of its neighbours: the production records, and the
// run state of a channel that the engine writes while it runs the channel's script. Each
// is an interface or a plain record so that the engine builds and is tested on its own;
// the subsystems that own them provide the real ones.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

// Production records, as far as the runner and line processing use them.
class RecordStore
{
public:
    virtual ~RecordStore() = default;
    virtual bool IsDatabaseOK() const = 0;
    // True when the main-table record of the channel's ID has Status "ABORT".
    virtual bool Aborted(int channel) = 0;
    // The unit's test summary, or empty; failedOrSkipped receives FAIL plus SKIP rows.
    virtual QString GetTestResultsSummary(int recordId, int &failedOrSkipped) = 0;
    virtual void UpdateErrorMessage(int channel) = 0;
};

enum TConnectionState { csNone, csConnect, csAbort, csAborting, csDisconnect, csDisconnecting };
enum TOverrideError { oeNone, oeScriptError, oeDBWait, oeBarcode, oeWaitDisconnect, oeTargetSense };

// A channel's run state as far as the engine reads and writes it.
struct ChannelRunState
{
    // Node address.
    int AddressNode = 0;
    int RevertAddressNode = -1;
    QChar AddressChar;
    void SetAddressNode(int node)
    {
        AddressNode = node;
        AddressChar = QLatin1Char(node < 10 ? char('0' + node) : char('A' + node - 10));
    }

    // Codes and texts.
    int SystemErrorStatus = -1;
    int CurrentCommand = 0;
    TOverrideError OverrideError = oeNone;
    QString CurrentErrorMessage;
    int ID = -1;
    quint32 LastTickCount = 0;
    bool Aborted = false;
    TConnectionState ConnectionState = csNone;
    bool ManualConnect = false;
    int ConnectionType = -1;
    bool ShowAbortButton = true;
    QString Title;
    QString InsertScriptName;

    // Script timer.
    QDateTime StartTime;
    bool TimerRunning = false;
    QString ScriptTimeLabel;

    // Per-unit values reset at each new cycle.
    QString DiagnosticInfo;
    int ProgRetry = 0, FlashRetry = 0, EepromRetry = 0;
    bool BeenInNMBMode = false;
    int LogStage = 0;
    bool FailDisconnected = false;
    float TargetSenseOn = 0, TargetSenseOff = 0;
    QString ConfigOverride;
    bool ShowDisplayNotes = false;
    QString DisplayNotes;
    int FlashStartAddress = 0;
    int SignatureMask = 0;
    int CurrentMUXChannel = 0;
    bool SwapEepromBytes = false, SwapFlashBytes = false;
    QString DisplayParameter;
    bool UseForceGoWaitDisconnect = false;
    QString AutoProgramProject, FailureDescription, OnErrorScript, OnErrorNote,
        OnErrorHandlerErrorNote, ProjectDescriptions;
    int StartRetrySection = -1, StartTestSection = 0;
    QString BaseProject, BaseCollection, SuccessMessage, AdditionalInformation;
    bool AutoMUX = true;
    QString ClearFieldOnError;
    bool ClearPrivateKey = false;
    QString OnErrorPrintOptions;
    QString CheckDatabaseErrors;
    bool SkipBlankPageWrite = false;
    bool ClearScript = false;
    std::function<void(int channel, int id)> OnPrint;
    QString DefaultPrintOptions;

    // Values that a change of auto programming resets.
    bool JigSwitchHasBeenOpen = false;
    bool BaseProjectValidated = false;
    QString PromptNVRFileName;
    QString ProductionControlFile;

    // --- Production records: what the record and test-result operations read and show ---
    int NextID = 0;
    QString MachineName;
    QString ScriptName;
    QString Batch_Id;
    int SystemStatus = -1;
    QString CurrentStatusCaption;
    int MUXCount = 0;
    // Rows of the frame's tests list, each "tag|name|status|comments|duration".
    QStringList testResults;
    void AddTestResults(const QString &TestTag, const QString &TestName, const QString &Status,
                        const QString &Comments, const QString &Duration)
    {
        testResults << QStringList{TestTag, TestName, Status, Comments, Duration}.join(QLatin1Char('|'));
    }

    // Lists of the frame, as far as the runner clears and writes them.
    int muxStatusClears = 0;
    int testResultClears = 0;
    void ClearMUXStatus() { ++muxStatusClears; }
    void ClearTestResults() { ++testResultClears; }
    QString lastMuxStatus;
    void SetMUXChannelStatus(int, int, const QString &status, const QString &message, int, bool)
    {
        lastMuxStatus = status + QLatin1Char(':') + message;
    }
};

// The shared programmer link, as far as the command dispatcher uses it: one request with
// its tries, answered by the acknowledge byte or by data; error receives the link's comms
// error code (0 none, 25 time-out).
class ProgrammerLink
{
public:
    virtual ~ProgrammerLink() = default;
    virtual bool WaitForAck(int code, char address, const QByteArray &data, quint8 &error) = 0;
    // expectedLength -1 takes any length.
    virtual bool WaitForData(int code, char address, const QByteArray &data, QByteArray &reply,
                             int expectedLength, quint8 &error) = 0;
    virtual int Timeout() const = 0;
};
