// Serial numbers on the demo line over a long run, through the real station program: a
// source that advances only when a unit passes (INC1 of the database store), taken by
// GetSerialNumber and checked by CheckSerialNumber (scripts/demo/serials.txt), on 4 channels
// of a demo line where about one unit in six fails. One station, or two stations (each with
// its own line) on one SQLite database. Prints, after the run: units, passed units, units
// that failed the duplicate check, numbers on two passed records, and the channels that
// passed a unit after their first failure.
//
// With --history N: what a database of N earlier records (bench::addHistory, with
// statistics) costs the cycle. Two stations run at the same time, each on a line of its own
// with --channels channels (default 8): one on an empty database, one on the history; with
// --unupgraded a third on the same history without the indexes the duplicate check and the
// sweep need (a database as the build before left it). Prints per station its units, passed
// units and the station's processor time a unit (user and system, from /proc), and each
// against the empty database's.
//
//   build/bench/serials_bench [seconds, default 60] [stations, 1 or 2; default both rows]
//   build/bench/serials_bench [seconds] --history N [--channels N] [--unupgraded]
//
// CORVANE_BENCH_STATION names another station program to measure (an older build).

#include "BenchDatabase.h"
#include "BenchStation.h"
#include "SimBus.h"
#include "SimDemo.h"

#include "engine/ScriptFile.h"
#include "platform/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <map>
#include <unistd.h>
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
bool prepareStation(const QString &home, const QString &namePrefix, int channels, const QString &database,
                    const QString &linePath, QString *error)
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
    kfg.WriteString(general, QStringLiteral("No of Pell"), QString::number(channels));
    kfg.WriteString(general, QStringLiteral("COM Port"), QStringLiteral("COM1"));
    kfg.WriteString(general, QStringLiteral("Timeout"), QStringLiteral("300"));
    kfg.WriteString(general, QStringLiteral("Script Path"), scripts);
    kfg.WriteString(general, QStringLiteral("Autoprogram Startup"), QStringLiteral("1"));
    kfg.WriteString(general, QStringLiteral("Incremental from Registry"), QStringLiteral("0"));
    bench::writeChannelRows(kfg, channels, namePrefix, QStringLiteral("serials.VSF"));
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

// Starts the station program in home on a demo line of its own (units come and go quickly,
// so that a minute holds many failures).
bool startStation(Station &s, const QString &home, const QString &namePrefix, int channels, std::uint32_t seed,
                  const QString &database, const QString &program)
{
    s.home = home;
    s.bus = std::make_unique<SimBus>();
    for (int i = 0; i < channels; ++i)
        s.bus->addProgrammer(i);
    SimDemo::Settings settings;
    settings.seed = seed;
    settings.insertAfterMs = 300;
    settings.programMs = 600;
    settings.removeAfterMs = 300;
    s.demo = std::make_unique<SimDemo>(settings);
    s.demo->attach(*s.bus);
    QString error;
    if (!s.bus->start(&error) || !prepareStation(home, namePrefix, channels, database, s.bus->slavePath(), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    s.process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    s.process->setProcessEnvironment(env);
    s.process->setStandardOutputFile(QProcess::nullDevice());
    s.process->setStandardErrorFile(QProcess::nullDevice());
    s.process->start(program, {});
    if (!s.process->waitForStarted(10000)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(program));
        return false;
    }
    return true;
}

// The processor time the process has used so far, user and system, in seconds.
double processorSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // The fields after the command's name, which ends with the last ')': state is field 3,
    // utime field 14, stime field 15.
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

void stopStation(Station &s)
{
    s.process->terminate();
    if (!s.process->waitForFinished(10000))
        s.process->kill();
    s.process->waitForFinished(5000);
    s.bus->stop();
}

// A SQLite database made from the schema, with the source INC1 (advancing on success) at
// 1000; false when it cannot be made.
bool makeDatabase(const QString &file)
{
    QProcess makeDb;
    makeDb.start(sourceFile(QStringLiteral("scripts/make-db.sh")), {QStringLiteral("sqlite"), file});
    if (!makeDb.waitForFinished(60000) || makeDb.exitCode() != 0) {
        std::fprintf(stderr, "make-db.sh failed\n");
        return false;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("setup"));
    db.setDatabaseName(file);
    db.open();
    QSqlQuery(db).exec(QStringLiteral("INSERT INTO Repository (IncNumber, Description, CurrentValue, Increment, "
                                      "Min, Max, Format, IncrementOnSuccess) VALUES (1, 'Serial', '1000', '1', "
                                      "'0', '0', '%llu', 1)"));
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("setup"));
    return true;
}

