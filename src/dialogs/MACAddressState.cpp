#include "dialogs/MACAddressState.h"

#include "platform/KWMessageDlg.h"
#include "platform/OperatorPrompts.h"
#include "records/DModule.h"
#include "records/MacAddressTable.h"
#include "records/RecordStore.h"

#include <QLoggingCategory>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlTableModel>

#include <algorithm>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcDialogs)

namespace {

// The grid's rows: the first page of the stock in key order, the next pages as the grid
// scrolls down to them, or the last page and the pages before it. A whole stock of millions of
// addresses is never read at once: on PostgreSQL Qt's driver takes every row of a result before
// the select returns. Each step finds the key a page on from the rows shown by walking the
// key's index for that page alone, and the grid's rows are then read again as the range of
// keys they span (one result holds them all, as the table model needs): a range with both
// ends, which a PostgreSQL that knows nothing of the table takes for a few rows and finds
// through the key's index, where one end alone (a third of the table to it) or a long walk
// of the key is a read and sort of every row. Rows are numbered by their place in the stock:
// the keys before the rows shown are counted once, when the rows are read from its end, and
// the pages read in front of them take their number off it. The grid shows the date columns'
// values as the station's other record grids do; an edit starts from the stored value.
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
        m_range.reset();
        m_place.reset();
        m_fromFirst = true;
        m_atStart = true;
        m_toEnd = false;
        m_rows = MACAddressState::PageRows;
    }

    bool showsFromEnd() const { return !m_fromFirst; }
    bool showsFirstRow() const { return m_atStart; }
    bool showsLastRow() const { return m_toEnd; }
    bool morePages() const { return m_fromFirst && !m_toEnd; }
    // Why the last step read nothing: the database refused to store the edit left in the
    // grid first (the edit stays); empty when no edit stopped it.
    const QString &refusedEdit() const { return m_refusal; }

    // Stores an edit left in the grid, as leaving its row would; false (the reason kept) when
    // the database refuses it.
    bool storePending()
    {
        m_refusal.clear();
        if (!isDirty() || submitAll())
            return true;
        m_refusal = lastError().text();
        return false;
    }

    // The last page (in a table with a row key). The rows before it come with showRowsBefore.
    bool showLastPage()
    {
        m_refusal.clear();
        if (m_keyColumn < 0 || !storePending())
            return false;
        const std::optional<qint64> last = lastKey();
        if (!last)
            return m_lastKeyRead && showFirstPageAgain();
        const std::optional<Step> from = pageBefore({});
        if (!from)
            return false;
        m_range = Range{from->key, *last};
        m_fromFirst = false;
        m_atStart = from->reachesEnd;
        m_toEnd = true;
        return select();
    }

    // From the last page: a page more before the rows shown; the number of rows added in
    // front (0: none are left, or they cannot be read).
    int showRowsBefore()
    {
        m_refusal.clear();
        if (m_atStart || !m_range || !storePending())
            return 0;
        const qint64 firstShown = m_range->first;
        const std::optional<Step> from = pageBefore(firstShown);
        if (!from) {
            m_atStart = m_keyRead;
            return 0;
        }
        m_range->first = from->key;
        m_atStart = from->reachesEnd;
        if (!select())
            return 0;
        // Counted by key: rows others added at the end meanwhile are no rows in front.
        int added = 0;
        while (added < QSqlQueryModel::rowCount() && keyAt(added) < firstShown)
            ++added;
        return added;
    }

    // From the first page: a page more after the rows shown, an edit in the grid stored first
    // as leaving its row would; the number of rows added (0: none are left, or they cannot be
    // read). Only when asked (the grid scrolled to its end, Next on the last row): a view asks
    // its model for more rows whenever it takes the last row for visible, as it may before its
    // layout is done.
    int showMoreRows()
    {
        m_refusal.clear();
        if (!morePages() || !storePending())
            return 0;
        const int shown = QSqlQueryModel::rowCount();
        if (m_keyColumn < 0) {
            m_rows *= 2;
            return select() ? QSqlQueryModel::rowCount() - shown : 0;
        }
        if (!m_range)
            return 0;
        const std::optional<Step> to = pageAfter(m_range->last);
        if (!to) {
            m_toEnd = m_keyRead;
            return 0;
        }
        m_range->last = to->key;
        m_toEnd = to->reachesEnd;
        return select() ? QSqlQueryModel::rowCount() - shown : 0;
    }

    QString selectStatement() const override
    {
        const QString all = QSqlTableModel::selectStatement();
        // A filter is QSqlTableModel's own, as it reads one row again after an edit.
        if (all.isEmpty() || !filter().isEmpty())
            return all;
        if (m_keyColumn < 0)
            return all + QStringLiteral(" LIMIT ") + QString::number(m_rows);
        if (m_range)
            return all + QStringLiteral(" WHERE %1 >= %2 AND %1 <= %3 ORDER BY %1").arg(key()).arg(m_range->first).arg(m_range->last);
        return all + QStringLiteral(" ORDER BY %1 LIMIT %2").arg(key()).arg(m_rows);
    }

    // Every row of the pages asked for is there when the grid hears of them: a view that
    // puts its current row back at the reset finds it (SQLite's driver would otherwise give
    // the first rows of a result only, and the rest as the view scrolls to them). Rows that
    // reach the stock's end reach its end as it is now: rows added there since (an insert
    // in the grid, an import elsewhere) are shown too.
    bool select() override
    {
        if (m_range && m_toEnd) {
            const std::optional<qint64> last = lastKey();
            if (last && *last > m_range->last)
                m_range->last = *last;
        }
        beginResetModel();
        bool ok = false;
        {
            const ObservedStatement observed(selectStatement(), {});
            ok = QSqlTableModel::select();
        }
        while (ok && QSqlTableModel::canFetchMore())
            QSqlTableModel::fetchMore();
        // The first page tells the range of keys it spans.
        if (ok && !m_range && m_keyColumn >= 0) {
            const int rows = QSqlQueryModel::rowCount();
            m_toEnd = rows < m_rows;
            if (rows > 0)
                m_range = Range{keyAt(0), keyAt(rows - 1)};
        }
        // Numbered before the grid hears of the rows, so that it sizes its row header for them.
        if (ok)
            placeRowsShown();
        endResetModel();
        return ok;
    }

    // The row header: a row's place in the stock. A row inserted in the grid has none until
    // it is stored (QSqlTableModel marks it, and a row deleted in it).
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        const QVariant shown = QSqlTableModel::headerData(section, orientation, role);
        if (orientation != Qt::Vertical || role != Qt::DisplayRole || shown.typeId() == QMetaType::QString)
            return shown;
        const QModelIndex stored = indexInQuery(index(section, 0));
        if (!stored.isValid())
            return shown;
        if (!m_place)
            return QVariant();
        return m_place->before + stored.row() + 1;
    }

    // The rows always come in the order of the row key, the order the pages are read in.
    void setSort(int, Qt::SortOrder) override {}

    QVariant data(const QModelIndex &item, int role) const override
    {
        const QVariant value = QSqlTableModel::data(item, role);
        if (role == Qt::DisplayRole && !value.isNull())
            return RecordText::displayText(value, m_dateAt.value(item.column()));
        return value;
    }

