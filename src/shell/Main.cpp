#include "shell/Main.h"

#include "dialogs/MACAddress.h"
#include "dialogs/PromptWindow.h"
#include "dialogs/Setup.h"

#include "platform/Paths.h"
#include "engine/BrixScript.h"
#include "platform/KWMessageDlg.h"
#include "shell/PellFrame.h"
#include "shell/StationApplication.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QDockWidget>
#include <QFormLayout>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QTextLayout>
#include <QToolBar>
#include <QVBoxLayout>

#include <cstdio>

#include <unistd.h>

namespace {

// The status bar's hint panel: a port error or an engine line may be long or take two
// lines. It is two lines high whatever it shows, so that no text changes the height of the
// status bar and with it the channel area the frames are laid out in; a text that needs more
// is drawn up to the end of the second line, and its whole text is the panel's tooltip.
class HintLabel : public QLabel
{
public:
    static constexpr int Lines = 2;

    explicit HintLabel(QWidget *parent) : QLabel(parent)
    {
        setWordWrap(true);
        const QMargins m = contentsMargins();
        setFixedHeight(Lines * fontMetrics().lineSpacing() + m.top() + m.bottom());
    }

    void setHint(const QString &text)
    {
        if (text == this->text())
            return;
        setText(text);
        fit();
    }

    QSize minimumSizeHint() const override { return {0, height()}; }
    QSize sizeHint() const override { return {QLabel::sizeHint().width(), height()}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        if (event->oldSize().width() != width())
            fit();
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        const QRect room = contentsRect();
        const QFontMetrics fm(font());
        int y = room.top() + (room.height() - int(m_lines.size()) * fm.lineSpacing()) / 2 + fm.ascent();
        for (const QString &line : std::as_const(m_lines)) {
            painter.drawText(room.left(), y, line);
            y += fm.lineSpacing();
        }
    }

private:
    // The lines the text takes at the panel's width, the last one cut where more would follow.
    void fit()
    {
        m_lines.clear();
        const int width = std::max(1, contentsRect().width());
        const QFontMetrics fm(font());
        const QStringList paragraphs = text().split(QLatin1Char('\n'));
        bool cut = false;
        for (qsizetype p = 0; p < paragraphs.size() && !cut; ++p) {
            QTextLayout layout(paragraphs[p], font());
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid() && !cut; line = layout.createLine()) {
                line.setLineWidth(width);
                if (m_lines.size() < Lines - 1) {
                    m_lines << paragraphs[p].mid(line.textStart(), line.textLength()).trimmed();
                    continue;
                }
                QString rest = paragraphs[p].mid(line.textStart());
                for (qsizetype q = p + 1; q < paragraphs.size(); ++q)
                    rest += QLatin1Char(' ') + paragraphs[q];
                m_lines << fm.elidedText(rest.trimmed(), Qt::ElideRight, width);
                cut = true;
            }
            layout.endLayout();
        }
        const bool whole = !cut || !m_lines.last().endsWith(QChar(0x2026));
        setToolTip(whole ? QString() : text());
        update();
    }

    QStringList m_lines;
};

} // namespace

