/*
 * Writes the verdict of an ended unit into its record, and keeps in a JSON file the verdicts the
 * database has not taken yet. PendingClosings::add puts a closing in the list and saves it;
 * closeAll takes those of one database, reads each record's row, asks closingStillApplies whether
 * the verdict may still go in, and hands it to writeUnitClosing. A closing leaves the list once it
 * is written, no longer applies, or is set aside in a second file because its table or record does
 * not exist. The list in memory leads and the file follows it; load() reads the file once, before
 * the list is first used.
 */
#include "records/UnitClosing.h"

#include "records/DModule.h"
#include "records/UnitLedger.h"

#include "platform/AtomicFile.h"

#include <QFile>
#include <QSqlError>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDateTime>
#include <QDir>

namespace {

// A record that one of these has closed keeps its verdict against a closing kept from
// before whose unit did not leave it so; AUTO_ABORTED (a sweep of open records) says less
// than the closing kept for it.
const QStringList kClosedStatuses{QStringLiteral("PASS"), QStringLiteral("FAIL"), QStringLiteral("ABORTED")};
const QString kSwept = QStringLiteral("AUTO_ABORTED");

// The text entries are matched by, compared as it stands: a connection string that differs in
// anything but what is removed here counts as another database, and its closings wait for that
// one. The same text goes into the kept file.
QString databaseOf(const QString &connectionString)
{
    return RemoveConnectionPassword(connectionString);
}

// The keys are the file format shared with fromJson: one renamed here alone reads back as an empty
// text or 0. A status before that is not known is written as null, which keeps it apart from a
// known status that was empty.
QJsonObject toJson(const QString &database, const UnitClosing &c)
{
    return QJsonObject{
        {QStringLiteral("database"), database},
        {QStringLiteral("table"), c.table},
        {QStringLiteral("id"), c.id},
        {QStringLiteral("machine"), c.machine},
        {QStringLiteral("status"), c.status},
        {QStringLiteral("errorMessage"), c.errorMessage},
        {QStringLiteral("currentLine"), c.currentLine},
        {QStringLiteral("systemStatus"), c.systemStatus},
        {QStringLiteral("systemError"), c.systemError},
        {QStringLiteral("errorCommand"), c.errorCommand},
        {QStringLiteral("systemMessage"), c.systemMessage},
        {QStringLiteral("scriptName"), c.scriptName},
        {QStringLiteral("batchId"), c.batchId},
        {QStringLiteral("statusBefore"), c.statusKnown ? QJsonValue(c.statusBefore) : QJsonValue()},
        {QStringLiteral("run"), c.run},
    };
}

UnitClosing fromJson(const QJsonObject &o)
{
    UnitClosing c;
    c.table = o.value(QStringLiteral("table")).toString();
    // A missing or non-numeric id reads as 0, which load() turns away as an entry without a
    // record.
    c.id = o.value(QStringLiteral("id")).toInt();
    c.machine = o.value(QStringLiteral("machine")).toString();
    c.status = o.value(QStringLiteral("status")).toString();
    c.errorMessage = o.value(QStringLiteral("errorMessage")).toString();
    c.currentLine = o.value(QStringLiteral("currentLine")).toString();
    c.systemStatus = o.value(QStringLiteral("systemStatus")).toInt();
    c.systemError = o.value(QStringLiteral("systemError")).toInt();
    c.errorCommand = o.value(QStringLiteral("errorCommand")).toInt();
    c.systemMessage = o.value(QStringLiteral("systemMessage")).toString();
    c.scriptName = o.value(QStringLiteral("scriptName")).toString();
    c.batchId = o.value(QStringLiteral("batchId")).toString();
    c.run = o.value(QStringLiteral("run")).toString();
    // Closings kept by an earlier build have none: only an open row takes them.
    const QJsonValue before = o.value(QStringLiteral("statusBefore"));
    // Only a string counts as known, even an empty one: "" then matches a row whose status is
    // blank, while null or no key falls back to the test against the closed statuses.
    c.statusKnown = before.isString();
    c.statusBefore = before.toString();
    return c;
}

} // namespace

