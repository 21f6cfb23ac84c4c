// The main window's remaining actions offscreen: Setup for each login, the script
// selection written for the channels in use, Programmer Info with a silent programmer, one
// Database Analyser, the production control file preview, the channel popup, the tray and
// the exceptions that reach the event loop.

#include "StationRig.h"
#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "dialogs/AnalyseDatabase.h"
#include "dialogs/IncValues.h"
#include "dialogs/PromptTestSupport.h"
#include "dialogs/SelectScript.h"
#include "dialogs/Setup.h"
#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "engine/ProgrammerOps.h"
#include "engine/RecordOps.h"
#include "platform/ComPort.h"
#include "platform/IniFile.h"
#include "records/DbFixture.h"
#include "shell/Main.h"
#include "shell/PellFrame.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>

#include <memory>

using shelltest::Key;
using shelltest::StationRig;

namespace {

using P = OperatorPrompts;

// Closes the next modal window, whatever it is, and notes its class.
void rejectNextModal(QString &seen)
{
    // Must be called before the action that opens the dialog, since a modal dialog holds that call
    // until it is closed. The class name is that of the actual dialog, not QDialog, and seen has
    // to live until then.
    whenModal<QDialog>([&seen](QDialog &dialog) {
        seen = QString::fromLatin1(dialog.metaObject()->className());
        dialog.reject();
    });
}

// Notes which channel and id a report was asked for and writes a small real file, so that the
// window has something to show.
class ReportRecords : public RecordOps
{
public:
    ReportRecords(TBrixScript &engine, QString file) : RecordOps(engine), m_file(std::move(file)) {}
    bool GenerateReport(int channel, int id, QString &fileName, QString &) override
    {
        asked = {channel, id};
        // The destructor closes f on return, so the text is on disk before the caller can open
        // fileName.
        QFile f(m_file);
        f.open(QIODevice::WriteOnly);
        f.write("Record report\r\n");
        fileName = m_file;
        return true;
    }
    // Starts at -1 for both, which no expected call uses, so a report that was not requested is
    // noticed.
    std::pair<int, int> asked{-1, -1};

private:
    QString m_file;
};

// The fixture owns what a window needs to outlive it: the clock, the folders, the database and dm.
// Each test keeps its window in a local variable, which is destroyed before these members.
class WindowActions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT here keeps the test body from running, so the tests can take the
        // database and the port as given.
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        ASSERT_TRUE(rig.mapPortToPty());
    }

    // Writes the configuration first, then runs the startup step by a direct call. The main timer
    // is stopped afterwards: no tick comes between a test's steps, and a test that later finds the
    // timer active knows that its own action started it. The extra keys follow the base ones, and
    // kfg keeps the path for reading the file back.
    std::unique_ptr<TfPell> openWindow(std::vector<Key> extra = {})
    {
        std::vector<Key> keys = {{"General", "No of Pell", "3"}, {"DB", "Connection", db.connectionString()}};
        keys.insert(keys.end(), extra.begin(), extra.end());
        kfg = rig.writeConfiguration(keys);
        auto window = std::make_unique<TfPell>(dm, QStringList{});
        window->show();
        window->timerStartupTimer();
        window->station().timerMain.stop();
        return window;
    }
    static void login(TfPell &window, LoginMode mode)
    {
        // The two flags are "logged in" and "supervisor": Production gives false and false,
        // Operator true and false, Supervisor true and true. With the timer stopped no tick
        // refreshes the display, so that is done by hand.
        window.mainLoop().Loginout(mode != LoginMode::Production, mode == LoginMode::Supervisor);
        window.mainLoop().onDisplayChanged();
        QCoreApplication::processEvents();
    }
    template <class T = QAction>
    static T *named(TfPell &window, const char *name)
    {
        // Gives null for an unknown object name, and most callers use the result directly, so
        // renaming an action in the window breaks these tests.
        return window.findChild<T *>(QLatin1String(name));
    }

    FakeClock clock;
    Clock::ScopedSource useClock{&clock};
    StationRig rig;
    dbtest::ScratchDatabase db{dbtest::Engine::SQLite};
    Tdm dm;
    QString kfg;
};

} // namespace

