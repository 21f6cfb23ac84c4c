#pragma once
// Throw-away production databases for the benchmarks: a SQLite file made from
// db/sqlite.sql, and a PostgreSQL database made from db/postgresql.sql on the server that
// CORVANE_TEST_PG names (as ./test.sh's scripts/pg-test-server.sh sets it).

#include "records/DModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace bench {

inline QString schemaFile(const char *name)
{
    return QDir::cleanPath(QStringLiteral(CORVANE_SOURCE_DIR) + QStringLiteral("/db/") + QLatin1String(name));
}

inline bool loadSchema(QSqlDatabase db, const char *name)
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

inline bool adminExec(const QString &connectionString, const QString &sql)
{
    Tdm admin;
    admin.SetConnectionString(connectionString);
    if (!admin.Open())
        return false;
    QSqlQuery q(admin.Database());
    return q.exec(sql);
}

// Runs fn on a new SQLite database made from the schema.
inline bool withSqlite(const std::function<bool(const QString &connectionString)> &fn)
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
    return fn(QStringLiteral("Provider=SQLite;Data Source=%1;").arg(file));
}

// Runs fn on a new PostgreSQL database made from the schema, dropped afterwards; true
// without running it when no server is named.
inline bool withPostgres(const std::function<bool(const QString &connectionString)> &fn)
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
    ok = ok && fn(cs);
    adminExec(admin, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
    return ok;
}

} // namespace bench
