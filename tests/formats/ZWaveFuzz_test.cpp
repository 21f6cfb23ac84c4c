// Random and mutated QR strings and production control files: whatever comes in, the
// decoder and the check end, with a bounded explanation and consistent results.

#include "common/QtPrinters.h"
#include "formats/ProductionControlFile.h"
#include "formats/ZWaveQRCode.h"
#include "platform/UtilsVCL.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace {

// Starting point for the mutations. The tests rely on this layout: four leading digits, the five
// checksum digits at positions 4 to 8, then everything else.
const QString kWithBlocks = QStringLiteral(
    "90016221000334080614493512042836298353222046142633220220000000000100002002590642011670617220177341824818768208"
    "182133221846");
// Starting point for the control files. %CHECKSUM% and %DSK% are the two macros whose absence must
// be reported as an error.
const QString kTemplate = QStringLiteral("9001%CHECKSUM%003%DSK%0220000000000100002002590642%UUID16FORMAT%%UUID16%");
// What a mutation puts in: lengths that run backwards or past the end, letters, macros.
const QStringList kPieces = {QStringLiteral("-9"), QStringLiteral("99"), QStringLiteral("AB"), QStringLiteral("00"),
                             QStringLiteral("06"),  QStringLiteral("-"),  QStringLiteral("%UUID16%"),
                             QStringLiteral("%UUID16FORMAT%"), QStringLiteral("zws2dsk:"), QStringLiteral("\r\n"),
                             QString(QChar(0)), QString(QChar(0x20AC))};

// Makes all test input from one seeded engine, so a run can be repeated. Each draw moves the
// engine on: an added or reordered call changes every later string. The standard leaves the
// distribution's method open, so another standard library may give other strings for the same
// seed.
class Mutator
{
public:
    explicit Mutator(unsigned seed) : m_random(seed) {}

    // Gives 0 to n - 1. For n of zero or less it returns 0 without a draw, as a distribution with
    // its upper bound under its lower one is undefined.
    int below(int n) { return n <= 0 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(m_random); }

    QString randomText(int maxLength)
    {
        // Forty of the 49 characters are digits, so random texts often look numeric for a stretch
        // before a sign, letter or macro character breaks them.
        static const QString alphabet = QStringLiteral("0123456789012345678901234567890123456789-+ AZaz%:");
        QString text;
        for (int i = below(maxLength + 1); i > 0; --i)
            text += alphabet.at(below(int(alphabet.size())));
        return text;
    }

    // Works on its own copy and makes one to four edits, each on the result of the one before.
    QString mutate(QString text)
    {
        for (int n = 1 + below(4); n > 0; --n) {
            // The position may equal the length, so an insertion can also append, and an empty
            // text still has one valid position.
            const int at = below(int(text.size()) + 1);
            switch (below(4)) {
            case 0:
                text.insert(at, kPieces.at(below(int(kPieces.size()))));
                break;
            case 1:
                // Two characters give way to a piece that may be shorter or longer, which shifts
                // everything behind it against the lengths written in the text.
                text.replace(at, 2, kPieces.at(below(int(kPieces.size()))));
                break;
            case 2:
                text.truncate(at);
                break;
            default:
                // Only this edit needs an existing character, so it does nothing when the position
                // is the end.
                if (at < text.size())
                    text[at] = QChar(u'0' + below(10));
                break;
            }
        }
        return text;
    }

private:
    std::mt19937 m_random;
};

// Each block read takes at least its four type and length digits, or is the last one.
int maxLines(const QString &qr)
{
    // Allows 24 lines outside the blocks and 14 for each possible block. For 100 characters that
    // is 24 + 14 * 26 = 388.
    return 24 + 14 * int(qr.size() / 4 + 1);
}

