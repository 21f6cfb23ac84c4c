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
#include "records/LockHolders.h"
#include "records/RecordStore.h"

#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QSqlRecord>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

const QString kPromptName = QStringLiteral("INC_PROMPT");
const QString kPromptKey = QStringLiteral("PROMPT_FOR_REPOSITORY_");
const QString kRepositoryError = QStringLiteral("Error opening Repository Database.");
// %1: who holds the lock (IncrementalSources::lockHolder).
const QString kStoreLocked = QStringLiteral("The Incremental Repository is locked by %1; no value was taken.");
const QString kStoreLockedAtEnd =
    QStringLiteral("The Incremental Repository stayed locked by %1; %2, which this unit holds, could not be kept as used.");
// Who holds the registry store's lock where the system names no process: another station's
// take (its lock names none, nor does the build before's flock).
const QString kAnotherStation = QStringLiteral("another station");
// Who holds a database lock where the database names no session any more.
const QString kAnotherStationOrSession = QStringLiteral("another station or session");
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
            endStoreWait(ch, WaitEnd::Failed);
            msg = QStringLiteral("ERROR - INC_PROMPT not set");
            return false;
        }
    }

    settlePending();
    m_storeLockHolder.reset();
    // A registry take that the store kept and whose log rows waited for a lock: the step's
    // next run writes them and hands the value out. Another step of the unit, or another
    // unit, means the step was given up (the value stays as the store keeps it: taken, or
    // held until the unit's end).
    if (const auto u = m_unlogged.find(ch); u != m_unlogged.end()) {
        if (u->second.call.sameCall(StoreWait{unitOf(ch), name.toUpper(), update, atEnd}))
            return writeUnlogged(ch, description, value, msg);
        if (update || u->second.call.id != unitOf(ch)) {
            qCWarning(lcIdentity).noquote() << "value" << u->second.value << "of" << u->second.call.name
                                            << "taken for record" << u->second.call.id << "is not logged: the step that"
                                            << "took it was given up";
            m_unlogged.erase(u);
        }
    }
    Taken taken;
    m_screened.clear();
    m_lenientScreen.clear();
    m_texts.clear();
    Outcome outcome = Outcome::Lookup;
    while (outcome == Outcome::Lookup) {
        m_toScreen.clear();
        m_afterStore.clear();
        outcome = withStore([&](SourceStore &store) {
            return takeOnce(store, ch, update, atEnd, name, description, value, msg, taken);
        }, name, msg);
        if (outcome == Outcome::Lookup) {
            if (const Outcome screened = screenValues(taken.source, unitOf(ch), msg); screened != Outcome::Done)
                outcome = screened;
        }
    }
    // What the step that was kept passed over.
    if (outcome == Outcome::Done)
        logPassedOver(name, taken.source);
    m_passedOver.clear();

    // A step that finds the store's lock held by another process waits for it at the
    // channel's next ticks, up to a bound: a station that stopped holding it (a frozen process,
    // a paused machine) costs the others the stop, not a failed unit each.
    if (outcome == Outcome::Busy)
        return waitForStore(ch, name, update, atEnd, msg);
    endStoreWait(ch, outcome == Outcome::Done ? WaitEnd::Done : WaitEnd::Failed);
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
    // After the store has kept the take: the engine hears of it.
    if (m_engine.OnIncRespUpdate)
        m_engine.OnIncRespUpdate(ch);
    // The repository display's look on this channel (from the engine's event) may have found
    // the lock held: that is no wait of this take.
    endStoreWait(ch, WaitEnd::DisplayLook);
    if (taken.unlogged) {
        msg = repositoryError();
        return false;
    }
    // A registry take's log rows, with the store's lock let go: a lock in their way keeps the
    // unit at its line as the take's own would, the value already the unit's.
    QList<std::function<Outcome(RecordSql &)>> writes = std::exchange(m_afterStore, {});
    if (taken.log && !taken.logged && unitOf(ch) > 0) {
        const IncrementalSource source = taken.source;
        writes << [this, ch, source, value](RecordSql &sql) { return logValue(sql, ch, source, value); };
    }
    if (writes.isEmpty())
        return true;
    m_unlogged.insert_or_assign(ch, Unlogged{StoreWait{unitOf(ch), name.toUpper(), update, atEnd,
                                                       m_engine.clock().nowMs()},
                                             writes, description, value, msg});
    return writeUnlogged(ch, description, value, msg);
}

