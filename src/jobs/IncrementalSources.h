#pragma once
// The run time of the incremental sources: every per-unit value that must never repeat
// (serial numbers, MAC addresses, HomeIds, date codes) is taken here, for one channel,
// from the engine's store (registry or the shared Repository table). GETSERIALNUMBER,
// SETHOMEID, INCREMENTREPOSITORY, PROMPTFORREPOSITORY, the memory write's "#" source and the
// main window's repository display all come through GetIncrementalData.
//
// The engine owns it (Jobs::of(engine).sources).

#include "jobs/IncrementalStores.h"
#include "formats/ValueFormats.h"
#include "records/RunPresence.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantList>

#include <functional>
#include <map>
#include <optional>

class RecordSql;
class TableInfo;
class TBrixScript;

class IncrementalSources
{
public:
    explicit IncrementalSources(TBrixScript &engine) : m_engine(engine) {}

    // Takes the value of the source `name` ("INC<n>", or "INC_PROMPT" for the source the
    // operator chose for the parameter in `description`) for channel ch. With update the
    // caller consumes it: the source advances when atEnd equals its IncrementOnSuccess, the
    // engine's OnIncRespUpdate fires, and a value that the channel's record gets with this
    // call is logged in ProgRepository (once: a unit's later takes of the value it holds,
    // and INCREMENTREPOSITORY's calls that hand it nothing new, add no row). A source that
    // advances on success holds a value for each open unit (UnitOwner: this station and the
    // record id, and this run) until the unit passes or gives it back. description receives the source's
    // description, value the value (also at a limit), msg the text for the frame. False at a
    // limit or on an error.
    //
    // A value another record already holds (a used value the source came round to again, a
    // value given back without its log row) is passed over with a log line naming the record,
    // and never handed out again: a record holds a value when its log row has both the number
    // and the text the take would hand out now (recordHolding). Where the registry store's
    // lock is held by another process, or any statement of the take (the database store's
    // row or file lock, the look-ups and log rows of either store) meets another session's
    // lock past a short try (DatabaseSourceStore::TryMs), the call is not waited for: it ends
    // false with a msg that begins with kStoreWaiting and says what the step waits to do and
    // which values the unit holds, and waitingForStore(ch); the unit's frame shows the
    // waiting picture (oeDBWait) until the step ends. The caller's step runs again at the
    // channel's next tick (a registry take whose value is kept but whose log row waits only
    // writes that row then); past StoreWaitMs of such calls for the same step it fails with
    // the lock named (for INCREMENTREPOSITORY, with the value the unit could not keep as
    // used). A take whose database session the server ended fails saying so; the station
    // connects again before its next statement.
    bool GetIncrementalData(int ch, bool update, bool atEnd, QString name, QString &description, QString &value,
                            QString &msg);

    // Whether the channel's last call ended waiting for the store's lock.
    bool waitingForStore(int ch) const { return m_storeWaits.count(ch) > 0; }
    static constexpr qint64 StoreWaitMs = 60000;
    static const QString kStoreWaiting;

    // Give-backs that found the registry store's lock held are tried again here: at each take
    // and at each tick of the main loop.
    void settlePending();
    bool hasPending() const { return !m_pending.isEmpty(); }

    // The failure path of the channel's unit: the values it holds of sources that advance on
    // success go back, the first of them to the next unit.
    void releaseReservations(int ch);
    // The status sweep closed these records: the values their units hold go back where those
    // units can no longer end (their run is gone, or it is this run and no channel has the
    // record open).
    void releaseRecords(const QList<qint64> &ids);
    // At start-up: the values that units of this station's runs that are gone hold go back
    // where their records no longer read WAITING, or count as used where the record passed;
    // those of WAITING records are left to the status sweep that closes them. Another process
    // of this station that is running keeps what its units hold.
    void releaseStationHolds();

