#pragma once
// The serial-number soak: two or three station programs (corvane) on one machine and one
// database, each over its own simulated line of four demo channels, drawing INC1 (a source
// that advances when a unit passes) with GetSerialNumber and checking it with
// CheckSerialNumber, while at random moments:
//   - stations are killed (SIGKILL), or ended (SIGTERM), and started again;
//   - the source's range is raised outside the repository dialog;
//   - a file beside the store that runs were marked on or locked (the earlier builds'
//     "<database>-runs" and "<registry file>.runs", the registry's ".sources.lock" and
//     ".turn.lock") is removed, replaced, or made unreadable for a while (a folder of its name);
//   - a station stops (SIGSTOP) inside a status sweep or a record's opening, holding its guard
//     (corvane-test-draw --freeze), and goes on (SIGCONT) or is killed seconds later;
//   - a process of the build before holds the registry store's take lock or its write turn
//     with flock (registry store only);
//   - the source is set back below values units got under its text (a restored store), or
//     started again from its first value under a new text, as a new week's code or a new
//     prefix gives it (the repository dialog's save of the value, the minimum and the format);
//   - another session locks a table a take reads (PostgreSQL: the sources, the log of the
//     values handed out or the records, locked whole as VACUUM FULL locks them; SQLite: the
//     database file's write lock, BEGIN EXCLUSIVE) for a while within the stations' bound.
// Each of these comes at least once a round. It checks:
//   - a station ended with SIGTERM ends within its time-outs (15 s), also while another is
//     stopped holding a guard;
//   - while a process of the build before holds the take lock, no station changes the
//     source's values; while it holds the write turn, no station writes the registry;
// and after each round (the stations stopped as an operator stops them):
//   - no value is on two passed records;
//   - every value from the last range edit's minimum up to the source's current value is on
//     a passed record under the source's text of now, held by a unit, free for the next one,
//     was held when the source last started again, or is on the record of a unit that used
//     it and then failed at a later line (its hand-back found its programmer's status
//     unreadable: the record says FAIL at that line) or was aborted by the close (ABORTED at
//     the use line) or cut short by a kill (closed at a later start, wherever its record last
//     said it was), the value never given back in the store's log;
//   - no record was closed (AUTO_ABORTED) and then written again by its live unit;
//   - every record says what its unit's end said: the last verdict the stations' logs give it
//     (a unit ended PASS, a closing written, one a later start wrote for a unit a kill cut
//     short) is its Status; no unit's record is left open, and none reads PASS but of a unit
//     that ended so;
//   - no unit failed the duplicate check or a limit.
// Used by the soak test (short form) and soak_bench (long form). The stations share the
// registry store of this process (XDG_CONFIG_HOME), as stations of one user do.

#include "StationHome.h"
#include "engine/ScriptFile.h"
#include "jobs/IncrementalStores.h"
#include "platform/AtomicFile.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "records/DModule.h"
#include "records/UnitLedger.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace soak {

struct Options
{
    QString connection;     // the database, made from the schema, with nothing in it
    QString root;           // a folder for the stations' homes
    QString program;        // the station program
    QString helper;         // corvane-test-draw, for a station stopped holding a guard
    QString scriptSource;   // the demo serial-number script (scripts/demo/serials.txt)
    bool registry = false;  // INC1 in the registry store, not the database's Repository
    int stations = 2;
    bool sharedNames = true;      // every station's channels are named alike
    bool statusDuringUnit = false; // the script writes SETDB @Status=READ after the take
    int rounds = 1;
    int roundSeconds = 12;
    std::uint32_t seed = 1;
    // Where a round that found a violation leaves what it saw (the database file, the registry
    // store, the stations' logs), one folder per such round; empty: nothing kept.
    QString keep;
};

struct Figures
{
    int rounds = 0, units = 0, passed = 0, kills = 0, edits = 0;
    int terminations = 0, fileEvents = 0, freezes = 0, oldLocks = 0;
    int setBacks = 0, restarts = 0, tableLocks = 0;
    qint64 longestEndMs = 0; // from SIGTERM to a station's end
    int verdictChecks = 0, verdictsChecked = 0; // rounds and records whose verdict was checked
    QStringList violations;
};

constexpr int Channels = 4;
constexpr std::uint64_t FirstValue = 1000;
// How long a station may take to end on SIGTERM, its time-outs included.
constexpr int EndMs = 15000;
// How long a station stays stopped holding a guard, and a process of the build before holds
// a lock (less than the stations' bound, so that their takes wait for it).
constexpr int FrozenMs = 3000;
constexpr int OldLockMs = 1000;
// How long another session holds a table a take reads: past the take's try, within the bound
// of the stations' other statements.
constexpr int TableLockMs = 2000;
// Every station runs at least this long at a round's end, and up to PassWaitMs more until a
// unit of the round has passed.
constexpr int SettleMs = 6000;
constexpr int PassWaitMs = 45000;

class Soak
{
public:
    explicit Soak(Options o) : m_o(std::move(o)), m_random(m_o.seed) {}
    ~Soak()
    {
        thaw(true);
        restoreFile();
        QStringList ignored;
        for (Station &s : m_stations)
            stop(s, true, ignored);
        if (m_dm.Connected())
            m_dm.Close();
    }

