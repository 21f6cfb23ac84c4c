// Rich-text entries into a document: one line each, appended or inserted, the first line in
// the document's empty block, an empty first line kept as a line.

#include "platform/UtilsVCL.h"

#include "common/QtPrinters.h"

#include <QColor>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

// One entry per block in document order, with an empty string for an empty block, so an extra or
// missing line shows in the comparison.
QStringList lines(const QTextDocument &document)
{
    QStringList texts;
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next())
        texts << b.text();
    return texts;
}

QTextCharFormat formatOf(const QTextDocument &document, int block)
{
    // Takes the block's first fragment, so the block must hold text; the empty block 2 below is
    // not asked for.
    return document.findBlockByNumber(block).begin().fragment().charFormat();
}

TEST(RichEntries, LinesAreAppendedOrInsertedOneEach)
{
    QTextDocument document;
    AddBoldEntry(&document, QStringLiteral("first\n"));
    AddColorBoldEntry(&document, QColor(Qt::red), QStringLiteral("last"), -1);
    // The trailing newline of "first" left an empty block 1, and appending gave first, empty,
    // last. Inserting at 1 pushes that empty block down to 2; 99 lies past the end, so it appends.
    AddColorBoldEntry(&document, QColor(Qt::blue), QStringLiteral("middle"), 1);
    NewEntryCursor(&document, 99).insertText(QStringLiteral("plain"), QTextCharFormat());
    EXPECT_EQ(lines(document), QStringList({"first", "middle", "", "last", "plain"}));
    EXPECT_EQ(formatOf(document, 0).fontWeight(), QFont::Bold);
    EXPECT_FALSE(formatOf(document, 0).hasProperty(QTextFormat::ForegroundBrush)) << "the document's own colour";
    EXPECT_EQ(formatOf(document, 1).foreground().color(), QColor(Qt::blue));
    EXPECT_EQ(formatOf(document, 3).foreground().color(), QColor(Qt::red));
    EXPECT_NE(formatOf(document, 4).fontWeight(), QFont::Bold);
}

TEST(RichEntries, AnEmptyFirstLineIsStillALine)
{
    QTextDocument document;
    // The inserted text is empty, so the document looks untouched; the next entry must still open
    // a second block.
    NewEntryCursor(&document, -1).insertText(QString());
    AddBoldEntry(&document, QStringLiteral("second"));
    EXPECT_EQ(lines(document), QStringList({"", "second"}));
}

} // namespace
