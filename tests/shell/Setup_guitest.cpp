// The setup dialog over a real station offscreen: every control writes its key through the
// live configuration to the working copy on disk, a load refills the controls without
// writing, and Save, Save As, Open and the close query follow the frame's rules.

#include "ConfigDisk.h"
#include "SetupStation.h"
#include "StationRig.h"
#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "common/ZipMaker.h"
#include "dialogs/PromptTestSupport.h"
#include "dialogs/IncValues.h"
#include "dialogs/Setup.h"
#include "dialogs/SetupAdminTab.h"
#include "dialogs/SetupBarcodeTab.h"
#include "dialogs/SetupBitmapsTab.h"
#include "dialogs/SetupCommsTab.h"
#include "dialogs/SetupDatabaseTab.h"
#include "dialogs/SetupProgrammersTab.h"
#include "dialogs/SetupRepositoryTab.h"
#include "dialogs/SetupState.h"
#include "dialogs/SetupZipTab.h"
#include "engine/BrixScript.h"
#include "engine/ProgrammerOps.h"
#include "jobs/IncrementalStores.h"
#include "formats/ScannerDefinitions.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "records/DbFixture.h"
#include "shell/Main.h"
#include "shell/MainLoop.h"
#include "shell/ScriptChoice.h"
#include "shell/SetupBinding.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QSqlQuery>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

using shelltest::Key;
using shelltest::StationRig;
using shelltest::bytesOf;

namespace {

using P = OperatorPrompts;

// Drives the setup dialog of a station that runs on a scratch folder, an SQLite database and a
// replaced clock. A test calls open(), which writes line.KFG and starts the station, then works
// the controls and reads files back through onDisk(): edits from the working copy, saves from the
// .KFG. Message boxes and file choosers are answered by a ScriptedPrompts queued before the step
// that raises them. Tests that need another configuration write it themselves and call start()
// directly. The full-disk fixture at the end derives from this one and moves the configuration to
// a disk without room.
class SetupTest : public ::testing::Test, protected shelltest::SetupStation
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a broken database or port
        // shows up here and not as a puzzling failure in a test.
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        ASSERT_TRUE(rig.mapPortToPty());
        // COM3 leads to a path where no device is made, so a test can select it and see the number
        // taken while the port stays closed.
        IniFile(rig.dataFolder() + QStringLiteral("/Corvane.INI"))
            .WriteString(QStringLiteral("Ports"), QStringLiteral("COM3"), rig.home() + QStringLiteral("/no-device"));
    }

    // The extra keys go after the defaults and may repeat one of them. The tests count on the
    // later entry winning, as when a test passes its own "No of Pell" after the 2 given here.
    void open(std::vector<Key> extra = {})
    {
        // No programmer answers on the test line: a short time-out keeps each open's version
        // queries brief.
        std::vector<Key> keys = {{"General", "No of Pell", "2"},
                                 {"General", "Timeout", "100"},
                                 {"DB", "Connection", db.connectionString()}};
        keys.insert(keys.end(), extra.begin(), extra.end());
        // Some tests call open() several times. Deleting the .KFG first keeps keys of an earlier
        // round, such as duplicate names, out of the next one.
        QFile::remove(kfg());
        rig.writeConfiguration(keys);
        start();
    }
    // A station on the configuration Corvane.INI names, with its setup dialog, loaded.
    void start() { ASSERT_TRUE(startStation(rig, dm)); }
    // TearDown also runs when SetUp failed or skipped the test, so close() has to cope with a
    // station that never started. One test also calls close() halfway through to restart the
    // station.
    void TearDown() override { close(); }
    void close() { closeStation(); }

    QString kfg() const { return rig.home() + QStringLiteral("/line.KFG"); }
    // The working copy lies beside the .KFG and differs in the last letter of the extension. Edits
    // land here, and a save brings them into the .KFG.
    QString working() const { return rig.home() + QStringLiteral("/line.KF~"); }
    QString onDisk(const QString &file, const char *section, const char *key) const
    {
        return IniFile(file).ReadString(QLatin1String(section), QLatin1String(key), QStringLiteral("<none>"));
    }

    // Save stops with one error, the message given, and leaves the .KFG as it was.
    void expectSaveRefused(const QString &message)
    {
        // The bytes are taken before the save and compared after it, so even a partial or
        // reordered rewrite of the .KFG is noticed. Callers leave an unsaved change in the working
        // copy first; otherwise a wrongly made copy could look the same.
        const QByteArray before = bytesOf(kfg());
        ScriptedPrompts prompts;
        prompts.answerMessage(P::ResultOk, message);
        EXPECT_FALSE(setup->State().Save());
        // Stops here if no box came up, because the next line reads the first entry.
        ASSERT_EQ(prompts.asked().size(), 1);
        EXPECT_EQ(prompts.asked()[0].type, P::MessageType::Error);
        EXPECT_EQ(bytesOf(kfg()), before);
    }

    FakeClock clock;
    // Members are built in the order declared and destroyed in reverse. The clock must therefore
    // stand before this line, and the rig, database and data module after it, so that they live
    // entirely under the fake time.
    Clock::ScopedSource useClock{&clock};
    StationRig rig;
    dbtest::ScratchDatabase db{dbtest::Engine::SQLite};
    Tdm dm;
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

    // It opens with every tab in sight, none behind scroll arrows.
    setup->show();
    // The tab rectangles are settled once the shown window has handled its layout events, so this
    // has to come before they are measured.
    QApplication::processEvents();
    QTabBar *bar = setup->pcSetup->tabBar();
    // A tab pushed behind the scroll arrows has a rectangle that reaches outside the bar, which is
    // what the containment check detects.
    for (int i = 0; i < bar->count(); ++i)
        EXPECT_TRUE(bar->rect().contains(bar->tabRect(i))) << captions.at(i).toStdString();
    EXPECT_GE(setup->width(), 900);
    // Leaves a picture for a person to look at. The result is ignored, so a failed write does not
    // fail the test.
    setup->grab().save(QStringLiteral("/tmp/corvane-setup-opened.png"));
    setup->hide();
}

