// The upload tool over the simulator's terminal: while a stand-in Ferrier runs, the
// station's port is closed and the main loop stands still; afterwards the port is open
// again and every channel reads its script anew. Also when a script line asks for the
// upload, and when the tool is missing or cannot be started.

#include "FakeTools.h"
#include "SimBus.h"
#include "StationRig.h"
#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "engine/BrixScript.h"
#include "engine/Keywords.h"
#include "engine/ScriptCodes.h"
#include "engine/PellState.h"
#include "engine/ProgrammerOps.h"
#include "engine/ScriptFile.h"
#include "platform/IniFile.h"
#include "platform/KWMessageDlg.h"
#include "shell/MainLoop.h"

#include <QTimer>

using shelltest::Key;
using shelltest::StationRig;

namespace {

// Tests below name channels up to 3 outright, so a smaller number would break them.
constexpr int kChannels = 4;

// A station with its main loop on the simulated bus, where all channels run the same script file.
// SetUp() starts it with a harmless default script; a test that needs another calls TearDown() and
// then start() itself.
class UploadStation : public ::testing::Test
{
protected:
    void SetUp() override { start(";VSFHeader|u\r\nCLEARCOMMSERRORS\r\nRESETERRORS\r\n"); }
    // The loop was built on the station, so it goes first, then the station, and the bus last. The
    // station may be null here if start() gave up early.
    void TearDown() override
    {
        if (station)
            station->timerMain.stop();
        loop.reset();
        station.reset();
        bus.stop();
    }

    // The ASSERT macros leave only this function, so a test that calls it directly runs on after a
    // failure.
    void start(const QByteArray &script)
    {
        ASSERT_TRUE(bus.start());
        for (int i = 0; i < kChannels; ++i)
            bus.addProgrammer(i);
        const QString scripts = rig.home() + QStringLiteral("/scripts");
        QDir().mkpath(scripts);
        QByteArray stored;
        QString message;
        ASSERT_TRUE(ScriptFile::pack(script, stored, message));
        QFile vsf(scripts + QStringLiteral("/u.VSF"));
        ASSERT_TRUE(vsf.open(QIODevice::WriteOnly));
        vsf.write(stored);
        // Closed by hand because the station is opened further down in this same function, while
        // vsf is still alive, and must find the bytes on disk.
        vsf.close();

        std::vector<Key> keys = {{"General", "No of Pell", QString::number(kChannels)},
                                 {"General", "COM Port", "COM1"},
                                 {"General", "Timeout", "200"},
                                 {"General", "Script Path", scripts},
                                 {"General", "Confirm Shutdown", "0"}};
        for (int i = 0; i < kChannels; ++i) {
            keys.push_back({QStringLiteral("Pell Module %1").arg(i), "Address", QString::number(i)});
            keys.push_back({QStringLiteral("Pell Module %1").arg(i), "Script File", "u.VSF"});
        }
        rig.writeConfiguration(keys);
        rig.mapPortTo(bus.slavePath());

        // The answer is queued before the station opens, since this setup has no database
        // connection and the message comes up on the way.
        prompts.answerMessage(mrOk, QStringLiteral("Unable to open database connection"));
        station = rig.openStation(dm);
        // A failed assertion inside the rig does not stop this function, so it is checked before
        // the station is dereferenced.
        ASSERT_FALSE(::testing::Test::HasFailure());
        loop = std::make_unique<MainLoop>(*station);
        loop->bindEvents();
        // Closing sets a flag here, which the tests can read.
        loop->terminate = [this] { terminated = true; };
        loop->toolFolders = [this] { return ToolFolders{rig.programFolder() + QLatin1Char('/'), rig.home(), install(), {}}; };
    }

    QString install() const { return rig.home() + QStringLiteral("/install"); }
    QString ferrierFolder() const { return install() + QStringLiteral("/Ferrier"); }
    TBrixScript &script() { return station->Script(); }

    // Runs auto programming for a tick, so that every channel has its script.
    void runATick()
    {
        loop->actStartAutoExecute(true);
        loop->timerMainTimer();
        for (int i = 0; i < kChannels; ++i)
            ASSERT_FALSE(script().ScriptLines[size_t(i)].isEmpty()) << i;
    }

    StationRig rig;
    SimBus bus;
    ScriptedPrompts prompts;
    Tdm dm;
    std::unique_ptr<Station> station;
    std::unique_ptr<MainLoop> loop;
    bool terminated = false;
};

} // namespace

