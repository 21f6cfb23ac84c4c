// The programmer's diagnostics check and external flash test, the JTAG id check, the
// programmer model check and the lines that bring a channel into Nimbus mode or tell a
// locked device, against the fake link.

#include "CommandsFixture.h"

#include "engine/Keywords.h"

namespace {

// A failed exchange with no payload. Tests queue it to see which text a command gives when the
// link brings nothing back.
const FakeLink::Answer kNoAnswer{false, 25, {}};
// A successful exchange whose whole payload is 0x06, the ASCII ACK. The diagnostics test further
// down uses 0x15, the ASCII NAK, as its opposite.
const FakeLink::Answer kAck{true, 0, bytes({0x06})};

// A diagnostics reply of the usual length whose byte 3 is byte3.
QByteArray diagnosticsReply(quint8 byte3)
{
    // The reply is longer than the 56 bytes a check may address (0 to 55), so the refusal of byte
    // 56 comes from the command's own limit and not from a short reply. Bytes 3 and 55 are the
    // ones set here, which lets a row tell the last valid index from its zero neighbours.
    QByteArray reply(64, '\0');
    reply[3] = char(byte3);
    reply[55] = char(0x7E);
    return reply;
}

class TargetChecks : public CommandsTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first, so the two values below are the ones each test starts
        // from.
        CommandsTest::SetUp();
        engine.UseAutoInit = false;
        state.BaseProject = QStringLiteral("BASE.PRJ");
    }

    // The channel's script after running line at index current of lines.
    QStringList scriptAfter(const QStringList &lines, int current)
    {
        // The command's result is dropped here because callers compare just the script. Tests that
        // also care about success call runAsScript themselves.
        runAsScript(lines, current);
        return engine.ScriptLines[Ch];
    }
};

// What PUTINNMBMODE inserts while auto-init is off. The first line carries the project name given
// in SetUp, so the two must change together. The order matters to the comparison: the list is
// matched line by line, with a wait for Nimbus mode closing each of the three stages.
const QStringList kNineLines = {QStringLiteral("LoadConfig #BASE.PRJ"),  QStringLiteral("GoNimbusMode"),
                                QStringLiteral("TargetOn"),              QStringLiteral("Wait State=NIMBUS_MODE"),
                                QStringLiteral("TimeReset"),             QStringLiteral("NMBPreProgramingMode"),
                                QStringLiteral("Wait State=NIMBUS_MODE"), QStringLiteral("NMBISPInit"),
                                QStringLiteral("Wait State=NIMBUS_MODE")};

} // namespace

