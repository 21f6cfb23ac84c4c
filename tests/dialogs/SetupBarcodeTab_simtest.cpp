// The barcode tab's test read against two barcode multiplexers on the simulated bus: the
// test channel picks the multiplexer address and its input.

#include "SimBus.h"

#include "common/QtPrinters.h"
#include "common/SimBusPort.h"
#include "common/TestEngine.h"
#include "dialogs/SetupBarcodeTab.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

namespace {

constexpr int kMuxF = 15; // "Address 1"
constexpr int kMuxE = 14; // "Address 2"

class BarcodeTestRead : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bus.addProgrammer(kMuxF);
        bus.addProgrammer(kMuxE);
        ASSERT_TRUE(startBusFor(bus, engine, 60, 2));
        for (int node : {kMuxF, kMuxE})
            ASSERT_TRUE(bus.edit(node, [node](SimProgrammer &p) {
                // The two units differ only in the letter of their texts, so a barcode shows both
                // the address and the input it came from. Input 2 of kMuxE holds "1 E-2", and the
                // read must hand back "E-2", without the leading "1 ".
                p.barcodeDevice = true;
                for (int input = 1; input <= 4; ++input)
                    p.scannerText[input] =
                        QStringLiteral("1 %1-%2").arg(QChar(node == kMuxF ? 'F' : 'E')).arg(input).toLatin1();
            }));
    }
    void TearDown() override { stopBusFor(bus, engine); }

    FakeClock clock;
    // Declared ahead of the bus and the engine, so the fake clock is in place before they are
    // built and until they are gone.
    Clock::ScopedSource useClock{&clock};
    SimBus bus;
    TestEngine engine;
};

TEST_F(BarcodeTestRead, TheChannelChoosesTheMultiplexerAndItsInput)
{
    // The cases fit one rule: channels 0 to 3 use the first address, higher ones the second, and
    // the input is channel % 4 + 1. Channel 9 gives 9 % 4 + 1 = 2 on kMuxE, hence "E-2".
    const struct
    {
        int channel;
        const char *barcode;
    } cases[] = {{0, "F-1"}, {3, "F-4"}, {4, "E-1"}, {9, "E-2"}, {15, "E-4"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.channel);
        QString value, reason;
        EXPECT_TRUE(SetupBarcodeTab::TestRead(engine, false, {}, c.channel, QStringLiteral("F"), QStringLiteral("E"),
                                              value, reason))
            << reason.toStdString();
        EXPECT_EQ(value, QLatin1String(c.barcode));
    }
}

TEST_F(BarcodeTestRead, AnAddressWithNoMultiplexerFailsWithTheReason)
{
    // Channel 9 goes to the second address, here "A", node 10 in hexadecimal, where SetUp put no
    // programmer.
    QString value, reason;
    EXPECT_FALSE(SetupBarcodeTab::TestRead(engine, false, {}, 9, QStringLiteral("F"), QStringLiteral("A"), value,
                                           reason));
    EXPECT_FALSE(reason.isEmpty());
}

} // namespace