    bool prepare(QString &error)
    {
        m_dm.SetConnectionString(m_o.connection);
        if (!m_dm.Open(&error))
            return false;
        m_postgres = m_dm.Database().driverName() == QLatin1String("QPSQL");
        const QStringList statusLog =
            m_postgres
                ? QStringList{QStringLiteral("create table soakstatuslog (seq serial primary key, id integer, "
                                             "old varchar(50), new varchar(50))"),
                              QStringLiteral("create function soak_status_log() returns trigger as $$ begin if "
                                             "coalesce(old.status, '') <> coalesce(new.status, '') then insert into "
                                             "soakstatuslog (id, old, new) values (new.id, old.status, new.status); "
                                             "end if; return new; end $$ language plpgsql"),
                              QStringLiteral("create trigger soak_status_log after update on progstatus for each "
                                             "row execute function soak_status_log()")}
                : QStringList{QStringLiteral("CREATE TABLE SoakStatusLog (Seq INTEGER PRIMARY KEY AUTOINCREMENT, Id "
                                             "INTEGER, Old VARCHAR(50), New VARCHAR(50))"),
                              QStringLiteral("CREATE TRIGGER SoakStatusLogT AFTER UPDATE OF Status ON ProgStatus "
                                             "WHEN COALESCE(OLD.Status, '') <> COALESCE(NEW.Status, '') BEGIN INSERT "
                                             "INTO SoakStatusLog (Id, Old, New) VALUES (NEW.Id, OLD.Status, "
                                             "NEW.Status); END")};
        for (const QString &statement : statusLog)
            if (!exec(statement, {}, error))
                return false;
        if (m_o.registry) {
            Registry().DeleteKey(IncrementalRegistryKey);
            RegIniFile store(IncrementalRegistryKey);
            store.WriteInteger(QStringLiteral("Incrementals"), QStringLiteral("Count"), 1);
            for (const auto &[name, value] : std::vector<std::pair<const char *, QString>>{
                     {"Description", QStringLiteral("Serial")}, {"Current Value", QString::number(FirstValue)},
                     {"Increment", QStringLiteral("1")}, {"Min", QStringLiteral("0")}, {"Max", QStringLiteral("0")},
                     {"Format", QStringLiteral("%llu")}, {"Increment On Success", QStringLiteral("1")}})
                store.WriteString(QStringLiteral("INC1"), QLatin1String(name), value);
        } else if (!exec(QStringLiteral("INSERT INTO Repository (IncNumber, Description, CurrentValue, Increment, Min, "
                                        "Max, Format, IncrementOnSuccess) VALUES (1, 'Serial', ?, '1', '0', '0', "
                                        "'%llu', ?)"),
                         {QString::number(FirstValue), true}, error)) {
            return false;
        }
        QFile script(m_o.scriptSource);
        if (!script.open(QIODevice::ReadOnly)) {
            error = m_o.scriptSource + QStringLiteral(" cannot be read");
            return false;
        }
        QByteArray text = script.readAll();
        const QByteArray eol = text.contains("\r\n") ? "\r\n" : "\n";
        if (m_o.statusDuringUnit)
            text.replace("CheckSerialNumber @ProgStatus.Barcode1",
                         "SetDB @Status=READ" + eol + "CheckSerialNumber @ProgStatus.Barcode1");
        // The unit is recorded as passed before its value is used, so that every used value is
        // on a passed record. In the demo's order a unit stopped between the two keeps its
        // value on a record that did not pass, as it should, and the round could not tell that
        // value from a lost one.
        const QByteArray increment = "IncrementRepository #INC1" + eol, pass = "SetDB @Status=PASS" + eol;
        if (!text.contains(increment) || !text.contains(pass)) {
            error = m_o.scriptSource + QStringLiteral(" has no IncrementRepository or SetDB @Status=PASS line");
            return false;
        }
        text.replace(increment, QByteArray()).replace(pass, pass + increment);
        // The line that uses the value and the lines after it: a unit that fails at one of
        // them (its hand-back finds its programmer's status unreadable, say) or is aborted at
        // the use line once it has run (the close on a signal between two lines) ends with
        // the value it used on its record.
        const QList<QByteArray> lines = text.split('\n');
        bool afterUse = false;
        for (const QByteArray &raw : lines) {
            const QString line = QString::fromLatin1(raw).trimmed();
            if (afterUse && !line.isEmpty() && !line.startsWith(QLatin1Char(';')) && !line.startsWith(QLatin1Char(':')))
                m_linesAfterUse << line.toUpper();
            if (!afterUse && line == QString::fromLatin1(increment).trimmed())
                m_useLine = line.toUpper();
            afterUse = afterUse || line == QString::fromLatin1(increment).trimmed();
        }
        if (!ScriptFile::pack(text, m_packedScript, error))
            return false;
        m_stations.resize(std::size_t(m_o.stations));
        for (int n = 0; n < m_o.stations; ++n)
            if (!prepareStation(n, error))
                return false;
        return true;
    }

