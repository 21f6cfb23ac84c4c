#pragma once
// ComPort: the serial port under the programmer link and the barcode scanner.
//
// It keeps the serial component's model that the link is written against: a port
// number (COMn), a baud rate, data bits, stop bits and parity, an Open switch, block
// writes, an input buffer read byte by byte, and flushes. A closed port is opened again on the next write; a
// port that cannot be opened raises ComPortError of kind BadId, as the component did.
//
// The bytes move through a SerialBackend: QSerialPort on a device path by default, a
// scripted double in tests.

#include <QByteArray>
#include <QMap>
#include <QString>

#include <memory>
#include <stdexcept>

class ComPortError : public std::runtime_error
{
public:
    // BadId: the port cannot be opened at all. BadBaud: the device is there but refuses
    // the baud rate; that is the operator's setting, not a missing port.
    enum class Kind { BadId, BadBaud, Io };
    ComPortError(Kind kind, const QString &message)
        : std::runtime_error(message.toStdString()), m_kind(kind) {}
    Kind kind() const { return m_kind; }
    QString message() const { return QString::fromStdString(what()); }

private:
    Kind m_kind;
};

// The parities a port can use, in the order the scanner definitions list them.
enum class SerialParity { None, Odd, Even, Mark, Space };

class SerialBackend
{
public:
    virtual ~SerialBackend() = default;
    // The character format for the next open, and for the open port at once. Until it is
    // called a backend uses 8 data bits and no parity, which is what every programmer speaks.
    virtual void setFormat(int dataBits, SerialParity parity)
    {
        Q_UNUSED(dataBits);
        Q_UNUSED(parity);
    }
    virtual bool open(const QString &devicePath, qint32 baud, int stopBits, QString *error) = 0;
    // After a failed open: true when the device itself is usable and only the baud rate
    // was refused.
    virtual bool lastOpenRefusedBaud() const { return false; }
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual bool setBaud(qint32 baud) = 0;
    // Writes the whole block or returns false.
    virtual bool write(const QByteArray &data) = 0;
    // Bytes that have arrived since the last call, without waiting.
    virtual QByteArray takeInput() = 0;
    // Waits at most ms for input to arrive; true when some did.
    virtual bool waitForInput(int ms) = 0;
    virtual qint64 pendingOutput() = 0;
    virtual bool waitForOutput(int ms) = 0;
    virtual void clearInput() = 0;
    virtual void clearOutput() = 0;
};

// Device names. The configuration speaks of COM numbers and printer ports (LPT1); the
// [Ports] section of Corvane.INI maps them to device paths.
namespace PortNames {
void setMap(const QMap<QString, QString> &map); // keys such as "COM3", "LPT1"
QMap<QString, QString> map();
QString devicePath(const QString &name);        // "COM3" -> "/dev/ttyS2" unless mapped
QString comDevicePath(int comNumber);
QString lptDevicePath(int lptNumber);
} // namespace PortNames

class ComPort
{
public:
    ComPort();
    virtual ~ComPort();
    ComPort(const ComPort &) = delete;
    ComPort &operator=(const ComPort &) = delete;

    // Replaces the byte carrier (tests). Closes the port first.
    void setBackend(std::unique_ptr<SerialBackend> backend);
    SerialBackend *backend() const { return m_backend.get(); }

    int ComNumber() const { return m_comNumber; }
    void setComNumber(int n);
    // An explicit device path wins over the COM-number mapping (the simulator's pty).
    void setDevicePath(const QString &path);
    QString devicePath() const;

    qint32 Baud() const { return m_baud; }
    void setBaud(qint32 baud);
    int StopBits() const { return m_stopBits; }
    void setStopBits(int bits) { m_stopBits = bits; }
    // 5 to 8; anything else counts as 8.
    int DataBits() const { return m_dataBits; }
    void setDataBits(int bits);
    SerialParity Parity() const { return m_parity; }
    void setParity(SerialParity parity);

    bool Open() const;
    // Opening a port that cannot be opened raises ComPortError(BadId), or (BadBaud) when
    // only its baud rate is refused.
    void setOpen(bool open);

    // Writes a block, opening the port first when it is closed.
    void PutBlock(const QByteArray &data);
    // Input waiting in the buffer (reads what has arrived, without blocking).
    int InBuffUsed();
    // Input already taken from the device and not yet read: no system call, so that a
    // reader going through a reply a byte at a time asks the device once per chunk.
    int BufferedInput() const { return int(m_input.size()); }
    // Output not yet sent.
    int OutBuffUsed();
    // Takes one byte from the input buffer; throws when there is none.
    quint8 GetChar();
    // Takes up to max waiting bytes.
    QByteArray GetBlock(int max);
    void FlushInBuffer();
    void FlushOutBuffer();
    // Waits at most ms for input; true when input is waiting.
    bool WaitForInput(int ms);
    // Waits at most ms for queued output to leave; true when none is left.
    bool WaitForOutputDrained(int ms);
    QString LastOpenError() const { return m_lastOpenError; }
    // How many times the port has been opened: a reader can tell that the line it knew of
    // was closed in between.
    quint64 OpenCount() const { return m_openCount; }

private:
    void fillInput();

    std::unique_ptr<SerialBackend> m_backend;
    QByteArray m_input;
    int m_comNumber = 1;
    QString m_devicePath;
    qint32 m_baud = 38400;
    int m_stopBits = 1;
    int m_dataBits = 8;
    SerialParity m_parity = SerialParity::None;
    QString m_lastOpenError;
    quint64 m_openCount = 0;
};
