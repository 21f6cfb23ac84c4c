#include "dialogs/AnalyserQuery.h"

#include "records/DModule.h"
#include "records/LookupIndexes.h"

#include <algorithm>

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// How the station's documents spell the columns that are not in the record grid's default
// list below (the side tables' and the MAC stock's); a catalogue name found in neither keeps
// its own spelling.
const char *const kOtherSpellings[] = {
    "ID", "Update_date", "Batch_id", "Read_Diagnostics", "MAC_Address", "Label", "Pass", "Product_ID",
    "Generation_date", "SKU", "MAC_Key", "Project_Name", "Message", "QRCode", "QRCodeFinal", "LabelText",
    "ManufacturerName", "ProductName", "ProductVersion", "Author", "ReleaseDate", "TestTag", "TestName", "Retries",
    "Start_date", "End_date", "Result", "Comments", "ValueDescription", "ValueEntered", "NVR1_Summary",
    "NVR2_Summary", "NVM_Write_File_Name", "DLLVersion"};

// The record grid's columns in their default order, with their titles where the name is not
// the title.
const char *const kListOrder[] = {
    "ps.ID", "pi.Update_date", "Brix", "Status", "Script_Name", "Orig_Barcode", "Barcode", "Barcode1", "Barcode2",
    "Barcode3", "MUXChannel", "AutoProgram1", "AutoProgram2", "AutoProgram3", "RunTarget", "ProjectName",
    "ProjectCollection", "NVRFileName", "ProductionControlFile", "FlashFileName", "EepromFileName", "Flash_CRC",
    "Eeprom_CRC", "System_Status", "System_Error", "System_Message", "Error_Message", "Error_Command", "Current_Line",
    "Firmware", "Serial", "ProgType", "Script_Time", "Calibration_Byte", "FuseByte0", "FuseByte1", "Diagnostic_info",
    "Error_Prog_Retry", "Error_Flash_Retry", "Error_Eeprom_Retry", "V_Target_Sense_ON", "V_Target_Sense_OFF",
    "Pre_Current_1", "Supply_Current_1", "Flash_Time_1", "W_Flash_Time_1", "Eeprom_Time_1", "W_Eeprom_Time_1",
    "Total_Time_1", "Auto_Prog_Retry_1", "Auto_Flash_Retry_1", "Auto_Eeprom_Retry_1", "Pre_Current_2",
    "Supply_Current_2", "Flash_Time_2", "W_Flash_Time_2", "Eeprom_Time_2", "W_Eeprom_Time_2", "Total_Time_2",
    "Auto_Prog_Retry_2", "Auto_Flash_Retry_2", "Auto_Eeprom_Retry_2", "NMB_Flash_Retry", "NMB_Eeprom_Retry",
    "Signature", "FlashReadFile", "FlashWriteFile", "EepromReadFile", "EepromWriteFile", "Target_Current",
    "Target_Voltage", "External_Voltage_Input", "External_Voltage_Output", "PageLockBytes_PreErase",
    "PageLockBytes_PostErase", "PageLockBytes_PostLock", "Read_Diagnostics_Memo"};

int listPosition(const QString &name)
{
    int at = 0;
    for (const char *column : kListOrder) {
        if (name == QLatin1String(column))
            return at;
        ++at;
    }
    return at;
}

// The filter lists' columns and the index each one's list reads (db/*.sql).
const std::pair<const char *, const char *> kListIndexes[] = {
    {"Status", "ProgStatus_StatusId"}, {"Script_Name", "ProgStatus_ScriptId"}, {"System_Error", "ProgStatus_SystemErrorId"}};

const QString kMainTable = QStringLiteral("ProgStatus");
const QString kInfoTable = QStringLiteral("ProgInfo");
const QString kMacTable = QStringLiteral("MACAddress");
const QString kMacPrefix = QStringLiteral("MACAddress.");

