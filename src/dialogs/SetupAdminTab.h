#pragma once
// The "Administrator Options" tab of the setup dialog: the station's start-up, login,
// logging, quit and report behaviour.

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

    QCheckBox *chSplash = nullptr;
    QCheckBox *chLogging = nullptr;
    QCheckBox *chGenerateReportPass = nullptr;
    QCheckBox *chGenerateReportFail = nullptr;

protected:
    // "Operation Logging" can be set only while the Log folder exists.
    void refreshed() override;

private:
    std::vector<QCheckBox *> m_boxes;
};
