// The real station at wire speed: starts build/corvane offscreen, with a data folder of its
// own, against simulated programmers paced to the line's baud rate, and measures from the
// programmers' end of the line what the station costs the line.
//
// Rows: 4 and 32 channels, at 38400 and 115200 baud, polling status only (a script that
// waits) and running the demo unit cycle (records, resets, projects, programming, units
// coming and going), each in two line modes: "paced", every reply byte in its own time,
// and "burst", every reply handed over whole when its last byte would have arrived (as a
// USB serial adapter does). Four more rows run the demo cycle on 4 channels, measured four
// times as long: "answering" (every programmer answers), and a line in trouble: "absent"
// (the fourth programmer never answers; at the default time-out and at 300 ms) and "noise"
// (a noise byte every 20 ms). They print how often the absent programmer is asked, the
// longest gap between two requests to a programmer that answers, and how often a channel
// finishes a unit, instead of the figures below. The row "lost" runs a short unit (a new
// record, three resets, the record passed) on 4 channels at a 300 ms time-out and 2
// attempts while every 10th reply is lost on the line: it prints what the lost reply's
// exchange and the next request to the same programmer took, the units per channel per
// minute and how long the line stood idle. Each other row prints:
//   host gap     the time from the last byte of a reply to the first byte of the next
//                request, median and 95th percentile (sim/HostGap.h)
//   wire         the wire time of every byte of a tick over the tick's wall time (a tick is
//                a burst of exchanges between idle gaps of 50 ms or more)
//   CPU/tick     CPU time of the station's GUI thread per tick, everything between two
//                ticks included (repaints, the flash timer)
//   CPU          CPU time of the whole station (every thread) over the wall time measured,
//                as a share of one core
//   start-up     from starting the program to the first request that is answered
//   peak RSS     the station's peak resident memory
//
//   build/bench/station_bench [seconds measured per row] [row filter, e.g. "32 38400"]
//
// The row filter matches the start of "channels baud load mode", e.g. "4 38400 status burst".
// CORVANE_BENCH_STATION names another station program to measure (an older build).
// CORVANE_BENCH_WRAPPER runs the station under another program for profiling, e.g.
// "perf record -g -o /tmp/station.perf" (the CPU and memory figures are then the wrapper's).

#include "BenchStation.h"
#include "HostGap.h"
#include "SimBus.h"
#include "SimDemo.h"

#include "engine/ScriptFile.h"
#include "platform/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include <unistd.h>