bool IncrementalSources::writeUnlogged(int ch, QString &description, QString &value, QString &msg)
{
    const auto u = m_unlogged.find(ch);
    const Outcome outcome = writeAfterStore(u->second.writes);
    if (outcome == Outcome::Busy) {
        const StoreWait call = u->second.call;
        const bool waits = waitForStore(ch, call.name, call.update, call.atEnd, msg);
        if (!m_storeWaits.count(ch))
            m_unlogged.erase(ch); // given up
        return waits;
    }
    endStoreWait(ch, outcome == Outcome::Done ? WaitEnd::Done : WaitEnd::Failed);
    const Unlogged done = u->second;
    m_unlogged.erase(u);
    if (outcome != Outcome::Done) {
        msg = repositoryError();
        return false;
    }
    description = done.description;
    value = done.value;
    msg = done.msg;
    return true;
}

IncrementalSources::Outcome IncrementalSources::writeAfterStore(const QList<std::function<Outcome(RecordSql &)>> &writes)
{
    Tdm *dm = m_engine.records().DataModule();
    if (!dm || dm->GetDatabaseVersion() < LogVersion)
        return Outcome::Done; // no log
    RecordSql sql(*dm);
    DatabaseTurn turn(sql, DatabaseTurn::Kind::Write, true);
    QString error;
    if (!turn.begin(error)) {
        if (turn.lockedElsewhere())
            return Outcome::Busy;
        qCWarning(lcIdentity).noquote() << "the log of the values handed out cannot be written:" << error;
        return Outcome::Failed;
    }
    for (const std::function<Outcome(RecordSql &)> &write : writes) {
        const Outcome o = write(sql);
        if (o != Outcome::Done) {
            turn.end(false, error);
            return turn.lockedElsewhere() ? Outcome::Busy : o;
        }
    }
    if (turn.end(true, error))
        return Outcome::Done;
    qCWarning(lcIdentity).noquote() << "the log of the values handed out was not kept:" << error;
    return turn.lockedElsewhere() ? Outcome::Busy : Outcome::Failed;
}

