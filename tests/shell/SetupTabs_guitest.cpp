// The connection method, strings, administrator, pictures and printer tabs of the setup
// dialog over a real station offscreen: each control writes its key to the working copy,
// the method line reaches the engine once chosen, and the pickers and the test print behave.

#include "SetupStation.h"
#include "StationRig.h"
#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "dialogs/PrintingMacro.h"
#include "dialogs/PromptTestSupport.h"
#include "dialogs/SelectProject.h"
#include "dialogs/Setup.h"
#include "dialogs/SetupAdminTab.h"
#include "dialogs/SetupBitmapsTab.h"
#include "dialogs/SetupGlobalOptionsTab.h"
#include "dialogs/SetupGlobalStringsTab.h"
#include "dialogs/SetupPrinterTab.h"
#include "engine/BrixScript.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "formats/CollectionBuilder.h"
#include "records/DbFixture.h"
#include "shell/MainLoop.h"
#include "shell/SetupBinding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>

using shelltest::Key;
using shelltest::StationRig;
using shelltest::bytesOf;

namespace {

using P = OperatorPrompts;

// Replaces the file's content and succeeds only when every byte was taken. Empty bytes count as
// success, since 0 written equals size 0, which is how the print test makes its empty printer
// file. The parent folder must already exist.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Fixture over a real station, its dialog and a scratch database. SetUp prepares only the
// surroundings. Each test calls open itself, because some must first write templates or port
// entries that the load or the station uses.
class SetupTabsTest : public ::testing::Test, protected shelltest::SetupStation
{
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, but TearDown still runs. That works without a
        // station, because closeStation accepts members that are still null.
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        ASSERT_TRUE(rig.mapPortToPty());
    }
    // The base class destructor also closes the station, but it runs only after this class's own
    // members are destroyed. Closing here ends the station while dm, db and rig, with which it was
    // made, still exist.
    void TearDown() override { close(); }

    // Writes a configuration of the two base keys plus the test's own, then loads it into a new
    // station and dialog. Keys in extra follow the base ones.
    void open(std::vector<Key> extra = {})
    {
        std::vector<Key> keys = {{"General", "No of Pell", "1"}, {"DB", "Connection", db.connectionString()}};
        keys.insert(keys.end(), extra.begin(), extra.end());
        // Begins without line.KFG, so that no key left in it earlier can carry over into this
        // test.
        QFile::remove(rig.home() + QStringLiteral("/line.KFG"));
        rig.writeConfiguration(keys);
        ASSERT_TRUE(startStation(rig, dm));
    }
    void close() { closeStation(); }

    // The copy that the dialog's controls write to. Edits reach a later ReadData only after
    // copyWorkingCopyToFile has put them into the configuration file.
    QString working() const { return rig.home() + QStringLiteral("/line.KF~"); }
    QString onDisk(const char *section, const char *key) const
    {
        return IniFile(working()).ReadString(QLatin1String(section), QLatin1String(key), QStringLiteral("<none>"));
    }
    SetupGlobalOptionsTab &options() const { return *setup->tsGlobalOptions; }
    // Picks a method by the code held as the item's data, not by its position in the list. An
    // unknown code makes findData return -1, which clears the selection and fails the assertion.
    void chooseMethod(int code)
    {
        QComboBox *list = options().coConnect;
        list->setCurrentIndex(list->findData(code));
        ASSERT_GE(list->currentIndex(), 0) << code;
        // Qt emits activated only for a user's choice, not for setCurrentIndex, so the signal is
        // sent by hand to make the dialog react as it would to a user.
        emit list->activated(list->currentIndex());
    }

    FakeClock clock;
    // Declared after clock because it takes its address: members are destroyed in reverse order,
    // so the source is withdrawn before the clock goes.
    Clock::ScopedSource useClock{&clock};
    StationRig rig;
    dbtest::ScratchDatabase db{dbtest::Engine::SQLite};
    Tdm dm;
};

} // namespace

