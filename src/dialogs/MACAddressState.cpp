#include "dialogs/MACAddressState.h"

#include "platform/KWMessageDlg.h"
#include "platform/OperatorPrompts.h"
#include "records/DModule.h"
#include "records/MacAddressTable.h"
#include "records/RecordStore.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlTableModel>

#include <algorithm>
#include <optional>

namespace {

// The grid's rows: a page of the stock in key order, and the next pages as the grid scrolls
// down to them (read at once with the ones before: twice the rows each time), or the last
// page and the pages before it. A whole stock of millions of addresses is never read at once: on
// PostgreSQL Qt's driver takes every row of a result before the select returns. The grid
// shows the date columns' values as the station's other record grids do; an edit starts
// from the stored value.
class MACAddressModel : public QSqlTableModel
{
public:
    using QSqlTableModel::QSqlTableModel;

    // Marks the columns the catalogue gives as dates; after setTable.
    void markDates(const TableInfo &table)
    {
        const QSqlRecord columns = record();
        m_dateAt.clear();
        for (int i = 0; i < columns.count(); ++i) {
            const ColumnInfo *c = table.column(columns.fieldName(i));
            m_dateAt.append(c && c->isDate());
        }
    }

    // The first page (keyColumn: the row key's column, -1 for a table without one).
    void showFirstPage(int keyColumn)
    {
        m_keyColumn = keyColumn;
        m_fromKey.reset();
        m_rows = MACAddressState::PageRows;
    }

    bool showsFromEnd() const { return m_fromKey.has_value(); }
    bool morePages() const { return m_rows > 0 && QSqlQueryModel::rowCount() >= m_rows; }

    // The last page (in a table with a row key): the rows from the key a page before the
    // end on. The rows before it come with showRowsBefore.
    bool showLastPage()
    {
        if (m_keyColumn < 0 || !storePending())
            return false;
        const std::optional<qint64> from = keyBefore({}, MACAddressState::PageRows);
        if (!from)
            return false;
        m_fromKey = *from;
        m_rows = 0;
        return select();
    }

    // From the last page: as many rows again before those shown; the number of rows added
    // in front (0: none are left, or they cannot be read).
    int showRowsBefore()
    {
        if (!m_fromKey || !storePending())
            return 0;
        const int shown = QSqlQueryModel::rowCount();
        const std::optional<qint64> from = keyBefore(m_fromKey, std::max(shown, MACAddressState::PageRows));
        if (!from || *from >= *m_fromKey)
            return 0;
        m_fromKey = *from;
        return select() ? QSqlQueryModel::rowCount() - shown : 0;
    }

