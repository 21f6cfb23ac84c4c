// End to end over the simulator's terminal: a four-channel station starts auto programming,
// runs its script on every channel cycle after cycle, then shuts down and closes in order.

#include "SimBus.h"
#include "StationRig.h"
#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "platform/IniFile.h"
#include "engine/BrixScript.h"
#include "platform/KWMessageDlg.h"
#include "engine/PellState.h"
#include "engine/ScriptFile.h"
#include "shell/MainLoop.h"

#include <QFile>

using shelltest::Key;
using shelltest::StationRig;

namespace {

// Each phase starts from the state the one before it left. The timer handler is called by hand, so
// the number of ticks is exact and can be compared with the log.
TEST(MainLoopSim, ScriptsRunCycleAfterCycleThenShutdownAndClose)
{
    StationRig rig;
    SimBus bus;
    ASSERT_TRUE(bus.start());
    for (int i = 0; i < 4; ++i)
        bus.addProgrammer(i);

    const QString scripts = rig.home() + QStringLiteral("/scripts");
    QDir().mkpath(scripts);
    QByteArray stored;
    QString message;
    ASSERT_TRUE(ScriptFile::pack(";VSFHeader|e2e\r\nCLEARCOMMSERRORS\r\nRESETERRORS\r\nTIMERESET\r\n", stored, message));
    QFile vsf(scripts + QStringLiteral("/e.VSF"));
    ASSERT_TRUE(vsf.open(QIODevice::WriteOnly));
    vsf.write(stored);
    // The file object lives until the end of the test, so it is closed here to get the buffered
    // bytes to disk before the station loads the script.
    vsf.close();

    std::vector<Key> keys = {{"General", "No of Pell", "4"},     {"General", "COM Port", "COM1"},
                             {"General", "Timeout", "200"},      {"General", "Script Path", scripts},
                             {"General", "Confirm Shutdown", "0"}};
    for (int i = 0; i < 4; ++i) {
        keys.push_back({QStringLiteral("Pell Module %1").arg(i), "Address", QString::number(i)});
        keys.push_back({QStringLiteral("Pell Module %1").arg(i), "Script File", "e.VSF"});
    }
    rig.writeConfiguration(keys);
    // Maps the configured COM1 to the simulator's terminal; this has to be in place before
    // PortOpen.
    IniFile(rig.dataFolder() + QStringLiteral("/Corvane.INI")).WriteString(QStringLiteral("Ports"), QStringLiteral("COM1"), bus.slavePath());

    ScriptedPrompts prompts;
    prompts.answerMessage(mrOk, QStringLiteral("Unable to open database connection"));
    Tdm dm;
    Station station(dm, rig.dataFolder(), rig.programFolder());
    station.FormCreate({});
    station.timerStartup.stop();
    ASSERT_TRUE(station.ReadData());
    ASSERT_TRUE(station.PortOpen());
    MainLoop loop(station);
    loop.bindEvents();
    bool terminated = false;
    loop.terminate = [&terminated] { terminated = true; };

    // Set before the start so that the first cycle is logged too; logPath turns the pattern into
    // the day's file name.
    station.CommandsLogFile = rig.home() + QStringLiteral("/Cmd_%s.txt");
    // Without the argument true, the start asks for confirmation, so the answer must be queued
    // first.
    prompts.answerMessage(mrYes, QStringLiteral("Now starting Auto Programming Mode."));
    loop.actStartAutoExecute();
    constexpr int ticks = 3;
    for (int t = 0; t < ticks; ++t)
        loop.timerMainTimer();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const SimProgrammer p = bus.programmer(i);
        EXPECT_TRUE(station.Script().frame(i).GetVersionNumber().contains(p.firmware()));
    }
    // Every channel started a fresh cycle in every tick.
    QFile log(CommandsLog::logPath(station.CommandsLogFile, QDate::currentDate()));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray lines = log.readAll();
    // The count is exact: with three ticks a channel that missed one would show 2, and one that
    // restarted twice in a tick would show 4.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(lines.count(QByteArray::number(i) + ":Restart Script\r\n"), ticks) << i;

    prompts.answerMessage(mrYes, QStringLiteral("Now Stopping Auto Programming Mode."));
    loop.sbtnShutdownClick();
    // The click only requests the shutdown; the tick carries it out, so the state is checked after
    // it. The close below needs its own tick in the same way.
    loop.timerMainTimer();
    EXPECT_FALSE(station.Script().AutoProgram);
    // Kept as the baseline for the close, which must add exactly one reset: 1 here becomes 2 at
    // the end.
    const int resetsAfterShutdown = bus.programmer(0).resets;
    EXPECT_GE(resetsAfterShutdown, 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(station.Script().ScriptLines[size_t(i)].isEmpty()) << i;

    loop.FormCloseQuery();
    loop.timerMainTimer();
    EXPECT_TRUE(terminated);
    // The close's reset broadcast reaches every programmer; nobody answers it.
    for (int t = 0; t < 50 && bus.programmer(3).resets < 2; ++t)
        Clock::sleepMs(10);
    // The wait above ends once programmer 3 has counted two resets, or after 50 rounds of 10 ms,
    // about half a second, so a lost broadcast fails here instead of hanging the test.
    EXPECT_EQ(bus.programmer(0).resets, resetsAfterShutdown + 1);
    EXPECT_EQ(bus.programmer(3).resets, 2);
}

} // namespace
