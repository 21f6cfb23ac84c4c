#pragma once
// The two homes of the incremental sources: the registry store (Software\Vantora\Incremental
// of the current user, one section INCn per source) and the database table Repository,
// which several stations may share. The repository dialog and prompt move a whole store
// into a list of rows and back; the run time (IncrementalSources) reads and advances one
// source through a SourceStore. No widgets.

#include "records/DModule.h"
#include "records/LockHolders.h"

#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcIdentity)

class OperatorPrompts;
class RecordSql;
class RegIniFile;

// One source as a store holds it.
struct IncrementalSource
{
    QString Name; // "INC" + IncNumber
    int IncNumber = 0;
    QString Description;
    std::uint64_t CurrentValue = 0;
    // The current value as stored, untouched: a shared store's advance is claimed against it.
    QVariant StoredValue;
    std::uint64_t Increment = 1;
    std::uint64_t Min = 0;
    std::uint64_t Max = 0; // 0 and 2^64-1: no upper limit
    QString Format;
    bool IncrementOnSuccess = false;

    bool IsDateTime() const;
    // CurrentValue + Increment, modulo 2^64.
    std::uint64_t Next() const { return CurrentValue + Increment; }
    // The upper limit: the block up to Next() - 1 would pass Max.
    bool ReachedMaximum() const;
    bool BelowMinimum() const { return Next() < Min; }
};

// A source as the repository dialog and prompt list it: its name as caption and the texts
// of RepositoryText, or (for a reader not asked for all columns) description, value,
// preview and the limit flag.
struct RepositoryRow
{
    QString Caption;
    QStringList Texts;
};
using RepositoryList = QList<RepositoryRow>;

namespace RepositoryText {
enum Column { Description, CurrentValue, Preview, Increment, Min, Max, Format, IncrementOnSuccess, Limit, Count };
// The limit flag's place in a row without all columns.
constexpr int ShortLimit = 3;
} // namespace RepositoryText

// The value names of one source, the same in a registry section and in an export file's item.
namespace SourceKeys {
inline const QString Description = QStringLiteral("Description");
inline const QString CurrentValue = QStringLiteral("Current Value");
inline const QString Increment = QStringLiteral("Increment");
inline const QString Min = QStringLiteral("Min");
inline const QString Max = QStringLiteral("Max");
inline const QString Format = QStringLiteral("Format");
inline const QString OnSuccess = QStringLiteral("Increment On Success");
inline const QString Yes = QStringLiteral("YES");
inline const QString No = QStringLiteral("NO");
} // namespace SourceKeys

// "INC" + the source's number: its section in the registry store and its name in scripts.
inline QString IncrementalSourceName(qint64 number)
{
    return QStringLiteral("INC") + QString::number(number);
}

// The registry store of the current user.
inline const QString IncrementalRegistryKey = QStringLiteral("Software\\Vantora\\Incremental");

// The store the registry's [Location] names: true (the default) for the registry store.
bool RegistryIsDefaultStore();

// Replaces the list by the sources INC1 to INC<Count> of the open store.
void ReadFromRegistry(const RegIniFile &store, RepositoryList &list, bool hexView, bool allColumns);
// Replaces the list by the rows of Repository. On a database error it says so in a message
// box and returns false.
bool ReadFromDatabase(Tdm &dm, RepositoryList &list, bool hexView, bool allColumns, OperatorPrompts &prompts);
// Writes the list as INC1 to INC<n> by position (the captions follow); an empty list erases
// the whole store. False, with the store's errorString, at the first write refused.
bool SaveToRegistry(RegIniFile &store, RepositoryList &list);
// Replaces the rows of Repository by the list, numbered by position, in one transaction: a
// failed save keeps the previous rows. False on a database error (the dialog says nothing).
bool SaveToDatabase(Tdm &dm, RepositoryList &list);

// The open unit that holds a value: the station, by an identity that tells it and its
// database from every other station sharing a store, its record id there, and the run of the
// station that took the value (RunPresence; empty for a hold an earlier build made, whose run
// is gone). Stored as "<station>/<run>".
struct UnitOwner
{
    QString Station;
    qint64 Id = 0;
    QString Run;

    bool isNull() const { return Id <= 0; }
    bool operator==(const UnitOwner &o) const { return Id == o.Id && Station == o.Station && Run == o.Run; }
    bool operator!=(const UnitOwner &o) const { return !(*this == o); }
};

// The station of a hold kept before holds named their station (its owner's record id alone,
// from a store made by an earlier build): no station has this identity, so such a value is
// neither handed out nor given back by a failure path.
inline const QString kStationBeforeOwners = QStringLiteral("");
// The same for a used value the current value has not passed yet (used while a value before
// it was still held, or found on another record: the owner's id names that record): no unit
// gets it, and once the current value has passed it, it tells nothing any more and goes.
inline const QString kUsedBeforeOwners = QStringLiteral("(used)");
// A free value's station as this build stores it: the unit that held it gave it back, and its
// record's log says so (a free value without it was given back by an earlier build).
inline const QString kGivenBack = QStringLiteral("(given back)");

