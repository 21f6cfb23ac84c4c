/*
 * Shows a PellState as a frame of labels, pictures, lists and buttons, and passes clicks back to
 * it. The state holds the data; its observer and hooks report changes, which are shown at once or,
 * when a scheduler is set, marked stale and shown when refreshIfStale() is called.
 * RepositonControls() computes fonts and rectangles, fits the columns and ends in refresh(), which
 * copies the state into the widgets. refresh() then keeps a snapshot, so that a later call can
 * tell whether anything visible changed. m_refreshing stops a refresh from starting inside another
 * and from taking its own selection changes for the operator's.
 */
#include "shell/PellFrame.h"

#include "engine/PellLog.h"

#include <QAction>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTreeWidget>

#include <exception>

// The built-in state pictures live in the core library's resources; a static library has
// to register them itself.
static void initPellResources()
{
    // The static's initializer runs once, however many frames are built. The function stands
    // outside the unnamed namespace because Q_INIT_RESOURCE declares a global function and does
    // not work inside a namespace.
    static const bool done = [] {
        Q_INIT_RESOURCE(states);
        return true;
    }();
    (void)done;
}

namespace {

// The width in pixels up to which GetImage takes the small built-in pictures: 175 is still small,
// 176 takes the large set.
constexpr int kSmallPictureWidth = 175;

// Texts carry Windows line breaks; a lone CR also breaks a line in the frame's labels.
QString displayText(const QString &text)
{
    QString s = text;
    // The pairs are replaced before lone CRs. "A\r\nB\rC" becomes three lines; the other order
    // would put an empty line between A and B.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

void setColors(QWidget *w, const PellControl &c, const QColor &designText, const QColor &designBack)
{
    QPalette pal = w->palette();
    // The state's own colour wins, then the design colour. With neither valid, the palette entry
    // is left as it stands. The background only shows on widgets that fill it, which is why
    // buildControls marks some labels opaque.
    const QColor text = c.textColor.isValid() ? c.textColor : designText;
    const QColor back = c.backgroundColor.isValid() ? c.backgroundColor : designBack;
    if (text.isValid())
        pal.setColor(QPalette::WindowText, text);
    if (back.isValid())
        pal.setColor(QPalette::Window, back);
    // Setting a palette sends a change event and repaints, so it is done only for a real
    // difference.
    if (pal != w->palette())
        w->setPalette(pal);
}

// The text as a word-wrapped label of that size can show it, in whole lines: when more
// lines are needed than fit, the last one that fits ends in an ellipsis instead of being cut
// through (the label's tooltip keeps the whole text). A text that fits is left as it is.
QString fitToLabel(const QString &text, const QFont &font, const QSize &size)
{
    const QFontMetrics fm(font);
    if (text.isEmpty() || size.width() <= 0 || fm.height() <= 0)
        return text;
    // The first line needs the font's height, each further one the line spacing. With height 13,
    // spacing 14 and a label 40 high this is 1 + 27 / 14 = 2 lines. A label lower than one line
    // still counts as one.
    const int room = size.height() < fm.height() ? 1 : 1 + (size.height() - fm.height()) / fm.lineSpacing();
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    QStringList shown;
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        const QString &paragraph = paragraphs.at(p);
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(size.width());
            const bool last = line.textStart() + line.textLength() >= paragraph.size();
            // Stops at the last line that fits, but only if text follows it in this paragraph or
            // in a later one. With room for two lines, "A", "B", "C" ends here at B and returns
            // "A" and "B…".
            if (int(shown.size()) == room - 1 && (!last || p + 1 < paragraphs.size())) {
                layout.endLayout();
                // The whole rest of the paragraph is elided, not just this line's part, so the
                // line is filled to its width. The added ellipsis covers a rest that fits by
                // itself while further paragraphs are left out: elidedText alone would return it
                // without a mark.
                shown << fm.elidedText(paragraph.mid(line.textStart()) + QChar(0x2026), Qt::ElideRight,
                                       size.width());
                return shown.join(QLatin1Char('\n'));
            }
            shown << paragraph.mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
        if (paragraph.isEmpty())
            shown << QString();
    }
    return text;
}

// fitted: the text already fitted to the label (word-wrapped labels that end in an ellipsis).
void applyControl(QLabel *label, const PellControl &c, const QColor &designText = QColor(),
                  const QColor &designBack = QColor(), const QString *fitted = nullptr)
{
    // Text and tooltip are compared first, so an unchanged label is not laid out or painted again.
    // A caller that passes fitted text has already converted its line breaks.
    const QString text = fitted ? *fitted : displayText(c.caption);
    if (label->text() != text)
        label->setText(text);
    if (label->toolTip() != c.hint)
        label->setToolTip(c.hint);
    setColors(label, c, designText, designBack);
    label->setVisible(c.visible);
    label->setEnabled(c.enabled);
}

// Gives the layout code its text measurements through PellMetrics, so that it can ask for any
// point size without handling fonts. Each call starts from the same base font and changes only the
// size, which keeps the measurements in step with the fonts RepositonControls sets from that base.
class FrameMetrics : public PellMetrics
{
public:
    explicit FrameMetrics(const QFont &base) : m_base(base) {}
    int lineHeight(int pointSize) const override { return QFontMetrics(font(pointSize)).height(); }
    int textWidth(const QString &text, int pointSize) const override
    {
        return QFontMetrics(font(pointSize)).horizontalAdvance(text);
    }

private:
    QFont font(int pointSize) const
    {
        QFont f = m_base;
        f.setPointSize(pointSize);
        return f;
    }
    QFont m_base;
};

QTreeWidget *makeList(QWidget *parent, const QList<QPair<QString, int>> &columns)
{
    auto *list = new QTreeWidget(parent);
    list->setRootIsDecorated(false);
    // With uniform heights the view takes the first row's height for the whole list.
    // RepositonControls and AutoSize rely on it when they ask for the height of row 0 alone.
    list->setUniformRowHeights(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setColumnCount(int(columns.size()));
    QStringList labels;
    for (const auto &c : columns)
        labels << c.first;
    list->setHeaderLabels(labels);
    for (int i = 0; i < columns.size(); ++i)
        list->setColumnWidth(i, columns.at(i).second);
    return list;
}

// The multiplexer and tests lists show their selection only while they have the focus, as
// the station's lists always did: the row the frame keeps selected for its report button
// keeps its own PASS or FAIL colour.
class FocusSelectionDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        // The base class fills in the state from the selection, so the flag can only be removed
        // after it. Just the painting changes: the row stays selected in the model, and its own
        // background shows while the list has no focus.
        QStyledItemDelegate::initStyleOption(option, index);
        if (option->widget && !option->widget->hasFocus())
            option->state &= ~QStyle::State_Selected;
    }
};

