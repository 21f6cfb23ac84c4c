// RecordOps: test results of a unit, one row of VATestResults per record and test.

#include "engine/RecordOps.h"

#include "engine/BrixScript.h"
#include "platform/UtilsVCL.h"
#include "records/DModule.h"
#include "records/RecordStore.h"
#include "records/TestResults.h"
#include "platform/CodePage.h"

namespace {

const QString kTable = QStringLiteral("VATestResults");
// GetTestResultsSummary answers nothing for a database below this version; version 13 itself
// already gets a summary.
constexpr int kSummaryVersion = 13;

// An invalid QDateTime stands for "no start known": it comes back for a null column and also for
// text that does not parse as an ISO date. StoreTestResults then treats the test as starting now.
QDateTime startOf(const RecordRow &row)
{
    const QVariant v = row.value(QStringLiteral("Start_date"));
    if (v.isNull())
        return {};
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime();
    return QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
}

// Writes the assignments into the found row or appends a new one.
bool store(RecordSql &sql, const TableInfo &t, const QList<RecordRow> &rows, const Assignments &set,
           QString &error)
{
    // When several rows match, only the first is written, the same one StoreTestResults reads the
    // start, verdict and comment from.
    return rows.isEmpty() ? sql.insertRow(t, set, error) : sql.updateRow(t, rows.first(), set, error);
}

// The test-results table and the unit's rows of one named test (none yet is no error).
std::optional<TableInfo> testRows(RecordSql &sql, int recordId, const QString &name, QList<RecordRow> &rows,
                                  QString &error)
{
    auto t = sql.table(kTable, error);
    const ColumnInfo *nameCol = t ? t->column(QStringLiteral("TestName")) : nullptr;
    // The order of the tests matters: nameCol is non-null only when t holds a table, so t is not
    // dereferenced before that is known.
    if (!nameCol || !sql.rowsOfRecord(*t, recordId, rows, error, {}, false, nameCol->name, name))
        return std::nullopt;
    return t;
}

// Every writer of a test's row starts alike: the unit's rows of the test, and the
// assignments that name the unit and the test.
std::optional<TableInfo> openTestRow(RecordSql &sql, int channel, int recordId, const QString &tag,
                                     const QString &name, QList<RecordRow> &rows, Assignments &set,
                                     const char *what)
{
    QString error;
    auto t = testRows(sql, recordId, name, rows, error);
    if (!t) {
        qCWarning(lcRecords) << "channel" << channel << what << "not stored:" << error;
        return std::nullopt;
    }
    assignIfPresent(set, *t, "ID", recordId);
    // Rows are looked up by record and test name, not by tag, so a row found under another tag
    // takes the tag given here.
    assignIfPresent(set, *t, "TestTag", tag);
    assignIfPresent(set, *t, "TestName", name);
    return t;
}

} // namespace

// May run more than once for a test: the call that finds no row creates it with its start time,
// and a later one updates the same row and measures the duration from that stored start. The
// channel's own result list is changed only after the database has taken the write.
bool RecordOps::StoreTestResults(int channel, const QString &tag, const QString &name, int retries,
                                   const QString &result, const QString &comments)
{
    if (!IsDatabaseOK())
        return false;
    PellState &f = m_engine.frame(channel);
    RecordSql sql(*DataModule());
    QList<RecordRow> rows;
    Assignments set;
    const auto t = openTestRow(sql, channel, f.GetId(), tag, name, rows, set, "test result");
    if (!t)
        return false;
    QString error;
    const QDateTime now = QDateTime::currentDateTime();
    // A retries of -1 means no count was given, and the stored one is left alone.
    if (retries != -1)
        assignIfPresent(set, *t, "Retries", retries);
    qint64 duration = 0;
    const QDateTime started = rows.isEmpty() ? QDateTime() : startOf(rows.first());
    // The start is written once, so later calls measure from the first: a start at 10:00:00 and a
    // call at 10:01:30 give 90 seconds. The call that sets the start reports 0.
    if (!started.isValid())
        assignIfPresent(set, *t, "Start_date", now);
    else
        duration = started.secsTo(now);
    assignIfPresent(set, *t, "End_date", now);
    // The first verdict of a test stays.
    const QString storedResult = rows.isEmpty() ? QString() : rows.first().text(QStringLiteral("Result"));
    if (!result.isEmpty() && storedResult.isEmpty())
        assignIfPresent(set, *t, "Result", result);
    QString storedComments = rows.isEmpty() ? QString() : rows.first().text(QStringLiteral("Comments"));
    // A comment from the caller wins, then on FAIL the channel's current error message if a system
    // error is set; otherwise the stored comment stays and is only passed on to the channel's
    // list.
    if (!comments.isEmpty())
        storedComments = comments;
    else if (result == QLatin1String("FAIL") && f.GetSystemErrorStatus() > 0)
        storedComments = f.GetCurrentErrorMessage();
    // Repeats the two cases above that changed the comment, so that an untouched one is not
    // written back; keep the conditions in step.
    if (!comments.isEmpty() || (result == QLatin1String("FAIL") && f.GetSystemErrorStatus() > 0))
        assignIfPresent(set, *t, "Comments", storedComments);
    if (!store(sql, *t, rows, set, error)) {
        qCWarning(lcRecords) << "channel" << channel << "test result not stored:" << error;
        return false;
    }
    f.AddTestResults(tag, name, result, storedComments, TestResults::durationText(duration));
    return true;
}

