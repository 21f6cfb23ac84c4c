// The station program itself, as a process on a simulated production line (corvane-sim
// running its demo line on a pseudo-terminal) with a SQLite database:
// - killed with SIGKILL in the middle of units, it loses no committed record, leaves the
//   database consistent, and its next start goes on making records and closes the ones the
//   killed run left open;
// - told to end by SIGTERM, SIGINT or SIGHUP in the middle of units, it closes as its Exit
//   does without the question: every open unit ends ABORTED, and the process ends by itself;
// - run with a sealed database password and every trace on, the password is in no file it
//   wrote;
// - with its commands log and label port on named pipes whose readers stop or come and go,
//   its units end (a label the reader did not take fails its unit with the reason) and a
//   signal still ends it.
// - on a command line it refuses (an unknown option, a file that is no configuration or a
//   .KFG that cannot be read), it starts nothing and writes nothing.
// - a program its script runs, and the process that program started, end with the station
//   however it ends: its close on a signal, killed, or ended by Qt as its display goes.

#include "common/ProcessRun.h"
#include "common/QtPrinters.h"
#include "common/TestChild.h"
#include "engine/ScriptFile.h"
#include "platform/IniFile.h"
#include "records/DbFixture.h"
#include "shell/Configuration.h"

#include <QCoreApplication>
#include <QDate>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <csignal>
#include <cstring>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <vector>

namespace {

const QString kPassword = QStringLiteral("Pw-7f3a9c-never-in-a-file");

QString demoFile(const QString &name)
{
    return QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../../scripts/demo/") + name;
}

QString program(const QString &name)
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../") + name;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

using testrun::waitFor;

class StationProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(database.ok()) << database.error().toStdString();
        ASSERT_TRUE(QFileInfo::exists(program(QStringLiteral("corvane"))));

        // A quick demo line: a unit every second or so on each of four programmers.
        sim.setProgram(program(QStringLiteral("corvane-sim")));
        sim.setArguments({QStringLiteral("--nodes"), QStringLiteral("0,1,2,3"), QStringLiteral("--demo"),
                          QStringLiteral("--demo-times"), demoTimes});
        sim.setProcessChannelMode(QProcess::SeparateChannels);
        sim.setStandardErrorFile(simLog.isEmpty() ? QProcess::nullDevice() : simLog);
        sim.start();
        ASSERT_TRUE(sim.waitForStarted(5000));
        ASSERT_TRUE(waitFor([this] { return sim.canReadLine() || sim.waitForReadyRead(50); }, 5000));
        const QString pty = QString::fromLocal8Bit(sim.readLine()).trimmed();
        ASSERT_TRUE(pty.startsWith(QLatin1String("/dev/"))) << pty.toStdString();

        QDir(home.path()).mkpath(QStringLiteral("scripts"));
        installScript(readAll(demoFile(QStringLiteral("demo.txt"))));
        if (HasFatalFailure())
            return;

        // The configuration: the demo's, quicker, every trace on, and the database's
        // password sealed in the file.
        QByteArray kfg = readAll(demoFile(QStringLiteral("demo.KFG.in")));
        kfg.replace("@SCRIPTS@", home.filePath(QStringLiteral("scripts")).toUtf8())
            .replace("@DATABASE@", database.sqliteFile().toUtf8())
            .replace("@BROADCAST@", "0")
            .replace("@CHANNELS@", "4")
            .replace("Process Interval=333", "Process Interval=100");
        kfg += "[Corvane Debug]\nEnabled=1\nLogFile=" + home.filePath(QStringLiteral("logs/Trace_%s.txt")).toUtf8()
               + "\nCommands Enabled=1\nCommands LogFile=" + home.filePath(QStringLiteral("logs/Commands.txt")).toUtf8()
               + "\n";
        QDir(home.path()).mkpath(QStringLiteral("logs"));
        const QString kfgPath = home.filePath(QStringLiteral("line.KFG"));
        QFile out(kfgPath);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(kfg.replace("\r\n", "\n").replace("\n", "\r\n"));
        out.close();
        {
            IniFile ini(kfgPath);
            Configuration config;
            QString error;
            ASSERT_TRUE(config.load(&ini, Cfg::Environment{}, &error)) << error.toStdString();
            ASSERT_TRUE(config.setDbConnection(QStringLiteral("Provider=SQLite;Data Source=%1;Password=%2;")
                                                   .arg(database.sqliteFile(), kPassword)));
            config.detach();
        }
        ASSERT_FALSE(readAll(kfgPath).contains(kPassword.toLatin1())) << "the password is not sealed";

