#pragma once
// Throw-away production databases for the benchmarks: a SQLite file made from
// db/sqlite.sql, and a PostgreSQL database made from db/postgresql.sql on the server that
// CORVANE_TEST_PG names (as ./test.sh's scripts/pg-test-server.sh sets it).

#include "records/DModule.h"
#include "records/LookupIndexes.h"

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

// What a line leaves in its database after `records` units of the serial-number demo on
// the channels named: one record each (every sixth failed), its serial number in Barcode1
// (from firstSerial + 1 on, logged in ProgRepository; a failed unit's given back), the
// programmers' measurements (ProgInfo, ProgDiagnostics: the serial numbers of one
// programmer per channel), a test result, and a Z-Wave row, a label's QR string and a MAC
// address each, as lines that make such units leave them. Only Barcode1 of the barcode
// columns holds values, and the private keys were erased at each unit's end. The source
// INC1 (advancing on success) goes on after the last number. One bulk statement a table;
// PostgreSQL's autovacuum is kept off these tables, so that the database has statistics only
// when ANALYZE gives them.
inline bool addHistory(QSqlDatabase db, qint64 records, const QStringList &channels, qint64 firstSerial,
                       QString *error)
{
    const bool postgres = db.driverName() == QLatin1String("QPSQL");
    QString brix = QStringLiteral("CASE i % %1").arg(channels.size());
    for (int c = 0; c < channels.size(); ++c)
        brix += QStringLiteral(" WHEN %1 THEN '%2'").arg(c).arg(QString(channels[c]).replace(QLatin1Char('\''), QLatin1String("''")));
    brix += QStringLiteral(" END");
    const QString programmer = QStringLiteral("100000 + Id % %1").arg(channels.size());
    QStringList statements;
    if (postgres)
        for (const char *table : {"progstatus", "proginfo", "progdiagnostics", "vatestresults", "sigma", "printing",
                                  "macaddress", "progrepository"})
            statements << QStringLiteral("ALTER TABLE %1 SET (autovacuum_enabled = false)").arg(QLatin1String(table));
    statements
        << QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                          "INSERT INTO ProgStatus (Brix, Status, Script_Name, Update_date, System_Status, System_Error, "
                          "System_Message, Current_Line, AutoProgram1, Barcode1) "
                          "SELECT %2, CASE WHEN i % 6 = 0 THEN 'FAIL' ELSE 'PASS' END, 'serials', CURRENT_TIMESTAMP, 0, 0, "
                          "'Programming PASSED', 'GoWaitDisconnect', 'Project 1', CAST(%3 + i AS VARCHAR(20)) FROM n")
               .arg(QString::number(records), brix, QString::number(firstSerial))
        << QStringLiteral("INSERT INTO ProgInfo (Id, Update_date, Firmware, Serial, ProgType) "
                          "SELECT Id, Update_date, '5.33', %1, 'Brix' FROM ProgStatus")
               .arg(programmer)
        << QStringLiteral("INSERT INTO ProgDiagnostics (Id, Project_Name, Update_date, Status, Firmware, Serial) "
                          "SELECT Id, 'Project 1', Update_date, Status, '5.33', %1 FROM ProgStatus")
               .arg(programmer)
        << QStringLiteral("INSERT INTO VATestResults (ID, TestName, Result, Start_date, End_date) "
                          "SELECT Id, 'Enclosure', Status, Update_date, Update_date FROM ProgStatus")
        << QStringLiteral("INSERT INTO Sigma (ID, Update_date, PRIVATE_KEY, PUBLIC_KEY, DSK) "
                          "SELECT Id, Update_date, '', 'PK-' || Barcode1, 'DSK-' || Barcode1 FROM ProgStatus")
        << QStringLiteral("INSERT INTO Printing (Id, QRCodeFinal, Update_date) "
                          "SELECT Id, 'QR-' || Barcode1, Update_date FROM ProgStatus")
        << QStringLiteral("INSERT INTO MACAddress (ID, MAC_Address, Update_date) "
                          "SELECT Id, 'MAC-' || Barcode1, Update_date FROM ProgStatus")
        << QStringLiteral("INSERT INTO ProgRepository (ID, IncNumber, Description, CurrentValue, Format, GeneratedValue, "
                          "Update_date) SELECT Id, 1, 'Serial', %1 + Id, '%llu', Barcode1, Update_date FROM ProgStatus")
               .arg(firstSerial)
        << QStringLiteral("INSERT INTO ProgRepository (ID, IncNumber, Description, CurrentValue, Format, GeneratedValue, "
                          "Update_date) SELECT -Id, 1, 'Serial', %1 + Id, '%llu', Barcode1, Update_date FROM ProgStatus "
                          "WHERE Status = 'FAIL'")
               .arg(firstSerial)
        << QStringLiteral("DELETE FROM Repository WHERE IncNumber = 1")
        << QStringLiteral("INSERT INTO Repository (IncNumber, Description, CurrentValue, Increment, Min, Max, Format, "
                          "IncrementOnSuccess) VALUES (1, 'Serial', '%1', '1', '0', '0', '%llu', %2)")
               .arg(QString::number(firstSerial + records + 1), postgres ? QStringLiteral("true") : QStringLiteral("1"));
    // The bulk load's pages go from SQLite's write-ahead log into the database, as a site's
    // database holds them: a log of some hundred megabytes slows every later statement.
    if (!postgres)
        statements << QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)");
    QSqlQuery q(db);
    for (const QString &s : std::as_const(statements)) {
        if (!q.exec(s)) {
            *error = s.left(60) + QStringLiteral(": ") + q.lastError().text();
            return false;
        }
    }
    return true;
}

// The statements that give a database of this build's schema the lookup indexes of the build
// before: this build's dropped but the one it already had, the index on the status alone and
// the MAC address stock's on the record and on the date and address; then its statistics.
inline QStringList previousBuildsIndexes()
{
    QStringList statements;
    for (const LookupIndexes::Index &index : LookupIndexes::all())
        if (QLatin1String(index.name) != QLatin1String("Printing_QRCodeFinal"))
            statements << QStringLiteral("DROP INDEX IF EXISTS %1").arg(QLatin1String(index.name));
    return statements << QStringLiteral("CREATE INDEX ProgStatus_Status ON ProgStatus (Status)")
                      << QStringLiteral("CREATE INDEX MACAddress_Id ON MACAddress (ID)")
                      << QStringLiteral("CREATE INDEX MACAddress_Free ON MACAddress (Update_date, MAC_Address)")
                      << QStringLiteral("ANALYZE");
}

} // namespace bench
