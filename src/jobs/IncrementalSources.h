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
#include <QString>

#include <functional>
#include <map>
#include <optional>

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
    bool GetIncrementalData(int ch, bool update, bool atEnd, QString name, QString &description, QString &value,
                            QString &msg);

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
    enum class Outcome { Done, Failed, Retry };
    struct Taken
    {
        IncrementalSource source;
        bool handOut = false; // the engine is told once the store kept it
        bool log = false;     // and the log gets a row: the unit has the value from this call on
        bool holds = false;   // the unit holds the value from this call on
        bool used = false;    // the unit's hold ended: its value is used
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
    Outcome takeOnce(SourceStore &store, int ch, bool update, bool atEnd, const QString &name, QString &description,
                     QString &value, QString &msg, Taken &taken);
    // A value that a unit holds goes back: the current value moves back onto it when it was
    // the last one handed out (and onto the free values below it), else it is kept free.
    Outcome giveBack(SourceStore &store, const QString &name, const SourceMark &held);
    // A unit's held value ends as used.
    Outcome consume(SourceStore &store, const QString &name, const SourceMark &held);
    // Every value that units of this station hold (of one unit, with an id above 0).
    QList<HeldValue> heldValues(qint64 id);
    QList<HeldValue> heldValues(const QStringList &holders, qint64 id);
    // Runs the step on each value, every one in a turn of its own.
    void settle(const QList<HeldValue> &values,
                const std::function<Outcome(SourceStore &, const QString &, const SourceMark &)> &step);
    // Nothing when the store kept the write; otherwise how the step ends.
    static std::optional<Outcome> unlessStored(SourceStore::Write written, const QString &name, const QString &error,
                                               QString &msg);
    static Outcome storeFailed(const QString &name, const QString &error, QString &msg);
    // The channel's open unit; a null owner when it has none.
    UnitOwner ownerOf(int ch) const;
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
    // kept, whose giver is not known.
    void logGivenBack(const IncrementalSource &source, qint64 id, std::uint64_t value);
    // The ProgRepository row for a value handed to the channel's record, when the database
    // keeps such rows; false when it could not be written.
    bool logValue(int ch, const IncrementalSource &source, const QString &value);
    // A value taken by a consuming call: the engine hears of it, and the log gets its row
    // when the unit got the value with this call.
    Outcome handOut(int ch, const Taken &taken, const QString &value, QString &msg);

    TBrixScript &m_engine;
    ValueFormats m_formats;
    QString m_configurationFile;
    QString m_fixedStation;
    std::map<int, Holds> m_holds; // by channel
};
