#pragma once
// The "Zip File" tab of the setup dialog: the zip file that holds the scripts, and its
// password.

#include "dialogs/SetupTab.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

class SetupZipTab : public SetupTab
{
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Zip File");

    explicit SetupZipTab(SetupHost &host, QWidget *parent = nullptr);

    // The zip controls follow the "Embed" box.
    void EnableZip();
    void applyShowRules() override { EnableZip(); }

    // The browse button: a zip file chosen in the configuration's folder.
    void sbtnZipClick();

    QCheckBox *chZip = nullptr;
    QLabel *labZipFile = nullptr;
    QLineEdit *edZipFile = nullptr;
    QToolButton *sbtnZip = nullptr;
    QLabel *labPassword = nullptr;
    QLineEdit *edZipPassword = nullptr;

protected:
    void refreshed() override { EnableZip(); }
};
