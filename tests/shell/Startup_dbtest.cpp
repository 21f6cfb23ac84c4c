// Start-up against each database engine: the gate opens, the port is reset, and this
// station's cached project rows go while another station's stay.

#include "StationRig.h"
#include "common/QtPrinters.h"
#include "link/ProtocolConstants.h"
#include "records/DbFixture.h"
#include "engine/BrixScript.h"

#include <QSqlQuery>

using shelltest::StationRig;

namespace {

// Runs a real Station against a scratch database, once for each engine listed at the end. The test
// seeds two project rows, writes a configuration that names one channel Bay A, calls FormCreate
// and then timerStartupTimer, and reads the table back through the Tdm the station used.
class StartupOnEngine : public ::testing::TestWithParam<dbtest::Engine>
{
};

TEST_P(StartupOnEngine, OpensTheGateAndCleansThisStationsProjects)
{
    DBTEST_REQUIRE_ENGINE(GetParam());
    FakeClock clock;
    Clock::ScopedSource useClock(&clock);
    dbtest::ScratchDatabase db(GetParam());
    ASSERT_TRUE(db.ok()) << db.error().toStdString();
    for (const char *brix : {"Bay A", "Elsewhere"})
        ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO projects (Brix, Project_Name) VALUES ('%1', 'p')")
                                .arg(QLatin1String(brix))))
            << db.error().toStdString();
    StationRig rig;
    ASSERT_TRUE(rig.mapPortToPty());
    rig.writeConfiguration({{"General", "No of Pell", "2"},
                            {"Pell Module 0", "Name", "Bay A"},
                            {"DB", "Connection", db.connectionString()}});
    Tdm dm;
    Station s(dm, rig.dataFolder(), rig.programFolder());
    s.FormCreate({});
    s.timerStartupTimer();

    EXPECT_TRUE(s.DatabaseOk);
    EXPECT_TRUE(s.timerMain.isActive());
    const auto requests = rig.requests();
    // Clear at Startup is not set here, so the reset, command 0, has to be the one request. ASSERT
    // guards the indexing below.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].address, Protocol::BroadcastAddress);
    EXPECT_EQ(requests[0].command, 0);

    QSqlQuery q(dm.Database());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT Brix FROM projects ORDER BY Brix")));
    QStringList left;
    while (q.next())
        left << q.value(0).toString();
    // Bay A is the name of a configured channel, so its row goes; Elsewhere matches no channel and
    // stays.
    EXPECT_EQ(left, QStringList{QStringLiteral("Elsewhere")});
}

INSTANTIATE_TEST_SUITE_P(Engines, StartupOnEngine,
                         ::testing::Values(dbtest::Engine::SQLite, dbtest::Engine::PostgreSQL),
                         dbtest::EngineName());

} // namespace
