/*
 * Reads table layouts from the SQLite or PostgreSQL catalogue and runs the statements that read,
 * insert and update record rows on the data module's connection. RecordSql::table turns a name
 * into a TableInfo with the catalogue's own spelling, which the other methods quote into their
 * SQL; select, exec, insertRow and rowsOfRecord send theirs through run(), which sorts failures
 * into lock waits and ended sessions. Rows from rowsOfRecord carry a locator that updateRow needs
 * to find them again. Loaded layouts are shared by connection name and dropped when the
 * connection's open count changes. The RecordText functions cut texts to a column and read stored
 * dates the way SQLite does.
 */
#include "records/RecordStore.h"

#include "records/DModule.h"
#include "platform/UtilsVCL.h"

#include <QElapsedTimer>
#include <QHash>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QStringList>

#include <algorithm>
#include <atomic>

namespace {

// Alias of the extra first column in rowsOfRecord, which takes it out again before the row is
// handed on.
const QLatin1String kLocator("corvane_row");

// SQLite keeps the declared type as written; its affinity rules decide by substrings.
ColumnInfo::Kind sqliteKind(const QString &declared, int &size)
{
    const QString t = declared.toUpper();
    // Stands for no declared length; fitToColumn and cutToColumn leave a text alone unless the
    // size is above zero.
    size = -1;
    // Has to come before the test for INT, which both of these names contain.
    if (t.contains(QLatin1String("BIGINT")) || t.contains(QLatin1String("INT8")))
        return ColumnInfo::BigInteger;
    if (t.contains(QLatin1String("INT")))
        return ColumnInfo::Integer;
    if (t.contains(QLatin1String("CHAR"))) {
        static const QRegularExpression sizeRe(QStringLiteral("\\(\\s*(\\d+)\\s*\\)"));
        // VARCHAR(20) becomes Text with size 20, while VARCHAR without a length becomes Memo and
        // is not cut.
        const QRegularExpressionMatch m = sizeRe.match(t);
        if (m.hasMatch()) {
            size = m.captured(1).toInt();
            return ColumnInfo::Text;
        }
        return ColumnInfo::Memo;
    }
    if (t.contains(QLatin1String("TEXT")) || t.contains(QLatin1String("CLOB")) || t.contains(QLatin1String("MEMO")))
        return ColumnInfo::Memo;
    if (t.contains(QLatin1String("DATE")) || t.contains(QLatin1String("TIME")))
        return ColumnInfo::DateTime;
    return ColumnInfo::Other;
}

// SQLite's own rule for text affinity: a declared type that names no INT but CHAR, CLOB or
// TEXT. (A MEMO column holds text, but numeric affinity turns '0042' into 42.)
bool sqliteStoresText(const QString &declared)
{
    // INT outranks the text names in SQLite, so a type such as CHARINT is stored as an integer
    // although it contains CHAR.
    const QString t = declared.toUpper();
    return !t.contains(QLatin1String("INT"))
           && (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("CLOB")) || t.contains(QLatin1String("TEXT")));
}

// A column without affinity (a declared type naming BLOB, or none) compares a text with a
// number as unequal; every other affinity turns a text that reads as a number into one.
ColumnInfo::TextLookup sqliteTextLookup(const QString &declared)
{
    if (sqliteStoresText(declared))
        return ColumnInfo::TextLookup::Column;
    // Trimmed, so that a declaration of blanks counts as none. VARCHAR(10) has already left with
    // Column; BLOB and an empty type give Cast; INTEGER, DATETIME and MEMO give Converted.
    const QString t = declared.trimmed().toUpper();
    if (t.isEmpty() || (!t.contains(QLatin1String("INT")) && t.contains(QLatin1String("BLOB"))))
        return ColumnInfo::TextLookup::Cast;
    return ColumnInfo::TextLookup::Converted;
}