TEST_F(SetupTabsTest, EachControlWritesItsKeyToTheWorkingCopy)
{
    // Printing starts at 1 so that both printing rows at the end of the table are real changes:
    // Brother moves it to 2, then Disabled to 0.
    open({{"Global Options", "Printing", "1"}});
    struct Row
    {
        const char *control, *section, *key;
        QString input; // check boxes: empty, toggled
        // The stored form can differ from the input. Line breaks become a backslash and n; the
        // success message loses its outer blanks and its last break, while notes get a break after
        // each line, so "Unplug" is stored as "Unplug\n". The shortcut k becomes K.
        QString stored;
    };
    // The rows run in order on one dialog, so each starts from the state the earlier ones left.
    // The notes keys end in 1, the method in force when the configuration has no Radio key.
    const Row rows[] = {
        {"chGenerateReportPass", "Report", "On Script Pass", {}, "1"},
        {"chGenerateReportFail", "Report", "On Script Fail", {}, "1"},
        {"spJigDebounce", "Global Connection", "Jig Debounce", "750", "750"},
        {"spPrintDelay", "Global Connection", "Print Delay", "1200", "1200"},
        {"spDisconnectDelay", "Global Connection", "Disconnect Delay", "300", "300"},
        {"edConnectString", "Global Options", "Connection String", "Start", "Start"},
        {"edDisconnectString", "Global Options", "Disconnect String", "Stop", "Stop"},
        {"edDisconnectingString", "Global Options", "Disconnecting String", "Stopping", "Stopping"},
        {"memSuccessMessage", "Global Options", "Success Message", "  Well done\nNext unit  \n", "Well done\\nNext unit"},
        {"coWaitStatus", "Global Connection", "Wait Status", "INPROGRESS", "INPROGRESS"},
        {"chFlushDatabase", "Global Connection", "Flush", {}, "1"},
        {"memConnectionNotes", "Global Connection", "Connection Notes 1", "Press Connect\nwait", "Press Connect\\nwait\\n"},
        {"memDisconnectionNotes", "Global Connection", "Disconnection Notes 1", "Unplug", "Unplug\\n"},
        {"edConnectButtonShortcut", "General", "Connect Shortcut", "k", "K"},
        {"radBrother", "Global Options", "Printing", {}, "2"},
        {"radDisabled", "Global Options", "Printing", {}, "0"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.control);
        QWidget *w = control<QWidget>(r.control);
        ASSERT_NE(w, nullptr);
        // Check boxes and radio buttons are both abstract buttons, so one click serves both: it
        // toggles the first and selects the second. A spin box signals only a changed value, so
        // its input must differ from what was loaded.
        if (auto *button = qobject_cast<QAbstractButton *>(w))
            button->click();
        else if (auto *spin = qobject_cast<QSpinBox *>(w))
            spin->setValue(r.input.toInt());
        else
            shelltest::editText(w, r.input);
        // Read straight after the edit with no save between, so each control has to write its key
        // as soon as its own edit ends.
        EXPECT_EQ(onDisk(r.section, r.key), r.stored);
    }
}

TEST_F(SetupTabsTest, TheMethodLineReachesTheEngineOnceChosenAndTheLoadBuildsTheSame)
{
    open({{"Global Connection", "Radio", "0"}});
    // The reference is kept across the later ReadData, which reloads this same station and does
    // not make a new one.
    TBrixScript &s = station->Script();
    EXPECT_EQ(s.GlobalConnectionMethod, QStringLiteral("ConnectionType Auto"));
    // isVisibleTo asks whether the control would show if the tab did, so the check does not depend
    // on the dialog being on screen.
    EXPECT_FALSE(options().coWaitStatus->isVisibleTo(&options()));

    chooseMethod(2);
    EXPECT_TRUE(options().coWaitStatus->isVisibleTo(&options()));
    EXPECT_FALSE(options().chUseCR->isVisibleTo(&options()));
    shelltest::editText(options().coWaitStatus, QStringLiteral("REMOTESTART"));
    options().chFlushDatabase->setChecked(true);
    // The line is the method's name, then the wait status after a #, then #Flush when the box is
    // ticked. Method 3 below has the box cleared, so its line ends after #READY.
    EXPECT_EQ(s.GlobalConnectionMethod, QStringLiteral("ConnectionType RemoteApp #REMOTESTART#Flush"));
    EXPECT_EQ(onDisk("Global Connection", "Radio"), QStringLiteral("2"));

    chooseMethod(3);
    options().chFlushDatabase->setChecked(false);
    shelltest::editText(options().coWaitStatus, QStringLiteral("READY"));
    // A copy, compared twice: after the choice is removed, to show the engine's line stayed, and
    // after the reload, to show the load builds the same text.
    const QString line = s.GlobalConnectionMethod;
    EXPECT_EQ(line, QStringLiteral("ConnectionType RemoteAppAuto #READY"));

    // No method chosen: only the code is written, the engine keeps its line.
    options().coConnect->setCurrentIndex(-1);
    // Called directly because setCurrentIndex(-1) does not emit activated. With nothing chosen,
    // the code written is 6.
    options().coConnectChange(SetupGlobalOptionsTab::Change::Method);
    EXPECT_EQ(onDisk("Global Connection", "Radio"), QStringLiteral("6"));
    EXPECT_EQ(s.GlobalConnectionMethod, line);

    // Puts code 3 back in the working copy in place of 6, since this copy is what gets saved and
    // loaded next.
    chooseMethod(3);
    // Emptied after the method is chosen, as choosing writes the line to the engine. Without this
    // the old text would still be there and the comparison below could pass even if the load built
    // nothing.
    s.GlobalConnectionMethod.clear();
    QString error;
    ASSERT_TRUE(host->copyWorkingCopyToFile(&error)) << error.toStdString();
    ASSERT_TRUE(station->ReadData());
    EXPECT_EQ(s.GlobalConnectionMethod, line);
    // The dialog was refilled by onConfigurationLoaded during ReadData, so these two checks cover
    // the way back from the file to the controls.
    EXPECT_EQ(options().methodCode(), 3);
    EXPECT_EQ(options().coWaitStatus->currentText(), QStringLiteral("READY"));
}

