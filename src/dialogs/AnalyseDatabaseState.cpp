/*
 * Turns the filter panel's values into a record list, the selected record's detail rows and the
 * actions on that record. Stored filters and the database's distinct values fill the panel;
 * filters() reduces the panel to what is in use, Refresh() runs the list from it and picks the
 * current row, and RefreshDetails() loads the detail models for that row's id. FBusy keeps
 * selection changes raised during a re-query from loading details, and FDetailId remembers whose
 * details are loaded, so reprint and report act on the record the details show. RefreshFilters()
 * has to come before the first Refresh() for stored filters to count.
 */
#include "dialogs/AnalyseDatabaseState.h"

#include "engine/BrixScript.h"
#include "jobs/Jobs.h"
#include "engine/RecordOps.h"
#include "jobs/LabelPrinting.h"
#include "platform/KWMessageDlg.h"
#include "platform/Registry.h"
#include "records/DModule.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <set>

const QString AnalyseDatabaseState::FiltersSection = QStringLiteral("Database Analyser");
const QStringList AnalyseDatabaseState::MonthNames = {
    QStringLiteral("January"), QStringLiteral("February"), QStringLiteral("March"),     QStringLiteral("April"),
    QStringLiteral("May"),     QStringLiteral("June"),     QStringLiteral("July"),      QStringLiteral("August"),
    QStringLiteral("September"), QStringLiteral("October"), QStringLiteral("November"), QStringLiteral("December")};

namespace {

// Entry 0 of the lists it heads. filters() takes an index above 0 as a filter in use, so this
// entry has to stay first.
const QString kAll = QStringLiteral("<All>");
const QString kNone = QStringLiteral("<None>");
const QString kListId = QStringLiteral("ps.ID");

// A field of a row by name, without regard to case (PostgreSQL folds names).
QVariant fieldValue(const QSqlRecord &record, const QString &name)
{
    for (int i = 0; i < record.count(); ++i)
        if (record.fieldName(i).compare(name, Qt::CaseInsensitive) == 0)
            return record.value(i);
    return {};
}

// Matches on the end of the name in either case, so a prefixed name such as "X_PRIVATE_KEY" counts
// as well as the bare one. runDetail() leaves such columns out of its SELECT.
bool isPrivateKeyColumn(const QString &name)
{
    return name.endsWith(QLatin1String("PRIVATE_KEY"), Qt::CaseInsensitive);
}

// Puts the catch-all entry before the values, then looks for the stored text. With values A and B,
// a stored "B" gives index 2; a stored text that the database no longer holds falls back to 0.
void fillChoice(AnalyserChoice &choice, const QString &first, const QStringList &values, const QString &stored)
{
    choice.items = QStringList{first} + values;
    choice.index = -1;
    // Nothing stored reads as the empty text, which is also the entry of the records without
    // a value: it chooses nothing, and the list opens with every record.
    if (stored.isEmpty() || !choice.select(stored))
        choice.index = 0;
}

} // namespace

// The match is exact and case-sensitive, and the first of equal items wins.
bool AnalyserChoice::select(const QString &text)
{
    const qsizetype at = items.indexOf(text);
    if (at < 0)
        return false;
    index = int(at);
    return true;
}

// Only the display text of a non-null value is formatted. Other roles, the edit role among them,
// get the raw value, and a null stays null.
QVariant AnalyserGrid::display(const QVariant &value, int role, bool dateColumn)
{
    if (role == Qt::DisplayRole && !value.isNull())
        return RecordText::displayText(value, dateColumn);
    return value;
}

QVariant AnalyserGrid::title(const QString &column, int role)
{
    if (role == Qt::DisplayRole)
        return AnalyserQuery::listTitle(column);
    if (role == Qt::UserRole)
        return column;
    return {};
}

// Measures a string of zeros as long as the column's default character count, then widens it as
// needed. The sample date, 30 December 2000 at 20:00, has two digits in day, month and hour, so it
// stands for a long date text.
int AnalyserGrid::columnWidth(const QString &column, const std::function<int(const QString &)> &textWidth,
                              int margin)
{
    int width = textWidth(QString(AnalyserQuery::defaultWidth(column), QLatin1Char('0')));
    width = std::max(width, textWidth(AnalyserQuery::listTitle(column)));
    if (column.contains(QLatin1String("date"), Qt::CaseInsensitive))
        width = std::max(width,
                         textWidth(RecordText::displayText(QDateTime(QDate(2000, 12, 30), QTime(20, 0, 0)), true)));
    return width + margin;
}

