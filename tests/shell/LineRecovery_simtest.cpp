// A station whose programmer line goes away and comes back behind the same port name (the
// simulator killed and started again, an adapter pulled and plugged in): once the operator
// has carried out Shutdown and Start Auto, every channel runs its script from the start
// again and finishes units, its Abort button usable while a unit is under way.

#include "PluggableLine.h"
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

#include <QSqlQuery>

using shelltest::StationRig;

namespace {

constexpr int Channels = 2;
constexpr int TickMs = 100;

class LineRecovery : public shelltest::StationLoopTest<>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.ok()) << scratch.error().toStdString();
        line.portName = rig.home() + QStringLiteral("/ttyProgrammers");
        ASSERT_TRUE(plugIn());
        ASSERT_TRUE(rig.packDemoScript(QStringLiteral("demo.txt"), QStringLiteral("demo.VSF")));
        std::vector<shelltest::Key> keys = rig.channels(Channels, QStringLiteral("demo.VSF"));
        keys.push_back({"General", "Retry", "1"});
        keys.push_back({"DB", "Connection", scratch.connectionString()});
        rig.writeConfiguration(keys);
        rig.mapPortTo(line.portName);
        openStationLoop();
    }

    // A fresh line of dormant programmers behind the port name, as after a power cycle.
    bool plugIn() { return line.plugIn(Channels); }
    void pullOut() { line.pullOut(); }

    void tick()
    {
        loop->timerMainTimer();
        line.now += TickMs;
    }

    int passedUnits() { return shelltest::passedUnits(dm.Database()); }

    dbtest::ScratchDatabase scratch{dbtest::Engine::SQLite};
    shelltest::PluggableLine line{TickMs, 0};
    ScriptedPrompts prompts;
};

TEST_F(LineRecovery, ShutdownAndStartAutoBringEveryChannelBackToItsScript)
{
    TBrixScript &s = station->Script();
    prompts.answerMessage(mrYes, QStringLiteral("Now starting Auto Programming Mode."));
    loop->actStartAutoExecute();
    // Every channel is in a unit: its record open, waiting for its unit or programming it.
    auto inUnit = [&] {
        for (int c = 0; c < Channels; ++c)
            if (s.frame(c).GetId() <= 0 || s.frame(c).GetConnectionState() != csAbort)
                return false;
        return true;
    };
    for (int t = 0; t < 100 && !inUnit(); ++t)
        tick();
    ASSERT_TRUE(inUnit()) << "at " << s.CurrentLineText[0].toStdString();

    pullOut();
    for (int t = 0; t < 20 && station->MainTimerAllowed; ++t)
        tick();
    ASSERT_FALSE(station->MainTimerAllowed) << "the lost line stops the main loop";
    station->timerMain.stop();

    ASSERT_TRUE(plugIn());
    const int passedBefore = passedUnits();
    prompts.answerMessage(mrYes, QStringLiteral("Now Stopping Auto Programming Mode."));
    loop->sbtnShutdownClick();
    EXPECT_FALSE(s.AutoProgram);
    for (int c = 0; c < Channels; ++c) {
        SCOPED_TRACE(c);
        EXPECT_TRUE(s.ScriptLines[size_t(c)].isEmpty()) << "the channel's cycle is over";
        EXPECT_EQ(s.CurrentLine[size_t(c)], 0);
        EXPECT_EQ(s.frame(c).GetId(), -1);
    }
    EXPECT_TRUE(station->timerMain.isActive()) << "the main loop polls the programmers again";

    // Clear Errors reaches the programmers again, and the frame no longer shows the error.
    line.bus->edit(1, [](SimProgrammer &p) { p.systemError = 47; });
    tick();
    EXPECT_EQ(s.frame(1).GetSystemErrorStatus(), 47);
    prompts.answerMessage(mrYes, QStringLiteral("Clear all Brix Module Errors??"));
    loop->actClearExecute();
    tick();
    tick();
    EXPECT_EQ(s.frame(1).GetSystemErrorStatus(), 0);

    prompts.answerMessage(mrYes, QStringLiteral("Now starting Auto Programming Mode."));
    loop->actStartAutoExecute();
    std::array<bool, Channels> abortable{};
    int aborted = 0;
    for (int t = 0; t < 300 && passedUnits() < passedBefore + 2 * Channels; ++t) {
        tick();
        for (int c = 0; c < Channels; ++c) {
            PellState &f = s.frame(c);
            if (f.GetConnectionState() == csAbort && f.GetId() > 0)
                abortable[size_t(c)] = abortable[size_t(c)] || f.btnAbort.enabled;
        }
        // The operator aborts channel 0's first unit after the line came back.
        if (aborted == 0 && abortable[0]) {
            aborted = s.frame(0).GetId();
            s.frame(0).AbortButtonClick();
        }
    }
    EXPECT_GE(passedUnits(), passedBefore + 2 * Channels) << "every channel finished two units";
    for (int c = 0; c < Channels; ++c) {
        SCOPED_TRACE(c);
        EXPECT_TRUE(abortable[size_t(c)]) << "its Abort button could be used while a unit was under way";
    }
    ASSERT_GT(aborted, 0);
    QSqlQuery q(dm.Database());
    q.prepare(QStringLiteral("SELECT Status FROM ProgStatus WHERE Id = ?"));
    q.addBindValue(aborted);
    ASSERT_TRUE(q.exec() && q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("ABORTED")) << "the Abort button ended its unit";
    station->timerMain.stop();
}

} // namespace
