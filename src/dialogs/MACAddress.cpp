#include "dialogs/MACAddress.h"

#include "dialogs/RefusedChange.h"
#include "dialogs/UtilsVCLWidgets.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QShowEvent>
#include <QSqlTableModel>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace {

// The grid selects whole rows, as the navigator moves over them: Home and End, with Ctrl or
// without, go to the stock's first and last row as First and Last do, not to the ends of the
// rows read so far (nor to the first or last column).
class MACAddressGrid : public QTableView
{
public:
    using QTableView::QTableView;

    std::function<QModelIndex(bool last)> toEnd;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override
    {
        if ((action == MoveHome || action == MoveEnd) && toEnd)
            return toEnd(action == MoveEnd);
        return QTableView::moveCursor(action, modifiers);
    }
};

struct NavRow
{
    QStyle::StandardPixmap icon;
    const char *text;
    const char *hint;
};

const NavRow kNavigator[TfrmMACAddress::NavButtonCount] = {
    {QStyle::SP_MediaSkipBackward, "|<", "First record"},
    {QStyle::SP_MediaSeekBackward, "<", "Prior record"},
    {QStyle::SP_MediaSeekForward, ">", "Next record"},
    {QStyle::SP_MediaSkipForward, ">|", "Last record"},
    {QStyle::SP_FileDialogNewFolder, "+", "Insert record"},
    {QStyle::SP_TrashIcon, "-", "Delete record"},
    {QStyle::SP_FileDialogDetailedView, "^", "Edit record"},
    {QStyle::SP_DialogApplyButton, "v", "Post edit"},
    {QStyle::SP_DialogCancelButton, "x", "Cancel edit"},
    {QStyle::SP_BrowserReload, "R", "Refresh data"},
};

} // namespace

void TfrmMACAddress::Display(Tdm &dm, QWidget *owner)
{
    TfrmMACAddress form(dm, owner);
    form.exec();
}

TfrmMACAddress::TfrmMACAddress(Tdm &dm, QWidget *owner)
    : QDialog(owner), m_state(dm)
{
    setObjectName(QStringLiteral("frmMACAddress"));
    setWindowTitle(QStringLiteral("MAC Address Table"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);

    auto *nav = new QHBoxLayout;
    nav->setSpacing(0);
    for (int i = 0; i < NavButtonCount; ++i) {
        auto *b = new QToolButton(this);
        b->setIcon(style()->standardIcon(kNavigator[i].icon));
        b->setText(QLatin1String(kNavigator[i].text));
        b->setToolTip(QLatin1String(kNavigator[i].hint));
        b->setAutoRaise(false);
        b->setMinimumSize(32, 25);
        connect(b, &QToolButton::clicked, this, [this, i] { navigate(NavButton(i)); });
        Navigator[i] = b;
        nav->addWidget(b);
    }
    nav->addStretch();

    auto *grid = new MACAddressGrid(this);
    grid->toEnd = [this](bool last) { return last ? lastRow(currentColumn()) : firstRow(currentColumn()); };
    DBGrid = grid;
    DBGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid->verticalHeader()->setDefaultSectionSize(20);
    DBGrid->horizontalHeader()->setMinimumSectionSize(80);
    DBGrid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                            | QAbstractItemView::AnyKeyPressed);

    // The scroll bar stands for the whole stock: moved to an end by its thumb or its menu, it
    // shows that end; scrolled to the end of the rows read so far by a step, the grid reads
    // on there and stays where it was. Whatever scrolls the grid, its current row stays in view.
    QScrollBar *bar = DBGrid->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &TfrmMACAddress::scrolledTo);
    connect(bar, &QScrollBar::sliderReleased, this, &TfrmMACAddress::thumbReleased);
    connect(bar, &QScrollBar::actionTriggered, this, [this](int action) {
        if (action == QAbstractSlider::SliderToMaximum || action == QAbstractSlider::SliderToMinimum)
            barAtEnd(action == QAbstractSlider::SliderToMaximum);
    });

    btnRefresh = new QPushButton(QStringLiteral("&Refresh"), this);
    btnDeleteAll = new QPushButton(QStringLiteral("&Delete All"), this);
    btnImport = new QPushButton(QStringLiteral("&Import.."), this);
    auto *panel = new QVBoxLayout;
    panel->addWidget(btnRefresh);
    panel->addWidget(btnDeleteAll);
    panel->addWidget(btnImport);
    panel->addStretch();

    auto *left = new QVBoxLayout;
    left->addLayout(nav);
    left->addWidget(DBGrid, 1);
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(panel);
    setFixedSize(1067, 610);

    connect(btnRefresh, &QPushButton::clicked, this, [this] {
        m_state.Refresh();
        showModel();
    });
    connect(btnDeleteAll, &QPushButton::clicked, this, [this] {
        m_state.DeleteAll();
        showModel();
    });
    connect(btnImport, &QPushButton::clicked, this, [this] {
        m_state.Import();
        showModel();
    });
}

