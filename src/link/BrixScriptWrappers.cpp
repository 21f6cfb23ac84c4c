// Small one-request wrappers around programmer commands: reset, calibration steps, cells
// of the programmer's own EEPROM, the group id, the multiplexer channel, the page mode of
// the project store and the two analogue measurements. Members of TBrixScript.

#include "engine/BrixScript.h"

#include "link/BrixComs.h"
#include "link/BrixInfo.h"
#include "link/ProtocolConstants.h"
#include "platform/KWMessageDlg.h"

#include <array>
#include <initializer_list>

namespace {


// Every EEPROM request sends its cell address as two bytes, high byte first, whatever the byte
// order of the cell's own contents.
constexpr quint16 cellStartupProject = 0x000A;
constexpr quint16 cellKeypadLock = 0x000E;
constexpr quint16 cellMuxOptions = 0x0160;
constexpr quint16 cellGlobalOverrides = 0x0690;
// The one value that GetLockKeyPad reads as locked; it takes any other byte in the cell as
// unlocked.
constexpr quint8 kKeypadLocked = 0xFF;

// Sent with the reset and both automatic calibrations. The same pair, in one order or the other,
// also selects the page mode, and its first byte is what SetLockKeyPad stores to unlock, so a
// change here reaches all of those.
constexpr std::array<quint8, 2> kResetGuard{Protocol::ResetGuard0, Protocol::ResetGuard1};

// Replies of any length are bounded by what the link accepts at all.
constexpr int kAnyReplyBuffer = 64;

} // namespace

namespace {

// One exchange with the programmer on a channel. It keeps only a reference to the engine, so it
// must not outlive it; the wrappers build one for a single call.
struct Request
{
    TBrixScript &engine;
    int channel;

    // The range is tested before ChannelFrames is indexed. address() makes no test of its own, so
    // valid() has to come first.
    bool valid() const
    {
        return channel >= 0 && channel < TBrixScript::MaxChannels && engine.ChannelFrames[channel];
    }
    char address() const { return engine.frame(channel).GetAddressChar().toLatin1(); }

    bool ack(quint8 command, std::initializer_list<quint8> data, quint8 *errorOut = nullptr) const
    {
        if (!valid())
            return false;
        // Starts as a timeout, so that an exchange ended by a port exception before a code was set
        // still has an error to report.
        quint8 error = TBrixComs::CommsTimeout;
        const bool ok = guarded([&] {
            return engine.Coms.WaitForAck(command, address(), data.begin(), int(data.size()), error);
        });
        // Not reached for an invalid channel: errorOut then keeps whatever the caller put there.
        if (errorOut)
            *errorOut = error;
        return ok;
    }

    // Fixed-length reply; a longer one is refused by the link.
    template<std::size_t N>
    bool data(quint8 command, std::initializer_list<quint8> request, std::array<quint8, N> &reply) const
    {
        if (!valid())
            return false;
        quint8 error = 0;
        // N is both the room in the buffer and the reply length asked for, so a wrapper chooses
        // the expected length by the size of its array. The error code stays here; callers learn
        // only whether the reply came.
        return guarded([&] {
            return engine.Coms.WaitForData(command, address(), request.begin(), int(request.size()), reply,
                                            int(N), error);
        });
    }

    // A port that has gone away is one more way of getting no reply: the wrappers give
    // false, and the engine's port error event tells the owner of the port.
    template<typename F>
    bool guarded(F &&exchange) const
    {
        try {
            return exchange();
        } catch (const ComPortError &e) {
            qCWarning(lcScript).noquote() << "programmer request failed:" << e.message();
            // Only a BadId error raises the event, and only if a handler is set; other port errors
            // are just logged. Exceptions of other types pass through to the caller.
            if (e.kind() == ComPortError::Kind::BadId && engine.OnComPortError)
                engine.OnComPortError();
            return false;
        }
    }
};

quint8 hi(quint16 v) { return quint8(v >> 8); }
quint8 lo(quint16 v) { return quint8(v & 0xFF); }

} // namespace

