#include "records/LockHolders.h"

#include "records/DModule.h"
#include "records/RecordStore.h"

#include <QSqlRecord>
#include <QStringList>

namespace LockHolders {

const QString kSqliteHolder = QStringLiteral("another connection to the database (a station or another program)");

namespace {

// The lock modes another session may hold on a table that keep out a statement reading it
// (AccessShareLock), and one writing it or locking its rows (RowShareLock, RowExclusiveLock).
const QString kKeepsReadersOut = QStringLiteral("'AccessExclusiveLock'");
const QString kKeepsWritersOut =
    QStringLiteral("'ShareLock', 'ShareRowExclusiveLock', 'ExclusiveLock', 'AccessExclusiveLock'");
// The look at rows reads the tables: it tries their locks this long, once.
constexpr int LookTryMs = 100;
// Named at most: a message names a few holders, not a queue.
constexpr int MostNamed = 3;

const QString kSession = QStringLiteral("SELECT a.pid, a.application_name, a.usename, host(a.client_addr) "
                                        "FROM pg_stat_activity a WHERE a.pid <> pg_backend_pid() AND ");
const QString kOldestFirst = QStringLiteral(" ORDER BY a.xact_start NULLS LAST, a.pid LIMIT %1").arg(MostNamed);

QString sessionText(const QSqlRecord &r)
{
    const QString name = r.value(1).toString();
    const QString from = r.value(3).isNull() ? QString() : QStringLiteral(", from ") + r.value(3).toString();
    if (Tdm::IsStationSessionName(name))
        return QStringLiteral("another station (%1%2)").arg(name, from);
    const QString user = r.value(2).isNull() ? QString() : QStringLiteral(", user ") + r.value(2).toString();
    return QStringLiteral("another session (%1%2%3, server process %4)")
        .arg(name.isEmpty() ? QStringLiteral("no application name") : name, user, from, r.value(0).toString());
}

} // namespace

QString describe(Tdm &dm, const QList<TableUse> &uses)
{
    RecordSql sql(dm);
    if (!sql.isPostgres())
        return kSqliteHolder;
    // A lock on a table as a whole (LOCK TABLE, VACUUM FULL, CLUSTER, an index built without
    // CONCURRENTLY): the server lists who holds it.
    QStringList tables, rows;
    QVariantList tableValues, rowValues;
    for (const TableUse &use : uses) {
        QString error;
        const std::optional<TableInfo> t = sql.table(use.table, error);
        if (!t)
            continue;
        const QString relation = sql.quote(t->name);
        tables << QStringLiteral("(l.relation = to_regclass(?) AND l.mode IN (%1))")
                      .arg(use.writes ? kKeepsWritersOut : kKeepsReadersOut);
        tableValues << relation;
        if (use.writes && !use.rows.isEmpty()) {
            // A row is held by the running transaction its xmax names. (An xmax may instead
            // number a group of lockers, which a transaction's number may equal: a holder holds
            // a lock on the table too.)
            rows << QStringLiteral("(a.backend_xid IN (SELECT xmax FROM %1 WHERE %2) AND EXISTS (SELECT 1 FROM "
                                   "pg_locks r WHERE r.pid = a.pid AND r.granted AND r.locktype = 'relation' AND "
                                   "r.relation = to_regclass(?)))")
                        .arg(relation, use.rows);
            rowValues << use.rowValues << relation;
        }
    }
    if (tables.isEmpty())
        return {};
    const auto named = [](const QList<QSqlRecord> &found) {
        QStringList holders;
        for (const QSqlRecord &r : found)
            holders << sessionText(r);
        return holders.join(QStringLiteral(" and "));
    };
    QList<QSqlRecord> found;
    QString error;
    if (!sql.select(kSession
                        + QStringLiteral("EXISTS (SELECT 1 FROM pg_locks l WHERE l.pid = a.pid AND l.granted AND "
                                         "l.locktype = 'relation' AND l.database = (SELECT oid FROM pg_database "
                                         "WHERE datname = current_database()) AND (%1))")
                              .arg(tables.join(QStringLiteral(" OR ")))
                        + kOldestFirst,
                    tableValues, found, error))
        return {};
    if (!found.isEmpty() || rows.isEmpty())
        return named(found);
    // A row: reading its table may meet a lock taken since, which the look tries only briefly
    // (the session's own bound is put back after it; no transaction is opened or ended here).
    QList<QSqlRecord> setting;
    if (!sql.select(QStringLiteral("SELECT current_setting('lock_timeout')"), {}, setting, error) || setting.isEmpty())
        return {};
    const QVariant bound = setting.first().value(0);
    const QString setBound = QStringLiteral("SELECT set_config('lock_timeout', ?, false)");
    if (sql.select(setBound, {QString::number(LookTryMs)}, setting, error)) {
        sql.select(kSession + QStringLiteral("a.backend_xid IS NOT NULL AND (%1)").arg(rows.join(QStringLiteral(" OR ")))
                       + kOldestFirst,
                   rowValues, found, error);
        sql.select(setBound, {bound}, setting, error);
    }
    return named(found);
}

} // namespace LockHolders
