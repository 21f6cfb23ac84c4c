// The per-record report against seeded records on both engines: golden files for each
// layout, and the ways a database can be short of what the report reads.

#include "records/RecordReport.h"

#include "common/QtPrinters.h"
#include "records/DbFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

using dbtest::Engine;

namespace {

// The line of 64 dashes the report draws around its section titles. Cut markers and expected texts
// are built from it, so its width has to match the report's to the byte.
const QByteArray kRule = QByteArray(64, '-');

// Opens without the Text flag, so the report's \r\n line ends come back as they are on disk. A
// file that can't be opened reads as empty, which golden() turns into a failure of its own.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The bytes from the start of the first marker to the start of the second (or the end).
QByteArray cut(const QByteArray &text, const QByteArray &from, const QByteArray &to = {})
{
    const qsizetype a = text.indexOf(from);
    // Searching on from the first marker passes over earlier places where the second one's text
    // also occurs.
    const qsizetype b = to.isEmpty() ? text.size() : text.indexOf(to, a);
    // EXPECT and not ASSERT, because a fatal assertion can't stand in a function that returns a
    // value.
    EXPECT_GE(a, 0) << from.toStdString();
    EXPECT_GE(b, a) << to.toStdString();
    QByteArray out = text;
    return out.remove(a, b - a);
}

// Gives each test its own folder, scratch database and open Tdm, with record 57 seeded, once per
// engine. Tests may therefore drop tables and columns freely.
class ReportFile : public ::testing::TestWithParam<Engine>
{
protected:
    void SetUp() override
    {
        DBTEST_REQUIRE_ENGINE(GetParam());
        ASSERT_TRUE(dir.isValid());
        scratch = std::make_unique<dbtest::ScratchDatabase>(GetParam());
        ASSERT_TRUE(scratch->ok()) << scratch->error().toStdString();
        // A password item in the string in use, which the report must not show.
        dm.SetConnectionString(QStringLiteral("Password=s3cr3t;") + scratch->connectionString());
        QString error;
        ASSERT_TRUE(dm.Open(&error)) << error.toStdString();
        seed();
        in.applicationTitle = QStringLiteral("Vantora Corvane");
        in.versionText = QStringLiteral("Version 2.5 (Build 3.7)");
        // The report's database lines come from this string while its rows come through dm, so a
        // test can describe another database here and still read the scratch one.
        in.configuredConnectionString = dm.ConnectionString();
        // A fixed moment and fixed formats keep the report the same on every run and under any
        // locale, as a byte comparison needs.
        in.created = QDateTime(QDate(2026, 12, 13), QTime(15, 30, 0));
        in.formats.shortDate = QStringLiteral("dd/MM/yyyy");
        in.formats.longTime = QStringLiteral("HH:mm:ss");
        in.formats.shortTime = QStringLiteral("HH:mm");
        // Only composes the name; the file itself first appears when a report is written.
        file = dir.filePath(QStringLiteral("Widget_121326_57.TXT"));
    }

    // Runs a statement directly when it has no values. Otherwise it prepares first, and the lambda
    // binds and executes only if that worked. A failure ends only this helper, so the caller goes
    // on with its next statement while the test is already marked as failed.
    void exec(const QString &statement, const QVariantList &values = {})
    {
        QSqlQuery q(dm.Database());
        const bool ok = values.isEmpty() ? q.exec(statement) : (q.prepare(statement) && [&] {
            for (const QVariant &v : values)
                q.addBindValue(v);
            return q.exec();
        }());
        ASSERT_TRUE(ok) << statement.toStdString() << ": " << q.lastError().text().toStdString();
    }

    // Columns and values pair up by position and must be equally many. For ID and MAC_Address it
    // builds INSERT INTO MACAddress (ID,MAC_Address) VALUES (?,?), which leaves quoting and nulls
    // to the driver.
    void insert(const char *table, const QStringList &columns, const QVariantList &values)
    {
        QStringList marks;
        for (qsizetype i = 0; i < columns.size(); ++i)
            marks << QStringLiteral("?");
        exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                 .arg(QLatin1String(table), columns.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
             values);
    }

