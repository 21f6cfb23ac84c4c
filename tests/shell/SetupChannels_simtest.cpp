// The Programmer Settings, Communications and MUX Options tabs of the setup dialog over a
// station whose port is a simulated bus: every change reaches the working copy on disk.

#include "SimBus.h"
#include "SetupStation.h"
#include "StationRig.h"
#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "dialogs/EditMUX.h"
#include "dialogs/PromptTestSupport.h"
#include "dialogs/Setup.h"
#include "dialogs/SetupCommsTab.h"
#include "dialogs/SetupMuxTab.h"
#include "dialogs/SetupProgrammersRules.h"
#include "dialogs/SetupProgrammersTab.h"
#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "engine/ProgrammerOps.h"
#include "link/ProtocolConstants.h"
#include "platform/AtomicFile.h"
#include "platform/IniFile.h"
#include "records/DbFixture.h"
#include "shell/Main.h"
#include "shell/MainLoop.h"
#include "shell/SetupBinding.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

using shelltest::Key;
using shelltest::StationRig;
using P = OperatorPrompts;

namespace {

// Drives the setup dialog's controls as an operator would and compares grid cells, the running
// script's settings and the keys in the working copy on disk after each step. A test first calls
// open(), which starts the simulated bus, writes the configuration and starts the station on it.
// Then it queues answers in prompts before the click that raises the message, because that click
// does not return until the message is answered. The helpers onDisk(), channelKey() and cell()
// read both sides back. TearDown() takes the station apart before the bus, database and prompts it
// uses are destroyed with the fixture.
class SetupChannels : public ::testing::Test, protected shelltest::SetupStation
{
protected:
    void SetUp() override { ASSERT_TRUE(db.ok()) << db.error().toStdString(); }

    // The station loads line.KFG with count channels on a bus with programmers at nodes.
    void open(int count, std::initializer_list<int> nodes, std::vector<Key> extra = {})
    {
        for (int node : nodes)
            bus.addProgrammer(node);
        ASSERT_TRUE(bus.start());
        // A count of 1 and the node list are independent: the count says how many channels the
        // station is configured for, the nodes say what answers on the bus. The detect test relies
        // on this, with one channel over nodes 0 and 3.
        std::vector<Key> keys = {{"General", "No of Pell", QString::number(count)},
                                 {"General", "COM Port", "COM1"},
                                 {"General", "Timeout", "100"},
                                 {"General", "Retry", "1"},
                                 {"DB", "Connection", db.connectionString()}};
        // The extra keys follow the defaults, so a test can seed channel names, scripts or MUX
        // marks before the station reads its configuration.
        keys.insert(keys.end(), extra.begin(), extra.end());
        rig.writeConfiguration(keys);
        // The configuration names COM1, so that name has to lead to the simulated bus before the
        // station starts.
        rig.mapPortTo(bus.slavePath());
        ASSERT_TRUE(startStation(rig, dm));
        station->Script().NoDialogs = true;
        // The cache belongs to the class and not to a station, so it outlives a test. Clearing it
        // here and in TearDown keeps programmers found on one test's bus from being taken for
        // those on the next.
        ProgrammerOps::ClearCache();
        tab = setup->tsProgrammers;
    }
    void TearDown() override
    {
        // station is still null when SetUp failed, because the framework then skips the test body
        // but still runs TearDown. The port is closed while the bus is still running.
        if (station)
            station->Script().programmer().CloseComPort();
        closeStation();
        ProgrammerOps::ClearCache();
        bus.stop();
    }