    Figures run()
    {
        Figures f;
        for (int round = 0; round < m_o.rounds; ++round) {
            const qsizetype violationsAtStart = f.violations.size();
            const int passedBefore = passedCount();
            for (Station &s : m_stations)
                start(s);
            QElapsedTimer t;
            t.start();
            const qint64 length = qint64(m_o.roundSeconds) * 1000;
            // The events beside the store come at least once a round, in a random order; a
            // station ended while another is stopped holding a guard among them.
            std::vector<Event> owed{Event::RemoveFile,    Event::ReplaceFile,     Event::UnreadableFile,
                                    Event::FreezeInSweep, Event::FreezeInOpening, Event::SetBack,
                                    Event::Restart,       Event::TableLock};
            if (m_o.registry)
                owed.insert(owed.end(), {Event::OldTakeLock, Event::OldWriteTurn});
            std::shuffle(owed.begin(), owed.end(), RandomBits{m_random});
            while (t.elapsed() < length) {
                QThread::msleep(200 + m_random.bounded(1800));
                if (t.elapsed() >= length)
                    break;
                if (m_frozen && m_frozenFor.hasExpired(FrozenMs))
                    thaw(false);
                if (!m_unreadable.isEmpty() && m_unreadableFor.hasExpired(FrozenMs))
                    restoreFile();
                Event e;
                if (!owed.empty() && m_random.bounded(2) == 0 && !(m_frozen && isFreeze(owed.back()))) {
                    e = owed.back();
                    owed.pop_back();
                } else {
                    // A station killed or ended, at any moment of its units, and started again
                    // at once or after a while; now and then a site's tool raises the range.
                    static const Event picks[] = {Event::Kill,  Event::Kill,  Event::Kill,  Event::Kill,
                                                  Event::Terminate, Event::Start, Event::Start, Event::Start,
                                                  Event::Edit,  Event::None};
                    e = picks[m_random.bounded(int(std::size(picks)))];
                }
                if (!happen(e, f))
                    break;
                // A station stopped holding a guard: the others meet it at their next record,
                // and one ended meanwhile must end in time.
                if (isFreeze(e) && m_frozen) {
                    QThread::msleep(1500);
                    endOneRunning(f);
                }
                // After a file beside the store went, the next station process that starts.
                if (e == Event::RemoveFile || e == Event::ReplaceFile) {
                    Station &s = m_stations[std::size_t(m_random.bounded(m_o.stations))];
                    if (s.process)
                        stop(s, false, f.violations, &f.longestEndMs);
                    start(s);
                }
            }
            thaw(false);
            restoreFile();
            // Every station runs a while again, so that each channel sweeps its name and
            // each station settles at its start what its killed runs held.
            for (Station &s : m_stations)
                if (!s.process)
                    start(s);
            // Where the round's events left no unit time to pass (a slow machine, a sanitizer's
            // build), the stations run on until one has, so that the round checks values used.
            QElapsedTimer settling;
            settling.start();
            do
                QThread::msleep(500);
            while (!settling.hasExpired(SettleMs)
                   || (passedCount() == passedBefore && !settling.hasExpired(SettleMs + PassWaitMs)));
            for (Station &s : m_stations)
                stop(s, false, f.violations, &f.longestEndMs);
            check(f);
            if (f.violations.size() > violationsAtStart)
                keepRound(f.rounds);
            ++f.rounds;
        }
        return f;
    }

private:
    struct Station : StationHome
    {
        std::unique_ptr<QProcess> process;
    };
    enum class Event {
        None, Kill, Terminate, Start, Edit, RemoveFile, ReplaceFile, UnreadableFile, FreezeInSweep,
        FreezeInOpening, OldTakeLock, OldWriteTurn, SetBack, Restart, TableLock
    };
    static bool isFreeze(Event e) { return e == Event::FreezeInSweep || e == Event::FreezeInOpening; }

    // The soak's random numbers for std::shuffle.
    struct RandomBits
    {
        using result_type = quint32;
        QRandomGenerator &g;
        static constexpr result_type min() { return 0; }
        static constexpr result_type max() { return 0xffffffffu; }
        result_type operator()() { return g.generate(); }
    };

    bool happen(Event e, Figures &f)
    {
        Station &s = m_stations[std::size_t(m_random.bounded(m_o.stations))];
        switch (e) {
        case Event::None:
            return true;
        case Event::Kill:
            if (s.process) {
                s.process->kill();
                s.process->waitForFinished(5000);
                s.process.reset();
                ++f.kills;
            }
            return true;
        case Event::Terminate:
            if (s.process) {
                stop(s, false, f.violations, &f.longestEndMs);
                ++f.terminations;
            }
            return true;
        case Event::Start:
            if (!s.process)
                start(s);
            return true;
        case Event::Edit: {
            bool edited = false;
            if (!editRange(f.violations, edited))
                return false;
            f.edits += edited ? 1 : 0;
            return true;
        }
        case Event::RemoveFile:
        case Event::ReplaceFile:
        case Event::UnreadableFile:
            if (fileEvent(e))
                ++f.fileEvents;
            return true;
        case Event::FreezeInSweep:
        case Event::FreezeInOpening:
            if (!m_frozen && freeze(e == Event::FreezeInSweep, f.violations))
                ++f.freezes;
            return true;
        case Event::OldTakeLock:
        case Event::OldWriteTurn:
            oldLock(e == Event::OldTakeLock, f.violations);
            ++f.oldLocks;
            return true;
        case Event::SetBack:
            if (setBack())
                ++f.setBacks;
            return true;
        case Event::Restart:
            if (restart(f.violations))
                ++f.restarts;
            return true;
        case Event::TableLock:
            if (tableLock(f.violations))
                ++f.tableLocks;
            return true;
        }
        return true;
    }