TEST(ZWaveFuzz, DecoderEndsOnAnyString)
{
    Mutator m(20240315);
    // The texts that may be left in typeText; "unset" is the value put in before the call, so a
    // decoder that does not touch it passes too.
    const QStringList known = {QStringLiteral("unset"), QStringLiteral("QR Code Gen 1 - not S2 enabled"),
                               QStringLiteral("QR Code Gen 2 - S2 enabled"),
                               QStringLiteral("QR Code Gen 2 - S2 and SmartStart enabled"),
                               QStringLiteral("QR Code - unknown version")};
    for (int i = 0; i < 3000; ++i) {
        // One string in three is random, up to 1200 characters long; the others start from the
        // string with blocks.
        QString qr = i % 3 == 0 ? m.randomText(1200) : m.mutate(kWithBlocks);
        // Half the mutated strings get a correct checksum, so that their blocks are read.
        if (i % 2 == 1 && qr.size() >= 9)
            qr = qr.left(4) + ZWaveQR::checksum(qr) + qr.mid(9);
        RichLines view;
        QString typeText = QStringLiteral("unset");
        const bool valid = DecodeQRCode(view, qr, typeText);
        // Fatal, because the first line is read below and would not exist in an empty view.
        ASSERT_GE(view.count(), 1) << qr.toStdString();
        ASSERT_LE(view.count(), maxLines(qr)) << qr.toStdString();
        EXPECT_TRUE(view.at(0).text().isEmpty());
        EXPECT_TRUE(known.contains(typeText)) << typeText.toStdString();
        // An empty string has no checksum digits to compare. For any other string, a result of
        // valid must mean that the stored digits match the computed ones.
        if (valid && !qr.isEmpty()) {
            EXPECT_EQ(qr.mid(4, 5), ZWaveQR::checksum(qr)) << qr.toStdString();
        }
    }
}

TEST(ZWaveFuzz, WordConversionsOnAnyText)
{
    Mutator m(7);
    for (int i = 0; i < 2000; ++i) {
        const QString text = i % 2 ? m.randomText(80) : m.mutate(QStringLiteral("0x00112233445566778899AABBCCDDEEFF"));
        // Text that is not hexadecimal may be refused with EConvertError. Any other exception
        // fails the test.
        try {
            const QString digits = Encode16BitsTo5Decimals(text);
            EXPECT_EQ(digits.size() % 5, 0) << text.toStdString();
        } catch (const EConvertError &) {
        }
        // Stands outside the try block, so decoding must cope with all text without throwing. Each
        // full group of five characters owes at least four digits: 80 characters give 64 or more.
        const QString hex = Decode16BitsTo5Decimals(text);
        EXPECT_GE(hex.size(), 4 * (text.size() / 5)) << text.toStdString();
    }
}

TEST(ZWaveFuzz, ControlFileCheckEndsOnAnyFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Mutator m(11);
    const QString file = dir.filePath(QStringLiteral("fuzz.csv"));
    for (int i = 0; i < 400; ++i) {
        // One template in four is random; the others keep most of the real one, so that the check
        // gets past the macros.
        const QString qrTemplate = i % 4 == 0 ? m.randomText(120) : m.mutate(kTemplate);
        // No script or label is named, so only the template can make the file refused.
        QString text = QStringLiteral("AUTHOR,") + m.randomText(12) + QStringLiteral("\r\nUUID16FORMAT,")
                       + (i % 3 ? QString::number(m.below(9)) : m.randomText(3)) + QStringLiteral("\r\nQRCODE,") + qrTemplate
                       + QStringLiteral("\r\n");
        // One file in five is also damaged as a whole, which can break row names, commas and line
        // ends.
        if (i % 5 == 0)
            text = m.mutate(text);
        // Alternates UTF-8 and UTF-16, each with its byte order mark. The mark FF FE announces
        // little-endian, while utf16() gives the machine's own order, so the two agree on a
        // little-endian machine. Each unit takes two bytes, hence the doubled size.
        const QByteArray bytes = i % 2 ? QByteArray("\xEF\xBB\xBF") + text.toUtf8()
                                       : QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(text.utf16()),
                                                                               text.size() * 2);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        // Closing writes out buffered data, so LoadParameters sees the whole file.
        f.close();

        ProductionControlFilePreview preview;
        preview.ScriptPanelVisible = true;
        preview.LoadParameters(file);
        ASSERT_GE(preview.Preview.count(), 1);
        ASSERT_LE(preview.Preview.count(), 40 + 16 * int(text.size() / 4 + 1)) << text.toStdString();
        EXPECT_TRUE(preview.Preview.at(0).text().isEmpty());
        QString value;
        // The row is looked up again in the written bytes, because the damage above may have
        // changed or removed the template that was put in.
        const bool smartStart = csvLookup(controlFileText(bytes), QStringLiteral("QRCODE"), value);
        // The rule runs one way: a missing row or macro must give an error text, but a template
        // with both may still be refused for another reason.
        if (!smartStart || !value.contains(QStringLiteral("%CHECKSUM%")) || !value.contains(QStringLiteral("%DSK%"))) {
            EXPECT_FALSE(preview.FErrorText.isEmpty()) << text.toStdString();
        }
    }
}

} // namespace
