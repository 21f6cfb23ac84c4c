// A station with a channel whose programmer never answers (unplugged, powered off, a wrong
// address): each tick asks it once, so it costs the other channels one time-out a tick, and
// they go on finishing units.

#include "SimBus.h"
#include "SimDemo.h"
#include "StationRig.h"
#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "platform/KWMessageDlg.h"
#include "records/DbFixture.h"
#include "shell/MainLoop.h"

#include <atomic>
#include <mutex>

namespace {

constexpr int TickMs = 100;

class AbsentProgrammer : public shelltest::StationLoopTest<>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.ok()) << scratch.error().toStdString();
        bus.addProgrammer(0); // programmer 1 is not on the line
        SimDemo::Settings settings;
        settings.insertAfterMs = 2 * TickMs;
        settings.programMs = 3 * TickMs;
        settings.removeAfterMs = 2 * TickMs;
        settings.failOneIn = 0;
        demo = std::make_unique<SimDemo>(settings, [this] { return simNow.load(); });
        demo->attach(bus);
        bus.setRequestWatch([this](char address, int) {
            std::lock_guard lock(asksMutex);
            ++asks[address == '1' ? 1 : 0];
        });
        ASSERT_TRUE(bus.start());
        ASSERT_TRUE(rig.packDemoScript(QStringLiteral("demo.txt"), QStringLiteral("demo.VSF")));
        std::vector<shelltest::Key> keys = rig.channels(2, QStringLiteral("demo.VSF"));
        keys.push_back({"General", "Timeout", "100"});
        keys.push_back({"DB", "Connection", scratch.connectionString()});
        rig.writeConfiguration(keys);
        rig.mapPortTo(bus.slavePath());
        openStationLoop();
    }

    void TearDown() override
    {
        shelltest::StationLoopTest<>::TearDown();
        bus.stop();
    }

    int asksOfAbsent()
    {
        std::lock_guard lock(asksMutex);
        return asks[1];
    }

    int passedUnits() { return shelltest::passedUnits(dm.Database()); }

    dbtest::ScratchDatabase scratch{dbtest::Engine::SQLite};
    std::atomic<std::int64_t> simNow{0};
    std::unique_ptr<SimDemo> demo;
    SimBus bus;
    ScriptedPrompts prompts;
    std::mutex asksMutex;
    int asks[2] = {0, 0};
};

TEST_F(AbsentProgrammer, IsAskedOnceATickWhileTheOtherChannelMakesUnits)
{
    TBrixScript &s = station->Script();
    prompts.answerMessage(mrYes, QStringLiteral("Now starting Auto Programming Mode."));
    loop->actStartAutoExecute();
    constexpr int Ticks = 40;
    const int before = asksOfAbsent();
    for (int t = 0; t < Ticks; ++t) {
        loop->timerMainTimer();
        simNow += TickMs;
    }
    // Identification and the run's poll of the same silent programmer in one tick: one
    // request (the link may ask once more where its answer could not be told from a late one).
    EXPECT_LE(asksOfAbsent() - before, Ticks + Ticks / 4);
    EXPECT_GE(asksOfAbsent() - before, Ticks) << "the absent programmer is still asked every tick";
    EXPECT_FALSE(s.frame(1).LastCommsOK);
    EXPECT_EQ(s.frame(1).GetCommsErrorStatus(), TBrixComs::CommsTimeout);
    EXPECT_GE(passedUnits(), 3) << "channel 0 makes units meanwhile";
    station->timerMain.stop();
}

} // namespace
