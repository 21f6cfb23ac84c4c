#pragma once
// The "Programmer Settings" tab of the setup dialog: the number of programmers, the
// channel grid, broadcast and production control file modes.

#include "dialogs/SetupTab.h"

class QCheckBox;

class SetupProgrammersTab : public SetupTab
{
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Programmer Settings");

    explicit SetupProgrammersTab(SetupHost &host, QWidget *parent = nullptr);

    QCheckBox *chBroadcast = nullptr;
    QCheckBox *chPromptPCF = nullptr;
};
