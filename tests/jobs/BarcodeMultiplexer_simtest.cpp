// Barcodes from the barcode multiplexer on the simulated bus: which multiplexer and input
// each channel reads, the failures a read can show, and the barcode wait that ends on a
// read.

#include "SimBus.h"

#include "common/QtPrinters.h"
#include "common/SimBusPort.h"
#include "common/TestEngine.h"
#include "engine/PellState.h"
#include "jobs/BarcodeInput.h"
#include "link/BrixComs.h"
#include "platform/Clock.h"
#include "jobs/Jobs.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// The picks sit at the edges of the mapping: 0 and 3 are the first and last channel on F, 4 and 5
// the first two on E, and 8 comes after E's four inputs are used up and starts again at the first.
constexpr int kChannels[] = {0, 3, 4, 5, 8};
constexpr int kMuxF = 15; // 'F', channels 0 to 3
constexpr int kMuxE = 14; // 'E', channels 4 and up

// Puts the channel programmers and both multiplexers on one simulated bus. A test changes a node
// through bus.edit, reads through barcode() and then looks at the channel's frame, where the
// value, the BarcodeOK flag and the error end up.
class BarcodeMultiplexer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (int c : kChannels)
            bus.addProgrammer(c);
        bus.addProgrammer(kMuxF);
        bus.addProgrammer(kMuxE);
        ASSERT_TRUE(startBusFor(bus, engine, 60, 2));
        for (int c : kChannels) {
            ASSERT_TRUE(bus.edit(c, [](SimProgrammer &p) { p.targetConnected = true; }));
            // Frames are indexed by channel number, so the array needs nine entries for channel 8;
            // the entries between the chosen channels are not given to the engine.
            frames[std::size_t(c)].SetAddressNode(c);
            engine.ChannelFrames[std::size_t(c)] = &frames[std::size_t(c)];
        }
        for (int node : {kMuxF, kMuxE})
            ASSERT_TRUE(bus.edit(node, [node](SimProgrammer &p) {
                p.barcodeDevice = true;
                // Each input answers with a text of its own, so a barcode tells which node and
                // input were read. Input 4 of node 15 sends "1 F-4", and the frame is expected to
                // show "F-4" without the leading "1 ".
                for (int input = 1; input <= 4; ++input)
                    p.scannerText[input] = QStringLiteral("1 %1-%2").arg(QChar(node == kMuxF ? 'F' : 'E')).arg(input).toLatin1();
            }));
        engine.BarcodeAddress1 = QStringLiteral("F");
        engine.BarcodeAddress2 = QStringLiteral("E");
    }
    void TearDown() override { stopBusFor(bus, engine); }

    BarcodeInput &barcode() { return Jobs::of(engine).barcode; }

    // Declared before useClock, which holds its address, so the clock outlives the scope that uses
    // it.
    FakeClock clock;
    Clock::ScopedSource useClock{&clock};
    SimBus bus;
    TestEngine engine;
    std::array<PellState, 9> frames;
};

TEST_F(BarcodeMultiplexer, EachChannelReadsItsMultiplexerAndInput)
{
    // The pairs fit input = channel % 4 + 1: channel 3 gives 4, channel 5 gives 2, and channels 4
    // and 8 both give 1.
    const struct
    {
        int channel;
        const char *barcode;
    } cases[] = {{0, "F-1"}, {3, "F-4"}, {4, "E-1"}, {5, "E-2"}, {8, "E-1"}};
    for (const auto &c : cases) {
        PellState &f = frames[std::size_t(c.channel)];
        EXPECT_TRUE(barcode().GetBarcode(c.channel)) << c.channel;
        EXPECT_EQ(f.GetBarcodeValue(), QLatin1String(c.barcode)) << c.channel;
        EXPECT_TRUE(f.BarcodeOK) << c.channel;
        EXPECT_EQ(f.GetOverrideError(), oeNone) << c.channel;
    }
}

