/*
 * Writes and reads the rows of UnitLife through RecordSql and ends the units whose run is gone.
 * hold and insertHeld make a row, release or the clause of releaseWith removes it, and noteVerdict
 * leaves on it the verdict that endStoppedUnit later copies into the record. Of the ledger's
 * methods only endStoppedUnit begins a transaction; around the others the caller puts a
 * RecordTransaction where row and record must change together. endStoppedRuns reads the rows, asks
 * RunPresence about their runs and passes on the units of gone runs one by one.
 */
#include "records/UnitLedger.h"

#include "records/RunPresence.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlRecord>

#include <map>

// The statements in this file spell the name out themselves; only the catalogue check in
// available() goes by this constant.
const QString UnitLedger::Table = QStringLiteral("UnitLife");

RecordTransaction::RecordTransaction(Tdm &dm) : m_dm(dm)
{
    QString error;
    if (!dm.EnsureOpen(&error))
        return;
    // The session is held before the transaction begins and let go only after its commit or
    // rollback, so no reopening can fall in between.
    m_keep.emplace(dm);
    m_open = dm.Database().transaction();
    if (!m_open)
        m_keep.reset();
}

RecordTransaction::~RecordTransaction()
{
    // Does nothing after a commit, which has cleared m_open; on an early return it undoes every
    // statement since the constructor.
    rollback();
}

bool RecordTransaction::commit(QString &error)
{
    if (!m_open)
        return false;
    QSqlDatabase db = m_dm.Database();
    m_open = false;
    const bool ok = db.commit();
    if (!ok) {
        // The error is read before the rollback, which may replace the connection's last error.
        error = db.lastError().text();
        m_dm.NoteFailure(db.lastError());
        db.rollback();
    }
    m_keep.reset();
    return ok;
}

void RecordTransaction::rollback()
{
    if (m_open)
        m_dm.Database().rollback();
    m_open = false;
    m_keep.reset();
}

namespace {

// Whether each connection's database has the table, by connection name, for the connection
// as opened then.
struct Availability
{
    int openCount = -1;
    bool available = false;
};
// Kept outside the ledger because a UnitLedger may live for one call only, as in endStoppedRuns,
// and would otherwise ask the catalogue each time.
std::map<QString, Availability> &availability()
{
    static std::map<QString, Availability> known;
    return known;
}

} // namespace

bool UnitLedger::available()
{
    Tdm &dm = m_sql.dataModule();
    QString error;
    if (!dm.EnsureOpen(&error))
        return false;
    Availability &a = availability()[dm.ConnectionName()];
    // A reopened connection may lead to another state of the database: an answer noted at open
    // count 3 no longer holds at 4, and the catalogue is asked again.
    if (a.openCount == dm.OpenCount())
        return a.available;
    bool absent = false;
    const bool found = m_sql.table(Table, error, &absent).has_value();
    // A catalogue that could not be read is asked again at the next use.
    if (found || absent) {
        a.openCount = dm.OpenCount();
        a.available = found;
    }
    return found;
}

bool UnitLedger::hold(const UnitHold &h, QString &error, bool *heldElsewhere)
{
    if (heldElsewhere)
        *heldElsewhere = false;
    int affected = 0;
    // DO NOTHING turns a conflict into zero affected rows instead of an error, which in PostgreSQL
    // would make the rest of the caller's transaction unusable. It relies on a unique key of the
    // table.
    if (!m_sql.exec(QStringLiteral("INSERT INTO UnitLife (Main_Table, Record_Id, Run, Channel, Brix, Began) "
                                   "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING"),
                    {h.table, h.record, h.run, h.channel, h.machine, h.began}, error, &affected))
        return false;
    if (affected == 1)
        return true;
    if (heldElsewhere)
        *heldElsewhere = true;
    error = QStringLiteral("record %1 is held by another unit").arg(h.record);
    return false;
}

// h.record is not used: the id comes from the insert itself through RETURNING. A failure of either
// insert undoes both, as they are one statement.
bool UnitLedger::insertHeld(const TableInfo &t, const Assignments &set, UnitHold h, QVariant &newId, QString &error)
{
    const ColumnInfo *idCol = t.idColumn();
    if (!idCol) {
        error = QStringLiteral("No 'Id' field found in table.");
        return false;
    }
    QStringList columns, marks;
    QVariantList values;
    for (const auto &[column, value] : set) {
        columns << m_sql.quote(column);
        marks << QStringLiteral("?");
        values << value;
    }
    // Bound after the record's values because their marks come later in the text; with two columns
    // set, marks 1 and 2 are the record's and 3 to 7 the unit's.
    values << h.table << h.run << h.channel << h.machine << h.began;
    const QString id = m_sql.quote(idCol->name);
    QList<QSqlRecord> rows;
    // The four texts go into one arg call, so a percent sign in a column name is not taken for a
    // place to fill.
    if (!m_sql.select(QStringLiteral("WITH r AS (INSERT INTO %1 (%2) VALUES (%3) RETURNING %4) "
                                     "INSERT INTO UnitLife (Main_Table, Record_Id, Run, Channel, Brix, Began) "
                                     "SELECT ?, %4, ?, ?, ?, ? FROM r RETURNING Record_Id")
                          .arg(m_sql.quote(t.name), columns.join(QStringLiteral(", ")),
                               marks.join(QStringLiteral(", ")), id),
                      values, rows, error))
        return false;
    if (rows.isEmpty()) {
        error = QStringLiteral("the new record's id did not come back");
        return false;
    }
    newId = rows.first().value(0);
    return true;
}

