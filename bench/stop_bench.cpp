// Shutdown and the close on a signal at every moment of the main loop's tick, many times each,
// through a whole station over the simulator (the sweep of tests/shell/StopSweep.h): for each
// moment, way of stopping and line, how many runs went wrong and how (requests refused as
// nested, a programmer of an open unit not asked, no reset broadcast, a row that does not say
// what its record says or a disabled channel's row changed, a record left open), and how long
// the stop took.
//
//   build/bench/stop_bench [runs of each] [channels ...]      (default: 20 runs; 2 4 32)

#include "BenchDatabase.h"
#include "StopSweep.h"

#include <QApplication>
#include <QSet>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

// The kind of a fault line, as the sweep words it.
const char *kindOf(const QString &fault)
{
    if (fault.contains(QLatin1String("nested")))
        return "nested";
    if (fault.contains(QLatin1String("not asked")))
        return "unasked";
    if (fault.contains(QLatin1String("broadcast")))
        return "broadcast";
    if (fault.contains(QLatin1String("row")))
        return "rows";
    if (fault.contains(QLatin1String("WAITING")))
        return "open";
    return "other";
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    std::vector<int> lines;
    for (int i = 2; i < argc; ++i)
        lines.push_back(std::atoi(argv[i]));
    if (lines.empty())
        lines = {2, 4, 32};

    const char *const kinds[] = {"nested", "unasked", "broadcast", "rows", "open", "other"};
    std::printf("%-8s %-20s %3s %5s %6s", "stop", "moment", "ch", "runs", "wrong");
    for (const char *k : kinds)
        std::printf(" %9s", k);
    std::printf(" %12s\n", "stop ms p50");
    int wrongTotal = 0;
    for (int channels : lines)
        for (stopsweep::Moment moment : stopsweep::AllMoments)
            for (stopsweep::Stop stop : {stopsweep::Stop::Shutdown, stopsweep::Stop::Signal}) {
                int wrong = 0;
                std::map<QString, int> byKind;
                std::vector<qint64> times;
                for (int r = 0; r < runs; ++r) {
                    stopsweep::Outcome outcome;
                    const bool made = bench::withSqlite([&](const QString &connection) {
                        outcome = stopsweep::StopRun({moment, stop, channels}, connection).run();
                        return true;
                    });
                    if (!made)
                        outcome.faults << QStringLiteral("no database");
                    if (!outcome.faults.isEmpty())
                        ++wrong;
                    QSet<QString> seen;
                    for (const QString &fault : outcome.faults)
                        seen.insert(QLatin1String(kindOf(fault)));
                    for (const QString &k : seen)
                        ++byKind[k];
                    if (outcome.stopMs >= 0)
                        times.push_back(outcome.stopMs);
                }
                std::sort(times.begin(), times.end());
                wrongTotal += wrong;
                std::printf("%-8s %-20s %3d %5d %6d", stopsweep::name(stop), stopsweep::name(moment), channels,
                            runs, wrong);
                for (const char *k : kinds)
                    std::printf(" %9d", byKind[QLatin1String(k)]);
                std::printf(" %12lld\n", times.empty() ? -1LL : (long long)times[times.size() / 2]);
                std::fflush(stdout);
            }
    std::printf("runs that went wrong: %d\n", wrongTotal);
    return 0;
}
