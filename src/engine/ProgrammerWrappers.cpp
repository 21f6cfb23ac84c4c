// ProgrammerOps: small one-request wrappers around programmer commands: reset, calibration
// steps, cells of the programmer's own EEPROM, the group id, the multiplexer channel, the
// page mode of the project store and the two analogue measurements. Every request goes
// through the engine's link, which turns a missing port into a failed request.

#include "engine/ProgrammerOps.h"

#include "engine/BrixScript.h"
#include "link/BrixComs.h"
#include "link/BrixInfo.h"
#include "link/ProgrammerLink.h"
#include "link/ProtocolConstants.h"
#include "platform/KWMessageDlg.h"

#include <initializer_list>

namespace {

// Cell addresses go out high byte first through hi() and lo(), so 0x0160 is sent as 0x01, 0x60.
// The contents of the cells do not share one order: the startup project is written low byte first,
// the overrides word high byte first.
constexpr quint16 cellStartupProject = 0x000A;
constexpr quint16 cellKeypadLock = 0x000E;
constexpr quint16 cellMuxOptions = 0x0160;
constexpr quint16 cellGlobalOverrides = 0x0690;
constexpr quint8 kKeypadLocked = 0xFF;

// Reset and the two automatic calibrations send this pair in the order 0, 1. In the page mode
// command the order itself carries the mode, so the two must not be swapped there.
constexpr quint8 kGuard0 = Protocol::ResetGuard0;
constexpr quint8 kGuard1 = Protocol::ResetGuard1;

quint8 hi(quint16 v) { return quint8(v >> 8); }
quint8 lo(quint16 v) { return quint8(v & 0xFF); }

// A QByteArray keeps zero bytes and the cast to char keeps the bit pattern, so a 0x00 or 0xFF in a
// request is sent as it stands.
QByteArray bytes(std::initializer_list<quint8> values)
{
    QByteArray out;
    for (quint8 v : values)
        out.append(char(v));
    return out;
}

// Past the end of a reply this reads 0 and does not run out of bounds, which lets callers compare
// bytes without a length check of their own. The index must not be negative.
quint8 at(const QByteArray &reply, int i)
{
    return i < reply.size() ? quint8(reply.at(i)) : 0;
}

} // namespace

TBrixComs &ProgrammerOps::coms() const
{
    return m_engine.Coms;
}

// The range tests come first because they guard the index into ChannelFrames; the last test
// rejects a slot without a frame. The methods here that use m_engine.frame(channel) rely on this
// check having passed.
bool ProgrammerOps::validChannel(int channel) const
{
    return channel >= 0 && channel < TBrixScript::MaxChannels && m_engine.ChannelFrames[channel];
}

// Without a usable channel or a link the method returns before it touches errorOut, so a caller
// that reads the code must preset it, as WriteGlobalOverrides does.
bool ProgrammerOps::ack(int channel, quint8 command, const QByteArray &data, quint8 *errorOut)
{
    ProgrammerLink *link = m_engine.Link();
    if (!validChannel(channel) || !link)
        return false;
    // Starts as a timeout, so a failure for which the link sets no code still reads as one.
    quint8 error = TBrixComs::CommsTimeout;
    const bool ok = link->WaitForAck(command, m_engine.frame(channel).GetAddressChar().toLatin1(), data, error);
    if (errorOut)
        *errorOut = error;
    return ok;
}

// A reply of a fixed length; a longer one is refused by the link.
bool ProgrammerOps::data(int channel, quint8 command, const QByteArray &request, int replyLength, QByteArray &reply)
{
    ProgrammerLink *link = m_engine.Link();
    if (!validChannel(channel) || !link)
        return false;
    quint8 error = 0;
    // A success with too few bytes counts as failed too, so after true a caller can read all
    // replyLength bytes.
    return link->WaitForData(command, m_engine.frame(channel).GetAddressChar().toLatin1(), request, reply,
                             replyLength, error)
           && reply.size() >= replyLength;
}

bool ProgrammerOps::ResetBrix(int channel)
{
    return ack(channel, WireCommand::ResetBrix, bytes({kGuard0, kGuard1}));
}

bool ProgrammerOps::SetupPSUCalib(int channel, quint8 value)
{
    return ack(channel, WireCommand::SetupPsuCal, bytes({value}));
}

// True goes out as 0xFF and false as 0x01. A plain cast of the flag would turn true into 0x01, the
// byte that means false here.
bool ProgrammerOps::AdjustPSUValue(int channel, bool flag)
{
    return ack(channel, WireCommand::AdjustPsuValue, bytes({quint8(flag ? 0xFF : 0x01)}));
}

bool ProgrammerOps::AutoCalibratePSU(int channel)
{
    return ack(channel, WireCommand::AutoCalibratePsu, bytes({kGuard0, kGuard1}));
}

bool ProgrammerOps::StoreCalib(int channel, quint8 value)
{
    return ack(channel, WireCommand::StoreAbsolutePsuCal, bytes({value}));
}

