#pragma once
// What a database's planner does with the statements the station runs: the statements
// RecordSql ran while a StatementLog was alive, each explained on either engine with the
// values it was run with, and the production tables such a plan reads whole.
//
// A small table is read whole by any planner that knows it is small; so on PostgreSQL the
// question is asked with sequential scans and sorts priced out (a plan then still reads a
// table whole only where no index can serve, and sorts the rows it found only where no index
// gives them in the order asked for), and a SQLite database can be given the statistics it
// would have with a million records (scaledStatistics).

#include "records/RecordStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QStringList>

#include <gtest/gtest.h>

namespace plantest {

// The tables that grow with every unit; the others (sources, holds of open units, the
// projects of the station's programmers, the version) stay small.
inline bool isProductionTable(const QString &name)
{
    static const QStringList tables{"progstatus", "proginfo", "progdiagnostics", "vatestresults", "sigma",
                                    "printing",   "macaddress", "progrepository"};
    return tables.contains(name.toLower());
}

inline bool isSmallTable(const QString &name)
{
    static const QStringList tables{"repository", "repositoryreservation", "projects", "version"};
    return tables.contains(name.toLower());
}

struct Statement
{
    QString sql;
    QVariantList values;
};

// The statements RecordSql runs while it lives.
class StatementLog
{
public:
    StatementLog()
    {
        m_previous = RecordSql::setStatementObserver(
            [this](const QString &sql, const QVariantList &values, qint64) { statements.append({sql, values}); });
    }
    ~StatementLog() { RecordSql::setStatementObserver(m_previous); }
    StatementLog(const StatementLog &) = delete;
    StatementLog &operator=(const StatementLog &) = delete;

    QList<Statement> statements;

private:
    RecordSql::StatementObserver m_previous;
};

struct Plan
{
    QString text;           // the plan as the engine gives it
    QStringList wholeReads; // production tables the plan reads whole
    QStringList keys;       // the conditions its index searches find rows by
    // Sorts of rows of production tables: an ORDER BY that no index delivers, so that a
    // LIMIT still reads every row the search found.
    QStringList sorts;
    // Production tables of wholeReads read from one end of their primary key in its order:
    // where nothing is sorted, a LIMIT ends such a read once it has its rows.
    QStringList keyWalks;

    // True when an index search finds rows by a condition on the column.
    bool searchesBy(const QString &column) const
    {
        const QRegularExpression word(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(column)),
                                      QRegularExpression::CaseInsensitiveOption);
        for (const QString &k : keys)
            if (word.match(k).hasMatch())
                return true;
        return false;
    }
    // True when every index search finds rows by a condition on the column.
    bool searchesOnlyBy(const QString &column) const
    {
        const QRegularExpression word(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(column)),
                                      QRegularExpression::CaseInsensitiveOption);
        for (const QString &k : keys)
            if (!word.match(k).hasMatch())
                return false;
        return !keys.isEmpty();
    }
};

// The statement with each "?" outside quotes replaced by the value as a literal.
inline QString withLiterals(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    QString out;
    int next = 0;
    QChar quote;
    for (const QChar c : sql) {
        if (!quote.isNull()) {
            quote = c == quote ? QChar() : quote;
            out += c;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            out += c;
        } else if (c == QLatin1Char('?') && next < values.size()) {
            const QVariant &v = values[next++];
            QSqlField field(QStringLiteral("v"), v.metaType());
            field.setValue(v);
            out += db.driver()->formatValue(field);
        } else {
            out += c;
        }
    }
    return out;
}

// The column an index of the database begins with ("status"; the first column an
// expression names); empty when the database has no such index.
inline QString firstIndexColumn(const QSqlDatabase &db, const QString &index)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT pg_get_indexdef(to_regclass(?), 1, true)"));
    q.addBindValue(index);
    if (!q.exec() || !q.next())
        return {};
    static const QRegularExpression name(QStringLiteral("[a-z_][a-z0-9_]*"));
    return name.match(q.value(0).toString()).captured(0);
}

// Walks the node and its children; true when any of them reads a production table. An index
// of the record table searched by a condition on a later column alone is read whole, as one
// walked without a condition: without statistics PostgreSQL takes that table (whose declared
// row is wider than a page) for a row whatever it holds, and prices such a walk like a search
// of its key. (Other tables it sizes by their pages: where it walks a small one's index so,
// the walk is cheap.)
inline bool walkPostgresNode(const QSqlDatabase &db, const QJsonObject &node, Plan &plan)
{
    const QString type = node.value(QStringLiteral("Node Type")).toString();
    const QString relation = node.value(QStringLiteral("Relation Name")).toString();
    const QString index = node.value(QStringLiteral("Index Name")).toString();
    const QString cond = node.value(QStringLiteral("Index Cond")).toString();
    const QString first = cond.isEmpty() || !index.startsWith(QLatin1String("progstatus_")) ? QString()
                                                                                          : firstIndexColumn(db, index);
    const bool byFirstColumn =
        first.isEmpty()
        || cond.contains(QRegularExpression(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(first))));
    if (!cond.isEmpty() && byFirstColumn)
        plan.keys << cond;
    if (!byFirstColumn)
        plan.wholeReads << index + QStringLiteral(" (searched by a later column: ") + cond + QLatin1Char(')');
    bool production = isProductionTable(relation);
    if (production) {
        const bool indexWalk =
            (type == QLatin1String("Index Scan") || type == QLatin1String("Index Only Scan")) && cond.isEmpty();
        if (type == QLatin1String("Seq Scan") || indexWalk)
            plan.wholeReads << relation;
        if (indexWalk && index.endsWith(QLatin1String("_pkey")))
            plan.keyWalks << relation;
    }
    for (const QJsonValue &child : node.value(QStringLiteral("Plans")).toArray())
        production = walkPostgresNode(db, child.toObject(), plan) || production;
    if (production && type.endsWith(QLatin1String("Sort")))
        plan.sorts << node.value(QStringLiteral("Sort Key")).toVariant().toStringList().join(QStringLiteral(", "));
    return production;
}

