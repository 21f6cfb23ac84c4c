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

    MACAddressState m_state;
    // The grid's current cell while its model reads its rows again.
    int m_rowBeforeReset = -1;
    int m_columnBeforeReset = 0;
};
