// RecordOps: the production record of a channel's unit: creation, claim, status columns,
// abort check, closing state, main-table check.

#include "engine/RecordOps.h"

#include "engine/BrixScript.h"
#include "engine/ScriptCodes.h"
#include "engine/UnitLife.h"

#include "platform/Clock.h"
#include "platform/Paths.h"
#include "records/DModule.h"
#include "records/RecordStore.h"
#include "records/UnitLedger.h"
#include "platform/UtilsVCL.h"
#include "platform/KWMessageDlg.h"

#include <QSqlDatabase>
#include <QSqlError>

#include <algorithm>
#include <optional>

UnitHold RecordOps::holdOf(int channel, const QString &table, qint64 record) const
{
    UnitHold h;
    h.table = table;
    h.record = record;
    h.run = m_presence.run();
    h.channel = channel;
    h.machine = GetSQLMachineName(channel);
    h.began = QDateTime::currentDateTime();
    return h;
}

bool RecordOps::holdOnFile(UnitLedger &ledger, int channel, const QString &table, qint64 record, QString &error,
                           bool *heldElsewhere)
{
    // A row the channel's unit before left (its end not taken yet) goes with the new one.
    const auto before = m_onFile.find(channel);
    if (before != m_onFile.end()
        && !ledger.release(before->second.table, before->second.record, m_presence.run(), error))
        return false;
    return ledger.hold(holdOf(channel, table, record), error, heldElsewhere);
}

void RecordOps::heldOnFile(int channel, const QString &table, qint64 record)
{
    m_onFile[channel] = {table, record};
}

bool RecordOps::GetUniqueId(int channel, QString &message)
{
    if (!IsDatabaseOK())
        return false;
    PellState &f = m_engine.frame(channel);
    RecordSql sql(*DataModule());
    QString error;
    if (const auto t = sql.table(m_engine.MainTable, error)) {
        Assignments set;
        assignIfPresent(set, *t, "Brix", GetSQLMachineName(channel));
        assignIfPresent(set, *t, "Script_Name", leftCharacters(f.GetScriptName(), 50));
        assignIfPresent(set, *t, "Status", QStringLiteral("WAITING"));
        assignIfPresent(set, *t, "Update_date", QDateTime::currentDateTime());
        if (f.GetMUXCount() > 0 && f.GetCurrentMUXChannel() != -1)
            assignIfPresent(set, *t, "MUXChannel", f.GetCurrentMUXChannel() + 1);
        UnitLedger ledger(sql);
        const bool life = ledger.available();
        // The id comes back from the insert itself, so a row that another station inserts
        // at the same moment can never be taken for ours.
        QVariant id;
        // A status sweep of a station sharing the channel's name waits until the record is
        // marked as this run's, and then leaves it alone. Without the sweep's guard (a station
        // stopped in its sweep keeps it), the record is inserted and marked in one transaction:
        // no sweep sees it before its mark. The unit's row beside the record is made in the
        // same transaction as the record: no crash leaves a record without it.
        RunPresence::Opening opening(m_presence, DataModule());
        // On PostgreSQL one statement does both, and needs no transaction (each round trip
        // counts there): unless the sweep's guard is missing or a row of the channel's unit
        // before is still to go.
        const bool oneStatement = life && opening.guarded() && sql.isPostgres() && m_onFile.count(channel) == 0;
        std::optional<RecordTransaction> transaction;
        if ((life || !opening.guarded()) && !oneStatement)
            transaction.emplace(*DataModule());
        if (oneStatement) {
            if (ledger.insertHeld(*t, set, holdOf(channel, t->name, 0), id, error)) {
                opening.opened(channel, id.toLongLong());
                heldOnFile(channel, t->name, id.toLongLong());
                f.SetId(id.toInt());
                m_engine.units().recordTaken(channel, f.GetId());
                qCInfo(lcRecords) << "channel" << channel << "record" << f.GetId() << "created";
                return true;
            }
        } else if (life && !transaction->begun()) {
            error = DataModule()->Database().lastError().text();
        } else if (sql.insertRow(*t, set, error, &id)) {
            opening.opened(channel, id.toLongLong());
            if ((!life || holdOnFile(ledger, channel, t->name, id.toLongLong(), error))
                && (!transaction || !transaction->begun() || transaction->commit(error))) {
                if (life)
                    heldOnFile(channel, t->name, id.toLongLong());
                f.SetId(id.toInt());
                m_engine.units().recordTaken(channel, f.GetId());
                qCInfo(lcRecords) << "channel" << channel << "record" << f.GetId() << "created";
                return true;
            }
        }
    }
    qCWarning(lcRecords) << "channel" << channel << "record not created:" << error;
    message = error + GetDatabaseVersonString();
    return false;
}

