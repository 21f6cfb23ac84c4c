// The text viewer's rules without a window: how a file is shown, what saving writes, and
// the questions on New, on close and when the file changed on disk.

#include "shell/ModalEditState.h"

#include "common/FontLook.h"
#include "common/LogCapture.h"
#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "platform/RtfReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextCursor>

#include <gtest/gtest.h>

namespace {

using Prompts = OperatorPrompts;

class ModalEditTest : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return dir.filePath(name); }

    QString put(const QString &name, const QByteArray &bytes)
    {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path(name);
    }

    QByteArray bytesOf(const QString &file) const
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // Moves a file's modification time, as a rewrite by another program would.
    static void touch(const QString &file, const QDateTime &when)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    }

    static void type(ModalEditState &s, const QString &text)
    {
        QTextCursor c(&s.document());
        c.movePosition(QTextCursor::End);
        c.insertText(text);
    }

    QTemporaryDir dir;
    ScriptedPrompts prompts;
};

const QByteArray kRtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard\\qc\\b\\f0\\fs20 Title\\b0\\par\\pard Caf\\'e9\\par}";

TEST_F(ModalEditTest, OpensPlainTextUnlessTheExtensionIsRtfInAnyCase)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        bool plain;
        const char16_t *text;
    };
    const Case cases[] = {
        {"report.rtf", kRtf, false, u"Title\u2029Caf\u00e9"},
        {"REPORT.RTF", kRtf, false, u"Title\u2029Caf\u00e9"},
        {"a.b.Rtf", kRtf, false, u"Title\u2029Caf\u00e9"},
        // RTF in a file of another name is its text.
        {"notes.txt", kRtf, true, u"{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard\\qc\\b\\f0\\fs20 Title\\b0\\par\\pard Caf\\'e9\\par}"},
        {"BatchSummary_B1_121326", "Vantora\r\nBatch Id:\t\tB1\r\n", true, u"Vantora\u2029Batch Id:\t\tB1\u2029"},
        {"rtf", kRtf, true, nullptr},
        // An .rtf file without RTF in it shows as its text, as the rich-edit control does.
        {"plain.rtf", "just words\r\n", false, u"just words\u2029"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ModalEditState s;
        const QString file = put(QLatin1String(c.name), c.bytes);
        ASSERT_TRUE(s.OpenFile(file));
        EXPECT_EQ(s.plainText(), c.plain);
        EXPECT_EQ(s.caption(), QStringLiteral("Text File - ") + file);
        EXPECT_EQ(s.FileName, file);
        EXPECT_EQ(s.WatchedFile, file);
        EXPECT_EQ(s.LoadedAge, QFileInfo(file).lastModified());
        EXPECT_FALSE(s.modified());
        EXPECT_EQ(s.document().toRawText(), c.text ? QString::fromUtf16(c.text) : QString::fromLatin1(c.bytes));
    }
    ModalEditState s;
    ASSERT_TRUE(s.OpenFile(put(QStringLiteral("f.rtf"), kRtf)));
    const QTextCursor title = s.document().find(QStringLiteral("Title"));
    EXPECT_EQ(title.charFormat().fontWeight(), QFont::Bold);
    EXPECT_EQ(title.block().blockFormat().alignment(), Qt::AlignHCenter);
}

// The character cell where a line's text after its tabs starts, as the document lays it
// out: its x position in widths of the font's blank. Counted in cells, not pixels, so that
// no font's rounding decides the outcome.
int valueCell(QTextDocument &doc, int block)
{
    doc.setTextWidth(2000);
    (void)doc.size(); // lays every block out
    const QTextBlock b = doc.findBlockByNumber(block);
    const QString text = b.text();
    const qreal x = b.layout()->lineAt(0).cursorToX(int(text.lastIndexOf(QLatin1Char('\t'))) + 1);
    return qRound(x / QFontMetricsF(doc.defaultFont()).horizontalAdvance(QLatin1Char(' ')));
}

