#pragma once
// Batch statistics: the counters of a production batch, what the batch panel shows of
// them, and the batch summary report.

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class Tdm;

struct BatchCounters
{
    int size = 0;
    int passed = 0;
    int failed = 0;
    QString id;
};

// What the batch panel shows.
struct BatchView
{
    QString totalTested;
    QString yield; // "66.7 %", empty before the first unit
    bool open = true;
    bool resetEnabled = false;
    bool editsEnabled = false;
    bool reportEnabled = false;
    QString caption = QStringLiteral("Batch Programming:");
    QColor captionColor = Qt::black;
    // A complete batch makes the id edit alternate between red and the window colour.
    bool idFlash = false;
};

// The derived values; startAutoEnabled is the Start Auto action's state (auto
// programming off).
BatchView CalcBatchStats(const BatchCounters &counters, bool startAutoEnabled);

// One record of the main table, its columns by name.
struct BatchRecord
{
    QString id, brix, status, scriptName, autoProgram1, autoProgram2, systemMessage, errorMessage,
        updated;
};

struct BatchReportHeader
{
    QString title;   // the application title
    QString version; // the program's version string
    QDateTime created;
    QString batchId, sizeText, passedText, failedText;
    int totalTested = 0;
};

// dataFolder/BatchSummary_<id>_<mmddyy>, no extension.
QString batchReportPath(const QString &dataFolder, const QString &batchId, const QDate &day);
// The report's text, Windows line ends: Windows-1252, or UTF-8 with its mark where a letter
// needs it.
QByteArray batchReportText(const BatchReportHeader &header, const QList<BatchRecord> &records);
// The records of the batch from the main table of the connected database. False when the
// table is not one of the database's or the query fails.
bool readBatchRecords(Tdm &dm, const QString &mainTable, const QString &batchId, QList<BatchRecord> &records);