// The pass and fail marks of the list rows.
QIcon rowMark(int image)
{
    // A negative number means no mark, 0 draws the green tick and any other number the red cross.
    if (image < 0)
        return QIcon();
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(image == 0 ? QColor(0, 150, 0) : QColor(Qt::red), 3);
    p.setPen(pen);
    if (image == 0) {
        p.drawLine(3, 8, 7, 12);
        p.drawLine(7, 12, 13, 3);
    } else {
        p.drawLine(3, 3, 13, 13);
        p.drawLine(13, 3, 3, 13);
    }
    return QIcon(pm);
}

// Sets an item's role only when it differs; true when it did.
bool setItemData(QTreeWidgetItem *item, int column, int role, const QVariant &value)
{
    if (item->data(column, role) == value)
        return false;
    item->setData(column, role, value);
    return true;
}

QVariant brushData(const QColor &colour)
{
    // An empty QVariant clears the role, so the cell falls back to the view's own colours. An
    // invalid QColor wrapped in a brush would still count as a value that was set.
    return colour.isValid() ? QVariant(QBrush(colour)) : QVariant();
}

// The row mark's image number is kept beside its icon, so that an unchanged mark is not
// drawn again.
constexpr int kMarkRole = Qt::UserRole + 1;

// Makes the view show the list; true when rows came or went.
bool syncList(QTreeWidget *view, const PellList &list, int valueColumns,
              const std::function<PellCellStyle(int)> &rowStyle,
              const std::function<PellCellStyle(int)> &valueStyle,
              const std::function<QString(int)> &tip = {})
{
    // Rows are matched by position, not by content: surplus items go from the end, missing ones
    // are added there, and the loop then rewrites what differs. takeTopLevelItem hands the item's
    // ownership to the caller, hence the delete.
    const int before = view->topLevelItemCount();
    while (view->topLevelItemCount() > list.count())
        delete view->takeTopLevelItem(view->topLevelItemCount() - 1);
    while (view->topLevelItemCount() < list.count())
        view->addTopLevelItem(new QTreeWidgetItem());
    // Every change notice makes the view measure the first row again, all its columns: the
    // row's changes are made quietly and announced once.
    QAbstractItemModel *model = view->model();
    for (int r = 0; r < list.count(); ++r) {
        const PellListRow &row = list.rows.at(r);
        QTreeWidgetItem *item = view->topLevelItem(r);
        bool changed = false;
        {
            // The blocker lives only to the end of this inner block, so the single dataChanged
            // below gets through. Emitted inside the block it would be swallowed, and the view
            // would not repaint the row.
            const QSignalBlocker quiet(model);
            changed = setItemData(item, 0, Qt::DisplayRole, row.caption);
            // A new item has no mark stored, and an invalid QVariant reads as 0, the number of the
            // tick. Without the isValid test a new row with image 0 would never get its icon.
            if (!item->data(0, kMarkRole).isValid() || item->data(0, kMarkRole).toInt() != row.image) {
                item->setIcon(0, rowMark(row.image));
                item->setData(0, kMarkRole, row.image);
                changed = true;
            }
            const PellCellStyle rs = rowStyle(r);
            // The call stands before "|| changed" here and below. The other way round, the first
            // difference would short-circuit the rest and leave the remaining cells unset.
            changed = setItemData(item, 0, Qt::BackgroundRole, brushData(rs.background)) || changed;
            const PellCellStyle vs = valueStyle(r);
            QFont f = view->font();
            f.setBold(vs.bold);
            if (vs.pointSize > 0)
                f.setPointSize(vs.pointSize);
            const QVariant font(f);
            for (int v = 0; v < valueColumns; ++v) {
                // A cell shows one line of the row's uniform height, so line breaks in a value
                // become spaces.
                const QString text = displayText(row.value(v)).replace(QLatin1Char('\n'), QLatin1Char(' '));
                changed = setItemData(item, v + 1, Qt::DisplayRole, text) || changed;
                changed = setItemData(item, v + 1, Qt::BackgroundRole, brushData(vs.background)) || changed;
                changed = setItemData(item, v + 1, Qt::ForegroundRole, brushData(vs.text)) || changed;
                changed = setItemData(item, v + 1, Qt::FontRole, font) || changed;
            }
            if (tip) {
                const QString t = tip(r);
                for (int c = 0; c <= valueColumns; ++c)
                    changed = setItemData(item, c, Qt::ToolTipRole, t) || changed;
            }
        }
        if (changed)
            emit model->dataChanged(model->index(r, 0), model->index(r, valueColumns));
        // Selecting an item fires itemSelectionChanged. refresh() holds m_refreshing while the
        // lists are synchronized, so the handler of lvChannels does not send the selection back to
        // the state.
        const bool selected = r == list.selected;
        if (item->isSelected() != selected)
            item->setSelected(selected);
    }
    return view->topLevelItemCount() != before;
}

} // namespace

// A copy of what the frame last showed, compared as a whole by refreshIfStale(). A new field takes
// part in the comparison by itself through the defaulted operator, but shownState() has to fill
// it; otherwise its changes go unnoticed there.
struct TPell::Shown
{
    std::vector<PellControl> controls;
    QString caption;
    bool large = false;
    bool reportEnabled = false;
    int tag = 0;
    int imagePair = -1;
    bool toggle = false;
    PellList info, channels, tests;
    std::vector<PellCellStyle> styles;
    QStringList tips;

    bool operator==(const Shown &) const = default;
};

