// A unit's script end to end: the engine's real link against the simulated programmer on a
// pseudo-terminal, line by line as the runner would run them.

#include "link/ProtocolConstants.h"
#include "link/BrixComs.h"
#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "engine/ProgrammerOps.h"

#include "SimBus.h"

#include "common/QtPrinters.h"
#include "common/TestEngine.h"
#include "common/SimBusPort.h"
#include "jobs/Jobs.h"

#include <gtest/gtest.h>

namespace {

// Runs single script lines through the engine's ProcessLine against a simulated programmer, then
// compares the reply text, the channel's PellState and the simulator's own record. SetUp supplies
// a project list, starts the bus and attaches the frame to channel 0, the channel that run() uses.
// A test sets the simulator's behaviour with program() and then follows the order of a real unit:
// reset, load, autoprogram, poll, wait for removal. Later lines depend on the state that earlier
// ones leave behind.
constexpr int Node = 2;

class UnitCycle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Answers the project lookup here, with the same two projects as a list and as CRLF text,
        // so that a name such as $radio can be resolved.
        Jobs::of(engine).projects.Fetch = [this](int channel, int) {
            engine.ProjectPreview[channel] =
                std::make_unique<QStringList>(QStringList{QStringLiteral("Radio=3"), QStringLiteral("Base=0")});
            frame.labVersion.hint = QStringLiteral("Radio=3\r\nBase=0\r\n");
            return true;
        };
        bus.addProgrammer(Node);
        // The 80 comes back in the timeout text and the 2 as the number of attempts when a start
        // request is refused.
        ASSERT_TRUE(startBusFor(bus, engine, 80, 2));
        frame.SetAddressNode(Node);
        engine.ChannelFrames[0] = &frame;
    }

    void TearDown() override { stopBusFor(bus, engine); }

    bool run(const QString &line)
    {
        // Cleared before each line, so a true value afterwards was set by this line.
        wait = false;
        return engine.ProcessLine(0, line, message, wait);
    }

    // ASSERT_TRUE leaves only this helper: a failed edit fails the test, but the test body runs
    // on.
    void program(const std::function<void(SimProgrammer &)> &f) { ASSERT_TRUE(bus.edit(Node, f)); }
    SimProgrammer programmer() const { return bus.programmer(Node); }

    // Polls the status until the programmer is back to waiting; the polls it took.
    int pollUntilWaiting(int limit = 10)
    {
        // With autoProgPolls at 3, the first two polls read another status and the third reads 1,
        // so 3 is returned. The limit stops a programmer that stays busy from hanging the test;
        // the -1 then matches no expected count.
        for (int polls = 1; polls <= limit; ++polls) {
            EXPECT_TRUE(run(QStringLiteral("GetSystemStatus"))) << message.toStdString();
            if (frame.GetSystemStatus() == 1)
                return polls;
        }
        return -1;
    }

    SimBus bus;
    TestEngine engine;
    PellState frame;
    QString message;
    bool wait = false;
};

} // namespace

