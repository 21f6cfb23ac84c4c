// Every field and cell of the setup dialog that writes the configuration, typed into as an
// operator does (QTest keys and clicks, the station's real message boxes), each edit ended
// in every way an operator ends one, on a working copy that takes it, on a full disk and on
// a read-only working copy: the station lives, the configuration holds exactly what was
// typed (read back by the next start) or is left as it was with the change undone on
// screen, and a refusal is told once, never from inside the field's own key, click or
// focus event.

#include "ConfigDisk.h"
#include "SetupStation.h"
#include "StationRig.h"
#include "common/QtPrinters.h"
#include "common/ZipMaker.h"
#include "dialogs/BarcodeSetup.h"
#include "dialogs/IncEdit.h"
#include "dialogs/IncValues.h"
#include "dialogs/PrintingMacro.h"
#include "dialogs/PromptTestSupport.h"
#include "dialogs/QtOperatorPrompts.h"
#include "dialogs/Setup.h"
#include "dialogs/SetupPrinterTab.h"
#include "dialogs/SetupProgrammersTab.h"
#include "dialogs/SetupState.h"
#include "formats/ScannerDefinitions.h"
#include "platform/CodePage.h"
#include "jobs/IncrementalStores.h"
#include "platform/Registry.h"
#include "records/DbFixture.h"
#include "shell/Main.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>

#include <functional>
#include <optional>

using shelltest::Key;
using shelltest::StationRig;
using shelltest::bytesOf;

