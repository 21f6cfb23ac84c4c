#pragma once
// The run state of one channel and the rules of its frame, without a window.
//
// The script engine reads and writes a channel's state through TPell::State() on every
// poll; the frame widget only shows what this object holds and forwards the operator's
// clicks. The control shadows (captions, colours, hints, visible and enabled states, list
// rows, which state picture pair) are what the frame shows; the engine's rules, commands and
// jobs write them, so they live here. Where the frame puts its controls is the frame's own
// business (shell/PellLayout.h, shell/PellView.h): a layout pass hands back the size mode
// (SetSizeMode) and which controls it shows and enables. Headless code and tests use this
// object alone. Members keep the names the engine knows them by.

#include "engine/PellTypes.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TPell;

class PellState
{
public:
    // withInfoRows: the frame has an owner, so the info list gets its eleven rows.
    explicit PellState(bool withInfoRows = true);
    PellState(const PellState &) = delete;
    PellState &operator=(const PellState &) = delete;

    // --- plumbing to the frame widget -------------------------------------------------
    // The widget that events name as their sender (nullptr without one).
    void setSender(TPell *frame) { m_sender = frame; }
    TPell *sender() const { return m_sender; }
    // Called once after every outermost operation that may have changed what is shown.
    void setChangeObserver(std::function<void()> observer) { m_changeObserver = std::move(observer); }
    // The widget lays itself out again (RepositonControls) and fits its label widths.
    void setRelayoutHook(std::function<void()> hook) { m_relayout = std::move(hook); }
    void setLabelWidthsHook(std::function<void()> hook) { m_labelWidths = std::move(hook); }

    // The frame's own visibility and enabled state, as the widget reports them.
    void SetVisible(bool visible);
    bool GetVisible() const { return m_visible; }
    void SetFrameEnabled(bool enabled);
    bool GetFrameEnabled() const { return m_enabled; }
    // The size mode and width of the frame's last layout pass, which the rules below read
    // (the info list's fonts, where the script time and the machine name go). No change
    // notice: the layout pass that sets them shows the frame itself.
    void SetSizeMode(PellSizeMode mode, int width);
    PellSizeMode sizeMode() const;
    bool largeMode() const { return FLargeMode; }
    bool tinyMode() const { return FTinyMode; }
    int frameWidth() const { return m_width; }

    // --- shown state -----------------------------------------------------------------
    void SetPlayState();
    void SetProgramState(TProgramState state);
    TProgramState GetProgramState() const { return FProgramState; }
    void SetOverrideError(TOverrideError value);
    TOverrideError GetOverrideError() const { return FOverrideError; }
    void SetUpdating(bool value);
    bool GetUpdating() const { return FIsUpdating; }
    // The picture pair to show (0, 2, ... 16), -1 before the first one. The success state
    // shows the fail pair while a row of the unit reads "FAIL".
    int imagePair() const { return m_imagePair; }
    // Which picture of the pair is in front.
    bool toggle() const { return FToggle; }
    void FlashBitmap(bool FirstImage);

    // --- codes and captions ----------------------------------------------------------
    void SetCommsErrorStatus(int code);
    int GetCommsErrorStatus() const { return FCommsErrorStatus; }
    void SetSystemErrorStatus(int code);
    int GetSystemErrorStatus() const { return FSystemErrorStatus; }
    void SetSystemStatus(int code);
    int GetSystemStatus() const { return FSystemStatus; }
    void SetCaptions();
    void SetCommsErrorCaption(int Error);
    void SetSystemErrorCaption(int Error);
    void SetSystemFlags(int flags) { FSystemFlags = flags; }
    int GetSystemFlags() const { return FSystemFlags; }

    // Code texts in the frame's wording.
    QString GetCommsErrorText(int Error) const;
    void GetCommsErrorMessage(int Error, QString &Result) const;
    QString GetSystemErrorText(int Error) const;
    void GetSystemMessage(int SystemStatus, QString &sCaption, QString &sHint) const;

    // --- texts -------------------------------------------------------------------------
    void SetCurrentStatusCaption(const QString &text);
    QString GetCurrentStatusCaption() const { return FCurrentStatus; }
    // The lines the status line shows in at most maxLines lines: the status text's lines
    // and, once a progress text was appended for the running step (a long write's page
    // count), that text on the last line, so that it is readable also where the
    // multiplexer list is hidden.
    QStringList statusLines(int maxLines) const;
    void SetCurrentErrorMessage(const QString &text);
    // The port answers again: an error line that says the port cannot be used goes, also
    // while a failed unit's state holds the frame.
    void ClearPortErrorMessage();
    QString GetCurrentErrorMessage() const { return FCurrentErrorMessage; }
    void TriggerOnProgressMess(const QString &text);