TEST_F(SetupTabsTest, EachMethodShowsItsOwnNotes)
{
    open({{"Global Connection", "Radio", "1"}, {"Global Connection", "Connection Notes 1", "Press\\nConnect\\n"}});
    // Stored breaks come back as real lines, and the one that ends the last line adds no empty
    // line to the text.
    EXPECT_EQ(options().memConnectionNotes->toPlainText(), QStringLiteral("Press\nConnect"));
    EXPECT_TRUE(options().chUseCR->isVisibleTo(&options()));
    chooseMethod(7);
    // No notes are stored for method 7, so both fields must be emptied and not keep the text of
    // method 1.
    EXPECT_EQ(options().memConnectionNotes->toPlainText(), QString());
    EXPECT_EQ(options().memDisconnectionNotes->toPlainText(), QString());
    EXPECT_FALSE(options().chUseCR->isVisibleTo(&options()));
    // Notes typed for a method are its own, also when another method is chosen before their
    // edit ended.
    options().memConnectionNotes->selectAll();
    // typeKeys is used and not editText, because editText would send the focus loss that ends the
    // edit. The text is therefore still pending, as the missing key on the next line shows.
    shelltest::typeKeys(options().memConnectionNotes, QStringLiteral("Close the jig"));
    EXPECT_EQ(onDisk("Global Connection", "Connection Notes 7"), QStringLiteral("<none>"));
    // The pending text has to be stored under the old code 7 before the fields are refilled for
    // method 1. In the other order it would be lost or land in the notes of method 1.
    chooseMethod(1);
    EXPECT_EQ(onDisk("Global Connection", "Connection Notes 7"), QStringLiteral("Close the jig\\n"));
    EXPECT_EQ(onDisk("Global Connection", "Connection Notes 1"), QStringLiteral("Press\\nConnect\\n"));
    EXPECT_EQ(options().memConnectionNotes->toPlainText(), QStringLiteral("Press\nConnect"));
}

TEST_F(SetupTabsTest, UseCrStoresReturnAndDisablesTheShortcutEdit)
{
    open({{"General", "Connect Shortcut", "G"}});
    QLineEdit *edit = options().edConnectButtonShortcut;
    EXPECT_EQ(edit->text(), QStringLiteral("G"));
    options().chUseCR->click();
    EXPECT_EQ(onDisk("General", "Connect Shortcut"), QStringLiteral("#13"));
    EXPECT_FALSE(edit->isEnabled());
    options().chUseCR->click();
    // Unticking brings back the letter that was in the edit, so ticking the box must not lose it.
    EXPECT_EQ(onDisk("General", "Connect Shortcut"), QStringLiteral("G"));
    EXPECT_TRUE(edit->isEnabled());

    // A load of "#13" shows the box ticked.
    options().chUseCR->click();
    QString error;
    ASSERT_TRUE(host->copyWorkingCopyToFile(&error)) << error.toStdString();
    ASSERT_TRUE(station->ReadData());
    EXPECT_TRUE(options().chUseCR->isChecked());
    EXPECT_FALSE(edit->isEnabled());
}

