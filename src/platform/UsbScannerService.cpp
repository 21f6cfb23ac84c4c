/*
 * Finds USB barcode scanners in sysfs and reads one barcode per trigger from the chosen device
 * file. Connect() fills m_scanners, Open() then lets commands through, and a scanner's id is its
 * position in that list plus one. PullTrigger puts an ArmedRead into m_read; its notifier collects
 * bytes from the event loop until take() sees a complete barcode, and delivered() ends the read
 * and passes the barcode on as XML through BarcodeEvent. At most one read is armed at a time; a
 * new valid trigger, Connect() or Close() drops it.
 */
#include "platform/UsbScannerService.h"

#include "platform/UsbKeyboard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <fcntl.h>
#include <grp.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

Q_LOGGING_CATEGORY(lcUsbScanner, "corvane.usbscanner")

namespace {

constexpr quint32 BusUsb = 0x03;
// USB vendor ids of barcode scanner makers whose keyboard-mode scanners do not say what
// they are in their name: Symbol/Zebra, Honeywell, Hand Held Products, Datalogic,
// Newland, Opticon.
constexpr quint32 kScannerVendors[] = {0x05e0, 0x0c2e, 0x0536, 0x05f9, 0x1eab, 0x065a};

QString readAttribute(const QString &dir, const QString &name)
{
    QFile file(dir + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Attributes are one short line; a broken one is cut, not read whole.
    return QString::fromUtf8(file.read(256)).trimmed();
}

// Gives 0 for a missing or malformed attribute. That equals neither BusUsb nor a listed vendor, so
// such a device does not qualify by it.
quint32 hexAttribute(const QString &dir, const QString &name)
{
    bool ok = false;
    const quint32 value = readAttribute(dir, name).toUInt(&ok, 16);
    return ok ? value : 0;
}

// The USB device a class device hangs below: the first folder up from it that has a
// vendor id, inside sysfs.
QString usbDeviceOf(const QString &classDevice, const QString &sysfsRoot)
{
    const QString root = QFileInfo(sysfsRoot).canonicalFilePath();
    // The entries under /sys/class are links. The resolved path lies in the device tree, where the
    // USB device is one of the parents; going up the class path would miss it.
    QString dir = QFileInfo(classDevice).canonicalFilePath();
    // Climbing stops at the sysfs root. A class device that does not exist resolves to an empty
    // path and skips the loop.
    while (!dir.isEmpty() && dir.startsWith(root) && dir.size() > root.size()) {
        if (QFileInfo::exists(dir + QStringLiteral("/idVendor")))
            return dir;
        dir = QFileInfo(dir).path();
    }
    return {};
}

// "0105" (binary-coded decimal) as "1.05".
QString firmwareText(const QString &bcd)
{
    if (bcd.size() != 4)
        return bcd;
    bool ok = false;
    // Read and written back in base 16, the major part loses its leading zero but keeps its
    // digits: 1234 gives 12.34.
    const int major = bcd.left(2).toInt(&ok, 16);
    if (!ok)
        return bcd;
    return QStringLiteral("%1.%2").arg(QString::number(major, 16), bcd.right(2));
}

// The model name falls back in steps: the maker and product strings, then the name passed in, then
// the two ids as vendor:product.
void describeUsb(UsbScannerService::Scanner &s, const QString &usb, const QString &fallbackName)
{
    s.serialNumber = readAttribute(usb, QStringLiteral("serial"));
    const QString maker = readAttribute(usb, QStringLiteral("manufacturer"));
    const QString product = readAttribute(usb, QStringLiteral("product"));
    s.modelNumber = QStringList({maker, product}).join(QLatin1Char(' ')).trimmed();
    if (s.modelNumber.isEmpty())
        s.modelNumber = fallbackName;
    if (s.modelNumber.isEmpty() && !usb.isEmpty())
        s.modelNumber = readAttribute(usb, QStringLiteral("idVendor")) + QLatin1Char(':')
                        + readAttribute(usb, QStringLiteral("idProduct"));
    s.firmware = firmwareText(readAttribute(usb, QStringLiteral("bcdDevice")));
}

// Class devices named prefix + number, in the order of their numbers.
QStringList numbered(const QString &classDir, const QString &prefix)
{
    QStringList names = QDir(classDir).entryList({prefix + QLatin1Char('*')},
                                                 QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    names.removeIf([&](const QString &n) {
        bool ok = false;
        n.mid(prefix.size()).toUInt(&ok);
        return !ok;
    });
    // Sorted by number, not by text, so ttyACM2 comes before ttyACM10. This order decides the
    // scanner ids.
    std::sort(names.begin(), names.end(), [&](const QString &a, const QString &b) {
        return a.mid(prefix.size()).toUInt() < b.mid(prefix.size()).toUInt();
    });
    return names;
}

// The key capability bitmap of an input device: words of the kernel's long, most
// significant first.
bool hasKey(const QString &bitmap, int key)
{
    const QStringList words = bitmap.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    constexpr int bitsPerWord = int(sizeof(unsigned long) * 8);
    // The lowest keys are in the last word, so the index counts from the end. KEY_ENTER is 28,
    // which is bit 28 of the last word, set in a bitmap such as 10000000. The kernel leaves out
    // leading zero words, so a negative index means the device lacks the key.
    const int index = int(words.size()) - 1 - key / bitsPerWord;
    if (index < 0)
        return false;
    bool ok = false;
    const quint64 word = words.at(index).toULongLong(&ok, 16);
    return ok && (word >> (key % bitsPerWord)) & 1;
}

bool looksLikeScanner(const QString &name, quint32 vendor)
{
    const QString lower = name.toLower();
    if (lower.contains(QLatin1String("barcode")) || lower.contains(QLatin1String("scanner")))
        return true;
    return std::find(std::begin(kScannerVendors), std::end(kScannerVendors), vendor) != std::end(kScannerVendors);
}

// Why a device file cannot be read, with the group that may read it.
QString unreadableReason(const QString &node)
{
    const QByteArray path = QFile::encodeName(node);
    // errno is still that of the failed access() in consider(), so this must come before stat(),
    // which can overwrite it.
    QString reason = node + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    struct stat info{};
    if (::stat(path.constData(), &info) == 0) {
        if (const group *g = ::getgrgid(info.st_gid))
            reason += QStringLiteral(" (readable by the group %1)").arg(QString::fromLocal8Bit(g->gr_name));
    }
    return reason;
}

// Scanners split by whether this process may read them, so that Connect() can tell none attached
// from none permitted.
struct Found
{
    QList<UsbScannerService::Scanner> readable;
    QStringList unreadable;
};

void consider(Found &found, const UsbScannerService::Scanner &s)
{
    // Tested here so that a missing permission shows at Connect(); the open in ArmedRead::start()
    // can still fail later.
    if (::access(QFile::encodeName(s.node).constData(), R_OK) == 0)
        found.readable.append(s);
    else
        found.unreadable.append(unreadableReason(s.node));
}

Found findScanners(const UsbScannerService::Roots &roots)
{
    Found found;
    const QString ttys = roots.sysfs + QStringLiteral("/class/tty");
    // A ttyACM device is taken without a look at its vendor or name, unlike the input devices
    // below.
    for (const QString &name : numbered(ttys, QStringLiteral("ttyACM"))) {
        UsbScannerService::Scanner s;
        s.kind = UsbScannerService::Kind::Cdc;
        s.node = roots.dev + QLatin1Char('/') + name;
        describeUsb(s, usbDeviceOf(ttys + QLatin1Char('/') + name + QStringLiteral("/device"), roots.sysfs), name);
        consider(found, s);
    }
    const QString inputs = roots.sysfs + QStringLiteral("/class/input");
    for (const QString &name : numbered(inputs, QStringLiteral("event"))) {
        const QString input = QFileInfo(inputs + QLatin1Char('/') + name + QStringLiteral("/device")).canonicalFilePath();
        // Enter is what ends a barcode in UsbKeyboardDecoder, so a device without that key could
        // never complete a read.
        if (input.isEmpty() || hexAttribute(input, QStringLiteral("id/bustype")) != BusUsb
            || !hasKey(readAttribute(input, QStringLiteral("capabilities/key")), KEY_ENTER))
            continue;
        const QString deviceName = readAttribute(input, QStringLiteral("name"));
        if (!looksLikeScanner(deviceName, hexAttribute(input, QStringLiteral("id/vendor"))))
            continue;
        UsbScannerService::Scanner s;
        s.kind = UsbScannerService::Kind::HidKeyboard;
        s.node = roots.dev + QStringLiteral("/input/") + name;
        const QString usb = usbDeviceOf(input, roots.sysfs);
        describeUsb(s, usb, deviceName);
        // The input device's own uniq attribute stands in when the USB device gives no serial
        // number.
        if (s.serialNumber.isEmpty())
            s.serialNumber = readAttribute(input, QStringLiteral("uniq"));
        consider(found, s);
    }
    return found;
}

QString dataLabel(const QByteArray &barcode)
{
    QStringList tokens;
    // The cast to quint8 keeps bytes from 0x80 up at two digits, as char may be signed. The
    // barcode A1 becomes 0x41 0x31.
    for (const char c : barcode)
        tokens.append(QStringLiteral("0x%1").arg(quint8(c), 2, 16, QLatin1Char('0')));
    return tokens.join(QLatin1Char(' '));
}

} // namespace

// One read armed by a trigger: the device open and watched until a barcode is complete.
class UsbScannerService::ArmedRead
{
public:
    ArmedRead(UsbScannerService &owner, int scannerId, Kind kind) : m_owner(owner), m_id(scannerId), m_kind(kind) {}

    ~ArmedRead()
    {
        // The read may end inside the notifier's own signal: the notifier goes later.
        if (m_notifier) {
            // Disabled before the descriptor is closed, since a notifier must not watch a closed
            // one, and disconnected because its slot captures this object, which is about to be
            // gone.
            m_notifier->setEnabled(false);
            QObject::disconnect(m_notifier.get(), nullptr, nullptr, nullptr);
            m_notifier.release()->deleteLater();
        }
        if (m_fd < 0)
            return;
        if (m_grabbed)
            ::ioctl(m_fd, EVIOCGRAB, 0);
        ::close(m_fd);
    }

    bool start(const QString &node)
    {
        // Non-blocking, so that readable() can read until nothing is left without stalling the GUI
        // thread. O_NOCTTY keeps a ttyACM device from becoming the controlling terminal.
        m_fd = ::open(QFile::encodeName(node).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0) {
            qCWarning(lcUsbScanner).noquote() << "cannot open" << node << std::strerror(errno);
            return false;
        }
        // A CDC scanner's line arrives as it is sent, carriage returns included.
        if (::isatty(m_fd)) {
            // Raw mode also turns off echo and line buffering, so nothing is sent back to the
            // scanner and bytes can be read before a line is complete.
            termios tio{};
            if (::tcgetattr(m_fd, &tio) == 0) {
                ::cfmakeraw(&tio);
                ::tcsetattr(m_fd, TCSANOW, &tio);
            }
        }
        if (m_kind == Kind::HidKeyboard) {
            // A failed grab is logged and the read goes on, though the keys then reach the focused
            // window too. m_grabbed tells the destructor whether there is a grab to release.
            m_grabbed = ::ioctl(m_fd, EVIOCGRAB, 1) == 0;
            if (!m_grabbed)
                qCWarning(lcUsbScanner).noquote() << "cannot grab" << node << std::strerror(errno);
        }
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        // The notifier serves as its own context object, as ArmedRead is no QObject.
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { readable(); });
        return true;
    }

private:
    // Takes what the device has. Delivering ends this read (the owner destroys it), so
    // nothing of it is touched after that.
    void readable()
    {
        char buffer[512];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            // Nothing more for now, or a signal cut in: the notifier fires again while there is
            // data.
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                return;
            // End of file, or an error such as an unplugged device. disarm() destroys this object,
            // so the return must follow at once.
            if (n <= 0) {
                qCWarning(lcUsbScanner) << "scanner" << m_id << "went away during a read";
                m_owner.disarm();
                return;
            }
            QByteArray barcode;
            if (take(QByteArray(buffer, int(n)), barcode)) {
                // barcode is a local of this function, so the reference passed on stays valid when
                // delivered() destroys this read.
                m_owner.delivered(m_id, barcode);
                return;
            }
        }
    }

