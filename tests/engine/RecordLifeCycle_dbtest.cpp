/*
 * Follows a unit's record through its life: made or claimed, kept up to date by script lines, then
 * closed by a pass, a failure or an abort from outside. The tests set up the channel's frame and
 * script lines, act through run(), engine.records() or engine.units(), and read the rows back;
 * further stations are played by a second engine, by threads or by the rig's outside connection.
 * WaitNewRecord returns true while there is nothing to claim and false once the wait is over,
 * which several tests rely on. Some tests also count the SQL statements, since a write per script
 * line is what a station pays for. The main table check and the database version check come last,
 * beside a race of two stations for the same rows.
 */
#include "RecordRig.h"

#include "records/RecordStore.h"
#include "records/RunPresence.h"

#include "common/LogCapture.h"
#include "common/QtPrinters.h"
#include "common/TestEngine.h"
#include "platform/Clock.h"
#include "engine/RecordOps.h"
#include "engine/UnitLife.h"

#include <QSet>

#include <atomic>
#include <thread>

using dbtest::Engine;
using recordtest::RecordRig;

namespace {

// Adds nothing to the rig and makes no record in advance, because the claim tests have to start
// with a channel that holds none.
class RecordLifeCycle : public RecordRig
{
};

} // namespace

TEST_P(RecordLifeCycle, UnitRecordIsCreatedUpdatedAndPassed)
{
    // Only the part before " @" names the station in the row, as the Brix column below shows.
    frames[0].SetMachineName(QStringLiteral("WREN-ISP @address:3"));
    frames[0].SetScriptName(QStringLiteral("A-very-long-script-name-that-goes-on-beyond-fifty-chars.VSF"));
    frames[0].Batch_Id = QStringLiteral("B-17");
    int passes = 0;
    // Counts the pass callback, which must fire for the line that writes the verdict and not for
    // the progress written along the way.
    engine.OnScriptPass = [&passes](int) { ++passes; };

    const int id = newRecord(0);
    ASSERT_GT(id, 0);
    EXPECT_EQ(cell("Brix", id), QStringLiteral("WREN-ISP"));
    EXPECT_EQ(cell("Status", id), QStringLiteral("WAITING"));
    // The name has 59 characters; the row keeps the first 50, up to and including "fifty-".
    EXPECT_EQ(cell("Script_Name", id), frames[0].GetScriptName().left(50));
    EXPECT_FALSE(cell("Update_date", id).isEmpty());

    // The column Current_Line takes its text from here, so it keeps the script's own spelling
    // although the line that runs is upper-cased.
    engine.ScriptLines[0] = {QStringLiteral("GetUniqueId"), QStringLiteral("SetDB @Barcode=abc-1")};
    // Counted from zero: 1 is the SetDB line.
    engine.CurrentLine[0] = 1;
    frames[0].SetSystemStatus(7);
    frames[0].SetSystemErrorStatus(0);
    frames[0].SetCurrentStatusCaption(QStringLiteral("Programming"));
    // One SETDB writes more than its own field: the frame's status, its caption, the current line
    // and the batch id go into the row too.
    ASSERT_TRUE(run(0, QStringLiteral("SetDB @Barcode=abc-1"))) << message.toStdString();
    EXPECT_EQ(cell("Barcode", id), QStringLiteral("ABC-1")) << "SETDB works on the upper-cased line";
    EXPECT_EQ(cell("System_Status", id), QStringLiteral("7"));
    EXPECT_EQ(cell("System_Message", id), QStringLiteral("Programming"));
    EXPECT_EQ(cell("Current_Line", id), QStringLiteral("SetDB @Barcode=abc-1"));
    EXPECT_EQ(cell("Batch_id", id), QStringLiteral("B-17"));
    EXPECT_EQ(passes, 0);

    // A status of PASS in any case is the unit's verdict: it is stored in upper case and the
    // callback fires.
    ASSERT_TRUE(run(0, QStringLiteral("SETDB @ProgStatus.Status=Pass"))) << message.toStdString();
    EXPECT_EQ(cell("Status", id), QStringLiteral("PASS"));
    EXPECT_EQ(passes, 1);
    // Blanks around "=" still write PASS but do not count a pass.
    ASSERT_TRUE(run(0, QStringLiteral("SETDB @Status = PASS"))) << message.toStdString();
    EXPECT_EQ(passes, 1);
}