// Each of the write-through controls changed as a user would, read back from the working
// copy on disk.
TEST_F(SetupTest, EachControlWritesItsKeyToTheWorkingCopyAtOnce)
{
    open();
    // One control, the key it writes and the text expected on disk. A check box is clicked once,
    // so its stored value is the opposite of the state it loaded with: "0" for chSplash means that
    // the box starts out checked. An empty stored value marks the password, which is checked
    // differently.
    struct Row
    {
        const char *control, *section, *key;
        QString input; // check boxes: empty, toggled
        QString stored;
    };
    // The rows run in order on one station, so earlier changes stay in force. chFlush comes before
    // spFlushDelay and chZip before edZipPassword, so each dependent field is filled after its box
    // is on, and the checks after the loop expect both fields enabled.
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
        // A control that was renamed or removed ends the test here, with its name in the trace,
        // and is not skipped silently.
        ASSERT_NE(w, nullptr);
        if (auto *box = qobject_cast<QCheckBox *>(w))
            box->click();
        else if (auto *spin = qobject_cast<QSpinBox *>(w))
            spin->setValue(r.input.toInt());
        else if (auto *list = qobject_cast<QComboBox *>(w)) {
            // findText gives -1 for a text that is not in the list, which would leave the box
            // without a selection. The assertion on the current text catches that before the
            // signal is sent.
            list->setCurrentIndex(list->findText(r.input));
            ASSERT_EQ(list->currentText(), r.input);
            // Qt emits textActivated for a choice made by the user and not for setCurrentIndex, so
            // the test has to send it to reach the write.
            emit list->textActivated(r.input);
        } else if (auto *edit = qobject_cast<QLineEdit *>(w))
            shelltest::typeLine(edit, r.input);
        // Read straight after the change, with no Save in between. This is what shows that the
        // control writes through.
        const QString stored = onDisk(working(), r.section, r.key);
        if (r.stored.isEmpty()) {
            // A password never reaches the file in clear; the model gives it back.
            EXPECT_NE(stored, r.input);
            EXPECT_FALSE(stored.contains(r.input));
            // Compares with the model because the file holds only the sealed form: "s3cret" must
            // come back from value() although it is nowhere in the stored text.
            EXPECT_EQ(station->config().value(QLatin1String(r.section), QLatin1String(r.key)), r.input);
        } else {
            EXPECT_EQ(stored, r.stored);
        }
    }
    // The extra steps: the port, time-out and stop bits reach the link.
    TBrixScript &s = station->Script();
    EXPECT_EQ(s.Coms.ComNumber(), 3);
    EXPECT_EQ(s.Coms.StopBits(), 2);
    // The link takes over number 3 even though COM3 has no device behind it, so the port is closed
    // while the chosen number stands.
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
    // Changes the .KFG behind the station's back. The running station still holds a time-out of
    // 100 until ReadData brings in 4321.
    IniFile file(kfg());
    file.WriteString(QStringLiteral("General"), QStringLiteral("Tray"), QStringLiteral("1"));
    file.WriteString(QStringLiteral("General"), QStringLiteral("Timeout"), QStringLiteral("4321"));
    file.WriteString(QStringLiteral("Bitmaps"), QStringLiteral("Dynamic Load"), QStringLiteral("0"));
    QByteArray afterCopy;
    // The snapshot is taken after the load has made the working copy and before the controls are
    // refilled. A QSpinBox also signals a value set by code, so refilling spTimeout from 100 to
    // 4321 would write through unless the refresh holds that back.
    station->onConfigurationLoaded = [this, &afterCopy] {
        afterCopy = bytesOf(working());
        setup->refreshFromModel(station->SetupCaption);
    };
    ASSERT_TRUE(station->ReadData());
    EXPECT_TRUE(control<QCheckBox>("chTray")->isChecked());
    EXPECT_EQ(control<QSpinBox>("spTimeout")->value(), 4321);
    EXPECT_FALSE(setup->tsBitmaps->btnChange->isEnabled());
    // Two empty arrays would compare equal, so this first proves that the callback ran and the
    // working copy could be read.
    EXPECT_FALSE(afterCopy.isEmpty());
    EXPECT_EQ(bytesOf(working()), afterCopy);
    EXPECT_FALSE(host->dataChanged());
}

TEST_F(SetupTest, SaveCopiesTheWorkingCopyShowsThePassMessageAndCloses)
{
    open();
    setup->show();
    // Gives the save something to carry over: the working copy now has Tray=1 while the .KFG has
    // no such key.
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
    // Startup/UseData names the configuration by its base name without folder or extension, so
    // line.KFG is remembered as "line" for the next start.
    EXPECT_EQ(IniFile(rig.dataFolder() + QStringLiteral("/Corvane.INI")).ReadString(QStringLiteral("Startup"),
                                                                                    QStringLiteral("UseData"), {}),
              QStringLiteral("line"));
}

// Save refused before anything is written, each with its message.
TEST_F(SetupTest, SaveRefusesDuplicatesAPortClashAndAMissingWorkingCopy)
{
    // The keys set up the conflict in the file itself, so it is there from the load on. The
    // message is the text expected in the error box, and for a missing working copy only its
    // beginning is given.
    struct Row
    {
        const char *name;
        std::vector<Key> keys;
        bool removeWorkingCopy;
        QString message;
    };
    // Names are compared without regard to case, and the message quotes the later one as written,
    // "LINE". Addresses are compared by value, so "1" and "01" both mean node 1.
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
        // Must come after the click, since the click writes to the working copy that is removed
        // here.
        if (r.removeWorkingCopy)
            QFile::remove(working());
        expectSaveRefused(r.message);
        EXPECT_TRUE(setup->isVisible());
        // hide() does not go through reject(), where the close question is asked. The unsaved
        // change therefore raises no box that has no answer waiting.
        setup->hide();
    }
}

// The duplicate check covers every row of the grid, also one that raising the count just
// added, whatever the last load knew of.
TEST_F(SetupTest, SaveRefusesADuplicateInARowTheCountAdded)
{
    struct Row
    {
        const char *name;
        int column;
        const char *typed;
        QString message;
    };
    // Both conflicts are between the new row and one that was loaded. "bay 1" meets "Bay 1" of
    // channel 0, and address 1 meets channel 1, which has that address although the test writes no
    // Address key.
    const std::vector<Row> rows = {
        {"name of channel 0 in other case", SetupProgrammersTab::ColName, "bay 1",
         "Duplicate Brix Module names are not allowed.\nPlease re-name - bay 1"},
        {"address of channel 1", SetupProgrammersTab::ColAddress, "1",
         "Duplicate Brix Module Addresses are not allowed.\nPlease re-enter."},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        open({{"General", "No of Pell", "4"}, {"Pell Module 0", "Name", "Bay 1"}});
        setup->show();
        SetupProgrammersTab *tab = setup->tsProgrammers;
        // The load knew four channels, rows 0 to 3. Raising the count to 5 adds row 4, the one
        // edited below.
        tab->spNumPell->setValue(5);
        QTableWidget *grid = tab->sgPell;
        ASSERT_EQ(grid->rowCount(), 5);
        grid->setCurrentCell(4, r.column);
        grid->editItem(grid->item(4, r.column));
        // The grid creates the cell's line edit as a child of its viewport when editing starts, so
        // it can be found only after editItem.
        auto *editor = grid->viewport()->findChild<QLineEdit *>();
        ASSERT_NE(editor, nullptr);
        editor->clear();
        QTest::keyClicks(editor, QLatin1String(r.typed));
        QTest::keyClick(editor, Qt::Key_Return);
        // The item delegate commits a Return through the event queue. Without this pass the save
        // would check the grid before the typed text had reached it.
        QApplication::processEvents();
        expectSaveRefused(r.message);
        setup->hide();
    }
}