    // --- connection --------------------------------------------------------------------
    void SetConnectionState(TConnectionState state);
    TConnectionState GetConnectionState() const { return FConnectionState; }
    // The two buttons' clicks; the engine's programmatic disconnection uses the first.
    void ConnectButtonClick();
    void AbortButtonClick();
    // The engine says whether the channel's unit is under way: the Abort button is enabled
    // exactly then (and not once it was clicked for that unit).
    void SetUnitUnderWay(bool underWay);
    bool GetUnitUnderWay() const { return m_unitUnderWay; }
    bool abortOffered() const { return m_unitUnderWay && FConnectionState != csAborting && !Aborted; }
    void SetManualConnect(bool value);
    bool GetManualConnect() const { return FManualConnect; }
    void TriggerOnConnectStateChange(int ignored);

    // --- address -----------------------------------------------------------------------
    void SetAddressNode(int node);
    int GetAddressNode() const { return FAddressNode; }
    QChar GetAddressChar() const { return FAddressChar; }

    // --- script and record -------------------------------------------------------------
    void SetScriptName(const QString &text);
    QString GetScriptName() const { return FScriptName; }
    void SetInsertScriptName(const QString &text);
    QString GetInsertScriptName() const { return FInsertScriptName; }
    void UpdateScriptDisplay();
    void SetId(int value);
    int GetId() const { return FID; }
    void SetNextId(int value);
    int GetNextId() const { return FNextID; }

    // --- names and lines ---------------------------------------------------------------
    void SetMachineName(const QString &text);
    QString GetMachineName() const { return FMachineName; }
    void SetBroadcastDisabled(bool value);
    bool GetBroadcastDisabled() const { return FBroadcastDisabled; }
    void SetTitle(const QString &text);
    QString GetTitle() const { return labTitle.caption; }
    // What the title bar shows: the script's title, or the channel's name on one line while
    // the script has given none, so that a frame in large mode (one channel) is named at the
    // top as the smaller frames are.
    QString titleBarText() const;
    void SetDisplayNotes(const QString &text);
    QString GetDisplayNotes() const;
    void SetShowDisplayNotes(bool value);
    bool GetShowDisplayNotes() const { return labNotes.visible; }
    static QString GetWord(const QString &S, int N, const QString &Sep);
    void SetVersionNumber(const QString &text);
    QString GetVersionNumber() const { return labVersion.caption; }
    void SetScriptTimeLabel(const QString &text);
    QString GetScriptTimeLabel() const { return labScriptTime.caption; }

    // --- channel identity --------------------------------------------------------------
    void SetIdent(int n);
    int GetIdent() const { return FIdent; }
    int Tag = 0;

    // --- info list ---------------------------------------------------------------------
    void SetProjectDescriptions(const QString &text);
    QString GetProjectDescriptions() const { return FProjectDescriptions; }
    void AddAutoProgramPass(const QString &ProjectName);
    void SetAutoProgramProject(const QString &text);
    QString GetAutoProgramProject() const { return FAutoProgramProject; }
    void SetPromptNVRFileName(const QString &text);
    QString GetPromptNVRFileName() const { return FPromptNVRFileName; }
    void SetProductionControlFile(const QString &text);
    QString GetProductionControlFile() const { return FProductionControlFile; }
    void SetDisplayParameter(const QString &text);
    QString GetBarcodeValue() const;
    void lvInfoDblClick(int row);
    // The tooltip of an info row: the row's own tip, or current when it has none.
    QString lvInfoInfoTip(int row, const QString &current) const;
    PellCellStyle InfoRowStyle(int row) const;
    PellCellStyle InfoValueStyle(int row) const;

