#include "dialogs/SetupGlobalStringsTab.h"

#include <QVBoxLayout>

SetupGlobalStringsTab::SetupGlobalStringsTab(SetupHost &host, QWidget *parent) : SetupTab(host, QStringLiteral("tsGlobalStrings"), parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
}
