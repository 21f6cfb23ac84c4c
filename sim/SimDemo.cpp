#include "SimDemo.h"

#include "SimBus.h"
#include "SimLog.h"

#include <chrono>
#include <limits>

namespace {

constexpr int DiagnosticsLength = 51;
// Programming ends by the clock, not by the number of status polls.
constexpr int EndlessPolls = std::numeric_limits<int>::max() / 2;

// A diagnostics block for a failure at one location: page, address and offset of the
// failing byte (big-endian 16 bits each), then the value read and the project's value.
QByteArray locationBlock(std::uint16_t page, std::uint16_t address, std::uint16_t offset, std::uint8_t read,
                         std::uint8_t expected)
{
    QByteArray block(DiagnosticsLength, '\0');
    const std::uint16_t words[] = {page, address, offset};
    for (int i = 0; i < 3; ++i) {
        block[2 * i] = char(words[i] >> 8);
        block[2 * i + 1] = char(words[i] & 0xFF);
    }
    block[6] = char(read);
    block[7] = char(expected);
    return block;
}

std::int64_t steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

SimDemo::SimDemo(Settings settings, ClockMs clock)
    : m_settings(settings), m_clock(clock ? std::move(clock) : ClockMs(steadyMs))
{
}

const std::vector<SimDemo::Failure> &SimDemo::failures()
{
    // Flash verify failure, flash program failure, EEPROM verify failure.
    static const std::vector<Failure> table = {
        {56, locationBlock(0x0012, 0x1234, 0x0034, 0xFF, 0x5A)},
        {47, locationBlock(0x0003, 0x0310, 0x0010, 0x00, 0xA5)},
        {57, locationBlock(0x0000, 0x0042, 0x0002, 0x13, 0x31)},
    };
    return table;
}

const SimDemo::Failure *SimDemo::outcome(std::uint32_t seed, int node, int unit, int failOneIn)
{
    if (failOneIn <= 0)
        return nullptr;
    // mt19937 and seed_seq are fully specified, so a seed gives the same line everywhere.
    std::seed_seq sequence{seed, std::uint32_t(node), std::uint32_t(unit)};
    std::mt19937 draw(sequence);
    if (draw() % std::uint32_t(failOneIn) != 0)
        return nullptr;
    const auto &table = failures();
    return &table[draw() % table.size()];
}

void SimDemo::attach(SimBus &bus)
{
    bus.setRequestHook([this](SimProgrammer &p) { advance(p); });
}

void SimDemo::prepare(SimProgrammer &p)
{
    p.storeProject(ProjectPage, ProjectName);
    p.storedProjects = ProjectPage;
    p.autoProgPolls = EndlessPolls;
}

void SimDemo::powerUp(SimProgrammer &p)
{
    const int node = p.node();
    p = SimProgrammer(node);
    m_lines.erase(node);
}

void SimDemo::advance(SimProgrammer &p)
{
    const std::int64_t now = m_clock();
    auto [it, isNew] = m_lines.try_emplace(p.node());
    Line &line = it->second;
    if (isNew) {
        prepare(p);
        line.since = now;
    }
    auto enter = [&](Phase phase) {
        line.phase = phase;
        line.since = now;
        line.removalAsked = false;
    };
    auto startProgramming = [&] {
        const Failure *failure = outcome(m_settings.seed, p.node(), line.units++, m_settings.failOneIn);
        p.autoProgError = failure ? failure->systemError : 0;
        p.diagnostics = failure ? failure->diagnostics : QByteArray(DiagnosticsLength, '\0');
        p.totalTime = std::uint32_t(m_settings.programMs);
        p.flashTime = std::uint32_t(m_settings.programMs) * 3 / 4;
        p.worstFlashTime = 12;
        if (!p.targetConnected)
            p.setTargetConnected(true);
        enter(Phase::Programming);
        const QString where = p.muxChannels > 0 ? QStringLiteral(" at position %1").arg(int(p.muxSelected) + 1)
                                                : QString();
        qCInfo(lcSim).noquote() << "demo: node" << p.node() << "unit" << QString::number(line.units) + where
                                << (failure ? "will fail with error " + QString::number(failure->systemError)
                                            : QStringLiteral("will pass"));
    };
    // The unit (or panel) leaves a while after the station asked for its removal.
    auto removeWhenAsked = [&] {
        if (p.systemState == SimState::WaitingTargetDisconnect && !line.removalAsked) {
            line.removalAsked = true;
            line.removalSince = now;
        } else if (line.removalAsked && now - line.removalSince >= m_settings.removeAfterMs) {
            p.setTargetConnected(false);
            enter(Phase::Free);
            qCInfo(lcSim).noquote() << "demo: node" << p.node() << (p.muxChannels > 0 ? "panel" : "unit")
                                    << "removed";
        }
    };

    switch (line.phase) {
    case Phase::Free:
        if (p.autoProgPollsLeft > 0) {
            startProgramming();
        } else if (!p.targetConnected && now - line.since >= m_settings.insertAfterMs) {
            p.setTargetConnected(true);
            enter(Phase::Loaded);
            qCInfo(lcSim).noquote() << "demo: node" << p.node()
                                    << (p.muxChannels > 0 ? "panel inserted" : "unit inserted");
        }
        break;
    case Phase::Loaded:
        if (p.autoProgPollsLeft > 0)
            startProgramming();
        else
            removeWhenAsked(); // the station may give up on the unit before programming it
        break;
    case Phase::Programming:
        if (p.autoProgPollsLeft <= 0)
            enter(Phase::Programmed);
        else if (now - line.since >= m_settings.programMs)
            p.autoProgPollsLeft = 1; // the next status poll ends the run
        else
            p.autoProgPollsLeft = EndlessPolls;
        break;
    case Phase::Programmed:
        if (p.muxChannels > 0) {
            // A panel holds a unit at every position: it stays until the station has
            // programmed the positions it wants and asks for the panel's removal.
            if (p.autoProgPollsLeft > 0)
                startProgramming();
            else
                removeWhenAsked();
        } else if (now - line.since >= m_settings.removeAfterMs) {
            p.setTargetConnected(false);
            enter(Phase::Free);
            qCInfo(lcSim).noquote() << "demo: node" << p.node() << "unit removed";
        }
        break;
    }
}
