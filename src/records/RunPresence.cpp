#include "records/RunPresence.h"

#include "platform/RangeLockFile.h"
#include "platform/Registry.h"
#include "records/DModule.h"
#include "records/RecordStore.h"

#include <QCryptographicHash>
#include <QtEndian>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// Where each mark lies: a byte of the lock file, or an advisory lock's key on PostgreSQL (the
// two-integer form, its first integer naming the kind; a run's key is one 64-bit integer).
constexpr qint64 kGuardByte = 0;
constexpr qint64 kRecordBytes = qint64(1) << 32;
constexpr qint64 kNameBytes = qint64(1) << 33;
constexpr qint64 kRunBytes = qint64(1) << 50;
constexpr int kRecordKey = 0x43520001;
constexpr int kNameKey = 0x43520002;
constexpr int kGuardKey = 0x43520003;
constexpr qint64 kRunKey = qint64(0x4352) << 48;

qint64 runNumber(const QString &run)
{
    bool ok = false;
    const qint64 n = run.toLongLong(&ok, 16);
    return ok && n >= 0 && n < (qint64(1) << 48) ? n : -1;
}

// A channel name as a lock key (31 bits: a positive integer for PostgreSQL too).
int nameKey(const QString &name)
{
    const QByteArray h = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1);
    return int(qFromBigEndian<quint32>(h.constData()) & 0x7fffffffu);
}

// The runs of this process, with what each has open and its names, by database.
struct LocalRun
{
    QString database;
    QSet<qint64> records;
    QSet<QString> names;
};
QMutex g_localMutex;
QHash<QString, LocalRun> g_local;

} // namespace

struct RunPresence::Database
{
    Tdm *dm = nullptr;
    int openCount = -1;
    bool postgres = false;
    QString key;                         // the database as every run of it names it
    std::unique_ptr<RangeLockFile> file; // SQLite
    bool marked = false;
    QSet<qint64> records;
    QSet<QString> names;

    // A statement on the run's own session; false (and a warning) when it fails.
    bool pg(const QString &statement, const QVariantList &values, QSqlQuery *out = nullptr) const
    {
        QSqlQuery q(dm->Database());
        bool ok = q.prepare(statement);
        for (const QVariant &v : values)
            q.addBindValue(v);
        ok = ok && q.exec();
        if (!ok)
            qCWarning(lcRecords).noquote() << "run presence:" << q.lastError().text();
        else if (out)
            *out = std::move(q);
        return ok;
    }
    bool pgTrue(const QString &statement, const QVariantList &values) const
    {
        QSqlQuery q(dm->Database());
        return pg(statement, values, &q) && q.next() && q.value(0).toBool();
    }
    // The other sessions' advisory locks of this database with that first integer (and
    // 64-bit keys: objsubid 1).
    std::optional<QSet<qint64>> othersLocks(qint64 classId, int objSubId, std::optional<qint64> objId = {}) const
    {
        QSqlQuery q(dm->Database());
        QString statement = QStringLiteral(
            "SELECT objid::text FROM pg_locks WHERE locktype = 'advisory' AND granted AND pid <> pg_backend_pid() "
            "AND database = (SELECT oid FROM pg_database WHERE datname = current_database()) "
            "AND classid = CAST(? AS oid) AND objsubid = ?");
        QVariantList values{QString::number(classId), objSubId};
        if (objId) {
            statement += QStringLiteral(" AND objid = CAST(? AS oid)");
            values << QString::number(*objId);
        }
        if (!pg(statement, values, &q))
            return std::nullopt;
        QSet<qint64> keys;
        while (q.next())
            keys.insert(q.value(0).toString().toLongLong());
        return keys;
    }
};

RunPresence::RunPresence()
{
    QMutexLocker lock(&g_localMutex);
    do
        m_run = QStringLiteral("%1").arg(QRandomGenerator::system()->generate64() & ((quint64(1) << 48) - 1), 12, 16,
                                         QLatin1Char('0'));
    while (g_local.contains(m_run));
    g_local.insert(m_run, LocalRun{});
}

RunPresence::~RunPresence()
{
    {
        QMutexLocker lock(&g_localMutex);
        g_local.remove(m_run);
    }
    // A connection that outlives the run (a test's) drops the run's locks with it.
    if (m_database && m_database->postgres && m_database->dm && m_database->dm->Connected()
        && m_database->openCount == m_database->dm->OpenCount()) {
        Database &db = *m_database;
        for (const qint64 id : std::as_const(db.records))
            db.pg(QStringLiteral("SELECT pg_advisory_unlock(?, ?)"), {kRecordKey, int(id)});
        for (const QString &name : std::as_const(db.names))
            db.pg(QStringLiteral("SELECT pg_advisory_unlock_shared(?, ?)"), {kNameKey, nameKey(name)});
        if (db.marked)
            db.pg(QStringLiteral("SELECT pg_advisory_unlock(CAST(? AS bigint))"), {kRunKey | runNumber(m_run)});
    }
}

