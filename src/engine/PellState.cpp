/*
 * Turns the codes, texts and operator clicks of one channel into the captions, colours, hints,
 * button states and picture pair that its frame shows. Codes arrive through SetCommsErrorStatus,
 * SetSystemErrorStatus and SetSystemStatus, which store them and lead to SetCaptions for the texts
 * and SetPlayState for the picture, with a communication error ahead of a system error and that
 * ahead of the plain status. An override state set by SetOverrideError takes precedence for the
 * picture and, when it ends, everything is worked out again from the stored codes. Setters call
 * one another freely and open a PellChange first, so that the nested calls of one operation end in
 * a single notice to the observer. Many setters store the value before they refresh, because the
 * refresh reads the member and not the argument.
 */
#include "engine/PellState.h"

#include "engine/PellCodeTexts.h"
#include "engine/PellChange.h"
#include "engine/PellLog.h"

#include <exception>

Q_LOGGING_CATEGORY(lcPell, "corvane.script.pell")

namespace {

const QColor kBlack(Qt::black);
const QColor kRed(Qt::red);
const QColor kWhite(Qt::white);
// Darker than Qt::green, which is (0, 255, 0).
const QColor kGreen(0, 128, 0);

} // namespace

// Fixed captions are written directly, while texts with a stored value go through their setters so
// that member and control agree from the start. Without an owner the info list stays empty, which
// is why later writes to its rows test the count first.
PellState::PellState(bool withInfoRows) : m_hasOwner(withInfoRows)
{
    labName.caption = QStringLiteral("Channel Name");
    labTitle.caption = QStringLiteral("Script Title");
    labNotes.caption = QStringLiteral("Notes1");
    labNotes2.caption = QStringLiteral("Notes2");
    labStatus.caption = QStringLiteral("Status:");
    labDatabaseID.caption = QStringLiteral("Database ID");
    labScriptTime2.caption = QStringLiteral("Script Time: 00:00");
    labSummary.caption = QStringLiteral("Programming Summary:");
    labVersion.visible = false;
    labScript.visible = false;
    for (PellControl *b : {&btnConnect, &btnAbort, &btnReport, &btnPrint})
        b->visible = false;
    btnConnect.caption = QStringLiteral("Connect");
    btnAbort.caption = QStringLiteral("Abort");
    btnReport.caption = QStringLiteral("Report");
    btnPrint.caption = QStringLiteral("Print");
    miGenerateReport.caption = QStringLiteral("&Generate Report");
    miGenerateReport.enabled = false;
    lvTestsControl.visible = false;
    panChannels.visible = true;

    if (m_hasOwner) {
        // Each row starts with one empty value because the value column is values[0]. The row
        // indices are fixed: row 0 takes the machine name and row 1 the script name.
        for (int i = 0; i < 11; ++i)
            lvInfo.rows.append(PellListRow{QString(), QStringList{QString()}, -1, 0});
        lvInfo.rows[0].caption = QStringLiteral("Programmer Name");
        lvInfo.rows[1].caption = QStringLiteral("Script Name");
    }

    SetMachineName(QString());
    SetTitle(QString());
    SetDisplayNotes(QString());
    SetCurrentStatusCaption(QString());
    SetCurrentErrorMessage(QString());
    // SetCurrentErrorMessage returns early here, since the empty text equals the initial
    // FCurrentErrorMessage, so the two labels are cleared directly.
    labErrorMess.caption.clear();
    labLargeErrorMess.caption.clear();
    SetDisplayParameter(QString());
    SetVersionNumber(QString());
}

// ---------------------------------------------------------------------------------------
// Frame plumbing

void PellState::SetVisible(bool visible)
{
    PellChange c(*this);
    m_visible = visible;
}

