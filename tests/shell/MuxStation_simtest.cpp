// The multiplexer demo on a whole station over the simulator's terminal: a demo line brings a
// panel with a unit at each position of a multiplexer programmer, the station runs the
// multiplexer demo script once per enabled position, each row ends PASS or FAIL with its
// text, and every unit gets a record of its own that names its position.

#include "SimBus.h"
#include "SimDemo.h"
#include "StationRig.h"
#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "platform/KWMessageDlg.h"
#include "platform/Registry.h"
#include "records/DbFixture.h"
#include "shell/MainLoop.h"

#include <QSqlQuery>

#include <atomic>

using shelltest::StationRig;

namespace {

constexpr int Positions = 4;
constexpr int TickMs = 100;

struct Unit
{
    int id = 0;
    int position = 0; // from 1, as the record keeps it
    QString status, errorMessage;
};

struct Setup
{
    const char *name;
    // The count the station kept from its last run, and the positions its configuration
    // enables; a station that never ran knows of no multiplexer before it asks the programmer.
    int lastMuxCount;
    QString enabled; // "1,1,0,1": position 3 switched off
    std::uint32_t seed; // one whose first panel fails a unit (checked below)
};

void PrintTo(const Setup &setup, std::ostream *os)
{
    *os << setup.name;
}

class MuxStation : public shelltest::StationLoopTest<::testing::TestWithParam<Setup>>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.ok()) << scratch.error().toStdString();
        SimDemo::Settings settings;
        settings.seed = GetParam().seed;
        settings.insertAfterMs = 2 * TickMs;
        settings.programMs = 3 * TickMs;
        settings.removeAfterMs = 2 * TickMs;
        demo = std::make_unique<SimDemo>(settings, [this] { return simNow.load(); });
        ASSERT_TRUE(bus.start());
        bus.addProgrammer(0);
        ASSERT_TRUE(bus.edit(0, [](SimProgrammer &p) { ASSERT_TRUE(p.makeMultiplexer(Positions)); }));
        demo->attach(bus);

        ASSERT_TRUE(rig.packDemoScript(QStringLiteral("mux.txt"), QStringLiteral("mux.VSF")));
        std::vector<shelltest::Key> keys = rig.oneChannel(QStringLiteral("mux.VSF"));
        keys.push_back({"DB", "Connection", scratch.connectionString()});
        const QStringList enabled = GetParam().enabled.split(QLatin1Char(','));
        for (int c = 0; c < enabled.size(); ++c)
            keys.push_back({QStringLiteral("MUX Programmer 0"), QStringLiteral("Channel%1").arg(c), enabled.at(c)});
        rig.writeConfiguration(keys);
        RegIniFile(QStringLiteral("Software\\Vantora\\Tools"))
            .WriteInteger(QStringLiteral("Startup"), QStringLiteral("Last MUX Count0"), GetParam().lastMuxCount);
        rig.mapPortTo(bus.slavePath());
        openStationLoop();
    }

    void tick()
    {
        loop->timerMainTimer();
        simNow += TickMs;
    }

    PellState &frame() { return station->Script().frame(0); }
    QString status(int row) { return frame().GetMUXListItem(row)->value(0); }

    // The configuration's word for the position, as a supervisor may write it by hand.
    bool enabled(int row) const
    {
        const QString word = GetParam().enabled.split(QLatin1Char(',')).value(row);
        return word != QLatin1String("0") && word.compare(QLatin1String("False"), Qt::CaseInsensitive) != 0;
    }

    // Every enabled row has its unit's outcome.
    bool panelDone()
    {
        if (frame().GetMUXCount() != Positions)
            return false;
        for (int row = 0; row < Positions; ++row)
            if (enabled(row) && status(row) != QLatin1String("PASS") && status(row) != QLatin1String("FAIL"))
                return false;
        return true;
    }

    QList<Unit> units()
    {
        QSqlQuery q(dm.Database());
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT Id, MUXChannel, Status, Error_Message FROM ProgStatus ORDER BY Id")));
        QList<Unit> rows;
        while (q.next())
            rows << Unit{q.value(0).toInt(), q.value(1).toInt(), q.value(2).toString(), q.value(3).toString()};
        return rows;
    }

    dbtest::ScratchDatabase scratch{dbtest::Engine::SQLite};
    std::atomic<std::int64_t> simNow{0};
    std::unique_ptr<SimDemo> demo;
    SimBus bus;
    ScriptedPrompts prompts;
};

