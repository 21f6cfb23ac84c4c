/*
 * Derives what the batch panel shows from the batch counters, and writes the batch's text report.
 * The size, passed and failed setters store their value in the station and then run
 * MainLoop::CalcBatchStats, which calls the free function of the same name, keeps the resulting
 * view and passes its open flag back to the station. The report takes the same counters and the
 * batch id, adds the batch's rows from the main table, formats everything as text and replaces the
 * file of that batch and day.
 */
#include "shell/BatchStatistics.h"

#include "platform/AtomicFile.h"
#include "platform/CodePage.h"
#include "platform/Paths.h"
#include "records/DModule.h"
#include "records/RecordStore.h"
#include "engine/BrixScript.h"
#include "platform/KWMessageDlg.h"
#include "shell/MainLoop.h"
#include "platform/UtilsVCL.h"
#include "shell/Startup.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>

// Works from its arguments alone and touches no station state, so the result depends on nothing
// but the counters and the auto-start flag.
BatchView CalcBatchStats(const BatchCounters &c, bool startAutoEnabled)
{
    BatchView v;
    const int total = c.passed + c.failed;
    v.resetEnabled = total > 0 && startAutoEnabled;
    v.editsEnabled = startAutoEnabled;
    v.reportEnabled = !c.id.isEmpty();
    // A batch of 50 is open at 49 tested units and complete at 50. With size 0 it counts as
    // complete from the start.
    v.open = total < c.size;
    v.totalTested = QString::number(total);
    // 45 passed and 5 failed give "90.0 %". Before the first unit the yield stays empty, which
    // also avoids dividing by zero.
    if (total >= 1)
        v.yield = QString::asprintf("%3.1f %%", double(c.passed) / double(total) * 100.0);
    if (!v.open) {
        v.caption = QStringLiteral("Batch Programming: The programming batch/job is now complete");
        v.captionColor = Qt::red;
    }
    return v;
}

// Batch "A7" on 5 March 2024 gives "BatchSummary_A7_030524" in the data folder. The name carries
// no time, so a later report of the same batch and day has the same path.
QString batchReportPath(const QString &dataFolder, const QString &batchId, const QDate &day)
{
    QString folder = dataFolder;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + QStringLiteral("BatchSummary_") + batchId + QLatin1Char('_')
           + day.toString(QStringLiteral("MMddyy"));
}

QByteArray batchReportText(const BatchReportHeader &h, const QList<BatchRecord> &records)
{
    QString t;
    const QLocale locale;
    t += QStringLiteral("Vantora\n");
    t += h.title + QStringLiteral(" - ") + h.version + QStringLiteral("\n\n");
    t += QStringLiteral("Created:\t\t") + shortDateLongTimeText(h.created, locale) + QLatin1Char('\n');
    t += QLatin1Char('\n');
    t += QStringLiteral("Batch Information:\n");
    t += QStringLiteral("Batch Id:\t\t") + h.batchId + QLatin1Char('\n');
    t += QStringLiteral("Batch Size:\t\t") + h.sizeText + QLatin1Char('\n');
    t += QStringLiteral("Total Tested:\t\t") + QString::number(h.totalTested) + QLatin1Char('\n');
    t += QStringLiteral("Passed:\t\t\t") + h.passedText + QLatin1Char('\n');
    t += QStringLiteral("Failed:\t\t\t") + h.failedText + QLatin1Char('\n');
    t += QLatin1Char('\n');
    t += QStringLiteral("Programming Information:\n");
    for (const BatchRecord &r : records) {
        t += QStringLiteral("Database Id:\t\t") + r.id + QLatin1Char('\n');
        t += QStringLiteral("Brix:\t\t\t") + r.brix + QLatin1Char('\n');
        t += QStringLiteral("Status:\t\t\t") + r.status + QLatin1Char('\n');
        t += QStringLiteral("Script Name:\t\t") + r.scriptName + QLatin1Char('\n');
        t += QStringLiteral("AutoProgram1:\t\t") + r.autoProgram1 + QLatin1Char('\n');
        t += QStringLiteral("AutoProgram2:\t\t") + r.autoProgram2 + QLatin1Char('\n');
        t += QStringLiteral("System Mess.:\t\t") + r.systemMessage + QLatin1Char('\n');
        t += QStringLiteral("Error Mess.:\t\t") + r.errorMessage + QLatin1Char('\n');
        t += QStringLiteral("Updated:\t\t") + r.updated + QLatin1Char('\n');
        t += QLatin1Char('\n');
    }
    // Converting once at the end lets the lines above use a bare line feed, and also covers line
    // feeds inside record texts.
    t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    // The station's text viewer reads 8-bit text as Windows-1252 and UTF-8 behind its mark:
    // a name or message with a letter Windows-1252 lacks is written in UTF-8, not as "?".
    QByteArray bytes;
    if (CodePage::toWindows1252(t, bytes))
        return bytes;
    return QByteArrayLiteral("\xEF\xBB\xBF") + t.toUtf8();
}

namespace {

// The column of the record whose name matches without regard to case.
QString field(const QSqlRecord &rec, const QString &name)
{
    // A column the table lacks gives empty text, so the report keeps its line with a blank value.
    for (int i = 0; i < rec.count(); ++i)
        if (rec.fieldName(i).compare(name, Qt::CaseInsensitive) == 0)
            return rec.value(i).toString();
    return QString();
}

} // namespace

