#pragma once
// Record access on the data module's connection, shared by the record life cycle, the
// field access of scripts and the test results. No widgets.
//
// Names that scripts give (tables, fields, the main table) never reach a statement as
// they were written: they are looked up in the connected database's catalogue without
// regard to case and refused when absent; the catalogue's spelling is then quoted.
// Values are always bound.
//
// Rows are addressed by their id column; where a table keeps several rows per record
// (test results, diagnostics), one row is addressed by the engine's own row locator
// (SQLite rowid, PostgreSQL ctid), read in the same select that found it.

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QLoggingCategory>
#include <QPair>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcRecords)

class QSqlError;
class QSqlQuery;
class Tdm;

struct ColumnInfo
{
    enum Kind { Integer, BigInteger, Text, Memo, DateTime, Other };
    QString name; // as the catalogue spells it
    Kind kind = Other;
    int size = -1; // characters of a bounded text column, else -1
    // The database numbers the column itself when a row leaves it out (SQLite
    // AUTOINCREMENT, a PostgreSQL identity or sequence default).
    bool autoIncrement = false;
    // ... and refuses a value given for it (PostgreSQL GENERATED ALWAYS).
    bool generatedAlways = false;
    // Every value is kept as the very text it compares as (SQLite text affinity, PostgreSQL
    // varchar or text): an equality with a text finds what the text form of the value would,
    // and an index on the column serves it. A column of another type (a number, a date,
    // SQLite numeric affinity, PostgreSQL char(n)) compares by CAST(column AS VARCHAR).
    bool storesText = false;
    // How rows whose value has a given text form are found through an index
    // (records/LookupIndexes.h):
    enum class TextLookup {
        Column,    // the column keeps that very text (storesText)
        Converted, // column = text finds them among others, as the engine turns the text into
                   // the column's type (SQLite numeric affinity; a PostgreSQL date or
                   // timestamp, once the text has the form the connection writes them in)
        Cast       // only CAST(column AS VARCHAR) = text finds them (SQLite without affinity,
                   // PostgreSQL's other types): an index on that expression serves it
    };
    TextLookup textLookup = TextLookup::Cast;

    bool isText() const { return kind == Text || kind == Memo; }
    bool isDate() const { return kind == DateTime; }
};

class TableInfo
{
public:
    QString name; // as the catalogue spells it
    QList<ColumnInfo> columns;

    // The column of that name, compared without case; nullptr when absent.
    const ColumnInfo *column(const QString &wanted) const;
    bool has(const QString &wanted) const { return column(wanted) != nullptr; }
    // The record key: the column named Id in any case.
    const ColumnInfo *idColumn() const { return column(QStringLiteral("Id")); }
};

// One row as a select returned it.
struct RecordRow
{
    QString locator;
    QSqlRecord values;

    QVariant value(const QString &column) const; // by name, without case
    QString text(const QString &column) const { return value(column).toString(); }
};

// Column assignments: catalogue column name and value.
using Assignments = QList<QPair<QString, QVariant>>;

// Adds an assignment when the table has the column, under the catalogue's spelling.
void assignIfPresent(Assignments &set, const TableInfo &t, const char *column, const QVariant &value);

class RecordSql
{
public:
    explicit RecordSql(Tdm &dm) : m_dm(dm) {}

    // The table's catalogue entry; error says why there is none (absent table,
    // unusable connection). absent, when given, tells the first from the second.
    std::optional<TableInfo> table(const QString &name, QString &error, bool *absent = nullptr);
    // The quoted form of a catalogue name, for this connection's engine.
    QString quote(const QString &catalogueName) const;

    // The rows whose id column equals id, optionally ordered ("col DESC" with a catalogue
    // column and direction) and with one more equality condition on a column.
    bool rowsOfRecord(const TableInfo &t, const QVariant &id, QList<RecordRow> &rows, QString &error,
                      const QString &orderColumn = {}, bool descending = false,
                      const QString &whereColumn = {}, const QVariant &whereValue = {});
    // Updates one row found by rowsOfRecord. Nothing to assign does nothing. with: a WITH
    // clause the statement begins with (PostgreSQL: a change that stands or falls with this
    // one), its values bound first.
    bool updateRow(const TableInfo &t, const RecordRow &row, const Assignments &set, QString &error,
                   const QString &with = {}, const QVariantList &withValues = {});
    // Inserts a row; newId receives the generated id when asked for.
    bool insertRow(const TableInfo &t, const Assignments &set, QString &error, QVariant *newId = nullptr);
    // Runs one statement with bound values; affected receives the number of changed rows.
    bool exec(const QString &sql, const QVariantList &values, QString &error, int *affected = nullptr);
    // Runs a query with bound values and keeps every row it returns.
    bool select(const QString &sql, const QVariantList &values, QList<QSqlRecord> &rows, QString &error);
    // The newest production record's id (0: none yet), read as the record key's last entry:
    // PostgreSQL answers MAX(Id) by reading the whole key while it takes a table filled since
    // its last vacuum for a few rows. Nothing when it cannot be read.
    std::optional<qint64> newestRecordId(QString &error);

