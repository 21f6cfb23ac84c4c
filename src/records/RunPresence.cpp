#include "records/RunPresence.h"

#include "platform/AtomicFile.h"
#include "platform/LockWait.h"
#include "platform/RangeLockFile.h"
#include "platform/Registry.h"
#include "records/DModule.h"
#include "records/RecordStore.h"

#include <QCryptographicHash>
#include <QtEndian>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// Where each mark lies: a byte of the database or marks file, or an advisory lock's key on
// PostgreSQL (the two-integer form, its first integer naming the kind; a run's key is one
// 64-bit integer). SQLite locks the bytes from 2^30 to 2^30 + 511 of its database: none of
// these meet them (record ids stay below 2^31).
constexpr qint64 kGuardByte = 0;
constexpr qint64 kRecordBytes = qint64(1) << 32;
constexpr qint64 kNameBytes = qint64(1) << 33;
constexpr qint64 kRunBytes = qint64(1) << 50;
constexpr int kRecordKey = 0x43520001;
constexpr int kNameKey = 0x43520002;
constexpr int kGuardKey = 0x43520003;
constexpr qint64 kRunKey = qint64(0x4352) << 48;
// The pause between two tries of the guard on PostgreSQL: each try is a round trip.
constexpr int PgGuardPauseMs = 10;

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

// The database as every run of it names it.
QString keyOf(const QSqlDatabase &db)
{
    if (db.driverName() == QLatin1String("QPSQL"))
        return db.hostName() + QLatin1Char(':') + QString::number(db.port()) + QLatin1Char('/') + db.databaseName();
    const QFileInfo file(db.databaseName());
    return file.exists() ? file.canonicalFilePath() : file.absoluteFilePath();
}

} // namespace

struct RunPresence::Database
{
    Tdm *dm = nullptr;
    int openCount = 0;                   // the station's connection as last seen
    bool postgres = false;
    QString key;                         // the database as every run of it names it
    QString session;                     // PostgreSQL: the run's own connection
    std::unique_ptr<RangeLockFile> file; // SQLite: the database file
    bool marked = false;
    // A statement on the run's session failed (the server may have dropped it, and the run's
    // locks with it): the next use makes the session and every mark anew.
    mutable bool broken = false;
    QSet<qint64> records;
    QSet<QString> names;
    // Each statement is prepared once on the session and then only run: a statement prepared
    // for one use costs three round trips with QPSQL (prepare, run, deallocate).
    mutable std::map<QString, QSqlQuery> prepared;

    Database() = default;
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;
    ~Database()
    {
        prepared.clear();
        if (session.isEmpty())
            return;
        QSqlDatabase::database(session, false).close();
        QSqlDatabase::removeDatabase(session);
    }

    // A statement on the run's own session, run with these values: the query, to read its
    // rows at once; null (and a warning) when it fails.
    QSqlQuery *pg(const QString &statement, const QVariantList &values) const
    {
        auto it = prepared.find(statement);
        if (it == prepared.end()) {
            QSqlQuery q(QSqlDatabase::database(session, false));
            if (!q.prepare(statement)) {
                broken = true;
                qCWarning(lcRecords).noquote() << "run presence:" << q.lastError().text();
                return nullptr;
            }
            it = prepared.emplace(statement, std::move(q)).first;
        }
        QSqlQuery &q = it->second;
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values[i]);
        if (!q.exec()) {
            broken = true;
            qCWarning(lcRecords).noquote() << "run presence:" << q.lastError().text();
            return nullptr;
        }
        return &q;
    }
    bool pgTrue(const QString &statement, const QVariantList &values) const
    {
        QSqlQuery *q = pg(statement, values);
        return q && q->next() && q->value(0).toBool();
    }
    // The other sessions' advisory locks of this database with that first integer (and
    // 64-bit keys: objsubid 1).
    std::optional<QSet<qint64>> othersLocks(qint64 classId, int objSubId, std::optional<qint64> objId = {}) const
    {
        QString statement = QStringLiteral(
            "SELECT objid::text FROM pg_locks WHERE locktype = 'advisory' AND granted AND pid <> pg_backend_pid() "
            "AND database = (SELECT oid FROM pg_database WHERE datname = current_database()) "
            "AND classid = CAST(? AS oid) AND objsubid = ?");
        QVariantList values{QString::number(classId), objSubId};
        if (objId) {
            statement += QStringLiteral(" AND objid = CAST(? AS oid)");
            values << QString::number(*objId);
        }
        QSqlQuery *q = pg(statement, values);
        if (!q)
            return std::nullopt;
        QSet<qint64> keys;
        while (q->next())
            keys.insert(q->value(0).toString().toLongLong());
        return keys;
    }
    // The same channel name's lock is taken once for every name of that key; the bytes of a
    // file hold one lock whatever the count.
    bool keyInUse(const QString &without) const
    {
        const int key = nameKey(without);
        for (const QString &name : names)
            if (name != without && nameKey(name) == key)
                return true;
        return false;
    }
};

