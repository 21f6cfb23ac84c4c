/*
 * Moves one scanner definition between the settings store and the plain values the setup dialog
 * shows. Loading brings every value into a form the controls can hold, and saving reverses the
 * same conversions, so the two must be changed together. Radio groups are kept as item positions,
 * with -1 standing for a stored value that has no item. The USB rows are filled separately from
 * the scanner component and do not take part in saving.
 */
#include "dialogs/BarcodeSetupState.h"

#include "jobs/MotorolaScanner.h"
#include "formats/ScannerDefinitions.h"
#include "platform/Registry.h"
#include "platform/UtilsVCL.h"

namespace SD = ScannerDefinitions;

namespace {

// Turns a position outside the list into -1, so a stored value without a radio button selects
// nothing.
int itemIn(const QStringList &items, int item)
{
    return item >= 0 && item < items.size() ? item : -1;
}

} // namespace

void BarcodeSetupState::SetUI(int index, const RegIniFile &store)
{
    const QString s = SD::section(index);
    name = leftCharacters(store.ReadString(s, QStringLiteral("Name"), QString()), NameLength);
    usbPanel = index == SD::UsbScanner;
    command = leftCharacters(store.ReadString(s, QStringLiteral("Command"), QString()), TextLength);
    ackChar = qBound(0, store.ReadInteger(s, QStringLiteral("Ack Char"), 13), 255);
    // Items count down from 8 bits: a stored 8 gives item 0 and 7 gives item 1, while 9 gives -1
    // and so no selection.
    dataBitsItem = itemIn(SD::dataBitsItems(), 8 - store.ReadInteger(s, QStringLiteral("DataBits"), 8));
    parityItem = SD::parityItem(store.ReadString(s, QStringLiteral("Parity"), QStringLiteral("N")));
    stopBitsItem = itemIn(SD::stopBitsItems(), store.ReadInteger(s, QStringLiteral("StopBits"), 1) - 1);
    baudItem = int(SD::baudItems().indexOf(QString::number(store.ReadInteger(s, QStringLiteral("Baud"), 19200))));
    sendCommand = store.ReadBool(s, QStringLiteral("Send Command"), true);
    ignoreBytes = qBound(0, store.ReadInteger(s, QStringLiteral("Ignore Bytes"), 0), 255);
    ignoreIf = leftCharacters(store.ReadString(s, QStringLiteral("Ignore If"), QString()), TextLength);
    // Must follow the read of sendCommand, from which commandEnabled is derived.
    radSendCommandClick();
}

// The chain stops at the first refused write, and values written before it are not rolled back
// here. A group without a selection skips its write and lets the chain go on.
bool BarcodeSetupState::SaveUI(int index, RegIniFile &store) const
{
    const QString s = SD::section(index);
    return store.WriteString(s, QStringLiteral("Name"), name) && store.WriteString(s, QStringLiteral("Command"), command)
           && store.WriteInteger(s, QStringLiteral("Ack Char"), ackChar)
           && (itemIn(SD::dataBitsItems(), dataBitsItem) < 0
               || store.WriteInteger(s, QStringLiteral("DataBits"), 8 - dataBitsItem))
           && (itemIn(SD::parityItems(), parityItem) < 0
               || store.WriteString(s, QStringLiteral("Parity"), SD::parityItems().at(parityItem)))
           && (itemIn(SD::stopBitsItems(), stopBitsItem) < 0
               || store.WriteInteger(s, QStringLiteral("StopBits"), stopBitsItem + 1))
           && (itemIn(SD::baudItems(), baudItem) < 0
               || store.WriteInteger(s, QStringLiteral("Baud"), SD::baudItems().at(baudItem).toInt()))
           && store.WriteBool(s, QStringLiteral("Send Command"), sendCommand)
           && store.WriteInteger(s, QStringLiteral("Ignore Bytes"), ignoreBytes)
           && store.WriteString(s, QStringLiteral("Ignore If"), ignoreIf);
}

void BarcodeSetupState::fillUsbList(bool initialised, const TMotorolaScanner *scanner)
{
    // Cleared before the check, so a failed search does not leave the rows of an earlier one.
    usbRows.clear();
    if (!initialised || !scanner)
        return;
    for (int i = 0; i < scanner->GetScannerCount(); ++i) {
        const TScannerType *t = scanner->GetScanner(i);
        usbRows.append({t->ScannerType, t->ScannerID, t->SerialNumber, t->ModelNumber, t->Firmware});
    }
}
