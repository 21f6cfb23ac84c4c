#include "records/LookupIndexes.h"

#include "records/RecordStore.h"

#include <QDate>
#include <QMap>
#include <QRegularExpression>
#include <QSqlRecord>
#include <QTime>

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

QString castOf(const QString &column, bool postgres)
{
    return postgres ? QStringLiteral("cast(%1 as varchar)").arg(column) : QStringLiteral("CAST(%1 AS VARCHAR)").arg(column);
}

// An index key or condition as both catalogues give it, compared without case, blanks,
// quotes or brackets.
QString normalised(const QString &text)
{
    QString out;
    for (const QChar c : text)
        if (!c.isSpace() && !QStringLiteral("\"'`[]()").contains(c))
            out += c.toLower();
    return out;
}

// A row condition as either catalogue shows it: PostgreSQL writes b2::text <> ''::text for
// b2 <> ''.
QString normalisedCondition(const QString &text)
{
    return normalised(QString(text).remove(QStringLiteral("::text")).remove(QStringLiteral("::character varying")));
}

// The condition of the rows an index of the list holds on PostgreSQL besides a values-only
// one: the Database Analyser's indexes of ProgStatus, whose later column is the record key,
// hold every row under a condition each row meets (a value, or none). A read of a record by
// its id implies no such condition, so that only the record key can serve it: without
// statistics (a table filled since it was last analysed, or never) PostgreSQL prices every
// index of the table like its key and took the newest one for a read by id, walking it whole.
// The condition names the column as the comparisons of the analyser's statements give it
// (text for varchar), so that each of them implies it. The serial-number log's index of a
// value's text has a condition of the same purpose, met by the rows with a text.
QString everyRowCondition(const Index &index, bool postgres)
{
    if (!postgres)
        return {};
    static const std::pair<const char *, const char *> conditions[] = {
        {"ProgStatus_StatusId", "status::text is not null or status is null"},
        {"ProgStatus_ScriptId", "script_name::text is not null or script_name is null"},
        {"ProgStatus_SystemErrorId", "system_error is not null or system_error is null"},
        // Not every row: the rows without a text, which no duplicate check looks for. The
        // equality on the text of the checks and the take implies it; the take's look-up of
        // rows without a text does not.
        {"ProgRepository_Value", "generatedvalue is not null"},
    };
    for (const auto &[name, condition] : conditions)
        if (QLatin1String(name) == QLatin1String(index.name))
            return QLatin1String(condition);
    return {};
}

// One index of a table as the catalogue gives it: each key column's name or expression (on
// PostgreSQL with the order it keeps, "update_date nulls first"), and the condition of its
// rows (empty: every row).
struct Existing
{
    QString name;
    QStringList keys;
    QString condition;
};

// The key list and the condition of a CREATE INDEX statement as SQLite keeps it.
void parseSqliteIndex(const QString &sql, Existing &index)
{
    const qsizetype open = sql.indexOf(QLatin1Char('('));
    if (open < 0)
        return;
    int depth = 0;
    QChar quote;
    QString current;
    qsizetype at = open + 1;
    for (; at < sql.size(); ++at) {
        const QChar c = sql.at(at);
        if (!quote.isNull()) {
            quote = c == quote ? QChar() : quote;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            quote = c;
        } else if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')')) {
            if (depth == 0)
                break;
            --depth;
        } else if (c == QLatin1Char(',') && depth == 0) {
            index.keys << current.trimmed();
            current.clear();
            continue;
        }
        current += c;
    }
    index.keys << current.trimmed();
    static const QRegularExpression where(QStringLiteral("^\\s*WHERE\\s+(.*)$"),
                                          QRegularExpression::CaseInsensitiveOption
                                              | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = where.match(sql.mid(at + 1));
    if (m.hasMatch())
        index.condition = m.captured(1).trimmed();
}

