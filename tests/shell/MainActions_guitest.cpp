// The main window's login, shortcuts and overview offscreen: the login dialog switches the
// mode the window shows, Ctrl+Alt keys reach the channel frames through the window's key
// preview, and the overview lists and colours the channels over the channel area.

#include "StationRig.h"
#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "dialogs/PasswordStore.h"
#include "engine/BrixScript.h"
#include "platform/Registry.h"
#include "platform/Secrets.h"
#include "records/DbFixture.h"
#include "shell/Main.h"
#include "shell/PellFrame.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using shelltest::Key;
using shelltest::StationRig;

namespace {

// Members are built from top to bottom and destroyed in reverse, so the fake clock is in place
// before the rig, and the scratch database outlives dm. Each test creates its window as a local,
// which is therefore gone before the dm it was given.
class MainActionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        ASSERT_TRUE(rig.mapPortToPty());
    }
    // Has to run before the window is built and started, since it writes the configuration that
    // the start-up works from. The extra keys go after the two standard ones.
    void configure(int channels, std::vector<Key> extra = {})
    {
        std::vector<Key> keys = {{"General", "No of Pell", QString::number(channels)},
                                 {"DB", "Connection", db.connectionString()}};
        keys.insert(keys.end(), extra.begin(), extra.end());
        rig.writeConfiguration(keys);
    }
    // findChild() gives null for an unknown name and the callers use the result directly, so the
    // name must be the action's object name exactly.
    static QAction *action(TfPell &w, const char *name) { return w.findChild<QAction *>(QLatin1String(name)); }

    FakeClock clock;
    Clock::ScopedSource useClock{&clock};
    StationRig rig;
    dbtest::ScratchDatabase db{dbtest::Engine::SQLite};
    Tdm dm;
};

} // namespace

TEST_F(MainActionsTest, TheLoginDialogSwitchesTheModeTheWindowShows)
{
    configure(2);
    RegIniFile(PasswordStore::KeyPath)
        .WriteString(QString(), PasswordStore::defaultName(PasswordStore::Role::Supervisor),
                     Secrets::hashPassword(QStringLiteral("boss")));
    TfPell window(dm, {});
    window.show();
    // The start-up step is called directly instead of waiting for its timer. The main timer is
    // then stopped, so that no pass of the main loop changes the window while the event loop runs.
    window.timerStartupTimer();
    window.station().timerMain.stop();
    auto *mode = window.findChild<QLabel *>(QStringLiteral("panelMode"));
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->text(), QStringLiteral("Production Mode"));
    EXPECT_EQ(action(window, "actLogin")->text(), QStringLiteral("&Login"));
    EXPECT_FALSE(action(window, "actUpload")->isEnabled());

    // Queued before the trigger, because the modal dialog keeps trigger() from returning until it
    // is closed. The dialog's own event loop runs this lambda, which types the password and
    // presses OK.
    QTimer::singleShot(0, [] {
        QWidget *dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Supervisor Login.."));
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("edPassword")), QStringLiteral("boss"));
        dialog->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
    });
    action(window, "actLogin")->trigger();
    EXPECT_EQ(mode->text(), QStringLiteral("Supervisor Mode"));
    EXPECT_EQ(action(window, "actLogin")->text(), QStringLiteral("&Logout"));
    EXPECT_TRUE(action(window, "actUpload")->isEnabled());
    EXPECT_TRUE(action(window, "actFirmwareUpgrade")->isEnabled());

    // No lambda is queued this time: logging out must not open a dialog, which would wait here for
    // input.
    action(window, "actLogin")->trigger();
    EXPECT_EQ(mode->text(), QStringLiteral("Production Mode"));
    EXPECT_FALSE(action(window, "actUpload")->isEnabled());
}