    bool isPostgres() const;
    Tdm &dataModule() const { return m_dm; }

    // Whether a statement run through this object since the last clearLockWait() failed
    // because another session held a lock it needed past the lock time-out of the session
    // (PostgreSQL's lock_timeout, SQLite's busy time-out).
    bool lockWaitRanOut() const { return m_lockWaitRanOut; }
    void clearLockWait() { m_lockWaitRanOut = false; }
    // Whether an error is that of a lock wait that ran out.
    static bool isLockWaitError(const QSqlError &error);

    // The engine's own row locator: a select item (first column of a row) and the
    // condition that finds the row again by it (one bound value).
    QString locatorSelect() const;
    QString locatorWhere() const;

    // Statements run through this class since the program started (for the benchmarks).
    static quint64 statementsRun();
    // Told of every statement this class runs, once its rows are read: the text, the bound
    // values and the time it took (for the plan tests and the benchmarks). Returns the
    // observer it replaces; an empty one tells nobody.
    using StatementObserver = std::function<void(const QString &sql, const QVariantList &values, qint64 nanoseconds)>;
    static StatementObserver setStatementObserver(StatementObserver observer);

private:
    bool open(QString &error);
    bool loadSqliteColumns(TableInfo &t, QString &error);
    bool loadPostgresColumns(TableInfo &t, QString &error);

    // Runs a prepared statement, noting a lock wait that ran out.
    bool run(QSqlQuery &q, const QString &sql, const QVariantList &values, QString &error);

    Tdm &m_dm;
    bool m_lockWaitRanOut = false;
};

// Tells RecordSql's statement observer of one statement when it goes out of scope, its rows
// read: each statement of RecordSql, and those a screen runs on its own query (the plan tests
// explain every one).
class ObservedStatement
{
public:
    ObservedStatement(const QString &sql, const QVariantList &values);
    ~ObservedStatement();
    ObservedStatement(const ObservedStatement &) = delete;
    ObservedStatement &operator=(const ObservedStatement &) = delete;

private:
    QString m_sql;
    QVariantList m_values;
    QElapsedTimer m_timer;
};

namespace RecordText {

// A value cut as a text column stores it: a bounded column shorter than the value takes
// its size less one character.
QString fitToColumn(const QString &value, const ColumnInfo &column);
// A value cut to the column's size (no character lost to the quirk above).
QString cutToColumn(const QString &value, const ColumnInfo &column);
// A value as SQLite's date functions read it: a date-time or date as it stands; a text
// "YYYY-MM-DD", with or without a time "HH:MM", "HH:MM:SS" or "HH:MM:SS.SSS" after blanks
// or a "T", or such a time alone (on 1 January 2000), the time followed by "Z" or an offset
// "+HH:MM"/"-HH:MM" that is taken off (UTC, as SQLite gives it); a number, or a text that
// is one, as a Julian day number. Nothing for anything else, "now" (a record holds no
// moment in it) and for years outside 1 to 9999.
std::optional<QDateTime> readDateTime(const QVariant &value);
// The field's value as the record grids show it: a date-time value, or a value of a date
// column that reads as one (readDateTime), as date and time; anything else as its text.
// A date column is one the catalogue gives as a date (ColumnInfo::DateTime).
QString displayText(const QVariant &value, bool dateColumn);
// Table and field of a reference "table.field", trimmed.
void splitReference(const QString &reference, QString &table, QString &field);
// The text before its first full stop: a script name without its extension.
QString beforeDot(const QString &text);

// The table and columns of the units' Z-Wave private keys: their values are never shown,
// logged or traced in clear.
inline constexpr const char *PrivateKeyTable = "Sigma";
inline constexpr const char *PrivateKeyColumns[] = {"PRIVATE_KEY", "NVR1_PRIVATE_KEY", "NVR2_PRIVATE_KEY"};
// True when a reference "table.field" names one of them (without regard to case).
bool isPrivateKeyReference(const QString &reference);

} // namespace RecordText
