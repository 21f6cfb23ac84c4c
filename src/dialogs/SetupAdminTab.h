#pragma once
// The "Administrator Options" tab of the setup dialog: the station's start-up, login,
// logging and quit behaviour.

#include "dialogs/SetupTab.h"

#include <vector>

class QCheckBox;

class SetupAdminTab : public SetupTab
{
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Administrator Options");

    explicit SetupAdminTab(SetupHost &host, QWidget *parent = nullptr);

    // The check boxes, in the order they are laid out.
    const std::vector<QCheckBox *> &checkBoxes() const { return m_boxes; }

private:
    std::vector<QCheckBox *> m_boxes;
};