namespace {

enum class Condition { Letter, FullDisk, ReadOnly };
enum class Way { Return, Tab, ClickElsewhere, CloseDialog, SaveAndClose };
constexpr Way kWays[] = {Way::Return, Way::Tab, Way::ClickElsewhere, Way::CloseDialog, Way::SaveAndClose};

const char *wayName(Way way)
{
    const char *names[] = {"Return", "Tab", "a click elsewhere", "closing the dialog", "Save and Close"};
    return names[int(way)];
}

// Kinds of field: a line, a channel grid cell, a multi-line text, an editable list, a
// number (spin box or the address cell), which takes no letters.
enum class Kind { Line, Cell, Text, List, Number };

struct Field
{
    const char *name; // the control's object name; a grid cell: "sgPell" with its column
    const char *section, *key;
    Kind kind;
    std::vector<Key> shownBy = {}; // keys that show and enable the field
    int column = -1;
    std::vector<int> numbers = {}; // a number field's typed values, one a way, none its start value
    bool oneLetter = false;        // takes one character
    bool upperCase = false;        // shows and stores what is typed in upper case
    bool withZip = false;          // the configuration embeds a zip (of no password)
};

const std::vector<Field> &fields()
{
    const Key oneChannel{"General", "No of Pell", "1"};
    const Key barcode{"Barcode", "Enabled", "1"};
    const Key thirdParty{"Barcode", "MultiPlexer", "0"};
    static const std::vector<Field> all = {
        {"sgPell", "Pell Module 1", "Name", Kind::Cell, {}, SetupProgrammersTab::ColName},
        {"sgPell", "Pell Module 1", "Address", Kind::Number, {}, SetupProgrammersTab::ColAddress, {7, 8, 9, 10, 11}},
        {"edChannelName", "Pell Module 0", "Name", Kind::Line, {oneChannel}},
        {"spAdd", "Pell Module 0", "Address", Kind::Number, {oneChannel}, -1, {5, 6, 7, 8, 9}},
        {"spNumPell", "General", "No of Pell", Kind::Number, {}, -1, {3, 4, 3, 4, 3}},
        {"spTimeout", "General", "Timeout", Kind::Number, {}, -1, {2001, 2002, 2003, 2004, 2005}},
        {"spStopBits", "General", "Stop Bits", Kind::Number, {}, -1, {2, 2, 2, 2, 2}},
        {"spRetry", "General", "Retry", Kind::Number, {}, -1, {5, 4, 5, 4, 5}},
        {"spInterval", "General", "Process Interval", Kind::Number, {}, -1, {501, 502, 503, 504, 505}},
        {"spFlushDelay", "General", "Flush Delay", Kind::Number, {{"General", "Flush Channels", "1"}}, -1,
         {21, 22, 23, 24, 25}},
        {"edLogFile", "Corvane Debug", "LogFile", Kind::Line, {{"Corvane Debug", "Enabled", "1"}}},
        {"edCommandFileName", "Corvane Debug", "Commands LogFile", Kind::Line,
         {{"Corvane Debug", "Commands Enabled", "1"}}},
        {"edZipPassword", "Zip", "Password", Kind::Line, {{"Zip", "Embedded", "1"}}, -1, {}, false, false, true},
        {"seScanRetries", "Barcode", "Scan Retries", Kind::Number, {barcode}, -1, {7, 8, 9, 10, 11}},
        {"edAddress1", "Barcode", "Address1", Kind::Line, {barcode}, -1, {}, true},
        {"edAddress2", "Barcode", "Address2", Kind::Line, {barcode}, -1, {}, true},
        {"seTimeout2", "Barcode", "Timeout 2", Kind::Number, {oneChannel, barcode, thirdParty}, -1,
         {301, 302, 303, 304, 305}},
        {"edScannerID", "Barcode", "ScannerID", Kind::Line,
         {oneChannel, barcode, thirdParty, {"Barcode", "232 Scanner", "Motorola DS457 Barcode Scanner"}}},
        {"edResposDescription", "Display Repository", "Description", Kind::Line,
         {{"Display Repository", "Enabled", "1"}}},
        {"coWaitStatus", "Global Connection", "Wait Status", Kind::List, {{"Global Connection", "Radio", "2"}}},
        {"memConnectionNotes", "Global Connection", "Connection Notes 1", Kind::Text},
        {"memDisconnectionNotes", "Global Connection", "Disconnection Notes 1", Kind::Text},
        {"edConnectButtonShortcut", "General", "Connect Shortcut", Kind::Line, {}, -1, {}, true, true},
        {"spJigDebounce", "Global Connection", "Jig Debounce", Kind::Number, {}, -1, {401, 402, 403, 404, 405}},
        {"spPrintDelay", "Global Connection", "Print Delay", Kind::Number, {}, -1, {11, 12, 13, 14, 15}},
        {"spDisconnectDelay", "Global Connection", "Disconnect Delay", Kind::Number, {}, -1, {31, 32, 33, 34, 35}},
        {"edConnectString", "Global Options", "Connection String", Kind::Line},
        {"edDisconnectString", "Global Options", "Disconnect String", Kind::Line},
        {"edDisconnectingString", "Global Options", "Disconnecting String", Kind::Line},
        {"memSuccessMessage", "Global Options", "Success Message", Kind::Text},
    };
    return all;
}

// Letters Latin-1 has not, one a way: Central Europe and a CJK name.
const QString kLetters[] = {QStringLiteral("\u010D"), QStringLiteral("\u0142"), QStringLiteral("\u0151"),
                            QStringLiteral("\u015F"), QStringLiteral("\u4E2D")};

struct Param
{
    size_t field;
    Condition condition;
};

std::vector<Param> params()
{
    std::vector<Param> out;
    for (size_t f = 0; f < fields().size(); ++f)
        for (Condition c : {Condition::Letter, Condition::FullDisk, Condition::ReadOnly})
            if (c != Condition::Letter || fields()[f].kind != Kind::Number)
                out.push_back({f, c});
    return out;
}

std::string paramName(const ::testing::TestParamInfo<Param> &info)
{
    const Field &f = fields()[info.param.field];
    const char *conditions[] = {"Letter", "FullDisk", "ReadOnly"};
    std::string name = f.name;
    if (f.column >= 0)
        name += f.column == SetupProgrammersTab::ColName ? "Name" : "Address";
    return name + "_" + conditions[int(info.param.condition)];
}

// The station's message boxes answered as an operator does (Yes to the changed-settings
// question, OK to any other), each kept with whether it opened while an input event of the
// field being edited was still being delivered.
class Boxes
{
public:
    struct Shown
    {
        QMessageBox::Icon icon;
        QString text;
        bool insideFieldEvent;
    };

