// The reply wait's sense of the line's pace: it rests only on a line that has just shown it
// keeps its nominal rate, never longer than the reply needs or one rest period, and it
// proves the pace again at every probe.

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
    EXPECT_EQ(pace.rest(10ms), 10ms);
    EXPECT_EQ(pace.rest(LinePace::MaxRest * 3), LinePace::MaxRest);
    EXPECT_EQ(pace.rest(0ns), 0ns);
    EXPECT_EQ(pace.rest(-3ms), 0ns);
}

TEST(LinePace, WholeReplyRestsBetweenProbesThatProveThePaceAgain)
{
    using Reach = LinePace::Reach;
    LinePace pace;
    EXPECT_EQ(pace.reach(), Reach::Nothing);
    pace.replyDone(5ms, 4ms, true);

    // A reply taken whole after a rest says nothing of the pace: the line stays nominal
    // until the probe.
    for (int i = 1; i < LinePace::ProbeEvery; ++i) {
        ASSERT_EQ(pace.reach(), Reach::WholeReply) << "reply " << i;
        pace.replyDone(5ms, 4ms, false, Reach::WholeReply);
    }
    ASSERT_EQ(pace.reach(), Reach::Probe);
    pace.replyDone(5ms, 4ms, true, Reach::Probe);
    EXPECT_EQ(pace.reach(), Reach::WholeReply) << "a probe at the rate starts the next round";

    for (int i = 1; i < LinePace::ProbeEvery; ++i)
        pace.replyDone(5ms, 4ms, false, Reach::WholeReply);
    ASSERT_EQ(pace.reach(), Reach::Probe);
    pace.replyDone(300us, 4ms, true, Reach::Probe);
    EXPECT_EQ(pace.reach(), Reach::Nothing) << "a probe faster than the rate ends the rests";
    pace.replyDone(5ms, 4ms, false, Reach::WholeReply);
    EXPECT_EQ(pace.reach(), Reach::Nothing) << "a rest the line was not proven for proves nothing";
}

TEST(LinePace, LearnsEachRequestsReplyLength)
{
    LinePace pace;
    EXPECT_EQ(pace.rawLength(10), 0);
    pace.learnReply(10, 12);
    pace.learnReply(11, 300);
    pace.learnReply(12, 1 << 20);
    EXPECT_EQ(pace.rawLength(10), 12);
    EXPECT_EQ(pace.rawLength(11), 300);
    EXPECT_EQ(pace.rawLength(12), 0xFFFF);
    pace.learnReply(10, 8);
    EXPECT_EQ(pace.rawLength(10), 8);
}