TfPell::TfPell(Tdm &dm, const QStringList &arguments, QWidget *parent)
    : QMainWindow(parent),
      m_station(dm, Paths::userDataFolder(), Paths::programFolder()),
      m_loop(m_station),
      m_frames(nullptr)
{
    setWindowTitle(QStringLiteral("Vantora Corvane"));
    setMinimumSize(619, 337);

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scrMain = new QScrollArea(central);
    m_scrMain->setObjectName(QStringLiteral("scrMain"));
    m_scrMain->setWidgetResizable(false);
    m_scrMain->setFrameShape(QFrame::NoFrame);
    m_channelArea = new QWidget;
    m_channelArea->setObjectName(QStringLiteral("channelArea"));
    m_scrMain->setWidget(m_channelArea);
    m_panInfo = new QLabel(central);
    m_panInfo->setObjectName(QStringLiteral("panInfo"));
    m_panInfo->setAlignment(Qt::AlignCenter);
    m_panInfo->setWordWrap(true);
    m_panInfo->hide();
    layout->addWidget(m_scrMain);
    layout->addWidget(m_panInfo);
    setCentralWidget(central);

    // In front of the channel area, outside the layout.
    m_panWelcome = new QFrame(central);
    m_panWelcome->setObjectName(QStringLiteral("panWelcome"));
    m_panWelcome->setFrameShape(QFrame::StyledPanel);
    m_panWelcome->setAutoFillBackground(true);
    auto *welcome = new QVBoxLayout(m_panWelcome);
    auto *welcomeTitle = new QLabel(QStringLiteral("Vantora Corvane"), m_panWelcome);
    welcomeTitle->setAlignment(Qt::AlignCenter);
    welcome->addWidget(welcomeTitle);
    auto *welcomeButtons = new QHBoxLayout;
    auto *btnWelcomeStart = new QPushButton(QStringLiteral("Start Auto"), m_panWelcome);
    btnWelcomeStart->setObjectName(QStringLiteral("btnWelcomeStartAuto"));
    auto *btnHide = new QPushButton(QStringLiteral("Hide"), m_panWelcome);
    btnHide->setObjectName(QStringLiteral("btnHide"));
    welcomeButtons->addWidget(btnWelcomeStart);
    welcomeButtons->addWidget(btnHide);
    welcome->addLayout(welcomeButtons);
    connect(btnWelcomeStart, &QPushButton::clicked, this, &TfPell::actStartAutoExecute);
    connect(btnHide, &QPushButton::clicked, this, &TfPell::btnHideClick);
    m_panWelcome->hide();

    m_sbFileName = new QLabel(this);
    m_statusPanel = new QLabel(this);
    m_sbRepos = new QLabel(this);
    m_sbRepos->hide();
    m_panelHint = new HintLabel(this);
    m_panelHint->setObjectName(QStringLiteral("panelHint"));
    // The script file's name gives up its room to the hint first.
    m_sbFileName->setSizePolicy(QSizePolicy::Ignored, m_sbFileName->sizePolicy().verticalPolicy());
    m_panelChannel = new QLabel(this);
    m_panelChannel->setObjectName(QStringLiteral("panelChannel"));
    // The channel being polled changes at every channel of a tick: a panel of fixed size
    // takes the new number without laying the status bar out again.
    m_panelChannel->setFixedSize(
        m_panelChannel->fontMetrics().horizontalAdvance(QStringLiteral("Current Channel - 00")) + 12,
        m_panelChannel->sizeHint().height());
    m_panelComms = new QLabel(this);
    m_panelComms->setObjectName(QStringLiteral("panelComms"));
    statusBar()->addWidget(m_panelHint, 3);
    statusBar()->addWidget(m_panelChannel);
    statusBar()->addWidget(m_sbFileName, 1);
    statusBar()->addWidget(m_statusPanel);
    statusBar()->addWidget(m_panelComms);

    auto *actions = addToolBar(QStringLiteral("Actions"));
    actions->setObjectName(QStringLiteral("tbActions"));
    m_actStartAuto = actions->addAction(QStringLiteral("Start Auto"), this, &TfPell::actStartAutoExecute);
    m_actShutdown = actions->addAction(QStringLiteral("Shutdown"), this, &TfPell::sbtnShutdownClick);
    m_actAbort = actions->addAction(QStringLiteral("Abort"), this, &TfPell::actAbortExecute);
    m_actClear = actions->addAction(QStringLiteral("Clear Errors"), this, &TfPell::actClearExecute);
    statusBar()->addPermanentWidget(m_sbRepos);

    createBatchPanel();
    createMainActions();
    createSetup();
    createHelpActions();
    createWindowActions();
    createChannelPopup();
    createTray();

    m_frames = ChannelFrames(m_channelArea);
    resize(1024, 700);
    FormCreate(arguments);
}

