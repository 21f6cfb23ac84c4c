// The failure path end to end: a unit's line fails while its programmer reports a flash
// verify error; the record, the diagnostics rows and the error handler follow.

#include "RecordRig.h"
#include "common/SimulatedBus.h"

#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "engine/FailurePath.h"
#include "engine/UnitLife.h"
#include "platform/KWMessageDlg.h"
#include "records/RecordPool.h"

using dbtest::Engine;
using recordtest::RecordRig;

namespace {

// A full diagnostics block for a flash verify failure at page 2, byte 16 of 256-byte pages.
QByteArray verifyFailure()
{
    // Bytes not set below stay zero. The address is split between page and offset: page 2 (byte 1)
    // times 256 plus 16 (byte 5) is 528, the 0x0210 the report is expected to show. Byte 6 is the
    // value read and byte 7 the value expected.
    QByteArray b(51, '\0');
    b[1] = 2;
    b[5] = 16;
    b[6] = char(0xFF);
    b[7] = 0x3C;
    b[8] = 4;     // flash retries
    b[10] = 1;    // programming retries
    // The page size comes as words: 128 words are the 256 bytes the address is worked out with.
    // The cast is there because 128 does not fit a signed char.
    b[50] = char(128); // 128 words
    return b;
}

// Puts simulated programmers under the record rig's engine and frames, so a test decides what the
// programmer reports while script lines, failure handling and SQL run for real.
class FailurePathRecords : public RecordRig
{
protected:
    void SetUp() override
    {
        RecordRig::SetUp();
        // A skip or a fatal failure in the base's SetUp returns from that function only; without
        // this check the lines below would go on with a rig that was not set up.
        if (IsSkipped() || HasFatalFailure())
            return;
        bus.attachChannels(engine, frames);
        bus.programmer(0).totalTime = 1500;
        bus.programmer(0).flashTime = 900;
        // Makes the script line "ShowMessage" fail on demand: it shows nothing, sets the message
        // that later opens the record's Error_Message, and returns false, which is what starts the
        // failure path.
        engine.Commands().setHandler(4004, [](CommandContext &ctx) {
            ctx.message = QStringLiteral("Verify step failed");
            return false;
        });
        engine.AutoProgram = true;
    }

    SimulatedBus bus;
};

} // namespace

TEST_P(FailurePathRecords, RecordDiagnosticsAndHandler)
{
    // GetUniqueId must come before the failing line: it gives the frame the record that the
    // failure is then written to.
    engine.ScriptLines[0] = {QStringLiteral(";unit"), QStringLiteral("GetUniqueId"), QStringLiteral("ShowMessage x")};
    engine.CurrentLine[0] = 0;
    // Set before the script runs, since the failure path asks the programmer for its error and
    // diagnostics during ProcessScriptFile.
    bus.programmer(0).failWith(56, verifyFailure());
    engine.ProcessScriptFile(0);

    const int id = frames[0].GetId();
    ASSERT_GT(id, 0);
    EXPECT_TRUE(frames[0].FailDisconnected);
    EXPECT_EQ(cell("Status", id), QStringLiteral("FAIL"));
    EXPECT_EQ(cell("System_Error", id), QStringLiteral("56"));
    EXPECT_TRUE(cell("Error_Message", id).startsWith(QStringLiteral("Verify step failed\n")));

    const QString expected = QStringLiteral(
        "FLASH verify error (Error 56) at Page 2, byte 16 (0x0210).\nTarget Value read was 0xFF, Expected 0x3C.");
    EXPECT_EQ(cell("Diagnostic_Info", id, "ProgInfo"), expected);
    // The retry counts are bytes 8 and 10 of the block; the two times below are those SetUp gave
    // the programmer.
    EXPECT_EQ(cell("Error_Flash_Retry", id, "ProgInfo"), QStringLiteral("4"));
    EXPECT_EQ(cell("Auto_Prog_Retry_1", id, "ProgInfo"), QStringLiteral("1"));
    EXPECT_EQ(cell("Total_Time_1", id, "ProgInfo"), QStringLiteral("1500"));
    EXPECT_EQ(cell("Flash_Time_1", id, "ProgInfo"), QStringLiteral("900"));
    EXPECT_TRUE(cell("Read_Diagnostics", id, "ProgInfo").startsWith(QStringLiteral("[0x00][0x02]")));

    // The failure has replaced the unit's own lines with the handler's, so this list is no longer
    // the one set above. The size is asserted first because at(1) on a shorter list is out of
    // range.
    const QStringList &handler = engine.ScriptLines[0];
    ASSERT_GE(handler.size(), 3);
    EXPECT_EQ(handler.first(), QStringLiteral(";Start of Default Error Handler"));
    EXPECT_EQ(handler.at(1), QStringLiteral("StopScriptTimer"));
    EXPECT_EQ(handler.last(), QStringLiteral(";Finished Default Error Handler"));
    EXPECT_GE(engine.CurrentLine[0], 1) << "the handler runs from its second line";

    // A second failure in the same cycle changes nothing.
    sql(QStringLiteral("UPDATE ProgStatus SET Status = 'X' WHERE Id = ?"), {id});
    // FailDisconnected is still set from the first failure, so this call returns true without
    // writing. Had it closed the record again, the X would have become FAIL.
    EXPECT_TRUE(engine.failure().FailDisconnect(0, false));
    EXPECT_EQ(cell("Status", id), QStringLiteral("X"));
}

