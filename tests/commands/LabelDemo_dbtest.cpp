// The label demo script on both database engines, on a station that has only the sources
// the demo set-up adds (scripts/demo/sources.ini through corvane-passwords): a manual test,
// a serial number and a barcode go into the unit's record and its label is printed; a
// failed manual test fails the unit at its end and prints the on-error label instead.
// Either way the unit's record is closed with its verdict, and rows this channel left open
// before are swept first.

#include "common/QtPrinters.h"
#include "common/ScopedConfigHome.h"
#include "common/ScriptedPrompts.h"
#include "common/SimulatedBus.h"
#include "engine/ProgrammerOps.h"
#include "engine/RecordRig.h"
#include "jobs/IncrementalStores.h"
#include "jobs/LabelFiles.h"
#include "jobs/LabelPrinting.h"
#include "platform/Registry.h"
#include "jobs/Jobs.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

namespace {

using labeltest::LabelFiles;

QString demoPath(const char *name)
{
    return QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../../scripts/demo/")
           + QLatin1String(name);
}

QByteArray demoFile(const char *name)
{
    QFile f(demoPath(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// The demo set-up's step that adds the demo's sources to the user's registry store.
void addDemoSources()
{
    QProcess tool;
    tool.start(QCoreApplication::applicationDirPath()
                   + QStringLiteral("/../tools/corvane-passwords/corvane-passwords"),
               {QStringLiteral("sources"), demoPath("sources.ini")});
    ASSERT_TRUE(tool.waitForFinished(30000)) << "corvane-passwords: " << tool.errorString().toStdString();
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
}

class LabelDemo : public recordtest::RecordRig
{
protected:
    void SetUp() override
    {
        RecordRig::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        bus.attachChannels(engine, frames);
        frames[0].SetMUXCount(0); // the unit's row, as the station lays out the frame
        files.attach(engine);
        for (const char *name : {"label-pass.txt", "label-fail.txt"})
            files.write(QStringLiteral("scripts/") + QLatin1String(name), demoFile(name));
        Jobs::of(engine).labels.CommandLine = QStringList{QStringLiteral("corvane")};
        engine.IncrementalFromRegistry = true;
        addDemoSources();
        const QString script = QString::fromLatin1(demoFile("label-demo.txt"));
        for (QString line : script.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            lines << line.remove(QLatin1Char('\r'));
    }

    // One cycle of the script on channel 0, to its end.
    void runUnit(int verdict, const QString &barcode)
    {
        prompts.answerManualTest({verdict, QString(), QStringLiteral("checked by QA")}, QStringLiteral("Enclosure"));
        prompts.answerBarcode({barcode});
        engine.ScriptLines[0] = lines;
        engine.CurrentLine[0] = 0;
        // Without auto programming a tick runs one line; each tick asks the programmer's state
        // first, as the main loop does.
        for (int tick = 0; tick < 50 && !finished(); ++tick) {
            engine.programmer().GetSystemStatus(0, 1, false);
            engine.ProcessScriptFile(0);
        }
        EXPECT_TRUE(finished()) << frames[0].GetCurrentErrorMessage().toStdString();
    }

    bool finished() const { return engine.CurrentLine[0] >= engine.ScriptLines[0].size(); }

    // The unit's verdict on the frame: status and message of its row.
    QString verdict() const
    {
        if (frames[0].lvChannels.count() < 1)
            return QStringLiteral("<no row>");
        const auto &row = frames[0].lvChannels.rows[0];
        return row.value(0) + QLatin1Char('|') + row.value(1);
    }

    ScopedConfigHome home;
    SimulatedBus bus;
    LabelFiles files;
    ScriptedPrompts prompts;
    QStringList lines;
};

TEST_P(LabelDemo, APassingUnitGetsItsSerialNumberBarcodeAndLabel)
{
    runUnit(OperatorPrompts::ResultOk, QStringLiteral("BC-77'1"));
    const int id = frames[0].GetId();
    ASSERT_GT(id, 0);
    EXPECT_EQ(cell("Barcode1", id), QStringLiteral("1000"));
    EXPECT_EQ(cell("Barcode", id), QStringLiteral("BC-77'1"));
    EXPECT_EQ(sql(QStringLiteral("SELECT Result FROM VATestResults WHERE ID = ? AND TestName = 'Enclosure'"), {id})
                  .toString(),
              QStringLiteral("PASS"));
    EXPECT_EQ(files.takePort(), QByteArray("^XA\r\n^FO40,30^A0N,40,40^FDSN 1000^FS\r\n"
                                           "^FO40,90^BCN,80,Y,N,N^FDBC-77'1^FS\r\n^XZ\r\n"));
    // The serial number was taken for good: the next unit gets the next one.
    EXPECT_EQ(RegIniFile(IncrementalRegistryKey).ReadString(QStringLiteral("INC1"), QStringLiteral("Current Value"), {}),
              QStringLiteral("1001"));
    EXPECT_TRUE(frames[0].FailureDescription.isEmpty());
    EXPECT_EQ(cell("Status", id), QStringLiteral("PASS"));
    // The programmer's diagnostics were logged with the unit, dated.
    EXPECT_FALSE(sql(QStringLiteral("SELECT Update_date FROM ProgInfo WHERE Id = ?"), {id}).isNull());
    // Nothing failed on the way.
    EXPECT_FALSE(frames[0].FailDisconnected);
    EXPECT_EQ(frames[0].GetCurrentErrorMessage(), QString());
}

TEST_P(LabelDemo, AFailedManualTestPrintsTheOnErrorLabelAndFailsTheUnit)
{
    runUnit(OperatorPrompts::ResultCancel, QStringLiteral("BC-78"));
    const int id = frames[0].GetId();
    ASSERT_GT(id, 0);
    EXPECT_EQ(sql(QStringLiteral("SELECT Result FROM VATestResults WHERE ID = ? AND TestName = 'Enclosure'"), {id})
                  .toString(),
              QStringLiteral("FAIL"));
    EXPECT_EQ(sql(QStringLiteral("SELECT Comments FROM VATestResults WHERE ID = ?"), {id}).toString(),
              QStringLiteral("checked by QA"));
    EXPECT_EQ(files.takePort(), QByteArray("^XA\r\n^FO40,30^A0N,40,40^FDFAILED SN 1000^FS\r\n^XZ\r\n"));
    EXPECT_EQ(frames[0].FailureDescription, QStringLiteral("Manual Test 'Enclosure' has failed!\n"));
    // The manual test's row gives the unit's failure.
    EXPECT_TRUE(verdict().startsWith(QStringLiteral("FAIL|"))) << verdict().toStdString();
    EXPECT_TRUE(verdict().contains(QStringLiteral("Failed:1"))) << verdict().toStdString();
    // The record ends as the screen does: FAIL, with the text the operator saw.
    EXPECT_EQ(cell("Status", id), QStringLiteral("FAIL"));
    EXPECT_EQ(cell("Error_Message", id), QStringLiteral("Test Summary:  Passed:0, Failed:1, Skipped:0\n"));
    EXPECT_FALSE(sql(QStringLiteral("SELECT Update_date FROM ProgInfo WHERE Id = ?"), {id}).isNull());
    // The script went on: a label carries the serial number, so it is not handed out again.
    EXPECT_EQ(RegIniFile(IncrementalRegistryKey).ReadString(QStringLiteral("INC1"), QStringLiteral("Current Value"), {}),
              QStringLiteral("1001"));
}

// A skipped manual test is no pass either: the end of the unit shows "Programming FAILED" and
// the record is closed FAIL with that text.
TEST_P(LabelDemo, ASkippedManualTestFailsTheUnitsRecordWithTheTextShown)
{
    runUnit(OperatorPrompts::ResultIgnore, QStringLiteral("BC-80"));
    const int id = frames[0].GetId();
    ASSERT_GT(id, 0);
    EXPECT_TRUE(verdict().startsWith(QStringLiteral("FAIL|Programming FAILED"))) << verdict().toStdString();
    EXPECT_EQ(cell("Status", id), QStringLiteral("FAIL"));
    EXPECT_EQ(cell("Error_Message", id),
              QStringLiteral("Programming FAILED\nTest Summary:  Passed:0, Failed:0, Skipped:1\n"));
}

// A unit the station left open (killed mid-unit) is closed at this channel's next unit; a unit
// open on another channel (of another station sharing the database) is not its to close.
TEST_P(LabelDemo, RowsThisChannelLeftOpenAreSweptAtItsNextUnit)
{
    sql(QStringLiteral("INSERT INTO ProgStatus (Brix, Status, Update_date) VALUES ('Brix1', 'WAITING', ?)"),
        {QDateTime::currentDateTime()});
    const int leftOpen = sql(QStringLiteral("SELECT MAX(Id) FROM ProgStatus")).toInt();
    sql(QStringLiteral("INSERT INTO ProgStatus (Brix, Status, Update_date) VALUES ('Line 2', 'WAITING', ?)"),
        {QDateTime::currentDateTime()});
    const int otherStation = sql(QStringLiteral("SELECT MAX(Id) FROM ProgStatus")).toInt();

    runUnit(OperatorPrompts::ResultOk, QStringLiteral("BC-79"));
    EXPECT_EQ(cell("Status", leftOpen), QStringLiteral("AUTO_ABORTED"));
    EXPECT_EQ(cell("Status", otherStation), QStringLiteral("WAITING"));
    EXPECT_EQ(cell("Status", frames[0].GetId()), QStringLiteral("PASS"));
}

TEST(LabelDemoSources, AStationsOwnSourceIsLeftAlone)
{
    ScopedConfigHome home;
    RegIniFile store(IncrementalRegistryKey);
    store.WriteInteger(QStringLiteral("Incrementals"), QStringLiteral("Count"), 2);
    store.WriteString(QStringLiteral("inc1"), QStringLiteral("Current Value"), QStringLiteral("5000"));
    addDemoSources();
    EXPECT_EQ(RegIniFile(IncrementalRegistryKey).ReadString(QStringLiteral("INC1"), QStringLiteral("Current Value"), {}),
              QStringLiteral("5000"));
    EXPECT_EQ(RegIniFile(IncrementalRegistryKey).ReadString(QStringLiteral("INC1"), QStringLiteral("Description"), {}),
              QString());
    EXPECT_EQ(RegIniFile(IncrementalRegistryKey).ReadInteger(QStringLiteral("Incrementals"), QStringLiteral("Count"), 0),
              2);
}

INSTANTIATE_TEST_SUITE_P(Engines, LabelDemo, ::testing::Values(dbtest::Engine::SQLite, dbtest::Engine::PostgreSQL),
                         dbtest::EngineName());

} // namespace
