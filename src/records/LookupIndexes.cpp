#include "records/LookupIndexes.h"

#include "records/RecordStore.h"

#include <QMap>
#include <QSqlRecord>

#include <algorithm>
#include <optional>

namespace LookupIndexes {

namespace {

const QString kNullsFirst = QStringLiteral(" NULLS FIRST");

// The index's columns as PostgreSQL is given them; SQLite takes no NULLS FIRST (an ascending
// column of its indexes keeps nulls first).
QStringList columnList(const Index &index, bool postgres)
{
    QStringList columns;
    for (const QString &c : QString::fromLatin1(index.columns).split(QLatin1Char(','))) {
        QString column = c.trimmed();
        if (!postgres)
            column.remove(kNullsFirst, Qt::CaseInsensitive);
        columns << column;
    }
    return columns;
}

} // namespace

const QList<Index> &all()
{
    static const QList<Index> indexes{
        {"ProgStatus", "ProgStatus_StatusBrix", "Status, Brix", false,
         "the sweep of a channel's open records (FlushDB #Status) and the claim of a waiting record"},
        {"ProgStatus", "ProgStatus_Orig_Barcode", "Orig_Barcode", true, "the duplicate check of ProgStatus.Orig_Barcode"},
        {"ProgStatus", "ProgStatus_Barcode", "Barcode", true, "the duplicate check of ProgStatus.Barcode"},
        {"ProgStatus", "ProgStatus_Barcode1", "Barcode1", true, "the duplicate check of ProgStatus.Barcode1"},
        {"ProgStatus", "ProgStatus_Barcode2", "Barcode2", true, "the duplicate check of ProgStatus.Barcode2"},
        {"ProgStatus", "ProgStatus_Barcode3", "Barcode3", true, "the duplicate check of ProgStatus.Barcode3"},
        {"ProgInfo", "ProgInfo_Serial", "Serial", false, "the duplicate check of ProgInfo.Serial"},
        {"Sigma", "Sigma_PRIVATE_KEY", "PRIVATE_KEY", true, "the duplicate check of Sigma.PRIVATE_KEY"},
        {"Sigma", "Sigma_PUBLIC_KEY", "PUBLIC_KEY", true, "the duplicate check of Sigma.PUBLIC_KEY"},
        {"Sigma", "Sigma_DSK", "DSK", true, "the duplicate check of Sigma.DSK"},
        {"Printing", "Printing_QRCodeFinal", "QRCodeFinal", false, "the duplicate check of Printing.QRCodeFinal"},
        {"MACAddress", "MACAddress_MAC_Address", "MAC_Address", true, "the duplicate check of MACAddress.MAC_Address"},
        {"MACAddress", "MACAddress_Claim", "ID, Update_date NULLS FIRST, MAC_Address", false,
         "the claim of a free MAC address (SetFieldID) and a failed unit's give-back"},
        {"ProgRepository", "ProgRepository_Value", "IncNumber, GeneratedValue", false,
         "the take of a serial number, which passes over a value that is on a record already"},
    };
    return indexes;
}

QString valuesOnlyCondition(const QString &quotedColumn)
{
    return quotedColumn + QStringLiteral(" <> ''");
}

QString createStatement(const Index &index, bool postgres)
{
    const QStringList columns = columnList(index, postgres);
    if (postgres) {
        QString text = QStringLiteral("create index concurrently if not exists %1 on %2 (%3)")
                           .arg(QString::fromLatin1(index.name).toLower(), QString::fromLatin1(index.table).toLower(),
                                columns.join(QStringLiteral(", ")).toLower());
        if (index.valuesOnly)
            text += QStringLiteral(" where ") + valuesOnlyCondition(columns.first().toLower());
        return text + QLatin1Char(';');
    }
    QString text = QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                       .arg(QLatin1String(index.name), QLatin1String(index.table), columns.join(QStringLiteral(", ")));
    if (index.valuesOnly)
        text += QStringLiteral(" WHERE ") + valuesOnlyCondition(columns.first());
    return text + QLatin1Char(';');
}

namespace {

// The key columns of each index of the table (not those it only carries), in order, lower
// case; an expression's place holds an empty name. On PostgreSQL a column that is not in
// plain ascending order says how ("update_date nulls first", "id desc"). Nothing when the
// database has no such table.
bool indexColumns(RecordSql &sql, const QString &table, std::optional<QList<QStringList>> &lists, QString &error)
{
    lists.reset();
    bool tableAbsent = false;
    const std::optional<TableInfo> t = sql.table(table, error, &tableAbsent);
    if (!t)
        return tableAbsent;
    const QString statement =
        sql.isPostgres() ? QStringLiteral("SELECT c.relname, a.attname || CASE k.opt & 3 WHEN 0 THEN '' WHEN 2 THEN ' nulls first' "
                                          "WHEN 1 THEN ' desc nulls last' WHEN 3 THEN ' desc' END FROM pg_index i "
                                          "JOIN pg_class c ON c.oid = i.indexrelid "
                                          "CROSS JOIN LATERAL unnest(CAST(i.indkey AS int2[]), CAST(i.indoption AS int2[])) "
                                          "WITH ORDINALITY AS k(attnum, opt, ord) "
                                          "LEFT JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.attnum "
                                          "WHERE i.indrelid = to_regclass(?) AND i.indisvalid AND i.indisready "
                                          "AND k.ord <= i.indnkeyatts "
                                          "ORDER BY c.relname, k.ord")
                         : QStringLiteral("SELECT il.name, ii.name FROM pragma_index_list(?) AS il, "
                                          "pragma_index_info(il.name) AS ii ORDER BY il.name, ii.seqno");
    QList<QSqlRecord> rows;
    if (!sql.select(statement, {sql.isPostgres() ? sql.quote(t->name) : t->name}, rows, error))
        return false;
    QMap<QString, QStringList> byIndex;
    for (const QSqlRecord &r : std::as_const(rows))
        byIndex[r.value(0).toString()] << r.value(1).toString().toLower();
    lists = byIndex.values();
    return true;
}

} // namespace

bool missing(RecordSql &sql, QList<Index> &absent, QString &error)
{
    absent.clear();
    QMap<QString, std::optional<QList<QStringList>>> tables;
    for (const Index &index : all()) {
        const QString table = QString::fromLatin1(index.table);
        if (!tables.contains(table) && !indexColumns(sql, table, tables[table], error))
            return false;
        const std::optional<QList<QStringList>> &lists = tables[table];
        if (!lists)
            continue;
        const QStringList wanted = columnList(index, sql.isPostgres());
        const bool found = std::any_of(lists->begin(), lists->end(), [&wanted](const QStringList &columns) {
            if (columns.size() < wanted.size())
                return false;
            for (int i = 0; i < wanted.size(); ++i)
                if (columns[i] != wanted[i].toLower())
                    return false;
            return true;
        });
        if (!found)
            absent << index;
    }
    return true;
}

} // namespace LookupIndexes
