// A whole station over the simulator's terminal, with units under way when the programmer
// line goes or the operator stops: every unit's record ends FAIL or ABORTED with the text the
// operator saw, and a unit already passed keeps its PASS.
// - a lost line (the simulator's port removed) runs every open unit's failure path: FAIL, the
//   port's error text and the line the unit was at; the line brought back changes nothing;
// - Shutdown and Exit end the open units as the operator's Abort does, and the rows say so;
// - a close ends whatever the line does meanwhile, and a second request to end during the
//   close is ignored;
// - a programmer that stopped answering is not asked again by Shutdown;
// - the close on a signal writes each cut unit's programmer row as the operator's Abort does.

#include "SimBus.h"
#include "StationRig.h"
#include "common/LogCapture.h"
#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "common/TestFiles.h"
#include "engine/BrixScript.h"
#include "engine/FailurePath.h"
#include "engine/PellState.h"
#include "engine/ProgrammerOps.h"
#include "engine/ScriptFile.h"
#include "engine/UnitLife.h"
#include "platform/KWMessageDlg.h"
#include "records/DbFixture.h"
#include "shell/MainLoop.h"

#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <atomic>
#include <functional>

using shelltest::Key;

namespace {

// Channels 0 and 1 write a long image to the unit, one block per tick; channel 2's unit
// passes at once and waits to be taken off the fixture.
const char *const WriteScript = ";VSFHeader|write\r\n"
                                "ConnectionType None\r\n"
                                "CanGoWaitDisconnect YES\r\n"
                                "GetUniqueId\r\n"
                                "NMBFLASHWRITE 0 -1 FILE #image.bin#\r\n"
                                "SetDB @Status=PASS\r\n"
                                "GoWaitDisconnect\r\n"
                                "Wait State=WAITDISCONNECTION\r\n";
const char *const PassScript = ";VSFHeader|pass\r\n"
                               "ConnectionType None\r\n"
                               "CanGoWaitDisconnect YES\r\n"
                               "GetUniqueId\r\n"
                               "SetDB @Status=PASS\r\n"
                               "GoWaitDisconnect\r\n"
                               "Wait State=WAITDISCONNECTION\r\n";
constexpr int Channels = 3;

struct Unit
{
    QString status, errorMessage, currentLine, systemMessage;
};

class UnitEnd : public shelltest::StationLoopTest<::testing::TestWithParam<dbtest::Engine>>
{
protected:
    void SetUp() override
    {
        DBTEST_REQUIRE_ENGINE(GetParam());
        scratch = std::make_unique<dbtest::ScratchDatabase>(GetParam());
        ASSERT_TRUE(scratch->ok()) << scratch->error().toStdString();
        ASSERT_TRUE(bus.start());
        for (int node = 0; node < Channels; ++node) {
            bus.addProgrammer(node);
            ASSERT_TRUE(bus.edit(node, [](SimProgrammer &p) {
                p.systemState = SimState::NimbusMode;
                p.setTargetConnected(true);
            }));
        }
        QDir().mkpath(rig.scriptFolder());
        pack(WriteScript, QStringLiteral("write.VSF"));
        pack(PassScript, QStringLiteral("pass.VSF"));
        writeTestFile(rig.scriptFolder(), QStringLiteral("image.bin"), QByteArray(16 * 256, char(0x5A)));
        std::vector<Key> keys = rig.oneChannel(QStringLiteral("write.VSF"));
        keys.insert(keys.end(), {{"General", "No of Pell", QString::number(Channels)},
                                 {"Pell Module 1", "Address", "1"},
                                 {"Pell Module 1", "Script File", "write.VSF"},
                                 {"Pell Module 2", "Address", "2"},
                                 {"Pell Module 2", "Script File", "pass.VSF"},
                                 {"DB", "Connection", scratch->connectionString()}});
        rig.writeConfiguration(keys);
        // COM1 leads to the simulator through a name of its own, as an adapter's device name
        // does: the port can go and come back under it.
        portName = rig.home() + QStringLiteral("/ttyCOM1");
        ASSERT_TRUE(QFile::link(bus.slavePath(), portName));
        rig.mapPortTo(portName);
        openStationLoop();
        ASSERT_FALSE(HasFatalFailure());
        prompts.answerMessage(mrYes, QStringLiteral("Now starting Auto Programming Mode."));
        loop->actStartAutoExecute();
    }