    QString working() const { return rig.home() + QStringLiteral("/line.KF~"); }
    QString onDisk(const QString &section, const QString &key) const
    {
        return IniFile(working()).ReadString(section, key, QStringLiteral("<none>"));
    }
    QString channelKey(int channel, const char *key) const
    {
        // Channels count from 0 in the section names as in the grid rows, so row 1 of the grid is
        // "Pell Module 1".
        return onDisk(QStringLiteral("Pell Module %1").arg(channel), QLatin1String(key));
    }
    QString cell(int row, int column) const
    {
        const QTableWidgetItem *item = tab->sgPell->item(row, column);
        return item ? item->text() : QStringLiteral("<none>");
    }
    StationRig rig;
    SimBus bus;
    dbtest::ScratchDatabase db{dbtest::Engine::SQLite};
    Tdm dm;
    ScriptedPrompts prompts;
    // Null until open() has started the station, so a test must not touch the tab before that.
    SetupProgrammersTab *tab = nullptr;
};

} // namespace

TEST_F(SetupChannels, ControlsWriteTheirKeys)
{
    open(1, {0});
    setup->tsComms->setDialogShowing(true);
    struct Row
    {
        QWidget *control;
        const char *section, *key;
        QString input; // check and radio buttons: clicked
        QString stored;
    };
    // The rows run in order on one station, so each starts from what the earlier ones left. Manual
    // comes before Auto so that the same AutoMUX key is seen to take 0 and then 1, and the count
    // is raised last, so the rows before it work on a single channel.
    const Row rows[] = {
        {tab->edChannelName, "Pell Module 0", "Name", "Press 1", "Press 1"},
        {tab->spAdd, "Pell Module 0", "Address", "9", "9"},
        {setup->tsComms->chTrace, "Corvane Debug", "Enabled", {}, "1"},
        {setup->tsComms->chLogCommandToDisk, "Corvane Debug", "Commands Enabled", {}, "1"},
        {setup->tsComms->edLogFile, "Corvane Debug", "LogFile", "/tmp/comms.txt", "/tmp/comms.txt"},
        {setup->tsComms->edCommandFileName, "Corvane Debug", "Commands LogFile", "/tmp/cmd.txt", "/tmp/cmd.txt"},
        {setup->tsMUX->radManualMUX, "General", "AutoMUX", {}, "0"},
        {setup->tsMUX->radAutoMUX, "General", "AutoMUX", {}, "1"},
        {tab->spNumPell, "General", "No of Pell", "2", "2"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.key);
        // Check boxes and radio buttons both derive from QAbstractButton, so one branch clicks
        // either and the row's input stays empty. A control of a fourth kind would match no branch
        // and be left untouched.
        if (auto *button = qobject_cast<QAbstractButton *>(r.control))
            button->click();
        else if (auto *spin = qobject_cast<QSpinBox *>(r.control))
            spin->setValue(r.input.toInt());
        else if (auto *edit = qobject_cast<QLineEdit *>(r.control))
            shelltest::typeLine(edit, r.input);
        // The key is read straight after its control changes, with no Save or Close between, which
        // shows that the change itself writes the file.
        EXPECT_EQ(onDisk(QLatin1String(r.section), QLatin1String(r.key)), r.stored);
    }
    EXPECT_TRUE(station->Script().Coms.Debug()) << "the comms trace is switched at once";
    EXPECT_TRUE(setup->tsComms->btnBrowseTraceComms->isEnabled());
}

