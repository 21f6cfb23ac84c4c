/*
 * Feeds PellState the codes, texts and clicks that a programming channel receives, then reads back
 * the captions, colours, hints, button states and picture number that it derives from them. Each
 * test builds its own PellState, so nothing carries over from one test to the next. Most tests
 * rely on a setter to refresh what is shown, which makes the order of the calls part of the check.
 * The numeric inputs combine by rank: an override hides errors, an error can hide the programmer's
 * state, and that state shows when neither applies. Callbacks are lambdas that record what they
 * were given.
 */
#include "engine/PellState.h"

#include "common/QtPrinters.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const QColor kRed(Qt::red);
const QColor kBlack(Qt::black);

// One row of input for the shown state: the four values that compete for it, and the state that
// must win. In comms and systemError, 0 stands for no error.
struct PlayCase
{
    TOverrideError override;
    int comms;
    int systemError;
    int systemStatus;
    TProgramState shown;
};

TEST(PellState, ShownStateFollowsOverrideThenErrorsThenProgrammerState)
{
    // Each group of rows isolates one rank. With oeDBWait the comms error 14 is hidden, yet the
    // same 14 without an override gives psCommsError. oeTargetSense shows psWaiting over state 37,
    // which alone means psSuccess. The last four rows pin the split between the two failure
    // states: 11 and 39 give psPellError, 40 and 64 give psPhoneError. Error 10 is no failure, so
    // state 1 still shows as psStopped.
    const PlayCase cases[] = {
        {oeScriptError, 0, 0, 2, psPhoneError},
        {oeDBWait, 14, 0, 2, psDBWait},
        {oeBarcode, 0, 45, 2, psBarcode},
        {oeWaitDisconnect, 0, 0, 2, psSuccess},
        {oeTargetSense, 0, 0, 37, psWaiting},
        {oeNone, 14, 0, 2, psCommsError},
        {oeNone, 0, 0, 0, psStopped},
        {oeNone, 0, 0, 1, psStopped},
        {oeNone, 0, 10, 1, psStopped},
        {oeNone, 0, 0, 2, psProgramming},
        {oeNone, 0, 0, 36, psProgramming},
        {oeNone, 0, 0, 37, psSuccess},
        {oeNone, 0, 0, 39, psSuccess},
        {oeNone, 0, 11, 2, psPellError},
        {oeNone, 0, 39, 2, psPellError},
        {oeNone, 0, 40, 2, psPhoneError},
        {oeNone, 0, 64, 2, psPhoneError},
    };
    for (const PlayCase &c : cases) {
        // The rows share the same expectations, so the trace adds the row's four inputs to a
        // failure message; without it a failure would not say which row broke.
        SCOPED_TRACE(testing::Message() << "override " << c.override << " comms " << c.comms
                                        << " error " << c.systemError << " state " << c.systemStatus);
        PellState s;
        s.SetCommsErrorStatus(c.comms);
        s.SetSystemErrorStatus(c.systemError);
        s.SetSystemStatus(c.systemStatus);
        s.SetOverrideError(c.override);
        s.SetPlayState();
        EXPECT_EQ(s.GetProgramState(), c.shown);
        // Pictures come in pairs, numbered from the state's enum value less one. psStopped has
        // value 1 and gives 0; psProgramming has value 3 and gives 2 * (3 - 1) = 4. Reordering
        // TProgramState would therefore change which pictures are shown.
        EXPECT_EQ(s.imagePair(), 2 * (int(c.shown) - 1));
    }
}

TEST(PellState, UnknownProgrammerStatesKeepThePictureUp)
{
    // These codes map to no shown state. 38 and 40 lie right beside 37 and 39, which do mean
    // success, so a range check in place of exact values would fail here.
    for (int code : {38, 40, 48, -2}) {
        PellState s;
        s.SetCommsErrorStatus(0);
        s.SetSystemErrorStatus(0);
        s.SetSystemStatus(5);
        // The loop proves that the state is kept, which means something only if it was
        // psProgramming before the unknown code arrived; hence an assertion that stops the test.
        ASSERT_EQ(s.GetProgramState(), psProgramming);
        s.SetSystemStatus(code);
        EXPECT_EQ(s.GetProgramState(), psProgramming) << code;
        EXPECT_EQ(s.imagePair(), 4) << code;
    }
}