// Hands the state on to the child controls one by one. The four buttons are left out, as their
// enabled state follows the connection and record rules.
void PellState::SetFrameEnabled(bool enabled)
{
    PellChange c(*this);
    for (PellControl *p : {&labStatus, &labBarcode, &labCurrentStatus, &labLargeCurrentStatus,
                           &Image1, &Image2, &labErrorMess, &labLargeErrorMess, &labName,
                           &labNotes, &labNotes2, &lvInfoControl, &lvChannelsControl,
                           &lvTestsControl})
        p->enabled = enabled;
    m_enabled = enabled;
    // Both pictures need an enabled frame and the ShowImages option, so enabling the frame does
    // not bring them back while ShowImages is off.
    Image1.visible = enabled && ShowImages;
    Image2.visible = Image1.visible;
    Caption = enabled ? QString() : QStringLiteral("Disabled");
}

// Large is tested first, but SetSizeMode sets at most one of the two flags, so Normal means that
// neither is set.
PellSizeMode PellState::sizeMode() const
{
    return FLargeMode ? PellSizeMode::Large : FTinyMode ? PellSizeMode::Tiny : PellSizeMode::Normal;
}

void PellState::SetSizeMode(PellSizeMode mode, int width)
{
    FLargeMode = mode == PellSizeMode::Large;
    FTinyMode = mode == PellSizeMode::Tiny;
    m_width = width;
}

// ---------------------------------------------------------------------------------------
// Shown state and pictures

void PellState::SetPlayState()
{
    PellChange c(*this);
    // An override decides the picture alone and returns, so the stored codes below have no say
    // while it lasts.
    switch (FOverrideError) {
    case oeScriptError: SetProgramState(psPhoneError); return;
    case oeDBWait: SetProgramState(psDBWait); return;
    case oeBarcode: SetProgramState(psBarcode); return;
    case oeWaitDisconnect: SetProgramState(psSuccess); return;
    case oeTargetSense: SetProgramState(psWaiting); return;
    case oeNone: break;
    }
    // Any value but 0 counts as a communication error here, including the initial -1. A channel
    // therefore shows psCommsError until a code of 0 has been stored.
    if (FCommsErrorStatus != 0) {
        SetProgramState(psCommsError);
    } else if (FSystemErrorStatus <= 10) {
        if (FSystemStatus >= -1 && FSystemStatus <= 1)
            SetProgramState(psStopped);
        else if (FSystemStatus >= 2 && FSystemStatus <= 36)
            SetProgramState(psProgramming);
        else if (FSystemStatus == 37 || FSystemStatus == 39)
            SetProgramState(psSuccess);
        // Any other state (38 waiting for the target to run, unknown codes) keeps the
        // picture that is up.
    } else if (FSystemErrorStatus <= 39) {
        // System errors fall into three bands: up to 10 the status picks the picture, 11 to 39
        // show psPellError and 40 upwards psPhoneError. Error 10 with status 5 still shows
        // psProgramming, while error 11 with the same status shows psPellError.
        SetProgramState(psPellError);
    } else {
        SetProgramState(psPhoneError);
    }
}

void PellState::SetProgramState(TProgramState state)
{
    // The engine polls, so the same state comes in again and again; a repeat ends here unless
    // SetUpdating asks for a refresh.
    if (state == FProgramState && !FRefreshNow)
        return;
    PellChange c(*this);
    FProgramState = state;
    showStatePicture();
}

// FProgramState is already stored when this runs, so a hidden or updating frame keeps the right
// state and just leaves the picture pair as it was.
void PellState::showStatePicture()
{
    if (!m_visible || FIsUpdating || FProgramState == psNone)
        return;
    // The success state also covers the wait for the unit's removal, after a failed unit
    // too: a unit (or a panel position) that failed shows the fail picture there.
    const TProgramState shown = FProgramState == psSuccess && AnyMUXErrors() ? psPhoneError : FProgramState;
    // Pictures are numbered in pairs from 0: a state with value 1 gives pair 0, value 3 gives pair
    // 4. psNone never gets here, so the index stays clear of the -1 that stands for no picture
    // yet.
    m_imagePair = 2 * (int(shown) - 1);
}