    void TearDown() override
    {
        shelltest::StationLoopTest<::testing::TestWithParam<dbtest::Engine>>::TearDown();
        bus.stop();
        back.stop();
    }

    void pack(const char *plain, const QString &name)
    {
        QByteArray stored;
        QString message;
        ASSERT_TRUE(ScriptFile::pack(plain, stored, message)) << message.toStdString();
        writeTestFile(rig.scriptFolder(), name, stored);
    }

    // Ticks until the writing units are in the middle of their image and the passed one waits
    // to be taken off the fixture.
    void runToMidUnit()
    {
        TBrixScript &s = station->Script();
        auto midUnit = [&] {
            for (int k = 0; k < 2; ++k)
                if (!s.GetLine(k, s.CurrentLine[size_t(k)]).startsWith(QLatin1String("NMBPOLLEDFLASHWRITE WAIT 4")))
                    return false;
            return record(2).status == QLatin1String("PASS");
        };
        for (int tick = 0; tick < 40 && !midUnit(); ++tick)
            loop->timerMainTimer();
        ASSERT_TRUE(midUnit()) << s.GetLine(0, s.CurrentLine[0]).toStdString() << " / "
                               << s.frame(0).GetCurrentErrorMessage().toStdString();
        for (int k = 0; k < Channels; ++k)
            ids[size_t(k)] = s.frame(k).GetId();
        for (int k = 0; k < 2; ++k)
            ASSERT_EQ(record(k).status, QStringLiteral("WAITING"));
    }

    // The record of a channel's unit (the one it had at runToMidUnit), read afresh.
    Unit record(int channel)
    {
        const int id = ids[size_t(channel)] > 0 ? ids[size_t(channel)] : station->Script().frame(channel).GetId();
        QSqlQuery q(dm.Database());
        q.prepare(QStringLiteral(
            "SELECT Status, Error_Message, Current_Line, System_Message FROM ProgStatus WHERE Id = ?"));
        q.addBindValue(id);
        if (!q.exec() || !q.next())
            return {QStringLiteral("<no record %1>").arg(id), {}, {}, {}};
        return {q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()};
    }

    // The two channels mid-unit end as the operator's Abort ends them; the unit that had
    // passed keeps its PASS.
    void expectOpenUnitsAborted()
    {
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(k);
            const Unit unit = record(k);
            EXPECT_EQ(unit.status, QStringLiteral("ABORTED"));
            EXPECT_TRUE(unit.errorMessage.startsWith(QLatin1String("Operator Aborted ")))
                << unit.errorMessage.toStdString();
        }
        EXPECT_EQ(record(2).status, QStringLiteral("PASS"));
    }

    // Shutdown in the middle of the writing units, carried out at the end of a tick.
    void shutdownMidUnit()
    {
        runToMidUnit();
        prompts.answerMessage(mrYes, QStringLiteral("Now Stopping Auto Programming Mode."));
        // The writing channels' programmers are in programming mode: the operator is asked for each.
        prompts.answerMessage(mrYes, QStringLiteral("is currently Programming a target system."));
        prompts.answerMessage(mrYes, QStringLiteral("is currently Programming a target system."));
        loop->sbtnShutdownClick();
        loop->timerMainTimer();
    }

    // The station stopped (Shutdown) and still polling; the line pulled after a poll, before
    // anything else finds it gone: the close's own reset broadcast is the first to.
    void closeAfterAPulledLine(const std::function<void()> &close)
    {
        shutdownMidUnit();
        loop->timerMainTimer();
        ASSERT_TRUE(station->Script().frame(0).LastCommsOK);
        station->timerMain.stop();
        bus.vanish();
        QFile::remove(portName);
        int terminated = 0;
        loop->terminate = [&] { ++terminated; };
        EXPECT_NO_THROW(close());
        EXPECT_TRUE(loop->closed());
        EXPECT_EQ(terminated, 1) << "the close ran to its end";
        for (int k = 0; k < 2; ++k)
            EXPECT_NE(record(k).status, QStringLiteral("WAITING")) << k;
        loop->terminate = [] {};
    }

