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

// The tables and the columns that the record, report, identity and analyser code read
// or write; a sample per table is enough to catch a table left out or misspelt.
struct TableColumns
{
    const char *table;
    QMetaType::Type idType;
    const char *columns;
};

const TableColumns kTables[] = {
    {"ProgStatus", QMetaType::Int,
     "Id Brix Status Script_Name Batch_id Update_date System_Status System_Error System_Message "
     "Error_Message Error_Command Current_Line MUXChannel RunTarget AutoProgram1 AutoProgram2 "
     "AutoProgram3 Orig_Barcode Barcode Barcode1 Barcode2 Barcode3 ProjectName Flash_CRC Eeprom_CRC"},
    {"ProgInfo", QMetaType::Int,
     "Id Update_date Firmware Serial ProgType Script_Time Diagnostic_Info Signature Read_Diagnostics "
     "Read_Diagnostics_Memo V_Target_Sense_On V_Target_Sense_Off Target_Voltage Target_Current "
     "PageLockBytes_PreErase Auto_Prog_Retry_1 Supply_Current_2 Total_Time_2 W_Eeprom_Time_1 "
     "Pre_Current_1 NMB_Flash_Retry Error_Prog_Retry"},
    {"ProgDiagnostics", QMetaType::Int,
     "Id Project_Name Status Message Firmware Serial Total_Time W_Flash_Time Auto_Eeprom_Retry "
     "Pre_Current Supply_Current Read_Diagnostics_Memo"},
    {"VATestResults", QMetaType::Int,
     "ID TestTag TestName Retries Start_date End_date Result Comments ValueDescription ValueEntered"},
    {"Sigma", QMetaType::Int,
     "ID PRIVATE_KEY PUBLIC_KEY DSK DLLVersion NVR1_PRIVATE_KEY NVR2_PRIVATE_KEY FLASH1_CRC32 "
     "NVR1_Summary NVR2_CRC16_STATUS CALCULATED_CCAL TX_CALIBRATION2_STATUS XTAL_CALIBRATION1 "
     "NVR2_UUID_ASCII HOME_ID1"},
    {"Printing", QMetaType::Int,
     "Id ProductionControlFile QRCode QRCodeFinal LabelText ManufacturerName ProductName "
     "ProductVersion Author ReleaseDate Update_date"},
    {"MACAddress", QMetaType::Int,
     "ID MAC_Address Label Pass Product_ID Generation_date SKU Update_date"},
    {"Repository", QMetaType::Int,
     "IncNumber Description CurrentValue Increment Min Max Format IncrementOnSuccess"},
    {"RepositoryReservation", QMetaType::Int, "IncNumber Value ID Used"},
    {"ProgRepository", QMetaType::Int,
     "ID IncNumber Description CurrentValue Format GeneratedValue Update_date"},
    {"projects", QMetaType::UnknownType, "Brix Project_Name Start_Address Build_Date Update_Date"},
    {"Version", QMetaType::Int, "VERSIONID"},
};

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
    for (const TableColumns &t : kTables) {
        const QString table = QString::fromLatin1(t.table);
        EXPECT_TRUE(tables.contains(table, Qt::CaseInsensitive)) << t.table;
        const QSqlRecord rec = db.record(GetParam() == Engine::PostgreSQL ? table.toLower() : table);
        for (const QString &column : QString::fromLatin1(t.columns).split(QLatin1Char(' '))) {
            bool found = false;
            for (int i = 0; i < rec.count(); ++i)
                found = found || rec.fieldName(i).compare(column, Qt::CaseInsensitive) == 0;
            EXPECT_TRUE(found) << t.table << "." << column.toStdString();
        }
        if (t.idType != QMetaType::UnknownType) {
            EXPECT_EQ(rec.field(0).metaType().id(), int(t.idType)) << t.table;
        }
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
        ASSERT_TRUE(q.prepare(QStringLiteral(
            "INSERT INTO ProgStatus (Brix, Status, Update_date) VALUES (?, 'WAITING', ?) RETURNING Id")));
        q.addBindValue(QString::fromLatin1(brix));
        q.addBindValue(QDateTime::currentDateTime());
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        ASSERT_TRUE(q.next());
        ids << q.value(0).toInt();
    }
    EXPECT_GT(ids[0], 0);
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
    const QString script = QFileInfo(dbtest::schemaFile(Engine::SQLite)).absolutePath()
                           + QStringLiteral("/../scripts/make-db.sh");
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("sub/line.sqlite"));

    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QStringLiteral("bash"), {script, QStringLiteral("sqlite"), file});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

    {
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
