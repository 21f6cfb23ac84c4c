/*
 * Opens the database if needed and asks it for the largest VERSIONID, keeping a failed read apart
 * from an empty table.
 */
#include "records/VersionQuery.h"

#include "records/DModule.h"

#include <QSqlQuery>
#include <QVariant>

std::optional<QString> HighestVersionText(Tdm &dm)
{
    if (!dm.EnsureOpen())
        return std::nullopt;
    QSqlQuery q(dm.Database());
    if (!q.exec(QStringLiteral("SELECT MAX(VERSIONID) FROM Version")))
        return std::nullopt;
    const QVariant value = q.next() ? q.value(0) : QVariant();
    q.finish();
    // MAX over no rows still gives one row holding NULL, which becomes the empty text.
    return value.isNull() ? QString() : value.toString();
}
