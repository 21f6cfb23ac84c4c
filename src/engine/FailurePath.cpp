// FailurePath: the failure path of a channel run, the default error handler that brings
// the programmer and the fixture to a safe end, the manual abort and the restart for the
// next multiplexer channel.

#include "engine/FailurePath.h"

#include "engine/BrixScript.h"

#include "link/BrixInfo.h"
#include "link/ConnectionTypes.h"
#include "records/DModule.h"
#include "platform/UtilsVCL.h"
#include "engine/Keywords.h"
#include "engine/ScriptCodes.h"
#include "engine/ProgrammerOps.h"
#include "engine/RecordOps.h"
#include "engine/UnitLife.h"

#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

constexpr int WaitDisconnectConnectionState = 5;

const QString kCommsNote = QStringLiteral(
    "The sequence has failed due to a communications problem with the attached programmer.\n"
    "Try re-connecting the programmer cable and check power is on.");

bool initFailure(const QString &errorMessage)
{
    return errorMessage.contains(QLatin1String("Error 3039 ")) || errorMessage.contains(QLatin1String("Error 3044 "));
}

} // namespace

bool FailurePath::IsMUXChannel(int channel) const
{
    return m_engine.frame(channel).GetMUXCount() > 0;
}

void FailurePath::ResetConnect(int channel)
{
    m_engine.frame(channel).SetConnectionState(csConnect);
}

void FailurePath::DoDisconnect(int channel)
{
    PellState &f = m_engine.frame(channel);
    f.ConnectButtonClick();
    f.SetBroadcastDisabled(false);
}

bool FailurePath::FailDisconnect(int channel, bool aborted, bool programmerAnswers)
{
    PellState &f = m_engine.frame(channel);
    if (f.FailDisconnected)
        return true;
    // Only a unit under way gets this failure as its verdict. One the station's close has
    // ended already has its ABORTED in the record: the rest of its end still runs. A unit
    // that ended before (it passed and waits to be taken off) keeps its record and its row;
    // the fixture is still brought to a safe end.
    UnitLives &units = m_engine.units();
    const bool owned = units.failureEndsUnit(channel);
    const bool closedByStation = !owned && units.closedByStation(channel);
    const bool unitEnds = owned || closedByStation;
    if (owned)
        units.end(channel, aborted ? UnitVerdict::Aborted : UnitVerdict::Fail,
                  aborted ? UnitLives::EndedBy::Abort : UnitLives::EndedBy::Failure);
    else if (!closedByStation)
        qCInfo(lcScript).noquote() << "channel" << channel << "failing after its unit ended"
                                   << QLatin1String(UnitLives::verdictText(units.verdict(channel)))
                                          + QStringLiteral(": its record stays as it is");
    if (f.ClearPrivateKey)
        m_engine.records().ClearPrivateKey(channel);

    // A status read that finds the programmer gone shows the link's error in the frame; an
    // operator's abort stays the reason the unit's record gives.
    const QString abortText = aborted ? f.GetCurrentErrorMessage() : QString();
    if (programmerAnswers)
        m_engine.programmer().GetSystemStatus(channel, 1, false);
    if (aborted)
        f.SetCurrentErrorMessage(abortText);
    if (programmerAnswers && f.GetSystemErrorStatus() != 0 && m_engine.programmer().GetDiagnosticsInfo(channel)) {
        if (m_engine.LogDebug)
            m_engine.LogDebugInfo(QStringLiteral("Diagnostic Info: - ") + f.DiagnosticInfo);
    } else {
        f.DiagnosticInfo.clear();
        f.ProgRetry = f.FlashRetry = f.EepromRetry = -1;
    }

    if (!m_engine.records().IsDatabaseOK()) {
        f.SetOverrideError(oeScriptError);
        m_engine.ScriptLines[channel].clear();
        return true;
    }

    const int id = f.GetId();
    if (id > 0 && unitEnds) {
        QString recordError;
        RecordOps &records = m_engine.records();
        const bool asked = records.AskProgrammer;
        records.AskProgrammer = programmerAnswers;
        const auto restore = qScopeGuard([&records, asked] { records.AskProgrammer = asked; });
        if (owned && !records.WriteFailureRecord(channel, aborted, &recordError)) {
            // A record left as it was would not say that the unit failed: show it.
            const QString text = QStringLiteral("Failed to update the record of ID ") + QString::number(id)
                                 + QStringLiteral(" - ") + recordError + m_engine.records().GetDatabaseVersonString();
            qCWarning(lcScript) << "channel" << channel << text;
            f.SetCurrentErrorMessage(f.GetCurrentErrorMessage() + QLatin1Char('\n') + text);
            m_engine.TriggerScriptMessage(channel, text);
        }
        // The close on a signal ended the record without the link: the programmer's row
        // (serial, firmware, times, retries) is written now, as an abort writes it with the record.
        if (closedByStation) {
            QString notLogged;
            records.LogDiagnosticInfo(channel, notLogged);
        }
        // The values the unit holds go back once its record says it failed: a unit of another
        // station that takes one at once finds the record closed, and its duplicate check
        // passes over the failed record's copy.
        if (m_engine.services().releaseReservations)
            m_engine.services().releaseReservations(channel);
        // A missing report does not hold up the failure path; the log says why.
        QString reportFile, reportMessage;
        if (m_engine.GenerateReportOnFail && !m_engine.records().GenerateReport(channel, id, reportFile, reportMessage))
            qCWarning(lcScript).noquote() << "channel" << channel << "no failure report:" << reportMessage;
        if (m_engine.services().printOnError)
            m_engine.services().printOnError(channel);
    }

    if (!unitEnds) {
        // The row keeps the verdict the unit ended with.
    } else if (IsMUXChannel(channel) && f.AutoMUX
        && (IsTargetError(f.GetSystemErrorStatus()) || initFailure(f.GetCurrentErrorMessage()))) {
        if (NotLastMUXChannel(channel))
            return true;
    } else {
        // The row says what the record says: an operator's abort (or the close) ends it ABORTED.
        const QString verdict = QLatin1String(UnitLives::verdictText(units.verdict(channel)));
        if (IsMUXChannel(channel)) {
            f.SetMUXChannelStatus(f.GetCurrentMUXChannel(), 1, verdict, f.GetCurrentErrorMessage(), id, false);
            f.SetCurrentMUXChannel(-1);
        } else {
            f.SetMUXChannelStatus(0, 1, verdict, f.GetCurrentErrorMessage(), id, false);
        }
    }

    f.FailDisconnected = true;
    if (f.CurrentCommand != ScriptCode::VALIDATEDBVERSION && f.GetCommsErrorStatus() != 0)
        f.OnErrorNote = kCommsNote;
    if (!f.OnErrorNote.isEmpty())
        f.SetDisplayNotes(f.OnErrorNote);
    f.SetOverrideError(oeScriptError);

    if (!f.ClearFieldOnError.isEmpty()) {
        if (unitEnds)
            m_engine.records().ClearFieldOnError(channel);
        f.ClearFieldOnError.clear();
    }

    if (m_engine.DoBroadcastIfPossible) {
        if (programmerAnswers && m_engine.programmer().ResetBrix(channel))
            m_engine.programmer().GetSystemStatus(channel, 1, false);
        QString message;
        bool wait = false;
        m_engine.ProcessLine(channel, QStringLiteral("STOPSCRIPTTIMER"), message, wait);
        m_engine.ProcessLine(channel, QStringLiteral("GOWAITDISCONNECT"), message, wait);
    } else {
        AddDefaultErrorHandler(channel);
    }
    return true;
}

