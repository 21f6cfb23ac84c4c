// Station programs of one user started at the same moment on a registry store with nothing in
// it yet, and on one whose write turn another process holds for a while from their start
// (tests/common/StationStarts.h, short form; starts_bench runs many rounds): every station
// starts, passes a unit on each channel, and ends on SIGTERM, none crashes.

#include "common/StationStarts.h"
#include "records/DbFixture.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Setting
{
    const char *name;
    int stations;
    int holdMinMs, holdMaxMs;
};

void PrintTo(const Setting &s, std::ostream *os)
{
    *os << s.name;
}

class StationStarts : public ::testing::TestWithParam<Setting>
{
};

TEST_P(StationStarts, EveryStationStartsRunsUnitsAndEnds)
{
    const Setting &s = GetParam();
    dbtest::ScratchDatabase database(dbtest::Engine::SQLite);
    ASSERT_TRUE(database.ok()) << database.error().toStdString();
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    starts::Options o;
    o.program = QCoreApplication::applicationDirPath() + QStringLiteral("/../corvane");
    o.connection = database.connectionString();
    o.script = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../../scripts/demo/demo.txt");
    o.root = root.path();
    o.stations = s.stations;
    o.holdMinMs = s.holdMinMs;
    o.holdMaxMs = s.holdMaxMs;
    // A sanitizer's build starts slowly.
    o.unitsWithinMs = 60000;
    starts::Starts starts(o);
    QString error;
    ASSERT_TRUE(starts.prepare(error)) << error.toStdString();
    const starts::Figures f = starts.run();
    EXPECT_EQ(f.rounds, 1);
    EXPECT_EQ(f.started, s.stations);
    EXPECT_TRUE(f.violations.isEmpty()) << f.violations.join(QLatin1Char('\n')).toStdString();
}

// Held past the start-up timer's second, again and again: a start that handled events while it
// waited for the turn ran the start-up tick in the middle of its construction.
INSTANTIATE_TEST_SUITE_P(Rounds, StationStarts,
                         ::testing::Values(Setting{"PairOnAFreshStore", 2, 0, 0},
                                           Setting{"FourOnAFreshStore", 4, 0, 0},
                                           Setting{"PairWhileTheTurnIsHeld", 2, 1300, 1600},
                                           Setting{"FourWhileTheTurnIsHeld", 4, 1300, 2500}),
                         [](const ::testing::TestParamInfo<Setting> &info) { return std::string(info.param.name); });

} // namespace
