#pragma once
// The "Global Strings" tab of the setup dialog: the connect, disconnect and success texts.

#include "dialogs/SetupTab.h"

class QLineEdit;
class QPlainTextEdit;

class SetupGlobalStringsTab : public SetupTab
{
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Global Strings");

    explicit SetupGlobalStringsTab(SetupHost &host, QWidget *parent = nullptr);

    void memSuccessMessageChange();

    QLineEdit *edConnectString = nullptr;
    QLineEdit *edDisconnectString = nullptr;
    QLineEdit *edDisconnectingString = nullptr;
    QPlainTextEdit *memSuccessMessage = nullptr;

protected:
    void refreshed() override;
};
