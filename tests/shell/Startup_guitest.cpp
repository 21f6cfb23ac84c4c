// The main window after start-up, offscreen: the channel frames as the load laid them
// out, and the database message in place of the channel area.

#include "SetupStation.h"
#include "StationRig.h"
#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "platform/IniFile.h"
#include "records/DbFixture.h"
#include "records/RunPresence.h"
#include "engine/BrixScript.h"
#include "shell/PellFrame.h"
#include "shell/Main.h"

#include <QApplication>
#include <QClipboard>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>

using shelltest::Key;
using shelltest::StationRig;

namespace {

// Builds the real main window on a scratch SQLite database, runs its start-up step by hand and
// compares what the widgets show with the state of the station behind them. A test writes the
// configuration and Corvane.INI first, then constructs TfPell, shows it and calls
// timerStartupTimer, which does the load. Boxes that come up on the way are answered by
// ScriptedPrompts, which must be set up beforehand. The splash test at the end stands apart and
// closes the dialog from inside its own modal loop.
class MainWindowTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so the tests can rely on a usable
    // database and a mapped port.
    void SetUp() override
    {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        ASSERT_TRUE(rig.mapPortToPty());
    }
    void configure(const QString &connection, std::vector<Key> extra = {})
    {
        std::vector<Key> keys = {{"General", "No of Pell", "4"}, {"DB", "Connection", connection}};
        for (int i = 0; i < 4; ++i)
            keys.push_back({QStringLiteral("Pell Module %1").arg(i), "Name", QStringLiteral("Bay %1").arg(i)});
        // The extra rows follow the base rows, so that a test can add settings without repeating
        // the four channels.
        keys.insert(keys.end(), extra.begin(), extra.end());
        rig.writeConfiguration(keys);
    }

    FakeClock clock;
    // Needs clock to be declared before it. Members are destroyed in reverse order, so dm goes
    // before the scratch database, and the clock source is taken away before the clock itself.
    Clock::ScopedSource useClock{&clock};
    StationRig rig;
    dbtest::ScratchDatabase db{dbtest::Engine::SQLite};
    Tdm dm;
};

TEST_F(MainWindowTest, FourChannelsShowAndTheOthersStayHidden)
{
    configure(db.connectionString(), {{"Pell Module 2", "Enabled", "enabled"}});
    TfPell window(dm, {});
    window.resize(1280, 984);
    window.show();
    window.timerStartupTimer();

    ASSERT_TRUE(window.frames().created());
    for (int i = 0; i < ChannelFrames::Count; ++i) {
        SCOPED_TRACE(i);
        TPell *f = window.frames().frame(i);
        EXPECT_EQ(f->objectName(), QStringLiteral("TPell%1").arg(i));
        // Being disabled does not hide a channel: frame 2 is expected to be visible here although
        // it is switched off.
        EXPECT_EQ(f->isVisible(), i < 4);
        // The engine writes into the very run state the frame shows.
        EXPECT_EQ(window.station().Script().ChannelFrames[size_t(i)], &f->State());
    }
    EXPECT_EQ(window.frames().frame(1)->State().GetMachineName(), QStringLiteral("Bay 1"));
    // "Enabled" is compared exactly: lower case disables the channel.
    EXPECT_TRUE(window.frames().frame(1)->isEnabled());
    EXPECT_FALSE(window.frames().frame(2)->isEnabled());
    // Side by side in one row.
    EXPECT_EQ(window.frames().frame(1)->y(), 0);
    // Frame 3 starts three frame widths from the left, so the frames are equally wide and have no
    // gap between them.
    EXPECT_EQ(window.frames().frame(3)->x(), 3 * window.frames().frame(0)->width());
    EXPECT_TRUE(window.scrMain()->isVisible());
    EXPECT_FALSE(window.panInfo()->isVisible());
    EXPECT_TRUE(window.windowTitle().startsWith(QStringLiteral("Corvane - ")));
    EXPECT_TRUE(window.station().timerMain.isActive());

    window.grab().save(QStringLiteral("/tmp/startup.png"));
    // The start leaves the main timer running; once stopped, it cannot tick while the window is
    // taken down.
    window.station().timerMain.stop();
}

