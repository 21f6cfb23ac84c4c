// RecordOps: the field access of scripts: record values written, waited for, read back and
// checked for uniqueness; cleared keys and fields.

#include "engine/RecordOps.h"

#include "engine/BrixScript.h"

#include "platform/Clock.h"
#include "records/DModule.h"
#include "records/LookupIndexes.h"
#include "records/PrivateKeyForm.h"
#include "records/RecordPool.h"
#include "records/RecordStore.h"
#include "platform/UtilsVCL.h"
#include "platform/KWMessageDlg.h"
#include "platform/OperatorPrompts.h"
#include "platform/CodePage.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// A private key goes into the record only in its protected form, whichever command writes
// it; a form that would be cut to the column could never be opened again. False with the
// reason when it cannot be protected: then nothing is stored.
bool keyForm(const QString &siteKeyFile, const QString &table, const ColumnInfo &column, const QString &value,
             QString &stored, QString &reason)
{
    stored = value;
    if (value.isEmpty() || !RecordText::isPrivateKeyReference(table + QLatin1Char('.') + column.name)
        || PrivateKeyForm::isProtected(value))
        return true;
    QString why;
    const std::optional<QString> form = PrivateKeyForm::protect(value, siteKeyFile, &why);
    if (!form) {
        reason = QStringLiteral("The site key for private keys cannot be had: ") + why;
        return false;
    }
    if (column.isText() && RecordText::fitToColumn(*form, column) != *form) {
        reason = QStringLiteral("The protected private key does not fit the column %1.%2.").arg(table, column.name);
        return false;
    }
    stored = *form;
    return true;
}

} // namespace

bool RecordOps::DBData(bool wait, int channel, QString table, QString field, const QString &value,
                         bool &waitOut, QString &message)
{
    if (!IsDatabaseOK())
        return false;
    PellState &f = m_engine.frame(channel);
    if (f.GetId() < 0)
        return true;
    if (field.isEmpty()) {
        field = table;
        table = m_engine.MainTable;
    }
    const QString failure = wait ? QStringLiteral("Failed waiting for DB record")
                                 : QStringLiteral("Failed updating DB record");
    RecordSql sql(*DataModule());
    QString error;
    const auto t = sql.table(table, error);
    const ColumnInfo *col = t ? t->column(field) : nullptr;
    if (!col) {
        if (t)
            error = QStringLiteral("Field '%1' does not exist in table '%2'.").arg(field, t->name);
        qCWarning(lcRecords) << "channel" << channel << "refused" << table << field << "-" << error;
        message = failure;
        return false;
    }

    QList<RecordRow> rows;
    if (wait) {
        // Of several test rows, the one started last answers.
        const ColumnInfo *order = CodePage::upperWindows1252(table) == QLatin1String("VATESTRESULTS")
                                      ? t->column(QStringLiteral("Start_date"))
                                      : nullptr;
        if (!sql.rowsOfRecord(*t, f.GetId(), rows, error, order ? order->name : QString(), true)) {
            qCWarning(lcRecords) << "channel" << channel << "wait read failed:" << error;
            message = failure;
            return false;
        }
        const QString v = rows.isEmpty() ? QString() : rows.first().text(col->name).trimmed();
        if (value.isEmpty() && !v.isEmpty()) {
            f.SetOverrideError(oeNone);
            message = v;
            waitOut = false;
        } else if (v == value) {
            f.SetOverrideError(oeNone);
            message = QStringLiteral("Got response from DB.");
            waitOut = false;
        } else {
            f.SetOverrideError(oeDBWait);
            f.SetCurrentStatusCaption(QStringLiteral("Waiting for DB response"));
            message = f.GetCurrentStatusCaption();
            waitOut = true;
        }
        if (field.toUpper() == QLatin1String("STATUS") && v.toUpper() == QLatin1String("ABORT")) {
            const ColumnInfo *errorCol = t->column(QStringLiteral("Error_Message"));
            message = errorCol ? rows.first().text(errorCol->name) : QStringLiteral("DB aborted operation");
            return false;
        }
        return true;
    }

    if (!sql.rowsOfRecord(*t, f.GetId(), rows, error)) {
        qCWarning(lcRecords) << "channel" << channel << "write read failed:" << error;
        message = failure;
        return false;
    }
    QString stored;
    if (!keyForm(m_engine.siteKeyFile(), t->name, *col, value, stored, error)) {
        qCWarning(lcRecords) << "channel" << channel << "refused" << t->name << col->name << "-" << error;
        message = failure + QLatin1Char('\n') + error;
        return false;
    }
    if (col->isText())
        stored = RecordText::fitToColumn(stored, *col);
    Assignments set;
    const bool append = rows.isEmpty();
    if (append) {
        // The row belongs to the record whatever the database would number it, unless the
        // column refuses a value.
        const ColumnInfo *idCol = t->idColumn();
        if (idCol && !idCol->generatedAlways)
            set.append({idCol->name, f.GetId()});
        set.append({col->name, stored});
    } else if (rows.last().text(col->name) != stored) {
        set.append({col->name, stored});
    }
    assignIfPresent(set, *t, "Update_date", QDateTime::currentDateTime());
    const bool ok = append ? sql.insertRow(*t, set, error) : sql.updateRow(*t, rows.last(), set, error);
    if (!ok) {
        qCWarning(lcRecords) << "channel" << channel << "write failed:" << error;
        message = failure;
        return false;
    }
    return true;
}

