/*
 * These script commands pass record work to engine.records() and report through their return value
 * and ctx.message. cmdSetDb and cmdWaitDb both take their operands from RecordAssignment.
 * cmdSetMainTable changes the engine's MainTable, which cmdSetDb later compares against to
 * recognise a failed unit, so it must run before lines that rely on the new table.
 */
#include "commands/RecordCommands.h"

#include "engine/CommandTable.h"
#include "records/DModule.h"
#include "records/RecordStore.h"
#include "engine/BrixScript.h"
#include "platform/UtilsVCL.h"
#include "engine/RecordOps.h"
#include "engine/UnitLife.h"
#include "platform/CodePage.h"

namespace {

// "@" table "." field "=" value, read from the working line.
struct RecordAssignment
{
    QString assignment, table, field, value;

    // "@UNITS.STATUS=PASS" gives table "UNITS", field "STATUS" and value "PASS". Without a "." the
    // single name lands in table and field stays empty, which cmdSetDb allows for.
    explicit RecordAssignment(const QString &work)
    {
        assignment = gGetWord(work, 2, QStringLiteral("@")).trimmed();
        const QString reference = gGetWord(assignment, 1, QStringLiteral("=")).trimmed();
        value = gGetWord(assignment, 2, QStringLiteral("=")).trimmed();
        table = gGetWord(reference, 1, QStringLiteral(".")).trimmed();
        this->field = gGetWord(reference, 2, QStringLiteral(".")).trimmed();
    }
};

} // namespace

bool cmdSetDb(CommandContext &ctx)
{
    const RecordAssignment a(ctx.work);
    // The pass event and the fail notice go out before the write, so they happen even if the write
    // then fails. PASS is looked for anywhere in the assignment, whatever the table; FAIL counts
    // only for a STATUS field given without a table or in the main table.
    if (CodePage::upperWindows1252(a.assignment).contains(QLatin1String("STATUS=PASS")))
        ctx.engine.TriggerScriptPassEvent(ctx.channel);
    else if ((a.field.isEmpty() ? a.table : a.field).compare(QLatin1String("STATUS"), Qt::CaseInsensitive) == 0
             && (a.field.isEmpty() || a.table.compare(ctx.engine.MainTable, Qt::CaseInsensitive) == 0)
             && a.value.compare(QLatin1String("FAIL"), Qt::CaseInsensitive) == 0)
        ctx.engine.units().failSaid(ctx.channel);
    return ctx.engine.records().SetDBData(ctx.channel, a.table, a.field, a.value, ctx.message);
}

bool cmdWaitDb(CommandContext &ctx)
{
    const RecordAssignment a(ctx.work);
    // The first argument selects waiting, and ctx.wait is handed over for DBData to set.
    return ctx.engine.records().DBData(true, ctx.channel, a.table, a.field, a.value, ctx.wait, ctx.message);
}

bool cmdGetUniqueId(CommandContext &ctx)
{
    QString error;
    if (ctx.engine.records().GetUniqueId(ctx.channel, error))
        return true;
    ctx.message = QStringLiteral("Failed to get Unique Id from db, please check database connection.\n") + error;
    return false;
}

bool cmdSetMainTable(CommandContext &ctx)
{
    const QString name = ctx.word(2);
    // The name is checked first, so a refused table leaves the previous MainTable in force.
    if (!ctx.engine.records().CheckMainTable(name, ctx.message))
        return false;
    ctx.engine.MainTable = name;
    qCInfo(lcRecords) << "main table is now" << name;
    return true;
}

bool cmdValidateDbVersion(CommandContext &ctx)
{
    TBrixScript &e = ctx.engine;
    if (!e.records().IsDatabaseOK()) {
        ctx.message = QStringLiteral("No ADO connection");
        return false;
    }
    RecordSql sql(*e.records().DataModule());
    QList<QSqlRecord> rows;
    QString error;
    if (!sql.select(QStringLiteral("SELECT * FROM Version ORDER BY VERSIONID"), {}, rows, error)) {
        qCWarning(lcRecords) << "version table unreadable:" << error;
        ctx.message = QStringLiteral("Failed to open Version table from interface database.");
        return false;
    }
    // The last row in key order, as the table's primary key index lists them: an unordered
    // read has no "last" row on PostgreSQL.
    const int version = rows.isEmpty() ? 0 : rows.last().value(QStringLiteral("VersionID")).toInt();
    // The version is stored before it is compared, so the data module keeps it even when the line
    // fails. An empty table counts as version 0.
    e.records().DataModule()->SetDatabaseVersion(version);

    bool isNumber = false;
    int minimum = gGetWord(ctx.work, 2, QStringLiteral("#")).trimmed().toInt(&isNumber);
    // Without a readable minimum the limit becomes -1, which even version 0 meets. With a minimum
    // of 12, version 11 fails and 12 passes.
    if (!isNumber)
        minimum = -1;
    if (version >= minimum)
        return true;
    ctx.message = QStringLiteral("Invalid interface database version, expects a minimum version of ")
                  + QString::number(minimum) + QStringLiteral(", but found version ") + QString::number(version)
                  + QStringLiteral("\nPlease re-configure your system to point to the latest database.");
    return false;
}

// Diagnostics logging never stops the script: whatever it reports stays in the message.
bool cmdLogAutoDiagnostics(CommandContext &ctx)
{
    ctx.engine.records().LogDiagnosticInfo(ctx.channel, ctx.message);
    return true;
}

bool cmdLogToDb(CommandContext &ctx)
{
    // Clearing the channel's LogStage first is all that sets this command apart from
    // cmdLogAutoDiagnostics; it too passes whatever the logging reports.
    ctx.engine.frame(ctx.channel).LogStage = 0;
    return cmdLogAutoDiagnostics(ctx);
}