// A swept or stopped row takes the closing whatever its status was before. Otherwise a known
// status before must still be the row's: kept with "RUNNING", a closing is refused once the row
// reads "PASS". Without one, the row must not read PASS, FAIL or ABORTED.
bool closingStillApplies(const RecordRow &row, const UnitClosing &c)
{
    // Case and outer spaces do not count, so "Running " and "RUNNING" are equal. For a stopped row
    // the message decides too: it must start with the reason built from empty arguments, less its
    // last character, since the full reason goes on differently from there.
    const QString status = row.text(QStringLiteral("Status")).trimmed().toUpper();
    // A station that found the unit's run gone closed it ABORTED, knowing less than this.
    const bool stopped = status == QLatin1String("ABORTED")
                         && row.text(QStringLiteral("Error_Message")).startsWith(UnitLedger::stoppedReason({}, {}).chopped(1));
    const bool applies = status == kSwept || stopped
                         || (c.statusKnown ? status == c.statusBefore.trimmed().toUpper()
                                           : !kClosedStatuses.contains(status));
    if (!applies)
        qCWarning(lcRecords).noquote() << "record" << c.id << "reads" << status
                                       << "since its unit ended: the" << c.status << "kept for it by"
                                       << (c.by.isEmpty() ? QStringLiteral("?") : c.by) << "is not written";
    return applies;
}

// Returns false with the reason in error when the verdict did not go in, and the caller keeps the
// closing for a later pass. Where the ledger is not available there is no transaction, and the
// row's update stands alone.
bool writeUnitClosing(RecordSql &sql, const TableInfo &t, const RecordRow &row, const UnitClosing &c,
                      QString &error)
{
    UnitLedger ledger(sql);
    const bool life = ledger.available();
    // The verdict and the end of the unit's row of UnitLife stand or fall together.
    std::optional<RecordTransaction> transaction;
    if (life)
        transaction.emplace(sql.dataModule());
    if (life && !transaction->begun()) {
        error = sql.dataModule().Database().lastError().text();
        return false;
    }
    Assignments set;
    // The texts are cut to the column's size so that a long message cannot make the database
    // refuse the whole verdict. Columns the table does not have are left out.
    if (const ColumnInfo *col = t.column(QStringLiteral("Error_Message")))
        set.append({col->name, RecordText::cutToColumn(c.errorMessage, *col)});
    assignIfPresent(set, t, "Brix", c.machine);
    assignIfPresent(set, t, "Status", c.status);
    if (const ColumnInfo *col = t.column(QStringLiteral("Current_Line")))
        set.append({col->name, RecordText::cutToColumn(c.currentLine, *col)});
    // This is the time of the writing, which for a closing kept through an outage is later than
    // the end of the unit.
    assignIfPresent(set, t, "Update_date", QDateTime::currentDateTime());
    assignIfPresent(set, t, "System_Status", c.systemStatus);
    assignIfPresent(set, t, "System_Error", c.systemError);
    assignIfPresent(set, t, "Error_Command", c.errorCommand);
    assignIfPresent(set, t, "System_Message", c.systemMessage);
    // A script name already in the row is kept; the closing's own only fills an empty one.
    if (row.text(QStringLiteral("Script_Name")).isEmpty())
        assignIfPresent(set, t, "Script_Name", c.scriptName);
    if (!sql.updateRow(t, row, set, error))
        return false;
    // The batch id goes apart from the rest, after the verdict: a column that refuses it (too
    // small, of another type) must not undo the verdict, and is ignored.
    Assignments batch;
    if (!c.batchId.isEmpty())
        assignIfPresent(batch, t, "Batch_id", c.batchId);
    // The release must come before the commit, inside the same transaction: if either fails,
    // neither the verdict nor the release may be taken as written.
    if (life && !(ledger.release(t.name, c.id, c.run, error) && transaction->commit(error)))
        return false;
    // Runs after the commit so that its failure cannot touch the verdict. batchError is dropped on
    // purpose, and the function still returns true.
    if (!batch.isEmpty()) {
        QString batchError;
        sql.exec(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                     .arg(sql.quote(t.name), sql.quote(batch.first().first), sql.quote(t.idColumn()->name)),
                 {c.batchId, c.id}, batchError);
    }
    return true;
}

// A record has at most one closing in the list, keyed by database, table and id: a later one
// replaces the earlier in its place. Each call saves at once, so that the closing outlives the
// process.
void PendingClosings::add(const UnitClosing &closing, const QString &connectionString)
{
    load();
    const QString database = databaseOf(connectionString);
    for (Entry &e : m_entries)
        if (e.database == database && e.closing.table == closing.table && e.closing.id == closing.id) {
            e.closing = closing;
            save();
            return;
        }
    m_entries.append({database, closing});
    qCWarning(lcRecords).noquote() << "record" << closing.id << "kept" << closing.status
                                   << "until the database takes it";
    save();
}