int runRow(int stations, int seconds, const QString &program)
{
    QTemporaryDir root;
    const QString database = root.filePath(QStringLiteral("ac_corvane.sqlite"));
    if (!makeDatabase(database))
        return 1;

    std::vector<Station> all(static_cast<std::size_t>(stations));
    for (int n = 0; n < stations; ++n) {
        if (!startStation(all[std::size_t(n)], root.filePath(QStringLiteral("station%1").arg(n + 1)),
                          QStringLiteral("S%1 Bay ").arg(n + 1), Channels, std::uint32_t(17 + n), database, program))
            return 1;
    }
    QThread::sleep(unsigned(seconds));
    for (Station &s : all)
        stopStation(s);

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

// Two or three stations at the same time, each with its own line and database: an empty one,
// one holding the history (with statistics), and with unupgraded one holding the history
// without the lookup indexes.
int runHistoryRow(int channels, int seconds, qint64 history, bool unupgraded, const QString &program)
{
    QTemporaryDir root;
    struct Row
    {
        const char *name;
        QString database;
        qint64 before = 0; // records before the run
        Station station;
        double cpu = 0;
    };
    std::vector<Row> rows(unupgraded ? 3 : 2);
    rows[0].name = "empty database";
    rows[1].name = "history, with statistics";
    if (unupgraded)
        rows[2].name = "history without the lookup indexes, with statistics";
    const QStringList names = [channels] {
        QStringList n;
        for (int i = 0; i < channels; ++i)
            n << QStringLiteral("Bay %1").arg(i + 1);
        return n;
    }();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        Row &row = rows[r];
        row.database = root.filePath(QStringLiteral("db%1.sqlite").arg(r));
        if (!makeDatabase(row.database))
            return 1;
        if (r == 0)
            continue;
        Tdm dm;
        dm.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=%1;").arg(row.database));
        QString error;
        QElapsedTimer t;
        t.start();
        if (!dm.Open(&error) || !bench::addHistory(dm.Database(), history, names, 5000000, &error)) {
            std::fprintf(stderr, "history: %s\n", qPrintable(error));
            return 1;
        }
        QSqlQuery q(dm.Database());
        for (const QString &statement : r == 2 ? bench::previousBuildsIndexes() : QStringList{QStringLiteral("ANALYZE")})
            q.exec(statement);
        row.before = history;
        std::printf("%s: %lld records made in %.1f s\n", row.name, history, t.elapsed() / 1000.0);
        std::fflush(stdout);
    }
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (!startStation(rows[r].station, root.filePath(QStringLiteral("station%1").arg(r + 1)),
                          QStringLiteral("Bay "), channels, 17, rows[r].database, program))
            return 1;
    QThread::sleep(unsigned(seconds));
    for (Row &row : rows) {
        row.cpu = processorSeconds(row.station.process->processId());
        stopStation(row.station);
    }
    double emptyUnits = 0, emptyCpuPerUnit = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        Row &row = rows[r];
        int units = 0, passed = 0;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("figures"));
            db.setDatabaseName(row.database);
            db.open();
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT Status FROM ProgStatus WHERE Id > ?"));
            q.addBindValue(row.before);
            q.exec();
            while (q.next()) {
                const QString status = q.value(0).toString().trimmed();
                if (status == QLatin1String("WAITING") || status.isEmpty())
                    continue;
                ++units;
                passed += status == QLatin1String("PASS") ? 1 : 0;
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("figures"));
        const double cpuPerUnit = units > 0 ? 1000.0 * row.cpu / units : -1;
        if (r == 0) {
            emptyUnits = units;
            emptyCpuPerUnit = cpuPerUnit;
        }
        std::printf("%-52s %d channels, %d s: %5d units, %5d passed, %6.1f s processor, %6.1f ms a unit", row.name,
                    channels, seconds, units, passed, row.cpu, cpuPerUnit);
        if (r > 0 && emptyUnits > 0 && emptyCpuPerUnit > 0)
            std::printf("  (%.2fx the units, %.2fx the processor a unit)", units / emptyUnits,
                        cpuPerUnit / emptyCpuPerUnit);
        std::printf("\n");
    }
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    qint64 history = 0;
    int channels = 8;
    bool unupgraded = false;
    for (int i = 0; i < args.size();) {
        if (args[i] == QLatin1String("--history") && i + 1 < args.size()) {
            history = args[i + 1].toLongLong();
            args.remove(i, 2);
        } else if (args[i] == QLatin1String("--channels") && i + 1 < args.size()) {
            channels = std::max(1, args[i + 1].toInt());
            args.remove(i, 2);
        } else if (args[i] == QLatin1String("--unupgraded")) {
            unupgraded = true;
            args.remove(i);
        } else {
            ++i;
        }
    }
    const int seconds = !args.isEmpty() ? args[0].toInt() : 60;
    const int only = args.size() > 1 ? args[1].toInt() : 0;
    QString program = qEnvironmentVariable("CORVANE_BENCH_STATION");
    if (program.isEmpty())
        program = QCoreApplication::applicationDirPath() + QStringLiteral("/../corvane");
    if (history > 0)
        return runHistoryRow(channels, seconds > 0 ? seconds : 60, history, unupgraded, program);
    int rc = 0;
    for (int stations : {1, 2})
        if (only == 0 || only == stations)
            rc = std::max(rc, runRow(stations, seconds > 0 ? seconds : 60, program));
    return rc;
}
