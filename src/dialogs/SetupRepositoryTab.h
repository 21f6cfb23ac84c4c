#pragma once
// The "Incremental Repository" tab of the setup dialog: the incremental store and the main window's repository preview.

#include "dialogs/SetupTab.h"

class SetupRepositoryTab : public SetupTab
{
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Incremental Repository");

    explicit SetupRepositoryTab(SetupHost &host, QWidget *parent = nullptr);
};
