#pragma once
// The "Database Options" tab of the setup dialog: the production database connection.

#include "dialogs/SetupTab.h"

class SetupDatabaseTab : public SetupTab
{
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Database Options");

    explicit SetupDatabaseTab(SetupHost &host, QWidget *parent = nullptr);
};
