#pragma once
// What the "Barcode Scanner Setup" dialog holds, without a window: one scanner definition
// as its controls show it, and the rows of the USB scanner list. TfBarcodeSetup shows this
// object and forwards the user's changes to it.
//
// A radio group with nothing selected (a stored value that is none of its items) leaves
// the stored value as it is when saved.

#include <QList>
#include <QString>
#include <QStringList>

class RegIniFile;
class TMotorolaScanner;

class BarcodeSetupState
{
public:
    static constexpr int NameLength = 40;
    static constexpr int TextLength = 10;

    // One row of the USB scanner list: type, scanner id, serial, model, firmware.
    struct UsbRow
    {
        QString scannerType, scannerId, serialNumber, modelNumber, firmware;
    };

    // Loads definition index ("Scanner " + index) into the controls.
    void SetUI(int index, const RegIniFile &store);
    // Writes the controls back to definition index, for the USB definition too;
    // "ScannerID" is never written.
    // False, with the store's errorString, at the first value the store refused.
    bool SaveUI(int index, RegIniFile &store) const;
    // The command field is enabled only while "Send Command" is chosen.
    void radSendCommandClick() { commandEnabled = sendCommand; }
    // The USB list from an initialised scanner component; empty after a failure.
    void fillUsbList(bool initialised, const TMotorolaScanner *scanner);

    QString name;
    bool usbPanel = false;
    bool sendCommand = true;
    bool commandEnabled = true;
    QString command;
    int ackChar = 13;
    int ignoreBytes = 2;
    QString ignoreIf;
    // Selected items of the radio groups (ScannerDefinitions' item lists), -1 for none.
    int baudItem = -1;
    int dataBitsItem = 0;
    int stopBitsItem = 0;
    int parityItem = 0;
    QList<UsbRow> usbRows;
};