// A value of an "Increment On Success" source apart from its current value (the first value
// never handed out): held by an open unit, or given back by a unit that failed while a later
// value was out already, and free for the next unit (a null owner).
struct SourceMark
{
    std::uint64_t Value = 0;
    UnitOwner Owner;
    // Held since before a supervisor's edit of the source's value, step or limits: the edit
    // started the source afresh from the value the dialog showed, so once given back the
    // value goes instead of waiting for the next unit.
    bool BeforeEdit = false;

    bool isFree() const { return Owner.isNull(); }
    // Free, given back by a unit whose record's log says so.
    bool givenBack() const { return isFree() && Owner.Station == kGivenBack; }
};
using SourceMarks = QList<SourceMark>;

// A value that a unit of a station holds, and the source ("INC<n>") it belongs to.
struct HeldValue
{
    QString Source;
    SourceMark Mark;
};

// This station's identity in the stores: its machine and its database, stable across
// restarts, a moved configuration file and a renamed machine, and different for two databases
// behind one store. (Record ids tell apart the units of stations that share a database.)
QString StationIdentity(Tdm *dm);
// The identity the build before this one gave the station: its machine's name and its
// configuration file as well. Holds that build left are this station's too.
QString EarlierStationIdentity(const QString &configurationFile, Tdm *dm);

// A supervisor's change to a store, made on the rows as the store holds them now (all
// columns), alone against every take, so that values handed out since the list was read
// stay as they are: the change may refuse (false), and the store stays as it was. rows
// receives the list as saved.
using RepositoryChange = std::function<bool(RepositoryList &rows)>;
enum class ChangeResult { Saved, Refused, Failed };
ChangeResult ChangeRegistry(RegIniFile &store, bool hexView, const RepositoryChange &change, RepositoryList &rows);
ChangeResult ChangeDatabase(Tdm &dm, bool hexView, const RepositoryChange &change, RepositoryList &rows);

// The run time's access to one source of a store. Every take, advance and release runs
// between begin() and end(), alone against the other stations or processes of the store:
// a transaction in the database, a lock on the registry's file.
class SourceStore
{
public:
    enum class Read { Found, Missing, Error };
    enum class Write { Stored, Lost, Error };

    virtual ~SourceStore() = default;
    // "registry" or "database", as the not-found message names the store.
    virtual QString where() const = 0;
    virtual bool begin(QString &error) = 0;
    // Whether the last begin() failed because another process kept the store to itself.
    virtual bool lockedElsewhere() const { return false; }
    // Then who keeps it, where the system can tell (RegistryStoreLock::holder); else empty.
    virtual QString holder() const { return {}; }
    // Keeps (commits) or drops what was written since begin().
    virtual bool end(bool keep, QString &error) = 0;
    // The source of that name, with the run time's defaults.
    virtual Read read(const QString &name, IncrementalSource &source, QString &error) = 0;
    // Stores the text as the source's current value. A claim stores it only while the
    // store still holds the value the source was read with; Lost when another station
    // changed it first.
    virtual Write write(const IncrementalSource &source, const QString &text, bool claim, QString &error) = 0;

    virtual bool marks(const IncrementalSource &source, SourceMarks &marks, QString &error) = 0;
    // Marks a value (held, or free for a null owner); Lost when it is marked already.
    virtual Write addMark(const IncrementalSource &source, const SourceMark &mark, QString &error) = 0;
    // Gives a marked value to another owner (a null one: free; kUsedBeforeOwners and the record
    // that holds it: used), or with none takes its mark away; Lost when the value's mark is no
    // longer the one given.
    virtual Write changeMark(const IncrementalSource &source, const SourceMark &mark, const std::optional<UnitOwner> &to,
                             QString &error) = 0;
    // The values that units of these stations (of any, for none; whatever their runs) hold,
    // in every source; with an id above 0, only that unit's.
    virtual bool held(const QStringList &stations, qint64 id, QList<HeldValue> &values, QString &error) = 0;
};

// The lock that keeps two processes of one user from taking the same value of the
// registry store: held around every take-and-advance, give-back and save.
class RegistryStoreLock
{
public:
    // A dialog's save waits this long for it (LockWait, no events handled meanwhile).
    static constexpr int WaitMs = 2000;
    // A unit's take or give-back tries it this long without handling events (a holder keeps
    // it for a few writes); while the last such try ran out, once. A unit whose step finds it
    // held waits at its next ticks instead (IncrementalSources).
    static constexpr int TryMs = 100;

    RegistryStoreLock();
    ~RegistryStoreLock();
    RegistryStoreLock(const RegistryStoreLock &) = delete;
    RegistryStoreLock &operator=(const RegistryStoreLock &) = delete;
    bool lock(QString &error);
    bool tryLock(QString &error);
    // Whether the last lock() or tryLock() failed because another process held the store.
    bool busy() const;
    // Then who holds it, where the system names the process ("another process (<its name>,
    // pid <pid>)"): a lock of a process names it, another station's lock (of an open file, or
    // the build before's flock) names none, and this is empty.
    QString holder() const;
    void unlock();

private:
    bool take(int waitMs, QString &error);