// Scanned data pasted into the dialog brings its GS1 group separators along: the save keeps
// them, and the next start reads them back instead of refusing the file.
TEST_F(SetupTest, APastedGroupSeparatorIsSavedAndReadBackByTheNextStart)
{
    open({{"Barcode", "Enabled", "1"}});
    setup->show();
    const QString gs1 = QStringLiteral("]d2\u001D0109501101\u001D10AB");
    const auto paste = [](QLineEdit *edit, const QString &text) {
        // Goes through the clipboard because a paste hands the control characters to the edit in
        // one piece, as scanned data arrives there. Selecting everything first makes the paste
        // replace the old text.
        QGuiApplication::clipboard()->setText(text);
        edit->selectAll();
        edit->paste();
    };
    QTableWidget *grid = setup->tsProgrammers->sgPell;
    grid->setCurrentCell(0, SetupProgrammersTab::ColName);
    grid->editItem(grid->item(0, SetupProgrammersTab::ColName));
    auto *editor = grid->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    paste(editor, gs1.left(16));
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents(); // the grid commits once the editor had the key
    paste(control<QLineEdit>("edScannerID"), gs1);
    QTest::keyClick(control<QLineEdit>("edScannerID"), Qt::Key_Return);
    // Left without its end: the save writes it first.
    paste(control<QLineEdit>("edAddress1"), QStringLiteral("\u001D"));
    // These two edits were ended with Return and must already be in the working copy. Checking
    // here tells a lost edit from one lost by the save or the restart.
    ASSERT_EQ(onDisk(working(), "Pell Module 0", "Name"), gs1.left(16));
    ASSERT_EQ(onDisk(working(), "Barcode", "ScannerID"), gs1);

    ScriptedPrompts prompts; // the save's message, then nothing: a box at the start fails the test
    prompts.answerMessage(P::ResultOk, QStringLiteral("Result:\tPass"));
    setup->miSave->trigger();
    close();
    // start() and not open(), because open() would delete the .KFG that was just saved and write a
    // new one.
    start();
    EXPECT_EQ(station->config().channel(0).name, gs1.left(16));
    EXPECT_EQ(station->config().value(QStringLiteral("Barcode"), QStringLiteral("ScannerID")), gs1);
    EXPECT_EQ(station->config().value(QStringLiteral("Barcode"), QStringLiteral("Address1")), QStringLiteral("\u001D"));
    EXPECT_EQ(setup->tsProgrammers->sgPell->item(0, SetupProgrammersTab::ColName)->text(), gs1.left(16));
    EXPECT_EQ(control<QLineEdit>("edScannerID")->text(), gs1);
}

TEST_F(SetupTest, SavingDefaultKfgGoesToSaveAsAndLeavesItUntouched)
{
    // Prepares the rig under a name the station will not use; the keys written below then redirect
    // it to DEFAULT.KFG.
    rig.writeConfiguration({{"General", "No of Pell", "1"}, {"DB", "Connection", db.connectionString()}},
                           QStringLiteral("unused"));
    // Point the station at DEFAULT.KFG of the data folder.
    const QString defaultKfg = rig.dataFolder() + QStringLiteral("/DEFAULT.KFG");
    // This key alone makes the file. The connection has to be in it so that the station still
    // opens the scratch database.
    IniFile(defaultKfg).WriteString(QStringLiteral("DB"), QStringLiteral("Connection"), db.connectionString());
    IniFile ini(rig.dataFolder() + QStringLiteral("/Corvane.INI"));
    ini.WriteString(QStringLiteral("Startup"), QStringLiteral("DataPath"), rig.dataFolder() + QLatin1Char('/'));
    ini.WriteString(QStringLiteral("Startup"), QStringLiteral("UseData"), QStringLiteral("DEFAULT"));
    start();
    // Without this check a station that had picked another file would save in the ordinary way,
    // and the failures below would mislead.
    ASSERT_TRUE(host->isDefaultConfiguration());

    control<QCheckBox>("chTray")->click();
    const QByteArray before = bytesOf(defaultKfg);
    const QString target = rig.home() + QStringLiteral("/copy.KFG");
    ScriptedPrompts prompts;
    // Only the file chooser gets an answer. Going to Save As from here is thus expected to raise
    // no other box, not even the pass message.
    prompts.answerFile(target, QStringLiteral("Save Configuration File As..."));
    EXPECT_TRUE(setup->State().Save());
    EXPECT_EQ(bytesOf(defaultKfg), before);
    EXPECT_EQ(onDisk(target, "General", "Tray"), QStringLiteral("1"));
    // After Save As the station works on the new file, named without folder and extension:
    // copy.KFG becomes "copy".
    EXPECT_EQ(station->UseData, QStringLiteral("copy"));
    const P::FileRequest &request = prompts.asked()[0].fileRequest;
    EXPECT_TRUE(request.save);
    EXPECT_TRUE(request.confirmOverwrite);
    EXPECT_EQ(request.filter, QStringLiteral("Corvane Configuration Files(*.KFG)|*.KFG"));
}

TEST_F(SetupTest, SaveAsTakesOnlyTheLastExtensionOff)
{
    open();
    // A name with two dots tells the cases apart. Cutting at the last dot gives "line.v2", while
    // cutting at the first would give "line", which is the configuration already there.
    const QString other = rig.home() + QStringLiteral("/line.v2.KFG");
    const QByteArray original = bytesOf(kfg());
    control<QCheckBox>("chTray")->click();
    ScriptedPrompts prompts;
    prompts.answerFile(other);
    EXPECT_TRUE(setup->State().SaveAs());
    EXPECT_EQ(bytesOf(kfg()), original) << "line.KFG is another configuration";
    EXPECT_EQ(onDisk(other, "General", "Tray"), QStringLiteral("1"));
    EXPECT_EQ(station->UseData, QStringLiteral("line.v2"));
    // The working copy moves along with the name, so later edits go beside the new file and not
    // into line.KF~.
    EXPECT_TRUE(QFile::exists(rig.home() + QStringLiteral("/line.v2.KF~")));
}