        // The station's own folders, and COM1 leading to the simulated line.
        const QString data = home.filePath(QStringLiteral("data/Vantora/Corvane"));
        QDir().mkpath(data);
        QFile ini(data + QStringLiteral("/Corvane.INI"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Ports]\r\nCOM1=%1\r\n[Startup]\r\nDataPath=%2/\r\nUseData=line\r\n")
                      .arg(pty, home.path())
                      .toUtf8());
        ini.close();
    }

    void TearDown() override
    {
        station.kill();
        station.waitForFinished(5000);
        if (xvfb.state() != QProcess::NotRunning) {
            xvfb.kill();
            xvfb.waitForFinished(5000);
        }
        sim.terminate();
        if (!sim.waitForFinished(5000))
            sim.kill();
    }

    // The station as ./run.sh FILE.KFG starts it, or the program itself.
    void startStation(bool throughRunScript = false)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        if (!display.isEmpty()) {
            env.insert(QStringLiteral("DISPLAY"), display);
            // Under the sanitizers: Qt's X11 plugin copies bounded texts out of the server's
            // replies with strndup, which the strict string checks read as overflows.
            if (env.contains(QStringLiteral("ASAN_OPTIONS")))
                env.insert(QStringLiteral("ASAN_OPTIONS"),
                           env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":strict_string_checks=0"));
        }
        station.setProcessEnvironment(env);
        if (throughRunScript) {
            station.setProgram(QStringLiteral("bash"));
            station.setArguments({QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../../run.sh"),
                                  home.filePath(QStringLiteral("line.KFG"))});
        } else {
            station.setProgram(program(QStringLiteral("corvane")));
        }
        if (outputPipe.isEmpty()) {
            station.setStandardOutputFile(home.filePath(QStringLiteral("logs/station-out.txt")), QIODevice::Append);
            station.setStandardErrorFile(home.filePath(QStringLiteral("logs/station-err.txt")), QIODevice::Append);
        } else {
            station.setStandardOutputFile(outputPipe);
            station.setStandardErrorFile(outputPipe);
        }
        station.start();
        ASSERT_TRUE(station.waitForStarted(5000));
    }

    // The finished units' records (id and status), read on a connection of the test's own.
    std::map<int, QString> passedRecords()
    {
        std::map<int, QString> rows;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("station-check"));
            db.setDatabaseName(database.sqliteFile());
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
            if (db.open()) {
                QSqlQuery q(db);
                q.exec(QStringLiteral("SELECT Id, Status FROM ProgStatus WHERE Status = 'PASS'"));
                while (q.next())
                    rows[q.value(0).toInt()] = q.value(1).toString();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("station-check"));
        return rows;
    }

    // Ids of the records with a status (any status for an empty one), up to the given id.
    std::vector<int> recordIds(const QString &status, int last = std::numeric_limits<int>::max())
    {
        std::vector<int> ids;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("station-check"));
            db.setDatabaseName(database.sqliteFile());
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
            if (db.open()) {
                QSqlQuery q(db);
                q.prepare(QStringLiteral("SELECT Id FROM ProgStatus WHERE Id <= ?%1 ORDER BY Id")
                              .arg(status.isEmpty() ? QString() : QStringLiteral(" AND Status = ?")));
                q.addBindValue(last);
                if (!status.isEmpty())
                    q.addBindValue(status);
                if (q.exec())
                    while (q.next())
                        ids.push_back(q.value(0).toInt());
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("station-check"));
        return ids;
    }

    // Status and error text of every record.
    std::map<int, std::pair<QString, QString>> records()
    {
        std::map<int, std::pair<QString, QString>> rows;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("station-check"));
            db.setDatabaseName(database.sqliteFile());
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
            if (db.open()) {
                QSqlQuery q(db);
                q.exec(QStringLiteral("SELECT Id, Status, Error_Message FROM ProgStatus"));
                while (q.next())
                    rows[q.value(0).toInt()] = {q.value(1).toString(), q.value(2).toString()};
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("station-check"));
        return rows;
    }

    QString integrity()
    {
        QString result;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("station-check"));
            db.setDatabaseName(database.sqliteFile());
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next())
                    result = q.value(0).toString();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("station-check"));
        return result;
    }

    // The script the station runs, packed as the station keeps it.
    void installScript(const QByteArray &plain)
    {
        QByteArray stored;
        QString message;
        ASSERT_TRUE(ScriptFile::pack(plain, stored, message)) << message.toStdString();
        QFile script(home.filePath(QStringLiteral("scripts/demo.VSF")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        ASSERT_EQ(script.write(stored), stored.size());
    }

    QString stationOutput() const
    {
        return QString::fromLocal8Bit(readAll(home.filePath(QStringLiteral("logs/station-err.txt"))).right(3000));
    }

    // An X display of the station's own (the caller has checked that Xvfb is there): Xvfb
    // picks a free number and writes it to the pipe.
    void startDisplay()
    {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        xvfb.setProgram(QStandardPaths::findExecutable(QStringLiteral("Xvfb")));
        xvfb.setArguments({QStringLiteral("-displayfd"), QString::number(fds[1]), QStringLiteral("-screen"),
                           QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                           QStringLiteral("tcp")});
        xvfb.setStandardErrorFile(QProcess::nullDevice());
        xvfb.setChildProcessModifier([fd = fds[1]] { ::fcntl(fd, F_SETFD, 0); });
        xvfb.start();
        ::close(fds[1]);
        ASSERT_TRUE(xvfb.waitForStarted(5000));
        char number[16] = {};
        QByteArray read;
        for (ssize_t n; (n = ::read(fds[0], number, sizeof number)) > 0;) {
            read.append(number, int(n));
            if (read.contains('\n'))
                break;
        }
        ::close(fds[0]);
        ASSERT_FALSE(read.trimmed().isEmpty()) << "Xvfb named no display";
        display = QLatin1Char(':') + QString::fromLatin1(read.trimmed());
        platform = QStringLiteral("xcb");
    }

    // Unit inserted after, programmed in, removed after (ms): a quick demo line.
    QString demoTimes = QStringLiteral("100,300,100");
    // The station's window system, and the X display it is shown on (for xcb).
    QString platform = QStringLiteral("offscreen");
    QString display;
    // Where the station's standard output and error go, when not to files of the test.
    QString outputPipe;
    // Where the simulator writes the requests it serves; empty: nowhere.
    QString simLog;
    QTemporaryDir home;
    dbtest::ScratchDatabase database{dbtest::Engine::SQLite};
    QProcess sim;
    QProcess station;
    QProcess xvfb;
};

} // namespace

TEST_F(StationProcess, KilledInTheMiddleOfUnitsLosesNoRecordAndGoesOnAtItsNextStart)
{
    startStation();
    std::map<int, QString> before;
    ASSERT_TRUE(waitFor([&] { return (before = passedRecords()).size() >= 4; }, 60000)) << stationOutput().toStdString();
    // Mid-unit: killed while a unit's record is open, however slowly the station runs.
    ASSERT_TRUE(waitFor([&] { return !recordIds(QStringLiteral("WAITING")).empty(); }, 30000));
    before = passedRecords();
    station.kill();
    ASSERT_TRUE(station.waitForFinished(5000));

    EXPECT_EQ(integrity(), QStringLiteral("ok"));
    const std::map<int, QString> after = passedRecords();
    for (const auto &[id, status] : before) {
        ASSERT_TRUE(after.count(id)) << "record " << id << " lost";
        EXPECT_EQ(after.at(id), status);
    }

    const int last = after.empty() ? 0 : after.rbegin()->first;
    // The units the kill cut off are left WAITING.
    const std::vector<int> killedRun = recordIds(QString());
    const int cutOff = killedRun.empty() ? 0 : killedRun.back();
    EXPECT_FALSE(recordIds(QStringLiteral("WAITING"), cutOff).empty());
    startStation();
    EXPECT_TRUE(waitFor([&] { const auto now = passedRecords(); return !now.empty() && now.rbegin()->first > last + 2; },
                        60000))
        << stationOutput().toStdString();
    // Each channel's next unit closes what its channel left open.
    EXPECT_TRUE(waitFor([&] { return recordIds(QStringLiteral("WAITING"), cutOff).empty(); }, 30000))
        << recordIds(QStringLiteral("WAITING"), cutOff).size() << " still WAITING";
    station.kill();
    ASSERT_TRUE(station.waitForFinished(5000));
    EXPECT_EQ(integrity(), QStringLiteral("ok"));
}

