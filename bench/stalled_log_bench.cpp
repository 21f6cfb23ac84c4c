// What a log whose reader stopped costs a station: the real station program on the simulated
// demo line (32 channels, the demo unit cycle), its commands log on a named pipe whose reader
// stopped (a frozen tool: the pipe is full and nothing takes a byte), against the same
// station with its commands log on a regular file. Both stations run at the same time, each
// on a line of its own, so that the machine's load falls on both alike. Prints the units each
// closed (records PASS, FAIL or ABORTED) in the time measured, the units a minute, and the
// ratio of the stalled station's to the other's; a row whose ratio is below 0.9 is marked.
//
// Rows: the line paced at 38400 baud (the line sets the pace) and unpaced (the host sets it),
// each with the commands log alone on the pipe, and with the link trace on a second stalled
// pipe too (the other station then keeps both logs in regular files).
//
//   build/bench/stalled_log_bench [seconds measured per row, default 60] [row filter, e.g. "paced commands"]
//
// Exits 2 when a row is below 0.9, or when the stalled station's log never said that its
// reader took nothing (the row then measured no stall). CORVANE_BENCH_STATION names another
// station program to measure (an older build).

#include "BenchStation.h"
#include "SimBus.h"
#include "SimDemo.h"

#include "common/SpecialFiles.h"
#include "engine/ScriptFile.h"
#include "platform/IniFile.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <sys/stat.h>

namespace {

constexpr int Channels = 32;
// From the start to the first units on every channel (start-up, identification).
constexpr int WarmUpSeconds = 20;
constexpr double LeastRatio = 0.9;

struct Row
{
    const char *name;
    int baud; // 0: unpaced
    bool trace;
};

QString sourceFile(const QString &relative)
{
    return QDir::cleanPath(QStringLiteral(CORVANE_SOURCE_DIR "/") + relative);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A log's name on the day given, as the station makes it from the name set (`_` and the day
// before the extension).
QString logOfDay(const QString &logs, const char *base, const QDate &day)
{
    return logs + QStringLiteral("/%1_%2.txt").arg(QLatin1String(base), day.toString(QStringLiteral("yyyy_MM_dd")));
}

class Station
{
public:
    Station(const Row &row, bool stalled) : m_row(row), m_stalled(stalled) {}
    ~Station() { stop(); }

    bool start(const QString &program, QString *error)
    {
        for (int i = 0; i < Channels; ++i)
            m_bus.addProgrammer(i);
        m_demo.attach(m_bus);
        m_bus.setPaceBaud(m_row.baud);
        if (!m_bus.start(error) || !prepare(error))
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
        m_process.setProcessEnvironment(env);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(m_home.filePath(QStringLiteral("station-err.txt")));
        m_process.start(program, {});
        if (!m_process.waitForStarted(10000)) {
            *error = QStringLiteral("cannot start ") + program;
            return false;
        }
        return true;
    }

    // The units closed so far (records PASS, FAIL or ABORTED), -1 when the database cannot be
    // read.
    int closedUnits() const
    {
        const QString connection = QStringLiteral("count-%1").arg(quintptr(this));
        int units = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(database());
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=10000"));
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec(QStringLiteral("SELECT COUNT(*) FROM ProgStatus WHERE Status IN ('PASS', 'FAIL', 'ABORTED')"))
                    && q.next())
                    units = q.value(0).toInt();
            }
        }
        QSqlDatabase::removeDatabase(connection);
        return units;
    }

    // Whether the station's log said that a log's reader took nothing.
    bool saidStall() const
    {
        QFile said(m_home.filePath(QStringLiteral("station-err.txt")));
        return said.open(QIODevice::ReadOnly) && said.readAll().contains("cannot be written");
    }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(20000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
        m_readers.clear();
        m_bus.stop();
    }