void FailurePath::AddDefaultErrorHandler(int channel)
{
    PellState &f = m_engine.frame(channel);
    QStringList lines;
    lines << QStringLiteral(";Start of Default Error Handler");
    if (!f.OnErrorScript.isEmpty()) {
        const QString handlerLines = gGetWord(f.OnErrorScript, 1, QStringLiteral("|")).trimmed();
        const QString note = gGetWord(f.OnErrorScript, 2, QStringLiteral("|")).trimmed();
        const QString handlerNote = gGetWord(f.OnErrorScript, 3, QStringLiteral("|")).trimmed();
        if (!note.isEmpty())
            lines << QStringLiteral("SetDisplayNote #") + note;
        if (!handlerNote.isEmpty())
            f.OnErrorHandlerErrorNote = handlerNote;
        if (!handlerLines.isEmpty()) {
            const QStringList own
                = QString(handlerLines).replace(QStringLiteral("\\n"), QStringLiteral("\n")).split(QLatin1Char('\n'));
            for (const QString &l : own)
                lines << l.trimmed();
        }
        lines << QStringLiteral("SetDisplayNote #OnErrorNote");
    }
    lines << QStringLiteral("StopScriptTimer");
    if (f.ConnectionType == ctTestButton) {
        lines << QStringLiteral("GOWAITDISCONNECT")
              << QStringLiteral("Wait ConnectionState ") + QString::number(WaitDisconnectConnectionState);
    } else {
        lines << QStringLiteral("ForceReset FORCE IGNORE_ERROR");
        if (f.CanGoWaitDisconnect) {
            if (f.ConnectionType == ctManualDisconnectOnError)
                f.SetManualConnect(true);
            lines << QStringLiteral("GOWAITDISCONNECT") << QStringLiteral("Wait State=WAITDISCONNECTION");
        } else if (f.ConnectionType == ctJigSwitch || f.ConnectionType == ctMomentary) {
            lines << QStringLiteral("Wait State=WAITDISCONNECTION");
        } else if (f.ConnectionType == ctRemoteAppDebug) {
            f.SetManualConnect(true);
            lines << QStringLiteral("Wait State=WAITDISCONNECTION");
        }
    }
    lines << QStringLiteral(";Finished Default Error Handler");
    // The indexes point into the unit's script, not into the handler: a failing handler
    // line must not ask to retry a section or jump back into it.
    f.StartRetrySection = f.StartTestSection = -1;
    m_engine.ScriptLines[channel] = lines;
    m_engine.CurrentLine[channel] = 1;
}

