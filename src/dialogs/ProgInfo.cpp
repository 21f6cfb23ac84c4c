/*
 * Shows what a programmer reports about itself as a two-column list, with a choice of channel
 * where there is one and a button that writes a text report. Display() creates the dialog,
 * prepares m_state and runs it modally; the first show event then starts the reading, and picking
 * a channel starts it again. GetProgInfo() has m_state fetch the data and copies its heading,
 * version and rows into the widgets, where InfoDelegate colours them. The global fProgInfo marks
 * an open dialog and is cleared when Display() ends.
 */
#include "dialogs/ProgInfo.h"

#include "dialogs/WaitCursor.h"
#include "engine/BrixScript.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <exception>

Q_DECLARE_LOGGING_CATEGORY(lcDialogs)

TfProgInfo *fProgInfo = nullptr;

namespace {

// Kept on the item in column 0, so the delegate can tell a row without a value from one whose
// value is merely empty.
constexpr int HasValueRole = Qt::UserRole;

// Paints rows and values by the dialog's rules: alternating backgrounds, black bold rows
// without a value, red and green option values.
class InfoDelegate : public QStyledItemDelegate
{
public:
    explicit InfoDelegate(QTreeWidget *view) : QStyledItemDelegate(view), m_view(view) {}

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        // The base class goes first: it fills option->text, which the value column is judged by,
        // and it sets the palette and font that are adjusted below.
        QStyledItemDelegate::initStyleOption(option, index);
        ProgInfoState::Look look;
        if (index.column() == 0) {
            ProgInfoState::Row row;
            // Only hasValue is filled in, so rowLook() can go by that flag, the row number and the
            // focus here, but not by the caption or value.
            row.hasValue = index.data(HasValueRole).toBool();
            const bool focused = m_view->hasFocus() && m_view->currentIndex().row() == index.row();
            look = ProgInfoState::rowLook(row, index.row(), focused);
        } else {
            look = ProgInfoState::valueLook(option->text, index.row());
        }
        // An invalid colour means no background of its own, and the brush set by the base class
        // stays.
        if (look.background.isValid())
            option->backgroundBrush = look.background;
        option->palette.setColor(QPalette::Text, look.text);
        option->font.setBold(look.bold);
    }

private:
    QTreeWidget *m_view;
};