    // The programmer's row of a channel's unit (ProgInfo), by lower-case column name; empty
    // without one.
    QVariantMap progInfo(int channel)
    {
        QSqlQuery q(dm.Database());
        q.prepare(QStringLiteral("SELECT * FROM ProgInfo WHERE Id = ?"));
        q.addBindValue(ids[size_t(channel)]);
        QVariantMap row;
        if (q.exec() && q.next())
            for (int i = 0; i < q.record().count(); ++i)
                row.insert(q.record().fieldName(i).toLower(), q.value(i));
        return row;
    }

    std::unique_ptr<dbtest::ScratchDatabase> scratch;
    SimBus bus;
    SimBus back;
    QString portName;
    ScriptedPrompts prompts;
    std::array<int, Channels> ids{};
};

TEST_P(UnitEnd, LostLineFailsEveryOpenUnitWithThePortsErrorAndItsLine)
{
    runToMidUnit();
    bus.vanish();
    // The tick that finds the line gone, and one more while it stays gone.
    loop->timerMainTimer();
    loop->timerMainTimer();

    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const Unit unit = record(k);
        EXPECT_EQ(unit.status, QStringLiteral("FAIL"));
        EXPECT_EQ(unit.errorMessage, QStringLiteral("ERROR - Invalid COM port, COM1"));
        EXPECT_TRUE(unit.systemMessage.startsWith(QLatin1String("Communication Error - Unable to use COM1")))
            << unit.systemMessage.toStdString();
        // The script's own line, not the continuation that stood in for it between blocks.
        EXPECT_EQ(unit.currentLine, QStringLiteral("NMBFLASHWRITE 0 -1 FILE #image.bin#"));
        // What the operator sees is what the record says.
        const PellState &f = station->Script().frame(k);
        EXPECT_EQ(f.GetCurrentErrorMessage(), unit.errorMessage);
        EXPECT_EQ(f.GetCurrentStatusCaption(), unit.systemMessage);
    }
    EXPECT_EQ(record(2).status, QStringLiteral("PASS"));

    // The line comes back under its name; the ended units stay as they ended, Shutdown included.
    ASSERT_TRUE(back.start());
    for (int node = 0; node < Channels; ++node)
        back.addProgrammer(node);
    QFile::remove(portName);
    ASSERT_TRUE(QFile::link(back.slavePath(), portName));
    prompts.answerMessage(mrYes, QStringLiteral("Now Stopping Auto Programming Mode."));
    loop->sbtnShutdownClick();
    loop->timerMainTimer();
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(record(k).status, QStringLiteral("FAIL")) << k;
    EXPECT_EQ(record(2).status, QStringLiteral("PASS"));
}

// Shutdown (carried out at the end of a tick) and Exit (the close request, carried out at once
// when no tick runs) both end the open units as the operator's Abort does.
TEST_P(UnitEnd, ShutdownAbortsEveryOpenUnit)
{
    shutdownMidUnit();
    EXPECT_FALSE(station->Script().AutoProgram);
    expectOpenUnitsAborted();
    // The rows say what the records hold.
    for (int k = 0; k < Channels; ++k)
        EXPECT_EQ(station->Script().frame(k).lvChannels.rows.value(0).value(0), record(k).status) << k;
}

