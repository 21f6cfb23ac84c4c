/*
 * Runs the project picker as a modal window over one SelectProjectState, which holds the rows and
 * makes the decisions. Display builds the window, loads the collection, preselects a project, runs
 * the event loop and copies the choice out before the window is freed. GetProjects must come
 * before SelectProject, which can only select items already in the list. List items and state rows
 * share their index, and that index is what the selection, the row colours and the OK check pass
 * between view and state.
 */
#include "dialogs/SelectProject.h"

#include "platform/KWMessageDlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

TfSelectProject *fSelectProject = nullptr;

namespace {

// Keeps the picture number on the item next to its icon, because a QIcon cannot give that number
// back.
constexpr int PictureRole = Qt::UserRole;

// The row pictures: a sheet with a green tick (companion file present), a sheet with a
// grey question mark (missing), two chain links (chained to the next project).
QIcon rowPicture(int picture)
{
    QPixmap pixmap(16, 16);
    // A new QPixmap has undefined pixels, so it is cleared before anything is drawn on it.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    if (picture == SelectProjectState::picChained) {
        p.setPen(QPen(QColor(192, 32, 32), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(1.5, 4.5, 8, 5), 2.5, 2.5);
        p.drawRoundedRect(QRectF(6.5, 6.5, 8, 5), 2.5, 2.5);
        return QIcon(pixmap);
    }
    QPainterPath sheet;
    sheet.moveTo(3.5, 1.5);
    sheet.lineTo(10.5, 1.5);
    sheet.lineTo(13.5, 4.5);
    sheet.lineTo(13.5, 14.5);
    sheet.lineTo(3.5, 14.5);
    sheet.closeSubpath();
    p.setPen(QPen(QColor(96, 96, 96), 1));
    p.setBrush(Qt::white);
    p.drawPath(sheet);
    if (picture == SelectProjectState::picCompanion) {
        p.setPen(QPen(QColor(0, 140, 0), 2));
        p.drawPolyline(QPolygonF({QPointF(5.5, 8.5), QPointF(7.5, 11), QPointF(11.5, 5.5)}));
    } else {
        // Any picture that is neither chained nor companion ends up here with the question mark.
        p.setPen(QPen(QColor(150, 150, 150), 1.5));
        QFont font = p.font();
        font.setPixelSize(10);
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRectF(3.5, 2.5, 10, 12), Qt::AlignCenter, QStringLiteral("?"));
    }
    return QIcon(pixmap);
}

// Paints each row by the picker's rules: red text for a chained project and the one after
// it, grey backgrounds on odd rows that are not selected.
class RowDelegate : public QStyledItemDelegate
{
public:
    RowDelegate(QTreeWidget *view, const SelectProjectState &state) : QStyledItemDelegate(view), m_state(state) {}

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        // The base call fills the option from the model, so it has to run before the colours are
        // changed or it could overwrite them.
        QStyledItemDelegate::initStyleOption(option, index);
        const bool selected = option->state & QStyle::State_Selected;
        // index.row() can serve as the state's row number because all items are top level and
        // stand in the order of the state's rows.
        const SelectProjectState::Look look = m_state.look(index.row(), selected);
        if (look.background.isValid())
            option->backgroundBrush = look.background;
        option->palette.setColor(QPalette::Text, look.text);
    }

private:
    // A reference and not a copy, so rows loaded after the delegate was built are seen at the next
    // paint.
    const SelectProjectState &m_state;
};