bool RecordOps::TransferReadData(int channel, int byteIndex, const QString &reference, const QString &value,
                                   QString &message)
{
    PellState &f = m_engine.frame(channel);
    if (!IsDatabaseOK() || f.GetId() < 0) {
        message = QStringLiteral("Failed to transfer data to ") + reference
                  + QStringLiteral(", no unique record ID specified.");
        return false;
    }
    QString table, field;
    RecordText::splitReference(reference, table, field);
    RecordSql sql(*DataModule());
    QString error;
    auto fail = [&]() {
        message = QStringLiteral("Unable to transfer data to database.\n") + error + GetDatabaseVersonString();
        return false;
    };
    if (byteIndex < -1 || byteIndex >= m_engine.DataBlockSize) {
        error = QStringLiteral("Byte %1 is outside the data block.").arg(byteIndex);
        return fail();
    }
    const auto t = sql.table(table, error);
    const ColumnInfo *col = t ? t->column(field) : nullptr;
    if (!col) {
        if (t)
            error = QStringLiteral("Field '%1' does not exist in table '%2'.").arg(field, t->name);
        return fail();
    }
    QString stored = value;
    if (byteIndex == -1 && !keyForm(m_engine.siteKeyFile(), t->name, *col, value, stored, error)) {
        error += QLatin1Char('\n');
        return fail();
    }
    QList<RecordRow> rows;
    if (!sql.rowsOfRecord(*t, f.GetId(), rows, error))
        return fail();
    const bool append = rows.isEmpty();
    const QVariant current = append ? QVariant() : rows.first().value(col->name);
    Assignments set;
    if (byteIndex == -1) {
        if (current.toString() != stored)
            set.append({col->name, stored});
    } else {
        const int byte = m_engine.DataBlock[channel][byteIndex];
        if (current.toInt() != byte)
            set.append({col->name, byte});
    }
    if (set.isEmpty())
        return true;
    assignIfPresent(set, *t, "Update_date", QDateTime::currentDateTime());
    bool ok;
    if (append) {
        set.prepend({t->idColumn()->name, f.GetId()});
        ok = sql.insertRow(*t, set, error);
    } else {
        ok = sql.updateRow(*t, rows.first(), set, error);
    }
    return ok ? true : fail();
}