    // A restored store: the source set back below values units got under its text now, which
    // the next takes pass over. A site's tool writes it, as careful as the stations are.
    bool setBack()
    {
        const std::uint64_t back = 5 + m_random.bounded(25);
        return changeValue([&](std::uint64_t current) {
            return QString::number(std::max(m_lowest, current > back ? current - back : m_lowest));
        });
    }

    // A new week's code (or a new prefix): the source started again from its first value under
    // a new text, saved as the repository dialog saves it. The values held then stay their
    // units' and are passed over; the records before hold texts of no value now.
    bool restart(QStringList &violations)
    {
        const QString prefix = QStringLiteral("W%1-").arg(++m_restarts);
        RepositoryList rows;
        QSet<std::uint64_t> held;
        const RepositoryChange change = [&](RepositoryList &list) {
            for (RepositoryRow &row : list) {
                if (row.Caption != QLatin1String("INC1"))
                    continue;
                row.Texts[RepositoryText::CurrentValue] = QString::number(FirstValue);
                row.Texts[RepositoryText::Min] = QString::number(FirstValue);
                row.Texts[RepositoryText::Format] = prefix + QStringLiteral("%llu");
                return true;
            }
            return false;
        };
        ChangeResult result;
        if (m_o.registry) {
            RegIniFile store(IncrementalRegistryKey);
            result = ChangeRegistry(store, false, change, rows);
        } else {
            result = ChangeDatabase(m_dm, false, change, rows);
        }
        if (result != ChangeResult::Saved) {
            // The registry's lock file made a folder nobody can lock: the dialog cannot save either.
            if (!(m_o.registry && registryLocked()))
                violations << QStringLiteral("the source could not be started again under a new text");
            return false;
        }
        // The values held then, which the units that hold them keep under the text before.
        heldValues(held);
        m_prefix = prefix;
        m_lowest = FirstValue;
        m_heldAtRestart = held;
        return true;
    }

    // What a record a later start closed because its station stopped says first.
    static QString stoppedReason() { return UnitLedger::stoppedReason(QDateTime(), QString()).chopped(1); }

    // Whether the record's unit gave the value back: the log's row with the record's id negated.
    bool givenBack(qint64 record, const QString &value)
    {
        QSqlQuery back(m_dm.Database());
        back.prepare(QStringLiteral("SELECT 1 FROM ProgRepository WHERE ID = ? AND GeneratedValue = ?"));
        back.addBindValue(-record);
        back.addBindValue(value);
        return back.exec() && back.next();
    }

    // The number of a value handed out under the source's text of now.
    void accountOf(const QString &value, QSet<std::uint64_t> &accounted) const
    {
        bool number = false;
        const std::uint64_t n = value.startsWith(m_prefix) ? value.mid(m_prefix.size()).toULongLong(&number) : 0;
        if (number)
            accounted.insert(n);
    }

    // The values units hold or that wait free, of INC1.
    void heldValues(QSet<std::uint64_t> &values)
    {
        if (m_o.registry) {
            RegIniFile store(IncrementalRegistryKey);
            store.refresh();
            for (const QString &key : {QStringLiteral("INC1\\Held"), QStringLiteral("INC1\\Free")})
                for (const QString &value : store.ReadSection(key))
                    values.insert(value.toULongLong());
            return;
        }
        QSqlQuery marks(m_dm.Database());
        marks.exec(QStringLiteral("SELECT Value FROM RepositoryReservation WHERE IncNumber = 1"));
        while (marks.next())
            values.insert(marks.value(0).toString().toULongLong());
    }

    // Another session locks a table a take reads, a while.
    bool tableLock(QStringList &violations)
    {
        Tdm other;
        other.SetConnectionString(m_o.connection);
        QString error;
        if (!other.Open(&error)) {
            violations << QStringLiteral("no session to lock a table: ") + error;
            return false;
        }
        QStringList statements{QStringLiteral("BEGIN EXCLUSIVE")};
        if (m_postgres) {
            static const char *const tables[] = {"repository", "progrepository", "progstatus"};
            statements = {QStringLiteral("BEGIN"), QStringLiteral("LOCK TABLE %1 IN ACCESS EXCLUSIVE MODE")
                                                       .arg(QLatin1String(tables[m_random.bounded(3)]))};
        }
        QSqlQuery q(other.Database());
        for (const QString &statement : std::as_const(statements)) {
            if (!q.exec(statement)) {
                // The stations hold the file's write lock for each of their writes: tried again
                // at the next event.
                if (!m_postgres)
                    return false;
                violations << statement + QStringLiteral(": ") + q.lastError().text();
                return false;
            }
        }
        QThread::msleep(TableLockMs);
        q.exec(QStringLiteral("ROLLBACK"));
        return true;
    }

