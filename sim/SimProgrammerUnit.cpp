// The unit cycle of a simulated programmer: configuration load, stand-alone programming
// that runs over several status polls, Nimbus-mode entry, the wait for the target's
// removal, reboot and the broadcast control switch.

#include "SimProgrammer.h"

#include "link/ProtocolConstants.h"

#include <algorithm>

using namespace Protocol;

namespace {

constexpr int PageDataLength = 2;
constexpr int ConfigDataLength = 106;
constexpr int StartConfigLength = 154;
constexpr int ExtraConfigLength = 48;

int pageOf(const QByteArray &data)
{
    return (std::uint8_t(data[0]) << 8) | std::uint8_t(data[1]);
}

} // namespace

void SimProgrammer::setTargetConnected(bool connected)
{
    targetConnected = connected;
    if (!connected && systemState == SimState::WaitingTargetDisconnect)
        systemState = SimState::Waiting;
}

void SimProgrammer::advanceAutoProg()
{
    if (autoProgPollsLeft <= 0)
        return;
    if (--autoProgPollsLeft > 0)
        return;
    systemState = SimState::Waiting;
    const auto unitError = muxUnitErrors.find(muxSelected);
    systemError = unitError != muxUnitErrors.end() ? unitError->second : autoProgError;
}

// LOAD_CONFIG: data = a store page, high byte first (2 bytes), or the 106 configuration
// bytes; reply ACK. A page the store does not hold gets no reply.
SimProgrammer::Reply SimProgrammer::loadConfig(const QByteArray &data)
{
    if (data.size() == PageDataLength) {
        const int page = pageOf(data);
        if (page < 1 || page > storedProjects)
            return std::nullopt;
        loadedPage = page;
        loadedConfig.clear();
        return ack();
    }
    if (data.size() != ConfigDataLength)
        return badLength();
    loadedPage = 0;
    loadedConfig = data;
    return ack();
}

// TARGET_AUTOPROG and GO_IMMEDIATE_PROG: data = a store page (2 bytes) or the 154
// configuration bytes; reply ACK, then the programming runs for autoProgPolls status polls.
SimProgrammer::Reply SimProgrammer::startAutoProg(const QByteArray &data)
{
    if (data.size() == PageDataLength) {
        const int page = pageOf(data);
        if (page < 1 || page > storedProjects)
            return std::nullopt;
    } else if (data.size() != StartConfigLength) {
        return badLength();
    }
    autoProgCommand = m_lastCommand;
    autoProgData = data;
    systemError = 0;
    systemState = SimState::ProgrammingFlash;
    autoProgPollsLeft = std::max(1, autoProgPolls);
    return ack();
}

// GO_WAIT_DISCONNECT and FORCE_GO_WAIT_DISCONNECT: no data; reply ACK. The programmer
// waits for the target's removal, or is back to waiting at once when none is connected.
SimProgrammer::Reply SimProgrammer::goWaitDisconnect(const QByteArray &data)
{
    if (!data.isEmpty())
        return badLength();
    systemState = targetConnected ? SimState::WaitingTargetDisconnect : SimState::Waiting;
    return ack();
}

// REBOOT_ME: data = the two reset-guard bytes; reply ACK.
SimProgrammer::Reply SimProgrammer::rebootMe(const QByteArray &data)
{
    if (data.size() != 2)
        return badLength();
    if (std::uint8_t(data[0]) != ResetGuard0 || std::uint8_t(data[1]) != ResetGuard1)
        return std::nullopt;
    ++reboots;
    commsError = SimCommsError::None;
    systemError = 0;
    systemState = 0;
    autoProgPollsLeft = 0;
    return ack();
}

// GO_AUTO_INIT: data = a store page (2 bytes), reply ACK; or the 106 configuration bytes,
// reply ACK followed by the programmer's state. Either way the programmer is in Nimbus mode.
SimProgrammer::Reply SimProgrammer::goAutoInit(const QByteArray &data)
{
    if (data.size() != PageDataLength && data.size() != ConfigDataLength)
        return badLength();
    systemState = SimState::NimbusMode;
    if (data.size() == PageDataLength)
        return ack();
    loadedConfig = data;
    QByteArray reply = *ack();
    reply.append(char(systemState));
    return reply;
}

// LOAD_EXTRA_CONFIG_DATA: data = the 48 extra configuration bytes; reply ACK.
SimProgrammer::Reply SimProgrammer::loadExtraConfig(const QByteArray &data)
{
    if (data.size() != ExtraConfigLength)
        return badLength();
    extraConfig = data;
    return ack();
}

// BROADCAST_CONTROL: data = the first reset-guard byte, then ';' (switch on) or the
// programmer's own address (switch off); reply ACK and the address byte.
SimProgrammer::Reply SimProgrammer::broadcastControl(const QByteArray &data)
{
    if (data.size() != 2)
        return badLength();
    if (std::uint8_t(data[0]) != ResetGuard0)
        return std::nullopt;
    broadcastControlOn = data[1] == BroadcastAddress;
    QByteArray reply = *ack();
    reply.append(data[1]);
    return reply;
}