bool IncrementalSources::waitForStore(int ch, const QString &name, bool update, bool atEnd, QString &msg)
{
    const StoreWait call{unitOf(ch), name.toUpper(), update, atEnd, m_engine.clock().nowMs()};
    // Each try of the wait is a call at the channel's tick: the wait is logged as it begins and
    // as it ends (endStoreWait), never at a try.
    auto wait = m_storeWaits.find(ch);
    if (wait == m_storeWaits.end() || !wait->second.sameCall(call)) {
        bool shown = false;
        if (wait != m_storeWaits.end()) {
            logWaitEnd(ch, wait->second, WaitEnd::OtherStep);
            shown = wait->second.shown;
        }
        qCInfo(lcIdentity).noquote() << "channel" << ch << "waits for"
                                     << waitedFor() + QStringLiteral(", held by another station or session,") << "to take"
                                     << name;
        wait = m_storeWaits.insert_or_assign(ch, call).first;
        wait->second.shown = shown;
    } else {
        ++wait->second.tries;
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
    const QString holder = lockHolder(name);
    msg = atEnd ? kStoreLockedAtEnd.arg(holder, heldText(ch, call.name)) : kStoreLocked.arg(holder);
    endStoreWait(ch, WaitEnd::GivenUp, holder);
    return false;
}

QString IncrementalSources::waitedFor() const
{
    return m_engine.IncrementalFromRegistry ? QStringLiteral("the registry store's lock or a lock in the database")
                                            : QStringLiteral("a lock in the database");
}

QString IncrementalSources::lockHolder(const QString &name)
{
    if (m_storeLockHolder)
        return m_storeLockHolder->isEmpty() ? kAnotherStation : *m_storeLockHolder;
    Tdm *dm = m_engine.records().DataModule();
    if (!dm)
        return kAnotherStationOrSession;
    QList<LockHolders::TableUse> uses{{QStringLiteral("ProgRepository"), true, {}, {}},
                                      {m_engine.MainTable, false, {}, {}}};
    if (!m_engine.IncrementalFromRegistry)
        uses += DatabaseSourceStore::tableUses(name);
    const QString holder = LockHolders::describe(*dm, uses);
    return holder.isEmpty() ? kAnotherStationOrSession : holder;
}

void IncrementalSources::logWaitEnd(int ch, const StoreWait &wait, WaitEnd how, const QString &holder) const
{
    static const struct
    {
        WaitEnd how;
        const char *text;
        bool byATry; // a try of the step ended the wait: one more than those that found the lock held
    } ends[] = {
        {WaitEnd::Done, "done", true},
        {WaitEnd::Failed, "the step failed otherwise", true},
        {WaitEnd::GivenUp, "given up, held by ", false},
        {WaitEnd::UnitEnded, "the unit ended", false},
        {WaitEnd::OtherStep, "the line went on to another step", false},
        {WaitEnd::DisplayLook, "the repository display looks again later", false},
    };
    const auto end = std::find_if(std::begin(ends), std::end(ends), [how](const auto &e) { return e.how == how; });
    const qint64 waitedMs = m_engine.clock().nowMs() - wait.since;
    const QString text = QStringLiteral("channel %1's wait for %2 to take %3 ended after %4 s and %5 tries: %6")
                             .arg(ch)
                             .arg(waitedFor(), wait.name, QString::number(double(waitedMs) / 1000.0, 'f', 1))
                             .arg(wait.tries + (end->byATry ? 1 : 0))
                             .arg(QLatin1String(end->text) + holder);
    if (how == WaitEnd::GivenUp)
        qCWarning(lcIdentity).noquote() << text;
    else
        qCInfo(lcIdentity).noquote() << text;
}

QString IncrementalSources::repositoryError() const
{
    const Tdm *dm = m_engine.records().DataModule();
    const QString ended = dm ? dm->SessionEnded() : QString();
    return ended.isEmpty() ? kRepositoryError : kRepositoryError + QLatin1Char('\n') + ended;
}

void IncrementalSources::endStoreWait(int ch, WaitEnd how, const QString &holder)
{
    const auto wait = m_storeWaits.find(ch);
    if (wait == m_storeWaits.end())
        return;
    logWaitEnd(ch, wait->second, how, holder);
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
            Tdm *dm = m_engine.records().DataModule();
            if (dm && store.read(v.Source, source, error) == SourceStore::Read::Found && givesBack(source, v.Mark)) {
                RecordSql sql(*dm);
                logGivenBack(sql, source, v.Mark.Owner.Id, v.Mark.Value);
            }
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
    endStoreWait(ch, WaitEnd::UnitEnded);
    m_holds.erase(ch);
    m_unlogged.erase(ch); // the unit ends: what it took goes back or stays taken, unlogged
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
            msg = m_engine.IncrementalFromRegistry ? kNotTaken + error : repositoryError();
            return Outcome::Failed;
        }
        Outcome outcome = step(store);
        // A database take that met another session's lock anywhere (another station's take
        // on the source's row or the file's write lock, a table locked whole) past the try
        // is waited for like the registry store's lock: nothing it did is kept.
        if (store.lockedElsewhere())
            outcome = Outcome::Busy;
        if (!store.end(outcome == Outcome::Done, error) && outcome == Outcome::Done) {
            // Not kept: nothing was taken, and the call fails rather than hand out a value
            // another unit may get. A session the server ended takes no second try in a new
            // one: the unit hears of it.
            qCWarning(lcIdentity).noquote() << name << "not stored:" << error;
            msg = repositoryError();
            const Tdm *dm = m_engine.records().DataModule();
            return dm && !dm->SessionEnded().isEmpty() ? Outcome::Failed : Outcome::Retry;
        }
        return outcome;
    };

    if (m_engine.IncrementalFromRegistry) {
        RegIniFile registry(IncrementalRegistryKey);
        RegistrySourceStore store(registry, RegistrySourceStore::Locking::Try);
        const Outcome outcome = run(store);
        if (outcome == Outcome::Busy && store.lockedElsewhere())
            m_storeLockHolder = store.holder();
        return outcome == Outcome::Retry ? Outcome::Failed : outcome;
    }

    Tdm *dm = m_engine.records().DataModule();
    if (!dm) {
        msg = kRepositoryError;
        return Outcome::Failed;
    }
    RecordSql sql(*dm);
    DatabaseSourceStore store(sql, DatabaseSourceStore::Locking::Try);
    // Every statement of the step goes through the store's turn, which tells a lock met by any.
    m_stepSql = &sql;
    const auto stepDone = qScopeGuard([this] { m_stepSql = nullptr; });
    for (int attempt = 1; attempt <= ClaimAttempts; ++attempt) {
        const Outcome outcome = run(store);
        if (outcome != Outcome::Retry)
            return outcome;
        // Another station took the value between our read and our claim; a short, uneven
        // pause keeps two stations from colliding again in step.
        m_engine.clock().sleepMs(QRandomGenerator::global()->bounded(0, ClaimBackoffMs * attempt + 1));
    }
    qCWarning(lcIdentity).noquote() << name << "kept changing under this station; no value taken";
    msg = repositoryError();
    return Outcome::Failed;
}