// Returns true when nothing of this database is left to write; closings of other databases stay in
// the list and do not count. A false return asks for another call later.
bool PendingClosings::closeAll(Tdm &dm)
{
    load();
    if (m_entries.isEmpty())
        return true;
    const QString database = databaseOf(dm.ConnectionString());
    RecordSql sql(dm);
    bool changed = false;
    bool left = false;
    QList<std::pair<Entry, QString>> unplaced; // with why it cannot be placed
    // The index moves on only past entries of other databases. An entry dealt with is removed at
    // i, which brings the next one to the same index.
    for (qsizetype i = 0; i < m_entries.size();) {
        const Entry &e = m_entries.at(i);
        if (e.database != database) {
            ++i;
            continue;
        }
        const UnitClosing &c = e.closing;
        QString error;
        bool absent = false;
        const auto t = sql.table(c.table, error, &absent);
        QList<RecordRow> rows;
        // Only a table known to be absent counts as unplaced; any other failure to read it is
        // taken below as the database being out of reach. The entry is copied into unplaced before
        // removeAt, which ends the life of the references e and c.
        if (!t && absent) {
            // A renamed main table must not hold back the closings that can still be written.
            unplaced.append({e, error});
            m_entries.removeAt(i);
            changed = true;
            continue;
        }
        if (!t || !sql.rowsOfRecord(*t, c.id, rows, error)) {
            left = true;
            break; // the database is still out of reach: the others would fail the same way
        }
        if (rows.isEmpty()) {
            unplaced.append({e, QStringLiteral("Record %1 does not exist in table '%2'.").arg(c.id).arg(t->name)});
        } else {
            const RecordRow &row = rows.first();
            const QString owner = row.text(QStringLiteral("Brix")).trimmed();
            // A row that names another machine belongs to that one now. The closing is then not
            // written but still leaves the list below, as does one that no longer applies, since
            // waiting would not change either.
            if ((owner.isEmpty() || owner == c.machine) && closingStillApplies(row, c)) {
                if (!writeUnitClosing(sql, *t, row, c, error)) {
                    // Logged once for a row of failing passes, as each retry would repeat it; a
                    // pass that leaves nothing unwritten arms the message again.
                    if (!m_retryFailureLogged)
                        qCWarning(lcRecords).noquote() << "record" << c.id << "still not closed:" << error;
                    m_retryFailureLogged = true;
                    left = true;
                    break;
                }
                qCInfo(lcRecords).noquote() << "record" << c.id << "closed" << c.status << "as its unit ended";
            }
        }
        m_entries.removeAt(i);
        changed = true;
    }
    if (!left)
        m_retryFailureLogged = false;
    // The second file is written before save() drops these entries from the first: a stop in
    // between leaves a closing in both files rather than in none.
    if (!unplaced.isEmpty() && !setAside(unplaced)) {
        // Kept where they were: a later pass sets them aside once that file can be written.
        for (const auto &[e, reason] : unplaced)
            m_entries.append(e);
        left = true;
    }
    if (changed)
        save();
    return !left;
}

bool PendingClosings::isEmpty()
{
    load();
    return m_entries.isEmpty();
}

void PendingClosings::load()
{
    if (m_loaded)
        return;
    // Set before the reading, so that a missing or damaged file is not tried again at each call;
    // from here on the list in memory is what counts.
    m_loaded = true;
    const QString path = m_file();
    QFile file(path);
    // A device in the file's place holds no closings, and is no file to move aside.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return;
    QList<QJsonObject> objects;
    QString reason;
    if (!readEntries(file, objects, reason)) {
        // Kept for whoever mends it by hand; the next closing kept starts a new file.
        moveAsideDamaged(path, reason);
        return;
    }
    for (const QJsonObject &o : objects) {
        Entry e{o.value(QStringLiteral("database")).toString(), fromJson(o)};
        // A list element that is no object arrives here as an empty one and fails this test too.
        // It is logged in full because the next save() writes the file without it.
        if (e.closing.id > 0 && !e.closing.table.isEmpty())
            m_entries.append(e);
        else
            qCWarning(lcRecords).noquote() << "closings file" << path << "holds an entry without a record:"
                                           << QJsonDocument(o).toJson(QJsonDocument::Compact);
    }
    if (!m_entries.isEmpty())
        qCInfo(lcRecords) << m_entries.size() << "closing(s) of an earlier run kept for the database";
}

