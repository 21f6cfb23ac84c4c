// TfPell: the Help menu.

#include "shell/Main.h"

#include "dialogs/About.h"

#include <QAction>
#include <QMenuBar>

void TfPell::createHelpActions()
{
    m_actAbout = new QAction(QStringLiteral("&About..."), this);
    m_actAbout->setObjectName(QStringLiteral("actAbout"));
    connect(m_actAbout, &QAction::triggered, this, &TfPell::actAboutExecute);
    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    help->addAction(m_actAbout);
}

void TfPell::actAboutExecute()
{
    TfAbout::Display(this, QStringLiteral("Corvane"), 0, &m_station.dataModule());
}
