// Programming-mode entry and its recovery, the signature decoding, target power, sense, I/O,
// the flash test and the address pointer, against the fake link.

#include "CommandsFixture.h"
#include "formats/ProjectBuilder.h"

#include "commands/NimbusModeCommands.h"
#include "engine/Keywords.h"
#include "engine/ScriptCodes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Runs the commands against a fake link that answers from a queue or from a responder function,
// and checks the request codes and bytes, the messages, the frame and the script lines. Requests
// beyond the queued answers succeed, so a test lists just the answers up to the last one it cares
// about. Entry recovers by inserting lines into the channel's script, which is why those tests go
// through runAsScript with a line index. Power recovery happens inside the one command instead.
// Commands that change the link's attempts or time-out must restore them on success and on failure
// alike.
const QString kTimeoutAdvice = QStringLiteral(
    "\nCommunications Timeout Error, Timeout is set to be 1000ms.\nTry increasing the Communications Timeout");

// A refusal is 0x15, then 0xAA to announce debug information, then the number of debug bytes, here
// none.
const FakeLink::Answer kRefused{true, 0, bytes({0x15, 0xAA, 0})};
// Error 25 is the one that can bring the time-out advice; a failure with error 3 gets the plain
// message.
const FakeLink::Answer kNoAnswer{false, 25, {}};
const FakeLink::Answer kAck{true, 0, bytes({0x06})};

class NimbusMode : public CommandsTest
{
protected:
    void SetUp() override
    {
        CommandsTest::SetUp();
        engine.ScriptPath = dir.path();
        // The value that must be back after a command; entry lowers it to 1 while it sends its
        // request.
        link.attempts = 3;
    }

    // A project file of device family 1 in the script folder, as "LoadConfig #name" reads it.
    void writeProject(const QString &name)
    {
        ProjectBuilder project;
        project.configBase = QByteArray(186, '\0');
        project.configBase[52] = 1;
        ASSERT_TRUE(project.writeTo(QDir(dir.path()).filePath(name)));
    }

    QTemporaryDir dir;
};

} // namespace

// Feeds replies straight to the decoder, without a link. Family, subtype, reply length and reader
// together decide where the signature ends and the JTAG ID begins. The signature starts at byte 2
// and is read high byte first. Non-JTAG families take seven bytes whatever the two read flags say.
// JTAG families take three bytes and an ID from byte 5, or in the long form four bytes and an ID
// from byte 6.
TEST(TargetSignatureDecode, ByFamilyReplyLengthAndReader)
{
    using R = TargetSignature::Reader;
    // Short form: bytes 2 to 4 give 0x1E950F and bytes 5 to 8 give 0x4BA00477. The ten-byte reply
    // moves the split by one, giving 0x1E950F4B and 0xA0047799.
    const QByteArray nine = bytes({0, 0, 0x1E, 0x95, 0x0F, 0x4B, 0xA0, 0x04, 0x77});
    const QByteArray ten = bytes({0, 0, 0x1E, 0x95, 0x0F, 0x4B, 0xA0, 0x04, 0x77, 0x99});
    const QByteArray avr = bytes({0, 0, 0x1E, 0x95, 0x0F, 0, 0, 0, 0});
    struct Case {
        const char *name;
        int family, subType;
        bool readSignature, readJtag;
        QByteArray reply;
        R reader;
        qint64 signature;
        quint32 jtag; // 0xDEADBEEF: left as it was
    } cases[] = {
        {"not JTAG: seven bytes, always", 1, 0, false, true, avr, R::ProgrammingModeEntry, 0x1E950F00000000LL,
         0xDEADBEEF},
        {"JTAG, 9 bytes", 9, 0, true, true, nine, R::SignatureRead, 0x1E950F, 0x4BA00477},
        {"JTAG, 9 bytes, entry", 21, 0, true, true, nine, R::ProgrammingModeEntry, 0x1E950F, 0x4BA00477},
        {"JTAG, 10 bytes", 9, 0, true, true, ten, R::SignatureRead, 0x1E950F4B, 0xA0047799},
        {"STM32, 9 bytes, entry takes the long form", 18, 4, true, true, nine, R::ProgrammingModeEntry, 0x1E950F4B,
         0xA0047700},
        {"STM32, 9 bytes, signature read does not", 18, 4, true, true, nine, R::SignatureRead, 0x1E950F, 0x4BA00477},
        {"Energy Micro, entry", 18, 8, true, true, nine, R::ProgrammingModeEntry, 0x1E950F4B, 0xA0047700},
        {"ReadSignature off", 9, 0, false, true, nine, R::SignatureRead, 0, 0x4BA00477},
        {"ReadJTAGID off", 9, 0, true, false, nine, R::SignatureRead, 0x1E950F, 0xDEADBEEF},
    };
    for (const Case &c : cases) {
        PellState f;
        f.MicroType = QChar(c.family);
        f.SubSetAlgorithm = c.subType;
        f.ReadSignature = c.readSignature;
        f.ReadJTAGID = c.readJtag;
        // Neither start value is zero, which shows how the flags differ: with ReadSignature off
        // the signature becomes 0, while with ReadJTAGID off the old ID stays.
        f.Signature = 77;
        f.JTAGReadID = 0xDEADBEEF;
        // Zero-filled because the long form can read one byte past a nine-byte reply: the ID is
        // then A0 04 77 and the zero at index 9, that is 0xA0047700.
        std::array<quint8, 20> block{};
        std::copy(c.reply.begin(), c.reply.end(), block.begin());
        TargetSignature::decode(f, block, int(c.reply.size()), c.reader);
        EXPECT_EQ(f.Signature, c.signature) << c.name;
        EXPECT_EQ(f.JTAGReadID, c.jtag) << c.name;
    }
}