    // --- multiplexer list --------------------------------------------------------------
    void SetMUXCount(int n);
    int GetMUXCount() const { return FMUXCount; }
    void ShowPrimaryChannel();
    void ClearMUXStatus();
    // No unit is under way on the channel any more (Shutdown or the close stopped it): a row
    // still marked IN PROGRESS (a unit that made no record, or the programmer's status only)
    // is cleared, and status texts mark no row until the next unit's cycle begins (false).
    void SetUnitsStopped(bool stopped);
    void SetMUXChannelEnabled(int index, bool enabled);
    bool GetMUXChannelEnabled(int index) const;
    const PellListRow *GetMUXListItem(int Channel) const;
    // The status a row shows ("PASS", "FAIL", "ABORTED", "IN PROGRESS", ...), empty without one.
    QString GetMUXChannelVerdict(int Channel) const;
    void SetMUXChannelStatus(int Channel, int ImageIndex, const QString &Status,
                             const QString &ChannelMessage, int ID, bool OverrideMessage);
    void AppendMUXChannelStatus(int Channel, const QString &AppendMessage);
    int GetFirstMUXChannel() const;
    int GetNextMUXChannel() const;
    void SetCurrentMUXChannel(int value);
    int GetCurrentMUXChannel() const { return FCurrentMUXChannel; }
    bool AnyMUXErrors() const;
    void GenerateMUXSummary(bool AutoMUX);
    // The selection of the multiplexer list changed (-1: nothing selected).
    void lvChannelsSelectItem(int row);
    void lvChannelsDblClick();
    // Row background and value cells of the multiplexer list (tests: the tests list).
    PellCellStyle ChannelRowStyle(int row, bool testsList) const;
    PellCellStyle ChannelValueStyle(int row, bool testsList) const;

    // --- tests list --------------------------------------------------------------------
    void AddTestResults(const QString &TestTag, const QString &TestName, const QString &Status,
                        const QString &Comments, const QString &Duration);
    void ClearTestResults();

    // --- report and print --------------------------------------------------------------
    void miGenerateReportClick();
    void btnPrintClick();
    void SetDefaultPrintOptions(const QString &text);
    QString GetDefaultPrintOptions() const { return FDefaultPrintOptions; }

    // --- events ------------------------------------------------------------------------
    TBrixEvent OnConnectStateChange;
    TProgressMess OnProgressMess;
    TReportEvent OnTriggerReport;
    TReportEvent OnPrint;
    TBrixEvent OnScriptFileClick;
    // The frame's Abort button; without a handler it marks the channel itself.
    TBrixEvent OnAbortClick;
    TBrixEvent OnNVRParameterFileClick;
    TBrixEvent OnProductionControlFileClick;

    // --- what the frame shows ----------------------------------------------------------
    PellControl labName, labTitle, labNotes, labNotes2, labStatus, labCurrentStatus,
        labLargeCurrentStatus, labErrorMess, labLargeErrorMess, labBarcode, labScript,
        labScriptTime, labScriptTime2, labVersion, labID, labDatabaseID, labSummary;
    PellControl Image1, Image2, panID, panChannels, panChannelsTop, lvInfoControl,
        lvChannelsControl, lvTestsControl;
    PellControl btnConnect, btnAbort, btnReport, btnPrint, miGenerateReport;
    QString Caption;
    PellList lvInfo, lvChannels, lvTests;

