#pragma once
// A serial backend that answers the link's requests from simulated programmers, one per
// node address, without a pseudo-terminal: what a request asks is decoded and answered by
// the simulator's own frame code, so the replies are the real wire form.

#include "SimFrame.h"
#include "SimProgrammer.h"

#include "common/ScriptedSerial.h"

#include <map>
#include <memory>

class SimulatedBus
{
public:
    // Installs the bus as the backend of port; the port takes ownership of the backend.
    void attach(ComPort &port)
    {
        auto serial = std::make_unique<ScriptedSerial>();
        serial->onWrite = [this](const QByteArray &bytes) { return answer(bytes); };
        port.setBackend(std::move(serial));
    }

    SimProgrammer &programmer(int node)
    {
        auto it = m_programmers.find(node);
        if (it == m_programmers.end())
            it = m_programmers.emplace(node, SimProgrammer(node)).first;
        return it->second;
    }

    // Commands received, in order.
    QList<int> commands;

private:
    QByteArray answer(const QByteArray &bytes)
    {
        QByteArray out;
        for (char c : bytes) {
            if (m_decoder.feed(std::uint8_t(c)) != SimFrame::RequestDecoder::Event::Request)
                continue;
            const SimFrame::Request &request = m_decoder.request();
            commands << request.command;
            for (auto &[node, p] : m_programmers) {
                if (p.address() != request.address)
                    continue;
                if (const auto reply = p.handle(request))
                    out += SimFrame::encodeReply(p.address(), *reply);
            }
        }
        return out;
    }

    SimFrame::RequestDecoder m_decoder;
    std::map<int, SimProgrammer> m_programmers;
};
