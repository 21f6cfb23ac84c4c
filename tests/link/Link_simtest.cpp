// The program's link end to end: TBrixComs over a serial port on the simulator's
// pseudo-terminal, against each fault the simulator can inject. Each fault must give the
// comms error code and the retry behaviour the link promises.

#include "link/BrixComs.h"

#include "SimBus.h"

#include "common/QtPrinters.h"
#include "common/SimBusPort.h"
#include "link/ProtocolConstants.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr std::uint8_t SystemStatus = 1;
constexpr std::uint8_t ClearCommsErrors = 2;

constexpr std::uint8_t ErrNone = 0;
constexpr std::uint8_t ErrAddress = 10;
constexpr std::uint8_t ErrCorrupt = 13;
constexpr std::uint8_t ErrChecksum = 14;
constexpr std::uint8_t ErrTimeout = 25;

// The link's calls in one place, so that the tests read as the exchanges they make.
struct Exchange
{
    bool ok = false;
    quint8 error = 0xEE; // a value no call leaves behind
    QByteArray data;
};

class LinkSimTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bus.addProgrammer(0);
        bus.addProgrammer(1);
        ASSERT_TRUE(startBusFor(bus, coms, 100, 3));
        coms.setOpen(true);
    }

    void TearDown() override
    {
        coms.setOpen(false);
        bus.stop();
    }

    Exchange status(char address = '0')
    {
        Exchange x;
        quint8 reply[1024] = {};
        x.ok = coms.WaitForData(SystemStatus, address, nullptr, 0, reply, 4, x.error);
        x.data = QByteArray(reinterpret_cast<const char *>(reply), qMin(coms.BytesReturned(), 1024));
        return x;
    }

    Exchange ack(char address = '0')
    {
        Exchange x;
        x.ok = coms.WaitForAck(ClearCommsErrors, address, nullptr, 0, x.error);
        return x;
    }

    void fault(SimFault f, int count, int node = 0)
    {
        bus.edit(node, [&](SimProgrammer &p) { p.faults.set(f, count); });
    }

    SimBus bus;
    TBrixComs coms;
};

} // namespace

TEST_F(LinkSimTest, StatusAndAcknowledgeOnACleanLine)
{
    bus.edit(0, [](SimProgrammer &p) {
        p.systemError = 41;
        p.systemState = 23;
        p.targetConnected = true;
    });
    const Exchange s = status();
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.error, ErrNone);
    EXPECT_EQ(s.data, QByteArray("\x00\x29\x17\x40", 4));

    const Exchange a = ack();
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.error, ErrNone);
    EXPECT_EQ(coms.ErrorCount(), 0);
    EXPECT_EQ(bus.stopChatterCount(), 0);
}

TEST_F(LinkSimTest, OneBadReplyIsRetriedAndCorruptOnesSilenceTheLineFirst)
{
    struct Case
    {
        SimFault fault;
        bool silences; // a corrupt-comms code runs StopAllChatter before the next try
    };
    const Case cases[] = {
        {SimFault::CorruptChecksum, true},
        {SimFault::LineNoise, true},
        {SimFault::UnescapedControl, true},
        {SimFault::DropReply, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.fault));
        const int errorsBefore = coms.ErrorCount();
        const int silencesBefore = bus.stopChatterCount();
        fault(c.fault, 1);
        const Exchange s = status();
        EXPECT_TRUE(s.ok) << "the second attempt gets a good reply";
        EXPECT_EQ(s.error, ErrNone);
        // At least the injected fault counts. Under a loaded machine, tail bytes of the
        // damaged reply may still be in flight after the line went quiet and spoil one
        // more attempt, as stray bytes would on a real line.
        EXPECT_GE(coms.ErrorCount(), errorsBefore + 1);
        if (c.silences) {
            EXPECT_GE(bus.stopChatterCount(), silencesBefore + 1);
        } else {
            EXPECT_EQ(bus.stopChatterCount(), silencesBefore);
        }
    }
}

