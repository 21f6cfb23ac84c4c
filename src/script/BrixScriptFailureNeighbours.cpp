// TBrixScript: the few programmer-status and record operations that the failure path and
// the sections call, in the form they need, until the subsystems that own them provide
// theirs. Each does the least its callers rely on.

#include "script/BrixScript.h"

#include "link/BrixInfo.h"
#include "link/ProtocolConstants.h"
#include "records/DModule.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QRegularExpression>
#include <QSqlRecord>

namespace {

constexpr int ResetBrixCode = 0;
constexpr int SystemStatusCode = 1;
// GetSystemStatus reads four reply bytes in this order: comms error, system error, system status,
// flags.
constexpr int SystemStatusLength = 4;

// Gives the name as the database spells it, matched without regard to case, or an empty string.
// WriteFailureRecord puts the result straight into its SQL text, so a table that does not exist
// must be caught before that.
QString tableName(const QSqlDatabase &db, const QString &wanted)
{
    for (const QString &t : db.tables())
        if (t.compare(wanted, Qt::CaseInsensitive) == 0)
            return t;
    return {};
}

} // namespace

QString TBrixScript::GetDatabaseVersonString() const
{
    return DataModule ? DataModule->GetDatabaseVersonString() : QString();
}

QString TBrixScript::GetSQLMachineName(int channel) const
{
    return frame(channel).GetMachineName();
}

// Tries at least once, even when attempts is zero or negative, and stops at the first full reply.
// A failed try updates the comms error alone; the system error, status and flags keep their
// earlier values. The port-check argument is ignored.
bool TBrixScript::GetSystemStatus(int channel, int attempts, bool)
{
    PellState &f = frame(channel);
    for (int i = 0; i < qMax(1, attempts); ++i) {
        QByteArray reply;
        quint8 error = 0;
        // The length is checked again here because the four reads below index the reply directly.
        if (Link() && Link()->WaitForData(SystemStatusCode, f.GetAddressChar().toLatin1(), QByteArray(), reply,
                                          SystemStatusLength, error)
            && reply.size() >= SystemStatusLength) {
            f.SetCommsErrorStatus(quint8(reply.at(0)));
            f.SetSystemErrorStatus(quint8(reply.at(1)));
            f.SetSystemStatus(quint8(reply.at(2)));
            f.SetSystemFlags(quint8(reply.at(3)));
            return true;
        }
        f.SetCommsErrorStatus(error);
    }
    return false;
}

bool TBrixScript::ResetBrix(int channel)
{
    quint8 error = 0;
    // The reset request carries two guard bytes as its data. The result says whether the
    // acknowledge came; the link's error code is dropped.
    QByteArray guard;
    guard.append(char(Protocol::ResetGuard0)).append(char(Protocol::ResetGuard1));
    return Link() && Link()->WaitForAck(ResetBrixCode, frame(channel).GetAddressChar().toLatin1(), guard, error);
}

bool TBrixScript::CanUseAutoInit(int channel) const
{
    if (!UseAutoInit)
        return false;
    // The first number with a decimal point in the version text decides: "V4.12" gives 4.12 and
    // refuses, "V5.0" allows. Text without such a number counts as 6.0 and so allows auto-init.
    static const QRegularExpression number(QStringLiteral("(\\d+\\.\\d+)"));
    const QRegularExpressionMatch m = number.match(frame(channel).GetVersionNumber());
    const double version = m.hasMatch() ? m.captured(1).toDouble() : 6.0;
    return version >= 5.0;
}

QString TBrixScript::GetProgDescription(int model) const
{
    // The leading colons pick the free function; without them this member would call itself.
    return ::GetProgDescription(model);
}

// Hands the row to the frame with an empty duration and ignores the retry count. No database is
// written here, so the result is true in every case.
bool TBrixScript::StoreTestResults(int channel, const QString &tag, const QString &name, int,
                                   const QString &result, const QString &comments)
{
    frame(channel).AddTestResults(tag, name, result, comments, QString());
    return true;
}

