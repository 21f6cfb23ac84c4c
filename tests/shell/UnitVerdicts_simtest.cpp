// A unit's record tells its own unit's verdict, whatever Status its script, a claim or a
// broadcast wrote before: a whole station over the simulator, run tick by tick, with every
// shape of script a site writes (PASS at the end, PASS before a last check, a pessimistic FAIL
// first, other fields, claims of open and closed rows, no record at all, a connection wait, a
// script whose own last word is FAIL)
// and every way a unit ends (it passes, a line fails, the operator aborts during a step or
// while the unit waits to be taken off, Shutdown, a signal, a second signal late in the
// close, the programmer line lost). After every tick the invariant of UnitInvariant holds,
// and the unit ends with the verdict of its way to end.

#include "SimBus.h"
#include "StationRig.h"
#include "UnitInvariant.h"
#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "common/TestFiles.h"
#include "engine/BrixScript.h"
#include "engine/FailurePath.h"
#include "engine/PellState.h"
#include "engine/ScriptFile.h"
#include "engine/UnitLife.h"
#include "platform/IniFile.h"
#include "platform/KWMessageDlg.h"
#include "records/DbFixture.h"
#include "shell/MainLoop.h"

#include <QFile>
#include <QSqlQuery>

#include <functional>
#include <ostream>

using shelltest::Key;