TEST_F(LinkSimTest, APersistentFaultUsesEveryAttemptAndLeavesItsCode)
{
    struct Case
    {
        SimFault fault;
        std::uint8_t code;
    };
    const Case cases[] = {
        {SimFault::CorruptChecksum, ErrChecksum},
        {SimFault::LineNoise, ErrAddress},
        {SimFault::UnescapedControl, ErrCorrupt},
        {SimFault::DropReply, ErrTimeout},
        {SimFault::Silent, ErrTimeout},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.fault));
        const int errorsBefore = coms.ErrorCount();
        const int servedBefore = bus.requestsServed();
        fault(c.fault, -1);
        const Exchange s = status();
        bus.edit(0, [](SimProgrammer &p) { p.faults.clearAll(); });
        EXPECT_FALSE(s.ok);
        EXPECT_EQ(s.error, c.code);
        EXPECT_EQ(coms.ErrorCount(), errorsBefore + 3);
        EXPECT_EQ(bus.requestsServed(), servedBefore + 3);
    }
}

TEST_F(LinkSimTest, WrongReplyLengthFailsEveryAttemptWithoutAnError)
{
    for (SimFault f : {SimFault::ExtraDataByte, SimFault::MissingDataByte}) {
        SCOPED_TRACE(int(f));
        fault(f, -1);
        const Exchange s = status();
        bus.edit(0, [](SimProgrammer &p) { p.faults.clearAll(); });
        EXPECT_FALSE(s.ok);
        EXPECT_EQ(s.error, ErrNone);
        EXPECT_EQ(s.data.size(), f == SimFault::ExtraDataByte ? 5 : 3);
        EXPECT_EQ(coms.ErrorCount(), 0) << "a good frame of the wrong length is no comms error";
    }
}

TEST_F(LinkSimTest, SlowRepliesWithinTheTimeoutPassAndBeyondItTimeOut)
{
    bus.edit(0, [](SimProgrammer &p) { p.faults.setReplyDelayMs(40); });
    coms.setTimeout(400);
    EXPECT_TRUE(status().ok);

    bus.edit(0, [](SimProgrammer &p) { p.faults.setReplyDelayMs(600); });
    coms.setTimeout(100);
    coms.SetAttempts(1);
    const Exchange s = status();
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.error, ErrTimeout);
}

TEST_F(LinkSimTest, BroadcastIsSentOnceAndReadsNothing)
{
    bus.edit(0, [](SimProgrammer &p) { p.commsError = 12; });
    const Exchange a = ack(Protocol::BroadcastAddress);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(coms.BytesReturned(), 0);
    // The next exchange gets its own reply, not a stray one, and finds the broadcast done.
    const Exchange s = status('0');
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.data.left(1), QByteArray(1, '\0'));
    EXPECT_EQ(coms.ErrorCount(), 0);
}

TEST_F(LinkSimTest, StopChatterSilencesOnlyOnAChangeOfAddress)
{
    coms.setStopChatter(true);
    EXPECT_TRUE(status('0').ok);
    const int afterFirst = bus.stopChatterCount();
    EXPECT_GE(afterFirst, 1);
    EXPECT_TRUE(status('0').ok);
    EXPECT_EQ(bus.stopChatterCount(), afterFirst);
    EXPECT_TRUE(status('1').ok);
    EXPECT_GT(bus.stopChatterCount(), afterFirst);
}

TEST_F(LinkSimTest, AVanishedPortIsReportedOnceThenFailsTheRequests)
{
    ASSERT_TRUE(status().ok);
    bus.vanish();
    // The dead line is closed; opening it again finds the device gone, which the caller
    // hears of once.
    Exchange s;
    try {
        s = status();
        ADD_FAILURE() << "a port that is gone was not reported";
    } catch (const ComPortError &e) {
        EXPECT_EQ(e.kind(), ComPortError::Kind::BadId) << e.message().toStdString();
    }
    EXPECT_FALSE(coms.Open());
    s = status();
    EXPECT_FALSE(s.ok);
    EXPECT_NE(s.error, ErrNone);
}

TEST_F(LinkSimTest, APortThatVanishesUnderTheWriteIsReportedByThatVeryAttempt)
{
    // With one attempt there is no later send to find the port gone: the write itself has
    // to notice, rather than wait for a reply that cannot come and report a time-out.
    coms.SetAttempts(1);
    ASSERT_TRUE(status().ok);
    bus.vanish();
    try {
        const Exchange s = status();
        ADD_FAILURE() << "the request ended with code " << int(s.error) << " and no port error";
    } catch (const ComPortError &e) {
        EXPECT_EQ(e.kind(), ComPortError::Kind::BadId) << e.message().toStdString();
    }
    EXPECT_FALSE(coms.Open());
}