// PostgreSQL runs a DELETE in a WITH clause even though the main statement never refers to it. Its
// three marks stand first, so the values of releaseWithValues must be bound ahead of the main
// statement's.
QString UnitLedger::releaseWith()
{
    return QStringLiteral("WITH ended AS (DELETE FROM UnitLife WHERE Main_Table = ? AND Record_Id = ? AND Run = ?)");
}

QVariantList UnitLedger::releaseWithValues(const QString &table, qint64 record, const QString &run)
{
    return {table, record, run};
}

bool UnitLedger::release(const QString &table, qint64 record, const QString &run, QString &error)
{
    if (run.isEmpty())
        return m_sql.exec(QStringLiteral("DELETE FROM UnitLife WHERE Main_Table = ? AND Record_Id = ?"), {table, record},
                          error);
    return m_sql.exec(QStringLiteral("DELETE FROM UnitLife WHERE Main_Table = ? AND Record_Id = ? AND Run = ?"),
                      {table, record, run}, error);
}

// The affected count is not asked for, so a row that is already gone does not show as a failure.
bool UnitLedger::noteVerdict(const QString &table, qint64 record, const QString &run, const QString &verdict,
                             const QString &reason, QString &error)
{
    return m_sql.exec(
        QStringLiteral("UPDATE UnitLife SET Verdict = ?, Reason = ? WHERE Main_Table = ? AND Record_Id = ? AND Run = ?"),
        {verdict, reason, table, record, run}, error);
}

// holdOf reads these columns by position: a change of their order must be made in both.
QString UnitLedger::from() const
{
    return QStringLiteral("SELECT Main_Table, Record_Id, Run, Channel, Brix, Began, Verdict, Reason FROM UnitLife");
}

namespace {

UnitHold holdOf(const QSqlRecord &r)
{
    UnitHold h;
    h.table = r.value(0).toString();
    h.record = r.value(1).toLongLong();
    h.run = r.value(2).toString().trimmed();
    // A null channel would read as 0 through toInt; -1 keeps it apart from a channel of that
    // number.
    h.channel = r.value(3).isNull() ? -1 : r.value(3).toInt();
    h.machine = r.value(4).toString();
    h.began = r.value(5).toDateTime();
    h.verdict = r.value(6).toString().trimmed();
    h.reason = r.value(7).toString();
    return h;
}

} // namespace

bool UnitLedger::holders(const QString &table, const QList<qint64> &records, QMap<qint64, UnitHold> &out,
                         QString &error)
{
    out.clear();
    // An empty list would give IN (), which PostgreSQL rejects. Three ids give IN (?,?,?) and four
    // values, the table first.
    if (records.isEmpty())
        return true;
    QStringList marks;
    QVariantList values{table};
    for (const qint64 id : records) {
        marks << QStringLiteral("?");
        values << id;
    }
    QList<QSqlRecord> rows;
    if (!m_sql.select(from() + QStringLiteral(" WHERE Main_Table = ? AND Record_Id IN (%1)").arg(marks.join(QLatin1Char(','))),
                      values, rows, error))
        return false;
    for (const QSqlRecord &r : std::as_const(rows)) {
        const UnitHold h = holdOf(r);
        out.insert(h.record, h);
    }
    return true;
}

bool UnitLedger::all(QList<UnitHold> &out, QString &error)
{
    out.clear();
    QList<QSqlRecord> rows;
    if (!m_sql.select(from(), {}, rows, error))
        return false;
    for (const QSqlRecord &r : std::as_const(rows))
        out << holdOf(r);
    return true;
}

