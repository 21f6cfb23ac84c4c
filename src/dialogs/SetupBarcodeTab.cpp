#include "dialogs/SetupBarcodeTab.h"

#include <QVBoxLayout>

SetupBarcodeTab::SetupBarcodeTab(SetupHost &host, QWidget *parent) : SetupTab(host, QStringLiteral("tsBarcode"), parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
}