// A new state has had no comms result yet, which is different from a result of 0. Until one
// arrives, a programmer state is stored but gets no caption, and recomputing the captions reports
// a comms error.
TEST(PellState, NeverAskedProgrammerShowsCommsErrorAndNoStateCaption)
{
    PellState s;
    // The number is kept even though no caption is made for it, so the getter returns 5 while the
    // caption stays empty.
    s.SetSystemStatus(5);
    EXPECT_EQ(s.GetCurrentStatusCaption(), QString());
    EXPECT_EQ(s.GetSystemStatus(), 5);
    s.SetCaptions();
    EXPECT_EQ(s.GetProgramState(), psCommsError);

    // Going back to "not asked" on a visible frame recomputes through the captions.
    PellState t;
    t.SetCommsErrorStatus(0);
    t.SetSystemErrorStatus(0);
    t.SetSystemStatus(1);
    ASSERT_EQ(t.GetProgramState(), psStopped);
    // -1 is the value for "not asked". The frame showed psStopped just before, so the change to
    // psCommsError must come from this call alone, with no separate SetCaptions or SetPlayState.
    t.SetCommsErrorStatus(-1);
    EXPECT_EQ(t.GetCommsErrorStatus(), -1);
    EXPECT_EQ(t.GetProgramState(), psCommsError);
}

TEST(PellState, CommsErrorShowsItsNameInRedAndItsTextOnTheErrorLine)
{
    PellState s;
    // Port and node are set before the error because the message built for the error quotes both.
    // The node appears there as the decimal number 12, not as the single character that
    // GetAddressChar would give.
    s.ComNumber = 3;
    s.SetAddressNode(12);
    s.SetCommsErrorStatus(25);
    EXPECT_EQ(s.GetCurrentStatusCaption(), QStringLiteral("Programmer Reported Error (25) TIMEOUT"));
    EXPECT_EQ(s.labCurrentStatus.textColor, kRed);
    EXPECT_TRUE(s.labCurrentStatus.hint.isEmpty());
    // Only the start of the message is compared, so text may follow it without breaking the test.
    EXPECT_TRUE(s.GetCurrentErrorMessage().startsWith(
        QStringLiteral("Communication Timeout with programmer connected to PC on port COM3 and addresss '12'.")));
    EXPECT_EQ(s.labLargeErrorMess.caption, s.GetCurrentErrorMessage());
    EXPECT_EQ(s.GetProgramState(), psCommsError);

    // The programmer answers again: its state caption comes back in black.
    s.SetCommsErrorStatus(0);
    // Both error codes must be 0 before state 23 can show; a remaining error would outrank it and
    // keep the caption red.
    s.SetSystemErrorStatus(0);
    s.SetSystemStatus(23);
    EXPECT_EQ(s.GetCurrentStatusCaption(), QStringLiteral("Programming flash memory"));
    EXPECT_EQ(s.labCurrentStatus.textColor, kBlack);
    EXPECT_EQ(s.labLargeCurrentStatus.caption, QStringLiteral("Status: Programming flash memory"));
    EXPECT_EQ(s.GetCurrentErrorMessage(), QString());
    EXPECT_EQ(s.GetProgramState(), psProgramming);
}

// Error 10 is a notice and not a failure: its text goes to the error line in black and the shown
// state stays psProgramming. Error 45 then follows on the same object, to show that the colours
// and the state do change for a real failure.
TEST(PellState, RestartedProgrammerIsReportedInBlackWithoutChangingTheState)
{
    PellState s;
    s.SetCommsErrorStatus(0);
    s.SetSystemErrorStatus(0);
    s.SetSystemStatus(5);
    s.SetSystemErrorStatus(10);
    EXPECT_EQ(s.GetCurrentErrorMessage(),
              QStringLiteral("The attached programmer has rebooted and is ready for operation again"));
    EXPECT_EQ(s.labErrorMess.textColor, kBlack);
    EXPECT_EQ(s.labCurrentStatus.textColor, kBlack);
    EXPECT_EQ(s.GetProgramState(), psProgramming);

    s.SetSystemErrorStatus(45);
    EXPECT_EQ(s.GetCurrentStatusCaption(), QStringLiteral("Error (45)"));
    EXPECT_EQ(s.labCurrentStatus.textColor, kRed);
    EXPECT_EQ(s.labErrorMess.textColor, kRed);
    EXPECT_EQ(s.GetProgramState(), psPhoneError);
}