// The indexes of the table (valid ones, on PostgreSQL). Nothing when the database has no
// such table.
bool existingIndexes(RecordSql &sql, const QString &table, std::optional<QList<Existing>> &indexes, QString &error)
{
    indexes.reset();
    bool tableAbsent = false;
    const std::optional<TableInfo> t = sql.table(table, error, &tableAbsent);
    if (!t)
        return tableAbsent;
    QList<QSqlRecord> rows;
    QMap<QString, Existing> byName;
    if (sql.isPostgres()) {
        const QString statement = QStringLiteral(
            "SELECT c.relname, pg_get_indexdef(i.indexrelid, CAST(k.ord AS int), true) || CASE k.opt & 3 WHEN 0 THEN '' "
            "WHEN 2 THEN ' nulls first' WHEN 1 THEN ' desc nulls last' WHEN 3 THEN ' desc' END, "
            "COALESCE(pg_get_expr(i.indpred, i.indrelid, true), '') FROM pg_index i "
            "JOIN pg_class c ON c.oid = i.indexrelid "
            "CROSS JOIN LATERAL unnest(CAST(i.indkey AS int2[]), CAST(i.indoption AS int2[])) "
            "WITH ORDINALITY AS k(attnum, opt, ord) "
            "WHERE i.indrelid = to_regclass(?) AND i.indisvalid AND i.indisready AND k.ord <= i.indnkeyatts "
            "ORDER BY c.relname, k.ord");
        if (!sql.select(statement, {sql.quote(t->name)}, rows, error))
            return false;
        for (const QSqlRecord &r : std::as_const(rows)) {
            Existing &index = byName[r.value(0).toString()];
            index.keys << r.value(1).toString();
            index.condition = r.value(2).toString();
        }
    } else {
        // Plain columns by their catalogue names; an expression (no name) as its statement
        // writes it.
        const QString statement = QStringLiteral(
            "SELECT il.name, ii.name, s.sql FROM pragma_index_list(?) AS il, pragma_index_info(il.name) AS ii "
            "LEFT JOIN sqlite_schema AS s ON s.type = 'index' AND s.name = il.name ORDER BY il.name, ii.seqno");
        if (!sql.select(statement, {t->name}, rows, error))
            return false;
        QMap<QString, Existing> parsed;
        for (const QSqlRecord &r : std::as_const(rows)) {
            const QString name = r.value(0).toString();
            if (!parsed.contains(name))
                parseSqliteIndex(r.value(2).toString(), parsed[name]);
            Existing &index = byName[name];
            const QString column = r.value(1).toString();
            index.keys << (column.isEmpty() ? parsed[name].keys.value(index.keys.size()) : column);
            index.condition = parsed[name].condition;
        }
    }
    for (auto i = byName.begin(); i != byName.end(); ++i)
        i->name = i.key();
    indexes = byName.values();
    return true;
}

// True when the index holds the wanted index's rows in its form.
bool serves(const Existing &index, const Index &wanted, Form form, bool postgres)
{
    const QStringList columns = columnList(wanted, postgres);
    if (index.keys.size() < columns.size())
        return false;
    const QString column = normalised(columns.first());
    switch (form) {
    case Form::Cast:
        return normalised(index.keys.first())
                   == (postgres ? column + QStringLiteral("::charactervarying")
                                : QStringLiteral("cast%1asvarchar").arg(column))
               && index.condition.isEmpty();
    case Form::ValuesOnly:
        return normalised(index.keys.first()) == column
               && (index.condition.isEmpty()
                   || normalisedCondition(index.condition) == normalisedCondition(valuesOnlyCondition(column)));
    case Form::Columns:
        for (int i = 0; i < columns.size(); ++i)
            if (normalised(index.keys[i]) != normalised(columns[i]))
                return false;
        return normalisedCondition(index.condition) == normalisedCondition(everyRowCondition(wanted, postgres));
    }
    return false;
}

// The forms PostgreSQL writes a date or timestamp in (DateStyle ISO, as the driver sets it):
// a date, a time of day with up to six decimals, an offset from UTC, which it keeps within
// 15:59:59 either way. Only such a text is turned into the column's type: any other one,
// which the database may refuse with an error, is the text of no value it holds.
bool hasPostgresDateForm(const QString &value)
{
    static const QRegularExpression form(QStringLiteral(
        "^(\\d{4})-(\\d\\d)-(\\d\\d)(?: (\\d\\d):(\\d\\d):(\\d\\d)(?:\\.\\d{1,6})?"
        "(?:[+-](\\d\\d)(?::(\\d\\d))?(?::(\\d\\d))?)?)?$"));
    const QRegularExpressionMatch m = form.match(value);
    if (!m.hasMatch() || !QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()).isValid())
        return false;
    if (m.captured(4).isEmpty())
        return true;
    const bool offsetHeld = m.captured(7).isEmpty()
                            || (m.captured(7).toInt() <= 15 && m.captured(8).toInt() <= 59 && m.captured(9).toInt() <= 59);
    return offsetHeld && QTime(m.captured(4).toInt(), m.captured(5).toInt(), qMin(m.captured(6).toInt(), 59)).isValid();
}

} // namespace

