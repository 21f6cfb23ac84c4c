// The programmer port going away under a running station: the unit that was on the line
// when it went keeps a closed record and its channel the error handler, the main loop stops
// until the operator starts it again, and the log says so once.

#include "SimBus.h"
#include "StationRig.h"
#include "common/LogCapture.h"
#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "engine/BrixScript.h"
#include "engine/ProgrammerOps.h"
#include "engine/PellState.h"
#include "engine/ScriptFile.h"
#include "records/DbFixture.h"
#include "platform/KWMessageDlg.h"
#include "shell/MainLoop.h"

#include <QFile>
#include <QSqlQuery>

using shelltest::Key;
using shelltest::StationRig;

namespace {

// Runs a one-channel station against a simulated bus and takes the bus away at the moment a unit
// fails. The setup goes from the outside in: the bus, a packed script on disk, the configuration
// that names both, then the station and its main loop, and last a wrapper around the script's
// failure callback that makes the bus vanish. The test calls the timer handler itself and then
// compares the frame, the database record, the timer flags and the captured log.
class PortLoss : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        bus.addProgrammer(0);
        ASSERT_TRUE(bus.start());
        const QString scripts = rig.home() + QStringLiteral("/scripts");
        QDir().mkpath(scripts);
        // The second line fails on the host; the port goes while its failure path runs.
        QByteArray stored;
        QString message;
        // The station reads scripts in their stored form, so the plain text is packed before it is
        // written. The file name t.VSF has to match the Script File entry of Pell Module 0 below.
        ASSERT_TRUE(ScriptFile::pack(";VSFHeader|t\r\nGetUniqueId\r\nSETDB @NoSuchField=1\r\nRESETERRORS\r\n",
                                     stored, message));
        QFile f(scripts + QStringLiteral("/t.VSF"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(stored);
        f.close();
        rig.writeConfiguration({{"General", "No of Pell", "1"},
                                {"General", "COM Port", "COM1"},
                                {"General", "Timeout", "100"},
                                {"General", "Retry", "1"},
                                {"General", "Script Path", scripts},
                                {"General", "Autoprogram Startup", "1"},
                                {"Pell Module 0", "Script File", "t.VSF"},
                                {"DB", "Connection", db.connectionString()}});
        IniFile ini(rig.dataFolder() + QStringLiteral("/Corvane.INI"));
        // The configuration only says COM1; this entry leads that name to the simulator's
        // terminal. The path comes from the started bus, and the entry is on disk before the
        // Station is constructed.
        ini.WriteString(QStringLiteral("Ports"), QStringLiteral("COM1"), bus.slavePath());

        station = std::make_unique<Station>(dm, rig.dataFolder(), rig.programFolder());
        loop = std::make_unique<MainLoop>(*station);
        // Both callbacks are in place before FormCreate and the startup handler run, so that
        // neither can pass them by unset.
        station->startAutoFromStartup = [this] { loop->actStartAutoExecute(true); };
        station->onLayoutFrames = [this](const FrameSettings &) { loop->bindEvents(); };
        station->FormCreate({});
        // The startup timer is stopped and its handler called directly, so startup runs once,
        // here, without waiting for an event loop.
        station->timerStartup.stop();
        station->timerStartupTimer();
        ASSERT_TRUE(station->DatabaseOk);
        ASSERT_TRUE(station->Script().AutoProgram);
        // The port goes the moment the unit fails.
        TBrixScript &s = station->Script();
        // The handler already installed is kept and called after the bus has vanished, so its work
        // meets a port that is gone. It may be empty, hence the check before the call.
        const auto counted = s.OnScriptFail;
        s.OnScriptFail = [this, counted](int channel) {
            bus.vanish();
            if (counted)
                counted(channel);
        };
    }

    void TearDown() override
    {
        // The loop was built on a reference to the station, so it is destroyed first; the bus
        // stops only when neither is left to use it.
        loop.reset();
        station.reset();
        bus.stop();
    }

    QString status(int id)
    {
        // Reads through a connection of its own, opened for each call, so the answer is what the
        // database holds and not what the station believes. A missing row gives a null string.
        Tdm check;
        check.SetConnectionString(db.connectionString());
        EXPECT_TRUE(check.Open());
        QSqlQuery q(check.Database());
        q.prepare(QStringLiteral("SELECT Status FROM ProgStatus WHERE Id = ?"));
        q.addBindValue(id);
        EXPECT_TRUE(q.exec());
        return q.next() ? q.value(0).toString() : QString();
    }

    StationRig rig;
    dbtest::ScratchDatabase db{dbtest::Engine::SQLite};
    SimBus bus;
    Tdm dm;
    std::unique_ptr<Station> station;
    std::unique_ptr<MainLoop> loop;
};

TEST_F(PortLoss, FailedUnitIsClosedAndTheMainLoopStopsUntilStartAuto)
{
    TBrixScript &s = station->Script();
    PellState &f = s.frame(0);
    std::optional<LogCapture> linkWarnings(std::in_place, "corvane.link", QtWarningMsg);
    int id = -1;
    // Eight ticks are the upper limit; the loop ends sooner once the main timer is no longer
    // allowed. The last positive id is kept, so the record can still be looked up if the frame
    // drops its id afterwards.
    for (int tick = 0; tick < 8 && station->MainTimerAllowed; ++tick) {
        loop->timerMainTimer();
        if (f.GetId() > 0)
            id = f.GetId();
    }
    ASSERT_GT(id, 0) << "the unit got its record";
    EXPECT_TRUE(f.FailDisconnected) << "the failure path ran to its end";
    EXPECT_EQ(status(id), QStringLiteral("FAIL"));
    ASSERT_FALSE(s.ScriptLines[0].isEmpty());
    EXPECT_EQ(s.ScriptLines[0].first(), QStringLiteral(";Start of Default Error Handler"));
    EXPECT_FALSE(station->MainTimerAllowed);
    EXPECT_FALSE(station->timerMain.isActive());

    // Every later request fails as quietly as a silent programmer: the log has said it.
    const qsizetype told = linkWarnings->lines().size();
    EXPECT_GE(told, 1);
    // Twenty more requests must all fail and leave the number of warnings at the value taken
    // before them.
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(s.programmer().GetSystemStatus(0, 1, false));
    const QStringList warned = linkWarnings->lines();
    linkWarnings.reset();
    EXPECT_EQ(warned.size(), told) << warned.join(QLatin1Char('\n')).toStdString();

    ScriptedPrompts prompts;
    prompts.answerMessage(mrYes, QStringLiteral("Now starting Auto Programming Mode."));
    // Auto programming is switched off first, so the start action begins from the stopped state
    // and its message gets the queued Yes.
    s.SetAutoProgram(false);
    loop->actStartAutoExecute();
    EXPECT_TRUE(station->MainTimerAllowed);
    EXPECT_TRUE(station->timerMain.isActive());
    station->timerMain.stop();
}

} // namespace
