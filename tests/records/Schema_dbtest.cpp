/*
 * Holds a fresh scratch database against the tables and columns that dbtest::schemaTables() lists
 * for the same engine, then checks the ids handed out on insert and the version number. Each
 * Schema test makes its own database and its own Tdm, so no test sees another's rows. The last
 * test is not run per engine: it starts make-db.sh through bash and examines the file that leaves
 * behind.
 */
#include "records/DModule.h"
#include "records/DbFixture.h"
#include "common/QtPrinters.h"

#include <QDateTime>
#include <QProcess>
#include <QSqlField>
#include <QSqlRecord>
#include <QStandardPaths>

#include <gtest/gtest.h>

using dbtest::Engine;
using dbtest::ScratchDatabase;

namespace {

// The key column's type of the tables whose first column is their record id.
const std::pair<const char *, QMetaType::Type> kIdTypes[] = {
    {"ProgStatus", QMetaType::Int}, {"ProgInfo", QMetaType::Int},       {"ProgDiagnostics", QMetaType::Int},
    {"VATestResults", QMetaType::Int}, {"Sigma", QMetaType::Int},       {"Printing", QMetaType::Int},
    {"MACAddress", QMetaType::Int},   {"Repository", QMetaType::Int},   {"ProgRepository", QMetaType::Int},
    {"RepositoryReservation", QMetaType::Int},
    {"Version", QMetaType::Int},
};

// Adds nothing to the base; it only carries the engine to the tests.
class Schema : public ::testing::TestWithParam<Engine>
{
};

} // namespace

TEST_P(Schema, LoadsWithEveryTableAndColumn)
{
    DBTEST_REQUIRE_ENGINE(GetParam());
    ScratchDatabase scratch(GetParam());
    ASSERT_TRUE(scratch.ok()) << scratch.error().toStdString();
    Tdm dm;
    dm.SetConnectionString(scratch.connectionString());
    ASSERT_TRUE(dm.Open());
    const QSqlDatabase db = dm.Database();
    const QStringList tables = db.tables();
    const QList<dbtest::SchemaTable> schema = dbtest::schemaTables(GetParam());
    ASSERT_FALSE(schema.isEmpty());
    for (const dbtest::SchemaTable &t : schema) {
        EXPECT_TRUE(tables.contains(t.name, Qt::CaseInsensitive)) << t.name.toStdString();
        // PostgreSQL folds unquoted names to lower case, so ProgStatus has to be asked for as
        // progstatus there, while SQLite gets the name as the schema spells it.
        const QSqlRecord rec = db.record(GetParam() == Engine::PostgreSQL ? t.name.toLower() : t.name);
        for (const QString &column : t.columns) {
            bool found = false;
            // Field names are compared without case for the same reason: Brix may come back as
            // brix.
            for (int i = 0; i < rec.count(); ++i)
                found = found || rec.fieldName(i).compare(column, Qt::CaseInsensitive) == 0;
            EXPECT_TRUE(found) << t.name.toStdString() << "." << column.toStdString();
        }
    }
    for (const auto &[table, type] : kIdTypes) {
        const QString name = QString::fromLatin1(table);
        const QSqlRecord rec = db.record(GetParam() == Engine::PostgreSQL ? name.toLower() : name);
        // Looks at the first field by position, so the id has to stay the first column. A
        // PostgreSQL key declared bigint would come back as LongLong and fail.
        EXPECT_EQ(rec.field(0).metaType().id(), int(type)) << table;
    }
}

TEST_P(Schema, NewRecordIdsComeFromTheDatabase)
{
    DBTEST_REQUIRE_ENGINE(GetParam());
    ScratchDatabase scratch(GetParam());
    ASSERT_TRUE(scratch.ok()) << scratch.error().toStdString();
    Tdm dm;
    dm.SetConnectionString(scratch.connectionString());
    ASSERT_TRUE(dm.Open());
    QSqlQuery q(dm.Database());
    // Two stations inserting: each insert hands back its own id, no MAX(Id) needed.
    QList<int> ids;
    for (const char *brix : {"Brix1", "LineB-Brix1"}) {
        // RETURNING makes the insert yield a row, which is why next() and value() follow it as
        // they would a SELECT.
        ASSERT_TRUE(q.prepare(QStringLiteral(
            "INSERT INTO ProgStatus (Brix, Status, Update_date) VALUES (?, 'WAITING', ?) RETURNING Id")));
        q.addBindValue(QString::fromLatin1(brix));
        q.addBindValue(QDateTime::currentDateTime());
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        ASSERT_TRUE(q.next());
        ids << q.value(0).toInt();
    }
    EXPECT_GT(ids[0], 0);
    // Consecutive ids can be expected only because nothing else writes to this scratch database.
    EXPECT_EQ(ids[1], ids[0] + 1);
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT Brix FROM ProgStatus WHERE Id = %1").arg(ids[1])));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("LineB-Brix1"));
}

TEST_P(Schema, CarriesTheVersionThatEveryFeatureNeeds)
{
    DBTEST_REQUIRE_ENGINE(GetParam());
    ScratchDatabase scratch(GetParam());
    ASSERT_TRUE(scratch.ok()) << scratch.error().toStdString();
    Tdm dm;
    // Open() is not called here, unlike in the tests above: GetDatabaseVersion() has to get its
    // answer with only the connection string set.
    dm.SetConnectionString(scratch.connectionString());
    // 30 is the newest gate (ProgRepository and the QR uniqueness check).
    EXPECT_EQ(dm.GetDatabaseVersion(), 30);
}

INSTANTIATE_TEST_SUITE_P(Engines, Schema, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         dbtest::EngineName());

TEST(MakeDb, MakesASqliteDatabaseAndNeverOverwritesOne)
{
    const bool haveTool = !QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty()
                          || !QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty();
    if (!haveTool)
        GTEST_SKIP() << "neither sqlite3 nor python3 is installed";
    // The script is found relative to the schema file, in the scripts folder beside the schema's
    // own.
    const QString script = QFileInfo(dbtest::schemaFile(Engine::SQLite)).absolutePath()
                           + QStringLiteral("/../scripts/make-db.sh");
    QTemporaryDir dir;
    // The sub folder doesn't exist yet, so the script has to create it.
    const QString file = dir.filePath(QStringLiteral("sub/line.sqlite"));

    QProcess p;
    // With empty input, a script that asked a question would read end of file at once and not wait
    // for an answer.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QStringLiteral("bash"), {script, QStringLiteral("sqlite"), file});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

    {
        // The inner scope closes this connection before the script is run on the same file again.
        Tdm dm;
        dm.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + file);
        EXPECT_EQ(dm.GetDatabaseVersion(), 30);
    }

    const QFileInfo before(file);
    p.start(QStringLiteral("bash"), {script, QStringLiteral("sqlite"), file});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_NE(p.exitCode(), 0);
    EXPECT_EQ(QFileInfo(file).size(), before.size());
}