void TBrixScript::ClearPrivateKey(int)
{
}

// Collects column and value pairs first, leaving out optional columns the table lacks, then writes
// them in one UPDATE. The result rests on that statement; the script name and batch updates after
// it do not change it.
bool TBrixScript::WriteFailureRecord(int channel, bool aborted, QString &error)
{
    const PellState &f = frame(channel);
    if (!DataModule || !DataModule->EnsureOpen(&error))
        return false;
    const QSqlDatabase db = DataModule->Database();
    const QString table = tableName(db, MainTable);
    if (table.isEmpty()) {
        error = QStringLiteral("Table ") + MainTable + QStringLiteral(" not found");
        return false;
    }
    const QSqlRecord columns = db.record(table);
    QList<QPair<QString, QVariant>> set;
    if (columns.indexOf(QStringLiteral("Error_Message")) >= 0) {
        // The channel's own message wins. Without one, a caption such as "Erase" is stored as
        // "Failed at :- Erase".
        const QString text = f.GetCurrentErrorMessage().isEmpty()
                                 ? QStringLiteral("Failed at :- ") + f.GetCurrentStatusCaption()
                                 : f.GetCurrentErrorMessage();
        set.append({QStringLiteral("Error_Message"), text});
    }
    set.append({QStringLiteral("Brix"), GetSQLMachineName(channel)});
    set.append({QStringLiteral("Status"), aborted ? QStringLiteral("ABORTED") : QStringLiteral("FAIL")});
    if (columns.indexOf(QStringLiteral("Current_Line")) >= 0)
        set.append({QStringLiteral("Current_Line"), CurrentLineText[channel]});
    set.append({QStringLiteral("Update_date"), QDateTime::currentDateTime()});
    set.append({QStringLiteral("System_Status"), f.GetSystemStatus()});
    // A system error of 0 says nothing about the failure, so the command code takes its place:
    // error 0 during command 12 stores 12.
    set.append({QStringLiteral("System_Error"),
                f.GetSystemErrorStatus() != 0 ? f.GetSystemErrorStatus() : f.CurrentCommand});
    if (columns.indexOf(QStringLiteral("Error_Command")) >= 0)
        set.append({QStringLiteral("Error_Command"), f.CurrentCommand});
    set.append({QStringLiteral("System_Message"), f.GetCurrentStatusCaption()});
    // Placeholders and bound values both come from the same list in the same order, and the Id is
    // bound last for the WHERE clause. Any new column must go through the list to keep them
    // matched.
    QStringList parts;
    for (const auto &a : set)
        parts << a.first + QStringLiteral(" = ?");
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE Id = ?").arg(table, parts.join(QStringLiteral(", "))));
    for (const auto &a : set)
        q.addBindValue(a.second);
    q.addBindValue(f.GetId());
    if (!q.exec()) {
        error = q.lastError().text();
        return false;
    }
    // An UPDATE that matches no row still succeeds as a statement, so a missing record shows up in
    // the row count alone.
    if (q.numRowsAffected() < 1) {
        error = QStringLiteral("Record ") + QString::number(f.GetId()) + QStringLiteral(" not found");
        return false;
    }
    QSqlQuery name(db);
    name.prepare(QStringLiteral("UPDATE %1 SET Script_Name = ? WHERE Id = ? AND Script_Name IS NULL").arg(table));
    // Cuts to 50 characters first, then at the first dot: "Main.v2.txt" is stored as "Main". The
    // IS NULL condition keeps a name already in the record.
    name.addBindValue(f.GetScriptName().left(50).section(QLatin1Char('.'), 0, 0));
    name.addBindValue(f.GetId());
    name.exec();
    if (!f.Batch_Id.isEmpty()) {
        QSqlQuery batch(db);
        batch.prepare(QStringLiteral("UPDATE %1 SET Batch_id = ? WHERE Id = ?").arg(table));
        batch.addBindValue(f.Batch_Id);
        batch.addBindValue(f.GetId());
        batch.exec();
    }
    return true;
}