// Logs the same unit three times with total times 100, 101 and 102. The first goes to set 1, the
// second to set 2, and the third replaces the second, so 101 is gone at the end.
TEST_P(FailurePathRecords, LoggingFillsTheSecondSetAndTheProjectRowOnce)
{
    ASSERT_GT(newRecord(0), 0);
    const int id = frames[0].GetId();
    bus.programmer(0).failWith(56, verifyFailure());
    frames[0].SetSystemErrorStatus(56);
    // A logging that succeeds must leave the caller's message alone; this text would show a
    // change.
    QString message = QStringLiteral("kept");
    for (int round = 0; round < 3; ++round) {
        bus.programmer(0).totalTime = quint32(100 + round);
        // Only the first round names a project, and a project row is written only for a named one,
        // hence the count of 1 after three loggings.
        frames[0].SetAutoProgramProject(round == 0 ? QStringLiteral("Main") : QString());
        ASSERT_TRUE(engine.records().LogDiagnosticInfo(0, message)) << message.toStdString();
    }
    EXPECT_EQ(message, QStringLiteral("kept"));
    EXPECT_EQ(cell("Total_Time_1", id, "ProgInfo"), QStringLiteral("100"));
    EXPECT_EQ(cell("Total_Time_2", id, "ProgInfo"), QStringLiteral("102")) << "later loggings overwrite set 2";
    EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(*) FROM ProgDiagnostics WHERE Id = ?"), {id}).toInt(), 1);
    EXPECT_EQ(sql(QStringLiteral("SELECT Status FROM ProgDiagnostics WHERE Id = ?"), {id}).toString(),
              QStringLiteral("FAIL"));
    // The project row has the diagnostic bytes in both columns, the long one whole.
    const QString memo = sql(QStringLiteral("SELECT Read_Diagnostics_Memo FROM ProgDiagnostics WHERE Id = ?"), {id})
                             .toString();
    EXPECT_TRUE(memo.startsWith(QStringLiteral("[0x00][0x02]"))) << memo.toStdString();
    // Each byte takes six characters, so 51 bytes make 306. The short column keeps the first 255,
    // which is 42 whole groups and half of the next.
    EXPECT_GT(memo.size(), 255) << "51 bytes of [0xNN] are more than the short column holds";
    EXPECT_EQ(sql(QStringLiteral("SELECT Read_Diagnostics FROM ProgDiagnostics WHERE Id = ?"), {id}).toString(),
              memo.left(255));
    EXPECT_TRUE(frames[0].GetAutoProgramProject().isEmpty());
}

TEST_P(FailurePathRecords, UnreadStatusIsNotAPass)
{
    ASSERT_GT(newRecord(0), 0);
    const int id = frames[0].GetId();
    // The programmer reports error 0 while the frame holds -1, a status that was not read. The row
    // must follow the frame and say FAIL; taking the missing status for "no error" would log a
    // pass.
    bus.programmer(0).failWith(0, verifyFailure());
    frames[0].SetSystemErrorStatus(-1);
    frames[0].SetAutoProgramProject(QStringLiteral("Main"));
    QString message;
    ASSERT_TRUE(engine.records().LogDiagnosticInfo(0, message)) << message.toStdString();
    EXPECT_EQ(sql(QStringLiteral("SELECT Status FROM ProgDiagnostics WHERE Id = ?"), {id}).toString(),
              QStringLiteral("FAIL"));
}