namespace {

using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The demo script starts a unit's programming with this request (TargetAutoProg).
constexpr int kTargetAutoProg = 21;
// The short unit of the lost-reply row resets its programmer three times (ResetBrix).
constexpr int kResetBrix = 0;

enum class Load { Status, Cycle, Answering, Absent, Noise, Lost };
enum class Mode { Paced, Burst };

struct Row
{
    int channels;
    int baud;
    Load load;
    Mode mode;
    int timeoutMs = 1000;
};

struct Figures
{
    HostGapMeter::Summary gaps;
    double efficiency = 0;
    double cpuPerTickMs = 0;
    double cpuShare = 0;
    double startupS = 0;
    double peakRssMb = 0;
    // The rows of a line in trouble: how often the absent programmer is asked (mean and
    // median gap, in time-outs), the longest gap between two requests to a programmer that
    // answers (in time-outs), and a unit per channel every so many seconds.
    double absentEveryT = 0;
    double absentMedianT = 0;
    double longestGapT = 0;
    double unitEveryS = 0;
    // The row of lost replies: the exchange that lost its reply and the next request to the
    // same programmer (from the retry's arrival to that request's; median and 90th
    // percentile, in time-outs), units per channel per minute (least and most), and the
    // share of the time the line stood idle in gaps over 0.25 s.
    double lostExchangeT = 0;
    double nextMedianT = 0;
    double nextP90T = 0;
    int lostSamples = 0;
    double unitsPerMinuteMin = 0;
    double unitsPerMinuteMax = 0;
    double idleShare = 0;
    QString failure;
};

QString sourceFile(const QString &relative)
{
    return QDir::cleanPath(QStringLiteral(CORVANE_SOURCE_DIR "/") + relative);
}

// CPU time of a process's main thread (the station's GUI thread), in nanoseconds.
std::optional<qint64> mainThreadCpuNs(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/schedstat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const qint64 ns = f.readAll().split(' ').value(0).toLongLong(&ok);
    return ok ? std::optional(ns) : std::nullopt;
}

// CPU time of every thread of a process, living or ended, in nanoseconds.
std::optional<qint64> processCpuNs(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The fields after the command name, which may hold spaces, start at the state (3).
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    bool userOk = false;
    bool systemOk = false;
    const qint64 user = fields.value(11).toLongLong(&userOk);   // utime (14)
    const qint64 system = fields.value(12).toLongLong(&systemOk); // stime (15)
    if (!userOk || !systemOk)
        return std::nullopt;
    return (user + system) * (1'000'000'000LL / sysconf(_SC_CLK_TCK));
}

double peakRssMb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The station's folders, configuration, script and database for one row.
bool prepareStation(const QTemporaryDir &home, const Row &row, const QString &linePath, QString *error)
{
    const QString scripts = home.filePath(QStringLiteral("scripts"));
    const QString data = home.filePath(QStringLiteral("data/Vantora/Corvane"));
    QDir().mkpath(scripts);
    QDir().mkpath(data);

    QByteArray source;
    if (row.load == Load::Status) {
        source = ";VSFHeader|bench\r\nCLEARCOMMSERRORS\r\nDELAY 100000\r\n";
    } else if (row.load == Load::Lost) {
        source = ";VSFHeader|bench\r\nGETUNIQUEID\r\nRESETBRIX\r\nRESETBRIX\r\nRESETBRIX\r\nSETDB @Status=PASS\r\n";
    } else {
        QFile demo(sourceFile(QStringLiteral("scripts/demo/demo.txt")));
        if (!demo.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read the demo script");
            return false;
        }
        source = demo.readAll();
    }
    QByteArray stored;
    if (!ScriptFile::pack(source, stored, *error) || !writeFile(scripts + QStringLiteral("/bench.VSF"), stored))
        return false;

    const QString database = data + QStringLiteral("/ac_corvane.sqlite");
    QProcess makeDb;
    makeDb.start(sourceFile(QStringLiteral("scripts/make-db.sh")), {QStringLiteral("sqlite"), database});
    if (!makeDb.waitForFinished(60000) || makeDb.exitCode() != 0) {
        *error = QStringLiteral("make-db.sh: ") + QString::fromLocal8Bit(makeDb.readAllStandardError());
        return false;
    }

    const QString general = QStringLiteral("General");
    IniFile kfg(home.filePath(QStringLiteral("bench.KFG")));
    kfg.WriteString(general, QStringLiteral("No of Pell"), QString::number(row.channels));
    kfg.WriteString(general, QStringLiteral("COM Port"), QStringLiteral("COM1"));
    kfg.WriteString(general, QStringLiteral("Timeout"), QString::number(row.timeoutMs));
    kfg.WriteString(general, QStringLiteral("Retry"), row.load == Load::Lost ? QStringLiteral("2") : QStringLiteral("3"));
    kfg.WriteString(general, QStringLiteral("Process Interval"), QStringLiteral("333"));
    kfg.WriteString(general, QStringLiteral("Script Path"), scripts);
    kfg.WriteString(general, QStringLiteral("Clear at Startup"), QStringLiteral("1"));
    kfg.WriteString(general, QStringLiteral("Autoprogram Startup"), QStringLiteral("1"));
    if (row.baud != 38400) {
        kfg.WriteString(QStringLiteral("COM1"), QStringLiteral("QDK FastBaud"), QStringLiteral("1"));
        kfg.WriteString(QStringLiteral("COM1"), QStringLiteral("TempBaudRate"), QString::number(row.baud));
    }
    bench::writeChannelRows(kfg, row.channels, QStringLiteral("Bay "), QStringLiteral("bench.VSF"));
    kfg.WriteString(QStringLiteral("DB"), QStringLiteral("Connection"),
                    QStringLiteral("Provider=SQLite;Data Source=%1;").arg(database));

    bench::writeStationIni(data, linePath, home.path());
    return true;
}

// Waits until done() or the time is up, letting the bus thread work.
bool waitUntil(SteadyClock::time_point end, const std::function<bool()> &done)
{
    while (!done()) {
        if (SteadyClock::now() > end)
            return false;
        QThread::msleep(5);
    }
    return true;
}

Figures runRow(const Row &row, std::chrono::seconds measured, const QString &stationProgram)
{
    Figures out;
    QTemporaryDir home;
    SimBus bus;
    // The absent programmer is the last channel's.
    for (int i = 0; i < row.channels - (row.load == Load::Absent ? 1 : 0); ++i)
        bus.addProgrammer(i);
    SimDemo demo(SimDemo::Settings{});
    if (row.load != Load::Status && row.load != Load::Lost)
        demo.attach(bus);
    // Requests by address, with their times, and the units started.
    std::mutex asksMutex;
    std::map<char, std::vector<SteadyClock::time_point>> asks;
    std::map<char, int> units;
    bool watching = false;
    // Lost replies: every 10th request to a programmer has its reply lost; the requests whose
    // reply was lost, by address, as indexes into asks.
    std::map<char, std::vector<std::size_t>> lost;
    std::map<char, std::vector<int>> commands;
    int addressed = 0;
    char dropFor = 0;
    bus.setRequestWatch([&](char address, int command) {
        std::lock_guard lock(asksMutex);
        if (!watching)
            return;
        asks[address].push_back(SteadyClock::now());
        if (command == kTargetAutoProg)
            ++units[address];
        commands[address].push_back(command);
        if (row.load == Load::Lost && address >= '0' && address < char('0' + row.channels)
            && ++addressed % 10 == 0) {
            dropFor = address;
            lost[address].push_back(asks[address].size() - 1);
        }
    });
    // Runs right after the watch, under the same lock, before the request is served.
    if (row.load == Load::Lost)
        bus.setRequestHook([&](SimProgrammer &p) {
            if (dropFor != 0 && p.address() == dropFor) {
                p.faults.set(SimFault::DropReply, 1);
                dropFor = 0;
            }
        });
    bus.setPaceBaud(row.baud);
    bus.setBurst(row.mode == Mode::Burst);
    QString error;
    if (!bus.start(&error) || !prepareStation(home, row, bus.slavePath(), &error)) {
        out.failure = error;
        return out;
    }

    QProcess station;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    station.setProcessEnvironment(env);
    station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    station.setStandardOutputFile(QProcess::nullDevice());

    QStringList command = qEnvironmentVariable("CORVANE_BENCH_WRAPPER").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const bool wrapped = !command.isEmpty();
    command << stationProgram;
    const auto started = SteadyClock::now();
    station.start(command.takeFirst(), command);
    if (!station.waitForStarted(10000)) {
        out.failure = QStringLiteral("cannot start ") + stationProgram;
        return out;
    }
    const qint64 pid = station.processId();
    auto stop = qScopeGuard([&] {
        station.terminate();
        if (!station.waitForFinished(5000)) {
            station.kill();
            station.waitForFinished(5000);
        }
    });

    // A profiler around the station slows its start many times over.
    const auto startLimit = wrapped ? 180s : 20s;
    if (!waitUntil(started + startLimit, [&] { return bus.hostGaps().summary().firstExchange.has_value(); })) {
        out.failure = QStringLiteral("no request answered within %1 s").arg(startLimit.count());
        return out;
    }
    out.startupS = std::chrono::duration<double>(*bus.hostGaps().summary().firstExchange - started).count();

    // Identification, the rate change and the first script lines before measuring.
    QThread::sleep(3);
    if (row.load == Load::Noise)
        bus.setLineNoise(20);
    {
        std::lock_guard lock(asksMutex);
        watching = true;
    }
    bus.hostGaps().reset();
    const auto cpuStart = mainThreadCpuNs(pid);
    const auto processCpuStart = processCpuNs(pid);
    const auto wallStart = SteadyClock::now();
    QThread::sleep(unsigned(measured.count()));
    const auto cpuEnd = mainThreadCpuNs(pid);
    const auto processCpuEnd = processCpuNs(pid);
    const std::chrono::duration<double, std::nano> wall = SteadyClock::now() - wallStart;
    out.gaps = bus.hostGaps().summary();
    out.efficiency = HostGapMeter::wireEfficiency(out.gaps, row.baud);
    if (cpuStart && cpuEnd && out.gaps.bursts > 0)
        out.cpuPerTickMs = double(*cpuEnd - *cpuStart) / 1e6 / double(out.gaps.bursts);
    if (processCpuStart && processCpuEnd)
        out.cpuShare = double(*processCpuEnd - *processCpuStart) / wall.count();
    out.peakRssMb = peakRssMb(pid);
    {
        std::lock_guard lock(asksMutex);
        watching = false;
        const char absent = row.load == Load::Absent ? char('0' + row.channels - 1) : 0;
        std::vector<double> gaps;
        int answering = 0;
        int started = 0;
        for (const auto &[address, times] : asks) {
            if (address < '0' || address >= char('0' + row.channels))
                continue; // broadcasts
            for (std::size_t i = 1; i < times.size(); ++i) {
                const double gapT = std::chrono::duration<double, std::milli>(times[i] - times[i - 1]).count()
                                    / row.timeoutMs;
                if (address == absent)
                    gaps.push_back(gapT);
                else
                    out.longestGapT = std::max(out.longestGapT, gapT);
            }
            if (address != absent) {
                ++answering;
                started += units[address];
            }
        }
        if (!gaps.empty()) {
            double sum = 0;
            for (double g : gaps)
                sum += g;
            out.absentEveryT = sum / double(gaps.size());
            std::sort(gaps.begin(), gaps.end());
            out.absentMedianT = gaps[gaps.size() / 2];
        }
        if (started > 0)
            out.unitEveryS = std::chrono::duration<double>(wall).count() * answering / started;
        if (row.load == Load::Lost) {
            auto inT = [&](SteadyClock::duration d) {
                return std::chrono::duration<double, std::milli>(d).count() / row.timeoutMs;
            };
            std::vector<double> exchanges, next;
            std::vector<SteadyClock::time_point> all;
            const double minutes = std::chrono::duration<double>(wall).count() / 60;
            out.unitsPerMinuteMin = 1e9;
            for (const auto &[address, times] : asks) {
                if (address < '0' || address >= char('0' + row.channels))
                    continue;
                all.insert(all.end(), times.begin(), times.end());
                // Three resets a unit, its retries not counted.
                const std::vector<int> &sent = commands[address];
                int resets = int(std::count(sent.begin(), sent.end(), kResetBrix));
                for (std::size_t i : lost[address])
                    if (i + 1 < sent.size() && sent[i] == kResetBrix && sent[i + 1] == kResetBrix)
                        --resets;
                const double perMinute = resets / 3.0 / minutes;
                out.unitsPerMinuteMin = std::min(out.unitsPerMinuteMin, perMinute);
                out.unitsPerMinuteMax = std::max(out.unitsPerMinuteMax, perMinute);
                const std::vector<std::size_t> &dropped = lost[address];
                for (std::size_t i : dropped) {
                    // The retry, answered (its reply not lost as well), and the request after it.
                    if (i + 2 >= times.size() || std::count(dropped.begin(), dropped.end(), i + 1))
                        continue;
                    exchanges.push_back(inT(times[i + 1] - times[i]));
                    next.push_back(inT(times[i + 2] - times[i + 1]));
                }
            }
            std::sort(exchanges.begin(), exchanges.end());
            std::sort(next.begin(), next.end());
            std::sort(all.begin(), all.end());
            out.lostSamples = int(next.size());
            if (!next.empty()) {
                out.lostExchangeT = exchanges[exchanges.size() / 2];
                out.nextMedianT = next[next.size() / 2];
                out.nextP90T = next[next.size() * 9 / 10];
            }
            SteadyClock::duration idle{};
            for (std::size_t i = 1; i < all.size(); ++i)
                if (all[i] - all[i - 1] > 250ms)
                    idle += all[i] - all[i - 1];
            out.idleShare = std::chrono::duration<double>(idle).count() / std::chrono::duration<double>(wall).count();
        }
    }
    if (bus.lineBaud() != row.baud)
        out.failure = QStringLiteral("the line is at %1 baud").arg(bus.lineBaud());
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    const QString filter = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const QString stationProgram = qEnvironmentVariableIsEmpty("CORVANE_BENCH_STATION")
                                       ? QCoreApplication::applicationDirPath() + QStringLiteral("/../corvane")
                                       : qEnvironmentVariable("CORVANE_BENCH_STATION");
    if (!QFileInfo(stationProgram).isExecutable()) {
        std::fprintf(stderr, "station_bench: %s not found\n", qPrintable(stationProgram));
        return 1;
    }

    std::vector<std::pair<QString, Row>> rows;
    for (int channels : {4, 32})
        for (int baud : {38400, 115200})
            for (Load load : {Load::Status, Load::Cycle})
                for (Mode mode : {Mode::Paced, Mode::Burst})
                    rows.push_back({QStringLiteral("%1 %2 %3 %4")
                                        .arg(channels)
                                        .arg(baud)
                                        .arg(QLatin1String(load == Load::Status ? "status" : "cycle"),
                                             QLatin1String(mode == Mode::Paced ? "paced" : "burst")),
                                    Row{channels, baud, load, mode}});
    rows.push_back({QStringLiteral("4 38400 answering paced"), Row{4, 38400, Load::Answering, Mode::Paced}});
    rows.push_back({QStringLiteral("4 38400 absent paced"), Row{4, 38400, Load::Absent, Mode::Paced}});
    rows.push_back({QStringLiteral("4 38400 absent-300ms paced"), Row{4, 38400, Load::Absent, Mode::Paced, 300}});
    rows.push_back({QStringLiteral("4 38400 noise paced"), Row{4, 38400, Load::Noise, Mode::Paced}});
    rows.push_back({QStringLiteral("4 38400 lost paced"), Row{4, 38400, Load::Lost, Mode::Paced, 300}});

    bool headed = false;
    for (const auto &[name, row] : rows) {
        if (!filter.isEmpty() && !name.startsWith(filter))
            continue;
        if (row.load == Load::Lost) {
            const Figures f = runRow(row, std::chrono::seconds(4 * seconds), stationProgram);
            std::printf("%-26s | time-out %d ms, 2 attempts, every 10th reply lost: its exchange %.2f T, the next "
                        "request to that programmer %.2f T after the retry (median; 90th percentile %.2f T; %d "
                        "losses); units per channel per minute %.1f-%.1f; line idle (gaps over 0.25 s) %.0f %% | %s\n",
                        qPrintable(name), row.timeoutMs, f.lostExchangeT, f.nextMedianT, f.nextP90T, f.lostSamples,
                        f.unitsPerMinuteMin, f.unitsPerMinuteMax, 100.0 * f.idleShare, qPrintable(f.failure));
            std::fflush(stdout);
            continue;
        }
        if (row.load == Load::Answering || row.load == Load::Absent || row.load == Load::Noise) {
            const Figures f = runRow(row, std::chrono::seconds(4 * seconds), stationProgram);
            std::printf("%-26s | time-out %d ms: absent programmer asked every %.2f time-outs (median %.2f); "
                        "longest gap between requests to a programmer that answers %.2f time-outs; a unit per "
                        "channel every %.2f s | %s\n",
                        qPrintable(name), row.timeoutMs, f.absentEveryT, f.absentMedianT, f.longestGapT,
                        f.unitEveryS, qPrintable(f.failure));
            std::fflush(stdout);
            continue;
        }
        if (!headed) {
            std::printf("%-8s %-6s %-6s %-6s | %9s %9s %6s | %7s %8s | %8s %6s %8s %7s | %s\n", "channels", "baud",
                        "load", "mode", "gap med", "gap p95", "count", "wire", "ticks", "CPU/tick", "CPU", "start-up",
                        "peak", "");
            headed = true;
        }
        const Figures f = runRow(row, std::chrono::seconds(seconds), stationProgram);
        const QStringList parts = name.split(QLatin1Char(' '));
        std::printf("%-8d %-6d %-6s %-6s | %6.3f ms %6.3f ms %6lld | %5.1f %% %8lld | %5.2f ms %4.1f %% "
                    "%6.2f s %4.0f MB | %s\n",
                    row.channels, row.baud, qPrintable(parts.value(2)), qPrintable(parts.value(3)), f.gaps.medianMs,
                    f.gaps.p95Ms, static_cast<long long>(f.gaps.count), 100.0 * f.efficiency,
                    static_cast<long long>(f.gaps.bursts), f.cpuPerTickMs, 100.0 * f.cpuShare, f.startupS,
                    f.peakRssMb, qPrintable(f.failure));
        std::fflush(stdout);
    }
    return 0;
}