// Channel 5 reads input 2 of E, so the edits go there. They add up: the late answer is set on top
// of the "NR" text, and the silence on top of both, so each step also shows which failure wins.
TEST_F(BarcodeMultiplexer, FailedReadsShowTheirReason)
{
    PellState &f = frames[5];
    ASSERT_TRUE(bus.edit(kMuxE, [](SimProgrammer &p) { p.scannerText[2] = "1 NR"; }));
    EXPECT_FALSE(barcode().GetBarcode(5));
    EXPECT_EQ(f.GetBarcodeValue(), QStringLiteral("Read No Data"));
    EXPECT_FALSE(f.BarcodeOK);
    EXPECT_EQ(f.GetOverrideError(), oeBarcode);
    EXPECT_EQ(f.labBarcode.textColor, QColor(Qt::red));

    ASSERT_TRUE(bus.edit(kMuxE, [](SimProgrammer &p) { p.scannerDelayPolls = 10; }));
    EXPECT_FALSE(barcode().GetBarcode(5));
    EXPECT_EQ(f.GetBarcodeValue(), QStringLiteral("Barcode Read timeout..."));

    ASSERT_TRUE(bus.edit(kMuxE, [](SimProgrammer &p) { p.faults.set(SimFault::Silent); }));
    EXPECT_FALSE(barcode().GetBarcode(5));
    EXPECT_EQ(f.GetBarcodeValue(), engine.Coms.GetCommsError(TBrixComs::CommsTimeout));
}

TEST_F(BarcodeMultiplexer, NoReadWithoutAUnitOrAnAnsweringProgrammer)
{
    PellState &f = frames[4];
    // The programmer does not answer: nothing is read, and that is no failure yet.
    ASSERT_TRUE(bus.edit(4, [](SimProgrammer &p) { p.faults.set(SimFault::Silent); }));
    // True here does not mean that a barcode was read; only BarcodeOK tells that.
    EXPECT_TRUE(barcode().GetBarcode(4));
    EXPECT_FALSE(f.BarcodeOK);
    EXPECT_EQ(f.GetBarcodeValue(), QString());

    // No unit at the programmer: it is reset and the read fails.
    ASSERT_TRUE(bus.edit(4, [](SimProgrammer &p) {
        p.faults.clear(SimFault::Silent);
        p.targetConnected = false;
    }));
    // Taken just before the read, so the difference below counts this call's requests alone.
    const int served = bus.requestsServed();
    EXPECT_FALSE(barcode().GetBarcode(4));
    EXPECT_FALSE(f.BarcodeOK);
    EXPECT_EQ(f.GetBarcodeValue(), QString());
    EXPECT_EQ(bus.programmer(4).resets, 1);
    EXPECT_EQ(bus.requestsServed() - served, 2) << "the status and the reset; the multiplexer was not asked";
}

TEST_F(BarcodeMultiplexer, TheBarcodeWaitEndsOnAReadAndTheFrameShowsIt)
{
    engine.ScriptLines[3] = {QStringLiteral("WAIT BARCODE"), QStringLiteral("End")};
    engine.CurrentLine[3] = 0;
    QString message;
    bool wait = false;
    ASSERT_TRUE(engine.ProcessLine(3, engine.ScriptLines[3].at(0), message, wait)) << message.toStdString();
    EXPECT_TRUE(wait);
    EXPECT_EQ(frames[3].GetBarcodeValue(), QStringLiteral("F-4"));
    // The first call read the barcode but still waits; this one finds it in the frame and ends the
    // wait. The line is fetched again because a tick may write an attempt count into it.
    ASSERT_TRUE(engine.ProcessLine(3, engine.ScriptLines[3].at(0), message, wait)) << message.toStdString();
    EXPECT_FALSE(wait);
    EXPECT_EQ(frames[3].GetBarcodeValue(), QStringLiteral("F-4"));
}

} // namespace