namespace {

constexpr int Channels = 2;

// What the script does where "{STEP}" stands, and what happens to the unit there.
enum class End {
    Pass,             // a plain step
    FailingLine,      // a line that fails
    AbortDuringStep,  // the operator's Abort while the unit waits in a DELAY
    AbortWhenHandedBack, // the operator's Abort while the unit waits to be taken off
    Shutdown,         // Shutdown during the step
    Signal,           // the close on a signal during the step
    SecondSignalLate, // a second signal after the close's bound: the process ends at once
    LineLost,         // the programmer line goes during the step
    LineLostWhenHandedBack,
    ShutdownWhenHandedBack,
    SignalWhenHandedBack,
};

struct Shape
{
    const char *name;
    const char *body; // lines between the header and the hand-back; {STEP} is the step
    // A row an outside program put there for the claim: its Barcode1 and Status.
    const char *claimBarcode = nullptr;
    const char *claimStatus = nullptr;
    bool record = true;
    // The script's own last word is FAIL: a unit that would pass ends FAIL.
    bool ownFailLast = false;
};

const Shape kShapes[] = {
    {"PassAtTheEnd", "GetUniqueId\r\n{STEP}\r\nSetDB @Status=PASS\r\n"},
    {"PassBeforeTheStep", "GetUniqueId\r\nSetDB @Status=PASS\r\n{STEP}\r\n"},
    {"PessimisticFailFirst", "GetUniqueId\r\nSetDB @Status=FAIL\r\n{STEP}\r\nSetDB @Status=PASS\r\n"},
    {"OtherFields", "GetUniqueId\r\nSetDB @Barcode1=SN-1\r\nSetDB @Barcode2=LOT-7\r\n{STEP}\r\nSetDB @Status=PASS\r\n"},
    {"ClaimByStatus", "Wait NewRecord @Status=REMOTESTART\r\nSetDB @Status=READ\r\n{STEP}\r\nSetDB @Status=PASS\r\n",
     "", "REMOTESTART"},
    {"ClaimOfAnOpenRow", "Wait NewRecord @Barcode1=SN-{CH}\r\n{STEP}\r\nSetDB @Status=PASS\r\n", "SN-{CH}", "WAITING"},
    {"ClaimOfAPassedRow", "Wait NewRecord @Barcode1=SN-{CH}\r\n{STEP}\r\nSetDB @Status=PASS\r\n", "SN-{CH}", "PASS"},
    {"ClaimOfAFailedRow", "Wait NewRecord @Barcode1=SN-{CH}\r\n{STEP}\r\nSetDB @Status=PASS\r\n", "SN-{CH}", "FAIL"},
    {"NoRecord", "{STEP}\r\n", nullptr, nullptr, false},
    {"ConnectionWaitFirst", "Wait State=CONNECTED\r\nGetUniqueId\r\n{STEP}\r\nSetDB @Status=PASS\r\n"},
    {"OwnFailLast", "GetUniqueId\r\nSetDB @Status=PASS\r\n{STEP}\r\nSetDB @Status=FAIL\r\n", nullptr, nullptr, true, true},
};

struct Cell
{
    const Shape *shape;
    End end;
};

const char *endName(End e)
{
    switch (e) {
    case End::Pass: return "Pass";
    case End::FailingLine: return "FailingLine";
    case End::AbortDuringStep: return "AbortDuringStep";
    case End::AbortWhenHandedBack: return "AbortWhenHandedBack";
    case End::Shutdown: return "Shutdown";
    case End::Signal: return "Signal";
    case End::SecondSignalLate: return "SecondSignalLate";
    case End::LineLost: return "LineLost";
    case End::LineLostWhenHandedBack: return "LineLostWhenHandedBack";
    case End::ShutdownWhenHandedBack: return "ShutdownWhenHandedBack";
    case End::SignalWhenHandedBack: return "SignalWhenHandedBack";
    }
    return "?";
}

void PrintTo(const Cell &c, std::ostream *os)
{
    *os << c.shape->name << "_" << endName(c.end);
}

std::vector<Cell> allCells()
{
    std::vector<Cell> cells;
    for (const Shape &s : kShapes)
        for (End e : {End::Pass, End::FailingLine, End::AbortDuringStep, End::AbortWhenHandedBack, End::Shutdown,
                      End::Signal, End::SecondSignalLate, End::LineLost, End::LineLostWhenHandedBack,
                      End::ShutdownWhenHandedBack, End::SignalWhenHandedBack})
            cells.push_back({&s, e});
    return cells;
}

UnitVerdict expectedVerdict(End e)
{
    switch (e) {
    case End::Pass:
    case End::AbortWhenHandedBack:
    case End::LineLostWhenHandedBack:
    case End::ShutdownWhenHandedBack:
    case End::SignalWhenHandedBack: return UnitVerdict::Pass;
    case End::FailingLine:
    case End::LineLost: return UnitVerdict::Fail;
    default: return UnitVerdict::Aborted;
    }
}

bool stepWaits(End e)
{
    return e == End::AbortDuringStep || e == End::Shutdown || e == End::Signal || e == End::SecondSignalLate
           || e == End::LineLost;
}

class UnitVerdicts : public shelltest::StationLoopTest<::testing::TestWithParam<Cell>>
{
protected:
    void SetUp() override
    {
        scratch = std::make_unique<dbtest::ScratchDatabase>(dbtest::Engine::SQLite);
        ASSERT_TRUE(scratch->ok()) << scratch->error().toStdString();
        ASSERT_TRUE(bus.start());
        for (int node = 0; node < Channels; ++node) {
            bus.addProgrammer(node);
            ASSERT_TRUE(bus.edit(node, [](SimProgrammer &p) {
                p.systemState = SimState::NimbusMode;
                p.setTargetConnected(true);
            }));
        }
        const Cell &cell = GetParam();
        const End end = cell.end;
        QString step = QStringLiteral("Label #step");
        if (end == End::FailingLine)
            step = QStringLiteral("CheckFileExists missing.bin");
        else if (stepWaits(end))
            step = QStringLiteral("DELAY 20000");
        const QString script = QStringLiteral(";VSFHeader|unit\r\nConnectionType None\r\nCanGoWaitDisconnect YES\r\n")
                               + QString(QLatin1String(cell.shape->body)).replace(QLatin1String("{STEP}"), step)
                               + QStringLiteral("GoWaitDisconnect\r\nWait State=WAITDISCONNECTION\r\n");
        QDir().mkpath(rig.scriptFolder());
        for (int c = 0; c < Channels; ++c) {
            QByteArray stored;
            QString message;
            ASSERT_TRUE(ScriptFile::pack(QString(script).replace(QLatin1String("{CH}"), QString::number(c)).toLatin1(),
                                         stored, message))
                << message.toStdString();
            writeTestFile(rig.scriptFolder(), QStringLiteral("unit%1.VSF").arg(c), stored);
        }
        std::vector<Key> keys = rig.oneChannel(QStringLiteral("unit0.VSF"));
        keys.insert(keys.end(), {{"General", "No of Pell", QString::number(Channels)},
                                 {"Pell Module 1", "Address", "1"},
                                 {"Pell Module 1", "Script File", "unit1.VSF"},
                                 {"DB", "Connection", scratch->connectionString()}});
        rig.writeConfiguration(keys);
        portName = rig.home() + QStringLiteral("/ttyCOM1");
        ASSERT_TRUE(QFile::link(bus.slavePath(), portName));
        rig.mapPortTo(portName);
        openStationLoop();
        ASSERT_FALSE(HasFatalFailure());
        if (cell.shape->claimStatus)
            for (int c = 0; c < Channels; ++c)
                insertClaimRow(c);
        station->BatchCounting = true;
        loop->SetBatchSize(1000);
        invariant = std::make_unique<shelltest::UnitInvariant>(station->Script(), [this] { return dm.Database(); });
        prompts.answerMessage(mrYes, QStringLiteral("Now starting Auto Programming Mode."));
        loop->actStartAutoExecute();
    }

