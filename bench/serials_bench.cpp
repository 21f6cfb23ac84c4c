// Serial numbers on the demo line over a long run, through the real station program: a
// source that advances only when a unit passes (INC1 of the database store), taken by
// GetSerialNumber and checked by CheckSerialNumber (scripts/demo/serials.txt), on 4 channels
// of a demo line where about one unit in six fails. One station, or two stations (each with
// its own line) on one SQLite database. Prints, after the run: units, passed units, units
// that failed the duplicate check, numbers on two passed records, and the channels that
// passed a unit after their first failure.
//
//   build/bench/serials_bench [seconds, default 60] [stations, 1 or 2; default both rows]
//
// CORVANE_BENCH_STATION names another station program to measure (an older build).

#include "BenchStation.h"
#include "SimBus.h"
#include "SimDemo.h"

#include "engine/ScriptFile.h"
#include "platform/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

constexpr int Channels = 4;

QString sourceFile(const QString &relative)
{
    return QDir::cleanPath(QStringLiteral(CORVANE_SOURCE_DIR "/") + relative);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Station n's home: its configuration (channels named apart from the other station's), the
// script, and its data folder naming its line.
bool prepareStation(const QString &home, int n, const QString &database, const QString &linePath, QString *error)
{
    const QString scripts = home + QStringLiteral("/scripts");
    const QString data = home + QStringLiteral("/data/Vantora/Corvane");
    QDir().mkpath(scripts);
    QDir().mkpath(data);
    QFile script(sourceFile(QStringLiteral("scripts/demo/serials.txt")));
    QByteArray stored;
    if (!script.open(QIODevice::ReadOnly) || !ScriptFile::pack(script.readAll(), stored, *error)
        || !writeFile(scripts + QStringLiteral("/serials.VSF"), stored)) {
        if (error->isEmpty())
            *error = QStringLiteral("cannot store the serial number demo script");
        return false;
    }
    const QString general = QStringLiteral("General");
    IniFile kfg(home + QStringLiteral("/bench.KFG"));
    kfg.WriteString(general, QStringLiteral("No of Pell"), QString::number(Channels));
    kfg.WriteString(general, QStringLiteral("COM Port"), QStringLiteral("COM1"));
    kfg.WriteString(general, QStringLiteral("Timeout"), QStringLiteral("300"));
    kfg.WriteString(general, QStringLiteral("Script Path"), scripts);
    kfg.WriteString(general, QStringLiteral("Autoprogram Startup"), QStringLiteral("1"));
    kfg.WriteString(general, QStringLiteral("Incremental from Registry"), QStringLiteral("0"));
    bench::writeChannelRows(kfg, Channels, QStringLiteral("S%1 Bay ").arg(n), QStringLiteral("serials.VSF"));
    kfg.WriteString(QStringLiteral("DB"), QStringLiteral("Connection"),
                    QStringLiteral("Provider=SQLite;Data Source=%1;").arg(database));
    bench::writeStationIni(data, linePath, home);
    return true;
}

struct Station
{
    QString home;
    std::unique_ptr<SimBus> bus;
    std::unique_ptr<SimDemo> demo;
    std::unique_ptr<QProcess> process;
};

