#pragma once
// Who holds a lock that the station's statements met past their bound, as the database tells
// it, in words for the operator: a unit that gave up waiting for a lock names its holder, so
// that a maintenance session is not taken for another station.

#include <QList>
#include <QString>
#include <QVariantList>

class Tdm;

namespace LockHolders {

// A table the waiting statements use: only read, or written (rows inserted, changed or
// locked). For a written table, rows (a condition on its columns, with its bound values) that
// the statements change or lock: a session holding one of them is named too.
struct TableUse
{
    QString table; // as the schema names it; looked up in the catalogue
    bool writes = false;
    QString rows;
    QVariantList rowValues;
};

// Who holds a lock on those tables that their use would meet. PostgreSQL names each such
// session: "another station (<the name its sessions carry>, from <address>)" or "another
// session (<its name>, user <user>, from <address>, server process <pid>)" (the address only
// for a client over the network), joined by " and "; empty where no session holds one any
// more or the server cannot tell. SQLite names no holder: kSqliteHolder.
QString describe(Tdm &dm, const QList<TableUse> &uses);

extern const QString kSqliteHolder;

} // namespace LockHolders