void PellState::SetOverrideError(TOverrideError value)
{
    PellChange c(*this);
    if (value != FOverrideError) {
        // Stored before the switch because SetCaptions and SetPlayState read it; with the old
        // override still in place they would show that one again.
        FOverrideError = value;
        switch (value) {
        case oeNone:
            // Codes that came in during the override were stored without being shown, so texts and
            // picture are rebuilt from them. SetCaptions works out the state only for a visible
            // frame; the call after it covers a hidden one.
            SetCaptions();
            SetPlayState();
            break;
        case oeScriptError:
            SetProgramState(psPhoneError);
            break;
        case oeDBWait:
            SetProgramState(psDBWait);
            break;
        case oeBarcode:
            SetProgramState(psBarcode);
            SetCurrentStatusCaption(QStringLiteral("Now Waiting for Barcode"));
            labCurrentStatus.hint.clear();
            break;
        case oeWaitDisconnect:
            SetProgramState(psSuccess);
            SetCurrentStatusCaption(QStringLiteral("Waiting to Disconnect"));
            labCurrentStatus.hint = QStringLiteral("Waiting for Target to Disconnect");
            break;
        case oeTargetSense:
            SetProgramState(psWaiting);
            SetCurrentStatusCaption(QStringLiteral("Waiting to Connect"));
            labCurrentStatus.hint = QStringLiteral("Waiting for Manual Connect");
            break;
        }
    }
    // Runs for an unchanged override too. The progress handler is spared the repeat, but the
    // current multiplexer row is marked again.
    TriggerOnProgressMess(labCurrentStatus.caption);
}

// While updating, states are recorded and the picture stands still. The end of the update draws
// the last recorded state once.
void PellState::SetUpdating(bool value)
{
    PellChange c(*this);
    FIsUpdating = value;
    if (!value) {
        // The state equals FProgramState by definition, so without this flag SetProgramState would
        // return at once. FIsUpdating has to be false by now, or showStatePicture would skip the
        // picture.
        FRefreshNow = true;
        SetProgramState(FProgramState);
        FRefreshNow = false;
    }
}

void PellState::FlashBitmap(bool FirstImage)
{
    PellChange c(*this);
    FToggle = FirstImage;
    // The front picture alternates in every state, but the notes blink in the fail state only.
    if (FProgramState != psPhoneError)
        return;
    // The present text colour is the memory of the blink: red on white becomes white on red and
    // back again. Any other colour, such as black, starts with red on white.
    if (labNotes.textColor != kRed) {
        labNotes.textColor = kRed;
        labNotes.backgroundColor = kWhite;
    } else {
        labNotes.textColor = kWhite;
        labNotes.backgroundColor = kRed;
    }
}

// ---------------------------------------------------------------------------------------
// Codes and captions

void PellState::SetCaptions()
{
    PellChange c(*this);
    // Lets SetSystemStatus rebuild its texts for an unchanged code. When error 12 returns to 0
    // with status 5 still stored, the status caption comes back only because of this flag. If an
    // error branch is taken instead, the flag stays set until the next SetSystemStatus call.
    bRefresh = true;
    if (FCommsErrorStatus > 0)
        SetCommsErrorCaption(FCommsErrorStatus);
    else if (FSystemErrorStatus > 0)
        SetSystemErrorCaption(FSystemErrorStatus);
    else if (FSystemStatus >= 0)
        SetSystemStatus(FSystemStatus);
    if (m_visible)
        SetPlayState();
}