// The demo script with a last check after its SetDB @Status=PASS, a check every unit fails:
// every unit is recorded FAIL with the check's reason, none PASS, whatever its script wrote.
TEST_F(StationProcess, ALineFailingAfterTheScriptsPassRecordsEveryUnitFail)
{
    QByteArray demo = readAll(demoFile(QStringLiteral("demo.txt")));
    ASSERT_TRUE(demo.contains("SetDB @Status=PASS"));
    demo.replace("SetDB @Status=PASS", "SetDB @Status=PASS\r\nCheckFileExists missing.bin");
    installScript(demo);
    startStation();
    ASSERT_TRUE(waitFor([&] { return recordIds(QStringLiteral("FAIL")).size() >= 8; }, 90000))
        << stationOutput().toStdString();
    ::kill(pid_t(station.processId()), SIGTERM);
    ASSERT_TRUE(station.waitForFinished(20000));
    // The demo line fails a unit's programming now and then: those fail with their own reason.
    int failedTheCheck = 0;
    for (const auto &[id, row] : records()) {
        EXPECT_NE(row.first, QStringLiteral("PASS")) << "record " << id;
        EXPECT_NE(row.first, QStringLiteral("WAITING")) << "record " << id;
        failedTheCheck += row.first == QLatin1String("FAIL")
                          && row.second.startsWith(QLatin1String("File 'MISSING.BIN' - not found"));
    }
    EXPECT_GE(failedTheCheck, 5);
}

TEST_F(StationProcess, SealedDatabasePasswordIsInNoFileTheStationWrote)
{
    startStation();
    ASSERT_TRUE(waitFor([&] { return passedRecords().size() >= 2; }, 60000)) << stationOutput().toStdString();
    station.kill();
    ASSERT_TRUE(station.waitForFinished(5000));

    // The traces were written, so their lack of the password means something.
    QStringList traces = QDir(home.filePath(QStringLiteral("logs"))).entryList({QStringLiteral("Trace_*")}, QDir::Files);
    ASSERT_FALSE(traces.isEmpty());
    EXPECT_GT(QFileInfo(home.filePath(QStringLiteral("logs/") + traces.first())).size(), 1000);
    EXPECT_TRUE(QFileInfo::exists(home.filePath(QStringLiteral("line.KF~"))));

    const QByteArray plain = kPassword.toLatin1();
    const QByteArray wide(reinterpret_cast<const char *>(kPassword.utf16()), kPassword.size() * 2);
    int files = 0;
    QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QByteArray bytes = readAll(path);
        ++files;
        EXPECT_FALSE(bytes.contains(plain) || bytes.contains(wide)) << "password found in " << path.toStdString();
    }
    EXPECT_GE(files, 5);
}

namespace {

// Units that take seconds to program, so that some are always under way when the signal
// comes.
class StationSignal : public StationProcess, public ::testing::WithParamInterface<int>
{
protected:
    StationSignal() { demoTimes = QStringLiteral("100,5000,100"); }
};

TEST_P(StationSignal, EndsItsOpenUnitsAsAbortedAndTheProcess)
{
    startStation();
    std::vector<int> open;
    ASSERT_TRUE(waitFor([&] { return (open = recordIds(QStringLiteral("WAITING"))).size() >= 2; }, 60000))
        << stationOutput().toStdString();
    ASSERT_EQ(::kill(pid_t(station.processId()), GetParam()), 0);
    ASSERT_TRUE(station.waitForFinished(20000)) << "still running after the signal";
    EXPECT_EQ(station.exitStatus(), QProcess::NormalExit) << stationOutput().toStdString();
    EXPECT_EQ(station.exitCode(), 0);

    EXPECT_EQ(integrity(), QStringLiteral("ok"));
    const auto rows = records();
    int aborted = 0;
    for (const auto &[id, row] : rows) {
        EXPECT_NE(row.first, QStringLiteral("WAITING")) << "record " << id;
        if (row.first == QLatin1String("ABORTED")) {
            ++aborted;
            EXPECT_TRUE(row.second.startsWith(QLatin1String("Operator Aborted "))) << row.second.toStdString();
        }
    }
    // The units open at the signal (one may have passed in the moment before it).
    for (const int id : open)
        EXPECT_TRUE(rows.at(id).first == QLatin1String("ABORTED") || rows.at(id).first == QLatin1String("PASS"))
            << "record " << id << " " << rows.at(id).first.toStdString();
    EXPECT_GE(aborted, 1);
    // The close ran to its end: it keeps each channel's multiplexer count for the next start.
    EXPECT_TRUE(readAll(home.filePath(QStringLiteral("config/Vantora/registry.ini"))).contains("Count0="));
}

// Units programmed at once and left on the fixture for seconds: a channel's record is open
// from its script's start until the unit is programmed, and the next one only opens once the
// unit is taken off, so mostly no record is open. (A unit slow to arrive would not do: the
// script opens its record before it waits for the unit.)
class StationSignalBetweenUnits : public StationProcess
{
protected:
    StationSignalBetweenUnits() { demoTimes = QStringLiteral("100,100,3000"); }
};

// The simulator killed (the line pulled) and SIGTERM at once, between units: the close's own
// reset broadcast is the first request to find the port gone, and the process still ends.
TEST_F(StationSignalBetweenUnits, AfterThePulledLineEndsTheProcess)
{
    startStation();
    ASSERT_TRUE(waitFor([&] { return !passedRecords().empty() && recordIds(QStringLiteral("WAITING")).empty(); },
                        60000))
        << stationOutput().toStdString();
    sim.kill();
    ASSERT_TRUE(sim.waitForFinished(5000));
    ASSERT_EQ(::kill(pid_t(station.processId()), SIGTERM), 0);
    ASSERT_TRUE(station.waitForFinished(20000)) << "still running after the signal";
    EXPECT_EQ(station.exitStatus(), QProcess::NormalExit) << stationOutput().toStdString();
    EXPECT_EQ(station.exitCode(), 0);
    EXPECT_TRUE(recordIds(QStringLiteral("WAITING")).empty()) << stationOutput().toStdString();
}

// ./run.sh hands its process to the station: a signal to the pid it was started as runs the
// station's Exit path.
TEST_F(StationSignal, ToTheRunScriptsProcessEndsTheStationThroughItsExitPath)
{
    startStation(true);
    ASSERT_TRUE(waitFor([&] { return recordIds(QStringLiteral("WAITING")).size() >= 2; }, 120000))
        << stationOutput().toStdString();
    ASSERT_EQ(::kill(pid_t(station.processId()), SIGTERM), 0);
    ASSERT_TRUE(station.waitForFinished(20000));
    EXPECT_TRUE(waitFor([&] { return recordIds(QStringLiteral("WAITING")).empty(); }, 10000))
        << "units left open: the station did not take its Exit path";
    EXPECT_TRUE(readAll(home.filePath(QStringLiteral("config/Vantora/registry.ini"))).contains("Count0="));
}

// A desktop session's stop (a logout, the PC shutting down) sends SIGTERM and right after it
// SIGHUP to every process of the session, as does `kill -TERM; kill -HUP`. Both are one stop:
// the station closes once and whole, with batch counting on.
class StationSessionStop : public StationSignal
{
protected:
    void SetUp() override
    {
        simLog = home.filePath(QStringLiteral("sim-requests.txt"));
        StationSignal::SetUp();
        if (HasFatalFailure())
            return;
        IniFile kfg(home.filePath(QStringLiteral("line.KFG")));
        ASSERT_TRUE(kfg.WriteString(QStringLiteral("General"), QStringLiteral("Batch Counting"), QStringLiteral("1")));
    }

