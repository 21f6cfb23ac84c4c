// The setup dialog over a real station offscreen: every control writes its key through the
// live configuration to the working copy on disk, a load refills the controls without
// writing, and Save, Save As, Open and the close query follow the frame's rules.

#include "StationRig.h"
#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "dialogs/PromptTestSupport.h"
#include "dialogs/IncValues.h"
#include "dialogs/Setup.h"
#include "dialogs/SetupAdminTab.h"
#include "dialogs/SetupBitmapsTab.h"
#include "dialogs/SetupCommsTab.h"
#include "dialogs/SetupProgrammersTab.h"
#include "dialogs/SetupZipTab.h"
#include "engine/BrixScript.h"
#include "engine/ProgrammerOps.h"
#include "platform/IniFile.h"
#include "records/DbFixture.h"
#include "shell/Main.h"
#include "shell/MainLoop.h"
#include "shell/SetupBinding.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>

using shelltest::Key;
using shelltest::StationRig;

namespace {

using P = OperatorPrompts;

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class SetupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        ASSERT_TRUE(rig.mapPortToPty());
        IniFile(rig.dataFolder() + QStringLiteral("/Corvane.INI"))
            .WriteString(QStringLiteral("Ports"), QStringLiteral("COM3"), rig.home() + QStringLiteral("/no-device"));
    }

    void open(std::vector<Key> extra = {})
    {
        std::vector<Key> keys = {{"General", "No of Pell", "2"}, {"DB", "Connection", db.connectionString()}};
        keys.insert(keys.end(), extra.begin(), extra.end());
        QFile::remove(kfg());
        rig.writeConfiguration(keys);
        start();
    }
    // A station on the configuration Corvane.INI names, with its setup dialog, loaded.
    void start()
    {
        close();
        station = std::make_unique<Station>(dm, rig.dataFolder(), rig.programFolder());
        station->FormCreate({});
        station->timerStartup.stop();
        loop = std::make_unique<MainLoop>(*station);
        host = std::make_unique<StationSetup>(*station, *loop);
        setup = std::make_unique<TfSetup>(*host);
        station->onConfigurationLoaded = [this] { setup->refreshFromModel(station->SetupCaption); };
        ASSERT_TRUE(station->ReadData());
    }
    void TearDown() override { close(); }
    void close()
    {
        setup.reset();
        host.reset();
        loop.reset();
        if (station)
            station->onConfigurationLoaded = nullptr;
        station.reset();
    }

    QString kfg() const { return rig.home() + QStringLiteral("/line.KFG"); }
    QString working() const { return rig.home() + QStringLiteral("/line.KF~"); }
    QString onDisk(const QString &file, const char *section, const char *key) const
    {
        return IniFile(file).ReadString(QLatin1String(section), QLatin1String(key), QStringLiteral("<none>"));
    }
    template <class W>
    W *control(const char *name) const
    {
        return setup->findChild<W *>(QLatin1String(name));
    }

    FakeClock clock;
    Clock::ScopedSource useClock{&clock};
    StationRig rig;
    dbtest::ScratchDatabase db{dbtest::Engine::SQLite};
    Tdm dm;
    std::unique_ptr<Station> station;
    std::unique_ptr<MainLoop> loop;
    std::unique_ptr<StationSetup> host;
    std::unique_ptr<TfSetup> setup;
};

} // namespace

TEST_F(SetupTest, HasTheTwelveTabsInOrderAndTheLoadsCaption)
{
    open();
    const QStringList expected = {"Programmer Settings", "Communications", "MUX Options", "Zip File",
                                  "Administrator Options", "Barcode Scanning", "Custom Bitmaps", "Database Options",
                                  "Incremental Repository", "Global Options", "Global Strings", "Printer"};
    QStringList captions;
    for (int i = 0; i < setup->pcSetup->count(); ++i)
        captions << setup->pcSetup->tabText(i);
    EXPECT_EQ(captions, expected);
    EXPECT_EQ(setup->windowTitle(), QStringLiteral("Brix Setup - ") + kfg());
    EXPECT_GE(setup->minimumWidth(), 900);
    EXPECT_GE(setup->minimumHeight(), 570);
}

