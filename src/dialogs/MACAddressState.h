#pragma once
// The rules of the MAC address window TfrmMACAddress, without widgets: the table model
// the grid edits, and Refresh, Delete All and Import with their error texts. The stock
// itself (import, delete) is records/MacAddressTable.

#include <QString>

#include <memory>

class QSqlTableModel;
class Tdm;

class MACAddressState
{
public:
    // Its boxes go through the prompts in use when it asks (OperatorPrompts::instance()), so
    // that the station's close reaches them.
    explicit MACAddressState(Tdm &dm);
    ~MACAddressState();

    // Rows read at a time.
    static constexpr int PageRows = 256;

    // The rows of MACAddress in the order of its row key: a refresh reads the first page,
    // ShowMoreRows the next ones; or ShowLastPage the last page, ShowRowsBefore those before.
    // Each finds its page by walking the key's index for that page alone, then reads the rows
    // shown again as the range of keys they span. The row key (when the table has one) is the
    // model's column KeyColumn(), which the grid hides; the rows' header data is their place
    // in the stock, counted from 1. Edits are stored when the row is left.
    QSqlTableModel *Model() const { return m_model.get(); }
    int KeyColumn() const;

    // Reads the table again: its first page. An error is shown, unless the refresh comes
    // from showing the window.
    bool Refresh(bool fromShow = false);
    // The first page again, an edit left in the grid stored first (a refresh drops it); false
    // when it cannot be read or the edit is refused (it stays).
    bool ShowFirstPage();
    // After a refresh: a page more after the rows shown, an edit left in the grid stored
    // first; the number of rows added (0 when none are left).
    int ShowMoreRows();
    // The last page instead (a table with a row key), an edit left in the grid stored first;
    // false when it cannot be read.
    bool ShowLastPage();
    // After ShowLastPage: a page more before the rows shown; the number of rows added in
    // front (0 when none are left).
    int ShowRowsBefore();
    // The reason the database gave for refusing the edit left in the grid, when the last step
    // (a page, the first or the last page) read nothing for it; the edit stays in the grid.
    // Empty when the last step was not stopped so.
    QString RefusedEdit() const;
    // The first row of the grid that holds an edit not stored yet; -1 when none does.
    int EditedRow() const;
    // Whether the rows shown were read from the end (ShowLastPage), whether they begin at the
    // stock's first row, and whether they reach its last.
    bool ShowsFromEnd() const;
    bool ShowsFirstRow() const;
    bool ShowsLastRow() const;
    // Deletes every row at once, without asking, then refreshes.
    bool DeleteAll();
    // Asks for a CSV file and imports it (nothing when cancelled); refreshes in every case.
    bool Import();
    bool ImportFile(const QString &fileName);
    // Stores the grid's pending edits; a refused edit is shown with the database's reason
    // and left in the grid.
    bool Post();
    // Stores the grid's pending edits without a box, for a close with nobody there to answer:
    // an edit the database refuses is dropped, its row and the reason logged. False when an
    // edit was dropped.
    bool PostOrDrop();

private:
    void showError(const QString &prefix, const QString &error);

    Tdm &m_dm;
    std::unique_ptr<QSqlTableModel> m_model;
};
