// What a take of the database store costs, and how long a unit's step stands when another
// station is stopped inside a take.
//   take_bench [takes]
// On SQLite and (with CORVANE_TEST_PG) PostgreSQL:
// - a unit's take of a source that advances at every take, nobody else at the store: median
//   and 95th percentile;
// - the begin of a take's transaction as a unit's step makes it (with the short lock try:
//   SQLite's busy time-out set and set back around BEGIN IMMEDIATE, PostgreSQL's SET LOCAL
//   lock_timeout) and as it was made without it, each committed at once: median;
// - another connection inside a take of the source (its row locked, or the database's write
//   lock): how long a unit's step takes to come back waiting, the first time and the next
//   ones, and the take once the other lets go.

#include "BenchDatabase.h"

#include "commands/InstallCommands.h"
#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "engine/RecordOps.h"
#include "jobs/IncrementalSources.h"
#include "jobs/IncrementalStores.h"
#include "jobs/Jobs.h"
#include "records/DModule.h"
#include "records/RecordStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Microseconds of each call of fn.
std::vector<double> timed(int n, const std::function<bool()> &fn)
{
    std::vector<double> us;
    us.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        QElapsedTimer t;
        t.start();
        if (!fn())
            return {};
        us.push_back(double(t.nsecsElapsed()) / 1000.0);
    }
    return us;
}

bool run(const char *engineName, const QString &connection, int takes)
{
    Tdm dm;
    dm.SetConnectionString(connection);
    if (!dm.Open())
        return false;
    const bool postgres = Tdm::ProviderOf(connection) == Tdm::Provider::PostgreSQL;
    QSqlQuery q(dm.Database());
    if (!q.exec(QStringLiteral("INSERT INTO Repository (IncNumber, Description, CurrentValue, Increment, Min, Max, "
                               "Format, IncrementOnSuccess) VALUES (1, 'Serial', '1000', '1', '0', '0', '%llu', %1)")
                    .arg(postgres ? QStringLiteral("false") : QStringLiteral("0")))) {
        std::fprintf(stderr, "%s\n", qPrintable(q.lastError().text()));
        return false;
    }
    TBrixScript engine;
    installCommands(engine);
    PellState frame;
    frame.SetId(0);
    engine.ChannelFrames[0] = &frame;
    engine.IncrementalFromRegistry = false;
    engine.records().AttachDataModule(&dm);
    IncrementalSources &sources = Jobs::of(engine).sources;
    QString description, value, message;
    const auto take = [&] {
        return sources.GetIncrementalData(0, true, false, QStringLiteral("INC1"), description, value, message);
    };

    const std::vector<double> taken = timed(takes, take);
    if (taken.empty()) {
        std::fprintf(stderr, "take failed: %s\n", qPrintable(message));
        return false;
    }
    std::printf("%-10s take, nobody else at the store: median %.0f us, p95 %.0f us (%d takes)\n", engineName,
                percentile(taken, 0.5), percentile(taken, 0.95), takes);

    // The begin alone, with and without the try's bounds.
    QSqlDatabase db = dm.Database();
    const auto begin = [&](bool bounded) {
        return [&db, postgres, bounded] {
            QSqlQuery s(db);
            if (postgres) {
                if (!db.transaction())
                    return false;
                if (bounded && !s.exec(QStringLiteral("SET LOCAL lock_timeout = 100")))
                    return false;
                return db.commit();
            }
            if (bounded)
                s.exec(QStringLiteral("PRAGMA busy_timeout = 100"));
            const bool ok = s.exec(QStringLiteral("BEGIN IMMEDIATE"));
            if (bounded)
                s.exec(QStringLiteral("PRAGMA busy_timeout = 10000"));
            return ok && s.exec(QStringLiteral("COMMIT"));
        };
    };
    const std::vector<double> plain = timed(takes, begin(false));
    const std::vector<double> bounded = timed(takes, begin(true));
    std::printf("%-10s begin and commit: without the try's bound %.0f us, with it %.0f us (median)\n", engineName,
                percentile(plain, 0.5), percentile(bounded, 0.5));

    // Another station inside a take of INC1.
    Tdm otherDm;
    otherDm.SetConnectionString(connection);
    if (!otherDm.Open())
        return false;
    RecordSql otherSql(otherDm);
    DatabaseSourceStore other(otherSql);
    QString error;
    IncrementalSource source;
    if (!other.begin(error) || other.read(QStringLiteral("INC1"), source, error) != SourceStore::Read::Found) {
        std::fprintf(stderr, "other take: %s\n", qPrintable(error));
        return false;
    }
    std::vector<double> waits;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer t;
        t.start();
        if (take() || !sources.waitingForStore(0)) {
            std::fprintf(stderr, "the take did not wait: %s\n", qPrintable(message));
            return false;
        }
        waits.push_back(double(t.nsecsElapsed()) / 1000.0);
    }
    other.end(false, error);
    QElapsedTimer t;
    t.start();
    const bool after = take();
    const double afterUs = double(t.nsecsElapsed()) / 1000.0;
    std::printf("%-10s another station inside a take: the step back waiting after %.1f ms the first time, "
                "%.2f ms (median) the next 19 times; the take once it let go %s in %.1f ms\n",
                engineName, waits.front() / 1000.0,
                percentile(std::vector<double>(waits.begin() + 1, waits.end()), 0.5) / 1000.0,
                after ? "done" : "FAILED", afterUs / 1000.0);
    return after;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false\n*.warning=false"));
    const int takes = argc > 1 ? std::max(10, QString::fromLocal8Bit(argv[1]).toInt()) : 500;
    bool ok = bench::withSqlite([&](const QString &cs) { return run("SQLite", cs, takes); });
    ok = bench::withPostgres([&](const QString &cs) { return run("PostgreSQL", cs, takes); }) && ok;
    return ok ? 0 : 1;
}