    QString corvaneIni() const { return home.filePath(QStringLiteral("data/Vantora/Corvane/Corvane.INI")); }
};

TEST_F(StationSessionStop, TermAndHupTogetherMakeOneWholeClose)
{
    startStation();
    std::vector<int> open;
    ASSERT_TRUE(waitFor([&] { return !passedRecords().empty() && (open = recordIds(QStringLiteral("WAITING"))).size() >= 2; },
                        90000))
        << stationOutput().toStdString();
    const qint64 simLogAtSignal = QFileInfo(simLog).size();
    QElapsedTimer took;
    took.start();
    const pid_t pid = pid_t(station.processId());
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ::usleep(5000);
    ASSERT_EQ(::kill(pid, SIGHUP), 0);
    ASSERT_TRUE(station.waitForFinished(20000)) << "still running after the signals";
    std::cout << "[ figures  ] SIGTERM + SIGHUP to the process's end: " << took.elapsed() << " ms" << std::endl;
    EXPECT_EQ(station.exitStatus(), QProcess::NormalExit) << stationOutput().toStdString();
    EXPECT_EQ(station.exitCode(), 0) << stationOutput().toStdString();
    EXPECT_EQ(integrity(), QStringLiteral("ok"));

    // Every unit ended; each one the signals met asked its programmer on the way.
    const auto rows = records();
    int passed = 0, aborted = 0;
    for (const auto &[id, row] : rows) {
        EXPECT_NE(row.first, QStringLiteral("WAITING")) << "record " << id;
        passed += row.first == QLatin1String("PASS");
        aborted += row.first == QLatin1String("ABORTED");
    }
    EXPECT_GE(aborted, 1);
    const QString served = QString::fromLocal8Bit(readAll(simLog).mid(simLogAtSignal));
    QSet<QString> asked;
    for (const QString &line : served.split(QLatin1Char('\n')))
        if (line.contains(QLatin1String("node ")))
            asked << line.mid(line.indexOf(QLatin1String("node ")), 6);
    EXPECT_GE(asked.size(), aborted) << served.right(2000).toStdString();
    // The close's reset broadcast reached the line.
    EXPECT_TRUE(served.contains(QLatin1String("broadcast : RESET_BRIX"))) << served.right(2000).toStdString();
    // The batch counters were saved: the passes of this run, and the batch's id.
    IniFile ini(corvaneIni());
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Batch Stats"), QStringLiteral("Batch Pass"), -1), passed)
        << readAll(corvaneIni()).toStdString();
    EXPECT_TRUE(readAll(corvaneIni()).contains("Batch Id=")) << readAll(corvaneIni()).toStdString();
}

// A desktop session's end: SIGTERM and SIGHUP, and the X server gone at once after them (or
// before the station could take them). Qt ends the process where it finds its display gone,
// in the middle of the close; the units under way are in their records as ABORTED before
// anything of the close can be cut short, and the batch counters count them.
class StationDisplayGone : public StationProcess, public ::testing::WithParamInterface<bool>
{
protected:
    // Units long under way, so that the stop meets some.
    StationDisplayGone() { demoTimes = QStringLiteral("100,5000,100"); }
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            GTEST_SKIP() << "no Xvfb on this machine";
        StationProcess::SetUp();
        if (HasFatalFailure())
            return;
        IniFile kfg(home.filePath(QStringLiteral("line.KFG")));
        ASSERT_TRUE(kfg.WriteString(QStringLiteral("General"), QStringLiteral("Batch Counting"), QStringLiteral("1")));
        startDisplay();
    }
    QString corvaneIni() const { return home.filePath(QStringLiteral("data/Vantora/Corvane/Corvane.INI")); }
};