    bool take(const QByteArray &bytes, QByteArray &barcode)
    {
        if (m_kind == Kind::Cdc) {
            // Text gathers in m_line over several reads. Line ends ahead of the first character
            // are passed over, so an LF left from an earlier CR LF gives no empty barcode. Bytes
            // behind the ending one are dropped with the read.
            for (const char c : bytes) {
                if (c != '\r' && c != '\n') {
                    m_line.append(c);
                } else if (!m_line.isEmpty()) {
                    barcode = m_line;
                    return true;
                }
            }
            return false;
        }
        m_line.append(bytes);
        constexpr int size = int(sizeof(input_event));
        int used = 0;
        bool done = false;
        // Takes whole events and leaves a partial one in m_line for the next read. The count
        // includes the event that ended the barcode; those behind it are not decoded.
        for (; !done && m_line.size() - used >= size; used += size) {
            input_event ev{};
            // Copied out because the bytes in the array need not be aligned for an input_event.
            std::memcpy(&ev, m_line.constData() + used, size);
            done = m_keys.feed(ev.type, ev.code, ev.value);
        }
        m_line.remove(0, used);
        if (done)
            barcode = m_keys.take();
        return done;
    }

    UsbScannerService &m_owner;
    int m_id;
    Kind m_kind;
    int m_fd = -1;
    bool m_grabbed = false;
    QByteArray m_line;
    UsbKeyboardDecoder m_keys;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

UsbScannerService::UsbScannerService() : UsbScannerService(Roots{}) {}

UsbScannerService::UsbScannerService(Roots roots) : m_roots(std::move(roots)) {}

// Defined here, where ArmedRead is a complete type, as unique_ptr needs that to delete it.
UsbScannerService::~UsbScannerService() = default;

QString UsbScannerService::typeName(Kind kind)
{
    return kind == Kind::Cdc ? QStringLiteral("CDC") : QStringLiteral("USBHIDKB");
}

// The new list is stored after the check, so a throw leaves the previous list and flags in place,
// though an armed read is already gone. Finding no scanner at all is no error: the list is then
// empty.
void UsbScannerService::Connect()
{
    disarm();
    const Found found = findScanners(m_roots);
    if (found.readable.isEmpty() && !found.unreadable.isEmpty())
        throw UsbScannerError(QStringLiteral("No USB scanner can be read: ") + found.unreadable.join(QStringLiteral("; ")));
    for (const QString &reason : found.unreadable)
        qCWarning(lcUsbScanner).noquote() << "left out:" << reason;
    m_scanners = found.readable;
    m_connected = true;
}

void UsbScannerService::Open(int appHandle, const QList<short> &scannerTypes, int &status)
{
    Q_UNUSED(appHandle);
    Q_UNUSED(scannerTypes);
    // Needs an earlier successful Connect(). The handle and the scanner types have no effect on
    // the result.
    m_open = m_connected;
    status = m_open ? StatusSuccess : StatusNotOpen;
}

void UsbScannerService::ExecCommand(int opcode, const QString &inXml, QString &outXml, int &status)
{
    outXml.clear();
    if (!m_open) {
        status = StatusNotOpen;
        return;
    }
    if (opcode == RegisterForEvents) {
        m_subscribed = true;
        status = StatusSuccess;
        return;
    }
    if (opcode != PullTrigger) {
        status = StatusNotSupported;
        return;
    }
    QXmlStreamReader xml(inXml);
    QString idText;
    // Steps into inArgs and skips other elements until the first scannerID. A missing id leaves
    // idText empty, which fails the conversion below and gives StatusBadArguments.
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("scannerID")) {
            idText = xml.readElementText();
            break;
        }
        if (xml.name() != QLatin1String("inArgs"))
            xml.skipCurrentElement();
    }
    bool ok = false;
    const int id = idText.trimmed().toInt(&ok);
    if (!ok) {
        status = StatusBadArguments;
        return;
    }
    if (id < 1 || id > m_scanners.size()) {
        status = StatusUnknownScanner;
        return;
    }
    // Ended only now, so a command refused above leaves an armed read alone. It must go before
    // start(): while it holds the grab on the same input device, a second grab fails.
    disarm();
    const Scanner &s = m_scanners.at(id - 1);
    auto read = std::make_unique<ArmedRead>(*this, id, s.kind);
    if (!read->start(s.node)) {
        status = StatusDeviceError;
        return;
    }
    // Stored once it has started, so after a failed start no read is armed.
    m_read = std::move(read);
    status = StatusSuccess;
}

