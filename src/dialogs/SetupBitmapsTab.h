#pragma once
// The "Custom Bitmaps" tab of the setup dialog: the station's own state pictures.

#include "dialogs/SetupTab.h"

class QCheckBox;
class QPushButton;
class QTreeWidget;

class SetupBitmapsTab : public SetupTab
{
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Custom Bitmaps");
    static inline const QString WrongFolderText =
        QStringLiteral("Please only Select Bitmaps from the Bitmaps subdirectory\n");

    explicit SetupBitmapsTab(SetupHost &host, QWidget *parent = nullptr);

    // True when file lies directly in folder (not in a sub-folder), the two compared as
    // canonical paths without regard to case. A folder that does not exist holds nothing.
    static bool isInFolder(const QString &file, const QString &folder);

    // The list and its Change button follow "Use Custom Bitmaps"; the list is painted in
    // the window colour when on and the button colour when off.
    void EnableBitmaps();
    void applyShowRules() override { EnableBitmaps(); }
    // Picks the selected row's picture from the Bitmaps folder.
    void btnChangeClick();
    void lvBitmapsDblClick() { btnChangeClick(); }

    QCheckBox *chCustomBitmaps = nullptr;
    QTreeWidget *lvBitmaps = nullptr;
    QPushButton *btnChange = nullptr;

protected:
    void refreshed() override;
};