    // The golden files are written for exactly these rows, so a value changed here has to change
    // there too.
    void seed()
    {
        const QVariant null;
        // Barcode2 is null between two filled neighbours, and the messages carry a line break and
        // characters outside Latin-1.
        insert("ProgStatus",
               {"Id", "Brix", "Status", "Script_Name", "Batch_id", "Update_date", "System_Status", "System_Error",
                "System_Message", "Error_Message", "Current_Line", "AutoProgram1", "AutoProgram2", "AutoProgram3",
                "Orig_Barcode", "Barcode", "Barcode1", "Barcode2", "Barcode3", "ProjectName", "Flash_CRC",
                "Eeprom_CRC"},
               {57, "Line1-Brix3", "PASS", "Widget.vsf", "B-0042", "2026-12-13 14:05:09", 0, 0,
                QStringLiteral("Ready \u2713"), QStringLiteral("Line one\nLine two \u2026 done"), "GoWaitDisconnect",
                "PRJ_MAIN", "PRJ_BOOT", null, "raw-123", "SN123", "B1", null, "B3", "Widget Base", "0x1A2B",
                "0x00FF"});
        insert("ProgInfo",
               {"Id", "Firmware", "Serial", "ProgType", "Script_Time", "Diagnostic_Info", "Signature", "Target_Voltage",
                "Target_Current", "V_Target_Sense_On", "V_Target_Sense_Off", "Read_Diagnostics", "Pre_Current_1",
                "Supply_Current_1", "Flash_Time_1", "W_Flash_Time_1", "Eeprom_Time_1", "W_Eeprom_Time_1",
                "Total_Time_1", "Auto_Prog_Retry_1", "Auto_Flash_Retry_1", "Auto_Eeprom_Retry_1", "Pre_Current_2",
                "Supply_Current_2", "Flash_Time_2", "W_Flash_Time_2", "Eeprom_Time_2", "W_Eeprom_Time_2",
                "Total_Time_2", "Auto_Prog_Retry_2", "Auto_Flash_Retry_2", "Auto_Eeprom_Retry_2"},
               {57, "3.14", 1234, "Wren-II", "1899-12-30 00:05:07", "All good", "0x1E9502,4BA00477", "    3.30",
                "   12.50", "    3.29", "    0.01", "[0x00][0x02]", 5, 20, 900, 12, 300, 4, 1500, 0, 1, 2, 6, 21,
                901, 13, 301, 5, 1501, 1, 2, 3});
        // Out of their End_date order, and one row of another record.
        const QStringList testColumns{"ID", "TestTag", "TestName", "Result", "End_date", "Comments",
                                      "ValueDescription", "ValueEntered"};
        insert("VATestResults", testColumns, {57, "T3", "Label", "SKIP", "2026-12-13 14:03:00", null, null, null});
        insert("VATestResults", testColumns, {57, "T1", "Power", "PASS", "2026-12-13 14:01:00", "", "Volts", "3.3"});
        // The lower-case result is shown as stored. With the latest End_date this row also closes
        // the test list, and the sections hook test looks for its own text right after it.
        insert("VATestResults", testColumns, {57, "T4", "Manual", "pass", "2026-12-13 14:04:00", null, null, null});
        insert("VATestResults", testColumns,
               {57, "T2", "Radio", "FAIL", "2026-12-13 14:02:00", QStringLiteral("Temp 25\u00b0C"), null, null});
        insert("VATestResults", testColumns, {58, "T9", "Other", "FAIL", "2026-12-13 14:00:00", null, null, null});
        for (const auto &[brix, project] : {std::pair{"Line1-Brix3", "PRJ_MAIN"}, std::pair{"Other", "NOPE"},
                                            std::pair{"Line1-Brix3", "PRJ_BOOT"}})
            insert("projects", {"Brix", "Project_Name"}, {brix, project});
        const QStringList diagColumns{
            "Id", "Project_Name", "Status", "Message", "Diagnostic_Info", "Read_Diagnostics_Memo", "Signature",
            "Target_Voltage", "Target_Current", "V_Target_Sense_On", "V_Target_Sense_Off", "Script_Time",
            "Pre_Current", "Supply_Current", "Flash_Time", "W_Flash_Time", "Eeprom_Time", "W_Eeprom_Time",
            "Total_Time", "Auto_Prog_Retry", "Auto_Flash_Retry", "Auto_Eeprom_Retry"};
        // PRJ_BOOT goes in before PRJ_MAIN, the reverse of AutoProgram1 and AutoProgram2, so
        // pairing these rows with the projects by their position would mix up the two.
        insert("ProgDiagnostics", diagColumns,
               {57, "PRJ_BOOT", "PASS", "Programmed OK", "", null, "0x1E9502", "3.30", "12.50", "3.29", "0.01",
                "1899-12-30 00:03:10", 5, 20, 900, 12, 300, 4, 1500, 0, 1, 2});
        insert("ProgDiagnostics", diagColumns,
               {57, "PRJ_MAIN", "FAIL", "Verify failed", "FLASH verify error", "[0x01][0x02]", "0x1E9502,4BA00477",
                "3.31", "13.00", "3.28", "0.02", "1899-12-30 00:07:30", 7, 22, 950, 14, 310, 6, 1600, 1, 2, 3});
        insert("MACAddress", {"ID", "MAC_Address", "Label", "Pass", "Product_ID"},
               {57, "00:11:22:33:44:55", "LBL", "pw", "P-1"});
        // With a null ID this row belongs to no record. It outlives the delete of record 57's
        // address, after which the report must still have no MAC section.
        insert("MACAddress", {"ID", "MAC_Address"}, {null, "00:11:22:33:44:66"});
    }

