#include "dialogs/UtilsVCLWidgets.h"

#include "common/QtPrinters.h"

#include <QLineEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace {

// The part of a cut edit that fits goes in as an edit of its own, from the event loop.
void settle()
{
    QCoreApplication::processEvents();
}

// Typed or pasted, an edit of N characters keeps N whole characters: an emoji counts as one
// and is never cut in half, which QLineEdit's own maximum (UTF-16 units) would do.
TEST(UtilsVCLEdits, ALimitedEditKeepsWholeCharacters)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    struct Case
    {
        int limit;
        QString typed;
        QString kept;
    };
    const Case cases[] = {
        {3, QStringLiteral("ab") + emoji + QStringLiteral("c"), QStringLiteral("ab") + emoji},
        {2, QStringLiteral("ab") + emoji, QStringLiteral("ab")},
        {1, emoji + emoji, emoji},
        {4, QString::fromUtf8("\xC4\x8D") + QStringLiteral("abcd"), QString::fromUtf8("\xC4\x8D") + QStringLiteral("abc")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        QLineEdit typed;
        limitCharacters(&typed, c.limit);
        for (const char32_t letter : c.typed.toUcs4())
        {
            QTest::sendKeyEvent(QTest::Click, &typed, Qt::Key_unknown, QString::fromUcs4(&letter, 1), Qt::NoModifier);
            settle();
        }
        EXPECT_EQ(typed.text(), c.kept);

        QLineEdit pasted;
        limitCharacters(&pasted, c.limit);
        pasted.insert(c.typed);
        settle();
        EXPECT_EQ(pasted.text(), c.kept);
    }
}

// Typed or pasted into the middle of a full edit, the new text is cut, never what was there.
TEST(UtilsVCLEdits, AFullEditKeepsItsTextWhenTypedOrPastedIntoInTheMiddle)
{
    QLineEdit edit;
    limitCharacters(&edit, 10);
    edit.setText(QStringLiteral("abcdefghij"));
    edit.setCursorPosition(0);
    QTest::sendKeyEvent(QTest::Click, &edit, Qt::Key_X, QStringLiteral("X"), Qt::NoModifier);
    settle();
    EXPECT_EQ(edit.text(), QStringLiteral("abcdefghij"));

    edit.setText(QStringLiteral("abcdefg"));
    edit.setCursorPosition(3);
    edit.insert(QStringLiteral("XYZW"));
    settle();
    EXPECT_EQ(edit.text(), QStringLiteral("abcXYZdefg"));

    // Over a selection: what it replaced makes room, the rest of the text stays.
    edit.setText(QStringLiteral("abcdefghij"));
    edit.setSelection(2, 2);
    edit.insert(QStringLiteral("XYZW"));
    settle();
    EXPECT_EQ(edit.text(), QStringLiteral("abXYefghij"));
    // An emoji over another that shares its first half: the whole new one goes in.
    const QString grin = QString::fromUtf8("\xF0\x9F\x98\x80");
    const QString beam = QString::fromUtf8("\xF0\x9F\x98\x81");
    edit.setText(grin + QStringLiteral("bXYefghij"));
    edit.setSelection(0, 2);
    edit.insert(beam + beam);
    settle();
    EXPECT_EQ(edit.text(), beam + QStringLiteral("bXYefghij"));
}