// Each of the write-through controls changed as a user would, read back from the working
// copy on disk.
TEST_F(SetupTest, EachControlWritesItsKeyToTheWorkingCopyAtOnce)
{
    open();
    struct Row
    {
        const char *control, *section, *key;
        QString input; // check boxes: empty, toggled
        QString stored;
    };
    const Row rows[] = {
        {"chCustomBitmaps", "Bitmaps", "Dynamic Load", {}, "1"},
        {"chBroadcast", "General", "Broadcast Mode", {}, "1"},
        {"chPromptPCF", "General", "Prompt PCF Mode", {}, "1"},
        {"chSplash", "Startup", "Splash Screen", {}, "0"},
        {"coParallelPort", "Global Options", "Parallel Port", "LPT3", "LPT3"},
        {"chTray", "General", "Tray", {}, "1"},
        {"chShowDebugOnStatusBar", "General", "Debug On Status Bar", {}, "1"},
        {"chIgnoreComPortErrors", "General", "IgnoreComportErrors", {}, "1"},
        {"chShowWelcomeScreen", "General", "ShowWelcomeScreen", {}, "1"},
        {"chIgnoreFlashTest", "General", "IgnoreFlashTest", {}, "0"},
        {"chStartMinimized", "General", "Start Minimized", {}, "1"},
        {"chSupervisorShutdown", "General", "Supervisor Shutdown", {}, "1"},
        {"chConfirmShutdown", "General", "Confirm Shutdown", {}, "0"},
        {"chBatchCounting", "General", "Batch Counting", {}, "1"},
        {"chClearProgErrors", "General", "Clear Prog Errors", {}, "1"},
        {"chLogging", "General", "Logging", {}, "1"},
        {"spTimeout", "General", "Timeout", "2500", "2500"},
        {"spStopBits", "General", "Stop Bits", "2", "2"},
        {"spInterval", "General", "Process Interval", "500", "500"},
        {"chFlush", "General", "Flush Channels", {}, "1"},
        {"spFlushDelay", "General", "Flush Delay", "25", "25"},
        {"spRetry", "General", "Retry", "5", "5"},
        {"chSupervisorProduction", "General", "Supervisor Production", {}, "1"},
        {"chAutoprogram", "General", "Autoprogram Startup", {}, "1"},
        {"coPort", "General", "COM Port", "COM3", "COM3"},
        {"chClearAtStartup", "General", "Clear at Startup", {}, "1"},
        {"chZip", "Zip", "Embedded", {}, "1"},
        {"edZipPassword", "Zip", "Password", "s3cret", {}},
        {"chShowAbort", "General", "Show Abort Button", {}, "0"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.control);
        QWidget *w = control<QWidget>(r.control);
        ASSERT_NE(w, nullptr);
        if (auto *box = qobject_cast<QCheckBox *>(w))
            box->click();
        else if (auto *spin = qobject_cast<QSpinBox *>(w))
            spin->setValue(r.input.toInt());
        else if (auto *list = qobject_cast<QComboBox *>(w)) {
            list->setCurrentIndex(list->findText(r.input));
            ASSERT_EQ(list->currentText(), r.input);
            emit list->textActivated(r.input);
        } else if (auto *edit = qobject_cast<QLineEdit *>(w))
            edit->setText(r.input);
        const QString stored = onDisk(working(), r.section, r.key);
        if (r.stored.isEmpty()) {
            // A password never reaches the file in clear; the model gives it back.
            EXPECT_NE(stored, r.input);
            EXPECT_FALSE(stored.contains(r.input));
            EXPECT_EQ(station->config().value(QLatin1String(r.section), QLatin1String(r.key)), r.input);
        } else {
            EXPECT_EQ(stored, r.stored);
        }
    }
    // The extra steps: the port, time-out and stop bits reach the link.
    TBrixScript &s = station->Script();
    EXPECT_EQ(s.Coms.ComNumber(), 3);
    EXPECT_EQ(s.Coms.StopBits(), 2);
    EXPECT_FALSE(s.programmer().PortOpen);
    EXPECT_TRUE(setup->tsBitmaps->btnChange->isEnabled());
    EXPECT_TRUE(setup->tsComms->spFlushDelay->isEnabled());
    EXPECT_TRUE(setup->tsZip->edZipPassword->isEnabled());
    EXPECT_EQ(onDisk(kfg(), "General", "Tray"), QStringLiteral("<none>")) << "the .KFG itself is never edited";
}