QWidget *panel(QWidget *parent, const char *name)
{
    auto *w = new QWidget(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

} // namespace

// The four reference parameters are written only after OK; every earlier return leaves the
// caller's values as they were. uniqueId is read first as the project to preselect and overwritten
// at the end.
bool TfSelectProject::Display(const QString &caption, const QString &collectionFile, QString &uniqueId,
                              QString &folder, bool &endsInProgrammingMode, std::int64_t &signature,
                              bool targetRunOnly, bool skipTypeCheck, QWidget *owner)
{
    // One at a time: a picker opened from inside a showing one would leave the outer one
    // without its window.
    if (fSelectProject)
        return false;
    // Freed on every way out, so the next showing starts from the collection file again;
    // an owner that goes away while it shows takes the window with it.
    struct Release
    {
        // Becomes null when the owner deletes the window during exec(), so the destructor then
        // deletes nothing instead of deleting it twice.
        QPointer<TfSelectProject> form;
        ~Release()
        {
            delete form.data();
            fSelectProject = nullptr;
        }
    } release{new TfSelectProject(owner)};
    fSelectProject = release.form;
    TfSelectProject &form = *fSelectProject;
    form.setWindowTitle(caption);
    form.GetProjects(collectionFile);
    form.TargetRunOnly = targetRunOnly;
    form.SkipTypeCheck = skipTypeCheck;
    if (!uniqueId.isEmpty())
        form.SelectProject(uniqueId);
    // exec() runs an event loop in which the owner can be destroyed together with the window. The
    // form reference would then dangle, so release.form is tested before Choice() is called.
    if (form.exec() != QDialog::Accepted || !release.form)
        return false;
    // Copied by value while the window still exists; release deletes it on return.
    const SelectProjectState::Choice chosen = form.Choice();
    uniqueId = chosen.uniqueId;
    folder = chosen.folder;
    endsInProgrammingMode = chosen.endsInProgrammingMode;
    signature = chosen.signature;
    return true;
}

// Builds the window with an empty list and OK disabled; nothing is loaded until GetProjects is
// called.
TfSelectProject::TfSelectProject(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("fSelectProject"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    setFont(font);
    setMinimumSize(364, 405);
    resize(802, 415);

    panMain = panel(this, "panMain");
    lvProjects = new QTreeWidget(panMain);
    lvProjects->setObjectName(QStringLiteral("lvProjects"));
    lvProjects->setColumnCount(SelectProjectState::ColumnCount);
    lvProjects->setHeaderLabels(SelectProjectState::captions());
    lvProjects->setRootIsDecorated(false);
    lvProjects->setUniformRowHeights(true);
    lvProjects->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvProjects->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows can be marked at once, but SelectedRow reduces them to the topmost one.
    lvProjects->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvProjects->setIconSize(QSize(16, 16));
    lvProjects->header()->setStretchLastSection(false);
    lvProjects->header()->setSectionsMovable(false);
    lvProjects->headerItem()->setTextAlignment(SelectProjectState::colSize, Qt::AlignRight | Qt::AlignVCenter);
    // Widths of 0 and -1 are both skipped: 0 marks the unique id column, which GetProjects fits
    // once it has texts, and -1 keeps the header's default width.
    for (int c = 0; c < SelectProjectState::colTargetRun; ++c) {
        const int width = SelectProjectState::columnWidth(c);
        if (width > 0)
            lvProjects->setColumnWidth(c, width);
    }
    // Hiding the column does not affect the type check, since okAction reads the value from the
    // state's rows and not from the list.
    lvProjects->setColumnHidden(SelectProjectState::colTargetRun, true);
    lvProjects->setItemDelegate(new RowDelegate(lvProjects, m_state));
    auto *mainBox = new QVBoxLayout(panMain);
    mainBox->setContentsMargins(8, 8, 8, 8);
    mainBox->addWidget(lvProjects);

    panOK = panel(this, "panOK");
    panOK->setFixedHeight(37);
    panRight = panel(panOK, "panRight");
    panRight->setFixedWidth(185);
    btnOK = new QPushButton(QStringLiteral("&OK"), panRight);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setFixedSize(75, 25);
    btnOK->setDefault(true);
    btnOK->setEnabled(false);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), panRight);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setFixedSize(75, 25);
    // Without this, Cancel would take over the Enter key from OK whenever it has the focus.
    btnCancel->setAutoDefault(false);
    auto *buttons = new QHBoxLayout(panRight);
    buttons->setContentsMargins(8, 0, 8, 8);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto *bottom = new QHBoxLayout(panOK);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->addStretch();
    bottom->addWidget(panRight);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(panMain, 1);
    page->addWidget(panOK);

    connect(lvProjects, &QTreeWidget::itemSelectionChanged, this, &TfSelectProject::lvProjectsSelectItem);
    connect(lvProjects, &QTreeWidget::itemDoubleClicked, this, &TfSelectProject::lvProjectsDblClick);
    connect(btnOK, &QPushButton::clicked, this, &TfSelectProject::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfSelectProject::~TfSelectProject() = default;

void TfSelectProject::GetProjects(const QString &collectionFile)
{
    lvProjects->clear();
    m_state.GetProjects(collectionFile);
    QList<QTreeWidgetItem *> items;
    for (const SelectProjectState::Row &row : m_state.rows()) {
        auto *item = new QTreeWidgetItem(row.texts);
        item->setIcon(0, rowPicture(row.picture));
        item->setData(0, PictureRole, row.picture);
        item->setTextAlignment(SelectProjectState::colSize, Qt::AlignRight | Qt::AlignVCenter);
        items << item;
    }
    // Items go in by the order of m_state.rows(). Sorting the list or leaving out an item would
    // make SelectedRow name the wrong project.
    lvProjects->addTopLevelItems(items);
    // Has to follow the insertion, because the width is taken from the texts.
    lvProjects->resizeColumnToContents(SelectProjectState::colUniqueId);
    btnOK->setEnabled(!lvProjects->selectedItems().isEmpty());
}

// An id that matches nothing gives row -1, for which topLevelItem returns null, so the selection
// and the OK button stay as they are.
void TfSelectProject::SelectProject(const QString &id)
{
    const int row = m_state.SelectProject(id);
    QTreeWidgetItem *item = lvProjects->topLevelItem(row);
    if (!item)
        return;
    lvProjects->setCurrentItem(item);
    item->setSelected(true);
    lvProjects->scrollToItem(item);
    btnOK->setEnabled(true);
}

// selectedItems() promises no row order, so the smallest index is searched for. With rows 5 and 2
// selected in that order, first goes from -1 to 5 and then to 2.
int TfSelectProject::SelectedRow() const
{
    int first = -1;
    for (const QTreeWidgetItem *item : lvProjects->selectedItems()) {
        const int row = lvProjects->indexOfTopLevelItem(const_cast<QTreeWidgetItem *>(item));
        if (row >= 0 && (first < 0 || row < first))
            first = row;
    }
    return first;
}

void TfSelectProject::lvProjectsSelectItem()
{
    btnOK->setEnabled(!lvProjects->selectedItems().isEmpty());
}

// Goes through the button, so a double click passes the same type check as OK.
void TfSelectProject::lvProjectsDblClick()
{
    if (btnOK->isEnabled())
        btnOK->click();
}

// Only Accept closes the window, which lets Display read the choice. After the wrong type message
// the picker stays open, so the user can pick another project.
void TfSelectProject::btnOKClick()
{
    switch (m_state.okAction(SelectedRow(), TargetRunOnly, SkipTypeCheck)) {
    case SelectProjectState::OkAction::Nothing:
        return;
    case SelectProjectState::OkAction::WrongType:
        KWMessageDlg(SelectProjectState::kWrongType, OperatorPrompts::MessageType::Error, OperatorPrompts::Ok);
        return;
    case SelectProjectState::OkAction::Accept:
        accept();
        return;
    }
}
