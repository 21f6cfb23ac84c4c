#include "platform/ComPort.h"

#include <QSerialPort>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

QMap<QString, QString> &portMap()
{
    static QMap<QString, QString> map;
    return map;
}

class QtSerialBackend : public SerialBackend
{
public:
    bool open(const QString &devicePath, qint32 baud, int stopBits, QString *error) override
    {
        m_refusedBaud = false;
        if (openAt(devicePath, baud, stopBits, error))
            return true;
        // The driver's error does not say whether the device or the rate is at fault: a
        // device that opens at the base rate refused only the rate.
        if (baud != kBaseBaud) {
            m_refusedBaud = openAt(devicePath, kBaseBaud, stopBits, nullptr);
            m_port.close();
        }
        return false;
    }
    bool lastOpenRefusedBaud() const override { return m_refusedBaud; }
    void setFormat(int dataBits, SerialParity parity) override
    {
        m_dataBits = QSerialPort::DataBits(dataBits);
        m_parity = qtParity(parity);
        if (m_port.isOpen()) {
            m_port.setDataBits(m_dataBits);
            m_port.setParity(m_parity);
        }
    }
    void close() override { m_port.close(); }
    bool isOpen() const override { return m_port.isOpen(); }
    bool setBaud(qint32 baud) override { return !m_port.isOpen() || m_port.setBaudRate(baud); }
    // Requests and replies move through the port's handle itself: the port's own buffers
    // cost every request a write notifier armed and disarmed, and a poll before the write,
    // and every reply a poll before each read. The port's buffers still take what its
    // notifiers read or queue while events are processed, and come first.
    bool write(const QByteArray &data) override
    {
        if (!m_port.isOpen())
            return false;
        qint64 done = 0;
        if (m_port.bytesToWrite() == 0) {
            while (done < data.size()) {
                const ssize_t n = ::write(m_port.handle(), data.constData() + done, std::size_t(data.size() - done));
                if (n > 0) {
                    done += n;
                } else if (n < 0 && errno == EINTR) {
                    continue;
                } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                    m_port.close(); // see deviceGone()
                    return false;
                } else {
                    break; // the driver's buffer is full: the port queues the rest
                }
            }
        }
        if (done == data.size())
            return true;
        // The port's read notifier may have left an error behind when it found the bytes
        // already taken: only this write's own error counts.
        m_port.clearError();
        const QByteArray rest = data.mid(done);
        const bool written = m_port.write(rest) == rest.size();
        return !deviceGone() && written;
    }
    QByteArray takeInput() override
    {
        if (!m_port.isOpen())
            return {};
        QByteArray bytes = m_port.readAll();
        for (;;) {
            char chunk[512];
            const ssize_t n = ::read(m_port.handle(), chunk, sizeof chunk);
            if (n > 0) {
                bytes.append(chunk, n);
                if (std::size_t(n) < sizeof chunk)
                    break;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                // A raw line with nothing waiting reads 0 bytes (or "try again"); a line
                // whose device went away fails the read.
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                    m_port.close(); // see deviceGone()
                break;
            }
        }
        return bytes;
    }
    bool waitForInput(int ms) override
    {
        if (!m_port.isOpen())
            return false;
        if (m_port.bytesAvailable() > 0)
            return true;
        pollfd fd{m_port.handle(), POLLIN, 0};
        int ready = 0;
        do {
            ready = ::poll(&fd, 1, std::max(ms, 0));
        } while (ready < 0 && errno == EINTR);
        if (ready > 0 && (fd.revents & (POLLERR | POLLNVAL)) != 0) {
            m_port.close(); // see deviceGone()
            return false;
        }
        return ready > 0;
    }
    qint64 pendingOutput() override { return m_port.isOpen() ? m_port.bytesToWrite() : 0; }
    bool waitForOutput(int ms) override
    {
        if (!m_port.isOpen() || m_port.bytesToWrite() == 0)
            return true;
        m_port.clearError(); // see write()
        m_port.waitForBytesWritten(ms);
        if (deviceGone())
            return true; // nothing is left to wait for
        return m_port.bytesToWrite() == 0;
    }
    void clearInput() override
    {
        if (m_port.isOpen()) {
            m_port.readAll();
            m_port.clear(QSerialPort::Input);
        }
    }
    void clearOutput() override
    {
        if (m_port.isOpen())
            m_port.clear(QSerialPort::Output);
    }

