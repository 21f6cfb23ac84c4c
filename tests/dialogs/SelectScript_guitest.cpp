// The script selection window: what it shows for a script, and how it answers a file
// picked in its browser (wrong type and missing files refused, a "#" or "@" folder warned
// and taken).

#include "common/ScriptedPrompts.h"
#include "dialogs/SelectScript.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using P = OperatorPrompts;

// Puts a small script file on disk for the tests and returns its path, so it can be created and
// named in one step. The folders are made first because QFile does not create them, and "other/"
// and "lot#4/" do not exist yet. The file closes when the function ends.
QString touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(";VSFHeader\r\n");
    return path;
}

} // namespace

TEST(SelectScript, ShowsTheScriptsNameFolderAndDate)
{
    QTemporaryDir dir;
    const QString script = touch(dir.filePath(QStringLiteral("line.VSF")));
    TfSelectScript dialog;
    dialog.SetScriptFile(script);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Select Script"));
    EXPECT_EQ(dialog.edScriptName->text(), QStringLiteral("line.VSF"));
    EXPECT_EQ(dialog.edScript->text(), QFileInfo(script).absolutePath());
    EXPECT_FALSE(dialog.edModifiedDate->text().isEmpty());

    // The same dialog is reused on purpose: the date of the earlier script must be cleared when
    // the new file does not exist, while its name is still shown.
    dialog.SetScriptFile(dir.filePath(QStringLiteral("gone.VSF")));
    EXPECT_EQ(dialog.edScriptName->text(), QStringLiteral("gone.VSF"));
    EXPECT_TRUE(dialog.edModifiedDate->text().isEmpty());
}

// The browse handler is called directly, without showing the dialog. The lower-case "good.vsf" is
// taken, so the type check ignores case. A refused or cancelled pick keeps the start script.
TEST(SelectScript, BrowseTakesOrRefusesThePickedFile)
{
    QTemporaryDir dir;
    const QString start = touch(dir.filePath(QStringLiteral("start.VSF")));
    const QString good = touch(dir.filePath(QStringLiteral("other/good.vsf")));
    const QString marked = touch(dir.filePath(QStringLiteral("lot#4/marked.VSF")));
    const QString text = touch(dir.filePath(QStringLiteral("notes.TXT")));
    struct Row
    {
        std::optional<QString> picked;
        QString box; // the error box's text, empty for none
        QString selected;
    };
    const std::vector<Row> rows = {
        {good, {}, good},
        {marked, QStringLiteral("Warning this file path contains # or @ which will cause Corvane to fail."), marked},
        {text, QStringLiteral("The selected script file has an invalid file type."), start},
        {dir.filePath(QStringLiteral("gone.VSF")), QStringLiteral("Failed to find selected file"), start},
        {std::nullopt, {}, start},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.picked.value_or(QStringLiteral("<cancelled>")).toStdString());
        // Fresh prompts for each row make the first recorded question this row's file request.
        ScriptedPrompts prompts;
        prompts.answerFile(r.picked, QStringLiteral("Select an Vantora Script File."));
        if (!r.box.isEmpty())
            prompts.answerMessage(P::ResultOk, r.box);
        TfSelectScript dialog;
        dialog.SetScriptFile(start);
        dialog.btnBrowseScriptClick();
        EXPECT_EQ(dialog.ScriptFile(), r.selected);
        EXPECT_EQ(dialog.edScriptName->text(), QFileInfo(r.selected).fileName());
        // The checks below read the first entry, which must exist.
        ASSERT_FALSE(prompts.asked().isEmpty());
        EXPECT_EQ(prompts.asked().first().fileRequest.filter, QStringLiteral("Vantora Script Files|*.VSF"));
        // The browser opens in the folder of the current script.
        EXPECT_EQ(prompts.asked().first().fileRequest.folder, QFileInfo(start).absolutePath());
    }
}