TEST_F(SetupTest, ALoadWithTheDialogOpenRefillsTheControlsAndWritesNothing)
{
    open();
    setup->show();
    IniFile file(kfg());
    file.WriteString(QStringLiteral("General"), QStringLiteral("Tray"), QStringLiteral("1"));
    file.WriteString(QStringLiteral("General"), QStringLiteral("Timeout"), QStringLiteral("4321"));
    file.WriteString(QStringLiteral("Bitmaps"), QStringLiteral("Dynamic Load"), QStringLiteral("0"));
    QByteArray afterCopy;
    station->onConfigurationLoaded = [this, &afterCopy] {
        afterCopy = bytesOf(working());
        setup->refreshFromModel(station->SetupCaption);
    };
    ASSERT_TRUE(station->ReadData());
    EXPECT_TRUE(control<QCheckBox>("chTray")->isChecked());
    EXPECT_EQ(control<QSpinBox>("spTimeout")->value(), 4321);
    EXPECT_FALSE(setup->tsBitmaps->btnChange->isEnabled());
    EXPECT_FALSE(afterCopy.isEmpty());
    EXPECT_EQ(bytesOf(working()), afterCopy);
    EXPECT_FALSE(host->dataChanged());
}

TEST_F(SetupTest, SaveCopiesTheWorkingCopyShowsThePassMessageAndCloses)
{
    open();
    setup->show();
    control<QCheckBox>("chTray")->click();
    ScriptedPrompts prompts;
    prompts.answerMessage(P::ResultOk, QStringLiteral("Result:\tPass"));
    setup->miSave->trigger();
    ASSERT_EQ(prompts.asked().size(), 1);
    EXPECT_EQ(prompts.asked()[0].text,
              QStringLiteral("Operation: Save Corvane settings to file\nResult:\tPass\n\nThe latest changes to the Corvane "
                             "settings has now been saved to the following Corvane settings file (*.kfg):\nFile name:\t"
                             "line.KFG\nFile path:\t")
                  + rig.home() + QLatin1Char('/'));
    EXPECT_EQ(onDisk(kfg(), "General", "Tray"), QStringLiteral("1"));
    EXPECT_FALSE(setup->isVisible());
    EXPECT_EQ(IniFile(rig.dataFolder() + QStringLiteral("/Corvane.INI")).ReadString(QStringLiteral("Startup"),
                                                                                    QStringLiteral("UseData"), {}),
              QStringLiteral("line"));
}

// Save refused before anything is written, each with its message.
TEST_F(SetupTest, SaveRefusesDuplicatesAPortClashAndAMissingWorkingCopy)
{
    struct Row
    {
        const char *name;
        std::vector<Key> keys;
        bool removeWorkingCopy;
        QString message;
    };
    const std::vector<Row> rows = {
        {"names differ only in case",
         {{"Pell Module 0", "Name", "Line"}, {"Pell Module 1", "Name", "LINE"}},
         false,
         "Duplicate Brix Module names are not allowed.\nPlease re-name - LINE"},
        {"1 and 01 are one node",
         {{"Pell Module 0", "Address", "1"}, {"Pell Module 1", "Address", "01"}},
         false,
         "Duplicate Brix Module Addresses are not allowed.\nPlease re-enter."},
        {"scanner on the programmer port",
         {{"Barcode", "Enabled", "1"}, {"Barcode", "MultiPlexer", "0"}, {"Barcode", "Port 2", "COM1"}},
         false,
         "You can't use the same 232 port for Corvane and a barcode scanner unless its an Vantora Barcode "
         "Multiplexer!"},
        {"working copy gone", {}, true, "Failed to find "},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        open(r.keys);
        setup->show();
        control<QCheckBox>("chTray")->click();
        const QByteArray before = bytesOf(kfg());
        if (r.removeWorkingCopy)
            QFile::remove(working());
        ScriptedPrompts prompts;
        prompts.answerMessage(P::ResultOk, r.message);
        EXPECT_FALSE(setup->State().Save());
        ASSERT_EQ(prompts.asked().size(), 1);
        EXPECT_EQ(prompts.asked()[0].type, P::MessageType::Error);
        EXPECT_EQ(bytesOf(kfg()), before);
        EXPECT_TRUE(setup->isVisible());
        setup->hide();
    }
}