QVariant AnalyserRowsModel::data(const QModelIndex &item, int role) const
{
    // value() gives false for a position beyond the list, so columns show undated text until
    // setDateColumns() has run.
    return AnalyserGrid::display(QSqlQueryModel::data(item, role), role, m_dateAt.value(item.column()));
}

QVariant AnalyserRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::UserRole))
        return AnalyserGrid::title(record().fieldName(section), role);
    return QSqlQueryModel::headerData(section, orientation, role);
}

// Everything from the previous list is dropped before the read: readPage() takes empty rows as the
// sign to read from the start, and an empty record as the sign to take over the new query's
// columns. The reset brackets span the whole change, so an attached view never sees rows of one
// statement under columns of another.
bool AnalyserListModel::setStatement(Tdm &dm, const AnalyserStatement &statement, QString &error)
{
    beginResetModel();
    m_dm = &dm;
    m_statement = statement;
    m_rows.clear();
    m_record = QSqlRecord();
    m_more = true;
    QList<QVariantList> rows;
    const bool ok = readPage(rows, error);
    if (ok)
        m_rows = rows;
    else
        m_record = QSqlRecord();
    // The id column and date flags can only be worked out now, since the column names come with
    // the first page. After a failed read the record is empty, which leaves the id column at -1
    // and no flags.
    m_idColumn = m_record.indexOf(kListId);
    m_dateAt.clear();
    for (int c = 0; c < m_record.count(); ++c)
        m_dateAt.append(statement.dateColumns.contains(m_record.fieldName(c)));
    endResetModel();
    return ok;
}

void AnalyserListModel::clear()
{
    beginResetModel();
    m_rows.clear();
    m_record = QSqlRecord();
    m_dateAt.clear();
    m_idColumn = -1;
    m_more = false;
    endResetModel();
}

// Reads one page into rows and leaves m_rows alone, because the callers have to announce the
// change to the views themselves. Later pages continue from the id of the last loaded row instead
// of from a row offset, so records added while the list is open do not shift the pages.
bool AnalyserListModel::readPage(QList<QVariantList> &rows, QString &error)
{
    QSqlQuery q(m_dm->Database());
    q.setForwardOnly(true);
    const bool after = !m_rows.isEmpty() && m_idColumn >= 0;
    const QString statement = m_statement.page(after, PageRows);
    // Values are bound by position: the filters' own first, the last id after them. The page
    // statement's extra placeholder therefore has to be its last one.
    QVariantList values = m_statement.values;
    if (after)
        values << m_rows.last().at(m_idColumn);
    const ObservedStatement observed(statement, values);
    bool ok = q.prepare(statement);
    for (const QVariant &v : std::as_const(values))
        q.addBindValue(v);
    ok = ok && q.exec();
    if (!ok) {
        error = q.lastError().text();
        m_more = false;
        return false;
    }
    // Columns are taken from the first page only and set the width of every later row.
    if (m_record.isEmpty())
        m_record = q.record();
    while (q.next()) {
        QVariantList row;
        row.reserve(m_record.count());
        for (int c = 0; c < m_record.count(); ++c)
            row << q.value(c);
        rows << row;
    }
    q.finish();
    // A full page means there may be more. With 300 records the pages hold 256 and 44, and the
    // second ends the list; with exactly 256, one further read comes back empty and ends it.
    m_more = rows.size() == PageRows;
    return true;
}

int AnalyserListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int AnalyserListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_record.count();
}

QVariant AnalyserListModel::data(const QModelIndex &item, int role) const
{
    if (!item.isValid() || item.row() >= m_rows.size() || item.column() >= m_record.count())
        return {};
    // The newest record's row is white on green. A negative newestId switches the mark off.
    if ((role == Qt::BackgroundRole || role == Qt::ForegroundRole) && newestId >= 0 && idAt(item.row()) == newestId)
        return role == Qt::BackgroundRole ? QBrush(QColor(0, 128, 0)) : QBrush(QColor(255, 255, 255));
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    return AnalyserGrid::display(m_rows.at(item.row()).at(item.column()), role, m_dateAt.value(item.column()));
}

QVariant AnalyserListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::UserRole))
        return AnalyserGrid::title(m_record.fieldName(section), role);
    return QAbstractTableModel::headerData(section, orientation, role);
}

// m_dm is null until the first setStatement(), and m_more is false after clear(), after a failed
// read and after a short page.
bool AnalyserListModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_more && m_dm;
}

void AnalyserListModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    QList<QVariantList> rows;
    QString error;
    // A failed page keeps the rows already loaded. readPage() has cleared m_more, so the view does
    // not ask again until the next setStatement().
    if (!readPage(rows, error)) {
        qCWarning(lcRecords).noquote() << "analyser list page failed:" << error;
        return;
    }
    // Qt needs a last row not below the first, so an empty page must not reach beginInsertRows().
    // With 256 rows loaded and 44 new ones, the announced range is 256 to 299.
    if (rows.isEmpty())
        return;
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + rows.size() - 1));
    m_rows += rows;
    endInsertRows();
}

int AnalyserListModel::idAt(int row) const
{
    if (row < 0 || row >= m_rows.size() || m_idColumn < 0)
        return 0;
    return m_rows.at(row).at(m_idColumn).toInt();
}

AnalyseDatabaseState::AnalyseDatabaseState(Tdm &dm)
    : m_dm(dm),
      m_query(dm),
      m_list(std::make_unique<AnalyserListModel>()),
      m_diagnostics(std::make_unique<AnalyserRowsModel>()),
      m_sigma(std::make_unique<AnalyserRowsModel>()),
      m_printing(std::make_unique<AnalyserRowsModel>()),
      m_tests(std::make_unique<AnalyserRowsModel>())
{
    // The months are fixed, so they are set once here; RefreshFilters() only selects among them.
    panel.cbMonth.items = MonthNames;
}

AnalyseDatabaseState::~AnalyseDatabaseState() = default;

void AnalyseDatabaseState::FormCreate(const QDate &today)
{
    panel.dtTo = today;
    panel.dtFrom = QDate(today.year(), today.month(), 1);
}

// Each drop-down's current text is the default for its stored value, so a choice survives a refill
// when nothing is stored under its name. A failing query does not stop the restore; the error text
// is logged at the end.
void AnalyseDatabaseState::RefreshFilters(const RegIniFile &store)
{
    const auto stored = [&](const char *name, const QString &def) {
        return store.ReadString(FiltersSection, QLatin1String(name), def);
    };
    QString error;
    m_dm.EnsureOpen(&error);

    // The ID box has no stored value of its own: a non-empty stored ID means it was ticked.
    // SaveFilters() relies on this.
    panel.edID = stored("ID", QString());
    panel.chID = !panel.edID.isEmpty();

    fillChoice(panel.cbStatus, kAll, m_query.distinctValues(QStringLiteral("Status"), error),
               stored("Status", panel.cbStatus.text()));
    fillChoice(panel.cbScriptName, kAll, m_query.distinctValues(QStringLiteral("Script_Name"), error),
               stored("Script_Name", panel.cbScriptName.text()));

    // Both texts are read before the year items are replaced, because text() looks the current
    // index up in the items.
    const QString year = stored("Year", panel.cbYear.text());
    const QString month = stored("Month", panel.cbMonth.text());
    panel.cbYear.items = m_query.years(error);
    panel.cbYear.index = -1;
    if (!year.isEmpty()) {
        const bool yearChosen = panel.cbYear.select(year);
        // The month box is ticked only when both year and month are found. select(month) stands
        // first in the condition, so the month is chosen even when the year is no longer listed.
        if (panel.cbMonth.select(month) && yearChosen)
            panel.chMonth = true;
    }

    // Blank errors are left out, and the trimmed text is also what filters() hands on as the error
    // to look for.
    QStringList errors;
    for (const QString &value : m_query.distinctValues(QStringLiteral("System_Error"), error))
        if (!value.trimmed().isEmpty())
            errors << value.trimmed();
    fillChoice(panel.cbSystemError, kAll, errors, stored("System_Error", panel.cbSystemError.text()));

    panel.edErrorMessage = stored("Error_Message", QString());
    panel.radDESC = store.ReadBool(FiltersSection, QStringLiteral("Desc"), true);
    panel.edQRString = stored("QR_String", QString());

    m_query.loadColumns(error);
    panel.cbCustomField.items = QStringList{kNone};
    for (const AnalyserColumn &c : m_query.customFields())
        panel.cbCustomField.items << c.name;
    // The custom field is not among the stored filters. It starts with nothing chosen, which
    // filters() treats like the first entry.
    panel.cbCustomField.index = -1;
    if (!error.isEmpty())
        qCWarning(lcRecords).noquote() << "analyser filter lists:" << error;
}

