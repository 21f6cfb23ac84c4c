// TfPell: the login and password actions, the upload tool and database explorer actions,
// Connect All and Disconnect All with the broadcast connection panel, the channel
// shortcuts, and the tabular overview. The window only builds the controls and forwards;
// the rules are MainLoop's (Login.cpp, UploadTool.cpp), ChannelConnect's and
// ChannelOverview's.

#include "shell/Main.h"

#include "dialogs/Login.h"
#include "engine/BrixScript.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Inclusive limit in pixels, compared with the window's height in FormResize: 960 collapses the
// batch panel, 961 leaves it open.
constexpr int kAutoHideHeight = 960;

// The owner becomes the action's parent and deletes it. The hint serves as tooltip and status tip;
// the status tip comes back to the window as a StatusTip event, which eventFilter turns into panel
// 0's text.
QAction *makeAction(QWidget *owner, const char *name, const QString &caption, const QString &hint)
{
    auto *action = new QAction(caption, owner);
    action->setObjectName(QLatin1String(name));
    action->setToolTip(hint);
    action->setStatusTip(hint);
    return action;
}

// The batch panel in auto-hide: its title strip only, or the whole panel while it is
// wanted; the channel area takes the room back when it closes.
void openBatchPanel(QMainWindow *window, QDockWidget *dock, bool open)
{
    QWidget *panel = dock->widget();
    panel->setVisible(open);
    // The dock's own minimum follows its content only once its layout has seen the change.
    dock->layout()->activate();
    // Open, it takes the width it had before it went to auto-hide.
    const int openWidth = dock->property("openWidth").toInt();
    // Closed, the dock shrinks to its minimum with the panel hidden, which leaves the title strip.
    // Open, a property that was never set reads as 0 and the width is worked out instead: a panel
    // hint of 250 and a dock minimum of 30 give 280, while a stored 320 is used as it is.
    const int width = !open ? dock->minimumSizeHint().width()
                      : openWidth > 0 ? openWidth
                                      : panel->sizeHint().width() + dock->minimumSizeHint().width();
    window->resizeDocks({dock}, {width}, Qt::Horizontal);
}

// The title strip of the batch panel in auto-hide: its caption written upwards.
QLabel *verticalCaption(QWidget *parent, const QString &text)
{
    auto *strip = new QLabel(parent);
    strip->setObjectName(QStringLiteral("batchStrip"));
    const QFontMetrics metrics(strip->font());
    // Drawn lying flat first, with 16 pixels to spare in length and 8 in height. A text 120 wide
    // and 15 high gives a picture of 136 by 23, which the rotation below turns into 23 by 136.
    QPixmap picture(metrics.horizontalAdvance(text) + 16, metrics.height() + 8);
    // A new pixmap holds undefined pixels, so it is cleared before the text is drawn on it.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setPen(strip->palette().color(QPalette::WindowText));
    painter.drawText(picture.rect(), Qt::AlignCenter, text);
    // The painter has to let go of the pixmap before the rotated copy is taken from it.
    painter.end();
    strip->setPixmap(picture.transformed(QTransform().rotate(-90)));
    strip->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    strip->setFrameShape(QFrame::StyledPanel);
    return strip;
}

} // namespace