// A programmer switched off in the middle of its unit answers no status request: Shutdown
// still ends the unit it leaves behind, as the operator's Abort would, rather than leave its
// record open for a later sweep.
TEST_P(UnitEnd, ShutdownAbortsTheUnitOfAProgrammerThatStoppedAnsweringWithoutAskingItAgain)
{
    runToMidUnit();
    ASSERT_TRUE(bus.edit(0, [](SimProgrammer &p) { p.faults.set(SimFault::Silent); }));
    // It had reported an error, so its failure path would also read its diagnostics.
    station->Script().frame(0).SetSystemErrorStatus(47);
    loop->timerMainTimer(); // the tick that finds it silent
    EXPECT_FALSE(station->Script().frame(0).LastCommsOK);
    const char silent = station->Script().frame(0).GetAddressChar().toLatin1();
    std::atomic<int> asked{0};
    bus.setRequestWatch([&](char address, int) {
        if (address == silent)
            ++asked;
    });
    prompts.answerMessage(mrYes, QStringLiteral("Now Stopping Auto Programming Mode."));
    // Only the programmer that answers is still seen programming, and asked about.
    prompts.answerMessage(mrYes, QStringLiteral("is currently Programming a target system."));
    loop->sbtnShutdownClick();
    loop->timerMainTimer();
    bus.setRequestWatch(nullptr);
    // Not even the tick's own poll: it was silent at its last, and each request costs it a
    // time-out.
    EXPECT_EQ(asked.load(), 0);
    EXPECT_FALSE(station->Script().AutoProgram);
    expectOpenUnitsAborted();
}

TEST_P(UnitEnd, ExitAbortsTheUnitOfAProgrammerThatStoppedAnswering)
{
    runToMidUnit();
    ASSERT_TRUE(bus.edit(0, [](SimProgrammer &p) { p.faults.set(SimFault::Silent); }));
    loop->timerMainTimer();
    station->timerMain.stop();
    EXPECT_TRUE(loop->FormCloseQuery() || loop->closed());
    expectOpenUnitsAborted();
}

TEST_P(UnitEnd, ExitAbortsEveryOpenUnit)
{
    runToMidUnit();
    station->timerMain.stop();
    EXPECT_TRUE(loop->FormCloseQuery() || loop->closed());
    expectOpenUnitsAborted();
}

// The line pulled after the last poll: the close's reset broadcast finds no port, and the
// close still runs to its end, by Exit as by a signal.
TEST_P(UnitEnd, ExitAfterAPulledLineEndsTheStation)
{
    closeAfterAPulledLine([this] { loop->FormCloseQuery(); });
}

TEST_P(UnitEnd, SignalAfterAPulledLineEndsTheStation)
{
    closeAfterAPulledLine([this] { loop->closeWithoutQuestion(); });
}

// The line lost while a tick waits (an operator prompt open, say) and a stop before that
// tick's end fails its units: each unit keeps the port's error that ended it, not the
// operator's abort.
TEST_P(UnitEnd, AStopBeforeTheLostLineIsToldKeepsThePortsErrorInTheRecords)
{
    runToMidUnit();
    station->timerMain.stop();
    station->TimerBusy = true;
    bus.vanish();
    QFile::remove(portName);
    station->Script().programmer().GetSystemStatus(0, 1, false);
    loop->closeWithoutQuestion();
    station->TimerBusy = false;
    loop->timerMainTimer();
    EXPECT_TRUE(loop->closed());
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const Unit unit = record(k);
        EXPECT_EQ(unit.status, QStringLiteral("FAIL"));
        EXPECT_EQ(unit.errorMessage, QStringLiteral("ERROR - Invalid COM port, COM1"));
    }
    EXPECT_EQ(record(2).status, QStringLiteral("PASS"));
}

// A signal taken while a tick's exchange waits for its reply: the close's own requests (the
// units' aborts, the reset broadcast) go once that exchange has ended, none refused as nested.
TEST_P(UnitEnd, ASignalDuringAnExchangeSendsTheClosesRequestsAfterIt)
{
    runToMidUnit();
    station->timerMain.stop();
    TBrixScript &s = station->Script();
    bool signalled = false;
    s.Coms.OnAwaitReply = [&] {
        if (!signalled) {
            signalled = true;
            loop->closeWithoutQuestion();
        }
    };
    int terminated = 0;
    loop->terminate = [&] { ++terminated; };
    LogCapture log("corvane.link");
    loop->timerMainTimer();
    for (int i = 0; i < 100 && !loop->closed(); ++i)
        QTest::qWait(10);
    s.Coms.OnAwaitReply = nullptr;
    ASSERT_TRUE(signalled);
    EXPECT_TRUE(loop->closed());
    EXPECT_EQ(terminated, 1);
    EXPECT_FALSE(log.lines().join(QLatin1Char('\n')).contains(QStringLiteral("nested request refused")))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    expectOpenUnitsAborted();
    loop->terminate = [] {};
}