TfrmMACAddress::~TfrmMACAddress()
{
    DBGrid->setModel(nullptr);
}

void TfrmMACAddress::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous()) {
        m_state.Refresh(true);
        showModel();
        centreOnScreen(this);
    }
}

void TfrmMACAddress::done(int result)
{
    // An edit left in the grid is stored, as leaving its row would; one the database
    // refuses keeps the window open so that it can be mended or cancelled.
    if (!m_state.Post())
        return;
    QDialog::done(result);
}

void TfrmMACAddress::closeWithoutQuestion()
{
    m_state.PostOrDrop();
    QDialog::done(QDialog::Rejected);
}

void TfrmMACAddress::showModel()
{
    QSqlTableModel *model = m_state.Model();
    if (DBGrid->model() != model) {
        DBGrid->setModel(model);
        // The next pages are read with the rows before them: the current row stays.
        if (model) {
            connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
                m_rowBeforeReset = DBGrid->currentIndex().row();
                m_columnBeforeReset = DBGrid->currentIndex().column();
            });
            connect(model, &QAbstractItemModel::modelReset, this, [this, model] {
                if (m_rowBeforeReset >= 0 && m_rowBeforeReset < model->rowCount())
                    DBGrid->setCurrentIndex(model->index(m_rowBeforeReset, m_columnBeforeReset));
            });
        }
    }
    if (!model)
        return;
    const int key = m_state.KeyColumn();
    for (int c = 0; c < model->columnCount(); ++c)
        DBGrid->setColumnHidden(c, c == key);
    DBGrid->resizeColumnsToContents();
}

int TfrmMACAddress::currentColumn() const
{
    const QModelIndex current = DBGrid->currentIndex();
    if (current.isValid())
        return current.column();
    const QAbstractItemModel *model = DBGrid->model();
    for (int c = 0; model && c < model->columnCount(); ++c)
        if (!DBGrid->isColumnHidden(c))
            return c;
    return 0;
}

QModelIndex TfrmMACAddress::firstRow(int column)
{
    const QScopedValueRollback reading(m_reading, true);
    // Rows read from the end: the first page again (a refresh may give the grid a new model).
    if (!m_state.ShowsFirstRow()) {
        if (m_state.ShowFirstPage())
            showModel();
        else if (toldWhyStopped())
            return DBGrid->currentIndex();
    }
    DBGrid->doItemsLayout();
    QSqlTableModel *model = m_state.Model();
    return model && model->rowCount() > 0 ? model->index(0, column) : QModelIndex();
}

QModelIndex TfrmMACAddress::lastRow(int column)
{
    QSqlTableModel *model = m_state.Model();
    if (!model)
        return {};
    const QScopedValueRollback reading(m_reading, true);
    // The last page, not every page before it (a table without a row key: every page).
    if (!m_state.ShowsFromEnd() && !m_state.ShowLastPage()) {
        while (m_state.ShowMoreRows() > 0) {
        }
        if (toldWhyStopped())
            return DBGrid->currentIndex();
    }
    DBGrid->doItemsLayout();
    return model->rowCount() > 0 ? model->index(model->rowCount() - 1, column) : QModelIndex();
}

void TfrmMACAddress::scrolledTo(int value)
{
    QScrollBar *bar = DBGrid->verticalScrollBar();
    // A drag of the thumb counts once it is let go.
    if (m_reading || bar->isSliderDown() || !m_state.Model())
        return;
    {
        const QScopedValueRollback reading(m_reading, true);
        const QModelIndex current = DBGrid->currentIndex();
        if (value > 0 && value == bar->maximum()) {
            // A page more after the rows shown: the current row and the rows in view keep
            // their places.
            if (m_state.ShowMoreRows() > 0) {
                DBGrid->doItemsLayout();
                if (current.isValid())
                    DBGrid->setCurrentIndex(m_state.Model()->index(current.row(), current.column()));
                bar->setValue(value);
            } else {
                toldWhyStopped();
            }
        } else if (value == 0 && bar->maximum() > 0 && !m_state.ShowsFirstRow()) {
            // Read from the end and scrolled to the top: the rows before come in front.
            if (const int added = m_state.ShowRowsBefore(); added > 0) {
                DBGrid->doItemsLayout();
                if (current.isValid())
                    DBGrid->setCurrentIndex(m_state.Model()->index(current.row() + added, current.column()));
                bar->setValue(added);
            } else {
                toldWhyStopped();
            }
        }
    }
    keepCurrentInView();
}