TPell::Shown TPell::shownState() const
{
    const PellState &s = m_state;
    Shown v;
    // A control left out of this list can change without refreshIfStale() noticing, as long as
    // nothing else in the snapshot differs. A control newly shown by refresh() therefore belongs
    // here too.
    v.controls = {s.labName, s.labTitle, s.labNotes, s.labNotes2, s.labStatus, s.labCurrentStatus,
                  s.labErrorMess, s.labBarcode, s.labLargeCurrentStatus, s.labLargeErrorMess, s.labScript,
                  s.labScriptTime, s.labVersion, s.labID, s.labDatabaseID, s.labScriptTime2, s.labSummary,
                  s.Image1, s.Image2, s.panID, s.panChannels, s.panChannelsTop, s.lvInfoControl,
                  s.lvChannelsControl, s.lvTestsControl, s.btnConnect, s.btnAbort, s.btnReport, s.btnPrint};
    v.caption = s.Caption;
    v.large = s.largeMode();
    v.reportEnabled = s.miGenerateReport.enabled;
    v.tag = s.Tag;
    v.imagePair = s.imagePair();
    v.toggle = s.toggle();
    v.info = s.lvInfo;
    v.channels = s.lvChannels;
    v.tests = s.lvTests;
    // Styles and tips are computed by the state and may change while the rows stay the same, so
    // their results are stored beside the lists. Each row adds two styles, first the row's, then
    // its values', in the order syncList uses them.
    for (int r = 0; r < s.lvInfo.count(); ++r) {
        v.styles.push_back(s.InfoRowStyle(r));
        v.styles.push_back(s.InfoValueStyle(r));
        v.tips << s.lvInfoInfoTip(r, QString());
    }
    for (int r = 0; r < s.lvChannels.count(); ++r) {
        v.styles.push_back(s.ChannelRowStyle(r, false));
        v.styles.push_back(s.ChannelValueStyle(r, false));
    }
    for (int r = 0; r < s.lvTests.count(); ++r) {
        v.styles.push_back(s.ChannelRowStyle(r, true));
        v.styles.push_back(s.ChannelValueStyle(r, true));
    }
    return v;
}

TPell::TPell(QWidget *AOwner) : QFrame(AOwner), m_state(AOwner != nullptr)
{
    initPellResources();
    setObjectName(QStringLiteral("TPell"));
    resize(185, 275);
    setFocusPolicy(Qt::TabFocus);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    setFont(f);
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);
    // The widgets must exist before the hooks below are set, because both refreshing and placing
    // reach for them through the member pointers.
    buildControls();

    m_state.setSender(this);
    m_state.setChangeObserver([this] { stateChanged(); });
    // Laying the frame out again takes milliseconds of font and list work. Under the main
    // window it waits for the next showing of the changes (DisplayRefresh), which comes in
    // a reply wait, not between a reply and the next request.
    m_state.setRelayoutHook([this] {
        if (!m_scheduleRefresh) {
            RepositonControls();
            return;
        }
        // Both marks are set: m_relayoutDue makes the next refresh place the controls first, and
        // RepositonControls() then ends in the refresh that clears m_stale.
        m_relayoutDue = true;
        m_stale = true;
        m_scheduleRefresh(this);
    });
    m_state.setLabelWidthsHook([this] { UpdateLabelWidths(); });
    // The first placing is called directly, so a new frame is laid out and filled before the
    // constructor returns.
    RepositonControls();
}

TPell::~TPell()
{
    // The state outlives the children by a moment; it must not call back into them.
    m_state.setChangeObserver(nullptr);
    m_state.setRelayoutHook(nullptr);
    m_state.setLabelWidthsHook(nullptr);
}