    // INC1's value changed as a site's tool changes it, as careful as the stations are (the
    // registry store's lock, a database update on condition of the value it read).
    bool changeValue(const std::function<QString(std::uint64_t current)> &edit)
    {
        QString error;
        if (m_o.registry) {
            RegistryStoreLock lock;
            if (!lock.lock(error))
                return false;
            RegIniFile store(IncrementalRegistryKey);
            store.refresh();
            const QString read = store.ReadString(QStringLiteral("INC1"), SourceKeys::CurrentValue, QString());
            return store.WriteString(QStringLiteral("INC1"), SourceKeys::CurrentValue, edit(read.toULongLong()));
        }
        for (int attempt = 0; attempt < 20; ++attempt) {
            QSqlQuery q(m_dm.Database());
            q.exec(QStringLiteral("SELECT CurrentValue FROM Repository WHERE IncNumber = 1"));
            if (!q.next())
                return false;
            const QString read = q.value(0).toString();
            q.finish();
            QSqlQuery u(m_dm.Database());
            u.prepare(QStringLiteral("UPDATE Repository SET CurrentValue = ? WHERE IncNumber = 1 AND CurrentValue = ?"));
            u.addBindValue(edit(read.trimmed().toULongLong()));
            u.addBindValue(read);
            if (u.exec() && u.numRowsAffected() == 1)
                return true;
            QThread::msleep(5);
        }
        return false;
    }

    void endOneRunning(Figures &f)
    {
        for (Station &s : m_stations) {
            if (s.process) {
                stop(s, false, f.violations, &f.longestEndMs);
                ++f.terminations;
                return;
            }
        }
    }

    // The files beside the store that runs were marked on or locked, by this build or the
    // earlier ones.
    QStringList besideStore() const
    {
        if (m_o.registry) {
            const QString real = AtomicFile::finalPath(Registry::fileName(Registry::Hive::CurrentUser));
            return {real + QStringLiteral(".runs"), real + QStringLiteral(".sources.lock"),
                    real + QStringLiteral(".turn.lock")};
        }
        if (m_postgres)
            return {};
        return {m_dm.Database().databaseName() + QStringLiteral("-runs")};
    }

    // A clean-up removes one, a restore of the folder replaces it, or it becomes a folder of its
    // name that nobody can lock (a rights error as even root meets it) for a while.
    bool fileEvent(Event e)
    {
        const QStringList files = besideStore();
        if (files.isEmpty() || (e == Event::UnreadableFile && !m_unreadable.isEmpty()))
            return false;
        const QString file = files[m_random.bounded(int(files.size()))];
        QFile::remove(file);
        if (e == Event::ReplaceFile) {
            QFile replaced(file);
            replaced.open(QIODevice::WriteOnly);
        } else if (e == Event::UnreadableFile && QDir().mkdir(file)) {
            m_unreadable = file;
            m_unreadableFor.start();
        }
        return true;
    }

    // The registry store's lock file or its turn's is a folder nobody can lock for now: no
    // tool can save the store then (no station either).
    bool registryLocked() const
    {
        return m_unreadable.endsWith(QLatin1String(".sources.lock")) || m_unreadable.endsWith(QLatin1String(".turn.lock"));
    }

    void restoreFile()
    {
        if (!m_unreadable.isEmpty())
            QDir().rmdir(m_unreadable);
        m_unreadable.clear();
    }

    // A station stopped inside a status sweep or a record's opening, its guard held.
    bool freeze(bool inSweep, QStringList &violations)
    {
        m_frozen = std::make_unique<QProcess>();
        m_frozen->start(m_o.helper, {QStringLiteral("INC1"), QStringLiteral("0"), QStringLiteral("--database"),
                                     m_o.connection, QStringLiteral("--freeze"),
                                     inSweep ? QStringLiteral("sweep") : QStringLiteral("opening")});
        QString out;
        while (!out.contains(QLatin1Char('\n')) && m_frozen->waitForReadyRead(10000))
            out += QString::fromLatin1(m_frozen->readAllStandardOutput());
        if (out != QLatin1String("frozen\n")) {
            violations << QStringLiteral("no station could be stopped in a guard: ") + out
                              + QString::fromLocal8Bit(m_frozen->readAllStandardError());
            m_frozen.reset();
            return false;
        }
        m_frozenFor.start();
        return true;
    }

    // The stopped station goes on, or its machine is lost (killed).
    void thaw(bool kill)
    {
        if (!m_frozen)
            return;
        if (kill || m_random.bounded(2) == 0)
            m_frozen->kill();
        else
            ::kill(pid_t(m_frozen->processId()), SIGCONT);
        m_frozen->waitForFinished(10000);
        m_frozen.reset();
    }