bool ProgrammerOps::SetupVppCalib(int channel, quint8 value)
{
    return ack(channel, WireCommand::SetupVppCal, bytes({value}));
}

bool ProgrammerOps::AdjustVppValue(int channel, bool flag)
{
    return ack(channel, WireCommand::AdjustVppValue, bytes({quint8(flag ? 0xFF : 0x01)}));
}

bool ProgrammerOps::AutoCalibrateVpp(int channel)
{
    return ack(channel, WireCommand::AutoCalibrateVpp, bytes({kGuard0, kGuard1}));
}

bool ProgrammerOps::StoreVppCalib(int channel, quint8 value)
{
    return ack(channel, WireCommand::StoreAbsoluteVppCal, bytes({value}));
}

// The address is sent high byte first but the project number low byte first: project 0x0102 goes
// out as 00 0A 02 01.
bool ProgrammerOps::WriteStartupProject(int channel, quint16 project)
{
    return ack(channel, WireCommand::EepromWrite,
               bytes({hi(cellStartupProject), lo(cellStartupProject), lo(project), hi(project)}));
}

bool ProgrammerOps::SetLockKeyPad(int channel, bool lock)
{
    return ack(channel, WireCommand::EepromWrite,
               bytes({hi(cellKeypadLock), lo(cellKeypadLock), lock ? kKeypadLocked : kGuard0}));
}

// The third request byte is the number of cells to read and must agree with the reply length
// passed to data(). On a failed read, locked keeps the caller's value; otherwise any byte but
// kKeypadLocked reads as unlocked.
bool ProgrammerOps::GetLockKeyPad(int channel, bool &locked)
{
    QByteArray reply;
    if (!data(channel, WireCommand::EepromRead, bytes({hi(cellKeypadLock), lo(cellKeypadLock), 1}), 1, reply))
        return false;
    locked = at(reply, 0) == kKeypadLocked;
    return true;
}

bool ProgrammerOps::GetMUXOptions(int channel, quint8 &options)
{
    QByteArray reply;
    if (!data(channel, WireCommand::EepromRead, bytes({hi(cellMuxOptions), lo(cellMuxOptions), 1}), 1, reply))
        return false;
    options = at(reply, 0);
    return true;
}

bool ProgrammerOps::SetMUXOptions(int channel, quint8 options)
{
    return ack(channel, WireCommand::EepromWrite, bytes({hi(cellMuxOptions), lo(cellMuxOptions), options}));
}

bool ProgrammerOps::ReadGlobalOverrides(int channel, quint16 &word)
{
    QByteArray reply;
    if (!data(channel, WireCommand::EepromRead, bytes({hi(cellGlobalOverrides), lo(cellGlobalOverrides), 2}), 2,
              reply))
        return false;
    // The high byte comes first, as WriteGlobalOverrides sends it: 0x12 then 0x34 gives 0x1234.
    word = quint16(at(reply, 0) << 8 | at(reply, 1));
    return true;
}

bool ProgrammerOps::WriteGlobalOverrides(int channel, quint16 word, QString &message)
{
    // Covers the case where ack() returns without a link or a frame: the message then reports a
    // timeout.
    quint8 error = TBrixComs::CommsTimeout;
    const bool ok = ack(channel, WireCommand::EepromWrite,
                        bytes({hi(cellGlobalOverrides), lo(cellGlobalOverrides), hi(word), lo(word)}), &error);
    if (ok)
        message = QStringLiteral("Written Global Override successfully");
    else
        message = coms().GetCommsError(error);
    return ok;
}

// An acknowledgement alone is not enough: the programmer must also return the same character it
// was sent, or the id counts as not stored.
bool ProgrammerOps::StoreGID(int channel, int id)
{
    const quint8 character = quint8(Protocol::nodeAddress(id));
    QByteArray reply;
    return data(channel, WireCommand::StoreGid, bytes({character}), 2, reply) && at(reply, 0) == Protocol::ACK
           && at(reply, 1) == character;
}

// An empty request asks for the selection, while SetMUXChannels sends one byte with the same
// command to change it. A reply without ACK still returns true but leaves selected alone, so
// callers preset it to tell the two apart.
bool ProgrammerOps::GetMUXChannels(int channel, int &selected)
{
    QByteArray reply;
    if (!data(channel, WireCommand::ControlMux, QByteArray(), 2, reply))
        return false;
    if (at(reply, 0) == Protocol::ACK)
        selected = at(reply, 1) == 0xFF ? 0 : at(reply, 1);
    return true;
}

bool ProgrammerOps::SetMUXChannels(int channel, quint8 selected)
{
    QByteArray reply;
    return data(channel, WireCommand::ControlMux, bytes({selected}), 2, reply) && at(reply, 0) == Protocol::ACK
           && at(reply, 1) == selected;
}