void TPell::buildControls()
{
    // Builds a child label named like its member. An opaque label paints its palette's Window
    // colour, which setColors needs for a background to be seen; the others let the frame show
    // through.
    auto label = [this](const QString &name, bool opaque = false) {
        auto *l = new QLabel(this);
        l->setObjectName(name);
        l->setAutoFillBackground(opaque);
        return l;
    };
    labName = label(QStringLiteral("labName"));
    labName->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    labTitle = label(QStringLiteral("labTitle"), true);
    labTitle->setFrameShape(QFrame::Panel);
    labTitle->setFrameShadow(QFrame::Sunken);
    labNotes = label(QStringLiteral("labNotes"), true);
    labNotes->setFrameShape(QFrame::Panel);
    labNotes->setFrameShadow(QFrame::Sunken);
    labNotes2 = label(QStringLiteral("labNotes2"), true);
    labNotes2->setFrameShape(QFrame::Panel);
    labNotes2->setFrameShadow(QFrame::Sunken);
    Image1 = label(QStringLiteral("Image1"), true);
    Image2 = label(QStringLiteral("Image2"), true);
    // The pictures are stretched to the label, so the two built-in sets serve whatever size the
    // layout gives it.
    for (QLabel *img : {Image1, Image2})
        img->setScaledContents(true);
    labStatus = label(QStringLiteral("labStatus"));
    labStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    labCurrentStatus = label(QStringLiteral("labCurrentStatus"));
    labCurrentStatus->setWordWrap(true);
    labCurrentStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    labErrorMess = label(QStringLiteral("labErrorMess"));
    labErrorMess->setWordWrap(true);
    labErrorMess->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    labBarcode = label(QStringLiteral("labBarcode"));
    labLargeCurrentStatus = label(QStringLiteral("labLargeCurrentStatus"), true);
    labLargeCurrentStatus->setFrameShape(QFrame::Panel);
    labLargeCurrentStatus->setFrameShadow(QFrame::Sunken);
    labLargeErrorMess = label(QStringLiteral("labLargeErrorMess"), true);
    labLargeErrorMess->setFrameShape(QFrame::Panel);
    labLargeErrorMess->setFrameShadow(QFrame::Sunken);
    labLargeErrorMess->setWordWrap(true);
    labLargeErrorMess->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    labScript = label(QStringLiteral("labScript"));
    labScriptTime = label(QStringLiteral("labScriptTime"));
    labVersion = label(QStringLiteral("labVersion"));

    panID = new QFrame(this);
    panID->setObjectName(QStringLiteral("panID"));
    panID->setFrameShape(QFrame::Box);
    panID->setAutoFillBackground(true);
    QPalette white = panID->palette();
    white.setColor(QPalette::Window, Qt::white);
    panID->setPalette(white);
    // These three labels are children of panID: their positions are relative to it, and they
    // disappear with it.
    labDatabaseID = new QLabel(panID);
    labDatabaseID->setObjectName(QStringLiteral("labDatabaseID"));
    labDatabaseID->setAutoFillBackground(true);
    labDatabaseID->setFrameShape(QFrame::StyledPanel);
    labID = new QLabel(panID);
    labID->setObjectName(QStringLiteral("labID"));
    labID->setAlignment(Qt::AlignCenter);
    // QLabel has no signal for a double click, so the frame watches the label's events and answers
    // them in eventFilter().
    labID->installEventFilter(this);
    labScriptTime2 = new QLabel(panID);
    labScriptTime2->setObjectName(QStringLiteral("labScriptTime2"));
    labScriptTime2->setAlignment(Qt::AlignCenter);

    lvInfo = makeList(this, {{QStringLiteral("Parameter"), 200}, {QStringLiteral("Value"), 150}});
    lvInfo->setObjectName(QStringLiteral("lvInfo"));
    connect(lvInfo, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
        m_state.lvInfoDblClick(lvInfo->indexOfTopLevelItem(item));
    });

    panChannels = new QFrame(this);
    panChannels->setObjectName(QStringLiteral("panChannels"));
    panChannelsTop = new QFrame(panChannels);
    panChannelsTop->setObjectName(QStringLiteral("panChannelsTop"));
    panChannelsTop->setFrameShape(QFrame::Panel);
    panChannelsTop->setFrameShadow(QFrame::Sunken);
    labSummary = new QLabel(panChannelsTop);
    labSummary->setObjectName(QStringLiteral("labSummary"));
    labSummary->setWordWrap(true);
    labSummary->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lvChannels = makeList(panChannels, {{QStringLiteral("Channel"), 80},
                                        {QStringLiteral("Status"), 100},
                                        {QStringLiteral("Messages"), 100},
                                        {QStringLiteral("ID"), 80}});
    lvChannels->setObjectName(QStringLiteral("lvChannels"));
    // A row's message ends in its latest progress (a long write's page count): shortened
    // in the middle, it keeps both its start and that end in sight.
    lvChannels->setTextElideMode(Qt::ElideMiddle);
    // The free column in the middle takes the room (AutoSize); the last keeps its width.
    lvChannels->header()->setStretchLastSection(false);
    lvTests = makeList(panChannels, {{QStringLiteral("Test"), 80},
                                     {QStringLiteral("Status"), 120},
                                     {QStringLiteral("Tag"), 120},
                                     {QStringLiteral("Test Name"), 250},
                                     {QStringLiteral("Comments"), 120},
                                     {QStringLiteral("Duration"), 75}});
    lvTests->setObjectName(QStringLiteral("lvTests"));
    lvTests->header()->setStretchLastSection(false);
    for (QTreeWidget *list : {lvChannels, lvTests})
        list->setItemDelegate(new FocusSelectionDelegate(list));
    connect(lvChannels, &QTreeWidget::itemSelectionChanged, this, [this] {
        // Changes made by refresh() itself come from the state and must not be reported back to it
        // as a choice of the operator. Outside a refresh, anything but exactly one selected row is
        // passed on as -1.
        if (m_refreshing)
            return;
        const QList<QTreeWidgetItem *> sel = lvChannels->selectedItems();
        m_state.lvChannelsSelectItem(sel.size() == 1 ? lvChannels->indexOfTopLevelItem(sel.first()) : -1);
    });
    connect(lvChannels, &QTreeWidget::itemDoubleClicked, this, [this] { m_state.lvChannelsDblClick(); });

    pmReport = new QMenu(this);
    miGenerateReport = pmReport->addAction(QStringLiteral("&Generate Report"));
    connect(miGenerateReport, &QAction::triggered, this, [this] { m_state.miGenerateReportClick(); });
    for (QTreeWidget *list : {lvChannels, lvTests}) {
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        // The position arrives in the viewport's coordinates, not the list's, so the viewport has
        // to map it; the list would put the menu too high by its header. Both lists share the one
        // menu.
        connect(list, &QWidget::customContextMenuRequested, this,
                [this, list](const QPoint &pos) { pmReport->popup(list->viewport()->mapToGlobal(pos)); });
    }

    // Buttons start hidden and get caption, icon and visibility from the state at the first
    // refresh; the size here holds until the layout places them.
    auto button = [this](const QString &name) {
        auto *b = new QPushButton(this);
        b->setObjectName(name);
        b->resize(121, 40);
        b->setVisible(false);
        return b;
    };
    btnConnect = button(QStringLiteral("btnConnect"));
    btnAbort = button(QStringLiteral("btnAbort"));
    btnReport = button(QStringLiteral("btnReport"));
    btnPrint = button(QStringLiteral("btnPrint"));
    connect(btnConnect, &QPushButton::clicked, this, [this] { sbtnConnectClick(btnConnect); });
    connect(btnAbort, &QPushButton::clicked, this, [this] { sbtnConnectClick(btnAbort); });
    connect(btnReport, &QPushButton::clicked, this, [this] { m_state.miGenerateReportClick(); });
    connect(btnPrint, &QPushButton::clicked, this, [this] { m_state.btnPrintClick(); });
}

void TPell::sbtnConnectClick(QObject *Sender)
{
    // A handler set in OnAbortClick replaces the state's own abort, it does not run in addition. A
    // sender other than btnAbort counts as the connect button.
    if (Sender == btnAbort && m_state.OnAbortClick)
        m_state.OnAbortClick(this, m_state.Tag);
    else if (Sender == btnAbort)
        m_state.AbortButtonClick();
    else
        m_state.ConnectButtonClick();
}