    Boxes()
    {
        OperatorPrompts::setInstance(&m_dialogs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box == m_answered)
                return;
            m_answered = box;
            shown.push_back({box->icon(), box->text(), insideFieldEvent});
            QAbstractButton *yes = box->button(QMessageBox::Yes);
            (yes ? yes : box->button(QMessageBox::Ok))->click();
        });
        m_timer.start(2);
    }
    ~Boxes() { OperatorPrompts::setInstance(nullptr); }

    QStringList errors() const
    {
        QStringList out;
        for (const Shown &s : shown)
            if (s.icon == QMessageBox::Critical)
                out << s.text;
        return out;
    }

    std::vector<Shown> shown;
    bool insideFieldEvent = false;

private:
    QtOperatorPrompts m_dialogs;
    QTimer m_timer;
    QPointer<QMessageBox> m_answered;
};

// A station with its setup dialog for a sweep: its programmer line answers nothing (one short
// try keeps each opening's version queries brief), its message boxes are answered, and the
// file under test is made to refuse a write as a full disk or a read-only file does.
class SweepStation : protected shelltest::SetupStation
{
protected:
    void startOn(const std::vector<Key> &extra)
    {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        ASSERT_TRUE(rig.mapPortToPty());
        std::vector<Key> keys = {{"General", "No of Pell", "2"},
                                 {"General", "Timeout", "100"},
                                 {"General", "Retry", "1"},
                                 {"DB", "Connection", db.connectionString()}};
        keys.insert(keys.end(), extra.begin(), extra.end());
        rig.writeConfiguration(keys);
        start();
    }
    void start()
    {
        ASSERT_TRUE(startStation(rig, dm));
        ScannerDefinitions::SetDefaultScanners(*station->BarcodeRegistry());
        ASSERT_TRUE(station->ReadData());
    }

    QString kfg() const { return rig.home() + QStringLiteral("/line.KFG"); }
    QString working() const { return rig.home() + QStringLiteral("/line.KF~"); }

