#pragma once
// Pool tables: rows bought or made in advance (above all MAC addresses) that a unit's
// record takes one at a time by writing its id into a field that stays empty (null) while
// the row is free, and gives back when the unit fails.
//
// Several stations draw from one pool at once, so taking a row is never "select, then
// write": each candidate is claimed with one conditional update that only succeeds while
// the field is still empty, and a station that lost a row to another moves on to the next
// free one. Table and column names are looked up in the catalogue; values are bound.

#include <QList>
#include <QString>
#include <QVariant>

class Tdm;

// One comparison of a further condition on the pool's rows, as the command parsed it.
struct PoolCondition
{
    QString column; // as written; must be a column of the pool table
    QString op;     // "=", "<>", "!=", "<", "<=", ">", ">="
    QVariant value; // bound
};

class RecordPool
{
public:
    enum class Claim { Taken, NoneFree, Failed };

    explicit RecordPool(Tdm &dm) : m_dm(dm) {}

    // A script's further condition: "column op value" terms joined by AND (any case; the
    // word AND is the joiner wherever it stands, blanks around it or not), op one of =, <>,
    // <, >, <=, >=. A value is plain text without quotes, backslashes or semicolons, trimmed,
    // never empty and not starting with a comparison's sign; it is bound, and anything that
    // looks like more than a value is refused. False with the reason; conditions then holds
    // what was read.
    static bool parseConditions(const QString &text, QList<PoolCondition> &conditions, QString &reason);

    // Writes recordId into field of the first free row of table (and now into its
    // Update_date, when the table has one). MACAddress rows come oldest Update_date first
    // (an emptied one before all others), then by MAC_Address; other tables in the order
    // the database keeps them. All conditions must hold for a row to be taken. A record that
    // already holds a row meeting them keeps it (Taken, nothing written).
    Claim claim(const QString &table, const QString &field, int recordId, const QList<PoolCondition> &conditions,
                QString &error);

    // Frees the rows that recordId took, those whose field holds it: field and Update_date
    // emptied, so that a row is handed out before every other free one.
    bool giveBack(const QString &table, const QString &field, int recordId, QString &error);

private:
    Tdm &m_dm;
};