bool TBrixScript::ResetBrix(int channel)
{
    return Request{*this, channel}.ack(WireCommand::ResetBrix, {kResetGuard[0], kResetGuard[1]});
}

bool TBrixScript::SetupPSUCalib(int channel, quint8 value)
{
    return Request{*this, channel}.ack(WireCommand::SetupPsuCal, {value});
}

bool TBrixScript::AdjustPSUValue(int channel, bool flag)
{
    // The command carries one of two codes, 0xFF for true and 0x01 for false, not a plain 1 or 0.
    return Request{*this, channel}.ack(WireCommand::AdjustPsuValue, {quint8(flag ? 0xFF : 0x01)});
}

bool TBrixScript::AutoCalibratePSU(int channel)
{
    return Request{*this, channel}.ack(WireCommand::AutoCalibratePsu, {kResetGuard[0], kResetGuard[1]});
}

bool TBrixScript::StoreCalib(int channel, quint8 value)
{
    return Request{*this, channel}.ack(WireCommand::StoreAbsolutePsuCal, {value});
}

bool TBrixScript::SetupVppCalib(int channel, quint8 value)
{
    return Request{*this, channel}.ack(WireCommand::SetupVppCal, {value});
}

bool TBrixScript::AdjustVppValue(int channel, bool flag)
{
    return Request{*this, channel}.ack(WireCommand::AdjustVppValue, {quint8(flag ? 0xFF : 0x01)});
}

bool TBrixScript::AutoCalibrateVpp(int channel)
{
    return Request{*this, channel}.ack(WireCommand::AutoCalibrateVpp, {kResetGuard[0], kResetGuard[1]});
}

bool TBrixScript::StoreVppCalib(int channel, quint8 value)
{
    return Request{*this, channel}.ack(WireCommand::StoreAbsoluteVppCal, {value});
}

bool TBrixScript::WriteStartupProject(int channel, quint16 project)
{
    // The cell address goes high byte first but the project number low byte first: project 0x0102
    // is sent as 00 0A 02 01.
    return Request{*this, channel}.ack(WireCommand::EepromWrite,
                                       {hi(cellStartupProject), lo(cellStartupProject), lo(project), hi(project)});
}

bool TBrixScript::SetLockKeyPad(int channel, bool lock)
{
    // Unlocking stores the first guard byte; GetLockKeyPad does not look for that value, only for
    // the absence of kKeypadLocked.
    return Request{*this, channel}.ack(WireCommand::EepromWrite, {hi(cellKeypadLock), lo(cellKeypadLock),
                                                        lock ? kKeypadLocked : kResetGuard[0]});
}

bool TBrixScript::GetLockKeyPad(int channel, bool &locked)
{
    std::array<quint8, 1> reply{};
    // The last request byte is the number of bytes to read and has to match the size of the reply
    // array. On failure locked is left as it was.
    if (!Request{*this, channel}.data(WireCommand::EepromRead, {hi(cellKeypadLock), lo(cellKeypadLock), 1}, reply))
        return false;
    locked = reply[0] == kKeypadLocked;
    return true;
}

bool TBrixScript::GetMUXOptions(int channel, quint8 &options)
{
    std::array<quint8, 1> reply{};
    if (!Request{*this, channel}.data(WireCommand::EepromRead, {hi(cellMuxOptions), lo(cellMuxOptions), 1}, reply))
        return false;
    options = reply[0];
    return true;
}

bool TBrixScript::SetMUXOptions(int channel, quint8 options)
{
    return Request{*this, channel}.ack(WireCommand::EepromWrite, {hi(cellMuxOptions), lo(cellMuxOptions), options});
}