TEST_F(WindowActions, SetupRepositoryAndProgrammerInfoFollowTheLoginAndAutoProgramming)
{
    const std::unique_ptr<TfPell> w = openWindow();
    TfPell &window = *w;
    struct Row
    {
        LoginMode mode;
        bool autoProgram;
        bool setup, supervisorTools;
    };
    // Setup needs a login of either kind, the other two tools need a supervisor, and auto
    // programming switches all three off even for a supervisor.
    const Row rows[] = {
        {LoginMode::Production, false, false, false}, {LoginMode::Operator, false, true, false},
        {LoginMode::Supervisor, false, true, true},   {LoginMode::Operator, true, false, false},
        {LoginMode::Supervisor, true, false, false},
    };
    for (const Row &r : rows) {
        // The last digit of the trace tells whether auto programming was on, the digits before it
        // are the login mode.
        SCOPED_TRACE(int(r.mode) * 10 + r.autoProgram);
        // Set before login(), so that the refresh at its end already sees the new value.
        window.station().Script().AutoProgram = r.autoProgram;
        login(window, r.mode);
        EXPECT_EQ(named(window, "actSetup")->isEnabled(), r.setup);
        EXPECT_EQ(named(window, "actRepository")->isEnabled(), r.supervisorTools);
        EXPECT_EQ(named(window, "actProgInfo")->isEnabled(), r.supervisorTools);
    }
    window.station().Script().AutoProgram = false;

    EXPECT_EQ(named(window, "actSetup")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
    EXPECT_EQ(named(window, "actRepository")->statusTip(), QStringLiteral("View Repository"));
    EXPECT_EQ(named(window, "actProgInfo")->statusTip(), QStringLiteral("View Programmer Information"));
    // No help file on this system: its two entries are there and disabled.
    for (const char *name : {"actIndex", "actContents"})
        EXPECT_FALSE(named(window, name)->isEnabled()) << name;
}

TEST_F(WindowActions, SetupOpensTheSetupDialogForASupervisorAndTheScriptSelectionOtherwise)
{
    const std::unique_ptr<TfPell> w = openWindow();
    TfPell &window = *w;
    const struct
    {
        LoginMode mode;
        const char *dialog;
    } rows[] = {{LoginMode::Supervisor, "TfSetup"}, {LoginMode::Operator, "TfSelectScript"}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.dialog);
        login(window, r.mode);
        for (int i = 0; i < 3; ++i) {
            // Serial numbers 100 to 102 and a version are planted so that the cleared values after
            // the dialog are a visible change.
            window.station().Script().frame(i).SerialNo = 100 + i;
            window.station().Script().frame(i).SetVersionNumber(QStringLiteral("V2.01"));
        }
        // Set to true so that the false expected below must come from the action.
        window.station().MainTimerAllowed = true;
        QString seen;
        rejectNextModal(seen);
        named(window, "actSetup")->trigger();
        EXPECT_EQ(seen, QLatin1String(r.dialog));
        EXPECT_FALSE(window.station().MainTimerAllowed);
        EXPECT_TRUE(window.station().timerMain.isActive());
        // Every programmer is identified again.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(window.station().Script().frame(i).SerialNo, 0);
            EXPECT_TRUE(window.station().Script().frame(i).GetVersionNumber().isEmpty());
        }
        // Stopped again so that the next row also starts with an idle timer and its check means
        // something.
        window.station().timerMain.stop();
    }
}

