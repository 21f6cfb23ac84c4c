// One Database Analyser list refresh over many records, on SQLite and on PostgreSQL (when
// CORVANE_TEST_PG names a server, as ./test.sh sets it). The main loop waits while a
// refresh runs, so its time is the station's pause. Each refresh: the newest id, the list
// query with its count, the first rows and the current record's details.
//
//   build/bench/analyser_bench [records] [refreshes]

#include "BenchDatabase.h"
#include "dialogs/AnalyseDatabaseState.h"
#include "records/DModule.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLoggingCategory>
#include <QSqlQuery>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

bool seed(Tdm &dm, int records)
{
    QSqlDatabase db = dm.Database();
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
    return db.commit() && ok;
}

bool run(const char *label, const QString &connectionString, int records, int refreshes)
{
    Tdm dm;
    dm.SetConnectionString(connectionString);
    QString error;
    if (!dm.Open(&error) || !seed(dm, records)) {
        std::fprintf(stderr, "%s: cannot seed: %s\n", label, qPrintable(error));
        return false;
    }
    AnalyseDatabaseState state(dm);
    state.FormCreate(QDate::currentDate());
    const auto time = [&](const char *what, const std::function<void()> &prepare) {
        prepare();
        state.Refresh(); // warm: catalogue and statement caches
        double best = 1e9;
        double total = 0;
        for (int i = 0; i < refreshes; ++i) {
            state.FDetailId = -1; // every refresh fills the details again
            const auto t0 = std::chrono::steady_clock::now();
            state.Refresh();
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            best = std::min(best, ms);
            total += ms;
        }
        std::printf("%-10s %7d records  %-22s %8.1f ms best  %8.1f ms mean  (%d rows listed)\n", label, records, what,
                    best, total / refreshes, state.rowCount());
    };
    time("whole list", [&] {});
    time("status FAIL", [&] { state.panel.cbStatus = {{QStringLiteral("<All>"), QStringLiteral("FAIL")}, 1}; });
    time("error text contains", [&] {
        state.panel.cbStatus = {};
        state.panel.edErrorMessage = QStringLiteral("VERIFY");
    });
    return state.rowCount() > 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int records = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int refreshes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    QLoggingCategory::setFilterRules(QStringLiteral("corvane.records.info=false"));
    const bool ok = bench::withSqlite([&](const QString &cs) { return run("SQLite", cs, records, refreshes); })
                    && bench::withPostgres([&](const QString &cs) { return run("PostgreSQL", cs, records, refreshes); });
    return ok ? 0 : 1;
}
