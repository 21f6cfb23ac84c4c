// The serial-number soak, short form (soak_bench runs it for minutes): station processes on
// one database, killed, ended and started again at random moments, the range raised outside
// the dialog, the source set back or started again under a new text, tables a take reads
// locked a while, files beside the store removed, replaced and made unreadable, a station
// stopped in a sweep's or an opening's guard, the build before's locks held
// (tests/common/SerialSoak.h);
// every station ends within its time-outs, and after the round no value is on two passed
// records, every value since the last range edit is passed, held or free, no live unit's
// record was closed by another station, and no unit failed the duplicate check or a limit.

#include "common/SerialSoak.h"
#include "records/DbFixture.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Setting
{
    const char *name;
    dbtest::Engine engine;
    bool registry;
    int stations;
    bool sharedNames;
    bool statusDuringUnit;
};

class SerialSoak : public ::testing::TestWithParam<Setting>
{
};

TEST_P(SerialSoak, NoValueReachesTwoUnitsAndNoneIsLost)
{
    const Setting &s = GetParam();
    DBTEST_REQUIRE_ENGINE(s.engine);
    dbtest::ScratchDatabase database(s.engine);
    ASSERT_TRUE(database.ok()) << database.error().toStdString();
    QTemporaryDir root;
    soak::Options o;
    o.connection = database.connectionString();
    o.root = root.path();
    o.program = QCoreApplication::applicationDirPath() + QStringLiteral("/../corvane");
    o.helper = QCoreApplication::applicationDirPath() + QStringLiteral("/corvane-test-draw");
    o.scriptSource = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../../scripts/demo/serials.txt");
    o.registry = s.registry;
    o.stations = s.stations;
    o.sharedNames = s.sharedNames;
    o.statusDuringUnit = s.statusDuringUnit;
    o.roundSeconds = 20;
    o.seed = 11;
    // A folder that keeps what a round that found a violation saw, for whoever looks into it.
    o.keep = qEnvironmentVariable("CORVANE_SOAK_KEEP");
    soak::Figures f;
    {
        soak::Soak soak(o);
        QString error;
        ASSERT_TRUE(soak.prepare(error)) << error.toStdString();
        f = soak.run();
    }
    if (s.registry)
        Registry().DeleteKey(IncrementalRegistryKey);
    EXPECT_EQ(f.violations, QStringList()) << f.units << " units, " << f.passed << " passed, " << f.kills << " kills, "
                                           << f.terminations << " ended, " << f.freezes << " stopped in a guard, "
                                           << f.fileEvents << " files beside the store, " << f.oldLocks
                                           << " locks of the build before, " << f.setBacks << " set back, "
                                           << f.restarts << " started again, " << f.tableLocks << " tables locked";
    EXPECT_GT(f.passed, 0);
    EXPECT_GT(f.verdictsChecked, 0) << "the units' verdicts were looked at";
    EXPECT_GT(f.kills + f.terminations, 0);
    EXPECT_GT(f.freezes, 0);
    EXPECT_GT(f.setBacks + f.restarts, 0);
    EXPECT_GT(f.tableLocks, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Stations, SerialSoak,
    ::testing::Values(Setting{"SQLiteDatabaseSharedNamesStatusWritten", dbtest::Engine::SQLite, false, 2, true, true},
                      Setting{"SQLiteRegistryThreeStationsDistinctNames", dbtest::Engine::SQLite, true, 3, false, false},
                      Setting{"SQLiteRegistrySharedNames", dbtest::Engine::SQLite, true, 2, true, false},
                      Setting{"PostgreSQLDatabaseSharedNamesStatusWritten", dbtest::Engine::PostgreSQL, false, 2, true,
                              true}),
    [](const ::testing::TestParamInfo<Setting> &info) { return std::string(info.param.name); });

} // namespace