// Connect, Abort and Disconnect glyphs, drawn at the size of the mode's image list.
QPixmap TPell::glyph(int index) const
{
    // The shapes below are drawn in fractions of this size, so one set of numbers serves both
    // modes: 0.7 of it gives a square of 11.2 pixels at 16 and 22.4 at 32. Index 0 is the
    // triangle, 1 the square, any higher one the triangle over a bar, and a negative one leaves
    // the picture transparent.
    const int size = m_state.largeMode() ? 32 : 16;
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    if (index < 0)
        return pm;
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const qreal s = size;
    if (index == 0) {
        p.setBrush(QColor(0, 160, 0));
        QPainterPath path;
        path.moveTo(s * 0.2, s * 0.1);
        path.lineTo(s * 0.9, s * 0.5);
        path.lineTo(s * 0.2, s * 0.9);
        path.closeSubpath();
        p.drawPath(path);
    } else if (index == 1) {
        p.setBrush(QColor(210, 0, 0));
        p.drawRect(QRectF(s * 0.15, s * 0.15, s * 0.7, s * 0.7));
    } else {
        p.setBrush(QColor(0, 90, 200));
        QPainterPath path;
        path.moveTo(s * 0.5, s * 0.1);
        path.lineTo(s * 0.9, s * 0.55);
        path.lineTo(s * 0.1, s * 0.55);
        path.closeSubpath();
        p.drawPath(path);
        p.drawRect(QRectF(s * 0.1, s * 0.7, s * 0.8, s * 0.15));
    }
    return pm;
}

void TPell::setRefreshScheduler(std::function<void(TPell *)> schedule)
{
    m_scheduleRefresh = std::move(schedule);
}

void TPell::stateChanged()
{
    // Without a scheduler each change is shown at once. With one, several changes only set the
    // same mark, and one later refreshIfStale() shows them together.
    if (!m_scheduleRefresh) {
        refresh();
        return;
    }
    m_stale = true;
    m_scheduleRefresh(this);
}

void TPell::refreshIfStale()
{
    // Placing comes before the snapshot test: a due layout has to be carried out even if the
    // compared state is unchanged. RepositonControls() refreshes at its end, so nothing is left to
    // do here.
    if (m_relayoutDue) {
        RepositonControls();
        return;
    }
    if (!m_stale)
        return;
    // There is no snapshot until the first refresh() has finished; the full refresh is then the
    // only way.
    if (m_shown) {
        const Shown now = shownState();
        if (*m_shown == now) {
            m_stale = false;
            return;
        }
        // The flash timer flips the state picture and nothing else, twice a second on
        // every frame: raising the other picture is all the change there is to show.
        const bool shownToggle = m_shown->toggle;
        // The old snapshot borrows the new toggle for the comparison: if the two are equal now,
        // the toggle was the only difference. On a match the new value stays, which keeps the
        // snapshot true to what is shown; otherwise the old one is put back.
        m_shown->toggle = now.toggle;
        if (now.imagePair >= 0 && *m_shown == now) {
            m_stale = false;
            bringImageToFront();
            return;
        }
        m_shown->toggle = shownToggle;
    }
    refresh();
}

QString TPell::fittedText(FittedText &cache, const QLabel *label, const QString &caption)
{
    // Laying the text out is the dearest part of a refresh: done again only when the text,
    // the label's room or its font changed.
    const QSize size = label->contentsRect().size();
    // The cache holds the caption as it came from the state, before its line breaks are converted,
    // so a hit costs only comparisons. Each label has its own cache, since size and font differ
    // between them.
    if (cache.valid && cache.text == caption && cache.size == size && cache.font == label->font()
        && cache.wrap == label->wordWrap())
        return cache.shown;
    cache.text = caption;
    cache.size = size;
    cache.font = label->font();
    cache.wrap = label->wordWrap();
    cache.shown = displayText(caption);
    if (cache.wrap)
        cache.shown = fitToLabel(cache.shown, cache.font, size);
    cache.valid = true;
    return cache.shown;
}

