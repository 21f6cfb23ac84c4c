#pragma once
// The per-record diagnostic report: one production record and what the side tables hold
// about the unit's run (programmer, script end state, test results, projects, diagnostics,
// MAC address), as a text file in the layout the Windows program wrote: Windows-1252,
// CR LF line ends. LogInfoToText writes it; the engine picks the file and the moment
// (engine/RecordOps.h, GenerateReport).
//
// Writing goes on while the database answers: once the "Database Record ID" line is
// written, a query that fails, a missing table or required column, or a value that cannot
// be converted ends the file where it is, and the report still counts as written.

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QSet>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

#include <functional>

class Tdm;

// The date and time formats a report writes values in: the system's short date, long time
// and short time (Qt format strings) and its month and day names.
struct ReportFormats
{
    QString shortDate;
    QString longTime;
    QString shortTime;
    QLocale names = QLocale::c();

    // The system locale's formats; its long time without the time zone, as Windows has it.
    static ReportFormats system();
    // The short date, a blank and the long time; the time is left out at exactly midnight.
    QString dateTimeText(const QDateTime &value) const;
    QString shortTimeText(const QTime &value) const;
};

// Where a report stops early, with the reason for the log.
struct ReportStop
{
    QString reason;
};

// The rows a report query returned. A column is looked up without regard to case; while
// there is no row every column reads as null (the empty text), as the record layer of the
// Windows program gave it.
class ReportRows
{
public:
    int count() const { return int(m_rows.size()); }
    bool has(const QString &column) const;
    bool isNull(int row, const QString &column) const;
    // The value as the report shows it: null as the empty text, dates and times in the
    // report's formats, numbers in their shortest decimal form. A column the result lacks
    // throws ReportStop.
    QString text(int row, const QString &column) const;
    // The value read as a date-time (null is midnight of day zero, 30 December 1899). A
    // missing column or a value that is no date-time throws ReportStop.
    QDateTime dateTime(int row, const QString &column) const;

private:
    friend class ReportWriter;
    QVariant value(int row, const QString &column) const;

    QSqlRecord m_shape;
    QList<QSqlRecord> m_rows;
    QSet<QString> m_dateColumns; // lower case
    ReportFormats m_formats;
};

// The text of a report being written, and its queries on the data module's connection.
// Section writers (the Z-Wave and printing sections) get it to add their lines.
class ReportWriter
{
public:
    ReportWriter(Tdm &dm, const ReportFormats &formats) : m_dm(dm), m_formats(formats) {}

    const ReportFormats &formats() const { return m_formats; }
    // Adds text; "\n" ends a line.
    void write(const QString &text) { m_text += text; }
    // A line of 64 hyphens.
    void rule();
    // A rule, the title line and a rule.
    void banner(const QString &title);
    // A blank line, then the banner.
    void section(const QString &title);
    // Every row of the table whose key column equals key (SELECT *), ordered by a column
    // when one is given. A table or key column that the database lacks, or a query that
    // fails, throws ReportStop. Table and column names are checked against the catalogue.
    ReportRows rows(const QString &table, const QString &keyColumn, const QVariant &key,
                    const QString &orderColumn = {});
    // The same, naming the table's columns in the select and leaving out those that
    // leaveOut picks: what a section must never read does not leave the database.
    ReportRows rowsWithout(const QString &table, const QString &keyColumn, const QVariant &key,
                           const std::function<bool(const QString &column)> &leaveOut);
    const QString &text() const { return m_text; }

private:
    ReportRows select(const QString &table, const QString &keyColumn, const QVariant &key,
                      const QString &orderColumn, const std::function<bool(const QString &column)> &leaveOut);

    Tdm &m_dm;
    ReportFormats m_formats;
    QString m_text;
};

// What a report needs besides the database.
struct ReportInputs
{
    QString applicationTitle;
    // The running program's version text ("Version 1.0 (Build 0)").
    QString versionText;
    // The connection string as configured; its provider decides how the database is named.
    QString configuredConnectionString;
    QString mainTable = QStringLiteral("ProgStatus");
    QDateTime created;
    ReportFormats formats;
    // The Z-Wave chip and printing sections, written between the test results and the
    // projects list; they guard their own queries. Nothing is written while unset.
    std::function<void(ReportWriter &out, int recordId, int databaseVersion)> zwaveSections;
};

// Writes the report of the record into the file, replacing a file of that name. False
// without a data module (message unchanged) or when the file cannot be written (message
// "Failed to create report file in location " and the file name); otherwise true with an
// empty message, also when the database let the report end early.
bool LogInfoToText(Tdm *dm, int recordId, const QString &fileName, QString &message, const ReportInputs &in);