// The word may be decimal, negative or hexadecimal with $, and its low byte is what gets sent: 300
// is 0x12C and gives 0x2C, -1 gives 0xFF. A missing or unreadable word is refused before the link
// is used.
TEST_F(TargetChecks, TestExtFlashSendsThePatternOrRefusesItsWord)
{
    struct Case {
        const char *line;
        QList<FakeLink::Answer> answers;
        bool result;
        int sentByte; // -1: nothing sent
        const char *message;
    } cases[] = {
        {"TESTEXTFLASH 300", {kAck}, true, 0x2C, "Written Test External Flash Data OK"},
        {"TESTEXTFLASH $A5", {kAck}, true, 0xA5, "Written Test External Flash Data OK"},
        {"TESTEXTFLASH -1", {kAck}, true, 0xFF, "Written Test External Flash Data OK"},
        {"TESTEXTFLASH 7", {kNoAnswer}, false, 0x07, "Failed to Test Ext Flash!"},
        {"TESTEXTFLASH", {}, false, -1, "No Data has been passed."},
        {"TESTEXTFLASH X1", {}, false, -1, "Invalid Data  has been passed."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // Requests pile up across rows, so they are cleared for the count of one and index 0 below
        // to speak of this row.
        link.requests.clear();
        link.answers = c.answers;
        EXPECT_EQ(run(QString::fromLatin1(c.line)), c.result);
        EXPECT_EQ(message, QLatin1String(c.message));
        if (c.sentByte < 0) {
            EXPECT_TRUE(link.requests.isEmpty());
            continue;
        }
        ASSERT_EQ(link.requests.size(), 1);
        EXPECT_EQ(link.requests[0].code, WireCommand::TestExtFlash);
        EXPECT_EQ(link.requests[0].address, state.GetAddressChar().toLatin1());
        // The byte goes out as a full 256-byte block, not as a single value for the programmer to
        // repeat.
        EXPECT_EQ(link.requests[0].data, QByteArray(256, char(c.sentByte)));
    }
}

// Only the word CHECK, in either case, turns the comparison on; OTHER 3 99 passes although byte 3
// is not 99. The comparison uses the low byte of the expected number, so 0x110 matches 0x10, while
// 0x1FF fails as 0xFF and is still printed whole. A missing expected value is reported as an
// invalid check byte, like an index outside 0 to 55.
TEST_F(TargetChecks, ReadDiagnosticsChecksOneByteOfTheBlock)
{
    struct Case {
        const char *line;
        quint8 byte3;
        bool result;
        const char *message;
    } cases[] = {
        {"READDIAGNOSTICS", 0x10, true, "Successfully read diagnostics.\n"},
        {"READDIAGNOSTICS DISPLAY", 0x10, true, "Successfully read diagnostics.\n"},
        {"READDIAGNOSTICS OTHER 3 99", 0x10, true, "Successfully read diagnostics.\n"},
        {"READDIAGNOSTICS CHECK 3 16", 0x10, true, "Successfully read diagnostics.\n"},
        {"ReadDiagnostics check 3 0x10", 0x10, true, "Successfully read diagnostics.\n"},
        {"READDIAGNOSTICS CHECK 55 $7E", 0x10, true, "Successfully read diagnostics.\n"},
        {"READDIAGNOSTICS CHECK 3 0x110", 0x10, true, "Successfully read diagnostics.\n"},
        {"READDIAGNOSTICS CHECK 3 16", 0x11, false, "Diagnostics Check Fail, expected 0x10 at byte 3, but found 0x11"},
        {"READDIAGNOSTICS CHECK 3 5", 0x00, false, "Diagnostics Check Fail, expected 0x05 at byte 3, but found 0x00"},
        {"READDIAGNOSTICS CHECK 3 0x1FF", 0x10, false,
         "Diagnostics Check Fail, expected 0x1FF at byte 3, but found 0x10"},
        {"READDIAGNOSTICS CHECK 56 0", 0x10, false, "Invalid Check Byte passed"},
        {"READDIAGNOSTICS CHECK -1 0", 0x10, false, "Invalid Check Byte passed"},
        {"READDIAGNOSTICS CHECK 5", 0x10, false, "Invalid Check Byte passed"},
        {"READDIAGNOSTICS CHECK X 1", 0x10, false, "Invalid Check Byte passed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        link.requests.clear();
        link.answers = {FakeLink::Answer{true, 0, diagnosticsReply(c.byte3)}};
        EXPECT_EQ(run(QString::fromLatin1(c.line)), c.result);
        EXPECT_EQ(message, QLatin1String(c.message));
        // The block was read, at the frame's own address, whatever the check made of it.
        ASSERT_EQ(codes(), QList<int>{WireCommand::ReadDiagnostics});
        EXPECT_EQ(link.requests[0].address, state.GetAddressChar().toLatin1());
        // The reply is stored without an offset, so index 3 in the command, the reply and the
        // block are the same byte. It is stored even in the rows where the check fails.
        EXPECT_EQ(engine.DataBlock[Ch][3], c.byte3);
    }
}

TEST_F(TargetChecks, ReadDiagnosticsFailsWithTheReasonOfTheRead)
{
    // Silence and a one-byte 0x15 reply end in the same text, which comes from the read; the
    // comparison with byte 3 is not reached.
    for (const FakeLink::Answer &answer : {kNoAnswer, FakeLink::Answer{true, 0, bytes({0x15})}}) {
        link.answers = {answer};
        EXPECT_FALSE(run(QStringLiteral("READDIAGNOSTICS CHECK 3 16")));
        EXPECT_EQ(message, QLatin1String("Failed to read Diagnostics\nREAD_DIAGNOSTICS command failed."));
    }
}

// The id splits into revision (top 4 bits), part number (next 16) and manufacturer (bits 11 to 1):
// 0x4BA00477 gives 4, 0xBA00 and 0x477 >> 1 = 0x23B. Bit 0 is left out, so an id ending in 476
// passes too. An expected revision of 0 accepts the 4 that was read, whereas 5 does not.
TEST_F(TargetChecks, JtagIdComparedFieldByField)
{
    struct Case {
        const char *line;
        quint32 read;
        bool result;
        const char *message;
    } cases[] = {
        {"CHECKJTAGID 0x0BA00477", 0x4BA00477, true,
         "\nJTAG ID: \t0x4BA00477\nRevision: \t4\nPart Number:\t0xBA00\nManufacturer:\t0x023B\n\n"},
        {"CHECKJTAGID 0x0BA00477", 0x4BA00476, true,
         "\nJTAG ID: \t0x4BA00476\nRevision: \t4\nPart Number:\t0xBA00\nManufacturer:\t0x023B\n\n"},
        {"CHECKJTAGID $4BA00477", 0x4BA00477, true,
         "\nJTAG ID: \t0x4BA00477\nRevision: \t4\nPart Number:\t0xBA00\nManufacturer:\t0x023B\n\n"},
        {"CHECKJTAGID 0x0BA00477", 0x4BA01477, false,
         "Invalid JTAG ID!\nRead JTAG ID: 0x4BA01477, expected JTAG ID: 0x0BA00477\nRevision Read: 4, expected: 0"
         "\nPart Number Read: 0xBA01, expected: 0xBA00\nManufacturer Read: 0x023B, expected: 0x023B\n"},
        {"CHECKJTAGID 0x5BA00477", 0x4BA00477, false,
         "Invalid JTAG ID!\nRead JTAG ID: 0x4BA00477, expected JTAG ID: 0x5BA00477\nRevision Read: 4, expected: 5"
         "\nPart Number Read: 0xBA00, expected: 0xBA00\nManufacturer Read: 0x023B, expected: 0x023B\n"},
        {"CHECKJTAGID 0x0BA00479", 0x4BA00477, false,
         "Invalid JTAG ID!\nRead JTAG ID: 0x4BA00477, expected JTAG ID: 0x0BA00479\nRevision Read: 4, expected: 0"
         "\nPart Number Read: 0xBA00, expected: 0xBA00\nManufacturer Read: 0x023B, expected: 0x023C\n"},
        // Without "0x" the word is read as decimal, which it is not: all ones expected.
        {"CHECKJTAGID 1BA00477", 0x4BA00477, false,
         "Invalid JTAG ID!\nRead JTAG ID: 0x4BA00477, expected JTAG ID: 0xFFFFFFFF\nRevision Read: 4, expected: 15"
         "\nPart Number Read: 0xBA00, expected: 0xFFFF\nManufacturer Read: 0x023B, expected: 0x07FF\n"},
        {"CHECKJTAGID 0x0BA00477", 0, false, "\nFailed to read JTAG ID\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // The command compares the id already kept in the channel's state, so the test plants it
        // there. Zero counts as an id that was not read.
        state.JTAGReadID = c.read;
        EXPECT_EQ(run(QString::fromLatin1(c.line)), c.result);
        EXPECT_EQ(message, QLatin1String(c.message));
    }
    EXPECT_TRUE(link.requests.isEmpty()) << "the check reads nothing from the programmer";
}

// A type that is missing, negative or not a number passes without asking for the version.
// Otherwise the firmware's suffix decides the model: 5.33k is model 9, 5.33n the Series III/IV.
TEST_F(TargetChecks, ProgrammerModelCheck)
{
    // The fixture's programmer answers "5.33k": a Wren Series I/II (model 9).
    struct Case {
        const char *line;
        const char *firmware;
        bool result;
        const char *message;
        int versionReads;
        int programmerType; // afterwards
    } cases[] = {
        {"CHECKPROGTYPE", "Version 5.33k", true, "No programmer type specified to check", 0, 99},
        {"CHECKPROGTYPE -3", "Version 5.33k", true, "No programmer type specified to check", 0, 99},
        {"CHECKPROGTYPE WREN", "Version 5.33k", true, "No programmer type specified to check", 0, 99},
        {"CHECKPROGTYPE 9", "Version 5.33k", true, "Programmer Type OK", 1, 9},
        {"CHECKPROGTYPE 10", "Version 5.33k", false,
         "Invalid Programmer Type, expeceted Wren Series III/IV, but found Wren Series I/II", 1, 99},
        {"CHECKPROGTYPE 9", "Version 5.33n", false,
         "Invalid Programmer Type, expeceted Wren Series I/II, but found Wren Series III/IV", 1, 99},
        {"CHECKPROGTYPE 9", "none", false, "Failed to get programmer type", 1, 99},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        firmware = QString::fromLatin1(c.firmware);
        versionReads = 0;
        // 99 is none of the models used here, so finding it afterwards shows that the type is
        // stored only when the check succeeds.
        state.ProgrammerType = 99;
        EXPECT_EQ(run(QString::fromLatin1(c.line)), c.result);
        EXPECT_EQ(message, QLatin1String(c.message));
        EXPECT_EQ(versionReads, c.versionReads);
        EXPECT_EQ(state.ProgrammerType, c.programmerType);
    }
}

TEST_F(TargetChecks, PutInNimbusModeInsertsTheRecoveryOnlyOutsideNimbusMode)
{
    const QStringList script = {QStringLiteral("TargetOn"), QStringLiteral("PUTINNMBMODE"), QStringLiteral("Last")};
    QStringList expected = script;
    // The lines go in directly after the command at index 1, the first at 2 and the ninth at 10,
    // which moves Last from 2 to 11.
    for (int i = 0; i < kNineLines.size(); ++i)
        expected.insert(2 + i, kNineLines.at(i));

    // State 33 is taken as already in Nimbus mode: one status poll, and the script stays as it
    // was.
    statusState = 33;
    EXPECT_EQ(scriptAfter(script, 1), script);
    EXPECT_EQ(statusPolls, 1);

    statusState = 1;
    EXPECT_EQ(scriptAfter(script, 1), expected);

    // The state is still 1, so recovery is needed again. Auto-init shortens it to three lines, and
    // the override replaces the base project in the first of them.
    engine.UseAutoInit = true; // firmware 5.33 can use it
    state.ConfigOverride = QStringLiteral("#COLL.BPC #APP");
    EXPECT_EQ(scriptAfter(script, 1),
              (QStringList{QStringLiteral("TargetOn"), QStringLiteral("PUTINNMBMODE"),
                           QStringLiteral("GoAutoInit #COLL.BPC #APP"), QStringLiteral("Wait State=NIMBUS_MODE"),
                           QStringLiteral("ReadDiagnostics"), QStringLiteral("Last")}));
}

TEST_F(TargetChecks, PutInNimbusModeFailsWithoutAStatus)
{
    const QStringList script = {QStringLiteral("PUTINNMBMODE")};
    statusOk = false;
    // A value set by the test, so that the comparison at the end can tell whether the command
    // restored what it found.
    link.attempts = 2;
    EXPECT_FALSE(runAsScript(script));
    EXPECT_EQ(message, QLatin1String("unchanged"));
    EXPECT_EQ(engine.ScriptLines[Ch], script);
    EXPECT_EQ(link.attempts, 2) << "the link's attempts are put back";
}

// Two choices make up the load line: auto-init picks GoAutoInit over LoadConfig, and an empty
// override falls back to # and the base project. The reload and the wait go in ahead of the
// script's remaining lines.
TEST_F(TargetChecks, DeviceLockedCheckInsertsTheReloadAndAnIgnoringWait)
{
    struct Case {
        bool autoInit;
        const char *override;
        const char *loadLine;
    } cases[] = {
        {false, "", "LoadConfig #BASE.PRJ"},
        {false, "#COLL.BPC #APP", "LoadConfig #COLL.BPC #APP"},
        {true, "", "GoAutoInit #BASE.PRJ"},
        {true, "#COLL.BPC #APP", "GoAutoInit #COLL.BPC #APP"},
    };
    const QStringList script = {QStringLiteral("CHECKDEVICELOCKED"), QStringLiteral("Last")};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.loadLine);
        engine.UseAutoInit = c.autoInit;
        state.ConfigOverride = QString::fromLatin1(c.override);
        // Planted before each run to show that a successful check leaves the message alone.
        message = QStringLiteral("unchanged");
        EXPECT_TRUE(runAsScript(script));
        EXPECT_EQ(engine.ScriptLines[Ch],
                  (QStringList{QStringLiteral("CHECKDEVICELOCKED"), QString::fromLatin1(c.loadLine),
                               QStringLiteral("WAIT STATE=IGNORE_ERROR"), QStringLiteral("Last")}));
        EXPECT_EQ(message, QLatin1String("unchanged"));
    }
    // Requests are not cleared between rows, so this covers all four: the command edits the script
    // and leaves the link unused.
    EXPECT_TRUE(link.requests.isEmpty());
}
