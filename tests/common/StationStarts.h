#pragma once
// Station programs (corvane) of one user started at the same moment, round after round: each
// over its own simulated demo line of two channels, all on one database, and each round on a
// registry store of its own that nothing was stored in yet, as on a new PC or after the store
// was cleared. In some rounds another holder (a station of the build before, a tool) takes the
// store's write turn again and again during the start, holding it 1 to 3 s each time with a
// moment's gap between, so that the stations' reads and writes (the scanner presets among
// them) wait for it at any step of their start. A round checks:
//   - every station runs until each of its channels has passed a unit (a crash at the start
//     or a station left without units counts);
//   - told to end (SIGTERM) it ends by itself, with exit code 0, within its time-outs.
// Used by the start test (short form) and starts_bench (long form).

#include "StationHome.h"
#include "engine/ScriptFile.h"
#include "platform/IniFile.h"
#include "platform/RangeLockFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace starts {

struct Options
{
    QString program;      // the station program
    QString connection;   // a SQLite database made from the schema, shared by the stations
    QString script;       // the demo script's text (scripts/demo/demo.txt)
    QString root;         // a folder for the stations' homes and the rounds' stores
    int stations = 2;
    int rounds = 1;
    // Another holder takes the store's write turn during the first holdForMs of the start,
    // for a time in this range each time (ms); 0: nobody does.
    int holdMinMs = 0, holdMaxMs = 0;
    int holdForMs = 3000;
    // How long a station may take to pass a unit on each channel; and to end on SIGTERM.
    int unitsWithinMs = 30000;
    int endWithinMs = 15000;
    std::uint32_t seed = 1;
};

struct Figures
{
    int rounds = 0, started = 0, crashed = 0, withoutUnits = 0, notEnded = 0;
    qint64 slowestUnitsMs = 0; // from the start to every channel's first passed unit
    qint64 totalUnitsMs = 0;   // the same, summed over the stations
    QStringList violations;
};

constexpr int Channels = 2;

class Starts
{
public:
    explicit Starts(Options o) : m_o(std::move(o)), m_random(m_o.seed) {}
    ~Starts()
    {
        for (Station &s : m_stations) {
            if (s.process) {
                s.process->kill();
                s.process->waitForFinished(5000);
            }
            if (s.bus)
                s.bus->stop();
        }
    }

    bool prepare(QString &error)
    {
        QByteArray packed;
        QFile script(m_o.script);
        if (!script.open(QIODevice::ReadOnly) || !ScriptFile::pack(script.readAll(), packed, error)) {
            error = m_o.script + QStringLiteral(": ") + error;
            return false;
        }
        m_stations.resize(std::size_t(m_o.stations));
        for (int n = 0; n < m_o.stations; ++n)
            if (!prepareStation(n, packed, error))
                return false;
        return true;
    }

