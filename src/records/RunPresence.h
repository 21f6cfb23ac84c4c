#pragma once
// A run: one station program from its start to its end (in tests, one engine). Every value a
// unit holds of an incremental source names the run that took it, and goes back to the next
// unit only once that run is provably gone. A run proves it is there by locks that the
// system drops the moment the run's process dies, with no time-out to wait for:
//   - on PostgreSQL, advisory locks of the run's own session;
//   - on SQLite, kernel locks on single bytes of the empty file "<database>-runs";
//   - for the registry store, kernel locks on the empty file "<registry file>.runs".
// The same locks say which records a run has open (a status sweep of another station that
// shares a channel name leaves them alone) and which channel names it runs under (a station
// that finds its own name held by another run says so).
//
// Runs of one process (test engines) also know each other directly: a connection shared by
// two engines holds one session's locks, which that session cannot tell apart.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

class RangeLockFile;
class Tdm;

class RunPresence
{
public:
    // Where a run's mark is looked for: the store of the values it holds.
    enum class Place { Registry, Database };
    enum class Liveness { Live, Gone, Unknown };

    RunPresence();
    ~RunPresence();
    RunPresence(const RunPresence &) = delete;
    RunPresence &operator=(const RunPresence &) = delete;

    // The run's name: 12 hexadecimal digits, made at random when the run starts.
    const QString &run() const { return m_run; }

    // Puts the run's mark in that place (again after the database's connection was opened
    // anew, or the registry file moved); false with the reason when it cannot be put there,
    // and then the run must hold nothing there.
    bool ensure(Place place, Tdm *dm, QString *error = nullptr);
    // Whether the run of that name is there; an empty name (a value held before holds named
    // their run) is gone. Needs ensure() of the same place first.
    Liveness liveness(const QString &run, Place place, Tdm *dm);

    // Around the insert or claim that opens a record and its opened(): a status sweep waits
    // until the record is marked as this run's.
    class Opening
    {
    public:
        Opening(RunPresence &presence, Tdm *dm);
        ~Opening();
        Opening(const Opening &) = delete;
        Opening &operator=(const Opening &) = delete;

    private:
        RunPresence &m_presence;
        Tdm *m_dm;
        bool m_held = false;
    };
    // The channel has this record open now: marked as this run's; the channel's previous one
    // no longer is.
    void opened(int channel, qint64 id, Tdm *dm);

    // A status sweep: no other run opens a record of this database until end(). Of the
    // records the sweep may close, recordsOpenElsewhere gives those another live run has open
    // (nothing when it cannot be known: then the sweep closes none).
    class Sweep
    {
    public:
        Sweep(RunPresence &presence, Tdm *dm);
        ~Sweep();
        Sweep(const Sweep &) = delete;
        Sweep &operator=(const Sweep &) = delete;
        bool ok() const { return m_held; }
        std::optional<QSet<qint64>> recordsOpenElsewhere(const QList<qint64> &ids);

    private:
        RunPresence &m_presence;
        Tdm *m_dm;
        bool m_held = false;
    };

    // The channel names the run works under on its database, and of them, those another live
    // run works under too.
    void announce(const QStringList &names, Tdm *dm);
    QStringList namesElsewhere(Tdm *dm);

private:
    struct Database;
    struct Marks;
    // The database as this run reaches it; null without a usable connection.
    Database *database(Tdm *dm, QString *error = nullptr);
    bool lockRecord(Database &db, qint64 id);
    void unlockRecord(Database &db, qint64 id);
    bool lockName(Database &db, const QString &name);

    QString m_run;
    std::unique_ptr<Database> m_database;
    std::unique_ptr<RangeLockFile> m_registry;
    std::map<int, qint64> m_records; // channel -> its open record
    QStringList m_names;
};