// An override hides a later error but does not lose it. The error is stored when it arrives and
// shows as soon as the override is cleared.
TEST(PellState, OverrideHoldsErrorsBackUntilCleared)
{
    PellState s;
    s.SetCommsErrorStatus(0);
    s.SetSystemErrorStatus(0);
    s.SetSystemStatus(37);
    s.SetOverrideError(oeWaitDisconnect);
    EXPECT_EQ(s.GetCurrentStatusCaption(), QStringLiteral("Waiting to Disconnect"));
    EXPECT_EQ(s.labCurrentStatus.hint, QStringLiteral("Waiting for Target to Disconnect"));

    // 45 is readable through its getter at once, while the caption and the shown state still
    // belong to the override.
    s.SetSystemErrorStatus(45);
    EXPECT_EQ(s.GetSystemErrorStatus(), 45);
    EXPECT_EQ(s.GetProgramState(), psSuccess);
    EXPECT_EQ(s.GetCurrentStatusCaption(), QStringLiteral("Waiting to Disconnect"));

    // No error is set again here, so the red caption and psPhoneError must be worked out from the
    // 45 stored earlier.
    s.SetOverrideError(oeNone);
    EXPECT_EQ(s.GetCurrentStatusCaption(), QStringLiteral("Error (45)"));
    EXPECT_EQ(s.labCurrentStatus.textColor, kRed);
    EXPECT_EQ(s.GetProgramState(), psPhoneError);
}

TEST(PellState, OverrideTextsAndHints)
{
    struct Case
    {
        TOverrideError value;
        TProgramState shown;
        const char *status;
        const char *hint;
    };
    const Case cases[] = {
        {oeBarcode, psBarcode, "Now Waiting for Barcode", ""},
        {oeWaitDisconnect, psSuccess, "Waiting to Disconnect", "Waiting for Target to Disconnect"},
        {oeTargetSense, psWaiting, "Waiting to Connect", "Waiting for Manual Connect"},
    };
    for (const Case &c : cases) {
        PellState s;
        s.SetCommsErrorStatus(0);
        s.SetSystemErrorStatus(0);
        s.SetSystemStatus(1);
        std::vector<QString> raised;
        // The handler is bound after the three status setters, so the messages they cause are not
        // recorded and the list holds just what the override raises.
        s.OnProgressMess = [&raised](TPell *, int, const QString &m) { raised.push_back(m); };
        s.SetOverrideError(c.value);
        EXPECT_EQ(s.GetProgramState(), c.shown);
        EXPECT_EQ(s.GetCurrentStatusCaption(), QString::fromLatin1(c.status));
        EXPECT_EQ(s.labCurrentStatus.hint, QString::fromLatin1(c.hint));
        // Calling back() on an empty vector is undefined, so the test has to stop here if nothing
        // was raised. Only the last message is compared; the override may raise others before it.
        ASSERT_FALSE(raised.empty());
        EXPECT_EQ(raised.back(), QString::fromLatin1(c.status));
    }
}

TEST(PellState, ErrorLineIgnoresEmptyTextDuringOverrideAndExpandsTabs)
{
    PellState s;
    // A tab becomes three spaces, so the three characters of "a\tb" are stored as five. The hint
    // gets the same expanded text.
    s.SetCurrentErrorMessage(QStringLiteral("a\tb"));
    EXPECT_EQ(s.GetCurrentErrorMessage(), QStringLiteral("a   b"));
    EXPECT_EQ(s.labErrorMess.hint, QStringLiteral("a   b"));
    s.SetOverrideError(oeDBWait);
    // During an override an empty text is ignored, so the earlier message survives. The same call
    // after oeNone leaves the line empty.
    s.SetCurrentErrorMessage(QString());
    EXPECT_EQ(s.GetCurrentErrorMessage(), QStringLiteral("a   b"));
    s.SetOverrideError(oeNone);
    s.SetCurrentErrorMessage(QString());
    EXPECT_EQ(s.GetCurrentErrorMessage(), QString());
}

// Visibility affects the labels and pictures but not the stored values. The getters return the new
// caption and state, while the label stays empty and imagePair stays at -1, its value before any
// picture is chosen.
TEST(PellState, HiddenFrameStoresTextsWithoutShowingThem)
{
    PellState s;
    s.SetVisible(false);
    s.SetCurrentStatusCaption(QStringLiteral("hidden"));
    EXPECT_EQ(s.GetCurrentStatusCaption(), QStringLiteral("hidden"));
    EXPECT_EQ(s.labCurrentStatus.caption, QString());
    s.SetProgramState(psSuccess);
    EXPECT_EQ(s.GetProgramState(), psSuccess);
    EXPECT_EQ(s.imagePair(), -1);
}

