#pragma once
// A bus of simulated programmers behind the link's serial layer, without a pseudo-terminal:
// what a request asks is decoded and answered by the simulator's own frame code, so the
// replies are the real wire form. One programmer per node address; every programmer
// carries out what is sent to the broadcast address and none answers it; a programmer
// switched silent neither acts nor answers; replies go through the programmer's fault
// switches.

#include "SimFrame.h"
#include "SimProgrammer.h"

#include "common/ScriptedSerial.h"
#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "link/ProtocolConstants.h"

#include <map>
#include <memory>
#include <span>

class SimulatedBus
{
public:
    struct Request
    {
        char address;
        int command;
        bool operator==(const Request &) const = default;
    };

    // Installs the bus as the backend of port; the port takes ownership of the backend.
    void attach(ComPort &port)
    {
        auto serial = std::make_unique<ScriptedSerial>();
        serial->onWrite = [this](const QByteArray &bytes) { return answer(bytes); };
        port.setBackend(std::move(serial));
    }

    // Makes the frames channels 0, 1, ... of the engine, each answered by a programmer of
    // its own at the node of its channel, and attaches the bus to the engine's port.
    void attachChannels(TBrixScript &engine, std::span<PellState> frames)
    {
        for (int i = 0; i < int(frames.size()); ++i) {
            programmer(i);
            frames[std::size_t(i)].SetAddressNode(i);
            engine.ChannelFrames[std::size_t(i)] = &frames[std::size_t(i)];
        }
        engine.iNumBrix = int(frames.size());
        attach(engine.Coms);
    }

    SimProgrammer &programmer(int node)
    {
        auto it = m_programmers.find(node);
        if (it == m_programmers.end())
            it = m_programmers.emplace(node, SimProgrammer(node)).first;
        return it->second;
    }

    // Commands received, in order, and the same with the address each was sent to.
    QList<int> commands;
    QList<Request> requests;

    int count(char address, int command) const { return int(requests.count(Request{address, command})); }

private:
    QByteArray answer(const QByteArray &bytes)
    {
        QByteArray out;
        for (char c : bytes) {
            if (m_decoder.feed(std::uint8_t(c)) != SimFrame::RequestDecoder::Event::Request)
                continue;
            const SimFrame::Request &request = m_decoder.request();
            commands << request.command;
            requests << Request{request.address, request.command};
            const bool broadcast = Protocol::isBroadcast(request.address);
            for (auto &[node, p] : m_programmers) {
                if (broadcast) {
                    if (!p.faults.isSet(SimFault::Silent))
                        p.handle(request);
                    continue;
                }
                if (p.address() != request.address || p.faults.takeSilent())
                    continue;
                if (const auto reply = p.handle(request))
                    if (const auto wire = p.faults.shapeReply(p.address(), *reply))
                        out += *wire;
            }
        }
        return out;
    }

    SimFrame::RequestDecoder m_decoder;
    std::map<int, SimProgrammer> m_programmers;
};