TEST_F(SetupChannels, RaisingTheCountByOneNamesTheNewChannel)
{
    open(4, {0, 1, 2, 3, 4, 5}, {{"Pell Module 4", "Name", "Stored4"}, {"Pell Module 5", "Name", "Stored5"}});
    ASSERT_EQ(tab->sgPell->rowCount(), 4);
    // Going from 4 to 6 adds two channels at once, and then the names already in the configuration
    // are shown. Raising the count by exactly one, further down, gives the added channel a fresh
    // name instead.
    tab->spNumPell->setValue(6);
    EXPECT_EQ(tab->sgPell->rowCount(), 6);
    EXPECT_EQ(cell(4, SetupProgrammersTab::ColName), "Stored4");
    EXPECT_EQ(cell(5, SetupProgrammersTab::ColName), "Stored5");
    // No address was configured for channel 5, so it falls back to its own channel number.
    EXPECT_EQ(cell(5, SetupProgrammersTab::ColAddress), "5");
    EXPECT_EQ(cell(5, SetupProgrammersTab::ColStatus), "Enabled");
    EXPECT_EQ(cell(5, SetupProgrammersTab::ColScript), "Default.vsf");
    tab->spNumPell->setValue(4);
    // From 4 to 5 is a step of one, so channel 4 is named "Brix5", its index plus one, and
    // "Stored4" is overwritten both in the grid and on disk.
    tab->spNumPell->setValue(5);
    EXPECT_EQ(cell(4, SetupProgrammersTab::ColName), "Brix5");
    EXPECT_EQ(channelKey(4, "Name"), "Brix5");
    // Lowering the count did not remove the section of a dropped channel, and channel 5 was not
    // brought back by the step to 5, so its stored name survives.
    EXPECT_EQ(channelKey(5, "Name"), "Stored5");
    EXPECT_EQ(onDisk("General", "No of Pell"), "5");
    // The multiplexer list follows the count.
    EXPECT_EQ(setup->tsMUX->lvMUX->rowCount(), 5);
}

TEST_F(SetupChannels, GridKeysWriteTheChannelKeys)
{
    open(2, {0, 1});
    // The dialog has to be visible for a cell editor to open and take the keyboard focus.
    setup->show();
    QTableWidget *grid = tab->sgPell;
    // Opens the editor of a cell and returns its line edit, or null if none opened. The focus
    // widget is tried first; the search under the viewport covers a window that did not become
    // active, where no focus is reported.
    auto editCell = [&](int row, int column) {
        grid->setCurrentCell(row, column);
        grid->editItem(grid->item(row, column));
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        if (!editor)
            editor = grid->viewport()->findChild<QLineEdit *>();
        return editor;
    };

    // A cell is written once, when its edit is committed, never at a key.
    QLineEdit *name = editCell(1, SetupProgrammersTab::ColName);
    ASSERT_NE(name, nullptr);
    name->clear();
    // These are 25 letters, a to y. A name holds 20 characters, so what is stored after Return
    // ends at t.
    QTest::keyClicks(name, QStringLiteral("abcdefghijklmnopqrstuvwxy"));
    EXPECT_EQ(channelKey(1, "Name"), "<none>");
    QTest::keyClick(name, Qt::Key_Return);
    QApplication::processEvents(); // the delegate commits once the editor had the key
    EXPECT_EQ(channelKey(1, "Name"), "abcdefghijklmnopqrst");
    EXPECT_EQ(cell(1, SetupProgrammersTab::ColName), "abcdefghijklmnopqrst");

    // A name of 20 characters whose last is an emoji (two UTF-16 units, as an input method
    // hands it over) is taken whole, without a refusal; one more character is cut off whole.
    const QString emoji = QStringLiteral("\U0001F600");
    // The first text has 19 characters, so the emoji becomes the 20th and fits, although the name
    // then takes 21 UTF-16 units. The second already has 20, so the emoji is the one too many. A
    // limit counted in UTF-16 units would refuse the first or leave half an emoji.
    for (const QString &typed : {QStringLiteral("Linka 1234567890abc"), QStringLiteral("Linka 1234567890abcd")}) {
        SCOPED_TRACE(typed.size());
        name = editCell(1, SetupProgrammersTab::ColName);
        ASSERT_NE(name, nullptr);
        name->clear();
        QTest::keyClicks(name, typed);
        // keyClicks sends one QChar at a time and would split the emoji into two halves, so it
        // goes in as the text of a single key event.
        QTest::sendKeyEvent(QTest::Click, name, Qt::Key_unknown, emoji, Qt::NoModifier);
        QTest::keyClick(name, Qt::Key_Return);
        QApplication::processEvents();
        const QString stored = typed.size() < 20 ? typed + emoji : typed;
        EXPECT_EQ(channelKey(1, "Name"), stored);
        EXPECT_EQ(cell(1, SetupProgrammersTab::ColName), stored);
    }

    // Tab commits the address and moves on.
    QLineEdit *address = editCell(1, SetupProgrammersTab::ColAddress);
    ASSERT_NE(address, nullptr);
    address->clear();
    // "12x" is not a number as a whole, so the commit stores 0 and does not keep the leading 12.
    QTest::keyClicks(address, QStringLiteral("12x"));
    EXPECT_EQ(channelKey(1, "Address"), "<none>");
    QTest::keyClick(address, Qt::Key_Tab);
    EXPECT_EQ(channelKey(1, "Address"), "0");
    address = editCell(1, SetupProgrammersTab::ColAddress);
    ASSERT_NE(address, nullptr);
    address->clear();
    QTest::keyClicks(address, QStringLiteral("7"));
    // The edit passes through 7 and an empty text before it reaches 5. The file still holds the 0
    // of the previous commit, so neither intermediate state was written.
    QTest::keyClick(address, Qt::Key_Backspace);
    QTest::keyClicks(address, QStringLiteral("5"));
    EXPECT_EQ(channelKey(1, "Address"), "0");
    // The dialog committing its edits (as Save and Close do) ends the edit under way.
    EXPECT_TRUE(setup->commitEdits());
    EXPECT_EQ(channelKey(1, "Address"), "5");
    EXPECT_EQ(grid->indexWidget(grid->currentIndex()), nullptr) << "the editor is closed";

    grid->setCurrentCell(0, SetupProgrammersTab::ColStatus);
    QTest::keyClick(grid, Qt::Key_E);
    EXPECT_EQ(cell(0, SetupProgrammersTab::ColStatus), "Disabled");
    EXPECT_EQ(channelKey(0, "Enabled"), "Disabled");
    // E has just disabled the channel. Delete on a disabled channel leaves it disabled, so it does
    // not act as a second toggle.
    QTest::keyClick(grid, Qt::Key_Delete);
    EXPECT_EQ(channelKey(0, "Enabled"), "Disabled");
    // The signal is emitted directly in place of a mouse double click, and it toggles the state
    // back to Enabled.
    emit grid->cellDoubleClicked(0, SetupProgrammersTab::ColStatus);
    EXPECT_EQ(channelKey(0, "Enabled"), "Enabled");
    tab->pmStatus->actions().at(1)->trigger();
    EXPECT_EQ(cell(0, SetupProgrammersTab::ColStatus), "Disabled");
    EXPECT_EQ(channelKey(0, "Enabled"), "Disabled");
    // The script cell takes no typing; a script is chosen through the file prompt, which checks
    // the file first.
    EXPECT_FALSE(grid->item(0, SetupProgrammersTab::ColScript)->flags() & Qt::ItemIsEditable);
    setup->hide();
}

