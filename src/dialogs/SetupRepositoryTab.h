#pragma once
// The "Incremental Repository" tab of the setup dialog: the incremental store and the main window's repository preview.

#include "dialogs/SetupTab.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

class SetupRepositoryTab : public SetupTab
{
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Incremental Repository");

    explicit SetupRepositoryTab(SetupHost &host, QWidget *parent = nullptr);

    // The description and the source list follow the preview box.
    void EnableRepos();
    void applyShowRules() override { EnableRepos(); }

    QRadioButton *radRegistry = nullptr;
    QRadioButton *radDatabase = nullptr;
    QCheckBox *chDisplayRepository = nullptr;
    QLabel *labDescription = nullptr;
    QLineEdit *edResposDescription = nullptr;
    QLabel *labRepository = nullptr;
    QComboBox *cbRepository = nullptr;

protected:
    void refreshed() override;

private:
    void radRegistryClick();
};
