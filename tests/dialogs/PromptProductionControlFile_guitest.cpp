// The production control file window offscreen: the viewer, a script given or named by the
// file, a file with errors refused with the error box, Browse, and the stored placement.

#include "dialogs/PromptProductionControlFile.h"
#include "dialogs/QtOperatorPrompts.h"

#include "common/QtPrinters.h"
#include "common/ScopedConfigHome.h"
#include "common/ScriptedPrompts.h"
#include "dialogs/PromptTestSupport.h"
#include "platform/KWMessageDlg.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace {

using OP = OperatorPrompts;

// Holds a line break of its own, so that in the control files it fills the rest of the QRCODE line
// and then a second line for the format entry.
const QByteArray kQR = "9001%CHECKSUM%003%DSK%0220000000000100002002590642%UUID16FORMAT%%UUID16%\r\nUUID16FORMAT,01";

// Builds a folder with a complete control file and one that lacks its script entry. The tests open
// the window on either of them and check both the answer and the file name handed back.
class ControlFileWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The two files that the control files refer to. The script lies there as main.VSF,
        // although With.csv names main.txt and one test passes just Main.
        write(QStringLiteral("label.txt"), "^XA^XZ");
        write(QStringLiteral("main.VSF"), "x");
        withScript = write(QStringLiteral("With.csv"), "SCRIPTNAME,main.txt\r\nLABELCONTROL,label.txt\r\nQRCODE," + kQR + "\r\n");
        // Differs from With.csv in the missing SCRIPTNAME line alone, so an error found in it can
        // come from nothing else.
        withoutScript = write(QStringLiteral("Without.csv"), "LABELCONTROL,label.txt\r\nQRCODE," + kQR + "\r\n");
    }

    // Returns the full path, which is what the window takes and gives back; its file name field
    // shows just the last part.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString file = dir.filePath(name);
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return file;
    }

    static OP::FileRequest chooser()
    {
        OP::FileRequest r;
        r.title = QStringLiteral("Pick");
        r.filter = QStringLiteral("Production Control Files (*.CSV)|*.CSV");
        return r;
    }

    // Runs Display; act sees the window once it shows.
    bool display(const QString &scriptName, const QString &initial, const std::optional<OP::FileRequest> &files,
                 std::function<void(TfPromptProductionControlFile &)> act)
    {
        whenShown<TfPromptProductionControlFile>(fPromptProductionControlFile, std::move(act));
        // fileName is handed over for the window to fill in, and error boxes and file choosers go
        // to the scripted prompts.
        return TfPromptProductionControlFile::Display(QStringLiteral("Caption"), scriptName, fileName, initial, files,
                                                      boxes);
    }

    ScopedConfigHome home;
    QTemporaryDir dir;
    QString withScript;
    QString withoutScript;
    // A marker rather than an empty string, so that a test can tell "left alone" from "cleared"
    // after the window closes without a choice.
    QString fileName = QStringLiteral("unchanged");
    ScriptedPrompts boxes;
};

TEST_F(ControlFileWindow, WithoutChooserItIsAViewer)
{
    // The checks inside the callback count for nothing if it never runs; this flag proves that it
    // did.
    bool seen = false;
    // With no chooser there is nothing to pick: Browse and OK are hidden, and the answer is false
    // even though the file has no errors.
    EXPECT_FALSE(display(QString(), withScript, std::nullopt, [&](TfPromptProductionControlFile &d) {
        seen = true;
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Caption"));
        EXPECT_EQ(d.btnCancel->text(), QStringLiteral("&Close"));
        EXPECT_FALSE(d.panBrowse->isVisible());
        EXPECT_FALSE(d.btnOK->isVisible());
        EXPECT_FALSE(d.panTop->isVisible());
        EXPECT_EQ(d.edFileName->text(), QStringLiteral("With.csv"));
        EXPECT_EQ(d.edFileName->toolTip(), withScript);
        EXPECT_TRUE(d.memPreview->toPlainText().contains(QStringLiteral("Script Name:\t\tmain.txt")));
        d.btnCancel->click();
    }));
    EXPECT_TRUE(seen);
    EXPECT_EQ(fileName, QStringLiteral("unchanged"));
    // The placement is stored even when the window is left by Close and nothing was chosen.
    EXPECT_FALSE(PromptWindow::storedPlacement(QStringLiteral("fPromptProductionControlFile")).isEmpty());
    EXPECT_EQ(fPromptProductionControlFile, nullptr);
}

