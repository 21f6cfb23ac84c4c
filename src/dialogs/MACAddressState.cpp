#include "dialogs/MACAddressState.h"

#include "platform/KWMessageDlg.h"
#include "platform/OperatorPrompts.h"
#include "records/DModule.h"
#include "records/MacAddressTable.h"
#include "records/RecordStore.h"

#include <QSqlError>
#include <QSqlRecord>
#include <QSqlTableModel>

namespace {

// The grid shows the date columns' values as the station's other record grids do; an edit
// starts from the stored value.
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

    bool select() override
    {
        const ObservedStatement observed(selectStatement(), {});
        return QSqlTableModel::select();
    }

    QVariant data(const QModelIndex &item, int role) const override
    {
        const QVariant value = QSqlTableModel::data(item, role);
        if (role == Qt::DisplayRole && !value.isNull())
            return RecordText::displayText(value, m_dateAt.value(item.column()));
        return value;
    }

private:
    QList<bool> m_dateAt;
};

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
        static_cast<MACAddressModel &>(*m_model).markDates(*table);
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
