// The main window's Setup action and the setup dialog it owns.

#include "dialogs/About.h"
#include "dialogs/Setup.h"
#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "shell/Main.h"

#include <QAction>
#include <QMenuBar>
#include <QToolBar>

void TfPell::createSetup()
{
    m_setup = new TfSetup(m_setupHost, this);
    m_setupHost.showAbout = [this] { TfAbout::Display(m_setup, QStringLiteral("Corvane"), 0, &m_station.dataModule()); };
    m_setup->miAbout->setEnabled(true);
    m_station.onConfigurationLoaded = [this] { m_setup->refreshFromModel(m_station.SetupCaption); };
    m_loop.actSetupExecute = [this] { actSetupExecute(); };
    m_loop.setupShowing = [this] { return m_setup->isVisible(); };
    // The port list shows what the system has now before anyone picks another port.
    m_station.HandlerComPortError = [this] {
        m_setup->refreshPortList();
        m_loop.HandlerComPortError();
    };

    m_actSetup = new QAction(QStringLiteral("&Setup..."), this);
    m_actSetup->setObjectName(QStringLiteral("actSetup"));
    m_actSetup->setStatusTip(QStringLiteral("Configure Corvane Options"));
    m_actSetup->setToolTip(QStringLiteral("Configure Corvane Options"));
    m_actSetup->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    m_actSetup->setEnabled(false);
    connect(m_actSetup, &QAction::triggered, this, &TfPell::actSetupExecute);
    for (QMenu *menu : menuBar()->findChildren<QMenu *>())
        if (menu->title() == QLatin1String("&Tools"))
            menu->insertAction(menu->actions().value(0), m_actSetup);
    if (auto *toolbar = findChild<QToolBar *>(QStringLiteral("tbActions")))
        toolbar->addAction(m_actSetup);
}

// Also run by the port-error handler, whatever the action's state: the supervisor must
// get the chance to pick another port.
void TfPell::actSetupExecute()
{
    if (putOff(QStringLiteral("Setup"), &TfPell::actSetupExecute))
        return;
    if (m_station.BatchCounting)
        m_loop.SaveBatch();
    m_station.timerMain.stop();
    m_station.MainTimerAllowed = false;
    if (m_loop.IsSupervisor())
        m_setup->exec();
    else
        SelectScript(0);
    // Closed meanwhile (a signal closes the dialog with the station): nothing starts again.
    if (m_loop.closing())
        return;
    m_station.timerMain.start();
    m_loop.timerFlash.start();
    TBrixScript &s = m_station.Script();
    for (int i = 0; i < s.iNumBrix && i < TBrixScript::MaxChannels; ++i) {
        if (!s.ChannelFrames[size_t(i)])
            continue;
        s.frame(i).SetVersionNumber(QString());
        s.frame(i).SerialNo = 0;
    }
    refresh();
}
