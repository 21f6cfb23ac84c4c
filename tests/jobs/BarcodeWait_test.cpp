// The barcode wait: a triggered scanner's attempts counted in the line against the scan
// retries, a scanner that sends by itself waited for without a limit, and the end of the
// wait when the frame has its barcode.

#include "commands/CommandsFixture.h"

namespace {

class BarcodeWait : public CommandsTest
{
protected:
    void SetUp() override
    {
        CommandsTest::SetUp();
        engine.services().getBarcode = [this](int channel) {
            reads.append(channel);
            state.BarcodeOK = barcodeOnRead > 0 && reads.size() >= barcodeOnRead;
            return state.BarcodeOK;
        };
    }

    // One tick of the running line; the line as it stands afterwards.
    QString tick()
    {
        run(engine.ScriptLines[Ch].at(0));
        return engine.ScriptLines[Ch].at(0);
    }

    QList<int> reads;
    int barcodeOnRead = 0; // the read that finds a barcode, 0 for none
};

TEST_F(BarcodeWait, TriggeredScannerGetsTheScanRetriesPlusOneAttempts)
{
    engine.SendScannerCommand = true;
    engine.BarcodeScanRetries = 2;
    engine.ScriptLines[Ch] = {QStringLiteral("WAIT BARCODE")};
    engine.CurrentLine[Ch] = 0;
    for (const char *expected : {"Wait Barcode 1", "Wait Barcode 2", "Wait Barcode 3"}) {
        EXPECT_EQ(tick(), QLatin1String(expected));
        EXPECT_TRUE(wait) << expected;
        EXPECT_EQ(message, QString()) << expected;
    }
    EXPECT_FALSE(run(engine.ScriptLines[Ch].at(0)));
    EXPECT_EQ(engine.ScriptLines[Ch].at(0), QStringLiteral("Wait Barcode 4"));
    EXPECT_EQ(message, QStringLiteral("Failed to get Barcode"));
    EXPECT_FALSE(wait);
    EXPECT_EQ(reads, (QList<int>{Ch, Ch, Ch}));
}

TEST_F(BarcodeWait, ABarcodeEndsTheWaitAtTheNextTick)
{
    engine.SendScannerCommand = true;
    engine.BarcodeScanRetries = 3;
    barcodeOnRead = 2;
    engine.ScriptLines[Ch] = {QStringLiteral("Wait Barcode x")}; // a count that is no number starts at 0
    engine.CurrentLine[Ch] = 0;
    EXPECT_EQ(tick(), QStringLiteral("Wait Barcode 1"));
    EXPECT_EQ(tick(), QStringLiteral("Wait Barcode 2"));
    EXPECT_TRUE(wait);
    EXPECT_TRUE(run(engine.ScriptLines[Ch].at(0)));
    EXPECT_FALSE(wait);
    EXPECT_EQ(reads.size(), 2);
}

TEST_F(BarcodeWait, AnUntriggeredScannerIsWaitedForWithoutALimit)
{
    engine.SendScannerCommand = false;
    engine.BarcodeScanRetries = 1;
    engine.ScriptLines[Ch] = {QStringLiteral("WAIT BARCODE")};
    engine.CurrentLine[Ch] = 0;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(tick(), QStringLiteral("WAIT BARCODE")) << "no count is written";
        EXPECT_TRUE(wait);
    }
    EXPECT_EQ(reads.size(), 5);

    // A failed status request keeps the line waiting without a read.
    statusOk = false;
    EXPECT_FALSE(run(engine.ScriptLines[Ch].at(0)));
    EXPECT_TRUE(wait);
    EXPECT_EQ(message, QStringLiteral("Failed to get SYSTEM_STATUS"));
    EXPECT_EQ(reads.size(), 5);
}

} // namespace
