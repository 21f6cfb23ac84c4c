// The RS-232 scanner on a pseudo-terminal that plays it: trigger reads with their
// filtering, time-out and ignore rules, what a read shows on the channel's frame, and
// event mode, where a barcode the scanner sends by itself goes to channel 0.

#include "PtyScanner.h"

#include "common/QtPrinters.h"
#include "common/TestEngine.h"
#include "engine/PellState.h"
#include "jobs/BarcodeInput.h"
#include "platform/Clock.h"
#include "jobs/Jobs.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <array>

namespace {

// Each test drives the barcode input of an engine whose scanner port is the pseudo-terminal opened
// in SetUp. A trigger read plays the pieces set in scanner.reply and returns once it has an
// outcome. An event-mode read only arms the port, and the barcode arrives later while the event
// loop runs, so that test pumps the loop before it looks. Outcomes are read from the call's out
// parameters or from the four channel frames, and the beep hook counts beeps.
class SerialScanner : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no read runs against a port
        // without a terminal.
        ASSERT_TRUE(scanner.open());
        for (int c = 0; c < int(frames.size()); ++c)
            engine.ChannelFrames[std::size_t(c)] = &frames[std::size_t(c)];
        engine.BarcodePort.setDevicePath(scanner.path());
        engine.BarcodePort.setBaud(19200);
        engine.BarcodeScannerType = 0;
        engine.SendScannerCommand = true;
        engine.ScannerCommand = QStringLiteral("<1>");
        // 13 is the carriage return that ends the replies in these tests.
        engine.ScannerAckChar = 13;
        engine.ScannerTimeout = 300;
        barcode().beep = [this] { ++beeps; };
    }

    BarcodeInput &barcode() { return Jobs::of(engine).barcode; }

    // Runs the event loop until the condition holds or a second has passed.
    template<typename Condition>
    bool pumpUntil(Condition done)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 1000)
            Clock::waitPumping(10);
        // Asked once more after the loop, so a condition that comes true during the last wait
        // still counts.
        return done();
    }

    // Declared before the engine and so destroyed after it: the terminal outlasts the port that
    // uses it.
    PtyScanner scanner;
    TestEngine engine;
    std::array<PellState, 4> frames;
    int beeps = 0;
};

TEST_F(SerialScanner, TriggerReadsFilterTheReplyAndStopAtTheTerminator)
{
    struct Case
    {
        const char *name;
        QList<PtyScanner::Piece> reply;
        int ignoreBytes;
        const char *ignoreIf;
        bool ok;
        const char *value;
    };
    // The literals are split after a hex escape, which would otherwise take in the digits behind
    // it. With two bytes ignored, "XY1 NR" becomes "1 NR", equals the ignore-if text and fails; "1
    // NR" becomes "NR", no longer matches and passes. In the last case the terminator comes at 600
    // against a time-out of 300, and the 1234 collected by then is still returned.
    const Case cases[] = {
        {"control bytes are dropped", {{0, QByteArray("\x02\x01" "12", 4)}, {20, "34\r"}}, 0, "", true, "1234"},
        {"a byte 0xB0 is dropped", {{0, "12\xB0" "34\r"}}, 0, "", true, "1234"},
        {"characters after the terminator are kept", {{0, "12\r34"}}, 0, "", true, "1234"},
        {"the ignore-if text is compared after the drop", {{0, "XY1 NR\r"}}, 2, "1 NR", false, "1 NR"},
        {"a no-read with its leading bytes left counts as read", {{0, "1 NR\r"}}, 2, "1 NR", true, "NR"},
        {"an empty read with an empty ignore-if text fails", {{0, "\r"}}, 0, "", false, ""},
        {"a terminator after the time-out fails", {{0, "1234"}, {600, "\r"}}, 0, "", false, "1234"},
    };
    for (const Case &c : cases) {
        scanner.reply = c.reply;
        engine.ScannerIgnoreBytes = c.ignoreBytes;
        engine.ScannerIgnoreIf = QLatin1String(c.ignoreIf);
        QString value, message;
        bool pending = false;
        EXPECT_EQ(barcode().ScanSingleBarcode(value, message, pending), c.ok) << c.name;
        EXPECT_EQ(value, QLatin1String(c.value)) << c.name;
        EXPECT_TRUE(message.isEmpty()) << c.name;
        EXPECT_FALSE(engine.BarcodePort.Open()) << c.name << ": the port is closed after every read";
    }
    // Failed reads count too: each case sends exactly one trigger.
    EXPECT_EQ(scanner.triggers, int(std::size(cases)));
}