TEST_F(NimbusMode, ModeCommandsSendTheirCodeAndReportTheOutcome)
{
    // The same unanswered request gives different texts: GoNimbusMode and NMBSignatureRead add the
    // time-out advice, TargetSense and TargetIORead do not. An answer that arrives but starts with
    // 0x15 fails without advice.
    struct Case {
        const char *line;
        int code;
        FakeLink::Answer answer;
        bool ok;
        QString message;
    } cases[] = {
        {"GoNimbusMode", 46, kAck, true, QStringLiteral("Set NMB Mode OK")},
        {"GoNimbusMode", 46, kNoAnswer, false, QStringLiteral("Failed to Go NIMBUS Mode!") + kTimeoutAdvice},
        {"NMBPreProgramingMode", 44, kAck, true, QStringLiteral("Set NMB Pre-Programming OK")},
        {"NMBPreProgramingMode", 44, {false, 3, {}}, false, QStringLiteral("Failed to Set NMB Pre-Programming!")},
        {"TargetSense", 13, kAck, true, QStringLiteral("Brix/Tarn ISP now in Taget Sense Mode.")},
        {"TargetSense", 13, kNoAnswer, false, QStringLiteral("Failed to put into Target Sense!")},
        {"NMBSignatureRead", 40, kNoAnswer, false, QStringLiteral("Failed to Get Signature!") + kTimeoutAdvice},
        {"NMBSignatureRead", 40, {true, 0, bytes({0x15})}, false, QStringLiteral("Failed to Get Signature!")},
        {"TargetIORead", 10, kNoAnswer, false, QStringLiteral("Failed to read target IO!")},
        {"TargetIORead", 10, {true, 0, bytes({1, 2, 3})}, true, QStringLiteral("Read Target IO OK..")},
    };
    for (const Case &c : cases) {
        link.requests.clear();
        // Assigning replaces the whole queue, so an answer left over from one row cannot reach the
        // next.
        link.answers = {c.answer};
        EXPECT_EQ(run(QLatin1String(c.line)), c.ok) << c.line;
        EXPECT_EQ(message, c.message) << c.line;
        // Exactly one code per row: none of these commands repeats its request after a failure.
        ASSERT_EQ(codes(), QList<int>{c.code}) << c.line;
        EXPECT_EQ(link.requests[0].address, state.GetAddressChar().toLatin1()) << c.line;
        EXPECT_TRUE(link.requests[0].data.isEmpty()) << c.line;
    }
    // Reads what the last row left behind, so the successful TargetIORead has to stay at the end
    // of the table.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(engine.DataBlock[Ch].data()), 3), bytes({1, 2, 3}))
        << "the I/O reply stays in the data block";
}

