#pragma once
// TfBarcodeSetup ("Barcode Scanner Setup"): edits one scanner definition of the Barcode
// store, or, for the USB scanner (definition 2), lists the USB scanners the scanner service
// finds. Its state and rules are BarcodeSetupState; the dialog shows them and forwards the
// user's changes.

#include "dialogs/BarcodeSetupState.h"

#include <QDialog>

class BarcodeInput;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTreeWidget;
class RegIniFile;
class TBrixScript;

class TfBarcodeSetup : public QDialog
{
    Q_OBJECT

public:
    // barcode: the engine's barcode input, for the USB scanner search (nullptr: none).
    TfBarcodeSetup(BarcodeInput *barcode, RegIniFile &store, QWidget *AOwner = nullptr);

    // Loads definition index, shows it modally, saves it on OK. True after OK when the
    // definition was stored.
    static bool Display(TBrixScript &engine, int index, RegIniFile &store, QWidget *AOwner = nullptr);

    void SetUI(int index);
    // False when the store refused the definition; the operator is told why.
    bool SaveUI(int index);
    void radSendCommandClick();
    void btnScanClick();

    const BarcodeSetupState &State() const { return m_state; }

private:
    QGroupBox *radioGroup(const QString &caption, const QStringList &items, QButtonGroup *&group);
    void refresh();

    BarcodeSetupState m_state;
    BarcodeInput *m_barcode;
    RegIniFile &m_store;

    QLineEdit *edName = nullptr;
    QPushButton *btnScan = nullptr;
    QWidget *panSerial = nullptr;
    QWidget *panUSB = nullptr;
    QRadioButton *radSendCommand = nullptr;
    QRadioButton *radWaitForData = nullptr;
    QLineEdit *edCommand = nullptr;
    QSpinBox *spAckChar = nullptr;
    QSpinBox *spIgnoreBytes = nullptr;
    QLineEdit *edIgnoreIf = nullptr;
    QButtonGroup *rgBaud = nullptr;
    QButtonGroup *rgDataBits = nullptr;
    QButtonGroup *rgStopBits = nullptr;
    QButtonGroup *rgParity = nullptr;
    QTreeWidget *lvScanners = nullptr;
    QLabel *labNote = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;
};