bool TBrixScript::ReadGlobalOverrides(int channel, quint16 &word)
{
    std::array<quint8, 2> reply{};
    if (!Request{*this, channel}.data(WireCommand::EepromRead, {hi(cellGlobalOverrides), lo(cellGlobalOverrides), 2}, reply))
        return false;
    // This word is kept high byte first, unlike the startup project: the reply 12 34 (hex) gives
    // 0x1234. WriteGlobalOverrides sends it in the same order.
    word = quint16(reply[0] << 8 | reply[1]);
    return true;
}

bool TBrixScript::WriteGlobalOverrides(int channel, quint16 word, QString &message)
{
    // Preset because ack leaves it alone when the channel is invalid; the message is then the one
    // for a timeout.
    quint8 error = TBrixComs::CommsTimeout;
    const bool ok = Request{*this, channel}.ack(
        WireCommand::EepromWrite, {hi(cellGlobalOverrides), lo(cellGlobalOverrides), hi(word), lo(word)}, &error);
    if (ok)
        message = QStringLiteral("Written Global Override successfully");
    else
        message = Coms.GetCommsError(error);
    return ok;
}

bool TBrixScript::StoreGID(int channel, int id)
{
    const quint8 character = quint8(Protocol::nodeAddress(id));
    std::array<quint8, 2> reply{};
    // Success needs the acknowledgement and an echo of the same address character, so a programmer
    // that answers with another id counts as a failure.
    return Request{*this, channel}.data(WireCommand::StoreGid, {character}, reply) && reply[0] == Protocol::ACK
           && reply[1] == character;
}

// With no data the command asks for the selection; with one byte, as in SetMUXChannels, it sets
// it. True means only that a reply came: without an ACK selected is unchanged, so a caller that
// must tell the difference presets it, as CheckMUXChannel does with -1.
bool TBrixScript::GetMUXChannels(int channel, int &selected)
{
    std::array<quint8, 2> reply{};
    if (!Request{*this, channel}.data(WireCommand::ControlMux, {}, reply))
        return false;
    if (reply[0] == Protocol::ACK)
        selected = reply[1] == 0xFF ? 0 : reply[1];
    return true;
}

bool TBrixScript::SetMUXChannels(int channel, quint8 selected)
{
    std::array<quint8, 2> reply{};
    return Request{*this, channel}.data(WireCommand::ControlMux, {selected}, reply) && reply[0] == Protocol::ACK
           && reply[1] == selected;
}

bool TBrixScript::GetProgrammerPageMode(int channel, bool &capable, bool &pages256)
{
    Request request{*this, channel};
    // Needed here because this method calls guarded directly, without the check that ack and data
    // make.
    if (!request.valid())
        return false;
    const int savedAttempts = Coms.Attempts();
    // A single attempt for this query. guarded turns a port error into false instead of letting it
    // out, so the saved count is put back in that case too.
    Coms.SetAttempts(1);
    std::array<quint8, kAnyReplyBuffer> reply{};
    quint8 error = 0;
    bool ok = false;
    ok = request.guarded([&] { return Coms.WaitForData(WireCommand::SetProgrammerPageMode, request.address(), nullptr, 0, reply, -1, error); });
    Coms.SetAttempts(savedAttempts);
    if (!ok)
        return false;
    // The link may count more bytes than the buffer holds, so the count is capped at the buffer
    // size.
    const int count = std::min<int>(Coms.BytesReturned(), int(reply.size()));
    // An answer other than ACK is still a successful query: it says that the programmer has no
    // page mode to choose. pages256 is then left untouched.
    if (reply[0] != Protocol::ACK) {
        capable = false;
        return true;
    }
    capable = true;
    // Matches the reply that SetProgrammerPageMode expects after choosing 264-byte pages. Any
    // other acknowledged reply, such as a bare ACK, is taken as 256.
    const bool ack264 = count >= 3 && reply[1] == kResetGuard[1] && reply[2] == kResetGuard[0];
    pages256 = !ack264;
    return true;
}