TEST_F(NimbusMode, SignatureReadClearsTheOldSignatureAndDecodesTheNew)
{
    state.MicroType = QChar(9);
    state.ReadSignature = true;
    state.ReadJTAGID = true;
    // Stale values that must be gone even though the first read fails, so a failed read cannot
    // pass off an earlier target's signature as the current one.
    state.Signature = 5;
    state.JTAGReadID = 6;
    link.answers = {kNoAnswer};
    EXPECT_FALSE(run(QStringLiteral("NMBSignatureRead")));
    EXPECT_EQ(state.Signature, 0);
    EXPECT_EQ(state.JTAGReadID, 0u);

    // Byte 0 is the acknowledgement, bytes 2 to 4 are the signature and bytes 5 to 8 the JTAG ID,
    // the short form for family 9.
    link.answers = {{true, 0, bytes({0x06, 0, 0x1E, 0x95, 0x0F, 0x4B, 0xA0, 0x04, 0x77})}};
    EXPECT_TRUE(run(QStringLiteral("NMBSignatureRead")));
    EXPECT_EQ(message, QLatin1String("Read Signature OK"));
    EXPECT_EQ(state.Signature, 0x1E950F);
    EXPECT_EQ(state.JTAGReadID, 0x4BA00477u);
    EXPECT_EQ(engine.DataBlock[Ch][0], 0) << "the acknowledge byte is cleared";
}

TEST_F(NimbusMode, EntryAtTheFirstRequestReadsTheSignature)
{
    state.MicroType = QChar(1);
    // An accepted entry carries the signature in the same reply, so no separate read request
    // follows.
    link.answers = {{true, 0, bytes({0x06, 0, 0x1E, 0x95, 0x0F, 0, 0, 0, 0})}};
    EXPECT_TRUE(run(QStringLiteral("NMBISPINIT")));
    EXPECT_EQ(message, QLatin1String("Set Programming Mode OK and Read Signature"));
    EXPECT_TRUE(state.BeenInNMBMode);
    EXPECT_EQ(state.Signature, 0x1E950F00000000LL);
    EXPECT_EQ(codes(), QList<int>{39});
    ASSERT_FALSE(link.attemptsSet.isEmpty());
    // The list keeps the values set during the command, since by now the count itself is back at
    // 3.
    EXPECT_EQ(link.attemptsSet.first(), 1) << "one attempt per request";
    EXPECT_EQ(link.attempts, 3);
    EXPECT_EQ(clock.nowMs(), 1'000'100) << "the pause before the request";
}

TEST_F(NimbusMode, RefusedEntryResetsAndInsertsTheRecoveryLines)
{
    state.BaseProject = QStringLiteral("base.prj");
    engine.UseAutoInit = false;
    // A line before and a line after the entry show that the recovery block goes directly behind
    // the refused line and pushes the rest down.
    const QStringList script = {QStringLiteral("GoNimbusMode"), QStringLiteral("NMBISPINIT"),
                                QStringLiteral("EndScript")};
    link.answers = {kRefused, kAck};
    // A refusal with attempts left counts as success for the line: the message stays as it was and
    // the inserted lines carry on the work.
    EXPECT_TRUE(runAsScript(script, 1));
    EXPECT_EQ(message, QLatin1String("unchanged"));
    EXPECT_FALSE(state.BeenInNMBMode);
    ASSERT_GE(codes().size(), 2);
    // The programmer is reset before the inserted lines get their turn. Only the first two codes
    // are compared, as the reset may send more.
    EXPECT_EQ(codes().mid(0, 2), (QList<int>{39, WireCommand::ResetBrix}));
    // Nine lines go in, turning three into twelve. The retry carries the number 1, which is how
    // the next attempt knows how many went before it.
    EXPECT_EQ(engine.ScriptLines[Ch],
              (QStringList{QStringLiteral("GoNimbusMode"), QStringLiteral("NMBISPINIT"),
                           QStringLiteral("LoadConfig #base.prj"), QStringLiteral("GoNimbusMode"),
                           QStringLiteral("TargetOn"), QStringLiteral("Wait State=NIMBUS_MODE"),
                           QStringLiteral("TimeReset"), QStringLiteral("NMBPreProgramingMode"),
                           QStringLiteral("Wait State=NIMBUS_MODE"), QStringLiteral("NMBISPInit 1"),
                           QStringLiteral("Wait State=NIMBUS_MODE"), QStringLiteral("EndScript")}));
    EXPECT_EQ(link.attempts, 3);

    // The inserted attempt, refused, inserts the next sequence after itself.
    link.requests.clear();
    link.answers = {kRefused, kAck};
    // Index 9 is the inserted "NMBISPInit 1". Its own block goes to 10 to 18, so the first block's
    // wait moves from 10 to 19 and EndScript from 11 to 20.
    EXPECT_TRUE(runAsScript(engine.ScriptLines[Ch], 9));
    const QStringList &lines = engine.ScriptLines[Ch];
    ASSERT_EQ(lines.size(), 21);
    EXPECT_EQ(lines.at(10), QLatin1String("LoadConfig #base.prj"));
    EXPECT_EQ(lines.at(17), QLatin1String("NMBISPInit 2"));
    EXPECT_EQ(lines.at(19), QLatin1String("Wait State=NIMBUS_MODE")) << "the first sequence's own wait";

    // The last attempt inserts nothing and fails the line.
    link.requests.clear();
    link.answers = {kRefused};
    // A copy, not a reference like the list above, so the comparison after the run can reveal an
    // insertion.
    const QStringList before = engine.ScriptLines[Ch];
    EXPECT_FALSE(runAsScript(before, 17));
    EXPECT_EQ(message, QLatin1String("Failed to Enter Programming Mode, tried 3 times!\n\nDebug Info "))
        << "a refusal without debug bytes keeps only the heading";
    EXPECT_EQ(engine.ScriptLines[Ch], before);
    // After the last refusal there is no reset either, just the entry request.
    EXPECT_EQ(codes(), QList<int>{39});
}