// The cost of a SETDB on the main table is fixed at one read and one write, with the channel's
// progress folded into that write. When the script names a progress column itself, its value has
// to win, and the column must not appear twice in the same statement.
TEST_P(RecordLifeCycle, SetDbOnTheRecordsRowReadsItOnceAndWritesItOnce)
{
    const int id = newRecord(0);
    ASSERT_GT(id, 0);
    // Not the script's last line: a unit that ends with its last write ends beside its record
    // in that write too.
    engine.ScriptLines[0] = {QStringLiteral("SETDB @Barcode=x"), QStringLiteral("GoWaitDisconnect")};
    engine.CurrentLine[0] = 0;
    frames[0].SetCurrentStatusCaption(QStringLiteral("Verifying"));
    struct Case
    {
        const char *name;
        QString batch;
        QString line;
        const char *column;
        QString stored;
        QString batchStored;
        // Two is the read and the write; the batch id that does not fit adds one more for itself.
        quint64 statements;
    };
    // Ten characters more than the column has. The last case depends on the one before it: where
    // PostgreSQL refuses the long id, the row still shows B-9.
    const QString longBatch(60, QLatin1Char('B'));
    const Case cases[] = {
        {"a field with the progress", QStringLiteral("B-1"), QStringLiteral("SETDB @Barcode=sn-5"), "Barcode",
         QStringLiteral("SN-5"), QStringLiteral("B-1"), 2},
        {"a progress column named by the script wins", QStringLiteral("B-2"),
         QStringLiteral("SETDB @ProgStatus.System_Message=By script"), "System_Message", QStringLiteral("BY SCRIPT"),
         QStringLiteral("B-2"), 2},
        {"the batch id named by the script wins", QStringLiteral("B-3"), QStringLiteral("SETDB @Batch_id=b-9"),
         "Batch_id", QStringLiteral("B-9"), QStringLiteral("B-9"), 2},
        // A batch id too long for its column goes on its own (PostgreSQL refuses it, SQLite
        // keeps it whole); the rest is stored either way.
        {"a batch id that does not fit", longBatch, QStringLiteral("SETDB @Barcode=sn-6"), "Barcode",
         QStringLiteral("SN-6"), GetParam() == dbtest::Engine::PostgreSQL ? QStringLiteral("B-9") : longBatch, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        frames[0].Batch_Id = c.batch;
        // Taken right before the line and compared before the cell() reads, so that the test's own
        // queries cannot enter the count.
        const quint64 before = RecordSql::statementsRun();
        ASSERT_TRUE(run(0, c.line)) << message.toStdString();
        EXPECT_EQ(RecordSql::statementsRun() - before, c.statements);
        EXPECT_EQ(cell(c.column, id), c.stored);
        EXPECT_EQ(cell("Batch_id", id), c.batchStored);
        // Where the script wrote System_Message itself, the caption must not be there, so the
        // check is left out for that case.
        if (QLatin1String(c.column) != QLatin1String("System_Message")) {
            EXPECT_EQ(cell("System_Message", id), QStringLiteral("Verifying"));
        }
        // The text comes from ScriptLines at CurrentLine, not from the line handed to run(), which
        // is why it is the same in each case.
        EXPECT_EQ(cell("Current_Line", id), QStringLiteral("SETDB @Barcode=x"));
    }
}

// Once a failure is recorded, the row is evidence of what happened and must not drift with the
// channel's later state.
TEST_P(RecordLifeCycle, FailurePathClosesTheRecordAndLaterStatusUpdatesKeepIt)
{
    struct Case
    {
        bool aborted;
        // Zero means that the programmer reported no error; the failing command's code then takes
        // its place, so a failed row does not read as error 0. With 12 given, 12 is stored.
        int systemError;
        const char *status;
        const char *expectedSystemError;
    } cases[] = {
        {false, 0, "FAIL", "4003"},   // no programmer error: the failing command's code
        {true, 12, "ABORTED", "12"},
    };
    for (const Case &c : cases) {
        const int id = newRecord(1);
        ASSERT_GT(id, 0);
        frames[1].SetSystemStatus(3);
        frames[1].SetSystemErrorStatus(c.systemError);
        frames[1].CurrentCommand = 4003;
        frames[1].SetCurrentErrorMessage(QStringLiteral("Verify failed"));
        frames[1].SetCurrentStatusCaption(QStringLiteral("Verifying"));
        // Too long for the column on purpose. PostgreSQL would refuse the whole write, and the
        // failure with it, if the text were not cut to 255 first.
        engine.CurrentLineText[1] = QString(300, QLatin1Char('x'));
        engine.records().WriteFailureRecord(1, c.aborted);
        EXPECT_EQ(cell("Status", id), QLatin1String(c.status));
        EXPECT_EQ(cell("System_Error", id), QLatin1String(c.expectedSystemError));
        EXPECT_EQ(cell("Error_Command", id), QStringLiteral("4003"));
        EXPECT_EQ(cell("Error_Message", id), QStringLiteral("Verify failed"));
        EXPECT_EQ(cell("Current_Line", id).size(), 255) << "cut to the column";

        // With this flag set, UpdateDB must leave the row alone: 3 and "Verifying" stay although
        // the frame now says 99 and "Later".
        frames[1].FailDisconnected = true;
        frames[1].SetSystemStatus(99);
        frames[1].SetCurrentStatusCaption(QStringLiteral("Later"));
        engine.records().UpdateDB(1);
        EXPECT_EQ(cell("System_Status", id), QStringLiteral("3"));
        EXPECT_EQ(cell("System_Message", id), QStringLiteral("Verifying"));
        // The next case uses the same frame, which must accept a new unit's updates again.
        frames[1].FailDisconnected = false;
    }
}

// Two engines with their own connections draw ids in turn from one database. Both stations have
// the same name, so finding the new row again by name could return the other station's.
TEST_P(RecordLifeCycle, InterleavedStationsEachKeepTheirOwnRow)
{
    // Declared before the engine that uses it, so that it is destroyed after that engine.
    Tdm otherDm;
    otherDm.SetConnectionString(scratch->connectionString());
    TestEngine other;
    PellState otherFrame;
    otherFrame.SetMachineName(QStringLiteral("Brix1")); // same default name as ours
    other.ChannelFrames[0] = &otherFrame;
    other.records().AttachDataModule(&otherDm);

    QString error;
    QSet<int> ids;
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(engine.records().GetUniqueId(0, error)) << error.toStdString();
        ASSERT_TRUE(other.records().GetUniqueId(0, error)) << error.toStdString();
        // Compared in each round as well, so a clash is reported where it happens.
        EXPECT_NE(frames[0].GetId(), otherFrame.GetId());
        ids << frames[0].GetId() << otherFrame.GetId();
    }
    // Three rounds of two stations; a smaller set would mean that an id was given out twice, even
    // in different rounds.
    EXPECT_EQ(ids.size(), 6);
}