TEST_P(StationDisplayGone, LeavesNoRecordWaitingAndCountsTheAbortedUnits)
{
    const bool signalsFirst = GetParam();
    startStation();
    ASSERT_TRUE(waitFor([&] { return !passedRecords().empty() && recordIds(QStringLiteral("WAITING")).size() >= 2; },
                        90000))
        << stationOutput().toStdString();
    const pid_t pid = pid_t(station.processId());
    if (signalsFirst) {
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
        ASSERT_EQ(::kill(pid, SIGHUP), 0);
    }
    xvfb.kill();
    ASSERT_TRUE(station.waitForFinished(20000)) << "still running with its display gone";
    EXPECT_EQ(integrity(), QStringLiteral("ok"));
    int aborted = 0;
    for (const auto &[id, row] : records()) {
        EXPECT_NE(row.first, QStringLiteral("WAITING")) << "record " << id << "\n" << stationOutput().toStdString();
        aborted += row.first == QLatin1String("ABORTED");
    }
    EXPECT_GE(aborted, 1) << stationOutput().toStdString();
    IniFile ini(corvaneIni());
    EXPECT_GE(ini.ReadInteger(QStringLiteral("Batch Stats"), QStringLiteral("Batch Fail"), -1), aborted)
        << readAll(corvaneIni()).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Orders, StationDisplayGone, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "SignalsThenDisplay" : "DisplayAlone");
                         });

INSTANTIATE_TEST_SUITE_P(Signals, StationSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::string(sigabbrev_np(info.param));
                         });

} // namespace

namespace {

// The label demo's bench channel, whose unit waits in its manual-test window for an operator
// who is not there when the signal comes.
class StationSignalAtPrompt : public StationProcess
{
protected:
    void SetUp() override
    {
        StationProcess::SetUp();
        if (HasFatalFailure())
            return;
        installScript(readAll(demoFile(QStringLiteral("label-demo.txt"))));
        if (HasFatalFailure())
            return;
        IniFile kfg(home.filePath(QStringLiteral("line.KFG")));
        ASSERT_TRUE(kfg.WriteString(QStringLiteral("General"), QStringLiteral("No of Pell"), QStringLiteral("1")));
    }

    // The manual tests' results: test name and result.
    QStringList testResults()
    {
        QStringList rows;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("station-check"));
            db.setDatabaseName(database.sqliteFile());
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
            if (db.open()) {
                QSqlQuery q(db);
                q.exec(QStringLiteral("SELECT TestName, Result FROM VATestResults"));
                while (q.next())
                    rows << q.value(0).toString() + QLatin1Char('=') + q.value(1).toString();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("station-check"));
        return rows;
    }
};

TEST_F(StationSignalAtPrompt, UnitWaitingForItsManualTestEndsAbortedAndTheWindowWithIt)
{
    startStation();
    ASSERT_TRUE(waitFor([&] { return !recordIds(QStringLiteral("WAITING")).empty(); }, 60000))
        << stationOutput().toStdString();
    QThread::msleep(1000); // the manual test's window is open and waits
    ASSERT_EQ(::kill(pid_t(station.processId()), SIGTERM), 0);
    ASSERT_TRUE(station.waitForFinished(20000)) << "still running after the signal";
    EXPECT_EQ(station.exitStatus(), QProcess::NormalExit) << stationOutput().toStdString();
    EXPECT_EQ(station.exitCode(), 0);

    const auto rows = records();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.begin()->second.first, QStringLiteral("ABORTED"));
    EXPECT_TRUE(rows.begin()->second.second.startsWith(QLatin1String("Operator Aborted ")))
        << rows.begin()->second.second.toStdString();
    // Nobody answered the test: its row says it was aborted, not that it failed.
    EXPECT_EQ(testResults(), QStringList{QStringLiteral("Enclosure=ABORT")});
}

} // namespace

