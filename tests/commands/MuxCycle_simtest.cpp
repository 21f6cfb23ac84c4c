// A multiplexer programmer on the simulated bus: the script runs once per enabled position,
// the way the runner runs it, and each position's row ends with its unit's outcome.

#include "CommandsSimFixture.h"

#include "engine/PellTypes.h"
#include "engine/ProgrammerOps.h"
#include "engine/RecordOps.h"
#include "link/BrixInfo.h"
#include "platform/UtilsVCL.h"

namespace {

class MuxCycle : public CommandsSimTest
{
protected:
    void SetUp() override
    {
        CommandsSimTest::SetUp();
        engine.services().records = &records;
    }

    // A station whose database is up; the units here have no record of their own.
    struct ConnectedRecords : RecordOps
    {
        using RecordOps::RecordOps;
        bool IsDatabaseOK() const override { return true; }
    } records{engine};

    // The script as the channel loader prepares it for a multiplexer frame.
    void load(const QStringList &body)
    {
        QStringList lines{QStringLiteral(";Start of MUX Stuff"), QStringLiteral(";Start of MUX Stuff"),
                          QStringLiteral("SetNextMUXChannel")};
        lines << body;
        engine.MUXScript = commaText(lines);
        engine.ScriptLines[0] = lines;
        engine.CurrentLine[0] = 0;
    }

    // Ticks the runner until the script has run out; false when it never does.
    bool runScript()
    {
        for (int tick = 0; tick < 400; ++tick) {
            if (engine.CurrentLine[0] >= engine.ScriptLines[0].size())
                return true;
            engine.ProcessScriptFile(0);
        }
        return false;
    }

    QString status(int row) const { return frame.GetMUXListItem(row)->value(0); }
    QString text(int row) const { return frame.GetMUXListItem(row)->value(1); }
    int picture(int row) const { return frame.GetMUXListItem(row)->image; }
};

TEST_F(MuxCycle, EachEnabledPositionReportsInItsRow)
{
    program([](SimProgrammer &p) {
        ASSERT_TRUE(p.makeMultiplexer(4));
        p.autoProgPolls = 2;
        p.muxUnitErrors[1] = 45; // the unit at the second position fails programming
    });
    frame.MUXEnabledList = QStringLiteral("1,1,0,1");
    frame.SetMUXCount(4);
    load({QStringLiteral("AUTOMUX 1"), QStringLiteral("SuccessMessage #Unit programmed"),
          QStringLiteral("TestPassedMessage"), QStringLiteral("TargetAutoProg 1"),
          QStringLiteral("Wait State=AUTO_PROG_FINISH"), QStringLiteral("GoWaitDisconnect")});

    ASSERT_TRUE(runScript()) << frame.GetCurrentErrorMessage().toStdString();

    struct Row {
        const char *status;
        int picture;
        const char *text; // the row's message begins with it
    } expected[] = {
        {"PASS", 0, "Unit programmed"},
        {"FAIL", 1, "System Error 45"},
        {"DISABLED", -1, ""},
        {"PASS", 0, "Unit programmed"},
    };
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(status(row), QLatin1String(expected[row].status)) << row;
        EXPECT_EQ(picture(row), expected[row].picture) << row;
        EXPECT_TRUE(text(row).contains(QLatin1String(expected[row].text))) << row << " " << text(row).toStdString();
    }
    EXPECT_EQ(programmer().muxSelected, 3) << "the last enabled position was the last one selected";
    EXPECT_EQ(programmer().resets, 3) << "one select per enabled position";
}

TEST_F(MuxCycle, SelectsOnTheSimulator)
{
    program([](SimProgrammer &p) {
        ASSERT_TRUE(p.makeMultiplexer(4));
        p.muxEcho[2] = 1;
        p.muxRefused.insert(3);
    });
    frame.SetMUXCount(0);
    TProgTypes model = ptUnknown;
    ASSERT_TRUE(engine.programmer().GetFirmwareVersion(0, model));
    EXPECT_EQ(model, ptWrenMUX);
    ASSERT_TRUE(engine.programmer().GetSerialNumber(0));
    EXPECT_EQ(frame.GetMUXCount(), 4) << "the identity record names a multiplexer of four";

    struct Case {
        const char *line;
        bool ok;
        const char *message;
        int selected; // the programmer's channel afterwards
    } cases[] = {
        {"SETMUXCHANNEL 2", true, "Set MUX Channel to 2", 1},
        {"SET_MUX 2", false, "Error setting MUX Channel", 1}, // echoes channel 1
        {"SET_MUX 3", false, "Error setting MUX Channel", 1}, // refused
        {"SET_MUX 4", false, "Error setting MUX Channel", 1}, // no such position
        {"SET_MUX 0", true, "Set MUX Channel to 1", 0},
        {"SETMUXCHANNEL 0", true, "Set MUX Channel to 0", 255},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(run(QLatin1String(c.line)), c.ok) << c.line;
        EXPECT_EQ(message, QLatin1String(c.message)) << c.line;
        EXPECT_EQ(programmer().muxSelected, c.selected) << c.line;
    }

    // The programmer lost its selection: the check selects the frame's channel again.
    frame.SetCurrentMUXChannel(1);
    program([](SimProgrammer &p) { p.muxSelected = 0; });
    EXPECT_TRUE(run(QStringLiteral("CheckMUXChannel")));
    EXPECT_EQ(programmer().muxSelected, 1);
}

} // namespace
