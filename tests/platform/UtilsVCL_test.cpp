/*
 * Pins down the results of the text, hexadecimal, number, control file and time helpers, largely
 * through tables of input and expected output. Many rows fix edge behaviour that callers may rely
 * on, such as which malformed inputs are accepted, which give a default and which throw
 * EConvertError. Outputs often start with a marker value, so that a row can tell "set to empty"
 * from "not touched". The decimal separator is state shared by the number helpers, so the test
 * that changes it does so through a guard. The control file tests cover both the lookup in a file
 * on disk and the lookup in text already read.
 */
#include "platform/U64Utils.h"
#include "platform/UtilsVCL.h"

#include "common/QtPrinters.h"
#include "link/BrixInfo.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>

namespace {

// Fields count from 1, and an index below 1 or past the last field gives an empty string. The
// separator is matched as a whole and by letter case, and an empty separator makes the whole text
// field 1.
TEST(UtilsVCLWords, GetWord)
{
    struct Case
    {
        const char *text;
        int index;
        const char *separator;
        const char *expected;
    };
    // Separators next to each other are not merged: "A B  C" splits at each blank into A, B, an
    // empty field and C, so C is field 4.
    const Case cases[] = {
        {"A,,B", 2, ",", ""},
        {"A,,B", 3, ",", "B"},
        {",A", 1, ",", ""},
        {",A", 2, ",", "A"},
        {"A,", 2, ",", ""},
        {"A,", 3, ",", ""},
        {"A,B", 3, ",", ""},
        {"A,B", 0, ",", ""},
        {"A,B", -1, ",", ""},
        {"A::B::C", 2, "::", "B"},
        {"A::B::C", 3, "::", "C"},
        {"A:B::C", 1, "::", "A:B"},
        {"A B  C", 3, " ", ""},
        {"A B  C", 4, " ", "C"},
        {"ABC", 1, "", "ABC"},
        {"ABC", 2, "", ""},
        {" a #b# ", 2, "#", "b"},
        {" a #b# ", 3, "#", " "},
        {"a#B", 2, "b", ""},
        {"", 1, ",", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(gGetWord(QString::fromLatin1(c.text), c.index, QString::fromLatin1(c.separator)),
                  QString::fromLatin1(c.expected))
            << '"' << c.text << "\" field " << c.index << " by \"" << c.separator << '"';
}

TEST(UtilsVCLBytes, SwapsAndChecksum)
{
    EXPECT_EQ(SwapBytes(0x1234), 0x3412);
    EXPECT_EQ(swapWord(std::uint16_t(0xFF00)), 0x00FF);
    // The pointer form swaps the word in place, where the form above returns the result.
    std::uint16_t word = 0xABCD;
    swapWord(&word);
    EXPECT_EQ(word, 0xCDAB);

    // The sum keeps its low byte only. 0x80 + 0x80 is 0x100, which gives 0x00; adding 0x01 gives
    // 0x01; adding 0xFF brings it back to 0x00, and 0x10 ends at 0x10.
    const std::uint8_t bytes[] = {0x80, 0x80, 0x01, 0xFF, 0x10};
    EXPECT_EQ(chckSum(bytes, 0), 0);
    EXPECT_EQ(chckSum(bytes, 2), 0x00);
    EXPECT_EQ(chckSum(bytes, 3), 0x01);
    EXPECT_EQ(chckSum(bytes, 5), 0x10);
}

// The end is exclusive: it is the start plus one whole block, so an address already on a boundary,
// 0x1200 with 0x100, ends at 0x1300 and not at itself. The alignment need not be a power of two:
// 1000 by 300 lies between 900 and 1200.
TEST(UtilsVCLBytes, AlignAddresses)
{
    struct Case
    {
        int address, alignment, start, end;
    };
    const Case cases[] = {
        {0x1234, 0x100, 0x1200, 0x1300},
        {0x1200, 0x80, 0x1200, 0x1280},
        {0x1200, 0x100, 0x1200, 0x1300},
        {0x12FF, 0x100, 0x1200, 0x1300},
        {1000, 300, 900, 1200},
        {900, 300, 900, 1200},
        {5, 1, 5, 6},
        {0x1234, 0x1000, 0x1000, 0x2000},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AlignStartAddress(c.address, c.alignment), c.start) << c.address << '/' << c.alignment;
        EXPECT_EQ(AlignEndAddress(c.address, c.alignment), c.end) << c.address << '/' << c.alignment;
    }
}

// The digit count is a minimum and never cuts, so 0x12345 with 2 digits keeps all five. With -1
// the width follows the value: 0 gets two digits, 256 four and 0x10000 six, but the seven digits
// of 0x1000000 stay seven. Negative values are written as 64-bit two's complement, which fills
// sixteen digits.
TEST(UtilsVCLHex, IntToHex)
{
    struct Case
    {
        const char *prefix;
        int digits;
        std::int64_t value;
        const char *expected;
    };
    const Case cases[] = {
        {"0x", -1, 256, "0x0100"},
        {"0x", -1, 0x1000000, "0x1000000"},
        {"0x", -1, 0x10000, "0x010000"},
        {"", -1, 255, "FF"},
        {"", -1, 0, "00"},
        {"$", 4, 0x1F, "$001F"},
        {"", 2, 0x12345, "12345"},
        {"", -1, -1, "FFFFFFFFFFFFFFFF"},
        {"", 4, -2, "FFFFFFFFFFFFFFFE"},
        {"", 0, 0xab, "AB"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(gIntToHex(QString::fromLatin1(c.prefix), c.digits, c.value),
                  QString::fromLatin1(c.expected))
            << c.value << " with " << c.digits;
}

// The two functions choose different widths near a boundary. AutoSizeIntToHexString moves the
// highest value of a width up to the next one: 0xFF takes four digits, 0xFFFFFF eight and
// 0xFFFFFFFF sixteen. FormatSignature goes from two digits straight to six at 0xFF, yet keeps
// 0xFFFFFF at six and 0xFFFFFFFF at eight; 0x100000000 takes twelve.
TEST(UtilsVCLHex, SignatureAndAutoSize)
{
    struct Case
    {
        std::int64_t value;
        const char *signature;
        const char *autoSized;
    };
    const Case cases[] = {
        {0, "0x00", "0x00"},
        {0xFE, "0xFE", "0xFE"},
        {0xFF, "0x0000FF", "0x00FF"},
        {0x100, "0x000100", "0x0100"},
        {0xFFFF, "0x00FFFF", "0x00FFFF"},
        {0x100000, "0x100000", "0x100000"},
        {0xFFFFFF, "0xFFFFFF", "0x00FFFFFF"},
        {0x1000000, "0x01000000", "0x01000000"},
        {0xFFFFFFFFLL, "0xFFFFFFFF", "0x00000000FFFFFFFF"},
        {0x100000000LL, "0x000100000000", "0x0000000100000000"},
        {-1, "0xFFFFFFFFFFFFFFFF", "0xFFFFFFFFFFFFFFFF"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FormatSignature(c.value), QString::fromLatin1(c.signature)) << c.value;
        EXPECT_EQ(AutoSizeIntToHexString(std::uint64_t(c.value)), QString::fromLatin1(c.autoSized))
            << c.value;
    }
    EXPECT_EQ(AutoSizeIntToHexString(65535), QStringLiteral("0x00FFFF"));
}

TEST(UtilsVCLHex, BufferToString)
{
    const std::uint8_t bytes[] = {0x0A, 0xFF, 0x00};
    EXPECT_EQ(BufferToString(bytes, 2), QStringLiteral("0AFF"));
    EXPECT_EQ(BufferToString(bytes, 3), QStringLiteral("0AFF00"));
    EXPECT_EQ(BufferToString(bytes, 0), QString());
    // A negative count is treated like zero and reads nothing.
    EXPECT_EQ(BufferToString(bytes, -4), QString());
}

// Digits are taken in pairs after the prefix, and whatever stands before the prefix is ignored:
// "ab0X0a0B" gives 0A 0B. An odd digit at the end is dropped, so "ABC" gives AB and "7" gives
// nothing. Without inOrder the last pair is stored first.
TEST(UtilsVCLHex, StringToBuffer)
{
    struct Case
    {
        const char *text;
        bool inOrder;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"0x1234", false, {0x34, 0x12}},
        {"0x1234", true, {0x12, 0x34}},
        {"ABC", true, {0xAB}},
        {"ABC", false, {0xAB}},
        {"ab0X0a0B", true, {0x0A, 0x0B}},
        {"0x", true, {}},
        {"", false, {}},
        {"7", true, {}},
    };
    for (const Case &c : cases) {
        std::array<std::uint8_t, 8> buffer;
        // The fill value shows which bytes were written: those beyond the returned count must
        // still be 0xEE.
        buffer.fill(0xEE);
        const int n = StringToBuffer(QString::fromLatin1(c.text), buffer, c.inOrder);
        ASSERT_EQ(n, int(c.bytes.size())) << c.text;
        for (std::size_t i = 0; i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], i < c.bytes.size() ? c.bytes[i] : 0xEE) << c.text << " byte " << i;
    }
}

TEST(UtilsVCLHex, StringToBufferStaysInsideTheBuffer)
{
    // The span covers two of the three bytes, so the last one shows a write past its end. When the
    // text is too long, the pairs that come first in the chosen order are kept: 11 22 from the
    // front, or 44 33 from the back.
    std::array<std::uint8_t, 3> buffer{};
    const std::span<std::uint8_t> two(buffer.data(), 2);
    EXPECT_EQ(StringToBuffer(QStringLiteral("0x11223344"), two, true), 2);
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 3>{0x11, 0x22, 0x00}));
    EXPECT_EQ(StringToBuffer(QStringLiteral("0x11223344"), two, false), 2);
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 3>{0x44, 0x33, 0x00}));
}

