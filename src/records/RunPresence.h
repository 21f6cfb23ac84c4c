#pragma once
// A run: one station program from its start to its end (in tests, one engine). Every value a
// unit holds of an incremental source names the run that took it, and goes back to the next
// unit only once that run is provably gone. A run proves it is there by locks that the
// system drops the moment the run's process dies, with no time-out to wait for:
//   - on PostgreSQL, advisory locks of a session of the run's own (not the station's
//     connection, which is opened anew at times);
//   - on SQLite, kernel locks on single bytes of the empty file "<database>-runs";
//   - for the registry store, kernel locks on the empty file "<registry file>.runs".
// The same locks say which records a run has open (a status sweep of another station that
// shares a channel name leaves them alone) and which channel names it runs under (a station
// that finds its own name held by another run says so). Each run has its own session and
// lock files, so that runs of one process (test engines) tell each other apart too.
//
// A PostgreSQL session the server drops takes the run's locks with it, and until the run
// notices, other stations take it for gone. The run notices at its next take at the latest
// (ensure() tries the session first) and marks everything again on a new session; a unit
// whose value was given back meanwhile finds its hold gone (IncrementalSources fails it).

#include "platform/RangeLockFile.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

class Tdm;

class RunPresence
{
    struct Database;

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

    // Puts the run's mark in that place, or proves it is still there (again on a new session
    // when the run's session was lost, or when the registry file moved); false with the reason
    // when it cannot be put there, and then the run must hold nothing there.
    bool ensure(Place place, Tdm *dm, QString *error = nullptr);
    // How many times the run's marks were lost and put anew (a session the server dropped, a
    // database or registry file changed): a hold taken before may have been given back.
    int lapses() const { return m_lapses; }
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
        Database *m_db = nullptr; // where the guard is held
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
        std::optional<QSet<qint64>> recordsOpenElsewhere(const QList<qint64> &ids);

    private:
        RunPresence &m_presence;
        Tdm *m_dm;
        Database *m_db = nullptr; // where the guard is held
    };

    // The channel names the run works under on its database, and of them, those another live
    // run works under too.
    void announce(const QStringList &names, Tdm *dm);
    QStringList namesElsewhere(Tdm *dm);

private:
    // The database as this run reaches it, with the run's marks on it; null without a usable
    // connection. verify: a session kept from before must answer first.
    Database *database(Tdm *dm, QString *error = nullptr, bool verify = false);
    // The guard between a status sweep (exclusive) and openings of records (shared).
    bool guard(Database &db, RangeLockFile::Kind kind);
    void unguard(Database *db, RangeLockFile::Kind kind);
    bool lockRecord(Database &db, qint64 id);
    void unlockRecord(Database &db, qint64 id);
    bool lockName(Database &db, const QString &name);

    QString m_run;
    int m_sessions = 0;
    int m_lapses = 0;
    std::unique_ptr<Database> m_database;
    std::unique_ptr<RangeLockFile> m_registry;
    std::map<int, qint64> m_records; // channel -> its open record
    QStringList m_names;
};
