/*
 * Shows a database's tables in a tree and returns the table or field the user picks. Display runs
 * the whole cycle: build the tree, run the dialog modally, then read the selection. Each tree item
 * carries a Picture value that sets its icon and also tells nodeOf what kind of node it is. Fields
 * are read from the connection only when a table is expanded, so m_state has to stay open while
 * the dialog is in use.
 */
#include "dialogs/DbSelect.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Points at the form on Display's stack, from before the tree is built until exec() returns.
QPointer<TfDbSelect> g_form;

// Every item needs this role set: missing data reads as 0, which is picRoot.
constexpr int kPictureRole = Qt::UserRole;

QIcon pictureIcon(QStyle *style, int picture)
{
    switch (picture) {
    case TfDbSelect::picRoot:
        return style->standardIcon(QStyle::SP_DriveHDIcon);
    case TfDbSelect::picTable:
        return style->standardIcon(QStyle::SP_DirIcon);
    case TfDbSelect::picField:
        return style->standardIcon(QStyle::SP_FileIcon);
    default:
        return style->standardIcon(QStyle::SP_FileDialogListView);
    }
}

} // namespace

TfDbSelect *TfDbSelect::instance()
{
    return g_form;
}

TfDbSelect::TfDbSelect(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("fDbSelect"));
    tvAliases = new QTreeWidget(this);
    tvAliases->setHeaderHidden(true);
    tvAliases->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvAliases->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvAliases->setIconSize(QSize(16, 16));
    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnOK->setDefault(true);
    // OK starts disabled and is enabled only through selectionChanged().
    btnOK->setEnabled(false);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(tvAliases);
    layout->addLayout(buttons);
    setMinimumSize(362, 404);
    resize(362, 404);

    connect(tvAliases, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *item) { expandTable(item); });
    connect(tvAliases, &QTreeWidget::itemSelectionChanged, this, [this] { selectionChanged(); });
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfDbSelect::~TfDbSelect() = default;

DbSelectState::Node TfDbSelect::nodeOf(const QTreeWidgetItem *item)
{
    if (!item)
        return DbSelectState::Node::None;
    switch (item->data(0, kPictureRole).toInt()) {
    case picRoot:
        return DbSelectState::Node::Root;
    case picTable:
        return DbSelectState::Node::Table;
    case picField:
        return DbSelectState::Node::Field;
    default:
        return DbSelectState::Node::Placeholder;
    }
}

void TfDbSelect::BuildTableList(const QString &connectionString, bool tablesOnly)
{
    // Clearing first means that a connection that fails to open leaves an empty tree and a
    // disabled OK, not the tables of an earlier call.
    tvAliases->clear();
    btnOK->setEnabled(false);
    const bool opened = m_state.Open(connectionString, tablesOnly);
    auto node = [this](QTreeWidgetItem *parent, int picture, const QString &text) {
        auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tvAliases);
        item->setText(0, text);
        item->setData(0, kPictureRole, picture);
        item->setIcon(0, pictureIcon(style(), picture));
        return item;
    };
    if (!opened)
        return;
    QTreeWidgetItem *root = node(nullptr, picRoot, QStringLiteral("Tables"));
    for (const QString &table : m_state.Tables()) {
        // The "Fields" child gives the table an expand arrow without querying its fields;
        // expandTable() swaps it for the real ones. With tablesOnly there is no child and so
        // nothing to expand.
        QTreeWidgetItem *item = node(root, picTable, table);
        if (!tablesOnly)
            node(item, picPlaceholder, QStringLiteral("Fields"));
    }
    // This also raises itemExpanded for the root, which expandTable() ignores because the root is
    // not a table.
    root->setExpanded(true);
}

void TfDbSelect::expandTable(QTreeWidgetItem *item)
{
    if (nodeOf(item) != DbSelectState::Node::Table || m_state.TablesOnly())
        return;
    // Removes the placeholder, or the fields of an earlier expansion, so reopening a table reads
    // its fields again instead of adding duplicates. takeChildren() only detaches the items, so
    // they are deleted by hand.
    qDeleteAll(item->takeChildren());
    for (const QString &field : m_state.Fields(item->text(0))) {
        auto *child = new QTreeWidgetItem(item);
        child->setText(0, field);
        child->setData(0, kPictureRole, int(picField));
        child->setIcon(0, pictureIcon(style(), picField));
    }
}

void TfDbSelect::selectionChanged()
{
    const QList<QTreeWidgetItem *> selected = tvAliases->selectedItems();
    // The size test comes first because first() needs a non-empty list.
    btnOK->setEnabled(selected.size() == 1 && m_state.OkEnabled(nodeOf(selected.first())));
}

QString TfDbSelect::Selection() const
{
    const QList<QTreeWidgetItem *> selected = tvAliases->selectedItems();
    if (selected.size() != 1 || !m_state.OkEnabled(nodeOf(selected.first())))
        return {};
    const QTreeWidgetItem *item = selected.first();
    // OkEnabled has already matched the node to the mode, so a table gets this far only with
    // tablesOnly.
    if (nodeOf(item) == DbSelectState::Node::Table)
        return DbSelectState::Result(item->text(0), {});
    // Field items are created only under a table item, so the parent exists: "Id" below "Orders"
    // gives "Orders.Id".
    return DbSelectState::Result(item->parent()->text(0), item->text(0));
}

bool TfDbSelect::Display(const QString &connectionString, const QString &caption, QString &result,
                         bool tablesOnly, QWidget *owner)
{
    TfDbSelect form(owner);
    g_form = &form;
    form.setWindowTitle(caption);
    form.BuildTableList(connectionString, tablesOnly);
    const bool ok = form.exec() == QDialog::Accepted;
    g_form = nullptr;
    if (!ok)
        return false;
    // exec() only hides the dialog, so the tree and its selection can still be read. An empty
    // selection counts as a cancel, and result stays untouched.
    const QString selection = form.Selection();
    if (selection.isEmpty())
        return false;
    result = selection;
    return true;
}
