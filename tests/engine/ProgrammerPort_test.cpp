// Port failures as the engine reports them: a port that refuses the baud rate, a port
// that is missing, and a port that fails every send. The bytes go through a scripted
// double, so that the failures can be chosen.

#include "link/BrixComs.h"
#include "platform/Clock.h"
#include "platform/Registry.h"
#include "engine/BrixScript.h"
#include "engine/ProgrammerOps.h"

#include "common/QtPrinters.h"
#include "common/ScriptedSerial.h"
#include "common/TestEngine.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A device that opens at 115200 and below and refuses any faster rate.
class RateLimitedSerial : public ScriptedSerial
{
public:
    bool open(const QString &path, qint32 baud, int stopBits, QString *error) override
    {
        // Set anew on each call, so an accepted open clears an earlier refusal. A missing port
        // takes precedence: with failOpen set, 230400 leaves m_refused false and the base class
        // reports the failure. The limit itself is accepted, so 115200 passes and 230400 is
        // refused.
        m_refused = !failOpen && baud > 115200;
        if (m_refused) {
            if (error)
                *error = QStringLiteral("Invalid argument");
            return false;
        }
        return ScriptedSerial::open(path, baud, stopBits, error);
    }
    bool lastOpenRefusedBaud() const override { return m_refused; }

private:
    // Describes the latest open only. It is the one thing that separates a refused rate from a
    // missing port, since open returns false for both.
    bool m_refused = false;
};

class PortFailures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto backend = std::make_unique<RateLimitedSerial>();
        // The raw pointer has to be taken before the move, because backend is empty afterwards.
        // The link owns the double from then on, so serial must not be deleted here.
        serial = backend.get();
        engine.Coms.setBackend(std::move(backend));
        engine.Coms.setTimeout(50);
        engine.Coms.SetAttempts(2);
        frame.SetAddressNode(0);
        engine.ChannelFrames[0] = &frame;
        engine.iNumBrix = 1;
        engine.NoDialogs = true;
        engine.OnComPortError = [this] { ++portErrors; };
        // Removes any TempBaudRate stored for COM1 by an earlier test, which would otherwise be
        // mistaken for one stored by this test.
        Registry reg;
        reg.DeleteKey(QStringLiteral("Software\\Vantora\\Tools\\COM1"));
    }

    FakeClock clock;
    // Members are built in declaration order, so the fake clock exists before its address is taken
    // here, and it is in place before the engine is constructed.
    Clock::ScopedSource clockScope{&clock};
    TestEngine engine;
    PellState frame;
    RateLimitedSerial *serial = nullptr;
    int portErrors = 0;
};

TEST_F(PortFailures, RefusedRateIsToldApartFromAMissingPort)
{
    // A refused rate gives the advice to lower it and raises no port error, while a missing port
    // gives the diagnostic text and raises one. Both rows at 230400 leave 38400 as the temporary
    // rate, but the row at 115200 stores nothing.
    struct Case
    {
        qint32 baud;
        bool missing;
        const char *textStart;
        int portErrors;
        int tempBaudRate;
    };
    const Case cases[] = {
        {230400, false,
         "Unable to use COM1 at the selected Baud Rate.\nSelected Baud Rate:\t 230400.\n"
         "Maximum supported Baud Rate:\t115,200.\n\nPlease lower the Baud rate or select a different COM port.",
         0, 38400},
        {230400, true, "Error - VATools application is unable to use the specified COM port\n\nCOM port:\tCOM1\n"
                       "Baud rate:\t230400\nDiagnostics:\t",
         1, 38400},
        {115200, true, "Error - VATools application is unable to use the specified COM port\n\nCOM port:\tCOM1\n"
                       "Baud rate:\t115200\nDiagnostics:\t",
         1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.textStart);
        Registry reg;
        // Each row starts from the same state: no stored rate, no counted errors, a closed port
        // and no old error text. Without this a row could pass on what the row before it left
        // behind.
        reg.DeleteKey(QStringLiteral("Software\\Vantora\\Tools\\COM1"));
        portErrors = 0;
        engine.programmer().PortOpen = false;
        engine.programmer().LastComportError.clear();
        serial->failOpen = c.missing;
        engine.Coms.setBaud(c.baud);

        EXPECT_FALSE(engine.programmer().TestComPort());
        // Only the start is compared, because the text after "Diagnostics:" is not fixed by this
        // test.
        EXPECT_TRUE(engine.programmer().LastComportError.startsWith(QString::fromLatin1(c.textStart)))
            << engine.programmer().LastComportError.toStdString();
        EXPECT_EQ(portErrors, c.portErrors);
        EXPECT_FALSE(engine.programmer().PortOpen);
        EXPECT_FALSE(engine.Coms.Open());
        Registry check;
        // A key that cannot be opened and a key without the value both read as 0, which is what
        // the 115200 row expects.
        const int stored = check.OpenKey(QStringLiteral("Software\\Vantora\\Tools\\COM1"), false)
                               ? check.ReadInteger(QStringLiteral("TempBaudRate"), 0)
                               : 0;
        EXPECT_EQ(stored, c.tempBaudRate);
    }
}