TEST_F(ModalEditTest, APlainReportIsShownInAFixedWidthFontWithItsValuesInOneColumn)
{
    // Labels of different lengths, one or two tabs apart from their values, as the record's
    // report writes them: eight characters a tab stop put every value in the 17th column.
    const QByteArray report = "Project Name:\tMain\r\nStatus:\t\tPASS\r\nMessage:\tDone\r\nInfo:\t\tnone\r\n";
    ModalEditState s;
    ASSERT_TRUE(s.OpenFile(put(QStringLiteral("Report_57.txt"), report)));
    EXPECT_EQ(fontlook::unequalAdvances(s.document().defaultFont()), QString());
    for (int block = 0; block < 4; ++block)
        EXPECT_EQ(valueCell(s.document(), block), 16) << block;

    // RTF keeps its own fonts, shown beside the application's; a plain report after it is
    // fixed-width again.
    ASSERT_TRUE(s.OpenFile(put(QStringLiteral("f.rtf"), kRtf)));
    EXPECT_EQ(s.document().defaultFont(), QGuiApplication::font());
    ASSERT_TRUE(s.OpenFile(put(QStringLiteral("Report_58.txt"), report)));
    EXPECT_EQ(fontlook::unequalAdvances(s.document().defaultFont()), QString());
}

TEST_F(ModalEditTest, AFileThatCannotBeShownIsReportedAndChangesNothing)
{
    ModalEditState s;
    const QString shown = put(QStringLiteral("shown.txt"), "kept text");
    ASSERT_TRUE(s.OpenFile(shown));
    type(s, QStringLiteral(" and edits"));

    struct Case
    {
        QString file;
        const char *error;
    };
    const Case cases[] = {
        {path(QStringLiteral("missing.txt")), "No such file"},
        {put(QStringLiteral("deep.rtf"), "{\\rtf1" + QByteArray(1000, '{')), "nested deeper than 256 levels"},
        {put(QStringLiteral("many.txt"), QByteArray("\n").repeated(RtfReader::Limits().maxRuns + 1)),
         "more than 500000 lines"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        prompts.answerMessage(Prompts::ResultOk, QStringLiteral("Cannot open ") + c.file + QStringLiteral(":\n"));
        EXPECT_FALSE(s.OpenFile(c.file));
        EXPECT_TRUE(prompts.asked().last().text.contains(QLatin1String(c.error))) << prompts.asked().last().text.toStdString();
        EXPECT_EQ(prompts.asked().last().type, Prompts::MessageType::Error);
        EXPECT_EQ(s.FileName, shown);
        EXPECT_EQ(s.caption(), QStringLiteral("Text File - ") + shown);
        EXPECT_EQ(s.document().toPlainText(), QStringLiteral("kept text and edits"));
        EXPECT_TRUE(s.modified());
    }
}

TEST_F(ModalEditTest, PlainTextIsWrittenBackAsItWasRead)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        QByteArray typed; // UTF-8
        QByteArray saved;
    };
    const Case cases[] = {
        {"crlf.txt", "one\r\ntwo\r\n", "3", "one\r\ntwo\r\n3"},
        {"lf.log", "one\ntwo\n", "3", "one\ntwo\n3"},
        {"cp1252.txt", "Caf\xe9 \x80\r\n", "\xc3\xa9", "Caf\xe9 \x80\r\n\xe9"},
        {"utf8.txt", "Caf\xc3\xa9\n", "\xe2\x82\xac", "Caf\xc3\xa9\n\xe2\x82\xac"},
        // A character Windows-1252 has no byte for is kept, in UTF-8.
        {"wide.txt", "Caf\xe9\r\n", "\xe6\xbc\xa2", "Caf\xc3\xa9\r\n\xe6\xbc\xa2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ModalEditState s;
        const QString file = put(QLatin1String(c.name), c.bytes);
        ASSERT_TRUE(s.OpenFile(file));
        ASSERT_TRUE(s.Save());
        EXPECT_EQ(bytesOf(file), c.bytes);
        type(s, QString::fromUtf8(c.typed));
        EXPECT_TRUE(s.modified());
        ASSERT_TRUE(s.Save());
        EXPECT_FALSE(s.modified());
        EXPECT_EQ(bytesOf(file), c.saved);
        // Our own write is no change to offer a reload for.
        EXPECT_FALSE(s.FormActivate());
    }
}