void FailurePath::AbortChannel(int channel, bool programmerAnswers)
{
    PellState &f = m_engine.frame(channel);
    f.Aborted = false;
    m_engine.TriggerScriptFailEvent(channel);
    f.SetOverrideError(oeScriptError);
    const QString errorText = f.GetSystemErrorStatus() != 0
                                  ? QStringLiteral("Error ") + QString::number(f.GetSystemErrorStatus())
                                  : QString();
    if (m_engine.LogDebug) {
        m_engine.LogDebugInfo(QStringLiteral("ABORT -     ") + m_engine.CurrentLineText[channel]);
        m_engine.LogDebugInfo(QStringLiteral("ABORT -       Error Message: - ") + errorText);
    }
    f.SetCurrentErrorMessage(QStringLiteral("Operator Aborted ") + errorText);
    FailDisconnect(channel, true, programmerAnswers);
    QString message;
    bool wait = false;
    m_engine.ProcessLine(channel, QStringLiteral("STOPSCRIPTTIMER"), message, wait);
}

bool FailurePath::UnitUnderWay(int channel)
{
    return m_engine.frame(channel).GetFrameEnabled() && m_engine.units().underWay(channel);
}

bool FailurePath::MarkAborted(int channel)
{
    PellState &f = m_engine.frame(channel);
    if (!UnitUnderWay(channel))
        return false;
    // A unit already marked keeps its mark; it is still one to abort.
    if (!f.Aborted)
        f.AbortButtonClick();
    return true;
}

bool FailurePath::DropEndedAbort(int channel)
{
    PellState &f = m_engine.frame(channel);
    if (!f.Aborted || m_engine.units().underWay(channel))
        return false;
    qCInfo(lcScript) << "channel" << channel << "abort dropped: no unit is under way on it (its unit ended before the abort reached it)";
    f.Aborted = false;
    // The frame goes back to what the unit's end (or the wait for the next unit) left.
    if (f.GetConnectionState() == csAborting)
        f.SetConnectionState(m_engine.units().phase(channel) == UnitLives::Phase::Ended ? csDisconnect : csConnect);
    return true;
}

void FailurePath::FailUnit(int channel, const QString &message)
{
    PellState &f = m_engine.frame(channel);
    // The unit fails at the line it stands at, which may not have run yet; a polled write
    // between its blocks is named by the script's line, not by its continuation.
    const QString line = m_engine.ScriptLineAt(channel);
    if (!line.isEmpty())
        m_engine.CurrentLineText[channel] = line;
    m_engine.TriggerScriptFailEvent(channel);
    f.SetOverrideError(oeScriptError);
    if (m_engine.LogDebug) {
        m_engine.LogDebugInfo(QStringLiteral("FAIL -     ") + m_engine.CurrentLineText[channel]);
        m_engine.LogDebugInfo(QStringLiteral("FAIL -       Error Message: - ") + message);
    }
    f.SetCurrentErrorMessage(message);
    FailDisconnect(channel, false);
}

bool FailurePath::NotLastMUXChannel(int channel)
{
    PellState &f = m_engine.frame(channel);
    if (f.GetSystemErrorStatus() != 0 || f.GetOverrideError() != oeNone)
        f.SetMUXChannelStatus(f.GetCurrentMUXChannel(), 1, QStringLiteral("FAIL"), f.GetCurrentErrorMessage(),
                              f.GetId(), false);
    if (f.GetNextMUXChannel() == -1) {
        f.SetCurrentMUXChannel(-1);
        return false;
    }
    // The loader keeps the prepared script as comma text.
    m_engine.ScriptLines[channel] = fromCommaText(m_engine.MUXScript);
    m_engine.CurrentLine[channel] = 1;
    f.SetOverrideError(oeNone);
    // Each position is a unit of its own.
    m_engine.units().nextPosition(channel);
    return true;
}