TEST_F(SetupTest, SavingDefaultKfgGoesToSaveAsAndLeavesItUntouched)
{
    rig.writeConfiguration({{"General", "No of Pell", "1"}, {"DB", "Connection", db.connectionString()}},
                           QStringLiteral("unused"));
    // Point the station at DEFAULT.KFG of the data folder.
    const QString defaultKfg = rig.dataFolder() + QStringLiteral("/DEFAULT.KFG");
    IniFile(defaultKfg).WriteString(QStringLiteral("DB"), QStringLiteral("Connection"), db.connectionString());
    IniFile ini(rig.dataFolder() + QStringLiteral("/Corvane.INI"));
    ini.WriteString(QStringLiteral("Startup"), QStringLiteral("DataPath"), rig.dataFolder() + QLatin1Char('/'));
    ini.WriteString(QStringLiteral("Startup"), QStringLiteral("UseData"), QStringLiteral("DEFAULT"));
    start();
    ASSERT_TRUE(host->isDefaultConfiguration());

    control<QCheckBox>("chTray")->click();
    const QByteArray before = bytesOf(defaultKfg);
    const QString target = rig.home() + QStringLiteral("/copy.KFG");
    ScriptedPrompts prompts;
    prompts.answerFile(target, QStringLiteral("Save Configuration File As..."));
    EXPECT_TRUE(setup->State().Save());
    EXPECT_EQ(bytesOf(defaultKfg), before);
    EXPECT_EQ(onDisk(target, "General", "Tray"), QStringLiteral("1"));
    EXPECT_EQ(station->UseData, QStringLiteral("copy"));
    const P::FileRequest &request = prompts.asked()[0].fileRequest;
    EXPECT_TRUE(request.save);
    EXPECT_TRUE(request.confirmOverwrite);
    EXPECT_EQ(request.filter, QStringLiteral("Corvane Configuration Files(*.KFG)|*.KFG"));
}

TEST_F(SetupTest, SaveAsTakesOnlyTheLastExtensionOff)
{
    open();
    const QString other = rig.home() + QStringLiteral("/line.v2.KFG");
    const QByteArray original = bytesOf(kfg());
    control<QCheckBox>("chTray")->click();
    ScriptedPrompts prompts;
    prompts.answerFile(other);
    EXPECT_TRUE(setup->State().SaveAs());
    EXPECT_EQ(bytesOf(kfg()), original) << "line.KFG is another configuration";
    EXPECT_EQ(onDisk(other, "General", "Tray"), QStringLiteral("1"));
    EXPECT_EQ(station->UseData, QStringLiteral("line.v2"));
    EXPECT_TRUE(QFile::exists(rig.home() + QStringLiteral("/line.v2.KF~")));
}

