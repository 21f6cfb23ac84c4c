// One main-timer tick with 32 enabled channels answering from the simulator over a
// pseudo-terminal: wall time per tick, and the host CPU time the tick spends (the time it
// spends outside waiting for replies: a blocked wait costs no CPU).
//
//   build/bench/mainloop_bench [ticks]

#include "SimBus.h"

#include "platform/IniFile.h"
#include "platform/OperatorPrompts.h"
#include "records/DModule.h"
#include "engine/BrixScript.h"
#include "engine/ScriptFile.h"
#include "shell/MainLoop.h"
#include "shell/Startup.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// User and system time of the calling thread alone, so work done on other threads is left out. For
// example, 1.50 s of user time and 0.25 s of system time give 1.75.
double threadCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Answers every box with its first button: the bench runs unattended.
class QuietPrompts : public OperatorPrompts
{
public:
    int message(const QString &, MessageType, Buttons buttons) override
    {
        // Ok is tried before Yes, so a box with Yes and No gets Yes. A box that offers neither is
        // cancelled.
        for (Button b : {Ok, Yes})
            if (buttons & b)
                return resultOf(b);
        return ResultCancel;
    }
    // An empty optional means that no text was given; chooseFile below does the same for a file.
    std::optional<QString> askText(const TextRequest &) override { return std::nullopt; }
    std::optional<QString> chooseFile(const FileRequest &) override { return std::nullopt; }
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int ticks = argc > 1 ? std::atoi(argv[1]) : 50;
    constexpr int channels = 32;

    // Declared before the bus, the station and the loop, so the folder is removed only after they
    // are destroyed.
    QTemporaryDir home;
    // Keeps the bench away from the user's own settings and data, and must be set before any code
    // asks for the standard folders.
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    QuietPrompts prompts;
    OperatorPrompts::setInstance(&prompts);

    SimBus bus;
    QString error;
    if (!bus.start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(error));
        return 1;
    }
    // Addresses 0 to 31, the same numbers that the module sections below give as Address.
    for (int i = 0; i < channels; ++i)
        bus.addProgrammer(i);

    const QString scripts = home.filePath(QStringLiteral("scripts"));
    QDir().mkpath(scripts);
    QByteArray stored;
    // The file must hold the packed form of the script, not its plain text. All the channels share
    // this one script.
    ScriptFile::pack(";VSFHeader|bench\r\nCLEARCOMMSERRORS\r\nDELAY 100000\r\n", stored, error);
    QFile vsf(scripts + QStringLiteral("/b.VSF"));
    vsf.open(QIODevice::WriteOnly);
    vsf.write(stored);
    // Closing flushes the script to disk before the station reads it.
    vsf.close();

    const QString data = home.filePath(QStringLiteral("data/Vantora/Corvane"));
    QDir().mkpath(data);
    {
        // The file's name and folder must agree with UseData ("bench") and DataPath (the scratch
        // folder) in the INI below.
        IniFile kfg(home.filePath(QStringLiteral("bench.KFG")));
        kfg.WriteString(QStringLiteral("General"), QStringLiteral("No of Pell"), QString::number(channels));
        // COM1 is only a name here: the Ports section of the INI maps it to the simulator's
        // pseudo-terminal.
        kfg.WriteString(QStringLiteral("General"), QStringLiteral("COM Port"), QStringLiteral("COM1"));
        kfg.WriteString(QStringLiteral("General"), QStringLiteral("Script Path"), scripts);
        for (int i = 0; i < channels; ++i) {
            const QString section = QStringLiteral("Pell Module %1").arg(i);
            kfg.WriteString(section, QStringLiteral("Address"), QString::number(i));
            kfg.WriteString(section, QStringLiteral("Script File"), QStringLiteral("b.VSF"));
        }
        IniFile ini(data + QStringLiteral("/Corvane.INI"));
        ini.WriteString(QStringLiteral("Ports"), QStringLiteral("COM1"), bus.slavePath());
        ini.WriteString(QStringLiteral("Startup"), QStringLiteral("DataPath"), home.path() + QLatin1Char('/'));
        ini.WriteString(QStringLiteral("Startup"), QStringLiteral("UseData"), QStringLiteral("bench"));
    }

    Tdm dm;
    Station station(dm, data, home.filePath(QStringLiteral("program")));
    station.FormCreate({});
    // The bench calls ReadData itself, so the startup timer must not start the same work later.
    station.timerStartup.stop();
    station.ReadData();
    MainLoop loop(station);
    loop.bindEvents();
    loop.actStartAutoExecute(true);
    loop.timerMainTimer(); // identification and the first script lines

    // The starting figures are taken after the first tick, so its identification work is in none
    // of the results.
    const double cpuStart = threadCpuSeconds();
    const int requestsStart = bus.requestsServed();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < ticks; ++i)
        loop.timerMainTimer();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = threadCpuSeconds() - cpuStart;
    // Shows whether the channels were really polled: 1600 requests in 50 ticks print as 32.0 a
    // tick, one for each channel.
    const int requests = bus.requestsServed() - requestsStart;
    std::printf("main tick, %d channels: %8.2f ms wall/tick  %8.3f ms host CPU/tick (outside reply waits)  "
                "%5.1f requests/tick\n",
                channels, wall / ticks * 1e3, cpu / ticks * 1e3, double(requests) / ticks);
    loop.unbindEvents();
    // Cleared while prompts still exists, so that the shared pointer does not outlive the object.
    OperatorPrompts::setInstance(nullptr);
    return 0;
}
