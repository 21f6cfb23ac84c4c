#include "jobs/IncrementalSources.h"

#include "engine/BrixScript.h"
#include "engine/RecordOps.h"
#include "jobs/IncrementalStores.h"
#include "platform/Clock.h"
#include "platform/Registry.h"
#include "platform/U64Utils.h"
#include "platform/UtilsVCL.h"
#include "records/DModule.h"
#include "records/RecordStore.h"

#include <QRandomGenerator>
#include <QSet>

#include <optional>

namespace {

const QString kPromptName = QStringLiteral("INC_PROMPT");
const QString kPromptKey = QStringLiteral("PROMPT_FOR_REPOSITORY_");
const QString kRepositoryError = QStringLiteral("Error opening Repository Database.");
const QString kBatchNote = QStringLiteral("Batch is now complete\nLogin and increase the batch size to continue");
// ProgRepository rows exist from this database version on.
constexpr int LogVersion = 30;
// A station that keeps losing the race for a shared source gives up after this many reads.
// Stations draw seconds apart, so a loss is rare; the tries are for a burst in which another
// station draws without pause, where one try in three may lose.
constexpr int ClaimAttempts = 16;
constexpr int ClaimBackoffMs = 2;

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

} // namespace

bool IncrementalSources::GetIncrementalData(int ch, bool update, bool atEnd, QString name, QString &description,
                                            QString &value, QString &msg)
{
    if (ch < 0 || ch >= TBrixScript::MaxChannels)
        return false;
    if (name == kPromptName) {
        name = ValueOfName(m_engine.GlobalProjectsList, kPromptKey + StripQuotes(description).trimmed());
        if (name.isEmpty()) {
            msg = QStringLiteral("ERROR - INC_PROMPT not set");
            return false;
        }
    }

    Taken taken;
    const Outcome outcome = withStore([&](SourceStore &store) {
        return takeOnce(store, ch, update, atEnd, name, description, value, msg, taken);
    }, name, msg);
    if (outcome != Outcome::Done || !taken.handOut)
        return outcome == Outcome::Done;
    // After the store has kept the take: the engine hears of it and the log gets its row.
    return handOut(ch, taken.source, value, msg) == Outcome::Done;
}

void IncrementalSources::releaseReservations(int ch)
{
    const qint64 owner = ownerOf(ch);
    if (owner <= 0)
        return;
    QString msg;
    QStringList names;
    withStore([&](SourceStore &store) {
        QString error;
        return store.heldBy(owner, names, error) ? Outcome::Done : Outcome::Failed;
    }, QStringLiteral("reservations"), msg);
    for (const QString &name : std::as_const(names)) {
        const Outcome outcome = withStore([&](SourceStore &store) { return releaseOnce(store, owner, name); }, name, msg);
        if (outcome != Outcome::Done)
            qCWarning(lcIdentity).noquote() << "value of" << name << "held by record" << owner << "not released";
    }
}

qint64 IncrementalSources::ownerOf(int ch) const
{
    const PellState *f = m_engine.ChannelFrames[size_t(ch)];
    return f ? f->GetId() : -1;
}