RunPresence::RunPresence()
    : m_run(QStringLiteral("%1").arg(QRandomGenerator::system()->generate64() & ((quint64(1) << 48) - 1), 12, 16,
                                     QLatin1Char('0')))
{
}

// The marks go with the run's session and open files.
RunPresence::~RunPresence() = default;

RunPresence::Database *RunPresence::database(Tdm *dm, QString *error, bool verify)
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
    Database *db = m_database.get();
    // The database's name is looked at again only when the station's connection was opened
    // anew: the name of a SQLite file costs a few file system calls.
    const bool reopened = db && (db->dm != dm || db->openCount != dm->OpenCount());
    if (reopened) {
        if (db->dm == dm && db->key == keyOf(sqlDb))
            db->openCount = dm->OpenCount();
        else
            db = nullptr;
    }
    // Before a hold is made or given back, the marks prove they are still where others look:
    // a session the server dropped has taken the run's locks with it, and a database file
    // replaced leaves them on one nobody opens any more.
    if (db && !db->broken && (verify || reopened)) {
        if (db->postgres ? verify && !db->pg(QStringLiteral("SELECT 1"), {}) : !db->file->stillAtPath())
            db = nullptr;
    }
    if (db && !db->broken)
        return db;

    // A new database, or the run's marks lost: every mark is made anew. The run's marks are
    // shared locks (another run's lock of any kind shows to the look of heldElsewhere), so
    // that a new session or open file takes them before the one it replaces lets go.
    auto fresh = std::make_unique<Database>();
    fresh->dm = dm;
    fresh->openCount = dm->OpenCount();
    fresh->postgres = sqlDb.driverName() == QLatin1String("QPSQL");
    fresh->key = keyOf(sqlDb);
    const qint64 run = runNumber(m_run);
    if (fresh->postgres) {
        // A session of the run's own, apart from the station's connection, which a wait for a
        // new record opens anew at every look (and the run's locks would go with it).
        fresh->session = QStringLiteral("corvane.run.%1.%2").arg(m_run).arg(++m_sessions);
        QSqlDatabase session = QSqlDatabase::cloneDatabase(sqlDb, fresh->session);
        if (!session.open())
            reason = session.lastError().text();
        else
            fresh->marked = fresh->pgTrue(QStringLiteral("SELECT pg_try_advisory_lock_shared(CAST(? AS bigint))"),
                                          {kRunKey | run});
    } else {
        fresh->file = std::make_unique<RangeLockFile>(sqlDb.databaseName(), 0, RangeLockFile::Use::Store);
        fresh->marked = fresh->file->lock(kRunBytes + run, RangeLockFile::Kind::Shared, 0, &reason)
                        == RangeLockFile::Result::Had;
    }
    if (!fresh->marked) {
        if (error)
            *error = QStringLiteral("the run's mark cannot be put on the database: ") + reason;
        return nullptr;
    }
    // The records and names the run had marked before.
    for (const auto &[channel, id] : m_records)
        lockRecord(*fresh, id);
    for (const QString &name : std::as_const(m_names))
        lockName(*fresh, name);
    if (m_database)
        ++m_lapses;
    m_database = std::move(fresh);
    return m_database.get();
}

bool RunPresence::ensure(Place place, Tdm *dm, QString *error)
{
    if (place == Place::Database)
        return database(dm, error, true) != nullptr;
    // On the folder of the store's real file: nobody removes it but with the store, and
    // stations reaching one store through links mark their runs in one place. A folder takes
    // shared locks only, which is all a run's own byte needs.
    const QString link = Registry::fileName(Registry::Hive::CurrentUser);
    const QString real = AtomicFile::finalPath(link);
    const QString folder = QFileInfo(real.isEmpty() ? link : real).absolutePath();
    if (m_registry && m_registry->path() == folder && m_registry->stillAtPath())
        return true;
    QDir().mkpath(folder);
    auto marks = std::make_unique<RangeLockFile>(folder, 0, RangeLockFile::Use::Folder);
    QString reason;
    if (marks->lock(kRunBytes + runNumber(m_run), RangeLockFile::Kind::Shared, 0, &reason)
        != RangeLockFile::Result::Had) {
        if (error)
            *error = QStringLiteral("the run's mark cannot be put beside the registry: ") + reason;
        return false;
    }
    // The folder was replaced under the run: marks of live runs may lie on the one before.
    if (m_registry && m_registry->path() == folder)
        m_registryReplaced = true;
    if (m_registry)
        ++m_lapses;
    m_registry = std::move(marks);
    m_seenOnRegistryFolder.clear();
    return true;
}

