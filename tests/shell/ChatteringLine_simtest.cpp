// A programmer that keeps sending on the shared line (its address byte every 20 ms, as a
// device stuck in a loop would) just when the station waits for a late answer of it: the
// wait ends, its channel shows the comms error and the log says why, the other channel keeps
// being served, and once the line is quiet again both channels go on with their units.

#include "SimBus.h"
#include "SimDemo.h"
#include "StationRig.h"
#include "common/LogCapture.h"
#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "platform/KWMessageDlg.h"
#include "records/DbFixture.h"
#include "shell/MainLoop.h"

#include <atomic>
#include <thread>

namespace {

constexpr int Channels = 2;
constexpr int TickMs = 100;

class ChatteringLine : public shelltest::StationLoopTest<>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.ok()) << scratch.error().toStdString();
        for (int c = 0; c < Channels; ++c)
            bus.addProgrammer(c);
        SimDemo::Settings settings;
        settings.insertAfterMs = 2 * TickMs;
        settings.programMs = 3 * TickMs;
        settings.removeAfterMs = 2 * TickMs;
        settings.failOneIn = 0;
        demo = std::make_unique<SimDemo>(settings, [this] { return simNow.load(); });
        demo->attach(bus);
        ASSERT_TRUE(bus.start());
        ASSERT_TRUE(rig.packDemoScript(QStringLiteral("demo.txt"), QStringLiteral("demo.VSF")));
        std::vector<shelltest::Key> keys = rig.channels(Channels, QStringLiteral("demo.VSF"));
        keys.push_back({"DB", "Connection", scratch.connectionString()});
        rig.writeConfiguration(keys);
        rig.mapPortTo(bus.slavePath());
        openStationLoop();
        linkWarnings.emplace("corvane.link", QtWarningMsg);
    }

    void TearDown() override
    {
        linkWarnings.reset();
        if (quieten.joinable())
            quieten.join();
        shelltest::StationLoopTest<>::TearDown();
        bus.stop();
    }

    void tick()
    {
        loop->timerMainTimer();
        simNow += TickMs;
    }

    int passedUnits() { return shelltest::passedUnits(dm.Database()); }

    dbtest::ScratchDatabase scratch{dbtest::Engine::SQLite};
    std::atomic<std::int64_t> simNow{0};
    std::unique_ptr<SimDemo> demo;
    SimBus bus;
    ScriptedPrompts prompts;
    std::thread quieten;
    std::optional<LogCapture> linkWarnings;
};

TEST_F(ChatteringLine, TheChannelShowsTheCommsErrorAndTheLineGoesOn)
{
    TBrixScript &s = station->Script();
    prompts.answerMessage(mrYes, QStringLiteral("Now starting Auto Programming Mode."));
    loop->actStartAutoExecute();
    for (int t = 0; t < 100 && passedUnits() < Channels; ++t)
        tick();
    ASSERT_GE(passedUnits(), Channels) << "both channels finish units on a quiet line";

    // Programmer 0 misses a poll, so that its next request waits for a late answer; then it
    // starts chattering, and after a while stops by itself (so that a station that waits
    // for the line to fall quiet is not held for good).
    bus.edit(0, [](SimProgrammer &p) { p.faults.set(SimFault::Silent, 1); });
    for (int t = 0; t < 10 && s.frame(0).LastCommsOK; ++t)
        tick();
    ASSERT_FALSE(s.frame(0).LastCommsOK);
    bus.setLineNoise(20, '0');
    std::atomic<bool> chattering{true};
    quieten = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::seconds(4));
        bus.setLineNoise(0);
        chattering = false;
    });
    int ticks = 0;
    int channel1Answered = 0;
    bool shown = false;
    while (chattering && !shown) {
        tick();
        ++ticks;
        channel1Answered += s.frame(1).LastCommsOK ? 1 : 0;
        const PellState &f = s.frame(0);
        shown = f.GetCommsErrorStatus() == TBrixComs::CommsCorruptData && !f.LastCommsOK
                && f.GetCurrentStatusCaption().contains(QStringLiteral("(13)"));
    }
    EXPECT_TRUE(shown) << "channel 0 shows the comms error while its programmer chatters";
    EXPECT_TRUE(linkWarnings->lines().filter(QStringLiteral("did not fall quiet of programmer 0")).size() >= 1)
        << linkWarnings->text().toStdString();
    EXPECT_GE(channel1Answered * 2, ticks) << "channel 1 kept being served";
    quieten.join();

    const int passedBefore = passedUnits();
    for (int t = 0; t < 100 && passedUnits() < passedBefore + Channels; ++t)
        tick();
    EXPECT_GE(passedUnits(), passedBefore + Channels) << "units go on once the line is quiet";
    EXPECT_TRUE(s.frame(0).LastCommsOK);
    station->timerMain.stop();
}

} // namespace