    void TearDown() override
    {
        invariant.reset();
        shelltest::StationLoopTest<::testing::TestWithParam<Cell>>::TearDown();
        bus.stop();
    }

    // The row of a first run (or an outside program) that the claim finds.
    void insertClaimRow(int channel)
    {
        const Shape &shape = *GetParam().shape;
        QSqlQuery q(dm.Database());
        q.prepare(QStringLiteral("INSERT INTO ProgStatus (Status, Barcode1, Error_Message) VALUES (?, ?, ?)"));
        q.addBindValue(QLatin1String(shape.claimStatus));
        q.addBindValue(QString(QLatin1String(shape.claimBarcode)).replace(QLatin1String("{CH}"), QString::number(channel)));
        q.addBindValue(QStringLiteral("first run"));
        ASSERT_TRUE(q.exec());
    }

    void tick()
    {
        loop->timerMainTimer();
        invariant->look();
    }

    // Ticks until every channel's unit is at a line that starts with prefix (upper case).
    bool tickTo(const QString &prefix, int most = 60)
    {
        TBrixScript &s = station->Script();
        for (int t = 0; t < most; ++t) {
            bool all = true;
            for (int c = 0; c < Channels; ++c)
                all = all && s.GetLine(c, s.CurrentLine[size_t(c)]).toUpper().startsWith(prefix);
            if (all)
                return true;
            tick();
        }
        return false;
    }

    // Ticks until every channel's unit has ended.
    bool tickToEnds(int most = 60)
    {
        for (int t = 0; t < most; ++t) {
            bool all = true;
            for (int c = 0; c < Channels; ++c)
                all = all && station->Script().units().phase(c) == UnitLives::Phase::Ended;
            if (all)
                return true;
            tick();
        }
        return false;
    }

    int batchInIni(const char *key)
    {
        IniFile ini(rig.dataFolder() + QStringLiteral("/Corvane.INI"));
        return ini.ReadInteger(QStringLiteral("Batch Stats"), QLatin1String(key), -1);
    }

