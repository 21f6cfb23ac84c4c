#include "dialogs/SetupGlobalOptionsTab.h"

#include <QVBoxLayout>

SetupGlobalOptionsTab::SetupGlobalOptionsTab(SetupHost &host, QWidget *parent) : SetupTab(host, QStringLiteral("tsGlobalOptions"), parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
}
