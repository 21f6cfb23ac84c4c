// A stop at any moment of a tick, through the whole station over the simulator (StopSweep.h):
// Shutdown and the close on a signal, each at every moment of the tick, on 2 and 4 channels
// (and twice on 32), with one channel disabled on the longer lines. Whatever the moment, every programmer of an
// open unit is asked, the close sends its reset broadcast, no request is refused as nested,
// every row says what its record says and none reads IN PROGRESS, and the disabled channel's
// row stays as it was. bench/stop_bench runs each moment many times.

#include "StopSweep.h"
#include "common/QtPrinters.h"
#include "records/DbFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using stopsweep::Case;
using stopsweep::Moment;
using stopsweep::Stop;

std::vector<Case> cases()
{
    std::vector<Case> all;
    for (int channels : {2, 4})
        for (Moment m : stopsweep::AllMoments)
            for (Stop s : {Stop::Shutdown, Stop::Signal})
                all.push_back({m, s, channels});
    // A full line, once for each way of stopping.
    all.push_back({Moment::AfterPolledWrite, Stop::Signal, 32});
    all.push_back({Moment::FirstTick, Stop::Shutdown, 32});
    return all;
}

class StopAtAnyMoment : public ::testing::TestWithParam<Case>
{
};

TEST_P(StopAtAnyMoment, AsksEveryProgrammerAndLeavesEveryRowTrue)
{
    dbtest::ScratchDatabase scratch(dbtest::Engine::SQLite);
    ASSERT_TRUE(scratch.ok()) << scratch.error().toStdString();
    const stopsweep::Outcome outcome = stopsweep::StopRun(GetParam(), scratch.connectionString()).run();
    EXPECT_TRUE(outcome.faults.isEmpty()) << outcome.faults.join(QLatin1Char('\n')).toStdString();
}

std::string caseName(const ::testing::TestParamInfo<Case> &info)
{
    return std::string(stopsweep::name(info.param.stop)) + stopsweep::name(info.param.moment)
           + std::to_string(info.param.channels);
}

INSTANTIATE_TEST_SUITE_P(Moments, StopAtAnyMoment, ::testing::ValuesIn(cases()), caseName);

} // namespace