// Runs once, after the run actions (m_actStartAuto and its neighbours), the central widget and its
// layout exist, since it puts them into menus and inserts into that layout. A second call would
// add every menu and connection again. The enabled states and captions set here are only starting
// values; refreshMainActions keeps them current.
void TfPell::createMainActions()
{
    m_ui.actLogin = makeAction(this, "actLogin", QStringLiteral("&Login"), QStringLiteral("Login/Logout"));
    m_ui.actChangePassword = makeAction(this, "actChangePassword", QStringLiteral("&Change Password..."),
                                        QStringLiteral("Change Password"));
    m_ui.actUpload = makeAction(this, "actUpload", QStringLiteral("Upload Project"),
                                QStringLiteral("Upload a project to the attached programmer"));
    m_ui.actUpload->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
    m_ui.actFirmwareUpgrade = makeAction(this, "actFirmwareUpgrade", QStringLiteral("Firmware Upgrade"),
                                         QStringLiteral("Firmware Upgrade"));
    m_ui.actSieve = makeAction(this, "actSieve", QStringLiteral("Database Explorer"),
                               QStringLiteral("Run Database Explorer Tool"));
    m_ui.actConnectAll = makeAction(this, "actConnectAll", QStringLiteral("Connect A&ll"), QStringLiteral("Connect All"));
    m_ui.actDisconnectAll =
        makeAction(this, "actDisconnectAll", QStringLiteral("&Disconnect All"),
                   QStringLiteral("Click to automatically disconnect all channels waiting at manual discconnect"));
    m_ui.actShowOverview =
        makeAction(this, "actShowOverview", QStringLiteral("Overview"), QStringLiteral("View Tabular Overview"));
    // Qt flips the check mark itself before triggered arrives, so actShowOverviewExecute sets it
    // again from the overview's own state.
    m_ui.actShowOverview->setCheckable(true);
    m_ui.actProjectImageCheck = makeAction(this, "actProjectImageCheck", QStringLiteral("&Project Check"),
                                           QStringLiteral("Check Projects stored in Flash memory store"));
    m_ui.actExit = makeAction(this, "actExit", QStringLiteral("E&xit"), QStringLiteral("Close Corvane"));

    connect(m_ui.actLogin, &QAction::triggered, this, &TfPell::actLoginExecute);
    connect(m_ui.actChangePassword, &QAction::triggered, this, &TfPell::actChangePasswordExecute);
    connect(m_ui.actUpload, &QAction::triggered, this, &TfPell::actUploadExecute);
    connect(m_ui.actFirmwareUpgrade, &QAction::triggered, this, &TfPell::actFirmwareUpgradeExecute);
    connect(m_ui.actSieve, &QAction::triggered, this, &TfPell::actSieveExecute);
    connect(m_ui.actConnectAll, &QAction::triggered, this, &TfPell::actConnectAllExecute);
    connect(m_ui.actDisconnectAll, &QAction::triggered, this, &TfPell::actDisconnectAllExecute);
    connect(m_ui.actShowOverview, &QAction::triggered, this, &TfPell::actShowOverviewExecute);
    // refresh() sits inside the same callable as the check, so it follows the check whenever that
    // callable runs.
    connect(m_ui.actProjectImageCheck, &QAction::triggered, this, [this] {
        EventWait::outside(this, QStringLiteral("Project Check"), [this] {
            m_loop.actProjectImageCheckExecute();
            refresh();
        });
    });
    // Exit takes the same route as the title bar's close box, through the window's close event, so
    // both meet the same conditions.
    connect(m_ui.actExit, &QAction::triggered, this, &QWidget::close);

    QMenu *actions = menuBar()->addMenu(QStringLiteral("&Actions"));
    actions->addActions({m_actStartAuto, m_actShutdown, m_actAbort, m_actClear});
    actions->addSeparator();
    actions->addActions({m_ui.actConnectAll, m_ui.actDisconnectAll});
    actions->addSeparator();
    actions->addAction(m_ui.actProjectImageCheck);
    actions->addSeparator();
    actions->addAction(m_ui.actExit);
    menuBar()->addMenu(QStringLiteral("&View"))->addAction(m_ui.actShowOverview);
    QMenu *security = menuBar()->addMenu(QStringLiteral("&Security"));
    security->addActions({m_ui.actLogin, m_ui.actChangePassword});
    QMenu *tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    tools->addActions({m_ui.actUpload, m_ui.actFirmwareUpgrade, m_ui.actSieve});
    // The toolbar is found by its object name and may be absent; the actions are then still
    // reachable through the menus.
    if (auto *toolbar = findChild<QToolBar *>(QStringLiteral("tbActions")))
        toolbar->addActions({m_ui.actLogin, m_ui.actShowOverview, m_ui.actProjectImageCheck});

    m_ui.panelMode = new QLabel(QStringLiteral("Production Mode"), this);
    m_ui.panelMode->setObjectName(QStringLiteral("panelMode"));
    m_ui.panelMode->setMinimumWidth(100);
    // Position 2 matches panels[2], from which refreshMainActions takes the text, so the widgets
    // for panels 0 and 1 have to be in the status bar already.
    statusBar()->insertWidget(2, m_ui.panelMode);

    // The connection panel: channel 0's buttons for the whole station in broadcast mode.
    m_ui.panConnection = new QFrame(centralWidget());
    m_ui.panConnection->setObjectName(QStringLiteral("panConnection"));
    auto *connectRow = new QHBoxLayout(m_ui.panConnection);
    m_ui.btnConnect = new QPushButton(QStringLiteral("Connect"), m_ui.panConnection);
    m_ui.btnConnect->setObjectName(QStringLiteral("btnConnect"));
    m_ui.btnConnect->setToolTip(
        QStringLiteral("Click to automatically connect to allow channels waiting at manual connection"));
    m_ui.btnAbortAll = new QPushButton(QStringLiteral("Abort"), m_ui.panConnection);
    m_ui.btnAbortAll->setObjectName(QStringLiteral("btnAbortAll"));
    for (QPushButton *b : {m_ui.btnConnect, m_ui.btnAbortAll})
        b->setMinimumSize(121, 40);
    connectRow->addWidget(m_ui.btnConnect);
    connectRow->addWidget(m_ui.btnAbortAll);
    connectRow->addStretch();
    // The button and the menu action share one slot, so a click here is put off inside a wait just
    // as the menu's is.
    connect(m_ui.btnConnect, &QPushButton::clicked, this, &TfPell::actConnectAllExecute);
    connect(m_ui.btnAbortAll, &QPushButton::clicked, this, &TfPell::actAbortExecute);
    // The cast is unchecked: the central widget's layout must be a QVBoxLayout. Index 0 puts the
    // panel above the channel area, and it stays hidden until refreshMainActions finds
    // panel.visible set.
    static_cast<QVBoxLayout *>(centralWidget()->layout())->insertWidget(0, m_ui.panConnection);
    m_ui.panConnection->hide();

    // The overview lies over the channel area while it is shown.
    m_ui.panOverview = new QFrame(centralWidget());
    m_ui.panOverview->setObjectName(QStringLiteral("panOverview"));
    // Without a filled background the channel frames underneath would show through.
    m_ui.panOverview->setAutoFillBackground(true);
    auto *overviewLayout = new QVBoxLayout(m_ui.panOverview);
    overviewLayout->setContentsMargins(0, 0, 0, 0);
    m_ui.lvOverview = new QTreeWidget(m_ui.panOverview);
    m_ui.lvOverview->setObjectName(QStringLiteral("lvOverview"));
    m_ui.lvOverview->setRootIsDecorated(false);
    m_ui.lvOverview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_ui.lvOverview->setSelectionMode(QAbstractItemView::SingleSelection);
    m_ui.lvOverview->setHeaderLabels(
        {QStringLiteral("Channel"), QStringLiteral("Status"), QStringLiteral("Messages"), QStringLiteral("ID")});
    m_ui.lvOverview->setColumnWidth(0, ChannelOverview::ChannelWidth);
    m_ui.lvOverview->setColumnWidth(1, ChannelOverview::StatusWidth);
    m_ui.lvOverview->setColumnWidth(2, ChannelOverview::MessagesWidth);
    m_ui.lvOverview->setColumnWidth(3, ChannelOverview::IdWidth);
    // The ID column keeps its fixed width; FormResize fits the Messages column to the room there
    // is.
    m_ui.lvOverview->header()->setStretchLastSection(false);
    overviewLayout->addWidget(m_ui.lvOverview);
    m_ui.panOverview->hide();
    connect(&m_loop.overview().timerOverview, &QTimer::timeout, this, &TfPell::timerOverviewTimer);

    m_loop.askLoginPassword = [this] { return TfLogin::ask(this); };
    // A cancelled dialog is passed on as an empty optional. The pair's order matters, as both
    // halves are plain strings: the current password first, then the new one.
    m_loop.askPasswordChange = [this]() -> std::optional<std::pair<QString, QString>> {
        const std::optional<TfModPass::Change> change = TfModPass::ask(this);
        if (!change)
            return std::nullopt;
        return std::make_pair(change->current, change->newPassword);
    };
    // Installed on the application because the filter needs events of other widgets: the scroll
    // area's viewport, the batch dock and whichever control has the focus. It therefore sees the
    // events of every widget, and each branch of eventFilter has to check watched.
    qApp->installEventFilter(this);
}

