// Record writes per second for full unit cycles: GETUNIQUEID, several SETDB field writes
// (each with its status update), and the closing SETDB of the status PASS. Each unit is a
// cycle of its own, begun and ended as the station's runner begins and ends one. Runs on a
// throw-away SQLite file, and on PostgreSQL too when CORVANE_TEST_PG names a server (as
// ./test.sh sets it).
//
//   build/records_bench [cycles]

#include "BenchDatabase.h"
#include "records/DModule.h"
#include "commands/InstallCommands.h"
#include "engine/BrixScript.h"
#include "engine/RecordOps.h"
#include "engine/UnitLife.h"
#include "records/RecordStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kFieldWrites = 5;

// Runs the cycles on the connection string; false when a line fails.
bool runCycles(const char *label, const QString &connectionString, int cycles)
{
    Tdm dm;
    dm.SetConnectionString(connectionString);
    QString error;
    if (!dm.Open(&error)) {
        std::fprintf(stderr, "%s: %s\n", label, qPrintable(error));
        return false;
    }
    TBrixScript engine;
    installCommands(engine);
    PellState frame;
    frame.SetMachineName(QStringLiteral("Bench1"));
    frame.SetScriptName(QStringLiteral("Bench.VSF"));
    engine.ChannelFrames[0] = &frame;
    engine.NoDialogs = true;
    engine.records().AttachDataModule(&dm);

    QStringList lines{QStringLiteral("GETUNIQUEID")};
    for (int i = 0; i < kFieldWrites; ++i)
        lines << QStringLiteral("SETDB @ProgStatus.Barcode%1=SN-%2").arg(i % 3 + 1).arg(i);
    lines << QStringLiteral("SETDB @Status=PASS");

    QString message;
    bool wait = false;
    const quint64 statementsBefore = RecordSql::statementsRun();
    const auto start = std::chrono::steady_clock::now();
    for (int c = 0; c < cycles; ++c) {
        frame.SetId(-1);
        engine.newCycle(0);
        for (const QString &line : lines) {
            if (!engine.ProcessLine(0, line, message, wait)) {
                std::fprintf(stderr, "%s: %s failed: %s\n", label, qPrintable(line), qPrintable(message));
                return false;
            }
        }
        // The script ran out of lines.
        engine.units().endByScript(0);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double statements = double(RecordSql::statementsRun() - statementsBefore) / cycles;
    // Creation, and each SETDB's status update with its field write.
    const int writesPerCycle = 1 + (kFieldWrites + 1);
    std::printf("%-10s %6d cycles  %8.1f cycles/s  %9.1f record writes/s  %6.2f ms/cycle  %5.1f statements/cycle\n",
                label, cycles, cycles / seconds, cycles * writesPerCycle / seconds, 1000.0 * seconds / cycles,
                statements);
    return true;
}

bool sqliteBench(int cycles)
{
    return bench::withSqlite([cycles](const QString &cs) { return runCycles("SQLite", cs, cycles); });
}

bool postgresBench(int cycles)
{
    return bench::withPostgres([cycles](const QString &cs) { return runCycles("PostgreSQL", cs, cycles); });
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    QLoggingCategory::setFilterRules(QStringLiteral("corvane.records.info=false\ncorvane.script.info=false"));
    const bool ok = sqliteBench(cycles) && postgresBench(cycles);
    return ok ? 0 : 1;
}
