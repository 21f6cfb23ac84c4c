#pragma once
// TfPromptBarcode: PROMPTBARCODE's entry. The operator types a barcode, or scans it with a
// scanner that types into the edit and ends with Enter (which presses OK). OK checks the
// entry against the script's rules (BarcodeValidation); a rejected entry keeps the window
// open with the reason in red and the entry selected for the next try. OK gives 1,
// Cancel and the close box 2, Abort 3.

#include "dialogs/BarcodeValidation.h"
#include "dialogs/PromptWindow.h"

class QLabel;
class QLineEdit;
class QPushButton;

class TfPromptBarcode : public PromptWindow
{
    Q_OBJECT

public:
    explicit TfPromptBarcode(const OperatorPrompts::BarcodeRequest &request);

    // Asks on a fresh window until an entry is accepted, or the operator cancels or aborts.
    static OperatorPrompts::BarcodeAnswer Display(const OperatorPrompts::BarcodeRequest &request);

    QLabel *labDesc = nullptr;
    QLabel *labSelectedFile = nullptr;
    QLineEdit *edBarcode = nullptr;
    QPushButton *btnClear = nullptr;
    QLabel *labError = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnFail = nullptr;
    QPushButton *btnAbort = nullptr;

private:
    void btnOKClick();
    void edBarcodeChange();

    OperatorPrompts::BarcodeRequest m_request;
    BarcodeVerdict m_verdict;
};

// The window while its Display runs, else nullptr.
extern TfPromptBarcode *fPromptBarcode;