    // A station of the build before takes the take lock (or the write turn) with flock and
    // holds it a while: meanwhile the stations of this build change nothing it guards.
    void oldLock(bool takeLock, QStringList &violations)
    {
        const QString store = AtomicFile::finalPath(Registry::fileName(Registry::Hive::CurrentUser));
        const QString name = store + (takeLock ? QStringLiteral(".sources.lock") : QStringLiteral(".turn.lock"));
        const int fd = ::open(QFile::encodeName(name).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return; // made unreadable just now
        QElapsedTimer waited;
        waited.start();
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0 && !waited.hasExpired(EndMs))
            QThread::msleep(1);
        const auto guarded = [&] { return takeLock ? sourceState() : fileBytes(store); };
        const QByteArray before = guarded();
        QThread::msleep(takeLock ? OldLockMs : OldLockMs / 2);
        if (guarded() != before)
            violations << (takeLock
                               ? QStringLiteral("a station changed the source while the build before held its lock")
                               : QStringLiteral("a station wrote the registry while the build before held its turn"));
        ::close(fd);
    }

    // INC1 as the take lock guards it: its current value and marks.
    QByteArray sourceState()
    {
        RegIniFile store(IncrementalRegistryKey);
        store.refresh();
        return (store.ReadString(QStringLiteral("INC1"), SourceKeys::CurrentValue, QString()) + QLatin1Char('|')
                + store.ReadSectionValues(QStringLiteral("INC1\\Held")).join(QLatin1Char(','))
                + QLatin1Char('|') + store.ReadSectionValues(QStringLiteral("INC1\\Free")).join(QLatin1Char(',')))
            .toUtf8();
    }

