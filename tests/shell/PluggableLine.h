#pragma once

// A demo line of simulated programmers behind a fixed port name that a test can pull out and
// plug in again, as an adapter pulled and plugged back or the simulator killed and started
// again: each plug-in is a fresh line of dormant programmers on a new pseudo-terminal. Its
// programmers can also be switched off and on again while the line stays. The line runs on
// its own clock, which the test moves on with its ticks.

#include "SimBus.h"
#include "SimDemo.h"

#include <QFile>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>

namespace shelltest {

class PluggableLine
{
public:
    // Units come and go within a few ticks of the test; one in failOneIn fails (0: none).
    PluggableLine(int tickMs, int failOneIn)
    {
        m_settings.insertAfterMs = 2 * tickMs;
        m_settings.programMs = 3 * tickMs;
        m_settings.removeAfterMs = 2 * tickMs;
        m_settings.failOneIn = failOneIn;
    }
    ~PluggableLine()
    {
        if (bus)
            bus->stop();
        if (gone)
            gone->stop();
    }

    bool plugIn(int programmers)
    {
        gone.reset();
        bus = std::make_unique<SimBus>();
        for (int c = 0; c < programmers; ++c)
            bus->addProgrammer(c);
        demo = std::make_unique<SimDemo>(m_settings, [this] { return now.load(); });
        demo->attach(*bus);
        if (!bus->start())
            return false;
        QFile::remove(portName);
        return QFile::link(bus->slavePath(), portName);
    }

    void pullOut()
    {
        bus->vanish();
        QFile::remove(portName);
        gone = std::move(bus);
    }

    // Every programmer of the line stops answering, as when switched off; the line stays.
    void switchOff()
    {
        for (int node = 0; node < 32; ++node)
            bus->edit(node, [](SimProgrammer &p) { p.faults.set(SimFault::Silent); });
    }
    // Every programmer switched on again, afresh, but those listed.
    void switchOn(const std::set<int> &stayingOff = {})
    {
        for (int node = 0; node < 32; ++node)
            if (!stayingOff.count(node))
                bus->edit(node, [this](SimProgrammer &p) { demo->powerUp(p); });
    }

    QString portName; // the link that stands for the port
    std::atomic<std::int64_t> now{0};
    std::unique_ptr<SimDemo> demo;
    std::unique_ptr<SimBus> bus;
    std::unique_ptr<SimBus> gone; // the line pulled out, kept until the next plug-in

private:
    SimDemo::Settings m_settings;
};

} // namespace shelltest