TEST_F(SetupChannels, ScriptChoicesRefusedOrSetForEveryChannel)
{
    const QString scripts = rig.home() + QStringLiteral("/scripts");
    // The '#' in the folder name is what gets this folder refused. It holds the same run.vsf as
    // the accepted folder, so the folder is the one difference between the two choices.
    const QString hashed = rig.home() + QStringLiteral("/line#2");
    for (const QString &folder : {scripts, hashed}) {
        QDir().mkpath(folder);
        for (const char *name : {"/run.vsf", "/notes.txt"}) {
            QFile f(folder + QLatin1String(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
    }
    open(3, {}, {{"General", "Script Path", scripts}, {"Pell Module 1", "Script File", "old.VSF"}});
    const struct
    {
        QString file;
        QString error;
    } refusals[] = {
        {scripts + QStringLiteral("/notes.txt"), ProgrammersRules::InvalidFileTypeText},
        {scripts + QStringLiteral("/gone.VSF"), ProgrammersRules::MissingFileText},
        {hashed + QStringLiteral("/run.vsf"), ProgrammersRules::BadFolderText},
    };
    // The current row decides which channel the button works on, here channel 1.
    tab->sgPell->setCurrentCell(1, SetupProgrammersTab::ColScript);
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.file.toStdString());
        // The click runs the file prompt and the error message before it returns, so both answers
        // are queued beforehand in the order they are asked.
        prompts.answerFile(r.file).answerMessage(P::ResultOk, r.error);
        tab->btnSelectScript->click();
        EXPECT_EQ(prompts.asked().last().type, P::MessageType::Error);
        // A refused choice must change neither the folder nor the file name; storing one without
        // the other would point the channels at a script that was not chosen.
        EXPECT_EQ(onDisk("General", "Script Path"), scripts);
        EXPECT_EQ(channelKey(1, "Script File"), "old.VSF");
    }
    EXPECT_EQ(prompts.asked().first().fileRequest.title, "Select an Vantora Script File.");

    // One channel, then in broadcast mode every channel.
    prompts.answerFile(scripts + QStringLiteral("/run.vsf"));
    tab->btnSelectScript->click();
    EXPECT_EQ(channelKey(1, "Script File"), "run.vsf");
    EXPECT_EQ(channelKey(0, "Script File"), "<none>");
    tab->chBroadcast->click();
    EXPECT_FALSE(tab->btnAllScripts->isVisibleTo(tab));
    QDir().mkpath(rig.home() + QStringLiteral("/other"));
    // The copy has a new folder and a new name, so the check sees both the path and the file
    // change. Its capital extension is accepted just as the lower-case one of run.vsf was.
    QFile::copy(scripts + QStringLiteral("/run.vsf"), rig.home() + QStringLiteral("/other/All.VSF"));
    prompts.answerFile(rig.home() + QStringLiteral("/other/All.VSF"),
                       QStringLiteral("Select an Vantora Script File to be used by ALL channels."));
    tab->btnSelectScript->click();
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(channelKey(c, "Script File"), "All.VSF") << c;
        EXPECT_EQ(cell(c, SetupProgrammersTab::ColScript), "All.VSF") << c;
    }
    // The folder is stored with native separators and a trailing one, and the same text must reach
    // the running script and the tool tip.
    const QString folder = QDir::toNativeSeparators(rig.home() + QStringLiteral("/other")) + QDir::separator();
    EXPECT_EQ(onDisk("General", "Script Path"), folder);
    EXPECT_EQ(station->Script().ScriptPath, folder);
    EXPECT_EQ(tab->edScriptPath->toolTip(), folder);
}