void PellState::SetCommsErrorStatus(int code)
{
    if (code == FCommsErrorStatus)
        return;
    PellChange c(*this);
    FCommsErrorStatus = code;
    // The code is kept for the moment the override ends; texts and picture stay with the override
    // until then.
    if (FOverrideError != oeNone)
        return;
    // The refresh runs foreign handlers such as OnProgressMess. An exception from there is logged
    // and stops here, so the poll that delivered the code goes on with the code already stored.
    try {
        SetCaptions();
        if (code != -1)
            SetPlayState();
    } catch (const std::exception &e) {
        qCWarning(lcPell) << "channel" << Tag << "caption refresh failed:" << e.what();
    } catch (...) {
        qCWarning(lcPell) << "channel" << Tag << "caption refresh failed";
    }
}

void PellState::SetSystemErrorStatus(int code)
{
    if (code == FSystemErrorStatus)
        return;
    PellChange c(*this);
    // Stored before the captions are rebuilt, since SetCurrentErrorMessage picks black or red by
    // this member.
    FSystemErrorStatus = code;
    if (FOverrideError == oeNone)
        SetCaptions();
}

void PellState::SetSystemStatus(int code)
{
    if (code == FSystemStatus && !bRefresh)
        return;
    PellChange c(*this);
    FSystemStatus = code;
    bRefresh = false;
    // The status is remembered behind an error but not shown. SetCaptions brings it up once both
    // error codes are 0; the initial -1 holds it back as well.
    if (FCommsErrorStatus != 0 || FSystemErrorStatus != 0)
        return;
    QString caption;
    QString hint;
    GetSystemMessage(code, caption, hint);
    SetCurrentStatusCaption(caption);
    labCurrentStatus.hint = hint;
    labLargeCurrentStatus.hint = hint;
    TriggerOnProgressMess(FCurrentStatus);
    // Codes 37 and 39 belong to the success state, which also covers the wait for a failed unit's
    // removal. Colour and error text are left alone there, so that the operator can still read why
    // the unit failed.
    if (code != 37 && code != 39) {
        labCurrentStatus.textColor = kBlack;
        labLargeCurrentStatus.textColor = kBlack;
        SetCurrentErrorMessage(QString());
    }
    SetPlayState();
}

void PellState::SetCommsErrorCaption(int Error)
{
    PellChange c(*this);
    SetCurrentErrorMessage(GetCommsErrorText(Error));
    // Code 5 gives the status line "Programmer Reported Error (5) " followed by its short name,
    // while the longer text goes to the error line.
    if (Error != 0) {
        labCurrentStatus.textColor = kRed;
        QString name;
        GetCommsErrorMessage(Error, name);
        SetCurrentStatusCaption(QStringLiteral("Programmer Reported Error (") + QString::number(Error)
                                + QStringLiteral(") ") + name);
        TriggerOnProgressMess(labCurrentStatus.caption);
        labCurrentStatus.hint.clear();
    } else {
        labCurrentStatus.textColor = kBlack;
    }
}

void PellState::SetSystemErrorCaption(int Error)
{
    PellChange c(*this);
    SetCurrentErrorMessage(GetSystemErrorText(Error));
    // The same limit as in SetPlayState: codes up to 10 fill the error line but leave the status
    // caption standing in black.
    if (Error > 10) {
        labCurrentStatus.textColor = kRed;
        SetCurrentStatusCaption(QStringLiteral("Error (") + QString::number(Error) + QStringLiteral(")"));
        TriggerOnProgressMess(labCurrentStatus.caption);
        labCurrentStatus.hint.clear();
    } else {
        labCurrentStatus.textColor = kBlack;
    }
}

// The wording depends on the present port number and address node, so one code can give different
// texts after either has changed. ClearPortErrorMessage compares against this text.
QString PellState::GetCommsErrorText(int Error) const
{
    return PellCodeTexts::commsErrorText(Error, ComNumber, FAddressNode);
}

void PellState::GetCommsErrorMessage(int Error, QString &Result) const
{
    Result = PellCodeTexts::commsErrorName(Error);
}

QString PellState::GetSystemErrorText(int Error) const
{
    return PellCodeTexts::systemErrorText(Error);
}