TEST_P(RecordLifeCycle, AutoProgramColumnsTakeTheFirstFreeSlot)
{
    const int id = newRecord(0);
    // Some rows hold the text "(null)" instead of a real NULL; such a slot counts as free.
    sql(QStringLiteral("UPDATE ProgStatus SET AutoProgram1 = '(null)' WHERE Id = ?"), {id});
    // Four projects for three slots: P1 replaces the "(null)", P2 and P3 follow, and P4 finds no
    // slot and must not overwrite one.
    for (const char *project : {"P1", "P2", "P3", "P4"})
        engine.records().UpdateAutoProgField(0, 21, QLatin1String(project));
    EXPECT_EQ(cell("AutoProgram1", id), QStringLiteral("P1"));
    EXPECT_EQ(cell("AutoProgram2", id), QStringLiteral("P2"));
    EXPECT_EQ(cell("AutoProgram3", id), QStringLiteral("P3"));
    // The second argument picks the column: 21 fills the AutoProgram slots, 4079 goes to
    // RunTarget.
    engine.records().UpdateAutoProgField(0, 4079, QStringLiteral("Runner"));
    EXPECT_EQ(cell("RunTarget", id), QStringLiteral("Runner"));
}

TEST_P(RecordLifeCycle, OutsideAbortStopsTheChannelAtTheNextFiveSecondCheck)
{
    FakeClock clock;
    // Declared after the clock, so the source is put back before the clock itself goes away.
    Clock::ScopedSource useClock(&clock);
    const int id = newRecord(0); // this line's check ran while there was no record
    ASSERT_GT(id, 0);
    // Written in lower case, since the value comes from outside and its case must not matter.
    sql(QStringLiteral("UPDATE ProgStatus SET Status = 'abort' WHERE Id = ?"), {id});

    // The check for an abort runs at intervals to spare the database. At 4000 ms the line still
    // runs; 1001 ms more make 5001, just past the five seconds, and the next line finds the abort.
    clock.advance(4000);
    EXPECT_TRUE(run(0, QStringLiteral("SETDB @Barcode=1"))) << "no check within five seconds";
    clock.advance(1001);
    // The check comes before the line's own work, so Barcode keeps the 1 from the line before.
    EXPECT_FALSE(run(0, QStringLiteral("SETDB @Barcode=2")));
    EXPECT_EQ(message, QStringLiteral("Operation Aborted!"));
    EXPECT_EQ(cell("Barcode", id), QStringLiteral("1")) << "the aborted line did not run";
    EXPECT_TRUE(engine.records().Aborted(0));
}