namespace {

// The statuses a verdict leaves a record in (a sweep's included).
bool closedStatus(const QString &status)
{
    static const QStringList closed{QStringLiteral("PASS"), QStringLiteral("FAIL"), QStringLiteral("ABORTED"),
                                    QStringLiteral("AUTO_ABORTED")};
    return closed.contains(status.trimmed().toUpper());
}

} // namespace

bool RecordOps::WaitNewRecord(int channel, const QString &field, const QString &value)
{
    if (!IsDatabaseOK())
        return false;
    // Every channel the claim speaks for (all of them in broadcast mode).
    auto forEachAffected = [this, channel](const std::function<void(PellState &)> &act) {
        if (!m_engine.DoBroadcastIfPossible) {
            act(m_engine.frame(channel));
            return;
        }
        for (int i = 0; i < m_engine.iNumBrix && i < m_engine.MaxChannels; ++i)
            if (m_engine.ChannelFrames[i])
                act(*m_engine.ChannelFrames[i]);
    };
    auto setAffected = [&forEachAffected](TOverrideError state) {
        forEachAffected([state](PellState &f) { f.SetOverrideError(state); });
    };

    QString error;
    if (!DataModule()->Open(&error))
        return false;

    RecordSql sql(*DataModule());
    const auto t = sql.table(m_engine.MainTable, error);
    const ColumnInfo *fieldCol = t ? t->column(field) : nullptr;
    const ColumnInfo *idCol = t ? t->idColumn() : nullptr;
    const ColumnInfo *brixCol = t ? t->column(QStringLiteral("Brix")) : nullptr;
    if (!fieldCol || !idCol || !brixCol) {
        if (t)
            error = QStringLiteral("Field '%1' does not exist in table '%2'.").arg(field, t->name);
        qCWarning(lcRecords) << "channel" << channel << "cannot wait for a new record:" << error;
        setAffected(oeScriptError);
        return false;
    }

    const QString machine = GetSQLMachineName(channel);
    const bool byStatus = field.toUpper() == QLatin1String("STATUS");
    const QString table = sql.quote(t->name);
    const QString id = sql.quote(idCol->name);
    const QString brix = sql.quote(brixCol->name);
    const QString match = sql.quote(fieldCol->name) + QStringLiteral(" = ?");
    const QString unclaimed = QStringLiteral(" AND (%1 IS NULL OR %1 = '' OR %1 = ?)").arg(brix);

    QVariantList filter{value};
    if (byStatus)
        filter << machine;
    const ColumnInfo *statusCol = t->column(QStringLiteral("Status"));
    QList<QSqlRecord> candidates;
    // The few rows are put in order here: asked to order them, a planner with statistics may
    // read the whole table in key order rather than sort what the value finds.
    if (!sql.select(QStringLiteral("SELECT %1, %2, %3 FROM %4 WHERE %5%6")
                        .arg(id, brix, statusCol ? sql.quote(statusCol->name) : QStringLiteral("NULL"), table, match,
                             byStatus ? unclaimed : QString()),
                    filter, candidates, error)) {
        qCWarning(lcRecords) << "channel" << channel << "claim failed:" << error;
        setAffected(oeScriptError);
        return false;
    }

    // Which of them a unit under way holds, here or at another station. A row held by a unit
    // of a run that is gone is a unit cut short: it is ended as the next start would end it,
    // and its row is then a closed one.
    UnitLedger ledger(sql);
    const bool life = ledger.available();
    QMap<qint64, UnitHold> holders;
    if (life && !candidates.isEmpty()) {
        QList<qint64> ids;
        for (const QSqlRecord &r : std::as_const(candidates))
            ids << r.value(0).toLongLong();
        if (!ledger.holders(t->name, ids, holders, error)) {
            qCWarning(lcRecords) << "channel" << channel << "claim failed:" << error;
            setAffected(oeScriptError);
            return false;
        }
    }
    std::optional<UnitHold> liveHolder;
    for (qsizetype i = 0; i < candidates.size();) {
        const qint64 rowId = candidates.at(i).value(0).toLongLong();
        const auto held = holders.constFind(rowId);
        if (held == holders.constEnd()) {
            ++i;
            continue;
        }
        const bool gone = held->run != m_presence.run()
                          && m_presence.liveness(held->run, RunPresence::Place::Database, DataModule())
                                 == RunPresence::Liveness::Gone;
        QString why;
        if (gone && UnitLedger::endStoppedUnit(*DataModule(), *held, why)) {
            // Read again: its Status is the end's now.
            QList<RecordRow> rows;
            if (sql.rowsOfRecord(*t, rowId, rows, why) && !rows.isEmpty() && statusCol)
                candidates[i].setValue(2, rows.first().value(statusCol->name));
            ++i;
            continue;
        }
        if (!liveHolder)
            liveHolder = *held;
        candidates.removeAt(i);
    }

    // A claim starts a unit on the row; rows units under way hold are out of the running. It
    // prefers a row no verdict closed and no other channel named (a row made for a retest or
    // rework, an MES row), the oldest first; then an open row another channel named (a unit of
    // a build that kept no units beside their records may still be on it); a row a first run
    // closed only when there is no other.
    const auto rank = [&machine](const QSqlRecord &r) {
        const QString holder = r.value(1).toString().trimmed();
        if (closedStatus(r.value(2).toString()))
            return 2;
        return holder.isEmpty() || holder == machine ? 0 : 1;
    };
    std::sort(candidates.begin(), candidates.end(), [&rank](const QSqlRecord &a, const QSqlRecord &b) {
        const int ra = rank(a), rb = rank(b);
        return ra != rb ? ra < rb : a.value(0).toLongLong() < b.value(0).toLongLong();
    });

    // The claim is one conditional update: of two stations that saw the same row, only
    // the one whose update still finds it unclaimed takes it; with the table of units under
    // way, the unit's row beside it is made in the same transaction, and a row another unit
    // made first (a station that claimed the same record a moment before) loses the claim.
    int claimed = -1;
    const ColumnInfo *updated = t->column(QStringLiteral("Update_date"));
    // A claimed record is this run's before a status sweep may look at it (see GetUniqueId).
    std::optional<RunPresence::Opening> opening;
    if (!candidates.isEmpty())
        opening.emplace(m_presence, DataModule());
    // A station stopped in its status sweep keeps the guard: the claim waits for a later look.
    if (opening && opening->heldElsewhere())
        candidates.clear();
    for (const QSqlRecord &candidate : std::as_const(candidates)) {
        const QVariant rowId = candidate.value(0);
        QVariantList values{machine};
        QString setUpdated;
        if (updated) {
            setUpdated = QStringLiteral(", ") + sql.quote(updated->name) + QStringLiteral(" = ?");
            values << QDateTime::currentDateTime();
        }
        values << rowId << filter;
        std::optional<RecordTransaction> transaction;
        if (life) {
            transaction.emplace(*DataModule());
            if (!transaction->begun()) {
                error = DataModule()->Database().lastError().text();
                qCWarning(lcRecords) << "channel" << channel << "claim failed:" << error;
                setAffected(oeScriptError);
                return false;
            }
            bool heldElsewhere = false;
            if (!holdOnFile(ledger, channel, t->name, rowId.toLongLong(), error, &heldElsewhere)) {
                if (heldElsewhere)
                    continue;
                qCWarning(lcRecords) << "channel" << channel << "claim failed:" << error;
                setAffected(oeScriptError);
                return false;
            }
        }
        int affected = 0;
        if (!sql.exec(QStringLiteral("UPDATE %1 SET %2 = ?%3 WHERE %4 = ? AND %5%6")
                          .arg(table, brix, setUpdated, id, match, byStatus ? unclaimed : QString()),
                      values, error, &affected)
            || (affected == 1 && transaction && !transaction->commit(error))) {
            qCWarning(lcRecords) << "channel" << channel << "claim failed:" << error;
            setAffected(oeScriptError);
            return false;
        }
        if (affected == 1) {
            claimed = rowId.toInt();
            if (life)
                heldOnFile(channel, t->name, claimed);
            m_presence.opened(channel, claimed, DataModule());
            if (rank(candidate) == 2)
                qCInfo(lcRecords).noquote() << "channel" << channel << "claims record" << claimed << "that reads"
                                            << candidate.value(2).toString().trimmed()
                                            << "from an earlier run: this unit's verdict goes over it";
            break;
        }
    }

    if (claimed < 0) {
        setAffected(oeDBWait);
        // Only rows units under way hold: the operator sees whose unit the claim waits for.
        if (liveHolder) {
            const bool here = liveHolder->run == m_presence.run();
            const QString text = QStringLiteral("Waiting for record %1 (%2 = %3), held by the unit under way on %4%5")
                                     .arg(liveHolder->record)
                                     .arg(fieldCol->name, value, liveHolder->machine,
                                          here ? QString() : QStringLiteral(" at another station"));
            forEachAffected([&text](PellState &f) { f.SetCurrentStatusCaption(text); });
            if (m_claimWaits[channel] != liveHolder->record)
                qCInfo(lcRecords).noquote() << "channel" << channel << text;
            m_claimWaits[channel] = liveHolder->record;
        }
        return true;
    }
    m_claimWaits.erase(channel);

    PellState &f = m_engine.frame(channel);
    f.SetId(claimed);
    m_engine.units().recordTaken(channel, claimed);
    f.SetOverrideError(oeNone);
    qCInfo(lcRecords) << "channel" << channel << "claimed record" << claimed;
    // Descriptions that name fields of the record show the claimed unit's values.
    m_engine.UpdateProjectDescriptions(channel);

    if (m_engine.DoBroadcastIfPossible) {
        QList<RecordRow> rows;
        if (!sql.rowsOfRecord(*t, claimed, rows, error) || rows.isEmpty()) {
            qCWarning(lcRecords) << "channel" << channel << "claimed record unreadable:" << error;
            setAffected(oeScriptError);
            return false;
        }
        const QString scriptName = RecordText::beforeDot(rows.first().text(QStringLiteral("Script_Name")));
        // The other channels' rows take the claimed row's Status, but a verdict an earlier
        // run left on it is no verdict of their units: their rows begin open.
        QString status = rows.first().text(QStringLiteral("Status"));
        if (closedStatus(status))
            status = QStringLiteral("WAITING");
        for (int i = 0; i < m_engine.iNumBrix && i < m_engine.MaxChannels; ++i) {
            if (i == channel || !m_engine.ChannelFrames[i])
                continue;
            Assignments set;
            assignIfPresent(set, *t, "Brix", GetSQLMachineName(i));
            if (!scriptName.isEmpty())
                assignIfPresent(set, *t, "Script_Name", scriptName);
            assignIfPresent(set, *t, "Status", status);
            if (!byStatus)
                set.append({fieldCol->name, value});
            assignIfPresent(set, *t, "Update_date", QDateTime::currentDateTime());
            QVariant newId;
            // Each channel's record is born with its unit's row beside it.
            std::optional<RecordTransaction> transaction;
            if (life)
                transaction.emplace(*DataModule());
            if ((life && !transaction->begun()) || !sql.insertRow(*t, set, error, &newId)
                || (life && !(holdOnFile(ledger, i, t->name, newId.toLongLong(), error) && transaction->commit(error)))) {
                qCWarning(lcRecords) << "channel" << i << "broadcast record not created:" << error;
                setAffected(oeScriptError);
                return false;
            }
            if (life)
                heldOnFile(i, t->name, newId.toLongLong());
            m_presence.opened(i, newId.toLongLong(), DataModule());
            m_engine.ChannelFrames[i]->SetId(newId.toInt());
            m_engine.units().recordTaken(i, newId.toInt());
            m_engine.ChannelFrames[i]->SetOverrideError(oeNone);
            m_engine.UpdateProjectDescriptions(i);
        }
    }
    return false;
}

