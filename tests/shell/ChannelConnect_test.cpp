// The ways the main window presses the frames' Connect buttons (bulk, broadcast mirror,
// keys) and the channel overview's rows and colours.

#include "MainLoopRig.h"
#include "engine/UnitLife.h"

using shelltest::LoopRig;

namespace {

// A frame waiting for its unit by hand: the Connect button shows the connect text.
void waitForConnect(PellState &f)
{
    // Leaves the frame in csConnect, from which a press of the button moves it to csAbort. The
    // tests read that change as proof of a press.
    f.SetManualConnect(true);
    f.SetConnectionState(csConnect);
}

// A frame whose unit may be removed, with the button offered.
void waitForDisconnect(PellState &f, bool visible = true)
{
    // With visible false the frame is ready to disconnect and its button is enabled but not shown,
    // the case in which Disconnect All and Connect All differ.
    f.SetManualConnect(visible);
    f.SetConnectionState(csDisconnect);
    // Set after the state change, so the button ends up enabled whatever that change did to it.
    f.btnConnect.enabled = true;
}

} // namespace

TEST(ChannelShortcuts, CtrlAltWithADigitOrAToFSelectsAChannel)
{
    const Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
    struct Case
    {
        int key;
        Qt::KeyboardModifiers modifiers;
        int channel;
    };
    // Digits give channels 0 to 9 and A to F give 10 to 15, so B is 11. Ctrl and Alt are both
    // required, an added Shift is accepted, and a digit from the keypad is refused. Whatever
    // selects no channel gives -1.
    const Case cases[] = {
        {Qt::Key_B, ctrlAlt, 11},
        {Qt::Key_B, ctrlAlt | Qt::ShiftModifier, 11},
        {Qt::Key_0, ctrlAlt, 0},
        {Qt::Key_9, ctrlAlt, 9},
        {Qt::Key_A, ctrlAlt, 10},
        {Qt::Key_F, ctrlAlt, 15},
        {Qt::Key_B, Qt::ControlModifier, -1},
        {Qt::Key_B, Qt::AltModifier, -1},
        {Qt::Key_B, Qt::NoModifier, -1},
        {Qt::Key_G, ctrlAlt, -1},
        {Qt::Key_5, ctrlAlt | Qt::KeypadModifier, -1},
        {Qt::Key_F1, ctrlAlt, -1},
        {Qt::Key_Return, ctrlAlt, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ChannelConnect::channelForKey(c.key, c.modifiers), c.channel) << std::hex << c.key;
}

TEST(ChannelShortcuts, KeysPressOnlyButtonsThatShowTheConnectOrDisconnectText)
{
    LoopRig r;
    ChannelConnect &c = r.loop->channelConnect();
    waitForConnect(r.frame(11));
    // The result tells whether a button was pressed; the state shows that it was the one of
    // channel 11.
    EXPECT_TRUE(c.FormKeyDown(Qt::Key_B, Qt::ControlModifier | Qt::AltModifier));
    EXPECT_EQ(r.frame(11).GetConnectionState(), csAbort);
    EXPECT_FALSE(c.FormKeyDown(Qt::Key_B, Qt::ControlModifier));

    // The connect key: Enter here, compared with the typed character in upper case.
    r.station->ConnectShortcutKey = 13;
    waitForConnect(r.frame(0));
    // A character that is not the connect key leaves frame 0 waiting, so the Enter that follows
    // still finds a button to press.
    EXPECT_FALSE(c.FormKeyPress(QLatin1Char('c')));
    EXPECT_TRUE(c.FormKeyPress(QLatin1Char('\r')));
    EXPECT_EQ(r.frame(0).GetConnectionState(), csAbort);
    // The same key serves both directions: the state of the frame decides whether the press
    // connects or disconnects.
    waitForDisconnect(r.frame(0));
    EXPECT_TRUE(c.FormKeyPress(QLatin1Char('\r')));
    EXPECT_EQ(r.frame(0).GetConnectionState(), csDisconnecting);

    // The key is stored as a capital letter, so the small c typed below matches only after its
    // conversion to upper case.
    r.station->ConnectShortcutKey = 'C';
    waitForConnect(r.frame(0));
    EXPECT_TRUE(c.FormKeyPress(QLatin1Char('c')));
    // Zero means that no connect key is set. Frame 0 is waiting again, so a plain comparison of
    // the typed '\0' with 0 would press it.
    r.station->ConnectShortcutKey = 0;
    waitForConnect(r.frame(0));
    EXPECT_FALSE(c.FormKeyPress(QLatin1Char('\0')));

    // Neither a disabled frame nor a button with another text is pressed.
    waitForConnect(r.frame(2));
    r.frame(2).SetFrameEnabled(false);
    EXPECT_FALSE(c.ClickChannel(2));
    waitForConnect(r.frame(3));
    // The frame still waits in csConnect; only the text on its button differs, and that alone must
    // stop the press.
    r.frame(3).btnConnect.caption = QStringLiteral("Load Unit");
    EXPECT_FALSE(c.ClickChannel(3));
    r.frame(3).SetConnectionState(csDisconnecting);
    // Enabled by hand, so that the refusal below cannot come from a disabled button.
    r.frame(3).btnConnect.enabled = true;
    EXPECT_FALSE(c.ClickChannel(3));
    EXPECT_EQ(r.frame(3).GetConnectionState(), csDisconnecting);
    // Numbers outside the channels are refused, among them the -1 that channelForKey gives for a
    // key that is no shortcut.
    EXPECT_FALSE(c.ClickChannel(-1));
    EXPECT_FALSE(c.ClickChannel(32));
}

TEST(BulkConnect, ConnectAllFollowsThePanelsTextAndIgnoresOtherCaptions)
{
    LoopRig r;
    ChannelConnect &c = r.loop->channelConnect();
    // Frames 0 and 1 are ready to be pressed. Frame 2 has another caption and frame 3 is disabled,
    // so both must still be in csConnect after Connect All.
    waitForConnect(r.frame(0));
    waitForConnect(r.frame(1));
    waitForConnect(r.frame(2));
    r.frame(2).btnConnect.caption = QStringLiteral("Load Unit");
    waitForConnect(r.frame(3));
    r.frame(3).SetFrameEnabled(false);

    c.panel.connectCaption = QStringLiteral("Abort");
    c.actConnectAllExecute();
    EXPECT_EQ(r.frame(0).GetConnectionState(), csConnect) << "a panel text of neither kind presses nothing";

    // The panel's text chooses the direction: the same action connects with this text and
    // disconnects with "Disconnect" further down.
    c.panel.connectCaption = QStringLiteral("Connect");
    c.actConnectAllExecute();
    EXPECT_EQ(r.frame(0).GetConnectionState(), csAbort);
    EXPECT_EQ(r.frame(1).GetConnectionState(), csAbort);
    EXPECT_EQ(r.frame(2).GetConnectionState(), csConnect);
    EXPECT_EQ(r.frame(3).GetConnectionState(), csConnect);

    // Disconnect All also wants the button shown.
    waitForDisconnect(r.frame(0));
    waitForDisconnect(r.frame(1), false);
    c.actDisconnectAllExecute();
    EXPECT_EQ(r.frame(0).GetConnectionState(), csDisconnecting);
    EXPECT_EQ(r.frame(1).GetConnectionState(), csDisconnect);
    // Connect All with the disconnect text does not care whether the button is shown.
    c.panel.connectCaption = QStringLiteral("Disconnect");
    // Disconnect All left frame 1 in csDisconnect because its button is hidden, so only this call
    // can have moved it on.
    c.actConnectAllExecute();
    EXPECT_EQ(r.frame(1).GetConnectionState(), csDisconnecting);

    // Connect All is offered only once the script is in auto program mode, although the calls
    // above worked without it.
    EXPECT_FALSE(r.loop->actionStates().connectAll);
    r.script().SetAutoProgram(true);
    EXPECT_TRUE(r.loop->actionStates().connectAll);
}

TEST(BulkConnect, ThePanelMirrorsChannelZeroInBroadcastModeOnly)
{
    LoopRig r;
    ChannelConnect &c = r.loop->channelConnect();
    int changes = 0;
    r.loop->onDisplayChanged = [&changes] { ++changes; };

    waitForConnect(r.frame(0));
    EXPECT_FALSE(c.panel.connectVisible) << "outside broadcast mode nothing is mirrored";
    EXPECT_EQ(changes, 0);

    // Broadcast mode is set on the script and on the frame before the state changes, as the panel
    // is filled by the change itself.
    r.script().DoBroadcastIfPossible = true;
    r.frame(0).DoBroadcastIfPossible = true;
    // Frame 0 is already in csConnect from the first part; going through csNone makes the next
    // call a real change of state again.
    r.frame(0).SetConnectionState(csNone);
    waitForConnect(r.frame(0));
    EXPECT_TRUE(c.panel.connectVisible);
    EXPECT_EQ(c.panel.connectCaption, QStringLiteral("Connect"));
    EXPECT_TRUE(c.panel.connectEnabled);
    EXPECT_FALSE(r.frame(0).btnConnect.visible) << "the frame's own button gives way to the panel";
    EXPECT_GT(changes, 0);

    // The frame's own button is hidden now, yet the press through the panel must still reach
    // channel 0.
    r.loop->channelConnect().actConnectAllExecute();
    EXPECT_EQ(r.frame(0).GetConnectionState(), csAbort);
    EXPECT_FALSE(c.panel.connectEnabled);
    EXPECT_FALSE(c.panel.abortEnabled) << "Abort comes with the unit, once the connection wait sees it";
    r.script().units().cycleStarted(0);
    EXPECT_TRUE(c.panel.abortEnabled);

    // Another channel's change leaves the panel alone.
    c.panel.connectCaption = QStringLiteral("unchanged");
    waitForConnect(r.frame(1));
    EXPECT_EQ(c.panel.connectCaption, QStringLiteral("unchanged"));
}

TEST(ChannelOverview, RowsShowTheMultiplexerRowTheChannelWorksOn)
{
    LoopRig r;
    ChannelOverview &o = r.loop->overview();
    // The timer's result tells whether the rows were refreshed. The action is a toggle: the call
    // below turns the overview on and the one at the end turns it off.
    EXPECT_FALSE(o.timerOverviewTimer()) << "off";
    o.actShowOverviewExecute();
    EXPECT_TRUE(o.timerOverview.isActive());

    // Channel 1: a MUX-8 working on its sixth channel.
    PellState &mux = r.frame(1);
    mux.SetMUXCount(8);
    // Rows 0 and 5 get different texts and ids, so the checks can tell which of them the overview
    // picked.
    mux.SetMUXChannelStatus(0, 0, QStringLiteral("PASS"), QStringLiteral("first"), 7, true);
    mux.SetMUXChannelStatus(5, 1, QStringLiteral("FAIL"), QStringLiteral("Verify failed"), 42, true);
    mux.SetCurrentMUXChannel(5);
    mux.LastCommsOK = true;
    // Channel 2: nothing in its list yet.
    r.frame(2).SetCurrentStatusCaption(QStringLiteral("Waiting"));
    // Channel 3: a pass whose programmer stopped answering.
    r.frame(3).SetMUXChannelStatus(0, 0, QStringLiteral("PASS"), QStringLiteral("done"), 9, true);
    r.frame(3).SetCurrentStatusCaption(QStringLiteral("No reply"));
    // With communication lost, the messages column shows the status caption instead of the row's
    // "done"; the status PASS and the id 9 stay.
    r.frame(3).LastCommsOK = false;

    ASSERT_TRUE(o.timerOverviewTimer());
    ASSERT_EQ(o.rows().size(), 4);
    EXPECT_EQ(o.rows()[1].channel, QStringLiteral("1"));
    EXPECT_EQ(o.rows()[1].status, QStringLiteral("FAIL"));
    EXPECT_EQ(o.rows()[1].messages, QStringLiteral("Verify failed"));
    EXPECT_EQ(o.rows()[1].id, QStringLiteral("42"));
    EXPECT_EQ(o.rows()[2].messages, QStringLiteral("Waiting"));
    EXPECT_EQ(o.rows()[3].status, QStringLiteral("PASS"));
    EXPECT_EQ(o.rows()[3].messages, QStringLiteral("No reply"));
    EXPECT_EQ(o.rows()[3].id, QStringLiteral("9"));

    // A multiplexer before its first channel (-1) shows its first row.
    mux.SetCurrentMUXChannel(-1);
    o.timerOverviewTimer();
    EXPECT_EQ(o.rows()[1].messages, QStringLiteral("first"));

    // A requested close stops the refresh even though the overview is still on. The flag is taken
    // back so that the toggle is tested on its own.
    r.script().CloseRequested = true;
    EXPECT_FALSE(o.timerOverviewTimer());
    r.script().CloseRequested = false;
    o.actShowOverviewExecute();
    EXPECT_FALSE(o.timerOverview.isActive());
}

TEST(ChannelOverview, RowColoursAndTheMessagesColumn)
{
    const QColor grey(240, 240, 240);
    struct Case
    {
        int row;
        const char *status;
        QColor background, text;
    };
    // An empty QColor means that the row sets no colour of its own. Without a status row 0 is grey
    // and row 1 is not, but a known status decides the colour. The comparison is case-sensitive,
    // so "pass" gets none.
    const Case cases[] = {
        {0, "", grey, {}},
        {1, "", {}, {}},
        {1, "DISABLED", grey, {}},
        {3, "PASS", QColor(0, 128, 0), Qt::white},
        {2, "FAIL", QColor(255, 0, 0), Qt::white},
        {5, "IN PROGRESS", QColor(0, 0, 255), Qt::white},
        {5, "pass", {}, {}},
    };
    for (const Case &c : cases) {
        const OverviewStyle s = ChannelOverview::rowStyle(c.row, QLatin1String(c.status));
        EXPECT_EQ(s.background, c.background) << c.row << ' ' << c.status;
        EXPECT_EQ(s.text, c.text) << c.row << ' ' << c.status;
    }
    // The messages column takes what the other widths leave: 600 - 80 - 150 - 80 - 4 = 286. At 300
    // that would be -14, so the lower limit of 80 applies.
    EXPECT_EQ(ChannelOverview::messagesColumnWidth(600), 600 - 80 - 150 - 80 - 4);
    EXPECT_EQ(ChannelOverview::messagesColumnWidth(300), 80);
}
