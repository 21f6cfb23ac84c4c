#include "records/DatabaseStatistics.h"

#include "platform/UtilsVCL.h"
#include "records/DModule.h"
#include "records/RecordStore.h"

#include <QDateTime>
#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <optional>

namespace {

// The first column of the first row; empty for no row or NULL.
bool scalar(QSqlQuery &q, const QString &sql, QString &out, QString *error)
{
    const ObservedStatement observed(sql, {});
    if (!q.exec(sql)) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    out = q.next() && !q.value(0).isNull() ? q.value(0).toString() : QString();
    return true;
}

} // namespace

bool ReadDatabaseStatistics(Tdm &dm, DatabaseStatistics &stats, QString *error)
{
    stats = {};
    if (!dm.EnsureOpen(error))
        return false;
    QSqlQuery q(dm.Database());
    if (!scalar(q, QStringLiteral("SELECT MAX(VersionID) FROM Version"), stats.version, error)
        || !scalar(q, QStringLiteral("SELECT COUNT(*) FROM ProgStatus"), stats.recordCount, error))
        return false;
    // The record key's last entry, as the record layer reads it everywhere (MAX(ID) reads the
    // whole key on a PostgreSQL table filled since its last vacuum).
    QString newestError;
    const std::optional<qint64> newest = RecordSql(dm).newestRecordId(newestError);
    if (!newest) {
        if (error)
            *error = newestError;
        return false;
    }
    if (*newest == 0)
        return true;
    stats.maxId = QString::number(*newest);
    const QString last = QStringLiteral("SELECT Update_Date FROM ProgStatus WHERE ID = ?");
    const ObservedStatement observed(last, {stats.maxId.toLongLong()});
    if (!q.prepare(last)) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    q.addBindValue(stats.maxId.toLongLong());
    if (!q.exec()) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    // Read as the analyser reads the same column, so that the two never tell two moments.
    if (q.next())
        if (const std::optional<QDateTime> when = RecordText::readDateTime(q.value(0)))
            stats.lastUpdate = shortDateLongTimeText(*when, QLocale());
    return true;
}