// Each line carries a number that leaves at most one attempt, so the failure text appears at once.
// Debug bytes are listed only when 0xAA follows the 0x15: 15 AA 02 12 34 gives "0x12, 0x34", while
// 15 00 02 12 34 gives no debug heading at all. Subtype 1 changes the heading. With the number 3
// the attempts are already used up, so nothing is sent and the queued time-out never reaches the
// message.
TEST_F(NimbusMode, EntryFailureTexts)
{
    struct Case {
        const char *line;
        int subType;
        FakeLink::Answer answer;
        QString message;
        int requests;
    } cases[] = {
        {"NMBISPInit 2", 0, {true, 0, bytes({0x15, 0xAA, 2, 0x12, 0x34})},
         QStringLiteral("Failed to Enter Programming Mode, tried 3 times!\n\nDebug Info - 0x12, 0x34"), 1},
        {"NMBISPInit 2", 1, {true, 0, bytes({0x15, 0xAA, 1, 0xAB})},
         QStringLiteral("Failed to Enter Programming Mode, tried 3 times!\n\nAT91SAM7 Debug Info - 0xAB"), 1},
        {"NMBISPInit 2", 0, {true, 0, bytes({0x15, 0xAA, 0})},
         QStringLiteral("Failed to Enter Programming Mode, tried 3 times!\n\nDebug Info "), 1},
        {"NMBISPInit 2", 0, kNoAnswer, QStringLiteral("Failed to Enter Programming Mode, tried 3 times!") + kTimeoutAdvice,
         1},
        {"NMBISPInit 2", 0, {true, 0, bytes({0x15, 0x00, 2, 0x12, 0x34})},
         QStringLiteral("Failed to Enter Programming Mode, tried 3 times!"), 1},
        {"NMBISPInit 3", 0, kNoAnswer, QStringLiteral("Failed to Enter Programming Mode, tried 3 times!"), 0},
    };
    for (const Case &c : cases) {
        link.requests.clear();
        link.answers = {c.answer};
        state.SubSetAlgorithm = c.subType;
        EXPECT_FALSE(run(QLatin1String(c.line))) << c.line;
        EXPECT_EQ(message, c.message) << c.line;
        EXPECT_EQ(link.requests.size(), c.requests) << c.line;
        EXPECT_EQ(link.attempts, 3) << c.line;
    }
}

TEST_F(NimbusMode, FailingResetEndsTheAttemptsWithoutInsertion)
{
    // The entry is refused and the reset then goes unanswered. Recovery lines are inserted only
    // after a successful reset, so the script must stay as it was.
    link.answers = {kRefused, kNoAnswer, kNoAnswer, kNoAnswer};
    const QStringList script = {QStringLiteral("NMBISPINIT")};
    EXPECT_FALSE(runAsScript(script));
    EXPECT_TRUE(message.startsWith(QLatin1String("Failed to Enter Programming Mode, tried 3 times!")))
        << message.toStdString();
    EXPECT_EQ(engine.ScriptLines[Ch], script);
    EXPECT_EQ(link.attempts, 3);
}