QString aliasOf(const QString &name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

// A typed value as the column's type, for a custom condition; nothing when it does not convert.
std::optional<QVariant> convertTo(ColumnInfo::Kind kind, const QString &value)
{
    bool ok = false;
    switch (kind) {
    case ColumnInfo::Integer:
    case ColumnInfo::BigInteger: {
        const qlonglong n = value.trimmed().toLongLong(&ok);
        return ok ? std::optional<QVariant>(n) : std::nullopt;
    }
    case ColumnInfo::DateTime: {
        for (const Qt::DateFormat format : {Qt::ISODateWithMs, Qt::ISODate}) {
            const QDateTime t = QDateTime::fromString(value.trimmed(), format);
            if (t.isValid())
                return QVariant(t);
        }
        for (const char *format : {"dd/MM/yyyy hh:mm:ss", "dd/MM/yyyy hh:mm", "dd/MM/yyyy"}) {
            const QDateTime t = QDateTime::fromString(value.trimmed(), QLatin1String(format));
            if (t.isValid())
                return QVariant(t);
        }
        return std::nullopt;
    }
    default:
        return QVariant(value);
    }
}

} // namespace

QString AnalyserQuery::listTitle(const QString &name)
{
    static const QHash<QString, QString> titles = {
        {QStringLiteral("ps.ID"), QStringLiteral("ID")},
        {QStringLiteral("pi.Update_date"), QStringLiteral("Update Date")},
        {QStringLiteral("Update_date"), QStringLiteral("Update Date")},
        {QStringLiteral("ID"), QStringLiteral("ID")},
        {QStringLiteral("Script_Name"), QStringLiteral("Script Name")},
        {QStringLiteral("Orig_Barcode"), QStringLiteral("Original Barcode")}};
    return titles.value(documentSpelling(name), name);
}

int AnalyserQuery::defaultWidth(const QString &name)
{
    static const QHash<QString, int> widths = {
        {QStringLiteral("ID"), 10},     {QStringLiteral("ps.ID"), 10},     {QStringLiteral("pi.Update_date"), 18},
        {QStringLiteral("Update_date"), 18}, {QStringLiteral("Brix"), 18}, {QStringLiteral("Status"), 24},
        {QStringLiteral("Current_Line"), 30}};
    return widths.value(documentSpelling(name), 15);
}

