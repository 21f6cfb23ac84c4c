#include "jobs/IncrementalStores.h"

#include "formats/ValueFormats.h"
#include "platform/AtomicFile.h"
#include "platform/KWMessageDlg.h"
#include "platform/RangeLockFile.h"
#include "platform/Registry.h"
#include "platform/U64Utils.h"
#include "records/DModule.h"
#include "records/RecordStore.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSysInfo>
#include <QThread>

#include <algorithm>
#include <atomic>

Q_LOGGING_CATEGORY(lcIdentity, "corvane.identity")

namespace {

constexpr std::uint64_t NoLimit = ~std::uint64_t(0);

// Before the station of a hold that a supervisor's edit of its source left to its unit (see
// SourceMark::BeforeEdit).
const QString kBeforeEditTag = QStringLiteral("edited:");

// Registry values of a source section.
const QString kCountSection = QStringLiteral("Incrementals");
const QString kCount = QStringLiteral("Count");


// The number of "INC<n>": what follows the first three characters, in decimal; -1 when
// that is not a number.
int sourceNumber(const QString &name)
{
    bool ok = false;
    const int n = name.mid(3).toInt(&ok, 10);
    return ok ? n : -1;
}

QString yesNo(bool value)
{
    return value ? SourceKeys::Yes : SourceKeys::No;
}

// A list row from a source read by a list reader.
RepositoryRow rowOf(const IncrementalSource &s, bool hexView, bool allColumns)
{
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

QString rowText(const RepositoryRow &row, int column)
{
    return row.Texts.value(column);
}

// A column of a Repository row, numbers trimmed and read with their default.
std::uint64_t numberOf(const QSqlRecord &r, const char *column, std::uint64_t def)
{
    return StrToUInt64Def(r.value(QLatin1String(column)).toString().trimmed(), def);
}

// The source of a Repository row; the database's defaults (no maximum, an empty format).
IncrementalSource sourceOfRow(const QSqlRecord &r)
{
    IncrementalSource s;
    s.IncNumber = r.value(QStringLiteral("IncNumber")).toInt();
    s.Name = IncrementalSourceName(s.IncNumber);
    s.Description = r.value(QStringLiteral("Description")).toString().trimmed();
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
    s.IncNumber = qMax(0, sourceNumber(section));
    s.Description = store.ReadString(section, SourceKeys::Description, QString());
    const QString current = store.ReadString(section, SourceKeys::CurrentValue, QStringLiteral("0"));
    s.StoredValue = current;
    s.CurrentValue = StrToUInt64Def(current, 0);
    s.Increment = StrToUInt64Def(store.ReadString(section, SourceKeys::Increment, QString()), 1);
    s.Min = StrToUInt64Def(store.ReadString(section, SourceKeys::Min, QString()), 0);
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
    return Max != 0 && Max != NoLimit && Next() > Max + 1;
}

// --- List readers and writers --------------------------------------------------------------

bool RegistryIsDefaultStore()
{
    const RegIniFile store(IncrementalRegistryKey);
    return store.ReadBool(QStringLiteral("Location"), QStringLiteral("Registry"), true);
}

namespace {

// The database as this station reaches it: a SQLite file by its real path, a server by host,
// port and database.
QByteArray databaseSeed(Tdm *dm)
{
    if (!dm)
        return QByteArray();
    const QSqlDatabase db = dm->Database();
    if (db.isValid() && db.driverName() == QLatin1String("QSQLITE")) {
        const QFileInfo file(db.databaseName());
        return (file.exists() ? file.canonicalFilePath() : file.absoluteFilePath()).toUtf8();
    }
    if (db.isValid())
        return (db.hostName() + QLatin1Char(':') + QString::number(db.port()) + QLatin1Char('/') + db.databaseName())
            .toUtf8();
    return RemoveConnectionPassword(dm->ConnectionString()).toUtf8();
}

QString identityOf(const QByteArray &seed)
{
    return QString::fromLatin1(QCryptographicHash::hash(seed, QCryptographicHash::Sha1).toHex().left(16));
}

} // namespace

QString StationIdentity(Tdm *dm)
{
    // The install's id where the machine has one (a rename leaves it), else its name.
    QByteArray machine = QSysInfo::machineUniqueId();
    if (machine.isEmpty())
        machine = QSysInfo::machineHostName().toUtf8();
    return identityOf(QByteArrayLiteral("station\n") + machine + '\n' + databaseSeed(dm));
}

QString EarlierStationIdentity(const QString &configurationFile, Tdm *dm)
{
    QByteArray seed = QSysInfo::machineUniqueId() + '\n' + QSysInfo::machineHostName().toUtf8() + '\n';
    if (!configurationFile.isEmpty()) {
        const QFileInfo config(configurationFile);
        seed += (config.exists() ? config.canonicalFilePath() : config.absoluteFilePath()).toUtf8();
    }
    return identityOf(seed + '\n' + databaseSeed(dm));
}

void ReadFromRegistry(const RegIniFile &store, RepositoryList &list, bool hexView, bool allColumns)
{
    list.clear();
    const int count = store.ReadInteger(kCountSection, kCount, 0);
    for (int i = 1; i <= count; ++i)
        list << rowOf(sourceOfSection(store, IncrementalSourceName(i), 100000, QStringLiteral("%u")), hexView, allColumns);
}

bool ReadFromDatabase(Tdm &dm, RepositoryList &list, bool hexView, bool allColumns, OperatorPrompts &prompts)
{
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

bool SaveToRegistry(RegIniFile &store, RepositoryList &list)
{
    if (!store.WriteInteger(kCountSection, kCount, int(list.size())))
        return false;
    if (list.isEmpty()) {
        for (const QString &section : store.ReadSections())
            if (!store.EraseSection(section))
                return false;
        return true;
    }
    for (qsizetype i = 0; i < list.size(); ++i) {
        RepositoryRow &row = list[i];
        row.Caption = IncrementalSourceName(int(i + 1));
        if (!store.WriteString(row.Caption, SourceKeys::Description, rowText(row, RepositoryText::Description))
            || !store.WriteString(row.Caption, SourceKeys::CurrentValue, rowText(row, RepositoryText::CurrentValue))
            || !store.WriteString(row.Caption, SourceKeys::Increment, rowText(row, RepositoryText::Increment))
            || !store.WriteString(row.Caption, SourceKeys::Min, rowText(row, RepositoryText::Min))
            || !store.WriteString(row.Caption, SourceKeys::Max, rowText(row, RepositoryText::Max))
            || !store.WriteString(row.Caption, SourceKeys::Format, rowText(row, RepositoryText::Format))
            || !store.WriteBool(row.Caption, SourceKeys::OnSuccess,
                                rowText(row, RepositoryText::IncrementOnSuccess) == SourceKeys::Yes))
            return false;
    }
    return true;
}

namespace {

// The values that units hold or gave back follow their source (origins: each new position's
// source number, 0 for a new row) to its new number; those of a removed source go.
void moveRegistryMarks(RegIniFile &store, const QStringList &before, const QList<int> &origins);
// The source of that section starts afresh: its values given back go, those held stay their
// units' until they end, and then go too.
void restartRegistryMarks(RegIniFile &store, const QString &section);

// The sources (by new number) whose current value, step or limits the change touched: they
// start afresh from the value the dialog shows. A row the change added has no marks.
QList<int> restartedSources(const RepositoryList &before, const RepositoryList &after, const QList<int> &origins)
{
    QList<int> restarted;
    for (qsizetype i = 0; i < after.size(); ++i) {
        if (origins.at(i) <= 0)
            continue;
        const QString caption = IncrementalSourceName(origins.at(i));
        const auto old = std::find_if(before.cbegin(), before.cend(),
                                      [&caption](const RepositoryRow &r) { return r.Caption == caption; });
        if (old == before.cend())
            continue;
        for (const int column : {RepositoryText::CurrentValue, RepositoryText::Increment, RepositoryText::Min,
                                 RepositoryText::Max}) {
            if (rowText(*old, column) != rowText(after.at(i), column)) {
                restarted << int(i + 1);
                break;
            }
        }
    }
    return restarted;
}

// For each row of the list, the number of the source it was read as (its caption names one
// of before's rows; each at most once), or 0 for a row the change added.
QList<int> originsOf(const QStringList &before, const RepositoryList &list)
{
    QList<int> origins;
    QSet<QString> seen;
    for (const RepositoryRow &row : list) {
        const bool known = before.contains(row.Caption) && !seen.contains(row.Caption);
        seen.insert(row.Caption);
        origins << (known ? int(row.Caption.mid(3).toInt()) : 0);
    }
    return origins;
}

// Writes the list over Repository, numbered by position; the caller holds the transaction
// and has read the rows (before, by number). A row that changed is updated in place, on
// condition that its current value is still the one read, so that a take waiting on the
// row gets it (a deleted and inserted row is not found by a take that waited on it). The
// values that units hold or gave back follow their source to its new number; those of a
// removed source go.
bool writeRows(RecordSql &sql, const QMap<int, QSqlRecord> &before, const RepositoryList &list, QString &error,
               const RepositoryList *listed = nullptr)
{
    QStringList names;
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        names << IncrementalSourceName(it.key());
    const QList<int> origins = originsOf(names, list);
    bool ok = true;
    for (qsizetype i = 0; ok && i < list.size(); ++i) {
        const RepositoryRow &row = list.at(i);
        const int number = int(i + 1);
        const QVariantList values{rowText(row, RepositoryText::Description), rowText(row, RepositoryText::CurrentValue),
                                  rowText(row, RepositoryText::Increment),   rowText(row, RepositoryText::Min),
                                  rowText(row, RepositoryText::Max),         rowText(row, RepositoryText::Format),
                                  rowText(row, RepositoryText::IncrementOnSuccess) == SourceKeys::Yes};
        const auto old = before.constFind(number);
        if (old == before.cend()) {
            ok = sql.exec(QStringLiteral("INSERT INTO Repository (IncNumber, Description, CurrentValue, Increment, "
                                         "Min, Max, Format, IncrementOnSuccess) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                          QVariantList{number} + values, error);
            continue;
        }
        const QSqlRecord &r = *old;
        bool same = r.value(QStringLiteral("IncrementOnSuccess")).toBool() == values.last().toBool();
        const QStringList columns{QStringLiteral("Description"), QStringLiteral("CurrentValue"),
                                  QStringLiteral("Increment"),   QStringLiteral("Min"),
                                  QStringLiteral("Max"),         QStringLiteral("Format")};
        for (qsizetype c = 0; same && c < columns.size(); ++c)
            same = r.value(columns.at(c)).toString() == values.at(c).toString();
        if (same)
            continue;
        const QVariant read = r.value(QStringLiteral("CurrentValue"));
        QVariantList bound = values;
        bound << number;
        if (!read.isNull())
            bound << read.toString();
        int affected = 0;
        ok = sql.exec(QStringLiteral("UPDATE Repository SET Description = ?, CurrentValue = ?, Increment = ?, Min = ?, "
                                     "Max = ?, Format = ?, IncrementOnSuccess = ? WHERE IncNumber = ? AND ")
                          + (read.isNull() ? QStringLiteral("CurrentValue IS NULL") : QStringLiteral("CurrentValue = ?")),
                      bound, error, &affected);
        if (ok && affected != 1) {
            error = QStringLiteral("%1 was changed while it was saved").arg(IncrementalSourceName(number));
            ok = false;
        }
    }
    if (ok)
        ok = sql.exec(QStringLiteral("DELETE FROM Repository WHERE IncNumber > ?"), {int(list.size())}, error);
    // The marks: those of a source that moves go to its new number (negative while the
    // others move), those of a source no row comes from any more go.
    for (auto it = before.cbegin(); ok && it != before.cend(); ++it) {
        const qsizetype at = origins.indexOf(it.key());
        if (at < 0)
            ok = sql.exec(QStringLiteral("DELETE FROM RepositoryReservation WHERE IncNumber = ?"), {it.key()}, error);
        else if (at + 1 != it.key())
            ok = sql.exec(QStringLiteral("UPDATE RepositoryReservation SET IncNumber = ? WHERE IncNumber = ?"),
                          {-int(at + 1), it.key()}, error);
    }
    if (ok)
        ok = sql.exec(QStringLiteral("UPDATE RepositoryReservation SET IncNumber = -IncNumber WHERE IncNumber < 0"), {},
                      error);
    // A supervisor's edit of the rows as listed: the sources it moved start afresh.
    for (const int number : listed ? restartedSources(*listed, list, origins) : QList<int>()) {
        if (ok)
            ok = sql.exec(QStringLiteral("DELETE FROM RepositoryReservation WHERE IncNumber = ? AND ID IS NULL"), {number},
                          error);
        if (ok)
            ok = sql.exec(QStringLiteral("UPDATE RepositoryReservation SET Station = ? || COALESCE(Station, '') "
                                         "WHERE IncNumber = ? AND ID IS NOT NULL AND COALESCE(Station, '') <> ? "
                                         "AND COALESCE(Station, '') NOT LIKE ?"),
                          {kBeforeEditTag, number, kUsedBeforeOwners, kBeforeEditTag + QLatin1Char('%')}, error);
    }
    return ok;
}

// The rows of Repository by number, as the transaction reads them (on PostgreSQL locked
// until its end, so that no take falls between them and the rows written back).
bool readRows(RecordSql &sql, QMap<int, QSqlRecord> &rows, QString &error)
{
    QList<QSqlRecord> records;
    const QString lockRows = sql.isPostgres() ? QStringLiteral(" FOR UPDATE") : QString();
    if (!sql.select(QStringLiteral("SELECT * FROM Repository ORDER BY IncNumber") + lockRows, {}, records, error))
        return false;
    rows.clear();
    for (const QSqlRecord &r : std::as_const(records))
        rows.insert(r.value(QStringLiteral("IncNumber")).toInt(), r);
    return true;
}

void renumber(RepositoryList &list)
{
    for (qsizetype i = 0; i < list.size(); ++i)
        list[i].Caption = IncrementalSourceName(int(i + 1));
}

} // namespace

bool SaveToDatabase(Tdm &dm, RepositoryList &list)
{
    QString error;
    if (!dm.EnsureOpen(&error)) {
        qCWarning(lcIdentity).noquote() << "repository not saved:" << error;
        return false;
    }
    QSqlDatabase db = dm.Database();
    if (!db.transaction()) {
        qCWarning(lcIdentity).noquote() << "repository not saved:" << db.lastError().text();
        return false;
    }
    RecordSql sql(dm);
    QMap<int, QSqlRecord> before;
    const bool ok = readRows(sql, before, error) && writeRows(sql, before, list, error);
    if (!ok || !db.commit()) {
        if (ok)
            error = db.lastError().text();
        db.rollback();
        qCWarning(lcIdentity).noquote() << "repository not saved, the previous rows stay:" << error;
        return false;
    }
    renumber(list);
    return true;
}

ChangeResult ChangeRegistry(RegIniFile &store, bool hexView, const RepositoryChange &change, RepositoryList &rows)
{
    RegistryStoreLock lock;
    QString error;
    if (!lock.lock(error)) {
        qCWarning(lcIdentity).noquote() << "repository not saved:" << error;
        return ChangeResult::Failed;
    }
    store.refresh();
    ReadFromRegistry(store, rows, hexView, true);
    QStringList before;
    for (const RepositoryRow &row : std::as_const(rows))
        before << row.Caption;
    const RepositoryList listed = rows;
    if (!change(rows))
        return ChangeResult::Refused;
    const QList<int> origins = originsOf(before, rows);
    moveRegistryMarks(store, before, origins);
    for (const int number : restartedSources(listed, rows, origins))
        restartRegistryMarks(store, IncrementalSourceName(number));
    if (!SaveToRegistry(store, rows)) {
        qCWarning(lcIdentity).noquote() << "repository not saved:" << store.errorString();
        return ChangeResult::Failed;
    }
    return ChangeResult::Saved;
}

ChangeResult ChangeDatabase(Tdm &dm, bool hexView, const RepositoryChange &change, RepositoryList &rows)
{
    RecordSql sql(dm);
    DatabaseSourceStore store(sql);
    QString error;
    if (!store.begin(error)) {
        qCWarning(lcIdentity).noquote() << "repository not saved:" << error;
        return ChangeResult::Failed;
    }
    QMap<int, QSqlRecord> before;
    if (!readRows(sql, before, error)) {
        store.end(false, error);
        qCWarning(lcIdentity).noquote() << "repository not saved:" << error;
        return ChangeResult::Failed;
    }
    rows.clear();
    for (const QSqlRecord &r : std::as_const(before))
        rows << rowOf(sourceOfRow(r), hexView, true);
    const RepositoryList listed = rows;
    if (!change(rows)) {
        store.end(false, error);
        return ChangeResult::Refused;
    }
    if (!writeRows(sql, before, rows, error, &listed) || !store.end(true, error)) {
        store.end(false, error);
        qCWarning(lcIdentity).noquote() << "repository not saved, the previous rows stay:" << error;
        return ChangeResult::Failed;
    }
    renumber(rows);
    return ChangeResult::Saved;
}

// --- Run-time stores -------------------------------------------------------------------------

namespace {

// Subkeys of a source's registry section: the values its open units hold (value name the
// number, data "<record id>@<station>"), and the values given back (data empty).
const QString kHeldKey = QStringLiteral("\\Held");
const QString kFreeKey = QStringLiteral("\\Free");
// An earlier build's values used while a value before them was still held ("<id>"): those
// the current value has not passed yet must still be passed over.
const QString kUsedKey = QStringLiteral("\\Used");

// An owner's station and run as stored.
QString ownerText(const UnitOwner &owner)
{
    return owner.Run.isEmpty() ? owner.Station : owner.Station + QLatin1Char('/') + owner.Run;
}

// A held mark's station as stored: tagged when the hold dates from before an edit.
QString storedStation(const SourceMark &mark)
{
    return mark.BeforeEdit ? kBeforeEditTag + ownerText(mark.Owner) : ownerText(mark.Owner);
}

// A registry hold's data.
QString holdText(const SourceMark &mark)
{
    return QString::number(mark.Owner.Id) + QLatin1Char('@') + storedStation(mark);
}

bool isUsedOwner(const UnitOwner &owner)
{
    return !owner.isNull() && owner.Station == kUsedBeforeOwners;
}

// The subkey of a source's section that keeps a mark of that owner, and the mark's data there.
QString markKey(const UnitOwner &owner)
{
    return owner.isNull() ? kFreeKey : isUsedOwner(owner) ? kUsedKey : kHeldKey;
}

QString markData(const SourceMark &mark)
{
    return mark.isFree() ? mark.Owner.Station : isUsedOwner(mark.Owner) ? QString::number(mark.Owner.Id) : holdText(mark);
}

// A hold of that value with its owner's station as stored.
SourceMark heldMark(std::uint64_t value, QString station, qint64 id)
{
    const bool beforeEdit = station.startsWith(kBeforeEditTag);
    if (beforeEdit)
        station.remove(0, kBeforeEditTag.size());
    const qsizetype slash = station.lastIndexOf(QLatin1Char('/'));
    const QString run = slash < 0 ? QString() : station.mid(slash + 1);
    if (slash >= 0)
        station.truncate(slash);
    return SourceMark{value, UnitOwner{station, id, run}, beforeEdit};
}

// A free value's mark with the station text it was stored with.
SourceMark freeMark(std::uint64_t value, const QString &station)
{
    return SourceMark{value, UnitOwner{station, 0, {}}};
}

// A registry hold's data: "<record id>@<station>", or the record id alone from an earlier build.
SourceMark markOfText(std::uint64_t value, const QString &text)
{
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    return at < 0 ? SourceMark{value, UnitOwner{kStationBeforeOwners, text.toLongLong(), {}}}
                  : heldMark(value, text.mid(at + 1), text.left(at).toLongLong());
}

UnitOwner ownerOfText(const QString &text)
{
    return markOfText(0, text).Owner;
}

void restartRegistryMarks(RegIniFile &store, const QString &section)
{
    store.EraseSection(section + kFreeKey);
    for (const QString &line : store.ReadSectionValues(section + kHeldKey)) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        SourceMark mark = markOfText(0, line.mid(eq + 1));
        if (mark.BeforeEdit || mark.Owner.Station == kStationBeforeOwners)
            continue;
        mark.BeforeEdit = true;
        store.WriteString(section + kHeldKey, line.left(eq), holdText(mark));
    }
}

void moveRegistryMarks(RegIniFile &store, const QStringList &before, const QList<int> &origins)
{
    QMap<QString, QStringList> marks; // "INCk\\Held" and the like, with their "value=data" lines
    for (const QString &name : before) {
        for (const QString &key : {kHeldKey, kFreeKey, kUsedKey}) {
            const QStringList lines = store.ReadSectionValues(name + key);
            if (!lines.isEmpty()) {
                marks.insert(name + key, lines);
                store.EraseSection(name + key);
            }
        }
    }
    for (qsizetype i = 0; i < origins.size(); ++i) {
        if (origins.at(i) <= 0)
            continue;
        const QString from = IncrementalSourceName(origins.at(i));
        const QString to = IncrementalSourceName(i + 1);
        for (const QString &key : {kHeldKey, kFreeKey, kUsedKey})
            for (const QString &line : marks.value(from + key)) {
                const qsizetype eq = line.indexOf(QLatin1Char('='));
                store.WriteString(to + key, line.left(eq), line.mid(eq + 1));
            }
    }
}

// Whether the current value has passed the value (counting up for a positive step, down for
// a negative one).
bool passedOver(const IncrementalSource &source, std::uint64_t value)
{
    const qint64 distance = qint64(source.CurrentValue - value);
    return distance != 0 && (distance > 0) == (qint64(source.Increment) > 0);
}

// The "name=data" lines of a marks subkey as value and data.
QList<QPair<std::uint64_t, QString>> markLines(const RegIniFile &store, const QString &section)
{
    QList<QPair<std::uint64_t, QString>> out;
    for (const QString &line : store.ReadSectionValues(section)) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        bool ok = false;
        const std::uint64_t value = line.left(eq).toULongLong(&ok);
        if (ok)
            out.append({value, line.mid(eq + 1)});
    }
    return out;
}

} // namespace


// The byte of the store's folder that a holder of the take lock keeps a shared lock on (the
// runs' marks lie far above it, RunPresence).
constexpr qint64 kTakeUnderWayByte = qint64(1) << 40;

struct RegistryStoreLock::Private
{
    std::optional<RangeLockFile> file;
    std::optional<RangeLockFile> besideLink; // the build before's, where the store is a link
    std::optional<RangeLockFile> folder;     // the store's folder: a take under way
    bool busy = false;
    QString holder;
};

namespace {

// The process whose lock of its own keeps the lock file's byte, as the system names it.
QString holdingProcess(const RangeLockFile &file)
{
    const std::optional<qint64> pid = file.holdingProcess(0);
    if (!pid)
        return {};
    QFile comm(QStringLiteral("/proc/%1/comm").arg(*pid));
    const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
    return name.isEmpty() ? QStringLiteral("another process (pid %1)").arg(*pid)
                          : QStringLiteral("another process (%1, pid %2)").arg(name).arg(*pid);
}

} // namespace

RegistryStoreLock::RegistryStoreLock() : d(std::make_unique<Private>()) {}

RegistryStoreLock::~RegistryStoreLock()
{
    unlock();
}

bool RegistryStoreLock::lock(QString &error)
{
    return take(WaitMs, error);
}

bool RegistryStoreLock::tryLock(QString &error)
{
    // Real time, whatever clock the program runs on: the holder is another process. A holder
    // that kept it past the last try (a stopped station) is looked at once, not waited for.
    static bool lastTryRanOut = false;
    const QDeadlineTimer deadline(lastTryRanOut ? 0 : TryMs);
    bool had = take(0, error);
    while (!had && d->busy && !deadline.hasExpired()) {
        QThread::msleep(2);
        had = take(0, error);
    }
    lastTryRanOut = !had && d->busy;
    return had;
}

bool RegistryStoreLock::take(int waitMs, QString &error)
{
    if (d->file)
        return true;
    // Beside the store's real file: stations that reach one store through links take turns.
    // A station of the build before locks the same file with flock: it is kept out as well.
    const QString store = Registry::fileName(Registry::Hive::CurrentUser);
    QDir().mkpath(QFileInfo(store).absolutePath());
    const QString real = AtomicFile::finalPath(store);
    d->file.emplace((real.isEmpty() ? store : real) + QStringLiteral(".sources.lock"), 0600, RangeLockFile::Use::Flock);
    // The build before kept its lock file beside the link: where it made one there, a station
    // of it that reaches the store through this link locks that one.
    if (!real.isEmpty() && real != QFileInfo(store).absoluteFilePath())
        d->besideLink.emplace(store + QStringLiteral(".sources.lock"), 0600, RangeLockFile::Use::FlockIfThere);
    // A take holds the lock for a few writes; a holder that keeps it past the bound has stopped.
    QString reason;
    d->holder.clear();
    RangeLockFile::Result result = d->file->lock(0, RangeLockFile::Kind::Exclusive, waitMs, &reason);
    if (result == RangeLockFile::Result::Busy)
        d->holder = holdingProcess(*d->file);
    if (result == RangeLockFile::Result::Had && d->besideLink)
        result = d->besideLink->lock(0, RangeLockFile::Kind::Exclusive, waitMs, &reason);
    // A lock file removed or replaced (a clean-up, a restore) while a take holds it would let
    // a second take in through the new file, and both would hand out the same value: a take
    // under way also keeps a mark on the store's folder, which nothing removes, and a take
    // that finds another's mark there waits as for the lock. Two that mark it at once both
    // see the other and both let go.
    if (result == RangeLockFile::Result::Had) {
        d->folder.emplace(QFileInfo(real.isEmpty() ? store : real).absolutePath(), 0, RangeLockFile::Use::Folder);
        const auto takeElsewhere = [this] {
            return d->folder->heldElsewhere(kTakeUnderWayByte, RangeLockFile::Kind::Exclusive).value_or(false);
        };
        if (!d->folder->open(&reason))
            result = RangeLockFile::Result::Failed;
        else if (!takeElsewhere())
            result = d->folder->lock(kTakeUnderWayByte, RangeLockFile::Kind::Shared, 0, &reason);
        else
            result = RangeLockFile::Result::Busy;
        if (result == RangeLockFile::Result::Had && takeElsewhere())
            result = RangeLockFile::Result::Busy;
        if (result == RangeLockFile::Result::Busy)
            reason = d->folder->path() + QStringLiteral(": a take is under way through a lock file since removed or "
                                                        "replaced");
    }
    d->busy = result == RangeLockFile::Result::Busy;
    if (result != RangeLockFile::Result::Had) {
        error = (d->busy ? QStringLiteral("the registry store is locked by another process: ")
                         : QStringLiteral("the registry store cannot be locked: "))
                + reason;
        unlock();
        return false;
    }
    return true;
}

bool RegistryStoreLock::busy() const
{
    return d->busy;
}

QString RegistryStoreLock::holder() const
{
    return d->busy ? d->holder : QString();
}

void RegistryStoreLock::unlock()
{
    d->folder.reset();
    d->besideLink.reset();
    d->file.reset(); // closing the file lets the lock go
}

bool RegistrySourceStore::begin(QString &error)
{
    if (!(m_locking == Locking::Try ? m_lock.tryLock(error) : m_lock.lock(error)))
        return false;
    m_store.refresh();
    return true;
}

bool RegistrySourceStore::end(bool /*keep*/, QString & /*error*/)
{
    // Each registry write is on disk when it returns; there is nothing to take back.
    m_lock.unlock();
    return true;
}

SourceStore::Read RegistrySourceStore::read(const QString &name, IncrementalSource &source, QString & /*error*/)
{
    if (m_store.ReadString(name, SourceKeys::CurrentValue, QString()).isEmpty())
        return Read::Missing;
    source = sourceOfSection(m_store, name, 0, QStringLiteral("%d"));
    return Read::Found;
}

SourceStore::Write RegistrySourceStore::write(const IncrementalSource &source, const QString &text, bool /*claim*/,
                                              QString &error)
{
    // Under the store's lock the value read is the value stored.
    if (m_store.WriteString(source.Name, SourceKeys::CurrentValue, text))
        return Write::Stored;
    error = QStringLiteral("the registry could not be written");
    return Write::Error;
}

bool RegistrySourceStore::marks(const IncrementalSource &source, SourceMarks &marks, QString & /*error*/)
{
    marks.clear();
    for (const auto &[value, data] : markLines(m_store, source.Name + kHeldKey))
        marks << markOfText(value, data);
    for (const auto &[value, data] : markLines(m_store, source.Name + kFreeKey))
        marks << freeMark(value, data);
    for (const auto &[value, data] : markLines(m_store, source.Name + kUsedKey)) {
        if (passedOver(source, value))
            m_store.DeleteKey(source.Name + kUsedKey, QString::number(value));
        else
            marks << SourceMark{value, UnitOwner{kUsedBeforeOwners, qMax<qint64>(1, data.toLongLong()), {}}};
    }
    return true;
}

SourceStore::Write RegistrySourceStore::addMark(const IncrementalSource &source, const SourceMark &mark,
                                                QString &error)
{
    const QString number = QString::number(mark.Value);
    for (const QString &key : {kHeldKey, kFreeKey, kUsedKey})
        if (m_store.ReadSection(source.Name + key).contains(number))
            return Write::Lost;
    if (m_store.WriteString(source.Name + markKey(mark.Owner), number, markData(mark)))
        return Write::Stored;
    error = QStringLiteral("the registry could not be written");
    return Write::Error;
}

SourceStore::Write RegistrySourceStore::changeMark(const IncrementalSource &source, const SourceMark &mark,
                                                   const std::optional<UnitOwner> &to, QString &error)
{
    const QString number = QString::number(mark.Value);
    const QString from = source.Name + markKey(mark.Owner);
    if (!m_store.ReadSection(from).contains(number)
        || (markKey(mark.Owner) == kHeldKey && ownerOfText(m_store.ReadString(from, number, QString())) != mark.Owner))
        return Write::Lost;
    // Each write is a file of its own: the new mark goes first, so that a station killed
    // between the two leaves the value marked twice (which the next take or release of it
    // puts right), never not at all (lost for good).
    bool ok = true;
    if (to)
        ok = m_store.WriteString(source.Name + markKey(*to), number, markData(SourceMark{mark.Value, *to}));
    if (ok && (!to || markKey(*to) != markKey(mark.Owner)))
        ok = m_store.DeleteKey(from, number);
    if (ok)
        return Write::Stored;
    error = QStringLiteral("the registry could not be written");
    return Write::Error;
}

bool RegistrySourceStore::held(const QStringList &stations, qint64 id, QList<HeldValue> &values, QString & /*error*/)
{
    values.clear();
    for (const QString &section : m_store.ReadSections()) {
        for (const auto &[value, data] : markLines(m_store, section + kHeldKey)) {
            const SourceMark mark = markOfText(value, data);
            if ((stations.isEmpty() || stations.contains(mark.Owner.Station)) && !mark.Owner.isNull()
                && (id <= 0 || mark.Owner.Id == id))
                values.append({section, mark});
        }
    }
    return true;
}

namespace {

// Whether the last try of a unit's step ran out: the next ones try only once until one has
// the lock again, so that a station frozen inside a take costs the window one try per tick
// at most, not TryMs for every waiting channel at every tick.
std::atomic<bool> g_databaseTryRanOut{false};

} // namespace

DatabaseTurn::~DatabaseTurn()
{
    QString ignored;
    end(false, ignored);
}

void DatabaseTurn::setBusyTimeout(int ms)
{
    QSqlQuery pragma(m_sql.dataModule().Database());
    pragma.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(ms));
}

bool DatabaseTurn::begin(QString &error)
{
    Tdm &dm = m_sql.dataModule();
    m_beginBusy = false;
    m_sql.clearLockWait();
    if (!dm.EnsureOpen(&error))
        return false;
    QSqlDatabase db = dm.Database();
    const int tryMs = g_databaseTryRanOut.load() ? 0 : DatabaseSourceStore::TryMs;
    const auto failed = [&](const QSqlError &why) {
        error = why.text();
        m_beginBusy = RecordSql::isLockWaitError(why);
        if (dm.NoteFailure(why))
            error = dm.SessionEnded();
        if (m_bounded)
            g_databaseTryRanOut.store(m_beginBusy);
        return false;
    };
    if (m_sql.isPostgres()) {
        if (!db.transaction())
            return failed(db.lastError());
        m_keep.emplace(dm);
        m_open = m_transaction = true;
        // Every lock the turn meets is tried this long; the session's own time-out
        // (Tdm::LockWaitMs) bounds the other turns. 0 would mean none.
        if (m_bounded) {
            QSqlQuery bound(db);
            if (!bound.exec(QStringLiteral("SET LOCAL lock_timeout = %1").arg(qMax(1, tryMs)))) {
                const QSqlError why = bound.lastError();
                QString ignored;
                end(false, ignored);
                return failed(why);
            }
        }
        return true;
    }
    // SQLite: a write turn takes the write lock from the start, so that two stations never
    // both read first and then find the other's write in the way; only its begin can meet a
    // lock (readers never wait in WAL). A read turn's statements each wait briefly.
    if (m_bounded)
        setBusyTimeout(tryMs);
    if (m_kind == Kind::Write) {
        QSqlQuery begin(db);
        const bool ok = begin.exec(QStringLiteral("BEGIN IMMEDIATE"));
        if (m_bounded)
            setBusyTimeout(Tdm::LockWaitMs);
        if (!ok)
            return failed(begin.lastError());
        m_transaction = true;
    }
    m_keep.emplace(dm);
    m_open = true;
    return true;
}

bool DatabaseTurn::lockedElsewhere() const
{
    return m_beginBusy || m_sql.lockWaitRanOut();
}

bool DatabaseTurn::end(bool keep, QString &error)
{
    if (!m_open)
        return true;
    m_open = false;
    if (m_bounded)
        g_databaseTryRanOut.store(lockedElsewhere());
    const auto done = qScopeGuard([this] { m_keep.reset(); });
    Tdm &dm = m_sql.dataModule();
    if (!m_transaction) {
        if (m_bounded && dm.Connected())
            setBusyTimeout(Tdm::LockWaitMs);
        return true;
    }
    m_transaction = false;
    QSqlDatabase db = dm.Database();
    if (keep && db.commit())
        return true;
    if (keep) {
        error = db.lastError().text();
        if (dm.NoteFailure(db.lastError()))
            error = dm.SessionEnded();
    }
    if (dm.Connected())
        db.rollback();
    return !keep;
}

bool DatabaseSourceStore::begin(QString &error)
{
    return m_turn.begin(error);
}

bool DatabaseSourceStore::lockedElsewhere() const
{
    return m_turn.lockedElsewhere();
}

bool DatabaseSourceStore::end(bool keep, QString &error)
{
    return m_turn.end(keep, error);
}

SourceStore::Read DatabaseSourceStore::read(const QString &name, IncrementalSource &source, QString &error)
{
    // Within a take the source's row stays locked until the end, so that stations sharing
    // the table take their turns (SQLite's immediate transaction does the same for the file).
    const QString lockRow = m_turn.isOpen() && m_sql.isPostgres() ? QStringLiteral(" FOR UPDATE") : QString();
    QList<QSqlRecord> rows;
    const QString statement = QStringLiteral("SELECT * FROM Repository WHERE IncNumber = ?") + lockRow;
    if (!m_sql.select(statement, {sourceNumber(name)}, rows, error))
        return Read::Error;
    if (rows.isEmpty())
        return Read::Missing;
    source = sourceOfRow(rows.first());
    source.Name = name;
    return Read::Found;
}

SourceStore::Write DatabaseSourceStore::write(const IncrementalSource &source, const QString &text, bool claim,
                                              QString &error)
{
    QString statement = QStringLiteral("UPDATE Repository SET CurrentValue = ? WHERE IncNumber = ?");
    QVariantList values{text, source.IncNumber};
    if (claim) {
        // Another station sharing the table may have taken this value since it was read:
        // only the station whose update still finds it has it.
        if (source.StoredValue.isNull()) {
            statement += QStringLiteral(" AND CurrentValue IS NULL");
        } else {
            statement += QStringLiteral(" AND CurrentValue = ?");
            values << source.StoredValue.toString();
        }
    }
    int affected = 0;
    if (!m_sql.exec(statement, values, error, &affected))
        return Write::Error;
    return affected > 0 ? Write::Stored : Write::Lost;
}

bool DatabaseSourceStore::marks(const IncrementalSource &source, SourceMarks &marks, QString &error)
{
    marks.clear();
    QList<QSqlRecord> rows;
    if (!m_sql.select(QStringLiteral("SELECT Value, Station, ID FROM RepositoryReservation WHERE IncNumber = ?"),
                      {source.IncNumber}, rows, error))
        return false;
    for (const QSqlRecord &r : rows) {
        bool ok = false;
        const std::uint64_t value = r.value(0).toString().toULongLong(&ok);
        if (!ok)
            continue;
        const QString station = r.value(1).toString();
        if (station == kUsedBeforeOwners && passedOver(source, value)) {
            // An earlier build's used value that the current value has passed: it goes.
            if (!m_sql.exec(QStringLiteral("DELETE FROM RepositoryReservation WHERE IncNumber = ? AND Value = ? "
                                           "AND Station = ?"),
                            {source.IncNumber, r.value(0), station}, error))
                return false;
            continue;
        }
        marks << (r.value(2).isNull() ? freeMark(value, station) : heldMark(value, station, r.value(2).toLongLong()));
    }
    return true;
}

namespace {

const QVariant kNoStation = QVariant(QMetaType::fromType<QString>());
const QVariant kNoId = QVariant(QMetaType::fromType<qint64>());

// The Station column of a mark: a free value's tag, if any (else NULL), or its holder.
QVariant stationValue(const SourceMark &mark)
{
    if (mark.isFree())
        return mark.Owner.Station.isEmpty() ? kNoStation : QVariant(mark.Owner.Station);
    return storedStation(mark);
}

// The condition that a value's row still carries this mark, with its values.
QString markIs(const SourceMark &mark, QVariantList &values)
{
    if (mark.isFree())
        return QStringLiteral("ID IS NULL");
    values << storedStation(mark) << mark.Owner.Id;
    return QStringLiteral("Station = ? AND ID = ?");
}

} // namespace

SourceStore::Write DatabaseSourceStore::addMark(const IncrementalSource &source, const SourceMark &mark,
                                                QString &error)
{
    // The key (source, value) lets one mark only have a value: the insert that finds it
    // taken changes no row.
    int affected = 0;
    if (!m_sql.exec(QStringLiteral("INSERT INTO RepositoryReservation (IncNumber, Value, Station, ID) "
                                   "VALUES (?, ?, ?, ?) ON CONFLICT DO NOTHING"),
                    {source.IncNumber, QString::number(mark.Value), stationValue(mark),
                     mark.isFree() ? kNoId : QVariant(mark.Owner.Id)},
                    error, &affected))
        return Write::Error;
    return affected > 0 ? Write::Stored : Write::Lost;
}

SourceStore::Write DatabaseSourceStore::changeMark(const IncrementalSource &source, const SourceMark &mark,
                                                   const std::optional<UnitOwner> &to, QString &error)
{
    QVariantList values;
    QString statement;
    if (to) {
        statement = QStringLiteral("UPDATE RepositoryReservation SET Station = ?, ID = ? WHERE ");
        values << stationValue(SourceMark{mark.Value, *to}) << (to->isNull() ? kNoId : QVariant(to->Id));
    } else {
        statement = QStringLiteral("DELETE FROM RepositoryReservation WHERE ");
    }
    statement += QStringLiteral("IncNumber = ? AND Value = ? AND ");
    values << source.IncNumber << QString::number(mark.Value);
    statement += markIs(mark, values);
    int affected = 0;
    if (!m_sql.exec(statement, values, error, &affected))
        return Write::Error;
    return affected > 0 ? Write::Stored : Write::Lost;
}

bool DatabaseSourceStore::held(const QStringList &stations, qint64 id, QList<HeldValue> &values, QString &error)
{
    values.clear();
    // The table holds a row for each unit open at one time and each value given back: few,
    // and the stations are told from their stored text (which names the run too) here.
    QString statement = QStringLiteral("SELECT IncNumber, Value, ID, Station FROM RepositoryReservation "
                                       "WHERE ID IS NOT NULL AND COALESCE(Station, '') <> ?");
    QVariantList bound{kUsedBeforeOwners};
    if (id > 0) {
        statement += QStringLiteral(" AND ID = ?");
        bound << id;
    }
    QList<QSqlRecord> rows;
    if (!m_sql.select(statement, bound, rows, error))
        return false;
    for (const QSqlRecord &r : rows) {
        bool ok = false;
        const std::uint64_t value = r.value(1).toString().toULongLong(&ok);
        const SourceMark mark = heldMark(value, r.value(3).toString(), r.value(2).toLongLong());
        if (ok && (stations.isEmpty() || stations.contains(mark.Owner.Station)))
            values.append({IncrementalSourceName(r.value(0).toLongLong()), mark});
    }
    return true;
}

QList<LockHolders::TableUse> DatabaseSourceStore::tableUses(const QString &name)
{
    const QString ofSource = QStringLiteral("IncNumber = ?");
    return {{QStringLiteral("Repository"), true, ofSource, {sourceNumber(name)}},
            {QStringLiteral("RepositoryReservation"), true, ofSource, {sourceNumber(name)}}};
}