TEST(PellState, ProgressMessageIsRaisedOncePerTextWithTheChannel)
{
    PellState s;
    s.SetIdent(4);
    // With a multiplexer count of 0 the frame is a single channel, and events carry its ident,
    // here 4, as the channel number.
    s.SetMUXCount(0);
    std::vector<std::pair<int, QString>> raised;
    s.SetCurrentStatusCaption(QStringLiteral("unbound")); // no handler: nothing to call
    s.OnProgressMess = [&raised](TPell *sender, int channel, const QString &m) {
        // The sender is null in this test, so the channel number is what tells the handler where a
        // message came from.
        EXPECT_EQ(sender, nullptr);
        raised.emplace_back(channel, m);
    };
    s.SetCurrentStatusCaption(QStringLiteral("one"));
    s.SetCurrentStatusCaption(QStringLiteral("one"));
    s.SetCurrentStatusCaption(QStringLiteral("two"));
    // Three captions are set after binding, but the repeated "one" raises nothing, which leaves
    // two messages. The assertion also guards the two indexed reads below.
    ASSERT_EQ(raised.size(), 2u);
    EXPECT_EQ(raised[0], std::make_pair(4, QStringLiteral("one")));
    EXPECT_EQ(raised[1], std::make_pair(4, QStringLiteral("two")));
    // The single-channel display shows the message as running.
    ASSERT_EQ(s.lvChannels.count(), 5);
    EXPECT_EQ(s.lvChannels.rows[0].value(0), QStringLiteral("IN PROGRESS"));
    EXPECT_EQ(s.lvChannels.rows[0].value(1), QStringLiteral("two"));
    // A handler can be taken away again: the next caption must not reach the old lambda, so the
    // count stays at 2.
    s.OnProgressMess = nullptr;
    s.SetCurrentStatusCaption(QStringLiteral("three"));
    EXPECT_EQ(raised.size(), 2u);
}

TEST(PellState, PicturesFollowTheStateUnlessHeldBack)
{
    PellState s;
    // While updating is on, a state change is stored but its picture waits. Switching it off
    // applies the pending state at once: psBarcode has value 9, so the pair is 2 * (9 - 1) = 16.
    s.SetUpdating(true);
    s.SetProgramState(psBarcode);
    EXPECT_EQ(s.imagePair(), -1);
    s.SetUpdating(false);
    EXPECT_EQ(s.imagePair(), 16);
    // psNone has no picture of its own and leaves the last one standing, so 16 remains until
    // psStopped replaces it with 0.
    s.SetProgramState(psNone);
    EXPECT_EQ(s.imagePair(), 16);
    s.SetProgramState(psStopped);
    EXPECT_EQ(s.imagePair(), 0);
}

// The toggle follows the argument in both states, but the note colours change only in the failed
// one. There the two phases swap colours: red on white for true, white on red for false. After
// psSuccess the label's colour is still unset, which is why isValid() is checked.
TEST(PellState, FlashingBlinksTheFirstNoteLineOnlyForTargetFailures)
{
    PellState s;
    s.SetProgramState(psSuccess);
    s.FlashBitmap(true);
    EXPECT_TRUE(s.toggle());
    EXPECT_FALSE(s.labNotes.textColor.isValid());
    s.FlashBitmap(false);
    EXPECT_FALSE(s.toggle());

    s.SetProgramState(psPhoneError);
    s.FlashBitmap(true);
    EXPECT_EQ(s.labNotes.textColor, kRed);
    EXPECT_EQ(s.labNotes.backgroundColor, QColor(Qt::white));
    s.FlashBitmap(false);
    EXPECT_EQ(s.labNotes.textColor, QColor(Qt::white));
    EXPECT_EQ(s.labNotes.backgroundColor, kRed);
}

TEST(PellState, NodeAddressCharacters)
{
    // Digits cover 0 to 9 and letters carry on from 10, so 31 is 'A' + 21 = 'V'. The rows sit on
    // both sides of the change at 10 and at the last letter checked. Before a node is set, the
    // character is a null QChar.
    const std::pair<int, char> cases[] = {{0, '0'}, {9, '9'}, {10, 'A'}, {15, 'F'}, {31, 'V'}};
    PellState s;
    EXPECT_EQ(s.GetAddressChar(), QChar());
    for (const auto &[node, ch] : cases) {
        s.SetAddressNode(node);
        EXPECT_EQ(s.GetAddressNode(), node);
        EXPECT_EQ(s.GetAddressChar(), QChar::fromLatin1(ch)) << node;
    }
}