bool RecordOps::GetWriteData(int channel, QString &value, const QString &reference, QString &message)
{
    if (!IsDatabaseOK()) {
        message = QStringLiteral("Database error retrieving data from ") + reference;
        return false;
    }
    const PellState &f = m_engine.frame(channel);
    if (f.GetId() < 0) {
        message = QStringLiteral("Error no record has been created to store data in field ") + reference;
        return false;
    }
    QString table, field;
    RecordText::splitReference(reference, table, field);
    RecordSql sql(*DataModule());
    QString error;
    const auto t = sql.table(table, error);
    const ColumnInfo *col = t ? t->column(field) : nullptr;
    QList<RecordRow> rows;
    if (!col || !sql.rowsOfRecord(*t, f.GetId(), rows, error)) {
        if (t && !col)
            error = QStringLiteral("Field '%1' does not exist in table '%2'.").arg(field, t->name);
        message = QStringLiteral("Unable to get required data from database field ") + reference
                  + QStringLiteral("\n\n") + error + GetDatabaseVersonString();
        qCWarning(lcRecords) << "channel" << channel << message;
        // Auto programming pauses while the operator reads the box; it is restored as it
        // was, not forced on.
        const bool autoProgram = m_engine.AutoProgram;
        m_engine.AutoProgram = false;
        if (!m_engine.NoDialogs)
            KWMessageDlg(m_engine.prompts(), message, TMsgDlgType::Error, OperatorPrompts::Ok);
        m_engine.AutoProgram = autoProgram;
        m_engine.clock().sleepMs(1000);
        return false;
    }
    if (rows.isEmpty()) {
        message = QStringLiteral("No data found at ") + reference;
        return false;
    }
    value = rows.first().text(col->name).trimmed();
    if (value.isEmpty()) {
        message = QStringLiteral("Value retrieved from database field ") + reference
                  + QStringLiteral(" is NULL (no value)!");
        return false;
    }
    return true;
}

bool RecordOps::GetPrivateKey(int channel, QString &value, const QString &reference, QString &message)
{
    QString stored;
    if (!GetWriteData(channel, stored, reference, message))
        return false;
    // A key in clear was never written by this station: it may have been seen by anyone
    // who could read the database, so it goes into no unit.
    if (!PrivateKeyForm::isProtected(stored)) {
        message = QStringLiteral("The private key in ") + reference + QStringLiteral(" of record ")
                  + QString::number(m_engine.frame(channel).GetId())
                  + QStringLiteral(" is stored in clear, not in its protected form; it is not used.");
        return false;
    }
    QString why;
    const std::optional<QString> plain = PrivateKeyForm::restore(stored, m_engine.siteKeyFile(), &why);
    if (!plain) {
        message = QStringLiteral("Unable to restore the private key of ") + reference + QStringLiteral(": ") + why;
        return false;
    }
    value = *plain;
    return true;
}

namespace {

// A unit that fails gives the value of a source that advances on success back, and the next
// unit gets it: the failed record keeps the value (it says what that unit was given), but it
// no longer stands for it. Such a record is one that is closed without passing whose
// give-back the log shows (a row with its id negated, written when the value went back) for
// the value the checking unit got from the same source. A passed record, an open unit's
// record (WAITING), a failed unit that kept its value (a source that advances at the take, a
// failure after INCREMENTREPOSITORY) and a value that came from no source (a scanned barcode)
// still count. The clause goes after a query over the production records as p; an empty one
// where the database keeps no log of the values handed out.
QString givenBackClause(RecordSql &sql, const TableInfo &main, qint64 id, const QString &value, QVariantList &values)
{
    QString error;
    const ColumnInfo *mainId = main.idColumn();
    const ColumnInfo *status = main.column(QStringLiteral("Status"));
    const std::optional<TableInfo> log = sql.table(QStringLiteral("ProgRepository"), error);
    const ColumnInfo *logId = log ? log->column(QStringLiteral("ID")) : nullptr;
    const ColumnInfo *logSource = log ? log->column(QStringLiteral("IncNumber")) : nullptr;
    const ColumnInfo *logValue = log ? log->column(QStringLiteral("GeneratedValue")) : nullptr;
    if (!mainId || !status || !logId || !logSource || !logValue)
        return QString();
    values << id << value;
    return QStringLiteral(" AND NOT (COALESCE(UPPER(TRIM(p.%1)), '') NOT IN ('', 'PASS', 'WAITING') AND EXISTS ("
                          "SELECT 1 FROM %2 g JOIN %2 m ON m.%3 = g.%3 AND m.%4 = g.%4 "
                          "WHERE g.%5 = -p.%6 AND m.%5 = ? AND g.%4 = ?))")
        .arg(sql.quote(status->name), sql.quote(log->name), sql.quote(logSource->name), sql.quote(logValue->name),
             sql.quote(logId->name), sql.quote(mainId->name));
}

// The condition that a column of the row alias holds value, as the text the column keeps, in
// the form an index of the column serves (LookupIndexes::textEquals).
QString sameText(RecordSql &sql, const QString &alias, const ColumnInfo &column, const QString &value,
                 QVariantList &values)
{
    return LookupIndexes::textEquals(alias + QLatin1Char('.') + sql.quote(column.name), column, sql.isPostgres(), value,
                                     values);
}

} // namespace