void TPell::refresh()
{
    // Setting widgets can bring control back here, for instance through a state change reported on
    // the way. The inner call does nothing, and the outer one goes on.
    if (m_refreshing)
        return;
    if (m_relayoutDue) {
        RepositonControls(); // refreshes at its end
        return;
    }
    m_refreshing = true;
    // Cleared before the work and not after it, so a change reported through the scheduler during
    // the refresh marks the frame stale again and is not lost.
    m_stale = false;
    const PellState &s = m_state;
    const QColor window = palette().color(QPalette::Window);

    applyControl(labName, s.labName, QColor(Qt::blue));
    // The title bar text is composed by the state and may differ from the plain caption, so it is
    // passed as ready text, while colours, hint and visibility still come from the control.
    const QString title = s.titleBarText();
    applyControl(labTitle, s.labTitle, QColor(Qt::white), QColor(Qt::blue), &title);
    applyControl(labNotes, s.labNotes, QColor(255, 127, 0), window);
    applyControl(labNotes2, s.labNotes2, QColor(), window);
    applyControl(labStatus, s.labStatus);
    // A status of several lines (a write: operation, file name, addresses, then its page
    // count) shows one label line each; word wrap would push the ends below the label. The
    // first line keeps its start (the operation), the last its end (the page count), the
    // others both ends. A single line still wraps.
    QString status = displayText(s.labCurrentStatus.caption);
    bool wrap = true;
    // The split into lines applies only while the label really shows the state's current status;
    // another caption keeps the ordinary wrapped form.
    if (s.labCurrentStatus.caption == s.GetCurrentStatusCaption()) {
        const QFontMetrics fm(labCurrentStatus->font());
        const int room = std::max(labCurrentStatus->contentsRect().width(), 1);
        // Asks for no more lines than the label can hold: 45 pixels at a line height of 13 give 3.
        // The lower bound of 1 covers a label that has no height yet.
        QStringList lines = s.statusLines(std::max(labCurrentStatus->contentsRect().height() / fm.height(), 1));
        if (lines.size() > 1) {
            wrap = false;
            for (qsizetype i = 0; i < lines.size(); ++i) {
                const Qt::TextElideMode mode = i == 0                  ? Qt::ElideRight
                                               : i == lines.size() - 1 ? Qt::ElideLeft
                                                                       : Qt::ElideMiddle;
                lines[i] = fm.elidedText(displayText(lines[i]), mode, room);
            }
            status = lines.join(QLatin1Char('\n'));
        }
    }
    if (labCurrentStatus->wordWrap() != wrap)
        labCurrentStatus->setWordWrap(wrap);
    applyControl(labCurrentStatus, s.labCurrentStatus, QColor(), QColor(), &status);
    // fittedText measures the label as it stands, so font, size and word wrap must be set before;
    // RepositonControls() sees to that by refreshing last.
    const QString error = fittedText(m_fittedError, labErrorMess, s.labErrorMess.caption);
    applyControl(labErrorMess, s.labErrorMess, QColor(Qt::red), QColor(), &error);
    applyControl(labBarcode, s.labBarcode, QColor(128, 0, 0));
    applyControl(labLargeCurrentStatus, s.labLargeCurrentStatus);
    const QString largeError = fittedText(m_fittedLargeError, labLargeErrorMess, s.labLargeErrorMess.caption);
    applyControl(labLargeErrorMess, s.labLargeErrorMess, QColor(Qt::red), QColor(), &largeError);
    applyControl(labScript, s.labScript);
    applyControl(labScriptTime, s.labScriptTime);
    applyControl(labVersion, s.labVersion);
    applyControl(labID, s.labID);
    applyControl(labDatabaseID, s.labDatabaseID, QColor(Qt::red));
    applyControl(labScriptTime2, s.labScriptTime2);
    applyControl(labSummary, s.labSummary);
    // The pictures take only visibility and enabling from their controls. What they show and which
    // one lies on top is settled by GetImage further down.
    Image1->setVisible(s.Image1.visible);
    Image2->setVisible(s.Image2.visible);
    Image1->setEnabled(s.Image1.enabled);
    Image2->setEnabled(s.Image2.enabled);
    panID->setVisible(s.panID.visible);
    panChannels->setVisible(s.panChannels.visible);
    panChannelsTop->setVisible(s.panChannelsTop.visible);
    lvInfo->setVisible(s.lvInfoControl.visible);
    lvInfo->setEnabled(s.lvInfoControl.enabled);
    // The visibility of lvChannels is not touched. lvTests was created after it and gets the same
    // rectangle, so when shown it covers the channel list.
    lvChannels->setEnabled(s.lvChannelsControl.enabled);
    lvTests->setVisible(s.lvTestsControl.visible);
    lvTests->setEnabled(s.lvTestsControl.enabled);
    if (windowTitle() != s.Caption)
        setWindowTitle(s.Caption);

    const QList<QPair<QPushButton *, const PellControl *>> buttons = {
        {btnConnect, &s.btnConnect}, {btnAbort, &s.btnAbort}, {btnReport, &s.btnReport}, {btnPrint, &s.btnPrint}};
    const QSize iconSize = s.largeMode() ? QSize(32, 32) : QSize(16, 16);
    for (const auto &[button, c] : buttons) {
        if (button->text() != c->caption)
            button->setText(c->caption);
        if (button->toolTip() != c->hint)
            button->setToolTip(c->hint);
        button->setEnabled(c->enabled);
        button->setVisible(c->visible);
        // The glyph is stored plus one because an unset property reads as 0. A button without
        // glyph (-1) thus matches from the start, while glyph 0 is stored as 1 and gets drawn the
        // first time. A change of the icon size with the mode also draws it again.
        if (button->property("glyph").toInt() != c->glyph + 1 || button->iconSize() != iconSize) {
            button->setIcon(c->glyph >= 0 ? QIcon(glyph(c->glyph)) : QIcon());
            button->setIconSize(iconSize);
            button->setProperty("glyph", c->glyph + 1);
        }
    }
    miGenerateReport->setEnabled(s.miGenerateReport.enabled);

    // m_tagShown forces the first pass, when m_shownTag does not yet stand for a value that was
    // set. Later the properties are written only when the tag changes.
    if (!m_tagShown || m_shownTag != s.Tag) {
        for (QWidget *w : std::initializer_list<QWidget *>{
                 Image1, Image2, labName, labNotes, labNotes2, labStatus, labBarcode, labCurrentStatus,
                 labLargeCurrentStatus, labVersion, labScript, labScriptTime, labScriptTime2, btnConnect,
                 btnAbort, btnReport, btnPrint, labErrorMess, labLargeErrorMess, labTitle, panID})
            w->setProperty("Tag", s.Tag);
        setProperty("Tag", s.Tag);
        m_shownTag = s.Tag;
        m_tagShown = true;
    }

    syncLists();
    if (s.imagePair() >= 0)
        GetImage(s.imagePair());
    // Taken last, so that it describes what the widgets now show; refreshIfStale() compares the
    // next state with it.
    m_shown = std::make_unique<Shown>(shownState());
    m_refreshing = false;
}

void TPell::syncLists()
{
    const PellState &s = m_state;
    // The number passed is that of the value columns, without the caption in column 0: 1 for the
    // parameter list, 3 for the channels and 5 for the tests.
    bool rowsChanged = syncList(lvInfo, s.lvInfo, 1, [&s](int r) { return s.InfoRowStyle(r); },
                                [&s](int r) { return s.InfoValueStyle(r); },
                                [&s](int r) { return s.lvInfoInfoTip(r, QString()); });
    // The result so far stands after the call, so the list is synchronized even when an earlier
    // one already gained or lost rows.
    rowsChanged = syncList(lvChannels, s.lvChannels, 3, [&s](int r) { return s.ChannelRowStyle(r, false); },
                           [&s](int r) { return s.ChannelValueStyle(r, false); })
                  || rowsChanged;
    rowsChanged = syncList(lvTests, s.lvTests, 5, [&s](int r) { return s.ChannelRowStyle(r, true); },
                           [&s](int r) { return s.ChannelValueStyle(r, true); })
                  || rowsChanged;
    // Rows that come or go may take or give back the room of a scroll bar.
    if (m_laidOut && rowsChanged)
        AutoSize();
}

void TPell::SetImageList(const QList<QPixmap> *list)
{
    // Only the pointer is kept: the list must stay alive while the frame uses it. Null goes back
    // to the built-in pictures.
    m_imageList = list;
    CachedImageIndex = -1; // the pictures of the current state come from the new list
    if (m_state.imagePair() >= 0)
        GetImage(m_state.imagePair());
}