void TfrmMACAddress::thumbReleased()
{
    QScrollBar *bar = DBGrid->verticalScrollBar();
    if (bar->maximum() > 0 && (bar->value() == bar->maximum() || bar->value() == 0))
        barAtEnd(bar->value() > 0);
    else
        keepCurrentInView();
}

void TfrmMACAddress::barAtEnd(bool last)
{
    QSqlTableModel *model = m_state.Model();
    if (m_reading || !model)
        return;
    // The end's row becomes the current one (the rows read anew hold the current row no
    // longer), so that what the grid shows selected is what an edit goes into.
    QModelIndex to;
    if (last ? m_state.ShowsLastRow() : m_state.ShowsFirstRow())
        to = model->rowCount() > 0 ? model->index(last ? model->rowCount() - 1 : 0, currentColumn()) : QModelIndex();
    else
        to = last ? lastRow(currentColumn()) : firstRow(currentColumn());
    if (to.isValid())
        DBGrid->setCurrentIndex(to);
    keepCurrentInView();
}

void TfrmMACAddress::keepCurrentInView()
{
    const QAbstractItemModel *model = DBGrid->model();
    const QModelIndex current = DBGrid->currentIndex();
    if (m_reading || !model || !current.isValid())
        return;
    const int height = DBGrid->viewport()->height();
    const auto inView = [this, height](int row) {
        const int top = DBGrid->rowViewportPosition(row);
        return top >= 0 && top + DBGrid->rowHeight(row) <= height;
    };
    if (inView(current.row()))
        return;
    int first = DBGrid->rowAt(0);
    if (first < 0)
        return;
    if (!inView(first) && first + 1 < model->rowCount())
        ++first;
    int last = DBGrid->rowAt(height - 1);
    if (last < 0)
        last = model->rowCount() - 1;
    if (!inView(last) && last > first)
        --last;
    const QScopedValueRollback reading(m_reading, true);
    DBGrid->setCurrentIndex(model->index(current.row() < first ? first : last, current.column()));
}

bool TfrmMACAddress::toldWhyStopped()
{
    const QString reason = m_state.RefusedEdit();
    if (reason.isEmpty())
        return false;
    // The grid shows the edit to mend or cancel, its row the current one.
    if (const int row = m_state.EditedRow(); row >= 0) {
        const QScopedValueRollback reading(m_reading, true);
        const QModelIndex edited = m_state.Model()->index(row, currentColumn());
        DBGrid->setCurrentIndex(edited);
        DBGrid->scrollTo(edited);
    }
    // The key or click that asked for the step is still being delivered to the grid.
    RefusedChange::report(this, reason);
    return true;
}

void TfrmMACAddress::navigate(NavButton button)
{
    QSqlTableModel *model = m_state.Model();
    if (!model)
        return;
    const QModelIndex current = DBGrid->currentIndex();
    const int row = current.isValid() ? current.row() : -1;
    const int column = currentColumn();
    auto go = [&](int to) {
        if (to >= 0 && to < model->rowCount())
            DBGrid->setCurrentIndex(model->index(to, column));
    };
    switch (button) {
    case nbFirst:
        if (const QModelIndex first = firstRow(column); first.isValid())
            DBGrid->setCurrentIndex(first);
        break;
    case nbPrior:
        // Before the first row read from the end: the rows before it.
        if (row == 0 && !m_state.ShowsFirstRow()) {
            const QScopedValueRollback reading(m_reading, true);
            const int added = m_state.ShowRowsBefore();
            if (toldWhyStopped())
                break;
            DBGrid->doItemsLayout();
            go(added - 1);
        } else {
            go(row - 1);
        }
        break;
    case nbNext:
        if (row + 1 >= model->rowCount()) {
            const QScopedValueRollback reading(m_reading, true);
            m_state.ShowMoreRows();
            if (toldWhyStopped())
                break;
            DBGrid->doItemsLayout();
        }
        go(row + 1);
        break;
    case nbLast:
        if (const QModelIndex last = lastRow(column); last.isValid())
            DBGrid->setCurrentIndex(last);
        break;
    case nbInsert: {
        const int at = row < 0 ? 0 : row;
        if (model->insertRow(at))
            go(at);
        break;
    }
    case nbDelete:
        if (row >= 0 && model->removeRow(row))
            model->select();
        break;
    case nbEdit:
        if (current.isValid())
            DBGrid->edit(current);
        break;
    case nbPost:
        m_state.Post();
        break;
    case nbCancel:
        model->revertAll();
        break;
    case nbRefresh:
        m_state.Refresh();
        showModel();
        break;
    case NavButtonCount:
        break;
    }
}
