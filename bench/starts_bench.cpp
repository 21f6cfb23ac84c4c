// Station programs started together, long form: rounds of stations of one user started at the
// same moment on a registry store with nothing in it yet, with and without another process
// holding the store's write turn for 1 to 3 s from their start (tests/common/StationStarts.h).
// Prints per setting: rounds, stations started, crashed or ended by themselves, without a unit
// on every channel, not ended on SIGTERM, the mean and slowest time from the start to a unit
// passed on every channel, and the findings (none expected); exits 2 when any was found.
//
//   build/bench/starts_bench [rounds per setting, default 50] [program, default build/corvane]

#include "BenchDatabase.h"
#include "common/StationStarts.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    const int rounds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 50;
    const QString program = argc > 2 ? QString::fromLocal8Bit(argv[2])
                                     : QCoreApplication::applicationDirPath() + QStringLiteral("/../corvane");
    struct Setting
    {
        const char *name;
        int stations, holdMinMs, holdMaxMs;
    };
    const Setting settings[] = {
        {"4 stations, the write turn held 1-3 s", 4, 1000, 3000},
        {"4 stations, a fresh store", 4, 0, 0},
        {"2 stations, a fresh store", 2, 0, 0},
    };
    int rc = 0;
    int n = 0;
    for (const Setting &s : settings) {
        ++n;
        const bool ran = bench::withSqlite([&](const QString &connection) {
            starts::Options o;
            o.program = program;
            o.connection = connection;
            o.script = QStringLiteral(CORVANE_SOURCE_DIR "/scripts/demo/demo.txt");
            o.root = root.path() + QStringLiteral("/setting%1").arg(n);
            o.stations = s.stations;
            o.rounds = rounds;
            o.holdMinMs = s.holdMinMs;
            o.holdMaxMs = s.holdMaxMs;
            o.seed = std::uint32_t(n * 31);
            starts::Starts starts(o);
            QString error;
            if (!starts.prepare(error)) {
                std::fprintf(stderr, "%s: %s\n", s.name, qPrintable(error));
                return false;
            }
            const starts::Figures f = starts.run();
            const int ran = f.started - f.crashed - f.withoutUnits;
            std::printf("%s: %d rounds, %d started, %d crashed or ended by themselves, %d without units, %d not "
                        "ended on SIGTERM; units on every channel after %.2f s on average, %.2f s at the slowest; "
                        "%d findings\n",
                        s.name, f.rounds, f.started, f.crashed, f.withoutUnits, f.notEnded,
                        ran > 0 ? double(f.totalUnitsMs) / ran / 1000 : 0.0, double(f.slowestUnitsMs) / 1000,
                        int(f.violations.size()));
            for (const QString &v : f.violations)
                std::printf("  %s\n", qPrintable(v.left(400)));
            std::fflush(stdout);
            if (!f.violations.isEmpty())
                rc = 2;
            return true;
        });
        if (!ran)
            return 1;
    }
    return rc;
}
