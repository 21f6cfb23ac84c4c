/*
 * Builds and runs the modal window in which the operator picks one row of a repository list.
 * Display reads the sources first, hands the rows to the window's state and turns the modal result
 * into the answer. The tree holds only cell texts; colours and bold come from the state at each
 * painting, through the delegate. A selection change goes from the tree to the state, and
 * showState then brings the notice, the OK button and the painting into line with it.
 */
#include "dialogs/PromptRepository.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

TfPromptRepository *fPromptRepository = nullptr;

namespace {

// Draws each cell in the look the state gives it.
class SourceDelegate : public QStyledItemDelegate
{
public:
    SourceDelegate(const PromptRepositoryState &state, QObject *parent) : QStyledItemDelegate(parent), m_state(state) {}

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        // The base class goes first: it fills in the font and palette that the lines below then
        // override.
        QStyledItemDelegate::initStyleOption(option, index);
        const PromptRepositoryState::CellLook look = m_state.look(index.row(), index.column());
        option->font.setBold(look.bold);
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            option->palette.setColor(group, QPalette::Text, look.colour);
            // A selected cell is drawn with HighlightedText instead of Text, so both get the
            // colour and a row keeps its look when selected. The two groups cover a window with
            // and without the focus.
            option->palette.setColor(group, QPalette::HighlightedText, look.colour);
        }
    }

private:
    // A reference rather than a copy, so each painting asks the window's current state.
    const PromptRepositoryState &m_state;
};

} // namespace

TfPromptRepository::TfPromptRepository(const QString &parameterName, RepositoryList rows, const QString &preselect)
    : PromptWindow(QStringLiteral("fPromptRepository")), m_state(std::move(rows), preselect)
{
    setCentredOnOwner(true);

    labDesc = createDescription();

    lvIncValues = new QTreeWidget(this);
    lvIncValues->setObjectName(QStringLiteral("lvIncValues"));
    lvIncValues->setFont(promptFont(16));
    lvIncValues->setRootIsDecorated(false);
    lvIncValues->setUniformRowHeights(true);
    lvIncValues->setSelectionMode(QAbstractItemView::SingleSelection);
    lvIncValues->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvIncValues->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Labels go by position, while widths and cell texts go by the state's column numbers, so the
    // two orders have to agree.
    lvIncValues->setHeaderLabels(
        {QStringLiteral("No."), QStringLiteral("Description"), QStringLiteral("Current Value"), QStringLiteral("Preview")});
    lvIncValues->setColumnWidth(PromptRepositoryState::No, 90);
    lvIncValues->setColumnWidth(PromptRepositoryState::Description, 200);
    lvIncValues->setColumnWidth(PromptRepositoryState::CurrentValue, 200);
    lvIncValues->setColumnWidth(PromptRepositoryState::Preview, 300);
    // The selection stays as visible when the list loses the focus; its text is the
    // state's blue on a light ground.
    QPalette colours = lvIncValues->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        colours.setColor(group, QPalette::Highlight, QColor(0xCC, 0xE4, 0xF7));
    lvIncValues->setPalette(colours);
    lvIncValues->setItemDelegate(new SourceDelegate(m_state, lvIncValues));
    // Items are added in the order of the state's rows and the list is flat, so an item's index is
    // its row number. The delegate and lvIncValuesSelectItem both rely on this; sorting the tree
    // on its own would break it.
    for (int row = 0; row < m_state.rows().size(); ++row) {
        auto *item = new QTreeWidgetItem(lvIncValues);
        for (int column = 0; column < PromptRepositoryState::ColumnCount; ++column)
            item->setText(column, m_state.text(row, column));
    }
    auto *panMain = new QVBoxLayout;
    panMain->setContentsMargins(8, 8, 8, 8);
    panMain->addWidget(lvIncValues);

    labMax = new QLabel(PromptRepositoryState::MaximumNotice, this);
    labMax->setObjectName(QStringLiteral("labMax"));
    labMax->setFont(promptFont(19, true));
    labMax->setWordWrap(true);
    labMax->setContentsMargins(0, 4, 0, 8);
    QPalette red = labMax->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    labMax->setPalette(red);
    btnOK = createButton(QStringLiteral("&OK"), "btnOK");
    btnOK->setDefault(true);
    btnCancel = createButton(QStringLiteral("&Cancel"), "btnCancel");
    connect(btnOK, &QPushButton::clicked, this, [this] { done(OperatorPrompts::ResultOk); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(OperatorPrompts::ResultCancel); });
    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(12, 0, 0, 0);
    bottom->addWidget(labMax, 1);
    bottom->addWidget(createButtonPanel({btnOK, btnCancel}));

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(labDesc);
    page->addLayout(panMain, 1);
    page->addLayout(bottom);

    setMinimumSize(676, 400);
    resize(966, 562);

    setWindowTitle(PromptRepositoryState::caption(parameterName));
    labDesc->setText(PromptRepositoryState::description(parameterName));
    // topLevelItem gives null for an index outside the list, such as -1 or any index in an empty
    // list; then no row is preselected.
    if (QTreeWidgetItem *item = lvIncValues->topLevelItem(m_state.selected())) {
        lvIncValues->setCurrentItem(item);
        lvIncValues->scrollToItem(item);
    }
    // Connected after the preselection, which came from the state and need not be reported back to
    // it. That is why showState is called by hand below.
    connect(lvIncValues, &QTreeWidget::itemSelectionChanged, this, &TfPromptRepository::lvIncValuesSelectItem);
    connect(lvIncValues, &QTreeWidget::itemDoubleClicked, this, &TfPromptRepository::lvIncValuesDblClick);
    showState();
    lvIncValues->setFocus();
}

void TfPromptRepository::showState()
{
    labMax->setVisible(m_state.maximumNoticeVisible());
    btnOK->setEnabled(m_state.okEnabled());
    // The look can change without any change to the tree's items, so the tree would not know to
    // repaint; the whole viewport is redrawn.
    lvIncValues->viewport()->update();
}

void TfPromptRepository::lvIncValuesSelectItem()
{
    const QList<QTreeWidgetItem *> selected = lvIncValues->selectedItems();
    // -1 tells the state that nothing is selected. Single selection mode means that the first item
    // is the only one.
    m_state.select(selected.isEmpty() ? -1 : lvIncValues->indexOfTopLevelItem(selected.first()));
    showState();
}

void TfPromptRepository::lvIncValuesDblClick()
{
    // Goes through the button, so a double click ends the window in the same way as OK, and does
    // nothing while the state does not allow OK.
    if (m_state.okEnabled())
        btnOK->click();
}

OperatorPrompts::RepositoryAnswer TfPromptRepository::Display(const OperatorPrompts::RepositoryRequest &request,
                                                              OperatorPrompts &boxes)
{
    // Reading comes before the window is built, so anything it reports through boxes appears
    // without this window on the screen.
    RepositoryList rows = readRepositorySources(request, boxes);
    const auto form = std::make_unique<TfPromptRepository>(request.parameterName, std::move(rows), request.preselect);
    // Declared after form, so it is destroyed first and the global pointer is released while the
    // window still exists.
    const PromptInstance<TfPromptRepository> instance(fPromptRepository, *form);
    // The state gets every modal result, including Cancel, and forms the answer from it; form
    // lives until the answer has been made.
    return form->m_state.answer(form->showModal());
}