TEST_F(SetupChannels, DetectNeedsAnOpenPortAndNumbersTheChannels)
{
    open(1, {0, 3}, {{"Pell Module 1", "Script File", "keep.VSF"}});
    TBrixScript &s = station->Script();
    // Starting the station may have opened the port, so it is closed to get a known state for the
    // first half of the test.
    s.programmer().CloseComPort();
    tab->btnDetect->click(); // nothing opens: the test would hang on the search otherwise
    EXPECT_EQ(tab->spNumPell->value(), 1);

    // A port change leaves Detect idle until "&Test " has opened the port again.
    ASSERT_TRUE(s.programmer().TestComPort());
    // Choosing a port closes the open one even when the name is the same, as COM1 is here.
    emit setup->tsComms->coPort->textActivated(QStringLiteral("COM1"));
    EXPECT_FALSE(s.programmer().PortOpen);
    tab->btnDetect->click();
    EXPECT_EQ(tab->spNumPell->value(), 1);
    // The expected text is a part of the message and not its start: the report itself begins with
    // "Operation:".
    prompts.answerMessage(P::ResultOk, QStringLiteral("Result:\t\tPass"));
    setup->tsComms->btnTestComms->click();
    const QString report = prompts.asked().last().text;
    EXPECT_TRUE(report.startsWith("Operation:\tTest communications with attached programmer\nResult:\t\tPass\n\n"
                                  "Com Port:\tCOM1\nBaud Rate:\t38400\nAddress\t\t0\n"))
        << report.toStdString();
    EXPECT_TRUE(report.endsWith(QStringLiteral("'.")));
    ASSERT_TRUE(s.programmer().PortOpen);

    prompts.answerMessage(P::ResultOk, QStringLiteral("Operation:\tDetect attached programmer(s)"));
    // Nodes 0 and 3 answer, so the count goes from 1 to 2. Channels are numbered without gaps
    // while each keeps the node it was found at, so channel 1 gets address 3.
    tab->btnDetect->click();
    EXPECT_EQ(tab->spNumPell->value(), 2);
    EXPECT_EQ(tab->sgPell->rowCount(), 2);
    EXPECT_EQ(onDisk("General", "No of Pell"), "2");
    const struct
    {
        int channel;
        const char *address;
    } found[] = {{0, "0"}, {1, "3"}};
    for (const auto &f : found) {
        SCOPED_TRACE(f.channel);
        EXPECT_EQ(cell(f.channel, SetupProgrammersTab::ColName), QStringLiteral("Channel %1").arg(f.channel));
        EXPECT_EQ(channelKey(f.channel, "Name"), QStringLiteral("Channel %1").arg(f.channel));
        EXPECT_EQ(channelKey(f.channel, "Address"), f.address);
        EXPECT_EQ(channelKey(f.channel, "Enabled"), "Enabled");
        // The running script's frame must carry the new name too, not just the grid and the file.
        EXPECT_EQ(s.frame(f.channel).GetMachineName(), QStringLiteral("Channel %1").arg(f.channel));
    }
    // Detection rewrites name, address and state but leaves a channel's script alone.
    EXPECT_EQ(channelKey(1, "Script File"), "keep.VSF");
    EXPECT_EQ(tab->edChannelName->text(), "Channel 0");
    EXPECT_EQ(s.Coms.Baud(), 38400);

    // With production control files the placeholder is shown but never stored as a script.
    tab->chPromptPCF->click();
    prompts.answerMessage(P::ResultOk, QStringLiteral("Operation:\tDetect attached programmer(s)"));
    tab->btnDetect->click();
    // The cell shows the placeholder while the key keeps the real script; writing the cell's text
    // back would lose "keep.VSF".
    EXPECT_EQ(cell(1, SetupProgrammersTab::ColScript), ProgrammersRules::PcfCell);
    EXPECT_EQ(channelKey(1, "Script File"), "keep.VSF");
}

