// Port management: opening the shared link and explaining why it cannot be opened,
// finding the rate a channel's programmer answers at, moving the whole line to a faster
// rate and back, and describing the port settings. 

#include "engine/ProgrammerOps.h"

#include "engine/BrixScript.h"

#include "link/BrixComs.h"
#include "link/ProtocolConstants.h"
#include "platform/Clock.h"
#include "platform/Registry.h"
#include "platform/KWMessageDlg.h"
#include "platform/OperatorPrompts.h"
#include "platform/UtilsVCL.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <array>

namespace {

// CheckComPort falls back to this rate and RestoreBaudRate returns the line to it. It must stay
// the first entry of the table in ConvertBaudRate, because RestoreBaudRate sends the fixed code 0
// for it.
constexpr int kBaseBaud = 38400;
// The serial component's tick, and the pause of three ticks around a rate change.
constexpr int kTicksPause = 3 * 55;

// Which program this is, as the port error text names it. The Windows program compared
// its file name with "Corvane.exe"; here the name has no extension.
QString applicationName()
{
    // completeBaseName drops only the last suffix, so "Corvane.exe" and "corvane" both match
    // below. The fixed spelling is returned whatever the case on disk, and any other file name is
    // reported as VATools.
    const QString base = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    if (base.compare(QStringLiteral("Corvane"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Corvane");
    if (base.compare(QStringLiteral("ConsoleQDK"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("ConsoleQDK");
    return QStringLiteral("VATools");
}

} // namespace

// The PortOpen flag is believed: while it is true the link is not touched, so code that closes the
// port or changes its rate has to clear the flag to force a real reopen. A ComPortError while
// opening becomes a message and a false result; other exceptions from the final open reach the
// caller.
bool ProgrammerOps::TestComPort()
{
    if (PortOpen)
        return true;
    // Port number 0 leaves nothing to try, so the open sequence is skipped. With NoDialogs set,
    // the text is only kept in LastComportError and no box appears.
    if (coms().ComNumber() == 0) {
        const QString text = QStringLiteral("No valid communication ports were found on this computer.\n"
                                            "Please close VATools and install a serial communication port!");
        if (m_engine.NoDialogs)
            LastComportError = text;
        else
            KWMessageDlg(m_engine.prompts(), text, TMsgDlgType::Error, OperatorPrompts::Ok);
        PortOpen = false;
        return false;
    }
    m_engine.WriteLine(QStringLiteral("OPENING COM PORT"), 0, true, true);
    try {
        // The link may still be open although the flag is false, as when CheckComPort clears the
        // flag before a rate change. It is then closed and given 100 ms before the open that
        // follows.
        if (coms().Open()) {
            try {
                coms().setOpen(false);
            } catch (...) {
                // A close that fails leaves nothing to undo.
            }
            m_engine.clock().sleepMs(100);
        }
        coms().setOpen(true);
    } catch (const ComPortError &e) {
        const QString error = e.message();
        QString text;
        // A refused rate is the operator's setting, told apart from a port that is missing.
        if (e.kind() == ComPortError::Kind::BadBaud || error.contains(QStringLiteral("The parameter is incorrect"))) {
            text = QStringLiteral("Unable to use COM") + QString::number(coms().ComNumber())
                   + QStringLiteral(" at the selected Baud Rate.\nSelected Baud Rate:\t ")
                   + QString::number(coms().Baud())
                   + QStringLiteral(".\nMaximum supported Baud Rate:\t115,200.\n\n"
                                    "Please lower the Baud rate or select a different COM port.");
        } else {
            const QString name = applicationName();
            text = QStringLiteral("Error - ") + name
                   + QStringLiteral(" application is unable to use the specified COM port\n\nCOM port:\tCOM")
                   + QString::number(coms().ComNumber()) + QStringLiteral("\nBaud rate:\t")
                   + QString::number(coms().Baud()) + QStringLiteral("\nDiagnostics:\t") + error
                   + QStringLiteral("\n\nSuggested fix:\nPlease try closing down the application that may be using "
                                    "the specified COM port or select a different COM port in ")
                   + name + QStringLiteral("\n\n") + name + QStringLiteral(":\t") + m_engine.GetExeVersionNumber();
        }
        // A console run comes first, so its text is written out even when NoDialogs is also set,
        // and LastComportError then keeps its earlier value.
        if (m_engine.ConsoleRun)
            m_engine.WriteLine(text, 0, true, false);
        else if (m_engine.NoDialogs)
            LastComportError = text;
        else
            KWMessageDlg(m_engine.prompts(), text, TMsgDlgType::Error, OperatorPrompts::Ok);
        // A failure above 115200 also records 38400 as TempBaudRate under the port's own key,
        // which ends in COM3 for port 3. The rate held by the link itself is not changed here.
        if (coms().Baud() > 115200) {
            Registry reg;
            if (reg.OpenKey(QStringLiteral("Software\\Vantora\\Tools\\COM") + QString::number(coms().ComNumber()),
                            true))
                reg.WriteInteger(QStringLiteral("TempBaudRate"), kBaseBaud);
        }
        PortOpen = false;
        // The handler is told only about failures to open or identify the port, recognised by kind
        // or by the ie_ names in the error text. It may be unset, hence the inner test.
        if (e.kind() == ComPortError::Kind::BadId || error.contains(QStringLiteral("ie_Open"))
            || error.contains(QStringLiteral("ie_BadId"))) {
            if (m_engine.OnComPortError)
                m_engine.OnComPortError();
        }
        return false;
    }
    PortOpen = true;
    m_engine.WriteLine(QStringLiteral("COM PORT OPEN"), 0, true, true);
    coms().StopAllChatter();
    return true;
}

// Asks for status at the current rate, then at one alternative rate, and only after an answer
// considers the move to FastBaudRate. A disabled frame passes the first step without any traffic,
// since GetSystemStatus returns true for it.
bool ProgrammerOps::CheckComPort(bool allowFastSwitch, int channel, bool showErrors)
{
    if (channel < 0 || channel >= m_engine.MaxChannels || !m_engine.ChannelFrames[channel])
        return false;
    if (!TestComPort())
        return false;
    // The last argument stops GetSystemStatus from calling back into this method when the
    // programmer is silent; without it the two would call each other.
    bool answered = GetSystemStatus(channel, 1, true);
    bool switched = false;
    if (!answered) {
        const bool atBase = coms().Baud() == kBaseBaud;
        // With a fast rate of 115200, silence at 38400 leads to a try at 115200, and silence at
        // any other rate leads to a try at 38400. If the current and the fast rate are both 38400
        // there is no second rate to try.
        if (!(atBase && m_engine.FastBaudRate == kBaseBaud)) {
            switched = true;
            coms().setBaud(atBase ? m_engine.FastBaudRate : kBaseBaud);
            coms().setOpen(false);
            m_engine.clock().sleepMs(100);
            // Cleared because TestComPort returns at once while the flag is true, and the port
            // would then stay closed.
            PortOpen = false;
            PortOpen = TestComPort();
            if (!PortOpen)
                coms().setBaud(kBaseBaud);
            else
                answered = GetSystemStatus(channel, 1, true);
        }
    }
    if (!answered) {
        const PellState &f = m_engine.frame(channel);
        QString rateLine;
        if (switched) {
            rateLine = QStringLiteral("Baud Rates:\t38400 and ") + QString::number(m_engine.FastBaudRate)
                       + QLatin1Char('\n');
            // The second rate brought no answer either, so the link goes back to 38400. The
            // message line above names both rates because each was tried.
            coms().setBaud(kBaseBaud);
        } else {
            rateLine = QStringLiteral("Baud Rate:\t") + QString::number(coms().Baud()) + QLatin1Char('\n');
        }
        QString text = QStringLiteral("Failed to communicate with attached programmer, using:\n\n")
                       + QStringLiteral("Com Port:\tCOM") + QString::number(coms().ComNumber()) + QLatin1Char('\n')
                       + rateLine + QStringLiteral("Address\t\t") + QString::number(f.GetAddressNode())
                       + QLatin1Char('\n') + QStringLiteral("Stop Bits:\t") + QString::number(coms().StopBits())
                       + QLatin1Char('\n') + QStringLiteral("Timeout:\t") + QString::number(coms().Timeout())
                       + QStringLiteral("ms.\n\n") + coms().GetCommsError(quint8(f.GetCommsErrorStatus()))
                       + QLatin1Char('.');
        if (f.GetCommsErrorStatus() == TBrixComs::CommsBadFrame && coms().StopBits() == 2)
            text += QStringLiteral("\nThis error is usually caused by an invalid number of Stop Bits, please change "
                                   "try changing the number of Stop Bits 1.");
        if (showErrors)
            KWMessageDlg(m_engine.prompts(), text, TMsgDlgType::Error, OperatorPrompts::Ok | OperatorPrompts::Help);
        else
            qCInfo(lcScript).noquote() << text;
        return false;
    }
    // The fast rate is decided on the firmware of channel 0, whichever channel was asked for. The
    // version is requested only while its text is empty, so a known version costs no traffic.
    PellState *first = m_engine.ChannelFrames[0];
    if (first && first->GetVersionNumber().isEmpty()) {
        TProgTypes model = ptUnknown;
        if (!GetFirmwareVersion(0, model))
            return false;
    }
    if (allowFastSwitch) {
        // "NK" (not known yet) and any unreadable text count as 0.
        const double version = first ? firmwareNumber(first->GetVersionNumber(), 0.0) : 0.0;
        // Firmware below 4.01 stays at the present rate, and that counts as success: "Version
        // 4.00K" reads as 4.00 and returns true here, as does a missing first frame.
        if (version < 4.01)
            return true;
        if (m_engine.FastBaudRate == coms().Baud())
            return true;
        // The return for an invalid rate leaves the flag false, so the next TestComPort goes
        // through the open sequence again.
        PortOpen = false;
        if (ConvertBaudRate(m_engine.FastBaudRate) < 0) {
            KWMessageDlg(m_engine.prompts(),
                         QStringLiteral("Error, invalid baud rate ") + QString::number(m_engine.FastBaudRate),
                         TMsgDlgType::Error, OperatorPrompts::Ok);
            return false;
        }
        if (!IncreaseBaudRate(m_engine.FastBaudRate)) {
            KWMessageDlg(m_engine.prompts(),
                         QStringLiteral("Error, failed to increase baud rate to ")
                             + QString::number(m_engine.FastBaudRate),
                         TMsgDlgType::Error, OperatorPrompts::Ok);
            return false;
        }
        if (!PortOpen)
            PortOpen = TestComPort();
        return PortOpen;
    }
    return true;
}

// Moves the programmers first and the PC second, since the command has to travel at the rate they
// are still listening on. The rate must be one that ConvertBaudRate knows; CheckComPort tests this
// before calling. It also serves to lower the rate.
bool ProgrammerOps::IncreaseBaudRate(int baud)
{
    if (!m_engine.ChannelFrames[0])
        return false;
    const int oldBaud = coms().Baud();
    if (!GetSystemStatus(0, 1, false)) {
        const QString text = QStringLiteral("Failed to communicate with attached programmer!\n")
                             + coms().GetCommsError(quint8(m_engine.frame(0).GetCommsErrorStatus())) + QLatin1Char('.');
        if (m_engine.ConsoleRun)
            m_engine.WriteLine(text, 0, true, true);
        else
            KWMessageDlg(m_engine.prompts(), text, TMsgDlgType::Error, OperatorPrompts::Ok);
        return false;
    }
    if (baud > 115200) {
        // Make sure the PC's port takes the rate before any programmer is moved to it.
        coms().setOpen(false);
        coms().setBaud(baud);
        PortOpen = false;
        // TestComPort reports its own error, so a refused rate needs no further message from this
        // method.
        const bool opened = TestComPort();
        coms().setOpen(false);
        // The trial is undone whether or not it worked, because the programmers are still at the
        // old rate at this point.
        coms().setBaud(oldBaud);
        PortOpen = false;
        if (!opened)
            return false;
    }
    const int code = ConvertBaudRate(baud);
    // The wire carries the rate's position in the ConvertBaudRate table, not the rate: 115200 goes
    // out as 3.
    const quint8 data[1] = {quint8(code)};
    quint8 error = 0;
    // With several programmers the command is broadcast and no acknowledgement is awaited, so one
    // that missed it is not noticed here. A single programmer is addressed directly and has to
    // acknowledge before the PC changes its own rate.
    if (m_engine.iNumBrix > 1) {
        coms().SendMessageW(Protocol::BroadcastAddress, WireCommand::ChangeBaudRate, data, 1);
        Clock::waitPumping(m_engine.clock(), kTicksPause);
    } else if (!coms().WaitForAck(WireCommand::ChangeBaudRate, m_engine.frame(0).GetAddressChar().toLatin1(), data, 1,
                                  error)) {
        const QString text = QStringLiteral(
            "Operation: Change BAUD Rate\nResult: FAIL\n\nIt was not possible to change the communications BAUD rate "
            "of the attached programmer(s) to the faster baud rate specified.\n\nPlease try changing the Baud Rate "
            "to 38,400 and then try again.\nIf this does not work, try power cycling the programmer as this will set "
            "the Baud Rate back to 38,400.");
        if (m_engine.ConsoleRun)
            m_engine.WriteLine(text, 0, true, true);
        else
            KWMessageDlg(m_engine.prompts(), text, TMsgDlgType::Error, OperatorPrompts::Ok);
        return false;
    }
    // Changed only once the command is out; doing it earlier would send the command at a rate the
    // programmers do not yet use.
    coms().setBaud(baud);
    Clock::waitPumping(m_engine.clock(), kTicksPause);
    coms().SendMessageW(Protocol::BroadcastAddress, WireCommand::ClearCommsErrors, nullptr, 0);
    Clock::waitPumping(m_engine.clock(), kTicksPause);
    PortOpen = true;
    m_engine.WriteLine((baud < oldBaud ? QStringLiteral("Programmer Baud rate decreased to ")
                              : QStringLiteral("Programmer Baud rate increased to "))
                  + QString::number(baud),
              0, true, true);
    return true;
}

// Broadcasts the base rate and leaves the port closed, so the next TestComPort opens it at 38400.
// Nothing is sent when the link is already at that rate.
void ProgrammerOps::RestoreBaudRate()
{
    if (coms().Baud() == kBaseBaud)
        return;
    // Code 0 is the position of 38400 in the ConvertBaudRate table.
    const quint8 data[1] = {0};
    try {
        coms().SendMessageW(Protocol::BroadcastAddress, WireCommand::ChangeBaudRate, data, 1);
    } catch (const ComPortError &e) {
        // The port is going back to the base rate whatever happened on the line.
        qCWarning(lcScript) << "rate restore not sent:" << e.message();
    }
    // The pause comes before the close, giving the broadcast its time on the line at the old rate.
    Clock::waitPumping(m_engine.clock(), kTicksPause);
    m_engine.WriteLine(QStringLiteral("Baud rate returned back to ") + QString::number(kBaseBaud), 0, true, true);
    coms().setOpen(false);
    coms().setBaud(kBaseBaud);
    PortOpen = false;
}

// Returns the position in the table, which is also the code sent with ChangeBaudRate, so the order
// of the entries is part of the protocol. 57600 gives 1 and 230400 gives 4; a rate not listed,
// such as 9600, gives -1.
int ProgrammerOps::ConvertBaudRate(int baud)
{
    static constexpr std::array<int, 5> kRates{38400, 57600, 76800, 115200, 230400};
    for (int i = 0; i < int(kRates.size()); ++i)
        if (kRates[std::size_t(i)] == baud)
            return i;
    return -1;
}

// Writes the present link settings as command-line switches. The address is that of channel 0, or
// '0' when that channel has no frame.
QString ProgrammerOps::GetArgString() const
{
    const QChar address = m_engine.ChannelFrames[0] ? m_engine.frame(0).GetAddressChar() : QLatin1Char('0');
    return QStringLiteral("/COMPORT=") + QString::number(coms().ComNumber()) + QStringLiteral(" /BAUD=")
           + QString::number(coms().Baud()) + QStringLiteral(" /FASTBAUD=") + QString::number(m_engine.FastBaudRate)
           + QStringLiteral(" /TIMEOUT=") + QString::number(coms().Timeout()) + QStringLiteral(" /RETRY=")
           + QString::number(coms().Attempts()) + QStringLiteral(" /ADDRESS0=") + address;
}

// The channel must be a valid index, as only a missing frame is allowed for, shown as node 0.
// GetVersion checks the index before it asks for this text.
QString ProgrammerOps::GetCommsErrorMessage(int channel) const
{
    const int node = m_engine.ChannelFrames[channel] ? m_engine.frame(channel).GetAddressNode() : 0;
    return QStringLiteral("Error could not detect attached programmer, using:\n\n") + QStringLiteral("Com Port:\tCOM")
           + QString::number(coms().ComNumber()) + QLatin1Char('\n') + QStringLiteral("Baud Rate:\t")
           + QString::number(coms().Baud()) + QLatin1Char('\n') + QStringLiteral("Node Address:\t")
           + QString::number(node) + QLatin1Char('\n') + QStringLiteral("Timeout:\t")
           + QString::number(coms().Timeout()) + QStringLiteral("ms.\n")
           + QStringLiteral("\nPlease try using the <Detect Programmer> function as the programmer may not be on "
                            "the specified communications address.");
}

// showFailedStatus uses this as the channel's caption when the error code is 100 or more.
QString ProgrammerOps::PortErrorText() const
{
    return QStringLiteral("Communication Error - Unable to use COM") + QString::number(coms().ComNumber())
           + QStringLiteral(" at baudrate ") + QString::number(coms().Baud()) + QLatin1Char('\n')
           + coms().CommPortErrorMessage();
}

// Link and flag change together; a flag left true would make TestComPort report a closed port as
// open.
void ProgrammerOps::CloseComPort()
{
    coms().setOpen(false);
    PortOpen = false;
}
