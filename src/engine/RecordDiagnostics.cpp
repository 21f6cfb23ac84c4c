// RecordOps: the programmer's diagnostics and programming times logged into the unit's
// ProgInfo and ProgDiagnostics rows, and the target-sense voltage at removal.

#include "engine/RecordOps.h"

#include "engine/BrixScript.h"
#include "engine/ProgrammerOps.h"

#include "platform/ComPort.h"
#include "link/BrixInfo.h"
#include "records/DModule.h"
#include "platform/UtilsVCL.h"
#include "link/ProtocolConstants.h"
#include "link/ProgrammerLink.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <optional>

namespace {

// The sum of the reply's fields: total time in 4 bytes, flash time in 4, worst flash time in 1,
// EEPROM time in 4 and worst EEPROM time in 1.
constexpr int TimeElapsedLength = 14;
constexpr int SignatureColumnWidth = 20;
constexpr int ReadDiagnosticsWidth = 255;

struct ElapsedTimes
{
    quint32 total = 0, flash = 0, worstFlash = 0, eeprom = 0, worstEeprom = 0;
};

// Reads four bytes, highest first: 00 00 01 2C gives 300. The cast to quint8 keeps a byte above
// 0x7F from being sign-extended into the higher bits. The caller must make sure that i + 3 lies
// inside the array.
quint32 be32(const QByteArray &d, int i)
{
    quint32 v = 0;
    for (int k = 0; k < 4; ++k)
        v = (v << 8) | quint8(d.at(i + k));
    return v;
}

using Assignments = QList<QPair<QString, QVariant>>;

// One fixed table of the production database, as the connected catalogue has it. The
// names are this program's own; values are always bound.
class LogTable
{
public:
    // The lookup ignores case because PostgreSQL folds unquoted names to lower case, so ProgInfo
    // may be listed as proginfo. The name found in the catalogue is used from then on; if there is
    // none, m_name stays empty and exists() is false.
    LogTable(QSqlDatabase db, const QString &name) : m_db(std::move(db)), m_wanted(name)
    {
        for (const QString &t : m_db.tables())
            if (t.compare(name, Qt::CaseInsensitive) == 0)
                m_name = t;
        if (!m_name.isEmpty())
            m_columns = m_db.record(m_name);
    }

    bool exists() const { return !m_name.isEmpty(); }
    // QSqlRecord compares field names without regard to case, so the mixed-case names used below
    // also match lower-case columns. For an absent table the record is empty and the answer is
    // false.
    bool has(const QString &column) const { return m_columns.indexOf(column) >= 0; }

    // The first row matching the conditions: its engine row locator and one more column's
    // value. found stays false when there is none.
    bool findFirst(const Assignments &where, const QString &extraColumn, bool &found, QString &locator,
                   QVariant &extra, QString &error)
    {
        // False is returned for errors alone. A search without a match returns true with found
        // false, which writeRow takes as the sign to insert.
        found = false;
        if (!exists()) {
            error = QStringLiteral("Table %1 not found").arg(m_wanted);
            return false;
        }
        QString sql = QStringLiteral("SELECT %1").arg(locatorColumn());
        if (!extraColumn.isEmpty())
            sql += QStringLiteral(", ") + extraColumn;
        sql += QStringLiteral(" FROM ") + m_name + QStringLiteral(" WHERE ") + conditions(where);
        QSqlQuery q(m_db);
        q.prepare(sql);
        for (const auto &w : where)
            q.addBindValue(w.second);
        if (!q.exec())
            return fail(q, error);
        if (q.next()) {
            // The locator is the first selected column and the extra one the second, so value(1)
            // exists just when an extra column was asked for.
            found = true;
            locator = q.value(0).toString();
            if (!extraColumn.isEmpty())
                extra = q.value(1);
        }
        return true;
    }

    // Names and marks grow in one pass and the values are bound in the same order, so two columns
    // give (Id, Firmware) VALUES (?, ?). Changing one order without the other would put values
    // into the wrong columns.
    bool insert(const Assignments &set, QString &error)
    {
        QStringList names, marks;
        for (const auto &a : set) {
            names << a.first;
            marks << QStringLiteral("?");
        }
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(m_name, names.join(QStringLiteral(", ")),
                                                                           marks.join(QStringLiteral(", "))));
        for (const auto &a : set)
            q.addBindValue(a.second);
        return q.exec() || fail(q, error);
    }

