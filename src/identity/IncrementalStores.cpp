/*
 * Moves incremental sources between their two homes, registry sections and rows of the Repository
 * table, and the forms the program works with. The list readers turn each source into display
 * texts, and the savers write such texts back and number the sources by their position. The
 * run-time stores read one source by name and write only its CurrentValue. There the database
 * store can make the write conditional on the value read earlier, which is how stations sharing
 * the table avoid taking the same number.
 */
#include "identity/IncrementalStores.h"

#include "identity/ValueFormats.h"
#include "platform/KWMessageDlg.h"
#include "platform/Registry.h"
#include "platform/U64Utils.h"
#include "records/DModule.h"
#include "records/RecordStore.h"

#include <QSqlError>
#include <QSqlRecord>

Q_LOGGING_CATEGORY(lcIdentity, "corvane.identity")

namespace {

// All 64 bits set. ReachedMaximum takes it, like 0, as having no maximum.
constexpr std::uint64_t NoLimit = ~std::uint64_t(0);

// Registry values of a source section.
const QString kCountSection = QStringLiteral("Incrementals");
const QString kCount = QStringLiteral("Count");


// The number of "INC<n>": what follows the first three characters, in decimal; -1 when
// that is not a number.
int sourceNumber(const QString &name)
{
    bool ok = false;
    // "INC12" gives 12, while a bare "INC" leaves an empty text and gives -1. The prefix itself is
    // not checked.
    const int n = name.mid(3).toInt(&ok, 10);
    return ok ? n : -1;
}

// The savers compare with SourceKeys::Yes to get the flag back, so both directions must use the
// same text.
QString yesNo(bool value)
{
    return value ? SourceKeys::Yes : SourceKeys::No;
}

// A list row from a source read by a list reader.
RepositoryRow rowOf(const IncrementalSource &s, bool hexView, bool allColumns)
{
    // The texts are found again by position, so their order must match the RepositoryText columns
    // the savers use. A short row holds four texts with the limit last, a full one nine; a list
    // that is to be saved needs the full rows.
    RepositoryRow row;
    row.Caption = s.Name;
    const QString limit = yesNo(s.ReachedMaximum());
    row.Texts << s.Description << ConvertIntToString(hexView, s.CurrentValue) << Preview(s.Format, s.CurrentValue);
    if (!allColumns) {
        row.Texts << limit;
        return row;
    }
    row.Texts << QString::number(s.Increment) << ConvertIntToString(hexView, s.Min)
              << ConvertIntToString(hexView, s.Max) << s.Format << yesNo(s.IncrementOnSuccess) << limit;
    return row;
}

// value() gives an empty text for a column the row does not have, where at() would be out of
// range.
QString rowText(const RepositoryRow &row, int column)
{
    return row.Texts.value(column);
}

// A column of a Repository row, numbers trimmed and read with their default.
std::uint64_t numberOf(const QSqlRecord &r, const char *column, std::uint64_t def)
{
    // A NULL column reads as an empty text and so ends up as def.
    return StrToUInt64Def(r.value(QLatin1String(column)).toString().trimmed(), def);
}

// The source of a Repository row; the database's defaults (no maximum, an empty format).
IncrementalSource sourceOfRow(const QSqlRecord &r)
{
    IncrementalSource s;
    s.IncNumber = r.value(QStringLiteral("IncNumber")).toInt();
    s.Name = IncrementalSourceName(s.IncNumber);
    s.Description = r.value(QStringLiteral("Description")).toString().trimmed();
    // Kept exactly as the database returned it, untrimmed and unconverted, because a claim
    // compares the column with this text.
    s.StoredValue = r.value(QStringLiteral("CurrentValue"));
    s.CurrentValue = numberOf(r, "CurrentValue", 0);
    s.Increment = numberOf(r, "Increment", 1);
    s.Min = numberOf(r, "Min", 0);
    s.Max = numberOf(r, "Max", 0);
    s.Format = r.value(QStringLiteral("Format")).toString();
    s.IncrementOnSuccess = r.value(QStringLiteral("IncrementOnSuccess")).toBool();
    return s;
}

// A registry section as a source, with the given defaults for Max and Format (the list
// reader's differ from the run time's).
IncrementalSource sourceOfSection(const RegIniFile &store, const QString &section, std::uint64_t maxDefault,
                                  const QString &formatDefault)
{
    IncrementalSource s;
    s.Name = section;
    // A section name without a number gives 0 here instead of -1.
    s.IncNumber = qMax(0, sourceNumber(section));
    s.Description = store.ReadString(section, SourceKeys::Description, QString());
    const QString current = store.ReadString(section, SourceKeys::CurrentValue, QStringLiteral("0"));
    s.StoredValue = current;
    s.CurrentValue = StrToUInt64Def(current, 0);
    s.Increment = StrToUInt64Def(store.ReadString(section, SourceKeys::Increment, QString()), 1);
    s.Min = StrToUInt64Def(store.ReadString(section, SourceKeys::Min, QString()), 0);
    // A section without a Max gets 100000 from the list reader and 0, meaning no maximum, from the
    // run-time store.
    s.Max = StrToUInt64Def(store.ReadString(section, SourceKeys::Max, QString()), maxDefault);
    s.Format = store.ReadString(section, SourceKeys::Format, formatDefault);
    s.IncrementOnSuccess = store.ReadBool(section, SourceKeys::OnSuccess, false);
    return s;
}

} // namespace