TEST_F(SetupTabsTest, TheCollectionAndDefaultProjectsArePicked)
{
    open();
    ProjectBuilder blinky;
    // The two names cover both cases of the stored name: "Blinky_063019" is stored as "Blinky",
    // without its ending, while "PLAIN" has none and is stored whole.
    blinky.projectName = "Blinky_063019";
    ProjectBuilder plain;
    plain.projectName = "PLAIN";
    CollectionBuilder collection;
    collection.projects = {blinky, plain};
    const QString file = rig.home() + QStringLiteral("/Line.BPC");
    ASSERT_TRUE(writeFile(file, collection.bytes()));

    ScriptedPrompts prompts;
    // The answer has to be queued before the click that asks for the file.
    prompts.answerFile(file, QStringLiteral("Select an Vantora Project Collection"));
    options().btnBrowseGlobalCollection->click();
    ASSERT_EQ(prompts.asked().size(), 1);
    EXPECT_EQ(prompts.asked().at(0).fileRequest.filter, QStringLiteral("Project Collections (*.BPC)|*.BPC"));
    EXPECT_EQ(onDisk("Global Options", "Collection"), file);

    struct Case
    {
        // The button index counts from 0 while the keys count from 1, so button 2 writes "Default
        // Project3".
        int button, row;
        const char *key, *stored;
    };
    const Case cases[] = {{0, 0, "Default Project1", "Blinky"}, {2, 1, "Default Project3", "PLAIN"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        // Set up before the click that opens the form. Any row already selected is cleared first,
        // so that only the case's row is taken when OK is pressed.
        whenShown<TfSelectProject>(fSelectProject, [&c](TfSelectProject &form) {
            EXPECT_EQ(form.windowTitle(), QStringLiteral("Select a project"));
            form.lvProjects->clearSelection();
            form.lvProjects->topLevelItem(c.row)->setSelected(true);
            form.btnOK->click();
        });
        options().btnSelectDefaultProject[size_t(c.button)]->click();
        EXPECT_EQ(onDisk("Global Options", c.key), QLatin1String(c.stored));
        EXPECT_EQ(options().labDefaultProject[size_t(c.button)]->text(), QLatin1String(c.stored));
    }
    // The second button was never pressed; its label shows that choosing the first and third
    // projects leaves the other slot alone.
    EXPECT_TRUE(options().labDefaultProject[1]->text().isEmpty());
}

TEST_F(SetupTabsTest, OperationLoggingNeedsTheLogFolderAndTheSplashBoxDrivesTheRegistry)
{
    open();
    // The folder may or may not exist at this point, so the box is compared with the folder's real
    // state. The two reloads below then force each state in turn.
    EXPECT_EQ(QDir(station->LogPath).exists(), setup->tsAdmin->chLogging->isEnabled());
    QDir(station->LogPath).removeRecursively();
    ASSERT_TRUE(station->ReadData());
    EXPECT_FALSE(setup->tsAdmin->chLogging->isEnabled());
    ASSERT_TRUE(QDir().mkpath(station->LogPath));
    ASSERT_TRUE(station->ReadData());
    EXPECT_TRUE(setup->tsAdmin->chLogging->isEnabled());

    const RegIniFile tools(QStringLiteral("Software\\Vantora\\Tools"));
    for (bool on : {false, true}) {
        setup->tsAdmin->chSplash->setChecked(on);
        // The default is the opposite of the expected value, so a missing entry fails: with on
        // false, the read would give true.
        EXPECT_EQ(tools.ReadBool(QStringLiteral("Startup"), QStringLiteral("Splash Screen"), !on), on);
        EXPECT_EQ(onDisk("Startup", "Splash Screen"), on ? QStringLiteral("1") : QStringLiteral("0"));
    }
}

TEST_F(SetupTabsTest, APictureIsTakenOnlyFromTheBitmapsFolder)
{
    open();
    setup->tsBitmaps->chCustomBitmaps->click();
    ASSERT_TRUE(setup->tsBitmaps->btnChange->isEnabled());
    const QString bitmaps = station->BitmapsPath;
    ASSERT_TRUE(QDir().mkpath(bitmaps + QStringLiteral("/old")));
    const QString other = rig.home() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(other));
    // Mine.bmp exists in two folders, so a refusal can only come from the folder and not from the
    // name. Old.bmp lies one level below the bitmaps folder, which is refused too.
    for (const QString &f : {bitmaps + QStringLiteral("/Mine.bmp"), bitmaps + QStringLiteral("/old/Old.bmp"),
                             other + QStringLiteral("/Mine.bmp")})
        ASSERT_TRUE(writeFile(f, "BM"));

    QTreeWidget *list = setup->tsBitmaps->lvBitmaps;
    // Fatal because topLevelItem returns null past the end, and row 3 is used without a check from
    // here on.
    ASSERT_EQ(list->topLevelItemCount(), 18);
    const QString before = list->topLevelItem(3)->text(1);
    ASSERT_FALSE(before.isEmpty());
    const QString storedBefore = onDisk("Bitmaps", "3");

    // No row selected: nothing is asked.
    {
        ScriptedPrompts prompts;
        list->clearSelection();
        // Clearing the selection leaves the current item in place, so it is removed separately.
        list->setCurrentItem(nullptr);
        setup->tsBitmaps->btnChange->click();
        EXPECT_TRUE(prompts.asked().isEmpty());
    }
    list->setCurrentItem(list->topLevelItem(3));
    struct Case
    {
        QString chosen;
        bool accepted;
    };
    // The accepted file comes last, since it changes the row: the refused cases need the old name
    // both as the one proposed in the file prompt and as the text that must remain.
    const Case cases[] = {{other + QStringLiteral("/Mine.bmp"), false},
                          {bitmaps + QStringLiteral("/old/Old.bmp"), false},
                          {bitmaps + QStringLiteral("/Mine.bmp"), true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chosen.toStdString());
        ScriptedPrompts prompts;
        prompts.answerFile(c.chosen, QStringLiteral("Select the required Bitmap, preferably 175 (W) x 140 (H)"));
        if (!c.accepted)
            prompts.answerMessage(P::ResultOk, SetupBitmapsTab::WrongFolderText + bitmaps);
        setup->tsBitmaps->btnChange->click();
        // A refused file gives two prompts, the file request and then the error. The count is
        // fatal because the entries are read by index below.
        ASSERT_EQ(prompts.asked().size(), c.accepted ? 1 : 2);
        EXPECT_EQ(prompts.asked().at(0).fileRequest.folder, bitmaps);
        EXPECT_EQ(prompts.asked().at(0).fileRequest.fileName, before);
        if (!c.accepted) {
            EXPECT_EQ(prompts.asked().at(1).type, P::MessageType::Error);
        }
        EXPECT_EQ(list->topLevelItem(3)->text(1), c.accepted ? QStringLiteral("Mine.bmp") : before);
        EXPECT_EQ(onDisk("Bitmaps", "3"), c.accepted ? QStringLiteral("Mine.bmp") : storedBefore);
    }
}

