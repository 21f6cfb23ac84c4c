/*
 * Gets a barcode for one channel from a bus multiplexer, a USB scanner or a serial port and shows
 * the outcome on that channel's frame. GetBarcode clears the frame and picks the source.
 * Multiplexer, USB and triggered serial reads finish within the call, whereas event mode only arms
 * the port, and a timer then collects bytes until the terminator comes. Good values end in
 * BarcodeCallBack, failures in failedRead. Both serial modes use the same port, so a triggered
 * read disarms event mode first.
 */
#include "jobs/BarcodeInput.h"

#include "formats/ScannerDefinitions.h"
#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "engine/ProgrammerOps.h"
#include "link/BrixComs.h"
#include "link/ProgrammerLink.h"
#include "platform/Clock.h"

#include <QLoggingCategory>
#include <QScopeGuard>

Q_LOGGING_CATEGORY(lcBarcode, "corvane.barcode")

namespace {

const QString kFailedToOpenPort = QStringLiteral("Failed to Open Port");
const QColor kGoodRead(128, 0, 0); // maroon
const QColor kFailedRead(Qt::red);
// The multiplexer serves this bit of the channel programmer's system flags.
constexpr int BarcodeScannerFlag = 0x40;
constexpr int MuxInputs = 4;
// How often the scanner port is looked at while event mode waits, and how long one pass
// of a trigger read waits for input before it lets the event loop run.
constexpr int kPortEventMs = 20;
constexpr int kReadPassMs = 5;

// The scanner port is opened for one read and closed again whatever happens.
class PortSession
{
public:
    explicit PortSession(ComPort &port) : m_port(port) {}
    // Closing may throw, and an exception leaving a destructor would end the program, so it stops
    // here.
    ~PortSession()
    {
        try {
            m_port.setOpen(false);
        } catch (const std::exception &) {
        }
    }
    PortSession(const PortSession &) = delete;
    PortSession &operator=(const PortSession &) = delete;

private:
    ComPort &m_port;
};

} // namespace

BarcodeInput::BarcodeInput(TBrixScript &engine) : m_engine(engine)
{
    // The timer is only prepared here; armEventMode starts it and ResetEventMode stops it.
    m_portEvents.setInterval(kPortEventMs);
    m_portEvents.callOnTimeout([this] { pollPort(); });
}

BarcodeInput::~BarcodeInput() = default;

// A true result does not prove that a barcode was read: event mode answers true even when the port
// could not be opened, and so does the multiplexer path when the status request fails. The frame's
// BarcodeOK is the sign of a value, cleared here before any source is tried and set in
// BarcodeCallBack.
bool BarcodeInput::GetBarcode(int channel)
{
    if (Read)
        return Read(channel);
    if (channel < 0 || channel >= TBrixScript::MaxChannels || !m_engine.ChannelFrames[std::size_t(channel)])
        return false;
    TBrixScript &e = m_engine;
    PellState &f = e.frame(channel);
    f.BarcodeOK = false;
    f.SetDisplayParameter(QString());
    f.SetOverrideError(oeBarcode);

    if (e.BarcodeScannerType < 0)
        return readFromMultiplexer(channel);

    QString value;
    QString message;
    if (e.BarcodeScannerType == ScannerDefinitions::UsbScanner) {
        if (ReadUSBBarcode(e.BarcodeAddress1, value, message)) {
            BarcodeCallBack(channel, value);
            return true;
        }
        failedRead(channel, message);
        return false;
    }

    bool pending = false;
    if (!e.SendScannerCommand) {
        if (!f.BarcodeOK && !ScanSingleBarcode(value, message, pending))
            failedRead(channel, message);
        return true;
    }
    try {
        if (ScanSingleBarcode(value, message, pending)) {
            BarcodeCallBack(channel, value);
            return true;
        }
        failedRead(channel, message);
    } catch (const std::exception &ex) {
        qCWarning(lcBarcode) << "scanner read failed:" << ex.what();
        failedRead(channel, kFailedToOpenPort);
    }
    return false;
}