    std::unique_ptr<dbtest::ScratchDatabase> scratch;
    SimBus bus;
    QString portName;
    ScriptedPrompts prompts;
    std::unique_ptr<shelltest::UnitInvariant> invariant;
};

TEST_P(UnitVerdicts, TheRecordSaysWhatTheUnitsEndSaid)
{
    const Cell &cell = GetParam();
    const End end = cell.end;
    TBrixScript &s = station->Script();
    int ended = -1; // how the process ended, where it did

    switch (end) {
    case End::Pass:
    case End::FailingLine:
        ASSERT_TRUE(tickToEnds());
        break;
    case End::AbortDuringStep:
        ASSERT_TRUE(tickTo(QStringLiteral("WAIT DELAY")));
        for (int c = 0; c < Channels; ++c)
            EXPECT_TRUE(s.frame(c).btnAbort.enabled) << "a unit under way offers Abort";
        prompts.answerMessage(mrYes, QStringLiteral("Do you want to abort all programming actions"));
        loop->actAbortExecute();
        ASSERT_TRUE(tickToEnds());
        break;
    case End::AbortWhenHandedBack:
    case End::LineLostWhenHandedBack:
    case End::ShutdownWhenHandedBack:
    case End::SignalWhenHandedBack:
        ASSERT_TRUE(tickTo(QStringLiteral("WAIT STATE=WAITDISCONNECTION")));
        ASSERT_TRUE(tickToEnds());
        for (int c = 0; c < Channels; ++c)
            EXPECT_FALSE(s.frame(c).btnAbort.enabled) << "a unit handed back has nothing to abort";
        if (end == End::AbortWhenHandedBack) {
            prompts.answerMessage(mrYes, QStringLiteral("Do you want to abort all programming actions"));
            loop->actAbortExecute();
            EXPECT_EQ(loop->panels[0], MainLoop::NothingToAbortText);
        } else if (end == End::ShutdownWhenHandedBack) {
            prompts.answerMessage(mrYes, QStringLiteral("Now Stopping Auto Programming Mode."));
            loop->sbtnShutdownClick();
        } else if (end == End::SignalWhenHandedBack) {
            OperatorPrompts::setInstance(nullptr);
            loop->closeWithoutQuestion();
        } else {
            bus.vanish();
            QFile::remove(portName);
        }
        for (int t = 0; t < 4 && !loop->closed(); ++t)
            tick();
        break;
    case End::Shutdown:
        ASSERT_TRUE(tickTo(QStringLiteral("WAIT DELAY")));
        prompts.answerMessage(mrYes, QStringLiteral("Now Stopping Auto Programming Mode."));
        for (int c = 0; c < Channels; ++c)
            prompts.answerMessage(mrYes, QStringLiteral("is currently Programming a target system."));
        loop->sbtnShutdownClick();
        tick();
        break;
    case End::Signal:
    case End::SecondSignalLate: {
        ASSERT_TRUE(tickTo(QStringLiteral("WAIT DELAY")));
        OperatorPrompts::setInstance(nullptr);
        loop->repeatSignalBoundMs = 0;
        loop->endProcess = [&ended](int code) { ended = code; };
        loop->closeWithoutQuestion();
        // Before anything else runs (a display gone, a process ended midway), the records
        // and the batch counters say how the units ended.
        invariant->look();
        if (cell.shape->record) {
            EXPECT_EQ(batchInIni("Batch Fail"), Channels) << "the batch counters are kept first";
        }
        if (end == End::SecondSignalLate) {
            loop->endAtOnce();
            EXPECT_EQ(ended, 1);
        } else {
            tick();
        }
        break;
    }
    case End::LineLost:
        ASSERT_TRUE(tickTo(QStringLiteral("WAIT DELAY")));
        bus.vanish();
        QFile::remove(portName);
        for (int t = 0; t < 3; ++t)
            tick();
        break;
    }
    invariant->look();

    UnitVerdict expected = expectedVerdict(end);
    if (cell.shape->ownFailLast && expected == UnitVerdict::Pass)
        expected = UnitVerdict::Fail;
    const bool stopped = end == End::Shutdown || end == End::Signal || end == End::SecondSignalLate;
    for (int c = 0; c < Channels; ++c) {
        SCOPED_TRACE(c);
        if (stopped && !cell.shape->record) {
            // A unit without a record stops with the station and records nothing.
            EXPECT_FALSE(s.units().underWay(c));
            continue;
        }
        EXPECT_STREQ(UnitLives::verdictText(s.units().verdict(c)), UnitLives::verdictText(expected))
            << s.frame(c).GetCurrentErrorMessage().toStdString();
        EXPECT_FALSE(s.frame(c).btnAbort.enabled);
    }
    EXPECT_TRUE(invariant->faults.isEmpty()) << invariant->faults.join(QLatin1Char('\n')).toStdString();
    if (cell.shape->record) {
        EXPECT_EQ(invariant->recorded, Channels) << "every unit's record was looked at";
    }
    // The batch counts each unit once, as it ended.
    if (!(stopped && !cell.shape->record) && end != End::LineLost && end != End::LineLostWhenHandedBack) {
        // Counted as they ended, before the stop.
        const bool passed = expected == UnitVerdict::Pass;
        EXPECT_EQ(station->BatchPassed, passed && cell.shape->record ? Channels : 0);
        EXPECT_EQ(station->BatchFailed, passed ? 0 : Channels);
    }
}

INSTANTIATE_TEST_SUITE_P(Cells, UnitVerdicts, ::testing::ValuesIn(allCells()),
                         [](const ::testing::TestParamInfo<Cell> &info) {
                             return std::string(info.param.shape->name) + "_" + endName(info.param.end);
                         });

} // namespace