// Writes the names RefreshFilters() reads. The catch-all entry is stored as its own text and is
// found again at index 0. The date range, the custom field and the auto refresh box are not
// stored.
void AnalyseDatabaseState::SaveFilters(RegIniFile &store) const
{
    const auto write = [&](const char *name, const QString &value) {
        store.WriteString(FiltersSection, QLatin1String(name), value);
    };
    // An unticked box stores an empty ID, which RefreshFilters() reads back as unticked.
    write("ID", panel.chID ? panel.edID : QString());
    write("Status", panel.cbStatus.text());
    write("Script_Name", panel.cbScriptName.text());
    write("Year", panel.cbYear.text());
    write("Month", panel.cbMonth.text());
    write("System_Error", panel.cbSystemError.text());
    write("Error_Message", panel.edErrorMessage);
    write("Desc", panel.radDESC ? QStringLiteral("1") : QStringLiteral("0"));
    write("QR_String", panel.edQRString);
}

// The sender is compared by address, so it must point into this object's panel. Ticking month or
// date unticks the other; unticking one, or changing the ID box, only re-queries.
void AnalyseDatabaseState::chMonthClick(const bool *sender)
{
    if (sender == &panel.chMonth && panel.chMonth) {
        panel.chDate = false;
        // A month filter needs both a month and a year, so a missing choice becomes the first
        // entry. The year stays unchosen when the database gave no years.
        if (panel.cbMonth.index < 0)
            panel.cbMonth.index = 0;
        if (panel.cbYear.index < 0 && !panel.cbYear.items.isEmpty())
            panel.cbYear.index = 0;
    } else if (sender == &panel.chDate && panel.chDate) {
        panel.chMonth = false;
    }
    Refresh();
}

// The ID filter and the chosen month, year and dates keep their values. The custom value's text
// stays too, but has no effect while the field list is at its first entry.
void AnalyseDatabaseState::actClearExecute()
{
    for (AnalyserChoice *c : {&panel.cbStatus, &panel.cbScriptName, &panel.cbSystemError, &panel.cbCustomField})
        c->index = c->items.isEmpty() ? -1 : 0;
    panel.chMonth = false;
    panel.chDate = false;
    panel.edErrorMessage.clear();
    panel.edQRString.clear();
    panel.radDESC = true;
    Refresh();
}

// Indexes -1 and 0 both mean no filter for the lists with a catch-all entry, so the entry's text
// never reaches the query. monthIndex counts from zero: May is 4.
AnalyserFilters AnalyseDatabaseState::filters() const
{
    AnalyserFilters f;
    f.qrString = panel.edQRString;
    f.idOn = panel.chID;
    f.idText = panel.edID;
    if (panel.cbStatus.index > 0)
        f.status = panel.cbStatus.text();
    if (panel.cbScriptName.index > 0)
        f.scriptName = panel.cbScriptName.text();
    f.dateOn = panel.chDate;
    f.from = panel.dtFrom;
    f.to = panel.dtTo;
    f.monthOn = panel.chMonth;
    f.yearText = panel.cbYear.text();
    f.monthIndex = panel.cbMonth.index;
    if (panel.cbSystemError.index > 0)
        f.systemError = panel.cbSystemError.text();
    f.errorText = panel.edErrorMessage;
    // The custom value is passed only together with a field; without one, text typed there is
    // ignored.
    if (panel.cbCustomField.index > 0) {
        f.customField = panel.cbCustomField.text();
        f.customValue = panel.edCustomFieldValue;
    }
    f.descending = panel.radDESC;
    return f;
}