// One click and its result. abortButton chooses which of the two click methods is called.
struct ClickCase
{
    TConnectionState from;
    bool abortButton;
    TConnectionState to;
};

TEST(PellState, ButtonClicksMoveTheConnectionState)
{
    // The Connect button does something different in each state: it starts a run from csConnect,
    // begins disconnecting from csDisconnect, and in the other four states returns to csConnect.
    // The Abort button leads to csAborting from both states tried.
    const ClickCase cases[] = {
        {csConnect, false, csAbort},  {csDisconnect, false, csDisconnecting},
        {csNone, false, csConnect},   {csAbort, false, csConnect},
        {csAborting, false, csConnect}, {csDisconnecting, false, csConnect},
        {csAbort, true, csAborting},  {csConnect, true, csAborting},
    };
    for (const ClickCase &c : cases) {
        PellState s;
        s.SetConnectionState(c.from);
        // Aborted starts at the opposite of what the click should leave, so a click that failed to
        // write it would be caught: false before an abort, true before a connect.
        s.Aborted = !c.abortButton;
        if (c.abortButton)
            s.AbortButtonClick();
        else
            s.ConnectButtonClick();
        EXPECT_EQ(s.GetConnectionState(), c.to) << c.from << (c.abortButton ? " abort" : " connect");
        if (c.abortButton) {
            EXPECT_TRUE(s.Aborted);
        } else if (c.from == csConnect) {
            EXPECT_FALSE(s.Aborted);
        }
    }
}

// Walks one frame through a whole manual cycle: connect, abort, disconnect, none. Each step starts
// from what the one before it left on the buttons, so the steps cannot be reordered.
TEST(PellState, ConnectionStatesSetTheButtons)
{
    PellState s;
    s.SetIdent(2);
    int raisedFor = -1;
    int raisedCount = 0;
    s.OnConnectStateChange = [&](TPell *, int channel) {
        raisedFor = channel;
        ++raisedCount;
    };
    s.SetManualConnect(true);

    s.SetConnectionState(csConnect);
    EXPECT_TRUE(s.btnConnect.visible);
    EXPECT_TRUE(s.btnConnect.enabled);
    EXPECT_EQ(s.btnConnect.caption, QStringLiteral("Connect"));
    EXPECT_EQ(s.btnConnect.glyph, 0);
    EXPECT_EQ(s.btnConnect.hint, QStringLiteral("Click button to start the programming sequence"));

    // The click moves csConnect to csAbort, which shows the Abort button without enabling it;
    // SetUnitUnderWay does that.
    s.ConnectButtonClick();
    EXPECT_FALSE(s.btnConnect.enabled);
    EXPECT_TRUE(s.btnAbort.visible);
    EXPECT_FALSE(s.btnAbort.enabled) << "offered with the unit, not with the click";
    s.SetUnitUnderWay(true); // the connection wait found the unit
    EXPECT_TRUE(s.btnAbort.enabled);
    EXPECT_EQ(s.btnAbort.glyph, 1);
    EXPECT_EQ(s.btnAbort.hint, QStringLiteral("Click button to ABORT the programming channel."));

    s.AbortButtonClick();
    EXPECT_EQ(s.btnAbort.caption, QStringLiteral("Aborting"));
    EXPECT_FALSE(s.btnAbort.enabled);
    EXPECT_EQ(s.btnAbort.hint, QStringLiteral("Now Aborting"));

    // The program state is set before csDisconnect because entering that state picks the colour of
    // both note lines from the result: red here, green after psSuccess.
    s.SetProgramState(psPhoneError);
    s.SetConnectionState(csDisconnect);
    EXPECT_EQ(s.btnConnect.caption, QStringLiteral("Disconnect"));
    EXPECT_FALSE(s.btnConnect.enabled);
    EXPECT_EQ(s.btnConnect.glyph, 2);
    EXPECT_EQ(s.labNotes.textColor, kRed);
    EXPECT_EQ(s.labNotes2.textColor, kRed);
    EXPECT_EQ(s.btnAbort.caption, QStringLiteral("Abort"));

    s.ConnectButtonClick();
    EXPECT_EQ(s.btnConnect.caption, QStringLiteral("Disconnecing"));
    EXPECT_TRUE(s.btnConnect.hint.isEmpty());

    s.SetConnectionState(csNone);
    EXPECT_FALSE(s.btnConnect.visible);
    EXPECT_FALSE(s.btnAbort.enabled);

    // The count is taken just before the repeated state, so the one extra event must come from a
    // call that changes nothing. Progress messages behave differently: a repeated text raises
    // none.
    const int before = raisedCount;
    s.SetConnectionState(csNone); // unchanged: the event still follows
    EXPECT_EQ(raisedCount, before + 1);
    EXPECT_EQ(raisedFor, 2);
}

