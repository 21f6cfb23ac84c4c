// The text viewer offscreen, opened through the main window as the reports open it:
// formatted RTF and plain reports in one window, its menu and actions, the questions on
// close and on activation, saving an edited RTF, printing to PDF, and the batch report.

#include "StationRig.h"
#include "common/FontLook.h"
#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "platform/IniFile.h"
#include "records/DbFixture.h"
#include "shell/Main.h"
#include "shell/ModalEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QDockWidget>
#include <QMenu>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

using shelltest::StationRig;

namespace {

const QByteArray kInstructions =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\fmodern\\fcharset0 Courier New;}}\r\n"
    "{\\colortbl ;\\red0\\green0\\blue255;\\red192\\green0\\blue0;\\red255\\green255\\blue0;}\r\n"
    "\\pard\\qc\\b\\f0\\fs36\\cf1 Manual Test: Power LED\\cf0\\b0\\fs20\\par\r\n"
    "\\pard\\ql\\fs24 Connect the unit and check that the \\b green\\b0  LED lights within "
    "\\i two seconds\\i0 .\\par\r\n"
    "\\ul Do not\\ulnone  press the reset button. Caf\\'e9 \\u8364? \\highlight3 marked\\highlight0\\par\r\n"
    "\\pard\\qr\\f1\\fs20\\cf2 Serial: %SERIAL_NUM%\\cf0\\par\r\n"
    "}\r\n";