// The close question with each answer.
TEST_F(SetupTest, TheCloseQueryKeepsDropsOrSavesTheChanges)
{
    // Only the beginning of the question, up to the opening quote. The Cancel case checks the
    // rest, which holds the full path of the .KFG.
    const QString question = QStringLiteral("The Corvane Configuration Settings have changed.\nDo you want to save the "
                                            "current Corvane settings to file '");
    {
        SCOPED_TRACE("Cancel");
        open();
        setup->show();
        control<QCheckBox>("chTray")->click();
        ScriptedPrompts prompts;
        prompts.answerMessage(P::ResultCancel, question);
        // The cases close the dialog by different routes, the button, reject() and the menu entry,
        // and each has to pass through the same question.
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
        // A second change of another kind. After No the spin box must be back at 100, the time-out
        // open() wrote, which shows that the values were restored and the dialog was not merely
        // hidden.
        control<QSpinBox>("spTimeout")->setValue(7777);
        ScriptedPrompts prompts;
        prompts.answerMessage(P::ResultNo, question);
        setup->reject();
        EXPECT_FALSE(setup->isVisible());
        EXPECT_FALSE(control<QCheckBox>("chTray")->isChecked());
        EXPECT_EQ(control<QSpinBox>("spTimeout")->value(), 100);
        EXPECT_FALSE(host->dataChanged());
    }
    {
        SCOPED_TRACE("Yes");
        open();
        setup->show();
        control<QCheckBox>("chTray")->click();
        ScriptedPrompts prompts;
        // Answers are used in the order queued: first the question, then the message box the save
        // raises.
        prompts.answerMessage(P::ResultYes, question).answerMessage(P::ResultOk, QStringLiteral("Result:\tPass"));
        setup->miClose->trigger();
        EXPECT_FALSE(setup->isVisible());
        EXPECT_EQ(onDisk(kfg(), "General", "Tray"), QStringLiteral("1"));
    }
    {
        SCOPED_TRACE("Yes, and the Save fails");
        // The names differ only in case, so the save asked for by Yes is refused. The dialog must
        // then stay open, or the changes would be lost although the operator asked to keep them.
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
    // Written after open(), so the running station stays on line.KFG until the chooser hands it
    // this file. Its time-out of 3000 differs from the 100 in use, which makes the refill visible.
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
    // Opening and closing creates an empty file. It exists, so the refusal is about its type and
    // not about a missing file.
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
    // The timers are started by hand so that showing the dialog has something to stop; otherwise
    // the two checks could pass without it doing anything.
    station->timerMain.start();
    loop->timerFlash.start();
    // Chosen before show() to prove that the dialog returns to its first tab each time it is
    // shown.
    setup->pcSetup->setCurrentIndex(4);
    setup->show();
    EXPECT_FALSE(station->timerMain.isActive());
    EXPECT_FALSE(loop->timerFlash.isActive());
    EXPECT_EQ(setup->pcSetup->currentIndex(), 0);
    station->Script().frame(1).SetVersionNumber(QStringLiteral("V3.1"));
    // Nothing was changed, so closing asks no question and no scripted answer is needed.
    setup->reject();
    EXPECT_FALSE(setup->isVisible());
    EXPECT_TRUE(station->Script().frame(1).GetVersionNumber().isEmpty());
}

// The trace file names write only while the dialog is showing.
TEST_F(SetupTest, TheLogFileEditsWriteOnlyWhileShowing)
{
    open({{"Corvane Debug", "Enabled", "1"}});
    shelltest::typeLine(setup->tsComms->edLogFile, QStringLiteral("/tmp/hidden.txt"));
    // The edit itself holds the new text here, so only the file can tell that the hidden dialog
    // did not write it.
    EXPECT_NE(onDisk(working(), "Corvane Debug", "LogFile"), QStringLiteral("/tmp/hidden.txt"));
    setup->show();
    shelltest::typeLine(setup->tsComms->edLogFile, QStringLiteral("/tmp/shown.txt"));
    EXPECT_EQ(onDisk(working(), "Corvane Debug", "LogFile"), QStringLiteral("/tmp/shown.txt"));
    setup->hide();
}

// A lost programmer port: a supervisor gets the setup dialog, anyone else a stopped loop.
TEST_F(SetupTest, APortErrorOpensSetupForASupervisorAndStopsTheLoopOtherwise)
{
    QFile::remove(kfg());
    rig.writeConfiguration({{"General", "No of Pell", "2"}, {"DB", "Connection", db.connectionString()}});
    // This test needs the main window, because that is what ties the engine's port error to the
    // dialog and the loop. It therefore does not use the fixture's own station.
    TfPell window(dm, {});
    // Runs the start-up step directly and does not wait for its timer, so the station and the
    // setup dialog exist on return.
    window.timerStartupTimer();
    ASSERT_NE(window.setupDialog(), nullptr);
    EXPECT_EQ(window.setupDialog()->windowTitle(), QStringLiteral("Brix Setup - ") + kfg());
    TBrixScript &engine = window.station().Script();

    // The two halves of the test differ in the second argument: with true the port error brings up
    // the dialog, with false it only stops the loop.
    window.mainLoop().Loginout(true, true);
    window.station().timerMain.start();
    bool shown = false;
    // Has to be arranged before the error is raised. OnComPortError does not return until the
    // dialog is closed, so the closing click must come from inside that call.
    whenModal<TfSetup>([&shown](TfSetup &dialog) {
        shown = true;
        dialog.btnClose->click();
    });
    // A made-up serial number that must be back to 0 afterwards, the sign that the programmer will
    // be identified again.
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
    // The first half left this false. Setting it back to true gives the second half something to
    // clear, so the check below cannot pass by leftover state.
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
    // Two boxes, the question and the refusal. A file chooser would have been a third, so Open
    // stopped after the failed save.
    EXPECT_EQ(prompts.asked().size(), 2);
}

TEST_F(SetupTest, ViewOpensTheRepositoryOnTheEnginesStore)
{
    open();
    for (const bool registry : {true, false}) {
        SCOPED_TRACE(registry);
        // Set on the engine directly, leaving the configuration alone, so the dialog has to follow
        // the engine's current store.
        station->Script().IncrementalFromRegistry = registry;
        // Starts as the opposite of the expected value. If the dialog never opens the callback
        // does not run, and the comparison fails.
        bool onRegistry = !registry;
        whenModal<TfIncValues>([&onRegistry](TfIncValues &dialog) {
            onRegistry = dialog.rbRegistry->isChecked();
            dialog.reject();
        });
        setup->miInc->trigger();
        EXPECT_EQ(onRegistry, registry);
    }
}

TEST_F(SetupTest, TheRepositoryTabWritesItsKeysAndEnablesThePreviewFields)
{
    open({{"General", "Incremental from Registry", "1"}});
    SetupRepositoryTab &tab = *setup->tsRepository;
    EXPECT_TRUE(tab.radRegistry->isChecked());
    EXPECT_FALSE(tab.cbRepository->isEnabled());
    EXPECT_FALSE(tab.edResposDescription->isEnabled());

    tab.radDatabase->click();
    EXPECT_EQ(onDisk(working(), "General", "Incremental from Registry"), QStringLiteral("0"));
    tab.chDisplayRepository->click();
    EXPECT_EQ(onDisk(working(), "Display Repository", "Enabled"), QStringLiteral("1"));
    EXPECT_TRUE(tab.cbRepository->isEnabled());
    EXPECT_TRUE(tab.edResposDescription->isEnabled());
    // The list starts at INC1, so index 9 is INC10. The signal on the next line is sent by hand
    // because selecting in code does not emit it.
    tab.cbRepository->setCurrentIndex(9);
    emit tab.cbRepository->textActivated(tab.cbRepository->currentText());
    EXPECT_EQ(onDisk(working(), "Display Repository", "INC"), QStringLiteral("INC10"));

    // Saved, the next load shows the choice again.
    QString error;
    // Copies the working copy over the .KFG without the messages of a Save. The load after it
    // starts from the .KFG, so without this step the choices would be gone.
    ASSERT_TRUE(host->copyWorkingCopyToFile(&error)) << error.toStdString();
    ASSERT_TRUE(station->ReadData());
    EXPECT_TRUE(tab.radDatabase->isChecked());
    EXPECT_EQ(tab.cbRepository->currentText(), QStringLiteral("INC10"));
}

TEST_F(SetupTest, TheZipChooserTakesAnExistingFileAndRefusesAMissingOne)
{
    open({{"Zip", "Embedded", "1"}});
    SetupZipTab &tab = *setup->tsZip;
    EXPECT_TRUE(tab.sbtnZip->isEnabled());
    const QString zip = rig.home() + QStringLiteral("/scripts.Zip");
    QFile f(zip);
    // An empty file will do: the chooser is expected to take it although it holds no zip data.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ScriptedPrompts prompts;
    // The first click uses up the missing file and the error box that follows it, the second click
    // the existing file. Between the two the key must still be absent.
    prompts.answerFile(rig.home() + QStringLiteral("/gone.zip"), QStringLiteral("Select a Zip file"))
        .answerMessage(P::ResultOk, QStringLiteral("Invalid File Type"))
        .answerFile(zip, QStringLiteral("Select a Zip file"));
    tab.sbtnZip->click();
    EXPECT_EQ(onDisk(working(), "Zip", "File"), QStringLiteral("<none>"));
    tab.sbtnZip->click();
    EXPECT_EQ(tab.edZipFile->text(), zip);
    EXPECT_EQ(onDisk(working(), "Zip", "File"), zip);

    // Embedded was 1 in the file, so this click turns it off and the file fields go with it.
    tab.chZip->click();
    EXPECT_FALSE(tab.sbtnZip->isEnabled());
    EXPECT_FALSE(tab.edZipFile->isEnabled());
}

// The repository bar reads the chosen source without taking it: the value stays for the
// next unit, and each value handed out shows the next one.
TEST_F(SetupTest, TheRepositoryBarShowsTheSourceWithoutAdvancingIt)
{
    // Entries left by an earlier run would change the figures. The key is deleted here as well as
    // at the end because an assertion that fails in between skips the cleanup there.
    Registry().DeleteKey(IncrementalRegistryKey);
    RegIniFile store(IncrementalRegistryKey);
    store.WriteString(QStringLiteral("INC2"), QStringLiteral("Description"), QStringLiteral("Serial"));
    store.WriteString(QStringLiteral("INC2"), QStringLiteral("Current Value"), QStringLiteral("41"));
    open({{"General", "Incremental from Registry", "1"},
          {"Display Repository", "Enabled", "1"},
          {"Display Repository", "Description", "Next serial"},
          {"Display Repository", "INC", "INC2"}});
    EXPECT_TRUE(station->RepositoryBarVisible);
    EXPECT_EQ(station->RepositoryText, QStringLiteral("Next serial=41"));
    // Showing the value must not use it up. The store still holds 41, so the next unit gets the
    // number the bar announced.
    EXPECT_EQ(store.ReadString(QStringLiteral("INC2"), QStringLiteral("Current Value"), {}), QStringLiteral("41"));

    store.WriteString(QStringLiteral("INC2"), QStringLiteral("Current Value"), QStringLiteral("42"));
    // Guards the direct call that follows, which plays the engine reporting that a value was
    // handed out. The bar must then read the store again and show 42.
    ASSERT_TRUE(station->Script().OnIncRespUpdate);
    station->Script().OnIncRespUpdate(1);
    EXPECT_EQ(station->RepositoryText, QStringLiteral("Next serial=42"));
    EXPECT_EQ(store.ReadString(QStringLiteral("INC2"), QStringLiteral("Current Value"), {}), QStringLiteral("42"));

    // Turned off, the engine no longer reports to the bar.
    rig.writeConfiguration({{"Display Repository", "Enabled", "0"}});
    ASSERT_TRUE(station->ReadData());
    EXPECT_FALSE(station->RepositoryBarVisible);
    EXPECT_FALSE(station->Script().OnIncRespUpdate);
    Registry().DeleteKey(IncrementalRegistryKey);
}

TEST_F(SetupTest, AThirdPartyScannerLimitsTheStationToOneProgrammer)
{
    open({{"General", "No of Pell", "8"}, {"Barcode", "Enabled", "1"}, {"Barcode", "MultiPlexer", "1"}});
    setup->show();
    SetupBarcodeTab &tab = *setup->tsBarcode;
    // The limit with the multiplexer, taken first so that the drop to 1 below can be put down to
    // the change of scanner.
    EXPECT_EQ(setup->programmerMaximum(), 32);
    tab.radThirdParty->click();
    EXPECT_EQ(onDisk(working(), "Barcode", "MultiPlexer"), QStringLiteral("0"));
    // The stored count goes from 8 to 1 in the same step. Lowering only the limit would leave a
    // count on disk that it no longer permits.
    EXPECT_EQ(onDisk(working(), "General", "No of Pell"), QStringLiteral("1"));
    EXPECT_EQ(setup->programmerMaximum(), 1);
    EXPECT_TRUE(tab.lbScanner->isEnabled());
    EXPECT_FALSE(tab.edAddress1->isEnabled());

    // The multiplexer allows 32 again; the count stays where the scanner put it.
    tab.radMultiPlexer->click();
    EXPECT_EQ(setup->programmerMaximum(), 32);
    EXPECT_EQ(onDisk(working(), "General", "No of Pell"), QStringLiteral("1"));
    EXPECT_TRUE(tab.edAddress1->isEnabled());
    EXPECT_FALSE(tab.lbScanner->isEnabled());
}

TEST_F(SetupTest, BarcodeScanningOffDisablesEveryControlButItsBox)
{
    open({{"General", "No of Pell", "8"}, {"Barcode", "Enabled", "1"}, {"Barcode", "MultiPlexer", "0"}});
    setup->show();
    SetupBarcodeTab &tab = *setup->tsBarcode;
    tab.chBarcode->click();
    EXPECT_EQ(onDisk(working(), "Barcode", "Enabled"), QStringLiteral("0"));
    // The list mixes controls of the multiplexer and of the third-party scanner. Those of the kind
    // not in use must not come back when scanning is turned off.
    for (QWidget *w : std::initializer_list<QWidget *>{tab.seScanRetries, tab.radMultiPlexer, tab.radThirdParty,
                                                       tab.edAddress1, tab.edAddress2, tab.seChannel,
                                                       tab.btnTestMultiPlexer, tab.lbScanner, tab.sbtnEditBarcode,
                                                       tab.cbPort2, tab.seTimeout2, tab.btnTestScanner}) {
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_FALSE(w->isEnabled());
    }
    EXPECT_TRUE(tab.chBarcode->isEnabled());
    // The limit of one programmer belongs to a third-party scanner in use, so turning scanning off
    // brings back 32 although that scanner is still the one selected.
    EXPECT_EQ(setup->programmerMaximum(), 32);
}

// Entry 2 of the definitions is the USB scanner: no port or time-out, a scanner id instead,
// kept across a load.
TEST_F(SetupTest, TheUsbScannerEntryAsksForItsIdInsteadOfAPort)
{
    open({{"General", "No of Pell", "1"}, {"Barcode", "Enabled", "1"}, {"Barcode", "MultiPlexer", "0"}});
    // Writes the preset scanners to the registry of the running station. The list is filled from
    // there by a load, hence the ReadData that follows.
    ScannerDefinitions::SetDefaultScanners(*station->BarcodeRegistry());
    ASSERT_TRUE(station->ReadData());
    setup->show();
    SetupBarcodeTab &tab = *setup->tsBarcode;
    ASSERT_EQ(tab.lbScanner->count(), ScannerDefinitions::PresetCount);
    // Entry 0 stands for a scanner on a port. The USB entry comes last so that it is still
    // selected when its id is typed after the loop.
    for (int row : {0, ScannerDefinitions::UsbScanner}) {
        SCOPED_TRACE(row);
        const bool usb = row == ScannerDefinitions::UsbScanner;
        tab.lbScanner->setCurrentRow(row);
        // setCurrentRow does not emit itemClicked, so the click that stores the choice is sent by
        // hand.
        emit tab.lbScanner->itemClicked(tab.lbScanner->item(row));
        EXPECT_EQ(onDisk(working(), "Barcode", "232 Scanner"), tab.lbScanner->item(row)->text());
        EXPECT_EQ(tab.cbPort2->isEnabled(), !usb);
        EXPECT_EQ(tab.seTimeout2->isEnabled(), !usb);
        // isHidden() tells whether the field itself was hidden. isVisible() would not do here, as
        // it is also false for a field on a tab that is not the current one.
        EXPECT_EQ(!tab.edScannerID->isHidden(), usb);
        EXPECT_TRUE(tab.sbtnEditBarcode->isEnabled());
    }
    shelltest::typeLine(tab.edScannerID, QStringLiteral("7"));
    EXPECT_EQ(onDisk(working(), "Barcode", "ScannerID"), QStringLiteral("7"));
    QString error;
    ASSERT_TRUE(host->copyWorkingCopyToFile(&error)) << error.toStdString();
    ASSERT_TRUE(station->ReadData());
    EXPECT_EQ(tab.edScannerID->text(), QStringLiteral("7"));
    EXPECT_EQ(tab.lbScanner->currentRow(), ScannerDefinitions::UsbScanner);
}

// Cancel still writes the string in use and leaves the connection closed; OK takes the new
// one, sealed on disk, shown in its parts.
TEST_F(SetupTest, TheConnectionSetupWritesTheStringEvenOnCancel)
{
    open();
    SetupDatabaseTab &tab = *setup->tsDatabase;
    // Opened on purpose, so that finding the connection closed after the setup means something.
    ASSERT_TRUE(dm.Open());
    EXPECT_FALSE(tab.edCatalog->isEnabled()); // SQLite names no catalogue
    QString offered;
    // Stands in for the connection dialog. It records the string it was offered, and returning no
    // value means Cancel.
    tab.editConnection = [&offered](const QString &current) -> std::optional<QString> {
        offered = current;
        return std::nullopt;
    };
    // An edit that never reached the data module: Cancel puts the string in use back.
    ASSERT_TRUE(station->config().setDbConnection(QStringLiteral("Provider=SQLite;Data Source=other.sqlite;")));
    tab.btnSetup->click();
    EXPECT_EQ(offered, db.connectionString());
    EXPECT_FALSE(dm.Connected());
    EXPECT_EQ(onDisk(working(), "DB", "Connection"), db.connectionString());
    EXPECT_EQ(station->Script().ConnectionString, db.connectionString());

    const QString postgres = QStringLiteral(
        "Provider=PostgreSQL;Data Source=dbhost:5433;Initial Catalog=line7;User ID=station;Password=pw9x;");
    tab.editConnection = [&](const QString &) -> std::optional<QString> { return postgres; };
    tab.btnSetup->click();
    EXPECT_EQ(dm.ConnectionString(), postgres);
    EXPECT_EQ(station->Script().ConnectionString, postgres);
    EXPECT_EQ(station->config().dbConnection(), postgres);
    // The string carries a password, so it must not be readable in the file. The model still
    // returns it whole, as the line above checks.
    EXPECT_FALSE(onDisk(working(), "DB", "Connection").contains(QLatin1String("pw9x")));
    // A PostgreSQL string names a catalogue, here line7, so the field that was disabled for SQLite
    // is now enabled and filled.
    EXPECT_TRUE(tab.edCatalog->isEnabled());
    EXPECT_EQ(tab.edCatalog->text(), QStringLiteral("line7"));
    EXPECT_EQ(tab.edUserName->text(), QStringLiteral("station"));
    EXPECT_EQ(tab.edPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(tab.dataSource(), QStringLiteral("dbhost:5433"));
    EXPECT_EQ(tab.edDataSource->toolTip(), QStringLiteral("dbhost:5433"));
    EXPECT_TRUE(tab.radSpecificUser->isChecked());
}

TEST_F(SetupTest, TheConnectionTestReportsTheFileAndTheStatistics)
{
    open();
    SetupDatabaseTab &tab = *setup->tsDatabase;
    const QFileInfo file(ExtractProperty(db.connectionString(), QStringLiteral("DATA SOURCE=")));
    ScriptedPrompts prompts;
    prompts.answerMessage(P::ResultOk, QStringLiteral("Result:\t\tPASS"));
    tab.btnTestConnection->click();
    ASSERT_EQ(prompts.asked().size(), 1);
    const QString report = prompts.asked().first().text;
    EXPECT_TRUE(report.contains(QStringLiteral("\nFile Name:\t") + file.fileName())) << report.toStdString();
    // A new scratch database has schema version 30 and no records, hence the count of 0.
    EXPECT_TRUE(report.contains(QStringLiteral("\n\nDatabase Statistics\nVersion:\t\t30\nRecord Count:\t0")))
        << report.toStdString();
    EXPECT_FALSE(report.contains(QLatin1String("Microsoft Access")));
    EXPECT_EQ(tab.edVersion->text(), QStringLiteral("30"));
}

TEST_F(SetupTest, AFailingStatisticKeepsTheFiguresBeforeItAndShowsTheError)
{
    open();
    SetupDatabaseTab &tab = *setup->tsDatabase;
    ASSERT_TRUE(dm.EnsureOpen());
    // Breaks one statistic while the connection stays good. The version is read before this table
    // is needed, so it is still shown, and the record count remains empty.
    QSqlQuery(dm.Database()).exec(QStringLiteral("DROP TABLE ProgStatus"));
    ScriptedPrompts prompts;
    prompts.answerMessage(P::ResultOk, QStringLiteral("ProgStatus"));
    // Called directly and not by a click, because the return value is part of what is tested.
    EXPECT_FALSE(tab.btnRefreshStatsClick());
    EXPECT_EQ(tab.edVersion->text(), QStringLiteral("30"));
    EXPECT_EQ(tab.edRecordCount->text(), QString());
    EXPECT_EQ(prompts.asked().first().type, P::MessageType::Error);
}

TEST_F(SetupTest, LocateOpensTheDatabaseFolderOrSaysItCouldNot)
{
    open();
    SetupDatabaseTab &tab = *setup->tsDatabase;
    QString opened;
    bool starts = true;
    // Replaces the launch of a file manager. It reads starts by reference, so changing that
    // variable turns the second click into a failed launch.
    tab.openFolder = [&](const QString &folder) {
        opened = folder;
        return starts;
    };
    tab.btnLocate->click();
    const QFileInfo file(ExtractProperty(db.connectionString(), QStringLiteral("DATA SOURCE=")));
    EXPECT_EQ(opened, file.absolutePath());
    starts = false;
    ScriptedPrompts prompts;
    prompts.answerMessage(P::ResultOk, QStringLiteral("Failed to launch WInodws Explorere"));
    tab.btnLocate->click();
}

// A configuration with an embedded zip takes its scripts from it at each load; a zip that
// is missing or will not open leaves the scripts as they were, after an error box.
TEST_F(SetupTest, TheLoadUnpacksTheEmbeddedZipIntoTheScriptFolder)
{
    const QString scripts = rig.home() + QStringLiteral("/scripts");
    QDir().mkpath(scripts);
    QFile old(scripts + QStringLiteral("/line.bsf"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // A recognisable content: the failing loads must leave "old" in place, and the good one must
    // replace it.
    old.write("old");
    old.close();
    const QString zip = rig.home() + QStringLiteral("/line.zip");
    // The archive is encrypted with the password "z1p", so a wrong password makes unpacking fail
    // on a file that exists.
    ASSERT_TRUE(ziptest::makeZip(zip, {{"line.bsf", "from the zip"}}, ZIP_EM_AES_256, "z1p"));
    const std::vector<Key> keys = {{"General", "Script Path", scripts}, {"Zip", "Embedded", "1"},
                                   {"Zip", "File", zip}};

    struct Row
    {
        const char *label;
        QString file, password, message;
    };
    const Row failing[] = {
        {"missing", rig.home() + QStringLiteral("/none.zip"), QStringLiteral("z1p"),
         QStringLiteral("Failed to find Zip file")},
        {"wrong password", zip, QStringLiteral("nope"), QStringLiteral("Failed to unpack the Zip file ") + zip}};
    for (const Row &row : failing) {
        SCOPED_TRACE(row.label);
        // Must exist before open(), because the error box comes up during the load and not
        // afterwards.
        ScriptedPrompts prompts;
        prompts.answerMessage(P::ResultOk, row.message);
        std::vector<Key> these = keys;
        // Adds a second File entry after the one in the shared keys. The later entry counts, which
        // is how the first row gets a missing file.
        these.push_back({"Zip", "File", row.file});
        these.push_back({"Zip", "Password", row.password});
        open(these);
        EXPECT_EQ(bytesOf(scripts + QStringLiteral("/line.bsf")), QByteArray("old"));
        // The error text must not reveal the password, whether it was the right one, as in the
        // first row, or a wrong one.
        EXPECT_FALSE(prompts.asked().first().text.contains(row.password));
    }

    std::vector<Key> good = keys;
    good.push_back({"Zip", "Password", "z1p"});
    open(good);
    EXPECT_EQ(bytesOf(scripts + QStringLiteral("/line.bsf")), QByteArray("from the zip"));
}

namespace {

// The configuration's disk full under a running station: Save and the script choice say
// that the save failed and leave the .KFG as it was (the working copy is never emptied).
class SetupOnFullDisk : public SetupTest, public ::testing::WithParamInterface<shelltest::Disk>
{
protected:
    void SetUp() override
    {
        SetupTest::SetUp();
        // The skip ends SetUp and the test body does not run, so an unavailable disk is reported
        // as skipped and not as failed.
        if (!disk.available())
            GTEST_SKIP() << "no tmpfs may be mounted here (not root)";
        rig.writeConfiguration({{"General", "No of Pell", "2"},
                                {"General", "Timeout", "100"},
                                {"DB", "Connection", db.connectionString()}});
        disk.takeConfiguration(rig);
        // start() and not open(), since open() would write a new configuration to the home folder
        // while the station has to run from the prepared disk.
        start();
        ASSERT_EQ(station->ChannelCount, 2);
        before = bytesOf(disk.path(QStringLiteral("line.KFG")));
        ASSERT_FALSE(before.isEmpty());
        // Filled last. The load has to write the working copy, and that needs room on the disk.
        disk.fill();
    }
    // Both files must equal the bytes taken before the disk was filled, so a failed write has
    // neither cut nor emptied them. The count of 2 shows that the running station still works on
    // its old settings.
    void expectKfgKept()
    {
        EXPECT_EQ(bytesOf(disk.path(QStringLiteral("line.KFG"))), before);
        EXPECT_EQ(bytesOf(disk.path(QStringLiteral("line.KF~"))), before);
        EXPECT_EQ(station->ChannelCount, 2);
    }

    // Declared in the derived class, so it is destroyed before the rig and the database of the
    // base.
    shelltest::ConfigDisk disk{GetParam()};
    QByteArray before;
};

TEST_P(SetupOnFullDisk, SaveSaysItFailed)
{
    control<QCheckBox>("chTray")->click();
    ScriptedPrompts prompts;
    prompts.answerMessage(P::ResultOk, QStringLiteral("Failed to Save"));
    EXPECT_FALSE(setup->State().Save());
    ASSERT_EQ(prompts.asked().size(), 1) << "no \"Result: Pass\"";
    EXPECT_EQ(prompts.asked()[0].type, P::MessageType::Error);
    expectKfgKept();
}

TEST_P(SetupOnFullDisk, ScriptChoiceSaysItFailed)
{
    QString error;
    // The failure comes back through the error text and not in a message box, so no scripted
    // prompts are set up.
    EXPECT_FALSE(applyScriptChoice(*station, rig.home() + QStringLiteral("/other.VSF"), &error));
    // The message names the working copy: the script choice fails at that first write and never
    // gets as far as the .KFG.
    EXPECT_EQ(error, SetupState::saveFailed(QStringLiteral("Cannot write ") + disk.path(QStringLiteral("line.KF~"))
                                            + QStringLiteral(": No space left on device")));
    expectKfgKept();
}

// The full-disk sequence as an operator meets it: a change the disk refuses is undone on
// screen with the system's reason, Save and Close never says Pass for a change the .KFG does
// not hold, and once there is room the same steps keep the change and say so.
TEST_P(SetupOnFullDisk, ARefusedChangeIsUndoneAndPassIsSaidOnlyForWhatTheKfgHolds)
{
    const QString noRoom = QStringLiteral(": No space left on device");
    const QString kfgFile = disk.path(QStringLiteral("line.KFG"));
    const QString workingFile = disk.path(QStringLiteral("line.KF~"));
    // Reads the file at each call, so it tells what the .KFG holds at that moment. A missing key
    // counts as false, the unchecked state.
    const auto kfgTray = [&] { return IniFile(kfgFile).ReadBool(QStringLiteral("General"), QStringLiteral("Tray"), false); };
    QCheckBox *tray = control<QCheckBox>("chTray");
    ASSERT_FALSE(tray->isChecked());
    setup->show();
    // Comes after show(), which puts the dialog back on its first tab. The picture taken below
    // would otherwise show the wrong page.
    setup->pcSetup->setCurrentWidget(setup->tsAdmin);
    {
        ScriptedPrompts prompts;
        // Two answers without an expected text: one for the refused click, one for the failed
        // save. Their texts are compared in full below.
        prompts.answerMessage(P::ResultOk).answerMessage(P::ResultOk);
        tray->click();
        // Undone and explained once the click has returned.
        EXPECT_TRUE(prompts.asked().isEmpty());
        // The undo and its message wait in the event queue until the click has returned. This pass
        // lets them run.
        QApplication::processEvents();
        ASSERT_EQ(prompts.asked().size(), 1);
        EXPECT_EQ(prompts.asked()[0].type, P::MessageType::Error);
        EXPECT_EQ(prompts.asked()[0].text, SetupState::SaveFailedText + QStringLiteral("\nException:\tCannot write ")
                                               + workingFile + noRoom);
        EXPECT_FALSE(tray->isChecked()) << "the refused change is undone on screen";
        setup->grab().save(QStringLiteral("/tmp/corvane-setup-refused-change.png"));

        EXPECT_FALSE(setup->State().Save());
        ASSERT_EQ(prompts.asked().size(), 2) << "no \"Result: Pass\"";
        // This time the .KFG is the file that could not be written, where the refused click named
        // the working copy.
        EXPECT_EQ(prompts.asked()[1].text,
                  SetupState::SaveFailedText + QStringLiteral("\nException:\tCannot write ") + kfgFile + noRoom);
        expectKfgKept();
    }

    // The same station and dialog go on, so what follows also proves that the failures left
    // nothing behind that blocks a later save.
    disk.makeRoom();
    const QString pass = QStringLiteral("Result:\tPass");
    {
        // The screen shows what the .KFG holds, so a Pass now is true.
        ScriptedPrompts prompts;
        prompts.answerMessage(P::ResultOk, pass);
        EXPECT_TRUE(setup->State().Save());
        EXPECT_EQ(prompts.asked().size(), 1);
        EXPECT_EQ(kfgTray(), tray->isChecked());
        EXPECT_FALSE(tray->isChecked());
    }
    {
        ScriptedPrompts prompts;
        prompts.answerMessage(P::ResultOk, pass);
        tray->click();
        EXPECT_TRUE(setup->State().Save());
        EXPECT_EQ(prompts.asked().size(), 1);
        // The same click and save as before, now with room. The change must be on screen and in
        // the .KFG when Pass is said.
        EXPECT_TRUE(kfgTray());
        EXPECT_TRUE(tray->isChecked());
    }
    setup->hide();
}

// Runs each test of the fixture once per kind of disk. The tmpfs one needs the right to mount and
// is skipped without it.
INSTANTIATE_TEST_SUITE_P(Disks, SetupOnFullDisk, ::testing::Values(shelltest::Disk::Injected, shelltest::Disk::Tmpfs),
                         shelltest::diskName);

} // namespace