TEST_F(NimbusMode, BroadcastReRequestsCountAsAttempts)
{
    // A programmer that refuses the first request and accepts the 9-byte repeat, for ever.
    engine.DoBroadcastIfPossible = true;
    int requests = 0;
    // Returning nullopt leaves a request to the link's normal answering, so only code 39 is
    // steered here.
    link.responder = [&](const FakeLink::Request &r) -> std::optional<FakeLink::Answer> {
        if (r.code != 39)
            return std::nullopt;
        // Odd requests are refused and even ones acknowledged, so every first request fails and
        // every repeat is accepted.
        return ++requests % 2 ? kRefused : kAck;
    };
    EXPECT_FALSE(run(QStringLiteral("NMBISPINIT")));
    // Three rounds of a refused request and its accepted repeat. Without the limit of three, this
    // programmer would keep the command going for ever.
    EXPECT_EQ(requests, 6);
    EXPECT_TRUE(message.startsWith(QLatin1String("Failed to Enter Programming Mode, tried 3 times!")));
    EXPECT_EQ(link.attempts, 3);

    // A refused repeat ends at once, without recovery lines.
    requests = 0;
    link.responder = [&](const FakeLink::Request &r) -> std::optional<FakeLink::Answer> {
        if (r.code != 39)
            return std::nullopt;
        ++requests;
        return kRefused;
    };
    // The script holds just this line, so any inserted recovery line would show in its size.
    engine.ScriptLines[Ch] = {QStringLiteral("NMBISPINIT")};
    EXPECT_FALSE(run(QStringLiteral("NMBISPINIT")));
    // The first request and its one repeat; a refused repeat does not start another round.
    EXPECT_EQ(requests, 2);
    EXPECT_EQ(engine.ScriptLines[Ch].size(), 1);
}

// Values go out as two bytes, high byte first, cut to their low 16 bits: 65537 is 0x10001 and
// sends 00 01, and -1 sends FF FF. Hexadecimal needs a prefix, $ or 0x; 12AB without one is
// rejected. A rejected or missing value sends nothing, and NMBSetAddress has separate messages for
// the two.
TEST_F(NimbusMode, RequestBytes)
{
    struct Case {
        const char *line;
        bool ok;
        int code; // -1: nothing sent
        QByteArray data;
        const char *message;
    } cases[] = {
        {"TargetIOWrite $120", true, 11, bytes({0x01, 0x20}), "Written to target IO Successfully."},
        {"TargetIOWrite 65537", true, 11, bytes({0x00, 0x01}), "Written to target IO Successfully."},
        {"TargetIOWrite 12AB", false, -1, {}, "Invalid IO Value to write"},
        {"TargetIOWrite", false, -1, {}, "Invalid IO Value to write"},
        {"NMBSetAddress 65536", true, 34, bytes({0, 0}), "Set new Address Pointer."},
        {"NMBSetAddress -1", true, 34, bytes({0xFF, 0xFF}), "Set new Address Pointer."},
        {"NMBSetAddress $10", true, 34, bytes({0, 0x10}), "Set new Address Pointer."},
        {"NMBSetAddress 0x1234", true, 34, bytes({0x12, 0x34}), "Set new Address Pointer."},
        {"NMBSetAddress 12AB", false, -1, {}, "Invalid Data Word format has been passed."},
        {"NMBSetAddress", false, -1, {}, "No Data Word have been passed."},
    };
    for (const Case &c : cases) {
        link.requests.clear();
        EXPECT_EQ(run(QLatin1String(c.line)), c.ok) << c.line;
        EXPECT_EQ(message, QLatin1String(c.message)) << c.line;
        if (c.code < 0) {
            EXPECT_TRUE(link.requests.isEmpty()) << c.line;
            continue;
        }
        ASSERT_EQ(link.requests.size(), 1) << c.line;
        EXPECT_EQ(link.requests[0].code, c.code) << c.line;
        EXPECT_EQ(link.requests[0].data, c.data) << c.line;
    }

    // Error 25 again, but these two commands report it with their plain text.
    link.answers = {kNoAnswer};
    EXPECT_FALSE(run(QStringLiteral("NMBSetAddress 1")));
    EXPECT_EQ(message, QLatin1String("Failed to Set Address Pointer!")) << "no time-out advice";
    link.answers = {kNoAnswer};
    EXPECT_FALSE(run(QStringLiteral("TargetIOWrite 1")));
    EXPECT_EQ(message, QLatin1String("Failed to write to target IO!"));
}

