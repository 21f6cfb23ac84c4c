// The multiplexer commands against the fake link: which requests each line sends, what it
// reports, and what it leaves in the frame's multiplexer state and rows.

#include "CommandsFixture.h"

#include "engine/PellTypes.h"

namespace {

using Answer = FakeLink::Answer;

// Fixture for the multiplexer commands: it swaps the record service for a stub the tests can
// steer, and adds helpers that build the row list and read a row's columns back.
class MuxCommands : public CommandsTest
{
protected:
    void SetUp() override
    {
        CommandsTest::SetUp();
        // Set after the base SetUp, so nothing done there can overwrite the pointer. The stub is a
        // member of the fixture and lives as long as the test using it.
        engine.services().records = &recordRead;
    }

    // A frame of a multiplexer programmer with the rows enabled as listed ("1,0,1").
    void multiplexer(const QString &enabled)
    {
        state.MUXEnabledList = enabled;
        // The count is the number of commas plus one, so "1,0,1" gives 3 rows. An empty list still
        // gives 1, so a plain programmer needs its count set to 0 separately.
        state.SetMUXCount(int(enabled.count(QLatin1Char(','))) + 1);
    }

    // Rows count from 0, like the current channel. The item is dereferenced unchecked, so the row
    // must lie within the count set by multiplexer().
    QString status(int row) const { return state.GetMUXListItem(row)->value(0); }
    QString text(int row) const { return state.GetMUXListItem(row)->value(1); }
    int picture(int row) const { return state.GetMUXListItem(row)->image; }

