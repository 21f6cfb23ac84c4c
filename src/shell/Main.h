#pragma once
// TfPell: the main window. It owns the station (engine, link, configuration, timers and
// the start-up sequence, in shell/Startup.h) and the 32 channel frames, shows what the
// station decides, and forwards timers and the operator's actions to it.

#include "platform/EventWait.h"
#include "shell/ChannelFrames.h"
#include "shell/DisplayRefresh.h"
#include "shell/MainActions.h"
#include "shell/MainLoop.h"
#include "shell/ModalEdit.h"
#include "shell/SetupBinding.h"
#include "shell/Startup.h"

#include <QAction>
#include <QDialog>
#include <QFrame>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <exception>

class QAction;
class QMenu;
class QSystemTrayIcon;
class TPell;
class QDockWidget;
class QLineEdit;
class QPushButton;
class QLabel;
class QScrollArea;
class Tdm;
class TfSetup;

class TfPell : public QMainWindow
{
    Q_OBJECT

public:
    // arguments: the command line without the program's name.
    TfPell(Tdm &dm, const QStringList &arguments, QWidget *parent = nullptr);
    ~TfPell() override;

    Station &station() { return m_station; }
    MainLoop &mainLoop() { return m_loop; }
    ChannelFrames &frames() { return m_frames; }
    // The splash the start-up tick closes.
    void setSplash(QDialog *splash) { m_splash = splash; }
    // True once start-up found no configuration to load: the program ends.
    bool terminated() const { return m_terminated; }

    QScrollArea *scrMain() const { return m_scrMain; }
    QLabel *panInfo() const { return m_panInfo; }
    QLabel *sbFileName() const { return m_sbFileName; }
    QLabel *statusPanel() const { return m_statusPanel; }
    QWidget *panWelcome() const { return m_panWelcome; }
    QDockWidget *dxBatchDockPanel() const { return m_batchDock; }
    // The text viewer while it is open.
    TfModalEdit *textViewer() const { return m_textViewer; }
    // The setup dialog, made once with the window.
    TfSetup *setupDialog() const { return m_setup; }

    // Shows the file in the one text viewer, made when none is open, and brings it to the
    // front. The main window stays usable.
    void OpenTextFileModally(const QString &file);

public slots:
    void timerStartupTimer();
    // The main loop's tick: polls the channels and runs their scripts.
    void timerMainTimer();
    void timerFlashTimer();
    void actStartAutoExecute();
    void sbtnShutdownClick();
    void actClearExecute();
    void actAbortExecute();
    // The welcome panel's "Hide".
    void btnHideClick();
    // Login, passwords, the upload tool and the database explorer, bulk connect and the
    // overview (MainActions.cpp).
    void actLoginExecute();
    void actChangePasswordExecute();
    void actUploadExecute();
    void actFirmwareUpgradeExecute();
    void actSieveExecute();
    void actConnectAllExecute();
    void actDisconnectAllExecute();
    void actShowOverviewExecute();
    void timerOverviewTimer();
    // Setup: a supervisor gets the setup dialog (SetupAction.cpp).
    void actSetupExecute();
    // The Help menu (HelpActions.cpp).
    void actAboutExecute();
    void actCheckForUpdatesExecute();
    void actDownloadExecute();
    // Repository, Programmer Info, the analyser, the QR decoder and the production control
    // file preview (WindowActions.cpp).
    void actRepositoryExecute();
    void actProgInfoExecute();
    void actAnalyseDatabaseExecute();
    void actDecodeQRCodeExecute();
    void actPreviewPCFExecute();
    // One script for every channel in use; channel only picks the script shown first.
    void SelectScript(int channel);
    void PellScriptFileClick(int channel);
    // The channel popup menu (ChannelPopup.cpp): Abort of the channel it was opened on.
    void miAbortClick();
    void GenerateTextfile1Click();
    void OnTriggerReport(int channel, int id);
    // The tray icon (TrayIcon.cpp).
    void miRestoreClick();
    void miCloseClick();
    // An exception that reached the event loop: a lost serial port goes to the status bar,
    // anything else to the error box (ApplicationEvents.cpp).
    void ApplicationEvents1Exception(const std::exception &e);
    // SIGTERM, SIGINT or SIGHUP: the Exit path without its question (no login either), and
    // the program ends.
    void closeOnSignal();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // Minimised while "Tray" is set: the window leaves the task bar for the tray.
    void changeEvent(QEvent *event) override;
    // The application's key events, previewed for the channel shortcuts.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Inside a wait that handles events (a tick, a reply, a pause), an action or timer of
    // the window that must not run in the middle of it runs once the wait has returned
    // (EventWait), and not at all once the station has closed: true when it was put off.
    // An action chosen meanwhile says so on the status bar, and runs only if it is still
    // allowed then (Setup chosen after Start Auto in the same wait does not open).
    template <typename... Args>
    bool putOff(const QString &name, void (TfPell::*slot)(Args...), Args... args)
    {
        if (EventWait::depth() == 0)
            return false;
        const QPointer<QAction> action = qobject_cast<QAction *>(sender());
        const bool fromAction = action;
        const bool operatorChose = !qobject_cast<QTimer *>(sender());
        EventWait::outside(this, name, [this, slot, action, fromAction, operatorChose, name, args...] {
            if (m_loop.closed())
                return;
            if (fromAction) {
                refresh();
                if (!action || !action->isEnabled()) {
                    m_loop.showNotRun(name);
                    refresh();
                    return;
                }
            }
            if (operatorChose)
                m_loop.takenDone(name);
            (this->*slot)(args...);
        });
        if (operatorChose) {
            m_loop.showTaken(name);
            showHint();
        }
        return true;
    }
    void FormCreate(const QStringList &arguments);
    void layoutFrames(const FrameSettings &settings);
    void fitSingleFrame();
    void placeWelcome();
    void createBatchPanel();
    void refreshBatchPanel();
    void refresh();
    // Status panel 0 shows panels[0] whole.
    void showHint();
    void createMainActions();
    void refreshMainActions(const ActionStates &states);
    void createHelpActions();
    void refreshHelpActions();
    void FormResize();
    void createSetup();
    void createWindowActions();
    void refreshWindowActions(const ActionStates &states);
    void createChannelPopup();
    void bindChannelPopup(TPell *frame);
    void createTray();
    void refreshTray();