bool BarcodeInput::readFromMultiplexer(int channel)
{
    TBrixScript &e = m_engine;
    PellState &f = e.frame(channel);
    const QString &address = channel < MuxInputs ? e.BarcodeAddress1 : e.BarcodeAddress2;
    const char node = address.isEmpty() ? '\0' : address.at(0).toLatin1();
    // Inputs count from 1: channel 3 gives input 4 of the first multiplexer, channel 6 gives 6 % 4
    // + 1 = 3 of the second.
    const int input = channel < MuxInputs ? channel + 1 : channel % MuxInputs + 1;

    const int attempts = e.Link() ? e.Link()->Attempts() : 1;
    if (!e.programmer().GetSystemStatus(channel, attempts, false))
        return true;
    // Without the flag no read is tried: the channel gets a ResetBrix line and the call fails,
    // leaving the display value empty as GetBarcode set it.
    if (!(f.GetSystemFlags() & BarcodeScannerFlag)) {
        QString message;
        bool wait = false;
        e.ProcessLine(channel, QStringLiteral("ResetBrix"), message, wait);
        return false;
    }
    QString value;
    QString message;
    bool ok = false;
    try {
        ok = ProgrammerOps::OldReadBarcode(e.Coms, node, input, value, message);
    } catch (const ComPortError &ex) {
        // A port gone during the read counts as no reply, as every other request does.
        qCWarning(lcBarcode) << "multiplexer read failed:" << ex.what();
        message = e.Coms.GetCommsError(TBrixComs::CommsTimeout);
    }
    if (ok)
        BarcodeCallBack(channel, value);
    else
        failedRead(channel, message);
    return ok;
}

bool BarcodeInput::ScanSingleBarcode(QString &value, QString &message, bool &pending)
{
    if (!m_engine.SendScannerCommand) {
        armEventMode(message);
        pending = true;
        return message.isEmpty();
    }
    // triggerRead pumps the event loop, so a handler can get back here in the middle of a read. A
    // second read would flush and close the port under the first.
    if (m_reading) {
        qCWarning(lcBarcode) << "a scanner read was asked for while one waits";
        return false;
    }
    m_reading = true;
    // The guard clears the flag on exceptions too; left set, it would refuse every later triggered
    // read.
    const auto done = qScopeGuard([this] { m_reading = false; });
    return triggerRead(value);
}

bool BarcodeInput::triggerRead(QString &value)
{
    TBrixScript &e = m_engine;
    ComPort &port = e.BarcodePort;
    // Stopping the poll timer matters because events are pumped below: pollPort would otherwise
    // take the reply's bytes out of the port.
    ResetEventMode();
    try {
        if (!port.Open())
            port.setOpen(true);
    } catch (const ComPortError &ex) {
        qCWarning(lcBarcode).noquote() << "scanner port not opened:" << ex.message();
        return false;
    }
    // Made only once the port is open; from here on every way out closes it, even if it was open
    // before the call.
    const PortSession session(port);
    // Bytes left from an earlier scan would otherwise be read as the answer to this command.
    if (port.InBuffUsed() > 0)
        port.FlushInBuffer();
    if (port.OutBuffUsed() > 0)
        port.FlushOutBuffer();
    port.PutBlock(e.ScannerCommand.toLatin1());

    ClockSource &clock = e.clock();
    const quint32 start = quint32(clock.nowMs());
    const quint32 timeout = quint32(qMax(0, e.ScannerTimeout));
    bool complete = false;
    QString text;
    // The unsigned difference stays right when the 32-bit count wraps: from 0xFFFFFFF0 to 0x10 is
    // 0x20, or 32 ms. A timeout of zero or less sends the command but never enters the loop, so
    // the read fails.
    while (!complete && quint32(clock.nowMs()) - start < timeout) {
        const qint64 passStart = clock.nowMs();
        // Bytes that follow the terminator in the same burst still belong to the read.
        while (port.InBuffUsed() > 0) {
            const quint8 c = port.GetChar();
            if (c == e.ScannerAckChar)
                complete = true;
            else if (qint8(c) > 20)
                text += QLatin1Char(char(c));
        }
        Clock::pumpEvents();
        if (!complete && !port.WaitForInput(kReadPassMs) && clock.nowMs() == passStart)
            clock.sleepMs(kReadPassMs); // a clock that moves only when slept on
    }
    if (e.ScannerIgnoreBytes > 0)
        text.remove(0, e.ScannerIgnoreBytes);
    // The comparison comes after the leading bytes are cut, so the ignore text must be given
    // without them: with 2 bytes ignored, "AB123" is compared as "123". If the ignore text is
    // empty, an empty read matches it and fails.
    const bool ignored = text == e.ScannerIgnoreIf;
    value = text;
    return complete && !ignored;
}

