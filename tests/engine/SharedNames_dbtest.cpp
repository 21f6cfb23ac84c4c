// Stations that share channel names on one database: each is told which of its names another
// live station runs under now, in a sentence that reads right for one name and for several;
// the notice goes once the other renames its channels or ends, and a station started again
// finds only the names that are in use.

#include "common/QtPrinters.h"
#include "common/TestEngine.h"
#include "engine/PellState.h"
#include "engine/RecordOps.h"
#include "records/DModule.h"
#include "records/DbFixture.h"

#include <QDeadlineTimer>
#include <QThread>

#include <array>
#include <memory>

namespace {

using dbtest::Engine;

// One station process: its engine, its channels and its own connection.
struct Station
{
    TestEngine engine;
    std::array<PellState, 4> frames;
    Tdm dm;
    QStringList notices;

    Station(const QString &connection, const QStringList &names)
    {
        dm.SetConnectionString(connection);
        dm.Open();
        engine.records().AttachDataModule(&dm);
        engine.OnStationNotice = [this](const QString &text) { notices << text; };
        rename(names);
    }
    void rename(const QStringList &names)
    {
        engine.iNumBrix = int(names.size());
        for (int i = 0; i < int(names.size()); ++i) {
            frames[size_t(i)].SetMachineName(names[i]);
            engine.ChannelFrames[size_t(i)] = &frames[size_t(i)];
        }
    }
    QStringList check() { return engine.records().CheckSharedNames(); }
};

QString notice(const QString &names, bool several)
{
    return (several ? QStringLiteral("Channel names %1 are") : QStringLiteral("Channel name %1 is")).arg(names)
           + QStringLiteral(" also used by another station running on this database: give each station's channels "
                            "names of their own");
}

class SharedNames : public ::testing::TestWithParam<Engine>
{
protected:
    void SetUp() override
    {
        DBTEST_REQUIRE_ENGINE(GetParam());
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
    }
    dbtest::ScratchDatabase db{GetParam()};
};

TEST_P(SharedNames, TheNoticeNamesTheNamesInUseNowAndGoesWhenNoneIs)
{
    auto other = std::make_unique<Station>(db.connectionString(),
                                           QStringList{"Bay 1", "Bay 2", "Bay 3", "Bay 4"});
    other->check();
    Station station(db.connectionString(), {"Bay 1"});

    struct Step
    {
        const char *title;
        QStringList otherNames; // the other station's channels by then
        QStringList ownNames;
        QStringList shared;
        QString told; // the last notice, empty when it was taken back
    };
    const Step steps[] = {
        {"one name", {"Bay 1", "Bay 2", "Bay 3", "Bay 4"}, {"Bay 1"}, {"Bay 1"}, notice("'Bay 1'", false)},
        {"two names", {"Bay 1", "Bay 2", "Bay 3", "Bay 4"}, {"Bay 1", "Bay 2"}, {"Bay 1", "Bay 2"},
         notice("'Bay 1' and 'Bay 2'", true)},
        {"three names", {"Bay 1", "Bay 2", "Bay 3", "Bay 4"}, {"Bay 1", "Bay 2", "Bay 3", "Own 4"},
         {"Bay 1", "Bay 2", "Bay 3"}, notice("'Bay 1', 'Bay 2' and 'Bay 3'", true)},
        {"the other renamed two", {"Other 1", "Other 2", "Bay 3", "Bay 4"}, {"Bay 1", "Bay 2", "Bay 3", "Own 4"},
         {"Bay 3"}, notice("'Bay 3'", false)},
        {"the other renamed the last", {"Other 1", "Other 2", "Other 3", "Bay 4"},
         {"Bay 1", "Bay 2", "Bay 3", "Own 4"}, {}, QString()},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.title);
        other->rename(s.otherNames);
        other->check();
        station.rename(s.ownNames);
        EXPECT_EQ(station.check(), s.shared);
        ASSERT_FALSE(station.notices.isEmpty());
        EXPECT_EQ(station.notices.last(), s.told);
    }

    // Both stations' names alike again; the other ends, and the notice goes.
    other->rename({"Bay 1", "Bay 2", "Bay 3", "Bay 4"});
    other->check();
    EXPECT_EQ(station.check(), QStringList({"Bay 1", "Bay 2", "Bay 3"}));
    other.reset();
    const qsizetype told = station.notices.size();
    // PostgreSQL lets go of an ended session's locks once its server process has seen the
    // client go, a moment after the close returns: the names are still in use until then.
    QStringList shared = station.check();
    for (QDeadlineTimer wait(10000); !shared.isEmpty() && !wait.hasExpired(); shared = station.check())
        QThread::msleep(20);
    EXPECT_EQ(shared, QStringList());
    EXPECT_EQ(station.notices.size(), told + 1);
    EXPECT_EQ(station.notices.last(), QString());
    EXPECT_EQ(station.check(), QStringList());
    EXPECT_EQ(station.notices.size(), told + 1) << "nothing to take back twice";
}

// A station that renamed its channels and is started again under its old names: no running
// station uses them, and it says nothing.
TEST_P(SharedNames, NamesGivenUpAreNotFoundByAStationStartedAgain)
{
    Station renamed(db.connectionString(), {"Bay 1", "Bay 2"});
    renamed.check();
    renamed.rename({"Line 1", "Line 2"});
    renamed.check();
    Station again(db.connectionString(), {"Bay 1", "Bay 2"});
    EXPECT_EQ(again.check(), QStringList());
    EXPECT_EQ(again.notices, QStringList());
}

INSTANTIATE_TEST_SUITE_P(Engines, SharedNames, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         dbtest::EngineName());

} // namespace