    // Until allow(): every file replacement finds no room, or file is read-only.
    void refuse(Condition condition, const QString &file)
    {
        if (condition == Condition::FullDisk) {
            m_noRoom.emplace(0);
        } else if (condition == Condition::ReadOnly) {
            EXPECT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        }
    }
    void allow(const QString &file)
    {
        m_noRoom.reset();
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // What the operator is told when file refused the write.
    static QString refusal(Condition condition, const QString &file)
    {
        const QString reason = condition == Condition::FullDisk ? QStringLiteral("No space left on device")
                                                                : QStringLiteral("Permission denied");
        return SetupState::saveFailed(QStringLiteral("Cannot write ") + file + QStringLiteral(": ") + reason);
    }

    FakeClock clock;
    Clock::ScopedSource useClock{&clock};
    StationRig rig;
    dbtest::ScratchDatabase db{dbtest::Engine::SQLite};
    Tdm dm;
    Boxes boxes;

private:
    std::optional<AtomicFile::ScopedRoom> m_noRoom;
};

// A configuration written by hand, in UTF-8 without a mark (as editors on Linux save it) or
// in Windows-1252 with its letters at 0x80 to 0x9F, is read as written; a field then edited
// in the setup dialog with a letter neither Latin-1 nor Windows-1252 has turns the file into
// UTF-8, and every other setting reads back exactly, none of its letters encoded twice.
class EncodingSweep : public ::testing::Test, protected SweepStation
{
};

TEST_F(EncodingSweep, EveryOtherSettingReadsBackAfterASetupEditTurnsTheFileUtf8)
{
    struct Form
    {
        const char *name;
        std::function<QByteArray(const QString &)> encode;
        QString word; // a word in the form's own letters, in every text setting
        bool markWhenUtf8; // the file turns UTF-8 with its mark (8-bit text), or stays without one
    };
    const Form forms[] = {
        {"UTF-8 without a mark", [](const QString &t) { return t.toUtf8(); }, QStringLiteral("Linka \u010D\u00E9 \u0142"),
         false},
        {"Windows-1252", [](const QString &t) { return CodePage::encodeWindows1252(t); },
         QStringLiteral("Cena 5 \u20AC \u201Eok\u201C \u2026 \u0160\u017E \u2122"), true},
    };
    ASSERT_TRUE(db.ok()) << db.error().toStdString();
    ASSERT_TRUE(rig.mapPortToPty());
    const QString typed = QStringLiteral("Stanowisko \u4E2D");
    for (const Form &form : forms) {
        SCOPED_TRACE(form.name);
        ASSERT_EQ(CodePage::fromWindows1252(CodePage::encodeWindows1252(form.word)) == form.word,
                  QLatin1String(form.name) == QLatin1String("Windows-1252"));
        const std::vector<Key> keys = {
            {"General", "No of Pell", "2"},
            {"General", "Timeout", "100"},
            {"General", "Retry", "1"},
            {"DB", "Connection", db.connectionString()},
            {"Pell Module 0", "Name", form.word + QStringLiteral(" 1")},
            {"Pell Module 1", "Name", form.word + QStringLiteral(" 2")},
            {"Global Options", "Connection String", QStringLiteral("Start")},
            {"Global Options", "Disconnect String", form.word},
            {"Global Connection", "Connection Notes 1", form.word + QStringLiteral("\\n") + form.word},
            {"Corvane Debug", "LogFile", rig.home() + QStringLiteral("/") + form.word + QStringLiteral(".txt")},
        };
        rig.writeConfiguration({});
        QString text;
        QString section;
        for (const Key &k : keys) {
            if (k.section != section)
                text += QLatin1Char('[') + (section = k.section) + QStringLiteral("]\r\n");
            text += k.key + QLatin1Char('=') + k.value + QStringLiteral("\r\n");
        }
        {
            QFile file(kfg());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(form.encode(text));
        }
        start();
        if (HasFatalFailure())
            return;
        // What the configuration holds for a key: a multi-line text has its line breaks.
        const auto held = [](const Key &k) { return QString(k.value).replace(QStringLiteral("\\n"), QStringLiteral("\n")); };
        for (const Key &k : keys) {
            EXPECT_EQ(station->config().value(k.section, k.key), held(k)) << "as written: " << k.key.toStdString();
        }

        setup->show();
        QApplication::setActiveWindow(setup.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(setup.get()));
        auto *edit = setup->findChild<QLineEdit *>(QStringLiteral("edConnectString"));
        ASSERT_NE(edit, nullptr);
        for (QWidget *page = edit; page; page = page->parentWidget())
            if (setup->pcSetup->indexOf(page) >= 0)
                setup->pcSetup->setCurrentWidget(page);
        edit->setFocus();
        shelltest::typeLine(edit, typed);
        setup->miSave->trigger();
        QApplication::processEvents();
        EXPECT_EQ(boxes.errors(), QStringList());
        closeStation();
        start();
        if (HasFatalFailure())
            return;
        for (const Key &k : keys) {
            const QString expected = k.key == QLatin1String("Connection String") ? typed : held(k);
            EXPECT_EQ(station->config().value(k.section, k.key), expected) << "read back: " << k.key.toStdString();
        }
        const QByteArray saved = bytesOf(kfg());
        EXPECT_EQ(saved.startsWith("\xEF\xBB\xBF"), form.markWhenUtf8) << saved.left(16).toHex().toStdString();
        EXPECT_TRUE(saved.contains(form.word.toUtf8())) << saved.toStdString();
        closeStation();
    }
}

class SettingsSweep : public ::testing::TestWithParam<Param>, protected SweepStation
{
protected:
    const Field &field() const { return fields()[GetParam().field]; }
    Condition condition() const { return GetParam().condition; }

    void SetUp() override
    {
        std::vector<Key> keys = field().shownBy;
        if (field().withZip) {
            const QString zip = rig.home() + QStringLiteral("/scripts.zip");
            ASSERT_TRUE(ziptest::makeZip(zip, {{"line.bsf", "from the zip"}}));
            keys.push_back({"Zip", "File", zip});
        }
        startOn(keys);
    }
    void TearDown() override
    {
        allow(working());
        closeStation();
    }

