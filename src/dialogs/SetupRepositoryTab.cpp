#include "dialogs/SetupRepositoryTab.h"

#include <QVBoxLayout>

SetupRepositoryTab::SetupRepositoryTab(SetupHost &host, QWidget *parent) : SetupTab(host, QStringLiteral("tsRepository"), parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
}