TEST(PellState, DisconnectShowsGreenNotesAfterSuccess)
{
    PellState s;
    s.SetProgramState(psSuccess);
    s.SetConnectionState(csDisconnect);
    EXPECT_EQ(s.labNotes.textColor, QColor(0, 128, 0));
    EXPECT_EQ(s.labNotes2.textColor, QColor(0, 128, 0));
}

TEST(PellState, BroadcastAndAbortSettingHideTheButtons)
{
    // Each pair hides the Abort button for one reason alone: the first by broadcasting while the
    // button is allowed, the second by the setting while not broadcasting. The Connect button
    // depends on broadcasting only.
    for (const auto &[broadcast, showAbort] : {std::pair{true, true}, std::pair{false, false}}) {
        PellState s;
        s.DoBroadcastIfPossible = broadcast;
        s.ShowAbortButton = showAbort;
        s.SetManualConnect(true);
        EXPECT_EQ(s.btnConnect.visible, !broadcast);
        s.SetConnectionState(csConnect);
        s.ConnectButtonClick();
        s.SetUnitUnderWay(true);
        // Hidden and disabled are separate: a unit under way still enables the button although it
        // cannot be seen.
        EXPECT_FALSE(s.btnAbort.visible);
        EXPECT_TRUE(s.btnAbort.enabled);
    }
}

TEST(PellState, SingleChannelReportRule)
{
    struct Case
    {
        int id;
        TConnectionState state;
        bool reportEnabled;
        const char *caption;
        bool printEnabled;
    };
    // An id of -1 or 0 means no record is open, so the button offers the last report and printing
    // is off. With record 5 open, the report is closed during csAbort; at csDisconnect both report
    // and print are available.
    const Case cases[] = {
        {-1, csAbort, true, "Last Report", false},
        {0, csDisconnect, true, "Last Report", false},
        {5, csAbort, false, "Report", false},
        {5, csDisconnect, true, "Report", true},
    };
    for (const Case &c : cases) {
        PellState s;
        s.SetConnectionState(c.state);
        s.SetId(c.id);
        EXPECT_EQ(s.btnReport.enabled, c.reportEnabled) << c.id << " " << c.state;
        EXPECT_EQ(s.btnReport.caption, QString::fromLatin1(c.caption));
        EXPECT_EQ(s.btnPrint.enabled, c.printEnabled);
    }
}

TEST(PellState, RecordIdAndScriptDisplay)
{
    PellState s;
    s.SetScriptName(QStringLiteral("Main.VSF"));
    EXPECT_EQ(s.labScript.caption, QStringLiteral("Main.VSF"));
    s.SetId(7);
    EXPECT_EQ(s.labScript.caption, QStringLiteral("Main.VSF(Id=7)"));
    // The inserted script's name replaces the main one on the label and in row 1 of the info list,
    // and the record id is added to it in the same way.
    s.SetInsertScriptName(QStringLiteral("Inserted.VSF"));
    EXPECT_EQ(s.labScript.caption, QStringLiteral("Inserted.VSF(Id=7)"));
    EXPECT_EQ(s.lvInfo.rows[1].value(0), QStringLiteral("Inserted.VSF(Id=7)"));
    EXPECT_EQ(s.labID.caption, QStringLiteral("7"));
    EXPECT_EQ(s.labDatabaseID.caption, QStringLiteral("Database ID"));

    // An open record keeps its id in the box (a failed unit waiting to be taken off asks
    // for the next id).
    s.SetId(3);
    s.SetNextId(5);
    EXPECT_EQ(s.labID.caption, QStringLiteral("3"));
    EXPECT_EQ(s.labDatabaseID.caption, QStringLiteral("Database ID"));
    EXPECT_EQ(s.GetNextId(), 5);

    // With no record open, the box turns to the next id and its title changes to match. The script
    // label loses the "(Id=...)" ending and is back to the main script's name.
    s.SetId(-1);
    s.SetNextId(5);
    EXPECT_EQ(s.labID.caption, QStringLiteral("5"));
    EXPECT_EQ(s.labDatabaseID.caption, QStringLiteral("Next Database ID"));
    EXPECT_EQ(s.labScript.caption, QStringLiteral("Main.VSF"));
}