    Figures run()
    {
        Figures f;
        for (int round = 0; round < m_o.rounds; ++round) {
            // A store of its own, with nothing in it yet; its folder is there, as the first
            // station process that stores something leaves it.
            const QString config = m_o.root + QStringLiteral("/config%1").arg(round);
            QDir().mkpath(config + QStringLiteral("/Vantora"));
            std::atomic<bool> starting{true};
            std::thread holder;
            if (m_o.holdMaxMs > 0)
                holder = std::thread([this, config, &starting, seed = m_random.generate()] {
                    holdTurn(config + QStringLiteral("/Vantora/registry.ini.turn.lock"), starting, seed);
                });
            m_firstId = lastId();
            QElapsedTimer since;
            since.start();
            for (Station &s : m_stations)
                start(s, config);
            f.started += m_o.stations;
            std::vector<qint64> passedAt(m_stations.size(), -1);
            std::vector<bool> checked(m_stations.size(), false);
            std::size_t left = m_stations.size();
            while (left > 0 && !since.hasExpired(m_o.unitsWithinMs)) {
                QThread::msleep(100);
                const std::vector<int> passed = passedChannels();
                for (std::size_t n = 0; n < m_stations.size(); ++n) {
                    if (checked[n])
                        continue;
                    Station &s = m_stations[n];
                    if (s.process->state() == QProcess::NotRunning) {
                        checked[n] = true;
                        --left;
                        continue;
                    }
                    if (passed[n] == Channels) {
                        passedAt[n] = since.elapsed();
                        checked[n] = true;
                        --left;
                    }
                }
            }
            starting = false;
            if (holder.joinable())
                holder.join();
            for (std::size_t n = 0; n < m_stations.size(); ++n) {
                Station &s = m_stations[n];
                const QString who = QStringLiteral("round %1, station %2").arg(round).arg(n + 1);
                if (s.process->state() == QProcess::NotRunning) {
                    ++f.crashed;
                    f.violations << who + QStringLiteral(": ended by itself (%1, exit code %2)")
                                              .arg(s.process->exitStatus() == QProcess::CrashExit
                                                       ? QStringLiteral("crashed")
                                                       : QStringLiteral("no crash"))
                                              .arg(s.process->exitCode())
                                        + lastLines(s);
                    s.process.reset();
                    continue;
                }
                if (passedAt[n] < 0) {
                    ++f.withoutUnits;
                    f.violations << who + QStringLiteral(": no unit passed on every channel within %1 s")
                                              .arg(m_o.unitsWithinMs / 1000)
                                        + lastLines(s);
                } else {
                    f.slowestUnitsMs = std::max(f.slowestUnitsMs, passedAt[n]);
                    f.totalUnitsMs += passedAt[n];
                }
            }
            for (std::size_t n = 0; n < m_stations.size(); ++n) {
                Station &s = m_stations[n];
                if (!s.process)
                    continue;
                s.process->terminate();
                const bool ended = s.process->waitForFinished(m_o.endWithinMs);
                const QString who = QStringLiteral("round %1, station %2").arg(round).arg(n + 1);
                if (!ended) {
                    ++f.notEnded;
                    f.violations << who + QStringLiteral(": still running %1 s after SIGTERM").arg(m_o.endWithinMs / 1000);
                    s.process->kill();
                    s.process->waitForFinished(5000);
                } else if (s.process->exitStatus() != QProcess::NormalExit || s.process->exitCode() != 0) {
                    ++f.crashed;
                    f.violations << who + QStringLiteral(": ended on SIGTERM with %1, exit code %2")
                                              .arg(s.process->exitStatus() == QProcess::CrashExit
                                                       ? QStringLiteral("a crash")
                                                       : QStringLiteral("no crash"))
                                              .arg(s.process->exitCode())
                                        + lastLines(s);
                }
                s.process.reset();
            }
            ++f.rounds;
        }
        return f;
    }

private:
    // Takes the write turn (with the build before's flock too) again and again for the first
    // holdForMs, each time for holdMinMs to holdMaxMs, with a 20 ms gap between.
    void holdTurn(const QString &lockFile, const std::atomic<bool> &starting, quint32 seed)
    {
        QRandomGenerator random(seed);
        QElapsedTimer since;
        since.start();
        while (starting && !since.hasExpired(m_o.holdForMs)) {
            RangeLockFile turn(lockFile, 0600, RangeLockFile::Use::Flock);
            while (starting && turn.lock(0, RangeLockFile::Kind::Exclusive) != RangeLockFile::Result::Had)
                QThread::msleep(1);
            const int holdMs =
                m_o.holdMinMs + int(random.bounded(quint32(m_o.holdMaxMs - m_o.holdMinMs + 1)));
            QElapsedTimer held;
            held.start();
            while (starting && !held.hasExpired(holdMs))
                QThread::msleep(10);
            turn.unlock(0);
            QThread::msleep(20);
        }
    }

    struct Station : StationHome
    {
        std::unique_ptr<QProcess> process;
    };

