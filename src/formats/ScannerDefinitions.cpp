/*
 * Names the sections and keys under which scanner definitions are stored, lists the choices for
 * their serial settings, and restores the built-in presets. SetDefaultScanners checks the stored
 * count, runs writePreset for each row of kPresets, and writes the count last. parityItem and
 * parityOfItem form a chain from a stored text to an item index to a SerialParity, so parityOfItem
 * depends on the order of parityItems.
 */
#include "formats/ScannerDefinitions.h"

#include "platform/Registry.h"

namespace ScannerDefinitions {

namespace {

// One preset; a null text or a negative number is a key the preset leaves alone.
struct Preset
{
    const char *name;
    int baud, dataBits, stopBits;
    const char *parity;
    const char *command;
    int ackChar;
    int sendCommand; // 1 true, 0 false, -1 not written
    int ignoreBytes;
    const char *ignoreIf;
    const char *scannerId;
};

// The row number is the definition's number, so row 2 must stay the one at UsbScanner; it carries
// only a name and a ScannerID.
constexpr Preset kPresets[PresetCount] = {
    {"Welch Allyn Fixed Barcode", 4800, 8, 1, "None", "<1>", 13, 1, 2, "1 NR", nullptr},
    {"Welch Allyn Hand Held 232", 4800, 8, 1, "None", "<1>", 13, 0, 2, "1 NR", nullptr},
    {"Motorola DS457 Barcode Scanner", -1, -1, -1, nullptr, nullptr, -1, -1, -1, nullptr, "1"},
    {"Custom Scanner", 4800, 8, 1, "None", "<1>", 13, 0, -1, nullptr, nullptr},
};

void writePreset(RegIniFile &store, int index, const Preset &p)
{
    const QString s = section(index);
    auto text = [&](const char *key, const char *value) {
        if (value)
            store.WriteString(s, QLatin1String(key), QString::fromLatin1(value));
    };
    auto number = [&](const char *key, int value) {
        // Zero is written; a skipped key keeps whatever value the store already holds.
        if (value >= 0)
            store.WriteInteger(s, QLatin1String(key), value);
    };
    text("Name", p.name);
    number("Baud", p.baud);
    number("DataBits", p.dataBits);
    number("StopBits", p.stopBits);
    text("Parity", p.parity);
    text("Command", p.command);
    number("Ack Char", p.ackChar);
    if (p.sendCommand >= 0)
        store.WriteBool(s, QStringLiteral("Send Command"), p.sendCommand == 1);
    number("Ignore Bytes", p.ignoreBytes);
    text("Ignore If", p.ignoreIf);
    text("ScannerID", p.scannerId);
}

} // namespace

const QString &countSection()
{
    static const QString s = QStringLiteral("Barcode Scanners");
    return s;
}

const QString &countKey()
{
    static const QString s = QStringLiteral("Supported");
    return s;
}

QString section(int index)
{
    return QStringLiteral("Scanner %1").arg(index);
}

const QStringList &baudItems()
{
    static const QStringList items = {"300",  "600",   "1200",  "2400",  "4800",
                                      "9600", "19200", "38400", "57600", "115200"};
    return items;
}

const QStringList &dataBitsItems()
{
    static const QStringList items = {"8", "7", "6", "5"};
    return items;
}

const QStringList &stopBitsItems()
{
    static const QStringList items = {"1", "2"};
    return items;
}

const QStringList &parityItems()
{
    static const QStringList items = {"None", "Odd", "Even", "Mark", "Space"};
    return items;
}

int parityItem(const QString &stored)
{
    if (stored.isEmpty())
        return -1;
    const QChar letter = stored.at(0);
    const QStringList &items = parityItems();
    // "Even" and "E" both give 2, while "even" gives -1 because the comparison respects case.
    for (int i = 0; i < items.size(); ++i)
        if (items.at(i).at(0) == letter)
            return i;
    return -1;
}

SerialParity parityOfItem(int item)
{
    switch (item) {
    case 1: return SerialParity::Odd;
    case 2: return SerialParity::Even;
    case 3: return SerialParity::Mark;
    case 4: return SerialParity::Space;
    // Item 0 and the -1 of parityItem both end here, so an unreadable setting means no parity.
    default: return SerialParity::None;
    }
}

void SetDefaultScanners(RegIniFile &store)
{
    if (store.ReadInteger(countSection(), countKey(), 0) >= PresetCount)
        return;
    for (int i = 0; i < PresetCount; ++i)
        writePreset(store, i, kPresets[i]);
    // Written after the presets, so a run that stops halfway leaves the old low count and the next
    // call writes them again.
    store.WriteInteger(countSection(), countKey(), PresetCount);
}

} // namespace ScannerDefinitions