    // The channel's record answers field reads from here.
    struct RecordRead : RecordOps
    {
        using RecordOps::RecordOps;
        bool ok = true;
        QString value;
        QStringList asked;
        // The message parameter carries the field's value when ok is true and the error text when
        // it is false; the test puts either one in value. Each lookup is logged as TABLE.FIELD
        // exactly as it arrives, which exposes any case change made by the command.
        bool DBData(bool, int, QString table, QString field, const QString &, bool &, QString &message) override
        {
            asked << table + QLatin1Char('.') + field;
            message = value;
            return ok;
        }
    } recordRead{engine};
};

const QByteArray kReset = bytes({Protocol::ResetGuard0, Protocol::ResetGuard1});

TEST_F(MuxCommands, SelectLines)
{
    struct Case {
        const char *line;
        // An empty {} is a default answer, which lets the reset pass. A select succeeds only when
        // the reply starts with 6 and its second byte echoes the channel sent: {6, 5} confirms
        // channel 5, while {6, 1} after sending 3 is an error.
        QList<Answer> answers; // reset, then select
        bool ok;
        const char *message;
        // Channels are stored from 0 and reported from 1. SET_MUX takes the stored number and
        // SETMUXCHANNEL the reported one, so "SET_MUX 0" and "SetMuxChannel 1" both send byte 0.
        // Bytes alike can leave different states: SETMUXCHANNEL 0 and 256 both send 255, but store
        // -1 and 255.
        int current;                // CurrentMUXChannel afterwards (2 before)
        QList<QByteArray> sent;     // data of the reset and the select request
    } cases[] = {
        {"SET_MUX 0", {{}, {true, 0, bytes({6, 0})}}, true, "Set MUX Channel to 1", 0, {kReset, bytes({0})}},
        {"SetMuxChannel 1", {{}, {true, 0, bytes({6, 0})}}, true, "Set MUX Channel to 1", 0, {kReset, bytes({0})}},
        {"SET_MUX 5", {{}, {true, 0, bytes({6, 5})}}, true, "Set MUX Channel to 6", 5, {kReset, bytes({5})}},
        // The number 0 counts from 1: the byte 255, which names no channel.
        {"SETMUXCHANNEL 0", {{}, {true, 0, bytes({6, 255})}}, true, "Set MUX Channel to 0", -1,
         {kReset, bytes({255})}},
        {"SETMUXCHANNEL 256", {{}, {true, 0, bytes({6, 255})}}, true, "Set MUX Channel to 256", 255,
         {kReset, bytes({255})}},
        {"SET_MUX", {}, false, "Invalid MUX channel", 2, {}},
        {"SET_MUX two", {}, false, "Invalid MUX channel", 2, {}},
        {"SET_MUX -1", {}, false, "Invalid MUX channel", 2, {}},
        {"SET_MUX $10", {}, false, "Invalid MUX channel", 2, {}},
        // One byte carries the channel: 256 would select channel 0.
        {"SET_MUX 256", {}, false, "Invalid MUX channel", 2, {}},
        {"SET_MUX 3", {{}, {true, 0, bytes({6, 1})}}, false, "Error setting MUX Channel", 2, {kReset, bytes({3})}},
        {"SET_MUX 3", {{}, {true, 0, bytes({21, 3})}}, false, "Error setting MUX Channel", 2, {kReset, bytes({3})}},
        {"SET_MUX 3", {{}, {false, 25, {}}}, false, "Error setting MUX Channel", 2, {kReset, bytes({3})}},
        {"SET_MUX 3", {{false, 25, {}}}, false, "Error setting MUX Channel", 2, {kReset}},
    };
    for (const Case &c : cases) {
        link.requests.clear();
        link.answers = c.answers;
        // Starting from 2, which no successful case selects, shows that a failed command leaves
        // the old channel in place.
        state.SetCurrentMUXChannel(2);
        // The project name must be gone after every case, including lines rejected before anything
        // is sent.
        state.SetAutoProgramProject(QStringLiteral("Radio"));
        EXPECT_EQ(run(QLatin1String(c.line)), c.ok) << c.line;
        EXPECT_EQ(message, QLatin1String(c.message)) << c.line;
        EXPECT_EQ(state.GetCurrentMUXChannel(), c.current) << c.line;
        EXPECT_EQ(state.GetAutoProgramProject(), QString()) << c.line;
        QList<QByteArray> sent;
        for (const FakeLink::Request &r : link.requests)
            sent << r.data;
        EXPECT_EQ(sent, c.sent) << c.line;
        // The codes are compared only when both requests went out; this pins the reset before the
        // select.
        if (c.sent.size() == 2) {
            EXPECT_EQ(codes(), (QList<int>{WireCommand::ResetBrix, WireCommand::ControlMux})) << c.line;
        }
    }
}

TEST_F(MuxCommands, ChannelFromTheRecord)
{
    // The blanks around the value must be tolerated. The field holds a channel counted from 0, as
    // a literal SET_MUX argument does, so 4 is reported as 5.
    recordRead.value = QStringLiteral(" 4 ");
    link.answers = {{}, {true, 0, bytes({6, 4})}};
    EXPECT_TRUE(run(QStringLiteral("SET_MUX @Units.Position"))) << message.toStdString();
    EXPECT_EQ(recordRead.asked, QStringList{QStringLiteral("UNITS.POSITION")});
    EXPECT_EQ(message, QStringLiteral("Set MUX Channel to 5"));
    EXPECT_EQ(state.GetCurrentMUXChannel(), 4);

    link.requests.clear();
    // When the read fails, its text becomes the command's message and not even the reset is sent.
    recordRead.ok = false;
    recordRead.value = QStringLiteral("No such field");
    EXPECT_FALSE(run(QStringLiteral("SETMUXCHANNEL @Units.Missing")));
    EXPECT_EQ(message, QStringLiteral("No such field"));
    EXPECT_TRUE(link.requests.isEmpty());
}

TEST_F(MuxCommands, NextChannelWalksTheEnabledRows)
{
    EXPECT_TRUE(run(QStringLiteral("SETNEXTMUXCHANNEL")));
    EXPECT_EQ(message, QStringLiteral("unchanged")) << "a plain programmer has no channels";
    EXPECT_TRUE(link.requests.isEmpty());

    multiplexer(QStringLiteral("1,0,1"));
    // Two pairs of reset and select answers, echoing channels 0 and 2; the disabled row between
    // them must use up no answer.
    link.answers = {{}, {true, 0, bytes({6, 0})}, {}, {true, 0, bytes({6, 2})}};
    EXPECT_TRUE(run(QStringLiteral("SetNextMUXChannel"))) << message.toStdString();
    EXPECT_EQ(message, QStringLiteral("Set MUX Channel to 1"));
    EXPECT_TRUE(run(QStringLiteral("SetNextMUXChannel"))) << message.toStdString();
    EXPECT_EQ(message, QStringLiteral("Set MUX Channel to 3")) << "row 2 is disabled";
    EXPECT_EQ(state.GetCurrentMUXChannel(), 2);
    EXPECT_EQ(link.requests.size(), 4);

    // With no enabled row left, the walk fails and drops the current channel to -1 instead of
    // staying on 2.
    EXPECT_FALSE(run(QStringLiteral("SetNextMUXChannel")));
    EXPECT_EQ(message, QStringLiteral("Invalid MUX channel"));
    EXPECT_EQ(state.GetCurrentMUXChannel(), -1);
    EXPECT_EQ(link.requests.size(), 4) << "nothing sent past the last row";
}

// The check first sends ControlMux without data to read the selected channel, and sends the
// channel byte only if a valid reply names another one. It succeeds silently in every case, even
// when the read fails.
TEST_F(MuxCommands, CheckReselectsOnlyAChannelThatMoved)
{
    struct Case {
        const char *name;
        int muxCount;
        int current;
        QList<Answer> answers;
        QList<QByteArray> sent;
    } cases[] = {
        {"plain programmer", 0, 1, {}, {}},
        {"no channel chosen", 4, -1, {}, {}},
        {"still selected", 4, 2, {{true, 0, bytes({6, 2})}}, {QByteArray()}},
        {"moved", 4, 2, {{true, 0, bytes({6, 1})}, {true, 0, bytes({6, 2})}}, {QByteArray(), bytes({2})}},
        {"none selected reads as 0", 4, 0, {{true, 0, bytes({6, 255})}}, {QByteArray()}},
        {"read refused", 4, 2, {{true, 0, bytes({21, 0})}}, {QByteArray()}},
        {"read unanswered", 4, 2, {{false, 25, {}}}, {QByteArray()}},
    };
    for (const Case &c : cases) {
        link.requests.clear();
        link.answers = c.answers;
        multiplexer(c.muxCount ? QStringLiteral("1,1,1,1") : QString());
        if (c.muxCount == 0)
            state.SetMUXCount(0);
        state.SetCurrentMUXChannel(c.current);
        message = QStringLiteral("unchanged");
        EXPECT_TRUE(run(QStringLiteral("CHECKMUXCHANNEL"))) << c.name;
        EXPECT_EQ(message, QStringLiteral("unchanged")) << c.name;
        QList<QByteArray> sent;
        for (const FakeLink::Request &r : link.requests) {
            // Holds for the reselect too: unlike SET_MUX, the check sends no reset before it.
            EXPECT_EQ(r.code, WireCommand::ControlMux) << c.name;
            sent << r.data;
        }
        EXPECT_EQ(sent, c.sent) << c.name;
    }
}

TEST_F(MuxCommands, AutoMuxOnlyForOne)
{
    for (const char *line : {"AUTOMUX 1", "AUTOMUX 0", "AUTOMUX 2", "AUTOMUX ON", "AUTOMUX", "AUTOMUX 01"}) {
        // Starts from the opposite of the expected value, so a command that left the flag alone
        // would fail. "AUTOMUX 01" does not end in a blank and 1, so it must switch the flag off.
        state.AutoMUX = !QByteArray(line).endsWith(" 1");
        EXPECT_TRUE(run(QLatin1String(line))) << line;
        EXPECT_EQ(state.AutoMUX, QByteArray(line).endsWith(" 1")) << line;
    }
}

TEST_F(MuxCommands, RowMessages)
{
    multiplexer(QStringLiteral("1,1,1"));
    state.SetId(77);
    state.SetCurrentMUXChannel(1);
    // The part between the hash signs becomes the status and the rest the text, both in upper case
    // and without the blank that separates them. The row written is the current channel's, here 1.
    EXPECT_TRUE(run(QStringLiteral("SetMUXChannelMessage #Testing# radio on")));
    EXPECT_EQ(status(1), QStringLiteral("TESTING"));
    EXPECT_EQ(text(1), QStringLiteral("RADIO ON"));
    EXPECT_EQ(picture(1), -1);
    EXPECT_EQ(state.GetMUXListItem(1)->value(2), QStringLiteral("77"));

    // An empty text marks the row as in progress with the frame's status caption.
    state.SetCurrentStatusCaption(QStringLiteral("Programming Flash"));
    EXPECT_TRUE(run(QStringLiteral("TestPassedMessage")));
    EXPECT_EQ(status(1), QStringLiteral("IN PROGRESS"));
    EXPECT_EQ(text(1), QStringLiteral("Programming Flash"));

    // With a single hash sign the whole remainder is the text, and the status is always PASS.
    EXPECT_TRUE(run(QStringLiteral("TestPassedMessage #Radio ok")));
    EXPECT_EQ(status(1), QStringLiteral("PASS"));
    EXPECT_EQ(text(1), QStringLiteral("Radio ok")) << "kept as written";
    EXPECT_EQ(picture(1), 0) << "pass picture on a row in progress";

    // A row that already failed takes it as an ordinary status write, without a picture.
    state.SetCurrentMUXChannel(2);
    // Puts row 2 in the failed state first, since the picture depends on the status the row had
    // before: 0 after IN PROGRESS, -2 after FAIL.
    state.SetMUXChannelStatus(2, 1, QStringLiteral("FAIL"), QStringLiteral("Blank check"), 77, true);
    EXPECT_TRUE(run(QStringLiteral("TestPassedMessage #Radio ok")));
    EXPECT_EQ(status(2), QStringLiteral("PASS"));
    EXPECT_EQ(picture(2), -2);
    EXPECT_EQ(status(0), QString()) << "other rows untouched";
}

} // namespace