IncrementalSources::Outcome IncrementalSources::takeOnce(SourceStore &store, int ch, bool update, bool atEnd,
                                                         const QString &name, QString &description, QString &value,
                                                         QString &msg, Taken &taken)
{
    taken.logged = taken.unlogged = false;
    const Outcome outcome = takeValue(store, ch, update, atEnd, name, description, value, msg, taken);
    // The database store's log row goes with its take: a lock in its way keeps the unit at its
    // line, the take not kept. A log without its table (a database of an older version's
    // layout) runs no statement: the take stays and the call fails, as it always did.
    if (outcome != Outcome::Done || !taken.log || taken.refused || !m_stepSql)
        return outcome;
    bool absent = false;
    const Outcome logged = logValue(*m_stepSql, ch, taken.source, value, &absent);
    if (logged != Outcome::Done) {
        msg = repositoryError();
        return logged;
    }
    taken.logged = true;
    taken.unlogged = absent;
    return Outcome::Done;
}

IncrementalSources::Outcome IncrementalSources::takeValue(SourceStore &store, int ch, bool update, bool atEnd,
                                                          const QString &name, QString &description, QString &value,
                                                          QString &msg, Taken &taken)
{
    IncrementalSource &source = taken.source;
    taken.holds = taken.used = taken.refused = taken.handOut = taken.log = false;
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
        msg = repositoryError();
        return Outcome::Failed;
    case SourceStore::Read::Found:
        break;
    }
    description = source.Description;

    if (source.IsDateTime()) {
        value = m_formats.Preview(source.Format, source.CurrentValue);
        // A date-time source only remembers the last text it gave, read-only calls included.
        if (store.write(source, value, false, error) == SourceStore::Write::Error) {
            qCWarning(lcIdentity).noquote() << name << "not stored:" << error;
            msg = repositoryError();
            return Outcome::Failed;
        }
        taken.handOut = update;
        taken.log = update && !atEnd;
        return Outcome::Done;
    }

    value = textOf(source, source.CurrentValue);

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
                if (m_stepSql) {
                    const Holding holding = recordHolding(*m_stepSql, source, v, owner.Id, !lenient);
                    if (holding.outcome != Outcome::Done) {
                        // Never read as free or as used: the step waits, or fails.
                        msg = repositoryError();
                        return holding.outcome;
                    }
                    m_screened.insert(v, holding.holder);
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
                    msg = repositoryError();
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
        value = textOf(source, source.CurrentValue);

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
            if (!m_stepSql)
                m_afterStore << [this, source, value = given->Value](RecordSql &sql) {
                    return logGivenBack(sql, source, 0, value);
                };
            else if (const Outcome o = logGivenBack(*m_stepSql, source, 0, given->Value); o != Outcome::Done) {
                msg = repositoryError();
                return o;
            }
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
        return noteGivenBack(source, held.Owner.Id, held.Value);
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
    return noteGivenBack(source, held.Owner.Id, held.Value);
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

bool IncrementalSources::numberless(const QString &format) const
{
    // The format read for the lowest and the highest number at one moment: a format that
    // shows the number in any way gives two texts.
    const QString expanded = m_formats.expandMacros(format, QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
    const std::optional<QString> low = formatIntegerValue(expanded, 0);
    const std::optional<QString> high = formatIntegerValue(expanded, ~std::uint64_t(0));
    return low && high && !low->isEmpty() && *low == *high;
}

QString IncrementalSources::textOf(const IncrementalSource &source, std::uint64_t value)
{
    if (source.Format != m_textsFormat) {
        m_texts.clear();
        m_textsFormat = source.Format;
    }
    auto text = m_texts.constFind(value);
    if (text == m_texts.constEnd())
        text = m_texts.insert(value, m_formats.Preview(source.Format, value));
    return *text;
}

QList<IncrementalSources::LogMatch> IncrementalSources::logRowsOf(RecordSql &sql, const TableInfo &log,
                                                                  const IncrementalSource &source, std::uint64_t value)
{
    const ColumnInfo *logSource = log.column(QStringLiteral("IncNumber"));
    const ColumnInfo *logNumber = log.column(QStringLiteral("CurrentValue"));
    const ColumnInfo *logText = log.column(QStringLiteral("GeneratedValue"));
    if (!logSource || (!logNumber && !logText))
        return {};
    // A record holds the value this take would hand out when its row has both that number
    // (the low 32 bits the log keeps, which alone tell apart values 2^32 apart no more) and
    // that text: a text on no row is free whatever its number (a counter set back for a new
    // week's code or a new prefix), a number on no row is free whatever its text. A row
    // without a number (a site's tool, an import) holds the value by its text. Where the
    // text tells nothing (a format without the number: a constant lot code, a week's lot
    // code) or cannot be read (an earlier build's row without one), the number decides.
    // Each way finds its rows through an index of its own: the text's ProgRepository_Value,
    // the number's ProgRepository_Number.
    const QString g = QStringLiteral("g.");
    const QString source_ = g + sql.quote(logSource->name) + QStringLiteral(" = ?");
    const QVariant low = qint32(quint32(value));
    const bool byText = logText && !numberless(source.Format);
    if (!byText && !logNumber)
        return {}; // nothing on the rows tells the values apart
    if (!byText) {
        return {LogMatch{source_ + QStringLiteral(" AND ") + g + sql.quote(logNumber->name) + QStringLiteral(" = ?"),
                         {source.IncNumber, low}, !numberless(source.Format)}};
    }
    const QVariant text = RecordText::cutToColumn(textOf(source, value), *logText);
    const QString t = g + sql.quote(logText->name);
    if (!logNumber)
        return {LogMatch{source_ + QStringLiteral(" AND ") + t + QStringLiteral(" = ?"), {source.IncNumber, text}}};
    const QString n = g + sql.quote(logNumber->name);
    return {LogMatch{QStringLiteral("%1 AND %2 = ? AND (%3 = ? OR %3 IS NULL)").arg(source_, t, n),
                     {source.IncNumber, text, low}},
            LogMatch{QStringLiteral("%1 AND %2 = ? AND %3 IS NULL").arg(source_, n, t), {source.IncNumber, low}, true}};
}

IncrementalSources::Holding IncrementalSources::recordHolding(RecordSql &sql, const IncrementalSource &source,
                                                              std::uint64_t value, qint64 me, bool closedCount)
{
    Tdm &dm = sql.dataModule();
    if (dm.GetDatabaseVersion() < LogVersion)
        return {};
    QString error;
    const auto cannotTell = [&] {
        // A lock in the way is waited for at the line, which the wait's own line names.
        if (sql.lockWaitRanOut())
            return Holding{Outcome::Busy, 0};
        qCWarning(lcIdentity).noquote() << "whether value" << textOf(source, value) << "(" + QString::number(value) + ")"
                                        << "of" << source.Name << "is on a record cannot be told:" << error;
        return Holding{Outcome::Failed, 0};
    };
    bool absent = false;
    const std::optional<TableInfo> log = sql.table(QStringLiteral("ProgRepository"), error, &absent);
    if (!log && absent)
        return {}; // no log, nothing to look up
    const std::optional<TableInfo> main = log ? sql.table(m_engine.MainTable, error) : std::nullopt;
    if (!main)
        return cannotTell();
    const ColumnInfo *logId = log->column(QStringLiteral("ID"));
    const ColumnInfo *logSource = log->column(QStringLiteral("IncNumber"));
    const ColumnInfo *logNumber = log->column(QStringLiteral("CurrentValue"));
    const ColumnInfo *logText = log->column(QStringLiteral("GeneratedValue"));
    const ColumnInfo *mainId = main->idColumn();
    const ColumnInfo *status = main->column(QStringLiteral("Status"));
    const QList<LogMatch> matches = logRowsOf(sql, *log, source, value);
    if (!logId || !mainId || !status || matches.isEmpty())
        return {};
    if (!logText && !numberless(source.Format) && !m_numberDecided.contains(source.Name)) {
        m_numberDecided.insert(source.Name);
        qCInfo(lcIdentity).noquote() << "the log of the values handed out keeps no text: whether a value of"
                                     << source.Name << "is used is told by its number alone";
    }
    // It counts as the duplicate check counts a record (RecordOps::CheckIsUnique): a passed or
    // open one always, a closed one unless its log shows the value's give-back (a copy of the
    // row under the record's id negated). Each row's record is found by its id in a subquery a
    // planner cannot turn into a join (which would read a small production table whole).
    const QString g = QStringLiteral("g."), b = QStringLiteral("b.");
    const auto col = [&sql](const QString &alias, const ColumnInfo *c) { return alias + sql.quote(c->name); };
    QString counts = QStringLiteral("COALESCE(UPPER(TRIM(p.%1)), '') IN ('', 'PASS', 'WAITING')").arg(sql.quote(status->name));
    if (closedCount) {
        // The give-back's row is a copy of the record's own, which this build wrote with the
        // number (through the number's index: a condition on the text as well would search by
        // the source alone).
        const ColumnInfo *same = logNumber ? logNumber : logText;
        counts += QStringLiteral(" OR NOT EXISTS (SELECT 1 FROM %1 b WHERE %2 = -%3 AND %4 = %5 AND %6 = %7)")
                      .arg(sql.quote(log->name), col(b, logId), col(g, logId), col(b, logSource), col(g, logSource),
                           col(b, same), col(g, same));
    }
    // One statement, each way a condition of its own (each searched through its index): the
    // planners read the ways' rows together and stop at the first record that holds the value,
    // at about the cost of one way.
    QStringList ways;
    QVariantList values;
    QString byNumberAlone = QStringLiteral("0");
    for (const LogMatch &match : matches) {
        ways << QLatin1Char('(') + match.condition + QLatin1Char(')');
        values << match.values;
        if (match.numberOnly)
            byNumberAlone = logText && matches.size() > 1
                                ? QStringLiteral("CASE WHEN %1 IS NULL THEN 1 ELSE 0 END").arg(col(g, logText))
                                : QStringLiteral("1");
    }
    values << me;
    const QString statement =
        QStringLiteral("SELECT %1, %2 FROM %3 g WHERE (%4) AND %1 > 0 AND %1 <> ? AND (SELECT p.%5 FROM %6 p WHERE "
                       "p.%5 = %1 AND (%7)) IS NOT NULL LIMIT 1")
            .arg(col(g, logId), byNumberAlone, sql.quote(log->name), ways.join(QStringLiteral(" OR ")),
                 sql.quote(mainId->name), sql.quote(main->name), counts);
    QList<QSqlRecord> rows;
    if (!sql.select(statement, values, rows, error))
        return cannotTell();
    if (rows.isEmpty())
        return {};
    const qint64 holder = rows.first().value(0).toLongLong();
    if (rows.first().value(1).toInt() == 1 && logText && !m_numberDecided.contains(source.Name)) {
        // Said once a run: which rule decided where the row's text could not be read.
        m_numberDecided.insert(source.Name);
        qCWarning(lcIdentity).noquote()
            << QStringLiteral("value %1 (%2) of %3 is on record %4 by its number: that record's row in the log of the "
                              "values handed out keeps no text (written by an earlier build or another program), so its "
                              "number alone tells; so it does for every such row of %3 in this run")
                   .arg(textOf(source, value), QString::number(value), source.Name)
                   .arg(holder);
    }
    return {Outcome::Done, holder};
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
        const QString text = m_texts.value(from, m_formats.Preview(source.Format, from));
        if (last == first) {
            qCWarning(lcIdentity).noquote() << "value" << text << "of" << name << "is on record" << holder
                                            << "already: passed over";
        } else {
            const std::uint64_t to = m_passedOver[last].first;
            qCWarning(lcIdentity).noquote()
                << QStringLiteral("%1 values of %2, %3 (%4) to %5 (%6), are on records already, the first on record "
                                  "%7: passed over")
                       .arg(last - first + 1)
                       .arg(name, text, QString::number(from), m_texts.value(to, m_formats.Preview(source.Format, to)),
                            QString::number(to))
                       .arg(holder);
        }
        first = last + 1;
    }
}

IncrementalSources::Outcome IncrementalSources::screenValues(const IncrementalSource &source, qint64 me, QString &msg)
{
    Tdm *dm = m_engine.records().DataModule();
    std::optional<RecordSql> sql;
    std::optional<DatabaseTurn> turn;
    for (const std::uint64_t v : std::as_const(m_toScreen)) {
        if (m_screened.contains(v))
            continue;
        if (!dm || dm->GetDatabaseVersion() < LogVersion) {
            m_screened.insert(v, 0); // no log: no record is known to hold it
            continue;
        }
        if (!turn) {
            // Bounded like the take itself: a lock on the log or the records waits at the line.
            sql.emplace(*dm);
            turn.emplace(*sql, DatabaseTurn::Kind::Read, true);
            QString error;
            if (!turn->begin(error)) {
                if (turn->lockedElsewhere())
                    return Outcome::Busy;
                qCWarning(lcIdentity).noquote() << "whether values of" << source.Name << "are on records cannot be told:"
                                                << error;
                msg = repositoryError();
                return Outcome::Failed;
            }
        }
        const Holding holding = recordHolding(*sql, source, v, me, !m_lenientScreen.contains(v));
        if (holding.outcome != Outcome::Done) {
            if (holding.outcome == Outcome::Failed)
                msg = repositoryError();
            return holding.outcome;
        }
        m_screened.insert(v, holding.holder);
    }
    m_toScreen.clear();
    return Outcome::Done;
}

IncrementalSources::Outcome IncrementalSources::noteGivenBack(const IncrementalSource &source, qint64 id,
                                                              std::uint64_t value)
{
    if (!m_stepSql)
        return Outcome::Done;
    return logGivenBack(*m_stepSql, source, id, value);
}

std::optional<IncrementalSources::Outcome> IncrementalSources::unlessStored(SourceStore::Write written,
                                                                         const QString &name, const QString &error,
                                                                         QString &msg) const
{
    if (written == SourceStore::Write::Stored)
        return std::nullopt;
    if (written == SourceStore::Write::Lost)
        return Outcome::Retry; // another station was first: read again
    return storeFailed(name, error, msg);
}

IncrementalSources::Outcome IncrementalSources::storeFailed(const QString &name, const QString &error,
                                                            QString &msg) const
{
    // Another session's lock past the try: the step waits at its line, whose wait is logged
    // once, not at each try.
    if (m_stepSql && m_stepSql->lockWaitRanOut())
        return Outcome::Busy;
    qCWarning(lcIdentity).noquote() << name << "not advanced:" << error;
    msg = repositoryError();
    return Outcome::Failed;
}

IncrementalSources::Outcome IncrementalSources::logValue(RecordSql &sql, int ch, const IncrementalSource &source,
                                                         const QString &value, bool *absent)
{
    const PellState *f = m_engine.ChannelFrames[size_t(ch)];
    Tdm &dm = sql.dataModule();
    if (!f || f->GetId() <= 0 || dm.GetDatabaseVersion() < LogVersion)
        return Outcome::Done;
    QString error;
    bool missing = false;
    const std::optional<TableInfo> table = sql.table(QStringLiteral("ProgRepository"), error, &missing);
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
            return Outcome::Done;
    }
    if (sql.lockWaitRanOut())
        return Outcome::Busy; // the take waits, and says so
    qCWarning(lcIdentity).noquote() << "value of" << source.Name << "not logged:" << error;
    if (missing && absent) {
        *absent = true;
        return Outcome::Done;
    }
    return Outcome::Failed;
}