RunPresence::Liveness RunPresence::liveness(const QString &run, Place place, Tdm *dm)
{
    const qint64 number = runNumber(run);
    if (number < 0)
        return Liveness::Gone;
    std::optional<bool> held;
    if (place == Place::Registry) {
        if (m_registry)
            held = m_registry->heldElsewhere(kRunBytes + number);
        // A run once seen marked on this very folder and not marked now has ended; one never
        // seen may have its mark on the folder that was there before.
        if (held == true)
            m_seenOnRegistryFolder.insert(number);
        else if (held == false && m_registryReplaced && !m_seenOnRegistryFolder.contains(number))
            held.reset();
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
                        ? db.pgTrue(QStringLiteral("SELECT pg_try_advisory_lock_shared(?, ?)"), {kRecordKey, int(id)})
                        : db.file->lock(kRecordBytes + id, RangeLockFile::Kind::Shared)
                              == RangeLockFile::Result::Had;
    if (ok)
        db.records.insert(id);
    return ok;
}

bool RunPresence::lockName(Database &db, const QString &name)
{
    if (db.names.contains(name))
        return true;
    const bool ok = db.postgres ? db.pgTrue(QStringLiteral("SELECT pg_try_advisory_lock_shared(?, ?)"),
                                            {kNameKey, nameKey(name)})
                                : db.file->lock(kNameBytes + nameKey(name), RangeLockFile::Kind::Shared)
                                      == RangeLockFile::Result::Had;
    if (ok)
        db.names.insert(name);
    return ok;
}

void RunPresence::unlockName(Database &db, const QString &name)
{
    if (!db.names.contains(name))
        return;
    if (db.postgres)
        db.pg(QStringLiteral("SELECT pg_advisory_unlock_shared(?, ?)"), {kNameKey, nameKey(name)});
    else if (!db.keyInUse(name))
        db.file->unlock(kNameBytes + nameKey(name));
    db.names.remove(name);
}

void RunPresence::opened(int channel, qint64 id, Tdm *dm)
{
    mark(channel, id, dm, nullptr);
}

void RunPresence::mark(int channel, qint64 id, Tdm *dm, Database *guardHeldOn)
{
    const auto previous = m_records.find(channel);
    const qint64 before = previous == m_records.end() ? 0 : previous->second;
    m_records[channel] = id;
    Database *db = database(dm);
    if (!db)
        return;
    bool stillOpen = false;
    for (const auto &[c, other] : m_records)
        stillOpen = stillOpen || other == before;
    const bool letGo = before > 0 && before != id && !stillOpen && db->records.contains(before);
    // A guard taken on a session made anew since went with the old session.
    const bool endGuard = guardHeldOn && guardHeldOn == db;
    bool marked = db->records.contains(id);
    if (db->postgres) {
        // One round trip for the mark, the previous record's and the guard's release.
        QStringList parts{marked ? QStringLiteral("true") : QStringLiteral("pg_try_advisory_lock_shared(?, ?)")};
        QVariantList values;
        if (!marked)
            values << kRecordKey << int(id);
        if (letGo) {
            parts << QStringLiteral("pg_advisory_unlock_shared(?, ?)");
            values << kRecordKey << int(before);
        }
        if (endGuard) {
            parts << QStringLiteral("pg_advisory_unlock_shared(?, 0)");
            values << kGuardKey;
        }
        if (parts.size() > 1 || !marked) {
            QSqlQuery *q = db->pg(QStringLiteral("SELECT ") + parts.join(QStringLiteral(", ")), values);
            marked = q && q->next() && q->value(0).toBool();
        }
    } else {
        marked = lockRecord(*db, id);
        if (letGo)
            db->file->unlock(kRecordBytes + before);
        if (endGuard)
            unguard(db, RangeLockFile::Kind::Shared);
    }
    if (letGo)
        db->records.remove(before);
    if (marked)
        db->records.insert(id);
    else
        qCWarning(lcRecords) << "record" << id << "not marked as this run's: a station sharing its channel name may close it";
}

LockWait::Try RunPresence::guard(Database &db, RangeLockFile::Kind kind)
{
    if (!db.postgres)
        return db.file->lock(kGuardByte, kind, GuardWaitMs);
    const QString statement = kind == RangeLockFile::Kind::Shared
                                  ? QStringLiteral("SELECT pg_try_advisory_lock_shared(?, 0)")
                                  : QStringLiteral("SELECT pg_try_advisory_lock(?, 0)");
    const QString name = (kind == RangeLockFile::Kind::Shared ? QStringLiteral("shared guard of ")
                                                               : QStringLiteral("exclusive guard of "))
                         + db.key;
    return LockWait::wait(name, GuardWaitMs, PgGuardPauseMs, [&] {
        QSqlQuery *q = db.pg(statement, {kGuardKey});
        if (!q)
            return LockWait::Try::Failed;
        return q->next() && q->value(0).toBool() ? LockWait::Try::Had : LockWait::Try::Busy;
    });
}

void RunPresence::unguard(Database *db, RangeLockFile::Kind kind)
{
    // A guard taken on a session made anew since went with the old session.
    if (!db || db != m_database.get())
        return;
    if (!db->postgres)
        db->file->unlock(kGuardByte);
    else if (kind == RangeLockFile::Kind::Shared)
        db->pg(QStringLiteral("SELECT pg_advisory_unlock_shared(?, 0)"), {kGuardKey});
    else
        db->pg(QStringLiteral("SELECT pg_advisory_unlock(?, 0)"), {kGuardKey});
}

RunPresence::Opening::Opening(RunPresence &presence, Tdm *dm) : m_presence(presence), m_dm(dm)
{
    m_db = presence.database(dm);
    const LockWait::Try guard = m_db ? presence.guard(*m_db, RangeLockFile::Kind::Shared) : LockWait::Try::Failed;
    m_heldElsewhere = guard == LockWait::Try::Busy;
    if (guard != LockWait::Try::Had)
        m_db = nullptr;
}

RunPresence::Opening::~Opening()
{
    m_presence.unguard(m_db, RangeLockFile::Kind::Shared);
}

void RunPresence::Opening::opened(int channel, qint64 id)
{
    m_presence.mark(channel, id, m_dm, m_db);
    m_db = nullptr; // the guard went with the mark
}

RunPresence::Sweep::Sweep(RunPresence &presence, Tdm *dm) : m_presence(presence), m_dm(dm)
{
    m_db = presence.database(dm);
    if (m_db && presence.guard(*m_db, RangeLockFile::Kind::Exclusive) != LockWait::Try::Had)
        m_db = nullptr;
}

RunPresence::Sweep::~Sweep()
{
    m_presence.unguard(m_db, RangeLockFile::Kind::Exclusive);
}

std::optional<QSet<qint64>> RunPresence::Sweep::recordsOpenElsewhere(const QList<qint64> &ids)
{
    // Without the guard, or on a session made anew since it was taken, a record may be opened
    // unseen: nothing can be told.
    Database *db = m_db ? m_presence.database(m_dm) : nullptr;
    if (!db || db != m_db)
        return std::nullopt;
    QSet<qint64> open;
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
    QStringList now;
    for (const QString &name : names)
        if (!name.isEmpty() && !now.contains(name))
            now << name;
    Database *db = database(dm);
    if (db) {
        for (const QString &name : std::as_const(m_names))
            if (!now.contains(name))
                unlockName(*db, name);
    }
    m_names = now;
    if (db)
        for (const QString &name : std::as_const(m_names))
            if (!lockName(*db, name))
                qCWarning(lcRecords).noquote() << "channel name" << name << "not marked as this run's";
}

QStringList RunPresence::namesElsewhere(Tdm *dm)
{
    Database *db = database(dm);
    if (!db)
        return {};
    std::optional<QSet<qint64>> locks;
    if (db->postgres)
        locks = db->othersLocks(kNameKey, 2);
    QStringList out;
    for (const QString &name : std::as_const(m_names)) {
        const bool held = db->postgres ? locks && locks->contains(nameKey(name))
                                       : db->file->heldElsewhere(kNameBytes + nameKey(name)).value_or(false);
        if (held)
            out << name;
    }
    return out;
}