TEST_F(UploadStation, TheToolHasTheLineToItselfAndTheStationTakesItBackAfterwards)
{
    shelltest::writeTool(ferrierFolder() + QStringLiteral("/Ferrier"), shelltest::RecordingTool);
    runATick();
    // The hints and the baud rate below are given values that the run must undo: afterwards the
    // hints are empty and the rate is 38400 again.
    for (int i = 0; i < kChannels; ++i)
        script().frame(i).labVersion.hint = QStringLiteral("ALPHA=6");
    script().Coms.setBaud(115200);
    ASSERT_TRUE(bus.peerOpen());
    ASSERT_TRUE(station->timerMain.isActive());

    // Looked at while the tool runs (the wait keeps the event loop going).
    bool sampled = false, peerOpen = true, portOpen = true, timerActive = true, startAuto = true,
         running = false, upload = true;
    // Fires 150 ms into the run, from the event loop inside the call below, so the tool has to run
    // longer than that.
    QTimer::singleShot(150, [&] {
        sampled = true;
        peerOpen = bus.peerOpen();
        portOpen = station->PortOpen();
        timerActive = station->timerMain.isActive();
        running = loop->toolRunning();
        startAuto = loop->actionStates().shutdown;
        upload = loop->actionStates().upload;
        // A close asked for meanwhile waits for the tool.
        loop->FormCloseQuery();
    });
    // Returns once the tool has ended; what follows sees the station after the run, apart from the
    // sampled values.
    loop->actFirmwareUpgradeExecute();
    ASSERT_TRUE(sampled) << "the tool ended before it was looked at";
    EXPECT_FALSE(peerOpen) << "the simulator still saw the port open";
    EXPECT_FALSE(portOpen);
    EXPECT_FALSE(timerActive);
    EXPECT_TRUE(running);
    EXPECT_FALSE(startAuto);
    EXPECT_FALSE(upload);
    // The close asked for during the run is still pending here, even though the tool has finished.
    EXPECT_FALSE(terminated);

    const QList<QStringList> calls = shelltest::recordedCalls(ferrierFolder());
    ASSERT_EQ(calls.size(), 1);
    ASSERT_GE(calls[0].size(), 3);
    EXPECT_TRUE(calls[0][0].endsWith(QLatin1String("/line.KFG")));
    EXPECT_EQ(calls[0][1], QString()) << "a firmware upgrade has an empty collection";
    EXPECT_EQ(calls[0][2], QStringLiteral("-VAToolsMode"));
    // The tool is given the rate in force when it was started, the 115200 set above, not the one
    // restored afterwards.
    EXPECT_TRUE(calls[0].contains(QStringLiteral("/BAUD=115200")));

    EXPECT_TRUE(bus.peerOpen());
    EXPECT_TRUE(station->PortOpen());
    EXPECT_TRUE(station->timerMain.isActive());
    EXPECT_TRUE(station->MainTimerAllowed);
    EXPECT_FALSE(loop->toolRunning());
    EXPECT_EQ(script().Coms.Baud(), 38400);
    for (int i = 0; i < kChannels; ++i) {
        SCOPED_TRACE(i);
        // Empty lines are how a channel is made to read its script again: a later tick finds none
        // and loads the file.
        EXPECT_TRUE(script().ScriptLines[size_t(i)].isEmpty());
        EXPECT_TRUE(script().frame(i).labVersion.hint.isEmpty());
    }

    // The next tick closes, as asked during the run.
    loop->timerMainTimer();
    EXPECT_TRUE(terminated);
}