TfPell::~TfPell()
{
    qApp->removeEventFilter(this);
    m_loop.askLoginPassword = nullptr;
    m_loop.askPasswordChange = nullptr;
    m_loop.onDisplayChanged = nullptr;
    if (m_frames.created())
        m_station.Script().Coms.OnAwaitReply = nullptr;
    m_display.refreshWindow = nullptr;
    for (int i = 0; m_frames.created() && i < ChannelFrames::Count; ++i)
        m_frames.frame(i)->setRefreshScheduler(nullptr);
    m_loop.terminate = nullptr;
    m_loop.endProcess = nullptr;
    m_loop.onTickException = nullptr;
    if (StationApplication *app = StationApplication::instance()) {
        app->onException = nullptr;
        app->onTerminationSignal = nullptr;
    }
    m_loop.closeWindows = nullptr;
    m_loop.closeWindowsAsking = nullptr;
    m_loop.actSetupExecute = nullptr;
    m_loop.setupShowing = nullptr;
    m_station.onConfigurationLoaded = nullptr;
    m_station.HandlerComPortError = nullptr;
    // The dialog holds the window's station binding, a member that goes first.
    delete m_setup;
    m_loop.hideWelcome = nullptr;
    m_loop.showTextFile = nullptr;
    m_station.startAutoFromStartup = nullptr;
    m_station.ShutDownNetwork = nullptr;
    m_station.onBatchLoaded = nullptr;
    m_station.onStatePictures = nullptr;
    m_station.onCreateFrames = nullptr;
    m_station.onLayoutFrames = nullptr;
    m_station.onDisplayChanged = nullptr;
    m_station.closeSplash = nullptr;
    m_station.applyWindowState = nullptr;
}

