// The serial-number soak, long form: rounds of station programs on one database (SQLite, or
// PostgreSQL where CORVANE_TEST_PG names a server), killed and started again at random
// moments, the range raised outside the dialog, in each setting of the test's (channel
// names shared and distinct, both stores, the status written during the unit). Prints per
// setting: rounds, units, passed units, kills, range edits, and the violations (none
// expected); exits 2 when any was found.
//
//   build/bench/soak_bench [minutes per setting, default 2] [round seconds, default 30]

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

// A fresh database from the schema: a SQLite file in the folder, or a new PostgreSQL database
// on the server CORVANE_TEST_PG names (its socket folder and port).
QString makeDatabase(bool postgres, const QString &folder, int n)
{
    if (!postgres) {
        const QString file = folder + QStringLiteral("/soak%1.sqlite").arg(n);
        QProcess make;
        make.start(sourceFile(QStringLiteral("scripts/make-db.sh")), {QStringLiteral("sqlite"), file});
        return make.waitForFinished(60000) && make.exitCode() == 0
                   ? QStringLiteral("Provider=SQLite;Data Source=%1;").arg(file)
                   : QString();
    }
    const QString socket = qEnvironmentVariable("CORVANE_TEST_PG_SOCKET");
    const QString port = qEnvironmentVariable("CORVANE_TEST_PG_PORT");
    const QString name = QStringLiteral("corvane_soak_%1_%2").arg(QCoreApplication::applicationPid()).arg(n);
    QProcess create;
    create.start(QStringLiteral("psql"), {QStringLiteral("-h"), socket, QStringLiteral("-p"), port, QStringLiteral("-U"),
                                          QStringLiteral("postgres"), QStringLiteral("-c"),
                                          QStringLiteral("CREATE DATABASE %1").arg(name)});
    if (!create.waitForFinished(60000) || create.exitCode() != 0)
        return QString();
    QProcess make;
    make.start(sourceFile(QStringLiteral("scripts/make-db.sh")),
               {QStringLiteral("postgresql"), QStringLiteral("-h %1 -p %2 -U postgres -d %3").arg(socket, port, name)});
    if (!make.waitForFinished(60000) || make.exitCode() != 0)
        return QString();
    return QStringLiteral("Provider=PostgreSQL;Data Source=%1:%2;Initial Catalog=%3;User ID=postgres")
        .arg(socket, port, name);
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
    };
    int rc = 0;
    int n = 0;
    for (const Setting &s : settings) {
        ++n;
        if (s.postgres && qEnvironmentVariableIsEmpty("CORVANE_TEST_PG_SOCKET")) {
            std::printf("%s: skipped (no CORVANE_TEST_PG_SOCKET)\n", s.name);
            continue;
        }
        soak::Options o;
        o.connection = makeDatabase(s.postgres, root.path(), n);
        if (o.connection.isEmpty()) {
            std::fprintf(stderr, "%s: no database\n", s.name);
            return 1;
        }
        o.root = root.path() + QStringLiteral("/setting%1").arg(n);
        o.program = QCoreApplication::applicationDirPath() + QStringLiteral("/../corvane");
        o.scriptSource = sourceFile(QStringLiteral("scripts/demo/serials.txt"));
        o.registry = s.registry;
        o.stations = s.stations;
        o.sharedNames = s.sharedNames;
        o.statusDuringUnit = s.statusDuringUnit;
        o.roundSeconds = roundSeconds;
        o.rounds = qMax(1, int(minutes * 60 / (roundSeconds + 12)));
        o.seed = std::uint32_t(n * 101);
        soak::Soak soak(o);
        QString error;
        if (!soak.prepare(error)) {
            std::fprintf(stderr, "%s: %s\n", s.name, qPrintable(error));
            return 1;
        }
        const soak::Figures f = soak.run();
        std::printf("%s: %d rounds, %d units, %d passed, %d kills, %d range edits, %d violations\n", s.name, f.rounds,
                    f.units, f.passed, f.kills, f.edits, int(f.violations.size()));
        for (const QString &v : f.violations)
            std::printf("  %s\n", qPrintable(v));
        std::fflush(stdout);
        if (!f.violations.isEmpty())
            rc = 2;
    }
    return rc;
}
