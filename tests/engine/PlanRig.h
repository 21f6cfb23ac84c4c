#pragma once
// Two databases of the test's engine for the plan tests, each with a production history: one
// made by db/*.sql, the other made by the builds before this one (their lookup indexes) and
// brought up by db/upgrade/lookup-indexes-*.sql, run twice as a site's instructions say. Each
// statement the station runs is then explained on both (tests/records/QueryPlans.h), without
// statistics and with them (SQLite: those of a million records; PostgreSQL first on a record
// table filled to a hundred thousand records that it knows nothing of).

#include "RecordRig.h"

#include "records/LookupIndexes.h"
#include "records/QueryPlans.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>

#include <functional>
#include <memory>
#include <string>

namespace plantest {

inline QString sourceFile(const QString &relative)
{
    return QDir::cleanPath(QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../../") + relative);
}

inline QString upgradeScript(dbtest::Engine e)
{
    return sourceFile(e == dbtest::Engine::SQLite ? QStringLiteral("db/upgrade/lookup-indexes-sqlite.sql")
                                                  : QStringLiteral("db/upgrade/lookup-indexes-postgresql.sql"));
}

// A production history: 240 units of sixteen channels, the rig's four among them, most
// passed, every sixth failed (its serial number given back), the last few still open. Only
// Barcode1 of the barcode columns holds values; the private keys were erased at each unit's
// end. Each unit took a MAC address; the stock has as many free ones again, and those the
// failed units gave back (no Update_date).
inline const char *const kHistory[] = {
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 240) "
    "INSERT INTO ProgStatus (Brix, Status, Script_Name, Update_date, System_Status, System_Error, Barcode1) "
    "SELECT 'Brix' || (i % 16 + 1), CASE WHEN i > 236 THEN 'WAITING' WHEN i % 6 = 0 THEN 'FAIL' ELSE 'PASS' END, "
    "'history', CURRENT_TIMESTAMP, 0, 0, 'SN' || i FROM n",
    "INSERT INTO ProgInfo (Id, Serial) SELECT Id, 7000 + Id % 8 FROM ProgStatus",
    "INSERT INTO Sigma (ID, PRIVATE_KEY, PUBLIC_KEY, DSK) SELECT Id, '', 'PK' || Id, 'DSK' || Id FROM ProgStatus",
    "INSERT INTO Printing (Id, QRCodeFinal) SELECT Id, 'QR' || Id FROM ProgStatus",
    "INSERT INTO MACAddress (ID, MAC_Address, Update_date) SELECT Id, 'MAC' || Id, CURRENT_TIMESTAMP FROM ProgStatus",
    "INSERT INTO MACAddress (MAC_Address, SKU, Update_date) "
    "SELECT 'FREE' || Id, CASE WHEN Id % 4 = 0 THEN 'B' ELSE 'A' END, CURRENT_TIMESTAMP FROM ProgStatus",
    "INSERT INTO MACAddress (MAC_Address, SKU) SELECT 'BACK' || Id, 'A' FROM ProgStatus WHERE Status = 'FAIL'",
    "INSERT INTO ProgRepository (ID, IncNumber, CurrentValue, GeneratedValue, Update_date) "
    "SELECT Id, 1, Id, 'SN' || Id, CURRENT_TIMESTAMP FROM ProgStatus",
    "INSERT INTO ProgRepository (ID, IncNumber, CurrentValue, GeneratedValue, Update_date) "
    "SELECT -Id, 1, Id, 'SN' || Id, CURRENT_TIMESTAMP FROM ProgStatus WHERE Status = 'FAIL'",
};

inline void execAll(Tdm &db, const QStringList &statements)
{
    QSqlQuery q(db.Database());
    for (const QString &s : statements)
        ASSERT_TRUE(q.exec(s)) << s.toStdString() << ": " << q.lastError().text().toStdString();
}

// The lookup indexes of the builds before this one: those of the station's list but the
// one they already had, an index on the status alone, and the MAC address stock's on the
// record and on the date and address.
inline QStringList previousBuildsIndexes()
{
    QStringList statements;
    for (const LookupIndexes::Index &index : LookupIndexes::all())
        if (QLatin1String(index.name) != QLatin1String("Printing_QRCodeFinal"))
            statements << QStringLiteral("DROP INDEX IF EXISTS %1").arg(QLatin1String(index.name));
    return statements << QStringLiteral("CREATE INDEX IF NOT EXISTS ProgStatus_Status ON ProgStatus (Status)")
                      << QStringLiteral("CREATE INDEX IF NOT EXISTS MACAddress_Id ON MACAddress (ID)")
                      << QStringLiteral("CREATE INDEX IF NOT EXISTS MACAddress_Free ON MACAddress (Update_date, MAC_Address)");
}

// Each index of the database as "name: definition", in name order (PostgreSQL's own
// definition; SQLite's columns and whether it holds only some rows).
inline QStringList indexes(Tdm &db)
{
    QSqlQuery q(db.Database());
    const bool postgres = db.Database().driverName() == QLatin1String("QPSQL");
    EXPECT_TRUE(q.exec(postgres ? QStringLiteral("SELECT indexname, indexdef FROM pg_indexes "
                                                 "WHERE schemaname = current_schema() ORDER BY indexname")
                                : QStringLiteral("SELECT il.name, group_concat(ifnull(ii.name, '(expression)'), ', ') || "
                                                 "CASE WHEN il.partial THEN ' (some rows)' ELSE '' END "
                                                 "FROM sqlite_schema t, pragma_index_list(t.name) AS il, "
                                                 "pragma_index_info(il.name) AS ii WHERE t.type = 'table' "
                                                 "GROUP BY il.name ORDER BY il.name")))
        << q.lastError().text().toStdString();
    QStringList out;
    while (q.next())
        out << q.value(0).toString() + QStringLiteral(": ") + q.value(1).toString();
    return out;
}

class PlanRig : public recordtest::RecordRig
{
protected:
    void SetUp() override
    {
        RecordRig::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        previous = std::make_unique<dbtest::ScratchDatabase>(GetParam());
        ASSERT_TRUE(previous->ok()) << previous->error().toStdString();
        {
            Tdm admin;
            admin.SetConnectionString(previous->connectionString());
            ASSERT_TRUE(admin.Open());
            ASSERT_NO_FATAL_FAILURE(execAll(admin, previousBuildsIndexes()));
        }
        upgraded.SetConnectionString(previous->connectionString());
        ASSERT_TRUE(upgraded.Open());
        engine.records().AttachDataModule(&upgraded);
        lackedBeforeUpgrade = engine.records().ReportMissingIndexes();
        // Safe to run twice.
        for (int run = 0; run < 2; ++run)
            ASSERT_NO_FATAL_FAILURE(upgrade(*previous));
        upgraded.Close(); // the station meets the upgraded database at its next start
        ASSERT_TRUE(upgraded.Open());
        engine.records().AttachDataModule(&dm);
        if (GetParam() == dbtest::Engine::PostgreSQL) {
            // The database made by the schema is never analysed; the upgraded one was, while it
            // was empty: what it knows of its tables is that they hold nothing. Autovacuum
            // leaves both as they are.
            QStringList statements{QStringLiteral("ANALYZE")};
            for (const char *table : {"ProgStatus", "ProgInfo", "Sigma", "Printing", "MACAddress", "ProgRepository"})
                statements << QStringLiteral("ALTER TABLE %1 SET (autovacuum_enabled = false)").arg(QLatin1String(table));
            ASSERT_NO_FATAL_FAILURE(execAll(upgraded, statements));
            statements.removeFirst();
            ASSERT_NO_FATAL_FAILURE(execAll(dm, statements));
        }
        for (Tdm *db : {&dm, &upgraded})
            ASSERT_NO_FATAL_FAILURE(addHistory(*db));
    }

