// TBrixScript: the failure path of a channel run, the default error handler that brings
// the programmer and the fixture to a safe end, the manual abort and the restart for the
// next multiplexer channel.

#include "engine/BrixScript.h"

#include "link/BrixInfo.h"
#include "link/ConnectionTypes.h"
#include "records/DModule.h"
#include "platform/UtilsVCL.h"
#include "engine/Keywords.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// AddDefaultErrorHandler writes this number into the Wait ConnectionState line that the
// test-button handler ends on.
constexpr int WaitDisconnectConnectionState = 5;

const QString kCommsNote = QStringLiteral(
    "The sequence has failed due to a communications problem with the attached programmer.\n"
    "Try re-connecting the programmer cable and check power is on.");

// Judges by the message text, not by the system error status. The blank after the number is part
// of the match, so a text with "Error 30391 " does not count as 3039.
bool initFailure(const QString &errorMessage)
{
    return errorMessage.contains(QLatin1String("Error 3039 ")) || errorMessage.contains(QLatin1String("Error 3044 "));
}

} // namespace

bool TBrixScript::IsMUXChannel(int channel) const
{
    return frame(channel).GetMUXCount() > 0;
}

void TBrixScript::ResetConnect(int channel)
{
    frame(channel).SetConnectionState(csConnect);
}

void TBrixScript::DoDisconnect(int channel)
{
    PellState &f = frame(channel);
    f.ConnectButtonClick();
    f.SetBroadcastDisabled(false);
}

// Returns true on each path, so the result says nothing; the outcome lies in FailDisconnected and
// in the channel's script lines. The order is diagnostics, database check, record, multiplexer
// status, then the handler. Two paths leave FailDisconnected false: no usable database, and a next
// multiplexer channel that takes over.
bool TBrixScript::FailDisconnect(int channel, bool aborted)
{
    PellState &f = frame(channel);
    // A failure that arrives while the handler already runs must not write the record again or
    // load the handler a second time. newCycle clears the flag for the next unit.
    if (f.FailDisconnected)
        return true;
    if (f.ClearPrivateKey)
        ClearPrivateKey(channel);

    // The status is read first because the diagnostics below are fetched only when it is not zero.
    GetSystemStatus(channel, 1, false);
    if (f.GetSystemErrorStatus() != 0 && GetDiagnosticsInfo(channel)) {
        if (LogDebug)
            LogDebugInfo(QStringLiteral("Diagnostic Info: - ") + f.DiagnosticInfo);
    } else {
        // Without fresh diagnostics the text and the retry counts go back to the values newCycle
        // gives them, so that nothing from an earlier failure is taken for this one.
        f.DiagnosticInfo.clear();
        f.ProgRetry = f.FlashRetry = f.EepromRetry = -1;
    }

    // With no database there is neither a record to mark nor a handler to load. Emptying the
    // script stops ProcessScriptFile, whose loop needs a line beyond the current one.
    if (!IsDatabaseOK()) {
        f.SetOverrideError(oeScriptError);
        ScriptLines[channel].clear();
        return true;
    }

    // Only an Id above zero stands for a record; otherwise the update and its messages are skipped
    // and the disconnect still goes ahead.
    const int id = f.GetId();
    if (id > 0) {
        QString recordError;
        if (!WriteFailureRecord(channel, aborted, &recordError)) {
            // A record left as it was would not say that the unit failed: show it.
            const QString text = QStringLiteral("Failed to update the record of ID ") + QString::number(id)
                                 + QStringLiteral(" - ") + recordError + GetDatabaseVersonString();
            qCWarning(lcScript) << "channel" << channel << text;
            // This has to come before the multiplexer status below, which takes the current error
            // message for its FAIL entry.
            f.SetCurrentErrorMessage(f.GetCurrentErrorMessage() + QLatin1Char('\n') + text);
            TriggerScriptMessage(channel, text);
        }
        if (GenerateReportOnFail)
            TriggerScriptMessage(channel, QStringLiteral("GenerateReport not supported yet"));
        TriggerScriptMessage(channel, QStringLiteral("PrintOnError not supported yet"));
    }

    // With AutoMUX, a target error or one of the two init texts costs only this multiplexer
    // channel and the run moves on. Other failures on a multiplexer end the run: the channel is
    // marked FAIL and the selection goes to -1. When no channel is left, NotLastMUXChannel has
    // done both already, and control drops to the common end below.
    if (IsMUXChannel(channel) && f.AutoMUX
        && (IsTargetError(f.GetSystemErrorStatus()) || initFailure(f.GetCurrentErrorMessage()))) {
        if (NotLastMUXChannel(channel))
            return true;
    } else if (IsMUXChannel(channel)) {
        // The status goes first, since the selected channel that it is filed under is lost once
        // the selection is -1.
        f.SetMUXChannelStatus(f.GetCurrentMUXChannel(), 1, QStringLiteral("FAIL"), f.GetCurrentErrorMessage(), id,
                              false);
        f.SetCurrentMUXChannel(-1);
    } else {
        f.SetMUXChannelStatus(0, 1, QStringLiteral("FAIL"), f.GetCurrentErrorMessage(), id, false);
    }

    // From here on ProcessScriptFile treats a failing line as part of the handler: it extends the
    // error text and steps on instead of starting the failure path again.
    f.FailDisconnected = true;
    // A communications error replaces the note that the script set itself, except when the failing
    // command is the database version check.
    if (f.CurrentCommand != ScriptCode::VALIDATEDBVERSION && f.GetCommsErrorStatus() != 0)
        f.OnErrorNote = kCommsNote;
    if (!f.OnErrorNote.isEmpty())
        f.SetDisplayNotes(f.OnErrorNote);
    f.SetOverrideError(oeScriptError);

    if (!f.ClearFieldOnError.isEmpty()) {
        clearFieldOnError(channel);
        f.ClearFieldOnError.clear();
    }

    // In broadcast the closing commands run at once and their results are ignored; otherwise they
    // are loaded as script lines for the runner to work through.
    if (DoBroadcastIfPossible) {
        if (ResetBrix(channel))
            GetSystemStatus(channel, 1, false);
        QString message;
        bool wait = false;
        ProcessLine(channel, QStringLiteral("STOPSCRIPTTIMER"), message, wait);
        ProcessLine(channel, QStringLiteral("GOWAITDISCONNECT"), message, wait);
    } else {
        AddDefaultErrorHandler(channel);
    }
    return true;
}

