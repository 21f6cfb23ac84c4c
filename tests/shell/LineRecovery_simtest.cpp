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

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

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

TEST_F(LineRecovery, TheStatusBarAndTheFramesSayWhetherTheLineIsThere)
{
    TBrixScript &s = station->Script();
    const QString running = QStringLiteral("Now Auto-programming...");
    const auto portErrorShown = [&] { return loop->panels[0].startsWith(QLatin1String("Unable to use COM1")); };
    prompts.answerMessage(mrYes, QStringLiteral("Now starting Auto Programming Mode."));
    loop->actStartAutoExecute();
    for (int t = 0; t < 30; ++t)
        tick();
    pullOut();
    for (int t = 0; t < 20 && station->MainTimerAllowed; ++t)
        tick();
    station->timerMain.stop();
    ASSERT_EQ(loop->panels[3], MainLoop::LoopStoppedText);

    // Shutdown sets the loop going again to look for the line; the bar keeps the port's error.
    prompts.answerMessage(mrYes, QStringLiteral("Now Stopping Auto Programming Mode."));
    loop->sbtnShutdownClick();
    tick();
    EXPECT_TRUE(portErrorShown()) << loop->panels[0].toStdString();
    EXPECT_EQ(loop->panels[3], QStringLiteral("Auto Programming Stopped!"));

    // Start Auto while the line is still gone: nothing can run, and the bar does not say it does.
    prompts.answerMessage(mrYes, QStringLiteral("Now starting Auto Programming Mode."));
    loop->actStartAutoExecute();
    EXPECT_EQ(loop->panels[3], MainLoop::LineWaitText);
    tick();
    EXPECT_EQ(loop->panels[3], MainLoop::LineWaitText);
    EXPECT_TRUE(portErrorShown()) << loop->panels[0].toStdString();
    for (int c = 0; c < Channels; ++c)
        EXPECT_EQ(s.frame(c).GetCurrentErrorMessage(), QStringLiteral("ERROR - Invalid COM port, COM1")) << c;

    // The line back while auto programming is off, one programmer still waiting for a unit it
    // finished to be taken off: the port's error goes from the bar and from every frame at the
    // first answer.
    prompts.answerMessage(mrYes, QStringLiteral("Now Stopping Auto Programming Mode."));
    loop->sbtnShutdownClick();
    tick();
    ASSERT_TRUE(plugIn());
    line.bus->edit(1, [](SimProgrammer &p) { p.systemState = SimState::WaitingTargetDisconnect; });
    tick();
    EXPECT_EQ(loop->panels[3], QStringLiteral("Auto Programming Stopped!"));
    EXPECT_FALSE(portErrorShown()) << loop->panels[0].toStdString();
    for (int c = 0; c < Channels; ++c)
        EXPECT_FALSE(s.frame(c).GetCurrentErrorMessage().contains(QLatin1String("Invalid COM port")))
            << c << ": " << s.frame(c).GetCurrentErrorMessage().toStdString();

    prompts.answerMessage(mrYes, QStringLiteral("Now starting Auto Programming Mode."));
    loop->actStartAutoExecute();
    EXPECT_EQ(loop->panels[3], running);
    station->timerMain.stop();
}

// Shutdown carried out while the programmers are gone (the line pulled, or the programmers
// switched off while it stays), then the programmers back, switched on afresh, and Start
// Auto: every channel whose programmer answers starts a unit from the start of its script,
// and one whose programmer stays off says that it does not answer.
enum class Gone { LineLost, SwitchedOff };