    // --- values kept for the engine (stored only, or read by other operations) ----------
    int RevertAddressNode = -1;
    bool StartedProgramming = false;
    bool BarcodeOK = false;
    bool SendBarcodeCommand = false;
    QDateTime StartTime;
    bool TimerRunning = false;
    int DeviceId = 0;
    int DeviceFlashAlign = 1;
    int DeviceEepromAlign = 1;
    bool ReadSignature = false;
    bool ReadJTAGID = false;
    int SubSetAlgorithm = -1;
    bool SwapFlashBytes = false;
    bool SwapEepromBytes = false;
    qint64 Signature = 0;
    quint32 JTAGReadID = 0;
    bool CanRunScripts = false;
    bool CanPowerTarget = true;
    bool CanGoWaitDisconnect = true;
    QString DiagnosticInfo;
    int ProgRetry = 0;
    int FlashRetry = 0;
    int EepromRetry = 0;
    quint32 FlashCRC = 0;
    quint32 EepromCRC = 0;
    bool BeenInNMBMode = false;
    int SerialNo = 0;
    QString Batch_Id;
    quint32 LastTickCount = 0;
    QString BaseProject;
    QString BaseCollection;
    QString ProgrammingProject;
    int LogStage = 0;
    bool FailDisconnected = false;
    int CurrentCommand = 0;
    float TargetSenseOn = 0;
    float TargetSenseOff = 0;
    QChar MicroType;
    bool ReadTargetSenseVoltage = false;
    int SignatureMask = 0;
    QString ProgTypeDesc;
    int HomeID = 0;
    quint8 OscCalByte = 0;
    bool DoBroadcastIfPossible = false;
    bool EraseWith00 = false;
    int XMEGADataType = 0;
    int FlashBlankStart = 0;
    int FlashBlankEnd = 0;
    int FlashStartAddress = 0;
    int EepromBlankStart = 0;
    int EepromBlankEnd = 0;
    float TargetCurrent = -1.0f;
    float TargetVoltage = -1.0f;
    QString PageLockBytesPreErase;
    QString PageLockBytesPostErase;
    QString PageLockBytesPostLock;
    QString DiagnosticBytes;
    QString ConfigOverride;
    QString NMBPageLockBits;
    QString Sam7DebugBytes;
    quint32 TargetClockBytes = 0;
    bool ClearScript = false;
    int FuseCount = 0;
    bool BaseProjectValidated = false;
    int ProgrammerType = 0;
    int ConnectionType = -1;
    QString ConnectString = QStringLiteral("Connect");
    QString DisconnectString = QStringLiteral("Disconnect");
    QString DisconnectingString = QStringLiteral("Disconnecing");
    QString AbortString = QStringLiteral("Abort");
    QString AbortingString = QStringLiteral("Aborting");
    bool Aborted = false;
    QString OnErrorNote;
    QString OnErrorHandlerErrorNote;
    QString OnErrorPrintOptions;
    bool JigSwitchHasBeenOpen = false;
    QString MUXEnabledList;
    bool UseForceGoWaitDisconnect = false;
    bool LastCommsOK = false;
    int ComNumber = 1;
    QString FailureDescription;
    QString OnErrorScript;
    bool ShowChannelOverview = true;
    int StartRetrySection = -1;
    int StartTestSection = 0;
    bool ShowAbortButton = true;
    bool ShowImages = true;
    QString SuccessMessage;
    bool SkipBlankPageWrite = false;
    QString AdditionalInformation;
    bool AutoMUX = true;
    QString ClearFieldOnError;
    bool ClearPrivateKey = false;
    QString CheckDatabaseErrors;

private:
    // The value column of one information-list row.
    void setInfoValue(int row, const QString &text);
    friend class PellChange;
    void applySingleChannelReportRule();
    // The picture pair of the shown state; the pass picture only for a unit without a failed row.
    void showStatePicture();
    void changed() { m_dirty = true; }
    int selectReportRow();
    void raiseBrixEvent(const TBrixEvent &event);
    void raiseReportEvent(const TReportEvent &event, int id);
    void setMessageLines(const QString &message);

    TPell *m_sender = nullptr;
    std::function<void()> m_changeObserver;
    std::function<void()> m_relayout;
    std::function<void()> m_labelWidths;
    int m_depth = 0;
    bool m_dirty = false;

    bool m_hasOwner;
    bool m_visible = true;
    bool m_enabled = true;
    bool m_unitsStopped = false;
    bool m_unitUnderWay = false;
    bool FLargeMode = false;
    bool FTinyMode = false;
    int m_width = 185;

    int FCommsErrorStatus = -1;
    int FAddressNode = 0;
    QChar FAddressChar;
    int FSystemErrorStatus = -1;
    int FSystemStatus = -1;
    int FSystemFlags = 0;
    QString FMachineName;
    QString FCurrentStatus;
    QString m_progressText; // the last progress text appended since the status text changed
    QString FCurrentErrorMessage;
    TProgramState FProgramState = psNone;
    TOverrideError FOverrideError = oeNone;
    int FIdent = -1;
    int FID = -1;
    int FNextID = 0;
    bool FManualConnect = false;
    bool FIsUpdating = false;
    bool FBroadcastDisabled = false;
    QString FScriptName;
    QString FInsertScriptName;
    TConnectionState FConnectionState = csNone;
    int FMUXCount = 0;
    int FCurrentMUXChannel = 0;
    QString FAutoProgramProject;
    QString FProjectDescriptions;
    QString FPromptNVRFileName;
    QString FProductionControlFile;
    QString FDefaultPrintOptions;

    QString FLastProgressMess;
    bool bRefresh = false;
    bool FToggle = false;
    bool FRefreshNow = false;
    int m_imagePair = -1;
    int FMouseDownListID = -1;
};