private:
    QString database() const { return m_home.filePath(QStringLiteral("data/Vantora/Corvane/ac_corvane.sqlite")); }

    bool prepare(QString *error)
    {
        const QString scripts = m_home.filePath(QStringLiteral("scripts"));
        const QString data = m_home.filePath(QStringLiteral("data/Vantora/Corvane"));
        const QString logs = m_home.filePath(QStringLiteral("logs"));
        QDir().mkpath(scripts);
        QDir().mkpath(data);
        QDir().mkpath(logs);
        QFile demo(sourceFile(QStringLiteral("scripts/demo/demo.txt")));
        QByteArray stored;
        if (!demo.open(QIODevice::ReadOnly) || !ScriptFile::pack(demo.readAll(), stored, *error)
            || !writeFile(scripts + QStringLiteral("/bench.VSF"), stored)) {
            if (error->isEmpty())
                *error = QStringLiteral("cannot store the demo script");
            return false;
        }
        QProcess makeDb;
        makeDb.start(sourceFile(QStringLiteral("scripts/make-db.sh")), {QStringLiteral("sqlite"), database()});
        if (!makeDb.waitForFinished(60000) || makeDb.exitCode() != 0) {
            *error = QStringLiteral("make-db.sh: ") + QString::fromLocal8Bit(makeDb.readAllStandardError());
            return false;
        }

        const QString general = QStringLiteral("General");
        IniFile kfg(m_home.filePath(QStringLiteral("bench.KFG")));
        kfg.WriteString(general, QStringLiteral("No of Pell"), QString::number(Channels));
        kfg.WriteString(general, QStringLiteral("COM Port"), QStringLiteral("COM1"));
        kfg.WriteString(general, QStringLiteral("Timeout"), QStringLiteral("1000"));
        kfg.WriteString(general, QStringLiteral("Process Interval"), QStringLiteral("333"));
        kfg.WriteString(general, QStringLiteral("Script Path"), scripts);
        kfg.WriteString(general, QStringLiteral("Clear at Startup"), QStringLiteral("1"));
        kfg.WriteString(general, QStringLiteral("Autoprogram Startup"), QStringLiteral("1"));
        bench::writeChannelRows(kfg, Channels, QStringLiteral("Bay "), QStringLiteral("bench.VSF"));
        kfg.WriteString(QStringLiteral("DB"), QStringLiteral("Connection"),
                        QStringLiteral("Provider=SQLite;Data Source=%1;").arg(database()));
        const QString debug = QStringLiteral("Corvane Debug");
        kfg.WriteString(debug, QStringLiteral("Commands Enabled"), QStringLiteral("1"));
        kfg.WriteString(debug, QStringLiteral("Commands LogFile"), logs + QStringLiteral("/commands.txt"));
        std::vector<const char *> stalledLogs{"commands"};
        if (m_row.trace) {
            kfg.WriteString(debug, QStringLiteral("Enabled"), QStringLiteral("1"));
            kfg.WriteString(debug, QStringLiteral("LogFile"), logs + QStringLiteral("/trace.txt"));
            stalledLogs.push_back("trace");
        }
        bench::writeStationIni(data, m_bus.slavePath(), m_home.path());

        // Today's logs, and tomorrow's for a run that passes midnight, are pipes whose reader
        // stopped with the pipe full.
        if (m_stalled) {
            for (const char *base : stalledLogs)
                for (const QDate &day : {QDate::currentDate(), QDate::currentDate().addDays(1)}) {
                    const QString pipe = logOfDay(logs, base, day);
                    if (::mkfifo(QFile::encodeName(pipe).constData(), 0600) != 0) {
                        *error = QStringLiteral("cannot make the pipe ") + pipe;
                        return false;
                    }
                    m_readers.push_back(std::make_unique<specialfiles::StoppedReader>(pipe));
                    if (!m_readers.back()->isOpen()) {
                        *error = QStringLiteral("cannot open the pipe ") + pipe;
                        return false;
                    }
                }
        }
        return true;
    }

    Row m_row;
    bool m_stalled;
    QTemporaryDir m_home;
    SimBus m_bus;
    SimDemo m_demo{SimDemo::Settings{}};
    std::vector<std::unique_ptr<specialfiles::StoppedReader>> m_readers;
    QProcess m_process;
};

struct Outcome
{
    int onFile = -1;
    int onPipe = -1;
    bool stallSaid = false;
    QString failure;
};

Outcome runRow(const Row &row, int seconds, const QString &program)
{
    Outcome out;
    Station onFile(row, false);
    Station onPipe(row, true);
    QString error;
    if (!onFile.start(program, &error) || !onPipe.start(program, &error)) {
        out.failure = error;
        return out;
    }
    QThread::sleep(WarmUpSeconds);
    const int fileBefore = onFile.closedUnits();
    const int pipeBefore = onPipe.closedUnits();
    QThread::sleep(unsigned(seconds));
    const int fileAfter = onFile.closedUnits();
    const int pipeAfter = onPipe.closedUnits();
    out.stallSaid = onPipe.saidStall();
    onFile.stop();
    onPipe.stop();
    if (fileBefore < 0 || pipeBefore < 0 || fileAfter < 0 || pipeAfter < 0) {
        out.failure = QStringLiteral("a database could not be read");
        return out;
    }
    out.onFile = fileAfter - fileBefore;
    out.onPipe = pipeAfter - pipeBefore;
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const QString filter = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const QString program = qEnvironmentVariableIsEmpty("CORVANE_BENCH_STATION")
                                ? QCoreApplication::applicationDirPath() + QStringLiteral("/../corvane")
                                : qEnvironmentVariable("CORVANE_BENCH_STATION");
    if (seconds <= 0 || !QFileInfo(program).isExecutable()) {
        std::fprintf(stderr, "usage: stalled_log_bench [seconds > 0] [row filter]; station program %s\n",
                     qPrintable(program));
        return 1;
    }
    const Row rows[] = {
        {"paced commands", 38400, false},
        {"unpaced commands", 0, false},
        {"paced commands+trace", 38400, true},
        {"unpaced commands+trace", 0, true},
    };
    std::printf("%d channels, demo cycle, %d s measured after %d s; units closed (a minute)\n", Channels, seconds,
                WarmUpSeconds);
    std::printf("%-24s | %-16s | %-16s | %s\n", "row", "regular file", "stalled pipe", "ratio");
    std::fflush(stdout);
    int status = 0;
    for (const Row &row : rows) {
        if (!filter.isEmpty() && !QLatin1String(row.name).startsWith(filter))
            continue;
        const Outcome o = runRow(row, seconds, program);
        if (!o.failure.isEmpty()) {
            std::printf("%-24s | %s\n", row.name, qPrintable(o.failure));
            status = std::max(status, 1);
            continue;
        }
        const double perMinute = 60.0 / seconds;
        const double ratio = o.onFile > 0 ? double(o.onPipe) / o.onFile : 0;
        const bool below = ratio < LeastRatio;
        std::printf("%-24s | %5d (%6.1f) | %5d (%6.1f) | %.2f%s%s\n", row.name, o.onFile, o.onFile * perMinute,
                    o.onPipe, o.onPipe * perMinute, ratio, below ? "  BELOW 0.9" : "",
                    o.stallSaid ? "" : "  (the stalled station never said its log was refused: no stall measured)");
        std::fflush(stdout);
        if (below || !o.stallSaid)
            status = 2;
    }
    return status;
}