TEST_F(SetupTabsTest, PrintNowFollowsTheTemplateFile)
{
    // Written before open, because the load decides by the file's existence whether the print and
    // edit buttons are enabled.
    const QString templ = rig.home() + QStringLiteral("/pass.txt");
    ASSERT_TRUE(writeFile(templ, "^XA^FD%SERIAL%^FS^XZ"));
    open({{"Global Options", "Printing", "1"},
          {"Global Options", "Printing Pass Template", templ},
          {"Global Options", "Printing Fail Template", "/nowhere/fail.txt"}});
    SetupPrinterTab &tab = *setup->tsPrinter;
    EXPECT_TRUE(tab.btnPrint[SetupPrinterTab::Pass]->isEnabled());
    EXPECT_TRUE(tab.btnEdit[SetupPrinterTab::Pass]->isEnabled());
    EXPECT_FALSE(tab.btnPrint[SetupPrinterTab::Fail]->isEnabled());
    EXPECT_FALSE(tab.btnEdit[SetupPrinterTab::Fail]->isEnabled());
    // The path of a missing template is still kept and shown; only its buttons are disabled.
    EXPECT_EQ(tab.templateFile(SetupPrinterTab::Fail), QStringLiteral("/nowhere/fail.txt"));
    EXPECT_TRUE(tab.panZebra->isVisibleTo(&tab));
    EXPECT_FALSE(tab.panBrother->isVisibleTo(&tab));

    tab.btnClear[SetupPrinterTab::Pass]->click();
    EXPECT_FALSE(tab.btnPrint[SetupPrinterTab::Pass]->isEnabled());
    EXPECT_EQ(onDisk("Global Options", "Printing Pass Template"), QString());

    ScriptedPrompts prompts;
    prompts.answerFile(templ, QStringLiteral("Select a Zebra Printer Template Text file"));
    tab.btnBrowseTemplate[SetupPrinterTab::Fail]->click();
    EXPECT_EQ(onDisk("Global Options", "Printing Fail Template"), templ);
    EXPECT_TRUE(tab.btnPrint[SetupPrinterTab::Fail]->isEnabled());

    // Printing off: no templates group, and a load leaves the fields empty.
    tab.radPrinting[SetupPrinterTab::Disabled]->click();
    EXPECT_FALSE(tab.grpTemplates->isVisibleTo(&tab));
    EXPECT_FALSE(tab.btnPrint[SetupPrinterTab::Fail]->isEnabled());
    QString error;
    ASSERT_TRUE(host->copyWorkingCopyToFile(&error)) << error.toStdString();
    ASSERT_TRUE(station->ReadData());
    EXPECT_EQ(tab.templateFile(SetupPrinterTab::Fail), QString());
}