// The close question with each answer.
TEST_F(SetupTest, TheCloseQueryKeepsDropsOrSavesTheChanges)
{
    const QString question = QStringLiteral("The Corvane Configuration Settings have changed.\nDo you want to save the "
                                            "current Corvane settings to file '");
    {
        SCOPED_TRACE("Cancel");
        open();
        setup->show();
        control<QCheckBox>("chTray")->click();
        ScriptedPrompts prompts;
        prompts.answerMessage(P::ResultCancel, question);
        setup->btnClose->click();
        EXPECT_TRUE(setup->isVisible());
        EXPECT_TRUE(prompts.asked()[0].text.endsWith(kfg() + QStringLiteral("' before quitting?")));
        setup->hide();
    }
    {
        SCOPED_TRACE("No");
        open();
        setup->show();
        control<QCheckBox>("chTray")->click();
        control<QSpinBox>("spTimeout")->setValue(7777);
        ScriptedPrompts prompts;
        prompts.answerMessage(P::ResultNo, question);
        setup->reject();
        EXPECT_FALSE(setup->isVisible());
        EXPECT_FALSE(control<QCheckBox>("chTray")->isChecked());
        EXPECT_EQ(control<QSpinBox>("spTimeout")->value(), 1000);
        EXPECT_FALSE(host->dataChanged());
    }
    {
        SCOPED_TRACE("Yes");
        open();
        setup->show();
        control<QCheckBox>("chTray")->click();
        ScriptedPrompts prompts;
        prompts.answerMessage(P::ResultYes, question).answerMessage(P::ResultOk, QStringLiteral("Result:\tPass"));
        setup->miClose->trigger();
        EXPECT_FALSE(setup->isVisible());
        EXPECT_EQ(onDisk(kfg(), "General", "Tray"), QStringLiteral("1"));
    }
    {
        SCOPED_TRACE("Yes, and the Save fails");
        open({{"Pell Module 0", "Name", "Same"}, {"Pell Module 1", "Name", "same"}});
        setup->show();
        control<QCheckBox>("chTray")->click();
        ScriptedPrompts prompts;
        prompts.answerMessage(P::ResultYes, question).answerMessage(P::ResultOk, QStringLiteral("Duplicate"));
        setup->reject();
        EXPECT_TRUE(setup->isVisible());
        EXPECT_EQ(onDisk(kfg(), "General", "Tray"), QStringLiteral("<none>"));
        setup->hide();
    }
}

TEST_F(SetupTest, OpenWithYesSavesShowsThePassMessageThenTheChooser)
{
    open();
    const QString other = rig.writeConfiguration({{"General", "No of Pell", "1"},
                                                  {"General", "Tray", "0"},
                                                  {"General", "Timeout", "3000"},
                                                  {"DB", "Connection", db.connectionString()}},
                                                 QStringLiteral("second"));
    setup->show();
    control<QCheckBox>("chTray")->click();
    ScriptedPrompts prompts;
    prompts.answerMessage(P::ResultYes, QStringLiteral("have changed"))
        .answerMessage(P::ResultOk, QStringLiteral("Result:\tPass"))
        .answerFile(other, QStringLiteral("Select a Configuration File to Open"));
    setup->miOpen->trigger();
    EXPECT_EQ(onDisk(kfg(), "General", "Tray"), QStringLiteral("1"));
    EXPECT_EQ(station->UseData, QStringLiteral("second"));
    EXPECT_EQ(control<QSpinBox>("spTimeout")->value(), 3000);
    EXPECT_EQ(setup->windowTitle(), QStringLiteral("Brix Setup - ") + other);
}

TEST_F(SetupTest, OpenRefusesAFileOfAnotherType)
{
    open();
    const QString text = rig.home() + QStringLiteral("/notes.txt");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ScriptedPrompts prompts;
    prompts.answerFile(text).answerMessage(P::ResultOk, QStringLiteral("Invalid File Type"));
    setup->State().Open();
    EXPECT_EQ(station->UseData, QStringLiteral("line"));
}

TEST_F(SetupTest, ShowingStopsTheTimersAndClosingClearsTheVersionTexts)
{
    open();
    station->timerMain.start();
    loop->timerFlash.start();
    setup->pcSetup->setCurrentIndex(4);
    setup->show();
    EXPECT_FALSE(station->timerMain.isActive());
    EXPECT_FALSE(loop->timerFlash.isActive());
    EXPECT_EQ(setup->pcSetup->currentIndex(), 0);
    station->Script().frame(1).SetVersionNumber(QStringLiteral("V3.1"));
    setup->reject();
    EXPECT_FALSE(setup->isVisible());
    EXPECT_TRUE(station->Script().frame(1).GetVersionNumber().isEmpty());
}

