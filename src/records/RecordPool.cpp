#include "records/RecordPool.h"

#include "records/DModule.h"
#include "records/RecordStore.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlRecord>

namespace {

// Candidates read per round: enough that a station seldom reads twice, few enough that a
// large stock costs nothing.
constexpr int kCandidates = 16;

const char *const kOperators[] = {"=", "<>", "!=", "<", "<=", ">", ">="};

bool knownOperator(const QString &op)
{
    for (const char *known : kOperators)
        if (op == QLatin1String(known))
            return true;
    return false;
}

} // namespace

bool RecordPool::parseConditions(const QString &text, QList<PoolCondition> &conditions, QString &reason)
{
    // A condition must mean the same however it is spaced: AND is the joiner wherever it
    // stands as a word of its own, blanks or not ("SKU =AND x" as much as "SKU = AND x"),
    // and a value never starts with a comparison's sign ("SKU < =x" would be "SKU <= x"
    // without its blank).
    static const QRegularExpression joiner(QStringLiteral("(?<![A-Za-z0-9_])AND(?![A-Za-z0-9_])"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression term(
        QStringLiteral("^\\s*([A-Za-z_][A-Za-z0-9_]*)\\s*(<=|>=|<>|=|<|>)\\s*([^'\";\\\\`<>=!\\s][^'\";\\\\`]*?)\\s*$"));
    for (const QString &part : text.split(joiner)) {
        const QRegularExpressionMatch m = term.match(part);
        if (!m.hasMatch()) {
            reason = QStringLiteral("'%1' is not a condition of the form column, comparison, value.").arg(part.trimmed());
            return false;
        }
        conditions.append({m.captured(1), m.captured(2), m.captured(3)});
    }
    return true;
}

RecordPool::Claim RecordPool::claim(const QString &table, const QString &field, int recordId,
                                    const QList<PoolCondition> &conditions, QString &error)
{
    RecordSql sql(m_dm);
    const auto t = sql.table(table, error);
    if (!t)
        return Claim::Failed;
    const ColumnInfo *target = t->column(field.trimmed());
    if (!target) {
        error = QStringLiteral("Field '%1' does not exist in table '%2'.").arg(field.trimmed(), t->name);
        return Claim::Failed;
    }
    const QString quotedTable = sql.quote(t->name);
    const QString quotedField = sql.quote(target->name);

    QStringList comparisons;
    QVariantList whereValues;
    for (const PoolCondition &c : conditions) {
        const ColumnInfo *col = t->column(c.column.trimmed());
        if (!col) {
            error = QStringLiteral("Field '%1' does not exist in table '%2'.").arg(c.column.trimmed(), t->name);
            return Claim::Failed;
        }
        if (!knownOperator(c.op)) {
            error = QStringLiteral("'%1' is no comparison.").arg(c.op);
            return Claim::Failed;
        }
        comparisons << QStringLiteral("%1 %2 ?").arg(sql.quote(col->name), c.op);
        whereValues << c.value;
    }
    // The script's condition as one expression that a planner does not size: PostgreSQL
    // without statistics takes each comparison to keep one row in 200, so that a free stock
    // of a million under a condition looks like a handful of rows that it would rather sort
    // than read in the index's order, and it reads and sorts the whole stock. An expression
    // it cannot size keeps half the rows, and the rows come in the index's order. Rows the
    // condition leaves unknown (null) are left out as before.
    const QString narrowing = comparisons.isEmpty()
                                  ? QString()
                                  : QStringLiteral(" AND COALESCE(%1, FALSE)").arg(comparisons.join(QStringLiteral(" AND ")));

    QString order;
    const ColumnInfo *updateDate = t->column(QStringLiteral("Update_date"));
    if (t->name.compare(QLatin1String("MACAddress"), Qt::CaseInsensitive) == 0) {
        // A given-back address has no Update_date and goes out first; the engines disagree
        // on where nulls sort, so say it. Every candidate's field is empty: ordering by it
        // first changes nothing, but lets the index on (ID, Update_date, MAC_Address) hand
        // the rows out in this order, so that a pick reads as many rows as it takes however
        // large the stock (a sort would read every free row).
        QStringList keys;
        if (updateDate)
            keys << sql.quote(updateDate->name) + QStringLiteral(" NULLS FIRST");
        if (const ColumnInfo *mac = t->column(QStringLiteral("MAC_Address")))
            keys << sql.quote(mac->name);
        if (!keys.isEmpty())
            order = QStringLiteral(" ORDER BY ") + quotedField + QStringLiteral(", ") + keys.join(QStringLiteral(", "));
    }

    // A line run again for the same unit (a retry section) keeps the row the unit holds
    // rather than binding a second one.
    QList<QSqlRecord> held;
    if (!sql.select(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?%4 LIMIT 1")
                        .arg(sql.locatorSelect(), quotedTable, quotedField, narrowing),
                    QVariantList{recordId} + whereValues, held, error))
        return Claim::Failed;
    if (!held.isEmpty())
        return Claim::Taken;

    const QString pick = QStringLiteral("SELECT %1 FROM %2 WHERE %3 IS NULL%4%5 LIMIT %6")
                             .arg(sql.locatorSelect(), quotedTable, quotedField, narrowing, order)
                             .arg(kCandidates);
    QString set = quotedField + QStringLiteral(" = ?");
    if (updateDate)
        set += QStringLiteral(", %1 = ?").arg(sql.quote(updateDate->name));
    const QString take = QStringLiteral("UPDATE %1 SET %2 WHERE %3 AND %4 IS NULL")
                             .arg(quotedTable, set, sql.locatorWhere(), quotedField);

    for (;;) {
        QList<QSqlRecord> candidates;
        if (!sql.select(pick, whereValues, candidates, error))
            return Claim::Failed;
        if (candidates.isEmpty())
            return Claim::NoneFree;
        for (const QSqlRecord &row : candidates) {
            QVariantList values{recordId};
            if (updateDate)
                values << QDateTime::currentDateTime();
            values << row.value(0);
            int affected = 0;
            if (!sql.exec(take, values, error, &affected))
                return Claim::Failed;
            if (affected == 1)
                return Claim::Taken;
            // Another station took this row between the select and the update.
        }
    }
}

bool RecordPool::giveBack(const QString &table, const QString &field, int recordId, QString &error)
{
    RecordSql sql(m_dm);
    const auto t = sql.table(table, error);
    if (!t)
        return false;
    const ColumnInfo *target = t->column(field.trimmed());
    if (!target) {
        error = QStringLiteral("Field '%1' does not exist in table '%2'.").arg(field.trimmed(), t->name);
        return false;
    }
    QString set = sql.quote(target->name) + QStringLiteral(" = NULL");
    if (const ColumnInfo *updateDate = t->column(QStringLiteral("Update_date")))
        set += QStringLiteral(", %1 = NULL").arg(sql.quote(updateDate->name));
    // The row is found by the field that links it to the record: a pool's own Id numbers
    // its rows and has nothing to do with the record's (only in MACAddress are they one).
    return sql.exec(QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?").arg(sql.quote(t->name), set, sql.quote(target->name)),
                    {recordId}, error);
}
