#pragma once
// The indexes that the statements a unit runs need beyond the tables' keys: each duplicate
// check of a column that the commands and the demo scripts check, the sweep of a channel's
// open records, and the claim of a free MAC address with its give-back. Without them a check
// reads the whole table, and a claim sorts the whole free stock; a line adds a million
// records in weeks. db/sqlite.sql and db/postgresql.sql make them; the upgrade scripts
// db/upgrade/lookup-indexes-*.sql bring a database made before them there.
//
// A check's index holds only rows with a value (col <> ''), so that a column most records
// leave empty (NULL or blank) does not read to the planner, once the database has its
// statistics, as one value shared by every record; the check compares col = ? AND
// col <> '' so that the index can serve it. A site indexes a column of its own the same
// way.

#include <QString>
#include <QStringList>

class RecordSql;

namespace LookupIndexes {

struct Index
{
    const char *table;   // as db/sqlite.sql spells it
    const char *name;    // as db/sqlite.sql spells it (PostgreSQL: lower case)
    const char *columns; // "Status, Brix"; a column may say "NULLS FIRST" (SQLite's own order)
    bool valuesOnly;     // partial: only rows whose (single) column holds a value
    const char *serves;  // what reads through it, for the station's log
};

// Every index of the list, in the order the schema files give them.
const QList<Index> &all();

// The statement that makes the index on a database that lacks it, as the upgrade scripts
// give it: safe to run again, and on PostgreSQL built without stopping the stations.
QString createStatement(const Index &index, bool postgres);

// The condition a comparison adds so that a values-only index serves it.
QString valuesOnlyCondition(const QString &quotedColumn);

// The indexes of the list the connected database lacks: no index of the table (a valid
// one, on PostgreSQL) begins with the index's columns, in their order (on PostgreSQL also
// where nulls go). A table the database does not have needs none. False, with error, when
// the catalogue cannot be read.
bool missing(RecordSql &sql, QList<Index> &absent, QString &error);

} // namespace LookupIndexes
