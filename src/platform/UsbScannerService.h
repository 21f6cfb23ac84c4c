#pragma once
// UsbScannerService: this system's stand-in for the scanner maker's Windows service, with
// the operations the USB scanner component calls on it: Connect, Open, ExecCommand (1001
// subscribes to barcode events, 2011 triggers one read), GetScanners, Close, and the
// barcode event. Its XML is the service's: the scanner list is <scanners> with one
// <scanner type="..."> per scanner holding <scannerID>, <serialnumber>, <modelnumber>,
// <firmware>; a barcode event is <outArgs><arg-xml><scandata><datalabel> with the barcode
// as blank-separated byte tokens (0x41 0x42 ...).
//
// It serves the two modes a USB scanner can run in on this system:
//  - USB CDC (type "CDC"): a ttyACM serial device; a trigger reads one line, ended by CR
//    or LF;
//  - HID keyboard (type "USBHIDKB"): an input event device, grabbed while a read is armed
//    so that the scan does not type into the window that has the focus; Enter ends the
//    barcode. Only keyboards that look like scanners are taken (a scanner maker's USB
//    vendor id, or "barcode" or "scanner" in the name), never the operator's keyboard.
// Devices are found in sysfs and numbered 1, 2, ... in that order. Reading the ttyACM
// devices needs the group that owns them (dialout), the input devices the group input.
//
// Everything runs in the GUI thread: an armed read is watched by a socket notifier, so
// the barcode event comes through the event loop.

#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <stdexcept>

class UsbScannerError : public std::runtime_error
{
public:
    explicit UsbScannerError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

class UsbScannerService
{
public:
    // The service's operation codes and its status for success.
    static constexpr int RegisterForEvents = 1001;
    static constexpr int PullTrigger = 2011;
    static constexpr int StatusSuccess = 0;
    // Failures, as this stand-in reports them.
    static constexpr int StatusNotOpen = 1;
    static constexpr int StatusBadArguments = 2;
    static constexpr int StatusUnknownScanner = 3;
    static constexpr int StatusDeviceError = 4;
    static constexpr int StatusNotSupported = 5;
    // The event type of a barcode read.
    static constexpr short EventBarcode = 1;
    static constexpr int MaxScanners = 256;

    enum class Kind { Cdc, HidKeyboard };

    struct Scanner
    {
        Kind kind = Kind::Cdc;
        QString node; // the device file
        QString serialNumber;
        QString modelNumber;
        QString firmware;
    };

    // Where sysfs and the device files are; tests point them at a folder of their own.
    struct Roots
    {
        QString sysfs = QStringLiteral("/sys");
        QString dev = QStringLiteral("/dev");
    };

    UsbScannerService();
    explicit UsbScannerService(Roots roots);
    ~UsbScannerService();
    UsbScannerService(const UsbScannerService &) = delete;
    UsbScannerService &operator=(const UsbScannerService &) = delete;

    // Finds the scanners. Raises UsbScannerError, naming every device and the group it
    // needs, when scanners are attached but none of them can be read.
    void Connect();
    void Open(int appHandle, const QList<short> &scannerTypes, int &status);
    void ExecCommand(int opcode, const QString &inXml, QString &outXml, int &status);
    void GetScanners(short &count, std::array<int, MaxScanners> &scannerIds, QString &outXml, int &status);
    void Close(int appHandle, int &status);

    // Raised through the event loop when an armed read has its barcode.
    std::function<void(short eventType, const QString &scanData)> BarcodeEvent;

    const QList<Scanner> &scanners() const { return m_scanners; }
    static QString typeName(Kind kind); // "CDC", "USBHIDKB"

private:
    class ArmedRead;
    void disarm();
    void delivered(int scannerId, const QByteArray &barcode);

    Roots m_roots;
    QList<Scanner> m_scanners;
    bool m_connected = false;
    bool m_open = false;
    bool m_subscribed = false;
    std::unique_ptr<ArmedRead> m_read;
};