TEST(PellState, NamesNotesAndVersion)
{
    PellState s;
    s.SetMachineName(QStringLiteral("Station A"));
    s.SetBroadcastDisabled(true);
    // The label breaks the line with a bare carriage return, which the title bar turns into a
    // space. GetMachineName returns the name without the suffix, so the suffix is display text and
    // not part of the stored name.
    EXPECT_EQ(s.labName.caption, QStringLiteral("Station A\r- DISABLED"));
    EXPECT_EQ(s.GetMachineName(), QStringLiteral("Station A"));
    // The title bar names the channel, on one line, until the script gives a title.
    EXPECT_EQ(s.titleBarText(), QStringLiteral("Station A - DISABLED"));
    s.SetBroadcastDisabled(false);
    EXPECT_EQ(s.labName.caption, QStringLiteral("Station A"));
    s.SetTitle(QStringLiteral("Widget Controller"));
    EXPECT_EQ(s.titleBarText(), QStringLiteral("Widget Controller"));
    EXPECT_EQ(s.GetTitle(), QStringLiteral("Widget Controller"));
    s.SetTitle(QString());
    EXPECT_EQ(s.titleBarText(), QStringLiteral("Station A"));
    EXPECT_EQ(s.GetTitle(), QString());

    // The doubled backslashes put a backslash and an 'n' into the text, not a line break, and the
    // two characters are still taken as a separator. There are two note lines, so "third" is
    // dropped, and the getter joins the rest with "\r\n". The next call uses a real line break;
    // one at the end adds no empty second line.
    s.SetDisplayNotes(QStringLiteral("first\\nsecond\\nthird"));
    EXPECT_EQ(s.labNotes.caption, QStringLiteral("first"));
    EXPECT_EQ(s.labNotes2.caption, QStringLiteral("second"));
    EXPECT_EQ(s.GetDisplayNotes(), QStringLiteral("first\r\nsecond"));
    s.SetDisplayNotes(QStringLiteral("only\n"));
    EXPECT_EQ(s.GetDisplayNotes(), QStringLiteral("only"));
    s.SetShowDisplayNotes(false);
    EXPECT_FALSE(s.GetShowDisplayNotes());
    EXPECT_FALSE(s.labNotes2.visible);

    s.SetVersionNumber(QStringLiteral("  Version 5.01A\r\n"));
    EXPECT_EQ(s.GetVersionNumber(), QStringLiteral("Version 5.01A"));
}

// The first name is set in normal mode and must leave row 0 of the list empty; after the switch to
// large mode a new name reaches it.
TEST(PellState, NameGoesToTheInfoListOnlyInLargeMode)
{
    PellState s;
    s.SetMachineName(QStringLiteral("Normal"));
    EXPECT_EQ(s.lvInfo.rows[0].value(0), QString());
    s.SetSizeMode(PellSizeMode::Large, 800);
    ASSERT_TRUE(s.largeMode());
    s.SetMachineName(QStringLiteral("Large"));
    EXPECT_EQ(s.lvInfo.rows[0].value(0), QStringLiteral("Large"));
}

TEST(PellState, ScriptTimeByMode)
{
    struct Case
    {
        PellSizeMode mode;
        int width;
        bool labelVisible;
        bool hintIsTime;
    };
    // Tiny has no room for the label, so the time goes into the Connect button's hint; Normal
    // shows the label; Large does neither. In all three the getter and the second label carry the
    // time.
    const Case cases[] = {{PellSizeMode::Tiny, 185, false, true},
                          {PellSizeMode::Normal, 420, true, false},
                          {PellSizeMode::Large, 800, false, false}};
    for (const Case &c : cases) {
        PellState s;
        s.SetSizeMode(c.mode, c.width);
        s.SetScriptTimeLabel(QStringLiteral("01:23"));
        EXPECT_EQ(s.labScriptTime.visible, c.labelVisible) << c.width;
        EXPECT_EQ(s.btnConnect.hint == QStringLiteral("01:23"), c.hintIsTime) << c.width;
        EXPECT_EQ(s.GetScriptTimeLabel(), QStringLiteral("01:23"));
        EXPECT_EQ(s.labScriptTime2.caption, QStringLiteral("Script Time: 01:23"));
    }
}