// A second close without a question while the first one still ends the units changes
// nothing: the close runs once. (A second signal does not come here: it ends the station at
// once, SignalClose_simtest.)
TEST_P(UnitEnd, ASecondRequestToEndDuringTheCloseIsIgnored)
{
    runToMidUnit();
    station->timerMain.stop();
    int windowsClosed = 0;
    int terminated = 0;
    loop->closeWindows = [&] { ++windowsClosed; };
    loop->terminate = [&] { ++terminated; };
    TBrixScript &s = station->Script();
    const auto failed = s.OnScriptFail;
    s.OnScriptFail = [&, failed](int channel) {
        if (failed)
            failed(channel);
        loop->closeWithoutQuestion();
    };
    LogCapture log("corvane.shell", QtInfoMsg);
    loop->closeWithoutQuestion();
    EXPECT_EQ(windowsClosed, 1);
    EXPECT_EQ(terminated, 1);
    expectOpenUnitsAborted();
    EXPECT_TRUE(log.lines().join(QLatin1Char('\n')).contains(QStringLiteral("ignored")))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    s.OnScriptFail = failed;
    loop->closeWindows = nullptr;
    loop->terminate = [] {};
}

// The operator's Abort ends channel 0's unit, and a signal then channel 1's, whose record
// the close ends before it asks any programmer: each unit's programmer row (ProgInfo: its
// serial, firmware, times, retries and diagnostics) is written, the close's as the operator's
// Abort writes it.
TEST_P(UnitEnd, ASignalWritesTheProgrammersRowAsTheOperatorsAbortDoes)
{
    for (int node = 0; node < 2; ++node)
        ASSERT_TRUE(bus.edit(node, [](SimProgrammer &p) {
            p.totalTime = 4321;
            p.flashTime = 1234;
            p.eepromTime = 56;
        }));
    runToMidUnit();
    TBrixScript &s = station->Script();
    ASSERT_TRUE(s.failure().MarkAborted(0));
    for (int tick = 0; tick < 5 && s.units().underWay(0); ++tick)
        loop->timerMainTimer();
    ASSERT_EQ(record(0).status, QStringLiteral("ABORTED"));
    ASSERT_TRUE(s.units().underWay(1)) << "channel 1's unit ended before the signal";
    station->timerMain.stop();
    loop->closeWithoutQuestion();
    ASSERT_TRUE(loop->closed());
    ASSERT_EQ(record(1).status, QStringLiteral("ABORTED"));

    const QVariantMap byAbort = progInfo(0), byClose = progInfo(1);
    ASSERT_FALSE(byAbort.isEmpty()) << "the operator's Abort wrote no programmer row";
    ASSERT_FALSE(byClose.isEmpty()) << "the close wrote no programmer row";
    EXPECT_EQ(byAbort.value(QStringLiteral("total_time_1")).toInt(), 4321);
    EXPECT_FALSE(byAbort.value(QStringLiteral("firmware")).toString().isEmpty());
    for (auto it = byAbort.cbegin(); it != byAbort.cend(); ++it) {
        if (it.key() == QLatin1String("id") || it.key() == QLatin1String("update_date")
            || it.key() == QLatin1String("script_time") || it.key() == QLatin1String("serial"))
            continue;
        EXPECT_EQ(byClose.value(it.key()), it.value()) << it.key().toStdString();
    }
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NE(s.frame(k).SerialNo, 0);
        EXPECT_EQ(progInfo(k).value(QStringLiteral("serial")).toInt(), s.frame(k).SerialNo);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, UnitEnd, ::testing::Values(dbtest::Engine::SQLite, dbtest::Engine::PostgreSQL),
                         dbtest::EngineName());

} // namespace