void PellState::GetSystemMessage(int SystemStatus, QString &sCaption, QString &sHint) const
{
    PellCodeTexts::systemMessage(SystemStatus, sCaption, sHint);
}

// ---------------------------------------------------------------------------------------
// Texts

void PellState::SetCurrentStatusCaption(const QString &text)
{
    PellChange c(*this);
    // A progress text belongs to one step. Polling the same status again keeps it, a different
    // status drops it.
    if (text != FCurrentStatus)
        m_progressText.clear();
    FCurrentStatus = text;
    TriggerOnProgressMess(text);
    // A hidden frame keeps its old labels; FCurrentStatus holds the current text in both cases and
    // is what statusLines reads.
    if (m_visible) {
        labCurrentStatus.caption = text;
        labLargeCurrentStatus.caption = QStringLiteral("Status: ") + labCurrentStatus.caption;
    }
}

QStringList PellState::statusLines(int maxLines) const
{
    QString text = FCurrentStatus;
    // Pairs are replaced before single carriage returns, otherwise each "\r\n" would become two
    // line ends and give an empty line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    while (!lines.isEmpty() && lines.constLast().trimmed().isEmpty())
        lines.removeLast();
    if (maxLines < 1)
        return {};
    if (m_progressText.isEmpty())
        return lines.mid(0, maxLines);
    // One line is kept free for the progress text. With four status lines and maxLines 3 the
    // result is the first two lines and the progress text; with maxLines 1 it is the progress text
    // alone.
    lines = lines.mid(0, maxLines - 1);
    lines << m_progressText;
    return lines;
}

void PellState::TriggerOnProgressMess(const QString &text)
{
    PellChange c(*this);
    // The handler hears a text once until it changes. The text is remembered only when a handler
    // is set, so texts raised before one was attached do not count as delivered.
    if (OnProgressMess && text != FLastProgressMess) {
        OnProgressMess(m_sender, Tag, text);
        FLastProgressMess = text;
    }
    // With no unit under way nothing is in progress, whatever the programmer reports.
    if (m_unitsStopped)
        return;
    // A channel without a multiplexer uses row 0 for its single unit.
    const int channel = FMUXCount < 1 ? 0 : FCurrentMUXChannel;
    SetMUXChannelStatus(channel, -1, QStringLiteral("IN PROGRESS"), text, FID, false);
}

void PellState::SetCurrentErrorMessage(const QString &text)
{
    // Clearing is refused during an override, so that the message of a failed unit outlasts the
    // status changes that would otherwise wipe it.
    if (text.isEmpty() && FOverrideError != oeNone)
        return;
    QString shown = text;
    // Replaced before the comparison because the stored message has the spaces too; compared with
    // its tabs, a repeated text would look new on each poll.
    shown.replace(QLatin1Char('\t'), QStringLiteral("   "));
    if (shown == FCurrentErrorMessage)
        return;
    PellChange c(*this);
    FCurrentErrorMessage = shown;
    labErrorMess.caption = shown;
    if (m_visible) {
        labErrorMess.textColor = FSystemErrorStatus == 10 ? kBlack : kRed;
        labErrorMess.hint = labErrorMess.caption;
        labLargeErrorMess.textColor = labErrorMess.textColor;
        labLargeErrorMess.hint = labErrorMess.hint;
        labLargeErrorMess.caption = labErrorMess.caption;
    }
}

// Clears the members directly, since SetCurrentErrorMessage ignores an empty text during an
// override. Any message other than the port error of the present ComNumber is left standing.
void PellState::ClearPortErrorMessage()
{
    if (FCurrentErrorMessage.isEmpty()
        || FCurrentErrorMessage != GetCommsErrorText(PellCodeTexts::portErrorCode(ComNumber)))
        return;
    PellChange c(*this);
    FCurrentErrorMessage.clear();
    labErrorMess.caption.clear();
    labErrorMess.hint.clear();
    labLargeErrorMess.caption.clear();
    labLargeErrorMess.hint.clear();
}