    void TearDown() override
    {
        upgraded.Close();
        RecordRig::TearDown();
    }

    // The upgrade script on the database; it ends saying every index is built.
    void upgrade(const dbtest::ScratchDatabase &db)
    {
        const QString script = upgradeScript(GetParam());
        ASSERT_TRUE(QFileInfo::exists(script)) << script.toStdString();
        const dbtest::ScriptRun run = dbtest::runScript(GetParam(), db, script);
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString() << run.output.toStdString();
        EXPECT_TRUE(run.output.trimmed().endsWith(QLatin1String("Every index is built.")))
            << run.output.toStdString() << run.errors.toStdString();
    }

    void addHistory(Tdm &db)
    {
        QStringList statements;
        for (const char *s : kHistory)
            statements << QLatin1String(s);
        execAll(db, statements);
    }

    void giveStatistics(Tdm &db)
    {
        if (GetParam() == dbtest::Engine::PostgreSQL) {
            execAll(db, {QStringLiteral("ANALYZE")});
            return;
        }
        QString error;
        ASSERT_TRUE(plantest::scaledStatistics(db.Database(), 5000, &error)) << error.toStdString();
    }

    // The production records of a line that has run a while, added after the history in one
    // statement: passed and failed units of the same channels, none open, none with a serial
    // number, a batch or a system error of the history's; each took a value of a source of
    // its own (INC2) that the log keeps, so that the log has a line's size too.
    static constexpr int FilledRecords = 100000;
    void fillToSize(Tdm &db)
    {
        execAll(db, {QStringLiteral("INSERT INTO ProgStatus (Brix, Status, Script_Name, Update_date, System_Status, "
                                    "System_Error, Batch_id) SELECT 'Brix' || (i % 16 + 1), CASE WHEN i % 6 = 0 THEN "
                                    "'FAIL' ELSE 'PASS' END, 'Filled.VSF', CURRENT_TIMESTAMP, 0, CASE WHEN i % 6 = 0 "
                                    "THEN 13 ELSE 0 END, 'F' FROM generate_series(1, %1) AS i")
                         .arg(FilledRecords),
                     QStringLiteral("INSERT INTO ProgRepository (ID, IncNumber, CurrentValue, GeneratedValue, "
                                    "Update_date) SELECT Id, 2, Id, 'LOT' || Id, CURRENT_TIMESTAMP FROM ProgStatus "
                                    "WHERE Batch_id = 'F'")});
    }

