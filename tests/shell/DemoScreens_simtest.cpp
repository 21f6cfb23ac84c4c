// The demo station's screens as a new user meets them: the main window on the demo's own
// configuration and script, over a simulated demo line behind a port name that can be
// pulled and plugged in again. Each screen is also saved as a PNG in the temporary folder
// to be looked at.

#include "PluggableLine.h"
#include "SimBus.h"
#include "SimDemo.h"
#include "StationRig.h"
#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "dialogs/PromptTestSupport.h"
#include "dialogs/Setup.h"
#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "engine/RecordOps.h"
#include "platform/IniFile.h"
#include "platform/KWMessageDlg.h"
#include "records/DbFixture.h"
#include "records/RunPresence.h"
#include "shell/Main.h"
#include "shell/PellFrame.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QScrollArea>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

using shelltest::StationRig;

namespace {

constexpr int TickMs = 100;

QString demoFile(const QString &name)
{
    return QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../../scripts/demo/") + name;
}

// The label's text has room in it: every line (or, where it wraps, every wrapped line) is
// as wide as the label at most, and all of them together as high.
::testing::AssertionResult showsWhole(const QLabel &label)
{
    const QFontMetrics fm(label.font());
    const QRect room = label.contentsRect();
    const QRect needed = label.wordWrap()
                             ? fm.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, label.text())
                             : fm.boundingRect(QRect(0, 0, 100000, 100000), 0, label.text());
    if (needed.width() <= room.width() && needed.height() <= room.height())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "needs " << needed.width() << "x" << needed.height() << ", has "
                                         << room.width() << "x" << room.height() << ": "
                                         << label.text().toStdString();
}

QString pngPath(const QString &name)
{
    return QDir::temp().filePath(QStringLiteral("corvane-demo-%1.png").arg(name));
}