TEST_F(MainWindowTest, WithoutDatabaseTheMessageTakesTheChannelArea)
{
    // No such file is created in the rig's home, and the open is expected to fail rather than make
    // an empty database.
    configure(QStringLiteral("Provider=SQLite;Data Source=%1/none.sqlite;").arg(rig.home()));
    ScriptedPrompts prompts;
    // Queued before the window exists, because the box comes up during the start and waits for its
    // answer there.
    prompts.answerMessage(OperatorPrompts::ResultOk, QStringLiteral("Unable to open database connection."));
    TfPell window(dm, {});
    window.show();
    window.timerStartupTimer();

    EXPECT_FALSE(window.scrMain()->isVisible());
    ASSERT_TRUE(window.panInfo()->isVisible());
    EXPECT_EQ(window.panInfo()->text(),
              QStringLiteral("Failed to open DB connection, please login and correct database options."));
    EXPECT_FALSE(window.station().timerMain.isActive());
}

TEST_F(MainWindowTest, MissingConfigurationOnTheCommandLineIsNamed)
{
    configure(db.connectionString());
    // The folder gone is not created, so this path leads to no file. The start has to fall back to
    // the stored choice and show the whole path in the hint.
    const QString missing = rig.home() + QStringLiteral("/gone/line.KFG");
    TfPell window(dm, {missing});
    window.timerStartupTimer();
    EXPECT_EQ(window.station().UseData, QStringLiteral("line")) << "the stored choice is loaded";
    const QLabel *hint = window.findChild<QLabel *>(QStringLiteral("panelHint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->text().contains(missing)) << hint->text().toStdString();
    window.station().timerMain.stop();
}

// Another station runs under this station's channel names: the warning shows in the status
// bar from the start, and the window opens with the size and layout it has without it.
TEST_F(MainWindowTest, TheSharedNameWarningChangesNeitherSizeNorLayout)
{
    // Sizes and texts are copied into this struct because the window they come from is gone when
    // the two runs are compared.
    struct Shown
    {
        QSize window, viewport, area, frame, statusBar;
        bool scrolls = false;
        QString hint, hintToolTip;
    };
    // Four names make a short notice and 32 a long one; the layout has to hold for both.
    for (const int channels : {4, 32}) {
        SCOPED_TRACE(channels);
        std::vector<Key> keys = {{"General", "No of Pell", QString::number(channels)},
                                 {"DB", "Connection", db.connectionString()}};
        QStringList names;
        for (int i = 0; i < channels; ++i) {
            // The same list names this station's channels and is announced by the other station,
            // so every name collides. The names count from 1 while the modules count from 0:
            // module 0 is Bay 1.
            names << QStringLiteral("Bay %1").arg(i + 1);
            keys.push_back({QStringLiteral("Pell Module %1").arg(i), "Name", names.last()});
        }
        rig.writeConfiguration(keys);
        const auto open = [&](bool shared) {
            // Both objects are declared outside the if, so the other station's connection and
            // presence last until this window has been measured.
            Tdm otherDm;
            RunPresence other;
            if (shared) {
                otherDm.SetConnectionString(db.connectionString());
                // EXPECT and not ASSERT, since a failing ASSERT returns without a value and this
                // lambda returns a Shown.
                EXPECT_TRUE(otherDm.Open());
                other.announce(names, &otherDm);
            }
            TfPell window(dm, {});
            window.timerStartupTimer();
            window.show();
            // One pass of the event loop lets pending show and layout events take effect before
            // the sizes are read.
            QCoreApplication::processEvents();
            window.station().timerMain.stop();
            window.grab().save(QDir::temp().filePath(
                QStringLiteral("corvane-shared-names-%1-%2.png").arg(channels).arg(shared ? "warned" : "alone")));
            Shown s;
            s.window = window.size();
            s.viewport = window.scrMain()->viewport()->size();
            s.area = window.scrMain()->widget()->size();
            s.frame = window.frames().frame(0)->size();
            s.statusBar = window.statusBar()->size();
            s.scrolls = window.scrMain()->verticalScrollBar()->isVisible();
            const QLabel *hint = window.findChild<QLabel *>(QStringLiteral("panelHint"));
            s.hint = hint->text();
            s.hintToolTip = hint->toolTip();
            // The fixture's dm serves both calls, so it is closed here for the second window to
            // open it afresh.
            dm.Close();
            return s;
        };
        const Shown alone = open(false);
        const Shown warned = open(true);
        EXPECT_EQ(alone.hint, QString());
        EXPECT_TRUE(warned.hint.contains(QStringLiteral("also used by another station"))) << warned.hint.toStdString();
        EXPECT_EQ(warned.window, alone.window);
        EXPECT_EQ(warned.statusBar, alone.statusBar);
        EXPECT_EQ(warned.viewport, alone.viewport);
        EXPECT_EQ(warned.area, alone.area);
        EXPECT_EQ(warned.frame, alone.frame);
        EXPECT_EQ(warned.scrolls, alone.scrolls);
        if (channels == 32) {
            EXPECT_EQ(warned.hintToolTip, warned.hint) << "32 names in two lines: the whole notice is the tooltip";
        }
    }
}

TEST_F(MainWindowTest, OneChannelFillsTheChannelArea)
{
    rig.writeConfiguration({{"General", "No of Pell", "1"}, {"DB", "Connection", db.connectionString()}});
    TfPell window(dm, {});
    window.resize(1400, 1000);
    window.show();
    window.timerStartupTimer();
    const QSize area = window.scrMain()->viewport()->size();
    EXPECT_EQ(window.frames().frame(0)->size(), area);
    window.resize(1500, 1000);
    // The frame must have followed the wider window by now; the test runs no event loop pass
    // between the resize and this check.
    EXPECT_EQ(window.frames().frame(0)->size(), window.scrMain()->viewport()->size());
    window.station().timerMain.stop();
}

// "Autoprogram Startup" runs Start Auto without its question but with its batch check,
// and the batch counters the load read decide whether the batch is still open.
TEST_F(MainWindowTest, AutoprogramAtStartupHonoursTheBatchRead)
{
    struct Case
    {
        const char *size, *passed, *failed;
        bool open;
    };
    // With 1 passed and 1 failed, 2 units are done: a batch of 5 is still open, a batch of 2 is
    // complete.
    const Case cases[] = {
        {"5", "1", "1", true},
        {"2", "1", "1", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        // Each case has its own rig and Tdm, so counters and settings of the first case cannot
        // reach the second. The scratch database is shared.
        StationRig local;
        ASSERT_TRUE(local.mapPortToPty());
        local.writeConfiguration({{"General", "No of Pell", "2"},
                                  {"General", "Autoprogram Startup", "1"},
                                  {"General", "Batch Counting", "1"},
                                  {"DB", "Connection", db.connectionString()}});
        // The counters are kept in Corvane.INI and not in the configuration file. They must be
        // written before the start, which reads them.
        IniFile ini(local.dataFolder() + QStringLiteral("/Corvane.INI"));
        ini.WriteString(QStringLiteral("Batch Stats"), QStringLiteral("Batch Size"), QLatin1String(c.size));
        ini.WriteString(QStringLiteral("Batch Stats"), QStringLiteral("Batch Pass"), QLatin1String(c.passed));
        ini.WriteString(QStringLiteral("Batch Stats"), QStringLiteral("Batch Fail"), QLatin1String(c.failed));
        ScriptedPrompts prompts;
        // An answer is queued only for the complete batch; the open one has to start without any
        // box.
        if (!c.open)
            prompts.answerMessage(OperatorPrompts::ResultOk, QStringLiteral("The current programming batch/job is now complete"));
        Tdm localDm;
        TfPell window(localDm, {});
        window.show();
        window.timerStartupTimer();

        EXPECT_EQ(window.station().BatchOpen, c.open);
        EXPECT_EQ(window.mainLoop().batchView().open, c.open);
        EXPECT_EQ(window.station().Script().AutoProgram, c.open);
        const QString state = c.open ? QStringLiteral("Now Auto-programming...") : QStringLiteral("Network Shutdown");
        EXPECT_EQ(window.mainLoop().panels[3], state);
        // The batch check stops Start Auto before the tray hint is touched.
        EXPECT_EQ(window.mainLoop().trayHint, c.open ? QStringLiteral("Vantora Corvane - \n") + state : QString());
        // No question was asked: only the batch message, when the batch is complete.
        EXPECT_EQ(prompts.asked().size(), c.open ? 0 : 1);
        window.station().timerMain.stop();
    }
}

// The batch panel shows the counters the load read and hands the operator's edits to the
// batch rules: a size that is not a number keeps the old one, a larger size reopens.
TEST_F(MainWindowTest, BatchPanelShowsTheCountersAndTakesTheEdits)
{
    configure(db.connectionString(), {{"General", "Batch Counting", "1"}});
    IniFile ini(rig.dataFolder() + QStringLiteral("/Corvane.INI"));
    // 6 passed and 3 failed make 9, the batch size, so the batch is complete when the window
    // opens.
    ini.WriteString(QStringLiteral("Batch Stats"), QStringLiteral("Batch Size"), QStringLiteral("9"));
    ini.WriteString(QStringLiteral("Batch Stats"), QStringLiteral("Batch Pass"), QStringLiteral("6"));
    ini.WriteString(QStringLiteral("Batch Stats"), QStringLiteral("Batch Fail"), QStringLiteral("3"));
    ini.WriteString(QStringLiteral("Batch Stats"), QStringLiteral("Batch Id"), QStringLiteral("J-1"));
    TfPell window(dm, {});
    window.show();
    window.timerStartupTimer();
    window.station().timerMain.stop();
    QWidget *dock = window.dxBatchDockPanel();
    ASSERT_TRUE(dock->isVisible());
    const auto text = [dock](const char *name) {
        return dock->findChild<QLineEdit *>(QLatin1String(name))->text();
    };
    const auto caption = [dock] { return dock->findChild<QLabel *>(QStringLiteral("batchCaption"))->text(); };
    EXPECT_EQ(text("edBatchID"), QStringLiteral("J-1"));
    EXPECT_EQ(text("edBatchTotalTested"), QStringLiteral("9"));
    // 6 passed of 9 tested is 66.67 percent, shown with one decimal.
    EXPECT_EQ(text("edBatchYield"), QStringLiteral("66.7 %"));
    EXPECT_EQ(caption(), QStringLiteral("Batch Programming: The programming batch/job is now complete"));
    EXPECT_TRUE(dock->findChild<QPushButton *>(QStringLiteral("btnBatchReset"))->isEnabled());

    struct Case
    {
        const char *typed;
        int size;
        bool open;
    };
    // The rows run on the same window and their order counts: the first leaves the size at 9, and
    // 10 then exceeds the 9 units done, which reopens the batch.
    const Case cases[] = {{"abc", 9, false}, {"10", 10, true}};
    auto *size = dock->findChild<QLineEdit *>(QStringLiteral("edBatchSize"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        size->setText(QLatin1String(c.typed));
        // QLineEdit does not emit this signal on setText, so the test emits it as leaving the
        // field would.
        emit size->editingFinished();
        EXPECT_EQ(window.station().BatchSize, c.size);
        EXPECT_EQ(window.station().BatchOpen, c.open);
        EXPECT_EQ(caption().endsWith(QStringLiteral("complete")), !c.open);
    }
}

// A batch id pasted from a scanned label keeps its GS1 group separators through the save at
// the close, and the next start reads it back instead of refusing Corvane.INI.
// A batch id pasted from a scanner or typed in the operator's language is kept at the close
// with the counters, and the next start reads it back.
TEST_F(MainWindowTest, ABatchIdPastedOrInAnyLetterIsSavedAtTheCloseAndReadBackByTheNextStart)
{
    struct Case
    {
        const char *name;
        QString id;
        // True sends the id as key strokes, false puts it on the clipboard and pastes it.
        bool typed;
    };
    const Case cases[] = {
        {"scanned GS1 data", QStringLiteral("]d2\u001D10LOT-7\u001D21"), false},
        {"letters Latin-1 has not", QStringLiteral("Partia \u010D-7 \u0141\u00F3d\u017A \u6279"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // With Confirm Shutdown at 0 the close is expected to ask nothing; no answer is scripted
        // for it.
        configure(db.connectionString(), {{"General", "Batch Counting", "1"}, {"General", "Confirm Shutdown", "0"}});
        const auto batchId = [](TfPell &window) {
            return window.dxBatchDockPanel()->findChild<QLineEdit *>(QStringLiteral("edBatchID"));
        };
        {
            // The inner block destroys this window before the next one is built, so the new window
            // has to get the id from what the close saved.
            TfPell window(dm, {});
            window.show();
            window.timerStartupTimer();
            window.station().timerMain.stop();
            // Selects the old text so that the new id replaces it instead of being added to it.
            batchId(window)->selectAll();
            if (c.typed) {
                shelltest::typeKeys(batchId(window), c.id);
            } else {
                QGuiApplication::clipboard()->setText(c.id);
                batchId(window)->paste();
            }
            ASSERT_EQ(window.station().BatchId, c.id);
            // Set in memory only, so finding 3 after the restart shows that the close saved the
            // counters together with the id.
            window.station().BatchPassed = 3;
            // Replaced by an empty function so that the test can go on after the close.
            window.mainLoop().terminate = [] {};
            window.mainLoop().FormCloseQuery();
            ASSERT_TRUE(window.mainLoop().closed());
        }
        ScriptedPrompts prompts; // a box at the next start fails the test
        TfPell window(dm, {});
        window.show();
        window.timerStartupTimer();
        window.station().timerMain.stop();
        EXPECT_EQ(window.station().ConfigurationNotice, QString());
        EXPECT_EQ(window.station().BatchId, c.id);
        EXPECT_EQ(window.station().BatchPassed, 3);
        EXPECT_EQ(batchId(window)->text(), c.id);
    }
}

TEST_F(MainWindowTest, WelcomePanelShowsHidesAndStartsAuto)
{
    configure(db.connectionString(), {{"General", "ShowWelcomeScreen", "1"}});
    TfPell window(dm, {});
    window.resize(1280, 984);
    window.show();
    window.timerStartupTimer();
    ASSERT_TRUE(window.panWelcome()->isVisible());
    EXPECT_FALSE(window.station().Script().AutoProgram);
    // Start-up has run the stop path of run control, which leaves this text in the panel.
    EXPECT_EQ(window.mainLoop().panels[3], QStringLiteral("Auto Programming Stopped!"));

    window.panWelcome()->findChild<QPushButton *>(QStringLiteral("btnHide"))->click();
    EXPECT_FALSE(window.panWelcome()->isVisible());

    // Shown again, its Start Auto asks like the toolbar's and takes the panel away.
    window.station().WelcomeShown = true;
    // Setting the flag does not repaint anything here; this callback is what tells the window that
    // the display changed.
    window.station().onDisplayChanged();
    QCoreApplication::processEvents(); // the window shows changes from the event loop
    ASSERT_TRUE(window.panWelcome()->isVisible());
    ScriptedPrompts prompts;
    prompts.answerMessage(OperatorPrompts::ResultYes, QStringLiteral("Now starting Auto Programming Mode."));
    window.panWelcome()->findChild<QPushButton *>(QStringLiteral("btnWelcomeStartAuto"))->click();
    EXPECT_TRUE(window.station().Script().AutoProgram);
    EXPECT_FALSE(window.panWelcome()->isVisible());
    window.station().timerMain.stop();
}

} // namespace

#include "platform/Registry.h"
#include "shell/Splash.h"

#include <QTimer>

namespace {

TEST(Splash, ShowsTheVersionAndStaysModalEvenWhenSwitchedOff)
{
    StationRig rig;
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        // Has to be stored before the splash is constructed and FormCreate runs, so that the
        // dialog finds the setting of this case.
        RegIniFile(QStringLiteral("Software\\Vantora\\Tools")).WriteBool(QStringLiteral("Startup"), QStringLiteral("Splash Screen"), on);
        TfSplash splash;
        // Closed from inside its modal loop, once that loop runs.
        bool ranInside = false;
        // Must be running before FormCreate, which does not return until the dialog is closed. The
        // first tick inside that loop notes the state, stops the timer and accepts.
        QTimer closer;
        closer.setInterval(10);
        QObject::connect(&closer, &QTimer::timeout, &splash, [&] {
            ranInside = splash.isVisible() && splash.isModal();
            closer.stop();
            splash.accept();
        });
        closer.start();
        // accept() in the timer ends the modal loop, which makes Accepted the result.
        EXPECT_EQ(splash.FormCreate(), QDialog::Accepted);
        EXPECT_TRUE(ranInside);
        EXPECT_EQ(splash.shownVisibly(), on);
        // Switched off, the dialog still counts as visible and modal to Qt but has an empty size,
        // so there is nothing to see.
        EXPECT_EQ(splash.size().isEmpty(), !on);
        EXPECT_EQ(splash.versionLabel()->text(), QStringLiteral("Corvane ") + QCoreApplication::applicationVersion());
    }
}

} // namespace