TEST_F(NimbusMode, SetAddressGoesToTheChannelsOwnProgrammer)
{
    wait = false;
    // Built by hand to call the command directly with '\xFF' in the context; the request must
    // still carry the address held by the channel's frame.
    CommandContext ctx{engine,  Ch,      ScriptCode::NMBSETADDRESS, '\xFF', QStringLiteral("NMBSETADDRESS 5"),
                       QStringLiteral("NMBSETADDRESS 5"), message, wait};
    ASSERT_TRUE(cmdNmbSetAddress(ctx));
    ASSERT_EQ(link.requests.size(), 1);
    EXPECT_EQ(link.requests[0].address, state.GetAddressChar().toLatin1());
}

TEST_F(NimbusMode, ReadAddressWantsTwoOrFourBytes)
{
    // Three bytes are neither of the accepted lengths. The line fails although the link answered,
    // and the message is left alone.
    link.answers = {{true, 0, bytes({1, 2, 3})}};
    EXPECT_FALSE(run(QStringLiteral("NMBReadAddress")));
    EXPECT_EQ(message, QLatin1String("unchanged"));

    link.answers = {{true, 0, bytes({0xA1, 0xB2, 0xC3, 0xD4})}};
    // Text after the command is ignored.
    EXPECT_TRUE(run(QStringLiteral("NMBReadAddress anything")));
    EXPECT_EQ(message, QLatin1String("Read NMB Address OK.."));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(engine.DataBlock[Ch].data()), 4),
              bytes({0xA1, 0xB2, 0xC3, 0xD4}));

    link.answers = {kNoAnswer};
    EXPECT_FALSE(run(QStringLiteral("NMBReadAddress")));
    EXPECT_EQ(message, QLatin1String("Failed to read NMB Address"));
    // One request per call, including the one whose reply had the wrong length: a bad length is
    // not retried.
    EXPECT_EQ(codes(), (QList<int>{43, 43, 43}));
}

TEST_F(NimbusMode, TargetOnOnlyWhereTheChannelMayPowerTheTarget)
{
    state.CanPowerTarget = false;
    // A channel that may not power its target treats the line as done, so the same script runs on
    // both kinds of channel.
    EXPECT_TRUE(run(QStringLiteral("TargetOn 250")));
    EXPECT_EQ(message, QLatin1String("unchanged"));
    EXPECT_TRUE(link.requests.isEmpty());

    state.CanPowerTarget = true;
    const qint64 start = clock.nowMs();
    EXPECT_TRUE(run(QStringLiteral("TargetOn 250")));
    EXPECT_EQ(message, QLatin1String("Initiated Target On Successfully."));
    EXPECT_EQ(codes(), QList<int>{12});
    // The argument is the pause in milliseconds after power comes on, spent on the fake clock.
    EXPECT_EQ(clock.nowMs() - start, 250);
}

TEST_F(NimbusMode, TargetOnRecoversThroughResetReloadAndNimbusMode)
{
    // The recovery reloads the base project from the script folder, so the file has to exist for
    // this path to succeed.
    writeProject(QStringLiteral("base.prj"));
    state.BaseProject = QStringLiteral("base.prj");
    // Not acknowledged once; the try with the reload counts twice, so the third attempt is
    // the next request.
    link.answers = {kNoAnswer};
    const qint64 start = clock.nowMs();
    EXPECT_TRUE(run(QStringLiteral("TargetOn 250")));
    EXPECT_EQ(message, QLatin1String("Initiated Target On Successfully."));
    const QList<int> sent = codes();
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent.first(), 12);
    EXPECT_EQ(sent.last(), 12);
    // The first request and the one after recovery. A third would mean that the try with the
    // reload had counted only once.
    EXPECT_EQ(sent.count(12), 2);
    EXPECT_EQ(sent.count(WireCommand::ResetBrix), 2);
    EXPECT_EQ(sent.count(46), 2) << "Nimbus mode after the reload and after the second reset";
    EXPECT_TRUE(sent.contains(WireCommand::LoadConfig));
    EXPECT_GE(clock.nowMs() - start, 3 * 100 + 250) << "three recovery pauses and the pause after power";
    EXPECT_EQ(link.attempts, 3);
}

