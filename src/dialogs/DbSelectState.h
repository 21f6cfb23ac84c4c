#pragma once
// The rules of the table and field picker TfDbSelect, without widgets: a connection of
// its own (so that listing tables never disturbs the data module's), the sorted user
// tables, a table's fields, and when OK may be pressed.

#include "records/DModule.h"

#include <QString>
#include <QStringList>

class DbSelectState
{
public:
    enum class Node { None, Root, Table, Placeholder, Field };

    DbSelectState() = default;

    // Opens the connection and lists its tables, system tables left out, sorted. False
    // (and no tables) when the string does not open; nothing is shown to the user.
    bool Open(const QString &connectionString, bool tablesOnly);
    bool TablesOnly() const { return m_tablesOnly; }
    QStringList Tables() const { return m_tables; }
    // The table's non-empty field names in the order the connection gives them.
    QStringList Fields(const QString &table);

    bool OkEnabled(Node selected) const;
    // "Table" (tables only) or "Table.Field".
    static QString Result(const QString &table, const QString &field);

private:
    Tdm m_connection;
    bool m_tablesOnly = false;
    QStringList m_tables;
};