std::optional<RecordOps::Duplicate> RecordOps::lastDuplicate(int channel) const
{
    const auto d = m_duplicates.find(channel);
    return d == m_duplicates.end() ? std::nullopt : std::optional<Duplicate>(d->second);
}

bool RecordOps::CheckIsUnique(int channel, QString value, const QString &reference, QString &message)
{
    m_duplicates.erase(channel);
    PellState &f = m_engine.frame(channel);
    f.SetCurrentStatusCaption(QStringLiteral("Checking Database for unique value for ") + reference);
    f.SetMUXChannelStatus(f.GetCurrentMUXChannel(), 1, QStringLiteral("IN PROGRESS"), QString(), f.GetId(), false);
    Clock::pumpEvents();

    if (value.isEmpty() && !GetWriteData(channel, value, reference, message))
        return false;
    if (!IsDatabaseOK() || f.GetId() < 0)
        return false;
    // A private key is looked for in its stored form, which is the same for the same key,
    // and only that form ever appears in the message.
    if (RecordText::isPrivateKeyReference(reference) && !PrivateKeyForm::isProtected(value)) {
        QString why;
        const std::optional<QString> form = PrivateKeyForm::protect(value, m_engine.siteKeyFile(), &why);
        if (!form) {
            message = QStringLiteral("Error checking value in unique The site key for private keys cannot be had: ") + why;
            return false;
        }
        value = *form;
    }

    QString tableName, fieldName;
    RecordText::splitReference(reference, tableName, fieldName);
    tableName = CodePage::upperWindows1252(tableName);
    fieldName = CodePage::upperWindows1252(fieldName);

    RecordSql sql(*DataModule());
    QString error;
    auto fail = [&]() {
        message = QStringLiteral("Error checking value in unique ") + error + GetDatabaseVersonString();
        return false;
    };
    const auto main = sql.table(QStringLiteral("ProgStatus"), error);
    if (!main)
        return fail();
    const ColumnInfo *mainId = main->idColumn();
    const ColumnInfo *mainDate = main->column(QStringLiteral("Update_date"));
    if (!mainId || !mainDate) {
        error = QStringLiteral("Table '%1' lacks its Id or Update_date column.").arg(main->name);
        return fail();
    }

    QString sqlText;
    QVariantList values;
    if (tableName != QLatin1String("PROGSTATUS")) {
        const auto t = sql.table(tableName, error);
        if (!t)
            return fail();
        const ColumnInfo *col = t->column(fieldName);
        const ColumnInfo *idCol = t->idColumn();
        if (!col || !idCol) {
            error = QStringLiteral("Field '%1' does not exist in table '%2'.").arg(fieldName, t->name);
            return fail();
        }
        QString compare;
        if (fieldName == QLatin1String("SERIAL")) {
            bool isNumber = false;
            const qlonglong number = value.trimmed().toLongLong(&isNumber);
            if (!isNumber) {
                error = QStringLiteral("'%1' is not a valid integer value").arg(value);
                return fail();
            }
            compare = QStringLiteral("t.%1 = ?").arg(sql.quote(col->name));
            values << number;
        } else {
            compare = sameText(sql, QStringLiteral("t"), *col, value, values);
        }
        values << f.GetId();
        // The side table's rows are found by the value, and each one's record by its id, in
        // subqueries a planner cannot turn into a join: without statistics PostgreSQL takes a
        // wide table of many pages for one of a few rows and would read the production table
        // whole, looking each record up in the side table.
        const QString counts = givenBackClause(sql, *main, f.GetId(), value, values);
        sqlText = QStringLiteral("SELECT (SELECT p.%1 FROM %4 p WHERE p.%2 = t.%5), t.%5 FROM %3 t WHERE %6 "
                                 "AND t.%5 <> ? AND (SELECT p.%2 FROM %4 p WHERE p.%2 = t.%5%7) IS NOT NULL")
                      .arg(sql.quote(mainDate->name), sql.quote(mainId->name), sql.quote(t->name),
                           sql.quote(main->name), sql.quote(idCol->name), compare, counts);
    } else {
        const ColumnInfo *col = main->column(fieldName);
        if (!col) {
            error = QStringLiteral("Field '%1' does not exist in table '%2'.").arg(fieldName, main->name);
            return fail();
        }
        const QString compare = sameText(sql, QStringLiteral("p"), *col, value, values);
        values << f.GetId();
        sqlText = QStringLiteral("SELECT p.%1, p.%2 FROM %3 p WHERE %4 AND p.%2 <> ?")
                      .arg(sql.quote(mainDate->name), sql.quote(mainId->name), sql.quote(main->name), compare)
                  + givenBackClause(sql, *main, f.GetId(), value, values);
    }
    // The message names one of the records that hold the value.
    sqlText += QStringLiteral(" LIMIT 1");
    QList<QSqlRecord> found;
    if (!sql.select(sqlText, values, found, error))
        return fail();
    if (!found.isEmpty()) {
        m_duplicates[channel] = Duplicate{value, found.first().value(1).toLongLong(), f.GetId()};
        message = QStringLiteral("Duplicate value detected in field '") + fieldName
                  + QStringLiteral("'\n\nCurrent value for this DUT (ID: ") + QString::number(f.GetId())
                  + QStringLiteral("):\t") + value + QStringLiteral("\nLast Used:  ")
                  + RecordText::displayText(found.first().value(0), true) + QStringLiteral(", Database ID: ")
                  + found.first().value(1).toString();
        return false;
    }
    return true;
}

