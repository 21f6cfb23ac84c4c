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