    Station m_station;
    MainLoop m_loop;
    DisplayRefresh m_display;
    QLabel *m_panelHint = nullptr;
    QLabel *m_panelChannel = nullptr;
    QLabel *m_panelComms = nullptr;
    QAction *m_actStartAuto = nullptr;
    QAction *m_actShutdown = nullptr;
    QAction *m_actClear = nullptr;
    QAction *m_actAbort = nullptr;
    QScrollArea *m_scrMain = nullptr;
    QWidget *m_channelArea = nullptr;
    QLabel *m_panInfo = nullptr;
    QFrame *m_panWelcome = nullptr;
    QDockWidget *m_batchDock = nullptr;
    QLabel *m_batchCaption = nullptr;
    QLineEdit *m_edBatchID = nullptr;
    QLineEdit *m_edBatchSize = nullptr;
    QLineEdit *m_edBatchPassed = nullptr;
    QLineEdit *m_edBatchFailed = nullptr;
    QLineEdit *m_edBatchTotalTested = nullptr;
    QLineEdit *m_edBatchYield = nullptr;
    QPushButton *m_btnBatchReset = nullptr;
    QPushButton *m_btnBatchReport = nullptr;
    QLabel *m_sbFileName = nullptr;
    QLabel *m_statusPanel = nullptr;
    QLabel *m_sbRepos = nullptr;
    ChannelFrames m_frames;
    // The station's own state pictures, shown by the channels in use (ilCustom).
    QList<QPixmap> m_customPictures;
    FrameLayout m_layout;
    QPointer<QDialog> m_splash;
    // Freed when the operator closes it; the pointer then forgets it.
    QPointer<TfModalEdit> m_textViewer;
    bool m_terminated = false;
    MainActionsUi m_ui;
    StationSetup m_setupHost{m_station, m_loop};
    TfSetup *m_setup = nullptr;
    QAction *m_actSetup = nullptr;
    QAction *m_actAbout = nullptr;
    QAction *m_actCheckForUpdates = nullptr;
    QAction *m_actDownload = nullptr;
    QAction *m_actRepository = nullptr;
    QAction *m_actProgInfo = nullptr;
    QAction *m_actAnalyseDatabase = nullptr;
    QAction *m_actDecodeQRCode = nullptr;
    QAction *m_actPreviewPCF = nullptr;
    QAction *m_actIndex = nullptr;
    QAction *m_actContents = nullptr;
    QAction *m_miShowCaptions = nullptr;
    QMenu *m_popPell = nullptr;
    QAction *m_miClearErrors = nullptr;
    QAction *m_miAbort = nullptr;
    QAction *m_miViewLog = nullptr;
    QAction *m_miGenerateReport = nullptr;
    // The channel the popup menu was opened on.
    int m_popupChannel = 0;
    QSystemTrayIcon *m_tray = nullptr;
    QMenu *m_trayMenu = nullptr;
    QPointer<QWidget> m_analyser;
};
