#include "dialogs/UtilsVCLWidgets.h"

#include "common/QtPrinters.h"

#include <QLineEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace {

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
            QTest::sendKeyEvent(QTest::Click, &typed, Qt::Key_unknown, QString::fromUcs4(&letter, 1), Qt::NoModifier);
        EXPECT_EQ(typed.text(), c.kept);

        QLineEdit pasted;
        limitCharacters(&pasted, c.limit);
        pasted.insert(c.typed);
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
    EXPECT_EQ(edit.text(), QStringLiteral("abcdefghij"));

    edit.setText(QStringLiteral("abcdefg"));
    edit.setCursorPosition(3);
    edit.insert(QStringLiteral("XYZW"));
    EXPECT_EQ(edit.text(), QStringLiteral("abcXYZdefg"));

    // Over a selection: what it replaced makes room, the rest of the text stays.
    edit.setText(QStringLiteral("abcdefghij"));
    edit.setSelection(2, 2);
    edit.insert(QStringLiteral("XYZW"));
    EXPECT_EQ(edit.text(), QStringLiteral("abXYefghij"));
    // An emoji over another that shares its first half: the whole new one goes in.
    const QString grin = QString::fromUtf8("\xF0\x9F\x98\x80");
    const QString beam = QString::fromUtf8("\xF0\x9F\x98\x81");
    edit.setText(grin + QStringLiteral("bXYefghij"));
    edit.setSelection(0, 2);
    edit.insert(beam + beam);
    EXPECT_EQ(edit.text(), beam + QStringLiteral("bXYefghij"));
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