void RecordOps::ClearPrivateKey(int channel)
{
    PellState &f = m_engine.frame(channel);
    f.ClearPrivateKey = false;
    if (!IsDatabaseOK())
        return;
    RecordSql sql(*DataModule());
    QString error;
    const auto t = sql.table(QLatin1String(RecordText::PrivateKeyTable), error);
    QList<RecordRow> rows;
    if (!t || !sql.rowsOfRecord(*t, f.GetId(), rows, error) || rows.isEmpty())
        return;
    Assignments set;
    for (const char *column : RecordText::PrivateKeyColumns)
        assignIfPresent(set, *t, column, QString(QLatin1String("")));
    if (!sql.updateRow(*t, rows.first(), set, error))
        qCWarning(lcRecords) << "channel" << channel << "private keys not cleared:" << error;
}

void RecordOps::ClearFieldOnError(int channel)
{
    const PellState &f = m_engine.frame(channel);
    const QString table = CodePage::upperWindows1252(gGetWord(f.ClearFieldOnError, 1, QStringLiteral(".")).trimmed());
    const QString column = gGetWord(f.ClearFieldOnError, 2, QStringLiteral(".")).trimmed();
    if (!DataModule())
        return;
    QString error;
    if (!RecordPool(*DataModule()).giveBack(table, column, f.GetId(), error))
        qCWarning(lcScript) << "channel" << channel << "field" << f.ClearFieldOnError << "not cleared:" << error;
}
