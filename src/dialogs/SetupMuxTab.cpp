#include "dialogs/SetupMuxTab.h"

#include <QVBoxLayout>

SetupMuxTab::SetupMuxTab(SetupHost &host, QWidget *parent) : SetupTab(host, QStringLiteral("tsMUX"), parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
}