ColumnInfo::Kind postgresKind(const QString &dataType, const QVariant &maxLength, int &size)
{
    size = -1;
    if (dataType == QLatin1String("integer") || dataType == QLatin1String("smallint"))
        return ColumnInfo::Integer;
    if (dataType == QLatin1String("bigint"))
        return ColumnInfo::BigInteger;
    if (dataType == QLatin1String("character varying") || dataType == QLatin1String("character")) {
        // PostgreSQL reports no maximum length for a varchar declared without one, and such a
        // column takes a text of free length.
        if (maxLength.isNull())
            return ColumnInfo::Memo;
        size = maxLength.toInt();
        return ColumnInfo::Text;
    }
    if (dataType == QLatin1String("text"))
        return ColumnInfo::Memo;
    // The prefix covers both "timestamp without time zone" and "timestamp with time zone".
    if (dataType.startsWith(QLatin1String("timestamp")) || dataType == QLatin1String("date"))
        return ColumnInfo::DateTime;
    return ColumnInfo::Other;
}

} // namespace

// The pointer leads into this object's column list, so it must not outlive the TableInfo or a
// change to that list.
const ColumnInfo *TableInfo::column(const QString &wanted) const
{
    const QString w = wanted.trimmed();
    if (w.isEmpty())
        return nullptr;
    // The exact spelling goes first because PostgreSQL can hold "Id" and "id" side by side in one
    // table; the second pass then accepts a different case.
    for (const ColumnInfo &c : columns)
        if (c.name == w)
            return &c;
    for (const ColumnInfo &c : columns)
        if (c.name.compare(w, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

QVariant RecordRow::value(const QString &column) const
{
    // A missing column gives an invalid value instead of an error, so a caller that must tell
    // missing from null has to ask the table's layout.
    for (int i = 0; i < values.count(); ++i)
        if (values.fieldName(i).compare(column, Qt::CaseInsensitive) == 0)
            return values.value(i);
    return {};
}

bool RecordSql::open(QString &error)
{
    return m_dm.EnsureOpen(&error);
}

bool RecordSql::isPostgres() const
{
    // A two-way choice: a provider other than PostgreSQL gets the SQLite statements in table() and
    // in both locator methods.
    return Tdm::ProviderOf(m_dm.ConnectionString()) == Tdm::Provider::PostgreSQL;
}

// Expects the spelling found in the catalogue, since a quoted name in PostgreSQL matches by exact
// case.
QString RecordSql::quote(const QString &catalogueName) const
{
    const QSqlDatabase db = m_dm.Database();
    if (db.driver())
        return db.driver()->escapeIdentifier(catalogueName, QSqlDriver::FieldName);
    // The standard form for when there is no driver to ask: quotes inside the name are doubled, so
    // a"b becomes "a""b".
    return QLatin1Char('"') + QString(catalogueName).replace(QLatin1Char('"'), QLatin1String("\"\""))
           + QLatin1Char('"');
}

namespace {

// Prepares a statement, binds its values in order and runs it; error takes the driver's
// reason on failure.
std::atomic<quint64> g_statements{0};
// Set by setStatementObserver and called by ObservedStatement when a statement's scope ends; empty
// while nobody listens.
RecordSql::StatementObserver g_observer;


bool prepareAndRun(QSqlQuery &q, const QString &sql, const QVariantList &values, QString &error)
{
    // Counted before preparing, so statements that fail are in the number too.
    ++g_statements;
    if (!q.prepare(sql)) {
        error = q.lastError().text();
        return false;
    }
    // Values are bound by position, so their order has to follow the question marks in the text.
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        error = q.lastError().text();
        return false;
    }
    return true;
}

// Tables found in a connection's catalogue, by lower-case name, while that connection
// stays open: every statement checks its names, and asking the catalogue each time
// would cost more than the statement. Only tables that exist are kept, so one that
// appears later is still found.
struct CatalogueCache
{
    // The data module's open count at the time the tables were read. table() compares it on each
    // lookup and empties the entry when it differs.
    int openCount = -1;
    QHash<QString, TableInfo> tables;
};

QHash<QString, CatalogueCache> &catalogueCaches()
{
    // One map for the whole process, so that RecordSql objects on the same connection use each
    // other's lookups.
    static QHash<QString, CatalogueCache> caches;
    return caches;
}

} // namespace

std::optional<TableInfo> RecordSql::table(const QString &name, QString &error, bool *absent)
{
    // Cleared first, so a connection that cannot be opened is not mistaken for a missing table.
    if (absent)
        *absent = false;
    if (!open(error))
        return std::nullopt;
    const QString wanted = name.trimmed();
    CatalogueCache &cache = catalogueCaches()[m_dm.ConnectionName()];
    // A changed count means the connection was opened anew, perhaps on another database, so the
    // layouts read earlier no longer hold.
    if (cache.openCount != m_dm.OpenCount()) {
        cache.openCount = m_dm.OpenCount();
        cache.tables.clear();
    }
    // The key is the wanted name in lower case, so requests that differ just in case share one
    // entry.
    if (const auto hit = cache.tables.constFind(wanted.toLower()); hit != cache.tables.constEnd())
        return *hit;
    const QStringList tables = m_dm.Database().tables(QSql::Tables);
    QString found;
    for (const QString &t : tables) {
        // An exact match ends the search. Until then the first name that matches without regard to
        // case is remembered and the loop goes on, in case the exact one comes later.
        if (t == wanted) {
            found = t;
            break;
        }
        if (found.isEmpty() && t.compare(wanted, Qt::CaseInsensitive) == 0)
            found = t;
    }
    if (wanted.isEmpty() || found.isEmpty()) {
        // A catalogue that lists nothing is a connection that answers nothing.
        if (absent)
            *absent = !wanted.isEmpty() && !tables.isEmpty();
        error = QStringLiteral("Table '%1' does not exist in the database.").arg(wanted);
        return std::nullopt;
    }
    TableInfo info;
    // The catalogue's spelling is kept, not the caller's, because it goes into quoted SQL from
    // here on.
    info.name = found;
    const bool ok = isPostgres() ? loadPostgresColumns(info, error) : loadSqliteColumns(info, error);
    if (!ok)
        return std::nullopt;
    // Stored after the columns were read, so a failed load leaves no entry and the next call tries
    // again.
    cache.tables.insert(wanted.toLower(), info);
    return info;
}

bool RecordSql::loadSqliteColumns(TableInfo &t, QString &error)
{
    QSqlQuery q(m_dm.Database());
    // A lone INTEGER PRIMARY KEY is the rowid: SQLite numbers it when a row leaves it out,
    // but takes any value given, so it is only an identity column when declared
    // AUTOINCREMENT (which SQLite allows on that column alone).
    q.prepare(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?"));
    q.addBindValue(t.name);
    if (!q.exec()) {
        error = q.lastError().text();
        return false;
    }
    static const QRegularExpression autoIncrementRe(QStringLiteral("\\bAUTOINCREMENT\\b"),
                                                    QRegularExpression::CaseInsensitiveOption);
    const bool declaresAutoIncrement = q.next() && autoIncrementRe.match(q.value(0).toString()).hasMatch();
    // The name is the catalogue's own spelling, quoted: PRAGMA takes no bound names.
    if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(quote(t.name)))) {
        error = q.lastError().text();
        return false;
    }
    int keyColumns = 0;
    while (q.next()) {
        ColumnInfo c;
        // In the rows of table_info, field 1 is the column's name, 2 its declared type and 5 its
        // place in the primary key, with 0 for a column outside the key.
        c.name = q.value(1).toString();
        c.kind = sqliteKind(q.value(2).toString(), c.size);
        c.storesText = sqliteStoresText(q.value(2).toString());
        c.textLookup = sqliteTextLookup(q.value(2).toString());
        if (q.value(5).toInt() > 0) {
            ++keyColumns;
            // The declared type has to be INTEGER in full, as SQLite asks of an AUTOINCREMENT
            // column; INT would not do.
            c.autoIncrement = declaresAutoIncrement
                              && q.value(2).toString().compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
        }
        t.columns << c;
    }
    // A key of several columns is no rowid alias, so marks set while its columns were being read
    // are taken back once the count is known.
    if (keyColumns > 1)
        for (ColumnInfo &c : t.columns)
            c.autoIncrement = false;
    return true;
}

bool RecordSql::loadPostgresColumns(TableInfo &t, QString &error)
{
    QString schema;
    QString table = t.name;
    const qsizetype dot = table.indexOf(QLatin1Char('.'));
    // "sales.items" is split into schema sales and table items. A name without a dot leaves the
    // schema empty, and the query then falls back to the current schema.
    if (dot > 0) {
        schema = table.left(dot);
        table = table.mid(dot + 1);
    }
    QSqlQuery q(m_dm.Database());
    q.prepare(QStringLiteral(
        "SELECT column_name, data_type, character_maximum_length, is_identity, column_default, "
        "identity_generation "
        "FROM information_schema.columns "
        "WHERE table_schema = COALESCE(NULLIF(?, ''), current_schema()) AND table_name = ? "
        "ORDER BY ordinal_position"));
    q.addBindValue(schema);
    q.addBindValue(table);
    if (!q.exec()) {
        error = q.lastError().text();
        return false;
    }
    while (q.next()) {
        ColumnInfo c;
        c.name = q.value(0).toString();
        c.kind = postgresKind(q.value(1).toString(), q.value(2), c.size);
        // char(n) pads with blanks and compares without them: only its CAST is the text.
        c.storesText = q.value(1).toString() == QLatin1String("character varying")
                       || q.value(1).toString() == QLatin1String("text");
        // A date's or timestamp's text depends on the session's settings, so that no index
        // may hold it: such a column is looked up by its own value.
        c.textLookup = c.storesText ? ColumnInfo::TextLookup::Column
                       : c.kind == ColumnInfo::DateTime ? ColumnInfo::TextLookup::Converted
                                                        : ColumnInfo::TextLookup::Cast;
        // An identity column says YES, while a serial column shows up as a default that begins
        // with nextval(.
        c.autoIncrement = q.value(3).toString() == QLatin1String("YES")
                          || q.value(4).toString().startsWith(QLatin1String("nextval("));
        // PostgreSQL refuses a plain INSERT that gives such a column a value, so it is told apart
        // from identity columns that accept one.
        c.generatedAlways = q.value(5).toString() == QLatin1String("ALWAYS");
        t.columns << c;
    }
    return true;
}

QString RecordSql::locatorSelect() const
{
    // The ctid is turned into text so that it can be kept as a string and bound again by
    // locatorWhere().
    return isPostgres() ? QStringLiteral("ctid::text AS ") + kLocator : QStringLiteral("rowid AS ") + kLocator;
}

// The counterpart of locatorSelect(). In PostgreSQL an update gives the row a new ctid, so a
// locator is good for one update and the row must be read again before the next.
QString RecordSql::locatorWhere() const
{
    return isPostgres() ? QStringLiteral("ctid = CAST(? AS tid)") : QStringLiteral("rowid = ?");
}

bool RecordSql::rowsOfRecord(const TableInfo &t, const QVariant &id, QList<RecordRow> &rows, QString &error,
                             const QString &orderColumn, bool descending, const QString &whereColumn,
                             const QVariant &whereValue)
{
    // Emptied before the checks, so a failed call does not leave the rows of an earlier one.
    rows.clear();
    const ColumnInfo *idCol = t.idColumn();
    if (!idCol) {
        error = QStringLiteral("Table '%1' has no Id column.").arg(t.name);
        return false;
    }
    if (!open(error))
        return false;
    // For a table T in SQLite this gives SELECT rowid AS corvane_row, * FROM "T" WHERE "Id" = ?,
    // with the locator in first place.
    QString sql = QStringLiteral("SELECT %1, * FROM %2 WHERE %3 = ?")
                      .arg(locatorSelect(), quote(t.name), quote(idCol->name));
    QVariantList values{id};
    // The extra column is quoted but not looked up in t, so the caller has to pass the catalogue's
    // spelling. Its value follows the id, as its question mark does.
    if (!whereColumn.isEmpty()) {
        sql += QStringLiteral(" AND %1 = ?").arg(quote(whereColumn));
        values << whereValue;
    }
    if (!orderColumn.isEmpty())
        sql += QStringLiteral(" ORDER BY %1%2")
                   .arg(quote(orderColumn), descending ? QStringLiteral(" DESC") : QString());
    QSqlQuery q(m_dm.Database());
    q.setForwardOnly(true);
    const ObservedStatement observed(sql, values);
    if (!run(q, sql, values, error))
        return false;
    while (q.next()) {
        RecordRow row;
        QSqlRecord rec = q.record();
        row.locator = rec.value(0).toString();
        // With the locator removed, the field positions match the table's own columns again.
        rec.remove(0);
        row.values = rec;
        rows << row;
    }
    return true;
}

bool RecordSql::isLockWaitError(const QSqlError &error)
{
    // PostgreSQL: lock_not_available (its codes have five characters); SQLite: SQLITE_BUSY
    // and SQLITE_LOCKED, with their extended codes (the low byte, at most four digits).
    const QString code = error.nativeErrorCode();
    // Compared as text, before the number test.
    if (code == QLatin1String("55P03"))
        return true;
    // The limit to four digits keeps a PostgreSQL code such as 23505 from being read as a SQLite
    // number. SQLite's 517 is 2 * 256 + 5, so its low byte is 5 and it counts as busy.
    bool number = false;
    const int sqlite = code.toInt(&number);
    return number && code.size() < 5 && ((sqlite & 0xFF) == 5 || (sqlite & 0xFF) == 6);
}

// The query object is the caller's, who reads the rows or the affected count from it after
// success.
bool RecordSql::run(QSqlQuery &q, const QString &sql, const QVariantList &values, QString &error)
{
    if (prepareAndRun(q, sql, values, error))
        return true;
    // A lock wait sets a flag and keeps the driver's text. Other errors go to NoteFailure, and
    // when that returns true the text is replaced by the one for an ended session. The flag is set
    // here but not cleared.
    if (isLockWaitError(q.lastError()))
        m_lockWaitRanOut = true;
    else if (m_dm.NoteFailure(q.lastError()))
        error = m_dm.SessionEnded();
    return false;
}

bool RecordSql::exec(const QString &sql, const QVariantList &values, QString &error, int *affected)
{
    if (!open(error))
        return false;
    QSqlQuery q(m_dm.Database());
    const ObservedStatement observed(sql, values);
    if (!run(q, sql, values, error))
        return false;
    // Left untouched when the statement fails, so it has meaning just after a true result.
    if (affected)
        *affected = q.numRowsAffected();
    return true;
}

std::optional<qint64> RecordSql::newestRecordId(QString &error)
{
    QList<QSqlRecord> rows;
    if (!select(QStringLiteral("SELECT Id FROM ProgStatus ORDER BY Id DESC LIMIT 1"), {}, rows, error))
        return std::nullopt;
    // An empty table gives 0 and a failed query gives no value; callers should keep the two apart.
    return rows.isEmpty() ? 0 : rows.first().value(0).toLongLong();
}

// Runs the SQL as given, without checking its names against the catalogue, and copies the rows
// into memory, so the query is finished when the method returns.
bool RecordSql::select(const QString &sql, const QVariantList &values, QList<QSqlRecord> &rows, QString &error)
{
    rows.clear();
    if (!open(error))
        return false;
    QSqlQuery q(m_dm.Database());
    q.setForwardOnly(true);
    const ObservedStatement observed(sql, values);
    if (!run(q, sql, values, error))
        return false;
    while (q.next())
        rows << q.record();
    return true;
}

quint64 RecordSql::statementsRun()
{
    return g_statements.load();
}

RecordSql::StatementObserver RecordSql::setStatementObserver(StatementObserver observer)
{
    // After the swap the parameter holds the earlier observer, which goes back to the caller so
    // that it can be restored later.
    std::swap(g_observer, observer);
    return observer;
}

// Measures from here to the end of the enclosing scope, which takes in preparing, running and
// fetching, and also a return after a failure.
ObservedStatement::ObservedStatement(const QString &sql, const QVariantList &values) : m_sql(sql), m_values(values)
{
    // Without an observer the clock is not started, so an unobserved statement costs no timing.
    if (g_observer)
        m_timer.start();
}

ObservedStatement::~ObservedStatement()
{
    // Both tests are needed: an observer installed in mid-statement finds no running clock, and
    // one removed in the meantime cannot be called.
    if (g_observer && m_timer.isValid())
        g_observer(m_sql, m_values, m_timer.nsecsElapsed());
}

bool RecordSql::updateRow(const TableInfo &t, const RecordRow &row, const Assignments &set, QString &error,
                          const QString &with, const QVariantList &withValues)
{
    // An UPDATE with an empty SET list is no valid SQL, so nothing to change counts as done.
    if (set.isEmpty())
        return true;
    QStringList parts;
    // The WITH clause stands in front of the UPDATE, so its values come first, then the assigned
    // ones, and the locator last. One WITH value a and two assignments are bound as a, v1, v2,
    // locator.
    QVariantList values = withValues;
    for (const auto &[column, value] : set) {
        parts << quote(column) + QStringLiteral(" = ?");
        values << value;
    }
    values << row.locator;
    // The affected count is not asked for, so true means that the statement ran, not that the
    // locator still matched a row.
    return exec((with.isEmpty() ? QString() : with + QLatin1Char(' '))
                    + QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                          .arg(quote(t.name), parts.join(QStringLiteral(", ")), locatorWhere()),
                values, error);
}

bool RecordSql::insertRow(const TableInfo &t, const Assignments &set, QString &error, QVariant *newId)
{
    if (!open(error))
        return false;
    QStringList columns, marks;
    QVariantList values;
    // Names, marks and values grow together in one loop, which keeps them in step.
    for (const auto &[column, value] : set) {
        columns << quote(column);
        marks << QStringLiteral("?");
        values << value;
    }
    QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(quote(t.name), columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    const ColumnInfo *idCol = t.idColumn();
    // PostgreSQL hands the id back with the inserted row itself. In the other case the driver's
    // lastInsertId() is asked.
    const bool returning = newId && idCol && isPostgres();
    if (returning)
        sql += QStringLiteral(" RETURNING ") + quote(idCol->name);
    QSqlQuery q(m_dm.Database());
    const ObservedStatement observed(sql, values);
    if (!run(q, sql, values, error))
        return false;
    if (newId) {
        if (returning)
            *newId = q.next() ? q.value(0) : QVariant();
        else
            *newId = q.lastInsertId();
        // The INSERT has already run at this point, so false here does not mean that no row was
        // added; undoing it is up to the caller's transaction.
        if (!newId->isValid() || newId->isNull()) {
            error = QStringLiteral("The database did not return the new row's id.");
            return false;
        }
    }
    return true;
}

void assignIfPresent(Assignments &set, const TableInfo &t, const char *column, const QVariant &value)
{
    // A column that the table lacks is skipped without an error, so one list of assignments can
    // serve tables that differ. The catalogue's spelling goes into the set, ready for quoting.
    if (const ColumnInfo *c = t.column(QLatin1String(column)))
        set.append({c->name, value});
}

namespace RecordText {

void splitReference(const QString &reference, QString &table, QString &field)
{
    // "Batch.Code" gives the table "Batch" and the field "Code"; blanks around the dot are
    // dropped.
    table = gGetWord(reference, 1, QStringLiteral(".")).trimmed();
    field = gGetWord(reference, 2, QStringLiteral(".")).trimmed();
}

QString beforeDot(const QString &text)
{
    return gGetWord(text, 1, QStringLiteral("."));
}

bool isPrivateKeyReference(const QString &reference)
{
    QString table, field;
    splitReference(reference, table, field);
    // Table and column must both match, without regard to case, so a different spelling of the
    // same reference is still recognised.
    if (table.compare(QLatin1String(PrivateKeyTable), Qt::CaseInsensitive) != 0)
        return false;
    for (const char *column : PrivateKeyColumns)
        if (field.compare(QLatin1String(column), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// A text that is too long comes out one character shorter than the column, where cutToColumn fills
// it: with size 10, twelve characters become nine here and ten there. Ten characters stay whole in
// both.
QString fitToColumn(const QString &value, const ColumnInfo &column)
{
    if (column.kind == ColumnInfo::Text && column.size > 0 && column.size < value.size())
        return value.left(column.size - 1);
    return value;
}

QString cutToColumn(const QString &value, const ColumnInfo &column)
{
    if (column.kind == ColumnInfo::Text && column.size > 0 && column.size < value.size())
        return value.left(column.size);
    return value;
}

namespace {

bool isAsciiDigit(QChar c)
{
    // QChar::isDigit() would also accept the digits of other scripts, for which the subtraction of
    // '0' in digitsAt gives no usable number.
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// SQLite's blanks (isspace in the C locale).
bool isBlank(QChar c)
{
    // The range from tab to carriage return also holds line feed, vertical tab and form feed.
    return c == QLatin1Char(' ') || (c >= QLatin1Char('\t') && c <= QLatin1Char('\r'));
}

// n digits at text[at] as a number from min to max; -1 otherwise.
int digitsAt(const QString &text, qsizetype at, int n, int min, int max)
{
    // Checked here so that callers may pass a position past the end. As the smallest values asked
    // for are zero or more, -1 is free to mean failure.
    if (at < 0 || at + n > text.size())
        return -1;
    int value = 0;
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(at + i);
        if (!isAsciiDigit(c))
            return -1;
        value = value * 10 + (c.unicode() - '0');
    }
    return value >= min && value <= max ? value : -1;
}

// "HH:MM[:SS[.fraction]]", then blanks, an optional "Z" or "+HH:MM"/"-HH:MM" and blanks to
// the text's end: milliseconds from midnight, the offset taken off. Hour 24 and
// fractions of any length pass as SQLite passes them; a fraction counts up to .999, so it
// never turns the second.
std::optional<qint64> timeOfDay(const QString &text, qsizetype at)
{
    const int hours = digitsAt(text, at, 2, 0, 24);
    if (hours < 0 || at + 2 >= text.size() || text.at(at + 2) != QLatin1Char(':'))
        return std::nullopt;
    const int minutes = digitsAt(text, at + 3, 2, 0, 59);
    if (minutes < 0)
        return std::nullopt;
    // Moves past "HH:MM"; from here on, at points to the first character not yet read.
    at += 5;
    int seconds = 0;
    int millis = 0;
    if (at < text.size() && text.at(at) == QLatin1Char(':')) {
        seconds = digitsAt(text, at + 1, 2, 0, 59);
        if (seconds < 0)
            return std::nullopt;
        at += 3;
        // A point without a digit after it is not consumed, so the check at the end turns the text
        // down.
        if (at + 1 < text.size() && text.at(at) == QLatin1Char('.') && isAsciiDigit(text.at(at + 1))) {
            // Kept in floating point, since a long run of digits would overflow an integer.
            double fraction = 0;
            double scale = 1;
            for (++at; at < text.size() && isAsciiDigit(text.at(at)); ++at) {
                fraction = fraction * 10 + (text.at(at).unicode() - '0');
                scale *= 10;
            }
            // Without the cap, .9996 would round to 1000 and so reach the next second; it becomes
            // 999.
            millis = std::min(int(fraction / scale * 1000 + 0.5), 999);
        }
    }
    // "24:00" gives 86400000, which the caller's addMSecs turns into midnight of the next day.
    qint64 ms = hours * 3600000LL + minutes * 60000LL + seconds * 1000LL + millis;
    while (at < text.size() && isBlank(text.at(at)))
        ++at;
    if (at < text.size() && (text.at(at) == QLatin1Char('Z') || text.at(at) == QLatin1Char('z'))) {
        ++at;
    } else if (at < text.size() && (text.at(at) == QLatin1Char('+') || text.at(at) == QLatin1Char('-'))) {
        const int sign = text.at(at) == QLatin1Char('+') ? 1 : -1;
        const int offsetHours = digitsAt(text, at + 1, 2, 0, 14);
        if (offsetHours < 0 || at + 3 >= text.size() || text.at(at + 3) != QLatin1Char(':'))
            return std::nullopt;
        const int offsetMinutes = digitsAt(text, at + 4, 2, 0, 59);
        if (offsetMinutes < 0)
            return std::nullopt;
        // "10:00+02:00" gives 36000000 - 7200000 = 28800000, which is 08:00 UTC. The result may
        // drop below zero: "01:00+02:00" lands at 23:00 of the day before.
        ms -= sign * (offsetHours * 60 + offsetMinutes) * 60000LL;
        at += 6;
    }
    while (at < text.size() && isBlank(text.at(at)))
        ++at;
    // Characters left over make the whole text no time.
    return at == text.size() ? std::optional<qint64>(ms) : std::nullopt;
}

// Julian day 2440587.5 is 1970-01-01 00:00 UTC.
constexpr qint64 kUnixEpochJulianMs = 210866760000000LL;
// SQLite's last Julian day, 9999-12-31 23:59:59.999.
constexpr double kLastJulianDay = 5373484.5;

std::optional<QDateTime> fromJulianDay(double day)
{
    // Written as a negated range so that a value that is not a number fails as well, as its
    // comparisons are false.
    if (!(day >= 0 && day < kLastJulianDay))
        return std::nullopt;
    // Rounded to the nearest millisecond. Day 2440588 lies half a day past the epoch value, so
    // 43200000 remains after the subtraction: noon on 1 January 1970.
    const qint64 ms = qint64(day * 86400000.0 + 0.5);
    return QDateTime::fromMSecsSinceEpoch(ms - kUnixEpochJulianMs, Qt::UTC);
}

std::optional<QDateTime> readDateText(const QString &text)
{
    // A time without a date belongs to this day in SQLite.
    QDate day(2000, 1, 1);
    qsizetype timeAt = 0;
    const int year = digitsAt(text, 0, 4, 0, 9999);
    if (year >= 0 && text.size() >= 10 && text.at(4) == QLatin1Char('-') && text.at(7) == QLatin1Char('-')) {
        const int month = digitsAt(text, 5, 2, 1, 12);
        const int dayOfMonth = digitsAt(text, 8, 2, 1, 31);
        // The digits 0000 pass the first check, so the year is tested once more here; text shaped
        // like a date but out of range is not tried as a number.
        if (month < 0 || dayOfMonth < 0 || year < 1)
            return std::nullopt;
        // SQLite counts a day past the month's end on into the next (2026-02-31 is 3 March).
        day = QDate(year, month, 1).addDays(dayOfMonth - 1);
        timeAt = 10;
        // Blanks and the letter T between date and time are skipped in whatever number and order
        // they come.
        while (timeAt < text.size() && (isBlank(text.at(timeAt)) || text.at(timeAt) == QLatin1Char('T')))
            ++timeAt;
        if (timeAt == text.size())
            return QDateTime(day, QTime(0, 0), Qt::UTC);
    }
    if (const std::optional<qint64> ms = timeOfDay(text, timeAt))
        return QDateTime(day, QTime(0, 0), Qt::UTC).addMSecs(*ms);
    // A date was read but what follows is no time, so the text as a whole is refused.
    if (timeAt > 0)
        return std::nullopt;
    bool isNumber = false;
    // The text "2440588" gets here because it is too short for a date and has no colon after its
    // first two digits; it is then taken as a Julian day.
    const double julian = text.toDouble(&isNumber);
    return isNumber ? fromJulianDay(julian) : std::nullopt;
}

} // namespace

std::optional<QDateTime> readDateTime(const QVariant &value)
{
    std::optional<QDateTime> read;
    switch (value.metaType().id()) {
    case QMetaType::QDateTime:
        read = value.toDateTime();
        break;
    case QMetaType::QDate:
        // Gives local midnight, while dates read from a text or a number come out in UTC.
        read = value.toDate().startOfDay();
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        // A plain number counts as a Julian day, not as seconds since 1970.
        read = fromJulianDay(value.toDouble());
        break;
    case QMetaType::QString:
    case QMetaType::QByteArray:
        read = readDateText(value.toString());
        break;
    default:
        break;
    }
    // Holds every source to the years 1 to 9999. Julian day 0 passes fromJulianDay but lies long
    // before year 1 and is dropped here.
    if (!read || !read->isValid() || read->date().year() < 1 || read->date().year() > 9999)
        return std::nullopt;
    return read;
}

QString displayText(const QVariant &value, bool dateColumn)
{
    const int type = value.metaType().id();
    // The flag lets a stored text or number be read as a date; without it just values that arrive
    // as date types are. What cannot be read falls through to its plain text.
    if (dateColumn || type == QMetaType::QDateTime || type == QMetaType::QDate)
        if (const std::optional<QDateTime> at = readDateTime(value))
            return at->toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
    return value.toString();
}

} // namespace RecordText
