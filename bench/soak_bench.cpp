// The serial-number soak, long form: rounds of station programs on one database (SQLite, or
// PostgreSQL on the server CORVANE_TEST_PG names; those settings are skipped without one),
// killed, ended and started again at random moments, the range raised outside the dialog,
// the source set back or started again under a new text, tables a take reads locked a while,
// files beside the store removed, replaced and made unreadable, a station stopped in a
// guard, the build before's locks held (tests/common/SerialSoak.h), in each setting of the
// test's (channel names shared and distinct, both stores, the status written during the
// unit). Prints per setting: rounds, units, passed units, kills, SIGTERM ends, range edits,
// the other events, and the violations (none expected); exits 2 when any was found.
//
//   build/bench/soak_bench [minutes per setting, default 2] [round seconds, default 30]
//                          [settings, e.g. 2 or 1,3; default all] [seed, default the setting's]
//                          [folder that keeps each round that found a violation]

#include "BenchDatabase.h"
#include "common/SerialSoak.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

namespace {

QString sourceFile(const QString &relative)
{
    return QDir::cleanPath(QStringLiteral(CORVANE_SOURCE_DIR "/") + relative);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir root;
    // The stations share this process's registry store, in the bench's own folder.
    qputenv("XDG_CONFIG_HOME", (root.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (root.path() + QStringLiteral("/data")).toLocal8Bit());
    QCoreApplication app(argc, argv);
    const double minutes = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble() : 2;
    const int roundSeconds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 30;
    const QStringList chosen =
        argc > 3 ? QString::fromLocal8Bit(argv[3]).split(QLatin1Char(','), Qt::SkipEmptyParts) : QStringList();
    const std::uint32_t seed = argc > 4 ? QString::fromLocal8Bit(argv[4]).toUInt() : 0;
    const QString keep = argc > 5 ? QString::fromLocal8Bit(argv[5]) : QString();
    struct Setting
    {
        const char *name;
        bool postgres, registry;
        int stations;
        bool sharedNames, statusDuringUnit;
    };
    const Setting settings[] = {
        {"SQLite, database store, 2 stations, shared names, status written", false, false, 2, true, true},
        {"SQLite, registry store, 3 stations, distinct names", false, true, 3, false, false},
        {"SQLite, registry store, 2 stations, shared names", false, true, 2, true, false},
        {"PostgreSQL, database store, 3 stations, shared names, status written", true, false, 3, true, true},
        {"PostgreSQL, registry store, 2 stations, distinct names", true, true, 2, false, false},
        {"SQLite, database store, 3 stations, distinct names", false, false, 3, false, false},
    };
    int rc = 0;
    int n = 0;
    for (const Setting &s : settings) {
        ++n;
        if (!chosen.isEmpty() && !chosen.contains(QString::number(n)))
            continue;
        const auto run = [&](const QString &connection) {
            soak::Options o;
            o.connection = connection;
            o.root = root.path() + QStringLiteral("/setting%1").arg(n);
            o.program = QCoreApplication::applicationDirPath() + QStringLiteral("/../corvane");
            o.helper = QCoreApplication::applicationDirPath() + QStringLiteral("/../tests/corvane-test-draw");
            o.scriptSource = sourceFile(QStringLiteral("scripts/demo/serials.txt"));
            o.registry = s.registry;
            o.stations = s.stations;
            o.sharedNames = s.sharedNames;
            o.statusDuringUnit = s.statusDuringUnit;
            o.roundSeconds = roundSeconds;
            o.rounds = qMax(1, int(minutes * 60 / (roundSeconds + 12)));
            o.seed = seed ? seed : std::uint32_t(n * 101);
            if (!keep.isEmpty())
                o.keep = keep + QStringLiteral("/setting%1").arg(n);
            soak::Soak soak(o);
            QString error;
            if (!soak.prepare(error)) {
                std::fprintf(stderr, "%s: %s\n", s.name, qPrintable(error));
                return false;
            }
            const soak::Figures f = soak.run();
            std::printf("%s: %d rounds, %d units, %d passed, %d kills, %d ended (the longest end %.1f s), %d range "
                        "edits, %d set back, %d started again under a new text, %d tables locked, %d files beside "
                        "the store, %d stopped in a guard, %d locks of the build before, %d unit verdicts checked "
                        "against their records, %d violations\n",
                        s.name, f.rounds, f.units, f.passed, f.kills, f.terminations, double(f.longestEndMs) / 1000,
                        f.edits, f.setBacks, f.restarts, f.tableLocks, f.fileEvents, f.freezes, f.oldLocks,
                        f.verdictsChecked, int(f.violations.size()));
            for (const QString &v : f.violations)
                std::printf("  %s\n", qPrintable(v));
            std::fflush(stdout);
            if (!f.violations.isEmpty())
                rc = 2;
            return true;
        };
        if (s.postgres && qEnvironmentVariableIsEmpty("CORVANE_TEST_PG"))
            std::printf("%s: skipped (no CORVANE_TEST_PG)\n", s.name);
        else if (!(s.postgres ? bench::withPostgres(run) : bench::withSqlite(run)))
            return 1;
    }
    return rc;
}
