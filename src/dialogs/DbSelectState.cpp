/*
 * Reads table and field names over a connection of its own and decides which node may be accepted.
 * Open() must succeed before Fields() can return names, and it also sets the mode that OkEnabled()
 * checks against.
 */
#include "dialogs/DbSelectState.h"

#include <QSqlDatabase>
#include <QSqlRecord>

#include <algorithm>

bool DbSelectState::Open(const QString &connectionString, bool tablesOnly)
{
    m_tablesOnly = tablesOnly;
    // Emptied before connecting, so a failed Open leaves no names from an earlier database.
    m_tables.clear();
    m_connection.SetConnectionString(connectionString);
    if (!m_connection.Open())
        return false;
    // SQLite reserves the "sqlite_" prefix for its internal tables, such as sqlite_sequence.
    for (const QString &name : m_connection.Database().tables(QSql::Tables))
        if (!name.isEmpty() && !name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
            m_tables << name;
    std::sort(m_tables.begin(), m_tables.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return true;
}

QStringList DbSelectState::Fields(const QString &table)
{
    QStringList fields;
    if (!m_connection.Connected())
        return fields;
    const QSqlRecord record = m_connection.Database().record(table);
    for (int i = 0; i < record.count(); ++i)
        if (!record.fieldName(i).isEmpty())
            fields << record.fieldName(i);
    return fields;
}

bool DbSelectState::OkEnabled(Node selected) const
{
    // Exactly one kind of node is accepted per mode: a table with tablesOnly, otherwise a field.
    return m_tablesOnly ? selected == Node::Table : selected == Node::Field;
}

QString DbSelectState::Result(const QString &table, const QString &field)
{
    return field.isEmpty() ? table : table + QLatin1Char('.') + field;
}
