#include "dialogs/SetupPrinterTab.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

SetupPrinterTab::SetupPrinterTab(SetupHost &host, QWidget *parent) : SetupTab(host, QStringLiteral("tsPrinter"), parent)
{
    auto *zebra = new QGroupBox(this);
    zebra->setObjectName(QStringLiteral("panZebra"));
    coParallelPort = new QComboBox(zebra);
    coParallelPort->setObjectName(QStringLiteral("coParallelPort"));
    for (int n = 1; n <= 10; ++n)
        coParallelPort->addItem(QStringLiteral("LPT") + QString::number(n));
    auto *label = new QLabel(QStringLiteral("&Parallel Port"), zebra);
    label->setBuddy(coParallelPort);
    bindCombo(coParallelPort, QStringLiteral("Global Options"), QStringLiteral("Parallel Port"));

    auto *row = new QHBoxLayout(zebra);
    row->addWidget(label);
    row->addWidget(coParallelPort);
    row->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(zebra);
    layout->addStretch();
}