TEST_F(ModalEditTest, RtfIsSavedAsRtfAndReadsBackTheSame)
{
    ModalEditState s;
    const QString file = put(QStringLiteral("instructions.RTF"), kRtf);
    ASSERT_TRUE(s.OpenFile(file));
    QTextCursor c(&s.document());
    c.movePosition(QTextCursor::End);
    QTextCharFormat italic;
    italic.setFontItalic(true);
    c.insertText(QStringLiteral(" \u20ac5"), italic);
    // Saved under a .txt name it stays RTF: the mode is the one the file was opened in.
    const QString copy = path(QStringLiteral("copy.txt"));
    prompts.answerFile(copy, QStringLiteral("Save As"));
    EXPECT_EQ(s.SaveAs(), copy);
    EXPECT_EQ(s.caption(), QStringLiteral("Text File - copy.txt"));
    const ScriptedPrompts::Question &q = prompts.asked().last();
    EXPECT_EQ(q.fileRequest.fileName, file);
    EXPECT_EQ(q.fileRequest.filter,
              QStringLiteral("Rich text files (*.rtf)|*.rtf|Plain text files (*.txt)|*.txt|All files|*.*"));
    EXPECT_EQ(q.fileRequest.defaultExtension, QStringLiteral("rtf"));
    EXPECT_TRUE(q.fileRequest.save);
    EXPECT_TRUE(RtfReader::isRtf(bytesOf(copy)));
    EXPECT_EQ(bytesOf(file), kRtf);

    ModalEditState again;
    ASSERT_TRUE(again.OpenFile(put(QStringLiteral("copy.rtf"), bytesOf(copy))));
    EXPECT_EQ(again.document().toRawText(), QStringLiteral("Title\u2029Caf\u00e9 \u20ac5"));
    EXPECT_TRUE(again.document().find(QStringLiteral("\u20ac5")).charFormat().fontItalic());
    EXPECT_EQ(again.document().find(QStringLiteral("Title")).charFormat().fontWeight(), QFont::Bold);
}

TEST_F(ModalEditTest, NewAsksForChangesAndUntitledSavesThroughSaveAs)
{
    ModalEditState s;
    const QString file = put(QStringLiteral("r.txt"), "report");
    ASSERT_TRUE(s.OpenFile(file));
    EXPECT_TRUE(s.NewExecute()); // unmodified: no question
    EXPECT_EQ(s.caption(), QStringLiteral("Text File - Untitled.txt"));
    EXPECT_TRUE(s.document().isEmpty());

    type(s, QStringLiteral("draft"));
    prompts.answerMessage(Prompts::ResultCancel, QStringLiteral("The current file has changed!\nDo you want to save changes?"));
    EXPECT_FALSE(s.NewExecute());
    EXPECT_EQ(s.document().toPlainText(), QStringLiteral("draft"));
    EXPECT_EQ(prompts.asked().last().type, Prompts::MessageType::Confirmation);
    EXPECT_EQ(prompts.asked().last().buttons, Prompts::Yes | Prompts::No | Prompts::Cancel);

    // Yes on an untitled text asks for a name; cancelling it keeps the text.
    prompts.answerMessage(Prompts::ResultYes).answerFile(std::nullopt);
    EXPECT_FALSE(s.NewExecute());
    EXPECT_EQ(s.document().toPlainText(), QStringLiteral("draft"));
    EXPECT_EQ(bytesOf(file), QByteArray("report"));

    const QString named = path(QStringLiteral("draft.txt"));
    prompts.answerMessage(Prompts::ResultYes).answerFile(named);
    EXPECT_TRUE(s.NewExecute());
    EXPECT_EQ(bytesOf(named), QByteArray("draft"));
    EXPECT_TRUE(s.document().isEmpty());

    type(s, QStringLiteral("dropped"));
    prompts.answerMessage(Prompts::ResultNo);
    EXPECT_TRUE(s.NewExecute());
    EXPECT_TRUE(s.document().isEmpty());
    EXPECT_FALSE(s.modified());
}

