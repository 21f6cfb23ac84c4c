// Record writes per second for full unit cycles: GETUNIQUEID, several SETDB field writes
// (each with its status update), and the closing SETDB of the status PASS. Runs on a
// throw-away SQLite file, and on PostgreSQL too when CORVANE_TEST_PG names a server (as
// ./test.sh sets it).
//
//   build/records_bench [cycles]

#include "records/DModule.h"
#include "commands/CommandHandlers.h"
#include "engine/BrixScript.h"
#include "engine/RecordOps.h"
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

QString schemaFile(const char *name)
{
    return QDir::cleanPath(QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../db/")
                           + QLatin1String(name));
}

bool loadSchema(QSqlDatabase db, const char *name)
{
    QFile f(schemaFile(name));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QString current;
    QSqlQuery q(db);
    for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        if (line.trimmed().startsWith(QLatin1String("--")))
            continue;
        current += line + QLatin1Char('\n');
        if (line.trimmed().endsWith(QLatin1Char(';'))) {
            if (!q.exec(current.trimmed())) {
                std::fprintf(stderr, "schema: %s\n", qPrintable(q.lastError().text()));
                return false;
            }
            current.clear();
        }
    }
    return true;
}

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
        for (const QString &line : lines) {
            if (!engine.ProcessLine(0, line, message, wait)) {
                std::fprintf(stderr, "%s: %s failed: %s\n", label, qPrintable(line), qPrintable(message));
                return false;
            }
        }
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
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bench.sqlite"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench.schema"));
        db.setDatabaseName(file);
        const bool ok = db.open() && loadSchema(db, "sqlite.sql");
        db.close();
        if (!ok)
            return false;
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench.schema"));
    return runCycles("SQLite", QStringLiteral("Provider=SQLite;Data Source=%1;").arg(file), cycles);
}

bool adminExec(const QString &connectionString, const QString &sql)
{
    Tdm admin;
    admin.SetConnectionString(connectionString);
    if (!admin.Open())
        return false;
    QSqlQuery q(admin.Database());
    return q.exec(sql);
}

bool postgresBench(int cycles)
{
    const QString admin = qEnvironmentVariable("CORVANE_TEST_PG");
    if (admin.isEmpty()) {
        std::printf("PostgreSQL skipped: CORVANE_TEST_PG is not set\n");
        return true;
    }
    const QString name = QStringLiteral("corvane_bench_%1").arg(QCoreApplication::applicationPid());
    if (!adminExec(admin, QStringLiteral("CREATE DATABASE %1").arg(name)))
        return false;
    QString cs = admin;
    const QString catalogue = ExtractProperty(cs, QStringLiteral("INITIAL CATALOG="));
    cs.replace(QStringLiteral("Initial Catalog=") + catalogue, QStringLiteral("Initial Catalog=") + name);
    bool ok = false;
    {
        Tdm dm;
        dm.SetConnectionString(cs);
        ok = dm.Open() && loadSchema(dm.Database(), "postgresql.sql");
    }
    ok = ok && runCycles("PostgreSQL", cs, cycles);
    adminExec(admin, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    QLoggingCategory::setFilterRules(QStringLiteral("corvane.records.info=false"));
    const bool ok = sqliteBench(cycles) && postgresBench(cycles);
    return ok ? 0 : 1;
}