TEST(UtilsVCLHex, StringToBufferRefusesNonHexPairs)
{
    std::array<std::uint8_t, 4> buffer{};
    // Each text fails on a different pair: "ZZ" after a good 12, "1 " with its blank, and "-1",
    // which a general number parser would accept as signed.
    for (const char *text : {"0x12ZZ", "1 23", "0x-1"}) {
        try {
            StringToBuffer(QString::fromLatin1(text), buffer, true);
            ADD_FAILURE() << "no conversion error for " << text;
        } catch (const EConvertError &e) {
            EXPECT_TRUE(e.message().contains(QLatin1String("is not a valid integer value")))
                << e.message().toStdString();
        }
    }
}

// The default -7 is the result of no valid row, so it shows a refusal. Hexadecimal needs a prefix,
// which is why "1F" fails, and text before "0x" is ignored, as in "ab0x10". Leading blanks are
// accepted but trailing ones are not. Hexadecimal may fill 32 bits, so 0xFFFFFFFF becomes -1,
// while a decimal number must fit a signed int.
TEST(UtilsVCLHex, HexToInt)
{
    struct Case
    {
        const char *text;
        int expected;
    };
    const Case cases[] = {
        {"0x1F", 31},        {"$1F", 31},        {"1F", -7},         {"0X1f", 31},
        {"12", 12},          {"-5", -5},         {" 7", 7},          {"7 ", -7},
        {"ab0x10", 16},      {"0xFFFFFFFF", -1}, {"0x100000000", -7}, {"0x000000001", 1},
        {"2147483647", INT_MAX}, {"2147483648", -7}, {"-2147483648", INT_MIN}, {"", -7},
        {"0x", -7},          {"$", -7},          {"0xG1", -7},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HexToInt(QString::fromLatin1(c.text), -7), c.expected) << '"' << c.text << '"';
}

