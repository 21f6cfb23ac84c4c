// One Database Analyser list refresh over many records, on SQLite and on PostgreSQL (when
// CORVANE_TEST_PG names a server, as ./test.sh sets it). The main loop waits while a
// refresh runs, so its time is the station's pause. Each refresh: the newest id, the list
// query with its count, the first rows and the current record's details. Every seventeenth
// record failed; ten records are still open (WAITING). A status also oldest first. First
// without statistics (on PostgreSQL never analysed nor vacuumed), then with
// them (ANALYZE); the opening's filter lists apart. With --indexes-before, on the indexes of
// the build before (none on status, script or system error in record order).
//
//   build/bench/analyser_bench [records] [refreshes] [--indexes-before]

#include "BenchDatabase.h"
#include "dialogs/AnalyseDatabaseState.h"
#include "platform/Registry.h"
#include "records/DModule.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

bool seed(Tdm &dm, int records)
{
    QSqlDatabase db = dm.Database();
    // PostgreSQL's autovacuum kept off: the tables have statistics only when ANALYZE gives them.
    if (db.driverName() == QLatin1String("QPSQL")) {
        QSqlQuery off(db);
        for (const char *table : {"ProgStatus", "ProgInfo"})
            if (!off.exec(QStringLiteral("ALTER TABLE %1 SET (autovacuum_enabled = false)").arg(QLatin1String(table))))
                return false;
    }
    if (!db.transaction())
        return false;
    QSqlQuery status(db);
    QSqlQuery info(db);
    bool ok = status.prepare(QStringLiteral("INSERT INTO ProgStatus (Id, Brix, Status, Script_Name, Update_date, "
                                            "System_Error, Error_Message, Barcode) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"))
              && info.prepare(QStringLiteral("INSERT INTO ProgInfo (Id, Update_date, Firmware, Serial, Total_Time_1) "
                                             "VALUES (?, ?, ?, ?, ?)"));
    const QDateTime start(QDate(2025, 1, 1), QTime(6, 0));
    for (int id = 1; ok && id <= records; ++id) {
        const QDateTime when = start.addSecs(qint64(id) * 300);
        status.addBindValue(id);
        status.addBindValue(QStringLiteral("Brix%1").arg(id % 32 + 1));
        status.addBindValue(id % 17 == 0 ? QStringLiteral("FAIL") : QStringLiteral("PASS"));
        status.addBindValue(QStringLiteral("Product%1.VSF").arg(id % 5));
        status.addBindValue(when);
        status.addBindValue(id % 17 == 0 ? 12 : 0);
        status.addBindValue(id % 17 == 0 ? QStringLiteral("Verify failed at 0x%1").arg(id, 0, 16) : QString());
        status.addBindValue(QStringLiteral("SN%1").arg(id, 8, 10, QLatin1Char('0')));
        info.addBindValue(id);
        info.addBindValue(when);
        info.addBindValue(QStringLiteral("3.21"));
        info.addBindValue(1000 + id % 32);
        info.addBindValue(900 + id % 100);
        ok = status.exec() && info.exec();
    }
    QSqlQuery open(db);
    return db.commit() && ok
           && open.exec(QStringLiteral("UPDATE ProgStatus SET Status = 'WAITING' WHERE Id % %1 = 7").arg(std::max(records / 10, 8)));
}

bool run(const char *label, const QString &connectionString, int records, int refreshes, bool indexesBefore)
{
    Tdm dm;
    dm.SetConnectionString(connectionString);
    QString error;
    if (!dm.Open(&error) || !seed(dm, records)) {
        std::fprintf(stderr, "%s: cannot seed: %s\n", label, qPrintable(error));
        return false;
    }
    if (indexesBefore) {
        QSqlQuery drop(dm.Database());
        for (const char *index : {"ProgStatus_StatusId", "ProgStatus_ScriptId", "ProgStatus_SystemErrorId"})
            if (!drop.exec(QStringLiteral("DROP INDEX %1").arg(QLatin1String(index)))) {
                std::fprintf(stderr, "%s: %s\n", label, qPrintable(drop.lastError().text()));
                return false;
            }
    }
    bool listed = true;
    for (const char *phase : {"", "statistics"}) {
        if (*phase) {
            QSqlQuery analyze(dm.Database());
            if (!analyze.exec(QStringLiteral("ANALYZE"))) {
                std::fprintf(stderr, "%s: ANALYZE: %s\n", label, qPrintable(analyze.lastError().text()));
                return false;
            }
        }
        AnalyseDatabaseState state(dm);
        state.FormCreate(QDate::currentDate());
        const auto measure = [&](const char *what, const std::function<void()> &run, const std::function<int()> &rows) {
            run(); // warm: catalogue and statement caches
            double best = 1e9;
            double total = 0;
            for (int i = 0; i < refreshes; ++i) {
                const auto t0 = std::chrono::steady_clock::now();
                run();
                const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                best = std::min(best, ms);
                total += ms;
            }
            std::printf("%-10s %7d records  %-10s %-24s %8.1f ms best  %8.1f ms mean  (%d rows listed)\n", label,
                        records, phase, what, best, total / refreshes, rows());
        };
        const auto time = [&](const char *what, const std::function<void()> &prepare) {
            prepare();
            measure(
                what,
                [&] {
                    state.FDetailId = -1; // every refresh fills the details again
                    state.Refresh();
                },
                [&] { return state.rowCount(); });
        };
        measure(
            "opening's filter lists", [&] { state.RefreshFilters(RegIniFile(QStringLiteral("Software\\Vantora\\Tools"))); },
            [&] { return int(state.panel.cbStatus.items.size() + state.panel.cbScriptName.items.size()); });
        const auto status = [&](const char *value) {
            return [&state, value] { state.panel.cbStatus = {{QStringLiteral("<All>"), QLatin1String(value)}, 1}; };
        };
        time("whole list", [&] { state.panel.cbStatus = {}; });
        time("status FAIL", status("FAIL"));
        time("status WAITING (few)", status("WAITING"));
        time("status GONE (none)", status("GONE"));
        time("WAITING, oldest first", [&] {
            status("WAITING")();
            state.panel.radDESC = false;
        });
        time("GONE, oldest first", status("GONE"));
        time("FAIL, oldest first", status("FAIL"));
        state.panel.radDESC = true;
        time("script", [&] {
            state.panel.cbStatus = {};
            state.panel.cbScriptName = {{QStringLiteral("<All>"), QStringLiteral("Product3.VSF")}, 1};
        });
        time("error text contains", [&] {
            state.panel.cbScriptName = {};
            state.panel.edErrorMessage = QStringLiteral("VERIFY");
        });
        listed = listed && state.rowCount() > 0;
    }
    return listed;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool indexesBefore = args.removeAll(QStringLiteral("--indexes-before")) > 0;
    const int records = args.size() > 0 ? std::max(1, args[0].toInt()) : 100000;
    const int refreshes = args.size() > 1 ? std::max(1, args[1].toInt()) : 5;
    QLoggingCategory::setFilterRules(QStringLiteral("corvane.records.info=false\ncorvane.records.warning=false"));
    const bool ok =
        bench::withSqlite([&](const QString &cs) { return run("SQLite", cs, records, refreshes, indexesBefore); })
        && bench::withPostgres([&](const QString &cs) { return run("PostgreSQL", cs, records, refreshes, indexesBefore); });
    return ok ? 0 : 1;
}