bool RecordOps::GetNextID(int channel)
{
    if (!IsDatabaseOK())
        return true;
    RecordSql sql(*DataModule());
    QString error;
    // Only shown to the operator while waiting; never used as a record id.
    if (const std::optional<qint64> newest = sql.newestRecordId(error))
        m_engine.frame(channel).SetNextId(int(*newest) + 1);
    return true;
}

namespace {

// The record's progress as UpdateDB writes it (the batch id apart).
Assignments statusAssignments(const TBrixScript &engine, int channel, const TableInfo &t, const RecordRow &row)
{
    const PellState &f = engine.frame(channel);
    Assignments set;
    if (!f.FailDisconnected) {
        assignIfPresent(set, t, "System_Status", f.GetSystemStatus());
        assignIfPresent(set, t, "System_Error", f.GetSystemErrorStatus());
        assignIfPresent(set, t, "System_Message", f.GetCurrentStatusCaption());
    }
    const QString line = engine.GetLine(channel, engine.CurrentLine[channel]);
    if (!line.isEmpty())
        if (const ColumnInfo *c = t.column(QStringLiteral("Current_Line")))
            set.append({c->name, RecordText::cutToColumn(line, *c)});
    if (row.text(QStringLiteral("Script_Name")).isEmpty())
        assignIfPresent(set, t, "Script_Name", RecordText::beforeDot(leftCharacters(f.GetScriptName(), 50)));
    return set;
}

void updateBatchId(RecordSql &sql, const TableInfo &t, int channel, const PellState &f)
{
    Assignments batch;
    assignIfPresent(batch, t, "Batch_id", f.Batch_Id);
    QString error;
    if (!batch.isEmpty()
        && !sql.exec(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                         .arg(sql.quote(t.name), sql.quote(batch.first().first), sql.quote(t.idColumn()->name)),
                     {f.Batch_Id, f.GetId()}, error))
        qCInfo(lcRecords) << "channel" << channel << "batch id not stored:" << error;
}

} // namespace