private:
    struct Range
    {
        qint64 first;
        qint64 last;
    };
    // A key a page on from another, and whether it is the stock's first (last) key, fewer
    // rows than a page lying that way.
    struct Step
    {
        qint64 key;
        bool reachesEnd;
    };
    // The rows of the stock before the row of a key.
    struct Place
    {
        qint64 key;
        qint64 before;
    };

    // The first page again, as the stock is now.
    bool showFirstPageAgain()
    {
        showFirstPage(m_keyColumn);
        return select();
    }

    qint64 keyAt(int row) const { return QSqlQueryModel::data(index(row, m_keyColumn), Qt::EditRole).toLongLong(); }

    QString key() const
    {
        return database().driver()->escapeIdentifier(record().fieldName(m_keyColumn), QSqlDriver::FieldName);
    }

    // The first value of a statement on the key; nothing when it gives no row or fails (then
    // m_keyRead is false and the model's error says why).
    std::optional<qint64> keyOf(const QString &statement)
    {
        QSqlQuery q(database());
        const ObservedStatement observed(statement, {});
        m_keyRead = q.exec(statement);
        if (!m_keyRead) {
            setLastError(q.lastError());
            return std::nullopt;
        }
        if (q.next())
            return q.value(0).toLongLong();
        return std::nullopt;
    }

    QString table() const { return database().driver()->escapeIdentifier(tableName(), QSqlDriver::TableName); }

    // The stock's last key now.
    std::optional<qint64> lastKey()
    {
        const std::optional<qint64> last = keyOf(QStringLiteral("SELECT %1 FROM %2 ORDER BY %1 DESC LIMIT 1").arg(key(), table()));
        m_lastKeyRead = m_keyRead;
        return last;
    }

    // The key a page before the one of key before (none: before the end), walking the key's
    // index back for that page; the stock's first key where less than a page lies before it.
    // Nothing when no row lies before it, or the stock cannot be read.
    std::optional<Step> pageBefore(std::optional<qint64> before)
    {
        const QString bound = before ? QStringLiteral(" WHERE %1 < %2").arg(key()).arg(*before) : QString();
        if (const std::optional<qint64> k =
                keyOf(QStringLiteral("SELECT %1 FROM %2%3 ORDER BY %1 DESC LIMIT 1 OFFSET %4")
                          .arg(key(), table(), bound)
                          .arg(MACAddressState::PageRows - 1)))
            return Step{*k, false};
        if (!m_keyRead)
            return std::nullopt;
        const std::optional<qint64> first = keyOf(QStringLiteral("SELECT %1 FROM %2 ORDER BY %1 LIMIT 1").arg(key(), table()));
        if (!first || (before && *first >= *before))
            return std::nullopt;
        return Step{*first, true};
    }

    // The key a page after the one of key after, walking the key's index on for that page; the
    // stock's last key where less than a page lies after it. Nothing when no row lies after
    // it, or the stock cannot be read.
    std::optional<Step> pageAfter(qint64 after)
    {
        if (const std::optional<qint64> k =
                keyOf(QStringLiteral("SELECT %1 FROM %2 WHERE %1 > %3 ORDER BY %1 LIMIT 1 OFFSET %4")
                          .arg(key(), table())
                          .arg(after)
                          .arg(MACAddressState::PageRows - 1)))
            return Step{*k, false};
        if (!m_keyRead)
            return std::nullopt;
        const std::optional<qint64> last = lastKey();
        if (!last || *last <= after)
            return std::nullopt;
        return Step{*last, true};
    }

    // The place of the first row read: nothing before the stock's first row; as many rows fewer
    // than before as the rows read in front of the ones shown; else the keys before it counted
    // through the key's index (read from the stock's end, the only step that needs to count).
    void placeRowsShown()
    {
        if (!m_range || m_atStart) {
            m_place = Place{m_range ? m_range->first : 0, 0};
            return;
        }
        const qint64 first = m_range->first;
        if (m_place && m_place->key == first)
            return;
        if (m_place && m_place->key > first) {
            qint64 inFront = 0;
            while (inFront < QSqlQueryModel::rowCount() && keyAt(int(inFront)) < m_place->key)
                ++inFront;
            if (m_place->before >= inFront) {
                m_place = Place{first, m_place->before - inFront};
                return;
            }
        }
        m_place.reset();
        // Both ends of the range, as the pages are read: a PostgreSQL that knows nothing of
        // the stock finds the keys through the key's index.
        const std::optional<qint64> stockFirst =
            keyOf(QStringLiteral("SELECT %1 FROM %2 ORDER BY %1 LIMIT 1").arg(key(), table()));
        if (!stockFirst)
            return;
        if (const std::optional<qint64> before = keyOf(QStringLiteral("SELECT COUNT(*) FROM %2 WHERE %1 >= %3 AND %1 < %4")
                                                            .arg(key(), table())
                                                            .arg(*stockFirst)
                                                            .arg(first)))
            m_place = Place{first, *before};
    }

    QList<bool> m_dateAt;
    int m_keyColumn = -1;
    // The keys of the first and last rows shown (none: the first page, read by its limit).
    std::optional<Range> m_range;
    // Where the first row read lies in the stock (none: it could not be counted).
    std::optional<Place> m_place;
    // Why the last step was stopped by the edit left in the grid.
    QString m_refusal;
    // Whether the rows shown were read from the stock's first row on (else from its end
    // back), and whether they begin at its first row and reach its last.
    bool m_fromFirst = true;
    bool m_atStart = true;
    bool m_toEnd = false;
    // The rows of the first page; of a table without a row key, the rows shown.
    int m_rows = 0;
    // Whether the last statement on the key ran (false: the stock cannot be read).
    bool m_keyRead = true;
    bool m_lastKeyRead = true;
};

