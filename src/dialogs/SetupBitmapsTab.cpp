/*
 * Lists the program states with the picture stored for each, and lets the operator choose another
 * picture for the selected row. The rows are rebuilt from the setup model by refreshed(), and
 * btnChangeClick() writes one row back under its row number. Row position is thus the storage key,
 * so the list must keep the order in which it was filled.
 */
#include "dialogs/SetupBitmapsTab.h"

#include "dialogs/SetupHost.h"
#include "dialogs/SetupModel.h"
#include "platform/OperatorPrompts.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPalette>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString kBitmaps = QStringLiteral("Bitmaps");
constexpr int kRows = 18;

} // namespace

SetupBitmapsTab::SetupBitmapsTab(SetupHost &host, QWidget *parent)
    : SetupTab(host, QStringLiteral("tsBitmaps"), parent)
{
    chCustomBitmaps = new QCheckBox(QStringLiteral("Use Custom Bitmaps"), this);
    chCustomBitmaps->setObjectName(QStringLiteral("chCustomBitmaps"));
    lvBitmaps = new QTreeWidget(this);
    lvBitmaps->setObjectName(QStringLiteral("lvBitmaps"));
    lvBitmaps->setRootIsDecorated(false);
    lvBitmaps->setHeaderLabels({QStringLiteral("Program State"), QStringLiteral("Bitmap")});
    lvBitmaps->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    lvBitmaps->setAutoFillBackground(true);
    btnChange = new QPushButton(QStringLiteral("&Change ..."), this);
    btnChange->setObjectName(QStringLiteral("btnChange"));
    // The new state is ignored because EnableBitmaps() reads the box itself, which lets
    // refreshed() and applyShowRules() call it too.
    bindCheck(chCustomBitmaps, kBitmaps, QStringLiteral("Dynamic Load"), [this](bool) { EnableBitmaps(); });
    connect(btnChange, &QPushButton::clicked, this, [this] { btnChangeClick(); });
    connect(lvBitmaps, &QTreeWidget::itemDoubleClicked, this, [this] { lvBitmapsDblClick(); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnChange);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(chCustomBitmaps);
    layout->addWidget(lvBitmaps, 1);
    layout->addLayout(buttons);
}

bool SetupBitmapsTab::isInFolder(const QString &file, const QString &folder)
{
    const QString wanted = QDir(folder).canonicalPath();
    const QString actual = QFileInfo(file).absoluteDir().canonicalPath();
    // canonicalPath() is empty for a path that does not exist, so without the first test a missing
    // folder would match a file in another missing folder.
    return !wanted.isEmpty() && actual.compare(wanted, Qt::CaseInsensitive) == 0;
}

void SetupBitmapsTab::EnableBitmaps()
{
    const bool on = chCustomBitmaps->isChecked();
    btnChange->setEnabled(on);
    lvBitmaps->setEnabled(on);
    QPalette palette = lvBitmaps->palette();
    const QColor colour = on ? palette.color(QPalette::Active, QPalette::Window)
                             : palette.color(QPalette::Active, QPalette::Button);
    // A disabled list paints from the Disabled group, so Base is set in every group. The source
    // colours, Window and Button, are never altered, so repeated calls do not drift.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, colour);
    lvBitmaps->setPalette(palette);
}

void SetupBitmapsTab::btnChangeClick()
{
    QTreeWidgetItem *item = lvBitmaps->currentItem();
    // An item can be current without being selected.
    if (!item || !item->isSelected())
        return;
    const int row = lvBitmaps->indexOfTopLevelItem(item);
    const QString folder = host().bitmapsPath();
    OperatorPrompts::FileRequest request;
    request.title = QStringLiteral("Select the required Bitmap, preferably 175 (W) x 140 (H)");
    request.filter = QStringLiteral("Bitmaps (*.bmp)|*.bmp");
    request.folder = folder;
    request.fileName = item->text(1);
    OperatorPrompts &prompts = OperatorPrompts::instance();
    const std::optional<QString> chosen = prompts.chooseFile(request);
    if (!chosen || chosen->isEmpty() || !QFileInfo::exists(*chosen))
        return;
    if (!isInFolder(*chosen, folder)) {
        prompts.message(WrongFolderText + folder, OperatorPrompts::MessageType::Error, OperatorPrompts::Ok);
        return;
    }
    // The bare name is enough, since isInFolder() has just shown that the file lies directly in
    // the folder.
    const QString name = QFileInfo(*chosen).fileName();
    item->setText(1, name);
    write(kBitmaps, QString::number(row), name);
}

void SetupBitmapsTab::refreshed()
{
    const SetupModel &m = model();
    // Taken before clear(), which loses the current row; -1 means there was none.
    const int current = lvBitmaps->currentIndex().row();
    lvBitmaps->clear();
    // Row 3 takes its state text from key "3 Bitmap" and its picture from key "3". The list owns
    // the items.
    for (int i = 0; i < kRows; ++i)
        new QTreeWidgetItem(lvBitmaps, {m.value(kBitmaps, QStringLiteral("%1 Bitmap").arg(i)),
                                        m.value(kBitmaps, QString::number(i))});
    if (current >= 0)
        lvBitmaps->setCurrentItem(lvBitmaps->topLevelItem(current));
    EnableBitmaps();
}
