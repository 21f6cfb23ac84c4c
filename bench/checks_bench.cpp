// What a duplicate check, the sweep of open records and every statement a unit of the demo
// scripts runs cost on a database of 1 000, 100 000 and 1 000 000 earlier records
// (bench::addHistory), on SQLite and, when CORVANE_TEST_PG names a server, PostgreSQL; each
// without statistics, with them (ANALYZE) and, for comparison, with the indexes of the build
// before (this build's lookup indexes dropped, the index on the status alone, statistics).
// The units run in this process, on simulated programmers behind the link's serial layer,
// one channel, named as one of the history's channels, each unit a cycle of its own as the
// station's runner begins and ends one; the time of a line is that of all its calls until it
// no longer waits.
//
//   build/bench/checks_bench [sizes, default 1000,100000,1000000] [--runs N] [--units N]
//                            [--engine sqlite|postgresql] [--statements] [--checks]
//
// Prints, per engine, the median milliseconds of each check (--runs times, default 15), of
// each line of each demo script's unit (--units units, default 8) and its unit, and, with
// --statements, of each statement the units ran through the records' SQL; each row ends with
// the ratio of its cost at the largest size to that at the smallest, per phase. The claim of
// a free MAC address and its give-back are measured among the checks; --checks measures the
// checks alone, without the units.

#include "BenchDatabase.h"
#include "common/SimulatedBus.h"

#include "commands/InstallCommands.h"
#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "engine/ProgrammerOps.h"
#include "engine/RecordOps.h"
#include "engine/UnitLife.h"
#include "engine/ScriptFile.h"
#include "records/RecordStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace {

const QStringList kChannels{QStringLiteral("Bay 1"), QStringLiteral("Bay 2"), QStringLiteral("Bay 3"),
                            QStringLiteral("Bay 4"), QStringLiteral("Bay 5"), QStringLiteral("Bay 6"),
                            QStringLiteral("Bay 7"), QStringLiteral("Bay 8")};
constexpr qint64 kFirstSerial = 1000000;

struct Options
{
    QList<qint64> sizes{1000, 100000, 1000000};
    int runs = 15;
    int units = 8;
    QString engine;
    bool statements = false;
    bool checksOnly = false;
};

const char *const kPhases[] = {"no statistics", "statistics", "build before"};

// Rows in the order first measured; per row, column ("size|phase") -> the times measured.
struct Table
{
    QStringList order;
    std::map<QString, std::map<QString, std::vector<double>>> rows;

    std::map<QString, std::vector<double>> &operator[](const QString &row)
    {
        if (!rows.count(row))
            order << row;
        return rows[row];
    }
};

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QString column(qint64 size, const char *phase)
{
    return QString::number(size) + QLatin1Char('|') + QLatin1String(phase);
}

QString demoScript(const char *name)
{
    return QStringLiteral(CORVANE_SOURCE_DIR "/scripts/demo/") + QLatin1String(name);
}

// The statement's text with its literals and lists of bound values folded, as one row.
QString statementRow(const QString &sql)
{
    static const QRegularExpression list(QStringLiteral("\\(\\?(,\\?)+\\)"));
    QString row = sql;
    row.replace(list, QStringLiteral("(?,...)"));
    return row.simplified();
}

class Measurement
{
public:
    Measurement(Tdm &dm, const Options &options) : m_dm(dm), m_options(options)
    {
        installCommands(m_engine);
        m_engine.NoDialogs = true;
        m_engine.IncrementalFromRegistry = false;
        m_engine.AutoProgram = true; // as the station runs units
        m_engine.SiteKeyFile = m_keys.filePath(QStringLiteral("site.key"));
        m_engine.records().AttachDataModule(&m_dm);
    }

