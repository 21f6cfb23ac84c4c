#pragma once
// The "Printer" tab of the setup dialog: the label printer and its templates.

#include "dialogs/SetupTab.h"

class QComboBox;

class SetupPrinterTab : public SetupTab
{
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Printer");

    explicit SetupPrinterTab(SetupHost &host, QWidget *parent = nullptr);

    QComboBox *coParallelPort = nullptr;
};