// A search whose names the working copy refuses (the disk full) leaves the grid and the file
// with the names that are stored, and says why.
TEST_F(SetupChannels, DetectShowsNoNameTheWorkingCopyRefused)
{
    // The programmers sit at nodes 0 and 3, so a search that went through would rename both
    // channels and move channel 1 to address 3.
    open(2, {0, 3}, {{"Pell Module 0", "Name", "Press A"}, {"Pell Module 1", "Name", "Press B"}});
    TBrixScript &s = station->Script();
    ASSERT_TRUE(s.programmer().TestComPort());
    const QByteArray before = shelltest::bytesOf(working());
    // From here to the end of the test, writes through AtomicFile fail as on a full disk. It comes
    // after open() and the snapshot because the station has to write its working copy first.
    AtomicFile::ScopedRoom noRoom(0);
    prompts.answerMessage(P::ResultOk, QStringLiteral("Operation:\tDetect attached programmer(s)"))
        .answerMessage(P::ResultOk, QStringLiteral("Failed to Save\nException:\tCannot write ") + working()
                                        + QStringLiteral(": No space left on device"));
    tab->btnDetect->click();
    // Pending events are run before the count, so a further message that was posted for later
    // would be noticed as well.
    QApplication::processEvents();
    EXPECT_EQ(prompts.asked().size(), 2);
    EXPECT_EQ(shelltest::bytesOf(working()), before);
    const char *const names[] = {"Press A", "Press B"};
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(cell(c, SetupProgrammersTab::ColName), QLatin1String(names[c]));
        // Channel 1 still shows address 1, its default, and not the 3 that the search found, so
        // the grid agrees with the unchanged file.
        EXPECT_EQ(cell(c, SetupProgrammersTab::ColAddress), QString::number(c));
    }
}