void TfPell::FormCreate(const QStringList &arguments)
{
    m_station.onCreateFrames = [this] {
        m_frames.create();
        for (int i = 0; i < ChannelFrames::Count; ++i) {
            TPell *frame = m_frames.frame(i);
            frame->State().Tag = i;
            frame->setRefreshScheduler([this](TPell *changed) { m_display.frameChanged(changed); });
            m_station.Script().ChannelFrames[size_t(i)] = &frame->State();
            frame->State().OnScriptFileClick = [this](TPell *, int channel) { PellScriptFileClick(channel); };
            frame->State().OnTriggerReport = [this](TPell *, int channel, int id) { OnTriggerReport(channel, id); };
            frame->State().OnAbortClick = [this](TPell *, int channel) { m_loop.abortChannel(channel); };
            bindChannelPopup(frame);
        }
        m_station.Script().Coms.OnAwaitReply = [this] { m_display.replyAwaited(); };
    };
    // What changes on screen is shown while a reply is on the wire, at the end of a tick,
    // or soon after a change made outside one (see DisplayRefresh).
    m_display.refreshWindow = [this] { refresh(); };
    m_display.tickRunning = [this] { return m_station.TimerBusy; };

    m_station.onLayoutFrames = [this](const FrameSettings &fs) {
        // Each configuration load binds the events again (the channel scan only in
        // broadcast mode) and takes the status-bar setting.
        m_loop.ShowDebugOnStatusBar =
            m_station.config().flag(QStringLiteral("General"), QStringLiteral("Debug On Status Bar"));
        m_loop.bindEvents();
        layoutFrames(fs);
    };
    m_station.onStatePictures = [this] {
        m_customPictures.clear();
        for (const QImage &picture : m_station.CustomBitmaps)
            m_customPictures.append(QPixmap::fromImage(picture));
        const bool custom = !m_customPictures.isEmpty();
        for (int i = 0; m_frames.created() && i < ChannelFrames::Count; ++i)
            m_frames.frame(i)->SetImageList(custom && i < m_station.ChannelCount ? &m_customPictures : nullptr);
    };
    m_loop.onDisplayChanged = [this] { m_display.windowChanged(); };
    m_loop.terminate = [] { QCoreApplication::quit(); };
    m_loop.endProcess = [](int code) {
        std::fflush(nullptr);
        ::_exit(code);
    };
    m_loop.hideWelcome = [this] { m_station.WelcomeShown = false; };
    m_loop.showTextFile = [this](const QString &path) { OpenTextFileModally(path); };
    m_loop.onTickException = [this](const std::exception &e) { ApplicationEvents1Exception(e); };
    if (StationApplication *app = StationApplication::instance()) {
        app->onException = [this](const std::exception &e) { ApplicationEvents1Exception(e); };
        app->onTerminationSignal = [this](int) { closeOnSignal(); };
    }
    m_loop.closeWindows = [this] {
        // Every window over the station, each without its own question (nobody is there to
        // answer it): a dialog or box that stayed would hold the close for ever, and a text
        // viewer that asked would cancel the application's quit.
        for (int popups = 0; QApplication::activePopupWidget() && popups < 8; ++popups)
            QApplication::activePopupWidget()->close();
        QList<QPointer<QDialog>> dialogs;
        QList<QPointer<TfModalEdit>> viewers;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<QDialog *>(w); dialog && dialog->isVisible())
                dialogs << dialog;
            if (auto *viewer = qobject_cast<TfModalEdit *>(w); viewer && viewer->isVisible())
                viewers << viewer;
        }
        for (const QPointer<QDialog> &dialog : dialogs) {
            if (!dialog || !dialog->isVisible())
                continue;
            if (auto *setup = qobject_cast<TfSetup *>(dialog.data())) {
                if (setup->closeWithoutQuestion())
                    m_station.noteSetupLeftUnsaved();
            } else if (auto *prompt = qobject_cast<PromptWindow *>(dialog.data())) {
                prompt->abandon();
            } else if (auto *macs = qobject_cast<TfrmMACAddress *>(dialog.data())) {
                // Its close stores the grid's edit, and keeps the window open over one the
                // database refuses: here that edit is dropped and logged.
                macs->closeWithoutQuestion();
            } else {
                dialog->reject();
            }
        }
        for (const QPointer<TfModalEdit> &viewer : viewers)
            if (viewer && viewer->isVisible())
                viewer->closeWithoutQuestion();
    };
    m_loop.closeWindowsAsking = [] {
        QList<QPointer<TfModalEdit>> viewers;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *viewer = qobject_cast<TfModalEdit *>(w); viewer && viewer->isVisible())
                viewers << viewer;
        for (const QPointer<TfModalEdit> &viewer : viewers)
            if (viewer && viewer->isVisible() && !viewer->close())
                return false;
        return true;
    };
    // Start-up starts and stops auto programming through the actions' own steps, so the
    // batch gate, the panels and the batch view follow.
    m_station.startAutoFromStartup = [this] { m_loop.actStartAutoExecute(true); };
    m_station.ShutDownNetwork = [this] { m_loop.ShutDownNetwork(); };
    m_station.onBatchLoaded = [this] { m_loop.CalcBatchStats(); };
    m_station.onDisplayChanged = [this] { m_display.windowChanged(); };
    m_station.closeSplash = [this] {
        if (m_splash)
            m_splash->accept();
    };
    m_station.applyWindowState = [this](bool minimised, bool toTray) {
        if (toTray)
            hide();
        else if (minimised)
            setWindowState(Qt::WindowMinimized);
        else {
            // The size too, for a display without a window manager to honour the state.
            if (const QScreen *screen = QGuiApplication::primaryScreen())
                setGeometry(screen->availableGeometry());
            setWindowState(Qt::WindowMaximized);
        }
    };
    connect(&m_station.timerStartup, &QTimer::timeout, this, &TfPell::timerStartupTimer);
    connect(&m_station.timerMain, &QTimer::timeout, this, &TfPell::timerMainTimer);
    connect(&m_loop.timerFlash, &QTimer::timeout, this, &TfPell::timerFlashTimer);

    // Wide screens get a window that shows the full four-channel layout.
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (screen && screen->geometry().width() > 800)
        setMinimumSize(1280, 984);

    m_station.FormCreate(arguments);
    if (!m_station.ConfigurationNotice.isEmpty())
        m_loop.panels[0] = m_station.ConfigurationNotice;
}