    static QByteArray fileBytes(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    bool exec(const QString &statement, const QVariantList &values, QString &error)
    {
        QSqlQuery q(m_dm.Database());
        bool ok = false;
        if (values.isEmpty()) {
            ok = q.exec(statement); // DDL, some with a function body PostgreSQL will not prepare
        } else {
            ok = q.prepare(statement);
            for (const QVariant &v : values)
                q.addBindValue(v);
            ok = ok && q.exec();
        }
        if (!ok)
            error = statement + QStringLiteral(": ") + q.lastError().text();
        return ok;
    }

    bool prepareStation(int n, QString &error)
    {
        StationHome::Layout layout;
        layout.home = m_o.root + QStringLiteral("/station%1").arg(n + 1);
        layout.configuration = QStringLiteral("soak");
        layout.scriptFile = QStringLiteral("serials.VSF");
        layout.packedScript = m_packedScript;
        layout.channels = Channels;
        layout.line.seed = m_o.seed * 7 + std::uint32_t(n);
        layout.line.insertAfterMs = 200;
        layout.line.programMs = 400;
        layout.line.removeAfterMs = 200;
        layout.line.failOneIn = 5;
        const QString prefix = m_o.sharedNames ? QStringLiteral("Bay ") : QStringLiteral("S%1 Bay ").arg(n + 1);
        layout.channelName = [prefix](int channel) { return prefix + QString::number(channel + 1); };
        layout.connection = m_o.connection;
        Station &s = m_stations[std::size_t(n)];
        if (!s.prepare(layout, error))
            return false;
        IniFile(s.kfg()).WriteString(QStringLiteral("General"), QStringLiteral("Incremental from Registry"),
                                     m_o.registry ? QStringLiteral("1") : QStringLiteral("0"));
        return true;
    }

    void start(Station &s)
    {
        s.process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), s.home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), s.home);
        // A round kept for a look afterwards says in its logs what the stations did with values.
        if (!m_o.keep.isEmpty())
            env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("corvane.identity.info=true"));
        s.process->setProcessEnvironment(env);
        s.process->setStandardOutputFile(QProcess::nullDevice());
        s.process->setStandardErrorFile(s.home + QStringLiteral("/station.log"), QIODevice::Append);
        s.process->start(m_o.program, {});
        s.process->waitForStarted(10000);
    }

    // As an operator ends the station (its units close as aborted); killed when it hangs.
    static void stop(Station &s, bool last, QStringList &violations, qint64 *longestMs = nullptr)
    {
        if (s.process) {
            QElapsedTimer ending;
            ending.start();
            s.process->terminate();
            const bool ended = s.process->waitForFinished(EndMs);
            if (longestMs)
                *longestMs = std::max(*longestMs, ending.elapsed());
            if (!ended) {
                violations << QStringLiteral("a station did not end within %1 s of SIGTERM").arg(EndMs / 1000);
                s.process->kill();
            }
            s.process->waitForFinished(5000);
            s.process.reset();
        }
        if (last && s.bus)
            s.bus->stop();
    }

    int passedCount()
    {
        QSqlQuery q(m_dm.Database());
        q.exec(QStringLiteral("SELECT COUNT(*) FROM ProgStatus WHERE Status = 'PASS'"));
        return q.next() ? q.value(0).toInt() : 0;
    }

    std::uint64_t currentValue()
    {
        if (m_o.registry) {
            RegIniFile store(IncrementalRegistryKey);
            return store.ReadString(QStringLiteral("INC1"), SourceKeys::CurrentValue, QString()).toULongLong();
        }
        QSqlQuery q(m_dm.Database());
        q.exec(QStringLiteral("SELECT CurrentValue FROM Repository WHERE IncNumber = 1"));
        return q.next() ? q.value(0).toString().trimmed().toULongLong() : 0;
    }

    // A site's tool moves the source on past its current value and raises the minimum to it,
    // writing the store directly, as careful as the stations are (the registry store's lock,
    // a database update on condition of the value it read). While the lock file is a folder
    // nobody can lock, the tool cannot edit either.
    bool editRange(QStringList &violations, bool &edited)
    {
        const std::uint64_t step = 10 + m_random.bounded(30);
        QString error;
        if (m_o.registry) {
            RegistryStoreLock lock;
            if (!lock.lock(error)) {
                if (registryLocked())
                    return true;
                violations << error;
                return false;
            }
            RegIniFile store(IncrementalRegistryKey);
            store.refresh();
            const QString next =
                QString::number(store.ReadString(QStringLiteral("INC1"), SourceKeys::CurrentValue, QString()).toULongLong()
                                + step);
            // A write refused (the file's turn held past its bound, or its lock file a folder)
            // leaves the range as it was.
            if (!store.WriteString(QStringLiteral("INC1"), SourceKeys::CurrentValue, next)) {
                if (registryLocked())
                    return true;
                violations << store.errorString();
                return false;
            }
            m_lowest = next.toULongLong();
            if (!store.WriteString(QStringLiteral("INC1"), SourceKeys::Min, next) && !registryLocked())
                violations << store.errorString();
            edited = true;
            return true;
        }
        for (int attempt = 0; attempt < 20; ++attempt) {
            QSqlQuery q(m_dm.Database());
            q.exec(QStringLiteral("SELECT CurrentValue FROM Repository WHERE IncNumber = 1"));
            if (!q.next())
                break;
            const QString read = q.value(0).toString();
            q.finish();
            const QString next = QString::number(read.trimmed().toULongLong() + step);
            QSqlQuery u(m_dm.Database());
            u.prepare(QStringLiteral("UPDATE Repository SET CurrentValue = ?, Min = ? WHERE IncNumber = 1 AND "
                                     "CurrentValue = ?"));
            u.addBindValue(next);
            u.addBindValue(next);
            u.addBindValue(read);
            if (u.exec() && u.numRowsAffected() == 1) {
                m_lowest = next.toULongLong();
                edited = true;
                return true;
            }
            QThread::msleep(5);
        }
        violations << QStringLiteral("the range could not be edited");
        return false;
    }

    // A copy of what a round that found a violation leaves: the SQLite database, the registry
    // store and the stations' logs.
    void keepRound(int round)
    {
        if (m_o.keep.isEmpty())
            return;
        const QString to = m_o.keep + QStringLiteral("/round%1").arg(round);
        QDir().mkpath(to);
        // The database through its own connection: a copy of the file opened and closed in
        // this process would drop this connection's locks on it.
        if (!m_postgres) {
            QSqlQuery copy(m_dm.Database());
            copy.exec(QStringLiteral("VACUUM INTO '%1'").arg(QString(to + QStringLiteral("/bench.sqlite")).replace(QLatin1Char('\''), QLatin1String("''"))));
        }
        QStringList files;
        files << AtomicFile::finalPath(Registry::fileName(Registry::Hive::CurrentUser));
        for (const Station &s : m_stations)
            files << s.home + QStringLiteral("/station.log");
        int n = 0;
        for (const QString &file : std::as_const(files))
            QFile::copy(file, to + QStringLiteral("/%1-").arg(++n) + QFileInfo(file).fileName());
    }

    // A finding once, however many rounds see it.
    static void add(Figures &f, const QString &text)
    {
        if (!f.violations.contains(text))
            f.violations << text;
    }

    void check(Figures &f)
    {
        QSqlQuery q(m_dm.Database());
        q.exec(QStringLiteral("SELECT Status, Barcode1, Error_Message, Current_Line, Id FROM ProgStatus"));
        std::map<QString, int> passedWith;
        QStringList usedByFailed; // used, then failed or aborted at the use line or after it
        f.units = f.passed = 0;
        while (q.next()) {
            const QString status = q.value(0).toString().trimmed();
            const QString error = q.value(2).toString();
            ++f.units;
            if (status == QLatin1String("PASS")) {
                ++f.passed;
                ++passedWith[q.value(1).toString()];
            } else if (!q.value(1).toString().isEmpty()) {
                const QString line = q.value(3).toString().trimmed().toUpper();
                // At the use line the value is used once the line has run: the store's log
                // then has no give-back row (the record's id negated) for it; a unit aborted
                // inside the line gave its value back, which is free or another unit's now.
                // A unit whose station stopped (closed at a later start) may have run the use
                // line after its record's last write, which is all its Current_Line tells: its
                // value went back at that start unless the unit had used it.
                if (m_linesAfterUse.contains(line)
                    || ((line == m_useLine || error.startsWith(stoppedReason()))
                        && !givenBack(q.value(4).toLongLong(), q.value(1).toString())))
                    usedByFailed << q.value(1).toString();
            }
            if (error.contains(QStringLiteral("Duplicate value")))
                add(f, QStringLiteral("a unit failed the duplicate check: ")
                           + error.section(QLatin1Char('\n'), 2, 3).replace(QLatin1Char('\n'), QLatin1Char(' ')));
            if (error.contains(QStringLiteral("has been reached")))
                add(f, QStringLiteral("a unit failed a limit: ") + error);
        }
        for (const auto &[value, count] : passedWith)
            if (count > 1)
                add(f, QStringLiteral("%1 is on %2 passed records").arg(value).arg(count));

        // The values of the source's text of now: those passed, held or free, and those held
        // by units of before its last start (passed over since).
        QSet<std::uint64_t> accounted = m_heldAtRestart;
        for (const auto &[value, count] : passedWith)
            accountOf(value, accounted);
        for (const QString &value : std::as_const(usedByFailed))
            accountOf(value, accounted);
        heldValues(accounted);
        const std::uint64_t current = currentValue();
        for (std::uint64_t v = m_lowest; v < current; ++v)
            if (!accounted.contains(v))
                f.violations << QStringLiteral("round %1: %2 is on no passed record, held by no unit and not free")
                                    .arg(f.rounds)
                                    .arg(v);

        checkVerdicts(f);

        QSqlQuery closed(m_dm.Database());
        closed.exec(QStringLiteral("SELECT a.Id, b.New FROM SoakStatusLog a JOIN SoakStatusLog b ON b.Id = a.Id AND "
                                   "b.Seq > a.Seq WHERE a.New = 'AUTO_ABORTED'"));
        while (closed.next())
            add(f, QStringLiteral("record %1 was closed while its unit ran on (it wrote %2)")
                       .arg(closed.value(0).toString(), closed.value(1).toString()));
    }

    // The record says what its unit's end said: each record's last verdict in the stations'
    // logs (a unit that ended PASS, a closing its station wrote) is its Status now.
    void checkVerdicts(Figures &f)
    {
        static const QRegularExpression ended(QStringLiteral("unit ended PASS on record (\\d+)"));
        static const QRegularExpression closing(QStringLiteral("record (\\d+) closed (FAIL|ABORTED)\\b"));
        std::map<int, QString> last;
        for (const Station &s : m_stations) {
            QFile log(s.home + QStringLiteral("/station.log"));
            if (!log.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromLocal8Bit(log.readAll());
            for (const QString &line : text.split(QLatin1Char('\n'))) {
                if (const QRegularExpressionMatch m = ended.match(line); m.hasMatch())
                    last[m.captured(1).toInt()] = QStringLiteral("PASS");
                else if (const QRegularExpressionMatch c = closing.match(line); c.hasMatch())
                    last[c.captured(1).toInt()] = c.captured(2);
            }
        }
        ++f.verdictChecks;
        // With every station ended as an operator ends it, and every killed one's units ended
        // at a later start: no record is left open, and none reads PASS but of a unit that
        // ended PASS (a unit a kill cut short after its script wrote PASS is ABORTED).
        // (The record a station stopped in an opening's guard leaves is no unit's: it has no
        // script, and only a status sweep of its channel's name closes it.)
        QSqlQuery all(m_dm.Database());
        all.exec(QStringLiteral("SELECT Id, Status FROM ProgStatus WHERE Script_Name IS NOT NULL"));
        while (all.next()) {
            const int id = all.value(0).toInt();
            const QString status = all.value(1).toString().trimmed();
            if (!QStringList{QStringLiteral("PASS"), QStringLiteral("FAIL"), QStringLiteral("ABORTED"),
                             QStringLiteral("AUTO_ABORTED")}
                     .contains(status))
                add(f, QStringLiteral("record %1 is left open (it reads %2)").arg(id).arg(status));
            else if (status == QLatin1String("PASS") && last.count(id) == 0)
                add(f, QStringLiteral("record %1 reads PASS although no unit of it ended PASS").arg(id));
        }
        for (const auto &[id, verdict] : last) {
            QSqlQuery q(m_dm.Database());
            q.prepare(QStringLiteral("SELECT Status FROM ProgStatus WHERE Id = ?"));
            q.addBindValue(id);
            if (q.exec() && q.next() && q.value(0).toString().trimmed() != verdict)
                add(f, QStringLiteral("record %1 reads %2 although its unit ended %3")
                           .arg(id)
                           .arg(q.value(0).toString().trimmed(), verdict));
            ++f.verdictsChecked;
        }
    }

    Options m_o;
    QRandomGenerator m_random;
    Tdm m_dm;
    bool m_postgres = false;
    QByteArray m_packedScript;
    QString m_useLine;           // the script's IncrementRepository line, upper case
    QStringList m_linesAfterUse; // the script's lines after it, upper case
    std::vector<Station> m_stations;
    std::uint64_t m_lowest = FirstValue;
    QString m_prefix; // the source's text before its number, since its last start
    int m_restarts = 0;
    QSet<std::uint64_t> m_heldAtRestart;
    std::unique_ptr<QProcess> m_frozen; // a station stopped holding a guard
    QElapsedTimer m_frozenFor;
    QString m_unreadable; // a file beside the store that is a folder for now
    QElapsedTimer m_unreadableFor;
};

} // namespace soak
