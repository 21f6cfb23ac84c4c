#include "dialogs/SetupProgrammersTab.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QVBoxLayout>

SetupProgrammersTab::SetupProgrammersTab(SetupHost &host, QWidget *parent)
    : SetupTab(host, QStringLiteral("tsProgrammers"), parent)
{
    const QString general = QStringLiteral("General");
    auto *group = new QGroupBox(QStringLiteral("Attached programmer details:"), this);
    chBroadcast = new QCheckBox(QStringLiteral("Use Broadcast Mode"), group);
    chBroadcast->setObjectName(QStringLiteral("chBroadcast"));
    chPromptPCF = new QCheckBox(QStringLiteral("Prompt for Production Control File"), group);
    chPromptPCF->setObjectName(QStringLiteral("chPromptPCF"));
    bindCheck(chBroadcast, general, QStringLiteral("Broadcast Mode"));
    bindCheck(chPromptPCF, general, QStringLiteral("Prompt PCF Mode"));

    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(chBroadcast);
    groupLayout->addWidget(chPromptPCF);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addStretch();
}