bool TBrixScript::SetProgrammerPageMode(int channel, bool pages256)
{
    // The order of the two guard bytes is the mode: second then first for 256, first then second
    // for 264. The programmer confirms by returning them swapped after the ACK.
    const quint8 first = pages256 ? kResetGuard[1] : kResetGuard[0];
    const quint8 second = pages256 ? kResetGuard[0] : kResetGuard[1];
    std::array<quint8, 3> reply{};
    return Request{*this, channel}.data(WireCommand::SetProgrammerPageMode, {first, second}, reply) && reply[0] == Protocol::ACK
           && reply[1] == second && reply[2] == first;
}

bool TBrixScript::IsInternalFlashPageMode256(int channel)
{
    // False comes only from a capable programmer that reports 264-byte pages. A failed query or a
    // programmer without the mode counts as 256.
    bool capable = false;
    bool pages256 = true;
    if (GetProgrammerPageMode(channel, capable, pages256) && capable && !pages256)
        return false;
    return true;
}

void TBrixScript::CheckMUXChannel(int channel)
{
    if (channel < 0 || channel >= MaxChannels || !ChannelFrames[channel])
        return;
    // A negative channel means that the frame asks for none, so the multiplexer is left alone.
    const int wanted = frame(channel).GetCurrentMUXChannel();
    if (wanted < 0)
        return;
    // Stays -1 unless the programmer acknowledges with its selection.
    int selected = -1;
    if (!GetMUXChannels(channel, selected) || selected < 0)
        return;
    // Written only when the selection differs. The result is not passed on, so a caller cannot
    // tell from this method whether the switch worked.
    if (selected != wanted)
        SetMUXChannels(channel, quint8(wanted));
}

// Gives volts, or -1 when the port test or the reading fails. The raw value is never negative, so
// -1 cannot be mistaken for a measurement.
double TBrixScript::MeasureVoltage(int channel, int model, int adChannel, bool showErrors)
{
    if (!TestComPort())
        return -1;
    WriteLine(QStringLiteral("READ_A2D_VALUE"), channel, true, true);
    std::array<quint8, 2> reply{};
    if (!Request{*this, channel}.data(WireCommand::ReadA2DValue, {quint8(adChannel)}, reply)) {
        if (showErrors)
            KWMessageDlg(QStringLiteral("Failed to read A/D value for target power supply"), TMsgDlgType::Error,
                         OperatorPrompts::Ok);
        return -1;
    }
    const int raw = reply[0] << 8 | reply[1];
    // The reply is high byte first, in steps of 10 mV, or 9.766 mV for the Brix7 family. Bytes 01
    // F4 are 500, giving 5.0 V or 4.883 V; on channels 3 and 4 of the Wren family the 5.0 becomes
    // 15.0.
    double volts = raw * 0.001 * (IsBrix7Family(model) ? 9.766 : 10.0);
    if ((adChannel == 3 || adChannel == 4) && IsWrenFamily(model))
        volts *= 3.0;
    return volts;
}

// Reads converter channel 0 and gives -1 on failure. The model is not checked here; CanReadCurrent
// answers that separately.
double TBrixScript::MeasureCurrent(int channel, bool showErrors)
{
    if (!TestComPort())
        return -1;
    WriteLine(QStringLiteral("READ_A2D_VALUE"), channel, true, true);
    std::array<quint8, 2> reply{};
    if (!Request{*this, channel}.data(WireCommand::ReadA2DValue, {0}, reply)) {
        if (showErrors)
            KWMessageDlg(QStringLiteral("Failed to read A/D value for target supply current."), TMsgDlgType::Error,
                         OperatorPrompts::Ok);
        return -1;
    }
    // A raw value of 100 gives 53.3.
    return (reply[0] << 8 | reply[1]) * 0.533;
}

bool TBrixScript::CanReadCurrent(int model)
{
    return model == ptBrix7MK2 || model == ptBrix8MK1 || model == ptWren || model == ptWren3 || model == ptWrenMUX;
}
