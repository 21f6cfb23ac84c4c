#pragma once
// TfDecodeQRCode ("Decode QR Code String"): the main window's QR code decoder. The operator
// types, pastes or scans a Z-Wave provisioning QR string and sees the decoder's coloured
// explanation, the number of characters, the QR code type and whether it is valid. Only
// its placement is stored. Rules in DecodeQRCodeState.

#include "dialogs/DecodeQRCodeState.h"
#include "dialogs/PromptWindow.h"

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;

class TfDecodeQRCode : public PromptWindow
{
    Q_OBJECT

public:
    explicit TfDecodeQRCode(QWidget *owner = nullptr);

    // Creates the window, shows it modally and frees it.
    static void Display(QWidget *owner = nullptr);

    const DecodeQRCodeState &State() const { return m_state; }

    void actDecodeExecute();
    void btnClearClick();

    QLabel *labSelectedFile = nullptr;
    QLineEdit *edBarcode = nullptr;
    QAction *actDecode = nullptr;
    QPushButton *btnDecode = nullptr;
    QPushButton *btnClear = nullptr;
    QTextEdit *reDecode = nullptr;
    QLineEdit *edQRCodeType = nullptr;
    QLineEdit *edNoOfDigits = nullptr;
    QLineEdit *edStatus = nullptr;
    QPushButton *btnOK = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void showState();

    DecodeQRCodeState m_state;
};

// The window while its Display runs, else nullptr.
extern TfDecodeQRCode *fDecodeQRCode;