// ClearFieldOnError holds table and column joined by a dot: "Units.Serial" gives table UNITS and
// column Serial. An unknown name or a failed statement only leaves a warning, so the rest of the
// failure path still runs.
void TBrixScript::clearFieldOnError(int channel)
{
    const PellState &f = frame(channel);
    const QString table = gGetWord(f.ClearFieldOnError, 1, QStringLiteral(".")).trimmed().toUpper();
    const QString column = gGetWord(f.ClearFieldOnError, 2, QStringLiteral(".")).trimmed();
    if (!DataModule || !DataModule->EnsureOpen())
        return;
    const QSqlDatabase db = DataModule->Database();
    // Both names come from the script: only a table and a column of the connected
    // database reach the statement, quoted as the catalogue spells them.
    QString catalogueTable;
    for (const QString &t : db.tables())
        if (t.compare(table, Qt::CaseInsensitive) == 0)
            catalogueTable = t;
    if (catalogueTable.isEmpty()) {
        qCWarning(lcScript) << "channel" << channel << "no table" << table << "to clear a field in";
        return;
    }
    const QSqlRecord columns = db.record(catalogueTable);
    const int at = columns.indexOf(column);
    if (at < 0) {
        qCWarning(lcScript) << "channel" << channel << "no column" << column << "in" << catalogueTable;
        return;
    }
    const QSqlDriver *driver = db.driver();
    // Names cannot be bound as values, so the driver quotes them. Passing both to one arg call
    // keeps a percent sign in the first name from being taken for a placeholder.
    QString sql = QStringLiteral("UPDATE %1 SET %2 = NULL")
                      .arg(driver->escapeIdentifier(catalogueTable, QSqlDriver::TableName),
                           driver->escapeIdentifier(columns.fieldName(at), QSqlDriver::FieldName));
    const int updateAt = columns.indexOf(QStringLiteral("Update_date"));
    if (updateAt >= 0)
        sql += QStringLiteral(", %1 = ?").arg(driver->escapeIdentifier(columns.fieldName(updateAt), QSqlDriver::FieldName));
    sql += QStringLiteral(" WHERE Id = ?");
    QSqlQuery q(db);
    q.prepare(sql);
    // Values are bound by position: the date comes before the Id, under the same condition that
    // added its placeholder.
    if (updateAt >= 0)
        q.addBindValue(QDateTime::currentDateTime());
    q.addBindValue(f.GetId());
    if (!q.exec())
        qCWarning(lcScript) << "channel" << channel << "field not cleared:" << q.lastError().text();
}

