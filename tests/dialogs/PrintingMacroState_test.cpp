// The printing macros' rows in their store: import with default test values, saving with
// fresh numbers, the convert entries outside test mode, and the editor's rules.

#include "dialogs/PrintingMacroState.h"

#include "common/QtPrinters.h"
#include "common/ScopedConfigHome.h"
#include "common/ScriptedPrompts.h"
#include "jobs/LabelPrinting.h"
#include "platform/AtomicFile.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Drives the macro list without any window and compares its rows in memory with the numbered
// entries it writes. Most tests share one temporary ini file and one state object bound to it,
// change the rows through the state, then read the keys back directly. Prompts are scripted, so an
// answer has to be queued before the call that asks for it. Test mode matters throughout, because
// it decides whether the Convert entries are written. Two tests at the end do without the fixture:
// one compares registry and ini storage, the other checks the editor's static rules.
class MacroStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ini = std::make_unique<IniFile>(dir.filePath(QStringLiteral("Station.KF~")));
        state.SetIniFile(ini.get());
        state.Section = QStringLiteral("Print Testing");
    }

    QString stored(const QString &key) const
    {
        // The marker default tells a missing key from one stored with an empty value.
        return ini->ReadString(QStringLiteral("Print Testing"), key, QStringLiteral("<none>"));
    }

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile f(dir.filePath(name));
        // A fatal assertion cannot be used in a function that returns a value, so a failed open is
        // only recorded here. The file is closed, and its bytes flushed, when f goes out of scope
        // on return.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }

    static QStringList texts(const QList<MacroRow> &rows)
    {
        // Rows become "macro|replace|convert", so one list comparison covers order, count and
        // content. An empty convert leaves a trailing bar.
        QStringList out;
        for (const MacroRow &r : rows)
            out << r.macro + QLatin1Char('|') + r.replace + QLatin1Char('|') + r.convert;
        return out;
    }

    // Members are destroyed in reverse order: the state goes first, then the ini file it points
    // to, then the folder holding that file.
    QTemporaryDir dir;
    std::unique_ptr<IniFile> ini;
    PrintingMacroState state;
};

TEST_F(MacroStore, ImportAppendsEntriesWithDefaultTestValuesAndSaves)
{
    state.SetTestPrinting(true);
    // This row exists before the import, so the result shows that imported rows are appended and
    // do not replace the list.
    state.Add(QStringLiteral("%KEEP%"), QStringLiteral("kept"), false);
    // The entries cover an empty test value (0), absent ones (1, 2 and 4) and a given one (3).
    // Only a given, non-empty value is kept; the others get a default chosen by macro name. A
    // missing Convert becomes NO. The section read here differs from the one the state saves to.
    const QString file = writeFile(QStringLiteral("wizard.VSW"),
                                   "[Pass Printing Macros]\r\n"
                                   "Count=5\r\n"
                                   "Macro 0=%UUID16%\r\nTest Value 0=\r\nConvert 0=NO\r\n"
                                   "Macro 1=%SERIAL%\r\n"
                                   "Macro 2=%DSK%\r\nConvert 2=YES\r\n"
                                   "Macro 3=%NAME%\r\nTest Value 3=ACME Sensor\r\n"
                                   "Macro 4=%OTHER%\r\n");
    ScriptedPrompts prompts;
    prompts.answerFile(file, QStringLiteral("Import replacements"));
    state.Import(prompts);
    EXPECT_EQ(texts(state.Rows()), (QStringList{
                                       QStringLiteral("%KEEP%|kept|NO"),
                                       QStringLiteral("%UUID16%|022D01000001010001FFFFFFFFFFFFFF|NO"),
                                       QStringLiteral("%SERIAL%|987654|NO"),
                                       QStringLiteral("%DSK%|") + PrintingMacroState::DefaultTestValue(
                                                                      QStringLiteral("%DSK%")) + QStringLiteral("|YES"),
                                       QStringLiteral("%NAME%|ACME Sensor|NO"),
                                       QStringLiteral("%OTHER%|ENTER TEST VALUE HERE|NO"),
                                   }));
    // One kept row and five imported ones make six. Imported entries move up by one, so the file's
    // Macro 0 is stored as number 1 and its Macro 2 as number 3.
    EXPECT_EQ(stored(QStringLiteral("Count")), QStringLiteral("6"));
    EXPECT_EQ(stored(QStringLiteral("Replace 1")), QStringLiteral("022D01000001010001FFFFFFFFFFFFFF"));
    EXPECT_EQ(stored(QStringLiteral("Convert 3")), QStringLiteral("YES"));

    // The sample DSK is what a label's stripped DSK form takes: 40 digits.
    const QString stripped = ReplaceWithSerialSubString(QStringLiteral("%DSK#STRIPDASHES%"), QStringLiteral("%DSK%"),
                                                        PrintingMacroState::DefaultTestValue(QStringLiteral("%DSK%")));
    EXPECT_EQ(stripped.size(), 40);
    EXPECT_TRUE(std::all_of(stripped.begin(), stripped.end(), [](QChar c) { return c.isDigit(); }));
}

