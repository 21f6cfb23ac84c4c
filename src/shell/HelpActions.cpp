// TfPell: the Help menu: the update check, the download page and the about box.

#include "shell/Main.h"

#include "dialogs/About.h"
#include "platform/InetFile.h"
#include "shell/UpdateCheck.h"

#include <QAction>
#include <QDesktopServices>
#include <QMenuBar>

namespace {

// The key in [General] that both the enabling of the action and the click read, so the two judge
// the same address.
const QString kDownloadPage = QStringLiteral("Download Page");

} // namespace

// Has to run before the first refresh(), which uses these action pointers unchecked; the
// constructor therefore calls it ahead of FormCreate().
void TfPell::createHelpActions()
{
    // With an empty hint Qt shows the action's own text as the tooltip.
    const auto make = [this](const char *name, const QString &caption, const QString &hint) {
        auto *action = new QAction(caption, this);
        action->setObjectName(QLatin1String(name));
        action->setToolTip(hint);
        action->setStatusTip(hint);
        return action;
    };
    m_actCheckForUpdates = make("actCheckForUpdates", QStringLiteral("Check for &Updates..."),
                                QStringLiteral("Check for updates from Vantora Website"));
    m_actDownload = make("actDownload", QStringLiteral("&Download Page"), QString());
    m_actAbout = make("actAbout", QStringLiteral("&About..."), QString());
    connect(m_actCheckForUpdates, &QAction::triggered, this, &TfPell::actCheckForUpdatesExecute);
    connect(m_actDownload, &QAction::triggered, this, &TfPell::actDownloadExecute);
    connect(m_actAbout, &QAction::triggered, this, &TfPell::actAboutExecute);
    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    help->addActions({m_actCheckForUpdates, m_actDownload});
    help->addSeparator();
    help->addAction(m_actAbout);
}

// Runs with every refresh() of the window, so the action follows the address of the configuration
// now loaded. An address that isHttpsAddress turns down leaves it disabled.
void TfPell::refreshHelpActions()
{
    m_actDownload->setEnabled(
        isHttpsAddress(QUrl(m_station.config().value(QStringLiteral("General"), kDownloadPage).trimmed())));
}

// The leading :: below picks the free function of the same name, which does the check; without it
// the name would find this method, which takes no arguments.
void TfPell::actCheckForUpdatesExecute()
{
    if (putOff(QStringLiteral("Check for Updates"), &TfPell::actCheckForUpdatesExecute))
        return;
    InetDownloader downloader;
    UpdateCheck check(downloader);
    ::actCheckForUpdatesExecute(m_loop, check);
    refresh();
}

void TfPell::actDownloadExecute()
{
    if (putOff(QStringLiteral("Download"), &TfPell::actDownloadExecute))
        return;
    // The address is read and tested again at the click, because the configuration may have
    // changed since the last refresh enabled the action.
    const QUrl page(m_station.config().value(QStringLiteral("General"), kDownloadPage).trimmed());
    if (isHttpsAddress(page))
        QDesktopServices::openUrl(page);
}

void TfPell::actAboutExecute()
{
    if (putOff(QStringLiteral("About"), &TfPell::actAboutExecute))
        return;
    TfAbout::Display(this, QStringLiteral("Corvane"), 0, &m_station.dataModule());
}