void TfPell::timerStartupTimer()
{
    if (putOff(QStringLiteral("start-up"), &TfPell::timerStartupTimer))
        return;
    // Nothing may escape into the event loop: a failed load is shown here.
    try {
        m_station.timerStartupTimer();
        m_loop.Loginout(false, false);
        m_loop.timerFlash.start();
    } catch (const std::exception &e) {
        qCCritical(lcShell).noquote() << "start-up:" << e.what();
        KWMessageDlg(QString::fromStdString(e.what()), OperatorPrompts::MessageType::Error,
                     OperatorPrompts::Ok);
        if (m_station.NoConfiguration) {
            m_terminated = true;
            if (m_splash)
                m_splash->reject();
            QCoreApplication::exit(1);
        }
    }
    refresh();
}

void TfPell::closeOnSignal()
{
    // Told again while the close runs. The signals of one stop come together (SIGTERM and
    // SIGHUP of a session's end): the close goes on. One that comes once the close has run
    // past its bound (a programmer's time-outs, a slow database) means whoever sends it will
    // not wait any longer: the station ends now, its records closed and its batch kept first.
    if (m_loop.closing()) {
        if (m_loop.closeOverdue())
            m_loop.endAtOnce();
        else
            qCInfo(lcShell) << "told to end again while the close runs: the close goes on";
        return;
    }
    qCInfo(lcShell) << "closing on a signal: open units end as aborted";
    // Nobody is left to answer: from here on every question takes its box's close button
    // without a window, and the windows open now close below.
    OperatorPrompts::setInstance(nullptr);
    m_loop.closeWithoutQuestion();
    refresh();
}

void TfPell::timerMainTimer()
{
    if (putOff(QStringLiteral("main tick"), &TfPell::timerMainTimer))
        return;
    // A tick that comes while one runs (from a wait that pumps events) does nothing; the
    // display is shown by the tick that runs.
    const bool nested = m_station.TimerBusy;
    m_loop.timerMainTimer();
    if (nested)
        return;
    m_display.windowChanged();
    m_display.flush();
}

void TfPell::timerFlashTimer()
{
    m_loop.timerFlashTimer();
}

void TfPell::actStartAutoExecute()
{
    if (putOff(QStringLiteral("Start Auto"), &TfPell::actStartAutoExecute))
        return;
    m_loop.actStartAutoExecute();
    refresh();
}

// Shutdown, Clear Errors and Abort run at once, also inside a wait: each asks its question
// and then only leaves a request for the tick's end or marks the channels.
void TfPell::sbtnShutdownClick()
{
    m_loop.sbtnShutdownClick();
    refresh();
}

void TfPell::actClearExecute()
{
    m_loop.actClearExecute();
    refresh();
}

void TfPell::actAbortExecute()
{
    m_loop.actAbortExecute();
    refresh();
}

void TfPell::OpenTextFileModally(const QString &file)
{
    const bool created = !m_textViewer;
    if (created)
        m_textViewer = new TfModalEdit(this);
    if (!m_textViewer->OpenFile(file)) {
        // Nothing to show in a new viewer; an open one keeps what it showed.
        if (created)
            delete m_textViewer;
        return;
    }
    m_textViewer->show();
    m_textViewer->raise();
    m_textViewer->activateWindow();
}