void AnalyseDatabaseState::Refresh()
{
    // Resetting the model can make the grid report a new current row. While this is set,
    // setCurrentRow() only stores the row and loads no details from a half-changed list.
    FBusy = true;
    // Has to be read before setStatement() replaces the rows. It is 0 when no list was open or no
    // row was current, and then the search below is skipped.
    const int rememberedId = m_listOpen ? m_list->idAt(m_currentRow) : 0;
    QString error;
    m_dm.EnsureOpen(&error);
    // Set before the list is reset, so that the rows are already marked correctly when the grid
    // repaints.
    FNewestId = m_query.newestId();
    m_list->newestId = FNewestId;

    const AnalyserStatement st = m_query.listStatement(filters());
    m_rowCount = 0;
    m_listOpen = m_list->setStatement(m_dm, st, error);
    if (m_listOpen) {
        // The model holds only the first page at this point, so the total needs its own query with
        // the same filters: 1000 matches load 256 rows but count 1000. If the count fails, the
        // number of loaded rows stands in.
        const AnalyserStatement count = AnalyserQuery::countStatement(st);
        QSqlQuery c(m_dm.Database());
        const ObservedStatement observed(count.sql, count.values);
        bool counted = c.prepare(count.sql);
        for (const QVariant &v : count.values)
            c.addBindValue(v);
        if (counted && c.exec() && c.next())
            m_rowCount = c.value(0).toInt();
        else
            m_rowCount = m_list->rowCount();
        c.finish();
    } else {
        qCWarning(lcRecords).noquote() << "analyser list failed:" << error;
    }

    // Overrides any row the grid reported during the reset. The search then covers the loaded
    // rows, which right after a re-query are the first page.
    m_currentRow = m_rowCount > 0 ? 0 : -1;
    for (int row = 0; rememberedId > 0 && row < m_list->rowCount(); ++row) {
        if (m_list->idAt(row) == rememberedId) {
            m_currentRow = row;
            break;
        }
    }
    // Must be cleared before RefreshDetails(), which returns at once while it is set.
    FBusy = false;
    if (m_listOpen)
        RefreshDetails();
}

// During a re-query the details are left to Refresh(), which settles the row and loads them at its
// end.
void AnalyseDatabaseState::setCurrentRow(int row)
{
    m_currentRow = row;
    if (!FBusy)
        RefreshDetails();
}

QString AnalyseDatabaseState::statusText() const
{
    if (!m_listOpen)
        return {};
    // The row counts from zero, the text from one: row 0 of 1000 reads "Record 1 of 1000". An
    // empty list has row -1 and reads "Record 0 of 0".
    return QStringLiteral("Record %1 of %2").arg(m_currentRow + 1).arg(m_rowCount);
}

// Builds a SELECT for the rows whose id column equals FDetailId, using the table's columns as the
// catalogue gives them. A table that is not found, has no id column or cannot be queried clears
// the model and returns false; a table without rows for the record still returns true.
bool AnalyseDatabaseState::runDetail(AnalyserRowsModel &model, const QString &table, bool withoutPrivateKeys)
{
    ++m_detailQueries;
    RecordSql sql(m_dm);
    QString error;
    const std::optional<TableInfo> t = sql.table(table, error);
    const ColumnInfo *key = t ? t->idColumn() : nullptr;
    if (!key) {
        model.clear();
        return false;
    }
    // The columns are named, so that what must never be shown never leaves the database.
    // Named in the station's spelling on every engine; the chip values' columns are upper
    // case where the documents do not say otherwise.
    const bool upperCase = table == QLatin1String(RecordText::PrivateKeyTable);
    QStringList columns;
    // Goes by position in the SELECT, so it is filled after the private key check: with ID,
    // X_PRIVATE_KEY and a date column, the date flag lands at 1, not 2.
    QList<bool> dateAt;
    for (const ColumnInfo &c : t->columns) {
        if (withoutPrivateKeys && isPrivateKeyColumn(c.name))
            continue;
        const QString spelt = AnalyserQuery::knownSpelling(c.name).value_or(upperCase ? c.name.toUpper() : c.name);
        columns << sql.quote(c.name) + QStringLiteral(" AS ") + sql.quote(spelt);
        dateAt << c.isDate();
    }
    // Not set forward-only, unlike the list's query: QSqlQueryModel refuses forward-only queries.
    QSqlQuery q(m_dm.Database());
    const QString statement = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                                  .arg(columns.join(QStringLiteral(", ")), sql.quote(t->name), sql.quote(key->name));
    const ObservedStatement observed(statement, {FDetailId});
    bool ok = q.prepare(statement);
    q.addBindValue(FDetailId);
    ok = ok && q.exec();
    if (!ok) {
        model.clear();
        return false;
    }
    model.setQuery(std::move(q));
    model.setDateColumns(dateAt);
    // QSqlQueryModel may load rows in batches, so it is asked until nothing is left.
    while (model.canFetchMore())
        model.fetchMore();
    return !model.lastError().isValid();
}