bool PendingClosings::readEntries(QFile &file, QList<QJsonObject> &out, QString &reason)
{
    QJsonParseError parsed{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parsed);
    // Closed before the content is judged, because the caller may rename the file next and some
    // systems refuse that while it is open.
    file.close();
    if (parsed.error != QJsonParseError::NoError) {
        reason = parsed.errorString() + QStringLiteral(" at byte %1").arg(parsed.offset);
        return false;
    }
    if (!doc.isArray()) {
        reason = QStringLiteral("not a list of closings");
        return false;
    }
    for (const QJsonValue &v : doc.array())
        out.append(v.toObject());
    return true;
}

// The time to the second keeps damaged files apart. QFile::rename does not overwrite, so a name
// already taken makes this return false and the file stays where it is.
bool PendingClosings::moveAsideDamaged(const QString &path, const QString &reason)
{
    const QString aside = path + QStringLiteral(".damaged-")
                          + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    if (QFile::rename(path, aside)) {
        qCWarning(lcRecords).noquote() << "closings file" << path << "cannot be read (" + reason + "): moved to"
                                       << aside;
        return true;
    }
    qCWarning(lcRecords).noquote() << "closings file" << path << "cannot be read (" + reason + ") nor moved aside";
    return false;
}

bool PendingClosings::writeEntries(const QString &path, const QList<Entry> &entries, QString &reason)
{
    QJsonArray array;
    for (const Entry &e : entries)
        array.append(toJson(e.database, e.closing));
    QDir().mkpath(QFileInfo(path).absolutePath());
    return AtomicFile::replace(path, QJsonDocument(array).toJson(), &reason);
}

void PendingClosings::save()
{
    const QString path = m_file();
    // No file stands for no closings, so an empty list removes it instead of writing "[]".
    if (m_entries.isEmpty()) {
        QFile::remove(path);
        return;
    }
    // Kept in memory all the same, and the file of before stays: the disk that refused the
    // database may refuse this too.
    QString reason;
    if (!writeEntries(path, m_entries, reason))
        qCWarning(lcRecords).noquote() << "closings not saved to" << path << "-" << reason;
}

// All or nothing: on false no entry was set aside and closeAll puts them back in the list. The
// file lies beside the kept one, so "kept.json" gives "kept.unplaced.json".
bool PendingClosings::setAside(const QList<std::pair<Entry, QString>> &entries)
{
    const QFileInfo info(m_file());
    const QString path = info.absolutePath() + QLatin1Char('/') + info.completeBaseName()
                         + QStringLiteral(".unplaced.json");
    QList<Entry> all;
    QString why;
    QFile old(path);
    // The whole file is rewritten, so the earlier entries are read first and the new ones added
    // after them. A damaged file that could be moved away leaves why empty, and a new file starts
    // with the new entries alone.
    if (old.exists()) {
        // The closings set aside before are never written over: a file that cannot be read
        // as closings is moved out of the way first, as a damaged kept file is.
        QList<QJsonObject> objects;
        QString damage;
        if (!old.open(QIODevice::ReadOnly))
            why = old.errorString();
        else if (!readEntries(old, objects, damage) && !moveAsideDamaged(path, damage))
            why = QStringLiteral("it cannot be read (%1) nor moved aside").arg(damage);
        for (const QJsonObject &o : objects)
            all.append({o.value(QStringLiteral("database")).toString(), fromJson(o)});
    }
    for (const auto &[e, reason] : entries)
        all.append(e);
    // A reason found above stops the writing, so an earlier file that could neither be read nor
    // moved stays untouched.
    if (why.isEmpty() && writeEntries(path, all, why)) {
        for (const auto &[e, reason] : entries) {
            const UnitClosing &c = e.closing;
            qCWarning(lcRecords).noquote() << reason << "The closing of record" << c.id << "(" + c.status + ":"
                                           << c.errorMessage + ") is set aside in" << path;
        }
        m_setAsideFailureLogged = false;
        return true;
    }
    // Each pass of closeAll would fail the same way, so this is logged once until a setting aside
    // succeeds.
    if (!m_setAsideFailureLogged)
        qCWarning(lcRecords).noquote() << entries.size() << "closing(s) that cannot be placed stay kept in"
                                       << m_file() << "- they cannot be set aside in" << path + ":" << why;
    m_setAsideFailureLogged = true;
    return false;
}