    QWidget *control() const { return setup->findChild<QWidget *>(QLatin1String(field().name)); }
    QTableWidget *grid() const { return setup->tsProgrammers->sgPell; }

    // What the field shows.
    QString shown() const
    {
        QWidget *w = control();
        if (field().kind == Kind::Cell || field().column >= 0)
            return grid()->item(1, field().column)->text();
        if (auto *edit = qobject_cast<QLineEdit *>(w))
            return edit->text();
        if (auto *memo = qobject_cast<QPlainTextEdit *>(w))
            return memo->toPlainText();
        if (auto *list = qobject_cast<QComboBox *>(w))
            return list->currentText();
        if (auto *spin = qobject_cast<QSpinBox *>(w))
            return QString::number(spin->value());
        return QStringLiteral("<no control>");
    }

    // What an operator types in the way's turn (a name in the operator's language, also where
    // the disk or the file refuses it), and what the configuration then holds.
    QString typed(int turn) const
    {
        if (field().kind == Kind::Number)
            return QString::number(field().numbers.at(size_t(turn)));
        return field().oneLetter ? kLetters[turn] : QStringLiteral("Stanowisko ") + kLetters[turn] + QString::number(turn + 1);
    }
    QString stored(int turn) const
    {
        return field().upperCase ? typed(turn).toUpper() : typed(turn);
    }

    // The dialog shown and active, on the field's tab, with the field's editor open and
    // focused; returns the widget that takes the keys.
    QWidget *beginEdit()
    {
        // Showing asks every channel's programmer for its version: a dialog left open by the
        // way before is taken as it is.
        if (!setup->isVisible())
            setup->show();
        QApplication::setActiveWindow(setup.get());
        if (!QTest::qWaitForWindowActive(setup.get())) {
            ADD_FAILURE() << "the setup dialog is not active";
            return nullptr;
        }
        QWidget *w = control();
        if (!w) {
            ADD_FAILURE() << "no control " << field().name;
            return nullptr;
        }
        for (QWidget *page = w; page; page = page->parentWidget())
            if (setup->pcSetup->indexOf(page) >= 0)
                setup->pcSetup->setCurrentWidget(page);
        if (!w->isVisible() || !w->isEnabled()) {
            ADD_FAILURE() << field().name << " is not shown or not enabled";
            return nullptr;
        }
        if (field().column >= 0) {
            grid()->setFocus();
            grid()->setCurrentCell(1, field().column);
            QTest::keyClick(grid(), Qt::Key_F2);
            w = grid()->indexWidget(grid()->currentIndex());
            if (!w) {
                ADD_FAILURE() << "no editor on the cell";
                return nullptr;
            }
        } else if (auto *list = qobject_cast<QComboBox *>(w)) {
            w = list->lineEdit();
        }
        w->setFocus(Qt::MouseFocusReason);
        if (!w->hasFocus())
            ADD_FAILURE() << "the field has not the focus";
        return w;
    }

    // Input the field itself handles: a refusal must not open a box while it is delivered.
    void fieldInput(const std::function<void()> &input)
    {
        boxes.insideFieldEvent = true;
        input();
        boxes.insideFieldEvent = false;
    }

    void type(QWidget *keys, const QString &text)
    {
        fieldInput([&] {
            if (auto *memo = qobject_cast<QPlainTextEdit *>(keys))
                memo->selectAll();
            else if (auto *line = qobject_cast<QLineEdit *>(keys))
                line->selectAll();
            else if (auto *spin = qobject_cast<QAbstractSpinBox *>(keys))
                spin->selectAll();
            shelltest::typeKeys(keys, text);
        });
    }