// Copies decisions already made into the controls and decides almost nothing itself. Upload and
// Firmware Upgrade share one flag, as do Connect All and Disconnect All, so neither pair can
// differ.
void TfPell::refreshMainActions(const ActionStates &a)
{
    m_ui.actLogin->setText(a.loginCaption);
    m_ui.actChangePassword->setEnabled(a.changePassword);
    m_ui.actUpload->setEnabled(a.upload);
    m_ui.actFirmwareUpgrade->setEnabled(a.upload);
    m_ui.actConnectAll->setEnabled(a.connectAll);
    m_ui.actDisconnectAll->setEnabled(a.connectAll);
    m_ui.actExit->setEnabled(a.exit);
    m_actSetup->setEnabled(a.setup);
    m_ui.actProjectImageCheck->setEnabled(a.projectCheck);
    m_ui.panelMode->setText(m_loop.panels[2]);

    const ConnectionPanel &panel = m_loop.channelConnect().panel;
    m_ui.panConnection->setVisible(panel.visible);
    m_ui.btnConnect->setVisible(panel.connectVisible);
    m_ui.btnConnect->setText(panel.connectCaption);
    m_ui.btnConnect->setEnabled(panel.connectEnabled);
    // Both must agree: with the panel allowing an abort but the station's abort state false, the
    // button stays disabled.
    m_ui.btnAbortAll->setEnabled(panel.abortEnabled && a.abort);
}