void RecordOps::UpdateDB(int channel)
{
    writeProgress(channel, false);
}

void RecordOps::UpdateDBAtPass(int channel)
{
    if (m_onFile.count(channel) == 0) {
        UpdateDB(channel);
        return;
    }
    writeProgress(channel, true);
}

bool RecordOps::writeRow(RecordSql &sql, const TableInfo &t, const RecordRow &row, const Assignments &set, int channel,
                         bool unitEnds, QString &error)
{
    // A unit that ends with this write ends beside its record in it too: no write more, no
    // disk sync more.
    const auto held = m_onFile.find(channel);
    const bool ending = unitEnds && held != m_onFile.end() && held->second.record == m_engine.frame(channel).GetId();
    if (!ending)
        return sql.updateRow(t, row, set, error);
    const OnFile ended = held->second;
    if (sql.isPostgres()) {
        // One statement, no transaction: each round trip counts there.
        if (!sql.updateRow(t, row, set, error, UnitLedger::releaseWith(),
                           UnitLedger::releaseWithValues(ended.table, ended.record, m_presence.run())))
            return false;
    } else {
        RecordTransaction transaction(*DataModule());
        UnitLedger ledger(sql);
        if (!transaction.begun() || !sql.updateRow(t, row, set, error)
            || !ledger.release(ended.table, ended.record, m_presence.run(), error) || !transaction.commit(error))
            return false;
    }
    m_onFile.erase(channel);
    return true;
}

