// What the station waits for on a database filled in bulk and never analysed (a load into a
// fresh schema, or a line run with autovacuum off), then with statistics: a read of a
// production record by its id (the record layer's read of a unit's row), the setup dialog's
// database figures, and the MAC address window's opening on stocks of the sizes given (its
// time, and the program's memory it holds while open). SQLite always, PostgreSQL when
// CORVANE_TEST_PG names a server (as ./test.sh sets it).
//
// --indexes-before: the Database Analyser's indexes of ProgStatus as the build before made
// them (every row, no condition). "as the build before" rows: the setup figures' newest id
// asked as MAX(ID), and the MAC address stock read as a plain table model reads it (every
// row).
//
//   build/bench/reads_bench [records] [reads] [--stocks 2000,2000000] [--indexes-before]
//                           [--engine sqlite|postgresql]

#include "BenchDatabase.h"
#include "dialogs/MACAddressState.h"
#include "platform/OperatorPrompts.h"
#include "records/DModule.h"
#include "records/DatabaseStatistics.h"
#include "records/RecordStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlTableModel>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

namespace {

// The program's resident memory in KiB.
long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

struct Figures
{
    double median = 0;
    double worst = 0;
};

Figures timed(int runs, const std::function<bool()> &run)
{
    QList<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!run())
            return {-1, -1};
        ms << msSince(t0);
    }
    std::sort(ms.begin(), ms.end());
    return {ms.at(ms.size() / 2), ms.last()};
}

bool exec(Tdm &dm, const QString &sql)
{
    QSqlQuery q(dm.Database());
    if (q.exec(sql))
        return true;
    std::fprintf(stderr, "%s: %s\n", qPrintable(sql.left(80)), qPrintable(q.lastError().text()));
    return false;
}

