// When the bytes of a simulated reply reach the PC, on a clock of the test's own: the bus
// sleeps until each piece's time, so the times are all there is to get right.

#include "SimBus.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

const TimePoint due{std::chrono::seconds(1000)};

} // namespace

TEST(ReplyPieces, ABurstLandsWholeWhenThePacedLineWouldHaveDeliveredItsLastByte)
{
    struct Case
    {
        const char *name;
        int size;
        std::int32_t baud;
        std::chrono::nanoseconds lastByte; // after the reply was due
    };
    const Case cases[] = {
        {"status reply at 38400", 11, 38400, 11 * 260416ns},
        {"acknowledge at 115200", 6, 115200, 6 * 86805ns},
        {"one byte at 9600", 1, 9600, 1041666ns},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto paced = SimBus::replyPieces(due, c.size, c.baud, false);
        ASSERT_EQ(int(paced.size()), c.size);
        for (int i = 0; i < c.size; ++i) {
            EXPECT_EQ(paced[std::size_t(i)].offset, i);
            EXPECT_EQ(paced[std::size_t(i)].count, 1);
        }
        EXPECT_EQ(paced.front().at, due + c.lastByte / c.size);
        EXPECT_EQ(paced.back().at, due + c.lastByte);

        const auto burst = SimBus::replyPieces(due, c.size, c.baud, true);
        ASSERT_EQ(burst.size(), 1u);
        EXPECT_EQ(burst[0].offset, 0);
        EXPECT_EQ(burst[0].count, c.size);
        EXPECT_EQ(burst[0].at, paced.back().at);
    }
}

TEST(ReplyPieces, AnUnpacedLineHandsTheReplyOverWhenDueInEitherMode)
{
    for (bool burst : {false, true}) {
        const auto pieces = SimBus::replyPieces(due, 13, 0, burst);
        ASSERT_EQ(pieces.size(), 1u);
        EXPECT_EQ(pieces[0].at, due);
        EXPECT_EQ(pieces[0].count, 13);
    }
}