const QList<Index> &all()
{
    static const QList<Index> indexes{
        {"ProgStatus", "ProgStatus_StatusBrix", "Status, Brix", false, false,
         "the sweep of a channel's open records (FlushDB #Status) and the claim of a waiting record"},
        {"ProgStatus", "ProgStatus_StatusId", "Status, Id", false, false,
         "the Database Analyser's list by status, its count and its list of statuses"},
        {"ProgStatus", "ProgStatus_ScriptId", "Script_Name, Id", false, false,
         "the Database Analyser's list by script, its count and its list of scripts"},
        {"ProgStatus", "ProgStatus_SystemErrorId", "System_Error, Id", false, false,
         "the Database Analyser's list by system error, its count and its list of system errors"},
        {"ProgStatus", "ProgStatus_Orig_Barcode", "Orig_Barcode", true, true, "the duplicate check of ProgStatus.Orig_Barcode"},
        {"ProgStatus", "ProgStatus_Barcode", "Barcode", true, true, "the duplicate check of ProgStatus.Barcode"},
        {"ProgStatus", "ProgStatus_Barcode1", "Barcode1", true, true, "the duplicate check of ProgStatus.Barcode1"},
        {"ProgStatus", "ProgStatus_Barcode2", "Barcode2", true, true, "the duplicate check of ProgStatus.Barcode2"},
        {"ProgStatus", "ProgStatus_Barcode3", "Barcode3", true, true, "the duplicate check of ProgStatus.Barcode3"},
        {"ProgInfo", "ProgInfo_Serial", "Serial", false, false, "the duplicate check of ProgInfo.Serial"},
        {"Sigma", "Sigma_PRIVATE_KEY", "PRIVATE_KEY", true, true, "the duplicate check of Sigma.PRIVATE_KEY"},
        {"Sigma", "Sigma_PUBLIC_KEY", "PUBLIC_KEY", true, true, "the duplicate check of Sigma.PUBLIC_KEY"},
        {"Sigma", "Sigma_DSK", "DSK", true, true, "the duplicate check of Sigma.DSK"},
        {"Printing", "Printing_QRCodeFinal", "QRCodeFinal", true, false, "the duplicate check of Printing.QRCodeFinal"},
        {"MACAddress", "MACAddress_MAC_Address", "MAC_Address", true, true, "the duplicate check of MACAddress.MAC_Address"},
        {"MACAddress", "MACAddress_Claim", "ID, Update_date NULLS FIRST, MAC_Address", false, false,
         "the claim of a free MAC address (SetFieldID) and a failed unit's give-back"},
        {"ProgRepository", "ProgRepository_Number", "IncNumber, CurrentValue", false, false,
         "the take of a serial number, which passes over a value that is on a record already"},
        {"ProgRepository", "ProgRepository_Value", "IncNumber, GeneratedValue", false, false,
         "the duplicate checks, which find a record's give-back of the checked value in the serial-number log"},
    };
    return indexes;
}

Form formFor(const Index &index, const ColumnInfo *column, bool postgres)
{
    if (!index.checked || !column || column->textLookup == ColumnInfo::TextLookup::Column)
        return index.valuesOnly ? Form::ValuesOnly : Form::Columns;
    if (column->textLookup == ColumnInfo::TextLookup::Cast)
        return Form::Cast;
    // Looked up by its own value: PostgreSQL refuses a comparison of a date or a number with
    // the empty text, so that only SQLite's index may leave the empty ones out.
    return index.valuesOnly && !postgres ? Form::ValuesOnly : Form::Columns;
}

QString valuesOnlyCondition(const QString &quotedColumn)
{
    return quotedColumn + QStringLiteral(" <> ''");
}

