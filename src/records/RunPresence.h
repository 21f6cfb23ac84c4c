#pragma once
// A run: one station program from its start to its end (in tests, one engine). Every value a
// unit holds of an incremental source names the run that took it, and goes back to the next
// unit only once that run is provably gone. A run proves it is there by locks that the
// system drops the moment the run's process dies, with no time-out to wait for:
//   - on PostgreSQL, advisory locks of a session of the run's own (not the station's
//     connection, which is opened anew at times);
//   - on SQLite, kernel locks on single bytes of the database file itself, far from the bytes
//     SQLite locks;
//   - for the registry store, kernel locks on single bytes of the folder of the store's real
//     file (the store itself is replaced at every write).
// Nobody removes them but with the store itself (an earlier build kept them in files of their
// own beside it, "<database>-runs" and "<registry file>.runs", which a clean-up removed).
// The same locks say which records a run has open (a status sweep of another station that
// shares a channel name leaves them alone) and which channel names it runs under (a station
// that finds its own name held by another run says so). Each run has its own session and
// open files, so that runs of one process (test engines) tell each other apart too.
//
// Marks can be lost while the run goes on: a PostgreSQL session the server drops takes them
// with it, and a database file or folder replaced (a restore) leaves them where nobody looks.
// Until the run notices, other stations may take it for gone. The run looks before every take
// and every give-back (ensure()), marks everything again and counts a lapse; a unit whose
// value was given back meanwhile finds its hold gone (IncrementalSources fails it). A run that
// found the registry's folder replaced under it cannot tell a run whose mark it misses from
// one still marked on the folder that was there before: for the rest of its life it takes no
// such run for gone, unless it saw that run marked on this folder.
//
// The guard between status sweeps and record openings is waited for a bound at most
// (LockWait): a station stopped while it holds it (SIGSTOP, a paused machine) costs the others
// one bound, after which a sweep leaves its records to the next one and an opening takes
// another way (RecordOps::GetUniqueId).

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
    // How long the guard of sweeps and openings is waited for.
    static constexpr int GuardWaitMs = 500;

    RunPresence();
    ~RunPresence();
    RunPresence(const RunPresence &) = delete;
    RunPresence &operator=(const RunPresence &) = delete;

    // The run's name: 12 hexadecimal digits, made at random when the run starts.
    const QString &run() const { return m_run; }

    // Puts the run's mark in that place, or proves it is still there: a session kept from
    // before answers, the file or folder that holds the marks is still the one its path names. Where it
    // is not, everything is marked anew and a lapse counted. False with the reason when the
    // mark cannot be put there, and then the run must hold nothing there.
    bool ensure(Place place, Tdm *dm, QString *error = nullptr);
    // How many times the run's marks were lost and put anew (a session the server dropped, a
    // database file or the registry's folder replaced): a hold taken before may have been
    // given back.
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
        // Whether the guard was had; without it a sweep may see the record before its mark.
        bool guarded() const { return m_db != nullptr; }
        // Whether another run kept the guard past the bound (a station stopped in its sweep).
        bool heldElsewhere() const { return m_heldElsewhere; }
        // The record is open (RunPresence::opened) and the opening ends: the guard goes in the
        // same step.
        void opened(int channel, qint64 id);

    private:
        RunPresence &m_presence;
        Tdm *m_dm;
        Database *m_db = nullptr; // where the guard is held
        bool m_heldElsewhere = false;
    };
    // The channel has this record open now: marked as this run's; the channel's previous one
    // no longer is.
    void opened(int channel, qint64 id, Tdm *dm);

    // A status sweep: no other run opens a record of this database until it ends. Of the
    // records the sweep may close, recordsOpenElsewhere gives those another live run has open
    // (nothing when it cannot be known, the guard not had among others: then the sweep closes
    // none).
    class Sweep
    {
    public:
        Sweep(RunPresence &presence, Tdm *dm);
        ~Sweep();
        Sweep(const Sweep &) = delete;
        Sweep &operator=(const Sweep &) = delete;
        bool guarded() const { return m_db != nullptr; }
        std::optional<QSet<qint64>> recordsOpenElsewhere(const QList<qint64> &ids);

    private:
        RunPresence &m_presence;
        Tdm *m_dm;
        Database *m_db = nullptr; // where the guard is held
    };

    // The channel names the run works under on its database now (those it worked under before
    // are given up), and of them, those another live run works under too.
    void announce(const QStringList &names, Tdm *dm);
    QStringList namesElsewhere(Tdm *dm);

private:
    // The database as this run reaches it, with the run's marks on it; null without a usable
    // connection. verify: a session kept from before must answer first, and a database file
    // must still be the one at its path.
    Database *database(Tdm *dm, QString *error = nullptr, bool verify = false);
    // The guard between a status sweep (exclusive) and openings of records (shared).
    LockWait::Try guard(Database &db, RangeLockFile::Kind kind);
    void unguard(Database *db, RangeLockFile::Kind kind);
    // Marks the channel's record, lets go of its previous one, and with guardHeldOn the
    // opening's guard, in one step.
    void mark(int channel, qint64 id, Tdm *dm, Database *guardHeldOn);
    bool lockRecord(Database &db, qint64 id);
    bool lockName(Database &db, const QString &name);
    void unlockName(Database &db, const QString &name);

    QString m_run;
    int m_sessions = 0;
    int m_lapses = 0;
    std::unique_ptr<Database> m_database;
    std::unique_ptr<RangeLockFile> m_registry; // the folder of the registry store
    // The registry's folder was replaced under this run: a run not marked on it may be marked
    // on the one before.
    bool m_registryReplaced = false;
    QSet<qint64> m_seenOnRegistryFolder; // runs seen marked on the registry's folder
    std::map<int, qint64> m_records; // channel -> its open record
    QStringList m_names;
};