TEST_F(SetupChannels, FastBaudRateFollowsTheCountAndThePort)
{
    open(1, {0}, {{"COM2", "TempBaudRate", "57600"}});
    SetupCommsTab *comms = setup->tsComms;
    comms->chFastBaudRate->click();
    EXPECT_TRUE(comms->cbFastBaudRate->isEnabled());
    EXPECT_EQ(onDisk("COM1", "QDK FastBaud"), "1");
    // Setting the index from code does not emit textActivated, which Qt sends for a choice made by
    // the user, so the signal is emitted by hand on the next line.
    comms->cbFastBaudRate->setCurrentIndex(comms->cbFastBaudRate->findText(QStringLiteral("230400")));
    emit comms->cbFastBaudRate->textActivated(QStringLiteral("230400"));
    EXPECT_EQ(onDisk("COM1", "TempBaudRate"), "230400");
    EXPECT_EQ(station->Script().FastBaudRate, 230400);

    // A single channel may run at 230400; with a second one the rate drops to 115200 in the box,
    // in the file and in the running script together.
    tab->spNumPell->setValue(2);
    EXPECT_EQ(comms->cbFastBaudRate->currentText(), "115200");
    EXPECT_EQ(onDisk("COM1", "TempBaudRate"), "115200");
    EXPECT_EQ(station->Script().FastBaudRate, 115200);

    // Switching the option off does not keep the chosen rate for later: the stored rate goes back
    // to 38400, the ordinary one.
    comms->chFastBaudRate->click();
    EXPECT_EQ(onDisk("COM1", "QDK FastBaud"), "0");
    EXPECT_EQ(onDisk("COM1", "TempBaudRate"), "38400");
    EXPECT_EQ(comms->cbFastBaudRate->currentText(), "38400");
    EXPECT_FALSE(comms->cbFastBaudRate->isEnabled());
    EXPECT_EQ(station->Script().FastBaudRate, 38400);
    EXPECT_EQ(onDisk("COM2", "TempBaudRate"), "57600") << "another port's section is left alone";
}

