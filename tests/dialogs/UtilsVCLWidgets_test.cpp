#include "dialogs/UtilsVCLWidgets.h"

#include "common/QtPrinters.h"

#include <QTextBlock>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace {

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