TEST_F(MacroStore, ACancelledImportStillSaves)
{
    // A stale count with no rows behind it. It turns to 0 only if the cancelled import really
    // saves.
    ini->WriteString(QStringLiteral("Print Testing"), QStringLiteral("Count"), QStringLiteral("7"));
    state.SetTestPrinting(true);
    ScriptedPrompts prompts;
    prompts.answerFile(std::nullopt);
    state.Import(prompts);
    EXPECT_TRUE(state.Rows().isEmpty());
    EXPECT_EQ(stored(QStringLiteral("Count")), QStringLiteral("0"));
}

TEST_F(MacroStore, RemovingTheMiddleRowRenumbersAndLeavesOldEntriesUnread)
{
    for (const char *m : {"%A%", "%B%", "%C%"})
        state.Add(QLatin1String(m), QStringLiteral("v") + QLatin1String(m), false);
    // With %B% gone, %C% moves from number 2 to number 1. Nothing erases the old number 2, but
    // Count is now 2, so only numbers 0 and 1 are read.
    state.Remove(1);
    EXPECT_EQ(stored(QStringLiteral("Count")), QStringLiteral("2"));
    EXPECT_EQ(stored(QStringLiteral("Macro 1")), QStringLiteral("%C%"));
    EXPECT_EQ(stored(QStringLiteral("Replace 1")), QStringLiteral("v%C%"));
    EXPECT_EQ(stored(QStringLiteral("Macro 2")), QStringLiteral("%C%")); // stays, unread

    // A fresh state has no rows in memory, so what it shows can only come from the file.
    PrintingMacroState again;
    again.SetIniFile(ini.get());
    again.Section = QStringLiteral("Print Testing");
    again.ReadOptions();
    EXPECT_EQ(texts(again.Rows()), (QStringList{QStringLiteral("%A%|v%A%|"), QStringLiteral("%C%|v%C%|")}));
}

// A change the file refuses (the disk full) is not shown as made: the rows are those stored,
// and the operator is told why.
TEST_F(MacroStore, ARefusedSaveShowsTheStoredRowsAndSaysWhy)
{
    // Saved while there is still room. This is the row that both refused changes below must fall
    // back to.
    state.Add(QStringLiteral("%A%"), QStringLiteral("a"), false);
    const QString refused = QStringLiteral("Failed to Save\nException:\tCannot write ") + ini->FileName()
                            + QStringLiteral(": No space left on device");
    // Stays in force to the end of the test, so both the Add and the Edit are refused.
    AtomicFile::ScopedRoom noRoom(0);
    ScriptedPrompts prompts;
    prompts.answerMessage(OperatorPrompts::ResultOk);
    state.Add(QStringLiteral("%B%"), QStringLiteral("b"), false);
    state.Edit(0, QStringLiteral("%A%"), QStringLiteral("changed"), false);
    EXPECT_EQ(texts(state.Rows()), QStringList{QStringLiteral("%A%|a|")});
    // The reason waits for the event that made the change to return, and is given once.
    EXPECT_TRUE(prompts.asked().isEmpty());
    // Runs the queued message. Two changes were refused, yet a single prompt is expected.
    QCoreApplication::processEvents();
    // Fatal, because the lines below index the first prompt.
    ASSERT_EQ(prompts.asked().size(), 1);
    EXPECT_EQ(prompts.asked()[0].text, refused);
    EXPECT_EQ(prompts.asked()[0].type, OperatorPrompts::MessageType::Error);
}

