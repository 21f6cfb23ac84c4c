#pragma once
// Which device serves a COM port: the COM number's device path ([Ports] of Corvane.INI, or
// the system's default) is looked up among the serial devices the system reports, with
// their USB vendor and product ids. Tests put a list of their own in the system's place.

#include <QList>
#include <QString>

#include <functional>

struct SerialDeviceEntry
{
    QString systemLocation; // "/dev/ttyUSB0"
    QString description;
    bool hasIds = false; // a USB device, with the two ids below
    quint16 vendorId = 0;
    quint16 productId = 0;
};

namespace SerialDevices {

// The serial devices present (QSerialPortInfo), or the installed source's list.
QList<SerialDeviceEntry> present();

// Installs another source for the lifetime of the object (tests).
class ScopedSource
{
public:
    explicit ScopedSource(std::function<QList<SerialDeviceEntry>()> source);
    ~ScopedSource();
    ScopedSource(const ScopedSource &) = delete;
    ScopedSource &operator=(const ScopedSource &) = delete;

private:
    std::function<QList<SerialDeviceEntry>()> m_previous;
};

} // namespace SerialDevices

// True when the device that serves COM<comPort> carries both USB ids. deviceText becomes
// "Invalid COM port" when no device serves it, else the device's description followed,
// in brackets, by its path and "VID_xxxx&PID_xxxx" (upper-case hexadecimal).
bool CheckComPortPID_VID(int comPort, int vendorId, int productId, QString &deviceText);