QString UnitLedger::stoppedReason(const QDateTime &lastWritten, const QString &machine)
{
    QString text = QStringLiteral("The station stopped before the unit ended");
    if (lastWritten.isValid())
        text += QStringLiteral("; its record was last written %1").arg(lastWritten.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    if (!machine.trimmed().isEmpty())
        text += QStringLiteral(" by %1").arg(machine.trimmed());
    return text + QLatin1Char('.');
}

bool UnitLedger::endStoppedUnit(Tdm &dm, const UnitHold &h, QString &error)
{
    RecordSql sql(dm);
    bool absent = false;
    // An absent table and a catalogue that could not be read both leave t empty; absent tells them
    // apart further down.
    const auto t = sql.table(h.table, error, &absent);
    RecordTransaction transaction(dm);
    if (!transaction.begun()) {
        if (error.isEmpty())
            error = dm.Database().lastError().text();
        return false;
    }
    // Whoever removes the row ends the unit: of two stations starting at once, one does.
    int affected = 0;
    // The run in the condition spares a row that another run has made for the same record since
    // the rows were read.
    if (!sql.exec(QStringLiteral("DELETE FROM UnitLife WHERE Main_Table = ? AND Record_Id = ? AND Run = ?"),
                  {h.table, h.record, h.run}, error, &affected))
        return false;
    if (affected != 1) {
        error = QStringLiteral("ended by another station");
        return false;
    }
    QList<RecordRow> rows;
    // The rollback puts the deleted row back, so a later start can try this unit again.
    if (!t && !absent)
        return false;
    if (t && !sql.rowsOfRecord(*t, h.record, rows, error))
        return false;
    if (!t || rows.isEmpty()) {
        // The record went (a site's clean-up): nothing is left to close.
        qCWarning(lcRecords).noquote() << "record" << h.record << "of" << h.table
                                       << "held by a unit of a station that stopped is no longer there";
        // The commit makes the row's removal last, so that later starts do not meet it again.
        return transaction.commit(error);
    }
    const RecordRow &row = rows.first();
    // With a kept PASS only the row of UnitLife goes; the record is not written at all, not even
    // its Update_date.
    const bool keptPass = h.verdict.compare(QLatin1String("PASS"), Qt::CaseInsensitive) == 0;
    if (!keptPass) {
        // Only what the unit's end says: the programmer's columns stay as its last step left them.
        Assignments set;
        // An empty verdict means the unit was cut short and gives ABORTED with a reason made here;
        // a kept FAIL is written as FAIL with the reason its row holds.
        const QString status = h.verdict.isEmpty() ? QStringLiteral("ABORTED") : h.verdict;
        // The row was read before the update, so the reason names the last write of the stopped
        // station and not the time set below.
        const QString reason = h.verdict.isEmpty()
                                   ? stoppedReason(row.value(QStringLiteral("Update_date")).toDateTime(), h.machine)
                                   : h.reason;
        assignIfPresent(set, *t, "Status", status);
        if (const ColumnInfo *c = t->column(QStringLiteral("Error_Message")))
            set.append({c->name, RecordText::cutToColumn(reason, *c)});
        assignIfPresent(set, *t, "Update_date", QDateTime::currentDateTime());
        if (!sql.updateRow(*t, row, set, error))
            return false;
    }
    // Logged only once committed, so the log tells of no closing that was rolled back.
    if (!transaction.commit(error))
        return false;
    const QString unit = QStringLiteral("its unit on %1 (channel %2 of run %3)").arg(h.machine).arg(h.channel).arg(h.run);
    if (keptPass)
        qCInfo(lcRecords).noquote() << "record" << h.record << "stays as its script left it:" << unit
                                    << "had passed when its station stopped";
    else
        qCInfo(lcRecords).noquote() << "record" << h.record << "closed" << (h.verdict.isEmpty() ? QStringLiteral("ABORTED") : h.verdict)
                                    << "at the start of a station:" << unit << "was under way when its station stopped";
    return true;
}

bool UnitLedger::endStoppedRuns(Tdm &dm, RunPresence &presence, QList<qint64> &swept, QString &error)
{
    RecordSql sql(dm);
    UnitLedger ledger(sql);
    // Without the table there is nothing to end, which counts as success.
    if (!ledger.available())
        return true;
    QList<UnitHold> rows;
    if (!ledger.all(rows, error))
        return false;
    if (!presence.ensure(RunPresence::Place::Database, &dm, &error))
        return false;
    std::map<QString, RunPresence::Liveness> runs;
    int left = 0;
    for (const UnitHold &h : std::as_const(rows)) {
        // Units of this very run are under way here and are left alone.
        if (h.run == presence.run())
            continue;
        // Each run is asked about once: four units of one run cost one question and share its
        // answer.
        auto known = runs.find(h.run);
        if (known == runs.end())
            known = runs.emplace(h.run, presence.liveness(h.run, RunPresence::Place::Database, &dm)).first;
        if (known->second != RunPresence::Liveness::Gone) {
            // Counts units, not runs, and only those whose run is Unknown; units of live runs are
            // passed over without a mention.
            left += known->second == RunPresence::Liveness::Unknown;
            continue;
        }
        // Kept apart from error: a unit that could not be ended is logged and the loop goes on, so
        // the result stays true.
        QString why;
        if (endStoppedUnit(dm, h, why))
            swept << h.record;
        else
            qCInfo(lcRecords).noquote() << "record" << h.record << "of a station that stopped not closed here:" << why;
    }
    qCInfo(lcRecords).noquote() << "units of stopped runs:" << swept.size() << "ended in their records"
                                << (left > 0 ? QStringLiteral(", %1 of runs that cannot be told left").arg(left) : QString());
    return true;
}