TEST(PellState, GetWordFields)
{
    struct Case
    {
        const char *text;
        int n;
        const char *sep;
        const char *field;
    };
    // Fields count from 1; 0 and numbers past the end give an empty string. Empty fields keep
    // their place, so in "a,,c" field 2 is empty and field 3 is "c". Spaces around a field are
    // trimmed, and the separator is matched as a whole string, which lets "\r\n" split lines.
    const Case cases[] = {
        {"name=value", 0, "=", ""},
        {"name=value", 1, "=", "name"},
        {"name=value", 2, "=", "value"},
        {"name=value", 3, "=", ""},
        {" a , b ,c", 2, ",", "b"},
        {"a,,c", 2, ",", ""},
        {"a,,c", 3, ",", "c"},
        {"one\r\ntwo\r\n", 2, "\r\n", "two"},
        {"x", 5, ",", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PellState::GetWord(QString::fromLatin1(c.text), c.n, QString::fromLatin1(c.sep)),
                  QString::fromLatin1(c.field))
            << c.text << " #" << c.n;
}

TEST(PellState, IdentSetsTheTagThatEventsCarry)
{
    PellState s;
    EXPECT_EQ(s.GetIdent(), -1);
    s.SetIdent(9);
    EXPECT_EQ(s.Tag, 9);
    int channel = -1;
    s.OnScriptFileClick = [&channel](TPell *, int c) { channel = c; };
    // Row 1 is the one that holds the script name, so a double click there raises the script event
    // with the ident 9 as its channel.
    s.lvInfoDblClick(1);
    EXPECT_EQ(channel, 9);
}

TEST(PellState, DisablingTheFrameHidesThePictures)
{
    PellState s;
    s.SetFrameEnabled(false);
    EXPECT_EQ(s.Caption, QStringLiteral("Disabled"));
    EXPECT_FALSE(s.Image1.visible);
    EXPECT_FALSE(s.labName.enabled);
    s.SetFrameEnabled(true);
    EXPECT_EQ(s.Caption, QString());
    EXPECT_TRUE(s.Image1.visible);
}

// One setter changes several captions and the state through nested calls, yet the observer must
// hear of it once, when the outermost call is done. A call that changes nothing must not notify at
// all.
TEST(PellState, ObserverRunsOncePerOuterOperation)
{
    PellState s;
    int calls = 0;
    s.setChangeObserver([&calls] { ++calls; });
    s.SetCommsErrorStatus(14); // captions, status text, progress message, play state
    EXPECT_EQ(calls, 1);
    s.SetCommsErrorStatus(14); // unchanged
    EXPECT_EQ(calls, 1);
}

} // namespace

TEST(PellState, StatusLinesKeepTheRunningStepsProgressOnTheLastLine)
{
    PellState s;
    s.SetIdent(0);
    s.SetMUXCount(0);
    // Three lines, each ended by a break. Asking for 2 cuts the list to the first two, and asking
    // for 5 gives 3, since the final break starts no fourth line.
    const QString caption = QStringLiteral("Operation: Writing to Flash - 'Boot'\nFile name: /scripts/app.hex\n"
                                           "Programming from 0x000000 to 0x00FFFF\n");
    s.SetCurrentStatusCaption(caption);
    EXPECT_EQ(s.statusLines(2), QStringList({QStringLiteral("Operation: Writing to Flash - 'Boot'"),
                                             QStringLiteral("File name: /scripts/app.hex")}));
    EXPECT_EQ(s.statusLines(5).size(), 3) << "no empty line after the last break";

    const QString page = QStringLiteral("Writing to location 0x001000 (Page 5 of 20)");
    // The progress text always takes the last line of those asked for: with 2 it pushes out the
    // file name, with 1 it stands alone.
    s.AppendMUXChannelStatus(0, page);
    EXPECT_EQ(s.statusLines(2), QStringList({QStringLiteral("Operation: Writing to Flash - 'Boot'"), page}));
    EXPECT_EQ(s.statusLines(1), QStringList({page}));
    EXPECT_EQ(s.statusLines(4).last(), page);

    // The same status again keeps the progress; the next step's status drops it.
    s.SetCurrentStatusCaption(caption);
    EXPECT_EQ(s.statusLines(2).last(), page);
    s.SetCurrentStatusCaption(QStringLiteral("Verifying"));
    EXPECT_EQ(s.statusLines(2), QStringList({QStringLiteral("Verifying")}));

    // A multiplexer row's progress shows the same way.
    s.SetMUXCount(4);
    s.SetCurrentMUXChannel(2);
    s.AppendMUXChannelStatus(2, page);
    EXPECT_EQ(s.statusLines(2).last(), page);
}