// ---------------------------------------------------------------------------------------
// Connection

void PellState::SetConnectionState(TConnectionState state)
{
    PellChange c(*this);
    if (state != FConnectionState) {
        FConnectionState = state;
        // Every change of state puts the notes back to plain colours, which also ends a blink
        // begun by FlashBitmap; csDisconnect then colours them by result.
        labNotes.textColor = kBlack;
        labNotes.backgroundColor = kWhite;
        labNotes2.textColor = kBlack;
        // Under broadcast the channel's own buttons stay hidden, whatever the manual connect and
        // abort options say.
        const bool connectShown = FManualConnect && !DoBroadcastIfPossible;
        const bool abortShown = ShowAbortButton && !DoBroadcastIfPossible;
        switch (state) {
        case csNone:
            btnConnect.visible = false;
            btnAbort.enabled = false;
            btnAbort.caption = AbortString;
            btnAbort.hint.clear();
            break;
        case csConnect:
            btnConnect.caption = ConnectString;
            btnConnect.enabled = true;
            btnConnect.visible = connectShown;
            btnConnect.hint = QStringLiteral("Click button to start the programming sequence");
            btnConnect.glyph = 0;
            labNotes.textColor = kBlack;
            labNotes2.textColor = kBlack;
            break;
        case csAbort:
            btnConnect.enabled = false;
            btnAbort.caption = AbortString;
            btnAbort.enabled = true;
            btnAbort.visible = abortShown;
            btnAbort.hint = QStringLiteral("Click button to ABORT the programming channel.");
            btnAbort.glyph = 1;
            break;
        case csAborting:
            btnAbort.caption = AbortingString;
            btnAbort.enabled = false;
            btnAbort.visible = abortShown;
            btnAbort.hint = QStringLiteral("Now Aborting");
            btnAbort.glyph = 1;
            break;
        case csDisconnect: {
            btnConnect.caption = DisconnectString;
            btnConnect.enabled = false;
            btnConnect.visible = connectShown;
            btnConnect.hint = QStringLiteral(
                "Click button to indicate that the Target System has been disconnected from "
                "the programming channel.");
            btnConnect.glyph = 2;
            // Reads the program state of the moment, so a failure has to be set before the channel
            // enters csDisconnect for the notes to turn red.
            const QColor notes = FProgramState == psPhoneError ? kRed : kGreen;
            labNotes.textColor = notes;
            labNotes2.textColor = notes;
            btnAbort.enabled = false;
            btnAbort.caption = AbortString;
            break;
        }
        case csDisconnecting:
            btnConnect.caption = DisconnectingString;
            btnConnect.enabled = false;
            btnConnect.visible = connectShown;
            btnConnect.hint.clear();
            btnConnect.glyph = 2;
            btnAbort.enabled = false;
            break;
        }
    }
    // Has the last word over the enabled states set in the switch: csAbort enables the button, but
    // with no unit under way it ends up disabled. From here on the code runs for an unchanged
    // state too.
    btnAbort.enabled = abortOffered();
    if (FMUXCount == 0)
        applySingleChannelReportRule();
    if (m_labelWidths)
        m_labelWidths();
    TriggerOnConnectStateChange(Tag);
}

void PellState::SetUnitUnderWay(bool underWay)
{
    if (underWay == m_unitUnderWay)
        return;
    PellChange c(*this);
    m_unitUnderWay = underWay;
    btnAbort.enabled = abortOffered();
    // Whoever mirrors the frame's buttons (the broadcast connection panel) follows.
    TriggerOnConnectStateChange(Tag);
}

// The argument is not used; handlers receive Tag as the channel.
void PellState::TriggerOnConnectStateChange(int)
{
    raiseBrixEvent(OnConnectStateChange);
}