TEST_F(SetupTabsTest, ATestPrintSendsTheLabelWithTheTestReplacements)
{
    const QString templ = rig.home() + QStringLiteral("/pass.txt");
    ASSERT_TRUE(writeFile(templ, "^XA^FD%SERIAL%^FS^XZ"));
    const QString printer = rig.home() + QStringLiteral("/lpt2.out");
    // An ordinary file takes the place of the parallel port, so the bytes sent to the printer can
    // be read back.
    ASSERT_TRUE(writeFile(printer, {}));
    IniFile ini(rig.dataFolder() + QStringLiteral("/Corvane.INI"));
    ini.WriteString(QStringLiteral("Ports"), QStringLiteral("LPT2"), printer);
    // The folder "gone" is never made, so this port cannot be opened and gives the failure case
    // below.
    ini.WriteString(QStringLiteral("Ports"), QStringLiteral("LPT3"), rig.home() + QStringLiteral("/gone/lpt3"));
    open({{"Global Options", "Printing", "1"},
          {"Global Options", "Parallel Port", "LPT2"},
          {"Global Options", "Printing Pass Template", templ}});
    SetupPrinterTab &tab = *setup->tsPrinter;
    // The replacement applied to the template: "^FD%SERIAL%^FS" must reach the printer as
    // "^FDSN-0042^FS".
    tab.frMacros->AddMacro(QStringLiteral("%SERIAL%"), QStringLiteral("SN-0042"), false);

    {
        // Each print has its own ScriptedPrompts in its own block, so the count of prompts asked
        // begins at zero every time.
        ScriptedPrompts prompts;
        prompts.answerMessage(P::ResultOk, SetupPrinterTab::ZebraSentText + QStringLiteral("LPT2"));
        tab.btnPrint[SetupPrinterTab::Pass]->click();
        ASSERT_EQ(prompts.asked().size(), 1);
        EXPECT_EQ(prompts.asked()[0].type, P::MessageType::Information);
    }
    EXPECT_TRUE(bytesOf(printer).contains("^FDSN-0042^FS")) << bytesOf(printer).toStdString();

    tab.coParallelPort->setCurrentText(QStringLiteral("LPT3"));
    {
        ScriptedPrompts prompts;
        prompts.answerMessage(P::ResultOk, SetupPrinterTab::FailedText);
        tab.btnPrint[SetupPrinterTab::Pass]->click();
        ASSERT_EQ(prompts.asked().size(), 1);
        EXPECT_EQ(prompts.asked()[0].type, P::MessageType::Error);
        // The message is longer than FailedText alone, so it must carry further text after that
        // fixed beginning.
        EXPECT_GT(prompts.asked()[0].text.size(), SetupPrinterTab::FailedText.size()) << "the reason follows";
    }

    // This system prints no Brother templates: the test print says so instead of succeeding.
    tab.radPrinting[SetupPrinterTab::Brother]->click();
    EXPECT_TRUE(tab.panBrother->isVisibleTo(&tab));
    EXPECT_FALSE(tab.panZebra->isVisibleTo(&tab));
    {
        ScriptedPrompts prompts;
        prompts.answerMessage(P::ResultOk, SetupPrinterTab::FailedText);
        tab.btnPrint[SetupPrinterTab::Pass]->click();
        ASSERT_EQ(prompts.asked().size(), 1);
        EXPECT_EQ(prompts.asked()[0].type, P::MessageType::Error);
    }
}
