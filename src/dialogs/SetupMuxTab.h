#pragma once
// The "MUX Options" tab of the setup dialog: the multiplexer mode and each channel's multiplexer list.

#include "dialogs/SetupTab.h"

class SetupMuxTab : public SetupTab
{
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("MUX Options");

    explicit SetupMuxTab(SetupHost &host, QWidget *parent = nullptr);
};
