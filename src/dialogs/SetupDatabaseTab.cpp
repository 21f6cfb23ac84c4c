#include "dialogs/SetupDatabaseTab.h"

#include <QVBoxLayout>

SetupDatabaseTab::SetupDatabaseTab(SetupHost &host, QWidget *parent) : SetupTab(host, QStringLiteral("tsDatabase"), parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
}