TEST_P(RecordLifeCycle, WaitingForANewRecordClaimsOnlyFreeOrOwnRows)
{
    // Keeps the claim to channel 0, so that the other frames do not gain records here.
    engine.DoBroadcastIfPossible = false;
    // Nothing to claim: the line waits and the frame shows the next id.
    const int before = sql(QStringLiteral("SELECT COUNT(*) FROM ProgStatus")).toInt();
    // A true result is the waiting state, not a success: the frame shows oeDBWait and the same
    // call is to be made again.
    EXPECT_TRUE(engine.records().WaitNewRecord(0, QStringLiteral("STATUS"), QStringLiteral("NEW")));
    EXPECT_EQ(frames[0].GetOverrideError(), oeDBWait);
    EXPECT_TRUE(engine.records().GetNextID(0));
    // The next id is only a forecast, the largest id plus one, or 1 for an empty table. Asking for
    // it must not create a row, as the unchanged count shows.
    EXPECT_EQ(frames[0].GetNextId(), sql(QStringLiteral("SELECT COALESCE(MAX(Id), 0) FROM ProgStatus")).toInt() + 1);
    EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(*) FROM ProgStatus")).toInt(), before);

    // Another station's row is left alone; a row nobody owns is taken.
    sql(QStringLiteral("INSERT INTO ProgStatus (Brix, Status) VALUES ('Station2-Brix1', 'NEW')"));
    // The row matches by Status but carries another station's name, so the channel goes on
    // waiting.
    EXPECT_TRUE(engine.records().WaitNewRecord(0, QStringLiteral("STATUS"), QStringLiteral("NEW")));
    sql(QStringLiteral("INSERT INTO ProgStatus (Brix, Status, Barcode) VALUES ('', 'NEW', 'B42')"));
    // Reads back the id of the row just inserted, which is the newest one.
    const int free = sql(QStringLiteral("SELECT MAX(Id) FROM ProgStatus")).toInt();
    frames[0].SetProjectDescriptions(QStringLiteral("Unit=@ProgStatus.Barcode"));
    // False ends the wait. The field is spelt differently from the calls above, and both spellings
    // must find the column.
    EXPECT_FALSE(engine.records().WaitNewRecord(0, QStringLiteral("Status"), QStringLiteral("NEW")));
    EXPECT_EQ(frames[0].GetId(), free);
    EXPECT_EQ(frames[0].GetOverrideError(), oeNone);
    // The claim writes the channel's name into the row, which is what keeps other stations away
    // from it afterwards.
    EXPECT_EQ(cell("Brix", free), QStringLiteral("Brix1"));
    EXPECT_TRUE(frames[0].GetProjectDescriptions().startsWith(QStringLiteral("Unit=B42")))
        << "the description line shows the claimed unit: " << frames[0].GetProjectDescriptions().toStdString();
}

// Another station stopped inside its status sweep keeps the sweep's guard: a unit's record is
// made all the same (inserted and marked in one transaction, so that no sweep finds it
// unmarked), a claim waits for a later look, and it claims once the guard is free.
TEST_P(RecordLifeCycle, AStationStoppedInItsSweepLetsRecordsBeMadeAndClaimsWait)
{
    RunPresence stopped;
    // Held by pointer so that the guard can be released in the middle of the test. It runs on the
    // outside connection, as another station's would.
    auto sweep = std::make_unique<RunPresence::Sweep>(stopped, &outside);
    // Without the guard really held, the rest would pass without proving anything.
    ASSERT_TRUE(sweep->guarded());

    // Making a record must not depend on the guard, or a single stopped station would halt
    // production on the others.
    ASSERT_TRUE(run(0, QStringLiteral("GETUNIQUEID"))) << message.toStdString();
    const qint64 made = frames[0].GetId();
    EXPECT_EQ(cell("Status", int(made)), QStringLiteral("WAITING"));
    // Asked from the sweep's side: it sees the new record as open in another run, so it would not
    // take it for an abandoned one.
    EXPECT_EQ(sweep->recordsOpenElsewhere({made}), std::optional<QSet<qint64>>(QSet<qint64>{made}))
        << "the record is marked as this run's";

    sql(QStringLiteral("INSERT INTO ProgStatus (Brix, Status) VALUES ('', 'NEW')"));
    const int free = sql(QStringLiteral("SELECT MAX(Id) FROM ProgStatus")).toInt();
    // A claim that cannot get the guard is treated like one that finds nothing: the channel waits
    // without an error and the row keeps its empty Brix.
    EXPECT_TRUE(engine.records().WaitNewRecord(1, QStringLiteral("Status"), QStringLiteral("NEW")));
    EXPECT_EQ(frames[1].GetOverrideError(), oeDBWait);
    EXPECT_EQ(cell("Brix", free), QString());

    // Ends the sweep and frees its guard; nothing else changes before the same claim succeeds.
    sweep.reset();
    EXPECT_FALSE(engine.records().WaitNewRecord(1, QStringLiteral("Status"), QStringLiteral("NEW")));
    EXPECT_EQ(frames[1].GetId(), free);
}