    // The locator is bound last because its placeholder stands after the SET list. On PostgreSQL
    // an update gives the row a new ctid, so a locator serves for one update and must be fetched
    // again by findFirst() for the next.
    bool update(const QString &locator, const Assignments &set, QString &error)
    {
        QStringList parts;
        for (const auto &a : set)
            parts << a.first + QStringLiteral(" = ?");
        QSqlQuery q(m_db);
        q.prepare(
            QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(m_name, parts.join(QStringLiteral(", ")), locatorMatch()));
        for (const auto &a : set)
            q.addBindValue(a.second);
        q.addBindValue(locator);
        return q.exec() || fail(q, error);
    }

private:
    bool postgres() const { return m_db.driverName() == QLatin1String("QPSQL"); }
    // Every driver other than QPSQL is given SQLite's rowid. The ctid is read as text so that it
    // fits a QString, and locatorMatch() casts it back to a tid for the comparison.
    QString locatorColumn() const { return postgres() ? QStringLiteral("ctid::text") : QStringLiteral("rowid"); }
    QString locatorMatch() const { return postgres() ? QStringLiteral("ctid = ?::tid") : QStringLiteral("rowid = ?"); }
    // The conditions stand in the order in which findFirst() binds their values. At least one is
    // needed, since the caller has already written WHERE.
    static QString conditions(const Assignments &where)
    {
        QStringList parts;
        for (const auto &w : where)
            parts << w.first + QStringLiteral(" = ?");
        return parts.join(QStringLiteral(" AND "));
    }
    static bool fail(const QSqlQuery &q, QString &error)
    {
        error = q.lastError().text();
        return false;
    }

    QSqlDatabase m_db;
    QString m_name;
    QString m_wanted;
    QSqlRecord m_columns;
};

QString fixedFloat(float value)
{
    return QString::asprintf("%8.2f", double(value));
}

// The run time's minutes and seconds, stored as a time of day's hours and minutes; none
// when the minutes are past what a time of day can hold.
std::optional<QDateTime> scriptTime(const QDateTime &start, const QDateTime &now)
{
    // An invalid start time, or one later than now after a clock change, counts as a run of zero
    // seconds.
    const qint64 seconds = qMax<qint64>(0, start.isValid() ? start.secsTo(now) : 0);
    const int minutes = int((seconds / 60) % 60);
    if (minutes > 23)
        return std::nullopt;
    // A run of 205 seconds is 3 minutes 25 seconds and is stored as 03:25:00; one of 1800 seconds
    // has 30 minutes and yields nothing. The date is day zero of OLE and Delphi date values, so
    // the value amounts to a bare time of day.
    return QDateTime(QDate(1899, 12, 30), QTime(minutes, int(seconds % 60), 0));
}

// Debug bytes, where present, take the place of the signature. Otherwise the signature is followed
// by a JTAG id that is not zero, padded to eight hex digits: 0x4BA adds ,000004BA. The cut comes
// last, so it can shorten the id as well.
QString signatureText(const PellState &f)
{
    QString text;
    if (!f.Sam7DebugBytes.isEmpty()) {
        text = gGetWord(f.Sam7DebugBytes, 2, QStringLiteral("=")).trimmed();
    } else {
        text = FormatSignature(f.Signature);
        if (f.JTAGReadID != 0)
            text += QLatin1Char(',') + QString::asprintf("%08X", f.JTAGReadID);
    }
    return text.left(SignatureColumnWidth);
}

} // namespace

