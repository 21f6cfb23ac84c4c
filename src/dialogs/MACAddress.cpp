#include "dialogs/MACAddress.h"

#include "dialogs/UtilsVCLWidgets.h"
#include "platform/OperatorPrompts.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QSqlTableModel>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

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
    : QDialog(owner), m_state(dm, OperatorPrompts::instance())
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

    DBGrid = new QTableView(this);
    DBGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid->verticalHeader()->setDefaultSectionSize(20);
    DBGrid->horizontalHeader()->setMinimumSectionSize(80);
    DBGrid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                            | QAbstractItemView::AnyKeyPressed);

    // Scrolled to its end, the grid shows the next pages, where it was.
    connect(DBGrid->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        QScrollBar *bar = DBGrid->verticalScrollBar();
        if (value > 0 && value == bar->maximum() && m_state.ShowMoreRows() > 0) {
            DBGrid->doItemsLayout();
            bar->setValue(value);
        }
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

void TfrmMACAddress::navigate(NavButton button)
{
    QSqlTableModel *model = m_state.Model();
    if (!model)
        return;
    const QModelIndex current = DBGrid->currentIndex();
    const int row = current.isValid() ? current.row() : -1;
    const int column = current.isValid() ? current.column() : (m_state.KeyColumn() == 0 ? 1 : 0);
    auto go = [&](int to) {
        if (to >= 0 && to < model->rowCount())
            DBGrid->setCurrentIndex(model->index(to, column));
    };
    switch (button) {
    case nbFirst:
        // Shown from the end: the first page again (a refresh may give the grid a new model).
        if (m_state.ShowsFromEnd()) {
            m_state.Refresh();
            showModel();
            if (QSqlTableModel *first = m_state.Model(); first && first->rowCount() > 0)
                DBGrid->setCurrentIndex(first->index(0, column));
            break;
        }
        go(0);
        break;
    case nbPrior:
        // Before the first row shown from the end: the rows before it.
        if (row == 0 && m_state.ShowsFromEnd())
            go(m_state.ShowRowsBefore() - 1);
        else
            go(row - 1);
        break;
    case nbNext:
        if (row + 1 >= model->rowCount())
            m_state.ShowMoreRows();
        go(row + 1);
        break;
    case nbLast:
        // The last page, not every page before it (a table without a row key: every page).
        if (!m_state.ShowsFromEnd() && !m_state.ShowLastPage())
            while (m_state.ShowMoreRows() > 0) {
            }
        go(model->rowCount() - 1);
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