// One waiting row serves the whole panel: channel 0 claims it, and the other three channels get
// new rows that copy its status and barcode but carry their own names, Brix2 to Brix4.
TEST_P(RecordLifeCycle, BroadcastClaimGivesEveryOtherChannelARowOfItsOwn)
{
    engine.DoBroadcastIfPossible = true;
    sql(QStringLiteral("INSERT INTO ProgStatus (Status, Script_Name, Barcode) VALUES ('NEW', 'Line.VSF', 'SN9')"));
    EXPECT_FALSE(engine.records().WaitNewRecord(0, QStringLiteral("BARCODE"), QStringLiteral("SN9")));
    QSet<int> ids;
    for (int i = 0; i < 4; ++i) {
        ASSERT_GT(frames[i].GetId(), 0) << i;
        ids << frames[i].GetId();
        EXPECT_EQ(frames[i].GetOverrideError(), oeNone);
        EXPECT_EQ(cell("Brix", frames[i].GetId()), QStringLiteral("Brix%1").arg(i + 1));
        EXPECT_EQ(cell("Status", frames[i].GetId()), QStringLiteral("NEW"));
        EXPECT_EQ(cell("Barcode", frames[i].GetId()), QStringLiteral("SN9"));
    }
    // Four different ids, so no two channels write into the same row.
    EXPECT_EQ(ids.size(), 4);
    // Checked on a copied row: the script name goes in without its extension.
    EXPECT_EQ(cell("Script_Name", frames[1].GetId()), QStringLiteral("Line"));
}