TEST_F(WindowActions, TheScriptSelectionWritesEveryChannelInUseAndLoadsIt)
{
    // Three channels are in use, so Pell Module 3 is a fourth one outside the range and its
    // keep.VSF must survive. The script path starts as the home folder and has to move to the
    // chosen file's folder.
    const std::unique_ptr<TfPell> w = openWindow({{"General", "Script Path", rig.home()},
                                                   {"Pell Module 0", "Script File", "old.VSF"},
                                                   {"Pell Module 3", "Script File", "keep.VSF"}});
    TfPell &window = *w;
    const QString folder = rig.home() + QStringLiteral("/scripts");
    QDir().mkpath(folder);
    const QString chosen = folder + QStringLiteral("/new.VSF");
    QFile(chosen).open(QIODevice::WriteOnly);

    // With auto programming on, a frame's script row offers nothing.
    login(window, LoginMode::Operator);
    // No dialog handler is armed for this click, and the channel has no script yet, so an empty
    // key afterwards shows that nothing was written.
    window.station().Script().AutoProgram = true;
    window.PellScriptFileClick(1);
    window.station().Script().AutoProgram = false;
    EXPECT_EQ(IniFile(kfg).ReadString(QStringLiteral("Pell Module 1"), QStringLiteral("Script File"), {}), QString());

    // The window opens on the script the channel loaded last.
    window.station().Script().frame(0).SetScriptName(QStringLiteral("old.VSF"));
    QString shownFirst;
    // The file offered is noted before it is replaced; accept() then lets the click go on to write
    // the choice.
    whenModal<TfSelectScript>([&](TfSelectScript &d) {
        shownFirst = d.ScriptFile();
        d.SetScriptFile(chosen);
        d.accept();
    });
    // The click is on channel 0 alone, but the choice goes to channels 0, 1 and 2.
    window.PellScriptFileClick(0);
    EXPECT_EQ(QFileInfo(shownFirst).fileName(), QStringLiteral("old.VSF"));

    // Opened after the click, so the checks read the file itself and not the station's copy. The
    // chosen path is split: its folder goes to Script Path and the bare new.VSF to each channel.
    const IniFile onDisk(kfg);
    EXPECT_EQ(onDisk.ReadString(QStringLiteral("General"), QStringLiteral("Script Path"), {}), folder);
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(onDisk.ReadString(QStringLiteral("Pell Module %1").arg(n), QStringLiteral("Script File"), {}),
                  QStringLiteral("new.VSF"))
            << n;
    EXPECT_EQ(onDisk.ReadString(QStringLiteral("Pell Module 3"), QStringLiteral("Script File"), {}),
              QStringLiteral("keep.VSF"));
    EXPECT_EQ(window.station().Script().ScriptPath, folder);
}

TEST_F(WindowActions, RepositoryOpensTheEnginesStoreWithTheLoopHeld)
{
    const std::unique_ptr<TfPell> w = openWindow();
    TfPell &window = *w;
    login(window, LoginMode::Supervisor);
    window.station().MainTimerAllowed = true;
    // Starts as true so that the check below also fails if the dialog never opens and the handler
    // does not run.
    bool timerRanMeanwhile = true;
    QString seen;
    whenModal<TfIncValues>([&](TfIncValues &d) {
        timerRanMeanwhile = window.station().timerMain.isActive();
        seen = QString::fromLatin1(d.metaObject()->className());
        d.reject();
    });
    named(window, "actRepository")->trigger();
    EXPECT_EQ(seen, QStringLiteral("TfIncValues"));
    EXPECT_FALSE(timerRanMeanwhile);
    EXPECT_FALSE(window.station().MainTimerAllowed);
    EXPECT_TRUE(window.station().timerMain.isActive());
    window.station().timerMain.stop();
}

TEST_F(WindowActions, ProgrammerInfoWithASilentProgrammerShowsTheCommsError)
{
    const std::unique_ptr<TfPell> w = openWindow();
    TfPell &window = *w;
    login(window, LoginMode::Supervisor);
    ScriptedPrompts prompts;
    prompts.answerMessage(P::ResultOk);
    named(window, "actProgInfo")->trigger();
    ASSERT_EQ(prompts.asked().size(), 1);
    EXPECT_EQ(prompts.asked().first().type, P::MessageType::Error);
    // The expected text is taken from the programmer itself, so the separate check for an empty
    // text is needed: two empty strings would compare equal.
    EXPECT_EQ(prompts.asked().first().text, window.station().Script().programmer().GetCommsErrorMessage(0));
    EXPECT_FALSE(prompts.asked().first().text.isEmpty());
    // The port stayed open, so the loop runs on.
    EXPECT_TRUE(window.station().Script().programmer().PortOpen);
    EXPECT_TRUE(window.station().timerMain.isActive());
    window.station().timerMain.stop();
}

TEST_F(WindowActions, ASecondAnalyserClickRaisesTheOpenWindow)
{
    const std::unique_ptr<TfPell> w = openWindow();
    TfPell &window = *w;
    named(window, "actAnalyseDatabase")->trigger();
    QList<TfAnalyseDatabase *> open = window.findChildren<TfAnalyseDatabase *>();
    ASSERT_EQ(open.size(), 1);
    // Taken out of the maximised state first, so that finding it maximised later proves the second
    // click acted on this window.
    open.first()->showNormal();
    named(window, "actAnalyseDatabase")->trigger();
    // Compares the pointers, so it fails both for an additional window and for a replaced one.
    EXPECT_EQ(window.findChildren<TfAnalyseDatabase *>(), open);
    EXPECT_TRUE(open.first()->windowState() & Qt::WindowMaximized);
    open.first()->close();
}

