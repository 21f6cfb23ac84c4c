#pragma once
// The "Barcode Scanning" tab of the setup dialog: the barcode multiplexer or third-party scanner.

#include "dialogs/SetupTab.h"

class SetupBarcodeTab : public SetupTab
{
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Barcode Scanning");

    explicit SetupBarcodeTab(SetupHost &host, QWidget *parent = nullptr);
};