namespace {

// A unit's program that starts a process of its own, both sleeping for ten minutes, runs when
// the station ends.
enum class StationEnd { Signal, Killed, DisplayGone };

const char *endName(StationEnd end)
{
    switch (end) {
    case StationEnd::Signal: return "Signal";
    case StationEnd::Killed: return "Killed";
    case StationEnd::DisplayGone: return "DisplayGone";
    }
    return "?";
}

void PrintTo(StationEnd end, std::ostream *os)
{
    *os << endName(end);
}

class StationProgram : public StationProcess, public ::testing::WithParamInterface<StationEnd>
{
protected:
    void SetUp() override
    {
        const bool onDisplay = GetParam() == StationEnd::DisplayGone;
        if (onDisplay && QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            GTEST_SKIP() << "no Xvfb on this machine";
        StationProcess::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(QFile::link(testChildProgram(), home.filePath(QStringLiteral("scripts/child"))));
        installScript(";VSFHeader|program\r\nConnectionType None\r\nGetUniqueId\r\nRUNEXE #child#Tool failed#900##sleep 600 "
                      + pidsFile().toUtf8() + "\r\nSetDB @Status=PASS\r\n");
        if (HasFatalFailure())
            return;
        IniFile kfg(home.filePath(QStringLiteral("line.KFG")));
        ASSERT_TRUE(kfg.WriteString(QStringLiteral("General"), QStringLiteral("No of Pell"), QStringLiteral("1")));
        if (onDisplay)
            startDisplay();
    }
    void TearDown() override
    {
        StationProcess::TearDown();
        // Whatever a failed run left running goes with the test.
        for (const qint64 pid : programs())
            ::kill(pid_t(pid), SIGKILL);
    }

    QString pidsFile() const { return home.filePath(QStringLiteral("pids")); }
    // The program's process and the one it started, once it has written them.
    QList<qint64> programs() const { return sleepingIds(pidsFile()); }
};

TEST_P(StationProgram, EndsWithTheStationHoweverItEnds)
{
    startStation();
    ASSERT_TRUE(waitFor([&] { return programs().size() == 2; }, 60000)) << stationOutput().toStdString();
    const QList<qint64> pids = programs();
    switch (GetParam()) {
    case StationEnd::Signal: ASSERT_EQ(::kill(pid_t(station.processId()), SIGTERM), 0); break;
    case StationEnd::Killed: station.kill(); break;
    case StationEnd::DisplayGone: xvfb.kill(); break;
    }
    ASSERT_TRUE(station.waitForFinished(20000)) << "the station still runs";
    EXPECT_TRUE(processEnded(pids[0])) << "the program outlived the station";
    EXPECT_TRUE(processEnded(pids[1])) << "the process the program started outlived the station";
}

INSTANTIATE_TEST_SUITE_P(Ends, StationProgram,
                         ::testing::Values(StationEnd::Signal, StationEnd::Killed, StationEnd::DisplayGone),
                         [](const ::testing::TestParamInfo<StationEnd> &info) { return std::string(endName(info.param)); });

} // namespace

namespace {

// The station program run to its end on a command line, with a home of its own and no display
// at all (what it refuses needs none), through runAs (a program and its arguments) if given.
testrun::ProcessRun runCommandLine(const QStringList &arguments, const QString &home, const QStringList &runAs = {})
{
    QProcess station;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    station.setProcessEnvironment(env);
    station.setWorkingDirectory(home);
    const QStringList command = runAs + QStringList{program(QStringLiteral("corvane"))} + arguments;
    return testrun::runToEnd(station, command.first(), command.mid(1), 10000);
}

// How root runs a program as a user without its rights (nobody), when it can: else empty.
QStringList asUnprivilegedUser()
{
    const QStringList runAs{QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                            QStringLiteral("--clear-groups")};
    const QString setpriv = QStandardPaths::findExecutable(runAs.first());
    if (setpriv.isEmpty()
        || QProcess::execute(setpriv, runAs.mid(1) + QStringList{QStringLiteral("test"), QStringLiteral("-x"),
                                                                 program(QStringLiteral("corvane"))})
               != 0)
        return {};
    return runAs;
}

QStringList entriesBelow(const QString &folder)
{
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    QStringList written;
    while (it.hasNext())
        written << it.next();
    return written;
}

// The station's own command line: --help prints the usage, an option it does not know and a
// file that is no configuration are refused with it, and none starts a station or writes a
// file.
TEST(StationCommandLine, HelpAndUnknownOptionsStartNothingAndWriteNothing)
{
    struct Case
    {
        QStringList arguments;
        int exitCode;
        bool usageOnStdout;
        QByteArray said = {};
    };
    QTemporaryDir elsewhere;
    const auto file = [&](const char *name, const QByteArray &bytes) {
        const QString path = elsewhere.filePath(QLatin1String(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        return path;
    };
    const QString readme = file("README.md", "# Corvane\n\n[General]\n");
    const QString notes = file("notes.KFG", "Corvane notes\r\nNo of Pell=4\r\n");
    const QString utf16 = file("wide.KFG", QByteArray("\xFF\xFE[\0G\0]\0\r\0\n\0", 12));
    const Case cases[] = {
        {{QStringLiteral("--help")}, 0, true},
        {{QStringLiteral("-h")}, 0, true},
        {{QStringLiteral("--frobnicate")}, 2, false},
        {{QStringLiteral("-x")}, 2, false},
        {{QStringLiteral("line.KFG"), QStringLiteral("--chanels=4")}, 2, false},
        {{readme}, 2, false, "is not a station configuration: its name does not end in .KFG"},
        {{QStringLiteral("-platform"), QStringLiteral("offscreen"), readme, QStringLiteral("/DONTPRINT")}, 2, false,
         "is not a station configuration: its name does not end in .KFG"},
        {{notes}, 2, false, "is not a station configuration: it holds no [section]"},
        {{utf16}, 2, false, "is not a station configuration: the file is UTF-16 text"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        QTemporaryDir home;
        const testrun::ProcessRun run = runCommandLine(c.arguments, home.path());
        EXPECT_EQ(run.exitCode, c.exitCode);
        const QByteArray &usage = c.usageOnStdout ? run.out : run.err;
        EXPECT_TRUE(usage.contains("Usage: corvane")) << run.out.toStdString() << run.err.toStdString();
        if (!c.usageOnStdout) {
            EXPECT_TRUE(run.err.startsWith("corvane: ")) << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(c.said)) << run.err.toStdString();
        }
        EXPECT_EQ(entriesBelow(home.path()), QStringList()) << "no settings, no data";
    }
}

// A configuration named on the command line that cannot be read is refused as ./run.sh
// refuses it, with the name and why, before a window or a file is made: the station must not
// start on another configuration than the one it was given. A pipe is never opened to wait
// for a writer. A link to a file is read through, and a file behind it that is no
// configuration is refused as such.
TEST(StationCommandLine, AConfigurationThatCannotBeReadIsRefusedAndStartsNothing)
{
    QTemporaryDir elsewhere;
    const auto at = [&](const char *name) { return elsewhere.filePath(QLatin1String(name)); };
    const auto put = [&](const char *name, const QByteArray &bytes) {
        QFile f(at(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        return at(name);
    };
    ASSERT_TRUE(QDir().mkpath(at("folder.KFG")));
    ASSERT_TRUE(QFile::link(at("nowhere/line.KFG"), at("dangling.KFG")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("pipe.KFG")).constData(), 0600), 0) << std::strerror(errno);
    const QString notes = put("notes.KFG", "Corvane notes\r\nNo of Pell=4\r\n");
    ASSERT_TRUE(QFile::link(notes, at("notes-link.KFG")));
    const QString locked = put("locked.KFG", "[General]\r\nNo of Pell=4\r\n");
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);

    struct Case
    {
        QString argument;
        QByteArray said;
        QStringList runAs = {};
    };
    std::vector<Case> cases = {
        {at("missing.KFG"), "cannot be read: there is no such file"},
        {QStringLiteral("missing-here.kfg"), "cannot be read: there is no such file"},
        {at("folder.KFG"), "cannot be read: it is a folder"},
        {at("dangling.KFG"), "cannot be read: it is a link to " + at("nowhere/line.KFG").toUtf8() + ", which leads to no file"},
        {at("pipe.KFG"), "cannot be read: it is a named pipe, not a file"},
        {at("notes-link.KFG"), "is not a station configuration: it holds no [section]"},
    };
    // Root reads every file whatever its mode: it runs the station as a user without its rights.
    if (::geteuid() != 0) {
        cases.push_back({locked, "cannot be read: Permission denied"});
    } else if (const QStringList runAs = asUnprivilegedUser(); !runAs.isEmpty()) {
        ASSERT_EQ(::chmod(QFile::encodeName(elsewhere.path()).constData(), 0755), 0);
        cases.push_back({locked, "cannot be read: Permission denied", runAs});
    } else {
        std::cout << "[ NOTE     ] an unreadable file is not tried: root cannot run the station without its rights here\n";
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.argument.toStdString());
        QTemporaryDir home;
        const testrun::ProcessRun run = runCommandLine({c.argument}, home.path(), c.runAs);
        EXPECT_EQ(run.exitCode, 2) << "the station went on to start";
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        EXPECT_TRUE(run.err.startsWith("corvane: " + c.argument.toUtf8() + ' ' + c.said + '\n')) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("Usage: corvane")) << run.err.toStdString();
        EXPECT_EQ(entriesBelow(home.path()), QStringList()) << "no settings, no data";
    }
}

} // namespace

namespace {

// A named pipe and a program reading it (as a site's tool or spooler would), which the test
// stops (SIGSTOP, a frozen tool) or starts and ends again and again.
class PipeReaderProcess
{
public:
    explicit PipeReaderProcess(QString path) : m_path(std::move(path)) {}
    ~PipeReaderProcess()
    {
        stopCycling();
        end();
    }
    void start()
    {
        // Opened for reading and writing, as a spooler keeps its pipe: a writer that closes
        // does not end the reader.
        m_cat.setProgram(QStringLiteral("sh"));
        m_cat.setArguments({QStringLiteral("-c"), QStringLiteral("exec cat <>\"$0\""), m_path});
        m_cat.setStandardOutputFile(QProcess::nullDevice());
        m_cat.start();
        m_cat.waitForStarted(5000);
    }
    void end()
    {
        if (m_cat.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_cat.processId()), SIGCONT);
        m_cat.kill();
        m_cat.waitForFinished(5000);
    }
    // The reader freezes, and the pipe is filled up, so that the next write finds no room.
    void freeze()
    {
        ::kill(pid_t(m_cat.processId()), SIGSTOP);
        QThread::msleep(100);
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        const QByteArray fill(65536, 'f');
        while (fd >= 0 && ::write(fd, fill.constData(), size_t(fill.size())) > 0) {
        }
        if (fd >= 0)
            ::close(fd);
    }
    // A reader that comes for a moment and goes, over and over, on a thread of the test.
    void startCycling()
    {
        m_cycling = true;
        m_cycle = std::thread([this] {
            while (m_cycling) {
                const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                char buffer[4096];
                for (int i = 0; i < 30 && m_cycling; ++i) {
                    while (fd >= 0 && ::read(fd, buffer, sizeof buffer) > 0) {
                    }
                    QThread::msleep(10);
                }
                if (fd >= 0)
                    ::close(fd);
                QThread::msleep(200);
            }
        });
    }
    void stopCycling()
    {
        m_cycling = false;
        if (m_cycle.joinable())
            m_cycle.join();
    }

private:
    QString m_path;
    QProcess m_cat;
    std::atomic<bool> m_cycling{false};
    std::thread m_cycle;
};

// Every log and the label port on named pipes: a reader that stops or comes and goes holds
// no unit and no channel, and SIGTERM still ends the station within its close's time-outs.
class StationPipes : public StationProcess
{
protected:
    void SetUp() override
    {
        StationProcess::SetUp();
        if (HasFatalFailure())
            return;
        // The commands log takes the day into its name.
        logPipe = home.filePath(QStringLiteral("logs/commands_%1.pipe")
                                    .arg(QDate::currentDate().toString(QStringLiteral("yyyy_MM_dd"))));
        labelPipe = home.filePath(QStringLiteral("label.pipe"));
        for (const QString &p : {logPipe, labelPipe})
            ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0);
        // Each unit prints a label before it passes.
        QByteArray plain = readAll(demoFile(QStringLiteral("demo.txt")));
        plain.replace("SetDB @Status=PASS", "Print #plain.txt#\r\nSetDB @Status=PASS");
        installScript(plain);
        if (HasFatalFailure())
            return;
        QFile label(home.filePath(QStringLiteral("scripts/plain.txt")));
        ASSERT_TRUE(label.open(QIODevice::WriteOnly));
        label.write("^XA^FDunit^FS^XZ\r\n");
        label.close();
        IniFile kfg(home.filePath(QStringLiteral("line.KFG")));
        ASSERT_TRUE(kfg.WriteString(QStringLiteral("Corvane Debug"), QStringLiteral("Commands LogFile"),
                                    home.filePath(QStringLiteral("logs/commands.pipe"))));
        ASSERT_TRUE(kfg.WriteString(QStringLiteral("Global Options"), QStringLiteral("Printing"), QStringLiteral("1")));
        ASSERT_TRUE(kfg.WriteString(QStringLiteral("Global Options"), QStringLiteral("Parallel Port"), labelPipe));
    }