TEST_F(ControlFileWindow, GivenScriptNeedsNoScriptEntry)
{
    // The same file is refused in the next test. Here the script name comes from the caller, so
    // its absence from the file is no error, and the name is shown in the top panel.
    EXPECT_TRUE(display(QStringLiteral("Main"), withoutScript, chooser(), [](TfPromptProductionControlFile &d) {
        EXPECT_TRUE(d.panTop->isVisible());
        EXPECT_EQ(d.edScriptName->text(), QStringLiteral("Main"));
        EXPECT_EQ(d.btnCancel->text(), QStringLiteral("&Cancel"));
        EXPECT_TRUE(d.btnOK->isEnabled());
        EXPECT_EQ(d.FErrorText(), QString());
        d.btnOK->click();
    }));
    EXPECT_EQ(fileName, withoutScript);
}

TEST_F(ControlFileWindow, FileWithErrorsIsRefusedUntilCancelled)
{
    // Queued in advance, since the box appears during the click on OK and has to be answered for
    // that click to return.
    boxes.answerMessage(mrOk, QStringLiteral("Errors found:"));
    EXPECT_FALSE(display(QString(), withoutScript, chooser(), [&](TfPromptProductionControlFile &d) {
        EXPECT_EQ(d.FErrorText(), QStringLiteral("Script name not found in Production Control file\n"));
        // OK stays enabled for a file with errors; they are reported when it is pressed. It is
        // disabled when there is no file, as the Browse test shows.
        ASSERT_TRUE(d.btnOK->isEnabled());
        d.btnOK->click();
        EXPECT_TRUE(d.isVisible()) << "the window stays open";
        d.btnCancel->click();
    }));
    EXPECT_EQ(fileName, QStringLiteral("unchanged"));
    // An assertion that ends the test, because first() below must not be called on an empty list.
    ASSERT_EQ(boxes.asked().size(), 1);
    EXPECT_EQ(boxes.asked().first().type, OP::MessageType::Error);
    // The list of errors already ends in a line break, so the two that follow leave two blank
    // lines before the closing request.
    EXPECT_EQ(boxes.asked().first().text,
              QStringLiteral("Operation: Load Production Control File\nResult:\tFAIL\n\nErrors found:\n"
                             "Script name not found in Production Control file\n"
                             "\n\nPlease correct the errors in the Production Control File."));
}

TEST_F(ControlFileWindow, BrowseShowsAndChecksTheChosenFile)
{
    // Two answers used in order: the first Browse is cancelled, the second picks the file. Both
    // also name the chooser's title.
    boxes.answerFile(std::nullopt, QStringLiteral("Pick")).answerFile(withScript, QStringLiteral("Pick"));
    // Opened without a file, so the preview reports it as not found and OK waits until the second
    // Browse has supplied one.
    EXPECT_TRUE(display(QString(), QString(), chooser(), [&](TfPromptProductionControlFile &d) {
        EXPECT_FALSE(d.btnOK->isEnabled()) << "no file yet";
        EXPECT_EQ(d.memPreview->toPlainText(), QStringLiteral("File not found!"));
        d.btnBrowse->click(); // cancelled: nothing changes
        EXPECT_FALSE(d.btnOK->isEnabled());
        d.btnBrowse->click();
        EXPECT_EQ(d.edFileName->text(), QStringLiteral("With.csv"));
        EXPECT_TRUE(d.btnOK->isEnabled());
        d.btnOK->click();
    }));
    EXPECT_EQ(fileName, withScript);
}

TEST_F(ControlFileWindow, EscapeChoosesNothing)
{
    // reject() is what QDialog calls for the Escape key. A valid file is loaded, so only the way
    // out explains the answer of false.
    EXPECT_FALSE(display(QString(), withScript, chooser(), [](TfPromptProductionControlFile &d) { d.reject(); }));
    EXPECT_EQ(fileName, QStringLiteral("unchanged"));
}

TEST_F(ControlFileWindow, StationPromptsOpenTheWindow)
{
    // The same window through the general interface: the request carries caption, file and
    // chooser, and the chosen path comes back as an optional instead of through a reference.
    QtOperatorPrompts station;
    OP::ProductionControlFileRequest request;
    request.caption = QStringLiteral("Select Production Control File");
    request.initialFile = withScript;
    request.chooser = chooser();
    whenShown<TfPromptProductionControlFile>(fPromptProductionControlFile, [](TfPromptProductionControlFile &d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Select Production Control File"));
        d.btnOK->click();
    });
    EXPECT_EQ(station.askProductionControlFile(request), std::optional<QString>(withScript));
}

} // namespace