    void end(Way way, QWidget *keys)
    {
        switch (way) {
        case Way::Return:
            fieldInput([&] { QTest::keyClick(keys, Qt::Key_Return); });
            // In a multi-line text Return is a line break: the edit goes on until the save.
            if (field().kind == Kind::Text)
                setup->miSave->trigger();
            break;
        case Way::Tab:
            fieldInput([&] { QTest::keyClick(keys, Qt::Key_Tab); });
            break;
        case Way::ClickElsewhere: {
            // Another tab of the dialog: the field's page goes, and the focus with it.
            QTabBar *bar = setup->pcSetup->tabBar();
            const int other = setup->pcSetup->currentIndex() == 0 ? 1 : 0;
            fieldInput([&] { QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(other).center()); });
            break;
        }
        case Way::CloseDialog:
            QTest::mouseClick(setup->btnClose, Qt::LeftButton);
            break;
        case Way::SaveAndClose:
            QTest::mouseClick(setup->tbSetup->widgetForAction(setup->tbSaveAndClose), Qt::LeftButton);
            break;
        }
        // Whatever was queued behind the event (a commit, a refusal) runs now.
        QApplication::processEvents();
        QApplication::processEvents();
    }

    // The edit kept: saved with the File menu where the way did not save, then the next
    // start shows it.
    void expectKeptAndReadBack(Way way, int turn)
    {
        if (setup->isVisible())
            setup->miSave->trigger();
        QApplication::processEvents();
        EXPECT_FALSE(setup->isVisible()) << "the save closes the dialog";
        EXPECT_EQ(boxes.errors(), QStringList());
        closeStation();
        start();
        if (HasFatalFailure())
            return;
        const QString expected = stored(turn);
        EXPECT_EQ(station->config().value(QLatin1String(field().section), QLatin1String(field().key)), expected);
        EXPECT_EQ(shown(), expected);
        (void)way;
    }

    // The edit refused: undone on screen, the files as they were, the reason told once.
    void expectRefused(const QString &before, const QByteArray &kfgBefore, const QByteArray &workingBefore)
    {
        EXPECT_EQ(boxes.errors(), QStringList{refusal(condition(), working())});
        EXPECT_EQ(shown(), before) << "the refused change is undone on screen";
        EXPECT_EQ(bytesOf(kfg()), kfgBefore);
        EXPECT_EQ(bytesOf(working()), workingBefore);
    }
};