IncrementalSources::Outcome IncrementalSources::withStore(const std::function<Outcome(SourceStore &)> &step,
                                                          const QString &name, QString &msg)
{
    auto run = [&](SourceStore &store) {
        QString error;
        if (!store.begin(error)) {
            qCWarning(lcIdentity).noquote() << "repository unreadable:" << error;
            msg = kRepositoryError;
            return Outcome::Failed;
        }
        const Outcome outcome = step(store);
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
        RegistrySourceStore store(registry);
        const Outcome outcome = run(store);
        return outcome == Outcome::Retry ? Outcome::Failed : outcome;
    }

    Tdm *dm = m_engine.records().DataModule();
    if (!dm) {
        msg = kRepositoryError;
        return Outcome::Failed;
    }
    RecordSql sql(*dm);
    DatabaseSourceStore store(sql);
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
    QString error;
    switch (store.read(name, source, error)) {
    case SourceStore::Read::Missing:
        msg = QStringLiteral("Incremental Repository %1 not found in %2 for %3 parameter.")
                  .arg(name, store.where(), description);
        return Outcome::Failed;
    case SourceStore::Read::Error:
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
        return Outcome::Done;
    }

    // A unit's take of a source that advances on success holds its own value until the
    // unit passes or fails, so that units whose runs overlap never share one.
    const qint64 owner = ownerOf(ch);
    const bool reserving = update && source.IncrementOnSuccess && owner > 0 && source.Increment != 0;
    SourceMarks marks;
    std::optional<SourceMark> held;
    if (reserving) {
        if (!store.marks(source, marks, error))
            return storeFailed(name, error, msg);
        for (const SourceMark &m : std::as_const(marks))
            if (m.Owner == owner && !m.Used)
                held = m;
        source.CurrentValue = held ? held->Value : firstFree(source.CurrentValue, source.Increment, marks);
        value = m_formats.Preview(source.Format, source.CurrentValue);
    }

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
    if (reserving) {
        const SourceMark mine{source.CurrentValue, owner, false};
        if (!held) {
            switch (store.addMark(source, mine, error)) {
            case SourceStore::Write::Lost:
                return Outcome::Retry;
            case SourceStore::Write::Error:
                return storeFailed(name, error, msg);
            case SourceStore::Write::Stored:
                marks << mine;
                break;
            }
        }
        return atEnd ? useValue(store, source, mine, marks, msg) : Outcome::Done;
    }
    if (atEnd == source.IncrementOnSuccess) {
        switch (store.write(source, QString::number(source.Next()), true, error)) {
        case SourceStore::Write::Lost:
            return Outcome::Retry;
        case SourceStore::Write::Error:
            // The value was not taken: handing it out could give it to two units.
            return storeFailed(name, error, msg);
        case SourceStore::Write::Stored:
            break;
        }
    }
    return Outcome::Done;
}

IncrementalSources::Outcome IncrementalSources::useValue(SourceStore &store, const IncrementalSource &source,
                                                         const SourceMark &mine, SourceMarks &marks, QString &msg)
{
    QString error;
    if (const std::optional<Outcome> o = unlessStored(store.useMark(source, mine, error), source.Name, error, msg))
        return *o;
    for (SourceMark &m : marks)
        if (m.Value == mine.Value)
            m.Used = true;
    // The current value moves to the first value that no unit holds or has used.
    IncrementalSource stored = source;
    stored.CurrentValue = StrToUInt64Def(source.StoredValue.toString().trimmed(), 0);
    const std::uint64_t next = firstFree(stored.CurrentValue, source.Increment, marks);
    if (next != stored.CurrentValue) {
        if (const std::optional<Outcome> o =
                unlessStored(store.write(stored, QString::number(next), true, error), source.Name, error, msg))
            return *o;
    }
    // Used values that lie before the current value and before every held one can never be
    // reached again; the rest still tell a take which values to pass over.
    std::uint64_t horizon = next;
    for (const SourceMark &m : std::as_const(marks))
        if (!m.Used && precedes(m.Value, horizon, source.Increment))
            horizon = m.Value;
    SourceMarks spent;
    for (const SourceMark &m : std::as_const(marks))
        if (m.Used && precedes(m.Value, horizon, source.Increment))
            spent << m;
    if (!spent.isEmpty() && !store.dropMarks(source, spent, error))
        return storeFailed(source.Name, error, msg);
    return Outcome::Done;
}

IncrementalSources::Outcome IncrementalSources::releaseOnce(SourceStore &store, qint64 owner, const QString &name)
{
    IncrementalSource source;
    SourceMarks marks;
    QString error;
    if (store.read(name, source, error) != SourceStore::Read::Found || !store.marks(source, marks, error))
        return Outcome::Failed;
    SourceMarks mine;
    std::uint64_t current = source.CurrentValue;
    for (const SourceMark &m : std::as_const(marks)) {
        if (m.Owner != owner || m.Used)
            continue;
        mine << m;
        // A value given back before the current value is the next one a unit gets: none is
        // skipped.
        if (precedes(m.Value, current, source.Increment))
            current = m.Value;
    }
    if (mine.isEmpty())
        return Outcome::Done;
    if (!store.dropMarks(source, mine, error))
        return Outcome::Failed;
    if (current != source.CurrentValue) {
        switch (store.write(source, QString::number(current), true, error)) {
        case SourceStore::Write::Stored:
            break;
        case SourceStore::Write::Lost:
            return Outcome::Retry;
        case SourceStore::Write::Error:
            return Outcome::Failed;
        }
    }
    return Outcome::Done;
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

IncrementalSources::Outcome IncrementalSources::handOut(int ch, const IncrementalSource &source,
                                                        const QString &value, QString &msg)
{
    if (m_engine.OnIncRespUpdate)
        m_engine.OnIncRespUpdate(ch);
    if (logValue(ch, source, value))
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
