/*
 * Runs the reset, status poll and target erase commands against a fake link and compares the
 * result, the message and the request that reached the link. The tests prepare the channel state
 * and the scripted answers, run a line and then read back what the link and the fixture's counters
 * recorded. The firmware version in the channel state links the reset tests: it decides which
 * guard pair a forced reset carries, and a forced reset without one asks for it first.
 */
#include "CommandsFixture.h"

#include "link/ProtocolConstants.h"
#include "link/ProtocolConstants.h"

namespace {

using ResetStatus = CommandsTest;

const QByteArray kPlain = bytes({Protocol::ResetGuard0, Protocol::ResetGuard1});
const QByteArray kForced = bytes({Protocol::ResetGuard0, Protocol::ForceResetGuard1});

} // namespace

// The version splits the forced form: ResetBrix FORCE sends the forced pair at 5.33k and 5.40B,
// but falls back to the plain pair at 5.32k.
TEST_F(ResetStatus, ResetFormsAndFlags)
{
    struct Case {
        const char *line;
        const char *version; // frame version before the line
        bool acknowledged;
        bool ok;
        QByteArray guard;
        const char *message;
    } cases[] = {
        {"ResetBrix", "Version 5.33k", true, true, kPlain, "Reset Programmer successfully."},
        {"resetbrix force", "Version 5.33k", true, true, kForced, "Reset Programmer successfully."},
        {"ResetBrix FORCE", "Version 5.40B", true, true, kForced, "Reset Programmer successfully."},
        {"ResetBrix FORCE", "Version 5.32k", true, true, kPlain, "Reset Programmer successfully."},
        {"ResetBrix  FORCE", "Version 5.33k", true, true, kPlain, "Reset Programmer successfully."}, // empty word 2
        {"ForceReset", "Version 5.33k", true, true, kForced, "Reset Programmer successfully."},
        {"ForceReset NO", "Version 5.50k", true, true, kForced, "Reset Programmer successfully."},
        {"ResetBrix", "", false, false, kPlain, "Failed to Reset programmer!"},
        {"ResetBrix IGNORE_ERROR", "", false, false, kPlain, "Failed to Reset programmer!"}, // flag is word 3 only
        {"ResetBrix x ignore_error", "", false, true, kPlain, "Failed to Reset programmer!"},
        {"ForceReset x IGNORE_ERROR", "Version 5.33k", false, true, kForced, "Failed to Reset programmer!"},
    };
    for (const Case &c : cases) {
        // Emptied for each case, so the size check below counts this line's request alone.
        link_->requests.clear();
        link_->answers = {FakeLink::Answer{c.acknowledged, quint8(c.acknowledged ? 0 : 25), {}}};
        state.SetVersionNumber(QLatin1String(c.version));
        EXPECT_EQ(run(QLatin1String(c.line)), c.ok) << c.line;
        EXPECT_EQ(message, QLatin1String(c.message)) << c.line;
        ASSERT_EQ(link_->requests.size(), 1) << c.line;
        EXPECT_EQ(link_->requests[0].code, 0) << "both resets are wire command 0: " << c.line;
        EXPECT_EQ(link_->requests[0].data, c.guard) << c.line;
        EXPECT_EQ(link_->requests[0].address, '5');
    }
}

TEST_F(ResetStatus, ForcedResetReadsAMissingVersionFirst)
{
    // 5.34k is new enough for the forced pair, so the guard shows that the version just read was
    // used.
    firmware = QStringLiteral("Version 5.34k");
    EXPECT_TRUE(run(QStringLiteral("ResetBrix FORCE")));
    EXPECT_EQ(versionReads, 1);
    ASSERT_EQ(link_->requests.size(), 1);
    EXPECT_EQ(link_->requests[0].data, kForced);

    // The first half left a version in the state; without clearing it no second read would happen.
    // IGNORE_ERROR as word 3 excuses a failed reset, not a failed version read.
    state.SetVersionNumber(QString());
    firmware.clear(); // the version request fails
    message = QStringLiteral("unchanged");
    EXPECT_FALSE(run(QStringLiteral("ResetBrix FORCE IGNORE_ERROR")));
    EXPECT_EQ(message, QLatin1String("unchanged"));
    EXPECT_EQ(link_->requests.size(), 1) << "no reset is sent without the version";
}

TEST_F(ResetStatus, BroadcastResetNeedsNoReply)
{
    // Called directly because the fixture's run() addresses '5', as the table test shows.
    EXPECT_TRUE(engine.ProcessCommand(Ch, 0, ';', QStringLiteral("ResetBrix"), message, wait));
    ASSERT_EQ(link_->requests.size(), 1);
    EXPECT_EQ(link_->requests[0].address, ';');
}

TEST_F(ResetStatus, StatusPollAnswersWithTheCaptionEitherWay)
{
    EXPECT_TRUE(run(QStringLiteral("GetSystemStatus anything")));
    EXPECT_EQ(message, QLatin1String("Programmer is Waiting"));
    EXPECT_EQ(statusPolls, 1);

    statusOk = false;
    EXPECT_FALSE(run(QStringLiteral("GETSYSTEMSTATUS")));
    EXPECT_EQ(message, state.GetCurrentStatusCaption());
    EXPECT_TRUE(message.contains(QLatin1String("TIMEOUT"))) << message.toStdString();
}

TEST_F(ResetStatus, EraseRefusedForFamiliesWithoutIt)
{
    // The family is a character code: 10 to 12 are refused before anything is sent, while 13 goes
    // out as command 16.
    for (int family : {10, 11, 12}) {
        state.MicroType = QChar(family);
        EXPECT_FALSE(run(QStringLiteral("TargetErase"))) << family;
        EXPECT_EQ(message, QLatin1String("This Device Type does not support the TARGET_ERASE command."));
    }
    EXPECT_TRUE(link_->requests.isEmpty());
    state.MicroType = QChar(13);
    EXPECT_TRUE(run(QStringLiteral("TargetErase")));
    EXPECT_EQ(codes(), QList<int>{16});
}