int runRow(int stations, int seconds, const QString &program)
{
    QTemporaryDir root;
    const QString database = root.filePath(QStringLiteral("ac_corvane.sqlite"));
    QProcess makeDb;
    makeDb.start(sourceFile(QStringLiteral("scripts/make-db.sh")), {QStringLiteral("sqlite"), database});
    if (!makeDb.waitForFinished(60000) || makeDb.exitCode() != 0) {
        std::fprintf(stderr, "make-db.sh failed\n");
        return 1;
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("setup"));
        db.setDatabaseName(database);
        db.open();
        QSqlQuery(db).exec(QStringLiteral("INSERT INTO Repository (IncNumber, Description, CurrentValue, Increment, "
                                          "Min, Max, Format, IncrementOnSuccess) VALUES (1, 'Serial', '1000', '1', "
                                          "'0', '0', '%llu', 1)"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("setup"));

    std::vector<Station> all(static_cast<std::size_t>(stations));
    for (int n = 0; n < stations; ++n) {
        Station &s = all[std::size_t(n)];
        s.home = root.filePath(QStringLiteral("station%1").arg(n + 1));
        s.bus = std::make_unique<SimBus>();
        for (int i = 0; i < Channels; ++i)
            s.bus->addProgrammer(i);
        SimDemo::Settings settings;
        settings.seed = std::uint32_t(17 + n);
        // Units come and go quickly, so that a minute holds many failures.
        settings.insertAfterMs = 300;
        settings.programMs = 600;
        settings.removeAfterMs = 300;
        s.demo = std::make_unique<SimDemo>(settings);
        s.demo->attach(*s.bus);
        QString error;
        if (!s.bus->start(&error) || !prepareStation(s.home, n + 1, database, s.bus->slavePath(), &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        s.process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), s.home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), s.home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), s.home);
        s.process->setProcessEnvironment(env);
        s.process->setStandardOutputFile(QProcess::nullDevice());
        s.process->setStandardErrorFile(QProcess::nullDevice());
        s.process->start(program, {});
        if (!s.process->waitForStarted(10000)) {
            std::fprintf(stderr, "cannot start %s\n", qPrintable(program));
            return 1;
        }
    }
    QThread::sleep(unsigned(seconds));
    for (Station &s : all) {
        s.process->terminate();
        if (!s.process->waitForFinished(10000))
            s.process->kill();
        s.process->waitForFinished(5000);
        s.bus->stop();
    }

    int units = 0, passed = 0, duplicates = 0;
    std::map<QString, int> seenPass;
    std::map<QString, int> channelState; // 1 failed, 2 passed after a failure
    std::map<QString, int> reasons;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("figures"));
        db.setDatabaseName(database);
        db.open();
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT Brix, Status, Barcode1, Error_Message FROM ProgStatus ORDER BY Id"));
        while (q.next()) {
            const QString channel = q.value(0).toString();
            const QString status = q.value(1).toString().trimmed();
            if (status == QLatin1String("WAITING") || status.isEmpty())
                continue;
            ++units;
            if (q.value(3).toString().contains(QStringLiteral("Duplicate value")))
                ++duplicates;
            if (status != QLatin1String("PASS"))
                ++reasons[q.value(3).toString().section(QLatin1Char('\n'), 0, 0).left(60)];
            int &state = channelState[channel];
            if (status == QLatin1String("PASS")) {
                ++passed;
                ++seenPass[q.value(2).toString()];
                if (state == 1)
                    state = 2;
            } else if (state == 0) {
                state = 1;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("figures"));
    int twice = 0;
    for (const auto &entry : seenPass)
        twice += entry.second > 1 ? 1 : 0;
    int failedChannels = 0, recovered = 0;
    for (const auto &entry : channelState) {
        failedChannels += entry.second > 0 ? 1 : 0;
        recovered += entry.second == 2 ? 1 : 0;
    }
    std::printf("%d station(s), %d channels each, %d s: %d units, %d passed, %d failed the duplicate check, "
                "%d numbers on two passed records, %d of %d channels with a failure passed units after it\n",
                stations, Channels, seconds, units, passed, duplicates, twice, recovered, failedChannels);
    for (const auto &entry : reasons)
        std::printf("  failed %d: %s\n", entry.second, qPrintable(entry.first));
    std::fflush(stdout);
    return duplicates == 0 && twice == 0 && recovered == failedChannels ? 0 : 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 60;
    const int only = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 0;
    QString program = qEnvironmentVariable("CORVANE_BENCH_STATION");
    if (program.isEmpty())
        program = QCoreApplication::applicationDirPath() + QStringLiteral("/../corvane");
    int rc = 0;
    for (int stations : {1, 2})
        if (only == 0 || only == stations)
            rc = std::max(rc, runRow(stations, seconds > 0 ? seconds : 60, program));
    return rc;
}