// False means the database did not open, the table was not found or the query failed, and the list
// is then unchanged. A batch without rows is a success that adds nothing.
bool readBatchRecords(Tdm &dm, const QString &mainTable, const QString &batchId, QList<BatchRecord> &records)
{
    if (!dm.EnsureOpen())
        return false;
    QSqlDatabase db = dm.Database();
    QString table;
    for (const QString &t : db.tables())
        if (t.compare(mainTable, Qt::CaseInsensitive) == 0)
            table = t;
    if (table.isEmpty())
        return false;
    // Table and column are taken in the database's own spelling because they are quoted below, and
    // quoted names are case-sensitive on some database systems.
    QString batchColumn = QStringLiteral("Batch_id");
    const QSqlRecord columns = db.record(table);
    for (int i = 0; i < columns.count(); ++i)
        if (columns.fieldName(i).compare(batchColumn, Qt::CaseInsensitive) == 0)
            batchColumn = columns.fieldName(i);
    QSqlQuery q(db);
    const QSqlDriver *d = db.driver();
    const QString statement = QStringLiteral("SELECT * FROM ") + d->escapeIdentifier(table, QSqlDriver::TableName)
                              + QStringLiteral(" WHERE ") + d->escapeIdentifier(batchColumn, QSqlDriver::FieldName)
                              + QStringLiteral(" = ?");
    const ObservedStatement observed(statement, {batchId});
    q.prepare(statement);
    q.addBindValue(batchId);
    if (!q.exec())
        return false;
    while (q.next()) {
        const QSqlRecord r = q.record();
        // These values are matched to the record's fields by position and are all text, so a
        // swapped pair would still compile and appear under the wrong label.
        records.append({field(r, QStringLiteral("Id")), field(r, QStringLiteral("Brix")),
                        field(r, QStringLiteral("Status")), field(r, QStringLiteral("Script_Name")),
                        field(r, QStringLiteral("AutoProgram1")), field(r, QStringLiteral("AutoProgram2")),
                        field(r, QStringLiteral("System_Message")), field(r, QStringLiteral("Error_Message")),
                        field(r, QStringLiteral("Update_date"))});
    }
    return true;
}

// --- the main loop's batch members ---

BatchView MainLoop::CalcBatchStats()
{
    // Size, passed and failed are three numbers in a row, so their order here must follow the
    // structure.
    const BatchCounters c{m_station.BatchSize, m_station.BatchPassed, m_station.BatchFailed, m_station.BatchId};
    m_batchView = ::CalcBatchStats(c, actionStates().startAuto);
    // The station receives the new open flag before applyBatchId and changed() run, so neither of
    // them works with the previous state.
    m_station.BatchOpen = m_batchView.open;
    m_station.applyBatchId();
    changed();
    return m_batchView;
}

void MainLoop::SetBatchSize(int size)
{
    m_station.BatchSize = size;
    CalcBatchStats();
}

void MainLoop::SetBatchPassed(int passed)
{
    m_station.BatchPassed = passed;
    CalcBatchStats();
}

void MainLoop::SetBatchFailed(int failed)
{
    m_station.BatchFailed = failed;
    CalcBatchStats();
}

void MainLoop::SetBatchID(const QString &id)
{
    m_station.BatchId = id;
    m_station.applyBatchId();
    changed();
}

// Any answer but Yes leaves the counters alone. Size and id are kept, so a finished batch of 50 is
// open again with 0 tested. Each setter recalculates the view, the second time with both counters
// at zero.
void MainLoop::btnBatchResetClick()
{
    if (KWMessageDlg(QStringLiteral("Reset the Batch Statistics now?"), OperatorPrompts::MessageType::Confirmation,
                     OperatorPrompts::Yes | OperatorPrompts::No)
        != mrYes)
        return;
    SetBatchPassed(0);
    SetBatchFailed(0);
}

void MainLoop::edBatchSizeChange(const QString &sizeText, const QString &idText)
{
    bool ok = false;
    // " 25 " sets 25. Text that is not a whole number, such as a half-typed or empty entry, keeps
    // the current size, but the setter still runs and refreshes the view.
    const int size = sizeText.trimmed().toInt(&ok);
    SetBatchSize(ok ? size : m_station.BatchSize);
    SetBatchID(idText);
}

// Returns the path of the saved report, or empty text when the batch id does not make a plain file
// name or the file cannot be written.
QString MainLoop::BatchStatsReport()
{
    // The time is read once, so the creation time in the header and the date in the file name
    // agree even around midnight.
    const QDateTime now = m_log.now();
    // The id names a file: only a plain name stays inside the data folder.
    if (!Paths::isPlainFileName(QStringLiteral("BatchSummary_") + m_station.BatchId))
        return QString();
    const QString path = batchReportPath(m_station.DataFolder, m_station.BatchId, now.date());
    BatchReportHeader h;
    h.title = QStringLiteral("Vantora Corvane");
    h.version = QCoreApplication::applicationVersion();
    h.created = now;
    h.batchId = m_station.BatchId;
    h.sizeText = QString::number(m_station.BatchSize);
    h.passedText = QString::number(m_station.BatchPassed);
    h.failedText = QString::number(m_station.BatchFailed);
    h.totalTested = m_station.BatchPassed + m_station.BatchFailed;
    QList<BatchRecord> records;
    // A query that fails ends the report after its header, as far as it got.
    if (!readBatchRecords(m_station.dataModule(), m_station.Script().MainTable, m_station.BatchId, records))
        qCWarning(lcShell).noquote() << "batch report: records of batch" << m_station.BatchId << "not read";
    // An earlier report of the day stays whole until this one is on disk; one that cannot be
    // written is not shown, so the earlier one is never taken for it.
    QString reason;
    if (!AtomicFile::replace(path, batchReportText(h, records), &reason)) {
        qCWarning(lcShell).noquote() << "batch report not saved to" << path << "-" << reason;
        return QString();
    }
    // Showing the report is optional: without a callback the file is still saved and its path
    // returned.
    if (showTextFile)
        showTextFile(path);
    return path;
}
