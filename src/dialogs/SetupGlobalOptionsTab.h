#pragma once
// The "Global Options" tab of the setup dialog: the connection method, its notes and delays, the global collection and projects.

#include "dialogs/SetupTab.h"

class SetupGlobalOptionsTab : public SetupTab
{
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Global Options");

    explicit SetupGlobalOptionsTab(SetupHost &host, QWidget *parent = nullptr);
};