TEST_F(ModalEditTest, CloseAsksOnlyForChangesAndKeepsTextThatWasNotSaved)
{
    struct Case
    {
        int answer;
        bool mayClose;
        QByteArray onDisk;
    };
    const Case cases[] = {
        {Prompts::ResultNo, true, "report"},
        {Prompts::ResultCancel, false, "report"},
        {Prompts::ResultYes, true, "report+"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        ModalEditState s;
        const QString file = put(QStringLiteral("r.txt"), "report");
        ASSERT_TRUE(s.OpenFile(file));
        const qsizetype asked = prompts.asked().size();
        EXPECT_TRUE(s.FormCloseQuery());
        EXPECT_EQ(prompts.asked().size(), asked);
        type(s, QStringLiteral("+"));
        prompts.answerMessage(c.answer, QStringLiteral("Save changes to ") + file + QLatin1Char('?'));
        EXPECT_EQ(s.FormCloseQuery(), c.mayClose);
        EXPECT_EQ(bytesOf(file), c.onDisk);
    }

    // A save that fails is told and keeps the window open.
    ModalEditState s;
    const QString folder = path(QStringLiteral("gone"));
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("/r.txt");
    QFile::copy(put(QStringLiteral("src.txt"), "report"), file);
    ASSERT_TRUE(s.OpenFile(file));
    type(s, QStringLiteral("+"));
    QFile::remove(file);
    QDir(folder).removeRecursively();
    prompts.answerMessage(Prompts::ResultYes).answerMessage(Prompts::ResultOk, QStringLiteral("Cannot save ") + file);
    EXPECT_FALSE(s.FormCloseQuery());
    EXPECT_TRUE(s.modified());
}

// The close when nobody can answer (the station told to end): nothing is asked, the file
// stays as it was, and a typed change goes beside it, never over an earlier one kept so.
TEST_F(ModalEditTest, CloseWithoutQuestionKeepsATypedChangeBesideTheFile)
{
    struct Case
    {
        const char *name;
        QByteArray content;
        const char *typed; // nullptr: nothing typed
        const char *keptAs; // nullptr: nothing written
    };
    const Case cases[] = {
        {"r.txt", "report", "+", "r.unsaved.txt"},
        {"r.txt", "report", "++", "r.unsaved-2.txt"},
        {"r.txt", "report", nullptr, nullptr},
        {"summary", "report", "+", "summary.unsaved"},
        {"page.RTF", "{\\rtf1\\ansi report\\par}", "+", "page.unsaved.RTF"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.typed ? c.typed : ""));
        ModalEditState s;
        const QString file = put(QLatin1String(c.name), c.content);
        ASSERT_TRUE(s.OpenFile(file));
        if (c.typed)
            type(s, QLatin1String(c.typed));
        const qsizetype asked = prompts.asked().size();
        const QString kept = s.closeWithoutQuestion();
        EXPECT_EQ(prompts.asked().size(), asked) << "a question was asked";
        EXPECT_FALSE(s.modified());
        EXPECT_EQ(bytesOf(file), c.content);
        if (!c.keptAs) {
            EXPECT_EQ(kept, QString());
            continue;
        }
        EXPECT_EQ(kept, path(QLatin1String(c.keptAs)));
        ModalEditState back;
        ASSERT_TRUE(back.OpenFile(kept));
        EXPECT_TRUE(back.document().toPlainText().endsWith(QLatin1String(c.typed))) << back.document().toPlainText().toStdString();
    }

    // A text begun with New goes where the last file was, under the untitled name.
    ModalEditState s;
    ASSERT_TRUE(s.OpenFile(put(QStringLiteral("n.txt"), "report")));
    ASSERT_TRUE(s.NewExecute());
    type(s, QStringLiteral("typed"));
    EXPECT_EQ(s.closeWithoutQuestion(), path(QStringLiteral("Untitled.unsaved.txt")));
    EXPECT_EQ(bytesOf(path(QStringLiteral("Untitled.unsaved.txt"))), "typed");
    EXPECT_EQ(bytesOf(path(QStringLiteral("n.txt"))), "report");

    // A file whose folder went: nowhere to keep the change, it is dropped and the log says so.
    ModalEditState gone;
    const QString folder = path(QStringLiteral("gone"));
    QDir().mkpath(folder);
    ASSERT_TRUE(gone.OpenFile(QFile::copy(put(QStringLiteral("g.txt"), "report"), folder + QStringLiteral("/g.txt"))
                                  ? folder + QStringLiteral("/g.txt")
                                  : QString()));
    type(gone, QStringLiteral("+"));
    QDir(folder).removeRecursively();
    LogCapture said;
    EXPECT_EQ(gone.closeWithoutQuestion(), QString());
    EXPECT_FALSE(gone.modified());
    EXPECT_TRUE(said.text().contains(QLatin1String("is dropped"))) << said.text().toStdString();
}