QWidget *panel(QWidget *parent, const char *name)
{
    auto *w = new QWidget(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

} // namespace

// Blocks until the dialog is closed. If it returns early, for want of an engine or because a
// dialog is already open, model is left untouched.
void TfProgInfo::Display(TBrixScript *engine, int programmerCount, int channel, TProgTypes &model)
{
    // One at a time: a Display while one is open leaves that one as it is.
    if (!engine || fProgInfo)
        return;
    // Freed on every way out, so the next Display starts a fresh dialog.
    struct Release
    {
        ~Release()
        {
            delete fProgInfo;
            fProgInfo = nullptr;
        }
    } release;
    fProgInfo = new TfProgInfo(*engine);
    TfProgInfo &dialog = *fProgInfo;
    // begin() has to precede the questions about the channel choice, which depend on the
    // programmer count and channel given here.
    dialog.m_state.begin(programmerCount, channel);
    dialog.panChannel->setVisible(dialog.m_state.showsChannelChoice());
    if (dialog.m_state.showsChannelChoice()) {
        dialog.labSelectWhichChannel->setText(dialog.m_state.channelLabel());
        // Keeps the filling of the box silent for its listeners; the first read is left to
        // showEvent().
        const QSignalBlocker blocker(dialog.cbSelectChannel);
        dialog.cbSelectChannel->clear();
        dialog.cbSelectChannel->addItems(dialog.m_state.channelItems());
        dialog.cbSelectChannel->setCurrentIndex(0);
    }
    // exec() shows the dialog, and that show event starts the first read.
    dialog.exec();
    // Copied however the dialog was closed, with OK or by its close button. It has to happen here,
    // since release deletes the dialog as the method ends.
    model = dialog.m_state.model();
}

TfProgInfo::TfProgInfo(TBrixScript &engine, QWidget *owner) : QDialog(owner), m_state(engine)
{
    setObjectName(QStringLiteral("TfProgInfo"));
    setWindowTitle(QStringLiteral("Programmer Info..."));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    setFont(font);
    setMinimumSize(398, 440);
    // The minimum width set above wins over the 397 asked for, so the dialog opens at least 398
    // wide.
    resize(397, 567);

    panChannel = panel(this, "panChannel");
    panChannel->setMinimumHeight(62);
    labSelectWhichChannel = new QLabel(QStringLiteral("&Select Programmer Channel /Node Address"), panChannel);
    labSelectWhichChannel->setObjectName(QStringLiteral("labSelectWhichChannel"));
    labSelectWhichChannel->setWordWrap(true);
    cbSelectChannel = new QComboBox(panChannel);
    cbSelectChannel->setObjectName(QStringLiteral("cbSelectChannel"));
    labSelectWhichChannel->setBuddy(cbSelectChannel);
    auto *channelColumn = new QVBoxLayout(panChannel);
    channelColumn->setContentsMargins(8, 8, 8, 8);
    channelColumn->addWidget(labSelectWhichChannel);
    channelColumn->addWidget(cbSelectChannel);
    // Stays hidden unless Display() finds that there is a channel to choose.
    panChannel->hide();

    panHeading = panel(this, "panHeading");
    panHeading->setFixedHeight(90);
    labHeading = new QLabel(panHeading);
    labHeading->setObjectName(QStringLiteral("labHeading"));
    labHeading->setWordWrap(true);
    labHeading->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto *headingBox = new QVBoxLayout(panHeading);
    headingBox->setContentsMargins(8, 8, 8, 8);
    headingBox->addWidget(labHeading);

    panListView = panel(this, "panListView");
    lvInfo = new QTreeWidget(panListView);
    lvInfo->setObjectName(QStringLiteral("lvInfo"));
    lvInfo->setColumnCount(2);
    lvInfo->setHeaderLabels({QStringLiteral("Parameter"), QStringLiteral("Value")});
    lvInfo->setRootIsDecorated(false);
    lvInfo->setUniformRowHeights(true);
    lvInfo->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvInfo->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvInfo->header()->setStretchLastSection(true);
    lvInfo->header()->setSectionsMovable(false);
    lvInfo->setColumnWidth(0, 200);
    QFont listFont(QStringLiteral("MS Sans Serif"));
    listFont.setPointSize(8);
    lvInfo->setFont(listFont);
    // The view does not take ownership of a delegate; this one is freed because its constructor
    // makes the view its parent.
    lvInfo->setItemDelegate(new InfoDelegate(lvInfo));
    auto *listBox = new QVBoxLayout(panListView);
    listBox->setContentsMargins(8, 8, 8, 8);
    listBox->addWidget(lvInfo);

    panBtm = panel(this, "panBtm");
    panBtm->setFixedHeight(50);
    labVersion = new QLabel(panBtm);
    labVersion->setObjectName(QStringLiteral("labVersion"));
    labVersion->setWordWrap(true);
    btnText = new QPushButton(QStringLiteral("Create &Text file"), panBtm);
    btnText->setObjectName(QStringLiteral("btnText"));
    // Without this the button would become the default while it has the focus, and Enter would
    // write a report instead of closing the dialog.
    btnText->setAutoDefault(false);
    btnOK = new QPushButton(QStringLiteral("&OK"), panBtm);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    auto *bottomRow = new QHBoxLayout(panBtm);
    bottomRow->setContentsMargins(8, 0, 8, 8);
    bottomRow->addWidget(labVersion, 1);
    bottomRow->addWidget(btnText);
    bottomRow->addWidget(btnOK);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(panChannel);
    page->addWidget(panHeading);
    page->addWidget(panListView, 1);
    page->addWidget(panBtm);

    // activated comes only from the user's choice, not from code, and also when the same entry is
    // picked again, which serves as a way to repeat the read.
    connect(cbSelectChannel, &QComboBox::activated, this, &TfProgInfo::cbSelectChannelChange);
    connect(btnText, &QPushButton::clicked, this, &TfProgInfo::btnTextClick);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

// Reads one channel and redraws everything from m_state. A standard exception is logged and counts
// as a failed read; the labels and rows are still refreshed with whatever m_state then holds, and
// false is returned.
bool TfProgInfo::GetProgInfo(int channel, bool showMessages)
{
    // Painting is held back until the new rows are in, so the user does not see the list empty and
    // refill. It must be switched on again before returning.
    lvInfo->setUpdatesEnabled(false);
    lvInfo->clear();
    bool ok = false;
    try {
        ok = m_state.GetProgInfo(channel, showMessages);
    } catch (const std::exception &e) {
        qCWarning(lcDialogs) << "programmer information not read:" << e.what();
    }
    labVersion->setText(m_state.versionLabel());
    labHeading->setText(m_state.heading());
    showRows();
    lvInfo->setUpdatesEnabled(true);
    return ok;
}

// Appends to the list without clearing it, so the caller has to empty lvInfo first.
void TfProgInfo::showRows()
{
    QList<QTreeWidgetItem *> items;
    for (const ProgInfoState::Row &row : m_state.rows()) {
        auto *item = new QTreeWidgetItem;
        item->setText(0, row.caption);
        if (row.hasValue)
            item->setText(1, row.value);
        item->setData(0, HasValueRole, row.hasValue);
        items << item;
    }
    lvInfo->addTopLevelItems(items);
    // 200 wide, or wider where this system's font needs it to show a whole name.
    lvInfo->resizeColumnToContents(0);
    // If the contents need 150 the column stays at 200; if they need 260 it becomes 260.
    lvInfo->setColumnWidth(0, qMax(200, lvInfo->columnWidth(0)));
}

void TfProgInfo::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_read)
        return;
    // Set before the read, which may show messages, so another show event arriving meanwhile does
    // not start a second one. Later shows keep the data already read.
    m_read = true;
    GetProgInfo(m_state.channel(), true);
}

void TfProgInfo::cbSelectChannelChange(int item)
{
    const WaitCursor hourglass;
    lvInfo->clear();
    // The position in the box is used directly as the channel: the first entry reads channel 0.
    // The order of channelItems() therefore matters.
    GetProgInfo(item, true);
}

void TfProgInfo::btnTextClick()
{
    // The port is tested before the hourglass: its failure is a box of its own.
    if (!m_state.TestComPort())
        return;
    const WaitCursor hourglass;
    // An exception must not leave a slot and travel through Qt's event loop, so a failed report
    // ends here with a log entry and the dialog stays open.
    try {
        m_state.createReport();
    } catch (const std::exception &e) {
        qCWarning(lcDialogs) << "programmer report not written:" << e.what();
    }
}