    int count(const QString &status, const QString &errorContains = QString())
    {
        int n = 0;
        for (const auto &[id, row] : records())
            if (row.first == status && row.second.contains(errorContains))
                ++n;
        return n;
    }

    // SIGTERM ends the station by its close, every record ended.
    void signalEndsTheStation()
    {
        ASSERT_EQ(::kill(pid_t(station.processId()), SIGTERM), 0);
        ASSERT_TRUE(station.waitForFinished(20000)) << "still running after the signal";
        EXPECT_EQ(station.exitStatus(), QProcess::NormalExit) << stationOutput().toStdString();
        EXPECT_EQ(station.exitCode(), 0);
        EXPECT_TRUE(recordIds(QStringLiteral("WAITING")).empty()) << stationOutput().toStdString();
        EXPECT_EQ(integrity(), QStringLiteral("ok"));
    }

    QString logPipe, labelPipe;
};

TEST_F(StationPipes, ReadersThatStopHoldNoUnitAndNoSignal)
{
    PipeReaderProcess logReader(logPipe), labelReader(labelPipe);
    logReader.start();
    labelReader.start();
    startStation();
    ASSERT_TRUE(waitFor([&] { return count(QStringLiteral("PASS")) >= 2; }, 60000)) << stationOutput().toStdString();
    logReader.freeze();
    labelReader.freeze();
    // Each unit now fails at its label, with the reason, and the channels go on making units.
    const QString reason = QStringLiteral("the reader of %1 took nothing for 5 s").arg(labelPipe);
    EXPECT_TRUE(waitFor([&] { return count(QStringLiteral("FAIL"), reason) >= 4; }, 90000))
        << stationOutput().toStdString();
    const QString said = QString::fromLocal8Bit(readAll(home.filePath(QStringLiteral("logs/station-err.txt"))));
    EXPECT_TRUE(said.contains(QStringLiteral("the commands log cannot be written: %1: the reader of %1 took nothing")
                                  .arg(logPipe)))
        << said.toStdString();
    signalEndsTheStation();
}