// Reads the diagnostics and then the elapsed times from the programmer before it touches the
// database, so a failed read writes no row. Then it writes the unit's ProgInfo row and, when an
// auto-program project is set, the ProgDiagnostics row. False comes with a message that names the
// step that failed; on success message is left as it was.
bool RecordOps::LogDiagnosticInfo(int channel, QString &message)
{
    PellState &f = m_engine.frame(channel);
    // The failure path writes the unit's record after this log: a port that has gone away
    // must cost only the diagnostics, never the record.
    bool diagnosticsRead = false;
    try {
        // With AskProgrammer false the programmer is not asked, and the log ends below just as for
        // a failed read.
        diagnosticsRead = AskProgrammer && m_engine.programmer().GetDiagnosticsInfo(channel);
    } catch (const ComPortError &e) {
        qCWarning(lcScript) << "channel" << channel << "diagnostics not read:" << e.message();
    }
    if (!diagnosticsRead) {
        message = QStringLiteral("READ_DIAGNOSTICS command failed.");
        return false;
    }
    const int id = f.GetId();
    // A negative id has no record to log into. That is not an error, so the caller gets true
    // although nothing was written.
    if (id < 0)
        return true;

    QByteArray reply;
    quint8 error = 0;
    bool timesRead = false;
    try {
        timesRead = m_engine.Link()->WaitForData(WireCommand::TimeElapsed, f.GetAddressChar().toLatin1(), QByteArray(),
                                                 reply, TimeElapsedLength, error);
    } catch (const ComPortError &e) {
        qCWarning(lcScript) << "channel" << channel << "elapsed times not read:" << e.message();
    }
    // The fields below reach up to byte 13, so a shorter reply has to stop here.
    if (!timesRead || reply.size() < TimeElapsedLength) {
        message = QStringLiteral("TIME_ELAPSED command failed");
        return false;
    }
    ElapsedTimes times;
    times.total = be32(reply, 0);
    times.flash = be32(reply, 4);
    times.worstFlash = quint8(reply.at(8));
    times.eeprom = be32(reply, 9);
    times.worstEeprom = quint8(reply.at(13));

    // Returns false so that a failing step can leave the method in one statement. The operator's
    // message also carries the database version, while the log gets the bare text.
    auto databaseError = [&](const QString &text) {
        message = QStringLiteral("Database error - ") + text + GetDatabaseVersonString();
        qCWarning(lcScript) << "channel" << channel << "diagnostics not logged:" << text;
        return false;
    };
    if (!DataModule())
        return databaseError(QStringLiteral("no database"));
    QString dbError;
    if (!DataModule()->EnsureOpen(&dbError))
        return databaseError(dbError);
    const QSqlDatabase db = DataModule()->Database();
    // Taken once, so that the run time and the Update_date of both rows refer to the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    const std::optional<QDateTime> runTime = scriptTime(f.StartTime, now);
    const QString dumpLine = gGetWord(f.DiagnosticBytes, 2, QStringLiteral("\n")).trimmed();

    // The columns of both tables, in their order. ProgInfo takes its optional columns only
    // where the table has them; ProgDiagnostics must have every one it is given.
    auto buildColumns = [&](const LogTable &t, bool progInfo, const QString &suffix, const QString &project,
                            Assignments &set) {
        auto put = [&](const QString &column, const QVariant &value) { set.append({column, value}); };
        auto present = [&](const QString &column) { return !progInfo || t.has(column); };
        put(QStringLiteral("Id"), id);
        if (!progInfo) {
            put(QStringLiteral("Project_Name"), project);
            // A system error status of 0 is a pass and stores the current status caption; any
            // other status is a fail and stores the error message.
            const bool pass = f.GetSystemErrorStatus() == 0;
            put(QStringLiteral("Status"), pass ? QStringLiteral("PASS") : QStringLiteral("FAIL"));
            put(QStringLiteral("Message"), pass ? f.GetCurrentStatusCaption() : f.GetCurrentErrorMessage());
        }
        put(QStringLiteral("Firmware"), f.GetVersionNumber());
        // Tested with has() and not present(), so a ProgDiagnostics table without this column can
        // still be written.
        if (t.has(QStringLiteral("ProgType")))
            put(QStringLiteral("ProgType"), GetProgDescription(f.ProgrammerType));
        if (present(QStringLiteral("Script_Time"))) {
            if (runTime)
                put(QStringLiteral("Script_Time"), *runTime);
            else
                qCWarning(lcScript) << "channel" << channel << "run time too long for Script_Time";
            // Serial depends on the Script_Time column being there but not on runTime, so a run
            // too long for a time of day still records its serial number.
            if (present(QStringLiteral("Serial")))
                put(QStringLiteral("Serial"), f.SerialNo);
        }
        put(QStringLiteral("Update_date"), now);
        // An empty text leaves the column out of the assignments, so an update keeps what the row
        // already holds.
        if (!f.DiagnosticInfo.isEmpty())
            put(QStringLiteral("Diagnostic_info"), f.DiagnosticInfo);
        put(QStringLiteral("Error_Prog_retry"), f.ProgRetry);
        put(QStringLiteral("Error_Flash_retry"), f.FlashRetry);
        put(QStringLiteral("Error_Eeprom_retry"), f.EepromRetry);
        if (present(QStringLiteral("V_Target_Sense_On")))
            put(QStringLiteral("V_Target_Sense_On"), fixedFloat(f.TargetSenseOn));
        // Zero and negative values are left out, here and for the current, so that an update does
        // not overwrite an earlier reading with them.
        if (present(QStringLiteral("Target_Voltage")) && f.TargetVoltage > 0)
            put(QStringLiteral("Target_Voltage"), fixedFloat(f.TargetVoltage));
        if (present(QStringLiteral("Target_Current")) && f.TargetCurrent > 0)
            put(QStringLiteral("Target_Current"), fixedFloat(f.TargetCurrent));
        // The first of the three lock byte columns answers for all of them: a ProgInfo table that
        // has it must have the other two.
        if (present(QStringLiteral("PageLockBytes_PreErase"))) {
            put(QStringLiteral("PageLockBytes_PreErase"), f.PageLockBytesPreErase);
            put(QStringLiteral("PageLockBytes_PostErase"), f.PageLockBytesPostErase);
            put(QStringLiteral("PageLockBytes_PostLock"), f.PageLockBytesPostLock);
        }
        if (present(QStringLiteral("V_Target_Sense_Off")))
            put(QStringLiteral("V_Target_Sense_Off"), fixedFloat(f.TargetSenseOff));
        if (present(QStringLiteral("Signature")))
            put(QStringLiteral("Signature"), signatureText(f));
        if (!f.DiagnosticBytes.isEmpty()) {
            // ProgInfo takes the line once, in the short column if it exists and otherwise whole
            // in the memo column. ProgDiagnostics always gets the short column.
            if (!progInfo || t.has(QStringLiteral("Read_Diagnostics")))
                put(QStringLiteral("Read_Diagnostics"), dumpLine.left(ReadDiagnosticsWidth));
            else if (t.has(QStringLiteral("Read_Diagnostics_Memo")))
                put(QStringLiteral("Read_Diagnostics_Memo"), dumpLine);
            // The project row keeps the whole line too, where the record's report reads it:
            // the short column holds only its first 255 characters.
            if (!progInfo && t.has(QStringLiteral("Read_Diagnostics_Memo")))
                put(QStringLiteral("Read_Diagnostics_Memo"), dumpLine);
        }
        // The same counters as in the Error_ columns above. Those are overwritten by each log,
        // while the suffix keeps the first and the later values of a ProgInfo row apart.
        put(QStringLiteral("Auto_Prog_Retry") + suffix, f.ProgRetry);
        put(QStringLiteral("Auto_Flash_Retry") + suffix, f.FlashRetry);
        put(QStringLiteral("Auto_Eeprom_Retry") + suffix, f.EepromRetry);
        // Zero passes here, although Target_Current above leaves it out; -1, which MeasureCurrent
        // returns for a failed reading, does not. The fraction is dropped, so 53.3 is stored as
        // 53.
        if (f.TargetCurrent > -1.0f)
            put(QStringLiteral("Supply_Current") + suffix, int(f.TargetCurrent));
        put(QStringLiteral("Total_Time") + suffix, times.total);
        put(QStringLiteral("Flash_Time") + suffix, times.flash);
        put(QStringLiteral("W_Flash_Time") + suffix, times.worstFlash);
        put(QStringLiteral("Eeprom_Time") + suffix, times.eeprom);
        put(QStringLiteral("W_Eeprom_Time") + suffix, times.worstEeprom);
        put(QStringLiteral("NMB_Flash_Retry"), f.FlashRetry);
        put(QStringLiteral("NMB_Eeprom_Retry"), f.EepromRetry);
    };

    // Looks the row up, chooses the column set and then updates the row found or inserts a new
    // one. Errors end up in dbError, which the callers pass to databaseError().
    auto writeRow = [&](LogTable &t, const Assignments &where, bool isProgInfo, const QString &project) {
        bool found = false;
        QString locator;
        QVariant setOne;
        if (!t.findFirst(where, isProgInfo ? QStringLiteral("Auto_Prog_Retry_1") : QString(), found, locator, setOne,
                         dbError))
            return false;
        // Auto_Prog_Retry_1 marks whether the first set is in use. With no row, or with that
        // column null, the log goes to the _1 columns; the next goes to _2, and a third overwrites
        // _2. So that column has to be written with every first set. ProgDiagnostics has a single
        // set and no suffix.
        const QString suffix = !isProgInfo ? QString()
                               : (!found || setOne.isNull()) ? QStringLiteral("_1")
                                                             : QStringLiteral("_2");
        Assignments set;
        buildColumns(t, isProgInfo, suffix, project, set);
        return found ? t.update(locator, set, dbError) : t.insert(set, dbError);
    };

    LogTable progInfo(db, QStringLiteral("ProgInfo"));
    // A failure here returns while the auto-program project is still set, so a later log can still
    // write that project's row.
    if (!writeRow(progInfo, {{QStringLiteral("Id"), id}}, true, QString()))
        return databaseError(dbError);

    const QString project = f.GetAutoProgramProject();
    // Without a project the ProgInfo row is the whole log.
    if (project.isEmpty())
        return true;
    // Cleared before any database work, so that each project of a record is logged once.
    f.SetAutoProgramProject(QString());
    LogTable diagnostics(db, QStringLiteral("ProgDiagnostics"));
    // Id and project together identify the row, so programming the same project again under one
    // record updates its row and another project gets its own.
    const bool ok = writeRow(diagnostics, {{QStringLiteral("Id"), id}, {QStringLiteral("Project_Name"), project}},
                             false, project);
    if (!ok)
        return databaseError(dbError);
    return true;
}