    void checks(const QString &col, Table &table)
    {
        PellState frame;
        frame.SetMachineName(kChannels.first());
        frame.SetScriptName(QStringLiteral("serials.VSF"));
        m_engine.ChannelFrames[0] = &frame;
        m_engine.iNumBrix = 1;
        QString message;
        bool wait = false;
        // The checks run on the record of a unit under way.
        m_engine.newCycle(0);
        if (!m_engine.ProcessLine(0, QStringLiteral("GetUniqueId"), message, wait)) {
            std::fprintf(stderr, "GetUniqueId: %s\n", qPrintable(message));
            return;
        }
        const int id = frame.GetId();
        QSqlQuery q(m_dm.Database());
        q.prepare(QStringLiteral("UPDATE ProgStatus SET Barcode1 = ? WHERE Id = ?"));
        q.addBindValue(QStringLiteral("NEW-%1").arg(id));
        q.addBindValue(id);
        q.exec();
        q.prepare(QStringLiteral("INSERT INTO MACAddress (ID, MAC_Address) VALUES (?, ?)"));
        q.addBindValue(id);
        q.addBindValue(QStringLiteral("MAC-NEW-%1").arg(id));
        q.exec();
        const QString held = QString::number(kFirstSerial + 1);
        const QString givenBack = QString::number(kFirstSerial + 6); // record 6 failed

        struct Check
        {
            const char *name;
            std::function<bool()> run;
        };
        RecordOps &records = m_engine.records();
        const std::vector<Check> checks{
            {"CheckSerialNumber @ProgStatus.Barcode1 (a new value)",
             [&] { return m_engine.ProcessLine(0, QStringLiteral("CheckSerialNumber @ProgStatus.Barcode1"), message, wait); }},
            {"  the same, a value an earlier record holds",
             [&] { return records.CheckIsUnique(0, held, QStringLiteral("ProgStatus.Barcode1"), message); }},
            {"  the same, a value a failed record gave back",
             [&] { return records.CheckIsUnique(0, givenBack, QStringLiteral("ProgStatus.Barcode1"), message); }},
            {"CheckSerialNumberIsUnique (the programmer's, on 1 record in 8)",
             [&] {
                 frame.SerialNo = 100000;
                 return m_engine.ProcessLine(0, QStringLiteral("CheckSerialNumberIsUnique"), message, wait);
             }},
            {"CheckDatabaseValue #MACAddress.MAC_Address...#CHECK",
             [&] {
                 return m_engine.ProcessLine(0, QStringLiteral("CheckDatabaseValue #MACAddress.MAC_Address#-1######CHECK"),
                                             message, wait);
             }},
            {"PromptBarcode's CHECK: ProgStatus.Barcode",
             [&] { return records.CheckIsUnique(0, QStringLiteral("BC-NEW"), QStringLiteral("ProgStatus.Barcode"), message); }},
            {"GenerateS2KeyPair CHECK: Sigma.PRIVATE_KEY",
             [&] {
                 return records.CheckIsUnique(0, QStringLiteral("00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF"),
                                              QStringLiteral("Sigma.PRIVATE_KEY"), message);
             }},
            {"  Sigma.PUBLIC_KEY", [&] { return records.CheckIsUnique(0, QStringLiteral("PK-NEW"), QStringLiteral("Sigma.PUBLIC_KEY"), message); }},
            {"  Sigma.DSK", [&] { return records.CheckIsUnique(0, QStringLiteral("DSK-NEW"), QStringLiteral("Sigma.DSK"), message); }},
            {"Label: Printing.QRCodeFinal",
             [&] { return records.CheckIsUnique(0, QStringLiteral("QR-NEW"), QStringLiteral("Printing.QRCodeFinal"), message); }},
            {"FlushDB #Status#WAITING (nothing open)",
             [&] { return m_engine.ProcessLine(0, QStringLiteral("FlushDB #Status#WAITING"), message, wait); }},
        };
        for (const Check &c : checks) {
            std::vector<double> &times = table[QLatin1String(c.name)][col];
            // The first run warms the catalogue and the caches (and the sweep, last, closes the
            // unit's record).
            message.clear();
            if (!c.run() && !message.startsWith(QLatin1String("Duplicate value detected")))
                std::fprintf(stderr, "%s: %s\n", c.name, qPrintable(message));
            for (int r = 0; r < m_options.runs; ++r) {
                QElapsedTimer t;
                t.start();
                c.run();
                times.push_back(t.nsecsElapsed() / 1e6);
            }
        }
        m_engine.units().endByScript(0);
        m_engine.ChannelFrames[0] = nullptr;
    }