TEST_F(SerialScanner, AReadShowsItsOutcomeOnTheFrame)
{
    PellState &f = frames[1];
    scanner.reply = {{0, "1SN-77\r"}};
    EXPECT_TRUE(barcode().GetBarcode(1));
    EXPECT_EQ(f.GetBarcodeValue(), QStringLiteral("1SN-77"));
    EXPECT_TRUE(f.BarcodeOK);
    EXPECT_EQ(f.GetOverrideError(), oeNone);
    EXPECT_EQ(f.labBarcode.textColor, QColor(128, 0, 0));
    EXPECT_EQ(beeps, 1);

    scanner.reply.clear(); // the scanner stays silent
    // Reading again on the same frame shows that a failed read clears the earlier 1SN-77 and its
    // OK flag, and does not beep.
    EXPECT_FALSE(barcode().GetBarcode(1));
    EXPECT_EQ(f.GetBarcodeValue(), QString());
    EXPECT_FALSE(f.BarcodeOK);
    EXPECT_EQ(f.GetOverrideError(), oeBarcode);
    EXPECT_EQ(f.labBarcode.textColor, QColor(Qt::red));
    EXPECT_EQ(beeps, 1);
}

TEST_F(SerialScanner, APortThatCannotBeOpenedFailsTheRead)
{
    engine.BarcodePort.setDevicePath(QStringLiteral("/nonexistent/ttyS9"));
    EXPECT_FALSE(barcode().GetBarcode(0));
    EXPECT_FALSE(frames[0].BarcodeOK);
    EXPECT_EQ(frames[0].labBarcode.textColor, QColor(Qt::red));

    // In event mode the port is tried again by the next read, and says why it waits.
    engine.SendScannerCommand = false;
    // In event mode true does not mean that a barcode was read, or even that the port is open;
    // EventModeArmed tells that.
    EXPECT_TRUE(barcode().GetBarcode(0));
    EXPECT_FALSE(barcode().EventModeArmed());
    EXPECT_EQ(frames[0].GetBarcodeValue(), QStringLiteral("Failed to Open Port"));
    engine.BarcodePort.setDevicePath(scanner.path());
    EXPECT_TRUE(barcode().GetBarcode(0));
    EXPECT_TRUE(barcode().EventModeArmed());
}

TEST_F(SerialScanner, ASecondTriggerReadWhileOneWaitsFails)
{
    // Both start values are the opposite of what is expected, so the test fails if the timer never
    // fires.
    QString nested = QStringLiteral("not run");
    bool nestedOk = true;
    scanner.reply = {{0, "12"}, {150, "34\r"}};
    // Fires inside the outer read, which runs the event loop until its terminator comes at 150.
    // The lambda refers to locals, so it has to run before the test returns.
    QTimer::singleShot(50, [&] {
        QString message;
        bool pending = false;
        nested.clear();
        nestedOk = barcode().ScanSingleBarcode(nested, message, pending);
    });
    QString value, message;
    bool pending = false;
    EXPECT_TRUE(barcode().ScanSingleBarcode(value, message, pending));
    EXPECT_EQ(value, QStringLiteral("1234"));
    EXPECT_FALSE(nestedOk);
    EXPECT_EQ(nested, QString());
    EXPECT_EQ(scanner.triggers, 1);
}

TEST_F(SerialScanner, EventModeDeliversToChannelZeroWhileChannelThreeWaits)
{
    engine.SendScannerCommand = false;
    EXPECT_TRUE(barcode().GetBarcode(3));
    EXPECT_TRUE(barcode().EventModeArmed());
    EXPECT_EQ(frames[3].GetOverrideError(), oeBarcode);
    EXPECT_TRUE(scanner.received.isEmpty()) << "event mode sends no trigger";

    scanner.send("98");
    Clock::waitPumping(100);
    // This read falls between the two halves of one barcode; 9876 below shows that it does not
    // discard the 98 already received.
    EXPECT_TRUE(barcode().GetBarcode(3)) << "a further read keeps the port armed";
    scanner.send("76\r\n");
    ASSERT_TRUE(pumpUntil([&] { return frames[0].BarcodeOK; }));
    EXPECT_EQ(frames[0].GetBarcodeValue(), QStringLiteral("9876"));
    EXPECT_EQ(frames[0].labBarcode.textColor, QColor(128, 0, 0));
    EXPECT_FALSE(frames[3].BarcodeOK);
    EXPECT_EQ(frames[3].GetOverrideError(), oeBarcode);
    // One delivery ends event mode, while channel 3, which asked for the read, keeps its barcode
    // error.
    EXPECT_FALSE(barcode().EventModeArmed());
    EXPECT_EQ(beeps, 1);
}

} // namespace