// The engine's plan of the statement run with values. asPlanned: PostgreSQL's own choice,
// nothing priced out, for tables as large as a line's.
inline Plan explain(QSqlDatabase db, const QString &sql, const QVariantList &values, bool asPlanned = false)
{
    Plan plan;
    const bool postgres = db.driverName() == QLatin1String("QPSQL");
    QSqlQuery q(db);
    if (postgres) {
        // PostgreSQL prepares no EXPLAIN: the values go in as the literals the driver writes.
        if (!asPlanned) {
            EXPECT_TRUE(q.exec(QStringLiteral("SET enable_seqscan = off"))) << q.lastError().text().toStdString();
            EXPECT_TRUE(q.exec(QStringLiteral("SET enable_sort = off"))) << q.lastError().text().toStdString();
        }
        const bool ok = q.exec(QStringLiteral("EXPLAIN (FORMAT JSON) ") + withLiterals(db, sql, values));
        EXPECT_TRUE(ok) << sql.toStdString() << ": " << q.lastError().text().toStdString();
        if (ok && q.next()) {
            plan.text = q.value(0).toString();
            const QJsonArray root = QJsonDocument::fromJson(plan.text.toUtf8()).array();
            walkPostgresNode(db, root.at(0).toObject().value(QStringLiteral("Plan")).toObject(), plan);
        }
        q.finish();
        q.exec(QStringLiteral("RESET enable_seqscan"));
        q.exec(QStringLiteral("RESET enable_sort"));
        return plan;
    }
    bool ok = q.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    ok = ok && q.exec();
    EXPECT_TRUE(ok) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    static const QRegularExpression scan(QStringLiteral("^SCAN (\\w+)"));
    static const QRegularExpression search(QStringLiteral("^SEARCH \\w+ .*\\((.*)\\)$"));
    static const QRegularExpression access(QStringLiteral("^(?:SCAN|SEARCH) (\\w+)"));
    static const QRegularExpression sort(QStringLiteral("^USE TEMP B-TREE FOR .*ORDER BY"));
    // The rows of a WITH clause and of the catalogue's table functions are no table's.
    static const QRegularExpression withName(QStringLiteral("(?:\\bWITH(?: RECURSIVE)?|,)\\s+(\\w+)\\s*(?:\\([^)]*\\))?\\s+AS\\s+\\("),
                                             QRegularExpression::CaseInsensitiveOption);
    QStringList notTables{QStringLiteral("CONSTANT")};
    for (QRegularExpressionMatchIterator w = withName.globalMatch(sql); w.hasNext();)
        notTables << w.next().captured(1);
    bool production = false;
    QStringList sorts;
    while (ok && q.next()) {
        const QString detail = q.value(3).toString();
        plan.text += detail + QLatin1Char('\n');
        const QRegularExpressionMatch s = scan.match(detail);
        // A scan's name is the statement's alias of the table; only small tables may be read
        // whole, and they are named as they are.
        if (s.hasMatch() && !isSmallTable(s.captured(1)) && !notTables.contains(s.captured(1))
            && !detail.contains(QLatin1String(" VIRTUAL TABLE "))) {
            plan.wholeReads << s.captured(1);
            // A table's own order is its rowid's: its INTEGER PRIMARY KEY where it has one.
            if (detail == s.captured(0))
                plan.keyWalks << s.captured(1);
        }
        const QRegularExpressionMatch k = search.match(detail);
        if (k.hasMatch())
            plan.keys << k.captured(1);
        const QRegularExpressionMatch a = access.match(detail);
        if (a.hasMatch() && !isSmallTable(a.captured(1)) && !notTables.contains(a.captured(1))
            && !detail.contains(QLatin1String(" VIRTUAL TABLE ")))
            production = true;
        if (sort.match(detail).hasMatch())
            sorts << detail;
    }
    if (production)
        plan.sorts = sorts;
    return plan;
}

// Makes a SQLite database's planner see the statistics it would have if its tables held
// factor times their rows: ANALYZE, then each table's row count and each average of rows
// that share a value scaled up (a value on one row stays on one row).
inline bool scaledStatistics(QSqlDatabase db, int factor, QString *error)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("ANALYZE")) || !q.exec(QStringLiteral("SELECT tbl, idx, stat FROM sqlite_stat1"))) {
        *error = q.lastError().text();
        return false;
    }
    QList<QStringList> rows;
    while (q.next())
        rows << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString()};
    for (const QStringList &row : rows) {
        QStringList numbers;
        for (const QString &n : row[2].split(QLatin1Char(' '))) {
            const qint64 value = n.toLongLong();
            numbers << QString::number(value > 1 ? value * factor : value);
        }
        QSqlQuery u(db);
        u.prepare(QStringLiteral("UPDATE sqlite_stat1 SET stat = ? WHERE tbl = ? AND idx IS ?"));
        u.addBindValue(numbers.join(QLatin1Char(' ')));
        u.addBindValue(row[0]);
        u.addBindValue(row[1].isEmpty() ? QVariant() : QVariant(row[1]));
        if (!u.exec()) {
            *error = u.lastError().text();
            return false;
        }
    }
    // The planner reads the statistics again.
    if (!q.exec(QStringLiteral("ANALYZE sqlite_schema"))) {
        *error = q.lastError().text();
        return false;
    }
    return true;
}

} // namespace plantest