    struct Private;
    std::unique_ptr<Private> d;
};

class RegistrySourceStore : public SourceStore
{
public:
    // How begin() takes the store's lock: waited for (a dialog, a tool), or tried (a unit's step).
    enum class Locking { Wait, Try };
    explicit RegistrySourceStore(RegIniFile &store, Locking locking = Locking::Wait) : m_store(store), m_locking(locking)
    {
    }
    QString where() const override { return QStringLiteral("registry"); }
    bool begin(QString &error) override;
    bool lockedElsewhere() const override { return m_lock.busy(); }
    QString holder() const override { return m_lock.holder(); }
    bool end(bool keep, QString &error) override;
    Read read(const QString &name, IncrementalSource &source, QString &error) override;
    Write write(const IncrementalSource &source, const QString &text, bool claim, QString &error) override;
    bool marks(const IncrementalSource &source, SourceMarks &marks, QString &error) override;
    Write addMark(const IncrementalSource &source, const SourceMark &mark, QString &error) override;
    Write changeMark(const IncrementalSource &source, const SourceMark &mark, const std::optional<UnitOwner> &to,
                     QString &error) override;
    bool held(const QStringList &stations, qint64 id, QList<HeldValue> &values, QString &error) override;

private:
    RegIniFile &m_store;
    Locking m_locking;
    RegistryStoreLock m_lock;
};

// A turn of database statements for a unit's step: the database store's take (its
// transaction) and the registry store's look-ups and log rows (with its lock let go). A
// bounded turn waits for another session's lock only RegistryStoreLock::TryMs (once only
// while the last bounded turn's try ran out), every statement of it alike: PostgreSQL a
// transaction with SET LOCAL lock_timeout; SQLite its busy time-out, which a write turn needs
// only for its BEGIN IMMEDIATE (it holds the write lock from then on). A lock wait that ran
// out (lockedElsewhere) makes the step wait at its line. A turn that failed is rolled back
// before anything else runs on its connection, and no statement of it runs in a session
// opened anew after the server ended the turn's.
class DatabaseTurn
{
public:
    enum class Kind { Read, Write };
    DatabaseTurn(RecordSql &sql, Kind kind, bool bounded) : m_sql(sql), m_kind(kind), m_bounded(bounded) {}
    ~DatabaseTurn();
    DatabaseTurn(const DatabaseTurn &) = delete;
    DatabaseTurn &operator=(const DatabaseTurn &) = delete;

    bool begin(QString &error);
    // Keeps (commits) or drops what the turn wrote; false when what was to be kept was not.
    bool end(bool keep, QString &error);
    bool isOpen() const { return m_open; }
    // Whether the begin or a statement of the turn (through its RecordSql) met another
    // session's lock past the bound.
    bool lockedElsewhere() const;
    RecordSql &sql() const { return m_sql; }

private:
    void setBusyTimeout(int ms);

    RecordSql &m_sql;
    Kind m_kind;
    bool m_bounded;
    bool m_open = false;
    bool m_transaction = false;
    bool m_beginBusy = false;
    std::optional<Tdm::KeepSession> m_keep;
};

class DatabaseSourceStore : public SourceStore
{
public:
    // How the store waits for another station's take (its row lock on PostgreSQL, its write
    // lock on the SQLite file) or any other lock its statements meet: as long as any statement
    // (Tdm::LockWaitMs; a dialog, a tool), or tried briefly in a bounded DatabaseTurn (a unit's
    // step, whose other statements run through the same RecordSql).
    enum class Locking { Wait, Try };
    // A unit's step tries the lock this long (another station's take holds it for a few
    // statements); while the last such try ran out, only once. A unit whose step finds it held
    // waits at its next ticks instead (IncrementalSources).
    static constexpr int TryMs = RegistryStoreLock::TryMs;

    explicit DatabaseSourceStore(RecordSql &sql, Locking locking = Locking::Wait)
        : m_sql(sql), m_turn(sql, DatabaseTurn::Kind::Write, locking == Locking::Try)
    {
    }
    QString where() const override { return QStringLiteral("database"); }
    bool begin(QString &error) override;
    bool lockedElsewhere() const override;
    bool end(bool keep, QString &error) override;
    Read read(const QString &name, IncrementalSource &source, QString &error) override;
    Write write(const IncrementalSource &source, const QString &text, bool claim, QString &error) override;
    bool marks(const IncrementalSource &source, SourceMarks &marks, QString &error) override;
    Write addMark(const IncrementalSource &source, const SourceMark &mark, QString &error) override;
    Write changeMark(const IncrementalSource &source, const SourceMark &mark, const std::optional<UnitOwner> &to,
                     QString &error) override;
    bool held(const QStringList &stations, qint64 id, QList<HeldValue> &values, QString &error) override;

    // The store's tables as a take of the source uses them: the rows it changes or locks.
    static QList<LockHolders::TableUse> tableUses(const QString &name);

private:
    RecordSql &m_sql;
    DatabaseTurn m_turn;
};
