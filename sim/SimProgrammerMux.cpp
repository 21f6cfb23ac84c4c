// A multiplexer programmer: one programmer address serving several target positions,
// switched by CONTROL_MUX.

#include "SimProgrammer.h"

#include "link/ProtocolConstants.h"

using namespace Protocol;

namespace {

// Byte 23 of the identity record: the number of positions as a size code.
constexpr int kMuxSizeByte = 23;

} // namespace

bool SimProgrammer::makeMultiplexer(int channels)
{
    std::uint8_t code = 0;
    switch (channels) {
    case 2: code = 0; break;
    case 4: code = 1; break;
    case 8: code = 2; break;
    default: return false;
    }
    muxChannels = channels;
    // Its firmware answers VERSION with the Wren-MUX model letter.
    m_modelLetter = 'N';
    m_identity[0] = 'm';
    m_identity[kMuxSizeByte] = char(code);
    return true;
}

// CONTROL_MUX: no data asks for the selected channel, one byte selects it; reply ACK and
// the selected channel (0xFF before one is chosen). A multiplexer refuses a position it
// does not have with NAK and the channel still selected.
SimProgrammer::Reply SimProgrammer::controlMux(const QByteArray &data)
{
    if (data.size() > 1)
        return badLength();
    std::uint8_t answer = ACK;
    if (data.size() == 1) {
        const std::uint8_t wanted = std::uint8_t(data[0]);
        const bool known = muxChannels == 0 || wanted < muxChannels || wanted == 0xFF;
        if (!known || muxRefused.count(wanted)) {
            answer = NAK;
        } else {
            const auto echo = muxEcho.find(wanted);
            muxSelected = echo != muxEcho.end() ? echo->second : wanted;
        }
    }
    QByteArray reply(1, char(answer));
    reply.append(char(muxSelected));
    return reply;
}