void TfPell::createBatchPanel()
{
    m_batchDock = new QDockWidget(this);
    m_batchDock->setObjectName(QStringLiteral("dxBatchDockPanel"));
    m_batchDock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    auto *panel = new QWidget(m_batchDock);
    auto *form = new QFormLayout(panel);
    m_batchCaption = new QLabel(QStringLiteral("Batch Programming:"), panel);
    m_batchCaption->setObjectName(QStringLiteral("batchCaption"));
    form->addRow(m_batchCaption);
    const auto edit = [panel](const char *name, const QColor &colour, bool readOnly) {
        auto *e = new QLineEdit(panel);
        e->setObjectName(QLatin1String(name));
        e->setReadOnly(readOnly);
        QPalette p = e->palette();
        p.setColor(QPalette::Text, colour);
        e->setPalette(p);
        return e;
    };
    m_edBatchID = edit("edBatchID", Qt::black, false);
    m_edBatchSize = edit("edBatchSize", Qt::black, false);
    m_edBatchPassed = edit("edBatchPassed", Qt::darkGreen, true);
    m_edBatchFailed = edit("edBatchFailed", Qt::red, true);
    m_edBatchTotalTested = edit("edBatchTotalTested", Qt::blue, true);
    m_edBatchYield = edit("edBatchYield", Qt::blue, true);
    form->addRow(QStringLiteral("Batch Id"), m_edBatchID);
    form->addRow(QStringLiteral("Batch Size"), m_edBatchSize);
    form->addRow(QStringLiteral("Passed"), m_edBatchPassed);
    form->addRow(QStringLiteral("Failed"), m_edBatchFailed);
    form->addRow(QStringLiteral("Total Tested"), m_edBatchTotalTested);
    form->addRow(QStringLiteral("Yield"), m_edBatchYield);
    m_btnBatchReset = new QPushButton(QStringLiteral("Reset"), panel);
    m_btnBatchReset->setObjectName(QStringLiteral("btnBatchReset"));
    m_btnBatchReset->setToolTip(QStringLiteral("Reset Batch Statistics"));
    m_btnBatchReport = new QPushButton(QStringLiteral("Report"), panel);
    m_btnBatchReport->setObjectName(QStringLiteral("btnBatchReport"));
    m_btnBatchReport->setToolTip(QStringLiteral("Generate Batch Report"));
    form->addRow(m_btnBatchReset, m_btnBatchReport);
    m_batchDock->setWidget(panel);
    addDockWidget(Qt::RightDockWidgetArea, m_batchDock);
    m_batchDock->hide();

    // The id takes each change; the size is taken when the operator leaves it or presses Enter.
    const auto take = [this] {
        m_loop.edBatchSizeChange(m_edBatchSize->text(), m_edBatchID->text());
        refresh();
    };
    connect(m_edBatchID, &QLineEdit::textEdited, this, take);
    connect(m_edBatchSize, &QLineEdit::editingFinished, this, take);
    connect(m_btnBatchReset, &QPushButton::clicked, this, [this] {
        m_loop.btnBatchResetClick();
        refresh();
    });
    connect(m_btnBatchReport, &QPushButton::clicked, this, [this] {
        // It shows the report in the text viewer: never in the middle of a wait.
        EventWait::outside(this, QStringLiteral("Batch Report"), [this] { m_loop.BatchStatsReport(); });
    });
}

void TfPell::refreshBatchPanel()
{
    m_batchDock->setVisible(m_station.BatchCounting);
    if (!m_station.BatchCounting)
        return;
    const BatchView &v = m_loop.batchView();
    m_batchCaption->setText(v.caption);
    QPalette caption = m_batchCaption->palette();
    caption.setColor(QPalette::WindowText, v.captionColor);
    m_batchCaption->setPalette(caption);
    // Leave the edit alone while the operator types in it.
    if (!m_edBatchID->hasFocus())
        m_edBatchID->setText(m_station.BatchId);
    if (!m_edBatchSize->hasFocus())
        m_edBatchSize->setText(QString::number(m_station.BatchSize));
    m_edBatchPassed->setText(QString::number(m_station.BatchPassed));
    m_edBatchFailed->setText(QString::number(m_station.BatchFailed));
    m_edBatchTotalTested->setText(v.totalTested);
    m_edBatchYield->setText(v.yield);
    // A complete batch makes the id alternate between red and the window colour.
    QPalette id = m_edBatchID->palette();
    id.setColor(QPalette::Base, !v.open && v.idFlash ? QColor(Qt::red) : palette().color(QPalette::Base));
    m_edBatchID->setPalette(id);
    m_edBatchID->setEnabled(v.editsEnabled);
    m_edBatchSize->setEnabled(v.editsEnabled);
    m_btnBatchReset->setEnabled(v.resetEnabled);
    m_btnBatchReport->setEnabled(v.reportEnabled);
}

void TfPell::btnHideClick()
{
    m_station.WelcomeShown = false;
    refresh();
}

void TfPell::placeWelcome()
{
    const QWidget *area = centralWidget();
    const QSize size = m_panWelcome->sizeHint().expandedTo(QSize(320, 120));
    m_panWelcome->setGeometry((area->width() - size.width()) / 2, (area->height() - size.height()) / 3,
                              size.width(), size.height());
}