bool RecordOps::lastLineOfUnit(int channel) const
{
    // The runner ends the unit once the script runs out of lines, right after this one.
    return m_engine.CurrentLine[size_t(channel)] + 1 >= m_engine.ScriptLines[size_t(channel)].size()
           && m_engine.units().underWay(channel);
}

void RecordOps::writeProgress(int channel, bool unitPassed)
{
    PellState &f = m_engine.frame(channel);
    if (!IsDatabaseOK() || f.GetId() < 1)
        return;
    RecordSql sql(*DataModule());
    QString error;
    const auto t = sql.table(m_engine.MainTable, error);
    QList<RecordRow> rows;
    if (!t || !sql.rowsOfRecord(*t, f.GetId(), rows, error) || rows.isEmpty()) {
        if (!error.isEmpty())
            qCWarning(lcRecords) << "channel" << channel << "status update skipped:" << error;
        return;
    }
    const RecordRow &row = rows.first();
    Assignments set = statusAssignments(m_engine, channel, *t, row);
    assignIfPresent(set, *t, "Update_date", QDateTime::currentDateTime());
    if (!writeRow(sql, *t, row, set, channel, unitPassed, error))
        qCWarning(lcRecords) << "channel" << channel << "status update failed:" << error;

    // Apart, so that a table whose batch column is missing or too small still gets the rest.
    if (!f.Batch_Id.isEmpty())
        updateBatchId(sql, *t, channel, f);
}

bool RecordOps::SetDBData(int channel, const QString &table, const QString &field, const QString &value,
                          QString &message)
{
    // The record's progress and a field of the same row go in one statement: one read of
    // the row, one write, the date set once. Anything else (another table, a row still to
    // append, a name the catalogue refuses) takes the two steps.
    PellState &f = m_engine.frame(channel);
    const bool mainRow = field.isEmpty() || table.compare(m_engine.MainTable, Qt::CaseInsensitive) == 0;
    std::optional<TableInfo> t;
    QList<RecordRow> rows;
    if (IsDatabaseOK() && f.GetId() >= 1 && mainRow) {
        RecordSql sql(*DataModule());
        QString error;
        t = sql.table(m_engine.MainTable, error);
        const ColumnInfo *col = t ? t->column(field.isEmpty() ? table : field) : nullptr;
        if (col && sql.rowsOfRecord(*t, f.GetId(), rows, error) && !rows.isEmpty()) {
            const RecordRow &row = rows.first();
            const QString stored = col->isText() ? RecordText::fitToColumn(value, *col) : value;
            const auto sameColumn = [&](const auto &a) { return a.first.compare(col->name, Qt::CaseInsensitive) == 0; };
            Assignments set = statusAssignments(m_engine, channel, *t, row);
            // The batch id joins them when it fits its column; one that does not is
            // refused on its own, as UpdateDB does, so that the rest is still stored.
            const ColumnInfo *batchCol = t->column(QStringLiteral("Batch_id"));
            bool batchApart = false;
            if (!f.Batch_Id.isEmpty() && batchCol) {
                if (!batchCol->isText() || RecordText::fitToColumn(f.Batch_Id, *batchCol) == f.Batch_Id)
                    set.append({batchCol->name, f.Batch_Id});
                else
                    batchApart = true;
            }
            // The field is written last, so it wins over a progress column of its name.
            set.erase(std::remove_if(set.begin(), set.end(), sameColumn), set.end());
            set.append({col->name, stored});
            assignIfPresent(set, *t, "Update_date", QDateTime::currentDateTime());
            if (!writeRow(sql, *t, row, set, channel, lastLineOfUnit(channel), error)) {
                qCWarning(lcRecords) << "channel" << channel << "write failed:" << error;
                message = QStringLiteral("Failed updating DB record");
                return false;
            }
            if (batchApart && batchCol != col)
                updateBatchId(sql, *t, channel, f);
            return true;
        }
    }
    UpdateDB(channel);
    bool unused = false;
    return DBData(false, channel, table, field, value, unused, message);
}

