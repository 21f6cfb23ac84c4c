/*
 * Runs the signature script lines one at a time against a fake link and checks the returned
 * result, the message, the requests sent and the state left behind. No target is read: a test puts
 * the signature in the channel state, and the line under test compares it, looks it up in a map or
 * prints it. A mismatch in the check resets the programmer and inserts recovery lines plus a
 * counted copy of the check into the channel's script, so those tests also inspect the script
 * itself. Matching and map lookup are tested directly first, since the commands build on them.
 */
#include "CommandsFixture.h"

#include "commands/SignatureCommands.h"
#include "engine/Keywords.h"

namespace {

// The full text for a read of 0x16E60001, which gets unlocking advice where other mismatches show
// only the two values. The quotation marks are typographic ones, written as escapes, and must
// match exactly.
const QString kExpectedLocked = QStringLiteral(
    "Signature Failure: read back 0x16E60001, Expected: 0x1E9502.\n\nThe target device is locked\nTo unlock the "
    "target device, select \u2018Always erase locked device\u2019 in the \u2018Erase settings\u2019.\n");

class SignatureCommands : public CommandsTest
{
protected:
    void SetUp() override
    {
        CommandsTest::SetUp();
        // Selects the recovery that starts with LoadConfig; the auto-init test turns this on to
        // get the other one.
        engine.UseAutoInit = false;
        // Ends up in the recovery's first line as "LoadConfig #app.prj".
        state.BaseProject = QStringLiteral("app.prj");
    }