TEST_F(NimbusMode, TargetOnGivesUpWithAFinalReset)
{
    // The programmer resets but the base project cannot be reloaded: the line fails at once
    // with the message as it was.
    int powers = 0;
    // Only the power request goes unanswered, so the reset works and the recovery gets as far as
    // the reload.
    link.responder = [&](const FakeLink::Request &r) -> std::optional<FakeLink::Answer> {
        if (r.code != 12)
            return std::nullopt;
        ++powers;
        return kNoAnswer;
    };
    // No such file is written to the script folder, which makes the reload fail before a second
    // power request.
    state.BaseProject = QStringLiteral("missing.prj");
    EXPECT_FALSE(run(QStringLiteral("TargetOn")));
    EXPECT_EQ(message, QLatin1String("unchanged"));
    EXPECT_EQ(powers, 1);
    EXPECT_EQ(link.attempts, 3);

    // Resets fail too: each try sends 12 and two resets; the last reset before failing.
    int resets = 0;
    powers = 0;
    // Now nothing is answered. The failed resets keep the recovery from reaching the reload, so
    // all three tries are used.
    link.responder = [&](const FakeLink::Request &r) {
        resets += r.code == WireCommand::ResetBrix;
        powers += r.code == 12;
        return std::optional<FakeLink::Answer>(kNoAnswer);
    };
    EXPECT_FALSE(run(QStringLiteral("TargetOn")));
    EXPECT_EQ(message, QStringLiteral("Failed to put target ON!") + kTimeoutAdvice);
    EXPECT_EQ(powers, 3);
    // Two resets in each of three tries and one last reset before the line fails, seven in all.
    EXPECT_EQ(resets, 2 * 3 + 1);
    EXPECT_EQ(link.attempts, 3);
}

TEST_F(NimbusMode, TargetSenseUnderManualConnectionWaitsForTheOperator)
{
    state.SetManualConnect(true);
    EXPECT_TRUE(run(QStringLiteral("TargetSense")));
    EXPECT_EQ(message, QLatin1String("unchanged"));
    // The override tells the rest of the engine what the operator has to do; the line itself
    // succeeds and sends nothing.
    EXPECT_EQ(state.GetOverrideError(), oeTargetSense);
    EXPECT_TRUE(link.requests.isEmpty());
}

TEST_F(NimbusMode, FlashTestSkippedWithItsWaitLine)
{
    engine.IgnoreFlashTest = true;
    struct Case {
        const char *next; // nullptr: the test is the last line
        // The wait is skipped only when the whole next line matches, ignoring case; a trailing
        // space is enough to keep it. Without the skip, the script would wait on a test that never
        // started.
        bool skipsNext;
    } cases[] = {
        {"WAIT STATE=WAITING", true},
        {"wait state=waiting", true},
        {"WAIT STATE=WAITING ", false},
        {"Wait State=CONNECTED", false},
        {nullptr, false},
    };
    for (const Case &c : cases) {
        QStringList script = {QStringLiteral("FlashTest 3")};
        if (c.next)
            script << QLatin1String(c.next);
        EXPECT_TRUE(runAsScript(script)) << (c.next ? c.next : "last line");
        // Index 1 is the wait line itself: the command moves the current line onto it, or leaves
        // it at 0 when there is nothing to skip.
        EXPECT_EQ(engine.CurrentLine[Ch], c.skipsNext ? 1 : 0) << (c.next ? c.next : "last line");
        EXPECT_EQ(message, QLatin1String("unchanged"));
    }
    EXPECT_TRUE(link.requests.isEmpty());
}