TEST_P(MuxStation, PanelRunsOverEachEnabledPositionAndEachRowReportsItsUnit)
{
    // The positions the script visits, in order, and the demo line's outcome for each.
    QList<int> visited;
    for (int row = 0; row < Positions; ++row)
        if (enabled(row))
            visited << row;
    int failures = 0;
    for (int unit = 0; unit < visited.size(); ++unit)
        failures += SimDemo::outcome(GetParam().seed, 0, unit, 6) != nullptr;
    ASSERT_GT(failures, 0) << "the seed must fail a unit of the first panel";
    ASSERT_LT(failures, visited.size()) << "and pass another";

    // The main timer runs before auto programming starts, as after start-up.
    tick();
    prompts.answerMessage(mrYes, QStringLiteral("Now starting Auto Programming Mode."));
    loop->actStartAutoExecute();
    for (int t = 0; t < 400 && !panelDone(); ++t)
        tick();
    ASSERT_TRUE(panelDone()) << "at " << station->Script().CurrentLineText[0].toStdString() << ": "
                             << frame().GetCurrentErrorMessage().toStdString();

    const QList<Unit> records = units();
    ASSERT_EQ(records.size(), visited.size()) << "one record per unit of the panel, none more";
    for (int unit = 0; unit < visited.size(); ++unit) {
        const int row = visited.at(unit);
        SCOPED_TRACE(row);
        const SimDemo::Failure *failure = SimDemo::outcome(GetParam().seed, 0, unit, 6);
        const PellListRow *item = frame().GetMUXListItem(row);
        EXPECT_EQ(records.at(unit).position, row + 1);
        if (failure) {
            const QString error = QStringLiteral("System Error %1").arg(failure->systemError);
            EXPECT_EQ(item->value(0), QStringLiteral("FAIL"));
            EXPECT_EQ(item->image, 1);
            EXPECT_TRUE(item->value(1).contains(error)) << item->value(1).toStdString();
            EXPECT_EQ(records.at(unit).status, QStringLiteral("FAIL"));
            EXPECT_TRUE(records.at(unit).errorMessage.contains(error)) << records.at(unit).errorMessage.toStdString();
        } else {
            EXPECT_EQ(item->value(0), QStringLiteral("PASS"));
            EXPECT_EQ(item->image, 0);
            EXPECT_EQ(item->value(1), QStringLiteral("Unit programmed"));
            EXPECT_EQ(records.at(unit).status, QStringLiteral("PASS"));
        }
        EXPECT_EQ(item->value(2), QString::number(records.at(unit).id)) << "the row names its unit's record";
    }
    for (int row = 0; row < Positions; ++row)
        if (!enabled(row)) {
            EXPECT_EQ(status(row), QStringLiteral("DISABLED")) << row;
        }
    EXPECT_EQ(bus.programmer(0).muxSelected, visited.last()) << "the last enabled position was selected last";
}

INSTANTIATE_TEST_SUITE_P(Stations, MuxStation,
                         ::testing::Values(Setup{"NeverRanBefore", 0, QStringLiteral("1,1,1,1"), 3},
                                           Setup{"KnowsItsMultiplexer", Positions, QStringLiteral("1,1,0,1"), 17},
                                           // A station's first run, or the first after a crash
                                           // that left no count behind: a position switched
                                           // off stays off.
                                           Setup{"NeverRanBeforeWithAPositionOff", 0, QStringLiteral("1,1,0,1"), 17},
                                           Setup{"PositionOffWrittenAsFalse", Positions,
                                                 QStringLiteral("True,True,False,True"), 17}),
                         [](const ::testing::TestParamInfo<Setup> &info) { return std::string(info.param.name); });

} // namespace

namespace {

// A station whose programmer was a multiplexer at its last run and is a plain one now: once
// the programmer has answered, the multiplexer's rows are gone, and a later configuration
// load (as closing the setup dialog makes) does not bring them back.
class MuxCountChange : public shelltest::StationLoopTest<>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.ok()) << scratch.error().toStdString();
        ASSERT_TRUE(bus.start());
        bus.addProgrammer(0);
        ASSERT_TRUE(rig.packDemoScript(QStringLiteral("demo.txt"), QStringLiteral("demo.VSF")));
        std::vector<shelltest::Key> keys = rig.oneChannel(QStringLiteral("demo.VSF"));
        keys.push_back({"DB", "Connection", scratch.connectionString()});
        rig.writeConfiguration(keys);
        RegIniFile(QStringLiteral("Software\\Vantora\\Tools"))
            .WriteInteger(QStringLiteral("Startup"), QStringLiteral("Last MUX Count0"), 8);
        rig.mapPortTo(bus.slavePath());
        openStationLoop();
    }

    PellState &frame() { return station->Script().frame(0); }

    dbtest::ScratchDatabase scratch{dbtest::Engine::SQLite};
    SimBus bus;
    ScriptedPrompts prompts;
};

TEST_F(MuxCountChange, RowsOfAnEarlierMultiplexerDoNotComeBackAfterALoad)
{
    EXPECT_EQ(frame().GetMUXCount(), 8) << "the count the last run left";
    prompts.answerMessage(mrYes, QStringLiteral("Now starting Auto Programming Mode."));
    loop->actStartAutoExecute();
    for (int t = 0; t < 20 && frame().GetVersionNumber().isEmpty(); ++t)
        loop->timerMainTimer();
    ASSERT_FALSE(frame().GetVersionNumber().isEmpty()) << "the programmer was identified";
    EXPECT_EQ(frame().GetMUXCount(), 0);

    prompts.answerMessage(mrYes, QStringLiteral("Now Stopping Auto Programming Mode."));
    loop->sbtnShutdownClick();
    loop->timerMainTimer();
    ASSERT_FALSE(station->Script().AutoProgram);
    ASSERT_TRUE(station->ReadData());
    EXPECT_EQ(frame().GetMUXCount(), 0);
    EXPECT_FALSE(frame().panChannelsTop.visible) << "no multiplexer rows";
}

} // namespace