// Applies to channels without a multiplexer. With no open record the report button offers the last
// report in any state and printing is off. With record 12 open, both buttons wait for
// csDisconnect, when the unit is finished.
void PellState::applySingleChannelReportRule()
{
    btnReport.enabled = FID <= 0 || FConnectionState == csDisconnect;
    btnReport.caption = FID <= 0 ? QStringLiteral("Last Report") : QStringLiteral("Report");
    btnPrint.enabled = FID > 0 && FConnectionState == csDisconnect;
}

void PellState::ConnectButtonClick()
{
    PellChange c(*this);
    switch (FConnectionState) {
    case csConnect:
        // Cleared before the state changes, because abortOffered reads it; a flag left from the
        // previous unit would keep the Abort button disabled for the new one.
        Aborted = false;
        SetConnectionState(csAbort);
        break;
    case csDisconnect:
        SetConnectionState(csDisconnecting);
        break;
    default:
        // From csNone, csAbort, csAborting and csDisconnecting a click leads back to the offer to
        // connect.
        SetConnectionState(csConnect);
        break;
    }
}

void PellState::AbortButtonClick()
{
    PellChange c(*this);
    // Besides the state, this flag keeps abortOffered false, so the button stays disabled for this
    // unit even after the channel leaves csAborting.
    Aborted = true;
    SetConnectionState(csAborting);
    btnAbort.enabled = false;
}

void PellState::SetManualConnect(bool value)
{
    PellChange c(*this);
    FManualConnect = value;
    btnConnect.visible = value && !DoBroadcastIfPossible;
}

// ---------------------------------------------------------------------------------------
// Address, script, record

void PellState::SetAddressNode(int node)
{
    PellChange c(*this);
    FAddressNode = node;
    // Nodes from 10 on become letters: 10 + 55 is 65, "A", and 35 gives "Z". Below 10 the first
    // character of the number is taken.
    FAddressChar = node < 10 ? QString::number(node).at(0) : QChar(char16_t(node + 55));
}

void PellState::SetScriptName(const QString &text)
{
    PellChange c(*this);
    FScriptName = text;
    UpdateScriptDisplay();
}

void PellState::SetInsertScriptName(const QString &text)
{
    PellChange c(*this);
    FInsertScriptName = text;
    UpdateScriptDisplay();
}

void PellState::UpdateScriptDisplay()
{
    PellChange c(*this);
    if (FID <= 0)
        labScript.caption = FScriptName;
    else
        labScript.caption = (FInsertScriptName.isEmpty() ? FScriptName : FInsertScriptName)
                            + QStringLiteral("(Id=") + QString::number(FID) + QStringLiteral(")");
    if (lvInfo.count() > 1)
        setInfoValue(1, labScript.caption);
}

// The row must exist; callers check the count. An empty value list gets its first entry here.
void PellState::setInfoValue(int row, const QString &text)
{
    QStringList &values = lvInfo.rows[row].values;
    if (values.isEmpty())
        values.append(QString());
    values[0] = text;
}

void PellState::SetId(int value)
{
    PellChange c(*this);
    FID = value;
    // The script caption carries the record id, so FID has to be stored first. Record 12 of script
    // Demo reads "Demo(Id=12)".
    UpdateScriptDisplay();
    if (FID <= 0) {
        labID.caption.clear();
    } else {
        labID.caption = QString::number(FID);
        labDatabaseID.caption = QStringLiteral("Database ID");
    }
    if (FMUXCount == 0)
        applySingleChannelReportRule();
}

void PellState::SetNextId(int value)
{
    PellChange c(*this);
    FNextID = value;
    // An open record keeps its id in the box: a failed unit's record stays named while its
    // error handler waits for the unit to go, which asks for the next id.
    if (FID > 0)
        return;
    if (FNextID > 0) {
        labDatabaseID.caption = QStringLiteral("Next Database ID");
        labID.caption = QString::number(FNextID);
    } else {
        labID.caption.clear();
    }
}

// ---------------------------------------------------------------------------------------
// Names and lines

