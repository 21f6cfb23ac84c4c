/*
 * Builds the repository window in code and keeps its widgets in step with an IncValuesState, which
 * holds the rows and decides what is allowed. User input goes one way, from a widget's signal into
 * the state, and refresh then copies the state back into the widgets. The state calls back into
 * the window for the source editor and the password dialog. SetStore has to come before the first
 * show, because showEvent reads the chosen store once and the list stays empty until then.
 */
#include "dialogs/IncValues.h"

#include "dialogs/IncEdit.h"
#include "dialogs/Login.h"
#include "dialogs/UtilsVCLWidgets.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Returns the widget it was given, so that creating, naming and assigning fit in one expression
// and the member keeps its concrete type.
template <typename T>
T *named(T *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

} // namespace

bool TfIncValues::Display(bool useRegistry, bool canSwitch, Tdm &dm, QWidget *owner)
{
    TfIncValues dialog(dm, owner);
    dialog.SetStore(useRegistry, canSwitch);
    dialog.exec();
    // Read from the state after the dialog has closed, not from the argument: the supervisor may
    // have switched stores, and Load falls back to the registry when the database cannot be read.
    return dialog.State().UseRegistry();
}

TfIncValues::TfIncValues(Tdm &dm, QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_state(dm)
{
    setObjectName(QStringLiteral("TfIncValues"));
    setWindowTitle(QStringLiteral("Incremental Repository"));
    setMinimumSize(600, 350);
    resize(760, 400);

    rbRegistry = named(new QRadioButton(QStringLiteral("Get Data from Registry"), this), "rbRegistry");
    rbDatabase = named(new QRadioButton(QStringLiteral("Get Data from Database"), this), "rbDatabase");
    rbRegistry->setChecked(true);

    lvRepository = named(new QTreeWidget(this), "lvRepository");
    lvRepository->setColumnCount(ColumnCount);
    // The labels stand in the order of the Column enum, nine for columns 0 to 8; a column added to
    // one must be added to the other at the same place.
    lvRepository->setHeaderLabels({QStringLiteral("No."), QStringLiteral("Description"),
                                   QStringLiteral("Current Value"), QStringLiteral("Preview"),
                                   QStringLiteral("Increment"), QStringLiteral("Min"), QStringLiteral("Max"),
                                   QStringLiteral("Format"), QStringLiteral("Increment at End")});
    lvRepository->setRootIsDecorated(false);
    lvRepository->setItemsExpandable(false);
    lvRepository->setUniformRowHeights(true);
    lvRepository->setSelectionMode(QAbstractItemView::SingleSelection);
    lvRepository->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvRepository->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvRepository->header()->setStretchLastSection(false);

    cbCanModify = named(new QCheckBox(QStringLiteral("Can Modify"), this), "cbCanModify");
    btnAdd = named(new QPushButton(QStringLiteral("&Add"), this), "btnAdd");
    btnEdit = named(new QPushButton(QStringLiteral("&Edit"), this), "btnEdit");
    btnRemove = named(new QPushButton(QStringLiteral("&Remove"), this), "btnRemove");
    btnDeleteAll = named(new QPushButton(QStringLiteral("&Delete All"), this), "btnDeleteAll");
    btnImport = named(new QPushButton(QStringLiteral("&Import..."), this), "btnImport");
    btnExport = named(new QPushButton(QStringLiteral("&Export..."), this), "btnExport");
    cbViewHex = named(new QCheckBox(QStringLiteral("View Values in Hexadecimal"), this), "cbViewHex");
    btnClose = named(new QPushButton(QStringLiteral("&Close"), this), "btnClose");
    for (QPushButton *b : {btnAdd, btnEdit, btnRemove, btnDeleteAll, btnImport, btnExport, btnClose}) {
        b->setMinimumSize(90, 25);
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then
        // press one of them, for instance Add.
        b->setAutoDefault(false);
    }

    auto *stores = new QHBoxLayout;
    stores->addWidget(rbRegistry);
    stores->addWidget(rbDatabase);
    stores->addStretch();

    auto *side = new QVBoxLayout;
    side->addWidget(cbCanModify);
    for (QPushButton *b : {btnAdd, btnEdit, btnRemove, btnDeleteAll, btnImport, btnExport})
        side->addWidget(b);
    side->addStretch();

    auto *middle = new QHBoxLayout;
    middle->addWidget(lvRepository, 1);
    middle->addLayout(side);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(cbViewHex);
    bottom->addStretch();
    bottom->addWidget(btnClose);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(10, 10, 10, 10);
    page->addLayout(stores);
    page->addLayout(middle, 1);
    page->addLayout(bottom);

    // The state changes its source only when the editor ends with OK; after a cancel the caller's
    // copy is untouched. Capturing this is sound because the state is a member and goes with the
    // dialog.
    m_state.runEditor = [this](IncEditState &source) {
        TfIncEdit editor(this);
        editor.SetState(source);
        if (editor.exec() != QDialog::Accepted)
            return false;
        source = editor.State();
        return true;
    };
    m_state.askPassword = [this] { return TfLogin::ask(this); };

    for (QRadioButton *store : {rbRegistry, rbDatabase}) {
        // Uses clicked, not toggled: a switch toggles both buttons and would load the store twice.
        // Since setChecked does not emit clicked, refresh cannot start a load here either. Both
        // buttons share the handler, so it asks rbRegistry which store is meant.
        connect(store, &QRadioButton::clicked, this, [this] {
            m_state.ChooseStore(rbRegistry->isChecked());
            refresh();
        });
    }
    connect(lvRepository, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem *> selected = lvRepository->selectedItems();
        // An empty selection is passed on as -1, the state's value for no row.
        m_state.Select(selected.isEmpty() ? -1 : lvRepository->indexOfTopLevelItem(selected.first()));
        refreshButtons();
    });
    // The editor opens, and the list is built again, once the double click has returned.
    connect(
        lvRepository, &QTreeWidget::itemDoubleClicked, this,
        [this] {
            if (m_state.buttons().edit)
                act(&IncValuesState::EditOrView);
        },
        Qt::QueuedConnection);
    connect(cbCanModify, &QCheckBox::toggled, this, [this](bool on) {
        m_state.SetCanModify(on);
        refreshButtons();
    });
    connect(cbViewHex, &QCheckBox::toggled, this, [this](bool on) {
        m_state.SetHexView(on);
        // The row texts are already formatted strings, so a change of notation needs the whole
        // list again, whereas Can Modify affects just the buttons.
        refresh();
    });
    connect(btnAdd, &QPushButton::clicked, this, [this] { act(&IncValuesState::Add); });
    connect(btnEdit, &QPushButton::clicked, this, [this] { act(&IncValuesState::EditOrView); });
    connect(btnRemove, &QPushButton::clicked, this, [this] { act(&IncValuesState::Remove); });
    connect(btnDeleteAll, &QPushButton::clicked, this, [this] { act(&IncValuesState::DeleteAll); });
    connect(btnImport, &QPushButton::clicked, this, [this] { act(&IncValuesState::Import); });
    connect(btnExport, &QPushButton::clicked, this, [this] { act(&IncValuesState::Export); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);

    refresh();
}

void TfIncValues::SetStore(bool useRegistry, bool canSwitch)
{
    m_state.SetUseRegistry(useRegistry);
    m_state.SetCanSwitch(canSwitch);
    refresh();
}

void TfIncValues::act(bool (IncValuesState::*action)())
{
    // Fills the list here as well because refresh does so only after the first show. The refresh
    // runs even when the action reports false.
    if ((m_state.*action)())
        fillList();
    refresh();
}

void TfIncValues::refresh()
{
    {
        // Without the blockers, setChecked on the two check boxes would emit toggled and call back
        // into the state, and for the hexadecimal view into refresh itself.
        const QSignalBlocker a(rbRegistry), b(rbDatabase), c(cbCanModify), d(cbViewHex);
        rbRegistry->setChecked(m_state.UseRegistry());
        rbDatabase->setChecked(!m_state.UseRegistry());
        cbCanModify->setChecked(m_state.CanModify());
        cbViewHex->setChecked(m_state.HexView());
    }
    rbRegistry->setEnabled(m_state.CanSwitch());
    rbDatabase->setEnabled(m_state.CanSwitch());
    if (m_loaded)
        fillList();
    refreshButtons();
}

void TfIncValues::fillList()
{
    // Clearing a tree with a selected row emits itemSelectionChanged, which would set the state's
    // selection to -1 before it is restored below.
    const QSignalBlocker blocker(lvRepository);
    lvRepository->clear();
    const RepositoryList &list = m_state.List();
    for (const RepositoryRow &row : list) {
        auto *item = new QTreeWidgetItem(lvRepository);
        item->setText(colNumber, row.Caption);
        // Column 0 is the caption, so the texts are shifted by one: column 1 shows text 0 and
        // column 8 shows text 7.
        for (int column = colDescription; column < ColumnCount; ++column)
            item->setText(column, row.Texts.value(column - 1));
        // The current value and the maximum stand out, in red once a limit has stopped the
        // source.
        for (int column : {int(colCurrentValue), int(colMax)}) {
            QFont font = item->font(column);
            font.setBold(true);
            item->setFont(column, font);
            item->setForeground(column, IncValuesState::LimitReached(row) ? QColor(Qt::red) : QColor(Qt::black));
        }
    }
    // With no selection the index is -1, for which topLevelItem returns null, and no row is
    // marked.
    if (QTreeWidgetItem *selected = lvRepository->topLevelItem(m_state.Selected())) {
        selected->setSelected(true);
        lvRepository->setCurrentItem(selected);
        lvRepository->scrollToItem(selected);
    }
    for (int column = 0; column < ColumnCount; ++column)
        lvRepository->resizeColumnToContents(column);
}

void TfIncValues::refreshButtons()
{
    const IncValuesState::Buttons b = m_state.buttons();
    btnAdd->setEnabled(b.add);
    btnImport->setEnabled(b.import);
    btnRemove->setEnabled(b.remove);
    btnDeleteAll->setEnabled(b.deleteAll);
    btnEdit->setEnabled(b.edit);
    btnEdit->setText(b.editCaption);
    btnExport->setEnabled(b.exportFile);
}

void TfIncValues::showEvent(QShowEvent *event)
{
    if (!m_loaded) {
        // Set before refresh, which fills the list only when the flag is on. Showing the dialog
        // again later does not read the store again.
        m_loaded = true;
        m_state.Load();
        refresh();
    }
    QDialog::showEvent(event);
    centreOnScreen(this);
}