void TPell::GetImage(int Index)
{
    // Index names the first picture of a pair, the second is Index + 1. The width belongs to the
    // test because it decides between the small and the large set, so a resized frame loads again
    // even for the same index.
    if (Index != CachedImageIndex || Image1->width() != CachedImageSize) {
        QPixmap first;
        QPixmap second;
        if (m_imageList) {
            first = m_imageList->value(Index);
            second = m_imageList->value(Index + 1);
        } else {
            const QString set = Image1->width() > kSmallPictureWidth ? QStringLiteral(":/JPG_LARGE/JPG_")
                                                                     : QStringLiteral(":/JPG_SMALL/JPG_");
            // A failed load is logged once: the index and width are remembered all the same, so
            // the next refresh does not try again until one of them changes. If the first picture
            // fails, the second is not loaded either.
            if (!first.load(set + QString::number(Index), "JPG")
                || !second.load(set + QString::number(Index + 1), "JPG"))
                qCWarning(lcPell) << "state picture" << Index << "could not be decoded";
        }
        Image1->setPixmap(first);
        Image2->setPixmap(second);
        CachedImageIndex = Index;
        CachedImageSize = Image1->width();
    }
    bringImageToFront();
}

void TPell::bringImageToFront()
{
    // Both pictures are loaded ahead, so flashing needs no decoding, just raising the other label.
    // The last one raised is remembered to skip calls that would change nothing.
    QLabel *front = m_state.toggle() ? Image1 : Image2;
    if (front == m_imageInFront)
        return;
    front->raise();
    m_imageInFront = front;
}

void TPell::FlashBitmap(bool FirstImage)
{
    m_state.FlashBitmap(FirstImage);
    // Called here directly, so the picture turns at once even when the scheduler puts off the
    // refresh for the state's change.
    bringImageToFront();
}

void TPell::RepositonControls()
{
    // Must be cleared before the refresh() at the end: with the mark still set, refresh() would
    // call this method again, and the two would never finish.
    m_relayoutDue = false;
    QFont base = font();
    const FrameMetrics metrics(base);
    // The mode decides the fonts, and the list's font decides its row height, which the
    // panel's height needs: place once for the fonts, then again with the real row height.
    PellLayoutInput in = PellLayoutInput::fromState(m_state, width(), height(), 0);
    QFont listFont = base;
    // The first pass, with a row height of 0, is used for its font size alone; its rectangles are
    // replaced by those of the second pass.
    listFont.setPointSize(m_view.place(in, metrics).frameFontSize);
    lvChannels->setFont(listFont);
    // The font is already set on the list, so a real row gives the true height. An empty list has
    // no row to measure, and the font's height plus 4 stands in: 13 gives 17.
    int rowHeight = lvChannels->topLevelItemCount() > 0 ? lvChannels->sizeHintForRow(0) : -1;
    if (rowHeight <= 0)
        rowHeight = QFontMetrics(listFont).height() + 4;
    in.channelRowHeight = rowHeight;
    const PellLayoutResult &L = m_view.place(in, metrics);
    m_laidOut = true;

    QFont frameFont = base;
    frameFont.setPointSize(L.frameFontSize);
    // The frame's size comes from the layout and changes with the mode. The fonts set in pixels
    // further down, for the labels inside panID, keep their size in both modes.
    for (QWidget *w : std::initializer_list<QWidget *>{
             labName, labStatus, labCurrentStatus, labErrorMess, labLargeCurrentStatus, labLargeErrorMess,
             labScript, labScriptTime, labVersion, btnConnect, btnAbort, btnReport, btnPrint, labSummary,
             lvInfo, lvChannels, lvTests})
        w->setFont(frameFont);
    QFont titleFont = base;
    titleFont.setPointSize(L.titleFontSize);
    titleFont.setBold(true);
    labTitle->setFont(titleFont);
    labNotes->setFont(titleFont);
    QFont notes2Font = base;
    notes2Font.setPointSize(L.notes2FontSize);
    labNotes2->setFont(notes2Font);
    QFont barcodeFont = base;
    barcodeFont.setPointSize(L.barcodeFontSize);
    labBarcode->setFont(barcodeFont);
    QFont idFont = base;
    idFont.setPixelSize(37);
    labID->setFont(idFont);
    QFont smallHeader = base;
    smallHeader.setPixelSize(16);
    labDatabaseID->setFont(smallHeader);
    labScriptTime2->setFont(smallHeader);

    using C = PellLayoutControl;
    const QList<QPair<QWidget *, C>> placed = {
        {labName, C::labName}, {labTitle, C::labTitle}, {labNotes, C::labNotes},
        {labNotes2, C::labNotes2}, {lvInfo, C::lvInfo}, {Image1, C::Image1}, {Image2, C::Image2},
        {panID, C::panID}, {labStatus, C::labStatus}, {labCurrentStatus, C::labCurrentStatus},
        {labErrorMess, C::labErrorMess}, {labBarcode, C::labBarcode},
        {labLargeCurrentStatus, C::labLargeCurrentStatus}, {labLargeErrorMess, C::labLargeErrorMess},
        {panChannels, C::panChannels}, {btnConnect, C::btnConnect}, {btnAbort, C::btnAbort},
        {btnReport, C::btnReport}, {btnPrint, C::btnPrint}, {labScriptTime, C::labScriptTime},
        {labScript, C::labScript}, {labVersion, C::labVersion}};
    for (const auto &[w, c] : placed)
        w->setGeometry(L.at(c).rect);

    // The parts of panID are stacked: 22 pixels for the upper label, 75 for the number, and the
    // rest from 22 + 75 = 97 on. A panel 120 high leaves 23 for the last one; a lower one than 97
    // leaves 0, not a negative height.
    const QRect pan = L.at(C::panID).rect;
    labDatabaseID->setGeometry(0, 0, pan.width(), 22);
    labID->setGeometry(0, 22, pan.width(), 75);
    labScriptTime2->setGeometry(0, 97, pan.width(), std::max(pan.height() - 97, 0));

    const QRect channels = L.at(C::panChannels).rect;
    // A hidden top panel takes no height, so the lists start at the upper edge. With a panel 200
    // high and a top of 40 the lists get 160, beginning at 40.
    const int top = m_state.panChannelsTop.visible ? L.at(C::panChannelsTop).rect.height() : 0;
    panChannelsTop->setGeometry(0, 0, channels.width(), top);
    labSummary->setGeometry(6, 4, std::max(channels.width() - 12, 0), std::max(top - 8, 0));
    lvChannels->setGeometry(0, top, channels.width(), std::max(channels.height() - top, 0));
    // Both lists share one rectangle; which of them is seen depends on the visibility of lvTests.
    lvTests->setGeometry(lvChannels->geometry());

    // A width of 0 or less from the layout means the column keeps the width it has. The Messages
    // column is missing here because AutoSize() gives it what the others leave.
    if (L.infoParameterWidth > 0)
        lvInfo->setColumnWidth(0, L.infoParameterWidth);
    if (L.channelsChannelWidth > 0)
        lvChannels->setColumnWidth(0, L.channelsChannelWidth);
    if (L.channelsStatusWidth > 0)
        lvChannels->setColumnWidth(1, L.channelsStatusWidth);
    if (L.channelsIdWidth > 0)
        lvChannels->setColumnWidth(3, L.channelsIdWidth);

    applyPellLayout(m_state, L);
    m_state.SetMachineName(m_state.GetMachineName());
    // Comes after the fixed columns are set, since the free ones get the remaining width. The
    // refresh follows last, as fitting the texts needs the final fonts and sizes.
    AutoSize();
    refresh();
}

