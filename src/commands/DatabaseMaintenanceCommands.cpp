// FLUSHDB and SETFIELDID: rows beyond the channel's own record fields. Names from the line
// are looked up in the catalogue; every value is bound.

#include "commands/RecordCheckCommands.h"

#include "commands/CommandSupport.h"
#include "engine/BrixScript.h"
#include "engine/CommandTable.h"
#include "engine/PellState.h"
#include "engine/RecordOps.h"
#include "jobs/IncrementalSources.h"
#include "jobs/Jobs.h"
#include "platform/UtilsVCL.h"
#include "records/RecordPool.h"
#include "records/RecordStore.h"
#include "records/RunPresence.h"
#include "platform/CodePage.h"

#include <QSet>

bool cmdFlushDb(CommandContext &ctx)
{
    RecordOps &records = ctx.records();
    if (!records.IsDatabaseOK()) {
        ctx.message = QStringLiteral("No ADO connection");
        return false;
    }
    // Units whose closing the database refused are closed with their own reason first, not
    // swept with the others.
    records.ClosePendingUnits();
    const QString column = CommandText::field(ctx.work, 2, QLatin1Char('#'));
    const QString oldValue = CommandText::field(ctx.work, 3, QLatin1Char('#'));
    QString newValue = CommandText::field(ctx.work, 4, QLatin1Char('#'));
    if (newValue.isEmpty())
        newValue = QStringLiteral("AUTO_ABORTED");

    RecordSql sql(*records.DataModule());
    QString error;
    const auto t = sql.table(ctx.engine.MainTable, error);
    const ColumnInfo *col = t ? t->column(column) : nullptr;
    const ColumnInfo *brix = t ? t->column(QStringLiteral("Brix")) : nullptr;
    auto failed = [&] {
        qCWarning(lcRecords) << "channel" << ctx.channel << "flush of" << column << "failed:" << error;
        ctx.message = QStringLiteral("Failed to Flush DB");
        return false;
    };
    if (!col || !brix) {
        if (t)
            error = QStringLiteral("Field '%1' does not exist in table '%2'.").arg(col ? QStringLiteral("Brix") : column, t->name);
        return failed();
    }
    QString statement = QStringLiteral("UPDATE %1 SET %2 = ? WHERE %2 = ?").arg(sql.quote(t->name), sql.quote(col->name));
    QVariantList values{newValue, oldValue};
    const ColumnInfo *id = t->idColumn();
    if (column != QLatin1String("STATUS") || !id)
        return sql.exec(statement, values, error) ? true : failed();

    // Another station's records keep their status; so do those of a station that shares the
    // channel's name (a misconfiguration) while a live run of it has them open. The records
    // the sweep closes are those no unit can end any more, and the serial numbers they hold
    // go back.
    const QString machine = records.GetSQLMachineName(ctx.channel);
    const QString candidates = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ? AND (%4 = ? OR %4 IS NULL)")
                                   .arg(sql.quote(id->name), sql.quote(t->name), sql.quote(col->name),
                                        sql.quote(brix->name));
    QList<QSqlRecord> rows;
    // Nothing to close asks nothing of the other runs: no guard, no look at their marks.
    if (!sql.select(candidates, {oldValue, machine}, rows, error))
        return failed();
    if (rows.isEmpty())
        return true;
    QList<qint64> closed;
    {
        // The guard keeps records from being opened while the sweep looks at them (a record
        // it found is seen marked); a station stopped while it holds it costs one bound, and
        // the records wait for the next sweep.
        RunPresence::Sweep sweep(records.presence(), records.DataModule());
        if (!sweep.guarded()) {
            qCWarning(lcRecords) << "channel" << ctx.channel << "left its open records to the next sweep: the sweep's"
                                 << "guard was not had";
            return true;
        }
        if (!sql.select(candidates, {oldValue, machine}, rows, error))
            return failed();
        QList<qint64> found;
        for (const QSqlRecord &r : std::as_const(rows))
            found << r.value(0).toLongLong();
        const std::optional<QSet<qint64>> live = sweep.recordsOpenElsewhere(found);
        if (!live && !found.isEmpty()) {
            qCWarning(lcRecords) << "channel" << ctx.channel
                                 << "swept nothing: which records other runs have open cannot be told";
            return true;
        }
        QList<qint64> closing;
        for (const qint64 c : std::as_const(found))
            if (!live->contains(c))
                closing << c;
        if (!live->isEmpty()) {
            qCWarning(lcRecords) << "channel" << ctx.channel << "left" << live->size() << "records open: a live station"
                                 << "runs under the channel name" << machine;
            records.CheckSharedNames();
        }
        // Records whose units are kept beside them: ended as a station's start ends a stopped
        // run's, or left alone while a live run's unit holds them.
        closed << records.EndHeldRecords(closing);
        constexpr qsizetype Chunk = 200;
        for (qsizetype from = 0; from < closing.size(); from += Chunk) {
            const QList<qint64> part = closing.mid(from, Chunk);
            QVariantList bound = values;
            QStringList places;
            for (const qint64 c : part) {
                bound << c;
                places << QStringLiteral("?");
            }
            QList<QSqlRecord> done;
            if (!sql.select(statement + QStringLiteral(" AND %1 IN (%2) RETURNING %1")
                                            .arg(sql.quote(id->name), places.join(QLatin1Char(','))),
                            bound, done, error))
                return failed();
            for (const QSqlRecord &r : std::as_const(done))
                closed << r.value(0).toLongLong();
        }
    }
    // The values the closed units held go back after the guard: give-backs write the store.
    Jobs::of(ctx.engine).sources.releaseRecords(closed);
    return true;
}

bool cmdSetFieldId(CommandContext &ctx)
{
    RecordOps &records = ctx.records();
    if (!records.IsDatabaseOK())
        return false;
    PellState &f = ctx.engine.frame(ctx.channel);
    if (f.GetId() < 0) {
        ctx.message = QStringLiteral("No ID set!");
        return false;
    }
    const QString reference = CommandText::field(ctx.work, 2, QLatin1Char('$'));
    const QString table = CodePage::upperWindows1252(gGetWord(reference, 1, QStringLiteral(".")).trimmed());
    const QString field = gGetWord(reference, 2, QStringLiteral(".")).trimmed();
    if (table.isEmpty()) {
        ctx.message = QStringLiteral("No Table name has been specified for SetFieldId!");
        return false;
    }
    if (field.isEmpty()) {
        ctx.message = QStringLiteral("No Field name has been specified for SetFieldId!");
        return false;
    }
    const bool clearOnError = CommandText::field(ctx.work, 3, QLatin1Char('$')) == QLatin1String("CLEARONERROR");
    // The values keep the case they were written in: the databases compare with case.
    const QString condition = CommandText::field(ctx.line, 4, QLatin1Char('$'));
    QList<PoolCondition> conditions;
    QString error;
    if (!condition.isEmpty() && !RecordPool::parseConditions(condition, conditions, error)) {
        ctx.message = QStringLiteral("SetFieldID failed:") + error;
        return false;
    }

    switch (RecordPool(*records.DataModule()).claim(table, field, f.GetId(), conditions, error)) {
    case RecordPool::Claim::NoneFree:
        ctx.message = QStringLiteral("No records found in ") + table + QStringLiteral(" for SetFieldID command");
        return false;
    case RecordPool::Claim::Failed:
        ctx.message = QStringLiteral("SetFieldID failed:") + error + records.GetDatabaseVersonString();
        return false;
    case RecordPool::Claim::Taken:
        break;
    }
    if (clearOnError)
        f.ClearFieldOnError = reference;
    return true;
}