// The test is found through the script line that opened the current section. Without such a line,
// or without a row for its name, nothing is written: this method does not create rows.
void RecordOps::UpdateCurentTestComment(int channel, const QString &comment)
{
    PellState &f = m_engine.frame(channel);
    const QString line = m_engine.GetLine(channel, f.StartTestSection);
    if (!CodePage::upperWindows1252(line.trimmed()).startsWith(QLatin1String("STARTTESTSECTION")) || !IsDatabaseOK())
        return;
    QString tag, name;
    TestResults::sectionNames(line, tag, name);
    RecordSql sql(*DataModule());
    QString error;
    QList<RecordRow> rows;
    const auto t = testRows(sql, f.GetId(), name, rows, error);
    if (!t || rows.isEmpty())
        return;
    Assignments set;
    assignIfPresent(set, *t, "Comments", comment);
    if (!sql.updateRow(*t, rows.first(), set, error)) {
        qCWarning(lcRecords) << "channel" << channel << "test comment not stored:" << error;
        return;
    }
    // The row was read before the update, but only Comments was written, so its Result still
    // holds. No time is measured here, hence the empty duration.
    f.AddTestResults(tag, name, rows.first().text(QStringLiteral("Result")), comment, QString());
}

// Unlike StoreTestResults, this replaces the verdict, comment and start of an existing row with
// the caller's values, so repeating an operator test overwrites its earlier outcome.
bool RecordOps::TransferTestResults(int channel, const QString &tag, const QString &name, const QString &result,
                                      const QString &comments, const QString &valueDescription,
                                      const QString &valueEntered, const QDateTime &startTime)
{
    if (!IsDatabaseOK())
        return false;
    PellState &f = m_engine.frame(channel);
    RecordSql sql(*DataModule());
    QList<RecordRow> rows;
    Assignments set;
    const auto t = openTestRow(sql, channel, f.GetId(), tag, name, rows, set, "operator test");
    if (!t)
        return false;
    QString error;
    const QDateTime now = QDateTime::currentDateTime();
    assignIfPresent(set, *t, "Result", result);
    assignIfPresent(set, *t, "ValueDescription", valueDescription);
    assignIfPresent(set, *t, "ValueEntered", valueEntered);
    assignIfPresent(set, *t, "Comments", comments);
    assignIfPresent(set, *t, "Start_date", startTime);
    assignIfPresent(set, *t, "End_date", now);
    if (!store(sql, *t, rows, set, error)) {
        qCWarning(lcRecords) << "channel" << channel << "operator test not stored:" << error;
        return false;
    }
    // The duration runs from the caller's startTime, not from a stored one; an invalid startTime
    // counts as 0 seconds.
    f.AddTestResults(tag, name, result, comments, TestResults::durationText(startTime.secsTo(now)));
    return true;
}

QString RecordOps::GetTestResultsSummary(int recordId, int &badCount)
{
    // Set before the first return, so the caller reads 0 whenever the summary is empty.
    badCount = 0;
    // The database check must stay first, since DataModule() is dereferenced in the last
    // condition.
    if (!IsDatabaseOK() || recordId <= 0 || DataModule()->GetDatabaseVersion() < kSummaryVersion)
        return {};
    RecordSql sql(*DataModule());
    QList<QSqlRecord> rows;
    QString error;
    if (!sql.select(QStringLiteral("SELECT Result FROM VATestResults WHERE ID = ? AND Result IS NOT NULL "
                                   "AND Result <> '' ORDER BY End_date"),
                    {recordId}, rows, error)) {
        qCWarning(lcRecords) << "test summary unreadable:" << error;
        return {};
    }
    TestResults::Counts counts;
    for (const QSqlRecord &row : rows)
        counts.add(row.value(0).toString());
    // Two PASS rows, one FAIL and one SKIP give a badCount of 2. Tests without a verdict were left
    // out by the query.
    badCount = counts.failed + counts.skipped;
    return rows.isEmpty() ? QString() : TestResults::summaryText(counts.passed, counts.failed, counts.skipped);
}
