// Opening the shared port, finding the rate a programmer answers at, and moving the line
// to the fast rate and back, against the simulator.

#include "ProgrammerRig.h"

#include "common/ScriptedPrompts.h"
#include "platform/Registry.h"
#include "platform/KWMessageDlg.h"
#include "engine/ProgrammerOps.h"

namespace {

// The pauses around a rate change run on the real clock: they are what lets the last
// request at the old rate reach the programmers before the port changes its rate.
class PortSim : public ProgrammerRig
{
protected:
    // Every programmer on the bus is left at a rate, as after an earlier session.
    void leaveProgrammersAt(qint32 baud)
    {
        // The programmers and the bus are set together; the tests then choose the port's own rate
        // separately, to match or to differ.
        for (int node : {0, 1})
            program(node, [&](SimProgrammer &p) { p.baud = baud; });
        bus.setExpectedBaud(baud);
    }
};

TEST_F(PortSim, SearchFindsAProgrammerLeftAtTheOtherRate)
{
    struct Case
    {
        qint32 programmerBaud;
        qint32 portBaud;
    };
    const Case cases[] = {{115200, 38400}, {38400, 115200}, {57600, 38400}};
    for (const Case &c : cases) {
        // Closing the port makes each case start afresh, since an open port is taken as it is.
        engine.programmer().CloseComPort();
        // The search tries 38400 and FastBaudRate, so the fast rate is set to whichever of the
        // case's two rates is not 38400. For {38400, 115200} that is 115200, for {57600, 38400} it
        // is 57600.
        engine.FastBaudRate = c.programmerBaud == 38400 ? c.portBaud : c.programmerBaud;
        leaveProgrammersAt(c.programmerBaud);
        coms.setBaud(c.portBaud);
        EXPECT_TRUE(engine.programmer().CheckComPort(false, 0, false)) << c.programmerBaud;
        // With the first argument false the line stays at the rate that was found: the case at
        // 38400 is not raised to 115200.
        EXPECT_EQ(coms.Baud(), c.programmerBaud);
        EXPECT_TRUE(engine.programmer().PortOpen);
        EXPECT_EQ(frames[0].GetSystemStatus(), 0) << "the status was read at the found rate";
    }
}

TEST_F(PortSim, FailedSearchLeavesThePortAtTheBaseRateAndExplains)
{
    ScriptedPrompts prompts;
    prompts.answerMessage(mrOk, "Baud Rates:\t38400 and 115200\nAddress\t\t0\nStop Bits:\t1\nTimeout:\t60ms.\n\n");
    engine.FastBaudRate = 115200;
    // 76800 is neither of the two rates that are tried, so both attempts fail.
    leaveProgrammersAt(76800);
    EXPECT_FALSE(engine.programmer().CheckComPort(false, 0, true));
    EXPECT_EQ(coms.Baud(), 38400);
}

TEST_F(PortSim, NoOtherRateMeansNoSearch)
{
    ScriptedPrompts prompts;
    prompts.answerMessage(mrOk, "Failed to communicate with attached programmer, using:\n\nCom Port:\tCOM1\n"
                                "Baud Rate:\t38400\n");
    // With the fast rate equal to the base rate there is no second rate to try, and the message
    // names a single one.
    engine.FastBaudRate = 38400;
    program(0, [](SimProgrammer &p) { p.faults.set(SimFault::Silent); });
    EXPECT_FALSE(engine.programmer().CheckComPort(true, 0, true));
    EXPECT_EQ(coms.Baud(), 38400);
}

TEST_F(PortSim, FastRateNeedsFirmwareFourPointZeroOne)
{
    struct Case
    {
        const char *firmware;
        qint32 lineBaud;
    };
    const Case cases[] = {{"4.00", 38400}, {"4.01", 115200}, {"5.33", 115200}};
    engine.FastBaudRate = 115200;
    for (const Case &c : cases) {
        // Takes the line back from the previous case's fast rate before the port is closed and the
        // programmers are reset.
        engine.programmer().RestoreBaudRate();
        engine.programmer().CloseComPort();
        leaveProgrammersAt(38400);
        // Clears the version kept in the frame, so that the firmware of the previous case cannot
        // decide this one.
        frames[0].SetVersionNumber(QString());
        program(0, [&](SimProgrammer &p) { ASSERT_TRUE(p.setFirmware(c.firmware)); });
        EXPECT_TRUE(engine.programmer().CheckComPort(true, 0, false)) << c.firmware;
        EXPECT_EQ(coms.Baud(), c.lineBaud) << c.firmware;
        // Only channel 0 was checked, yet programmer 1 must have moved too. With firmware 4.00
        // both stay at 38400.
        EXPECT_EQ(programmer(1).baud, c.lineBaud) << "the change was broadcast";
        EXPECT_TRUE(engine.programmer().GetSystemStatus(1, 1, true)) << c.firmware;
    }
    engine.programmer().RestoreBaudRate();
    EXPECT_EQ(coms.Baud(), 38400);
    EXPECT_FALSE(engine.programmer().PortOpen);
    EXPECT_EQ(programmer(0).baud, 38400);
    EXPECT_TRUE(engine.programmer().GetSystemStatus(0, 1, true)) << "programmers and port are back at 38400";
}

TEST_F(PortSim, FastRateWithoutACodeIsRefused)
{
    ScriptedPrompts prompts;
    prompts.answerMessage(mrOk, "Error, invalid baud rate 9600");
    engine.FastBaudRate = 9600;
    // The last argument is false here, but an unusable rate is reported to the operator all the
    // same.
    EXPECT_FALSE(engine.programmer().CheckComPort(true, 0, false));
    EXPECT_EQ(coms.Baud(), 38400);
}

TEST_F(PortSim, SingleProgrammerThatRefusesTheChangeKeepsThePortRate)
{
    ScriptedPrompts prompts;
    prompts.answerMessage(mrOk, "Operation: Change BAUD Rate\nResult: FAIL\n");
    // With a single programmer the change is a request that expects an acknowledge, not a
    // broadcast. The port may change its rate only after that answer, or the two would lose each
    // other.
    engine.iNumBrix = 1;
    // No rate code: the programmer ignores the request.
    EXPECT_FALSE(engine.programmer().IncreaseBaudRate(19200));
    EXPECT_EQ(coms.Baud(), 38400);
    EXPECT_EQ(programmer(0).baud, 38400);
}

TEST_F(PortSim, SingleProgrammerMovesOnItsAcknowledge)
{
    engine.iNumBrix = 1;
    ASSERT_TRUE(engine.programmer().IncreaseBaudRate(57600));
    EXPECT_EQ(coms.Baud(), 57600);
    EXPECT_EQ(programmer(0).baud, 57600);
    // Programmer 1 is on the same bus but stays at its old rate, which shows that the request was
    // addressed.
    EXPECT_EQ(programmer(1).baud, 38400) << "only channel 0's programmer was told";
    EXPECT_TRUE(engine.programmer().PortOpen);
    EXPECT_TRUE(engine.programmer().GetSystemStatus(0, 1, true));
}

TEST_F(PortSim, OpeningReportsWhereTheTextGoes)
{
    engine.programmer().PortOpen = true;
    // This path cannot be opened, so the success below can only come from PortOpen being set.
    coms.setDevicePath("/nonexistent/tty");
    EXPECT_TRUE(engine.programmer().TestComPort()) << "a set PortOpen is trusted";

    engine.programmer().PortOpen = false;
    int portErrors = 0;
    engine.OnComPortError = [&] { ++portErrors; };
    EXPECT_FALSE(engine.programmer().TestComPort());
    EXPECT_TRUE(engine.programmer().LastComportError.startsWith("Error - VATools application is unable to use the specified "
                                                   "COM port\n\nCOM port:\tCOM1\nBaud rate:\t38400\nDiagnostics:\t"))
        << engine.programmer().LastComportError.toStdString();
    EXPECT_EQ(portErrors, 1);
    EXPECT_FALSE(engine.programmer().PortOpen);

    // Port number 0 stands for no port at all. It has a text of its own and does not call
    // OnComPortError, so the count stays at 1.
    coms.setComNumber(0);
    engine.programmer().LastComportError.clear();
    EXPECT_FALSE(engine.programmer().TestComPort());
    EXPECT_EQ(engine.programmer().LastComportError, "No valid communication ports were found on this computer.\n"
                                       "Please close VATools and install a serial communication port!");
    EXPECT_EQ(portErrors, 1);
}

TEST_F(PortSim, PortThatCannotOpenAboveTheMaximumRateLeavesTheTemporaryRate)
{
    coms.setDevicePath("/nonexistent/tty");
    coms.setBaud(230400);
    EXPECT_FALSE(engine.programmer().TestComPort());
    Registry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Vantora\\Tools\\COM1", false));
    // The default of 0 differs from the expected rate, so a missing value would fail the test.
    // 38400 must remain stored under the port's key even though the port did not open.
    EXPECT_EQ(reg.ReadInteger("TempBaudRate", 0), 38400);
}

} // namespace