// --- IncrementalSource ---------------------------------------------------------------------

bool IncrementalSource::IsDateTime() const
{
    return ValueFormats::isDateTimeFormat(Format);
}

bool IncrementalSource::ReachedMaximum() const
{
    // With Max at 100, a Next() of 101 still passes, so the last value can be used, and 102 is
    // over. NoLimit has to be excluded first, because adding 1 to it would wrap to 0 and every
    // source would seem finished.
    return Max != 0 && Max != NoLimit && Next() > Max + 1;
}

// --- List readers and writers --------------------------------------------------------------

bool RegistryIsDefaultStore()
{
    // When the entry does not exist the answer is true, so the registry is the store until
    // something else is set.
    const RegIniFile store(IncrementalRegistryKey);
    return store.ReadBool(QStringLiteral("Location"), QStringLiteral("Registry"), true);
}

void ReadFromRegistry(const RegIniFile &store, RepositoryList &list, bool hexView, bool allColumns)
{
    list.clear();
    // Count alone decides how many sections are read, from INC1 up. A section missing in that
    // range still gives a row, filled with defaults.
    const int count = store.ReadInteger(kCountSection, kCount, 0);
    for (int i = 1; i <= count; ++i)
        list << rowOf(sourceOfSection(store, IncrementalSourceName(i), 100000, QStringLiteral("%u")), hexView, allColumns);
}

bool ReadFromDatabase(Tdm &dm, RepositoryList &list, bool hexView, bool allColumns, OperatorPrompts &prompts)
{
    // Cleared before the query, so the list is empty when the read fails.
    list.clear();
    RecordSql sql(dm);
    QList<QSqlRecord> rows;
    QString error;
    // In number order: the writers renumber by position, and a database that moves an
    // updated row to the end of its heap would otherwise rename sources on the next save.
    if (!sql.select(QStringLiteral("SELECT * FROM Repository ORDER BY IncNumber"), {}, rows, error)) {
        qCWarning(lcIdentity).noquote() << "repository unreadable:" << error;
        KWMessageDlg(prompts,
                     QStringLiteral("Error connecting to the new Repository database, please upgrade your database "
                                    "to the latest version."),
                     OperatorPrompts::MessageType::Error, OperatorPrompts::Ok);
        return false;
    }
    for (const QSqlRecord &r : rows)
        list << rowOf(sourceOfRow(r), hexView, allColumns);
    return true;
}

void SaveToRegistry(RegIniFile &store, RepositoryList &list)
{
    store.WriteInteger(kCountSection, kCount, int(list.size()));
    if (list.isEmpty()) {
        // With no sources left, all sections go, including the one that holds the count just
        // written; the next read then falls back to a count of 0.
        for (const QString &section : store.ReadSections())
            store.EraseSection(section);
        return;
    }
    for (qsizetype i = 0; i < list.size(); ++i) {
        RepositoryRow &row = list[i];
        // The name follows the position: when the second of three rows was removed, the former
        // INC3 is saved as INC2. The caller's list gets the new name too.
        row.Caption = IncrementalSourceName(int(i + 1));
        store.WriteString(row.Caption, SourceKeys::Description, rowText(row, RepositoryText::Description));
        store.WriteString(row.Caption, SourceKeys::CurrentValue, rowText(row, RepositoryText::CurrentValue));
        store.WriteString(row.Caption, SourceKeys::Increment, rowText(row, RepositoryText::Increment));
        store.WriteString(row.Caption, SourceKeys::Min, rowText(row, RepositoryText::Min));
        store.WriteString(row.Caption, SourceKeys::Max, rowText(row, RepositoryText::Max));
        store.WriteString(row.Caption, SourceKeys::Format, rowText(row, RepositoryText::Format));
        store.WriteBool(row.Caption, SourceKeys::OnSuccess, rowText(row, RepositoryText::IncrementOnSuccess) == SourceKeys::Yes);
    }
}