void RecordOps::UpdateAutoProgField(int channel, int code, const QString &projectName)
{
    PellState &f = m_engine.frame(channel);
    if (!IsDatabaseOK() || f.GetId() <= 0)
        return;
    RecordSql sql(*DataModule());
    QString error;
    const auto t = sql.table(m_engine.MainTable, error);
    QList<RecordRow> rows;
    if (!t || !sql.rowsOfRecord(*t, f.GetId(), rows, error) || rows.isEmpty())
        return;
    const RecordRow &row = rows.first();
    Assignments set;
    if (code == ScriptCode::TARGETRUN) {
        assignIfPresent(set, *t, "RunTarget", projectName);
    } else {
        auto isFree = [](const QString &v) { return v.isEmpty() || v == QLatin1String("(null)"); };
        const char *slot = nullptr;
        if (isFree(row.text(QStringLiteral("AutoProgram1")).trimmed()))
            slot = "AutoProgram1";
        else if (isFree(row.text(QStringLiteral("AutoProgram2")).trimmed()))
            slot = "AutoProgram2";
        else if (t->has(QStringLiteral("AutoProgram3")) && isFree(row.text(QStringLiteral("AutoProgram3"))))
            slot = "AutoProgram3";
        if (slot)
            assignIfPresent(set, *t, slot, projectName);
    }
    assignIfPresent(set, *t, "Update_date", QDateTime::currentDateTime());
    if (!sql.updateRow(*t, row, set, error))
        qCWarning(lcRecords) << "channel" << channel << "auto-program columns not stored:" << error;
}

void RecordOps::UpdateErrorMessage(int channel)
{
    PellState &f = m_engine.frame(channel);
    if (f.GetId() < 1)
        return;
    {
        QString diagnostics;
        LogDiagnosticInfo(channel, diagnostics);
    }
    if (!IsDatabaseOK())
        return;
    RecordSql sql(*DataModule());
    QString error;
    const auto t = sql.table(m_engine.MainTable, error);
    const ColumnInfo *col = t ? t->column(QStringLiteral("Error_Message")) : nullptr;
    QList<RecordRow> rows;
    if (!col || !sql.rowsOfRecord(*t, f.GetId(), rows, error) || rows.isEmpty())
        return;
    const QString text = f.GetCurrentErrorMessage().isEmpty()
                             ? QStringLiteral("Failed at :- ") + f.GetCurrentStatusCaption()
                             : f.GetCurrentErrorMessage();
    Assignments set{{col->name, RecordText::cutToColumn(text, *col)}};
    assignIfPresent(set, *t, "Update_date", QDateTime::currentDateTime());
    if (!sql.updateRow(*t, rows.first(), set, error))
        qCWarning(lcRecords) << "channel" << channel << "error text not stored:" << error;
}

UnitClosing RecordOps::closingOf(int channel, bool aborted) const
{
    const PellState &f = m_engine.frame(channel);
    UnitClosing c;
    c.table = m_engine.MainTable;
    c.id = f.GetId();
    c.machine = GetSQLMachineName(channel);
    c.status = aborted ? QStringLiteral("ABORTED") : QStringLiteral("FAIL");
    c.errorMessage = f.GetCurrentErrorMessage().isEmpty()
                         ? QStringLiteral("Failed at :- ") + f.GetCurrentStatusCaption()
                         : f.GetCurrentErrorMessage();
    c.currentLine = m_engine.CurrentLineText[channel];
    c.systemStatus = f.GetSystemStatus();
    c.systemError = f.GetSystemErrorStatus() != 0 ? f.GetSystemErrorStatus() : f.CurrentCommand;
    c.errorCommand = f.CurrentCommand;
    c.systemMessage = f.GetCurrentStatusCaption();
    c.scriptName = RecordText::beforeDot(leftCharacters(f.GetScriptName(), 50));
    c.batchId = f.Batch_Id;
    const char *how = !aborted ? "failing" : m_engine.CloseRequested ? "aborted by the close" : "aborted";
    c.by = QStringLiteral("channel %1 (%2) %3 at \"%4\"").arg(channel).arg(c.machine, QLatin1String(how), c.currentLine);
    c.run = m_presence.run();
    return c;
}

