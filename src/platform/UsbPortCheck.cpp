/*
 * Matches a COM number to a serial device by path and compares that device's USB ids with the
 * wanted ones. CheckComPortPID_VID() takes the devices from SerialDevices::present(), which asks
 * the system unless a ScopedSource has put a function into the shared installedSource().
 */
#include "platform/UsbPortCheck.h"

#include "platform/ComPort.h"

#include <QFileInfo>
#include <QSerialPortInfo>

namespace {

std::function<QList<SerialDeviceEntry>()> &installedSource()
{
    static std::function<QList<SerialDeviceEntry>()> source;
    return source;
}

QList<SerialDeviceEntry> systemDevices()
{
    QList<SerialDeviceEntry> devices;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        SerialDeviceEntry entry;
        entry.systemLocation = info.systemLocation();
        entry.description = info.description();
        entry.hasIds = info.hasVendorIdentifier() && info.hasProductIdentifier();
        entry.vendorId = info.vendorIdentifier();
        entry.productId = info.productIdentifier();
        devices.append(entry);
    }
    return devices;
}

// The same device: the same path, or two paths that lead to one device file (the [Ports]
// map may name a link such as /dev/serial/by-id/...).
bool samePort(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    // canonicalFilePath() is empty for a path that does not exist; without the check two missing
    // files would count as one device.
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

// Pads to four digits: 1027 gives 0403.
QString hex4(int value)
{
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

} // namespace

namespace SerialDevices {

QList<SerialDeviceEntry> present()
{
    return installedSource() ? installedSource()() : systemDevices();
}

// Keeps the source found on entry, so scopes can nest; they must end in reverse order for the
// right one to come back.
ScopedSource::ScopedSource(std::function<QList<SerialDeviceEntry>()> source) : m_previous(installedSource())
{
    installedSource() = std::move(source);
}

ScopedSource::~ScopedSource()
{
    installedSource() = std::move(m_previous);
}

} // namespace SerialDevices

bool CheckComPortPID_VID(int comPort, int vendorId, int productId, QString &deviceText)
{
    // Stays as the answer when no device matches the path.
    deviceText = QStringLiteral("Invalid COM port");
    const QString path = PortNames::comDevicePath(comPort);
    for (const SerialDeviceEntry &device : SerialDevices::present()) {
        if (!samePort(device.systemLocation, path))
            continue;
        QString id = device.systemLocation;
        if (device.hasIds)
            id += QStringLiteral(" VID_") + hex4(device.vendorId) + QStringLiteral("&PID_") + hex4(device.productId);
        deviceText = device.description + QLatin1Char('(') + id + QLatin1Char(')');
        // On other ids the search goes on, and false comes back with deviceText naming the device
        // found, for example Serial(/dev/ttyUSB0 VID_0403&PID_6001).
        if (device.hasIds && device.vendorId == vendorId && device.productId == productId)
            return true;
    }
    return false;
}
