// TfPell: the tray icon, where the system has one. Its hint is the auto-programming state;
// Restore (or a double click) brings the window back maximised, Close closes it through
// the close rules. While "Tray" is set, minimising takes the window off the task bar.

#include "shell/Main.h"

#include <QAction>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

bool trayWanted(const Station &station)
{
    return station.config().flag(QStringLiteral("General"), QStringLiteral("Tray"));
}

} // namespace

void TfPell::createTray()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_tray = new QSystemTrayIcon(windowIcon(), this);
    m_tray->setObjectName(QStringLiteral("trayIcon"));
    m_trayMenu = new QMenu(this);
    m_trayMenu->addAction(QStringLiteral("&Restore"), this, &TfPell::miRestoreClick)
        ->setObjectName(QStringLiteral("miRestore"));
    m_trayMenu->addAction(QStringLiteral("&Close"), this, &TfPell::miCloseClick)->setObjectName(QStringLiteral("miClose"));
    m_tray->setContextMenu(m_trayMenu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            miRestoreClick();
    });
}

void TfPell::refreshTray()
{
    if (!m_tray)
        return;
    m_tray->setToolTip(m_loop.trayHint);
    m_tray->setVisible(trayWanted(m_station));
}

void TfPell::miRestoreClick()
{
    if (putOff(QStringLiteral("Restore"), &TfPell::miRestoreClick))
        return;
    show();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        setGeometry(screen->availableGeometry());
    setWindowState(Qt::WindowMaximized);
    activateWindow();
    FormResize();
}

void TfPell::miCloseClick()
{
    close();
}

void TfPell::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !(windowState() & Qt::WindowMinimized))
        return;
    if (m_tray && m_tray->isVisible())
        // Hidden after the state change has been handled, so the window manager sees a
        // plain minimise first.
        QTimer::singleShot(0, this, [this] {
            if (windowState() & Qt::WindowMinimized)
                hide();
        });
}