bool RecordOps::WriteFailureRecord(int channel, bool aborted, QString *failure)
{
    PellState &f = m_engine.frame(channel);
    if (!IsDatabaseOK() || f.GetId() <= 0)
        return true;
    {
        QString diagnostics;
        LogDiagnosticInfo(channel, diagnostics);
    }
    UnitClosing closing = closingOf(channel, aborted);
    RecordSql sql(*DataModule());
    QString error;
    const auto t = sql.table(m_engine.MainTable, error);
    QList<RecordRow> rows;
    const bool read = t && sql.rowsOfRecord(*t, f.GetId(), rows, error);
    if (read && !rows.isEmpty()) {
        // Kept with the closing should the write be refused: a later retry goes only over the
        // row as this unit left it.
        closing.statusBefore = rows.first().text(QStringLiteral("Status"));
        closing.statusKnown = true;
    }
    // The unit is under way (the failure path and the close ask UnitLives before they come
    // here): its verdict goes over whatever Status its script or a claim wrote.
    if (read && rows.isEmpty()) {
        error = QStringLiteral("record not found");
    } else if (read && writeUnitClosing(sql, *t, rows.first(), closing, error)) {
        releasedOnFile(channel, closing.id);
        qCInfo(lcRecords).noquote() << "channel" << channel << "record" << closing.id << "closed" << closing.status;
        return true;
    } else {
        // The database refused it (full, read-only, out of reach): the unit's reason is kept
        // and written once it takes writes again, before a sweep could close the record
        // without it. Beside the record too where the database takes that much: a station
        // that finds this run gone then writes this verdict rather than its own.
        m_pending.add(closing, DataModule()->ConnectionString());
        if (t) {
            UnitLedger ledger(sql);
            QString noted;
            if (ledger.available()
                && !ledger.noteVerdict(t->name, closing.id, closing.run, closing.status, closing.errorMessage, noted))
                qCInfo(lcRecords) << "channel" << channel << "verdict not kept beside the record either:" << noted;
        }
    }
    qCWarning(lcRecords) << "channel" << channel << "closing state not stored:" << error;
    if (failure)
        *failure = error;
    return false;
}

bool RecordOps::ClosePendingUnits()
{
    if (!IsDatabaseOK())
        return true;
    if (!m_endsToFile.isEmpty()) {
        RecordSql sql(*DataModule());
        UnitLedger ledger(sql);
        QString error;
        while (!m_endsToFile.isEmpty()
               && ledger.release(m_endsToFile.first().table, m_endsToFile.first().record, m_presence.run(), error))
            m_endsToFile.removeFirst();
    }
    if (m_pending.isEmpty())
        return m_endsToFile.isEmpty();
    return m_pending.closeAll(*DataModule()) && m_endsToFile.isEmpty();
}

QString RecordOps::pendingClosingsDefault()
{
    return Paths::userDataFolder() + QStringLiteral("/PendingClosings.json");
}

// The Status of the channel's record, upper-cased; nothing without a record to read.
std::optional<QString> RecordOps::recordStatus(int channel)
{
    const PellState &f = m_engine.frame(channel);
    if (!IsDatabaseOK() || f.GetId() < 1)
        return std::nullopt;
    RecordSql sql(*DataModule());
    QString error;
    const auto t = sql.table(m_engine.MainTable, error);
    QList<RecordRow> rows;
    if (!t || !sql.rowsOfRecord(*t, f.GetId(), rows, error) || rows.isEmpty())
        return std::nullopt;
    return rows.first().text(QStringLiteral("Status")).toUpper();
}

bool RecordOps::Aborted(int channel)
{
    return recordStatus(channel) == QStringLiteral("ABORT");
}

bool RecordOps::CloseFailedUnit(int channel, const QString &text, QString *keptReason)
{
    const PellState &f = m_engine.frame(channel);
    if (!IsDatabaseOK() || f.GetId() < 1 || !m_engine.units().failureEndsUnit(channel))
        return false;
    RecordSql sql(*DataModule());
    QString error;
    const auto t = sql.table(m_engine.MainTable, error);
    QList<RecordRow> rows;
    if (!t || !sql.rowsOfRecord(*t, f.GetId(), rows, error) || rows.isEmpty())
        return false;
    Assignments set;
    assignIfPresent(set, *t, "Status", QStringLiteral("FAIL"));
    const QString own = rows.first().text(QStringLiteral("Error_Message"));
    if (keptReason)
        *keptReason = own.trimmed().isEmpty() ? text : own;
    if (const ColumnInfo *c = t->column(QStringLiteral("Error_Message")); c && (!keptReason || own.trimmed().isEmpty()))
        set.append({c->name, RecordText::cutToColumn(text, *c)});
    assignIfPresent(set, *t, "Update_date", QDateTime::currentDateTime());
    // The verdict and the end of the unit's row beside the record, together.
    UnitLedger ledger(sql);
    const bool life = ledger.available();
    std::optional<RecordTransaction> transaction;
    if (life)
        transaction.emplace(*DataModule());
    if ((life && !transaction->begun()) || !sql.updateRow(*t, rows.first(), set, error)
        || (life && !(ledger.release(t->name, f.GetId(), m_presence.run(), error) && transaction->commit(error)))) {
        qCWarning(lcRecords) << "channel" << channel << "failed unit not closed:" << error;
        return false;
    }
    releasedOnFile(channel, f.GetId());
    return true;
}