    QString selectStatement() const override
    {
        const QString all = QSqlTableModel::selectStatement();
        if (all.isEmpty() || m_keyColumn < 0)
            return all.isEmpty() || m_rows <= 0 ? all : all + QStringLiteral(" LIMIT ") + QString::number(m_rows);
        // A filter is QSqlTableModel's own, as it reads one row again after an edit.
        if (m_fromKey)
            return all + (filter().isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND "))
                   + QStringLiteral("%1 >= %2 ORDER BY %1").arg(key()).arg(*m_fromKey);
        return all + QStringLiteral(" ORDER BY %1 LIMIT %2").arg(key()).arg(m_rows);
    }

    bool select() override
    {
        bool ok = false;
        {
            const ObservedStatement observed(selectStatement(), {});
            ok = QSqlTableModel::select();
        }
        // Rows shown from the end are all there at once: those added in front are counted.
        while (ok && m_fromKey && QSqlTableModel::canFetchMore())
            QSqlTableModel::fetchMore();
        return ok;
    }

    // The rows always come in the order of the row key, the order the pages are read in.
    void setSort(int, Qt::SortOrder) override {}

    // From the first page: the next pages, read again with the rows before them (twice the
    // rows each time), an edit in the grid stored first as leaving its row would; the number
    // of rows added (0: none are left, or they cannot be read). Only when asked (the grid
    // scrolled to its end, Next on the last row): a view asks its model for more rows
    // whenever it takes the last row for visible, as it may before its layout is done.
    int showMoreRows()
    {
        while (QSqlTableModel::canFetchMore())
            QSqlTableModel::fetchMore();
        if (m_fromKey || !morePages() || !storePending())
            return 0;
        const int shown = QSqlQueryModel::rowCount();
        m_rows *= 2;
        if (!select())
            return 0;
        while (QSqlTableModel::canFetchMore())
            QSqlTableModel::fetchMore();
        return QSqlQueryModel::rowCount() - shown;
    }

    QVariant data(const QModelIndex &item, int role) const override
    {
        const QVariant value = QSqlTableModel::data(item, role);
        if (role == Qt::DisplayRole && !value.isNull())
            return RecordText::displayText(value, m_dateAt.value(item.column()));
        return value;
    }

private:
    bool storePending() { return !isDirty() || submitAll(); }

    QString key() const
    {
        return database().driver()->escapeIdentifier(record().fieldName(m_keyColumn), QSqlDriver::FieldName);
    }

    // The key of the row that lies rows rows before the one of key before (none: before the
    // end), walking the key from there; the first key where fewer rows lie before it, and
    // nothing when the table has no rows or cannot be read.
    std::optional<qint64> keyBefore(std::optional<qint64> before, int rows)
    {
        const QString table = database().driver()->escapeIdentifier(tableName(), QSqlDriver::TableName);
        const QString bound = before ? QStringLiteral(" WHERE %1 < %2").arg(key()).arg(*before) : QString();
        for (const QString &statement :
             {QStringLiteral("SELECT %1 FROM %2%3 ORDER BY %1 DESC LIMIT 1 OFFSET %4").arg(key(), table, bound).arg(rows - 1),
              QStringLiteral("SELECT %1 FROM %2 ORDER BY %1 LIMIT 1").arg(key(), table)}) {
            QSqlQuery q(database());
            const ObservedStatement observed(statement, {});
            if (!q.exec(statement)) {
                setLastError(q.lastError());
                return std::nullopt;
            }
            if (q.next())
                return q.value(0).toLongLong();
        }
        return std::nullopt;
    }

    QList<bool> m_dateAt;
    int m_keyColumn = -1;
    // The rows from this key on, in its order (the last page and those before it); else
    // m_rows rows from the first (0: every row).
    std::optional<qint64> m_fromKey;
    int m_rows = 0;
};

MACAddressModel &paged(QSqlTableModel &model)
{
    return static_cast<MACAddressModel &>(model);
}

} // namespace

MACAddressState::MACAddressState(Tdm &dm, OperatorPrompts &prompts) : m_dm(dm), m_prompts(prompts) {}

MACAddressState::~MACAddressState() = default;

int MACAddressState::KeyColumn() const
{
    return m_model ? m_model->record().indexOf(QStringLiteral("MAC_Key")) : -1;
}

void MACAddressState::showError(const QString &prefix, const QString &error)
{
    KWMessageDlg(m_prompts, prefix + error, OperatorPrompts::MessageType::Error, OperatorPrompts::Ok);
}

bool MACAddressState::Refresh(bool fromShow)
{
    QString error;
    RecordSql sql(m_dm);
    const auto table = sql.table(QStringLiteral("MACAddress"), error);
    if (table) {
        // A new connection (or none before) needs a model on it; otherwise the model reads
        // again, keeping the grid's columns.
        if (!m_model || m_model->database().connectionName() != m_dm.ConnectionName()
            || !m_model->database().isOpen()) {
            m_model = std::make_unique<MACAddressModel>(nullptr, m_dm.Database());
            m_model->setEditStrategy(QSqlTableModel::OnRowChange);
        }
        m_model->setTable(table->name);
        paged(*m_model).markDates(*table);
        paged(*m_model).showFirstPage(KeyColumn());
        if (m_model->select())
            return true;
        error = m_model->lastError().text();
    }
    if (!fromShow)
        showError(QStringLiteral("ERROR opening MACAddress table - "), error);
    return false;
}

bool MACAddressState::DeleteAll()
{
    QString error;
    const bool ok = MacAddressTable(m_dm).deleteAll(error);
    if (!ok)
        showError(QStringLiteral("ERROR clearing MACAddress table - "), error);
    Refresh();
    return ok;
}

bool MACAddressState::Import()
{
    OperatorPrompts::FileRequest request;
    request.title = QStringLiteral("Select a CSV File to import");
    request.defaultExtension = QStringLiteral("CSV");
    request.filter = QStringLiteral("Comma Seperated Variable File|*.csv");
    const std::optional<QString> file = m_prompts.chooseFile(request);
    if (!file)
        return false;
    return ImportFile(*file);
}

bool MACAddressState::ImportFile(const QString &fileName)
{
    QString error;
    const bool ok = MacAddressTable(m_dm).importFile(fileName, error);
    if (!ok)
        showError(QStringLiteral("ERROR running import into MACAddress table - "), error);
    Refresh();
    return ok;
}

bool MACAddressState::Post()
{
    if (!m_model || !m_model->isDirty())
        return true;
    if (m_model->submitAll())
        return true;
    KWMessageDlg(m_prompts, m_model->lastError().text(), OperatorPrompts::MessageType::Error, OperatorPrompts::Ok);
    return false;
}

bool MACAddressState::ShowLastPage()
{
    return m_model && paged(*m_model).showLastPage();
}

int MACAddressState::ShowRowsBefore()
{
    return m_model ? paged(*m_model).showRowsBefore() : 0;
}

bool MACAddressState::ShowsFromEnd() const
{
    return m_model && paged(*m_model).showsFromEnd();
}

int MACAddressState::ShowMoreRows()
{
    return m_model ? paged(*m_model).showMoreRows() : 0;
}
