#include "dialogs/SetupBitmapsTab.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPalette>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

SetupBitmapsTab::SetupBitmapsTab(SetupHost &host, QWidget *parent)
    : SetupTab(host, QStringLiteral("tsBitmaps"), parent)
{
    chCustomBitmaps = new QCheckBox(QStringLiteral("Use Custom Bitmaps"), this);
    chCustomBitmaps->setObjectName(QStringLiteral("chCustomBitmaps"));
    lvBitmaps = new QTreeWidget(this);
    lvBitmaps->setObjectName(QStringLiteral("lvBitmaps"));
    lvBitmaps->setRootIsDecorated(false);
    lvBitmaps->setHeaderLabels({QStringLiteral("Program State"), QStringLiteral("Bitmap")});
    lvBitmaps->setAutoFillBackground(true);
    btnChange = new QPushButton(QStringLiteral("&Change ..."), this);
    btnChange->setObjectName(QStringLiteral("btnChange"));
    bindCheck(chCustomBitmaps, QStringLiteral("Bitmaps"), QStringLiteral("Dynamic Load"),
              [this](bool) { EnableBitmaps(); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnChange);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(chCustomBitmaps);
    layout->addWidget(lvBitmaps, 1);
    layout->addLayout(buttons);
}

void SetupBitmapsTab::EnableBitmaps()
{
    const bool on = chCustomBitmaps->isChecked();
    btnChange->setEnabled(on);
    lvBitmaps->setEnabled(on);
    QPalette palette = lvBitmaps->palette();
    const QColor colour = on ? palette.color(QPalette::Active, QPalette::Window)
                             : palette.color(QPalette::Active, QPalette::Button);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, colour);
    lvBitmaps->setPalette(palette);
}
