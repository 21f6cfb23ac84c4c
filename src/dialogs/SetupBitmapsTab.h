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

    explicit SetupBitmapsTab(SetupHost &host, QWidget *parent = nullptr);

    // The list and its Change button follow "Use Custom Bitmaps"; the list is painted in
    // the window colour when on and the button colour when off.
    void EnableBitmaps();
    void applyShowRules() override { EnableBitmaps(); }

    QCheckBox *chCustomBitmaps = nullptr;
    QTreeWidget *lvBitmaps = nullptr;
    QPushButton *btnChange = nullptr;

protected:
    void refreshed() override { EnableBitmaps(); }
};
