// The reply wait's sense of the line's pace: it rests only on a line that has just shown it
// keeps its nominal rate, and never longer than the reply needs or one polling period.

#include "link/LinePace.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(LinePace, OnlyAnExchangeThatTookItsWireTimeAndAwaitedItsLastByteIsNominal)
{
    struct Case
    {
        const char *name;
        std::chrono::nanoseconds elapsed;
        std::chrono::nanoseconds wireTime;
        bool lastByteAwaited;
        bool nominal;
    };
    const Case cases[] = {
        {"paced line", 5200us, 4400us, true, true},
        {"just at nine tenths", 3960us, 4400us, true, true},
        {"faster than the rate", 300us, 4400us, true, false},
        {"whole reply already there after a rest", 5000us, 4400us, false, false},
        {"no rate", 5000us, 0us, true, false},
    };
    for (const Case &c : cases) {
        LinePace pace;
        pace.replyDone(c.elapsed, c.wireTime, c.lastByteAwaited);
        EXPECT_EQ(pace.nominal(), c.nominal) << c.name;
    }
}

TEST(LinePace, OneFastExchangeEndsTheRests)
{
    LinePace pace;
    pace.replyDone(5ms, 4ms, true);
    ASSERT_EQ(pace.rest(1ms), 1ms);
    pace.replyDone(100us, 4ms, true);
    EXPECT_EQ(pace.rest(1ms), 0ns);
}

TEST(LinePace, RestIsBoundedByTheRoomAndOnePollingPeriod)
{
    LinePace fresh;
    EXPECT_EQ(fresh.rest(1ms), 0ns) << "a line not seen yet is not rested on";

    LinePace pace;
    pace.replyDone(5ms, 4ms, true);
    EXPECT_EQ(pace.rest(700us), 700us);
    EXPECT_EQ(pace.rest(10ms), LinePace::MaxRest);
    EXPECT_EQ(pace.rest(0ns), 0ns);
    EXPECT_EQ(pace.rest(-3ms), 0ns);
}