TEST_F(UnitCycle, PassingUnit)
{
    program([](SimProgrammer &p) {
        p.autoProgPolls = 3;
        p.setTargetConnected(true);
        p.systemState = 1;
    });

    ASSERT_TRUE(run(QStringLiteral("ResetBrix FORCE"))) << message.toStdString();
    EXPECT_EQ(message, QLatin1String("Reset Programmer successfully."));
    EXPECT_EQ(programmer().forcedResets, 1) << "firmware 5.33 takes the forced reset";
    EXPECT_FALSE(frame.GetVersionNumber().isEmpty());

    ASSERT_TRUE(run(QStringLiteral("GetSystemStatus")));
    // The reset leaves status 0, although the simulator was put in state 1 before it.
    EXPECT_EQ(frame.GetSystemStatus(), 0);

    ASSERT_TRUE(run(QStringLiteral("LoadConfig $radio"))) << message.toStdString();
    // Radio is listed as 3 and page 4 is loaded, one above the listed number. The name matches
    // although its case differs.
    EXPECT_EQ(programmer().loadedPage, 4);

    // The start line itself moves CurrentLine from 0 to 1 and sets wait. The Wait line is not run
    // here; the polls below take its place.
    engine.ScriptLines[0] = {QStringLiteral("TargetAutoProg $Radio"), QStringLiteral("Wait State=AUTO_PROG_FINISH")};
    engine.CurrentLine[0] = 0;
    ASSERT_TRUE(run(engine.ScriptLines[0].at(0))) << message.toStdString();
    EXPECT_EQ(message, QLatin1String("Started Target Autoprogramming."));
    EXPECT_TRUE(wait);
    EXPECT_EQ(engine.CurrentLine[0], 1);
    EXPECT_EQ(frame.GetAutoProgramProject(), QLatin1String("RADIO"));
    EXPECT_EQ(programmer().autoProgCommand, 21);
    // Page 4 again, as two bytes with the high byte first. The length is given because the literal
    // begins with a zero byte, which would otherwise end it.
    EXPECT_EQ(programmer().autoProgData, QByteArray("\x00\x04", 2));

    EXPECT_EQ(pollUntilWaiting(), 3) << "the programming runs over three status polls";
    EXPECT_EQ(frame.GetSystemErrorStatus(), 0);

    ASSERT_TRUE(run(QStringLiteral("GoWaitDisconnect"))) << message.toStdString();
    EXPECT_EQ(message, QLatin1String("Set Wait Disconnect OK"));
    ASSERT_TRUE(run(QStringLiteral("GetSystemStatus")));
    EXPECT_EQ(frame.GetSystemStatus(), 39) << "waiting for the target to be removed";
    // Status 39 lasts while the target is connected, so the target had to be connected at the
    // start; after its removal the next poll reads 1.
    program([](SimProgrammer &p) { p.setTargetConnected(false); });
    ASSERT_TRUE(run(QStringLiteral("GetSystemStatus")));
    EXPECT_EQ(frame.GetSystemStatus(), 1);
}

TEST_F(UnitCycle, FailingProgrammingReportsItsSystemError)
{
    program([](SimProgrammer &p) {
        p.autoProgPolls = 2;
        p.autoProgError = 59;
    });
    ASSERT_TRUE(run(QStringLiteral("ResetBrix")));
    ASSERT_TRUE(run(QStringLiteral("TargetRun 3"))) << message.toStdString();
    EXPECT_TRUE(frame.UseForceGoWaitDisconnect);
    // A failed run returns to status 1 just as a good one does; the 59 shows up in the error
    // status instead.
    EXPECT_EQ(pollUntilWaiting(), 2);
    EXPECT_EQ(frame.GetSystemErrorStatus(), 59);
    EXPECT_FALSE(frame.GetCurrentStatusCaption().isEmpty());

    ASSERT_TRUE(run(QStringLiteral("GoWaitDisconnect")));
    EXPECT_EQ(message, QLatin1String("Set Wait Disconnect OK")) << "the forced wait request is taken";
}

TEST_F(UnitCycle, RefusedRequestsGiveTheirTexts)
{
    EXPECT_FALSE(run(QStringLiteral("LoadConfig 40"))) << "the store holds 8 projects";
    EXPECT_TRUE(message.startsWith(QLatin1String("Error loading Configuration Data into programmer!")));
    EXPECT_TRUE(message.endsWith(QLatin1String("Timeout is set to be 80ms.\nTry increasing the Communications Timeout")))
        << message.toStdString();

    // A start that is not answered counts as taken unless the programmer still waits.
    program([](SimProgrammer &p) { p.systemState = 1; });
    EXPECT_FALSE(run(QStringLiteral("TargetAutoProg 40")));
    EXPECT_EQ(message, QLatin1String("Failed to start Target Autoprogramming!"));
    // Both attempts are used up before the failure is reported.
    EXPECT_EQ(engine.Coms.Attempts(), 2);

    ASSERT_TRUE(run(QStringLiteral("GoAutoInit 2"))) << message.toStdString();
    EXPECT_EQ(message, QLatin1String("Started Target Autoprogramming."));

    ASSERT_TRUE(run(QStringLiteral("RebootMe")));
    EXPECT_EQ(programmer().reboots, 1);
    ASSERT_TRUE(run(QStringLiteral("BroadcastControl ON"))) << message.toStdString();
    EXPECT_TRUE(programmer().broadcastControlOn);
    // Without ON the same command switches the control off again.
    ASSERT_TRUE(run(QStringLiteral("BroadcastControl")));
    EXPECT_FALSE(programmer().broadcastControlOn);
}