    // The claim of a free MAC address (SetFieldID), the give-back of a failed unit's address
    // and the claim of a given-back one, on a stock of `size` free addresses imported before
    // the history's units took theirs, and on one nearly used up: the history's `size` taken
    // addresses and 100 free ones of a later import. statistics: the stock's are made anew.
    // A claim's time includes its write's commit, which costs what the disk costs; the pick
    // of the free rows is timed apart, and so is the pick as the build before wrote it.
    void claims(qint64 size, const QString &col, bool statistics, Table &table)
    {
        PellState frame;
        frame.SetMachineName(kChannels.first());
        m_engine.ChannelFrames[0] = &frame;
        m_engine.iNumBrix = 1;
        const bool postgres = m_dm.Database().driverName() == QLatin1String("QPSQL");
        int unit = int(size) * 2 + 1000;
        QString message;
        bool wait = false;
        const auto claim = [&](const QString &line) {
            message.clear();
            const bool ok = m_engine.ProcessLine(0, line, message, wait);
            if (!ok)
                std::fprintf(stderr, "%s: %s\n", qPrintable(line), qPrintable(message));
            return ok;
        };
        std::vector<double> picks; // the picks of free rows the statements since the last run made
        const auto observer = RecordSql::setStatementObserver([&](const QString &sql, const QVariantList &, qint64 ns) {
            if (sql.contains(QLatin1String(" IS NULL")) && sql.contains(QLatin1String(" ORDER BY ")))
                picks.push_back(ns / 1e6);
        });
        const auto time = [&](const char *row, const char *pickRow, const std::function<void()> &before,
                              const std::function<bool()> &run) {
            std::vector<double> &times = table[QLatin1String(row)][col];
            std::vector<double> *pickTimes = nullptr;
            for (int r = 0; r <= m_options.runs; ++r) { // the first run warms the caches
                frame.SetId(++unit);
                before();
                picks.clear();
                QElapsedTimer t;
                t.start();
                if (!run())
                    break;
                if (r == 0)
                    continue;
                times.push_back(t.nsecsElapsed() / 1e6);
                if (pickRow && !picks.empty()) {
                    if (!pickTimes)
                        pickTimes = &table[QLatin1String(pickRow)][col];
                    pickTimes->insert(pickTimes->end(), picks.begin(), picks.end());
                }
            }
        };
        const QString beforePick =
            QStringLiteral("SELECT %1 FROM MACAddress WHERE ID IS NULL ORDER BY CASE WHEN Update_date IS NULL THEN 0 "
                           "ELSE 1 END, Update_date, MAC_Address LIMIT 16")
                .arg(postgres ? QStringLiteral("ctid::text") : QStringLiteral("rowid"));
        const auto timeBeforePick = [&](const char *row) {
            std::vector<double> &times = table[QLatin1String(row)][col];
            QSqlQuery q(m_dm.Database());
            for (int r = 0; r <= m_options.runs; ++r) {
                QElapsedTimer t;
                t.start();
                if (!q.exec(beforePick)) {
                    std::fprintf(stderr, "%s: %s\n", qPrintable(beforePick), qPrintable(q.lastError().text()));
                    return;
                }
                while (q.next()) {
                }
                if (r > 0)
                    times.push_back(t.nsecsElapsed() / 1e6);
            }
        };
        // The table is made anew, the history's addresses and then the stock: rows deleted in
        // bulk would leave PostgreSQL's index entries behind until a vacuum, which autovacuum
        // (kept off these tables) would soon make, and every pick would step over them.
        const auto history = [&] {
            return QStringList{postgres ? QStringLiteral("TRUNCATE MACAddress") : QStringLiteral("DELETE FROM MACAddress"),
                               QStringLiteral("INSERT INTO MACAddress (ID, MAC_Address, Update_date) "
                                              "SELECT Id, 'MAC-' || Barcode1, Update_date FROM ProgStatus WHERE Id <= %1")
                                   .arg(size)};
        };
        const auto stock = [&](qint64 free, bool later) {
            const QString date = postgres ? (later ? QStringLiteral("now() + interval '1 day'") : QStringLiteral("now() - interval '30 days'"))
                                          : (later ? QStringLiteral("datetime('now', '+1 day')") : QStringLiteral("datetime('now', '-30 days')"));
            QStringList statements = history();
            statements << QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                         "INSERT INTO MACAddress (MAC_Address, SKU, Update_date) "
                                         "SELECT 'FREE-' || (%2 + i), CASE WHEN i % 4 = 0 THEN 'B' ELSE 'A' END, %3 FROM n")
                              .arg(free)
                              .arg(later ? 2 * size : 0)
                              .arg(date);
            if (statistics)
                statements << QStringLiteral("ANALYZE MACAddress");
            return exec(statements);
        };
        const QString take = QStringLiteral("SetFieldID $MACADDRESS.ID$CLEARONERROR");
        const auto none = [] {};
        if (stock(size, false)) {
            time("SetFieldID $MACADDRESS.ID (a stock of as many free addresses)", "  its pick of free rows", none,
                 [&] { return claim(take); });
            timeBeforePick("  the pick as the build before wrote it");
            time("  the same with a condition: $$SKU = B", "  its pick of free rows, SKU = B", none,
                 [&] { return claim(QStringLiteral("SetFieldID $MACADDRESS.ID$CLEARONERROR$SKU = B")); });
            time("  the give-back of a failed unit's address (CLEARONERROR)", nullptr, [&] { claim(take); },
                 [&] {
                     m_engine.records().ClearFieldOnError(0);
                     return true;
                 });
            time("  the claim of a given-back address", "  its pick of free rows, one given back",
                 [&] {
                     claim(take); // another unit's, which fails
                     m_engine.records().ClearFieldOnError(0);
                     frame.SetId(++unit);
                 },
                 [&] { return claim(take); });
        }
        if (stock(100, true)) {
            time("SetFieldID, the stock nearly used up (100 free, a later import)", "  its pick of the free rows left", none,
                 [&] { return claim(take); });
            timeBeforePick("  the pick of the rows left as the build before wrote it");
        }
        QStringList restore = history();
        if (statistics)
            restore << QStringLiteral("ANALYZE MACAddress");
        exec(restore);
        RecordSql::setStatementObserver(observer);
        m_engine.ChannelFrames[0] = nullptr;
    }

    // Runs the units of a demo script; false when a unit failed (its message printed).
    bool units(const char *script, const QString &col, Table &lines, Table &statements)
    {
        QFile f(demoScript(script));
        QByteArray stored;
        QString message;
        QStringList scriptLines;
        QTemporaryDir dir;
        const QString vsf = dir.filePath(QStringLiteral("unit.VSF"));
        if (!f.open(QIODevice::ReadOnly) || !ScriptFile::pack(f.readAll(), stored, message)) {
            std::fprintf(stderr, "%s: %s\n", script, qPrintable(message));
            return false;
        }
        {
            QFile out(vsf);
            out.open(QIODevice::WriteOnly);
            out.write(stored);
        }
        if (!ScriptFile::loadChannelScript(vsf, scriptLines, message)) {
            std::fprintf(stderr, "%s: %s\n", script, qPrintable(message));
            return false;
        }
        SimulatedBus bus;
        std::array<PellState, 1> frames;
        frames[0].SetMachineName(kChannels.first());
        frames[0].SetScriptName(QLatin1String(script));
        bus.attachChannels(m_engine, frames);
        SimProgrammer &p = bus.programmer(0);
        p.autoProgPolls = 1;
        if (QLatin1String(script) == QLatin1String("zwave.txt"))
            p.makeZWaveTarget();
        if (QLatin1String(script) == QLatin1String("mux.txt"))
            p.makeMultiplexer(2);

        const auto observer = RecordSql::setStatementObserver(
            [&](const QString &sql, const QVariantList &, qint64 ns) {
                statements[QLatin1String(script) + QStringLiteral(": ") + statementRow(sql)][col].push_back(ns / 1e6);
            });
        bool ok = true;
        for (int unit = 0; unit < m_options.units && ok; ++unit) {
            p.setTargetConnected(false);
            p.setTargetConnected(true);
            frames[0].SetId(-1);
            m_engine.ScriptLines[0] = scriptLines;
            int &at = m_engine.CurrentLine[0];
            at = 0;
            m_engine.newCycle(0);
            double total = 0;
            while (at < m_engine.ScriptLines[0].size()) {
                const QString line = m_engine.ScriptLines[0].at(at);
                if (line.startsWith(QLatin1String("Wait State=WAITDISCONNECTION"), Qt::CaseInsensitive)) {
                    // The script hands the unit back; the next one comes.
                    m_engine.units().endByScript(0);
                    break;
                }
                const int before = at;
                bool wait = false;
                QElapsedTimer t;
                t.start();
                // Each call as a main tick makes it: the programmer's status first.
                m_engine.programmer().GetSystemStatus(0, 1, false);
                bool lineOk = m_engine.ProcessLine(0, line, message, wait);
                for (int again = 0; lineOk && wait && again < 200; ++again) {
                    wait = false;
                    m_engine.programmer().GetSystemStatus(0, 1, false);
                    lineOk = m_engine.ProcessLine(0, line, message, wait);
                }
                const double ms = t.nsecsElapsed() / 1e6;
                const bool counts = !line.startsWith(QLatin1Char(';')) && !line.startsWith(QLatin1Char(':'))
                                    && line.size() >= 4;
                if (counts) {
                    lines[QLatin1String(script) + QStringLiteral(": ") + line][col].push_back(ms);
                    total += ms;
                }
                if (!lineOk || wait) {
                    std::fprintf(stderr, "%s, unit %d: %s %s: %s\n", script, unit + 1, qPrintable(line),
                                 wait ? "still waits" : "failed", qPrintable(message));
                    ok = false;
                    break;
                }
                if (at == before)
                    ++at;
            }
            if (ok)
                lines[QLatin1String(script) + QStringLiteral(": the unit")][col].push_back(total);
        }
        RecordSql::setStatementObserver(observer);
        for (auto &f : m_engine.ChannelFrames)
            f = nullptr;
        return ok;
    }