void BarcodeInput::armEventMode(QString &message)
{
    // Asking again while armed keeps the port and the text collected so far, so a half-received
    // barcode is not lost.
    if (m_armed)
        return;
    ComPort &port = m_engine.BarcodePort;
    try {
        if (!port.Open())
            port.setOpen(true);
    } catch (const ComPortError &ex) {
        // Left unarmed, so that the next read tries the port again.
        qCWarning(lcBarcode).noquote() << "scanner port not opened:" << ex.message();
        message = kFailedToOpenPort;
        return;
    }
    try {
        port.FlushInBuffer();
        port.FlushOutBuffer();
    } catch (const std::exception &) {
    }
    m_armed = true;
    // Each arming takes a new handle, so a trigger that belongs to an earlier arming no longer
    // matches.
    m_triggerHandle = ++m_lastHandle;
    m_collected.clear();
    m_portEvents.start();
}

// The port itself stays open, and m_lastHandle is kept so that the next arming does not reuse a
// handle.
void BarcodeInput::ResetEventMode()
{
    m_portEvents.stop();
    m_armed = false;
    m_triggerHandle = 0;
    m_collected.clear();
}

// What the serial component's dispatcher did: report waiting input, then a match of the
// data trigger.
void BarcodeInput::pollPort()
{
    if (!m_armed) {
        m_portEvents.stop();
        return;
    }
    int count = 0;
    try {
        count = m_engine.BarcodePort.InBuffUsed();
    } catch (const std::exception &) {
    }
    // Input is collected before the terminator is looked for, so a barcode that arrives whole is
    // delivered in the same tick.
    if (count > 0)
        apdBarcodeScannerTriggerAvail(count);
    if (m_armed && m_collected.contains(char(m_engine.ScannerAckChar)))
        apdBarcodeScannerTriggerData(m_triggerHandle);
}

void BarcodeInput::apdBarcodeScannerTriggerAvail(int count)
{
    try {
        m_collected += m_engine.BarcodePort.GetBlock(count);
    } catch (const std::exception &ex) {
        qCWarning(lcBarcode) << "scanner input lost:" << ex.what();
    }
}

void BarcodeInput::apdBarcodeScannerTriggerData(int handle)
{
    if (handle == 0 || handle != m_triggerHandle)
        return;
    // The barcode is what came before its terminator.
    const QString value = QString::fromLatin1(m_collected.left(m_collected.indexOf(char(m_engine.ScannerAckChar))));
    // The value is copied out first because this clears m_collected, along with anything after the
    // terminator. Event mode then stays off until another read arms it.
    ResetEventMode();
    BarcodeCallBack(0, value);
}

void BarcodeInput::BarcodeCallBack(int channel, const QString &value)
{
    // Checked again here because an event-mode barcode comes from the timer, not through
    // GetBarcode's own check.
    if (channel < 0 || channel >= TBrixScript::MaxChannels || !m_engine.ChannelFrames[std::size_t(channel)])
        return;
    PellState &f = m_engine.frame(channel);
    if (beep)
        beep();
    f.labBarcode.textColor = kGoodRead;
    f.SetDisplayParameter(value);
    f.BarcodeOK = true;
    f.SetOverrideError(oeNone);
}

// Relies on GetBarcode having checked the channel. The oeBarcode override is left in place, since
// a barcode is still awaited.
void BarcodeInput::failedRead(int channel, const QString &message)
{
    PellState &f = m_engine.frame(channel);
    f.labBarcode.textColor = kFailedRead;
    f.SetDisplayParameter(message);
    f.BarcodeOK = false;
}

TMotorolaScanner &BarcodeInput::usbScanner()
{
    // Made on first use. The lambda looks at usbServiceFactory when it is called, so a factory set
    // after the component was made still counts.
    if (!m_usbScanner)
        m_usbScanner = std::make_unique<TMotorolaScanner>([this] {
            return usbServiceFactory ? usbServiceFactory() : std::make_unique<UsbScannerService>();
        });
    return *m_usbScanner;
}

bool BarcodeInput::ReadUSBBarcode(const QString &scannerId, QString &value, QString &message)
{
    QString result;
    // The scanner hands back one text for both outcomes; it goes to value on success and to
    // message on failure, and the other is left untouched.
    if (usbScanner().GetBarcode(scannerId, result)) {
        value = result;
        return true;
    }
    message = result;
    return false;
}

bool BarcodeInput::InitialiseUSBBarcode(QString &message)
{
    return usbScanner().Initialise(message);
}