TEST_F(ModalEditTest, AFileChangedOnDiskIsOfferedForReloadOncePerChange)
{
    ModalEditState s;
    const QString file = put(QStringLiteral("BatchSummary_B1"), "first");
    const QDateTime loaded = QDateTime::currentDateTime().addSecs(-60);
    touch(file, loaded);
    ASSERT_TRUE(s.OpenFile(file));
    EXPECT_FALSE(s.FormActivate()); // unchanged: no question

    put(QStringLiteral("BatchSummary_B1"), "second");
    touch(file, loaded.addSecs(10));
    prompts.answerMessage(Prompts::ResultNo, QStringLiteral("File has been updated.\nDow you want to reload now?"));
    EXPECT_FALSE(s.FormActivate());
    EXPECT_EQ(prompts.asked().last().type, Prompts::MessageType::Information);
    EXPECT_EQ(prompts.asked().last().buttons, Prompts::Yes | Prompts::No);
    EXPECT_EQ(s.document().toPlainText(), QStringLiteral("first"));
    // Declined: the same change is not offered again at every activation.
    EXPECT_FALSE(s.FormActivate());

    touch(file, loaded.addSecs(20));
    prompts.answerMessage(Prompts::ResultYes, QStringLiteral("Dow you want to reload now?"));
    EXPECT_TRUE(s.FormActivate());
    EXPECT_EQ(s.document().toPlainText(), QStringLiteral("second"));
    EXPECT_EQ(s.LoadedAge, loaded.addSecs(20));
    EXPECT_FALSE(s.modified());

    // A rewrite that cannot be shown is told once, and the text shown stays.
    put(QStringLiteral("BatchSummary_B1"), QByteArray("\n").repeated(RtfReader::Limits().maxRuns + 1));
    touch(file, loaded.addSecs(30));
    prompts.answerMessage(Prompts::ResultYes, QStringLiteral("Dow you want to reload now?"))
        .answerMessage(Prompts::ResultOk, QStringLiteral("Cannot open ") + file);
    EXPECT_FALSE(s.FormActivate());
    EXPECT_FALSE(s.FormActivate());
    EXPECT_EQ(s.document().toPlainText(), QStringLiteral("second"));

    QFile::remove(file);
    EXPECT_FALSE(s.FormActivate()); // a file that is gone is not watched
}

} // namespace
