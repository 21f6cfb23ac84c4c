/*
 * Fills and empties the address stock: a CSV file is read into lines, each line is cut into
 * fields, its date is parsed, and the row goes in through one prepared insert. importFile only
 * reads and splits; importLines holds the database work, so lines from another source take the
 * same path. Table and column names are looked up through RecordSql before the first write. The
 * rows share one transaction where the driver can start one, which is committed even after a line
 * has failed.
 */
#include "records/MacAddressTable.h"

#include "records/DModule.h"
#include "records/RecordStore.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// In the order of a line's fields: importLines pairs names and values by position, and
// kGenerationDate (counted from 0) must keep pointing at the date in both.
const char *const kImportColumns[] = {"MAC_Address", "Label", "Pass", "Product_ID", "Generation_date", "SKU"};
constexpr int kGenerationDate = 4;

} // namespace

// The result has exactly six entries, which importLines needs to match its placeholders: "A,B"
// becomes A, B and four empty texts, and a seventh field is dropped.
QStringList MacAddressTable::importFields(const QString &line)
{
    QStringList fields = line.split(QLatin1Char(','));
    while (fields.size() > 6)
        fields.removeLast();
    while (fields.size() < 6)
        fields << QString();
    // A missing field is stored as an empty text, like one written empty.
    for (QString &f : fields)
        f = f.isNull() ? QString(QLatin1String("")) : f.trimmed();
    return fields;
}

QVariant MacAddressTable::parseGenerationDate(const QString &text, const QLocale &locale)
{
    const QString t = text.trimmed();
    // A typed null is still a valid QVariant, and so importLines can tell a blank date, which it
    // stores as null, from an unreadable one.
    if (t.isEmpty())
        return QVariant(QMetaType(QMetaType::QDateTime));
    // Only the ISO attempt sees the "T" put at position 10 ("2024-05-01 13:45"); the locale
    // attempts below need the text as written.
    QString iso = t;
    if (iso.size() > 10 && iso.at(10) == QLatin1Char(' '))
        iso[10] = QLatin1Char('T');
    QDateTime dt = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!dt.isValid()) {
        const QDate d = QDate::fromString(t, Qt::ISODate);
        if (d.isValid())
            dt = d.startOfDay();
    }
    if (!dt.isValid()) {
        dt = locale.toDateTime(t, QLocale::ShortFormat);
        if (!dt.isValid()) {
            const QDate d = locale.toDate(t, QLocale::ShortFormat);
            if (d.isValid())
                dt = d.startOfDay();
        }
        // A short date's two-digit year is read in the 1900s; the station's window puts
        // years below 50 in this century, as the desktop's own date input does.
        if (dt.isValid() && dt.date().year() < 1950)
            dt = dt.addYears(100);
    }
    return dt.isValid() ? QVariant(dt) : QVariant();
}

bool MacAddressTable::importFile(const QString &fileName, QString &error, int *inserted)
{
    if (inserted)
        *inserted = 0;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1: %2").arg(fileName, f.errorString());
        return false;
    }
    // Latin-1 turns each byte into one character, so that no byte sequence makes the decoding
    // fail.
    QStringList lines = QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'));
    for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    // A file ending in a line break leaves one empty entry after the split.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return importLines(lines, error, inserted);
}

bool MacAddressTable::importLines(const QStringList &lines, QString &error, int *inserted)
{
    int stored = 0;
    if (inserted)
        *inserted = 0;
    RecordSql sql(m_dm);
    const auto t = sql.table(QStringLiteral("MACAddress"), error);
    if (!t)
        return false;
    QStringList columns;
    QStringList marks;
    for (const char *name : kImportColumns) {
        const ColumnInfo *c = t->column(QLatin1String(name));
        if (!c) {
            error = QStringLiteral("Table '%1' has no column %2.").arg(t->name, QLatin1String(name));
            return false;
        }
        columns << sql.quote(c->name);
        marks << QStringLiteral("?");
    }
    // Optional, and appended last, just as its value is appended last to each row's values below.
    const ColumnInfo *updateDate = t->column(QStringLiteral("Update_date"));
    if (updateDate) {
        columns << sql.quote(updateDate->name);
        marks << QStringLiteral("?");
    }
    const QString insert = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                               .arg(sql.quote(t->name), columns.join(QStringLiteral(", ")),
                                    marks.join(QStringLiteral(", ")));

    // One transaction keeps a large file from costing a disk flush per row; a savepoint
    // per line lets the rows before a failing line stay, as they would one by one.
    QSqlDatabase db = m_dm.Database();
    // Where no transaction starts, the savepoints and the commit are skipped and each insert
    // stands by itself.
    const bool inTransaction = db.transaction();
    QDateTime last;
    bool ok = true;
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (i == 0 && line.contains(QLatin1String("MAC Address")))
            continue;
        const QStringList fields = importFields(line);
        if (fields.first().isEmpty())
            continue;
        QVariantList values;
        for (int c = 0; c < fields.size(); ++c)
            values << (c == kGenerationDate ? QVariant() : QVariant(fields.at(c)));
        // Replaces the placeholder the loop left at this position.
        values[kGenerationDate] = parseGenerationDate(fields.at(kGenerationDate));
        if (!values[kGenerationDate].isValid()) {
            error = QStringLiteral("Line %1: '%2' is not a date.").arg(i + 1).arg(fields.at(kGenerationDate));
            ok = false;
            break;
        }
        if (updateDate) {
            // Three rows read within one millisecond, at .000, get .000, .001 and .002; a clock
            // set back during the import cannot break the order either.
            QDateTime now = Clock();
            if (last.isValid() && now <= last)
                now = last.addMSecs(1);
            last = now;
            values << now;
        }
        // Savepoints are no statements a server prepares: run them as they are.
        QSqlQuery mark(db);
        if (inTransaction)
            mark.exec(QStringLiteral("SAVEPOINT mac_line"));
        QString rowError;
        if (!sql.exec(insert, values, rowError)) {
            // PostgreSQL refuses further work in a transaction after a failed statement; going
            // back to the savepoint makes it usable again, so that the commit below keeps the
            // earlier rows.
            if (inTransaction)
                mark.exec(QStringLiteral("ROLLBACK TO SAVEPOINT mac_line"));
            error = QStringLiteral("Line %1: %2").arg(i + 1).arg(rowError);
            ok = false;
            break;
        }
        ++stored;
    }
    // Reached after a failed line too. If the commit fails no row remains, hence the count of 0;
    // an error already naming a line is kept.
    if (inTransaction && !db.commit()) {
        if (ok)
            error = db.lastError().text();
        db.rollback();
        stored = 0;
        ok = false;
    }
    if (inserted)
        *inserted = stored;
    return ok;
}

bool MacAddressTable::deleteAll(QString &error)
{
    RecordSql sql(m_dm);
    const auto t = sql.table(QStringLiteral("MACAddress"), error);
    return t && sql.exec(QStringLiteral("DELETE FROM %1").arg(sql.quote(t->name)), {}, error);
}