    // -1 leaves the version unknown.
    void setVersion(int version)
    {
        // Dropping the table can't be undone by a later call, since the DELETE would then find no
        // table. A test that uses -1 has to use it last.
        if (version < 0) {
            exec(QStringLiteral("DROP TABLE Version"));
        } else {
            exec(QStringLiteral("DELETE FROM Version"));
            exec(QStringLiteral("INSERT INTO Version (VERSIONID) VALUES (?)"), {version});
        }
        // The version changes under an open dm, so it is reset each time for the next report to go
        // by the new one.
        dm.ResetDatabaseVersion();
    }

    // Finds the files beside this source through __FILE__, so the source tree has to be present
    // where the tests run.
    QByteArray golden(const char *name) const
    {
        const QString path = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/golden/")
                             + QLatin1String(name);
        QByteArray bytes = readBytes(path);
        EXPECT_FALSE(bytes.isEmpty()) << path.toStdString();
        // The connection string differs for each scratch database, so the golden files hold a
        // placeholder. What goes in is the string without the password item that SetUp() put in
        // front, so a report showing that item would not match.
        return bytes.replace("{ALIAS}", scratch->connectionString().toLatin1());
    }

    // Message starts out filled, which proves that a successful report empties it and doesn't
    // merely leave it alone.
    QByteArray report(int id = 57)
    {
        QString message = QStringLiteral("unchanged");
        EXPECT_TRUE(LogInfoToText(&dm, id, file, message, in));
        EXPECT_TRUE(message.isEmpty()) << message.toStdString();
        return readBytes(file);
    }

