/*
 * Fills a text view from a list of coloured lines and checks that the view's document matches that
 * list. The lines come from two producers, the QR string decoder and the control file preview, so
 * the texts and colours are those the program really makes. Both tests go through the same check,
 * which reads the document back block by block and compares the text, colour and weight of each
 * run. Each test also saves a picture of the view.
 */
#include "dialogs/RichLinesView.h"

#include "common/QtPrinters.h"
#include "formats/ProductionControlFile.h"
#include "formats/RichLines.h"
#include "formats/ZWaveQRCode.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace {

const QString kWithBlocks = QStringLiteral(
    "90016221000334080614493512042836298353222046142633220220000000000100002002590642011670617220177341824818768208"
    "182133221846");

// Each fragment of a block: its text, colour and weight.
struct Fragment
{
    QString text;
    QColor colour;
    bool bold;
};

// A fragment is a run of text in one character format, so a block splits where the colour or
// weight changes. Two neighbouring segments of equal format would come back as one fragment.
QList<Fragment> fragmentsOf(const QTextBlock &block)
{
    QList<Fragment> result;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextCharFormat format = it.fragment().charFormat();
        result.append({it.fragment().text(), format.foreground().color(), format.fontWeight() == QFont::Bold});
    }
    return result;
}

// The view shows every line of the model in its place, colour and weight.
void expectShown(const QTextEdit &view, const RichLines &lines)
{
    const QTextDocument *document = view.document();
    // One block per line; this has to hold before lines are matched to blocks by number.
    ASSERT_EQ(document->blockCount(), lines.count());
    for (int i = 0; i < lines.count(); ++i) {
        const QTextBlock block = document->findBlockByNumber(i);
        EXPECT_EQ(block.text(), lines.at(i).text()) << "line " << i;
        QList<RichSegment> shown;
        for (const Fragment &f : fragmentsOf(block))
            shown.append({f.text, f.colour, f.bold});
        QList<RichSegment> expected;
        // An empty segment leaves no fragment in the document, so it is left out of the expected
        // list too.
        for (const RichSegment &s : lines.at(i).segments)
            if (!s.text.isEmpty())
                expected.append(s);
        // Stops here on a mismatch, since the loop below indexes both lists by k.
        ASSERT_EQ(shown.size(), expected.size()) << "line " << i << ": " << block.text().toStdString();
        for (qsizetype k = 0; k < shown.size(); ++k) {
            // Compared by name, as #rrggbb, so an unset colour and black count as the same.
            EXPECT_EQ(shown.at(k).colour.name(), expected.at(k).colour.name()) << "line " << i << " segment " << k;
            EXPECT_EQ(shown.at(k).bold, expected.at(k).bold) << "line " << i << " segment " << k;
        }
    }
}

TEST(RichLinesView, ShowsTheDecodedQRString)
{
    RichLines lines;
    QString typeText;
    ASSERT_TRUE(DecodeQRCode(lines, kWithBlocks, typeText));
    QTextEdit view;
    view.resize(900, 700);
    // Earlier content, which ShowRichLines must replace: had it stayed, the first block would not
    // be empty and the block count would be wrong.
    view.setText(QStringLiteral("what was there before"));
    ShowRichLines(&view, lines);
    expectShown(view, lines);
    EXPECT_EQ(view.document()->firstBlock().text(), QString());
    // Bold from the lines shown must not stay behind as the format for text typed next.
    EXPECT_EQ(view.currentCharFormat().fontWeight(), QFont::Normal);
    ASSERT_TRUE(view.grab().save(QStringLiteral("/tmp/corvane-qr-decode.png")));
}

TEST(RichLinesView, ShowsTheControlFilePreview)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("Product.csv")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RELEASEDATE,20240315\r\nAUTHOR,J. Doe\r\nSCRIPTNAME,Missing.vsf\r\nPRODUCTNAME,Door Sensor\r\n"
               "UUID16FORMAT,01\r\nLABELCONTROL,Box.txt\r\n"
               "QRCODE,9001%CHECKSUM%003%DSK%0220000000000100002002590642%UUID16FORMAT%%UUID16%\r\n");
    // Closed first, so that the text is flushed to disk before the preview opens the file by name.
    file.close();
    ProductionControlFilePreview preview(DateTimeLocale::english());
    preview.LoadParameters(file.fileName());
    // This file gives an error text, and the preview must still have lines that can be shown and
    // checked.
    EXPECT_FALSE(preview.FErrorText.isEmpty());

    QTextEdit view;
    view.resize(900, 900);
    ShowRichLines(&view, preview.Preview);
    expectShown(view, preview.Preview);
    ASSERT_TRUE(view.grab().save(QStringLiteral("/tmp/corvane-pcf-preview.png")));
}

} // namespace