TEST_F(UploadStation, AnUploadAskedForByAScriptLineEmptiesEveryScriptWhileTheLineRuns)
{
    // SetUp() has already started a station with the default script, so that one is taken down
    // first. The framework calls TearDown() once more at the end, for the second station.
    TearDown();
    start(";VSFHeader|u\r\nCHECKPROJECTINPROGRAMMER\r\nRESETERRORS\r\n");
    shelltest::writeTool(ferrierFolder() + QStringLiteral("/Ferrier"), shelltest::RecordingTool);
    // Channels 0 and 1 find their projects missing and have them uploaded; channel 1 still
    // fails afterwards, and its failure runs on a script that the upload emptied.
    int raised = 0;
    // The handler runs inside a tick, and TriggerRunFerrier() comes back only after the upload, so
    // the script is already empty on the next line. Channels 0 and 1 both set a message, but only
    // channel 1 returns false, and that alone makes it an error.
    script().Commands().setHandler(ScriptCode::CHECKPROJECTINPROGRAMMER, [&raised](CommandContext &ctx) {
        if (ctx.channel > 1)
            return true;
        raised += ctx.engine.TriggerRunFerrier(QStringLiteral("Board.BPC")) ? 1 : 0;
        EXPECT_TRUE(ctx.engine.ScriptLines[size_t(ctx.channel)].isEmpty());
        ctx.message = QStringLiteral("Project missing after the upload");
        return ctx.channel == 0;
    });

    loop->actStartAutoExecute(true);
    loop->timerMainTimer();
    EXPECT_EQ(raised, 2);
    const QList<QStringList> calls = shelltest::recordedCalls(ferrierFolder());
    // One run of the tool for each of the two channels that asked; the collection named by the
    // script is passed as the second argument.
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0][1], QStringLiteral("Board.BPC"));
    EXPECT_EQ(script().frame(1).GetOverrideError(), oeScriptError);
    EXPECT_TRUE(script().frame(1).GetCurrentErrorMessage().contains(QLatin1String("Project missing after the upload")));
    EXPECT_TRUE(station->timerMain.isActive());
    EXPECT_TRUE(station->PortOpen());

    // The failed channel went on into its error handler, which waits for the unit to go.
    const QStringList &handler = script().ScriptLines[1];
    ASSERT_FALSE(handler.isEmpty());
    EXPECT_EQ(handler.first(), QStringLiteral(";Start of Default Error Handler"));
    // Still short of the end, so the handler is waiting and has not run out.
    EXPECT_LT(script().CurrentLine[1], handler.size());

    // The next tick reads the other scripts again and runs them from their start.
    script().Commands().setHandler(ScriptCode::CHECKPROJECTINPROGRAMMER, [](CommandContext &) { return true; });
    loop->timerMainTimer();
    // Channel 1 is left out because it is still in its error handler. For the others the three
    // lines are the header and two commands, and a current line of 3 is one past the last index,
    // 2: the script ran to its end.
    for (int i : {0, 2, 3}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(script().ScriptLines[size_t(i)].size(), 3);
        EXPECT_EQ(script().CurrentLine[size_t(i)], 3);
    }
}

TEST_F(UploadStation, AMissingToolIsReportedAndNothingIsReloaded)
{
    runATick();
    prompts.answerMessage(mrOk, QStringLiteral("Error - could not find Ferrier! "));
    // No tool was written in this test, so the search fails before the port or the timer is
    // affected for good, and the scripts loaded by runATick() must still be there.
    EXPECT_FALSE(loop->RunFerrier(loop->UploadArguments(QString())));
    EXPECT_TRUE(station->PortOpen());
    EXPECT_TRUE(bus.peerOpen());
    EXPECT_TRUE(station->timerMain.isActive());
    for (int i = 0; i < kChannels; ++i)
        EXPECT_FALSE(script().ScriptLines[size_t(i)].isEmpty()) << i;
}

TEST_F(UploadStation, AToolThatCannotBeStartedIsReportedAndNothingIsReloaded)
{
    // With false as the last argument the file is present but cannot be started, which leads to a
    // different message from that for a missing tool.
    shelltest::writeTool(ferrierFolder() + QStringLiteral("/Ferrier"), shelltest::RecordingTool, false);
    runATick();
    // A completed run clears this hint, so finding it unchanged shows that the reload was skipped.
    script().frame(2).labVersion.hint = QStringLiteral("ALPHA=6");
    prompts.answerMessage(mrOk, QStringLiteral("Failed to start ") + ferrierFolder() + QStringLiteral("/Ferrier"));
    EXPECT_FALSE(loop->RunFerrier(loop->UploadArguments(QString())));
    EXPECT_TRUE(shelltest::recordedCalls(ferrierFolder()).isEmpty());
    EXPECT_TRUE(station->PortOpen());
    EXPECT_TRUE(station->timerMain.isActive());
    EXPECT_EQ(script().frame(2).labVersion.hint, QStringLiteral("ALPHA=6"));
    for (int i = 0; i < kChannels; ++i)
        EXPECT_FALSE(script().ScriptLines[size_t(i)].isEmpty()) << i;
}
