// The printing macros frame and its editor offscreen: columns and actions by mode, adding
// and editing through the editor, and the editor's controls.

#include "dialogs/PrintingMacro.h"

#include "common/QtPrinters.h"
#include "PromptTestSupport.h"
#include "platform/IniFile.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Runs the real frame and its modal editor, going from widget to widget as an operator would. A
// test queues a handler for the editor, triggers the frame's add or edit action, and checks the
// list and the ini file once the editor has closed. The handler must be in place beforehand,
// because the action does not return until the dialog is finished. Test mode is switched per test,
// since it changes the columns, the import action and the editor's controls. The last test opens
// the editor on its own, without a frame.
class MacroFrame : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ini = std::make_unique<IniFile>(dir.filePath(QStringLiteral("Station.KF~")));
        frame.SetIniFile(ini.get());
        frame.resize(560, 220);
    }

    QStringList header() const
    {
        QStringList texts;
        for (int c = 0; c < frame.lvMacros->columnCount(); ++c)
            texts << frame.lvMacros->headerItem()->text(c);
        return texts;
    }

    // The order matters on destruction: the frame goes before the ini file it was given, and the
    // ini file before its folder.
    QTemporaryDir dir;
    std::unique_ptr<IniFile> ini;
    TfraPrintingMacro frame;
};

TEST_F(MacroFrame, ColumnsAndActionsFollowTheMode)
{
    EXPECT_EQ(header(), (QStringList{QStringLiteral("Macro"), QStringLiteral("Replace With")}));
    // The second column is 350 wide with two columns and gives up 100 when Convert appears.
    EXPECT_EQ(frame.lvMacros->columnWidth(1), 350);
    EXPECT_FALSE(frame.actImport->isVisible());
    EXPECT_FALSE(frame.actEdit->isEnabled());
    EXPECT_FALSE(frame.actRemove->isEnabled());

    frame.SetTestPrinting(true);
    EXPECT_EQ(header(), (QStringList{QStringLiteral("Macro"), QStringLiteral("Replace With"), QStringLiteral("Convert")}));
    EXPECT_EQ(frame.lvMacros->columnWidth(1), 250);
    EXPECT_TRUE(frame.actImport->isVisible());

    frame.AddMacro(QStringLiteral("%A%"), QStringLiteral("1"), true);
    frame.AddMacro(QStringLiteral("%B%"), QStringLiteral("2"), false);
    frame.lvMacros->topLevelItem(0)->setSelected(true);
    EXPECT_TRUE(frame.actEdit->isEnabled());
    // Selecting a second row adds to the selection rather than moving it. Editing needs exactly
    // one row, so the action goes off again.
    frame.lvMacros->topLevelItem(1)->setSelected(true);
    EXPECT_FALSE(frame.actEdit->isEnabled()); // two rows selected
    EXPECT_EQ(frame.lvMacros->topLevelItem(0)->text(2), QStringLiteral("YES"));
    frame.show();
    frame.grab().save(QStringLiteral("/tmp/corvane-printing-macros.png"));
}

TEST_F(MacroFrame, AddThroughTheEditorSavesTheList)
{
    frame.SetTestPrinting(true);
    whenModal<TfEditMacroParams>([](TfEditMacroParams &editor) {
        EXPECT_EQ(editor.windowTitle(), QStringLiteral("Add Macro Replacement"));
        EXPECT_TRUE(editor.chConvertToASCII->isVisible());
        EXPECT_FALSE(editor.sbtnReplace->isVisible());
        EXPECT_EQ(editor.lReplace->text(), QStringLiteral("Replace Macro with value"));
        editor.eMacro->setText(QStringLiteral("%SERIAL%"));
        // OK follows the texts as they change: a macro alone is not enough, and the replacement
        // set next enables it.
        EXPECT_FALSE(editor.btnOK->isEnabled()); // no replacement yet
        editor.eReplace->setText(QStringLiteral("AB"));
        EXPECT_TRUE(editor.btnOK->isEnabled());
        EXPECT_FALSE(editor.ePreview->isVisible());
        editor.chConvertToASCII->setChecked(true);
        // The preview appears only once conversion is ticked, and shows "AB" as its hex codes 41
        // and 42.
        EXPECT_TRUE(editor.ePreview->isVisible());
        EXPECT_EQ(editor.ePreview->text(), QStringLiteral("4142"));
        editor.grab().save(QStringLiteral("/tmp/corvane-macro-editor-test.png"));
        editor.btnOK->click();
    });
    // Opens the editor and returns after the handler has clicked OK, so the checks below see the
    // finished row.
    frame.AddClick();
    ASSERT_EQ(frame.lvMacros->topLevelItemCount(), 1);
    EXPECT_EQ(frame.lvMacros->topLevelItem(0)->text(2), QStringLiteral("YES"));
    EXPECT_EQ(ini->ReadString(QStringLiteral("Pass Printing Macros"), QStringLiteral("Replace 0"), {}),
              QStringLiteral("AB"));
}