// The pattern of the slots below: inside a wait putOff takes the request, returns true and keeps
// this same method to be called later, so the work must come after that test and never before it.
void TfPell::actLoginExecute()
{
    if (putOff(QStringLiteral("Login"), &TfPell::actLoginExecute))
        return;
    m_loop.actLoginExecute();
    // The login changes which actions are allowed, so the controls are brought up to date at once.
    refresh();
}

void TfPell::actChangePasswordExecute()
{
    if (putOff(QStringLiteral("Change Password"), &TfPell::actChangePasswordExecute))
        return;
    m_loop.actChangePasswordExecute();
}

void TfPell::actUploadExecute()
{
    if (putOff(QStringLiteral("Upload Project"), &TfPell::actUploadExecute))
        return;
    // The state is asked again because a request that was put off arrives here without passing the
    // action's enabled state, which may have changed since the click.
    if (!m_loop.actionStates().upload)
        return;
    m_loop.actUploadExecute();
    refresh();
}

void TfPell::actFirmwareUpgradeExecute()
{
    if (putOff(QStringLiteral("Firmware Upgrade"), &TfPell::actFirmwareUpgradeExecute))
        return;
    // Firmware Upgrade has no flag of its own and is held to the upload one, again at the moment
    // it runs.
    if (!m_loop.actionStates().upload)
        return;
    m_loop.actFirmwareUpgradeExecute();
    refresh();
}

void TfPell::actSieveExecute()
{
    if (putOff(QStringLiteral("Database Explorer"), &TfPell::actSieveExecute))
        return;
    m_loop.actSieveExecute();
}

void TfPell::actConnectAllExecute()
{
    if (putOff(QStringLiteral("Connect All"), &TfPell::actConnectAllExecute))
        return;
    m_loop.channelConnect().actConnectAllExecute();
}

void TfPell::actDisconnectAllExecute()
{
    if (putOff(QStringLiteral("Disconnect All"), &TfPell::actDisconnectAllExecute))
        return;
    m_loop.channelConnect().actDisconnectAllExecute();
}

void TfPell::actShowOverviewExecute()
{
    if (putOff(QStringLiteral("Overview"), &TfPell::actShowOverviewExecute))
        return;
    ChannelOverview &overview = m_loop.overview();
    overview.actShowOverviewExecute();
    // setChecked does not emit triggered, so correcting the mark here cannot call this slot again.
    m_ui.actShowOverview->setChecked(overview.checked());
    m_ui.panOverview->setVisible(overview.checked());
    if (overview.checked()) {
        // The size is set on each showing, then the panel is raised above its siblings, which
        // would otherwise be able to cover it.
        FormResize();
        m_ui.panOverview->raise();
        // Fills the list now rather than leaving it empty or stale until the timer's first
        // timeout.
        timerOverviewTimer();
    }
}

void TfPell::timerOverviewTimer()
{
    if (putOff(QStringLiteral("overview refresh"), &TfPell::timerOverviewTimer))
        return;
    ChannelOverview &overview = m_loop.overview();
    // On false the list stays as it stands and no row is touched.
    if (!overview.timerOverviewTimer())
        return;
    QTreeWidget *list = m_ui.lvOverview;
    // Painting is held back while the cells change, to avoid flicker. A return added between here
    // and the matching call at the end would leave the list frozen.
    list->setUpdatesEnabled(false);
    const QList<OverviewRow> &rows = overview.rows();
    // Items are made again only when the number of rows differs; otherwise they are updated in
    // place, which keeps the selection and scroll position. The channel name is written only on
    // that rebuild, so a name that changes while the count stays the same does not reach the list.
    if (list->topLevelItemCount() != rows.size()) {
        list->clear();
        for (const OverviewRow &r : rows)
            list->addTopLevelItem(new QTreeWidgetItem({r.channel, QString(), QString(), QString()}));
    }
    // The plain brushes are set explicitly on rows without a style of their own, so a row that was
    // coloured on an earlier pass loses that colour.
    const QBrush window = list->palette().base();
    const QBrush text = list->palette().text();
    for (int i = 0; i < rows.size(); ++i) {
        QTreeWidgetItem *item = list->topLevelItem(i);
        item->setText(1, rows[i].status);
        item->setText(2, rows[i].messages);
        item->setText(3, rows[i].id);
        const OverviewStyle style = ChannelOverview::rowStyle(i, rows[i].status);
        for (int c = 0; c < 4; ++c) {
            item->setBackground(c, style.background.isValid() ? QBrush(style.background) : window);
            item->setForeground(c, style.text.isValid() ? QBrush(style.text) : text);
        }
    }
    list->setUpdatesEnabled(true);
}