void UsbScannerService::GetScanners(short &count, std::array<int, MaxScanners> &scannerIds, QString &outXml,
                                    int &status)
{
    scannerIds.fill(0);
    outXml.clear();
    if (!m_open) {
        count = 0;
        status = StatusNotOpen;
        return;
    }
    // Scanners past MaxScanners are left out of the answer. With none found the call still
    // succeeds, with an empty scanners element.
    const int n = std::min<int>(int(m_scanners.size()), MaxScanners);
    count = short(n);
    QXmlStreamWriter xml(&outXml);
    xml.writeStartElement(QStringLiteral("scanners"));
    for (int i = 0; i < n; ++i) {
        const Scanner &s = m_scanners.at(i);
        scannerIds[std::size_t(i)] = i + 1;
        xml.writeStartElement(QStringLiteral("scanner"));
        xml.writeAttribute(QStringLiteral("type"), typeName(s.kind));
        xml.writeTextElement(QStringLiteral("scannerID"), QString::number(i + 1));
        xml.writeTextElement(QStringLiteral("serialnumber"), s.serialNumber);
        xml.writeTextElement(QStringLiteral("modelnumber"), s.modelNumber);
        xml.writeTextElement(QStringLiteral("firmware"), s.firmware);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    status = StatusSuccess;
}

// Succeeds even when nothing is open. The scanner list and m_connected stay, so Open() works again
// without a new Connect().
void UsbScannerService::Close(int appHandle, int &status)
{
    Q_UNUSED(appHandle);
    disarm();
    m_open = m_subscribed = false;
    status = StatusSuccess;
}

// Destroying the read releases its device; with none armed this does nothing.
void UsbScannerService::disarm()
{
    m_read.reset();
}

void UsbScannerService::delivered(int scannerId, const QByteArray &barcode)
{
    // The read is over before anyone hears of it: a handler may trigger the next one.
    disarm();
    // Without a subscription or a handler the barcode is dropped, and the trigger is used up all
    // the same.
    if (!m_subscribed || !BarcodeEvent)
        return;
    QString scanData;
    QXmlStreamWriter xml(&scanData);
    xml.writeStartElement(QStringLiteral("outArgs"));
    xml.writeTextElement(QStringLiteral("scannerID"), QString::number(scannerId));
    xml.writeStartElement(QStringLiteral("arg-xml"));
    xml.writeStartElement(QStringLiteral("scandata"));
    xml.writeTextElement(QStringLiteral("scannerID"), QString::number(scannerId));
    xml.writeTextElement(QStringLiteral("datalabel"), dataLabel(barcode));
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndElement();
    BarcodeEvent(EventBarcode, scanData);
}
