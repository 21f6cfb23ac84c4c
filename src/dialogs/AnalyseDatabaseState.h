#pragma once
// The rules of the Database Analyser TfAnalyseDatabase, without widgets: the filter panel
// and its stored filters, the record list and its newest-record mark, the detail tabs of
// the current record, the label reprint, the report and the duplicate public key check.
// The SQL is AnalyserQuery's.
//
// The analyser only reads the database. Its failures stay quiet: a list that cannot be
// read is empty, a detail that cannot be read leaves its tab empty.

#include "dialogs/AnalyserQuery.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QSqlRecord>
#include <QSqlQueryModel>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class OperatorPrompts;
class RegIniFile;
class TBrixScript;

// A drop-down list: its items and the chosen one (-1: none).
struct AnalyserChoice
{
    QStringList items;
    int index = -1;

    QString text() const { return index >= 0 && index < items.size() ? items.at(index) : QString(); }
    // Picks the item with that text; false (and the choice unchanged) when there is none.
    bool select(const QString &text);
};

// What the filter panel shows, control by control.
struct AnalyserPanel
{
    bool chID = false;
    QString edID;
    AnalyserChoice cbStatus;
    AnalyserChoice cbScriptName;
    bool chMonth = false;
    AnalyserChoice cbMonth;
    AnalyserChoice cbYear;
    bool chDate = false;
    QDate dtFrom;
    QDate dtTo;
    bool radDESC = true;
    AnalyserChoice cbSystemError;
    QString edErrorMessage;
    QString edQRString;
    AnalyserChoice cbCustomField;
    QString edCustomFieldValue;
    bool chAutoRefresh = false;
};

// Values and titles as the grids show them: the values of date columns as the records show
// dates, titles as the station's documents give them. Qt::UserRole of a horizontal header
// is the column's name.
namespace AnalyserGrid {
QVariant display(const QVariant &value, int role, bool dateColumn);
QVariant title(const QString &column, int role);
// A column's first width: its character count in digits, and never less than its title or,
// for a date, a whole date and time on one line, so that neither is cut. textWidth measures
// a text in the grid's font; margin is the room a cell or header section takes around it.
int columnWidth(const QString &column, const std::function<int(const QString &)> &textWidth, int margin);
} // namespace AnalyserGrid

// Rows of a detail grid, read whole (a statement left half read would hold the shared
// connection's snapshot).
class AnalyserRowsModel : public QSqlQueryModel
{
public:
    using QSqlQueryModel::QSqlQueryModel;
    QVariant data(const QModelIndex &item, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Which of the query's columns, by position, the catalogue gives as dates.
    void setDateColumns(const QList<bool> &dateAt) { m_dateAt = dateAt; }

private:
    QList<bool> m_dateAt;
};

// The record list, read a page at a time as the grid scrolls: each page is a statement of
// its own, run to its end, so the shared connection never keeps a read open between ticks
// and a long list costs only what is shown. Marks the newest record.
class AnalyserListModel : public QAbstractTableModel
{
public:
    static constexpr int PageRows = 256;

    // Reads the first page; false (and no rows) when the list cannot be read.
    bool setStatement(Tdm &dm, const AnalyserStatement &statement, QString &error);
    void clear();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &item, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // The list's columns as the query names them.
    const QSqlRecord &record() const { return m_record; }
    int newestId = -1;
    // The row's record id ("ps.ID"); 0 when there is no such row.
    int idAt(int row) const;

private:
    bool readPage(QList<QVariantList> &rows, QString &error);

    Tdm *m_dm = nullptr;
    AnalyserStatement m_statement;
    QSqlRecord m_record;
    QList<bool> m_dateAt;
    QList<QVariantList> m_rows;
    int m_idColumn = -1;
    bool m_more = false;
};

// What the opener hands over for the reprint: the printer kind, port and name as the
// printer settings held them when the analyser opened.
struct AnalyserPrinter
{
    bool useBrother = false;
    QString zebraPort;
    QString brotherPrinter;
};

class AnalyseDatabaseState
{
public:
    static const QString FiltersSection; // "Database Analyser" under Software\Vantora\Tools
    static const QStringList MonthNames;

    explicit AnalyseDatabaseState(Tdm &dm);
    ~AnalyseDatabaseState();

    AnalyserPanel panel;
    bool FBusy = false;
    int FDetailId = -1;
    int FNewestId = -1;

    // Dates of a new window: To is today, From the first of this month.
    void FormCreate(const QDate &today);
    // Fills the lists from the database and restores the stored filters into the panel.
    void RefreshFilters(const RegIniFile &store);
    void SaveFilters(RegIniFile &store) const;
    // The shared click rule of the ID, month and date boxes: sender is the box just
    // changed (&panel.chMonth, &panel.chDate or &panel.chID).
    void chMonthClick(const bool *sender);
    // Clear: lists to their first item, month and date off, texts emptied, descending.
    void actClearExecute();

    // The filters the panel says are in use.
    AnalyserFilters filters() const;
    // Re-queries the list; the current row goes back to the record it showed when that
    // record is still listed, else to the first row. Then the details of the current row.
    void Refresh();
    AnalyserListModel *list() const { return m_list.get(); }
    int rowCount() const { return m_rowCount; }
    int currentRow() const { return m_currentRow; }
    // The list's current row changed (the grid's selection): the status text, then the
    // details, unless a re-query runs.
    void setCurrentRow(int row);
    // "Record n of m"; empty while there is no list.
    QString statusText() const;
    bool reportEnabled() const { return m_rowCount > 0; }

    // --- Details of the current record ---
    void RefreshDetails();
    QSqlQueryModel *diagnostics() const { return m_diagnostics.get(); }
    QSqlQueryModel *sigma() const { return m_sigma.get(); }
    QSqlQueryModel *printing() const { return m_printing.get(); }
    QSqlQueryModel *tests() const { return m_tests.get(); }
    bool printEnabled() const { return m_printEnabled; }
    bool printingTabsVisible() const { return m_printingTabs; }
    QString labelText() const { return m_labelText; }
    // The first Printing row's QRCodeFinal, when the decoded QR tab follows the record
    // (no QR string filter in use); nothing otherwise.
    std::optional<QString> qrToDecode() const { return m_qrToDecode; }
    // Statements the details have run, for the tests that prove a same record re-queries
    // nothing.
    int detailQueries() const { return m_detailQueries; }

    // --- Actions on the current record ---
    // Sends the stored label text again, without a channel, and tells the outcome.
    void actPrintExecute(TBrixScript &engine, const AnalyserPrinter &printer, OperatorPrompts &prompts);
    // Writes the record's report; the file to show, or nothing when there is none to show.
    std::optional<QString> actReportExecute(TBrixScript &engine);
    // The duplicate public key check's lines.
    QStringList CheckDuplicates();

    AnalyserQuery &query() { return m_query; }

private:
    bool runDetail(AnalyserRowsModel &model, const QString &table, bool withoutPrivateKeys);

    Tdm &m_dm;
    AnalyserQuery m_query;
    std::unique_ptr<AnalyserListModel> m_list;
    std::unique_ptr<AnalyserRowsModel> m_diagnostics;
    std::unique_ptr<AnalyserRowsModel> m_sigma;
    std::unique_ptr<AnalyserRowsModel> m_printing;
    std::unique_ptr<AnalyserRowsModel> m_tests;
    int m_rowCount = 0;
    int m_currentRow = -1;
    bool m_listOpen = false;
    bool m_printEnabled = false;
    bool m_printingTabs = true;
    QString m_labelText;
    std::optional<QString> m_qrToDecode;
    int m_detailQueries = 0;
};