TEST_F(WindowActions, PreviewPcfAsksForTheFileThenShowsItForAnyScript)
{
    const std::unique_ptr<TfPell> w = openWindow();
    TfPell &window = *w;
    const QString file = rig.home() + QStringLiteral("/lot.CSV");
    ScriptedPrompts prompts;
    // The answers follow the order of the questions: the file chooser, then the preview, which is
    // closed without a result. The file from the first must arrive as the initial file of the
    // second.
    prompts.answerFile(file, QStringLiteral("Select an Production Control File"));
    prompts.answerProductionControlFile(std::nullopt, QStringLiteral("Preview PCF"));
    named(window, "actPreviewPCF")->trigger();
    ASSERT_EQ(prompts.asked().size(), 2);
    EXPECT_EQ(prompts.asked()[0].fileRequest.filter, QStringLiteral("Vantora Production Control File(*.CSV)|*.CSV"));
    EXPECT_EQ(prompts.asked()[1].productionControlFile.scriptName, QStringLiteral("Script"));
    EXPECT_EQ(prompts.asked()[1].productionControlFile.initialFile, file);

    // Cancelling the chooser shows nothing.
    ScriptedPrompts cancelled;
    // This object's own list starts empty, so a single entry means that the preview did not follow
    // the cancelled chooser.
    cancelled.answerFile(std::nullopt);
    named(window, "actPreviewPCF")->trigger();
    EXPECT_EQ(cancelled.asked().size(), 1);
}

TEST_F(WindowActions, ThePopupNamesItsChannelAndGeneratesThatChannelsReport)
{
    const std::unique_ptr<TfPell> w = openWindow();
    TfPell &window = *w;
    TBrixScript &s = window.station().Script();
    ReportRecords records(s, rig.home() + QStringLiteral("/report.txt"));
    // records is a local that dies before the window does, so the engine's previous pointer is
    // kept here and put back at the end.
    RecordOps *previous = s.services().records;
    s.services().records = &records;
    // The name and the id are set on channel 1 alone, so the menu text and the pair (1, 4711) show
    // that the popup took its channel from the frame clicked.
    s.frame(1).SetMachineName(QStringLiteral("Bench 2"));
    s.frame(1).SetId(4711);

    TPell *frame = window.frames().frame(1);
    auto *popup = named<QMenu>(window, "popPell");
    ASSERT_NE(popup, nullptr);
    // Emitting the signal takes the place of a right click and ties the popup to this frame.
    emit frame->customContextMenuRequested(QPoint(4, 4));
    EXPECT_EQ(named(window, "miAbort")->text(), QStringLiteral("&Abort Operation of Bench 2"));
    EXPECT_FALSE(named(window, "miViewLog")->isVisible());
    popup->hide();

    // Triggered after the popup is hidden: the channel it was opened for has to remain in force
    // once the menu closes.
    named(window, "miGenerateReport")->trigger();
    EXPECT_EQ(records.asked, std::make_pair(1, 4711));
    ASSERT_NE(window.textViewer(), nullptr);
    EXPECT_TRUE(window.textViewer()->isVisible());
    window.textViewer()->close();
    s.services().records = previous;
}