void TfPell::closeEvent(QCloseEvent *event)
{
    // Also inside a wait: the question comes at once, and the close itself is left as a
    // request that the tick, or the end of the wait, carries out.
    if (m_loop.FormCloseQuery() || m_loop.closed())
        event->accept();
    else
        event->ignore();
    refresh();
}

void TfPell::layoutFrames(const FrameSettings &settings)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const int screenWidth = screen ? screen->geometry().width() : width();
    const int maxWidth = maximumWidth() < QWIDGETSIZE_MAX ? maximumWidth() : 0;
    // The window's own layout first, so the channel area has its real height.
    if (QLayout *l = centralWidget()->layout())
        l->activate();
    int clientHeight = m_scrMain->height();
    // The first load happens before the window takes its maximised size, and the frames
    // are sized once per load: size them for the window as it is about to be shown.
    if (m_station.FirstStart && screen
        && !m_station.config().flag(QStringLiteral("General"), QStringLiteral("Start Minimized")))
        clientHeight = screen->availableGeometry().height()
                       - (isVisible() ? height() - m_scrMain->height() : statusBar()->sizeHint().height());
    m_layout = computeFrameLayout(settings.channelCount, screenWidth, maxWidth, clientHeight);
    m_frames.apply(m_station.config(), settings, m_layout);
    int right = 0, bottom = 0;
    for (int i = 0; i < settings.channelCount; ++i) {
        const QRect g = m_frames.frame(i)->geometry();
        right = std::max(right, g.right() + 1);
        bottom = std::max(bottom, g.bottom() + 1);
    }
    m_channelArea->resize(right, bottom);
    fitSingleFrame();
}

void TfPell::fitSingleFrame()
{
    if (!m_layout.fillClient || !m_frames.created())
        return;
    const QSize area = m_scrMain->viewport()->size();
    m_channelArea->resize(area);
    m_frames.frame(0)->setGeometry(0, 0, area.width(), area.height());
}

void TfPell::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // Sizes stay as the last load laid them out; one channel follows the area, and every
    // visible frame arranges its own controls.
    fitSingleFrame();
    placeWelcome();
    for (int i = 0; m_frames.created() && i < m_station.ChannelCount; ++i)
        m_frames.frame(i)->RepositonControls();
    FormResize();
}

void TfPell::showHint()
{
    static_cast<HintLabel *>(m_panelHint)->setHint(m_loop.panels[0]);
}

void TfPell::refresh()
{
    if (!m_station.Caption.isEmpty())
        setWindowTitle(m_station.Caption);
    m_scrMain->setVisible(m_station.ChannelAreaShown);
    m_panInfo->setVisible(!m_station.ChannelAreaShown);
    m_panInfo->setText(m_station.InfoPanelText);
    if (m_station.WelcomeShown && !m_panWelcome->isVisible()) {
        placeWelcome();
        m_panWelcome->show();
        m_panWelcome->raise();
    } else if (!m_station.WelcomeShown) {
        m_panWelcome->hide();
    }
    m_sbRepos->setVisible(m_station.RepositoryBarVisible);
    m_sbRepos->setText(m_station.RepositoryText);
    m_statusPanel->setText(m_station.StatusText);
    showHint();
    m_panelChannel->setText(m_loop.panels[1]);
    m_panelComms->setText(m_loop.panels[4]);
    const ActionStates a = m_loop.actionStates();
    m_actStartAuto->setEnabled(a.startAuto);
    m_actShutdown->setEnabled(a.shutdown);
    m_actClear->setEnabled(a.clearErrors);
    m_actAbort->setEnabled(a.abort);
    refreshMainActions(a);
    refreshHelpActions();
    refreshWindowActions(a);
    refreshTray();
    refreshBatchPanel();
    const ChannelSettings first = m_station.config().channel(0);
    if (!m_station.UseData.isEmpty())
        m_sbFileName->setText(QStringLiteral("Script File:  ")
                              + m_station.config().value(QStringLiteral("General"), QStringLiteral("Script Path"))
                              + QLatin1Char('/') + first.scriptFile);
}