void PellState::SetMachineName(const QString &text)
{
    PellChange c(*this);
    FMachineName = text;
    // FMachineName keeps the bare name, so SetBroadcastDisabled can run this again without adding
    // the suffix twice. The carriage return starts a second line, which titleBarText turns into a
    // space.
    labName.caption = FBroadcastDisabled ? text + QStringLiteral("\r- DISABLED") : text;
    if (FLargeMode && lvInfo.count() > 0)
        setInfoValue(0, labName.caption);
}

void PellState::SetBroadcastDisabled(bool value)
{
    PellChange c(*this);
    FBroadcastDisabled = value;
    SetMachineName(FMachineName);
}

void PellState::SetTitle(const QString &text)
{
    PellChange c(*this);
    labTitle.caption = text;
}

QString PellState::titleBarText() const
{
    if (!labTitle.caption.isEmpty())
        return labTitle.caption;
    return QString(labName.caption).replace(QLatin1Char('\r'), QLatin1Char(' '));
}

void PellState::SetShowDisplayNotes(bool value)
{
    PellChange c(*this);
    labNotes.visible = value;
    labNotes2.visible = value;
}

void PellState::SetDisplayNotes(const QString &text)
{
    PellChange c(*this);
    const QString crlf = QStringLiteral("\r\n");
    QString s = text;
    // Scripts may write the line break as a backslash and an n; both forms end up as separators
    // for GetWord. The two labels take the first two lines, further ones are not shown.
    s.replace(QStringLiteral("\\n"), crlf);
    s.replace(QStringLiteral("\n"), crlf);
    labNotes.caption = GetWord(s, 1, crlf);
    labNotes2.caption = GetWord(s, 2, crlf);
}

QString PellState::GetDisplayNotes() const
{
    if (labNotes2.caption.isEmpty())
        return labNotes.caption;
    return labNotes.caption + QStringLiteral("\r\n") + labNotes2.caption;
}

// Counts from 1. With "," as separator, "A,B" gives "B" for 2 and an empty text for 3, and "A,,B"
// gives an empty text for 2.
QString PellState::GetWord(const QString &S, int N, const QString &Sep)
{
    if (N == 0 || Sep.isEmpty())
        return QString();
    QString t = Sep + S + Sep;
    for (int i = 0; i < N; ++i) {
        const qsizetype at = t.indexOf(Sep);
        // Moves on by one character, not by the separator's length. With "\r\n" the "\n" therefore
        // stays in front of the word and is left to trimControls. Each step keeps at most 10000
        // characters.
        t = t.mid(at + 1, 10000);
        if (!t.contains(Sep))
            return t;
    }
    if (t.startsWith(Sep))
        return QString();
    return trimControls(t.left(t.indexOf(Sep)));
}

void PellState::SetVersionNumber(const QString &text)
{
    if (text == labVersion.caption)
        return;
    PellChange c(*this);
    labVersion.caption = trimControls(text);
}

void PellState::SetScriptTimeLabel(const QString &text)
{
    PellChange c(*this);
    if (FTinyMode) {
        labScriptTime.visible = false;
        // The tiny frame has no room for the label, so the time becomes the Connect button's hint,
        // replacing the one SetConnectionState gave it.
        btnConnect.hint = text;
    } else {
        labScriptTime.visible = !FLargeMode;
    }
    labScriptTime.caption = text;
    labScriptTime2.caption = QStringLiteral("Script Time: ") + text;
}

void PellState::SetIdent(int n)
{
    if (n == FIdent)
        return;
    PellChange c(*this);
    FIdent = n;
    // Events name the channel by Tag, so it follows the identity.
    Tag = n;
}

void PellState::raiseBrixEvent(const TBrixEvent &event)
{
    if (event)
        event(m_sender, Tag);
}

void PellState::raiseReportEvent(const TReportEvent &event, int id)
{
    if (event)
        event(m_sender, Tag, id);
}