TEST_F(WindowActions, ALostPortGoesToTheStatusBarAndOtherErrorsToTheBox)
{
    const std::unique_ptr<TfPell> w = openWindow();
    TfPell &window = *w;
    const QString lost = QStringLiteral("Unable to use COM1.  Please change to another serial port.\n");
    // Each row fills either panel or box, and the empty one tells which way the error must not go.
    struct Row
    {
        std::function<void()> raise;
        QString panel; // empty: the error box
        QString box;
    };
    // The kinds BadId and Io count as a lost port, while BadBaud goes to the box although it is a
    // ComPortError too. A plain exception is also taken for a lost port when its text contains
    // ie_BadId, and the status text is the fixed sentence followed by the exception's own.
    const std::vector<Row> rows = {
        {[] { throw ComPortError(ComPortError::Kind::BadId, QStringLiteral("/dev/ttyUSB0 is gone")); },
         lost + QStringLiteral("/dev/ttyUSB0 is gone"), {}},
        {[] { throw ComPortError(ComPortError::Kind::Io, QStringLiteral("read failed")); },
         lost + QStringLiteral("read failed"), {}},
        {[] { throw std::runtime_error("port ie_BadId"); }, lost + QStringLiteral("port ie_BadId"), {}},
        {[] { throw ComPortError(ComPortError::Kind::BadBaud, QStringLiteral("baud refused")); }, {},
         QStringLiteral("baud refused")},
        {[] { throw std::runtime_error("disk full"); }, {}, QStringLiteral("disk full")},
    };
    for (const Row &r : rows) {
        ScriptedPrompts prompts;
        // An answer is queued just for the rows that expect the box.
        if (!r.box.isEmpty())
            prompts.answerMessage(P::ResultOk, r.box);
        // The port flag and the panel are reset for each row, so that nothing from the row before
        // can satisfy the checks.
        window.station().Script().programmer().PortOpen = true;
        window.mainLoop().panels[0] = QStringLiteral("before");
        // The error is really thrown and caught by reference, so the handler gets the object with
        // its actual type and can tell a ComPortError from other exceptions.
        try {
            r.raise();
        } catch (const std::exception &e) {
            SCOPED_TRACE(e.what());
            window.ApplicationEvents1Exception(e);
        }
        if (r.panel.isEmpty()) {
            EXPECT_EQ(window.mainLoop().panels[0], QStringLiteral("before"));
            EXPECT_TRUE(window.station().Script().programmer().PortOpen);
        } else {
            EXPECT_EQ(window.mainLoop().panels[0], r.panel);
            EXPECT_EQ(named<QLabel>(window, "panelHint")->text(), r.panel);
            EXPECT_FALSE(window.station().Script().programmer().PortOpen);
        }
    }
}

TEST_F(WindowActions, APortLostDuringATickIsShownWithoutABoxOrAStop)
{
    const std::unique_ptr<TfPell> w = openWindow();
    TfPell &window = *w;
    ScriptedPrompts prompts; // any box fails the test
    MainLoop &loop = window.mainLoop();
    // The original hook is saved because the throwing one is meant for a single tick; it is put
    // back before the checks.
    const std::function<void()> shown = loop.onDisplayChanged;
    // The tick calls this hook, so throwing from it brings the error up in the middle of
    // timerMainTimer.
    loop.onDisplayChanged = [] { throw ComPortError(ComPortError::Kind::BadId, QStringLiteral("/dev/ttyUSB0 gone")); };
    window.station().MainTimerAllowed = true;
    window.timerMainTimer();
    loop.onDisplayChanged = shown;
    EXPECT_EQ(loop.panels[0],
              QStringLiteral("Unable to use COM1.  Please change to another serial port.\n/dev/ttyUSB0 gone"));
    EXPECT_FALSE(window.station().Script().programmer().PortOpen);
    // The exception cuts the tick short, yet the busy flag must be released and the timer, stopped
    // by openWindow, must be running again.
    EXPECT_FALSE(window.station().TimerBusy);
    EXPECT_TRUE(window.station().timerMain.isActive());
    window.station().timerMain.stop();
}

TEST_F(WindowActions, ShowCaptionsIsKeptInTheStationIni)
{
    const std::unique_ptr<TfPell> w = openWindow();
    TfPell &window = *w;
    QAction *captions = named(window, "miShowCaptions");
    ASSERT_TRUE(captions->isChecked());
    captions->trigger();
    // The default given to ReadBool is the opposite of the expected value, here and below, so a
    // key that was not written fails the check.
    EXPECT_FALSE(IniFile(rig.dataFolder() + QStringLiteral("/Corvane.INI"))
                     .ReadBool(QStringLiteral("Startup"), QStringLiteral("Toolbar Captions"), true));
    captions->trigger();
    EXPECT_TRUE(IniFile(rig.dataFolder() + QStringLiteral("/Corvane.INI"))
                    .ReadBool(QStringLiteral("Startup"), QStringLiteral("Toolbar Captions"), false));
}

TEST_F(WindowActions, MinimisedWithTheTrayTheWindowLeavesAndRestoreBringsItBackMaximised)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "no system tray here";
    const std::unique_ptr<TfPell> w = openWindow({{"General", "Tray", "1"}});
    TfPell &window = *w;
    window.mainLoop().onDisplayChanged();
    QCoreApplication::processEvents();
    window.setWindowState(Qt::WindowMinimized);
    // The change of state reaches the window as an event, so events are processed before its
    // visibility is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.isVisible());
    window.miRestoreClick();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
}