class DemoScreens : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.ok()) << scratch.error().toStdString();
        line.portName = rig.home() + QStringLiteral("/ttyDemo");
        ASSERT_TRUE(plugIn());
        ASSERT_TRUE(rig.packDemoScript(QStringLiteral("demo.txt"), QStringLiteral("demo.VSF")));
    }

    void TearDown() override
    {
        if (window)
            window->station().timerMain.stop();
        window.reset();
        dm.Close();
    }

    // The demo configuration as run.sh writes it, for that many channels; the window shown
    // before start-up (a test's window), or after it, as the program shows it.
    void openDemo(int channels, const QSize &size = QSize(1600, 1000), bool showFirst = true,
                  bool autoprogram = true)
    {
        QFile in(demoFile(QStringLiteral("demo.KFG.in")));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QByteArray text = in.readAll();
        text.replace("@SCRIPTS@", rig.scriptFolder().toUtf8())
            .replace("@DATABASE@", scratch.sqliteFile().toUtf8())
            .replace("@BROADCAST@", "0")
            .replace("@CHANNELS@", QByteArray::number(channels));
        if (!autoprogram)
            text.replace("Autoprogram Startup=1", "Autoprogram Startup=0");
        QFile out(rig.home() + QStringLiteral("/demo.KFG"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
        out.close();
        IniFile ini(rig.dataFolder() + QStringLiteral("/Corvane.INI"));
        ini.WriteString(QStringLiteral("Startup"), QStringLiteral("DataPath"), rig.home() + QLatin1Char('/'));
        ini.WriteString(QStringLiteral("Startup"), QStringLiteral("UseData"), QStringLiteral("demo"));
        rig.mapPortTo(line.portName);

        window = std::make_unique<TfPell>(dm, QStringList());
        if (showFirst) {
            window->resize(size);
            window->show();
        }
        window->timerStartupTimer();
        window->station().timerMain.stop();
        if (!showFirst)
            window->show();
        ASSERT_TRUE(window->station().DatabaseOk);
    }

    bool plugIn() { return line.plugIn(4); }
    void pullOut() { line.pullOut(); }

    void tick()
    {
        window->mainLoop().timerMainTimer();
        line.now += TickMs;
    }

    void login(LoginMode mode)
    {
        window->mainLoop().Loginout(mode != LoginMode::Production, mode == LoginMode::Supervisor);
        window->mainLoop().onDisplayChanged();
        QCoreApplication::processEvents();
    }

    PellState &frame(int c) { return window->frames().frame(c)->State(); }

    // A record's status and system message.
    std::pair<QString, QString> record(int id)
    {
        QSqlQuery q(dm.Database());
        q.prepare(QStringLiteral("SELECT Status, System_Message FROM ProgStatus WHERE Id = ?"));
        q.addBindValue(id);
        if (!q.exec() || !q.next())
            return {QStringLiteral("<no record>"), QString()};
        return {q.value(0).toString(), q.value(1).toString()};
    }

    StationRig rig;
    dbtest::ScratchDatabase scratch{dbtest::Engine::SQLite};
    Tdm dm;
    shelltest::PluggableLine line{TickMs, SimDemo::Settings().failOneIn};
    ScriptedPrompts prompts;
    std::unique_ptr<TfPell> window;
};

TEST_F(DemoScreens, ALostLineSaysTheMainLoopStoppedAndShowsThePortErrorWhole)
{
    openDemo(4);
    login(LoginMode::Supervisor);
    for (int t = 0; t < 40; ++t)
        tick();
    QTest::qWait(50);
    const int barHeight = window->statusBar()->height();
    pullOut();
    bool setupOpened = false;
    whenModal<TfSetup>([&](TfSetup &d) {
        setupOpened = true;
        d.reject();
    });
    for (int t = 0; t < 20 && window->station().MainTimerAllowed; ++t)
        tick();
    ASSERT_FALSE(window->station().MainTimerAllowed) << "the lost line stops the main loop";
    // Once the tick that lost the line has ended, never inside it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return setupOpened; }, 5000)) << "a supervisor is offered another port";
    QTest::qWait(100);
    window->station().timerMain.stop();
    const QImage shot = window->grab().toImage();
    shot.save(pngPath(QStringLiteral("lost-line")));

    EXPECT_EQ(window->statusPanel()->text(), QStringLiteral("Main loop stopped: programmer line lost"));
    auto *hint = window->findChild<QLabel *>(QStringLiteral("panelHint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->text().startsWith(QStringLiteral("Unable to use COM1."))) << hint->text().toStdString();
    const QRect drawn(hint->mapTo(window.get(), QPoint(0, 0)), hint->size());
    EXPECT_TRUE(QRect(QPoint(0, 0), shot.size() / shot.devicePixelRatio()).contains(drawn));
    // No status text changes the window's layout: the bar keeps its height, and the error
    // shows in the panel's two lines, whole in its tooltip where they do not hold it (a
    // narrow window).
    EXPECT_EQ(window->statusBar()->height(), barHeight);
    EXPECT_TRUE(showsWhole(*hint) || hint->toolTip() == hint->text()) << hint->toolTip().toStdString();

    // The line back, Shutdown and Start Auto: the status bar follows, the port error goes.
    ASSERT_TRUE(plugIn());
    prompts.answerMessage(mrYes, QStringLiteral("Now Stopping Auto Programming Mode."));
    window->mainLoop().sbtnShutdownClick();
    window->station().timerMain.stop();
    QTest::qWait(50);
    EXPECT_EQ(window->statusPanel()->text(), QStringLiteral("Auto Programming Stopped!"));
    EXPECT_FALSE(hint->text().contains(QStringLiteral("Unable to use COM1"))) << hint->text().toStdString();
    prompts.answerMessage(mrYes, QStringLiteral("Now starting Auto Programming Mode."));
    window->mainLoop().actStartAutoExecute();
    window->station().timerMain.stop();
    QTest::qWait(50);
    EXPECT_EQ(window->statusPanel()->text(), QStringLiteral("Now Auto-programming..."));
}

// One channel (./run.sh --channels 1, --labels): the frame fills the channel area when the
// window is shown, maximised, after the configuration was loaded, as the program starts.
TEST_F(DemoScreens, OneChannelFillsTheWindowItIsShownIn)
{
    openDemo(1, QSize(1600, 1000), false);
    for (int t = 0; t < 10; ++t)
        tick();
    QTest::qWait(100);
    window->grab().save(pngPath(QStringLiteral("one-channel")));
    const QSize area = window->scrMain()->viewport()->size();
    EXPECT_GT(area.width(), 600);
    EXPECT_EQ(window->frames().frame(0)->size(), area);
}

// The one channel's frame (large, no multiplexer) is named at its top and has a status line
// as the smaller frames have; a failed unit's record stays in its Database ID box while the
// error handler waits for the unit to be taken off.
TEST_F(DemoScreens, OneChannelShowsItsNameStatusAndTheFailedUnitsRecord)
{
    openDemo(1, QSize(1600, 1000), false);
    TPell &view = *window->frames().frame(0);
    const PellState &f = view.State();
    ASSERT_TRUE(f.largeMode());
    const auto failedRecord = [this] {
        QSqlQuery q(dm.Database());
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT MAX(Id) FROM ProgStatus WHERE Status = 'FAIL'")));
        return q.next() ? q.value(0).toInt() : 0;
    };
    int failed = 0;
    for (int t = 0; t < 400 && failed == 0; ++t) {
        tick();
        failed = failedRecord();
    }
    ASSERT_GT(failed, 0) << "a demo unit fails";
    tick(); // the error handler's wait for the unit to go
    ASSERT_EQ(f.GetId(), failed) << "the failed unit is still on the fixture";
    QTest::qWait(50);
    // What the display's next refresh shows, whenever its timer comes on a loaded machine.
    view.refreshIfStale();
    window->grab().save(pngPath(QStringLiteral("one-channel-failed")));

    EXPECT_TRUE(view.labTitle->isVisible());
    EXPECT_EQ(view.labTitle->text(), QStringLiteral("Bay 1"));
    EXPECT_TRUE(view.labLargeCurrentStatus->isVisible());
    EXPECT_EQ(view.labLargeCurrentStatus->text(), QStringLiteral("Status: ") + f.GetCurrentStatusCaption());
    EXPECT_FALSE(f.GetCurrentStatusCaption().isEmpty());
    EXPECT_TRUE(view.panID->isVisible());
    EXPECT_EQ(view.labDatabaseID->text(), QStringLiteral("Database ID"));
    EXPECT_EQ(view.labID->text(), QString::number(failed));
}

TEST_F(DemoScreens, TheSetupDialogLeavesTheChannelFramesAsTheyWere)
{
    openDemo(4);
    for (int t = 0; t < 40; ++t)
        tick();
    login(LoginMode::Supervisor);
    prompts.answerMessage(mrYes, QStringLiteral("Now Stopping Auto Programming Mode."));
    window->mainLoop().sbtnShutdownClick();
    window->station().timerMain.stop();
    for (int t = 0; t < 3; ++t)
        tick();
    // The pictures stand still while the frames are compared.
    window->mainLoop().timerFlash.stop();
    QTest::qWait(100);
    std::vector<QImage> before;
    std::vector<PellList> rowsBefore;
    for (int c = 0; c < 4; ++c) {
        before.push_back(window->frames().frame(c)->grab().toImage());
        rowsBefore.push_back(frame(c).lvChannels);
    }
    window->grab().save(pngPath(QStringLiteral("before-setup")));

    bool shown = false;
    whenModal<TfSetup>([&](TfSetup &d) {
        shown = true;
        d.reject();
    });
    window->actSetupExecute();
    ASSERT_TRUE(shown);
    window->station().timerMain.stop();
    window->mainLoop().timerFlash.stop();
    QTest::qWait(100);
    window->grab().save(pngPath(QStringLiteral("after-setup")));
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        TPell *f = window->frames().frame(c);
        EXPECT_FALSE(f->labNotes->isVisible()) << "no empty note box";
        EXPECT_FALSE(f->labNotes2->isVisible()) << "no empty note strip";
        EXPECT_TRUE(frame(c).lvChannels == rowsBefore[size_t(c)]) << "the last unit's row stays";
        const QImage after = f->grab().toImage();
        EXPECT_TRUE(after == before[size_t(c)]) << "frame drawn as before; see " << pngPath(QStringLiteral("after-setup")).toStdString();
    }
}

// A supervisor is offered another port once the units the line took with it have failed:
// the records say FAIL with the port's error while the dialog is open, not WAITING (and not
// the "Operator Aborted " a Shutdown during it would write).
TEST_F(DemoScreens, ALostLineFailsTheUnitsUnderWayBeforeTheSetupOpens)
{
    openDemo(4);
    login(LoginMode::Supervisor);
    auto underWay = [&] {
        std::vector<int> ids;
        for (int c = 0; c < 4; ++c)
            if (frame(c).GetId() > 0 && record(frame(c).GetId()).first == QLatin1String("WAITING"))
                ids.push_back(frame(c).GetId());
        return ids;
    };
    for (int t = 0; t < 100 && underWay().size() < 2; ++t)
        tick();
    const std::vector<int> ids = underWay();
    ASSERT_GE(ids.size(), 2u);
    pullOut();
    std::map<int, std::pair<QString, QString>> whileOpen;
    whenModal<TfSetup>([&](TfSetup &d) {
        for (const int id : ids)
            whileOpen[id] = record(id);
        d.reject();
    });
    for (int t = 0; t < 20 && window->station().MainTimerAllowed; ++t)
        tick();
    // The setup comes once the tick that lost the line has ended.
    (void)QTest::qWaitFor([&] { return !whileOpen.empty(); }, 5000);
    window->station().timerMain.stop();
    ASSERT_EQ(whileOpen.size(), ids.size()) << "the setup was offered";
    for (const int id : ids) {
        SCOPED_TRACE(id);
        EXPECT_EQ(whileOpen[id].first, QStringLiteral("FAIL"));
        EXPECT_TRUE(whileOpen[id].second.startsWith(QLatin1String("Communication Error - Unable to use COM1")))
            << whileOpen[id].second.toStdString();
    }
}

// Panel 0 of the status bar while the line is gone: a shared-name notice and a tool-bar
// hint may take its place for a while, but once either has gone the port's error is back;
// and a notice that still holds comes back after a hint, and after the port's error.
TEST_F(DemoScreens, ThePortErrorAndASharedNameNoticeComeBackAfterWhatCoveredThem)
{
    openDemo(4);
    for (int t = 0; t < 10; ++t)
        tick();
    pullOut();
    for (int t = 0; t < 20 && window->station().MainTimerAllowed; ++t)
        tick();
    window->station().timerMain.stop();
    ASSERT_FALSE(window->station().MainTimerAllowed) << "the lost line stops the main loop";
    auto *hint = window->findChild<QLabel *>(QStringLiteral("panelHint"));
    ASSERT_NE(hint, nullptr);
    const auto shown = [&] {
        QCoreApplication::processEvents();
        return hint->text();
    };
    const QString portError = shown();
    ASSERT_TRUE(portError.startsWith(QStringLiteral("Unable to use COM1."))) << portError.toStdString();

    // Another station runs under these names, then stops, then runs again.
    Tdm otherDm;
    otherDm.SetConnectionString(scratch.connectionString());
    ASSERT_TRUE(otherDm.Open());
    RunPresence other;
    const QStringList names = {"Bay 1", "Bay 2", "Bay 3", "Bay 4"};
    const auto look = [this] { window->station().Script().records().CheckSharedNames(); };
    other.announce(names, &otherDm);
    look();
    const QString notice = shown();
    EXPECT_TRUE(notice.contains(QStringLiteral("also used by another station"))) << notice.toStdString();
    other.announce({}, &otherDm);
    look();
    EXPECT_EQ(shown(), portError) << "the notice has gone";

    // A tool-bar button's hint while the mouse is on it; leaving it brings back what stands.
    QToolBar *toolbar = window->findChild<QToolBar *>(QStringLiteral("tbActions"));
    ASSERT_NE(toolbar, nullptr);
    QWidget *button = toolbar->widgetForAction(window->findChild<QAction *>(QStringLiteral("actShowOverview")));
    ASSERT_NE(button, nullptr);
    const auto hover = [&] {
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QCoreApplication::sendEvent(button, &enter);
        const QString during = shown();
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(button, &leave);
        return during;
    };
    other.announce(names, &otherDm);
    look();
    EXPECT_EQ(shown(), notice);
    EXPECT_EQ(hover(), QStringLiteral("View Tabular Overview"));
    EXPECT_EQ(shown(), portError) << "the port's error stands before the notice";

    // The line back: the notice, which still holds, takes the port error's place, and comes
    // back after a hint; once the names are this station's alone the panel is empty.
    ASSERT_TRUE(plugIn());
    prompts.answerMessage(mrYes, QStringLiteral("Now Stopping Auto Programming Mode."));
    window->mainLoop().sbtnShutdownClick();
    window->station().timerMain.stop();
    EXPECT_EQ(shown(), notice);
    EXPECT_EQ(hover(), QStringLiteral("View Tabular Overview"));
    EXPECT_EQ(shown(), notice);
    other.announce({}, &otherDm);
    look();
    EXPECT_EQ(shown(), QString());
}

// A start with auto programming off: the programmers are polled, but no unit is under way,
// so no row says IN PROGRESS (the programmer's status is no unit's); Start Auto brings the
// units, and their rows, back.
TEST_F(DemoScreens, AStartWithAutoProgrammingOffShowsNoUnitUnderWay)
{
    openDemo(4, QSize(1600, 1000), true, false);
    for (int t = 0; t < 10; ++t)
        tick();
    QTest::qWait(50);
    ASSERT_FALSE(window->station().Script().AutoProgram);
    // The rows as each frame's list shows them.
    const auto rowsInProgress = [this] {
        int rows = 0;
        for (int c = 0; c < 4; ++c) {
            TPell &view = *window->frames().frame(c);
            view.refreshIfStale();
            for (int r = 0; r < view.lvChannels->topLevelItemCount(); ++r)
                rows += view.lvChannels->topLevelItem(r)->text(1) == QLatin1String("IN PROGRESS");
        }
        return rows;
    };
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        EXPECT_TRUE(frame(c).LastCommsOK) << "the programmer is polled";
        EXPECT_FALSE(frame(c).GetCurrentStatusCaption().isEmpty());
    }
    EXPECT_EQ(rowsInProgress(), 0) << "see " << pngPath(QStringLiteral("start-stopped")).toStdString();
    window->grab().save(pngPath(QStringLiteral("start-stopped")));

    prompts.answerMessage(mrYes, QStringLiteral("Now starting Auto Programming Mode."));
    window->mainLoop().actStartAutoExecute();
    window->station().timerMain.stop();
    for (int t = 0; t < 10; ++t)
        tick();
    QTest::qWait(50);
    EXPECT_GT(rowsInProgress(), 0) << "the units under way show again";
}

// The line pulled in the middle of a tick, after the first two channels were served: every
// frame says the line is lost, not only those polled after it.
TEST_F(DemoScreens, ALostLineShowsThePortErrorOnEveryFrame)
{
    openDemo(4);
    for (int t = 0; t < 40; ++t)
        tick();
    TBrixScript &s = window->station().Script();
    bool pulled = false;
    const auto processed = s.OnScriptProcess;
    s.OnScriptProcess = [&, processed](int channel) {
        if (processed)
            processed(channel);
        if (channel == 2 && !pulled) {
            pulled = true;
            pullOut();
        }
    };
    for (int t = 0; t < 20 && window->station().MainTimerAllowed; ++t)
        tick();
    s.OnScriptProcess = processed;
    window->station().timerMain.stop();
    ASSERT_TRUE(pulled);
    ASSERT_FALSE(window->station().MainTimerAllowed) << "the lost line stops the main loop";
    window->mainLoop().timerFlash.stop();
    QTest::qWait(100);
    window->grab().save(pngPath(QStringLiteral("lost-line-frames")));
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        EXPECT_TRUE(frame(c).GetCurrentStatusCaption().startsWith(QLatin1String("Communication Error - Unable to use COM1")))
            << frame(c).GetCurrentStatusCaption().toStdString() << "; see "
            << pngPath(QStringLiteral("lost-line-frames")).toStdString();
        EXPECT_FALSE(frame(c).LastCommsOK);
    }
}

} // namespace