// An UPDATE that matches no row is no SQL error, so the failure path has to notice it by itself.
// The text must reach the frame's message and be logged exactly once.
TEST_P(FailurePathRecords, FailedRecordUpdateIsShownNotSwallowed)
{
    ASSERT_GT(newRecord(0), 0);
    QStringList logged;
    engine.OnScriptMessage = [&](int, const QString &m) { logged << m; };
    frames[0].SetId(999999); // no such record
    frames[0].SetCurrentErrorMessage(QStringLiteral("Boom"));
    engine.failure().FailDisconnect(0, false);
    EXPECT_TRUE(frames[0].GetCurrentErrorMessage().contains(QStringLiteral("Failed to update the record of ID 999999")));
    EXPECT_TRUE(logged.filter(QStringLiteral("Failed to update the record")).size() == 1);
}

// The handler's own line fails too, through the same ShowMessage. If the retry section were still
// open then, that failure would ask the retry question again and could jump back into the unit's
// lines.
TEST_P(FailurePathRecords, FailingHandlerLineNeverReentersTheUnitsSection)
{
    ScriptedPrompts prompts; // one question only: a second would fail the test
    // Answering No gives up the retry, which lets the failure go on to the handler.
    prompts.answerMessage(mrNo, QStringLiteral("Retry 1 out of 1"));
    engine.ScriptLines[0] = {QStringLiteral(";unit"), QStringLiteral("GetUniqueId"),
                             QStringLiteral("OnErrorScript ShowMessage again"),
                             QStringLiteral("StartRetrySection #1#Check the clip"), QStringLiteral("ShowMessage x"),
                             QStringLiteral("EndRetrySection")};
    engine.CurrentLine[0] = 0;
    engine.ProcessScriptFile(0);

    const int id = frames[0].GetId();
    ASSERT_GT(id, 0);
    EXPECT_EQ(prompts.asked().size(), 1);
    // -1 means no section is open; both marks must be dropped before the handler runs.
    EXPECT_EQ(frames[0].StartRetrySection, -1);
    EXPECT_EQ(frames[0].StartTestSection, -1);
    const QStringList &handler = engine.ScriptLines[0];
    ASSERT_TRUE(handler.contains(QStringLiteral("ShowMessage again")));
    EXPECT_GT(engine.CurrentLine[0], handler.indexOf(QStringLiteral("ShowMessage again")))
        << "the handler goes on past its failing line";
    EXPECT_EQ(cell("Status", id), QStringLiteral("FAIL"));
}

TEST_P(FailurePathRecords, AFailedUnitGivesItsMacAddressBackToTheFrontOfThePool)
{
    ASSERT_GT(newRecord(0), 0);
    const int id = frames[0].GetId();
    sql(QStringLiteral("INSERT INTO MACAddress (ID, MAC_Address, Update_date) VALUES (?, 'AA:01', ?)"),
        {id, QDateTime::currentDateTime()});
    // This address has an older date and also sorts lower than AA:01, so neither order would hand
    // out AA:01 first; only its emptied date can.
    sql(QStringLiteral("INSERT INTO MACAddress (MAC_Address, Update_date) VALUES ('AA:00', ?)"),
        {QDateTime(QDate(2020, 1, 1), QTime(0, 0))});
    // Names the table and column to empty on the unit's row. The failure clears the name as well,
    // so the give-back is not repeated for a later unit.
    frames[0].ClearFieldOnError = QStringLiteral("MACADDRESS.ID");
    engine.failure().FailDisconnect(0, false);
    EXPECT_TRUE(frames[0].ClearFieldOnError.isEmpty());
    EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(*) FROM MACAddress WHERE ID IS NULL AND Update_date IS NULL "
                                 "AND MAC_Address = 'AA:01'"))
                  .toInt(),
              1);
    // Emptied, it goes out before the address that waited longest.
    QString error;
    // SQLite sorts nulls first and PostgreSQL last by default, so the claim has to put the empty
    // date first on both.
    ASSERT_EQ(RecordPool(*engine.records().DataModule())
                  .claim(QStringLiteral("MACADDRESS"), QStringLiteral("ID"), id + 1, {}, error),
              RecordPool::Claim::Taken)
        << error.toStdString();
    EXPECT_EQ(sql(QStringLiteral("SELECT MAC_Address FROM MACAddress WHERE ID = ?"), {id + 1}).toString(),
              QStringLiteral("AA:01"));
}