// Does nothing when the record is already loaded, so a refresh that stays on the same record costs
// no detail queries. FDetailId starts at -1, while no current row gives id 0, so the first call
// runs even for an empty list.
void AnalyseDatabaseState::RefreshDetails()
{
    if (FBusy)
        return;
    const int id = m_listOpen ? m_list->idAt(m_currentRow) : 0;
    if (id == FDetailId)
        return;
    FDetailId = id;
    runDetail(*m_diagnostics, QStringLiteral("ProgDiagnostics"), true);
    runDetail(*m_sigma, QStringLiteral("Sigma"), true);
    // Three outcomes: with a row, the label can be reprinted; without one, the tabs stay but
    // printing is off and the label text is empty; if the table cannot be read, the tabs are
    // hidden as well.
    if (runDetail(*m_printing, QStringLiteral("Printing"), true)) {
        const bool hasRow = m_printing->rowCount() > 0;
        const QSqlRecord first = hasRow ? m_printing->record(0) : QSqlRecord();
        m_printEnabled = hasRow;
        if (panel.edQRString.isEmpty())
            m_qrToDecode = fieldValue(first, QStringLiteral("QRCodeFinal")).toString();
        else
            m_qrToDecode.reset();
        m_labelText = fieldValue(first, QStringLiteral("LabelText")).toString();
        m_printingTabs = true;
    } else {
        m_printEnabled = false;
        m_printingTabs = false;
        m_qrToDecode.reset();
    }
    runDetail(*m_tests, QStringLiteral("VATestResults"), true);
}

// Sends m_labelText as the last RefreshDetails() left it, with an empty macro list. The outcome,
// good or bad, is shown through the prompts.
void AnalyseDatabaseState::actPrintExecute(TBrixScript &engine, const AnalyserPrinter &printer,
                                           OperatorPrompts &prompts)
{
    LabelPrinting &labels = Jobs::of(engine).labels;
    QString message;
    bool printed = false;
    QString success;
    if (printer.useBrother) {
        // BrotherPrint may be unset. This text is then what the failure message shows.
        message = QStringLiteral("Brother printing is not available");
        if (labels.BrotherPrint)
            printed = labels.BrotherPrint(-1, printer.brotherPrinter, m_labelText, MacroList(), message);
        success = QStringLiteral("Printed label successfully to ") + printer.brotherPrinter;
    } else {
        printed = labels.ZebraPrint(-1, printer.zebraPort, m_labelText, MacroList(), message);
        success = QStringLiteral("Sent test label successfully to ") + printer.zebraPort;
    }
    if (printed)
        KWMessageDlg(prompts, success, OperatorPrompts::MessageType::Information, OperatorPrompts::Ok);
    else
        KWMessageDlg(prompts, QStringLiteral("Failed to print test label.\n") + message,
                     OperatorPrompts::MessageType::Error, OperatorPrompts::Ok);
}

std::optional<QString> AnalyseDatabaseState::actReportExecute(TBrixScript &engine)
{
    QString fileName;
    QString message;
    // Success alone is not enough: the file must also exist on disk, because the caller opens the
    // returned name. Otherwise the message, if there is one, is only logged.
    if (engine.records().GenerateReport(-1, FDetailId, fileName, message) && QFileInfo(fileName).isFile())
        return fileName;
    if (!message.isEmpty())
        qCInfo(lcRecords).noquote() << "analyser report:" << message;
    return std::nullopt;
}

// Walks the keys in id order and lists each row whose key was seen before as "id=key". The first
// holder is not listed: if records 1, 2 and 3 share a key, lines appear for 2 and 3 and the total
// is 2. A failed read returns no lines at all.
QStringList AnalyseDatabaseState::CheckDuplicates()
{
    QStringList lines;
    RecordSql sql(m_dm);
    QList<QSqlRecord> rows;
    QString error;
    // Only the id and the public key: the private keys stay in the database.
    if (!sql.select(QStringLiteral("SELECT ID, PUBLIC_KEY FROM Sigma ORDER BY ID"), {}, rows, error)) {
        qCWarning(lcRecords).noquote() << "analyser duplicate check:" << error;
        return lines;
    }
    lines << QStringLiteral("Checking %1 records in Sigma table").arg(rows.size());
    std::set<QString> seen;
    int duplicates = 0;
    for (const QSqlRecord &r : rows) {
        const QString key = r.value(1).toString();
        // Records without a public key are not duplicates of one another, though they are included
        // in the number of records checked.
        if (key.isEmpty())
            continue;
        // insert() reports false in second when the key is already in the set, so one call both
        // tests and remembers it.
        if (!seen.insert(key).second) {
            lines << r.value(0).toString() + QLatin1Char('=') + key;
            ++duplicates;
        }
    }
    lines << QStringLiteral("Total duplicates found %1").arg(duplicates);
    return lines;
}
