#include "jobs/IncrementalSources.h"

#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "engine/RecordOps.h"
#include "jobs/IncrementalStores.h"
#include "platform/Clock.h"
#include "platform/Registry.h"
#include "platform/U64Utils.h"
#include "platform/UtilsVCL.h"
#include "records/DModule.h"
#include "records/RecordStore.h"

#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QSqlRecord>

#include <optional>
#include <utility>

namespace {

const QString kPromptName = QStringLiteral("INC_PROMPT");
const QString kPromptKey = QStringLiteral("PROMPT_FOR_REPOSITORY_");
const QString kRepositoryError = QStringLiteral("Error opening Repository Database.");
const QString kStoreLocked =
    QStringLiteral("The Incremental Repository is locked by another station; no value was taken.");
const QString kStoreLockedAtEnd =
    QStringLiteral("The Incremental Repository stayed locked by another station; %1, which this unit holds, could not "
                   "be kept as used.");
const QString kAllOnRecords = QStringLiteral("No value was taken: the next %1 values of %2 are all on records already");
const QString kNotTaken = QStringLiteral("No value was taken: ");
const QString kHoldLost =
    QStringLiteral("The value of %1 that this unit held was given back by another station that took this station for "
                   "stopped");
const QString kBatchNote = QStringLiteral("Batch is now complete\nLogin and increase the batch size to continue");
// ProgRepository rows exist from this database version on.
constexpr int LogVersion = 30;
// A station that keeps losing the race for a shared source gives up after this many reads.
// Stations draw seconds apart, so a loss is rare; the tries are for a burst in which another
// station draws without pause, where one try in three may lose.
constexpr int ClaimAttempts = 16;
constexpr int ClaimBackoffMs = 2;
// A take passes over at most this many values that are on records already: a source moved far
// back goes on at the next take.
constexpr int MaxPassedOver = 1000;
// Values a registry take asks the database about at once beyond the one it needs.
constexpr int ScreenAhead = 31;

QString limitText(const char *limit, const IncrementalSource &s, const QString &name, const QString &value)
{
    return QStringLiteral("'The '%1 Value' of ").arg(QLatin1String(limit)) + s.Description + QStringLiteral(" (")
           + name + QStringLiteral(") has been reached ") + QuotedStr(value)
           + QStringLiteral(". This batch is now complete!");
}

// Whether a comes before b on the way a source counts (up for a positive step, down for a
// negative one).
bool precedes(std::uint64_t a, std::uint64_t b, std::uint64_t increment)
{
    const qint64 distance = qint64(b - a);
    return distance != 0 && (distance > 0) == (qint64(increment) > 0);
}

// The first value from current on, in steps of the increment, that no mark holds.
std::uint64_t firstFree(std::uint64_t current, std::uint64_t increment, const SourceMarks &marks)
{
    QSet<std::uint64_t> taken;
    for (const SourceMark &m : marks)
        taken.insert(m.Value);
    std::uint64_t v = current;
    while (taken.contains(v))
        v += increment;
    return v;
}

// Whether a value as a record keeps it is the text a source gives.
bool sameText(const QString &a, const QString &b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

} // namespace

const QString IncrementalSources::kStoreWaiting =
    QStringLiteral("waiting for the Incremental Repository, locked by another station");

bool IncrementalSources::GetIncrementalData(int ch, bool update, bool atEnd, QString name, QString &description,
                                            QString &value, QString &msg)
{
    if (ch < 0 || ch >= TBrixScript::MaxChannels)
        return false;
    if (name == kPromptName) {
        name = ValueOfName(m_engine.GlobalProjectsList, kPromptKey + StripQuotes(description).trimmed());
        if (name.isEmpty()) {
            // Not a wait for the store: a wait an earlier call left must not keep the line.
            endStoreWait(ch);
            msg = QStringLiteral("ERROR - INC_PROMPT not set");
            return false;
        }
    }

    settlePending();
    Taken taken;
    m_screened.clear();
    m_lenientScreen.clear();
    Outcome outcome = Outcome::Lookup;
    while (outcome == Outcome::Lookup) {
        m_toScreen.clear();
        outcome = withStore([&](SourceStore &store) {
            return takeOnce(store, ch, update, atEnd, name, description, value, msg, taken);
        }, name, msg);
        if (outcome == Outcome::Lookup)
            screenValues(taken.source, unitOf(ch));
    }
    // What the step that was kept passed over.
    if (outcome == Outcome::Done)
        logPassedOver(name, taken.source);
    m_passedOver.clear();

    // A step that finds the registry store's lock held by another process waits for it at the
    // channel's next ticks, up to a bound: a station that stopped holding it (a frozen process,
    // a paused machine) costs the others the stop, not a failed unit each.
    const StoreWait call{unitOf(ch), name.toUpper(), update, atEnd, m_engine.clock().nowMs()};
    if (outcome == Outcome::Busy) {
        const QString lock = m_engine.IncrementalFromRegistry ? QStringLiteral("the registry store's lock")
                                                              : QStringLiteral("the Repository's lock in the database");
        auto wait = m_storeWaits.find(ch);
        if (wait == m_storeWaits.end() || !wait->second.sameCall(call)) {
            qCInfo(lcIdentity).noquote() << "channel" << ch << "waits for" << lock + QStringLiteral(", held by another station,")
                                         << "to take" << name;
            const bool shown = wait != m_storeWaits.end() && wait->second.shown;
            wait = m_storeWaits.insert_or_assign(ch, call).first;
            wait->second.shown = shown;
        }
        if (call.since - wait->second.since < StoreWaitMs) {
            msg = storeWaitText(ch, call);
            // A unit's step shows the waiting picture while it waits (not the display's look,
            // which has no unit of its own here).
            PellState *f = m_engine.ChannelFrames[size_t(ch)];
            if (call.id > 0 && f && (f->GetOverrideError() == oeNone || f->GetOverrideError() == oeDBWait)) {
                f->SetOverrideError(oeDBWait);
                wait->second.shown = true;
            }
            return false;
        }
        qCWarning(lcIdentity).noquote() << "channel" << ch << "gave up waiting for" << lock << "to take" << name;
        msg = atEnd ? kStoreLockedAtEnd.arg(heldText(ch, call.name)) : kStoreLocked;
        endStoreWait(ch);
        return false;
    }
    endStoreWait(ch);
    if (taken.refused)
        return false;
    if (outcome == Outcome::Done && (taken.holds || taken.used)) {
        Holds &holds = m_holds[ch];
        const qint64 id = unitOf(ch);
        if (holds.id != id)
            holds = Holds{id, {}};
        if (taken.holds)
            holds.sources.insert(name.toUpper(), m_engine.records().presence().lapses());
        else
            holds.sources.remove(name.toUpper());
    }
    if (outcome != Outcome::Done || !taken.handOut)
        return outcome == Outcome::Done;
    if (const qint64 id = unitOf(ch); id > 0) {
        Handed &handed = m_handed[ch];
        if (handed.id != id)
            handed = Handed{id, {}};
        handed.values.insert(name.toUpper(), value);
    }
    // After the store has kept the take: the engine hears of it and the log gets its row.
    const bool handed = handOut(ch, taken, value, msg) == Outcome::Done;
    // The repository display's look on this channel (from the engine's event) may have found
    // the lock held: that is no wait of this take.
    endStoreWait(ch);
    return handed;
}

void IncrementalSources::endStoreWait(int ch)
{
    const auto wait = m_storeWaits.find(ch);
    if (wait == m_storeWaits.end())
        return;
    const bool shown = wait->second.shown;
    m_storeWaits.erase(wait);
    PellState *f = m_engine.ChannelFrames[size_t(ch)];
    if (shown && f && f->GetOverrideError() == oeDBWait)
        f->SetOverrideError(oeNone);
}

QString IncrementalSources::heldText(int ch, const QString &source) const
{
    const auto handed = m_handed.find(ch);
    const qint64 unit = unitOf(ch);
    if (unit > 0 && handed != m_handed.end() && handed->second.id == unit && handed->second.values.contains(source))
        return source + QStringLiteral(" = ") + handed->second.values.value(source);
    return source;
}

QString IncrementalSources::storeWaitText(int ch, const StoreWait &call) const
{
    // What the step waits to do, and the values the unit has already.
    QString text = kStoreWaiting + QStringLiteral(": ");
    if (call.atEnd)
        text += QStringLiteral("to keep %1 as used").arg(heldText(ch, call.name));
    else
        text += (call.update ? QStringLiteral("to take ") : QStringLiteral("to read ")) + call.name;
    QStringList held;
    const auto handed = m_handed.find(ch);
    if (call.id > 0 && handed != m_handed.end() && handed->second.id == call.id)
        for (auto v = handed->second.values.cbegin(); v != handed->second.values.cend(); ++v)
            if (v.key() != call.name || !call.atEnd)
                held << v.key() + QStringLiteral(" = ") + v.value();
    held.sort();
    if (!held.isEmpty())
        text += QStringLiteral("; this unit holds ") + held.join(QStringLiteral(", "));
    else if (!call.atEnd && call.id > 0)
        text += QStringLiteral("; this unit holds no value yet");
    return text;
}

QString IncrementalSources::station() const
{
    if (!m_fixedStation.isEmpty())
        return m_fixedStation;
    return StationIdentity(m_engine.records().DataModule());
}

QStringList IncrementalSources::stations() const
{
    if (!m_fixedStation.isEmpty())
        return {m_fixedStation};
    Tdm *dm = m_engine.records().DataModule();
    return {StationIdentity(dm), EarlierStationIdentity(m_configurationFile, dm)};
}

qint64 IncrementalSources::unitOf(int ch) const
{
    const PellState *f = m_engine.ChannelFrames[size_t(ch)];
    return f && f->GetId() > 0 ? f->GetId() : 0;
}

UnitOwner IncrementalSources::ownerOf(int ch) const
{
    const qint64 unit = unitOf(ch);
    if (unit <= 0)
        return {};
    return {station(), unit, m_engine.records().presence().run()};
}

RunPresence::Place IncrementalSources::place() const
{
    return m_engine.IncrementalFromRegistry ? RunPresence::Place::Registry : RunPresence::Place::Database;
}

bool IncrementalSources::runIsGone(const UnitOwner &owner)
{
    RunPresence &presence = m_engine.records().presence();
    Tdm *dm = m_engine.records().DataModule();
    QString error;
    if (owner.Run == presence.run())
        return false;
    if (!presence.ensure(place(), dm, &error)) {
        qCWarning(lcIdentity).noquote() << "whether the run" << owner.Run << "is gone cannot be told:" << error;
        return false;
    }
    return presence.liveness(owner.Run, place(), dm) == RunPresence::Liveness::Gone;
}

bool IncrementalSources::isOpen(qint64 id) const
{
    for (const PellState *f : m_engine.ChannelFrames)
        if (f && f->GetId() == id)
            return true;
    return false;
}

IncrementalSources::Outcome IncrementalSources::heldValues(qint64 id, QList<HeldValue> &values)
{
    return heldValues(stations(), id, values);
}

IncrementalSources::Outcome IncrementalSources::heldValues(const QStringList &holders, qint64 id,
                                                           QList<HeldValue> &values)
{
    values.clear();
    QString msg;
    return withStore([&](SourceStore &store) {
        QString error;
        if (store.held(holders, id, values, error))
            return Outcome::Done;
        qCWarning(lcIdentity).noquote() << "reservations unreadable:" << error;
        return Outcome::Failed;
    }, QStringLiteral("reservations"), msg);
}

IncrementalSources::Outcome IncrementalSources::settle(
    const QList<HeldValue> &values, const std::function<Outcome(SourceStore &, const QString &, const SourceMark &)> &step,
    const GivesBack &givesBack)
{
    for (const HeldValue &v : values) {
        if (givesBack && m_engine.IncrementalFromRegistry) {
            // The store is read without its lock: the give-back under it finds the hold still
            // there, or leaves it (a row that says so of a value its unit no longer holds
            // tells no check anything wrong).
            RegIniFile registry(IncrementalRegistryKey);
            RegistrySourceStore store(registry);
            IncrementalSource source;
            QString error;
            registry.refresh();
            if (store.read(v.Source, source, error) == SourceStore::Read::Found && givesBack(source, v.Mark))
                logGivenBack(source, v.Mark.Owner.Id, v.Mark.Value);
        }
        QString msg;
        const Outcome outcome =
            withStore([&](SourceStore &store) { return step(store, v.Source, v.Mark); }, v.Source, msg);
        if (outcome == Outcome::Busy)
            return outcome;
        if (outcome != Outcome::Done)
            qCWarning(lcIdentity).noquote() << "value" << v.Mark.Value << "of" << v.Source << "held by record"
                                            << v.Mark.Owner.Id << "not settled";
    }
    return Outcome::Done;
}

void IncrementalSources::release(const std::function<Outcome()> &job)
{
    // Each release reads the holds anew and settles what it finds, so one that ran in part
    // before it met the lock may run again whole.
    if (job() == Outcome::Busy) {
        qCInfo(lcIdentity) << "values to give back wait for the store's lock, held by another station";
        m_pending << job;
    }
}

void IncrementalSources::settlePending()
{
    if (m_pending.isEmpty() || m_settling)
        return;
    m_settling = true;
    const auto done = qScopeGuard([this] { m_settling = false; });
    QList<std::function<Outcome()>> waiting;
    for (const std::function<Outcome()> &job : std::exchange(m_pending, {})) {
        // Once the lock is found held, the rest wait for the next look too.
        if (!waiting.isEmpty() || job() == Outcome::Busy)
            waiting << job;
    }
    m_pending = waiting + m_pending;
}

std::optional<IncrementalSources::Duplicate> IncrementalSources::usedByAnother(int ch, qint64 unit) const
{
    // Whatever check of the unit found it (a serial number's, a database value's, a label's).
    const std::optional<RecordOps::Duplicate> d = m_engine.records().lastDuplicate(ch);
    const auto handed = m_handed.find(ch);
    if (!d || d->unit != unit || handed == m_handed.end() || handed->second.id != unit)
        return std::nullopt;
    for (auto v = handed->second.values.cbegin(); v != handed->second.values.cend(); ++v) {
        if (!sameText(v.value(), d->value))
            continue;
        qCWarning(lcIdentity).noquote() << "value" << v.value() << "of" << v.key() << "is on record" << d->holder
                                        << "already: record" << unit << "failed its duplicate check with it; the"
                                        << "value is used, not given back";
        return Duplicate{d->value, d->holder};
    }
    return std::nullopt;
}

void IncrementalSources::releaseReservations(int ch)
{
    m_holds.erase(ch);
    const UnitOwner owner = ownerOf(ch);
    if (owner.isNull())
        return;
    const std::optional<Duplicate> duplicate = usedByAnother(ch, owner.Id);
    release([this, owner, duplicate] {
        QList<HeldValue> values;
        const Outcome read = heldValues(owner.Id, values);
        if (read != Outcome::Done)
            return read;
        // A value the unit's duplicate check found on another record is used, not free.
        const auto isDuplicate = [this, duplicate](const IncrementalSource &source, const SourceMark &held) {
            return duplicate && sameText(m_formats.Preview(source.Format, held.Value), duplicate->value);
        };
        return settle(
            values,
            [this, duplicate, isDuplicate](SourceStore &store, const QString &name, const SourceMark &held) {
                IncrementalSource source;
                QString error;
                if (duplicate && store.read(name, source, error) == SourceStore::Read::Found
                    && isDuplicate(source, held))
                    return retire(store, source, held, duplicate->holder);
                return giveBack(store, name, held);
            },
            [isDuplicate](const IncrementalSource &source, const SourceMark &held) { return !isDuplicate(source, held); });
    });
}

void IncrementalSources::releaseRecords(const QList<qint64> &ids)
{
    if (ids.isEmpty())
        return;
    const QSet<qint64> closed(ids.cbegin(), ids.cend());
    release([this, closed] {
        // In the database store a hold's record id names a record of this very database, the
        // one the sweep closed, whatever identity the station had when it took the value (an
        // earlier build, another path of its configuration, a hold from before holds named a
        // station). In the registry store the same id may be another database's record: only
        // this station's own identities count there.
        QList<HeldValue> values;
        const Outcome read = m_engine.IncrementalFromRegistry ? heldValues(0, values)
                                                              : heldValues(QStringList(), 0, values);
        if (read != Outcome::Done)
            return read;
        // A value goes back only when no unit can end with it any more: its run is gone, or it
        // is this run's and no channel has its record open. A live run's unit keeps its value,
        // also where a station sharing its channel name closed its record.
        const QString run = m_engine.records().presence().run();
        values.removeIf([&](const HeldValue &v) {
            const UnitOwner &o = v.Mark.Owner;
            return !closed.contains(o.Id) || isOpen(o.Id) || (o.Run != run && !runIsGone(o));
        });
        return settle(
            values,
            [this](SourceStore &store, const QString &name, const SourceMark &held) { return giveBack(store, name, held); },
            [](const IncrementalSource &, const SourceMark &) { return true; });
    });
}

void IncrementalSources::releaseStationHolds()
{
    release([this] {
        // Holds kept before they named their station: in the database store their ids are
        // records of this database, whichever station made them (the registry's may be any
        // station's, and stay).
        QStringList holders = stations();
        if (!m_engine.IncrementalFromRegistry)
            holders << kStationBeforeOwners;
        QList<HeldValue> values;
        const Outcome read = heldValues(holders, 0, values);
        Tdm *dm = m_engine.records().DataModule();
        if (read != Outcome::Done || values.isEmpty() || !dm)
            return read;
        RecordSql sql(*dm);
        QString error;
        const std::optional<TableInfo> table = sql.table(m_engine.MainTable, error);
        const ColumnInfo *id = table ? table->idColumn() : nullptr;
        const ColumnInfo *status = table ? table->column(QStringLiteral("Status")) : nullptr;
        if (!id || !status) {
            qCWarning(lcIdentity).noquote() << "reservations left as they are: no status of their records:" << error;
            return Outcome::Done;
        }
        QList<HeldValue> back, used;
        for (const HeldValue &v : std::as_const(values)) {
            // Another process of this station (the same machine and database) may be running
            // units: only the values of runs that are gone are settled.
            if (isOpen(v.Mark.Owner.Id) || !runIsGone(v.Mark.Owner))
                continue;
            QList<QSqlRecord> rows;
            if (!sql.select(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                                .arg(sql.quote(status->name), sql.quote(table->name), sql.quote(id->name)),
                            {v.Mark.Owner.Id}, rows, error)) {
                qCWarning(lcIdentity).noquote() << "reservation of record" << v.Mark.Owner.Id << "left as it is:" << error;
                continue;
            }
            const QString state = rows.isEmpty() ? QString() : rows.first().value(0).toString().trimmed();
            if (state.compare(QLatin1String("WAITING"), Qt::CaseInsensitive) == 0)
                continue;
            // A unit recorded as passed keeps its value (it may be on the unit and in its
            // record), also when the station stopped before its INCREMENTREPOSITORY line.
            (state.compare(QLatin1String("PASS"), Qt::CaseInsensitive) == 0 ? used : back) << v;
        }
        Outcome outcome = settle(used, [this](SourceStore &store, const QString &name, const SourceMark &held) {
            return consume(store, name, held);
        });
        if (outcome == Outcome::Done)
            outcome = settle(
                back,
                [this](SourceStore &store, const QString &name, const SourceMark &held) {
                    return giveBack(store, name, held);
                },
                [](const IncrementalSource &, const SourceMark &) { return true; });
        if (!used.isEmpty() || !back.isEmpty())
            qCInfo(lcIdentity) << "values held by units of the last run:" << back.size() << "given back," << used.size()
                               << "used";
        return outcome;
    });
}

IncrementalSources::Outcome IncrementalSources::withStore(const std::function<Outcome(SourceStore &)> &step,
                                                          const QString &name, QString &msg)
{
    auto run = [&](SourceStore &store) {
        QString error;
        if (!store.begin(error)) {
            // The registry store begins with its lock: one another station keeps is waited for
            // by the caller; one that cannot be taken at all is named as such.
            if (store.lockedElsewhere())
                return Outcome::Busy;
            qCWarning(lcIdentity).noquote() << "repository unreadable:" << error;
            msg = m_engine.IncrementalFromRegistry ? kNotTaken + error : kRepositoryError;
            return Outcome::Failed;
        }
        Outcome outcome = step(store);
        // A database take that met another station's take (its row or the file's write lock
        // held past the try) is waited for like the registry store's lock: nothing it did
        // is kept.
        if (store.lockedElsewhere())
            outcome = Outcome::Busy;
        if (!store.end(outcome == Outcome::Done, error) && outcome == Outcome::Done) {
            // Not kept: nothing was taken, and the call fails rather than hand out a value
            // another unit may get.
            qCWarning(lcIdentity).noquote() << name << "not stored:" << error;
            msg = kRepositoryError;
            return Outcome::Retry;
        }
        return outcome;
    };

    if (m_engine.IncrementalFromRegistry) {
        RegIniFile registry(IncrementalRegistryKey);
        RegistrySourceStore store(registry, RegistrySourceStore::Locking::Try);
        const Outcome outcome = run(store);
        // The database writes of the step, now that the lock is let go.
        for (const std::function<void()> &write : std::exchange(m_afterStore, {}))
            write();
        return outcome == Outcome::Retry ? Outcome::Failed : outcome;
    }

    Tdm *dm = m_engine.records().DataModule();
    if (!dm) {
        msg = kRepositoryError;
        return Outcome::Failed;
    }
    RecordSql sql(*dm);
    DatabaseSourceStore store(sql, DatabaseSourceStore::Locking::Try);
    for (int attempt = 1; attempt <= ClaimAttempts; ++attempt) {
        const Outcome outcome = run(store);
        if (outcome != Outcome::Retry)
            return outcome;
        // Another station took the value between our read and our claim; a short, uneven
        // pause keeps two stations from colliding again in step.
        m_engine.clock().sleepMs(QRandomGenerator::global()->bounded(0, ClaimBackoffMs * attempt + 1));
    }
    qCWarning(lcIdentity).noquote() << name << "kept changing under this station; no value taken";
    msg = kRepositoryError;
    return Outcome::Failed;
}

IncrementalSources::Outcome IncrementalSources::takeOnce(SourceStore &store, int ch, bool update, bool atEnd,
                                                         const QString &name, QString &description, QString &value,
                                                         QString &msg, Taken &taken)
{
    IncrementalSource &source = taken.source;
    taken.holds = taken.used = taken.refused = false;
    QString error;
    switch (store.read(name, source, error)) {
    case SourceStore::Read::Missing:
        msg = QStringLiteral("Incremental Repository %1 not found in %2 for %3 parameter.")
                  .arg(name, store.where(), description);
        return Outcome::Failed;
    case SourceStore::Read::Error:
        if (store.lockedElsewhere())
            return Outcome::Busy;
        qCWarning(lcIdentity).noquote() << "repository unreadable:" << error;
        msg = kRepositoryError;
        return Outcome::Failed;
    case SourceStore::Read::Found:
        break;
    }
    description = source.Description;
    value = m_formats.Preview(source.Format, source.CurrentValue);

    if (source.IsDateTime()) {
        // A date-time source only remembers the last text it gave, read-only calls included.
        if (store.write(source, value, false, error) == SourceStore::Write::Error) {
            qCWarning(lcIdentity).noquote() << name << "not stored:" << error;
            msg = kRepositoryError;
            return Outcome::Failed;
        }
        taken.handOut = update;
        taken.log = update && !atEnd;
        return Outcome::Done;
    }

    // A source that advances on success gives each open unit a value of its own, which the
    // unit holds until it passes or fails, so that units whose runs overlap (on any station
    // sharing the store) never share one. The current value is the first value never handed
    // out; values given back before it are free and go to the next units first.
    const UnitOwner owner = ownerOf(ch);
    const bool reserving = source.IncrementOnSuccess && source.Increment != 0 && (!update || !owner.isNull());
    SourceMarks marks;
    std::optional<SourceMark> held, given;
    if (reserving) {
        if (!store.marks(source, marks, error))
            return storeFailed(name, error, msg);
        for (const SourceMark &m : std::as_const(marks))
            if (!m.isFree() && m.Owner == owner && update)
                held = m;
        // The unit took a value that it holds no more, and the run's marks were lost since: its
        // database session was dropped, another station took the run for gone and gave the
        // value back, and another unit may have it now. The unit ends with neither that value
        // nor another.
        const auto holds = m_holds.find(ch);
        RunPresence &presence = m_engine.records().presence();
        if (update && !held && holds != m_holds.end() && holds->second.id == owner.Id
            && holds->second.sources.contains(name.toUpper())) {
            if (!presence.ensure(place(), m_engine.records().DataModule(), &error)) {
                qCWarning(lcIdentity).noquote() << name << "not taken:" << error;
                msg = kNotTaken + error;
                return Outcome::Failed;
            }
            if (holds->second.sources.value(name.toUpper()) < presence.lapses()) {
                qCWarning(lcIdentity).noquote() << "the value of" << name << "that record" << owner.Id
                                                << "held was given back by another station";
                msg = kHoldLost.arg(name);
                return Outcome::Failed;
            }
        }
        for (const SourceMark &m : std::as_const(marks)) {
            if (held || !m.isFree() || !outsideLimits(source, m.Value) || !update)
                continue;
            // The limits were changed outside the repository dialog since the value came back
            // (a site's tool, the registry edited by hand): no unit may get it now.
            qCInfo(lcIdentity).noquote() << "value" << m.Value << "of" << name << "given back earlier lies outside"
                                         << "the source's limits now; dropped";
            if (const std::optional<Outcome> o =
                    unlessStored(store.changeMark(source, m, std::nullopt, error), name, error, msg))
                return *o;
        }
    }
    // The first free value, else the first never handed out from `from` on.
    QSet<std::uint64_t> gone; // free values found used by this take
    IncrementalSource asStored = source;
    std::uint64_t from = source.CurrentValue;
    const auto choose = [&] {
        given.reset();
        if (held)
            return held->Value;
        for (const SourceMark &m : std::as_const(marks))
            if (m.isFree() && !gone.contains(m.Value) && !outsideLimits(source, m.Value)
                && (!given || precedes(m.Value, given->Value, source.Increment)))
                given = m;
        return given ? given->Value : reserving ? firstFree(from, source.Increment, marks) : from;
    };
    source.CurrentValue = choose();

    // A consuming call hands out no value that another record already holds (a source moved
    // back below values it gave, a value given back without its log row): it passes over it
    // for good, and the next value is tried.
    const std::uint64_t chosen = source.CurrentValue;
    const bool moves = reserving || (!atEnd && !source.IncrementOnSuccess);
    m_passedOver.clear();
    if (update && !held && moves && source.Increment != 0) {
        for (int passed = 0;;) {
            const std::uint64_t v = source.CurrentValue;
            if (!m_screened.contains(v)) {
                const bool lenient = given && !given->givenBack();
                if (!m_engine.IncrementalFromRegistry) {
                    m_screened.insert(v, recordHolding(source, v, owner.Id, !lenient));
                    continue;
                }
                // Asked with the registry's lock let go: this value, and once one was found on a
                // record, the free ones and the next few the current value may pass over too.
                m_toScreen = {v};
                if (lenient)
                    m_lenientScreen.insert(v);
                if (!m_passedOver.isEmpty()) {
                    for (const SourceMark &m : std::as_const(marks)) {
                        if (m.isFree() && !gone.contains(m.Value)) {
                            m_toScreen << m.Value;
                            if (!m.givenBack())
                                m_lenientScreen.insert(m.Value);
                        }
                    }
                    std::uint64_t next = from;
                    for (int i = 0; i < ScreenAhead; ++i, next += source.Increment) {
                        next = reserving ? firstFree(next, source.Increment, marks) : next;
                        m_toScreen << next;
                    }
                }
                return Outcome::Lookup;
            }
            const qint64 holder = m_screened.value(v);
            if (holder <= 0)
                break;
            m_passedOver.append({v, holder});
            if (given) {
                gone.insert(v);
                if (const Outcome o = retire(store, asStored, *given, holder); o != Outcome::Done) {
                    msg = kRepositoryError;
                    return o;
                }
            } else {
                from = v + source.Increment;
            }
            if (++passed >= MaxPassedOver) {
                // So far this time: the current value moves past them (kept), the unit gets
                // none, and the next take goes on from there.
                if (from != chosen) {
                    if (const std::optional<Outcome> o =
                            unlessStored(store.write(source, QString::number(from), true, error), name, error, msg))
                        return *o;
                }
                msg = kAllOnRecords.arg(MaxPassedOver).arg(name);
                taken.refused = true;
                return Outcome::Done;
            }
            source.CurrentValue = choose();
        }
    }
    if (reserving || source.CurrentValue != chosen)
        value = m_formats.Preview(source.Format, source.CurrentValue);

    const bool atMaximum = source.ReachedMaximum();
    if (!held && (atMaximum || source.BelowMinimum())) {
        msg = limitText(atMaximum ? "Maximum" : "Minimum", source, name, value);
        if (PellState *f = m_engine.ChannelFrames[size_t(ch)])
            f->OnErrorNote = kBatchNote;
        return Outcome::Failed;
    }

    msg = QStringLiteral("Got data from repository with a value of ") + value;
    if (!update)
        return Outcome::Done;
    taken.handOut = true;
    if (!reserving) {
        taken.log = !atEnd;
        if (atEnd != source.IncrementOnSuccess)
            return Outcome::Done;
        // The value was not taken unless the store kept its advance: handing it out could
        // give it to two units.
        if (const std::optional<Outcome> o =
                unlessStored(store.write(source, QString::number(source.Next()), true, error), name, error, msg))
            return *o;
        return Outcome::Done;
    }

    // The unit gets a value with this call unless it holds one already.
    taken.log = !held;
    if (held) {
        // INCREMENTREPOSITORY of a passing unit: its value is used.
        if (const std::optional<Outcome> o = unlessStored(atEnd ? store.changeMark(source, *held, std::nullopt, error)
                                                                : SourceStore::Write::Stored,
                                                          name, error, msg))
            return *o;
        taken.used = atEnd;
        return Outcome::Done;
    }
    // A free value is the unit's now (used at once at the end of a run), a new one moves the
    // current value on. A hold is this run's: the run's mark must be there first, or another
    // station would take the run for gone and hand the value out again.
    if (!m_engine.records().presence().ensure(place(), m_engine.records().DataModule(), &error)) {
        qCWarning(lcIdentity).noquote() << name << "not taken:" << error;
        msg = kNotTaken + error;
        return Outcome::Failed;
    }
    const SourceMark mine{source.CurrentValue, owner};
    if (given) {
        const std::optional<UnitOwner> to = atEnd ? std::nullopt : std::optional<UnitOwner>(owner);
        if (const std::optional<Outcome> o = unlessStored(store.changeMark(source, *given, to, error), name, error, msg))
            return *o;
        // An earlier build's free value: the records that got it and closed are logged as having
        // given it back (after the registry's lock; the unit holds the value meanwhile).
        if (!given->givenBack()) {
            if (m_engine.IncrementalFromRegistry)
                m_afterStore << [this, source, value = given->Value] { logGivenBack(source, 0, value); };
            else
                logGivenBack(source, 0, given->Value);
        }
        taken.holds = !atEnd;
        return Outcome::Done;
    }
    if (!atEnd) {
        if (const std::optional<Outcome> o = unlessStored(store.addMark(source, mine, error), name, error, msg))
            return *o;
    }
    if (const std::optional<Outcome> o =
            unlessStored(store.write(source, QString::number(source.Next()), true, error), name, error, msg))
        return *o;
    taken.holds = !atEnd;
    return Outcome::Done;
}

IncrementalSources::Outcome IncrementalSources::giveBack(SourceStore &store, const QString &name,
                                                         const SourceMark &held)
{
    IncrementalSource source;
    SourceMarks marks;
    QString error, msg;
    if (store.read(name, source, error) != SourceStore::Read::Found || !store.marks(source, marks, error))
        return Outcome::Failed;
    const auto markAt = [&marks](std::uint64_t value) -> const SourceMark * {
        for (const SourceMark &m : marks)
            if (m.Value == value)
                return &m;
        return nullptr;
    };
    const SourceMark *mark = markAt(held.Value);
    if (!mark || mark->Owner != held.Owner)
        return Outcome::Done; // not this unit's (any more)
    if (mark->BeforeEdit) {
        // The source started afresh since the unit took it: the value goes.
        const std::optional<Outcome> o = unlessStored(store.changeMark(source, *mark, std::nullopt, error), name, error, msg);
        return o ? *o : Outcome::Done;
    }

    // The value the current value stands for: a station killed between a take's hold and its
    // advance (the registry store writes them one after the other) left the current value
    // marked, and the take after it passes over that.
    const std::uint64_t next = firstFree(source.CurrentValue, source.Increment, marks);
    if (held.Value + source.Increment != next) {
        // A later value is out: this one waits, free, for the next unit.
        if (const std::optional<Outcome> o =
                unlessStored(store.changeMark(source, held, UnitOwner{kGivenBack, 0, {}}, error), name, error, msg))
            return *o;
        noteGivenBack(source, held.Owner.Id, held.Value);
        return Outcome::Done;
    }
    // The last value handed out: the current value moves back onto it, and onto the free
    // values just below it, so that no value stays out of reach. The current value is written
    // first: a station killed between the registry store's writes leaves a value both current
    // and marked (the next take passes over the mark, the next settling clears it), never
    // neither.
    std::uint64_t current = held.Value;
    QList<SourceMark> below;
    for (const SourceMark *m = markAt(current - source.Increment); m && m->isFree();
         m = markAt(current - source.Increment)) {
        below << *m;
        current -= source.Increment;
    }
    if (const std::optional<Outcome> o =
            unlessStored(store.write(source, QString::number(current), true, error), name, error, msg))
        return *o;
    if (const std::optional<Outcome> o = unlessStored(store.changeMark(source, held, std::nullopt, error), name, error, msg))
        return *o;
    for (const SourceMark &m : std::as_const(below))
        if (const std::optional<Outcome> o = unlessStored(store.changeMark(source, m, std::nullopt, error), name, error, msg))
            return *o;
    noteGivenBack(source, held.Owner.Id, held.Value);
    return Outcome::Done;
}

IncrementalSources::Outcome IncrementalSources::consume(SourceStore &store, const QString &name,
                                                        const SourceMark &held)
{
    IncrementalSource source;
    SourceMarks marks;
    QString error, msg;
    if (store.read(name, source, error) != SourceStore::Read::Found || !store.marks(source, marks, error))
        return Outcome::Failed;
    const SourceStore::Write written = store.changeMark(source, held, std::nullopt, error);
    if (written == SourceStore::Write::Lost)
        return Outcome::Done; // not this unit's (any more)
    if (const std::optional<Outcome> o = unlessStored(written, name, error, msg))
        return *o;
    // A used value is never within the current value's reach again (see giveBack).
    const std::uint64_t next = firstFree(source.CurrentValue, source.Increment, marks);
    if (next == source.CurrentValue)
        return Outcome::Done;
    const std::optional<Outcome> o = unlessStored(store.write(source, QString::number(next), true, error), name, error, msg);
    return o ? *o : Outcome::Done;
}

IncrementalSources::Outcome IncrementalSources::retire(SourceStore &store, const IncrementalSource &source,
                                                       const SourceMark &mark, qint64 holder)
{
    // Behind the current value a used value needs no mark; ahead of it (the current value set
    // back below it) the mark stays, as used, until the current value has passed it.
    const std::optional<UnitOwner> to = precedes(mark.Value, source.CurrentValue, source.Increment)
                                            ? std::nullopt
                                            : std::optional<UnitOwner>(UnitOwner{kUsedBeforeOwners, qMax<qint64>(1, holder), {}});
    QString error, msg;
    const SourceStore::Write written = store.changeMark(source, mark, to, error);
    if (written == SourceStore::Write::Lost)
        return Outcome::Done; // another end came first
    const std::optional<Outcome> o = unlessStored(written, source.Name, error, msg);
    return o ? *o : Outcome::Done;
}

QString IncrementalSources::logRowHolds(RecordSql &sql, const TableInfo &log, const QString &alias,
                                       const IncrementalSource &source, std::uint64_t value, QVariantList &values) const
{
    const ColumnInfo *logNumber = log.column(QStringLiteral("CurrentValue"));
    const ColumnInfo *logFormat = log.column(QStringLiteral("Format"));
    const ColumnInfo *logText = log.column(QStringLiteral("GeneratedValue"));
    if (!logNumber)
        return QString();
    // The row keeps the low 32 bits of the number the source stood at, which tell apart every
    // value a format gives one text for (a constant text, a week's lot code). Values 2^32
    // apart (a MAC address block moved by its second byte) share them: where the row was
    // written with the format the source has now and that format gives the same text at any
    // time, its text decides; otherwise (a format changed since, date macros, random digits)
    // the number alone does, and at worst a free value is passed over.
    QString condition = alias + sql.quote(logNumber->name) + QStringLiteral(" = ?");
    values << qint32(quint32(value));
    const QString text = m_formats.Preview(source.Format, value);
    const bool timeless = m_formats.expandMacros(source.Format, QDateTime(QDate(2000, 1, 1), QTime(0, 0))) == source.Format;
    if (logFormat && logText && timeless) {
        condition += QStringLiteral(" AND (%1 IS NULL OR %1 <> ? OR %2 = ?)")
                         .arg(alias + sql.quote(logFormat->name), alias + sql.quote(logText->name));
        values << RecordText::cutToColumn(source.Format, *logFormat) << RecordText::cutToColumn(text, *logText);
    }
    return condition;
}

qint64 IncrementalSources::recordHolding(const IncrementalSource &source, std::uint64_t value, qint64 me,
                                         bool closedCount)
{
    Tdm *dm = m_engine.records().DataModule();
    if (!dm || !dm->Connected() || dm->GetDatabaseVersion() < LogVersion)
        return 0;
    RecordSql sql(*dm);
    QString error;
    const std::optional<TableInfo> log = sql.table(QStringLiteral("ProgRepository"), error);
    const std::optional<TableInfo> main = log ? sql.table(m_engine.MainTable, error) : std::nullopt;
    const ColumnInfo *logId = log ? log->column(QStringLiteral("ID")) : nullptr;
    const ColumnInfo *logSource = log ? log->column(QStringLiteral("IncNumber")) : nullptr;
    const ColumnInfo *logNumber = log ? log->column(QStringLiteral("CurrentValue")) : nullptr;
    const ColumnInfo *mainId = main ? main->idColumn() : nullptr;
    const ColumnInfo *status = main ? main->column(QStringLiteral("Status")) : nullptr;
    if (!logId || !logSource || !logNumber || !mainId || !status)
        return 0;
    // A record holds the value when the source handed it that value: its log row of the
    // source and the value's number (ProgRepository_Number), not of the value's text, which
    // a format may give to many values. It counts as the duplicate check counts a record
    // (RecordOps::CheckIsUnique): a passed or open one always, a closed one unless its log
    // shows the value's give-back. Each row's record is found by its id in a subquery a
    // planner cannot turn into a join (which would read a small production table whole).
    const QString g = QStringLiteral("g."), b = QStringLiteral("b.");
    QVariantList values{source.IncNumber};
    const QString holds = logRowHolds(sql, *log, g, source, value, values);
    QString counts = QStringLiteral("COALESCE(UPPER(TRIM(p.%1)), '') IN ('', 'PASS', 'WAITING')").arg(sql.quote(status->name));
    if (closedCount)
        counts += QStringLiteral(" OR NOT EXISTS (SELECT 1 FROM %1 b WHERE %2 = -%3 AND %4 = %5 AND %6 = %7)")
                      .arg(sql.quote(log->name), b + sql.quote(logId->name), g + sql.quote(logId->name),
                           b + sql.quote(logSource->name), g + sql.quote(logSource->name),
                           b + sql.quote(logNumber->name), g + sql.quote(logNumber->name));
    const QString statement =
        QStringLiteral("SELECT %1 FROM %2 g WHERE %3 = ? AND %4 AND %1 > 0 AND %1 <> ? AND (SELECT p.%5 FROM %6 p "
                       "WHERE p.%5 = %1 AND (%7)) IS NOT NULL LIMIT 1")
            .arg(g + sql.quote(logId->name), sql.quote(log->name), g + sql.quote(logSource->name), holds,
                 sql.quote(mainId->name), sql.quote(main->name), counts);
    values << me;
    QList<QSqlRecord> rows;
    if (!sql.select(statement, values, rows, error)) {
        qCWarning(lcIdentity).noquote() << "whether value" << value << "of" << source.Name
                                        << "is on a record cannot be told:" << error;
        return 0;
    }
    return rows.isEmpty() ? 0 : rows.first().value(0).toLongLong();
}

void IncrementalSources::logPassedOver(const QString &name, const IncrementalSource &source) const
{
    // A run: values one step of the source apart, as the take met them.
    for (qsizetype first = 0; first < m_passedOver.size();) {
        qsizetype last = first;
        while (last + 1 < m_passedOver.size()
               && m_passedOver[last + 1].first == m_passedOver[last].first + source.Increment)
            ++last;
        const auto &[from, holder] = m_passedOver[first];
        const QString text = m_formats.Preview(source.Format, from);
        if (last == first) {
            qCWarning(lcIdentity).noquote() << "value" << text << "of" << name << "is on record" << holder
                                            << "already: passed over";
        } else {
            const std::uint64_t to = m_passedOver[last].first;
            qCWarning(lcIdentity).noquote()
                << QStringLiteral("%1 values of %2, %3 (%4) to %5 (%6), are on records already, the first on record "
                                  "%7: passed over")
                       .arg(last - first + 1)
                       .arg(name, text, QString::number(from), m_formats.Preview(source.Format, to), QString::number(to))
                       .arg(holder);
        }
        first = last + 1;
    }
}

void IncrementalSources::screenValues(const IncrementalSource &source, qint64 me)
{
    for (const std::uint64_t v : std::as_const(m_toScreen))
        if (!m_screened.contains(v))
            m_screened.insert(v, recordHolding(source, v, me, !m_lenientScreen.contains(v)));
    m_toScreen.clear();
}

void IncrementalSources::noteGivenBack(const IncrementalSource &source, qint64 id, std::uint64_t value)
{
    if (!m_engine.IncrementalFromRegistry)
        logGivenBack(source, id, value);
}

std::optional<IncrementalSources::Outcome> IncrementalSources::unlessStored(SourceStore::Write written,
                                                                         const QString &name, const QString &error,
                                                                         QString &msg)
{
    if (written == SourceStore::Write::Stored)
        return std::nullopt;
    if (written == SourceStore::Write::Lost)
        return Outcome::Retry; // another station was first: read again
    return storeFailed(name, error, msg);
}

IncrementalSources::Outcome IncrementalSources::storeFailed(const QString &name, const QString &error, QString &msg)
{
    qCWarning(lcIdentity).noquote() << name << "not advanced:" << error;
    msg = kRepositoryError;
    return Outcome::Failed;
}

IncrementalSources::Outcome IncrementalSources::handOut(int ch, const Taken &taken, const QString &value,
                                                        QString &msg)
{
    if (m_engine.OnIncRespUpdate)
        m_engine.OnIncRespUpdate(ch);
    if (!taken.log || logValue(ch, taken.source, value))
        return Outcome::Done;
    msg = kRepositoryError;
    return Outcome::Failed;
}

bool IncrementalSources::logValue(int ch, const IncrementalSource &source, const QString &value)
{
    const PellState *f = m_engine.ChannelFrames[size_t(ch)];
    Tdm *dm = m_engine.records().DataModule();
    if (!f || f->GetId() <= 0 || !dm || dm->GetDatabaseVersion() < LogVersion)
        return true;
    RecordSql sql(*dm);
    QString error;
    const std::optional<TableInfo> table = sql.table(QStringLiteral("ProgRepository"), error);
    if (table) {
        // The log keeps the low 32 bits, as the signed integer its column holds.
        const qint32 low = source.IsDateTime() ? 0 : qint32(quint32(source.CurrentValue));
        Assignments set;
        auto text = [&](const char *column, const QString &s) {
            if (const ColumnInfo *c = table->column(QLatin1String(column)))
                set.append({c->name, RecordText::cutToColumn(s, *c)});
        };
        assignIfPresent(set, *table, "ID", f->GetId());
        assignIfPresent(set, *table, "IncNumber", source.IncNumber);
        text("Description", source.Description);
        assignIfPresent(set, *table, "CurrentValue", low);
        text("Format", source.Format);
        text("GeneratedValue", value);
        assignIfPresent(set, *table, "Update_date", QDateTime::currentDateTime());
        if (sql.insertRow(*table, set, error))
            return true;
    }
    qCWarning(lcIdentity).noquote() << "value of" << source.Name << "not logged:" << error;
    return false;
}

bool IncrementalSources::outsideLimits(IncrementalSource source, std::uint64_t value)
{
    source.CurrentValue = value;
    return source.ReachedMaximum() || source.BelowMinimum();
}

void IncrementalSources::logGivenBack(const IncrementalSource &source, qint64 id, std::uint64_t value)
{
    // The giving record's own log row, its id negated: a row that names no record, so that
    // what lists a record's values lists only what it was handed. With no id (a free value an
    // earlier build kept, with no word of its giver), every record that got the value and
    // closed without passing, whose give-back is not logged yet: one of them gave it back,
    // and the others could have kept it only if the value had been handed out twice.
    Tdm *dm = m_engine.records().DataModule();
    if (!dm || dm->GetDatabaseVersion() < LogVersion)
        return;
    RecordSql sql(*dm);
    QString error;
    const std::optional<TableInfo> log = sql.table(QStringLiteral("ProgRepository"), error);
    const std::optional<TableInfo> main = sql.table(m_engine.MainTable, error);
    const ColumnInfo *logId = log ? log->column(QStringLiteral("ID")) : nullptr;
    const ColumnInfo *logSource = log ? log->column(QStringLiteral("IncNumber")) : nullptr;
    const ColumnInfo *logNumber = log ? log->column(QStringLiteral("CurrentValue")) : nullptr;
    const ColumnInfo *mainId = main ? main->idColumn() : nullptr;
    const ColumnInfo *status = main ? main->column(QStringLiteral("Status")) : nullptr;
    if (!logId || !logSource || !logNumber || !mainId || !status) {
        qCWarning(lcIdentity).noquote() << "value" << value << "of" << source.Name << "given back, not logged:" << error;
        return;
    }
    QStringList columns, copied;
    for (const ColumnInfo &c : log->columns) {
        columns << sql.quote(c.name);
        if (&c == logId)
            copied << QStringLiteral("-g.") + sql.quote(c.name);
        else if (c.name.compare(QLatin1String("Update_date"), Qt::CaseInsensitive) == 0)
            copied << QStringLiteral("?");
        else
            copied << QStringLiteral("g.") + sql.quote(c.name);
    }
    const QString table = sql.quote(log->name);
    const QString gid = QStringLiteral("g.") + sql.quote(logId->name);
    const QString gsource = QStringLiteral("g.") + sql.quote(logSource->name);
    QVariantList values;
    if (copied.contains(QStringLiteral("?")))
        values << QDateTime::currentDateTime();
    // The row of the value: by the number the log keeps of it (its text may be the text of
    // every value of the source, and the format may have changed since).
    values << source.IncNumber;
    QString statement = QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %1 g WHERE %4 = ? AND %5 AND ")
                            .arg(table, columns.join(QStringLiteral(", ")), copied.join(QStringLiteral(", ")), gsource,
                                 logRowHolds(sql, *log, QStringLiteral("g."), source, value, values));
    if (id > 0) {
        statement += gid + QStringLiteral(" = ?");
        values << id;
    } else {
        statement += QStringLiteral("%1 > 0 AND EXISTS (SELECT 1 FROM %2 p WHERE p.%3 = %1 AND "
                                    "COALESCE(UPPER(TRIM(p.%4)), '') NOT IN ('', 'PASS', 'WAITING')) AND NOT EXISTS "
                                    "(SELECT 1 FROM %5 b WHERE b.%6 = -%1 AND b.%7 = %8 AND b.%9 = %10)")
                         .arg(gid, sql.quote(main->name), sql.quote(mainId->name), sql.quote(status->name), table,
                              sql.quote(logId->name), sql.quote(logSource->name), gsource, sql.quote(logNumber->name),
                              QStringLiteral("g.") + sql.quote(logNumber->name));
    }
    if (!sql.exec(statement, values, error))
        qCWarning(lcIdentity).noquote() << "value" << value << "of" << source.Name << "given back, not logged:" << error;
}