bool IncrementalSources::outsideLimits(IncrementalSource source, std::uint64_t value)
{
    source.CurrentValue = value;
    return source.ReachedMaximum() || source.BelowMinimum();
}

IncrementalSources::Outcome IncrementalSources::logGivenBack(RecordSql &sql, const IncrementalSource &source, qint64 id,
                                                             std::uint64_t value)
{
    // The giving record's own log row, its id negated: a row that names no record, so that
    // what lists a record's values lists only what it was handed. With no id (a free value an
    // earlier build kept, with no word of its giver), every record that got the value and
    // closed without passing, whose give-back is not logged yet: one of them gave it back,
    // and the others could have kept it only if the value had been handed out twice.
    Tdm &dm = sql.dataModule();
    if (dm.GetDatabaseVersion() < LogVersion)
        return Outcome::Done;
    QString error;
    bool absent = false;
    const std::optional<TableInfo> log = sql.table(QStringLiteral("ProgRepository"), error, &absent);
    const std::optional<TableInfo> main = log ? sql.table(m_engine.MainTable, error, &absent) : std::nullopt;
    const ColumnInfo *logId = log ? log->column(QStringLiteral("ID")) : nullptr;
    const ColumnInfo *logSource = log ? log->column(QStringLiteral("IncNumber")) : nullptr;
    const ColumnInfo *logNumber = log ? log->column(QStringLiteral("CurrentValue")) : nullptr;
    const ColumnInfo *mainId = main ? main->idColumn() : nullptr;
    const ColumnInfo *status = main ? main->column(QStringLiteral("Status")) : nullptr;
    const auto notLogged = [&] {
        if (sql.lockWaitRanOut())
            return Outcome::Busy; // the give-back waits, and says so
        qCWarning(lcIdentity).noquote() << "value" << value << "of" << source.Name << "given back, not logged:" << error;
        return Outcome::Failed;
    };
    // A log or record table of another layout holds no row to copy; one that cannot be read
    // leaves the give-back undone (its turn not kept).
    if (!logId || !logSource || !logNumber || !mainId || !status) {
        if ((log && main) || absent) {
            qCWarning(lcIdentity).noquote() << "value" << value << "of" << source.Name << "given back, not logged:"
                                            << (error.isEmpty() ? QStringLiteral("the log has no such columns") : error);
            return Outcome::Done;
        }
        return notLogged();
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
    const QString gnumber = QStringLiteral("g.") + sql.quote(logNumber->name);
    // The giving record's row of the value: by the number the log keeps of it (the text the
    // format gives may have changed since the unit took it, a week's code at midnight).
    // Without a giver, the rows that hold the value as a take finds them.
    QList<LogMatch> matches;
    if (id > 0)
        matches << LogMatch{gsource + QStringLiteral(" = ? AND ") + gnumber + QStringLiteral(" = ?"),
                            {source.IncNumber, qint32(quint32(value))}};
    else
        matches = logRowsOf(sql, *log, source, value);
    for (const LogMatch &match : std::as_const(matches)) {
        QVariantList values;
        if (copied.contains(QStringLiteral("?")))
            values << QDateTime::currentDateTime();
        values << match.values;
        QString statement = QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %1 g WHERE %4 AND ")
                                .arg(table, columns.join(QStringLiteral(", ")), copied.join(QStringLiteral(", ")),
                                     match.condition);
        if (id > 0) {
            statement += gid + QStringLiteral(" = ?");
            values << id;
        } else {
            statement += QStringLiteral("%1 > 0 AND EXISTS (SELECT 1 FROM %2 p WHERE p.%3 = %1 AND "
                                        "COALESCE(UPPER(TRIM(p.%4)), '') NOT IN ('', 'PASS', 'WAITING')) AND NOT EXISTS "
                                        "(SELECT 1 FROM %5 b WHERE b.%6 = -%1 AND b.%7 = %8 AND (b.%9 = %10 OR (%10 IS "
                                        "NULL AND b.%9 IS NULL)))")
                             .arg(gid, sql.quote(main->name), sql.quote(mainId->name), sql.quote(status->name), table,
                                  sql.quote(logId->name), sql.quote(logSource->name), gsource, sql.quote(logNumber->name),
                                  gnumber);
        }
        if (!sql.exec(statement, values, error))
            return notLogged();
    }
    return Outcome::Done;
}