private:
    bool exec(const QStringList &statements)
    {
        QSqlQuery q(m_dm.Database());
        for (const QString &s : statements) {
            if (!q.exec(s)) {
                std::fprintf(stderr, "%s: %s\n", qPrintable(s.left(80)), qPrintable(q.lastError().text()));
                return false;
            }
        }
        return true;
    }

    Tdm &m_dm;
    const Options &m_options;
    QTemporaryDir m_keys;
    TBrixScript m_engine;
};

bool exec(Tdm &dm, const QStringList &statements)
{
    QSqlQuery q(dm.Database());
    for (const QString &s : statements) {
        if (!q.exec(s)) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(s), qPrintable(q.lastError().text()));
            return false;
        }
    }
    return true;
}

bool measureSize(const QString &cs, qint64 size, const Options &options, Table &checks, Table &lines,
                 Table &statements)
{
    Tdm dm;
    dm.SetConnectionString(cs);
    QString error;
    if (!dm.Open(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    QElapsedTimer t;
    t.start();
    if (!bench::addHistory(dm.Database(), size, kChannels, kFirstSerial, &error)) {
        std::fprintf(stderr, "history: %s\n", qPrintable(error));
        return false;
    }
    std::printf("  %lld records made in %.1f s\n", size, t.elapsed() / 1000.0);
    std::fflush(stdout);
    for (const char *phase : kPhases) {
        // Each phase meets the history alone: the units of the phase before leave no status
        // of their own in the statistics.
        if (!exec(dm, {QStringLiteral("DELETE FROM ProgStatus WHERE Id > %1").arg(size)}))
            return false;
        if (QLatin1String(phase) == QLatin1String("statistics") && !exec(dm, {QStringLiteral("ANALYZE")}))
            return false;
        if (QLatin1String(phase) == QLatin1String("build before") && !exec(dm, bench::previousBuildsIndexes()))
            return false;
        // The station meets the database as it is now.
        dm.Close();
        if (!dm.Open(&error))
            return false;
        const QString col = column(size, phase);
        Measurement m(dm, options);
        m.checks(col, checks);
        m.claims(size, col, QLatin1String(phase) != QLatin1String("no statistics"), checks);
        for (const char *script : {"serials.txt", "demo.txt", "zwave.txt", "mux.txt"})
            if (!options.checksOnly)
                m.units(script, col, lines, statements);
        std::printf("  %s measured\n", phase);
        std::fflush(stdout);
    }
    return true;
}

void print(const char *title, const Table &table, const Options &options, bool longRows = false)
{
    std::printf("\n%s: median ms; ratio of the largest size to the smallest per phase\n", title);
    std::printf("%-70s", "");
    for (std::size_t phase = 0; phase < std::size(kPhases); ++phase)
        for (qint64 size : options.sizes)
            std::printf(" %9s", qPrintable(QStringLiteral("%1k").arg(size / 1000)));
    for (const char *phase : kPhases)
        std::printf(" %6.6s", phase);
    std::printf("\n");
    for (const QString &row : table.order) {
        const auto &cols = table.rows.at(row);
        if (longRows)
            std::printf("%s\n%-70s", qPrintable(row), "");
        else
            std::printf("%-70.70s", qPrintable(row));
        std::vector<double> ratios;
        for (const char *phase : kPhases) {
            double first = -1, last = -1;
            for (qint64 size : options.sizes) {
                const auto it = cols.find(column(size, phase));
                const double m = it == cols.end() ? -1 : median(it->second);
                std::printf(" %9.3f", m);
                if (first < 0)
                    first = m;
                last = m;
            }
            ratios.push_back(first > 0 && last > 0 ? last / first : -1);
        }
        for (double r : ratios)
            std::printf(" %6.1f", r);
        std::printf("\n");
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("corvane.*.info=false\ncorvane.*.debug=false"));
    Options options;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            options.runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--units") && i + 1 < args.size())
            options.units = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--engine") && i + 1 < args.size())
            options.engine = args[++i].toLower();
        else if (args[i] == QLatin1String("--statements"))
            options.statements = true;
        else if (args[i] == QLatin1String("--checks"))
            options.checksOnly = true;
        else {
            options.sizes.clear();
            for (const QString &s : args[i].split(QLatin1Char(',')))
                options.sizes << s.toLongLong();
        }
    }
    bool ok = true;
    for (const char *engine : {"sqlite", "postgresql"}) {
        if (!options.engine.isEmpty() && options.engine != QLatin1String(engine))
            continue;
        Table checks, lines, statements;
        std::printf("%s\n", engine);
        for (qint64 size : options.sizes) {
            auto run = [&](const QString &cs) { return measureSize(cs, size, options, checks, lines, statements); };
            ok = (QLatin1String(engine) == QLatin1String("sqlite") ? bench::withSqlite(run) : bench::withPostgres(run)) && ok;
        }
        print("checks", checks, options);
        print("unit lines", lines, options);
        if (options.statements)
            print("statements", statements, options, true);
    }
    return ok ? 0 : 1;
}
