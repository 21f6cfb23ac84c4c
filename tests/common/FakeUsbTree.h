#pragma once
// A sysfs tree and a device folder of one's own for the USB scanner service: USB devices
// with a ttyACM interface (CDC scanners) or an input device (keyboards, keyboard-mode
// scanners), whose device files are links to what a test chooses (a pseudo-terminal).

#include "platform/UsbScannerService.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

class FakeUsbTree
{
public:
    struct Usb
    {
        QString vendor = QStringLiteral("05e0");
        QString product = QStringLiteral("1900");
        QString serial;
        QString manufacturer;
        QString productName;
        QString bcdDevice = QStringLiteral("0100");
    };

    FakeUsbTree()
    {
        QDir root(m_dir.path());
        for (const char *folder : {"sys/class/tty", "sys/class/input", "dev/input"})
            root.mkpath(QLatin1String(folder));
    }

    bool isValid() const { return m_dir.isValid(); }
    UsbScannerService::Roots roots() const { return {sys(), m_dir.filePath(QStringLiteral("dev"))}; }

    // ttyACM<n> on USB device 1-<port>; its device file links to node (none when empty).
    void addCdc(int n, int port, const QString &node, const Usb &usb)
    {
        const QString interface = usbDevice(port, usb) + QStringLiteral("/1-%1:1.0").arg(port);
        const QString name = QStringLiteral("ttyACM%1").arg(n);
        const QString classDevice = interface + QStringLiteral("/tty/") + name;
        QDir().mkpath(classDevice);
        QFile::link(interface, classDevice + QStringLiteral("/device"));
        QFile::link(classDevice, sys() + QStringLiteral("/class/tty/") + name);
        if (!node.isEmpty())
            QFile::link(node, m_dir.filePath(QStringLiteral("dev/")) + name);
    }

    // event<n> of an input device on USB device 1-<port> that can type Enter.
    void addKeyboard(int n, int port, const QString &node, const QString &name, const QString &vendor,
                     const Usb &usb)
    {
        const QString input = usbDevice(port, usb) + QStringLiteral("/1-%1:1.0/input/input%2").arg(port).arg(n);
        const QString event = input + QStringLiteral("/event%1").arg(n);
        QDir().mkpath(event);
        QDir().mkpath(input + QStringLiteral("/id"));
        QDir().mkpath(input + QStringLiteral("/capabilities"));
        write(input + QStringLiteral("/name"), name);
        write(input + QStringLiteral("/id/bustype"), QStringLiteral("0003"));
        write(input + QStringLiteral("/id/vendor"), vendor);
        // KEY_ENTER (28) and the letters, in the kernel's words of bits.
        write(input + QStringLiteral("/capabilities/key"), QStringLiteral("ffffffff fffffffe"));
        QFile::link(input, event + QStringLiteral("/device"));
        QFile::link(event, sys() + QStringLiteral("/class/input/event%1").arg(n));
        if (!node.isEmpty())
            QFile::link(node, m_dir.filePath(QStringLiteral("dev/input/event%1").arg(n)));
    }

private:
    QString sys() const { return m_dir.filePath(QStringLiteral("sys")); }

    QString usbDevice(int port, const Usb &usb)
    {
        const QString dir = sys() + QStringLiteral("/devices/usb1/1-%1").arg(port);
        QDir().mkpath(dir);
        write(dir + QStringLiteral("/idVendor"), usb.vendor);
        write(dir + QStringLiteral("/idProduct"), usb.product);
        write(dir + QStringLiteral("/bcdDevice"), usb.bcdDevice);
        if (!usb.serial.isEmpty())
            write(dir + QStringLiteral("/serial"), usb.serial);
        if (!usb.manufacturer.isEmpty())
            write(dir + QStringLiteral("/manufacturer"), usb.manufacturer);
        if (!usb.productName.isEmpty())
            write(dir + QStringLiteral("/product"), usb.productName);
        return dir;
    }

    static void write(const QString &path, const QString &text)
    {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(text.toUtf8() + '\n');
    }

    QTemporaryDir m_dir;
};
