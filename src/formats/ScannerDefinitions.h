#pragma once
// The barcode scanner definitions: numbered sections "Scanner n" of the Barcode store
// (Software\Vantora\Barcode), shared by every configuration, with the count in
// "Barcode Scanners"/"Supported". Definition 2 is the USB scanner whatever its name; every
// other one is an RS-232 scanner. The setup lists them by name and the chosen index is the
// engine's BarcodeScannerType.

#include "platform/ComPort.h"

#include <QString>
#include <QStringList>

class RegIniFile;

namespace ScannerDefinitions {

inline constexpr int UsbScanner = 2;
inline constexpr int PresetCount = 4;

const QString &countSection(); // "Barcode Scanners"
const QString &countKey();     // "Supported"
QString section(int index);    // "Scanner " + index

// The items of the setup dialog's radio groups, in their order.
const QStringList &baudItems();     // "300" ... "115200"
const QStringList &dataBitsItems(); // "8", "7", "6", "5"
const QStringList &stopBitsItems(); // "1", "2"
const QStringList &parityItems();   // "None", "Odd", "Even", "Mark", "Space"

// The parity item a stored "Parity" text names by its first letter (case as stored);
// -1 for an empty text or another letter.
int parityItem(const QString &stored);
SerialParity parityOfItem(int item);

// Writes the four presets again when fewer than four definitions are stored, and makes
// "Supported" 4; with four or more it touches nothing.
void SetDefaultScanners(RegIniFile &store);

} // namespace ScannerDefinitions