TEST_F(MacroFrame, EditShowsTheRowAndCancelChangesNothing)
{
    frame.SetTestPrinting(true);
    frame.AddMacro(QStringLiteral("%SERIAL%"), QStringLiteral("123"), true);
    // The row is saved explicitly, so the file already holds an entry before the edits start.
    frame.SaveOptions();
    // EditClick works on the selected row, so the selection has to be made first.
    frame.lvMacros->topLevelItem(0)->setSelected(true);
    whenModal<TfEditMacroParams>([](TfEditMacroParams &editor) {
        EXPECT_EQ(editor.windowTitle(), QStringLiteral("Edit Macro Replacement"));
        EXPECT_EQ(editor.Macro(), QStringLiteral("%SERIAL%"));
        EXPECT_EQ(editor.ReplaceWith(), QStringLiteral("123"));
        EXPECT_TRUE(editor.ConvertToASCII());
        editor.eReplace->setText(QStringLiteral("456"));
        editor.btnCancel->click();
    });
    // The handler typed 456 and then cancelled, so the row must still show 123.
    frame.EditClick();
    EXPECT_EQ(frame.lvMacros->topLevelItem(0)->text(1), QStringLiteral("123"));

    whenModal<TfEditMacroParams>([](TfEditMacroParams &editor) {
        editor.chConvertToASCII->setChecked(false);
        editor.eReplace->setText(QStringLiteral("789"));
        editor.btnOK->click();
    });
    // The row is still selected after the cancelled edit, so it can be edited again. This time OK
    // carries both the text and the cleared tick through to the file.
    frame.EditClick();
    EXPECT_EQ(frame.lvMacros->topLevelItem(0)->text(1), QStringLiteral("789"));
    EXPECT_EQ(ini->ReadString(QStringLiteral("Pass Printing Macros"), QStringLiteral("Convert 0"), {}),
              QStringLiteral("NO"));
}

TEST(MacroEditor, OutsideTestModeOffersTheFieldPicker)
{
    TfEditMacroParams editor;
    editor.SetTestPrinting(false);
    editor.show();
    EXPECT_TRUE(editor.sbtnReplace->isVisible());
    EXPECT_EQ(editor.sbtnReplace->toolTip(), QStringLiteral("Select database field"));
    EXPECT_FALSE(editor.chConvertToASCII->isVisible());
    EXPECT_FALSE(editor.ePreview->isVisible());
    EXPECT_EQ(editor.lReplace->text(), QStringLiteral("Replace Macro with value from database"));
    // Text is inserted at the cursor, as typing or pasting would do, so the length limit applies:
    // of 33 characters, 32 stay.
    editor.eMacro->insert(QString(33, QLatin1Char('M')));
    QCoreApplication::processEvents(); // the part that fits goes in as an edit of its own
    EXPECT_EQ(editor.eMacro->text(), QString(32, QLatin1Char('M'))) << "a macro is 32 characters at most";
    // Filling the editor through its setters must update the OK button just as typing does.
    editor.SetMacro(QStringLiteral("%SERIAL%"));
    editor.SetReplaceWith(QStringLiteral("ProgStatus.Id"));
    EXPECT_TRUE(editor.btnOK->isEnabled());
    editor.grab().save(QStringLiteral("/tmp/corvane-macro-editor-db.png"));
}

} // namespace
