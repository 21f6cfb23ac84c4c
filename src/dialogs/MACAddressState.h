#pragma once
// The rules of the MAC address window TfrmMACAddress, without widgets: the table model
// the grid edits, and Refresh, Delete All and Import with their error texts. The stock
// itself (import, delete) is records/MacAddressTable.

#include <QString>

#include <memory>

class OperatorPrompts;
class QSqlTableModel;
class Tdm;

class MACAddressState
{
public:
    MACAddressState(Tdm &dm, OperatorPrompts &prompts);
    ~MACAddressState();

    // Rows read at a time.
    static constexpr int PageRows = 256;

    // The rows of MACAddress in the order of its row key: a refresh reads the first page,
    // ShowMoreRows the next ones.
    // The row key (when the table has one) is the model's column KeyColumn(), which the grid
    // hides. Edits are stored when the row is left.
    QSqlTableModel *Model() const { return m_model.get(); }
    int KeyColumn() const;

    // Reads the table again: its first page. An error is shown, unless the refresh comes
    // from showing the window.
    bool Refresh(bool fromShow = false);
    // After a refresh: the next pages, read with those before them (twice the rows shown),
    // an edit left in the grid stored first; the number of rows added (0 when none are left).
    int ShowMoreRows();
    // The last page instead (a table with a row key), an edit left in the grid stored first;
    // false when it cannot be read.
    bool ShowLastPage();
    // After ShowLastPage: as many rows again before those shown; the number of rows added in
    // front (0 when none are left).
    int ShowRowsBefore();
    bool ShowsFromEnd() const;
    // Deletes every row at once, without asking, then refreshes.
    bool DeleteAll();
    // Asks for a CSV file and imports it (nothing when cancelled); refreshes in every case.
    bool Import();
    bool ImportFile(const QString &fileName);
    // Stores the grid's pending edits; a refused edit is shown with the database's reason
    // and left in the grid.
    bool Post();

private:
    void showError(const QString &prefix, const QString &error);

    Tdm &m_dm;
    OperatorPrompts &m_prompts;
    std::unique_ptr<QSqlTableModel> m_model;
};