// There are three outcomes. False means no answer, and both outputs keep their values; true with
// capable false means an answer other than ACK, and pages256 keeps its value; true with capable
// true means pages256 was set.
bool ProgrammerOps::GetProgrammerPageMode(int channel, bool &capable, bool &pages256)
{
    ProgrammerLink *link = m_engine.Link();
    if (!validChannel(channel) || !link)
        return false;
    QByteArray reply;
    quint8 error = 0;
    bool ok = false;
    {
        // Firmware that does not know the command must not cost the usual retries.
        LinkAttemptsScope once(*link, 1);
        ok = link->WaitForData(WireCommand::SetProgrammerPageMode, m_engine.frame(channel).GetAddressChar().toLatin1(),
                               QByteArray(), reply, -1, error);
    }
    if (!ok)
        return false;
    if (at(reply, 0) != Protocol::ACK) {
        capable = false;
        return true;
    }
    capable = true;
    // The programmer answers a page mode with the guard bytes swapped: setting the 264 mode sends
    // guard 0, guard 1 and is confirmed as guard 1, guard 0, the order tested here. A bare ACK or
    // another order counts as 256.
    const bool ack264 = reply.size() >= 3 && at(reply, 1) == kGuard1 && at(reply, 2) == kGuard0;
    pages256 = !ack264;
    return true;
}

bool ProgrammerOps::SetProgrammerPageMode(int channel, bool pages256)
{
    const quint8 first = pages256 ? kGuard1 : kGuard0;
    const quint8 second = pages256 ? kGuard0 : kGuard1;
    QByteArray reply;
    return data(channel, WireCommand::SetProgrammerPageMode, bytes({first, second}), 3, reply)
           && at(reply, 0) == Protocol::ACK && at(reply, 1) == second && at(reply, 2) == first;
}

// Anything but a clear answer for the other mode reads as 256, including a missing link and a
// programmer that does not know the command.
bool ProgrammerOps::IsInternalFlashPageMode256(int channel)
{
    bool capable = false;
    bool pages256 = true;
    if (GetProgrammerPageMode(channel, capable, pages256) && capable && !pages256)
        return false;
    return true;
}

void ProgrammerOps::CheckMUXChannel(int channel)
{
    if (!validChannel(channel))
        return;
    const int wanted = m_engine.frame(channel).GetCurrentMUXChannel();
    if (wanted < 0)
        return;
    // Stays -1 unless the programmer acknowledges with its selection.
    int selected = -1;
    if (!GetMUXChannels(channel, selected) || selected < 0)
        return;
    // Reading first saves a switch when the channel is already right. GetMUXChannels reports 0xFF
    // as 0, so a wanted channel 0 needs no switch then.
    if (selected != wanted)
        SetMUXChannels(channel, quint8(wanted));
}

// Returns -1 on failure. A real reading comes from an unsigned 16-bit value and is never negative,
// so the sign tells them apart.
double ProgrammerOps::MeasureVoltage(int channel, int model, int adChannel, bool showErrors)
{
    if (!TestComPort())
        return -1;
    m_engine.WriteLine(QStringLiteral("READ_A2D_VALUE"), channel, true, true);
    QByteArray reply;
    if (!data(channel, WireCommand::ReadA2DValue, bytes({quint8(adChannel)}), 2, reply)) {
        if (showErrors)
            KWMessageDlg(m_engine.prompts(), QStringLiteral("Failed to read A/D value for target power supply"),
                         TMsgDlgType::Error, OperatorPrompts::Ok);
        return -1;
    }
    const int raw = at(reply, 0) << 8 | at(reply, 1);
    // A raw value of 500 gives 5.0, or 4.883 for the Brix7 family. On A/D channels 3 and 4 of the
    // Wren family the result is then tripled, so 5.0 becomes 15.0.
    double volts = raw * 0.001 * (IsBrix7Family(model) ? 9.766 : 10.0);
    if ((adChannel == 3 || adChannel == 4) && IsWrenFamily(model))
        volts *= 3.0;
    return volts;
}

double ProgrammerOps::MeasureCurrent(int channel, bool showErrors)
{
    if (!TestComPort())
        return -1;
    m_engine.WriteLine(QStringLiteral("READ_A2D_VALUE"), channel, true, true);
    QByteArray reply;
    if (!data(channel, WireCommand::ReadA2DValue, bytes({0}), 2, reply)) {
        if (showErrors)
            KWMessageDlg(m_engine.prompts(), QStringLiteral("Failed to read A/D value for target supply current."),
                         TMsgDlgType::Error, OperatorPrompts::Ok);
        return -1;
    }
    // Raw bytes 0x00, 0x64 make 100, which gives 53.3.
    return (at(reply, 0) << 8 | at(reply, 1)) * 0.533;
}

// A model that is not listed counts as unable. MeasureCurrent takes no model and does not ask, so
// the caller has to.
bool ProgrammerOps::CanReadCurrent(int model)
{
    return model == ptBrix7MK2 || model == ptBrix8MK1 || model == ptWren || model == ptWren3 || model == ptWrenMUX;
}
