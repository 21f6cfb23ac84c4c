// Report files: where they go, what they are called, and the moments a run writes them.

#include "RecordRig.h"
#include "common/SimulatedBus.h"

#include "common/QtPrinters.h"
#include "engine/FailurePath.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using dbtest::Engine;
using recordtest::RecordRig;

namespace {

// Returns an empty array when the file cannot be opened, so a missing report fails the content
// checks of a test instead of stopping it.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ReportFiles : public RecordRig
{
protected:
    // A skip or a fatal failure in the base SetUp only leaves that function, so it has to be asked
    // for again here before the engine is touched.
    void SetUp() override
    {
        RecordRig::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(dir.isValid());
        // Nothing in this fixture creates the Scripts folder or the reports folder below it, so
        // each report found there also shows that the path was made on demand.
        engine.ScriptPath = dir.filePath(QStringLiteral("Scripts"));
        reports = engine.ScriptPath + QStringLiteral("/reports");
        // The fixed clock makes the names predictable: 13 December 2026 becomes the 121326 in the
        // middle of the expected file names.
        engine.records().ReportClock = [] { return QDateTime(QDate(2026, 12, 13), QTime(9, 30)); };
    }

    // A record of Brix1 (channel 0) with the given script name.
    int record(const QString &scriptName)
    {
        // The name is written through the outside connection after GetUniqueId has made the
        // record, while the frame keeps Unit.VSF. A name in a report file thus tells whether it
        // came from the record or from the channel.
        const int id = newRecord(0);
        sql(QStringLiteral("UPDATE ProgStatus SET Script_Name = ? WHERE Id = ?"), {scriptName, id});
        return id;
    }

    // The report of the request as a name in the reports folder; empty when none was written.
    QString generate(int channel, int id)
    {
        QString fileName;
        // The message starts with a text of its own, so the check for an empty one below proves
        // that a successful report clears it.
        message = QStringLiteral("unchanged");
        if (!engine.records().GenerateReport(channel, id, fileName, message))
            return QString();
        EXPECT_TRUE(message.isEmpty()) << message.toStdString();
        EXPECT_EQ(QFileInfo(fileName).absolutePath(), reports);
        EXPECT_TRUE(QFileInfo(fileName).isFile()) << fileName.toStdString();
        return QFileInfo(fileName).fileName();
    }

    // Subfolders are left out, so the count is of written reports only.
    QStringList reportFiles() const { return QDir(reports).entryList(QDir::Files); }

    // The folder goes away with the fixture object, so no test sees the reports of another.
    QTemporaryDir dir;
    QString reports;
};

// The name is the script's base name, the date and the record id. Folder parts in either slash
// style are cut off, so a script name stored in the database cannot steer the file out of the
// reports folder.
TEST_P(ReportFiles, FileNamesComeFromTheRecordsScriptAndStayInTheReportsFolder)
{
    const int widget = record(QStringLiteral("Widget.vsf"));
    const int empty = record(QString());
    const int climbing = record(QStringLiteral("..\\..\\x"));
    const int absolute = record(QStringLiteral("/etc/cron.d/evil.vsf"));
    const int upwards = record(QStringLiteral("../../y.vsf"));
    // The dot ends the hex escape, so this is tab, then character 1, then ".c.vsf". Both control
    // characters are dropped and only the last suffix goes, which leaves ab.c.
    const int controls = record(QStringLiteral("a\tb\x01.c.vsf"));
    // Channel -1 stands for no channel: the record's own name still works, but an empty one has no
    // frame to fall back on and the file name begins with the underscore. An id of -1 asks for the
    // newest record of the channel, here the one made last.
    struct Case { int channel; int id; QString expected; } cases[] = {
        {0, widget, QStringLiteral("Widget_121326_%1.TXT").arg(widget)},
        {-1, widget, QStringLiteral("Widget_121326_%1.TXT").arg(widget)},
        {0, empty, QStringLiteral("Unit_121326_%1.TXT").arg(empty)}, // the channel's script
        {-1, empty, QStringLiteral("_121326_%1.TXT").arg(empty)},
        {0, climbing, QStringLiteral("x_121326_%1.TXT").arg(climbing)},
        {0, absolute, QStringLiteral("evil_121326_%1.TXT").arg(absolute)},
        {0, upwards, QStringLiteral("y_121326_%1.TXT").arg(upwards)},
        {0, controls, QStringLiteral("ab.c_121326_%1.TXT").arg(controls)},
        {0, -1, QStringLiteral("ab.c_121326_%1.TXT").arg(controls)}, // the channel's latest record
    };
    for (const Case &c : cases)
        EXPECT_EQ(generate(c.channel, c.id), c.expected) << c.channel << " " << c.id;
    EXPECT_EQ(engine.ReportLocation, reports);
    // Nine requests leave seven files: both Widget requests share one name, and so do the controls
    // record and the request for the latest one. The empty record gives two, Unit and the bare
    // underscore.
    EXPECT_EQ(reportFiles().size(), 7) << reportFiles().join(QLatin1Char(' ')).toStdString();
    // Two steps up from Scripts/reports is the temporary folder itself, where y would land if the
    // path in the script name were followed.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("y_121326_%1.TXT").arg(upwards))));
}

// The order is checked by the offsets of three headings in the text, and the keys by markers
// planted in the database.
TEST_P(ReportFiles, ZWaveSectionsComeBeforeTheProjectsWithoutThePrivateKeys)
{
    const int id = record(QStringLiteral("Widget.vsf"));
    // The three key values share the prefix KEY-MARKER, so the single search at the end covers all
    // of them. The revisions 1 and 2 are expected in the report as 0x01 and 0x02.
    sql(QStringLiteral("INSERT INTO Sigma (ID, NVR1_REV, NVR2_REV, PRIVATE_KEY, NVR1_PRIVATE_KEY, NVR2_PRIVATE_KEY) "
                       "VALUES (?, 1, 2, ?, ?, ?)"),
        {id, "KEY-MARKER-A", "KEY-MARKER-B", "KEY-MARKER-C"});
    sql(QStringLiteral("INSERT INTO Printing (Id, ProductName) VALUES (?, ?)"), {id, "Widget"});
    const QByteArray text = readBytes(reports + QLatin1Char('/') + generate(0, id));
    const qsizetype chip = text.indexOf("Sigma NVR Area - Changes\r\n");
    const qsizetype printing = text.indexOf("Printing Section\r\n");
    const qsizetype projects = text.indexOf("Programming Projects resident");
    // A heading that is not found has offset -1. With the first one above 0 and each next one
    // larger than the one before, all three are proved present as well as in order.
    EXPECT_GT(chip, 0);
    EXPECT_GT(printing, chip);
    EXPECT_GT(projects, printing);
    EXPECT_TRUE(text.contains("VER\t0x01\t0x02\r\n"));
    EXPECT_TRUE(text.contains("Product Name:\t\tWidget\r\n"));
    EXPECT_FALSE(text.contains("KEY-MARKER"));
}

TEST_P(ReportFiles, LatestRecordOfAStationWithoutRecordsIsZero)
{
    // Channel 1 never ran GetUniqueId, so the search for its latest record ends at id 0. The
    // report is written all the same, named after the frame's script and with an empty update
    // date.
    EXPECT_EQ(generate(1, -1), QStringLiteral("Unit_121326_0.TXT"));
    EXPECT_TRUE(readBytes(reports + QStringLiteral("/Unit_121326_0.TXT"))
                    .contains("Database Record ID:\t\t****0****\r\nUpdate Date:\t\t\t\r\n"));
}

// Either setting is enough to get a report, but a channel whose FailDisconnected is set gets none
// even with both on. The call returns true in every case, as having nothing to write is no error.
TEST_P(ReportFiles, ReportAtEndFollowsTheConfigurationAndTheFailurePath)
{
    const int id = record(QStringLiteral("Widget.vsf"));
    const QString file = reports + QStringLiteral("/Widget_121326_%1.TXT").arg(id);
    struct Case { bool onPass, onFail, failDisconnected, written; } cases[] = {
        {false, false, false, false}, {true, false, false, true}, {false, true, false, true},
        {true, true, true, false},
    };
    for (const Case &c : cases) {
        // The four cases share one file name, so the file of the case before must go first or it
        // would pass for a new one.
        QFile::remove(file);
        engine.GenerateReportOnPass = c.onPass;
        engine.GenerateReportOnFail = c.onFail;
        frames[0].FailDisconnected = c.failDisconnected;
        message = QStringLiteral("unchanged");
        EXPECT_TRUE(engine.records().GenerateReportAtEnd(0, message));
        EXPECT_EQ(QFileInfo::exists(file), c.written) << c.onPass << c.onFail << c.failDisconnected;
    }
}

TEST_P(ReportFiles, PassingUnitEndingWithGoWaitDisconnectLeavesItsReport)
{
    engine.GenerateReportOnFail = true; // either setting asks for the report of a passing run
    const int id = record(QStringLiteral("Widget.vsf"));
    run(0, QStringLiteral("SetDB @ProgStatus.Status=PASS"));
    // The script line itself triggers the report. The PASS set just before must already be
    // readable in the record by then, since the report is expected to show it.
    EXPECT_TRUE(run(0, QStringLiteral("GoWaitDisconnect"))) << message.toStdString();
    const QByteArray text = readBytes(reports + QStringLiteral("/Widget_121326_%1.TXT").arg(id));
    EXPECT_TRUE(text.contains("Script Status:\t\t\tPASS\r\n")) << text.toStdString();
}

TEST_P(ReportFiles, UnwritableScriptFolderFailsWithTheFileName)
{
    const int id = record(QStringLiteral("Widget.vsf"));
    QFile blocker(dir.filePath(QStringLiteral("medium")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    engine.ScriptPath = blocker.fileName(); // a reports folder cannot be made below a file
    QString fileName;
    EXPECT_FALSE(engine.records().GenerateReport(0, id, fileName, message));
    // No reports folder has been accepted yet, so the location in the message is empty and the
    // file name follows the bare slash.
    EXPECT_EQ(message, QStringLiteral("Failed to create report file in location /Widget_121326_%1.TXT").arg(id));
    EXPECT_TRUE(engine.ReportLocation.isEmpty());

    // With an earlier reports folder, that one is used.
    engine.ScriptPath = dir.filePath(QStringLiteral("Scripts"));
    // This success is what sets ReportLocation; the next request, again with the unusable path,
    // falls back on it.
    EXPECT_FALSE(generate(0, id).isEmpty());
    engine.ScriptPath = blocker.fileName();
    EXPECT_FALSE(generate(0, id).isEmpty());
    EXPECT_EQ(engine.ReportLocation, reports);
}

// Each failure must replace the message left by an earlier line, and none may leave a file behind.
TEST_P(ReportFiles, MissingDataModuleOrMainTableWritesNothingAndSaysWhy)
{
    const int id = record(QStringLiteral("Widget.vsf"));
    engine.records().AttachDataModule(nullptr);
    QString fileName;
    message = QStringLiteral("an earlier line's text");
    EXPECT_FALSE(engine.records().GenerateReport(0, id, fileName, message));
    EXPECT_EQ(message, QStringLiteral("Report not written: no database connection."));
    // Without a database the record's script name cannot be read, so the name falls back on the
    // channel's Unit although the record says Widget. The file name is handed back even though
    // nothing was written.
    EXPECT_EQ(QFileInfo(fileName).fileName(), QStringLiteral("Unit_121326_%1.TXT").arg(id));

    engine.records().AttachDataModule(&dm);
    sql(QStringLiteral("DROP TABLE ProgStatus"));
    // The message quotes the id as it was asked for, so the request for the latest record reports
    // -1. Only the start is compared, up to the line break.
    for (int asked : {id, -1}) {
        message = QStringLiteral("an earlier line's text");
        EXPECT_FALSE(engine.records().GenerateReport(0, asked, fileName, message));
        EXPECT_TRUE(message.startsWith(QStringLiteral("Report not written: record %1 could not be read.\n").arg(asked)))
            << message.toStdString();
    }
    EXPECT_TRUE(reportFiles().isEmpty());
}

// The table is dropped only after the record and its status exist, so the earlier lines succeed
// and the report is the step that fails. GenerateReportOnPass must be on, or no report would be
// tried.
TEST_P(ReportFiles, GoWaitDisconnectFailsWithTheReportsOwnReason)
{
    engine.GenerateReportOnPass = true;
    const int id = record(QStringLiteral("Widget.vsf"));
    run(0, QStringLiteral("SetDB @ProgStatus.Status=PASS"));
    sql(QStringLiteral("DROP TABLE ProgStatus"));
    message = QStringLiteral("an earlier line's text");
    EXPECT_FALSE(run(0, QStringLiteral("GoWaitDisconnect")));
    EXPECT_TRUE(message.startsWith(QStringLiteral("Report not written: record %1 could not be read.").arg(id)))
        << message.toStdString();
}

// Adds a simulated bus and a command handler that always fails, so that a script run goes down the
// failure path. The handler's message is the text expected in the report.
class FailureReport : public ReportFiles
{
protected:
    void SetUp() override
    {
        ReportFiles::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        bus.attachChannels(engine, frames);
        engine.Commands().setHandler(4004, [](CommandContext &ctx) {
            ctx.message = QStringLiteral("Verify step failed");
            return false;
        });
        engine.AutoProgram = true;
    }

    SimulatedBus bus;
};

TEST_P(FailureReport, FailingUnitLeavesItsReportOnce)
{
    engine.GenerateReportOnFail = true;
    // GetUniqueId comes before the line that fails, so the failure path has a record to report on.
    engine.ScriptLines[0] = {QStringLiteral(";unit"), QStringLiteral("GetUniqueId"), QStringLiteral("ShowMessage x")};
    engine.CurrentLine[0] = 0;
    engine.ProcessScriptFile(0);

    const int id = frames[0].GetId();
    ASSERT_GT(id, 0);
    ASSERT_TRUE(frames[0].FailDisconnected);
    const QString file = reports + QStringLiteral("/Unit_121326_%1.TXT").arg(id);
    const QByteArray text = readBytes(file);
    EXPECT_TRUE(text.contains("Script Status:\t\t\tFAIL\r\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("Error Message:\t\t\tVerify step failed")) << text.toStdString();

    // The on-error lines that ask for the report at the end make no second one.
    QFile::remove(file);
    message.clear();
    // GenerateReportOnFail is still on, so it is FailDisconnected, set by the run above, that
    // keeps this call from writing again.
    EXPECT_TRUE(engine.records().GenerateReportAtEnd(0, message));
    EXPECT_FALSE(QFileInfo::exists(file));
}

INSTANTIATE_TEST_SUITE_P(Engines, ReportFiles, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         dbtest::EngineName());
// The tests belong to the fixture they name, so this derived fixture does not run those of
// ReportFiles and needs an instantiation of its own.
INSTANTIATE_TEST_SUITE_P(Engines, FailureReport, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         dbtest::EngineName());

} // namespace