private:
    // Every programmer starts at this rate.
    static constexpr qint32 kBaseBaud = 38400;

    bool openAt(const QString &devicePath, qint32 baud, int stopBits, QString *error)
    {
        m_port.close();
        m_port.setPortName(devicePath);
        m_port.setBaudRate(baud);
        m_port.setDataBits(m_dataBits);
        m_port.setParity(m_parity);
        m_port.setStopBits(stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
        m_port.setFlowControl(QSerialPort::NoFlowControl);
        if (!m_port.open(QIODevice::ReadWrite)) {
            if (error)
                *error = m_port.errorString();
            return false;
        }
        return true;
    }

    // A device that went away (unplugged, its line closed) leaves the port open on a dead
    // handle: close it, so that the next write opens it again and finds out whether it
    // is back, as a port that was never there. Drivers report it as a resource error; a
    // pseudo-terminal whose far side closed fails every read and write instead, with an
    // odd reason ("Inappropriate ioctl for device").
    bool deviceGone()
    {
        const QSerialPort::SerialPortError error = m_port.error();
        if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError
            && error != QSerialPort::WriteError)
            return false;
        m_port.close();
        return true;
    }

    static QSerialPort::Parity qtParity(SerialParity parity)
    {
        switch (parity) {
        case SerialParity::Odd: return QSerialPort::OddParity;
        case SerialParity::Even: return QSerialPort::EvenParity;
        case SerialParity::Mark: return QSerialPort::MarkParity;
        case SerialParity::Space: return QSerialPort::SpaceParity;
        case SerialParity::None: break;
        }
        return QSerialPort::NoParity;
    }

    QSerialPort m_port;
    QSerialPort::DataBits m_dataBits = QSerialPort::Data8;
    QSerialPort::Parity m_parity = QSerialPort::NoParity;
    bool m_refusedBaud = false;
};

} // namespace

namespace PortNames {

void setMap(const QMap<QString, QString> &map)
{
    portMap().clear();
    for (auto it = map.begin(); it != map.end(); ++it)
        portMap().insert(it.key().trimmed().toUpper(), it.value().trimmed());
}

QMap<QString, QString> map()
{
    return portMap();
}

QString devicePath(const QString &name)
{
    const QString key = name.trimmed().toUpper();
    const QString mapped = portMap().value(key);
    if (!mapped.isEmpty())
        return mapped;
    bool ok = false;
    if (key.startsWith(QLatin1String("COM"))) {
        const int n = key.mid(3).toInt(&ok);
        if (ok && n > 0)
            return QStringLiteral("/dev/ttyS%1").arg(n - 1);
    } else if (key.startsWith(QLatin1String("LPT"))) {
        const int n = key.mid(3).toInt(&ok);
        if (ok && n > 0)
            return QStringLiteral("/dev/lp%1").arg(n - 1);
    }
    return name;
}

QString comDevicePath(int comNumber) { return devicePath(QStringLiteral("COM%1").arg(comNumber)); }
QString lptDevicePath(int lptNumber) { return devicePath(QStringLiteral("LPT%1").arg(lptNumber)); }

} // namespace PortNames

ComPort::ComPort() : m_backend(std::make_unique<QtSerialBackend>()) {}

ComPort::~ComPort()
{
    if (m_backend)
        m_backend->close();
}

void ComPort::setBackend(std::unique_ptr<SerialBackend> backend)
{
    if (m_backend)
        m_backend->close();
    m_backend = std::move(backend);
    m_input.clear();
    if (m_backend)
        m_backend->setFormat(m_dataBits, m_parity);
}