QString createStatement(const Index &index, Form form, bool postgres)
{
    QStringList columns = columnList(index, postgres);
    if (postgres)
        for (QString &c : columns)
            c = c.toLower();
    const QString column = columns.first();
    QString keys = columns.join(QStringLiteral(", "));
    if (form == Form::Cast)
        keys = postgres ? QLatin1Char('(') + castOf(column, true) + QLatin1Char(')') : castOf(column, false);
    QString text = postgres ? QStringLiteral("create index concurrently if not exists %1 on %2 (%3)")
                                  .arg(QString::fromLatin1(index.name).toLower(), QString::fromLatin1(index.table).toLower(), keys)
                            : QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                                  .arg(QLatin1String(index.name), QLatin1String(index.table), keys);
    if (form == Form::ValuesOnly)
        text += (postgres ? QStringLiteral(" where ") : QStringLiteral(" WHERE ")) + valuesOnlyCondition(column);
    else if (const QString condition = everyRowCondition(index, postgres); form == Form::Columns && !condition.isEmpty())
        text += QStringLiteral(" where ") + condition;
    return text + QLatin1Char(';');
}

QString textEquals(const QString &quotedColumn, const ColumnInfo &column, bool postgres, const QString &value,
                   QVariantList &values)
{
    const QString cast = QStringLiteral("CAST(%1 AS VARCHAR) = ?").arg(quotedColumn);
    switch (column.textLookup) {
    case ColumnInfo::TextLookup::Column:
        values << value;
        if (value.isEmpty())
            return quotedColumn + QStringLiteral(" = ?");
        return quotedColumn + QStringLiteral(" = ? AND ") + valuesOnlyCondition(quotedColumn);
    case ColumnInfo::TextLookup::Converted:
        if (postgres) {
            if (!hasPostgresDateForm(value))
                return QStringLiteral("1 = 0");
            values << value << value;
            return quotedColumn + QStringLiteral(" = ? AND ") + cast;
        }
        if (value.isEmpty())
            break;
        // A value a site's tool wrote as bytes stays a BLOB, which equals no text: it is
        // looked for as the bytes of the text too, in the same index.
        values << value << value << value;
        return quotedColumn + QStringLiteral(" IN (?, CAST(? AS BLOB)) AND ") + valuesOnlyCondition(quotedColumn)
               + QStringLiteral(" AND ") + cast;
    case ColumnInfo::TextLookup::Cast:
        break;
    }
    values << value;
    return cast;
}

bool missing(RecordSql &sql, QList<Absent> &absent, QString &error)
{
    absent.clear();
    QMap<QString, std::optional<QList<Existing>>> tables;
    QMap<QString, std::optional<TableInfo>> catalogue;
    for (const Index &index : all()) {
        const QString table = QString::fromLatin1(index.table);
        if (!tables.contains(table)) {
            if (!existingIndexes(sql, table, tables[table], error))
                return false;
            QString ignored;
            catalogue[table] = sql.table(table, ignored);
        }
        const std::optional<QList<Existing>> &indexes = tables[table];
        if (!indexes)
            continue;
        // A column the table lacks is compared by nothing.
        const ColumnInfo *column = catalogue[table] ? catalogue[table]->column(columnList(index, false).first()) : nullptr;
        if (!column)
            continue;
        const Form form = formFor(index, column, sql.isPostgres());
        const bool found = std::any_of(indexes->begin(), indexes->end(), [&](const Existing &existing) {
            return serves(existing, index, form, sql.isPostgres());
        });
        if (found)
            continue;
        // An index of that name in another form (built before the column's type changed)
        // keeps the statement from building it: it goes first.
        QString statement = createStatement(index, form, sql.isPostgres());
        const bool named = std::any_of(indexes->begin(), indexes->end(), [&](const Existing &existing) {
            return existing.name.compare(QLatin1String(index.name), Qt::CaseInsensitive) == 0;
        });
        if (named)
            statement.prepend(sql.isPostgres()
                                  ? QStringLiteral("drop index concurrently if exists %1; ").arg(QString::fromLatin1(index.name).toLower())
                                  : QStringLiteral("DROP INDEX IF EXISTS %1; ").arg(QLatin1String(index.name)));
        absent.append({index, statement});
    }
    return true;
}

} // namespace LookupIndexes
