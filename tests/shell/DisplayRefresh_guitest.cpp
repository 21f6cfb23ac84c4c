// The main window's display of channel changes: gathered while the station talks to the
// programmers, shown in one go.

#include "shell/DisplayRefresh.h"
#include "shell/PellFrame.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTreeWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include <array>

namespace {

struct DisplayRig
{
    QWidget owner;
    std::array<TPell *, 2> frames{};
    DisplayRefresh display;
    bool inTick = false;
    int windowRefreshes = 0;

    DisplayRig()
    {
        for (TPell *&frame : frames) {
            frame = new TPell(&owner);
            frame->resize(185, 275);
            frame->setRefreshScheduler([this](TPell *changed) { display.frameChanged(changed); });
        }
        owner.resize(400, 300);
        owner.show();
        display.refreshWindow = [this] { ++windowRefreshes; };
        display.tickRunning = [this] { return inTick; };
        // Showing the frames laid them out: start from a display that shows everything.
        QCoreApplication::processEvents();
        display.flush();
        windowRefreshes = 0;
    }
    void setStatus(int frame, const QString &text) { frames.at(std::size_t(frame))->State().SetCurrentStatusCaption(text); }
    QString shownStatus(int frame) const { return frames.at(std::size_t(frame))->labCurrentStatus->text(); }
};

TEST(DisplayRefresh, ChangesReachTheWidgetsWhenFlushed)
{
    DisplayRig rig;
    rig.inTick = true;
    const QString before = rig.shownStatus(0);
    rig.setStatus(0, QStringLiteral("Erasing"));
    rig.setStatus(0, QStringLiteral("Programming"));
    rig.setStatus(1, QStringLiteral("Verifying"));
    rig.display.windowChanged();
    EXPECT_EQ(rig.shownStatus(0), before);
    EXPECT_TRUE(rig.frames[0]->isStale());
    EXPECT_TRUE(rig.display.pending());

    rig.display.flush();
    EXPECT_EQ(rig.shownStatus(0), QStringLiteral("Programming"));
    EXPECT_EQ(rig.shownStatus(1), QStringLiteral("Verifying"));
    EXPECT_FALSE(rig.frames[0]->isStale());
    EXPECT_FALSE(rig.display.pending());
    EXPECT_EQ(rig.windowRefreshes, 1);

    // Nothing gathered: a flush shows nothing again.
    rig.display.flush();
    EXPECT_EQ(rig.windowRefreshes, 1);
}

TEST(DisplayRefresh, OutsideATickTheEventLoopShowsAChangeInsideOneTheLinkOrTheTickEnd)
{
    struct Case
    {
        const char *name;
        bool inTick;
        bool shownByEventLoop;
    };
    const Case cases[] = {
        {"operator's click between ticks", false, true},
        {"a change while the tick runs", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DisplayRig rig;
        rig.inTick = c.inTick;
        rig.setStatus(1, QStringLiteral("Connected"));
        rig.display.windowChanged();
        QCoreApplication::processEvents();
        EXPECT_EQ(rig.shownStatus(1) == QStringLiteral("Connected"), c.shownByEventLoop);
        EXPECT_EQ(rig.windowRefreshes, c.shownByEventLoop ? 1 : 0);
        rig.display.flush();
        EXPECT_EQ(rig.shownStatus(1), QStringLiteral("Connected"));
        EXPECT_EQ(rig.windowRefreshes, 1);
    }
}

TEST(DisplayRefresh, ReplyWaitsShowChangesAtMostOnceAGapAndTheTickEndShowsTheRest)
{
    FakeClock clock;
    Clock::ScopedSource useClock(&clock);
    DisplayRig rig;
    rig.inTick = true;

    rig.setStatus(0, QStringLiteral("Erasing"));
    rig.display.replyAwaited();
    EXPECT_EQ(rig.shownStatus(0), QStringLiteral("Erasing"));

    clock.advance(DisplayRefresh::AwaitGapMs - 1);
    rig.setStatus(0, QStringLiteral("Programming"));
    rig.display.replyAwaited();
    EXPECT_EQ(rig.shownStatus(0), QStringLiteral("Erasing")) << "the last wait showed the frames just now";
    EXPECT_TRUE(rig.display.pending()) << "the change is kept for a later showing";

    clock.advance(1);
    rig.display.replyAwaited();
    EXPECT_EQ(rig.shownStatus(0), QStringLiteral("Programming"));

    rig.setStatus(1, QStringLiteral("Verifying"));
    rig.display.replyAwaited();
    EXPECT_NE(rig.shownStatus(1), QStringLiteral("Verifying"));
    rig.display.flush(); // the tick's end
    EXPECT_EQ(rig.shownStatus(1), QStringLiteral("Verifying"));
}

TEST(DisplayRefresh, AFrameWithoutSchedulerShowsAtOnceAndAForgottenOneIsLeftAlone)
{
    DisplayRig rig;
    rig.frames[0]->setRefreshScheduler(nullptr);
    rig.setStatus(0, QStringLiteral("Direct"));
    EXPECT_EQ(rig.shownStatus(0), QStringLiteral("Direct"));
    EXPECT_FALSE(rig.display.pending());

    rig.inTick = true;
    rig.setStatus(1, QStringLiteral("Pending"));
    rig.display.forget(rig.frames[1]);
    rig.display.flush();
    EXPECT_NE(rig.shownStatus(1), QStringLiteral("Pending"));
    rig.frames[1]->refreshIfStale();
    EXPECT_EQ(rig.shownStatus(1), QStringLiteral("Pending"));
}

// A new multiplexer count lays the frame out again (fonts, list rows, the channel panel):
// under the main window that waits for the next showing, like any other change, and is
// never lost; a frame on its own lays itself out at once.
TEST(DisplayRefresh, ARelayoutWaitsForTheShowingAndIsNotLost)
{
    DisplayRig rig;
    rig.inTick = true;
    TPell &frame = *rig.frames[0];
    const int rowsBefore = frame.lvChannels->topLevelItemCount();
    ASSERT_NE(rowsBefore, 8);
    frame.State().SetMUXCount(8);
    EXPECT_TRUE(frame.isStale());
    EXPECT_TRUE(rig.display.pending());
    EXPECT_EQ(frame.lvChannels->topLevelItemCount(), rowsBefore);

    rig.display.replyAwaited();
    EXPECT_EQ(frame.lvChannels->topLevelItemCount(), 8);
    EXPECT_TRUE(frame.panChannelsTop->isVisibleTo(&frame));
    EXPECT_FALSE(frame.isStale());
    EXPECT_EQ(frame.lastLayout().at(PellLayoutControl::panChannels).rect, frame.panChannels->geometry());

    TPell &alone = *rig.frames[1];
    alone.setRefreshScheduler(nullptr);
    alone.State().SetMUXCount(4);
    EXPECT_EQ(alone.lvChannels->topLevelItemCount(), 4);
    EXPECT_TRUE(alone.panChannelsTop->isVisibleTo(&alone));
}

// Which of a frame's two state pictures is on top.
QLabel *pictureInFront(TPell *frame)
{
    const QObjectList order = frame->Image1->parentWidget()->children();
    return order.indexOf(frame->Image1) > order.indexOf(frame->Image2) ? frame->Image1 : frame->Image2;
}

TEST(DisplayRefresh, AFlashOnlyFlipsThePictureAndAFlashWithAChangeShowsBoth)
{
    DisplayRig rig;
    rig.inTick = true;
    PellState &state = rig.frames[0]->State();
    state.SetProgramState(psProgramming);
    state.FlashBitmap(true);
    rig.display.flush();
    ASSERT_EQ(pictureInFront(rig.frames[0]), rig.frames[0]->Image1);
    const QString status = rig.shownStatus(0);

    // The flash timer's change alone: the other picture comes to the front.
    state.FlashBitmap(false);
    EXPECT_TRUE(rig.frames[0]->isStale());
    rig.display.flush();
    EXPECT_EQ(pictureInFront(rig.frames[0]), rig.frames[0]->Image2);
    EXPECT_FALSE(rig.frames[0]->isStale());

    // A flash together with another change shows both.
    state.FlashBitmap(true);
    rig.setStatus(0, QStringLiteral("Verifying"));
    rig.display.flush();
    EXPECT_EQ(pictureInFront(rig.frames[0]), rig.frames[0]->Image1);
    EXPECT_EQ(rig.shownStatus(0), QStringLiteral("Verifying"));
    EXPECT_NE(status, QStringLiteral("Verifying"));

    // And a flip after it still flips.
    state.FlashBitmap(false);
    rig.display.flush();
    EXPECT_EQ(pictureInFront(rig.frames[0]), rig.frames[0]->Image2);
}

} // namespace

namespace {

// A display inside a tick, on a clock of the test's own.
struct TickRig
{
    FakeClock clock;
    Clock::ScopedSource useClock{&clock};
    DisplayRig rig;
    TickRig() { rig.inTick = true; }
};

} // namespace

TEST(DisplayRefresh, InATickTheTimerLeavesChangesToTheNextReplyWaitWhileWaitsCome)
{
    TickRig tick;
    FakeClock &clock = tick.clock;
    DisplayRig &rig = tick.rig;
    rig.display.replyAwaited(); // nothing to show yet

    // An event pass between a reply and the next request: the change waits.
    clock.advance(5);
    rig.setStatus(0, QStringLiteral("Erasing"));
    rig.display.timerDue();
    EXPECT_NE(rig.shownStatus(0), QStringLiteral("Erasing"));
    EXPECT_TRUE(rig.display.pending());
    rig.display.replyAwaited();
    EXPECT_EQ(rig.shownStatus(0), QStringLiteral("Erasing")) << "the next wait shows it";

    // No wait for a while (a script line's own work): the timer shows the change.
    clock.advance(DisplayRefresh::DelayInTickMs);
    rig.setStatus(0, QStringLiteral("Programming"));
    rig.display.timerDue();
    EXPECT_EQ(rig.shownStatus(0), QStringLiteral("Programming"));

    // Outside a tick the timer shows at once, however recent the last wait.
    rig.inTick = false;
    rig.display.replyAwaited();
    rig.setStatus(1, QStringLiteral("Verifying"));
    rig.display.timerDue();
    EXPECT_EQ(rig.shownStatus(1), QStringLiteral("Verifying"));
}

namespace {

// Counts the paint events a widget gets.
struct PaintCounter : QObject
{
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

TEST(DisplayRefresh, AReplyWaitPaintsWhatItShowsBeforeTheReplyComes)
{
    TickRig tick;
    DisplayRig &rig = tick.rig;
    QCoreApplication::processEvents();
    PaintCounter counter;
    rig.frames[0]->labCurrentStatus->installEventFilter(&counter);

    rig.setStatus(0, QStringLiteral("Erasing"));
    rig.display.replyAwaited();
    // No event pass in between: an event pass after the reply would paint too late.
    EXPECT_GE(counter.paints, 1);
    rig.frames[0]->labCurrentStatus->removeEventFilter(&counter);
}