    // The lines the channel's script holds after the first one.
    QStringList inserted() const { return engine.ScriptLines[Ch].mid(1); }
};

// A set mask bit drops that bit from the comparison. 0x1E9500 and 0x1E9502 differ only inside
// 0xFF, so that mask makes them equal, while 0x1E9600 also differs above it and still fails. With
// a negative mask, 0x770000001234 equals 0x1234 because the difference lies wholly above the low
// 32 bits.
TEST_F(SignatureCommands, MaskIgnoresItsBitsAndANegativeOneTheUpperHalf)
{
    struct Case {
        qint64 expected, read;
        int mask;
        bool matches;
    } cases[] = {
        {0x1E9502, 0x1E9502, 0, true},
        {0x1E9500, 0x1E9502, 0, false},
        {0x1E9500, 0x1E9502, 0xFF, true},
        {0x1E9600, 0x1E9502, 0xFF, false},
        {0x770000001234, 0x1234, 0, false},
        {0x770000001234, 0x1234, int(0x80000000), true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SignatureMatch::matches(c.expected, c.read, c.mask), c.matches)
            << std::hex << c.expected << " " << c.read << " " << c.mask;
}

// Keys are compared as text, not as numbers, so a key must have the same zero padding as the
// formatted signature; letter case does not matter. The value keeps its own case, and the first of
// two equal keys wins. A missing key, a key without "=" and an empty value all give an empty
// string, so callers cannot tell them apart.
TEST_F(SignatureCommands, MapIsLookedUpByTheSignaturesText)
{
    struct Case {
        const char *map;
        qint64 signature;
        const char *value;
    } cases[] = {
        {"0X1E9502=APPA,0X1E9602=APPB", 0x1E9602, "APPB"},
        {"0x1e9502=appa", 0x1E9502, "appa"},
        {"0X0000FF=APP", 0xFF, "APP"},
        {"0XFF=APP", 0xFF, ""},           // 0xFF is written "0x0000FF"
        {"0X1E95=APP", 0x1E95, ""},       // 0x1E95 is written "0x001E95"
        {"0X01=FIRST,0X01=SECOND", 1, "FIRST"},
        {"0X01", 1, ""},
        {"0X01=", 1, ""},
        {"", 0, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SignatureMatch::lookup(QLatin1String(c.map), c.signature), QLatin1String(c.value)) << c.map;
}

// Hex with 0x or $ and decimal are accepted. Negative, unreadable, missing or zero arguments turn
// masking off, and the line still succeeds.
TEST_F(SignatureCommands, MaskIsSetOnlyByAPositiveNumber)
{
    struct Case {
        const char *line;
        int mask;
    } cases[] = {
        {"SignatureMask 0xFF", 0xFF}, {"SIGNATUREMASK $10", 16}, {"SignatureMask 255", 255},
        {"SignatureMask -5", 0},      {"SignatureMask X", 0},     {"SignatureMask", 0},
        {"SignatureMask 0", 0},
    };
    for (const Case &c : cases) {
        // Starts from a nonzero mask, so the cases expecting 0 prove that the line clears an old
        // mask and does not merely leave it alone.
        state.SignatureMask = 7;
        EXPECT_TRUE(run(QLatin1String(c.line))) << c.line;
        EXPECT_EQ(state.SignatureMask, c.mask) << c.line;
    }
    EXPECT_TRUE(link_->requests.isEmpty());
}

// One match among the listed values is enough, and decimal works too: 2004226 is 0x1E9502. A count
// of #3 equals the link's three attempts and is still compared; only a higher one is refused.
TEST_F(SignatureCommands, CheckPassesOnAnyExpectedValue)
{
    struct Case {
        const char *line;
        qint64 read;
        int mask;
    } cases[] = {
        {"CheckSignature 0x1E9502", 0x1E9502, 0},
        {"CheckSignature $1E9500", 0x1E9502, 0xFF},
        {"CheckSignature 1 0x1E9502", 0x1E9502, 0},
        {"CheckSignature 1 2 2004226", 0x1E9502, 0},
        {"CheckSignature 0x1E9502 #NO_RETRY", 0x1E9502, 0},
        {"CheckSignature 0x1E9502 #3", 0x1E9502, 0},
    };
    for (const Case &c : cases) {
        state.Signature = c.read;
        state.SignatureMask = c.mask;
        EXPECT_TRUE(runAsScript({QLatin1String(c.line)})) << c.line;
        EXPECT_EQ(message, QLatin1String("Signature Pass")) << c.line;
        // A pass leaves the script as it was, with no recovery lines added.
        EXPECT_EQ(engine.ScriptLines[Ch].size(), 1) << c.line;
    }
    EXPECT_TRUE(link_->requests.isEmpty());
    EXPECT_EQ(link_->attempts, 3);
}

// Covers the failures that end the check at once, without recovery. An unreadable value after a
// good one is skipped, so "1 X 3" expects 0x01 or 0x03, but an unreadable first value means
// nothing is set, even with a good one behind it. The option needs a space before its "#", or it
// spoils the value it touches. A section name is trimmed and its apostrophe doubled. A read of 0
// is reported as a failed read.
TEST_F(SignatureCommands, CheckFailureTexts)
{
    struct Case {
        const char *line;
        qint64 read;
        QString message;
    } cases[] = {
        {"CheckSignature 0x1E9502 #NO_RETRY#Programming", 0x1E9602,
         QStringLiteral("Signature Read Failed at 'Programming' Section\nSignature Failure: read back 0x1E9602, "
                        "Expected: 0x1E9502")},
        {"CheckSignature 0x1E9502 #NO_RETRY# Jo's Test ", 0x1E9602,
         QStringLiteral("Signature Read Failed at 'Jo''s Test' Section\nSignature Failure: read back 0x1E9602, "
                        "Expected: 0x1E9502")},
        {"CheckSignature 1 2 3 #NO_RETRY", 4,
         QStringLiteral("Signature Failure: read back 0x04, Expected: 0x01 or 0x02 or 0x03")},
        {"CheckSignature 1 X 3 #NO_RETRY", 4, QStringLiteral("Signature Failure: read back 0x04, Expected: 0x01 or 0x03")},
        {"CheckSignature 0x1E9502 #NO_RETRY", 0,
         QStringLiteral("Signature Failure: failed to read back signature, Expected: 0x1E9502")},
        {"CheckSignature 0x1E9502 #NO_RETRY", 0x102,
         QStringLiteral("Signature Failure: read back 0x000102, Expected: 0x1E9502.\nDevice is LOCKED or NOT "
                        "RESPONDING\n")},
        {"CheckSignature 0x1E9502 #NO_RETRY", 0x16E60001, kExpectedLocked},
        // A count above the link's attempts compares nothing, a matching signature included.
        {"CheckSignature 0x1E9502 #4", 0x1E9502, QStringLiteral("Signature Failure: read back 0x1E9502, Expected: 0x1E9502")},
        {"CheckSignature", 0x1E9502, QStringLiteral("No Signature to check was set")},
        {"CheckSignature X 0x1E9502", 0x1E9502, QStringLiteral("No Signature to check was set")},
        {"CheckSignature 0x1E9502#NO_RETRY", 0x1E9502, QStringLiteral("No Signature to check was set")},
    };
    for (const Case &c : cases) {
        state.Signature = c.read;
        EXPECT_FALSE(runAsScript({QLatin1String(c.line)})) << c.line;
        EXPECT_EQ(message, c.message) << c.line;
        EXPECT_EQ(engine.ScriptLines[Ch].size(), 1) << c.line;
    }
    EXPECT_TRUE(link_->requests.isEmpty()) << "a failing check sends nothing";
    EXPECT_EQ(link_->attempts, 3);
}

// The count travels in the script text: the plain check inserts itself with #1, that one with #2,
// and so on up to #4. With three link attempts, #4 is over the limit, so the fifth run fails,
// after four resets.
TEST_F(SignatureCommands, MismatchRecoversUntilTheAttemptsAreUsedUp)
{
    state.Signature = 0x1E9602;
    engine.ScriptLines[Ch] = {QStringLiteral("CheckSignature 0x1E9502"), QStringLiteral("Label after")};
    engine.CurrentLine[Ch] = 0;
    const QStringList recovery = {QStringLiteral("LoadConfig #app.prj"),    QStringLiteral("GoNimbusMode"),
                                  QStringLiteral("TargetOn"),               QStringLiteral("Wait State=NIMBUS_MODE"),
                                  QStringLiteral("TimeReset"),              QStringLiteral("NMBPreProgramingMode"),
                                  QStringLiteral("Wait State=NIMBUS_MODE"), QStringLiteral("NMBISPInit"),
                                  QStringLiteral("Wait State=NIMBUS_MODE")};

    // Each run of the check inserts the recovery and itself with the next count, after the
    // line being run; the runner would reach that line once the recovery lines have passed.
    for (int n = 1; n <= 4; ++n) {
        // Taken from the script rather than written out here, so each pass runs the very line that
        // the previous pass inserted.
        const QString line = engine.ScriptLines[Ch].at(engine.CurrentLine[Ch]);
        // Emptied so that the first entry checked below belongs to this pass.
        link.attemptsSet.clear();
        ASSERT_TRUE(run(line)) << line.toStdString();
        EXPECT_EQ(message, QLatin1String("Reset Programmer successfully.")) << n;
        const int at = engine.CurrentLine[Ch] + 1;
        EXPECT_EQ(engine.ScriptLines[Ch].mid(at, recovery.size()), recovery) << n;
        const QString next = QStringLiteral("CHECKSIGNATURE 0X1E9502 #") + QString::number(n);
        EXPECT_EQ(engine.ScriptLines[Ch].at(at + recovery.size()), next);
        EXPECT_EQ(engine.ScriptLines[Ch].last(), QLatin1String("Label after"));
        EXPECT_EQ(link.attemptsSet.first(), 1) << "the reset is made once";
        EXPECT_EQ(link.attempts, 3) << n;
        // Skips the nine recovery lines and lands on the inserted check. Each pass moves ten lines
        // on: 0, 10, 20, 30, 40.
        engine.CurrentLine[Ch] = at + int(recovery.size());
    }
    EXPECT_EQ(codes(), QList<int>(4, WireCommand::ResetBrix));

    // Taken before the last run, to show that giving up inserts nothing more.
    const int lines = int(engine.ScriptLines[Ch].size());
    EXPECT_FALSE(run(engine.ScriptLines[Ch].at(engine.CurrentLine[Ch])));
    EXPECT_EQ(message, QLatin1String("Signature Failure: read back 0x1E9602, Expected: 0x1E9502"));
    EXPECT_EQ(int(engine.ScriptLines[Ch].size()), lines);
    EXPECT_EQ(codes().size(), 4);
    EXPECT_EQ(link.attempts, 3);
}

// With auto-init on, the recovery is three lines and its first carries the config override. Once
// both are reset, the LoadConfig recovery returns although the version set here stays: nine lines
// plus the check make ten.
TEST_F(SignatureCommands, RecoveryFollowsAutoInitAndTheConfigOverride)
{
    engine.UseAutoInit = true;
    state.SetVersionNumber(QStringLiteral("Version 5.33k"));
    state.ConfigOverride = QStringLiteral("#COLL.BPC #APP");
    state.Signature = 0x1E9602;
    // The section name and the count go; the check comes back with the next count.
    ASSERT_TRUE(runAsScript({QStringLiteral("CheckSignature 0x1E9502 0x1E9702 #1#Programming")}));
    EXPECT_EQ(inserted(), (QStringList{QStringLiteral("GoAutoInit #COLL.BPC #APP"),
                                       QStringLiteral("Wait State=NIMBUS_MODE"), QStringLiteral("ReadDiagnostics"),
                                       QStringLiteral("CHECKSIGNATURE 0X1E9502 0X1E9702 #2")}));

    state.ConfigOverride.clear();
    engine.UseAutoInit = false;
    ASSERT_TRUE(runAsScript({QStringLiteral("CheckSignature 0x1E9502")}));
    EXPECT_EQ(inserted().first(), QLatin1String("LoadConfig #app.prj"));
    EXPECT_EQ(inserted().size(), 10);
}

// When the reset is refused, its own message replaces the mismatch text. The link's attempts,
// lowered for the reset, must be restored on this path too.
TEST_F(SignatureCommands, FailedResetEndsTheCheckWithTheResetsText)
{
    state.Signature = 0x1E9602;
    link.answers = {FakeLink::Answer{false, 25, {}}};
    EXPECT_FALSE(runAsScript({QStringLiteral("CheckSignature 0x1E9502")}));
    EXPECT_EQ(message, QLatin1String("Failed to Reset programmer!"));
    EXPECT_EQ(codes(), QList<int>{WireCommand::ResetBrix});
    EXPECT_EQ(engine.ScriptLines[Ch].size(), 1) << "nothing is inserted";
    EXPECT_EQ(link.attempts, 3);
}

// The line succeeds whether or not it prints; ConsoleRun alone decides that here. The expected
// tail "3|1|0" is the channel, verbose on and prefix off.
TEST_F(SignatureCommands, DisplayWritesTheSignatureToTheConsole)
{
    QStringList console;
    engine.OnConsoleWrite = [&](const QString &text, int channel, bool verbose, bool prefix) {
        console << QStringLiteral("%1|%2|%3|%4").arg(text).arg(channel).arg(verbose).arg(prefix);
    };
    state.Signature = 0xFF;
    engine.ConsoleRun = false;
    EXPECT_TRUE(run(QStringLiteral("DisplaySignature")));
    EXPECT_TRUE(console.isEmpty());
    engine.ConsoleRun = true;
    EXPECT_TRUE(run(QStringLiteral("DisplaySignature")));
    EXPECT_EQ(console, QStringList{QStringLiteral("Signature read back: 0x0000FF|3|1|0")});
}

// The signature picks a project name, the preview list gives that name's number, and the request
// carries the number plus one: APPB=9 is sent as 0, 10. The name is found regardless of case, as
// "appa" shows.
TEST_F(SignatureCommands, ProgrammingStartsTheMappedProject)
{
    preview = {QStringLiteral("APPA=4"), QStringLiteral("APPB=9")};
    struct Case {
        const char *line;
        qint64 read;
        int wire; // 0: nothing sent
        QByteArray data;
    } cases[] = {
        {"TargetAutoProgBySig 0X1E9502=APPA,0X1E9602=APPB", 0x1E9602, WireCommand::TargetAutoProg, bytes({0, 10})},
        {"GoImmediateProgBySig 0x1e9502=appa,0X1E9602=APPB", 0x1E9502, WireCommand::GoImmediateProg, bytes({0, 5})},
        {"TargetAutoProgBySig 0X1E9502=APPA", 0x1E9602, 0, {}},
        {"GoImmediateProgBySig 0X1E9602=", 0x1E9602, 0, {}},
        {"TargetAutoProgBySig", 0x1E9602, 0, {}},
    };
    for (const Case &c : cases) {
        // The link is shared by all cases, so requests from the previous one would spoil the
        // counts below.
        link.requests.clear();
        state.Signature = c.read;
        const bool ok = run(QLatin1String(c.line));
        // An unmapped signature, an empty project name and a missing map end alike, before
        // anything is sent.
        if (c.wire == 0) {
            EXPECT_FALSE(ok) << c.line;
            EXPECT_EQ(message, QLatin1String("Invalid Signature read for project")) << c.line;
            EXPECT_TRUE(link.requests.isEmpty()) << c.line;
            continue;
        }
        EXPECT_TRUE(ok) << c.line << " " << message.toStdString();
        EXPECT_EQ(message, QLatin1String("Started Target Autoprogramming.")) << c.line;
        ASSERT_EQ(link.requests.size(), 1) << c.line;
        EXPECT_EQ(link.requests[0].code, c.wire) << c.line;
        EXPECT_EQ(link.requests[0].data, c.data) << c.line;
    }
}

// The signature is mapped here, but its project is not in the preview list, so the message comes
// from starting the project and not from the lookup.
TEST_F(SignatureCommands, ProgrammingReportsTheStartsFailure)
{
    preview = {QStringLiteral("APPA=4")};
    state.Signature = 0x1E9502;
    EXPECT_FALSE(run(QStringLiteral("TargetAutoProgBySig 0X1E9502=APPB")));
    EXPECT_EQ(message, QLatin1String("The Project 'APPB' cannot be found in the Programmer On-Board Memory Store."));
}

// The collection is the base project up to its "#", without the space before it; the mapped name
// then replaces BOOT. Spaces inside the path stay.
TEST_F(SignatureCommands, SetProgProjectTakesTheBaseCollection)
{
    state.BaseProject = QStringLiteral("/data/Line 1/coll.bpc #BOOT");
    state.Signature = 0x1E9502;
    ASSERT_TRUE(run(QStringLiteral("SetProgProjectBySig 0X1E9602=OTHER,0X1E9502=APP")));
    EXPECT_EQ(state.ProgrammingProject, QLatin1String("/data/Line 1/coll.bpc#APP"));
    EXPECT_EQ(message, QLatin1String("Set base project to APP"));

    // An unmapped signature must leave the project chosen earlier in place.
    state.Signature = 0x1E9702;
    EXPECT_FALSE(run(QStringLiteral("SetProgProjectBySig 0X1E9602=OTHER,0X1E9502=APP")));
    EXPECT_EQ(message, QLatin1String("Invalid Signature read for project"));
    EXPECT_EQ(state.ProgrammingProject, QLatin1String("/data/Line 1/coll.bpc#APP"));
    EXPECT_TRUE(link.requests.isEmpty());
}

} // namespace