    // This station's identity in the stores (StationIdentity): the shell names its
    // configuration file; a fixed identity replaces it (test stations).
    void setConfigurationFile(const QString &file) { m_configurationFile = file; }
    void setStation(const QString &identity) { m_fixedStation = identity; }
    QString station() const;
    // Every identity under which this station may hold values: its own and the one the build
    // before gave it.
    QStringList stations() const;

    // The clock, random numbers and locale of the formats; tests fix them.
    ValueFormats &formats() { return m_formats; }

private:
    // Retry: another station changed the store first (read again); Busy: the registry store's
    // lock is held elsewhere; Lookup: the step needs to know whether values are on records
    // (valuesToScreen), which the registry store asks the database with its lock let go.
    enum class Outcome { Done, Failed, Retry, Busy, Lookup };
    struct Taken
    {
        IncrementalSource source;
        bool handOut = false; // the engine is told once the store kept it
        bool log = false;     // and the log gets a row: the unit has the value from this call on
        bool holds = false;   // the unit holds the value from this call on
        bool used = false;    // the unit's hold ended: its value is used
        bool refused = false; // what the step wrote stays, but the unit gets no value
        bool logged = false;  // the log's row went with the database store's take
        bool unlogged = false; // the log has no table for it: the take stays, the call fails
    };
    // The sources whose values a channel's unit (its record id) holds, as this run took them,
    // each with the count of the run's lost marks then (RunPresence::lapses).
    struct Holds
    {
        qint64 id = 0;
        QHash<QString, int> sources;
    };
    // Runs one step between the store's begin and end, again while another station wins.
    Outcome withStore(const std::function<Outcome(SourceStore &)> &step, const QString &name, QString &msg);
    // A take: the value (takeValue) and, in the database store, the log's row in the same
    // turn.
    Outcome takeOnce(SourceStore &store, int ch, bool update, bool atEnd, const QString &name, QString &description,
                     QString &value, QString &msg, Taken &taken);
    Outcome takeValue(SourceStore &store, int ch, bool update, bool atEnd, const QString &name, QString &description,
                      QString &value, QString &msg, Taken &taken);
    // A value that a unit holds goes back: the current value moves back onto it when it was
    // the last one handed out (and onto the free values below it), else it is kept free.
    Outcome giveBack(SourceStore &store, const QString &name, const SourceMark &held);
    // A unit's held value ends as used.
    Outcome consume(SourceStore &store, const QString &name, const SourceMark &held);
    // A marked value found on another record (holder) is used: its mark goes, or stays as a
    // used one where the current value has not passed it yet.
    Outcome retire(SourceStore &store, const IncrementalSource &source, const SourceMark &mark, qint64 holder);
    // Every value that units of this station hold (of one unit, with an id above 0).
    Outcome heldValues(qint64 id, QList<HeldValue> &values);
    Outcome heldValues(const QStringList &holders, qint64 id, QList<HeldValue> &values);
    // Runs the step on each value, every one in a turn of its own; Busy at the first that
    // found the store's lock held (the rest are not tried). A value that goes back (givesBack,
    // asked with its source) has its give-back logged first in the registry store, before the
    // turn, so that no take sees it free before its record's log says so.
    using GivesBack = std::function<bool(const IncrementalSource &, const SourceMark &)>;
    Outcome settle(const QList<HeldValue> &values,
                   const std::function<Outcome(SourceStore &, const QString &, const SourceMark &)> &step,
                   const GivesBack &givesBack = {});
    // Runs a release now, and again at later settlePending() while it finds the store's lock held.
    void release(const std::function<Outcome()> &job);
    // Whether a record (of the engine's main table) holds value, as the text the source gives
    // it to a unit now, and would fail a duplicate check of the unit me with it: a passed or
    // open record that got it from the source, or a closed one whose give-back its log does
    // not show (unless closedCount is off, for a free value an earlier build gave back). Free
    // where the database keeps no log. A look-up that cannot answer is neither free nor
    // held: Busy where it met another session's lock, else Failed.
    struct Holding
    {
        Outcome outcome = Outcome::Done; // Busy, Failed: no answer
        qint64 holder = 0;               // the record's id, 0 for none
    };
    Holding recordHolding(RecordSql &sql, const IncrementalSource &source, std::uint64_t value, qint64 me,
                          bool closedCount);
    // The ways a ProgRepository row (alias "g.") logs value of the source as this take would
    // hand it out: its number and its text, or the text where the row keeps no number, or
    // (the row's text unreadable, or a format whose text is no number's) the number alone;
    // each a condition with the values it binds, and whether it is the number's alone where
    // a text would have decided.
    struct LogMatch
    {
        QString condition;
        QVariantList values;
        bool numberOnly = false;
    };
    QList<LogMatch> logRowsOf(RecordSql &sql, const TableInfo &log, const IncrementalSource &source,
                              std::uint64_t value);
    // The text the take hands out for value: the format read once per value and call, so that
    // what the look-up found free is what the unit gets (a date macro's clock, random digits).
    QString textOf(const IncrementalSource &source, std::uint64_t value);
    // Whether the format gives one text for every number (a constant text, a lot code of the
    // week): the number alone tells its values apart.
    bool numberless(const QString &format) const;
    // One log line for each run of values the take passed over (m_passedOver).
    void logPassedOver(const QString &name, const IncrementalSource &source) const;
    // The look-ups a registry take asked for (Outcome::Lookup), made with its lock let go, in
    // a bounded turn of their own: Done, or Busy or Failed (msg) where they could not answer.
    Outcome screenValues(const IncrementalSource &source, qint64 me, QString &msg);
    // A give-back's log row in the database store, within the step's transaction (the registry
    // store's are written before its lock is taken, see settle, or after it is let go).
    Outcome noteGivenBack(const IncrementalSource &source, qint64 id, std::uint64_t value);
    // Nothing when the store kept the write; otherwise how the step ends.
    std::optional<Outcome> unlessStored(SourceStore::Write written, const QString &name, const QString &error,
                                        QString &msg) const;
    Outcome storeFailed(const QString &name, const QString &error, QString &msg) const;
    // "Error opening Repository Database.", and on a line of its own that the server ended the
    // station's session where it did.
    QString repositoryError() const;
    // The call waits for the store's lock (Busy): false with the waiting text while within
    // StoreWaitMs of the step's first wait, else with who holds the lock named.
    bool waitForStore(int ch, const QString &name, bool update, bool atEnd, QString &msg);
    // What a step waits for, in the log's words.
    QString waitedFor() const;
    // Who holds the lock the call's last try met, as the system or the database names it: the
    // registry store's lock (m_storeLockHolder), else a lock on the tables a take of the source
    // uses.
    QString lockHolder(const QString &name);
    // The channel's open unit; a null owner when it has none.
    UnitOwner ownerOf(int ch) const;
    // The record of the channel's unit (0: none), without the station's identity.
    qint64 unitOf(int ch) const;
    // Whether one of the station's channels has this record open.
    bool isOpen(qint64 id) const;
    // Where the runs of the engine's store leave their marks.
    RunPresence::Place place() const;
    // Whether the run that holds a value is provably gone (never this run).
    bool runIsGone(const UnitOwner &owner);
    // Whether a value lies outside the source's limits as they stand.
    static bool outsideLimits(IncrementalSource source, std::uint64_t value);
    // Logs in ProgRepository that the unit of record id gave the value back, where the
    // duplicate checks see it (RecordOps::CheckIsUnique); id 0: a free value an earlier build
    // kept, whose giver is not known. Busy where a lock stood in the way, Failed on an error.
    Outcome logGivenBack(RecordSql &sql, const IncrementalSource &source, qint64 id, std::uint64_t value);
    // The ProgRepository row for a value handed to the channel's record, when the database
    // keeps such rows: Done, Busy, or Failed; with the table absent (no statement run), Done
    // with absent set.
    Outcome logValue(RecordSql &sql, int ch, const IncrementalSource &source, const QString &value,
                     bool *absent = nullptr);
    // The database writes of a registry take (the log's rows), in a bounded turn after the
    // store's lock is let go: Done, Busy (they wait for the call's next run), or Failed.
    Outcome writeAfterStore(const QList<std::function<Outcome(RecordSql &)>> &writes);

