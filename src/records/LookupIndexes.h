#pragma once
// The indexes that the statements a unit runs and the screens read need beyond the tables'
// keys: each duplicate check of a column that the commands and the demo scripts check, the
// sweep of a channel's open records, the claim of a free MAC address with its give-back, and
// the Database Analyser's list by status, script and system error (a page of the newest
// records of one value, its count and the values' list). Without them a check reads the
// whole table, a claim sorts the whole free stock and the analyser sorts every record of a
// status for one page; a line adds a million records in weeks. db/sqlite.sql and
// db/postgresql.sql make them; the upgrade scripts db/upgrade/lookup-indexes-*.sql bring a
// database made before them there, each index on its own.
//
// A check's index holds only rows with a value (col <> ''), so that a column most records
// leave empty (NULL or blank) does not read to the planner, once the database has its
// statistics, as one value shared by every record; the check compares col = ? AND
// col <> '' so that the index can serve it. A checked column of a site's own type takes the
// form its comparison needs (textEquals): the column itself where the database turns the
// compared text into the column's type (SQLite numeric affinity; PostgreSQL dates and
// timestamps, which hold no text an index could keep), CAST(col AS VARCHAR) elsewhere. A site
// indexes a column of its own the same way. On PostgreSQL the analyser's indexes, whose later
// column is the record key, hold every row under a condition that a read by id does not imply
// (a planner without statistics would take them for one and walk them whole).

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

struct ColumnInfo;
class RecordSql;

namespace LookupIndexes {

struct Index
{
    const char *table;   // as db/sqlite.sql spells it
    const char *name;    // as db/sqlite.sql spells it (PostgreSQL: lower case)
    const char *columns; // "Status, Brix"; a column may say "NULLS FIRST" (SQLite's own order)
    // A duplicate check compares the (single) column as text: its index takes the form that
    // comparison needs on the column's type (a values-only one where that is the column).
    bool checked;
    // Holds only rows whose (single) column holds a value, where the column itself is indexed.
    bool valuesOnly;
    const char *serves; // what reads through it, for the station's log
};

// Every index of the list, in the order the schema files give them.
const QList<Index> &all();

// How an index holds its column: the column itself (all rows, or only those with a value),
// or the text CAST(col AS VARCHAR) makes of it.
enum class Form { Columns, ValuesOnly, Cast };

// The form the index takes on the connected database, for its column as the catalogue gives
// it (no column: the form of a text column).
Form formFor(const Index &index, const ColumnInfo *column, bool postgres);

// The statement that makes the index in that form on a database that lacks it, as the
// upgrade scripts give it: safe to run again, and on PostgreSQL built without stopping the
// stations.
QString createStatement(const Index &index, Form form, bool postgres);

// The condition a comparison adds so that a values-only index serves it.
QString valuesOnlyCondition(const QString &quotedColumn);

// The condition that a column holds value as its text form, with the values it binds
// appended, in the form that an index of the column's lookup serves (textLookup): the column
// itself, with the values-only condition where value is not empty; the column narrowed by
// the value the database turns the text into (on SQLite also by the text's bytes, which a
// BLOB the column holds may be) and decided by its text; or the text alone. On PostgreSQL a
// date or timestamp is only looked for with a text of the form the connection writes them in
// (ISO, an offset within 15:59:59): no other text is ever theirs, and the database may refuse
// to turn it, so that such a text is unique, never an error.
QString textEquals(const QString &quotedColumn, const ColumnInfo &column, bool postgres, const QString &value,
                   QVariantList &values);

// The indexes of the list the connected database lacks: no index of the table (a valid one,
// on PostgreSQL) begins with the index's columns in their order (on PostgreSQL also where
// nulls go), or, for a checked column, holds it in the form its comparison needs (a
// values-only index: the column, with no condition or the values-only one). A table or a
// first column the database does not have needs none. Each absent index comes with its
// statement. False, with error, when the catalogue cannot be read.
struct Absent
{
    Index index;
    QString statement;
};
bool missing(RecordSql &sql, QList<Absent> &absent, QString &error);

} // namespace LookupIndexes