TEST_P(SettingsSweep, EachWayOfEndingTheEditKeepsWhatWasTypedOrUndoesItWithItsReasonOnce)
{
    for (int turn = 0; turn < int(std::size(kWays)); ++turn) {
        const Way way = kWays[turn];
        SCOPED_TRACE(wayName(way));
        boxes.shown.clear();
        QWidget *keys = beginEdit();
        ASSERT_NE(keys, nullptr);
        const QString before = shown();
        const QByteArray kfgBefore = bytesOf(kfg());
        const QByteArray workingBefore = bytesOf(working());
        refuse(condition(), working());

        type(keys, typed(turn));
        end(way, keys);

        for (const Boxes::Shown &s : boxes.shown) {
            EXPECT_FALSE(s.insideFieldEvent && s.icon == QMessageBox::Critical)
                << "a refusal opened a box inside the field's own event: " << s.text.toStdString();
        }
        if (condition() == Condition::Letter) {
            expectKeptAndReadBack(way, turn);
        } else {
            expectRefused(before, kfgBefore, workingBefore);
            allow(working());
        }
        if (HasFatalFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Fields, SettingsSweep, ::testing::ValuesIn(params()), paramName);

// The editors that a setting goes through whole, on OK: the printing macro editor (the
// working copy), the incremental source editor and the scanner definition (the registry
// store). Return presses OK; Tab and a click elsewhere move on within the editor, and OK
// then takes it; closing the editor keeps nothing.
enum class Editor { MacroName, MacroValue, SourceDescription, SourceFormat, ScannerCommand, ScannerIgnoreIf };

struct EditorParam
{
    Editor editor;
    Condition condition;
};

std::vector<EditorParam> editorParams()
{
    std::vector<EditorParam> out;
    for (Editor e : {Editor::MacroName, Editor::MacroValue, Editor::SourceDescription, Editor::SourceFormat,
                     Editor::ScannerCommand, Editor::ScannerIgnoreIf})
        for (Condition c : {Condition::Letter, Condition::FullDisk, Condition::ReadOnly})
            out.push_back({e, c});
    return out;
}

std::string editorParamName(const ::testing::TestParamInfo<EditorParam> &info)
{
    const char *editors[] = {"MacroName", "MacroValue", "SourceDescription", "SourceFormat", "ScannerCommand",
                             "ScannerIgnoreIf"};
    const char *conditions[] = {"Letter", "FullDisk", "ReadOnly"};
    return std::string(editors[int(info.param.editor)]) + "_" + conditions[int(info.param.condition)];
}

class EditorSweep : public ::testing::TestWithParam<EditorParam>, protected SweepStation
{
protected:
    Editor editor() const { return GetParam().editor; }
    Condition condition() const { return GetParam().condition; }
    bool inRegistry() const { return editor() >= Editor::SourceDescription; }

    void SetUp() override
    {
        startOn({{"General", "No of Pell", "1"}, {"Global Options", "Printing", "1"}});
        // The registry store exists, as on a station that ran before.
        ASSERT_TRUE(RegIniFile(QStringLiteral("Software\\Vantora\\Tools")).WriteString(
            QStringLiteral("Startup"), QStringLiteral("Ran"), QStringLiteral("1")));
    }
    void TearDown() override
    {
        allow(storeFile());
        closeStation();
    }

    QString registry() const { return Registry::fileName(Registry::Hive::CurrentUser); }
    QString storeFile() const { return inRegistry() ? registry() : working(); }

    QString typed(int turn) const
    {
        const QString text = QStringLiteral("Kod ") + kLetters[turn];
        return editor() == Editor::MacroName ? QLatin1Char('%') + text + QString::number(turn + 1) + QLatin1Char('%')
                                             : text + QString::number(turn + 1);
    }

    // What the store holds for the field (the macro rows as the frame reads them).
    QString stored() const
    {
        switch (editor()) {
        case Editor::MacroName:
        case Editor::MacroValue: {
            QStringList rows;
            for (const MacroRow &r : setup->tsPrinter->frMacros->State().Rows())
                rows << (editor() == Editor::MacroName ? r.macro : r.replace);
            return rows.join(QLatin1Char('|'));
        }
        case Editor::SourceDescription:
        case Editor::SourceFormat: {
            // Each editor's OK adds a source: the last one.
            const RegIniFile store(IncrementalRegistryKey);
            const int count = store.ReadInteger(QStringLiteral("Incrementals"), QStringLiteral("Count"), 0);
            return store.ReadString(IncrementalSourceName(count),
                                    editor() == Editor::SourceFormat ? SourceKeys::Format : SourceKeys::Description,
                                    QStringLiteral("<none>"));
        }
        case Editor::ScannerCommand:
        case Editor::ScannerIgnoreIf:
            return RegIniFile(QStringLiteral("Software\\Vantora\\Barcode"))
                .ReadString(QStringLiteral("Scanner 0"),
                            editor() == Editor::ScannerCommand ? QStringLiteral("Command") : QStringLiteral("Ignore If"),
                            QStringLiteral("<none>"));
        }
        return {};
    }

    // Opens the editor through its owner; act runs in it once it shows.
    void openEditor(const std::function<void(QDialog &)> &act)
    {
        auto acted = std::make_shared<bool>(false);
        whenModal<QDialog>([act, acted](QDialog &dialog) {
            *acted = true;
            act(dialog);
        });
        switch (editor()) {
        case Editor::MacroName:
        case Editor::MacroValue:
            setup->show();
            setup->pcSetup->setCurrentWidget(setup->tsPrinter);
            if (!setup->tsPrinter->frMacros->btnAdd->isVisible() || !setup->tsPrinter->frMacros->btnAdd->isEnabled()) {
                ADD_FAILURE() << "no Add button in sight";
                return;
            }
            QTest::mouseClick(setup->tsPrinter->frMacros->btnAdd, Qt::LeftButton);
            break;
        case Editor::SourceDescription:
        case Editor::SourceFormat: {
            TfIncValues values(dm);
            values.show();
            values.cbCanModify->setChecked(true);
            QTest::mouseClick(values.btnAdd, Qt::LeftButton);
            QApplication::processEvents();
            values.hide();
            break;
        }
        case Editor::ScannerCommand:
        case Editor::ScannerIgnoreIf:
            TfBarcodeSetup::Display(station->Script(), 0, *station->BarcodeRegistry(), setup.get());
            break;
        }
        QApplication::processEvents();
        QApplication::processEvents();
        EXPECT_TRUE(*acted) << "the editor did not open";
    }

    struct Fields
    {
        QLineEdit *field, *other;
        QPushButton *ok;
    };
    Fields fieldsOf(QDialog &dialog) const
    {
        if (auto *d = qobject_cast<TfEditMacroParams *>(&dialog)) {
            d->eMacro->setText(QStringLiteral("%M%"));
            d->eReplace->setText(QStringLiteral("x"));
            return editor() == Editor::MacroName ? Fields{d->eMacro, d->eReplace, d->btnOK}
                                                 : Fields{d->eReplace, d->eMacro, d->btnOK};
        }
        if (auto *d = qobject_cast<TfIncEdit *>(&dialog))
            return editor() == Editor::SourceDescription ? Fields{d->edDescription, d->edFormat, d->btnOK}
                                                         : Fields{d->edFormat, d->edDescription, d->btnOK};
        if (qobject_cast<TfBarcodeSetup *>(&dialog)) {
            auto *command = dialog.findChild<QLineEdit *>(QStringLiteral("edCommand"));
            auto *ignoreIf = dialog.findChild<QLineEdit *>(QStringLiteral("edIgnoreIf"));
            auto *ok = dialog.findChild<QPushButton *>(QStringLiteral("btnOK"));
            return editor() == Editor::ScannerCommand ? Fields{command, ignoreIf, ok} : Fields{ignoreIf, command, ok};
        }
        ADD_FAILURE() << "an editor of another kind: " << dialog.metaObject()->className();
        return {nullptr, nullptr, nullptr};
    }
};

TEST_P(EditorSweep, EachWayOfEndingTheEditorKeepsWhatWasTypedOrNothingWithItsReasonOnce)
{
    for (int turn = 0; turn < int(std::size(kWays)); ++turn) {
        const Way way = kWays[turn];
        SCOPED_TRACE(wayName(way));
        boxes.shown.clear();
        const QString before = stored();
        const QByteArray fileBefore = bytesOf(storeFile());
        refuse(condition(), storeFile());

        const QString text = typed(turn);
        openEditor([&](QDialog &dialog) {
            const Fields f = fieldsOf(dialog);
            if (!f.field)
                return dialog.reject();
            f.field->setFocus();
            f.field->selectAll();
            shelltest::typeKeys(f.field, text);
            switch (way) {
            case Way::Return:
                QTest::keyClick(f.field, Qt::Key_Return);
                return;
            case Way::Tab:
                QTest::keyClick(f.field, Qt::Key_Tab);
                break;
            case Way::ClickElsewhere:
                QTest::mouseClick(f.other, Qt::LeftButton);
                break;
            case Way::CloseDialog:
                QTest::keyClick(f.field, Qt::Key_Escape);
                return;
            case Way::SaveAndClose:
                break;
            }
            QTest::mouseClick(f.ok, Qt::LeftButton);
        });

        const bool kept = way != Way::CloseDialog;
        if (condition() == Condition::Letter || !kept) {
            EXPECT_EQ(boxes.errors(), QStringList());
            if (!kept) {
                EXPECT_EQ(stored(), before) << "closing the editor keeps nothing";
            } else if (inRegistry()) {
                EXPECT_EQ(stored(), text);
            } else {
                // Saved, the next start reads the macro back.
                setup->miSave->trigger();
                QApplication::processEvents();
                closeStation();
                start();
                EXPECT_TRUE(stored().split(QLatin1Char('|')).contains(text)) << stored().toStdString();
            }
        } else {
            EXPECT_EQ(boxes.errors(), QStringList{refusal(condition(), storeFile())});
            EXPECT_EQ(stored(), before);
            EXPECT_EQ(bytesOf(storeFile()), fileBefore);
        }
        allow(storeFile());
        if (setup->isVisible())
            setup->hide();
        if (HasFatalFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Editors, EditorSweep, ::testing::ValuesIn(editorParams()), editorParamName);

} // namespace