void TfPell::FormResize()
{
    // The pointers are null until createMainActions has run, and a resize may come before that.
    if (m_ui.panOverview)
        m_ui.panOverview->setGeometry(centralWidget()->rect());
    if (m_ui.lvOverview)
        m_ui.lvOverview->setColumnWidth(2,
                                        ChannelOverview::messagesColumnWidth(m_ui.lvOverview->viewport()->width()));
    // The change goes one way: nothing here clears the flag, so a window made taller later keeps
    // the auto-hide. The flag is set first, so a resize set off by the steps below does not enter
    // again.
    if (!m_ui.batchAutoHide && m_station.BatchCounting && height() <= kAutoHideHeight) {
        m_ui.batchAutoHide = true;
        // Taken before the title bar and the collapse alter the width; openBatchPanel gives it
        // back when the panel opens.
        m_batchDock->setProperty("openWidth", m_batchDock->width());
        // This replaces the whole feature set, so the dock can no longer be closed, moved or
        // floated.
        m_batchDock->setFeatures(QDockWidget::DockWidgetVerticalTitleBar);
        // The strip is the dock's title bar, not part of the panel, so it stays visible when the
        // panel is hidden and gives the mouse something to enter.
        m_batchDock->setTitleBarWidget(verticalCaption(m_batchDock, QStringLiteral("Batch Programming")));
        openBatchPanel(this, m_batchDock, false);
    }
}

// Returning true ends an event's delivery. The resize and auto-hide branches only watch and let
// the event go on; the hint branch and a key taken by FormKeyDown stop it.
bool TfPell::eventFilter(QObject *watched, QEvent *event)
{
    // One channel fills the channel area, whose own resize can come after the window's (a
    // window shown maximised after the configuration load, on a display without a window
    // manager).
    if (event->type() == QEvent::Resize && m_scrMain && watched == m_scrMain->viewport())
        fitSingleFrame();
    // The batch panel in auto-hide shows itself while the mouse is over it, and stays
    // while one of its edits has the focus.
    if (m_ui.batchAutoHide && watched == m_batchDock) {
        // The focus test is made only when the mouse leaves: an edit that loses the focus later
        // does not close the panel by itself, the next Leave does. With no focus widget at all,
        // leaving closes it.
        if (event->type() == QEvent::Enter)
            openBatchPanel(this, m_batchDock, true);
        else if (event->type() == QEvent::Leave && !m_batchDock->isAncestorOf(QApplication::focusWidget()))
            openBatchPanel(this, m_batchDock, false);
    }
    // Hints go to panel 0, not over the panels as a passing message; leaving a control
    // brings back what stands (a lost port, a station notice) and otherwise keeps the hint.
    if (watched == this && event->type() == QEvent::StatusTip) {
        m_loop.DisplayHint(static_cast<QStatusTipEvent *>(event)->tip());
        showHint();
        // Stopping the event here keeps QMainWindow from showing the tip as a temporary message
        // over the panels.
        return true;
    }
    if (event->type() != QEvent::KeyPress)
        return QMainWindow::eventFilter(watched, event);
    // Each key once, where it is first delivered: the focus widget of this window, or the
    // window itself. Keys of a dialog in front belong to the dialog.
    QWidget *focus = QApplication::focusWidget();
    // A key the focused control ignores is delivered again to its parent, and so on up to the
    // window, and this filter sees each delivery. Only the first is handled, so one press in an
    // edit counts once and not again for each parent.
    QWidget *first = focus ? focus : this;
    if (watched != first || first->window() != this)
        return QMainWindow::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    ChannelConnect &c = m_loop.channelConnect();
    // A key taken as a shortcut reaches neither the focused control nor FormKeyPress.
    if (c.FormKeyDown(key->key(), key->modifiers()))
        return true;
    // Only typed characters count: Shift+A passes on "A", Ctrl+A is left out by its modifier, and
    // a function key has no text, so at(0) is not reached. The event then goes on to the control
    // as usual.
    if (!(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && !key->text().isEmpty())
        c.FormKeyPress(key->text().at(0));
    return QMainWindow::eventFilter(watched, event);
}