    static QString channelName(int station, int channel)
    {
        return QStringLiteral("S%1 Bay %2").arg(station + 1).arg(channel + 1);
    }

    bool prepareStation(int n, const QByteArray &packed, QString &error)
    {
        StationHome::Layout layout;
        layout.home = m_o.root + QStringLiteral("/station%1").arg(n + 1);
        layout.configuration = QStringLiteral("line");
        layout.scriptFile = QStringLiteral("demo.VSF");
        layout.packedScript = packed;
        layout.channels = Channels;
        layout.line.seed = m_o.seed * 13 + std::uint32_t(n);
        layout.line.insertAfterMs = 100;
        layout.line.programMs = 200;
        layout.line.removeAfterMs = 100;
        layout.line.failOneIn = 0;
        layout.channelName = [n](int channel) { return channelName(n, channel); };
        layout.connection = m_o.connection;
        Station &s = m_stations[std::size_t(n)];
        if (!s.prepare(layout, error))
            return false;
        IniFile kfg(s.kfg());
        kfg.WriteString(QStringLiteral("General"), QStringLiteral("Process Interval"), QStringLiteral("100"));
        kfg.WriteString(QStringLiteral("General"), QStringLiteral("Clear at Startup"), QStringLiteral("1"));
        return true;
    }

    void start(Station &s, const QString &config)
    {
        s.process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        env.insert(QStringLiteral("XDG_DATA_HOME"), s.home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), s.home);
        s.process->setProcessEnvironment(env);
        s.process->setStandardOutputFile(QProcess::nullDevice());
        s.process->setStandardErrorFile(s.home + QStringLiteral("/station.log"));
        s.process->start(m_o.program, {});
        s.process->waitForStarted(10000);
    }

    // Runs query on a read-only connection of the harness's own.
    template <typename Query>
    void read(const Query &query)
    {
        const QString connection = QStringLiteral("starts-check");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(sqliteFile());
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
            if (db.open()) {
                QSqlQuery q(db);
                query(q);
            }
        }
        QSqlDatabase::removeDatabase(connection);
    }

    qint64 lastId()
    {
        qint64 id = 0;
        read([&](QSqlQuery &q) {
            if (q.exec(QStringLiteral("SELECT MAX(Id) FROM ProgStatus")) && q.next())
                id = q.value(0).toLongLong();
        });
        return id;
    }

    // How many of each station's channels have passed a unit in this round (records carry
    // their channel's name; earlier rounds' records are left out by their ids).
    std::vector<int> passedChannels()
    {
        std::vector<int> counts(m_stations.size(), 0);
        read([&](QSqlQuery &q) {
                q.prepare(QStringLiteral("SELECT DISTINCT Brix FROM ProgStatus WHERE Status = 'PASS' AND Id > ?"));
                q.addBindValue(m_firstId);
                if (q.exec())
                    while (q.next())
                        for (std::size_t n = 0; n < m_stations.size(); ++n)
                            for (int c = 0; c < Channels; ++c)
                                if (q.value(0).toString() == channelName(int(n), c))
                                    ++counts[n];
        });
        return counts;
    }

    QString sqliteFile() const
    {
        for (const QString &part : m_o.connection.split(QLatin1Char(';')))
            if (part.trimmed().startsWith(QLatin1String("Data Source="), Qt::CaseInsensitive))
                return part.trimmed().mid(int(qstrlen("Data Source=")));
        return QString();
    }

    // The end of a station's log, for a finding.
    static QString lastLines(const Station &s)
    {
        QFile log(s.home + QStringLiteral("/station.log"));
        if (!log.open(QIODevice::ReadOnly))
            return QString();
        const QByteArray all = log.readAll();
        return QStringLiteral("\n    ") + QString::fromLocal8Bit(all.right(600)).replace(QLatin1Char('\n'), QStringLiteral("\n    "));
    }

    Options m_o;
    QRandomGenerator m_random;
    std::vector<Station> m_stations;
    qint64 m_firstId = 0;
};

} // namespace starts