class StopWhileGone : public shelltest::StationLoopTest<::testing::TestWithParam<std::tuple<int, Gone>>>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.ok()) << scratch.error().toStdString();
        line.portName = rig.home() + QStringLiteral("/ttyProgrammers");
        ASSERT_TRUE(line.plugIn(channels()));
        ASSERT_TRUE(rig.packDemoScript(QStringLiteral("demo.txt"), QStringLiteral("demo.VSF")));
        std::vector<shelltest::Key> keys = rig.channels(channels(), QStringLiteral("demo.VSF"));
        keys.push_back({"General", "Retry", "1"});
        keys.push_back({"DB", "Connection", scratch.connectionString()});
        rig.writeConfiguration(keys);
        rig.mapPortTo(line.portName);
        openStationLoop();
    }

    int channels() const { return std::get<0>(GetParam()); }
    Gone gone() const { return std::get<1>(GetParam()); }

    void tick()
    {
        loop->timerMainTimer();
        line.now += TickMs;
    }

    dbtest::ScratchDatabase scratch{dbtest::Engine::SQLite};
    shelltest::PluggableLine line{TickMs, 0};
    ScriptedPrompts prompts;
};

TEST_P(StopWhileGone, StartAutoStartsEveryChannelWhoseProgrammerAnswers)
{
    TBrixScript &s = station->Script();
    const int last = channels() - 1;
    prompts.answerMessage(mrYes, QStringLiteral("Now starting Auto Programming Mode."));
    loop->actStartAutoExecute();
    // A unit passed on as many channels as there are: each channel is somewhere in its script,
    // in a unit or waiting for one to be taken off.
    for (int t = 0; t < 300 && shelltest::passedUnits(dm.Database()) < channels(); ++t)
        tick();
    ASSERT_GE(shelltest::passedUnits(dm.Database()), channels());

    prompts.answerMessage(mrYes, QStringLiteral("Now Stopping Auto Programming Mode."));
    if (gone() == Gone::LineLost) {
        line.pullOut();
        for (int t = 0; t < 20 && station->MainTimerAllowed; ++t)
            tick();
        ASSERT_FALSE(station->MainTimerAllowed) << "the lost line stops the main loop";
        station->timerMain.stop();
        loop->sbtnShutdownClick();
        ASSERT_TRUE(line.plugIn(channels()));
    } else {
        line.switchOff();
        loop->sbtnShutdownClick();
        tick();
        line.switchOn();
    }
    EXPECT_FALSE(s.AutoProgram);
    line.bus->edit(last, [](SimProgrammer &p) { p.faults.set(SimFault::Silent); });
    for (int t = 0; t < 3; ++t)
        tick();

    // A unit started now has a record of its own, newer than every record so far.
    QSqlQuery q(dm.Database());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT MAX(Id) FROM ProgStatus")) && q.next());
    const int lastRecord = q.value(0).toInt();
    prompts.answerMessage(mrYes, QStringLiteral("Now starting Auto Programming Mode."));
    loop->actStartAutoExecute();
    std::vector<bool> started(std::size_t(channels()), false);
    const auto allStarted = [&] {
        return std::count(started.begin(), started.end(), true) == last;
    };
    for (int t = 0; t < 100 && !allStarted(); ++t) {
        tick();
        for (int c = 0; c < last; ++c)
            if (s.frame(c).GetId() > lastRecord)
                started[size_t(c)] = true;
    }
    for (int c = 0; c < last; ++c)
        EXPECT_TRUE(started[size_t(c)]) << "channel " << c << " started no unit: "
                                        << s.frame(c).GetCurrentStatusCaption().toStdString() << " at "
                                        << s.GetLine(c, s.CurrentLine[size_t(c)]).toStdString();
    EXPECT_EQ(loop->panels[3], QStringLiteral("Now Auto-programming..."));
    const PellState &off = s.frame(last);
    EXPECT_FALSE(off.LastCommsOK);
    EXPECT_EQ(off.GetCurrentStatusCaption(), QStringLiteral("Programmer Reported Error (25) TIMEOUT"))
        << "the programmer that stays off";
    station->timerMain.stop();
}

std::string goneName(const ::testing::TestParamInfo<std::tuple<int, Gone>> &info)
{
    return (std::get<1>(info.param) == Gone::LineLost ? std::string("LineLost") : std::string("SwitchedOff"))
           + std::to_string(std::get<0>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Channels, StopWhileGone,
                         ::testing::Combine(::testing::Values(4, 32),
                                            ::testing::Values(Gone::LineLost, Gone::SwitchedOff)),
                         goneName);

} // namespace