// A stock of free addresses of that size, the history's taken ones gone.
bool stockOf(Tdm &dm, qint64 rows, bool postgres)
{
    const QString series = postgres ? QStringLiteral("SELECT i FROM generate_series(1, %1) AS s(i)").arg(rows)
                                    : QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                                     "WHERE i < %1) SELECT i FROM n")
                                          .arg(rows);
    return exec(dm, postgres ? QStringLiteral("TRUNCATE MACAddress") : QStringLiteral("DELETE FROM MACAddress"))
           && exec(dm, QStringLiteral("INSERT INTO MACAddress (MAC_Address, Label, SKU, Update_date) SELECT "
                                      "'02:00:' || i, 'Label ' || i, 'A', CURRENT_TIMESTAMP FROM (%1) AS free")
                           .arg(series))
           && (postgres || exec(dm, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
}

bool run(const char *label, const QString &connectionString, qint64 records, int reads, const QList<qint64> &stocks,
         bool indexesBefore)
{
    Tdm dm;
    dm.SetConnectionString(connectionString);
    QString error;
    const bool postgres = QLatin1String(label) == QLatin1String("PostgreSQL");
    if (!dm.Open(&error)) {
        std::fprintf(stderr, "%s: %s\n", label, qPrintable(error));
        return false;
    }
    // Before the fill: an index built on a full table tells PostgreSQL its size.
    if (indexesBefore && postgres) {
        for (const char *index : {"progstatus_statusid (status, id)", "progstatus_scriptid (script_name, id)",
                                  "progstatus_systemerrorid (system_error, id)"}) {
            const QString name = QString::fromLatin1(index).section(QLatin1Char(' '), 0, 0);
            if (!exec(dm, QStringLiteral("DROP INDEX %1").arg(name))
                || !exec(dm, QStringLiteral("CREATE INDEX %1 ON progstatus %2")
                                 .arg(name, QString::fromLatin1(index).section(QLatin1Char(' '), 1))))
                return false;
        }
    }
    if (!bench::addHistory(dm.Database(), records, {QStringLiteral("Brix1")}, 1000, &error)) {
        std::fprintf(stderr, "%s: cannot fill: %s\n", label, qPrintable(error));
        return false;
    }
    const char *before = indexesBefore ? " (indexes before)" : "";
    for (const char *phase : {"no statistics", "statistics"}) {
        if (phase[0] == 's' && !exec(dm, QStringLiteral("ANALYZE")))
            return false;
        RecordSql sql(dm);
        const std::optional<TableInfo> table = sql.table(QStringLiteral("ProgStatus"), error);
        if (!table) {
            std::fprintf(stderr, "%s: %s\n", label, qPrintable(error));
            return false;
        }
        QList<RecordRow> rows;
        sql.rowsOfRecord(*table, 1, rows, error); // warm: catalogue, connection
        const Figures byId = timed(reads, [&] {
            const qint64 id = 1 + qint64(QRandomGenerator::global()->bounded(quint64(records)));
            return sql.rowsOfRecord(*table, id, rows, error) && rows.size() == 1;
        });
        std::printf("%-10s %8lld records  %-13s %-40s %8.2f ms median %8.2f ms worst%s\n", label, records, phase,
                    "a record read by its id", byId.median, byId.worst, before);
        const Figures figures = timed(std::max(3, reads / 20), [&] {
            DatabaseStatistics stats;
            return ReadDatabaseStatistics(dm, stats, &error);
        });
        std::printf("%-10s %8lld records  %-13s %-40s %8.2f ms median %8.2f ms worst%s\n", label, records, phase,
                    "the setup dialog's figures", figures.median, figures.worst, before);
        const Figures newest = timed(std::max(3, reads / 20), [&] { return sql.newestRecordId(error).has_value(); });
        std::printf("%-10s %8lld records  %-13s %-40s %8.2f ms median %8.2f ms worst%s\n", label, records, phase,
                    "  its newest id, the key's last entry", newest.median, newest.worst, before);
        const Figures maxId = timed(std::max(3, reads / 20), [&] {
            QSqlQuery q(dm.Database());
            return q.exec(QStringLiteral("SELECT MAX(ID) FROM ProgStatus")) && q.next();
        });
        std::printf("%-10s %8lld records  %-13s %-40s %8.2f ms median %8.2f ms worst%s\n", label, records, phase,
                    "  its newest id as MAX(ID), as before", maxId.median, maxId.worst, before);
    }
    // The MAC address window: the stock made anew for each size, without statistics as a
    // fresh import leaves it.
    for (const qint64 stock : stocks) {
        if (!stockOf(dm, stock, postgres))
            return false;
        for (const bool asBefore : {false, true}) {
            QSqlTableModel *shown = nullptr;
            std::unique_ptr<MACAddressState> state;
            std::unique_ptr<QSqlTableModel> plain;
            const long kib = residentKiB();
            const auto t0 = std::chrono::steady_clock::now();
            if (asBefore) {
                plain = std::make_unique<QSqlTableModel>(nullptr, dm.Database());
                plain->setTable(postgres ? QStringLiteral("macaddress") : QStringLiteral("MACAddress"));
                if (!plain->select())
                    return false;
                shown = plain.get();
            } else {
                state = std::make_unique<MACAddressState>(dm);
                if (!state->Refresh(true))
                    return false;
                shown = state->Model();
            }
            const double ms = msSince(t0);
            std::printf("%-10s %8lld addresses %-41s %8.1f ms, %+8ld KiB held (%d rows in the grid)\n", label, stock,
                        asBefore ? "the MAC window's opening, as before" : "the MAC window's opening", ms,
                        residentKiB() - kib, shown->rowCount());
            if (!asBefore) {
                // The navigator's Last, then Prior on the first row of the last page (the build
                // before read every row for Last: the figure of its opening).
                const auto t1 = std::chrono::steady_clock::now();
                const bool last = state->ShowLastPage();
                const double lastMs = msSince(t1);
                const auto t2 = std::chrono::steady_clock::now();
                const int before = state->ShowRowsBefore();
                std::printf("%-10s %8lld addresses %-41s %8.1f ms, then the rows before it %.1f ms (%d rows, %s)\n", label,
                            stock, "the MAC window's Last", lastMs, msSince(t2), shown->rowCount(),
                            last && before > 0 ? "ok" : "FAILED");
            }
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool indexesBefore = args.removeAll(QStringLiteral("--indexes-before")) > 0;
    QString engine;
    QList<qint64> stocks{2000, 2000000};
    for (int i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--engine") || args[i] == QLatin1String("--stocks")) {
            if (args[i] == QLatin1String("--engine")) {
                engine = args[i + 1];
            } else {
                stocks.clear();
                for (const QString &n : args[i + 1].split(QLatin1Char(',')))
                    stocks << n.toLongLong();
            }
            args.remove(i, 2);
            --i;
        }
    }
    const qint64 records = args.size() > 0 ? std::max<qint64>(1, args[0].toLongLong()) : 1000000;
    const int reads = args.size() > 1 ? std::max(1, args[1].toInt()) : 200;
    QLoggingCategory::setFilterRules(QStringLiteral("corvane.records.info=false\ncorvane.records.warning=false"));
    const bool ok = (engine == QLatin1String("postgresql")
                     || bench::withSqlite([&](const QString &cs) {
                            return run("SQLite", cs, records, reads, stocks, indexesBefore);
                        }))
                    && (engine == QLatin1String("sqlite") || bench::withPostgres([&](const QString &cs) {
                            return run("PostgreSQL", cs, records, reads, stocks, indexesBefore);
                        }));
    return ok ? 0 : 1;
}