// Ctrl+Z takes back an edit the limit cut, as it takes back any other, and the edits made
// before it stay in the history; a text the program sets is still cut at once.
TEST(UtilsVCLEdits, UndoTakesBackAnEditTheLimitCut)
{
    struct Case
    {
        const char *name;
        int limit;
        bool setByProgram; // the text set, not typed: no history before the cut edit
        int selectFrom, selectLength; // -1: the cursor stays at the end
        QString inserted;
        QString cut;
        QString undone; // after one Ctrl+Z
    };
    const QString before = QStringLiteral("abcdef");
    const Case cases[] = {
        {"pasted at the end", 9, false, -1, 0, QStringLiteral("XYZW"), QStringLiteral("abcdefXYZ"), before},
        {"pasted over a selection", 8, false, 1, 2, QStringLiteral("XYZWV"), QStringLiteral("aXYZWdef"), before},
        {"pasted into a text the program set", 7, true, 2, 0, QStringLiteral("XY"), QStringLiteral("abXcdef"), before},
        // Nothing of the keystroke fits: the typing before it is what Ctrl+Z takes back.
        {"typed into a full edit", 6, false, 3, 0, QStringLiteral("Q"), before, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QLineEdit edit;
        limitCharacters(&edit, c.limit);
        edit.show();
        if (c.setByProgram)
            edit.setText(QStringLiteral("abcdef"));
        else
            QTest::keyClicks(&edit, QStringLiteral("abcdef"));
        if (c.selectFrom >= 0 && c.selectLength > 0)
            edit.setSelection(c.selectFrom, c.selectLength);
        else if (c.selectFrom >= 0)
            edit.setCursorPosition(c.selectFrom);
        if (c.inserted.size() == 1)
            QTest::keyClicks(&edit, c.inserted);
        else
            edit.insert(c.inserted);
        settle();
        EXPECT_EQ(edit.text(), c.cut);
        QTest::keySequence(&edit, QKeySequence::Undo);
        settle();
        EXPECT_EQ(edit.text(), c.undone);
    }

    QLineEdit typedThenCut;
    limitCharacters(&typedThenCut, 4);
    typedThenCut.show();
    QTest::keyClicks(&typedThenCut, QStringLiteral("ab"));
    typedThenCut.insert(QStringLiteral("cdef"));
    settle();
    EXPECT_EQ(typedThenCut.text(), QStringLiteral("abcd"));
    QTest::keySequence(&typedThenCut, QKeySequence::Undo);
    EXPECT_EQ(typedThenCut.text(), QStringLiteral("ab"));
    QTest::keySequence(&typedThenCut, QKeySequence::Undo);
    EXPECT_EQ(typedThenCut.text(), QString()) << "the typing before the cut edit is still in the history";

    typedThenCut.setText(QStringLiteral("abcdefgh"));
    EXPECT_EQ(typedThenCut.text(), QStringLiteral("abcd")) << "a text set by the program is cut at once";
}

TEST(UtilsVCLRichText, BoldAndColouredEntries)
{
    QTextEdit edit;
    AddBoldEntry(&edit, QStringLiteral("first"));
    AddColorBoldEntry(&edit, QColor(Qt::red), QStringLiteral("last"), -1);
    AddColorBoldEntry(&edit, QColor(Qt::blue), QStringLiteral("middle"), 1);

    QTextDocument *doc = edit.document();
    ASSERT_EQ(doc->blockCount(), 3);
    const char *texts[] = {"first", "middle", "last"};
    const QColor colours[] = {edit.textColor(), QColor(Qt::blue), QColor(Qt::red)};
    for (int i = 0; i < 3; ++i) {
        const QTextBlock block = doc->findBlockByNumber(i);
        EXPECT_EQ(block.text(), QString::fromLatin1(texts[i]));
        const QTextCharFormat format = block.begin().fragment().charFormat();
        EXPECT_EQ(format.fontWeight(), QFont::Bold) << texts[i];
        if (i > 0) {
            EXPECT_EQ(format.foreground().color(), colours[i]) << texts[i];
        }
    }
    // What follows is typed plain again.
    EXPECT_EQ(edit.currentCharFormat().fontWeight(), QFont::Normal);
}

TEST(UtilsVCLRichText, AnEmptyFirstLineStaysALine)
{
    QTextEdit edit;
    NewEntryCursor(&edit, -1);
    AddColorBoldEntry(&edit, QColor(Qt::red), QStringLiteral("second"), -1);
    ASSERT_EQ(edit.document()->blockCount(), 2);
    EXPECT_EQ(edit.document()->firstBlock().text(), QString());
    EXPECT_EQ(edit.document()->lastBlock().text(), QStringLiteral("second"));

    // A cleared control starts again with no line.
    edit.clear();
    AddColorBoldEntry(&edit, QColor(Qt::red), QStringLiteral("first"), -1);
    EXPECT_EQ(edit.document()->blockCount(), 1);
    AddColorBoldEntry(&edit, QColor(Qt::blue), QString(), 0);
    ASSERT_EQ(edit.document()->blockCount(), 2);
    EXPECT_EQ(edit.document()->lastBlock().text(), QStringLiteral("first"));
}

} // namespace