    // Members are destroyed in reverse order: dm goes before the scratch database it is connected
    // to, and the folder goes last.
    QTemporaryDir dir;
    std::unique_ptr<dbtest::ScratchDatabase> scratch;
    Tdm dm;
    ReportInputs in;
    QString file;
};

TEST_P(ReportFile, MatchesTheGoldenFileOfEachDatabaseVersion)
{
    // An unknown version has to give the same report as version 12. It stands last because it
    // drops the Version table.
    struct Case { int version; const char *golden; } cases[] = {
        {23, "report_v23.TXT"}, {13, "report_v13.TXT"}, {12, "report_v12.TXT"}, {-1, "report_v12.TXT"},
    };
    // Each report replaces the one before in the same file, a longer one included.
    for (const Case &c : cases) {
        setVersion(c.version);
        EXPECT_EQ(report(), golden(c.golden)) << "version " << c.version;
    }
}

// The steps build on one another: each removes one more thing from the database and cuts the same
// part out of the text expected before, so one golden file serves all of them.
TEST_P(ReportFile, MissingOptionalPartsLeaveOnlyTheirLines)
{
    setVersion(23);
    const QByteArray full = golden("report_v23.TXT");

    exec(QStringLiteral("DELETE FROM MACAddress WHERE ID = 57"));
    // Without a second marker the cut runs to the end, as the MAC section is the last one in the
    // file.
    const QByteArray withoutMac = cut(full, kRule + "\r\nMAC Address:");
    EXPECT_EQ(report(), withoutMac);

    exec(QStringLiteral("DELETE FROM VATestResults WHERE ID = 57"));
    // Both markers begin with the line end before the rule, so one such line end goes with the
    // section and the other stays, keeping the spacing before the projects.
    const QByteArray withoutTests
        = cut(withoutMac, "\r\n" + kRule + "\r\nTest Results.", "\r\n" + kRule + "\r\nProgramming");
    EXPECT_EQ(report(), withoutTests);

    // SQLite refuses to drop a column that an index still uses, so the index goes first.
    exec(QStringLiteral("DROP INDEX ProgStatus_Batch"));
    exec(QStringLiteral("ALTER TABLE ProgStatus DROP COLUMN Batch_id"));
    // The second marker is spelled as the report spells it; a corrected word here would not be
    // found.
    EXPECT_EQ(report(), cut(withoutTests, "Batch Id:", "Original Barocde:"));
}

// The report still counts as a success here: report() expects true and an empty message, and the
// file simply stops after the id line.
TEST_P(ReportFile, MissingProgInfoTableEndsTheFileAfterTheRecordId)
{
    setVersion(23);
    exec(QStringLiteral("DROP TABLE ProgInfo"));
    const QByteArray full = golden("report_v23.TXT");
    const QByteArray idLine = "Database Record ID:\t\t****57****\r\n";
    EXPECT_EQ(report(), full.left(full.indexOf(idLine) + idLine.size()));
}

TEST_P(ReportFile, RecordWithoutRowsShowsEmptyValues)
{
    setVersion(12);
    // No table has a row for 99, yet the report is written in full, with the labels kept and
    // nothing after them.
    const QByteArray text = report(99);
    for (const char *line : {"Database Record ID:\t\t****99****\r\n", "Update Date:\t\t\t\r\n",
                             "Script Name:\t\t\t\r\n", "Barcode Value:\t\t\t\r\n", "Programmer Type::\t\t\r\n",
                             "Target Connect Voltage:\t V\r\n", "Total Script Time:\t\t00:00 s\r\n"})
        EXPECT_TRUE(text.contains(line)) << line;
    EXPECT_FALSE(text.contains("Barcode1 Value")) << "null optional barcodes are left out";
    EXPECT_FALSE(text.contains("Signature Read:\t0x")) << text.toStdString();
    // Matching the end also proves that nothing follows the second project's None.
    EXPECT_TRUE(text.endsWith("Auto Program 1:\r\n" + kRule + "\r\nNone\r\n\r\n" + kRule + "\r\nAuto Program 2:\r\n"
                              + kRule + "\r\nNone\r\n"))
        << text.toStdString();
}

// A comma splits the signature in two, and the second part gets 0x in front: 4BA00477 becomes
// 0x4BA00477. With nothing before the comma the text stays whole. Each expected text runs on to
// Target Voltage, so a stray JTAGID line would fail the match.
TEST_P(ReportFile, SignatureFormsAndAnUnsetAutoProgram)
{
    setVersion(12);
    struct Case { const char *signature; const char *lines; } cases[] = {
        {"0x1E9502,4BA00477", "Signature Read:\t0x1E9502\r\nJTAGID Read:\t0x4BA00477\r\nTarget Voltage"},
        {"0x1E9502", "Signature Read:\t0x1E9502\r\nTarget Voltage"},
        {",4BA00477", "Signature Read:\t,4BA00477\r\nTarget Voltage"},
        {"", "Signature Read:\t\r\nTarget Voltage"},
    };
    for (const Case &c : cases) {
        exec(QStringLiteral("UPDATE ProgInfo SET Signature = ? WHERE Id = 57"), {QString::fromLatin1(c.signature)});
        EXPECT_TRUE(report().contains(c.lines)) << c.signature;
    }
    // The stored text (null) counts as no project. The second project keeps its number and doesn't
    // move up.
    exec(QStringLiteral("UPDATE ProgStatus SET AutoProgram1 = '(null)' WHERE Id = 57"));
    const QByteArray text = report();
    EXPECT_TRUE(text.contains("Auto Program 1:\r\n" + kRule + "\r\nNone\r\n\r\n" + kRule + "\r\nAuto Program 2:"));
    EXPECT_TRUE(text.contains("Project 2 Name:\t\t\tPRJ_BOOT\r\n"));
}

TEST_P(ReportFile, JetConfigurationNamesTypeAndPathAndSectionsHookSitsBeforeTheProjects)
{
    setVersion(23);
    in.configuredConnectionString = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\DB\\ac.mdb");
    int seenVersion = 0;
    // The hook holds a reference to a local variable while the fixture keeps the hook, so it may
    // only be called before this test returns.
    in.zwaveSections = [&seenVersion](ReportWriter &out, int id, int version) {
        seenVersion = version;
        out.write(QStringLiteral("Z-Wave of %1\n").arg(id));
    };
    const QByteArray text = report();
    EXPECT_TRUE(text.contains("Database Info:\r\n" + kRule + "\r\nDatabase Type:\t\t\tMicrosoft.Jet.OLEDB.4.0\r\n"
                              + "Database Path:\t\t\tC:\\DB\\ac.mdb\r\nDatabase Record ID:"));
    EXPECT_FALSE(text.contains("Database Alias"));
    EXPECT_EQ(seenVersion, 23);
    // The hook wrote \n and the file has \r\n, so the writer converts line ends. T4's null fields
    // leave just their tabs.
    EXPECT_TRUE(text.contains("T4\tpass\tManual\t\t\t\r\nZ-Wave of 57\r\n\r\n" + kRule + "\r\nProgramming Projects"));
}

// Without a data module the message is left alone; a file that can't be created fills it with the
// path and the system's reason.
TEST_P(ReportFile, NoDataModuleOrNoFileWritesNothing)
{
    QString message = QStringLiteral("unchanged");
    EXPECT_FALSE(LogInfoToText(nullptr, 57, file, message, in));
    EXPECT_EQ(message, QStringLiteral("unchanged"));
    EXPECT_FALSE(QFileInfo::exists(file));

    // The folders in between don't exist, and the report must not make them.
    const QString unreachable = dir.filePath(QStringLiteral("missing/folder/r.TXT"));
    EXPECT_FALSE(LogInfoToText(&dm, 57, unreachable, message, in));
    EXPECT_EQ(message, QStringLiteral("Failed to create report file in location ") + unreachable
                           + QStringLiteral("\nNo such file or directory"));
}

INSTANTIATE_TEST_SUITE_P(Engines, ReportFile, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         dbtest::EngineName());

} // namespace