TEST_F(PortFailures, RefusedRateDuringASendFailsTheRequestWithoutRaising)
{
    engine.Coms.setBaud(230400);
    quint8 error = 0;
    // Starts as true, so the false checked below must come from the call and not from the initial
    // value.
    bool acknowledged = true;
    EXPECT_NO_THROW(acknowledged = engine.Coms.WaitForAck(0, '0', nullptr, 0, error));
    EXPECT_FALSE(acknowledged);
    EXPECT_EQ(error, 100);
    EXPECT_TRUE(engine.Coms.CommPortErrorMessage().contains(QLatin1String("230400")))
        << engine.Coms.CommPortErrorMessage().toStdString();
    // The rate is refused while the port is being opened, so no byte of the request may reach the
    // device.
    EXPECT_TRUE(serial->written.isEmpty());
}

TEST_F(PortFailures, UnusablePortIsNamedInTheStatusCaption)
{
    // The port opens but every send fails, so the error arises in the exchange and not in the
    // open.
    serial->failWrite = true;
    QStringList messages;
    engine.OnScriptMessage = [&](int, const QString &text) { messages << text; };

    EXPECT_FALSE(engine.programmer().GetSystemStatus(0, 2, true));
    EXPECT_EQ(frame.GetCommsErrorStatus(), 100);
    // The link error goes into the comms status alone. The two values that only the programmer
    // could supply become -1, so no older reading remains in the frame.
    EXPECT_EQ(frame.GetSystemErrorStatus(), -1);
    EXPECT_EQ(frame.GetSystemStatus(), -1);
    // The test sets no rate, so the caption has to name 38400, the rate the link has without a
    // call to setBaud.
    const QString caption = QStringLiteral("Communication Error - Unable to use COM1 at baudrate 38400\n")
                            + engine.Coms.CommPortErrorMessage();
    EXPECT_FALSE(engine.Coms.CommPortErrorMessage().isEmpty());
    EXPECT_EQ(frame.GetCurrentStatusCaption(), caption);
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(messages.last(), QStringLiteral("SYSTEM_STATUS FAIL - ") + caption);
    EXPECT_EQ(engine.Coms.Attempts(), 2) << "the link's attempts are put back";
}

TEST_F(PortFailures, VersionRequestSurvivesAPortThatFailsTheTextModeRecoveryTwice)
{
    // Every write fails: the version request, and both text-mode calls (the second after
    // the port was reopened).
    serial->failWrite = true;
    // A version shown from an earlier read must outlive the failed request, so one is planted here
    // and compared at the end.
    frame.SetVersionNumber(QStringLiteral("Version 5.33k"));
    TProgTypes model = ptWren;
    bool ok = true;
    EXPECT_NO_THROW(ok = engine.programmer().GetVersion(0, model, false, true));
    EXPECT_FALSE(ok);
    EXPECT_EQ(model, ptWren) << "the out model is set only on success";
    EXPECT_EQ(frame.GetVersionNumber(), "Version 5.33k");
    EXPECT_GE(serial->openCount, 2) << "the port was reopened for the second try";
}

} // namespace
