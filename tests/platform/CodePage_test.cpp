#include "platform/CodePage.h"
#include "common/QtPrinters.h"

#include <gtest/gtest.h>

TEST(CodePage, Windows1252FilesMarkWhatThePageCannotShow)
{
    struct Case { QString text; QByteArray bytes; } cases[] = {
        {QStringLiteral("Plain ASCII\t\r\n"), QByteArray("Plain ASCII\t\r\n")},
        {QString(QChar(0x00E9)) + QChar(0x00B0) + QChar(0x00FF) + QChar(0x00A0), QByteArray("\xE9\xB0\xFF\xA0")},
        {QString(QChar(0x20AC)) + QChar(0x2026) + QChar(0x201C) + QChar(0x2122) + QChar(0x0178),
         QByteArray("\x80\x85\x93\x99\x9F")},
        // The five bytes the page leaves undefined keep their C1 control, as Windows maps them;
        // other C1 controls and characters beyond the page are one "?" each.
        {QString(QChar(0x0081)) + QChar(0x009D), QByteArray("\x81\x9D")},
        {QString(QChar(0x0085)) + QChar(0x2713) + QChar(0x0100), QByteArray("???")},
        {QStringLiteral("a") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("b"), QByteArray("a?b")},
        {QString(QChar(0xD800)) + QStringLiteral("x"), QByteArray("?x")},
        {QString(), QByteArray()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CodePage::encodeWindows1252(c.text), c.bytes) << c.text.toStdString();
}

TEST(CodePage, TextFilesChooseTheirEncodingByTheirMark)
{
    const QString text = QString::fromUtf8("Zoë €");
    struct Case { const char *name; QByteArray bytes; QString text; } cases[] = {
        {"utf-8 mark", QByteArray("\xEF\xBB\xBF") + text.toUtf8(), text},
        {"utf-16le mark", QByteArray("\xFF\xFEZ\0o\0\xEB\0 \0\xAC\x20", 12), text},
        {"utf-16be mark", QByteArray("\xFE\xFF\0Z\0o\0\xEB\0 \x20\xAC", 12), text},
        {"no mark", QByteArray("Zo\xEB \x80"), text},
        // UTF-8 without its mark is read as Windows-1252, byte by byte.
        {"utf-8 without a mark", text.toUtf8(), QString::fromUtf8("ZoÃ« â‚¬")},
        {"a mark alone", QByteArray("\xFF\xFE"), QString()},
        {"empty", QByteArray(), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CodePage::decodeTextFile(c.bytes), c.text) << c.name;
}

// Every byte of the code page upper-cased as Windows upper-cases Windows-1252 text: a lower-case
// letter whose upper form the page holds becomes that form, and every other byte stays itself,
// so that an upper-cased script line goes back to the bytes it came from or their upper forms.
TEST(CodePage, UpperCaseKeepsTheLettersOfTheCodePage)
{
    QByteArray expected(256, '\0');
    for (int b = 0; b < 256; ++b) {
        const bool shifted = (b >= 0x61 && b <= 0x7A) || (b >= 0xE0 && b <= 0xFE && b != 0xF7);
        expected[b] = char(shifted ? b - 0x20 : b);
    }
    expected[0x9A] = char(0x8A); // š Š
    expected[0x9C] = char(0x8C); // œ Œ
    expected[0x9E] = char(0x8E); // ž Ž
    expected[0xFF] = char(0x9F); // ÿ Ÿ

    for (int b = 0; b < 256; ++b) {
        const QString letter = CodePage::fromWindows1252(QByteArray(1, char(b)));
        const QString upper = CodePage::upperWindows1252(letter);
        ASSERT_EQ(upper.size(), 1) << std::hex << b;
        char back = 0;
        EXPECT_TRUE(CodePage::toWindows1252(upper.at(0), back)) << std::hex << b;
        EXPECT_EQ(quint8(back), quint8(expected[b])) << "byte 0x" << std::hex << b;
    }

    // A whole line keeps its length; a letter beyond the page stays as it is.
    EXPECT_EQ(CodePage::upperWindows1252(QStringLiteral("stra\u00DFe \u00B5s \u0192 \u0161\u00FF\u0153\u017E \u010D")),
              QStringLiteral("STRA\u00DFE \u00B5S \u0192 \u0160\u0178\u0152\u017D \u010D"));
}