void ComPort::setDataBits(int bits)
{
    m_dataBits = bits >= 5 && bits <= 8 ? bits : 8;
    if (m_backend)
        m_backend->setFormat(m_dataBits, m_parity);
}

void ComPort::setParity(SerialParity parity)
{
    m_parity = parity;
    if (m_backend)
        m_backend->setFormat(m_dataBits, m_parity);
}

void ComPort::setComNumber(int n)
{
    if (n == m_comNumber)
        return;
    const bool wasOpen = Open();
    if (wasOpen)
        setOpen(false);
    m_comNumber = n;
    if (wasOpen)
        setOpen(true);
}

void ComPort::setDevicePath(const QString &path)
{
    m_devicePath = path;
}

QString ComPort::devicePath() const
{
    return m_devicePath.isEmpty() ? PortNames::comDevicePath(m_comNumber) : m_devicePath;
}

void ComPort::setBaud(qint32 baud)
{
    m_baud = baud;
    if (Open())
        m_backend->setBaud(baud);
}

bool ComPort::Open() const
{
    return m_backend && m_backend->isOpen();
}

void ComPort::setOpen(bool open)
{
    if (open == Open())
        return;
    m_input.clear();
    if (!open) {
        m_backend->close();
        return;
    }
    QString error;
    if (!m_backend->open(devicePath(), m_baud, m_stopBits, &error)) {
        m_lastOpenError = error;
        if (m_backend->lastOpenRefusedBaud())
            throw ComPortError(ComPortError::Kind::BadBaud,
                               QStringLiteral("COM%1 (%2) refuses the baud rate %3: %4")
                                   .arg(m_comNumber)
                                   .arg(devicePath())
                                   .arg(m_baud)
                                   .arg(error));
        throw ComPortError(ComPortError::Kind::BadId,
                           QStringLiteral("ie_BadId: cannot open COM%1 (%2): %3")
                               .arg(m_comNumber)
                               .arg(devicePath(), error));
    }
    m_lastOpenError.clear();
    ++m_openCount;
}

void ComPort::PutBlock(const QByteArray &data)
{
    if (!Open())
        setOpen(true);
    if (!m_backend->write(data)) {
        // A device that went away under the write closed the port: opening it again
        // reports it as a port that cannot be opened (or finds it back).
        if (!Open())
            setOpen(true);
        throw ComPortError(ComPortError::Kind::Io,
                           QStringLiteral("write to COM%1 failed").arg(m_comNumber));
    }
}

void ComPort::fillInput()
{
    if (Open())
        m_input.append(m_backend->takeInput());
}

int ComPort::InBuffUsed()
{
    fillInput();
    return int(m_input.size());
}

int ComPort::OutBuffUsed()
{
    return Open() ? int(m_backend->pendingOutput()) : 0;
}

quint8 ComPort::GetChar()
{
    if (m_input.isEmpty())
        fillInput();
    if (m_input.isEmpty())
        throw ComPortError(ComPortError::Kind::Io, QStringLiteral("no input waiting"));
    const quint8 byte = quint8(m_input.at(0));
    m_input.remove(0, 1);
    return byte;
}

QByteArray ComPort::GetBlock(int max)
{
    fillInput();
    const QByteArray block = m_input.left(max);
    m_input.remove(0, block.size());
    return block;
}

void ComPort::FlushInBuffer()
{
    m_input.clear();
    if (Open())
        m_backend->clearInput();
}

void ComPort::FlushOutBuffer()
{
    if (Open())
        m_backend->clearOutput();
}

bool ComPort::WaitForInput(int ms)
{
    if (!m_input.isEmpty())
        return true;
    if (!Open())
        return false;
    if (m_backend->waitForInput(ms))
        fillInput();
    return !m_input.isEmpty();
}

bool ComPort::WaitForOutputDrained(int ms)
{
    return !Open() || m_backend->waitForOutput(ms);
}