RunPresence::Database *RunPresence::database(Tdm *dm, QString *error)
{
    if (!dm) {
        if (error)
            *error = QStringLiteral("no database");
        return nullptr;
    }
    QString reason;
    if (!dm->EnsureOpen(&reason)) {
        if (error)
            *error = reason;
        return nullptr;
    }
    const QSqlDatabase sqlDb = dm->Database();
    const bool postgres = sqlDb.driverName() == QLatin1String("QPSQL");
    QString key;
    if (postgres) {
        key = sqlDb.hostName() + QLatin1Char(':') + QString::number(sqlDb.port()) + QLatin1Char('/')
              + sqlDb.databaseName();
    } else {
        const QFileInfo file(sqlDb.databaseName());
        key = file.exists() ? file.canonicalFilePath() : file.absoluteFilePath();
    }
    Database *db = m_database.get();
    const bool same = db && db->dm == dm && db->key == key
                      && (!postgres || db->openCount == dm->OpenCount());
    if (!same) {
        // A new connection or another database: every mark is made again there.
        auto fresh = std::make_unique<Database>();
        fresh->dm = dm;
        fresh->openCount = dm->OpenCount();
        fresh->postgres = postgres;
        fresh->key = key;
        if (!postgres) {
            fresh->file = std::make_unique<RangeLockFile>(key + QStringLiteral("-runs"));
            if (!fresh->file->open(&reason)) {
                if (error)
                    *error = reason;
                return nullptr;
            }
        }
        m_database = std::move(fresh);
        db = m_database.get();
        {
            QMutexLocker lock(&g_localMutex);
            g_local[m_run].database = key;
        }
    }
    if (!db->marked) {
        const qint64 run = runNumber(m_run);
        db->marked = postgres ? db->pgTrue(QStringLiteral("SELECT pg_try_advisory_lock(CAST(? AS bigint))"),
                                           {kRunKey | run})
                              : db->file->lock(kRunBytes + run, RangeLockFile::Kind::Exclusive, false, &reason);
        if (!db->marked) {
            if (error)
                *error = QStringLiteral("the run's mark cannot be put on the database: ") + reason;
            return nullptr;
        }
        // The records and names the run had marked on its previous connection.
        for (const auto &[channel, id] : m_records)
            lockRecord(*db, id);
        for (const QString &name : std::as_const(m_names))
            lockName(*db, name);
    }
    return db;
}

bool RunPresence::ensure(Place place, Tdm *dm, QString *error)
{
    if (place == Place::Database)
        return database(dm, error) != nullptr;
    const QString path = Registry::fileName(Registry::Hive::CurrentUser) + QStringLiteral(".runs");
    if (m_registry && m_registry->path() == path)
        return true;
    auto file = std::make_unique<RangeLockFile>(path);
    QString reason;
    if (!file->lock(kRunBytes + runNumber(m_run), RangeLockFile::Kind::Exclusive, false, &reason)) {
        if (error)
            *error = QStringLiteral("the run's mark cannot be put beside the registry: ") + reason;
        return false;
    }
    m_registry = std::move(file);
    return true;
}

RunPresence::Liveness RunPresence::liveness(const QString &run, Place place, Tdm *dm)
{
    const qint64 number = runNumber(run);
    if (number < 0)
        return Liveness::Gone;
    {
        QMutexLocker lock(&g_localMutex);
        if (g_local.contains(run))
            return Liveness::Live;
    }
    std::optional<bool> held;
    if (place == Place::Registry) {
        if (m_registry)
            held = m_registry->heldElsewhere(kRunBytes + number);
    } else if (Database *db = database(dm)) {
        if (db->postgres) {
            const qint64 key = kRunKey | number;
            if (const auto locks = db->othersLocks(key >> 32, 1, key & 0xffffffff))
                held = !locks->isEmpty();
        } else {
            held = db->file->heldElsewhere(kRunBytes + number);
        }
    }
    if (!held)
        return Liveness::Unknown;
    return *held ? Liveness::Live : Liveness::Gone;
}

bool RunPresence::lockRecord(Database &db, qint64 id)
{
    if (db.records.contains(id))
        return true;
    const bool ok = db.postgres
                        ? db.pgTrue(QStringLiteral("SELECT pg_try_advisory_lock(?, ?)"), {kRecordKey, int(id)})
                        : db.file->lock(kRecordBytes + id, RangeLockFile::Kind::Exclusive, false);
    if (ok)
        db.records.insert(id);
    return ok;
}

void RunPresence::unlockRecord(Database &db, qint64 id)
{
    if (!db.records.remove(id))
        return;
    if (db.postgres)
        db.pg(QStringLiteral("SELECT pg_advisory_unlock(?, ?)"), {kRecordKey, int(id)});
    else
        db.file->unlock(kRecordBytes + id);
}

bool RunPresence::lockName(Database &db, const QString &name)
{
    if (db.names.contains(name))
        return true;
    const bool ok = db.postgres ? db.pgTrue(QStringLiteral("SELECT pg_try_advisory_lock_shared(?, ?)"),
                                            {kNameKey, nameKey(name)})
                                : db.file->lock(kNameBytes + nameKey(name), RangeLockFile::Kind::Shared, false);
    if (ok)
        db.names.insert(name);
    return ok;
}