// Whose verdict a record holds is the unit's life, never its Status: while the unit is under
// way its failure or its abort goes over whatever Status its script wrote; once the script has
// handed it back for removal nothing closes it again. The row the frame shows says the same.
TEST_P(FailurePathRecords, AUnitEndsWithItsOwnVerdictWhateverItsScriptWrote)
{
    // One script and its expected end. The lines run after GetUniqueId; status is compared with
    // both the record and the unit's verdict, and reasonStart is only a prefix, unused when the
    // status is PASS.
    struct Shape
    {
        const char *name;
        QStringList lines;
        const char *status;
        const char *reasonStart;
    };
    const QString failing = QStringLiteral("ShowMessage x");
    const QString abortHere = QStringLiteral("Label #abort now");
    const Shape shapes[] = {
        {"PassWrittenBeforeAFailingLine", {QStringLiteral("SETDB @Status=PASS"), failing}, "FAIL", "Verify step failed\n"},
        {"PessimisticFailFirst", {QStringLiteral("SETDB @Status=FAIL"), failing}, "FAIL", "Verify step failed\n"},
        {"OtherFieldsWritten", {QStringLiteral("SETDB @Barcode1=SN-1"), failing}, "FAIL", "Verify step failed\n"},
        {"AbortAfterThePass", {QStringLiteral("SETDB @Status=PASS"), abortHere, QStringLiteral("SETDB @Barcode1=x")},
         "ABORTED", "Operator Aborted"},
        {"FailAfterTheHandBack", {QStringLiteral("SETDB @Status=PASS"), QStringLiteral("GoWaitDisconnect"), failing},
         "PASS", ""},
        {"AbortAfterTheHandBack", {QStringLiteral("SETDB @Status=PASS"), QStringLiteral("GoWaitDisconnect"), abortHere},
         "PASS", ""},
    };
    bool marked = false;
    // Aborts from inside a running script, at the "Label" line. It returns true so that the line
    // itself succeeds and the unit ends by the abort, not by a failed line.
    engine.Commands().setHandler(4005, [this, &marked](CommandContext &) {
        marked = engine.failure().MarkAborted(0);
        return true;
    });
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(shape.name);
        marked = false;
        // As the tick's poll and the script's load leave the frame for a new unit.
        frames[0].SetSystemErrorStatus(0);
        frames[0].SetOverrideError(oeNone);
        frames[0].SetCurrentErrorMessage(QString());
        engine.ScriptLines[0] = QStringList{QStringLiteral(";unit"), QStringLiteral("GetUniqueId")} + shape.lines;
        engine.CurrentLine[0] = 0;
        engine.ProcessScriptFile(0);
        const int id = frames[0].GetId();
        ASSERT_GT(id, 0);
        const QString status = QLatin1String(shape.status);
        EXPECT_EQ(cell("Status", id), status);
        EXPECT_EQ(QLatin1String(UnitLives::verdictText(engine.units().verdict(0))), status);
        const QString reason = cell("Error_Message", id);
        if (status == QLatin1String("PASS")) {
            EXPECT_TRUE(reason.isEmpty()) << reason.toStdString();
            // Also holds for the shape without an abort line, since marked is reset for each
            // shape.
            EXPECT_FALSE(marked) << "a unit handed back has nothing to abort";
        } else {
            EXPECT_TRUE(reason.startsWith(QLatin1String(shape.reasonStart)))
                << reason.toStdString();
        }
        EXPECT_FALSE(engine.units().underWay(0));
        EXPECT_FALSE(frames[0].btnAbort.enabled);
        // Cleared by hand between shapes: with FailDisconnected left set, the next unit's failure
        // would count as a second one of the same cycle and write nothing.
        frames[0].FailDisconnected = false;
        frames[0].Aborted = false;
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, FailurePathRecords, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         dbtest::EngineName());