void TBrixScript::AddDefaultErrorHandler(int channel)
{
    PellState &f = frame(channel);
    QStringList lines;
    lines << QStringLiteral(";Start of Default Error Handler");
    if (!f.OnErrorScript.isEmpty()) {
        // Three parts split by bars. With "A\nB|N1|N2", where \n is typed as two characters, the
        // handler gets SetDisplayNote #N1, then A, B and SetDisplayNote #OnErrorNote, while N2 is
        // only stored for ProcessScriptFile to show if a handler line fails.
        const QString handlerLines = gGetWord(f.OnErrorScript, 1, QStringLiteral("|")).trimmed();
        const QString note = gGetWord(f.OnErrorScript, 2, QStringLiteral("|")).trimmed();
        const QString handlerNote = gGetWord(f.OnErrorScript, 3, QStringLiteral("|")).trimmed();
        if (!note.isEmpty())
            lines << QStringLiteral("SetDisplayNote #") + note;
        if (!handlerNote.isEmpty())
            f.OnErrorHandlerErrorNote = handlerNote;
        if (!handlerLines.isEmpty()) {
            const QStringList own = QString(handlerLines).replace(QStringLiteral("\\n"), QStringLiteral("\n")).split(QLatin1Char('\n'));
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
        // Connection types that match none of these branches end after the reset, without a wait
        // for the disconnection.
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
    ScriptLines[channel] = lines;
    // Index 0 would make the runner call newCycle, which wipes the error state and notes of this
    // failure. Only the opening remark is skipped.
    CurrentLine[channel] = 1;
}

void TBrixScript::AbortChannel(int channel)
{
    PellState &f = frame(channel);
    // Cleared first: with the flag still set, the ProcessLine calls further down could enter the
    // abort again instead of running their line.
    f.Aborted = false;
    TriggerScriptFailEvent(channel);
    f.SetOverrideError(oeScriptError);
    const QString errorText = f.GetSystemErrorStatus() != 0
                                  ? QStringLiteral("Error ") + QString::number(f.GetSystemErrorStatus())
                                  : QString();
    if (LogDebug) {
        LogDebugInfo(QStringLiteral("ABORT -     ") + CurrentLineText[channel]);
        LogDebugInfo(QStringLiteral("ABORT -       Error Message: - ") + errorText);
    }
    f.SetCurrentErrorMessage(QStringLiteral("Operator Aborted ") + errorText);
    FailDisconnect(channel, true);
    QString message;
    bool wait = false;
    // FailDisconnect can return early without stopping the timer, so it is stopped here as well.
    ProcessLine(channel, QStringLiteral("STOPSCRIPTTIMER"), message, wait);
}

// Returns true once the script for the next multiplexer channel is loaded, and false when none is
// left and the selection has been set to -1.
bool TBrixScript::NotLastMUXChannel(int channel)
{
    PellState &f = frame(channel);
    if (f.GetSystemErrorStatus() != 0 || f.GetOverrideError() != oeNone)
        f.SetMUXChannelStatus(f.GetCurrentMUXChannel(), 1, QStringLiteral("FAIL"), f.GetCurrentErrorMessage(),
                              f.GetId(), false);
    if (f.GetNextMUXChannel() == -1) {
        f.SetCurrentMUXChannel(-1);
        return false;
    }
    // The prepared script is kept as one text with a line break after each line.
    QStringList lines = QString(MUXScript).remove(QLatin1Char('\r')).split(QLatin1Char('\n'));
    // A text of two lines, each with its break, splits into three pieces; the empty last one would
    // count as a script line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    ScriptLines[channel] = lines;
    // Starting at 1 keeps newCycle out, which would clear the statuses collected for the channels
    // so far.
    CurrentLine[channel] = 1;
    // A leftover override error would mark the next channel as FAIL on the next call of this
    // method.
    f.SetOverrideError(oeNone);
    return true;
}