// A NUL pair is left out without ending the text, so "0041" still gives "A". Pairs that are not
// hexadecimal or not printable become '*', and an odd last digit is dropped. The prefix counts
// only at the start: "x0x41" is read as the pairs "x0" and "x4", hence two stars.
TEST(UtilsVCLHex, HexAndAscii)
{
    struct Case
    {
        const char *hex;
        const char *text;
    };
    const Case cases[] = {
        {"0x414200", "AB"}, {"4101", "A*"}, {"41ZZ", "A*"},  {"414", "A"},
        {"0x7E7F20", "~* "}, {"0041", "A"},  {"x0x41", "**"}, {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HexToASCII(QString::fromLatin1(c.hex)), QString::fromLatin1(c.text)) << c.hex;

    EXPECT_EQ(ASCIIToHex(QStringLiteral("AB")), QStringLiteral("4142"));
    EXPECT_EQ(ASCIIToHex(QStringLiteral("\n~")), QStringLiteral("0A7E"));
    // A character above 0xFF takes four digits instead of two. HexToASCII reads pairs, so the
    // round trip below is tried with plain ASCII only.
    EXPECT_EQ(ASCIIToHex(QString(QChar(0x20AC))), QStringLiteral("20AC"));
    EXPECT_EQ(ASCIIToHex(QString()), QString());
    EXPECT_EQ(HexToASCII(ASCIIToHex(QStringLiteral("Serial 42!"))), QStringLiteral("Serial 42!"));
}

// An empty text passes both checks, so a caller that needs at least one digit must test for that
// itself. Signs, blanks and the "0x" prefix are refused.
TEST(UtilsVCLText, CharacterClasses)
{
    struct Case
    {
        const char *text;
        bool hex, integer;
    };
    const Case cases[] = {
        {"", true, true},       {"0123456789", true, true}, {"abcdefABCDEF", true, false},
        {"12G", false, false},  {"0x12", false, false},     {" 12", false, false},
        {"-1", false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AllHexCharacters(QString::fromLatin1(c.text)), c.hex) << c.text;
        EXPECT_EQ(AllIntegerCharacters(QString::fromLatin1(c.text)), c.integer) << c.text;
    }
}

TEST(UtilsVCLText, PadAndStripQuotes)
{
    // Padding only adds blanks on the right; a text longer than the width is returned uncut.
    EXPECT_EQ(gPad(QStringLiteral("ab"), 5), QStringLiteral("ab   "));
    EXPECT_EQ(gPad(QStringLiteral("abcdef"), 3), QStringLiteral("abcdef"));
    EXPECT_EQ(gPad(QString(), 2), QStringLiteral("  "));

    struct Case
    {
        const char *text;
        const char *expected;
    };
    // Outer blanks go first, then one pair of equal quotes, and blanks inside the quotes stay.
    // Only one pair is taken, so a doubled pair leaves one behind. Two quotes with nothing between
    // them are kept as they are, and so are quotes that do not match.
    const Case cases[] = {
        {" \"abc\" ", "abc"}, {"'x'", "x"},        {"\"\"", "\"\""},   {"''", "''"},
        {"\" a \"", " a "},   {"\"abc'", "\"abc'"}, {"\"\"a\"\"", "\"a\""}, {"  plain\t", "plain"},
        {"'\"", "'\""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StripQuotes(QString::fromLatin1(c.text)), QString::fromLatin1(c.expected)) << c.text;
}

// Cut to a number of characters, never inside one: an emoji (a surrogate pair), a flag (two
// code points) or a letter with its accent stays whole or goes whole.
TEST(UtilsVCLText, LeftCharactersCutsAtACharactersEdge)
{
    // The limit counts code points, not UTF-16 units: 19 letters and an emoji are 21 units but 20
    // characters, and fit. A flag or an accented letter counts as two, so after 19 letters it
    // would end at 21 and is dropped whole. After 18 letters the accented one ends exactly at 20
    // and stays.
    const QString letters19(19, QLatin1Char('n'));
    const QString emoji = QStringLiteral("\U0001F600");
    const QString flag = QStringLiteral("\U0001F1F5\U0001F1F1");
    const QString accented = QStringLiteral("e\u0301");
    const struct
    {
        const char *name;
        QString text, cut;
    } cases[] = {
        {"shorter", QStringLiteral("Bay 1"), QStringLiteral("Bay 1")},
        {"20 letters of 25", QString(25, QLatin1Char('n')), QString(20, QLatin1Char('n'))},
        {"an emoji as the 20th character", letters19 + emoji, letters19 + emoji},
        {"an emoji as the 21st character", letters19 + QLatin1Char('n') + emoji, letters19 + QLatin1Char('n')},
        {"20 emoji of 21", emoji.repeated(21), emoji.repeated(20)},
        {"a flag from the 20th character", letters19 + flag, letters19},
        {"an accented letter from the 20th character", letters19 + accented, letters19},
        {"an accented letter as the 19th and 20th", QString(18, QLatin1Char('n')) + accented + QLatin1Char('x'),
         QString(18, QLatin1Char('n')) + accented},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(leftCharacters(c.text, 20), c.cut) << c.name;
    }
}

TEST(UtilsVCLText, CommaTextRoundTripsAndReadsLooseForms)
{
    const QStringList lines{QStringLiteral(";Start of MUX Stuff"), QString(), QStringLiteral("a,b"),
                            QStringLiteral("say \"hi\""), QStringLiteral("PLAIN"), QStringLiteral("\t")};
    // The empty item, the tab and the items with blanks, commas or quotes are put in quotes, and
    // quotes inside are doubled; PLAIN needs none. Without its quotes the empty item could not be
    // told from no item at all.
    const QString text = commaText(lines);
    EXPECT_EQ(text, QStringLiteral("\";Start of MUX Stuff\",\"\",\"a,b\",\"say \"\"hi\"\"\",PLAIN,\"\t\""));
    EXPECT_EQ(fromCommaText(text), lines);

    // The reader accepts more than the writer produces. Blanks around items are skipped and a
    // doubled quote inside quotes becomes one, so the last row yields x"y.
    struct Case
    {
        const char *text;
        QStringList items;
    } cases[] = {
        {"", {}},
        {"a, b ,c", {"a", "b", "c"}},
        {"a b", {"a", "b"}},            // an unquoted blank separates too
        {"a,", {"a", ""}},              // a closing comma adds an empty item
        {"a,,b", {"a", "", "b"}},
        {"\"open", {"open"}},           // an unclosed quote takes the rest
        {"  \"x\"\"y\"  ", {"x\"y"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fromCommaText(QLatin1String(c.text)), c.items) << c.text;
    // A NUL ends the text.
    EXPECT_EQ(fromCommaText(QStringLiteral("a,b") + QChar(0) + QStringLiteral(",c")), (QStringList{"a", "b"}));
}

// The angle operators are looked for before '=', wherever they stand: "A=B>C" splits at '>', and
// "X=<5" splits at '<' and leaves "X=" on the left. The left side keeps its blanks. The right side
// is trimmed after '=' but not after '<', as the two rows with blanks show.
TEST(UtilsVCLText, SplitCondition)
{
    struct Case
    {
        const char *condition;
        const char *left;
        int op;
        const char *right;
    };
    const Case cases[] = {
        {"A!<5", "A", condNotLess, "5"},
        {"X = 5 ", "X ", condEqual, "5"},
        {"X<>5", "X", condNotEqual, "5"},
        {"X><5", "X", condOutside, "5"},
        {"X < 5 ", "X ", condLess, " 5 "},
        {"X>5", "X", condGreater, "5"},
        {"X=<5", "X=", condLess, "5"},
        {"A=B>C", "A=B", condGreater, "C"},
    };
    for (const Case &c : cases) {
        QString left = QStringLiteral("?"), right = QStringLiteral("?");
        int op = -1;
        SplitCondition(QString::fromLatin1(c.condition), left, op, right);
        EXPECT_EQ(left, QString::fromLatin1(c.left)) << c.condition;
        EXPECT_EQ(op, c.op) << c.condition;
        EXPECT_EQ(right, QString::fromLatin1(c.right)) << c.condition;
    }

    // With no operator in the text, all three outputs keep what the caller had in them, so a
    // caller has to set them beforehand to notice this.
    QString left = QStringLiteral("L"), right = QStringLiteral("R");
    int op = 42;
    SplitCondition(QStringLiteral("X"), left, op, right);
    EXPECT_EQ(left, QStringLiteral("L"));
    EXPECT_EQ(op, 42);
    EXPECT_EQ(right, QStringLiteral("R"));
}

// The whole name must match, in either letter case and with its slash, so "/DONTPRINTX" is not
// found. The value starts after the first '=', which leaves later ones in it, and keeps its case.
// A switch without '=' sets the value to empty, a missing one leaves it alone, and the first of
// two equal switches wins.
TEST(UtilsVCLText, FindSwitch)
{
    struct Case
    {
        QStringList parameters;
        const char *name;
        bool found;
        const char *value;
    };
    const Case cases[] = {
        {{"/dontprint"}, "/DONTPRINT", true, ""},
        {{"/DontPrint=Yes"}, "/DONTPRINT", true, "Yes"},
        {{"/other", "/GetProjectsFrom=/Data/Mixed=Case"}, "/GETPROJECTSFROM", true, "/Data/Mixed=Case"},
        {{"/DONTPRINTX"}, "/DONTPRINT", false, "unchanged"},
        {{"DONTPRINT"}, "/DONTPRINT", false, "unchanged"},
        {{}, "/DONTPRINT", false, "unchanged"},
        {{"/A=1", "/a=2"}, "/A", true, "1"},
    };
    for (const Case &c : cases) {
        QString value = QStringLiteral("unchanged");
        EXPECT_EQ(FindSwitch(c.parameters, QString::fromLatin1(c.name), value), c.found)
            << c.parameters.join(' ').toStdString();
        EXPECT_EQ(value, QString::fromLatin1(c.value)) << c.parameters.join(' ').toStdString();
    }
}

// Sets the shared decimal separator for one scope and puts the previous one back on leaving it, so
// that neither the next row nor another test inherits it.
class DecimalSeparatorGuard
{
public:
    explicit DecimalSeparatorGuard(QChar separator) : m_saved(GetDecimalSeparator())
    {
        SetDecimalSeparator(separator);
    }
    ~DecimalSeparatorGuard() { SetDecimalSeparator(m_saved); }

private:
    QChar m_saved;
};

// The default is 7. Under '.' or ',' either mark is read as the decimal point, and text that is no
// number gives 0 rather than the default. Under another separator only that one works, and a
// failure gives 7: with ';', "1;5" is 1.5 but "1.5" is refused. Empty text gives the default
// throughout.
TEST(UtilsVCLNumbers, StrToFloat)
{
    struct Case
    {
        char separator;
        const char *text;
        double expected;
    };
    const Case cases[] = {
        {'.', "", 7},     {',', "", 7},      {'.', "2,5", 2.5}, {'.', "1.5", 1.5},
        {',', "1.5", 1.5}, {',', "1,5", 1.5}, {'.', "abc", 0},   {',', "abc", 0},
        {';', "abc", 7},  {';', "1;5", 1.5}, {';', "1.5", 7},   {'.', " -3 ", -3},
    };
    for (const Case &c : cases) {
        DecimalSeparatorGuard guard(QLatin1Char(c.separator));
        EXPECT_DOUBLE_EQ(gStrToFloat(QString::fromLatin1(c.text), 7), c.expected)
            << '"' << c.text << "\" under '" << c.separator << '\'';
        // Checked while the guard is still alive, so it shows that gStrToFloat itself left the
        // separator as it found it.
        EXPECT_EQ(GetDecimalSeparator(), QLatin1Char(c.separator)) << "separator not restored";
    }
}

TEST(UtilsVCLNumbers, StrToUInt64)
{
    struct Case
    {
        const char *text;
        std::uint64_t value;
    };
    // Leading blanks and a plus sign are accepted, and leading zeros do not count towards the
    // width: twenty hexadecimal digits are fine when the value fits.
    const Case valid[] = {
        {" +0x1F", 31},
        {"18446744073709551615", UINT64_MAX},
        {"$FFFFFFFFFFFFFFFF", UINT64_MAX},
        {"0X10", 16},
        {"$00000000000000000001", 1},
        {"0", 0},
        {"  42", 42},
    };
    for (const Case &c : valid)
        EXPECT_EQ(StrToUInt64(QByteArray(c.text)), c.value) << c.text;

    // 18446744073709551616 and "$1" with sixteen zeros are both one above the largest value, so
    // they test the overflow check in each base. Unlike leading blanks, a trailing one is refused.
    for (const char *text : {"18446744073709551616", "18446744073709551620", "-1", "12 ", "0x",
                             "$", "", "  ", "0x1G", "$10000000000000000", "1e3", "+-1"}) {
        try {
            StrToUInt64(QByteArray(text));
            ADD_FAILURE() << "no conversion error for '" << text << "'";
        } catch (const EConvertError &e) {
            // The message quotes the text as it was passed, blanks included.
            EXPECT_EQ(e.message(), QStringLiteral("'%1' is not a valid UInt64 value").arg(text));
        }
    }
}

TEST(UtilsVCLNumbers, StrToUInt64Def)
{
    EXPECT_EQ(StrToUInt64Def(QStringLiteral("42"), 5), 42u);
    EXPECT_EQ(StrToUInt64Def(QStringLiteral("0x2A"), 5), 42u);
    EXPECT_EQ(StrToUInt64Def(QStringLiteral("x"), 5), 5u);
    EXPECT_EQ(StrToUInt64Def(QString(), 5), 5u);
    // The euro sign must make the text invalid; losing it on the way to bytes would leave a valid
    // 4.
    EXPECT_EQ(StrToUInt64Def(QStringLiteral("4\u20AC"), 5), 5u);
}

class CsvFile : public ::testing::Test
{
protected:
    // Each call replaces control.csv in the test's own directory. The file is closed when the
    // function returns, so the content is on disk before a lookup opens it.
    QString write(const QByteArray &content)
    {
        const QString path = m_dir.filePath(QStringLiteral("control.csv"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
    QTemporaryDir m_dir;
};

TEST_F(CsvFile, GetParamFromCSV)
{
    // Longer than the 100 characters that GetParamFromCSV returns, so the LONG row shows the cut.
    const QByteArray longValue(150, 'v');
    const QString path = write("MYSCRIPT,first\r\nSCRIPTNAME,Main.vsf\r\nSCRIPT,second\r\n"
                               "PADDED,  spaced out  \r\nLONG," + longValue + "\r\nEMPTY,\r\nLAST,end");
    struct Case
    {
        const char *key;
        bool found;
        QString value;
    };
    // Values are trimmed and keys are matched by letter case. EMPTY is found with an empty value,
    // which differs from MISSING, where the marker stays. LAST shows that the final line needs no
    // line end.
    const Case cases[] = {
        {"SCRIPTNAME", true, QStringLiteral("Main.vsf")},
        // A key that ends another key is found there when that line comes first.
        {"SCRIPT", true, QStringLiteral("first")},
        {"PADDED", true, QStringLiteral("spaced out")},
        {"LONG", true, QString(100, QLatin1Char('v'))},
        {"EMPTY", true, QString()},
        {"LAST", true, QStringLiteral("end")},
        {"scriptname", false, QStringLiteral("unchanged")},
        {"MISSING", false, QStringLiteral("unchanged")},
    };
    for (const Case &c : cases) {
        QString value = QStringLiteral("unchanged");
        EXPECT_EQ(GetParamFromCSV(path, QString::fromLatin1(c.key), value), c.found) << c.key;
        EXPECT_EQ(value, c.value) << c.key;
    }
}

TEST_F(CsvFile, MissingFileAndOtherLineEnds)
{
    QString value = QStringLiteral("unchanged");
    // A file that is not there counts as "not found": no exception, and the value is left alone.
    EXPECT_FALSE(GetParamFromCSV(m_dir.filePath(QStringLiteral("none.csv")), QStringLiteral("A"), value));
    EXPECT_EQ(value, QStringLiteral("unchanged"));

    const QString path = write("A,one\nB,two\n");
    EXPECT_TRUE(GetParamFromCSV(path, QStringLiteral("A"), value));
    EXPECT_EQ(value, QStringLiteral("one"));
    // The name as a script writes it: another letter case and back-slashes.
    QString windowsName = path;
    // Neither spelling exists as such on a file system that tells letter case apart, so the lookup
    // has to find the real name itself.
    windowsName.replace(QStringLiteral("control.csv"), QStringLiteral("CONTROL.CSV")).replace('/', '\\');
    EXPECT_TRUE(GetParamFromCSV(windowsName, QStringLiteral("B"), value));
    EXPECT_EQ(value, QStringLiteral("two"));
}


// Each kind of line end becomes CR LF, and a last line without one gets it. In "\r\r\n" the first
// CR ends a line by itself and the CR LF ends an empty one, which gives the blank line in the
// result. Empty input stays empty and gains no line end.
TEST(ControlFileLookup, LinesEndHoweverTheFileEndsThem)
{
    const std::pair<QByteArray, const char *> files[] = {
        {"A,1\r\nB,2\r\n", "A,1\r\nB,2\r\n"},
        {"A,1\nB,2", "A,1\r\nB,2\r\n"},
        {"A,1\rB,2\r", "A,1\r\nB,2\r\n"},
        {"A,1\r\r\nB,2", "A,1\r\n\r\nB,2\r\n"},
        {"", ""},
    };
    for (const auto &[bytes, text] : files)
        EXPECT_EQ(controlFileText(bytes), QString::fromLatin1(text)) << bytes.constData();

    // A line ended by a lone CR no longer runs into the next one.
    QString value;
    EXPECT_TRUE(csvLookup(controlFileText("SCRIPTNAME,Main.vsf\rAUTHOR,me"), QStringLiteral("SCRIPTNAME"), value));
    EXPECT_EQ(value, QStringLiteral("Main.vsf"));
}

// The name need not start its line, so the entry behind "; " is found as well. Values are trimmed,
// and an entry without a value still adds an empty string, which keeps the count of entries right.
TEST(ControlFileLookup, RepeatedEntriesAreFoundWithinTheWindowBehindEachOther)
{
    const QString text = controlFileText("LABELCONTROL,a.txt\r\n; LABELCONTROL,b.txt\r\nLABELCONTROL,\r\nLABELCONTROL,  c.txt  ");
    EXPECT_EQ(csvLookupAll(text, QStringLiteral("LABELCONTROL")),
              (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QString(), QStringLiteral("c.txt")}));
    EXPECT_TRUE(csvLookupAll(text, QStringLiteral("QRCODE")).isEmpty());

    // A name is not cut at 100 characters, and an entry beyond the window is not reached.
    const QString longName(300, QLatin1Char('n'));
    // As many blanks as the window is wide, so the entry behind them lies just out of reach of the
    // one before it.
    const QString gap(CsvRepeatWindow, QLatin1Char(' '));
    const QString far = QStringLiteral("LABELCONTROL,") + longName + QStringLiteral("\r\nLABELCONTROL,near\r\n") + gap
                        + QStringLiteral("LABELCONTROL,far\r\n");
    EXPECT_EQ(csvLookupAll(far, QStringLiteral("LABELCONTROL")), (QStringList{longName, QStringLiteral("near")}));
    QString value;
    // On the same text the single lookup takes the first entry and does cut it at 100 characters.
    EXPECT_TRUE(csvLookup(far, QStringLiteral("LABELCONTROL"), value));
    EXPECT_EQ(value, QString(100, QLatin1Char('n')));
}

} // namespace

// Long times as the station shows them: the locale's long time without its time-zone name.
TEST(UtilsVCLTimes, LongTimesCarryNoTimeZoneName)
{
    const QDateTime when(QDate(2026, 12, 15), QTime(11, 40, 26));
    const std::array<QLocale, 4> locales{QLocale::c(), QLocale(QLocale::English, QLocale::UnitedKingdom),
                                         QLocale(QLocale::English, QLocale::UnitedStates),
                                         QLocale(QLocale::German, QLocale::Germany)};
    for (const QLocale &locale : locales) {
        SCOPED_TRACE(locale.name().toStdString());
        // A precondition of the test: if the locale's long format had no zone in it, finding none
        // in the result would prove nothing.
        ASSERT_TRUE(locale.timeFormat(QLocale::LongFormat).contains(QLatin1Char('t'))) << "the zone is in the format";
        const QString time = longTimeText(when.time(), locale);
        // Minutes and seconds read the same on a 12-hour and a 24-hour clock, so one check serves
        // all four locales.
        EXPECT_TRUE(time.contains(QStringLiteral("40:26"))) << time.toStdString();
        EXPECT_FALSE(time.contains(QStringLiteral("UTC")) || time.contains(QStringLiteral("GMT"))
                     || time.contains(QStringLiteral("CET")))
            << time.toStdString();
        EXPECT_EQ(shortDateLongTimeText(when, locale),
                  locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') + time);
    }
    EXPECT_EQ(longTimeText(when.time(), QLocale(QLocale::English, QLocale::UnitedKingdom)), QStringLiteral("11:40:26"));
    EXPECT_EQ(longTimeText(when.time(), QLocale(QLocale::English, QLocale::UnitedStates)), QStringLiteral("11:40:26 AM"));
}