TEST_F(MacroStore, ConvertEntriesAreWrittenInTestModeOnly)
{
    ini->WriteString(QStringLiteral("Print Testing"), QStringLiteral("Count"), QStringLiteral("1"));
    ini->WriteString(QStringLiteral("Print Testing"), QStringLiteral("Macro 0"), QStringLiteral("%SERIAL%"));
    ini->WriteString(QStringLiteral("Print Testing"), QStringLiteral("Replace 0"), QStringLiteral("ProgStatus.Id"));
    ini->WriteString(QStringLiteral("Print Testing"), QStringLiteral("Convert 0"), QStringLiteral("YES"));

    state.ReadOptions();
    ASSERT_EQ(state.Rows().size(), 1);
    EXPECT_EQ(state.Rows().first().convert, QStringLiteral("YES")); // read always
    // Outside test mode the false passed here must not reach the file: the stored YES survives
    // although the replacement text is saved.
    state.Edit(0, QStringLiteral("%SERIAL%"), QStringLiteral("ProgInfo.Serial"), false);
    EXPECT_EQ(stored(QStringLiteral("Replace 0")), QStringLiteral("ProgInfo.Serial"));
    EXPECT_EQ(stored(QStringLiteral("Convert 0")), QStringLiteral("YES"));
    state.Add(QStringLiteral("%NEW%"), QStringLiteral("Printing.LabelText"), true);
    // Even an explicit true writes no Convert entry outside test mode.
    EXPECT_EQ(stored(QStringLiteral("Convert 1")), QStringLiteral("<none>"));

    state.SetTestPrinting(true);
    // The same kind of edit in test mode does write the flag, turning YES into NO.
    state.Edit(0, QStringLiteral("%SERIAL%"), QStringLiteral("123"), false);
    EXPECT_EQ(stored(QStringLiteral("Convert 0")), QStringLiteral("NO"));
}

TEST(MacroStoreRegistry, UsedWhenNoIniFileIsSetAndTheIniFileWins)
{
    ScopedConfigHome home;
    QTemporaryDir dir;
    RegIniFile reg(QStringLiteral("Software\\Vantora\\Corvane"));
    PrintingMacroState state;
    state.SetRegIniFile(&reg);
    // No Section was set, so the entry lands under the default name, "Pass Printing Macros".
    state.Add(QStringLiteral("%SERIAL%"), QStringLiteral("ProgStatus.Id"), false);
    EXPECT_EQ(reg.ReadString(QStringLiteral("Pass Printing Macros"), QStringLiteral("Macro 0"), {}),
              QStringLiteral("%SERIAL%"));

    IniFile ini(dir.filePath(QStringLiteral("x.ini")));
    state.SetIniFile(&ini);
    // The %SERIAL% row is still in memory, so the ini file receives two rows. The registry keeps
    // its count of 1, which shows that only one of the two stores is written.
    state.Add(QStringLiteral("%B%"), QStringLiteral("b"), false);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Pass Printing Macros"), QStringLiteral("Count"), {}), QStringLiteral("2"));
    EXPECT_EQ(reg.ReadString(QStringLiteral("Pass Printing Macros"), QStringLiteral("Count"), {}), QStringLiteral("1"));
}

TEST(MacroEditorRules, OkNeedsBothTextsAndThePreviewIsHex)
{
    struct Case { const char *macro, *replace; bool ok; } cases[] = {
        {"%SERIAL%", "", false},
        {"", "123", false},
        {"%SERIAL%", "123", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PrintingMacroState::EditorOkEnabled(QLatin1String(c.macro), QLatin1String(c.replace)), c.ok)
            << c.macro << "/" << c.replace;
    // Each character becomes two upper-case hex digits: A is 41 and B is 42. Below, the newline
    // gives 0A, so the leading zero is kept.
    EXPECT_EQ(PrintingMacroState::AsciiPreview(QStringLiteral("AB")), QStringLiteral("4142"));
    EXPECT_EQ(PrintingMacroState::AsciiPreview(QStringLiteral("a\n")), QStringLiteral("610A"));
}

} // namespace
