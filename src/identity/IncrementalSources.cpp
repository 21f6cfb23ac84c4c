/*
 * Draws the value of an incremental source for one channel. GetIncrementalData settles the source
 * name and the store, then takeOnce reads the source, formats its value, checks the limits and
 * advances the store; after that handOut tells the engine and has the log row written. In the
 * shared table the advance is a conditional update that another station can win. The read is then
 * repeated from the start, so nothing is announced or logged for a value that was lost.
 */
#include "identity/IncrementalSources.h"

#include "engine/BrixScript.h"
#include "engine/RecordOps.h"
#include "identity/IncrementalStores.h"
#include "platform/Clock.h"
#include "platform/Registry.h"
#include "platform/UtilsVCL.h"
#include "records/DModule.h"
#include "records/RecordStore.h"

#include <QRandomGenerator>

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
// The longest pause grows with the attempt: 0 to 2 ms after the first, 0 to 32 ms after the
// sixteenth, at most 272 ms in all.
constexpr int ClaimBackoffMs = 2;

QString limitText(const char *limit, const IncrementalSource &s, const QString &name, const QString &value)
{
    return QStringLiteral("'The '%1 Value' of ").arg(QLatin1String(limit)) + s.Description + QStringLiteral(" (")
           + name + QStringLiteral(") has been reached ") + QuotedStr(value)
           + QStringLiteral(". This batch is now complete!");
}

} // namespace

bool IncrementalSources::GetIncrementalData(int ch, bool update, bool atEnd, QString name, QString &description,
                                            QString &value, QString &msg)
{
    // ch indexes ChannelFrames further down, so it is checked before anything else.
    if (ch < 0 || ch >= TBrixScript::MaxChannels)
        return false;
    // Here description is input, the parameter whose chosen source is looked up. takeOnce later
    // overwrites it with the source's own description, so the lookup has to come first.
    if (name == kPromptName) {
        name = ValueOfName(m_engine.GlobalProjectsList, kPromptKey + StripQuotes(description).trimmed());
        if (name.isEmpty()) {
            msg = QStringLiteral("ERROR - INC_PROMPT not set");
            return false;
        }
    }

    // One try is enough: the registry store's write never reports Lost, so Retry cannot come back.
    if (m_engine.IncrementalFromRegistry) {
        RegIniFile registry(IncrementalRegistryKey);
        RegistrySourceStore store(registry);
        return takeOnce(store, ch, update, atEnd, name, description, value, msg) == Outcome::Done;
    }

    Tdm *dm = m_engine.records().DataModule();
    if (!dm) {
        msg = kRepositoryError;
        return false;
    }
    RecordSql sql(*dm);
    DatabaseSourceStore store(sql);
    for (int attempt = 1; attempt <= ClaimAttempts; ++attempt) {
        const Outcome outcome = takeOnce(store, ch, update, atEnd, name, description, value, msg);
        if (outcome != Outcome::Retry)
            return outcome == Outcome::Done;
        // Another station took the value between our read and our claim; a short, uneven
        // pause keeps two stations from colliding again in step.
        m_engine.clock().sleepMs(QRandomGenerator::global()->bounded(0, ClaimBackoffMs * attempt + 1));
    }
    qCWarning(lcIdentity).noquote() << name << "kept changing under this station; no value taken";
    msg = kRepositoryError;
    return false;
}

IncrementalSources::Outcome IncrementalSources::takeOnce(SourceStore &store, int ch, bool update, bool atEnd,
                                                         const QString &name, QString &description, QString &value,
                                                         QString &msg)
{
    IncrementalSource source;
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
    // Both are set before the limit test, so the caller has them at a limit too.
    description = source.Description;
    value = m_formats.Preview(source.Format, source.CurrentValue);

    // Leaves before the limit test and the claim: the value comes from no counter that stations
    // compete for, so the stored text is simply overwritten.
    if (source.IsDateTime()) {
        // A date-time source only remembers the last text it gave, read-only calls included.
        if (store.write(source, value, false, error) == SourceStore::Write::Error) {
            qCWarning(lcIdentity).noquote() << name << "not stored:" << error;
            msg = kRepositoryError;
            return Outcome::Failed;
        }
        return update ? handOut(ch, source, value, msg) : Outcome::Done;
    }

    // Tested before update is looked at, so a read-only call fails at a limit as well.
    const bool atMaximum = source.ReachedMaximum();
    if (atMaximum || source.BelowMinimum()) {
        msg = limitText(atMaximum ? "Maximum" : "Minimum", source, name, value);
        if (PellState *f = m_engine.ChannelFrames[size_t(ch)])
            f->OnErrorNote = kBatchNote;
        return Outcome::Failed;
    }

    msg = QStringLiteral("Got data from repository with a value of ") + value;
    if (!update)
        return Outcome::Done;
    // A source with IncrementOnSuccess false advances on a call with atEnd false, one with true on
    // a call with atEnd true. When the two differ, the value is handed out and logged but the
    // source stays where it is.
    if (atEnd == source.IncrementOnSuccess) {
        // Stores the next number, while the caller gets the one read above. This must come before
        // handOut, since after a lost claim the value belongs to another station.
        switch (store.write(source, QString::number(source.Next()), true, error)) {
        case SourceStore::Write::Lost:
            return Outcome::Retry;
        case SourceStore::Write::Error:
            // The value was not taken: handing it out could give it to two units.
            qCWarning(lcIdentity).noquote() << name << "not advanced:" << error;
            msg = kRepositoryError;
            return Outcome::Failed;
        case SourceStore::Write::Stored:
            break;
        }
    }
    return handOut(ch, source, value, msg);
}

IncrementalSources::Outcome IncrementalSources::handOut(int ch, const IncrementalSource &source,
                                                        const QString &value, QString &msg)
{
    if (m_engine.OnIncRespUpdate)
        m_engine.OnIncRespUpdate(ch);
    // The source may already have advanced by now. If the log row fails, the call fails and that
    // number is skipped, not put back.
    if (logValue(ch, source, value))
        return Outcome::Done;
    msg = kRepositoryError;
    return Outcome::Failed;
}

bool IncrementalSources::logValue(int ch, const IncrementalSource &source, const QString &value)
{
    const PellState *f = m_engine.ChannelFrames[size_t(ch)];
    Tdm *dm = m_engine.records().DataModule();
    // Without a record, a data module or a recent enough database no row is due. That counts as
    // success, because false would make handOut refuse the value.
    if (!f || f->GetId() <= 0 || !dm || dm->GetDatabaseVersion() < LogVersion)
        return true;
    RecordSql sql(*dm);
    QString error;
    const std::optional<TableInfo> table = sql.table(QStringLiteral("ProgRepository"), error);
    if (table) {
        // The log keeps the low 32 bits, as the signed integer its column holds.
        const qint32 low = source.IsDateTime() ? 0 : qint32(quint32(source.CurrentValue));
        // The cast above logs 4294967295 as -1 and 4294967296 as 0. Text columns that the table
        // lacks are left out of the row.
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
    // Reached both when the table could not be looked up and when the insert failed.
    qCWarning(lcIdentity).noquote() << "value of" << source.Name << "not logged:" << error;
    return false;
}