MACAddressModel &paged(QSqlTableModel &model)
{
    return static_cast<MACAddressModel &>(model);
}

} // namespace

MACAddressState::MACAddressState(Tdm &dm) : m_dm(dm) {}

MACAddressState::~MACAddressState() = default;

int MACAddressState::KeyColumn() const
{
    return m_model ? m_model->record().indexOf(QStringLiteral("MAC_Key")) : -1;
}

void MACAddressState::showError(const QString &prefix, const QString &error)
{
    KWMessageDlg(OperatorPrompts::instance(), prefix + error, OperatorPrompts::MessageType::Error, OperatorPrompts::Ok);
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
    const std::optional<QString> file = OperatorPrompts::instance().chooseFile(request);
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
    KWMessageDlg(OperatorPrompts::instance(), m_model->lastError().text(), OperatorPrompts::MessageType::Error,
                 OperatorPrompts::Ok);
    return false;
}

bool MACAddressState::PostOrDrop()
{
    if (!m_model || !m_model->isDirty() || m_model->submitAll())
        return true;
    const QString reason = m_model->lastError().text();
    const int key = KeyColumn();
    const int address = m_model->record().indexOf(QStringLiteral("MAC_Address"));
    for (int row = 0; row < m_model->rowCount(); ++row) {
        QStringList edited;
        for (int c = 0; c < m_model->columnCount(); ++c)
            if (m_model->isDirty(m_model->index(row, c)))
                edited << m_model->record().fieldName(c);
        if (edited.isEmpty())
            continue;
        // The row as the table holds it (an inserted row has no key yet).
        const QVariant stored = key >= 0 ? m_model->QSqlQueryModel::data(m_model->index(row, key)) : QVariant();
        const QString which = stored.isNull()
            ? QStringLiteral("a new row")
            : QStringLiteral("the row MAC_Key %1 (MAC_Address \"%2\")")
                  .arg(stored.toString(),
                       address >= 0 ? m_model->QSqlQueryModel::data(m_model->index(row, address)).toString() : QString());
        qCWarning(lcDialogs).noquote() << "MAC Address Table closed with nobody there to answer: the edit of" << which
                                       << "in" << edited.join(QStringLiteral(", ")) << "is dropped, the database refused it:"
                                       << reason;
    }
    m_model->revertAll();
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

bool MACAddressState::ShowsFirstRow() const
{
    return m_model && paged(*m_model).showsFirstRow();
}

bool MACAddressState::ShowsLastRow() const
{
    return m_model && paged(*m_model).showsLastRow();
}

bool MACAddressState::ShowFirstPage()
{
    if (m_model && !paged(*m_model).storePending())
        return false;
    return Refresh();
}

QString MACAddressState::RefusedEdit() const
{
    return m_model ? paged(*m_model).refusedEdit() : QString();
}

int MACAddressState::EditedRow() const
{
    if (!m_model || !m_model->isDirty())
        return -1;
    for (int row = 0; row < m_model->rowCount(); ++row)
        for (int c = 0; c < m_model->columnCount(); ++c)
            if (m_model->isDirty(m_model->index(row, c)))
                return row;
    return -1;
}

int MACAddressState::ShowMoreRows()
{
    return m_model ? paged(*m_model).showMoreRows() : 0;
}