TEST_F(StationPipes, ReadersThatComeAndGoHoldNoUnitAndNoSignal)
{
    PipeReaderProcess logReader(logPipe), labelReader(labelPipe);
    logReader.startCycling();
    labelReader.startCycling();
    startStation();
    // Units end whichever way the reader's moment falls (a label printed, or refused because
    // nobody read), and go on ending.
    EXPECT_TRUE(waitFor([&] { return count(QStringLiteral("PASS")) + count(QStringLiteral("FAIL")) >= 8; }, 90000))
        << stationOutput().toStdString();
    signalEndsTheStation();
}

// The station's own standard output and error on a pipe whose reader stops (a supervising
// tool, a terminal multiplexer, a log shipper): the station goes on making units, losing
// log lines, and SIGTERM still ends it by its close.
TEST_F(StationPipes, ItsOwnOutputToAReaderThatStopsHoldsNoUnitAndNoSignal)
{
    outputPipe = home.filePath(QStringLiteral("output.pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(outputPipe).constData(), 0600), 0);
    PipeReaderProcess outputReader(outputPipe), logReader(logPipe), labelReader(labelPipe);
    outputReader.start();
    logReader.start();
    labelReader.start();
    startStation();
    ASSERT_TRUE(waitFor([&] { return count(QStringLiteral("PASS")) >= 2; }, 60000));
    outputReader.freeze();
    const int before = count(QStringLiteral("PASS"));
    EXPECT_TRUE(waitFor([&] { return count(QStringLiteral("PASS")) >= before + 8; }, 90000))
        << "the station stood still once its output's reader stopped";
    signalEndsTheStation();
}


// Each unit saves what it read back from its target as a hex file to a named pipe whose
// reader is slow but healthy (it takes about 2 KB a second). SIGTERM while a save waits for
// the reader cuts the save short: the unit stops with the station and is recorded ABORTED,
// not FAIL with a reader said to have taken nothing.
class StationSaveToPipe : public StationProcess
{
protected:
    void SetUp() override
    {
        StationProcess::SetUp();
        if (HasFatalFailure())
            return;
        pipe = home.filePath(QStringLiteral("image.pipe"));
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QByteArray plain = readAll(demoFile(QStringLiteral("demo.txt")));
        // 32 KB read back: some 90 KB of hex text, more than the pipe holds.
        plain.replace("SetDB @Status=PASS",
                      "NMBFLASHREAD 0 0x8000 HEXFILE #" + pipe.toUtf8() + "#\r\nSetDB @Status=PASS");
        installScript(plain);
        if (HasFatalFailure())
            return;
        IniFile kfg(home.filePath(QStringLiteral("line.KFG")));
        ASSERT_TRUE(kfg.WriteString(QStringLiteral("General"), QStringLiteral("No of Pell"), QStringLiteral("1")));
    }
    void TearDown() override
    {
        reading = false;
        if (reader.joinable())
            reader.join();
        StationProcess::TearDown();
    }

    QString pipe;
    std::atomic<bool> reading{true};
    std::atomic<qint64> taken{0};
    std::thread reader;
};

TEST_F(StationSaveToPipe, SaveCutShortBySigtermEndsItsUnitAborted)
{
    reader = std::thread([this] {
        const int fd = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        char buffer[200];
        while (fd >= 0 && reading) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0)
                taken += n;
            QThread::msleep(100);
        }
        if (fd >= 0)
            ::close(fd);
    });
    startStation();
    // The first save is under way: its first bytes came through.
    ASSERT_TRUE(waitFor([&] { return taken > 0; }, 60000)) << stationOutput().toStdString();
    QThread::msleep(500);
    QElapsedTimer took;
    took.start();
    ASSERT_EQ(::kill(pid_t(station.processId()), SIGTERM), 0);
    ASSERT_TRUE(station.waitForFinished(20000)) << "still running after the signal";
    std::cout << "[ figures  ] SIGTERM during a save to a slow pipe to the process's end: " << took.elapsed() << " ms"
              << std::endl;
    EXPECT_EQ(station.exitCode(), 0) << stationOutput().toStdString();
    const auto rows = records();
    ASSERT_FALSE(rows.empty());
    for (const auto &[id, row] : rows) {
        EXPECT_NE(row.first, QStringLiteral("WAITING")) << "record " << id;
        EXPECT_FALSE(row.second.contains(QLatin1String("took nothing"))) << "record " << id << " "
                                                                         << row.first.toStdString() << ": "
                                                                         << row.second.toStdString();
    }
    // The unit whose save the signal met is the last one.
    EXPECT_EQ(rows.rbegin()->second.first, QStringLiteral("ABORTED")) << rows.rbegin()->second.second.toStdString();
    EXPECT_TRUE(rows.rbegin()->second.second.startsWith(QLatin1String("Operator Aborted ")))
        << rows.rbegin()->second.second.toStdString();
}
} // namespace