void TPell::AutoSize()
{
    // A failing fit is only logged and does not stop the layout or refresh that called it; columns
    // not yet reached keep their width.
    try {
        // The width taken by the columns other than the free one. For the channel list at its
        // starting widths that is 80 + 100 + 80 = 260, without Messages.
        auto others = [](QTreeWidget *list, int freeColumn) {
            int sum = 0;
            for (int c = 0; c < list->columnCount(); ++c)
                if (c != freeColumn)
                    sum += list->columnWidth(c);
            return sum;
        };
        // The viewport follows a new geometry only at the next layout of the list, so the
        // client width is taken from the list's own size, less the scroll bar its rows need.
        auto client = [](QTreeWidget *list) {
            const QSize room = list->maximumViewportSize();
            const int rows = list->topLevelItemCount();
            const int needed = list->header()->sizeHint().height() + rows * std::max(list->sizeHintForRow(0), 0);
            const bool scrolls = rows > 0 && needed > room.height();
            return room.width() - (scrolls ? list->verticalScrollBar()->sizeHint().width() : 0);
        };
        // One column of each list absorbs the remaining width: Messages, Value and Test Name. The
        // last argument is the list's number of columns and has to follow when a column is added
        // in buildControls().
        lvChannels->setColumnWidth(2, pellFreeColumnWidth(client(lvChannels), others(lvChannels, 2), 4));
        lvInfo->setColumnWidth(1, pellFreeColumnWidth(client(lvInfo), others(lvInfo, 1), 2));
        lvTests->setColumnWidth(3, pellFreeColumnWidth(client(lvTests), others(lvTests, 3), 6));
    } catch (const std::exception &e) {
        qCWarning(lcPell) << "column fit failed:" << e.what();
    }
}

void TPell::UpdateLabelWidths()
{
    // Uses the label's present x and the button's present width, so it gives a proper result only
    // once the controls are placed. Positions and heights stay; only the two large labels' widths
    // change.
    const int w = pellLargeLabelWidth(width(), labLargeCurrentStatus->x(), m_state.btnConnect.visible,
                                      m_state.panChannels.visible, btnConnect->width());
    labLargeCurrentStatus->resize(w, labLargeCurrentStatus->height());
    labLargeErrorMess->resize(w, labLargeErrorMess->height());
}

void TPell::Test()
{
    // Fills the frame with sample values through the state's ordinary setters, so they take the
    // same path to the widgets as real ones.
    PellState &s = m_state;
    s.SetMachineName(QStringLiteral("Programmer 1"));
    // The doubled backslash sends a backslash and an n as two characters, unlike the error message
    // below, which holds a real CR and LF.
    s.SetDisplayNotes(QStringLiteral("Notes line one\\nNotes line two"));
    if (m_imageList && !m_imageList->isEmpty())
        Image1->setPixmap(m_imageList->first());
    s.SetCurrentStatusCaption(QStringLiteral("Programming flash memory"));
    s.SetCurrentErrorMessage(QStringLiteral("First error line\r\nSecond error line"));
    s.SetScriptName(QStringLiteral("Sample.VSF"));
    s.SetId(12356);
    s.SetDisplayParameter(QStringLiteral("Barcode=0123456789"));
    s.SetScriptTimeLabel(QStringLiteral("12:12"));
    s.SetManualConnect(true);
    s.SetConnectionState(csConnect);
    s.SetVersionNumber(QStringLiteral("Version 5.01A"));
    s.SetTitle(QStringLiteral("Sample Script Title"));
}

void TPell::setVisible(bool visible)
{
    QFrame::setVisible(visible);
    // show() and hide() end up here as well, since setVisible is virtual. The state gets the
    // requested value and not isVisible(), which would be false as long as a parent is hidden.
    m_state.SetVisible(visible);
}

void TPell::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // Placed at once, past the scheduler, so the controls do not stay at the old size until the
    // next scheduled refresh.
    RepositonControls();
}

void TPell::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // Qt sends this event also when a parent is enabled or disabled, and isEnabled() takes the
    // parents into account, so the state follows the effective condition.
    if (event->type() == QEvent::EnabledChange)
        m_state.SetFrameEnabled(isEnabled());
}

void TPell::mousePressEvent(QMouseEvent *event)
{
    if (OnMouseDown) {
        // The handler gets whole pixels relative to the frame's upper left corner.
        const QPoint p = event->position().toPoint();
        OnMouseDown(this, event->button(), event->modifiers(), p.x(), p.y());
    }
    QFrame::mousePressEvent(event);
}

void TPell::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (OnDblClick)
        OnDblClick(this);
    // QWidget's default treatment of a double click calls mousePressEvent(), so OnMouseDown also
    // runs for the second press, after OnDblClick.
    QFrame::mouseDoubleClickEvent(event);
}

bool TPell::eventFilter(QObject *watched, QEvent *event)
{
    // A double click on the number asks for the report, like the menu entry and the report button.
    // Returning true ends the event here, so the label does not get it; other events go on as
    // usual.
    if (watched == labID && event->type() == QEvent::MouseButtonDblClick) {
        m_state.miGenerateReportClick();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}