    // SQLite plans without statistics and with those of a million records (its planner does
    // not look at a table's size). PostgreSQL plans first on its production records filled
    // to a hundred thousand, never analysed (the database made by the schema) or with the
    // statistics of the empty tables (the upgraded one): it then takes the record table,
    // sized by its pages and the width its columns may take, for a row or none, whatever it
    // holds. Then with the statistics of the full tables.
    QList<bool> statisticsPasses() const
    {
        return GetParam() == dbtest::Engine::SQLite || fillsToSize ? QList<bool>{false, true} : QList<bool>{true};
    }
    // PostgreSQL's pass on the filled tables without statistics (see statisticsPasses).
    bool fillsToSize = true;

    // Runs pass on each database, the engine's records on it, first without statistics and
    // then with them; pass says which ("..., on a database made by the schema, with
    // statistics").
    void eachPass(const std::function<void(Tdm &db, const std::string &pass)> &pass)
    {
        const bool postgres = GetParam() == dbtest::Engine::PostgreSQL;
        for (Tdm *db : {&dm, &upgraded}) {
            const char *made = db == &dm ? "made by the schema" : "brought up by the upgrade script";
            engine.records().AttachDataModule(db);
            for (const bool statistics : statisticsPasses()) {
                if (statistics)
                    giveStatistics(*db);
                else if (postgres)
                    fillToSize(*db);
                if (HasFatalFailure())
                    break;
                const char *known = statistics ? ", with statistics"
                                    : !postgres ? ", without statistics"
                                    : db == &dm ? ", filled to 100 000 records and never analysed"
                                                : ", filled to 100 000 records with the statistics of its empty tables";
                pass(*db, std::string(", on a database ") + made + known);
            }
        }
        engine.records().AttachDataModule(&dm);
    }

    std::unique_ptr<dbtest::ScratchDatabase> previous;
    QStringList lackedBeforeUpgrade;
    Tdm upgraded;
};

} // namespace plantest