std::optional<QString> AnalyserQuery::knownSpelling(const QString &catalogueName)
{
    for (const char *name : kOtherSpellings)
        if (catalogueName.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return QString(QLatin1String(name));
    for (const char *name : kListOrder) {
        const QLatin1String plain = QLatin1String(name).mid(qsizetype(name[2] == '.' ? 3 : 0));
        if (catalogueName.compare(plain, Qt::CaseInsensitive) == 0)
            return QString(plain);
    }
    return std::nullopt;
}

QString AnalyserQuery::documentSpelling(const QString &catalogueName)
{
    return knownSpelling(catalogueName).value_or(catalogueName);
}

bool AnalyserQuery::isPostgres() const
{
    return Tdm::ProviderOf(m_dm.ConnectionString()) == Tdm::Provider::PostgreSQL;
}

bool AnalyserQuery::loadColumns(QString &error)
{
    if (m_loadedFor == m_dm.OpenCount() && !m_list.isEmpty())
        return true;
    m_list.clear();
    m_custom.clear();
    m_macIdColumn.clear();
    RecordSql sql(m_dm);
    const std::optional<TableInfo> main = sql.table(kMainTable, error);
    if (!main)
        return false;
    QString infoError;
    const std::optional<TableInfo> info = sql.table(kInfoTable, infoError);

    const auto add = [&](const TableInfo &t, const TableInfo *other, const char *alias) {
        for (const ColumnInfo &c : t.columns) {
            const bool shared = other && other->has(c.name);
            const QString spelt = documentSpelling(c.name);
            AnalyserColumn col;
            col.name = shared ? QLatin1String(alias) + QLatin1Char('.') + spelt : spelt;
            col.expression = QLatin1String(alias) + QLatin1Char('.') + sql.quote(c.name);
            col.kind = c.kind;
            col.textLookup = c.textLookup;
            m_list.append(col);
            if (!shared)
                m_custom.append(col);
        }
    };
    add(*main, info ? &*info : nullptr, "ps");
    if (info)
        add(*info, &*main, "pi");
    // The record key stays first: it names the rows.
    std::stable_sort(m_list.begin(), m_list.end(), [](const AnalyserColumn &a, const AnalyserColumn &b) {
        return listPosition(a.name) < listPosition(b.name);
    });

    QString macError;
    if (const std::optional<TableInfo> mac = sql.table(kMacTable, macError)) {
        for (const ColumnInfo &c : mac->columns) {
            if (c.name.toUpper() == QLatin1String("ID")) {
                m_macIdColumn = sql.quote(c.name);
                continue;
            }
            m_custom.append({kMacPrefix + documentSpelling(c.name), sql.quote(c.name), c.kind, c.textLookup});
        }
    }
    m_indexedLists.clear();
    QList<LookupIndexes::Absent> absent;
    QString indexError;
    if (LookupIndexes::missing(sql, absent, indexError)) {
        for (const auto &[column, index] : kListIndexes)
            if (std::none_of(absent.cbegin(), absent.cend(), [index = index](const LookupIndexes::Absent &a) {
                    return QLatin1String(a.index.name) == QLatin1String(index);
                }))
                m_indexedLists << QLatin1String(column);
    } else {
        qCWarning(lcRecords).noquote() << "analyser: the database's indexes could not be read:" << indexError;
    }
    m_loadedFor = m_dm.OpenCount();
    return true;
}

std::optional<int> AnalyserQuery::firstId(const QString &statement, const QVariantList &values)
{
    RecordSql sql(m_dm);
    QList<QSqlRecord> rows;
    QString error;
    if (!sql.select(statement, values, rows, error)) {
        qCWarning(lcRecords).noquote() << "analyser lookup failed:" << error;
        return std::nullopt;
    }
    if (rows.isEmpty() || rows.first().value(0).isNull())
        return -1;
    bool ok = false;
    const int id = rows.first().value(0).toInt(&ok);
    return ok ? id : -1;
}

QString AnalyserQuery::customCondition(const AnalyserFilters &f, QVariantList &values)
{
    const AnalyserColumn *chosen = nullptr;
    for (const AnalyserColumn &c : m_custom)
        if (c.name == *f.customField)
            chosen = &c;
    if (!chosen)
        return {};
    const QString id = mainColumn(QStringLiteral("ID"));
    if (chosen->name.contains(QLatin1String("MACAddress"))) {
        if (m_macIdColumn.isEmpty())
            return {};
        // Only a given address names a record; a free one matches none. The value is the
        // column's text, looked for as an index of the column serves.
        ColumnInfo column;
        column.textLookup = chosen->textLookup;
        QVariantList lookupValues;
        const QString equals =
            LookupIndexes::textEquals(chosen->expression, column, isPostgres(), f.customValue, lookupValues);
        const std::optional<int> macId =
            firstId(QStringLiteral("SELECT %1 FROM MACAddress WHERE %2 LIMIT 1").arg(m_macIdColumn, equals), lookupValues);
        if (!macId)
            return {};
        values << *macId;
        return id + QStringLiteral(" = ?");
    }
    if (f.customValue.isEmpty())
        return chosen->expression + QStringLiteral(" IS NULL");
    // A measurement is looked for in the record's own ProgInfo row: a condition on the joined
    // row would let the planner read ProgInfo first and sort what it found, where the list
    // wants its page of records in their order.
    const bool measurement = chosen->expression.startsWith(QLatin1String("pi."));
    const QString expression = measurement ? QStringLiteral("i.") + chosen->expression.mid(3) : chosen->expression;
    QString condition;
    if ((chosen->kind == ColumnInfo::Text || chosen->kind == ColumnInfo::Memo)
        && chosen->textLookup == ColumnInfo::TextLookup::Column) {
        // As the duplicate checks compare it, so that a values-only index serves it.
        ColumnInfo column;
        column.textLookup = chosen->textLookup;
        condition = LookupIndexes::textEquals(expression, column, isPostgres(), f.customValue, values);
    } else {
        const std::optional<QVariant> value =
            chosen->kind == ColumnInfo::Text || chosen->kind == ColumnInfo::Memo
                ? std::optional<QVariant>(f.customValue)
                : convertTo(chosen->kind, f.customValue);
        if (!value)
            return QStringLiteral("1 = 0");
        values << *value;
        condition = expression + QStringLiteral(" = ?");
    }
    if (!measurement)
        return condition;
    return QStringLiteral("EXISTS (SELECT 1 FROM ProgInfo i WHERE i.Id = %1 AND %2)")
        .arg(mainColumn(QStringLiteral("ID")), condition);
}

QString AnalyserQuery::mainColumn(const QString &name) const
{
    for (const AnalyserColumn &c : m_list)
        if (c.expression.startsWith(QLatin1String("ps."))
            && (c.name.compare(name, Qt::CaseInsensitive) == 0
                || c.name.compare(QLatin1String("ps.") + name, Qt::CaseInsensitive) == 0))
            return c.expression;
    return QStringLiteral("ps.") + name;
}

AnalyserStatement AnalyserQuery::listStatement(const AnalyserFilters &f)
{
    AnalyserStatement st;
    QString error;
    loadColumns(error);
    QStringList select;
    for (const AnalyserColumn &c : m_list) {
        select << c.expression + QStringLiteral(" AS ") + aliasOf(c.name);
        if (c.kind == ColumnInfo::DateTime)
            st.dateColumns << c.name;
    }
    if (select.isEmpty())
        select << QStringLiteral("*");
    const auto column = [this](const char *name) { return mainColumn(QLatin1String(name)); };
    const QString id = column("ID");
    st.sql = QStringLiteral("SELECT ") + select.join(QStringLiteral(", "))
             + QStringLiteral(" FROM ProgStatus ps LEFT JOIN ProgInfo pi ON ps.Id = pi.Id");
    st.countFrom = QStringLiteral(" FROM ProgStatus ps");

    QStringList where;
    if (!f.qrString.isEmpty()) {
        const std::optional<int> printed =
            firstId(QStringLiteral("SELECT Id FROM Printing WHERE QRCodeFinal = ? LIMIT 1"), {f.qrString});
        where << id + QStringLiteral(" = ?");
        st.values << printed.value_or(-1);
    } else if (f.idOn && !f.idText.isEmpty()) {
        bool ok = false;
        const int typed = f.idText.trimmed().toInt(&ok);
        if (ok) {
            where << id + QStringLiteral(" = ?");
            st.values << typed;
        } else {
            where << QStringLiteral("1 = 0");
        }
    }
    // A value fixed by the first filter whose column has an index on the column and the id
    // orders the list: the page is that index's entries of the value, in order. It is asked
    // as a range of one value (the same rows: both engines' equality is their order's), since
    // PostgreSQL drops from the order a column it sees equal to a constant, and then, taking
    // a table it never analysed for a row, walked the record key where its index was less
    // deep than the column's.
    const auto equalsValue = [&](const char *name, const QVariant &value) {
        const QString c = column(name);
        if (st.orderColumn.isEmpty() && m_indexedLists.contains(QLatin1String(name))) {
            st.orderColumn = c;
            where << c + QStringLiteral(" >= ? AND ") + c + QStringLiteral(" <= ?");
            st.values << value << value;
            return;
        }
        where << c + QStringLiteral(" = ?");
        st.values << value;
    };
    // The empty entry of a list stands for the records without a value: NULL, the empty text
    // and a text of blanks alike.
    const auto equalsChoice = [&](const char *name, const QString &value) {
        const QString c = column(name);
        if (value.isEmpty()) {
            where << QStringLiteral("(") + c + QStringLiteral(" IS NULL OR TRIM(") + c + QStringLiteral(") = '')");
            return;
        }
        equalsValue(name, value);
    };
    if (f.status)
        equalsChoice("Status", *f.status);
    if (f.scriptName)
        equalsChoice("Script_Name", *f.scriptName);
    const QString updated = column("Update_date");
    if (f.dateOn) {
        where << updated + QStringLiteral(" >= ? AND ") + updated + QStringLiteral(" <= ?");
        st.values << QDateTime(f.from, QTime(0, 0)) << QDateTime(f.to, QTime(0, 0));
    }
    if (f.monthOn) {
        QDateTime start;
        QDateTime end;
        monthRange(f.yearText, f.monthIndex, start, end);
        where << updated + QStringLiteral(" >= ? AND ") + updated + QStringLiteral(" < ?");
        st.values << start << end;
    }
    if (f.systemError) {
        bool ok = false;
        const int code = f.systemError->trimmed().toInt(&ok);
        if (ok) {
            equalsValue("System_Error", code);
        } else {
            where << QStringLiteral("1 = 0");
        }
    }
    if (!f.errorText.isEmpty()) {
        // SQLite's LIKE ignores case; PostgreSQL's ILIKE does the same. The typed text is
        // matched as it stands: its own % and _ are no wildcards.
        where << column("Error_Message")
                     + (isPostgres() ? QStringLiteral(" ILIKE ? ESCAPE '\\'") : QStringLiteral(" LIKE ? ESCAPE '\\'"));
        QString typed = f.errorText;
        typed.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
            .replace(QLatin1Char('%'), QStringLiteral("\\%"))
            .replace(QLatin1Char('_'), QStringLiteral("\\_"));
        st.values << QLatin1Char('%') + typed + QLatin1Char('%');
    }
    if (f.customField) {
        const QString condition = customCondition(f, st.values);
        if (!condition.isEmpty())
            where << condition;
        if (condition.contains(QLatin1String("pi.")))
            st.countFrom = QStringLiteral(" FROM ProgStatus ps LEFT JOIN ProgInfo pi ON ps.Id = pi.Id");
    }
    st.select = st.sql;
    st.where = where;
    st.idExpression = id;
    st.descending = f.descending;
    if (!where.isEmpty())
        st.sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    st.sql += st.orderBy();
    return st;
}

AnalyserStatement AnalyserQuery::countStatement(const AnalyserStatement &list)
{
    AnalyserStatement count;
    count.sql = QStringLiteral("SELECT COUNT(*)") + list.countFrom;
    if (!list.where.isEmpty())
        count.sql += QStringLiteral(" WHERE ") + list.where.join(QStringLiteral(" AND "));
    count.values = list.values;
    return count;
}

QString AnalyserStatement::page(bool afterKey, int rows) const
{
    QStringList conditions = where;
    if (afterKey)
        conditions << idExpression + (descending ? QStringLiteral(" < ?") : QStringLiteral(" > ?"));
    QString text = select;
    if (!conditions.isEmpty())
        text += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    return text + orderBy() + QStringLiteral(" LIMIT ") + QString::number(rows);
}

QString AnalyserStatement::orderBy() const
{
    const QString direction = descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    QString text = QStringLiteral(" ORDER BY ");
    if (!orderColumn.isEmpty())
        text += orderColumn + direction + QStringLiteral(", ");
    return text + idExpression + direction;
}

QStringList AnalyserQuery::distinctValues(const QString &column, QString &error)
{
    RecordSql sql(m_dm);
    QStringList values;
    std::optional<TableInfo> t = sql.table(kMainTable, error);
    const ColumnInfo *c = t ? t->column(column) : nullptr;
    if (!c)
        return values;
    QList<QSqlRecord> rows;
    QString columnsError;
    loadColumns(columnsError);
    const QString quoted = sql.quote(c->name);
    // Through the column's index, each value the least one after the one before: an index
    // search a value, where DISTINCT would read every record. The least value is asked as the
    // first in the column's order, not as MIN: PostgreSQL may answer MIN of a table it takes
    // for a row (never analysed) by reading the index whole. There a text column's values are
    // compared as text: so named, its test for a value implies the condition of the rows its
    // index holds (records/LookupIndexes.cpp).
    const bool asText = isPostgres() && (c->kind == ColumnInfo::Text || c->kind == ColumnInfo::Memo);
    const QString hasValue = (asText ? QStringLiteral("CAST(%1 AS TEXT)") : QStringLiteral("%1")).arg(quoted)
                             + QStringLiteral(" IS NOT NULL");
    const QString statement =
        m_indexedLists.contains(documentSpelling(c->name))
            ? QStringLiteral("SELECT NULL WHERE EXISTS (SELECT 1 FROM ProgStatus WHERE %1 IS NULL) UNION ALL "
                             "SELECT * FROM (WITH RECURSIVE v(x) AS ("
                             "SELECT (SELECT %1 FROM ProgStatus WHERE %2 ORDER BY %1 LIMIT 1) UNION ALL "
                             "SELECT (SELECT %1 FROM ProgStatus WHERE %1 > v.x ORDER BY %1 LIMIT 1) FROM v "
                             "WHERE v.x IS NOT NULL) SELECT x FROM v WHERE x IS NOT NULL) listed")
                  .arg(quoted, hasValue)
            : QStringLiteral("SELECT DISTINCT %1 FROM ProgStatus").arg(quoted);
    if (!sql.select(statement, {}, rows, error))
        return values;
    // NULL, the empty text and texts of blanks look alike in a list: one empty entry stands
    // for them all (TRIM in the filter takes blanks off as here).
    bool blankListed = false;
    for (const QSqlRecord &r : rows) {
        const QString value = r.value(0).toString();
        if (std::all_of(value.begin(), value.end(), [](QChar c) { return c == QLatin1Char(' '); })) {
            if (!blankListed)
                values << QString();
            blankListed = true;
            continue;
        }
        values << value;
    }
    return values;
}

QStringList AnalyserQuery::years(QString &error)
{
    RecordSql sql(m_dm);
    const QString statement =
        isPostgres() ? QStringLiteral("SELECT DISTINCT CAST(EXTRACT(YEAR FROM update_date) AS INTEGER) FROM ProgStatus")
                     : QStringLiteral("SELECT DISTINCT CAST(strftime('%Y', Update_date) AS INTEGER) FROM ProgStatus");
    QList<QSqlRecord> rows;
    QStringList years;
    if (!sql.select(statement, {}, rows, error))
        return years;
    for (const QSqlRecord &r : rows)
        years << r.value(0).toString();
    return years;
}

int AnalyserQuery::newestId()
{
    RecordSql sql(m_dm);
    QString error;
    const std::optional<qint64> id = sql.newestRecordId(error);
    return id ? int(*id) : -1;
}

void AnalyserQuery::monthRange(const QString &yearText, int monthIndex, QDateTime &start, QDateTime &end)
{
    bool ok = false;
    const int year = yearText.trimmed().toInt(&ok);
    if (!ok || year < 1 || year > 9999) {
        start = QDateTime(QDate(2015, 1, 1), QTime(0, 0));
        end = QDateTime(QDate(2009, 1, 1), QTime(0, 0));
        return;
    }
    const int month = qBound(0, monthIndex, 11) + 1;
    start = QDateTime(QDate(year, month, 1), QTime(0, 0));
    end = month == 12 ? QDateTime(QDate(year + 1, 1, 1), QTime(0, 0)) : QDateTime(QDate(year, month + 1, 1), QTime(0, 0));
}