void RecordOps::releasedOnFile(int channel, qint64 record)
{
    const auto held = m_onFile.find(channel);
    if (held != m_onFile.end() && held->second.record == record)
        m_onFile.erase(held);
}

void RecordOps::EndUnitOnFile(int channel)
{
    const auto held = m_onFile.find(channel);
    if (held == m_onFile.end())
        return;
    const OnFile ended = held->second;
    m_onFile.erase(held);
    if (!IsDatabaseOK())
        return;
    RecordSql sql(*DataModule());
    UnitLedger ledger(sql);
    QString error;
    if (!ledger.release(ended.table, ended.record, m_presence.run(), error)) {
        // Tried again at the next tick: until then a crash would close the record ABORTED.
        qCWarning(lcRecords) << "channel" << channel << "end of the unit on record" << ended.record
                             << "not yet stored beside it:" << error;
        m_endsToFile.append(ended);
    }
}

bool RecordOps::EndUnitsOfStoppedRuns(QList<qint64> &swept)
{
    if (!IsDatabaseOK())
        return false;
    QString error;
    if (UnitLedger::endStoppedRuns(*DataModule(), m_presence, swept, error))
        return true;
    qCWarning(lcRecords).noquote() << "units of stations that stopped not looked for:" << error;
    return false;
}

QList<qint64> RecordOps::EndHeldRecords(QList<qint64> &records)
{
    QList<qint64> ended;
    if (!IsDatabaseOK() || records.isEmpty())
        return ended;
    RecordSql sql(*DataModule());
    UnitLedger ledger(sql);
    QString error;
    const auto t = sql.table(m_engine.MainTable, error);
    QMap<qint64, UnitHold> holders;
    if (!t || !ledger.available() || !ledger.holders(t->name, records, holders, error))
        return ended;
    for (const UnitHold &h : std::as_const(holders)) {
        records.removeAll(h.record);
        const bool gone = h.run != m_presence.run()
                          && m_presence.liveness(h.run, RunPresence::Place::Database, DataModule())
                                 == RunPresence::Liveness::Gone;
        QString why;
        if (gone && UnitLedger::endStoppedUnit(*DataModule(), h, why))
            ended << h.record;
    }
    return ended;
}

bool RecordOps::KeepsUnitLives()
{
    if (!IsDatabaseOK())
        return false;
    RecordSql sql(*DataModule());
    return UnitLedger(sql).available();
}

bool RecordOps::CheckMainTable(const QString &name, QString &message)
{
    if (!IsDatabaseOK())
        return false;
    if (name == m_engine.MainTable)
        return true;
    RecordSql sql(*DataModule());
    QString error;
    const auto t = sql.table(name, error);
    QList<QSqlRecord> none;
    // The empty selection proves that the table can be read, as the check always did.
    if (!t || !sql.select(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(sql.quote(t->name)), {}, none, error)) {
        message
            = QStringLiteral("Main table '") + name + QStringLiteral("' error - ") + error + GetDatabaseVersonString();
        return false;
    }

    using K = ColumnInfo::Kind;
    struct Rule
    {
        const char *column;
        std::initializer_list<K> accepted;
        bool autoIncrementAccepted;
        const char *missing;
        const char *wrongType;
    };
    const Rule rules[] = {
        {"Id", {K::Integer}, true, "No 'Id' field found in table.", "Id field is not an Integer"},
        {"Brix", {K::Text}, false, "No 'Brix' field found in table.", "Brix field is not a String"},
        {"Status", {K::Text}, false, "No 'Status' field found in table..", "Status field is not a String"},
        {"System_Status", {K::Integer}, false, "No 'System_Status' field found in table.",
         "System_Status field is not an Integer"},
        {"System_Error", {K::Integer}, false, "No 'System_Error' field found in table.",
         "System_Error field is not an Integer"},
        {"Error_Message", {K::Text, K::Memo}, false, "No 'Error_Message' field found in table.",
         "Error_Message field is not a String"},
        {"System_Message", {K::Text, K::Memo}, false, "No 'System_Message' field found in table.",
         "System_Message field is not a String"},
        {"Current_Line", {K::Text}, false, "No 'Current_Line' field found in table.",
         "Current_Line field is not a String"},
        {"Update_date", {K::DateTime}, false, "No 'Update_date' field found in table.",
         "Update_date field is not a DateTime"},
    };
    for (const Rule &rule : rules) {
        const ColumnInfo *c = t->column(QLatin1String(rule.column));
        if (!c) {
            message = QLatin1String(rule.missing);
            return false;
        }
        const bool typeOk = std::find(rule.accepted.begin(), rule.accepted.end(), c->kind) != rule.accepted.end()
                            || (rule.autoIncrementAccepted && c->autoIncrement);
        if (!typeOk) {
            message = QLatin1String(rule.wrongType);
            return false;
        }
    }
    return true;
}