    TBrixScript &m_engine;
    ValueFormats m_formats;
    QString m_configurationFile;
    QString m_fixedStation;
    std::map<int, Holds> m_holds; // by channel
    // A step waiting for the registry store's lock, by channel: the call (the unit's record,
    // the source, update and at-end) and since when.
    struct StoreWait
    {
        qint64 id = 0;
        QString name;
        bool update = false, atEnd = false;
        qint64 since = 0;
        bool shown = false; // the channel's frame shows the waiting picture for it
        int tries = 1;      // the calls that found the lock held
        bool sameCall(const StoreWait &o) const
        {
            return id == o.id && name == o.name && update == o.update && atEnd == o.atEnd;
        }
    };
    std::map<int, StoreWait> m_storeWaits;
    // How a channel's wait ends: its step ran or failed otherwise, it was given up at the bound
    // (with who holds the lock), its unit ended, its line went on to another step, or it was
    // the repository display's look.
    enum class WaitEnd { Done, Failed, GivenUp, UnitEnded, OtherStep, DisplayLook };
    // The channel's wait ends, logged with how long it took and its tries: the waiting picture
    // goes.
    void endStoreWait(int ch, WaitEnd how, const QString &holder = {});
    void logWaitEnd(int ch, const StoreWait &wait, WaitEnd how, const QString &holder = {}) const;
    // The registry store's lock was what the call's last try found held: who holds it, as the
    // system names the process (empty where it names none).
    std::optional<QString> m_storeLockHolder;
    // The frame's text while the step waits: what for, and what the unit holds already.
    QString storeWaitText(int ch, const StoreWait &call) const;
    // "INCn = value" for a value the channel's unit was handed, else the source's name.
    QString heldText(int ch, const QString &source) const;
    struct Duplicate
    {
        QString value;
        qint64 holder = 0;
    };
    // The value handed to the channel's unit (record unit) that its last duplicate check found
    // on another record, if any: it is used, not given back.
    std::optional<Duplicate> usedByAnother(int ch, qint64 unit) const;
    // The values the channel's unit (its record id) was handed, by source.
    struct Handed
    {
        qint64 id = 0;
        QHash<QString, QString> values;
    };
    std::map<int, Handed> m_handed;
    QList<std::function<Outcome()>> m_pending; // releases that found the lock held
    // A registry take that the store kept, whose log rows wait for a lock, by channel: the call
    // runs them again and hands the value out once they are written.
    struct Unlogged
    {
        StoreWait call;
        QList<std::function<Outcome(RecordSql &)>> writes;
        QString description, value, msg;
    };
    std::map<int, Unlogged> m_unlogged;
    // Ends the call of the channel's waiting log rows: true with the value once written.
    bool writeUnlogged(int ch, QString &description, QString &value, QString &msg);
    RecordSql *m_stepSql = nullptr; // the database store's turn during its step
    QHash<std::uint64_t, QString> m_texts; // textOf, for m_textsFormat
    QString m_textsFormat;
    QSet<QString> m_numberDecided; // sources whose rows without a text this run has named
    bool m_settling = false;
    // Within one take: the values looked up (the record holding each, 0 for none), those the
    // step still asks for, and those the step passed over, in turn, each with its record.
    QHash<std::uint64_t, qint64> m_screened;
    QList<std::uint64_t> m_toScreen;
    QSet<std::uint64_t> m_lenientScreen; // free values an earlier build gave back
    QList<std::pair<std::uint64_t, qint64>> m_passedOver;
    QList<std::function<Outcome(RecordSql &)>> m_afterStore;
};