// The measurement is optional: a missing database, table or column ends the method without a
// message, and a failed write goes to the log alone.
void RecordOps::RecordTargetSenseOff(int channel, float volts)
{
    if (!IsDatabaseOK() || !DataModule())
        return;
    QSqlDatabase db = DataModule()->Database();
    // Works on a connection that is already open and does not try to open one, unlike
    // LogDiagnosticInfo with its EnsureOpen().
    if (!db.isOpen())
        return;
    QString table;
    for (const QString &t : db.tables())
        if (t.compare(QLatin1String("proginfo"), Qt::CaseInsensitive) == 0)
            table = t;
    if (table.isEmpty())
        return;
    // The real spelling of the columns is needed because the statement quotes them, and a quoted
    // name is case-sensitive on PostgreSQL.
    const QSqlRecord columns = db.record(table);
    QString column, idColumn;
    for (int i = 0; i < columns.count(); ++i) {
        const QString name = columns.fieldName(i);
        if (name.compare(QLatin1String("V_Target_Sense_Off"), Qt::CaseInsensitive) == 0)
            column = name;
        else if (name.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0)
            idColumn = name;
    }
    if (column.isEmpty() || idColumn.isEmpty())
        return;
    const auto quote
        = [&db](const QString &name) { return db.driver()->escapeIdentifier(name, QSqlDriver::FieldName); };
    QSqlQuery q(db);
    // All three names are filled in by one arg() call, so a percent sign inside a name is not
    // taken for a further place marker. The values are bound by name, and an id without a row
    // changes nothing.
    q.prepare(QStringLiteral("UPDATE %1 SET %2 = :v WHERE %3 = :id")
                  .arg(db.driver()->escapeIdentifier(table, QSqlDriver::TableName), quote(column), quote(idColumn)));
    // The same text form as fixedFloat() gives, so this value matches what LogDiagnosticInfo
    // stores in the column.
    q.bindValue(QStringLiteral(":v"), QString::asprintf("%8.2f", double(volts)));
    q.bindValue(QStringLiteral(":id"), m_engine.frame(channel).GetId());
    // A failed write of this measurement does not hold the unit up.
    if (!q.exec())
        qCWarning(lcScript) << "channel" << channel << "target-sense voltage not recorded:" << q.lastError().text();
}
