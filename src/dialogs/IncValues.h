#pragma once
// TfIncValues ("Incremental Repository"): the supervisor's window on the incremental
// sources of one store. It opens as a viewer; "Can Modify" allows adding, editing,
// importing and (with the supervisor password) removing sources. Its rules live in
// IncValuesState; the source editor is TfIncEdit and the password dialog TfLogin.

#include "dialogs/IncValuesState.h"

#include <QDialog>

class QCheckBox;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class Tdm;

class TfIncValues : public QDialog
{
    Q_OBJECT

public:
    // Shows the dialog modally on the registry store (useRegistry) or the database's
    // Repository table, letting the supervisor switch stores only with canSwitch. True
    // when the registry store was the chosen one at the end.
    static bool Display(bool useRegistry, bool canSwitch, Tdm &dm, QWidget *owner = nullptr);

    TfIncValues(Tdm &dm, QWidget *owner = nullptr);

    IncValuesState &State() { return m_state; }
    // Display's choices, before the dialog is shown.
    void SetStore(bool useRegistry, bool canSwitch);
    // Shows the state again (after a change made through State()).
    void refresh();

    // The list's columns: "No." and the row texts 0 to 7.
    enum Column { colNumber, colDescription, colCurrentValue, colPreview, colIncrement, colMin, colMax, colFormat,
                  colIncrementAtEnd, ColumnCount };

    QRadioButton *rbRegistry = nullptr;
    QRadioButton *rbDatabase = nullptr;
    QTreeWidget *lvRepository = nullptr;
    QCheckBox *cbCanModify = nullptr;
    QPushButton *btnAdd = nullptr;
    QPushButton *btnEdit = nullptr;
    QPushButton *btnRemove = nullptr;
    QPushButton *btnDeleteAll = nullptr;
    QPushButton *btnImport = nullptr;
    QPushButton *btnExport = nullptr;
    QCheckBox *cbViewHex = nullptr;
    QPushButton *btnClose = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fillList();
    void refreshButtons();
    // Runs an action of the state and shows what it changed.
    void act(bool (IncValuesState::*action)());

    IncValuesState m_state;
    bool m_loaded = false;
};