void RunPresence::opened(int channel, qint64 id, Tdm *dm)
{
    const auto previous = m_records.find(channel);
    const qint64 before = previous == m_records.end() ? 0 : previous->second;
    if (before == id)
        return;
    m_records[channel] = id;
    {
        QMutexLocker lock(&g_localMutex);
        LocalRun &local = g_local[m_run];
        local.records.remove(before);
        local.records.insert(id);
    }
    Database *db = database(dm);
    if (!db)
        return;
    bool stillOpen = false;
    for (const auto &[c, other] : m_records)
        stillOpen = stillOpen || other == before;
    if (before > 0 && !stillOpen)
        unlockRecord(*db, before);
    if (!lockRecord(*db, id))
        qCWarning(lcRecords) << "record" << id << "not marked as this run's: a station sharing its channel name may close it";
}

RunPresence::Opening::Opening(RunPresence &presence, Tdm *dm) : m_presence(presence), m_dm(dm)
{
    Database *db = presence.database(dm);
    if (!db)
        return;
    m_held = db->postgres ? db->pg(QStringLiteral("SELECT pg_advisory_lock_shared(?, 0)"), {kGuardKey})
                          : db->file->lock(kGuardByte, RangeLockFile::Kind::Shared, true);
}

RunPresence::Opening::~Opening()
{
    if (!m_held || !m_presence.m_database)
        return;
    Database &db = *m_presence.m_database;
    if (db.postgres)
        db.pg(QStringLiteral("SELECT pg_advisory_unlock_shared(?, 0)"), {kGuardKey});
    else
        db.file->unlock(kGuardByte);
}

RunPresence::Sweep::Sweep(RunPresence &presence, Tdm *dm) : m_presence(presence), m_dm(dm)
{
    Database *db = presence.database(dm);
    if (!db)
        return;
    m_held = db->postgres ? db->pg(QStringLiteral("SELECT pg_advisory_lock(?, 0)"), {kGuardKey})
                          : db->file->lock(kGuardByte, RangeLockFile::Kind::Exclusive, true);
}

RunPresence::Sweep::~Sweep()
{
    if (!m_held || !m_presence.m_database)
        return;
    Database &db = *m_presence.m_database;
    if (db.postgres)
        db.pg(QStringLiteral("SELECT pg_advisory_unlock(?, 0)"), {kGuardKey});
    else
        db.file->unlock(kGuardByte);
}

std::optional<QSet<qint64>> RunPresence::Sweep::recordsOpenElsewhere(const QList<qint64> &ids)
{
    Database *db = m_held ? m_presence.database(m_dm) : nullptr;
    if (!db)
        return std::nullopt;
    QSet<qint64> open;
    {
        QMutexLocker lock(&g_localMutex);
        for (auto it = g_local.cbegin(); it != g_local.cend(); ++it)
            if (it.key() != m_presence.m_run && it->database == db->key)
                for (const qint64 id : ids)
                    if (it->records.contains(id))
                        open.insert(id);
    }
    if (db->postgres) {
        const auto locks = db->othersLocks(kRecordKey, 2);
        if (!locks)
            return std::nullopt;
        for (const qint64 id : ids)
            if (locks->contains(id))
                open.insert(id);
        return open;
    }
    for (const qint64 id : ids) {
        const std::optional<bool> held = db->file->heldElsewhere(kRecordBytes + id);
        if (!held)
            return std::nullopt;
        if (*held)
            open.insert(id);
    }
    return open;
}

void RunPresence::announce(const QStringList &names, Tdm *dm)
{
    for (const QString &name : names) {
        if (name.isEmpty() || m_names.contains(name))
            continue;
        m_names << name;
        QMutexLocker lock(&g_localMutex);
        g_local[m_run].names.insert(name);
    }
    if (Database *db = database(dm))
        for (const QString &name : std::as_const(m_names))
            if (!lockName(*db, name))
                qCWarning(lcRecords).noquote() << "channel name" << name << "not marked as this run's";
}

QStringList RunPresence::namesElsewhere(Tdm *dm)
{
    Database *db = database(dm);
    if (!db)
        return {};
    QSet<QString> found;
    {
        QMutexLocker lock(&g_localMutex);
        for (auto it = g_local.cbegin(); it != g_local.cend(); ++it)
            if (it.key() != m_run && it->database == db->key)
                for (const QString &name : std::as_const(m_names))
                    if (it->names.contains(name))
                        found.insert(name);
    }
    std::optional<QSet<qint64>> locks;
    if (db->postgres)
        locks = db->othersLocks(kNameKey, 2);
    for (const QString &name : std::as_const(m_names)) {
        const bool held = db->postgres ? locks && locks->contains(nameKey(name))
                                       : db->file->heldElsewhere(kNameBytes + nameKey(name)).value_or(false);
        if (held)
            found.insert(name);
    }
    QStringList out;
    for (const QString &name : std::as_const(m_names))
        if (found.contains(name))
            out << name;
    return out;
}