TEST_F(MainActionsTest, CtrlAltKeysPressTheChannelsConnectButtons)
{
    // Twelve channels are numbered 0 to 11, so the digits alone do not reach them all: key 1
    // belongs to channel 1 and key B to channel 11.
    configure(12);
    TfPell window(dm, {});
    window.show();
    window.timerStartupTimer();
    window.station().timerMain.stop();
    for (int i : {1, 11}) {
        PellState &f = window.frames().frame(i)->State();
        // Both channels are left offering Connect, so a press that arrives shows as a change from
        // csConnect to csAbort.
        f.SetManualConnect(true);
        f.SetConnectionState(csConnect);
    }
    const auto press = [&window](int key, Qt::KeyboardModifiers modifiers) {
        // Keys go to the widget that has the focus, as they would from a keyboard, and the window
        // must catch them on the way. The window itself is the target only if nothing has the
        // focus.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QTest::keyClick(target, Qt::Key(key), modifiers);
    };
    press(Qt::Key_B, Qt::ControlModifier);
    press(Qt::Key_B, Qt::AltModifier);
    press(Qt::Key_G, Qt::ControlModifier | Qt::AltModifier);
    // None of the three presses so far may act on channel 11: B with Ctrl alone, B with Alt alone,
    // and G, which belongs to none of the twelve channels.
    EXPECT_EQ(window.frames().frame(11)->State().GetConnectionState(), csConnect);
    press(Qt::Key_B, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(window.frames().frame(11)->State().GetConnectionState(), csAbort);
    press(Qt::Key_1, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(window.frames().frame(1)->State().GetConnectionState(), csAbort);
}

TEST_F(MainActionsTest, TheOverviewListsTheChannelsOverTheChannelArea)
{
    configure(6);
    TfPell window(dm, {});
    window.resize(1280, 984);
    window.show();
    window.timerStartupTimer();
    window.station().timerMain.stop();
    const auto status = [&window](int i, const char *text, const char *message) {
        // The number is 100 plus the channel, so each row has a value of its own; channel 1 must
        // show 101 in the last column.
        window.frames().frame(i)->State().SetMUXChannelStatus(0, 0, QLatin1String(text), QLatin1String(message), 100 + i,
                                                              true);
        window.frames().frame(i)->State().LastCommsOK = true;
    };
    status(0, "PASS", "Programmed");
    status(1, "FAIL", "Verify failed at 0x0400");
    status(2, "IN PROGRESS", "Writing flash");
    // This channel gets a caption but no result, and the overview is expected to show the caption
    // in the message column. Channels 4 and 5 are left untouched to show the plain colours.
    window.frames().frame(3)->State().SetCurrentStatusCaption(QStringLiteral("Waiting for target"));

    auto *panel = window.findChild<QWidget *>(QStringLiteral("panOverview"));
    auto *list = window.findChild<QTreeWidget *>(QStringLiteral("lvOverview"));
    ASSERT_TRUE(panel && list);
    EXPECT_FALSE(panel->isVisible());
    action(window, "actShowOverview")->trigger();
    ASSERT_TRUE(panel->isVisible());
    EXPECT_TRUE(action(window, "actShowOverview")->isChecked());
    EXPECT_TRUE(window.mainLoop().overview().timerOverview.isActive());

    ASSERT_EQ(list->topLevelItemCount(), 6);
    EXPECT_EQ(list->topLevelItem(1)->text(0), QStringLiteral("1"));
    EXPECT_EQ(list->topLevelItem(1)->text(1), QStringLiteral("FAIL"));
    EXPECT_EQ(list->topLevelItem(1)->text(2), QStringLiteral("Verify failed at 0x0400"));
    EXPECT_EQ(list->topLevelItem(1)->text(3), QStringLiteral("101"));
    EXPECT_EQ(list->topLevelItem(3)->text(2), QStringLiteral("Waiting for target"));
    EXPECT_EQ(list->topLevelItem(0)->background(2).color(), QColor(0, 128, 0));
    EXPECT_EQ(list->topLevelItem(1)->foreground(0).color(), QColor(Qt::white));
    EXPECT_EQ(list->topLevelItem(4)->background(1).color(), QColor(240, 240, 240));
    // The message column takes what the other three leave, less 4 pixels: a viewport 1000 wide
    // gives 1000 - 80 - 150 - 80 - 4 = 686.
    EXPECT_EQ(list->columnWidth(2), list->viewport()->width() - 80 - 150 - 80 - 4);
    window.grab().save(QStringLiteral("/tmp/overview.png"));

    action(window, "actShowOverview")->trigger();
    EXPECT_FALSE(panel->isVisible());
    // The overview's timer runs only while the panel is shown, so hiding the panel must stop it
    // too.
    EXPECT_FALSE(window.mainLoop().overview().timerOverview.isActive());
}

TEST_F(MainActionsTest, ASmallWindowTurnsTheBatchPanelToAutoHide)
{
    // Started minimised, so that start-up does not size the window to the (small)
    // offscreen screen.
    configure(2, {{"General", "Batch Counting", "1"}, {"General", "Start Minimized", "1"}});
    TfPell window(dm, {});
    // Lifts the window's minimum size, so that it can be made as small as the test needs.
    window.setMinimumSize(0, 0);
    window.resize(1000, 1000);
    window.show();
    window.timerStartupTimer();
    window.station().timerMain.stop();
    window.setWindowState(Qt::WindowNoState);
    window.show();
    // The size is given again now that the window is no longer minimised, and the assertion on the
    // height below makes sure that it took effect.
    window.resize(1000, 1000);
    QDockWidget *dock = window.dxBatchDockPanel();
    ASSERT_TRUE(dock->isVisible());
    ASSERT_GT(window.height(), 960);
    EXPECT_TRUE(dock->widget()->isVisible());

    window.resize(1000, 900);
    ASSERT_LE(window.height(), 960);
    // Only the content is hidden. The dock itself stays visible, so the mouse still has something
    // to enter that brings the content back.
    EXPECT_TRUE(dock->isVisible());
    EXPECT_FALSE(dock->widget()->isVisible());
    // The enter and leave events are sent straight to the dock, so the result does not depend on
    // where a real pointer is.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(dock, &enter);
    EXPECT_TRUE(dock->widget()->isVisible());
    QApplication::processEvents();
    window.grab().save(QStringLiteral("/tmp/batch-autohide.png"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(dock, &leave);
    EXPECT_FALSE(dock->widget()->isVisible());
    QApplication::processEvents();
    window.grab().save(QStringLiteral("/tmp/batch-collapsed.png"));
    // Once switched, it stays so.
    window.resize(1000, 1000);
    // The height is above 960 again, yet the content stays hidden: the change to auto-hide goes
    // one way.
    EXPECT_FALSE(dock->widget()->isVisible());
}

TEST_F(MainActionsTest, InBroadcastModeThePanelStandsInForChannelZerosButtons)
{
    configure(2, {{"General", "Broadcast Mode", "1"}});
    TfPell window(dm, {});
    window.show();
    window.timerStartupTimer();
    window.station().timerMain.stop();
    auto *panel = window.findChild<QWidget *>(QStringLiteral("panConnection"));
    // Searched for inside the panel, so that a button of the same name elsewhere in the window is
    // not picked up.
    auto *connect = panel ? panel->findChild<QPushButton *>(QStringLiteral("btnConnect")) : nullptr;
    ASSERT_TRUE(panel && connect);
    EXPECT_TRUE(panel->isVisible());

    PellState &f0 = window.frames().frame(0)->State();
    PellState &f1 = window.frames().frame(1)->State();
    for (PellState *f : {&f0, &f1}) {
        f->SetManualConnect(true);
        f->SetConnectionState(csConnect);
    }
    QCoreApplication::processEvents(); // the window shows changes from the event loop
    ASSERT_TRUE(connect->isVisible());
    EXPECT_EQ(connect->text(), QStringLiteral("Connect"));
    EXPECT_TRUE(connect->isEnabled());
    window.grab().save(QStringLiteral("/tmp/broadcast-panel.png"));

    connect->click();
    // One click has to move both channels, not only channel 0. The states change within the click
    // itself, while the button's own look is checked after the event loop has run.
    EXPECT_EQ(f0.GetConnectionState(), csAbort);
    EXPECT_EQ(f1.GetConnectionState(), csAbort);
    QCoreApplication::processEvents();
    EXPECT_FALSE(connect->isEnabled());
}