TEST_F(NimbusMode, FlashTestByPageOrProjectName)
{
    // The list gives each project's position from 0, while the request counts pages from 1:
    // Radio=0 sends 00 01 and Base=7 sends 00 08. A plain number is sent as given, so 258 becomes
    // 01 02.
    preview = {QStringLiteral("Radio=0"), QStringLiteral("Base=7")};
    link.timeout = 500;
    int timeoutSent = 0;
    link.responder = [&](const FakeLink::Request &r) -> std::optional<FakeLink::Answer> {
        if (r.code == 9)
            timeoutSent = link.timeout;
        return std::nullopt;
    };
    struct Case {
        const char *line;
        bool ok;
        QByteArray page; // empty: nothing sent
    } cases[] = {
        {"FlashTest $Radio", true, bytes({0, 1})},
        {"FlashTest $ base ", true, bytes({0, 8})},
        {"FlashTest 258", true, bytes({1, 2})},
        {"FlashTest $Nowhere", false, {}},
    };
    for (const Case &c : cases) {
        link.requests.clear();
        EXPECT_EQ(run(QLatin1String(c.line)), c.ok) << c.line;
        if (c.page.isEmpty()) {
            EXPECT_TRUE(link.requests.isEmpty()) << c.line;
            continue;
        }
        EXPECT_EQ(message,
                  QLatin1String("Sent Flash test command Successfully.  GetSystemStatus to determine it's success."));
        ASSERT_EQ(link.requests.size(), 1) << c.line;
        EXPECT_EQ(link.requests[0].data, c.page) << c.line;
        // 500 is raised to 1000 for the request and then put back; the 2000 used further down is
        // already long enough and stays.
        EXPECT_EQ(timeoutSent, 1000) << c.line;
        EXPECT_EQ(link.timeout, 500) << c.line;
    }
    // These two checks read what the last row left, so the unknown project must stay last. The
    // name is reported in capitals.
    EXPECT_EQ(state.OnErrorNote, QLatin1String("Project NOWHERE not found in Programmer"));
    EXPECT_TRUE(message.startsWith(QLatin1String("Failed to find Project 'NOWHERE' in Programmer FLASH Memory.\n")));

    link.timeout = 2000;
    link.answers = {kNoAnswer};
    EXPECT_FALSE(run(QStringLiteral("FlashTest 4")));
    EXPECT_EQ(message, QLatin1String("Failed to send Flash test command!\nThere was an error trying to test "
                                     "programmer Flash project '4'"));
    EXPECT_EQ(timeoutSent, 2000) << "a longer time-out stays";
    EXPECT_EQ(link.timeout, 2000);
}

TEST_F(NimbusMode, FlashTestWithoutAProjectList)
{
    previewOk = false;
    EXPECT_FALSE(run(QStringLiteral("FlashTest $Radio")));
    EXPECT_EQ(message, QLatin1String("Failed to get Flash Project Preview from programmer"));
    // The same text also goes to the frame's hint. Without the list a name cannot be turned into a
    // page, so no request is made.
    EXPECT_EQ(state.labVersion.hint, message);
    EXPECT_TRUE(link.requests.isEmpty());
}

TEST_F(NimbusMode, LinkSettingsComeBackOnEveryExit)
{
    struct Case {
        const char *name;
        const char *line;
        QList<FakeLink::Answer> answers;
        bool ok;
    } cases[] = {
        {"entry", "NMBISPINIT", {kAck}, true},
        {"entry refused", "NMBISPInit 3", {kRefused}, false},
        {"entry recovery", "NMBISPINIT", {kRefused, kAck}, true},
        {"power", "TargetOn", {kAck}, true},
        {"power, reload fails", "TargetOn", {kNoAnswer}, false},
        {"flash test", "FlashTest 1", {kAck}, true},
        {"flash test refused", "FlashTest 1", {kNoAnswer}, false},
    };
    for (const Case &c : cases) {
        // 4 and 300 differ from what the commands set themselves, 1 attempt and a time-out of
        // 1000, and from the fixture's 3 attempts. A command that put back a fixed number instead
        // of the saved one would show up here.
        link.attempts = 4;
        link.timeout = 300;
        link.answers = c.answers;
        // Set again for each row, because the recovery row inserts lines into the script.
        engine.ScriptLines[Ch] = {QLatin1String(c.line)};
        engine.CurrentLine[Ch] = 0;
        EXPECT_EQ(run(QLatin1String(c.line)), c.ok) << c.name;
        EXPECT_EQ(link.attempts, 4) << c.name;
        EXPECT_EQ(link.timeout, 300) << c.name;
    }
}