// Each test gets its own fixture: files go into the rig's home folder, a main window built on dm
// opens them, and the checks read the viewer that window reports. Tests create the window as a
// local, so it is destroyed before the members it works on. A viewer belongs to its window's life,
// and after a close and settle() old pointers to it must not be used.
class TextViewerTest : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
    // database or its port.
    void SetUp() override
    {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        ASSERT_TRUE(rig.mapPortToPty());
    }

    // Writes the bytes as given, with no line end conversion, so \r\n reaches the disk. An
    // existing file of that name is replaced, which the reload test uses to rewrite a report. The
    // file is closed when f goes out of scope, before the caller can open the path.
    QString put(const QString &name, const QByteArray &bytes)
    {
        const QString path = rig.home() + QLatin1Char('/') + name;
        QFile f(path);
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a
        // function that returns one.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }

    // A file that cannot be opened gives an empty array, so a check on its first bytes fails
    // instead of the helper.
    static QByteArray bytesOf(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Writes the file and opens it through the main window; the viewer that shows it.
    TfModalEdit *open(TfPell &window, const QString &name, const QByteArray &bytes)
    {
        // A missing viewer is recorded as a failure but the helper still returns, so callers must
        // test the pointer for null before using it.
        window.OpenTextFileModally(put(name, bytes));
        EXPECT_NE(window.textViewer(), nullptr);
        return window.textViewer();
    }

    // Runs the deletions a closed window asked for.
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Members are built in this order and destroyed in reverse: the clock must exist before
    // useClock takes its address, and both outlive the rig, the database and dm.
    FakeClock clock;
    Clock::ScopedSource useClock{&clock};
    StationRig rig;
    dbtest::ScratchDatabase db{dbtest::Engine::SQLite};
    Tdm dm;
};

TEST_F(TextViewerTest, ReportsAndRtfFilesShareOneWindowThatIsFreedOnClose)
{
    TfPell window(dm, {});
    window.show();
    EXPECT_EQ(window.textViewer(), nullptr);
    // The mixed case extension is deliberate input: the file must still be read as RTF.
    const QString rtf = put(QStringLiteral("POWER_LED.Rtf"), kInstructions);
    window.OpenTextFileModally(rtf);
    TfModalEdit *viewer = window.textViewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_TRUE(viewer->isWindow());
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Text File - ") + rtf);
    EXPECT_EQ(viewer->Editor->textCursor().position(), 0);
    EXPECT_TRUE(viewer->Editor->acceptRichText());
    // Loading must not count as an edit, or closing an untouched file would ask about saving.
    EXPECT_FALSE(viewer->Editor->document()->isModified());
    const QTextCursor green = viewer->Editor->document()->find(QStringLiteral("green"));
    // find() returns a cursor that selects the match, and charFormat() then gives the format of
    // the character before its end, here the last letter of "green".
    EXPECT_EQ(green.charFormat().fontWeight(), QFont::Bold);
    EXPECT_EQ(viewer->Editor->document()->find(QStringLiteral("Manual")).block().blockFormat().alignment(),
              Qt::AlignHCenter);
    // The height is kept too small for the sample text, so the vertical scroll bar has to appear.
    viewer->resize(700, 360);
    EXPECT_TRUE(viewer->Editor->verticalScrollBar()->isVisible());
    ASSERT_TRUE(viewer->grab().save(QStringLiteral("/tmp/corvane_text_viewer_rtf.png")));

    // A second report replaces the first in the same window, as plain text.
    const QString report = put(QStringLiteral("BatchSummary_J-1_121326"), "Vantora\r\nBatch Id:\t\tJ-1\r\n");
    window.OpenTextFileModally(report);
    EXPECT_EQ(window.textViewer(), viewer);
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Text File - ") + report);
    // The editor's text has one \n for each \r\n in the file, while the tabs stay as they are.
    EXPECT_EQ(viewer->Editor->toPlainText(), QStringLiteral("Vantora\nBatch Id:\t\tJ-1\n"));
    EXPECT_FALSE(viewer->Editor->acceptRichText());
    EXPECT_EQ(fontlook::unequalAdvances(viewer->Editor->font()), QString()) << "a plain report is shown fixed-width";
    const QString record = put(QStringLiteral("Report_57.txt"),
                               "Auto-Programming Diagnostic Info:\r\nProject Name:\tMain\r\nStatus:\t\tPASS\r\n"
                               "Message:\tProgramming complete\r\nInfo:\t\tnone\r\nTarget Voltage:\t3.30 V\r\n");
    window.OpenTextFileModally(record);
    QApplication::processEvents();
    ASSERT_TRUE(viewer->grab().save(QStringLiteral("/tmp/corvane_text_viewer_report.png")));
    window.OpenTextFileModally(report);
    // The content starts like RTF but the name ends in .txt, so the markup must appear as text and
    // not be interpreted.
    const QString txt = put(QStringLiteral("notes.txt"), "{\\rtf1 shown as written}");
    window.OpenTextFileModally(txt);
    EXPECT_EQ(viewer->Editor->toPlainText(), QStringLiteral("{\\rtf1 shown as written}"));

    // A file that cannot be shown leaves an open viewer as it was ...
    ScriptedPrompts prompts;
    // The answer is queued before the call, because the message comes up inside it.
    prompts.answerMessage(OperatorPrompts::ResultOk, QStringLiteral("Cannot open "));
    window.OpenTextFileModally(rig.home() + QStringLiteral("/missing.txt"));
    EXPECT_EQ(window.textViewer(), viewer);
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Text File - ") + txt);

    // ... closing it unmodified asks nothing, frees it, and the main window forgets it ...
    EXPECT_TRUE(viewer->close());
    // The closed viewer is deleted by a deferred event, and the test runs no event loop to deliver
    // it. Without this step the window would still report the viewer; after it the local pointer
    // is dangling.
    settle();
    EXPECT_EQ(window.textViewer(), nullptr);

    // ... and with no viewer open, a file that cannot be shown opens none.
    prompts.answerMessage(OperatorPrompts::ResultOk, QStringLiteral("Cannot open "));
    window.OpenTextFileModally(rig.home() + QStringLiteral("/missing.txt"));
    settle();
    EXPECT_EQ(window.textViewer(), nullptr);
    window.OpenTextFileModally(report);
    ASSERT_NE(window.textViewer(), nullptr);
    EXPECT_TRUE(window.textViewer()->isVisible());
}

TEST_F(TextViewerTest, MenuActionsClipboardAndWordWrap)
{
    TfPell window(dm, {});
    TfModalEdit *viewer = open(window, QStringLiteral("r.txt"), "alpha beta");
    ASSERT_NE(viewer, nullptr);

    QStringList items;
    // Each entry becomes its text, a space and its shortcut, so one without a shortcut ends in a
    // space, as in "&Print ". Separators become "-", which fixes the grouping as well as the
    // order.
    for (const QAction *a : viewer->PopupMenu->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text() + QLatin1Char(' ') + a->shortcut().toString());
    EXPECT_EQ(items, (QStringList{"Cu&t Ctrl+X", "&Copy Ctrl+C", "&Paste Ctrl+V", "-", "Change &Font... ", "-",
                                  "&Print "}));
    // New and Word Wrap belong to the window and to no menu.
    EXPECT_TRUE(viewer->actions().contains(viewer->actNew));
    EXPECT_FALSE(viewer->PopupMenu->actions().contains(viewer->actNew));
    EXPECT_FALSE(viewer->PopupMenu->actions().contains(viewer->actWordWrap));

    QTextCursor c = viewer->Editor->textCursor();
    c.setPosition(0);
    // Positions 0 to 6 take in the five letters of "alpha" and the space after it, which leaves
    // "beta".
    c.setPosition(6, QTextCursor::KeepAnchor);
    viewer->Editor->setTextCursor(c);
    viewer->actCut->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("alpha "));
    EXPECT_EQ(viewer->Editor->toPlainText(), QStringLiteral("beta"));
    // After the cut the cursor stands at the start, where a paste would only restore "alpha beta".
    // Moving to the end gives "betaalpha " and shows that the paste follows the cursor.
    viewer->Editor->moveCursor(QTextCursor::End);
    viewer->actPaste->trigger();
    EXPECT_EQ(viewer->Editor->toPlainText(), QStringLiteral("betaalpha "));
    EXPECT_TRUE(viewer->State().modified());

    EXPECT_TRUE(viewer->actWordWrap->isChecked());
    EXPECT_EQ(viewer->Editor->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // Triggering a checkable action flips its state, so the first trigger turns wrapping off and
    // the second turns it on again.
    viewer->actWordWrap->trigger();
    EXPECT_FALSE(viewer->actWordWrap->isChecked());
    EXPECT_EQ(viewer->Editor->lineWrapMode(), QTextEdit::NoWrap);
    EXPECT_EQ(viewer->Editor->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    viewer->actWordWrap->trigger();
    EXPECT_TRUE(viewer->actWordWrap->isChecked());
    EXPECT_EQ(viewer->Editor->lineWrapMode(), QTextEdit::WidgetWidth);

    // New asks about the changes first; No empties the viewer.
    ScriptedPrompts prompts;
    // The cut and paste above left the document modified, which is why New has a question to ask.
    prompts.answerMessage(OperatorPrompts::ResultNo, QStringLiteral("The current file has changed!"));
    viewer->actNew->trigger();
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Text File - Untitled.txt"));
    EXPECT_TRUE(viewer->Editor->toPlainText().isEmpty());
}

TEST_F(TextViewerTest, AnEditedRtfIsSavedOnCloseAndReopensFormatted)
{
    TfPell window(dm, {});
    TfModalEdit *viewer = open(window, QStringLiteral("steps.rtf"), kInstructions);
    ASSERT_NE(viewer, nullptr);
    // Copied now, since the path is needed after the viewer has been freed.
    const QString rtf = viewer->State().FileName;
    // The check after reopening expects " Step 2" directly behind %SERIAL_NUM%, so the end of the
    // document must be on the serial line and not in an empty paragraph after it.
    viewer->Editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(viewer->Editor, QStringLiteral(" Step 2"));
    QTextCursor c = viewer->Editor->document()->find(QStringLiteral("Step 2"));
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    // Merging sets only the weight on the selected words; their font and colour stay.
    c.mergeCharFormat(bold);

    // Cancel keeps the window and the edit.
    ScriptedPrompts prompts;
    prompts.answerMessage(OperatorPrompts::ResultCancel, QStringLiteral("Save changes to ") + rtf + QLatin1Char('?'));
    // close() returns false when the window refuses to close, here because the question was
    // cancelled. The next close asks again and gets its own answer.
    EXPECT_FALSE(viewer->close());
    EXPECT_TRUE(viewer->isVisible());
    prompts.answerMessage(OperatorPrompts::ResultYes, QStringLiteral("Save changes to ") + rtf + QLatin1Char('?'));
    EXPECT_TRUE(viewer->close());
    settle();
    EXPECT_EQ(window.textViewer(), nullptr);
    // The saved file must still be RTF, not the plain text of the editor.
    EXPECT_TRUE(bytesOf(rtf).startsWith("{\\rtf1"));

    window.OpenTextFileModally(rtf);
    // The earlier viewer was freed by settle(), so the pointer is fetched again.
    viewer = window.textViewer();
    ASSERT_NE(viewer, nullptr);
    const QTextDocument *doc = viewer->Editor->document();
    EXPECT_TRUE(doc->toPlainText().contains(QStringLiteral("Serial: %SERIAL_NUM% Step 2")));
    EXPECT_EQ(doc->find(QStringLiteral("Step 2")).charFormat().fontWeight(), QFont::Bold);
    EXPECT_EQ(doc->find(QStringLiteral("green")).charFormat().fontWeight(), QFont::Bold);
    EXPECT_EQ(doc->find(QStringLiteral("Caf\u00e9 \u20ac")).charFormat().fontWeight(), QFont::Normal);
    EXPECT_EQ(doc->find(QStringLiteral("Serial")).block().blockFormat().alignment(), Qt::AlignRight);
    EXPECT_EQ(doc->find(QStringLiteral("Serial")).charFormat().foreground().color(), QColor(192, 0, 0));
}

TEST_F(TextViewerTest, ARewrittenFileBringsTheReloadQuestionWhenTheViewerIsActivated)
{
    TfPell window(dm, {});
    window.show();
    const QString report = put(QStringLiteral("BatchSummary_J-2_121326"), "first run\r\n");
    // Dating the file 30 seconds back makes the rewrite clearly newer, even where file times are
    // coarse. The real clock is used because the file system stamps the rewrite, not the fake
    // clock.
    const QDateTime loaded = QDateTime::currentDateTime().addSecs(-30);
    {
        QFile f(report);
        // ReadWrite keeps the content, where WriteOnly would empty the file. setFileTime() needs
        // an open file, and the block closes it before the viewer loads it.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(loaded, QFileDevice::FileModificationTime));
    }
    window.OpenTextFileModally(report);
    TfModalEdit *viewer = window.textViewer();
    ASSERT_NE(viewer, nullptr);
    QApplication::setActiveWindow(viewer);
    ASSERT_TRUE(viewer->isActiveWindow());

    put(QStringLiteral("BatchSummary_J-2_121326"), "second run\r\n");
    // The viewer must lose activation first, as activating the window that is already active would
    // bring no activation event.
    QApplication::setActiveWindow(&window);
    ScriptedPrompts prompts;
    prompts.answerMessage(OperatorPrompts::ResultYes, QStringLiteral("File has been updated.\nDow you want to reload now?"));
    QApplication::setActiveWindow(viewer);
    EXPECT_EQ(prompts.unanswered(), 0);
    EXPECT_EQ(viewer->Editor->toPlainText(), QStringLiteral("second run\n"));
    EXPECT_EQ(viewer->Editor->textCursor().position(), 0);
    // Activated again without a change on disk: no question.
    QApplication::setActiveWindow(&window);
    QApplication::setActiveWindow(viewer);
    // The count covers both activations: the one question is from the first.
    EXPECT_EQ(prompts.asked().size(), 1);
}

TEST_F(TextViewerTest, PrintsToAPdfFileWithTheFileNameAsTitle)
{
    TfPell window(dm, {});
    TfModalEdit *viewer = open(window, QStringLiteral("print_me.rtf"), kInstructions);
    ASSERT_NE(viewer, nullptr);
    const QString rtf = viewer->State().FileName;

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = rig.home() + QStringLiteral("/out.pdf");
    printer.setOutputFileName(pdf);
    EXPECT_TRUE(viewer->print(printer));
    // The document name is the full path, which the PDF then carries as its title.
    EXPECT_EQ(printer.docName(), rtf);
    const QByteArray bytes = bytesOf(pdf);
    EXPECT_TRUE(bytes.startsWith("%PDF-"));
    // The title goes into the document information as UTF-16.
    QByteArray title = "/Title (\xfe\xff";
    for (const QChar ch : rtf) {
        title += char(ch.unicode() >> 8);
        title += char(ch.unicode() & 0xff);
    }
    EXPECT_TRUE(bytes.contains(title + ')'));

    // A printer that cannot print is told to the operator.
    ScriptedPrompts prompts;
    prompts.answerMessage(OperatorPrompts::ResultOk, QStringLiteral("Printing ") + rtf + QStringLiteral(" failed."));
    QPrinter broken;
    broken.setOutputFormat(QPrinter::PdfFormat);
    // The folder does not exist, so the output file cannot be created and printing fails.
    broken.setOutputFileName(rig.home() + QStringLiteral("/no/such/folder/out.pdf"));
    EXPECT_FALSE(viewer->print(broken));
}

TEST_F(TextViewerTest, TheBatchReportButtonShowsTheReportInTheViewer)
{
    // The configuration and the batch id are written before the window is built, so they are in
    // place when it starts up.
    rig.writeConfiguration({{"General", "No of Pell", "1"},
                            {"General", "Batch Counting", "1"},
                            {"DB", "Connection", db.connectionString()}});
    IniFile ini(rig.dataFolder() + QStringLiteral("/Corvane.INI"));
    ini.WriteString(QStringLiteral("Batch Stats"), QStringLiteral("Batch Id"), QStringLiteral("J-7"));
    TfPell window(dm, {});
    window.show();
    // Runs the start-up step directly instead of waiting for its timer. The main timer is then
    // stopped, so the station does not tick by itself during the checks.
    window.timerStartupTimer();
    window.station().timerMain.stop();
    // The button is found by its object name, so renaming it makes this lookup return null.
    auto *report = window.dxBatchDockPanel()->findChild<QPushButton *>(QStringLiteral("btnBatchReport"));
    ASSERT_NE(report, nullptr);
    // click() does nothing on a disabled button, so this is checked first; otherwise the failure
    // would only show as a missing viewer.
    ASSERT_TRUE(report->isEnabled());
    report->click();

    TfModalEdit *viewer = window.textViewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_TRUE(viewer->State().plainText());
    EXPECT_TRUE(viewer->windowTitle().startsWith(QStringLiteral("Text File - ") + window.station().DataFolder));
    // The batch id from the INI file becomes part of the report's file name; what follows the
    // underscore is left open.
    EXPECT_TRUE(viewer->windowTitle().contains(QStringLiteral("BatchSummary_J-7_")));
    EXPECT_TRUE(viewer->Editor->toPlainText().startsWith(QStringLiteral("Vantora\nVantora Corvane - ")));
    EXPECT_TRUE(viewer->Editor->toPlainText().contains(QStringLiteral("Batch Id:\t\tJ-7\n")));
}

} // namespace