// A unit's row beside its record ends with it, in the write that ends it where there is one
// (the hand-back's progress, the script's last line), so that its end costs no write of its own;
// else on its own. A record the unit moves away from goes with the next one it holds.
TEST_P(RecordLifeCycle, AUnitsRowBesideItsRecordEndsInTheWriteItsEndFollows)
{
    // UnitLife holds a row for each unit that has a record and has not ended, so the count tells
    // how many are held.
    const auto held = [this] { return sql(QStringLiteral("SELECT COUNT(*) FROM UnitLife")).toInt(); };
    struct Case
    {
        const char *what;
        QStringList lines;
        bool handedBack;
        quint64 statementsAtEnd; // what the unit's end runs after its last write
    };
    const Case cases[] = {
        {"handed back", {QStringLiteral("SETDB @Status=PASS"), QStringLiteral("GoWaitDisconnect")}, true, 0},
        {"out of lines after a write", {QStringLiteral("SETDB @Status=PASS")}, false, 0},
        {"out of lines after another step", {QStringLiteral("SETDB @Status=PASS"), QStringLiteral("ResetBrix")}, false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The cycle has to start before the record is made, so that the record is tied to this
        // unit.
        engine.units().cycleStarted(0);
        const int id = newRecord(0);
        ASSERT_GT(id, 0);
        EXPECT_EQ(held(), 1);
        engine.ScriptLines[0] = c.lines;
        engine.CurrentLine[0] = 0;
        ASSERT_TRUE(run(0, c.lines.first())) << message.toStdString();
        // The hand-back writes the last progress, and that write takes the row beside the record
        // with it. It happens before the count starts, so the end itself then costs nothing.
        if (c.handedBack)
            engine.records().UpdateDBAtPass(0);
        // Measures the end alone. In the third case ResetBrix still follows the SETDB, so that
        // write could not know it was the last one, and the end needs a statement for itself.
        const quint64 before = RecordSql::statementsRun();
        EXPECT_TRUE(engine.units().end(0, UnitVerdict::Pass, UnitLives::EndedBy::Script));
        EXPECT_EQ(RecordSql::statementsRun() - before, c.statementsAtEnd);
        EXPECT_EQ(held(), 0);
        // Ending the unit must leave the verdict that the script wrote.
        EXPECT_EQ(cell("Status", id), QStringLiteral("PASS"));
    }
    // A unit that takes a second record: its first is no longer held.
    engine.units().cycleStarted(0);
    // The first record is given up without a verdict; taking the second one must not leave two
    // rows behind.
    newRecord(0);
    newRecord(0);
    EXPECT_EQ(held(), 1);
}

// A unit that comes back for a retest or rework: among the rows of its value the claim takes
// one no unit holds and no verdict closed (the row made for the rework), before an open row
// another channel named, before the first run's closed row, the oldest of each first; a
// closed row is taken only when there is no other, and the log says so. Each claim begins a
// unit on its row, whatever its Status; in broadcast mode the other channels' rows begin open
// rather than with the closed row's verdict.
TEST_P(RecordLifeCycle, AClaimPrefersARowNoUnitHoldsAndBeginsAUnitOnIt)
{
    engine.DoBroadcastIfPossible = false;
    // The rows are inserted in the reverse of the wanted order, so a claim that merely took the
    // lowest id would pick the first run's closed row.
    sql(QStringLiteral("INSERT INTO ProgStatus (Brix, Status, Barcode1) VALUES ('Brix1', 'PASS', 'SN-1')"));
    const int firstRun = sql(QStringLiteral("SELECT MAX(Id) FROM ProgStatus")).toInt();
    sql(QStringLiteral("INSERT INTO ProgStatus (Brix, Status, Barcode1) VALUES ('Other', 'READ', 'SN-1')"));
    const int another = sql(QStringLiteral("SELECT MAX(Id) FROM ProgStatus")).toInt();
    sql(QStringLiteral("INSERT INTO ProgStatus (Brix, Status, Barcode1) VALUES ('', 'NEW', 'SN-1')"));
    const int rework = sql(QStringLiteral("SELECT MAX(Id) FROM ProgStatus")).toInt();

    // Claims as a channel does for a new unit: the cycle starts, the claim must end the wait at
    // once, and the unit must then be under way on the very record the frame shows.
    const auto claim = [this](int channel) {
        engine.units().cycleStarted(channel);
        EXPECT_FALSE(engine.records().WaitNewRecord(channel, QStringLiteral("Barcode1"), QStringLiteral("SN-1")));
        EXPECT_TRUE(engine.units().underWay(channel));
        EXPECT_EQ(engine.units().record(channel), frames[channel].GetId());
        return frames[channel].GetId();
    };
    EXPECT_EQ(claim(0), rework);
    // Closing the row just claimed takes it out of the open ones, so the next claim has to fall
    // back one step.
    sql(QStringLiteral("UPDATE ProgStatus SET Status = 'PASS' WHERE Id = ?"), {rework});
    // The row is named for Other and reads READ, yet it is taken, because it is the only open one
    // left for this barcode.
    EXPECT_EQ(claim(1), another) << "an open row before a closed one";
    sql(QStringLiteral("UPDATE ProgStatus SET Status = 'FAIL' WHERE Id = ?"), {another});
    // Has to exist before the claim, since it captures only what is logged from here on.
    LogCapture said("corvane.records");
    // All three rows are closed by now, so age alone decides, and the first run's row is the
    // oldest.
    EXPECT_EQ(claim(2), firstRun) << "the oldest closed row, when no other is left";
    EXPECT_TRUE(said.text().contains(QStringLiteral("claims record %1 that reads PASS").arg(firstRun)))
        << said.text().toStdString();

    // Broadcast: a closed claimed row gives the other channels open rows of their own.
    engine.DoBroadcastIfPossible = true;
    sql(QStringLiteral("INSERT INTO ProgStatus (Brix, Status, Barcode) VALUES ('', 'PASS', 'SN-2')"));
    engine.units().cycleStarted(0);
    EXPECT_FALSE(engine.records().WaitNewRecord(0, QStringLiteral("BARCODE"), QStringLiteral("SN-2")));
    for (int i = 1; i < 4; ++i) {
        // Copying PASS from the claimed row would show three units as finished before their
        // scripts have run; their rows begin with WAITING instead.
        EXPECT_EQ(cell("Status", frames[i].GetId()), QStringLiteral("WAITING")) << i;
        EXPECT_TRUE(engine.units().underWay(i)) << i;
    }
}

TEST_P(RecordLifeCycle, MainTableCheckNamesTheFirstFault)
{
    // The columns shared by the tables below, so that NoLine and BadDate each differ from Good in
    // one point only.
    const QString common = QStringLiteral("Id INTEGER, Brix VARCHAR(50), Status VARCHAR(50), System_Status INTEGER, "
                                          "System_Error INTEGER, Error_Message TEXT, System_Message TEXT, ");
    sql(QStringLiteral("CREATE TABLE NoLine (") + common + QStringLiteral("Update_date TIMESTAMP)"));
    // Lacks most columns as well, but the Id type is what gets reported, so that fault is found
    // before the missing fields.
    sql(QStringLiteral("CREATE TABLE TextId (Id VARCHAR(10), Brix VARCHAR(50))"));
    sql(QStringLiteral("CREATE TABLE BadDate (") + common + QStringLiteral("Current_Line VARCHAR(255), Update_date INTEGER)"));
    sql(QStringLiteral("CREATE TABLE Good (") + common + QStringLiteral("Current_Line VARCHAR(255), Update_date TIMESTAMP)"));
    // The successful case stands last because it changes MainTable, which the refused ones must
    // leave at ProgStatus.
    struct Case
    {
        const char *line;
        bool ok;
        const char *message;
    } cases[] = {
        {"SETMAINTABLE NoLine", false, "No 'Current_Line' field found in table."},
        {"SETMAINTABLE textid", false, "Id field is not an Integer"},
        {"SETMAINTABLE BADDATE", false, "Update_date field is not a DateTime"},
        {"SETMAINTABLE Missing", false, "Main table 'MISSING' error - "},
        {"SETMAINTABLE good", true, ""},
    };
    for (const Case &c : cases) {
        message.clear();
        EXPECT_EQ(run(0, QLatin1String(c.line)), c.ok) << c.line;
        if (c.ok) {
            EXPECT_TRUE(message.isEmpty()) << c.line << ": " << message.toStdString();
        } else {
            // Only the beginning is compared: for a missing table the engine's own error text
            // follows, and it differs between the two.
            EXPECT_TRUE(message.startsWith(QLatin1String(c.message))) << c.line << ": " << message.toStdString();
        }
        EXPECT_EQ(engine.MainTable, c.ok ? QStringLiteral("GOOD") : QStringLiteral("ProgStatus")) << c.line;
    }
    EXPECT_TRUE(run(0, QStringLiteral("SETMAINTABLE GOOD"))) << "the current main table needs no check";
}

// The number is a minimum: 30 satisfies #30 and falls short of #31, and a line without a number
// accepts what it finds.
TEST_P(RecordLifeCycle, ValidateDatabaseVersion)
{
    struct Case
    {
        const char *line;
        bool ok;
    } cases[] = {{"VALIDATEDBVERSION #30", true}, {"VALIDATEDBVERSION", true}, {"VALIDATEDBVERSION #31", false}};
    for (const Case &c : cases) {
        message.clear();
        EXPECT_EQ(run(0, QLatin1String(c.line)), c.ok) << c.line;
        EXPECT_EQ(dm.DatabaseVersion(), 30);
    }
    // The message is the last case's, so the refused version has to stay at the end of the table.
    EXPECT_EQ(message, QStringLiteral("Invalid interface database version, expects a minimum version of 31, but "
                                      "found version 30\nPlease re-configure your system to point to the latest "
                                      "database."));
}

TEST_P(RecordLifeCycle, ValidateDatabaseVersionReadsTheNewestRowOnEveryEngine)
{
    // Rows added out of order and one rewritten afterwards: PostgreSQL then returns an
    // unordered table in another order than SQLite, so "last" must be a defined order.
    sql(QStringLiteral("INSERT INTO Version (VERSIONID, Update_date) VALUES (32, CURRENT_TIMESTAMP)"));
    sql(QStringLiteral("INSERT INTO Version (VERSIONID, Update_date) VALUES (31, CURRENT_TIMESTAMP)"));
    sql(QStringLiteral("UPDATE Version SET Update_date = CURRENT_TIMESTAMP WHERE VERSIONID = 30"));
    message.clear();
    EXPECT_TRUE(run(0, QStringLiteral("VALIDATEDBVERSION #32"))) << message.toStdString();
    EXPECT_EQ(dm.DatabaseVersion(), 32);
}

TEST_P(RecordLifeCycle, GetUniqueIdFailureCarriesTheReasonAndVersion)
{
    // Set directly, since SETMAINTABLE would refuse a table that does not exist.
    engine.MainTable = QStringLiteral("NoSuchTable");
    EXPECT_FALSE(run(0, QStringLiteral("GETUNIQUEID")));
    EXPECT_TRUE(message.startsWith(
        QStringLiteral("Failed to get Unique Id from db, please check database connection.\nTable 'NoSuchTable'")))
        << message.toStdString();
    EXPECT_TRUE(message.endsWith(QStringLiteral("\nDatabase Version 30"))) << message.toStdString();
    // A failed attempt must leave the frame without a record, so that later SETDB lines do not
    // write to some other row.
    EXPECT_EQ(frames[0].GetId(), -1);
}

// Both stations claim as fast as they can from the same twelve rows. Each row must go to exactly
// one of them, and none may be left over; how the rows are shared out does not matter.
TEST_P(RecordLifeCycle, TwoStationsRacingForWaitingRecordsNeverShareOne)
{
    constexpr int kRows = 12;
    for (int i = 0; i < kRows; ++i)
        sql(QStringLiteral("INSERT INTO ProgStatus (Brix, Status) VALUES ('', 'TRIGGER')"));

    const QString connection = scratch->connectionString();
    // Holds both threads until each has its engine ready, so that the claims really overlap.
    std::atomic<bool> go{false};
    // Runs in its own thread with its own data module, because a Qt database connection may be
    // used only in the thread that opened it. Results go into variables that belong to one thread
    // each and are read after the join, so they need no lock.
    auto station = [&](const QString &name, QList<int> &claimed, bool &error) {
        Tdm stationDm;
        stationDm.SetConnectionString(connection);
        TestEngine station;
        PellState frame;
        frame.SetMachineName(name);
        station.ChannelFrames[0] = &frame;
        station.records().AttachDataModule(&stationDm);
        while (!go.load()) {
        }
        for (;;) {
            // Lets go of the last record, so each round claims as a channel without one.
            frame.SetId(-1);
            if (station.records().WaitNewRecord(0, QStringLiteral("Status"), QStringLiteral("TRIGGER")))
                break; // nothing left
            // A false result also covers a failed claim, so the override is asked before the id is
            // counted.
            if (frame.GetOverrideError() == oeScriptError) {
                error = true;
                break;
            }
            claimed << frame.GetId();
            // As the generated connection script does right after the claim.
            bool unused = false;
            QString text;
            // Moves the row off TRIGGER. A station may claim rows that carry its own name, so
            // without this it could take the same one again and the loop might never end.
            station.records().DBData(false, 0, QStringLiteral("Status"), QString(), QStringLiteral("READ"), unused, text);
        }
    };
    QList<int> a, b;
    bool errorA = false, errorB = false;
    // std::thread copies its arguments; std::ref makes the thread fill the variables declared
    // here.
    std::thread ta(station, QStringLiteral("StationA"), std::ref(a), std::ref(errorA));
    std::thread tb(station, QStringLiteral("StationB"), std::ref(b), std::ref(errorB));
    go = true;
    ta.join();
    tb.join();
    EXPECT_FALSE(errorA);
    EXPECT_FALSE(errorB);

    // Filled from both lists, so it catches a row claimed twice by one station as well as one
    // claimed by both.
    QSet<int> all;
    for (int id : a) {
        EXPECT_FALSE(all.contains(id)) << "record " << id << " claimed twice";
        all << id;
        // The row must name the station that reports it; a later claim by the other one would have
        // replaced the name.
        EXPECT_EQ(cell("Brix", id), QStringLiteral("StationA"));
    }
    for (int id : b) {
        EXPECT_FALSE(all.contains(id)) << "record " << id << " claimed by both stations";
        all << id;
        EXPECT_EQ(cell("Brix", id), QStringLiteral("StationB"));
    }
    // No duplicates and a full count together mean that each of the twelve rows was claimed
    // exactly once.
    EXPECT_EQ(all.size(), kRows);
}

// Both engines matter here, as they differ in locking, in column limits and in the order of
// unordered rows.
INSTANTIATE_TEST_SUITE_P(Engines, RecordLifeCycle, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         dbtest::EngineName());
