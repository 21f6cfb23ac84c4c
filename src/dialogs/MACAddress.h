#pragma once
// TfrmMACAddress ("MAC Address Table"): the supervisor's window on the MAC address stock,
// a navigator and an editable grid over the table, and Refresh, Delete All and Import.
// Rules in MACAddressState.

#include "dialogs/MACAddressState.h"

#include <QDialog>

class QPushButton;
class QTableView;
class QToolButton;

class TfrmMACAddress : public QDialog
{
    Q_OBJECT

public:
    // Shows the window modally on the data module's connection.
    static void Display(Tdm &dm, QWidget *owner = nullptr);

    explicit TfrmMACAddress(Tdm &dm, QWidget *owner = nullptr);
    ~TfrmMACAddress() override;

    MACAddressState &State() { return m_state; }

    // Closes without a box, for the station's close with nobody there to answer: an edit the
    // database takes is stored as the window's close stores it, one it refuses is dropped and
    // logged (MACAddressState::PostOrDrop).
    void closeWithoutQuestion();

    // The navigator's buttons.
    enum NavButton { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh,
                     NavButtonCount };
    QToolButton *Navigator[NavButtonCount] = {};
    QTableView *DBGrid = nullptr;
    QPushButton *btnRefresh = nullptr;
    QPushButton *btnDeleteAll = nullptr;
    QPushButton *btnImport = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    // Puts the state's model under the grid after a refresh.
    void showModel();
    void navigate(NavButton button);
    // The stock's first or last row in the column, read as needed (a page from that end);
    // invalid when there is none.
    QModelIndex firstRow(int column);
    QModelIndex lastRow(int column);
    // The column the grid's current cell is in, else the first one shown.
    int currentColumn() const;
    // The scroll bar moved by a step or a drag, and its thumb let go.
    void scrolledTo(int value);
    void thumbReleased();
    // The scroll bar at an end by its thumb or its menu: that end of the stock, its row the
    // current one.
    void barAtEnd(bool last);
    // A current row that a scroll took out of view gives way to the row in view nearest to it,
    // so that what the grid shows selected is what an edit goes into.
    void keepCurrentInView();
    // After a step of the state: when the edit left in the grid stopped it, the grid shows that
    // edit's row as the current one and the operator is told why once the event that asked for
    // the step has returned; true then.
    bool toldWhyStopped();

    MACAddressState m_state;
    // Set while the window reads rows and moves the grid: the scroll bar's moves meanwhile
    // are the window's own.
    bool m_reading = false;
    // The grid's current cell while its model reads its rows again.
    int m_rowBeforeReset = -1;
    int m_columnBeforeReset = 0;
};