// The trace file names write only while the dialog is showing.
TEST_F(SetupTest, TheLogFileEditsWriteOnlyWhileShowing)
{
    open();
    setup->tsComms->edLogFile->setText(QStringLiteral("/tmp/hidden.txt"));
    EXPECT_NE(onDisk(working(), "Corvane Debug", "LogFile"), QStringLiteral("/tmp/hidden.txt"));
    setup->show();
    setup->tsComms->edLogFile->setText(QStringLiteral("/tmp/shown.txt"));
    EXPECT_EQ(onDisk(working(), "Corvane Debug", "LogFile"), QStringLiteral("/tmp/shown.txt"));
    setup->hide();
}

// A lost programmer port: a supervisor gets the setup dialog, anyone else a stopped loop.
TEST_F(SetupTest, APortErrorOpensSetupForASupervisorAndStopsTheLoopOtherwise)
{
    QFile::remove(kfg());
    rig.writeConfiguration({{"General", "No of Pell", "2"}, {"DB", "Connection", db.connectionString()}});
    TfPell window(dm, {});
    window.timerStartupTimer();
    ASSERT_NE(window.setupDialog(), nullptr);
    EXPECT_EQ(window.setupDialog()->windowTitle(), QStringLiteral("Brix Setup - ") + kfg());
    TBrixScript &engine = window.station().Script();

    window.mainLoop().Loginout(true, true);
    window.station().timerMain.start();
    bool shown = false;
    whenModal<TfSetup>([&shown](TfSetup &dialog) {
        shown = true;
        dialog.btnClose->click();
    });
    engine.frame(0).SerialNo = 1234;
    engine.OnComPortError();
    EXPECT_TRUE(shown);
    EXPECT_FALSE(window.setupDialog()->isVisible());
    // After the setup the loop runs one more tick and every programmer is identified again.
    EXPECT_TRUE(window.station().timerMain.isActive());
    EXPECT_FALSE(window.station().MainTimerAllowed);
    EXPECT_EQ(engine.frame(0).SerialNo, 0);

    window.mainLoop().Loginout(true, false);
    window.station().timerMain.start();
    window.station().MainTimerAllowed = true;
    engine.OnComPortError();
    EXPECT_FALSE(window.station().timerMain.isActive());
    EXPECT_FALSE(window.station().MainTimerAllowed);
    EXPECT_FALSE(window.setupDialog()->isVisible());
}

// Open after Yes: a Save that fails keeps the changes and asks for no file.
TEST_F(SetupTest, OpenStopsWhenTheSaveItWasAskedForFails)
{
    open({{"Pell Module 0", "Address", "4"}, {"Pell Module 1", "Address", "04"}});
    control<QCheckBox>("chTray")->click();
    ScriptedPrompts prompts;
    prompts.answerMessage(P::ResultYes, QStringLiteral("have changed"))
        .answerMessage(P::ResultOk, QStringLiteral("Duplicate Brix Module Addresses"));
    setup->State().Open();
    EXPECT_EQ(onDisk(working(), "General", "Tray"), QStringLiteral("1"));
    EXPECT_EQ(prompts.asked().size(), 2);
}

TEST_F(SetupTest, ViewOpensTheRepositoryOnTheEnginesStore)
{
    open();
    for (const bool registry : {true, false}) {
        SCOPED_TRACE(registry);
        station->Script().IncrementalFromRegistry = registry;
        bool onRegistry = !registry;
        whenModal<TfIncValues>([&onRegistry](TfIncValues &dialog) {
            onRegistry = dialog.rbRegistry->isChecked();
            dialog.reject();
        });
        setup->miInc->trigger();
        EXPECT_EQ(onRegistry, registry);
    }
}
