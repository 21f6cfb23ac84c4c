// The simulated target's pins and the changes a test schedules for it.

#include "SimProgrammer.h"

void SimProgrammer::scheduleTargetChange(TargetChange change)
{
    change.afterRequests += int(m_requestsSeen);
    m_targetChanges.push_back(change);
}

void SimProgrammer::advanceTarget()
{
    ++m_requestsSeen;
    for (auto it = m_targetChanges.begin(); it != m_targetChanges.end();) {
        if (it->afterRequests >= m_requestsSeen) {
            ++it;
            continue;
        }
        if (it->connected)
            setTargetConnected(*it->connected);
        if (it->fixtureSwitch)
            fixtureSwitch = *it->fixtureSwitch;
        if (it->misoPins)
            misoPins = *it->misoPins;
        if (it->targetSense)
            a2d[2] = *it->targetSense;
        it = m_targetChanges.erase(it);
    }
}

// TARGET_IO_READ: no data; reply 3 bytes: 0, the MISO pins, the fixture switch in bit 5.
SimProgrammer::Reply SimProgrammer::targetIoRead(const QByteArray &data)
{
    if (!data.isEmpty())
        return badLength();
    QByteArray reply(3, '\0');
    reply[1] = char(misoPins);
    reply[2] = char(fixtureSwitch ? 0x20 : 0);
    return reply;
}
