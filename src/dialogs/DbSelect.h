#pragma once
// TfDbSelect: the table and field picker. It lists the tables of a database on a
// connection of its own and returns "Table.Field" (or a table alone). Rules in
// DbSelectState.

#include "dialogs/DbSelectState.h"

#include <QDialog>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class TfDbSelect : public QDialog
{
    Q_OBJECT

public:
    // Shows the picker modally. True when the user pressed OK; result then holds the
    // table (tablesOnly) or "Table.Field". False leaves result as it was.
    static bool Display(const QString &connectionString, const QString &caption, QString &result,
                        bool tablesOnly = false, QWidget *owner = nullptr);
    // The window while Display runs, else nullptr.
    static TfDbSelect *instance();

    explicit TfDbSelect(QWidget *owner = nullptr);
    ~TfDbSelect() override;

    DbSelectState &State() { return m_state; }
    // Opens the connection and builds the tree (what could be built).
    void BuildTableList(const QString &connectionString, bool tablesOnly);
    // The selection as Display would return it; empty while OK is disabled.
    QString Selection() const;

    // Pictures of the nodes.
    enum Picture { picRoot = 0, picPlaceholder = 2, picTable = 3, picField = 4 };

    QTreeWidget *tvAliases = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

private:
    void expandTable(QTreeWidgetItem *item);
    void selectionChanged();
    static DbSelectState::Node nodeOf(const QTreeWidgetItem *item);

    DbSelectState m_state;
};