TEST_F(SetupChannels, MultiplexerRowsAndTheirEdit)
{
    // Channel 0: nothing at node 0. Channel 1: a four-channel multiplexer. Channel 2: a
    // multiplexer whose identity cannot be read, keeping the three channels it had.
    open(3, {1, 2}, {{"MUX Programmer 1", "Channel2", "0"}});
    QByteArray record(32, '\0');
    record[0] = 'm';
    record[23] = 1; // four channels
    bus.edit(1, [&](SimProgrammer &p) {
        p.setModelLetter('N');
        p.setIdentityRecord(record);
    });
    bus.edit(2, [](SimProgrammer &p) {
        p.setModelLetter('N');
        p.failCommand(std::uint8_t(WireCommand::ReadTopFlash), 1);
    });
    // The count has to be set before the refresh, which falls back on it when the identity cannot
    // be read and so lists channel 2 as "Wren-MUX3".
    station->Script().frame(2).SetMUXCount(3);
    SetupMuxTab *mux = setup->tsMUX;
    mux->btnRefreshMUX->click();
    ASSERT_EQ(mux->lvMUX->rowCount(), 3);
    // Joins a row's cells with '|' so that one comparison covers the channel number, the type and
    // all eight positions.
    auto row = [&](int r) {
        QStringList cells;
        for (int c = 0; c < SetupMuxTab::ColumnCount; ++c)
            cells << mux->lvMUX->item(r, c)->text();
        return cells.join(QLatin1Char('|'));
    };
    EXPECT_EQ(row(0), "0|No programmer detected|-|-|-|-|-|-|-|-");
    // Only Channel2 has a stored mark, 0, so the third position is Disabled and the positions
    // without a key count as Enabled. The four positions a four-channel multiplexer lacks show
    // "-".
    EXPECT_EQ(row(1), "1|Wren-MUX4|Enabled|Enabled|Disabled|Enabled|-|-|-|-");
    EXPECT_EQ(row(2), "2|Wren-MUX3|Enabled|Enabled|Enabled|-|-|-|-|-");

    for (int r : {0, 2}) {
        mux->lvMUX->selectRow(r);
        bool opened = false;
        // As the timer's context object, guard cancels the pending shot when the iteration ends.
        // Without it a late shot could close the dialog that is opened on purpose for row 1.
        QObject guard; // a dialog that opens all the same is closed, not waited for
        QTimer::singleShot(1000, &guard, [&opened] {
            if (auto *edit = qobject_cast<TfMUXEdit *>(QApplication::activeModalWidget())) {
                opened = true;
                edit->reject();
            }
        });
        mux->actEditMUX->trigger();
        EXPECT_FALSE(opened) << "row " << r << " cannot be edited";
    }

    mux->lvMUX->selectRow(1);
    EXPECT_TRUE(mux->actEditMUX->isEnabled());
    // The dialog numbers its boxes from 1: each shows its own position's mark, and OK with
    // nothing changed writes back what was there.
    std::vector<bool> shown;
    // The handler is set up before the trigger, because the trigger blocks until the modal dialog
    // is closed.
    whenModal<TfMUXEdit>([&shown](TfMUXEdit &edit) {
        for (int n = 1; n <= 8; ++n)
            shown.push_back(edit.GetChannelEnabled(n));
        edit.accept();
    });
    mux->actEditMUX->trigger();
    EXPECT_EQ(shown, (std::vector<bool>{true, true, false, true, false, false, false, false}));
    EXPECT_EQ(row(1), "1|Wren-MUX4|Enabled|Enabled|Disabled|Enabled|-|-|-|-");
    // Channel0 had no key in the configuration; after OK its default is on disk as an explicit 1.
    EXPECT_EQ(onDisk("MUX Programmer 1", "Channel0"), "1");
    EXPECT_EQ(onDisk("MUX Programmer 1", "Channel2"), "0");

    whenModal<TfMUXEdit>([](TfMUXEdit &edit) {
        // Box 1 stands for the key Channel0 and box 3 for Channel2, so this swaps the two marks
        // that are checked below.
        edit.SetChannelEnabled(1, false);
        edit.SetChannelEnabled(3, true);
        edit.accept();
    });
    mux->actEditMUX->trigger();
    EXPECT_EQ(row(1), "1|Wren-MUX4|Disabled|Enabled|Enabled|Enabled|-|-|-|-");
    EXPECT_EQ(onDisk("MUX Programmer 1", "Type"), "Wren-MUX4");
    EXPECT_EQ(onDisk("MUX Programmer 1", "Channel0"), "0");
    EXPECT_EQ(onDisk("MUX Programmer 1", "Channel2"), "1");
    EXPECT_EQ(onDisk("MUX Programmer 1", "Channel4"), "<none>") << "absent channels are not written";
    // The type is stored for the rows that cannot be edited as well, including the channel where
    // nothing answered.
    EXPECT_EQ(onDisk("MUX Programmer 0", "Type"), "No programmer detected");
    EXPECT_EQ(onDisk("MUX Programmer 2", "Type"), "Wren-MUX3");

    // Pictures of the three tabs, for a look at their layout.
    setup->resize(960, 600);
    setup->show();
    for (SetupTab *t : {static_cast<SetupTab *>(tab), static_cast<SetupTab *>(setup->tsComms),
                        static_cast<SetupTab *>(mux)}) {
        setup->pcSetup->setCurrentWidget(t);
        // Lets the newly shown tab finish its layout and painting before it is grabbed.
        QApplication::processEvents();
        setup->grab().save(QStringLiteral("/tmp/corvane-setup-%1.png").arg(t->objectName()));
    }
    EXPECT_EQ(mux->lvMUX->rowCount(), 3) << "showing the dialog lists the channels again";
    setup->hide();
}