bool SaveToDatabase(Tdm &dm, RepositoryList &list)
{
    QString error;
    if (!dm.EnsureOpen(&error)) {
        qCWarning(lcIdentity).noquote() << "repository not saved:" << error;
        return false;
    }
    QSqlDatabase db = dm.Database();
    // The table is emptied and filled again, so both steps share one transaction; a failure
    // between them would otherwise lose the sources.
    if (!db.transaction()) {
        qCWarning(lcIdentity).noquote() << "repository not saved:" << db.lastError().text();
        return false;
    }
    RecordSql sql(dm);
    bool ok = sql.exec(QStringLiteral("DELETE FROM Repository"), {}, error);
    // ok ends the loop at the first insert that fails, and error keeps the reason for the log.
    for (qsizetype i = 0; ok && i < list.size(); ++i) {
        const RepositoryRow &row = list.at(i);
        ok = sql.exec(QStringLiteral("INSERT INTO Repository (IncNumber, Description, CurrentValue, Increment, Min, "
                                     "Max, Format, IncrementOnSuccess) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                      {int(i + 1), rowText(row, RepositoryText::Description),
                       rowText(row, RepositoryText::CurrentValue), rowText(row, RepositoryText::Increment),
                       rowText(row, RepositoryText::Min), rowText(row, RepositoryText::Max),
                       rowText(row, RepositoryText::Format),
                       rowText(row, RepositoryText::IncrementOnSuccess) == SourceKeys::Yes},
                      error);
    }
    // When the statements went well but the commit did not, error holds nothing about it yet, so
    // the text is fetched before the rollback.
    if (!ok || !db.commit()) {
        if (ok)
            error = db.lastError().text();
        db.rollback();
        qCWarning(lcIdentity).noquote() << "repository not saved, the previous rows stay:" << error;
        return false;
    }
    // Renamed only after the commit, so a failed save leaves the caller's list as it was.
    for (qsizetype i = 0; i < list.size(); ++i)
        list[i].Caption = IncrementalSourceName(int(i + 1));
    return true;
}

// --- Run-time stores -------------------------------------------------------------------------

SourceStore::Read RegistrySourceStore::read(const QString &name, IncrementalSource &source, QString & /*error*/)
{
    // A source without a CurrentValue, or with an empty one, counts as missing. The "0" that
    // sourceOfSection falls back on therefore matters only to the list reader.
    if (m_store.ReadString(name, SourceKeys::CurrentValue, QString()).isEmpty())
        return Read::Missing;
    source = sourceOfSection(m_store, name, 0, QStringLiteral("%d"));
    return Read::Found;
}

SourceStore::Write RegistrySourceStore::write(const IncrementalSource &source, const QString &text, bool /*claim*/,
                                              QString &error)
{
    // One station owns its registry store: the value read is the value stored.
    if (m_store.WriteString(source.Name, SourceKeys::CurrentValue, text))
        return Write::Stored;
    error = QStringLiteral("the registry could not be written");
    return Write::Error;
}

SourceStore::Read DatabaseSourceStore::read(const QString &name, IncrementalSource &source, QString &error)
{
    QList<QSqlRecord> rows;
    // A name without a number searches for -1, while the savers number their rows from 1.
    if (!m_sql.select(QStringLiteral("SELECT * FROM Repository WHERE IncNumber = ?"), {sourceNumber(name)}, rows,
                      error))
        return Read::Error;
    if (rows.isEmpty())
        return Read::Missing;
    source = sourceOfRow(rows.first());
    // Puts back the name that was asked for, since sourceOfRow builds one from the number:
    // "INC007" finds row 7 and keeps its spelling in messages.
    source.Name = name;
    return Read::Found;
}

SourceStore::Write DatabaseSourceStore::write(const IncrementalSource &source, const QString &text, bool claim,
                                              QString &error)
{
    // Two stations may both have read 41. The first claim finds 41 and stores 42; the second then
    // matches no row and gets Lost. Without claim the number of the source is the only condition.
    QString statement = QStringLiteral("UPDATE Repository SET CurrentValue = ? WHERE IncNumber = ?");
    QVariantList values{text, source.IncNumber};
    if (claim) {
        // Another station sharing the table may have taken this value since it was read:
        // only the station whose update still finds it has it.
        if (source.StoredValue.isNull()) {
            // In SQL a comparison with NULL by "=" is never true, so a source that has no value
            // yet could not be claimed without this form.
            statement += QStringLiteral(" AND CurrentValue IS NULL");
        } else {
            statement += QStringLiteral(" AND CurrentValue = ?");
            values << source.StoredValue.toString();
        }
    }
    int affected = 0;
    if (!m_sql.exec(statement, values, error, &affected))
        return Write::Error;
    // No row changed is not a database error: the statement ran but found nothing that met its
    // conditions. takeOnce answers this with a new read when it was claiming.
    return affected > 0 ? Write::Stored : Write::Lost;
}
