/*
 * Checks the texts made from a number or a point in time. Preview replaces the date and random
 * macros first, then applies either a printf-like format to the value or, after the FORMATDATETIME
 * prefix, the date-time letters; a numeric format that fails or gives nothing falls back to the
 * signed decimal value. The steps beneath it, FormatDateTime and formatIntegerValue, and the
 * separate ConvertIntToString are also tested directly. Clock, random numbers and locale are
 * passed in as fixed values, except where a test asks for the system's own.
 */
#include "common/QtPrinters.h"
#include "formats/ValueFormats.h"

#include "common/TestNames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

// The first value that needs more than 32 bits. Two32 + 5 prints as 5 when only the low half is
// used and as 4294967301 when all of it is.
constexpr std::uint64_t Two32 = std::uint64_t(1) << 32;
constexpr std::uint64_t Max64 = std::numeric_limits<std::uint64_t>::max();

const QDateTime December2026(QDate(2026, 12, 15), QTime(14, 3, 9, 45)); // a Tuesday, ISO week 51
const QDateTime NewYear2027(QDate(2027, 1, 1), QTime(0, 0, 0));         // a Friday, ISO week 53 of 2026

// A ValueFormats with a fixed clock, a fixed random number and English names, which also counts
// how often a random number is drawn.
struct FixedFormats
{
    // The random callback keeps a pointer to this object to count its draws, so the object must
    // stay where it was built: a copy's callback would still count in the original.
    explicit FixedFormats(QDateTime at, int randomValue = 7)
        : formats([at] { return at; },
                  [this, randomValue] {
                      ++draws;
                      return randomValue;
                  },
                  DateTimeLocale::english())
    {
    }
    // Declared before formats, so it is already zero when formats receives the callback that
    // increments it.
    int draws = 0;
    ValueFormats formats;
};

// One table row. Both texts are read as UTF-8, and at is the moment the fixed clock reports.
struct PreviewCase
{
    const char *format;
    std::uint64_t value;
    QDateTime at;
    const char *expected;
};

class PreviewTable : public ::testing::TestWithParam<PreviewCase>
{
};

TEST_P(PreviewTable, ExpandsAsTheStationShowsIt)
{
    const PreviewCase &c = GetParam();
    FixedFormats f(c.at);
    EXPECT_EQ(f.formats.Preview(QString::fromUtf8(c.format), c.value), QString::fromUtf8(c.expected))
        << "format " << c.format;
}

// In the first row the macros go first, turning the format into "SN2612-%05d", and 42 then fills
// it as 00042. %hd keeps 16 bits, so 0x18000 becomes 0x8000, or -32768. %DAYOFWEEK% counts from
// Sunday as 1, giving Tuesday 3 and Friday 6. The Unix time takes the clock's reading as if it
// were UTC and rounds to the nearest second, so 500 ms ends in 390 and 45 ms in 389. "2753" joins
// calendar year 27 with ISO week 53, which belongs to 2026.
INSTANTIATE_TEST_SUITE_P(
    Formats, PreviewTable,
    ::testing::Values(
        PreviewCase{"SN%YY%%MM%-%05d", 42, December2026, "SN2612-00042"},
        // Without a modifier a conversion takes the low 32 bits; L, ll and I64 all 64.
        PreviewCase{"%d", Two32 + 5, December2026, "5"}, PreviewCase{"%Ld", Two32 + 5, December2026, "4294967301"},
        PreviewCase{"%08X", Two32 + 255, December2026, "000000FF"},
        PreviewCase{"%LX", Two32 + 255, December2026, "1000000FF"},
        PreviewCase{"%016I64X", 0xABCDEF, December2026, "0000000000ABCDEF"},
        PreviewCase{"%llu", Max64, December2026, "18446744073709551615"},
        PreviewCase{"%d", std::uint64_t(1) << 31, December2026, "-2147483648"},
        PreviewCase{"%u", std::uint64_t(1) << 31, December2026, "2147483648"},
        PreviewCase{"%lu", Two32 + 7, December2026, "7"}, PreviewCase{"%hd", 0x18000, December2026, "-32768"},
        PreviewCase{"%hu", 0x18000, December2026, "32768"}, PreviewCase{"%o", 8, December2026, "10"},
        PreviewCase{"%i", Max64, December2026, "-1"},
        // Flags, width and precision as in C.
        PreviewCase{"[%-5d]", 42, December2026, "[42   ]"}, PreviewCase{"%+d", 42, December2026, "+42"},
        PreviewCase{"% d", 42, December2026, " 42"}, PreviewCase{"%#x", 42, December2026, "0x2a"},
        PreviewCase{"%#X", 0, December2026, "0"}, PreviewCase{"%#o", 42, December2026, "052"},
        PreviewCase{"%.5d", 42, December2026, "00042"}, PreviewCase{"%8.5d", 42, December2026, "   00042"},
        PreviewCase{"%08.5d", 42, December2026, "   00042"}, PreviewCase{"%-08d|", 42, December2026, "42      |"},
        PreviewCase{"%05d", std::uint64_t(-42), December2026, "-0042"},
        PreviewCase{"100%% %d", 1, December2026, "100% 1"},
        // A failed format, or one that gives nothing, gives the value in signed decimal.
        PreviewCase{"%s", 42, December2026, "42"}, PreviewCase{"", 42, December2026, "42"},
        PreviewCase{"%s", Max64, December2026, "-1"}, PreviewCase{"%.0d", 0, December2026, "0"},
        PreviewCase{"MAC-%02X", 0x1F, December2026, "MAC-1F"},
        PreviewCase{"Fixed text", 42, December2026, "Fixed text"},
        // The date macros, all from one reading.
        PreviewCase{"%WW%", 0, NewYear2027, "53"},
        PreviewCase{"%DD%.%MM%.%YYYY% %Y% %YY%", 0, December2026, "15.12.2026 6 26"},
        PreviewCase{"%HH%%NN%%SS%", 0, December2026, "140309"},
        PreviewCase{"%DAYOFWEEK%", 0, NewYear2027, "6"}, PreviewCase{"%DAYOFWEEK%", 0, December2026, "3"},
        PreviewCase{"%UNIXTIMESTAMP_DEC%", 0, December2026, "1797343389"},
        PreviewCase{"%UNIXTIMESTAMP%", 0, December2026, "6B21489D"},
        PreviewCase{"%UNIXTIMESTAMP_DEC%", 0, QDateTime(QDate(2026, 12, 15), QTime(14, 3, 9, 500)), "1797343390"},
        // Macros are case-sensitive: this one is a failed numeric format.
        PreviewCase{"%ww%", 42, December2026, "42"},
        // Date-time sources: the macros first, then the letters on the rest.
        PreviewCase{"FORMATDATETIMEyy%WW%", 0, NewYear2027, "2753"},
        PreviewCase{"FORMATDATETIMEyyyymmdd", 99, December2026, "20261215"},
        PreviewCase{"FORMATDATETIME", 0, December2026, "15/12/2026 14:03:09"},
        PreviewCase{"FORMATDATETIME%d", 0, December2026, "%15"}),
    [](const auto &info) { return testnames::caseName(info.index, info.param.format); });

TEST(Preview, RandomMacroDrawsOnceForEveryOccurrence)
{
    FixedFormats f(December2026, 7);
    // Both places show the same number, padded to four digits, because one draw serves the whole
    // call.
    EXPECT_EQ(f.formats.Preview(QStringLiteral("%RANDOM4%-%RANDOM4%"), 0), QStringLiteral("0007-0007"));
    EXPECT_EQ(f.draws, 1);
    EXPECT_EQ(f.formats.Preview(QStringLiteral("%d"), 0), QStringLiteral("0"));
    EXPECT_EQ(f.draws, 1); // no macro, no draw

    // The program's own generator stays within its 9999 values.
    const ValueFormats system;
    // The highest value allowed is 9998, since 9999 values counted from 0 end there. Repeated
    // draws can only catch a value outside the range, not prove that none occurs.
    for (int i = 0; i < 200; ++i) {
        const QString r = system.Preview(QStringLiteral("%RANDOM4%"), 0);
        ASSERT_EQ(r.size(), 4);
        EXPECT_LE(r.toInt(), 9998);
    }
}

// Formats come from shared databases and imported files: none may crash the station, run
// away with memory or print more than 255 characters.
TEST(Preview, HostileFormatsNeverCrash)
{
    FixedFormats f(December2026);
    // In C, %n and %s would take the value for a pointer, and a star or a second conversion would
    // ask for an argument that was not passed. These, the unsupported types and the formats that
    // break off early all count as failed. The whole text is then replaced by the value, so "abc%"
    // gives 42 and not abc42.
    const std::pair<const char *, const char *> failing[] = {
        {"%n", "42"},      {"%s%s", "42"}, {"%d%d", "42"}, {"%p", "42"}, {"%f", "42"},  {"%c", "42"},
        {"%*d", "42"},     {"%.*d", "42"}, {"%", "42"},    {"abc%", "42"}, {"%hhd", "42"}, {"%I32d", "42"},
        {"%zu", "42"},     {"%5", "42"},   {"%l", "42"},
    };
    for (const auto &[format, expected] : failing)
        EXPECT_EQ(f.formats.Preview(QString::fromLatin1(format), 42), QString::fromLatin1(expected)) << format;

    // The cut keeps the first 255 characters. Width 300 puts 298 spaces before 42, so only spaces
    // remain; left-aligned, 42 stays and 253 spaces follow it. With precision 300 the leading
    // characters are zeros instead.
    const QString wide = f.formats.Preview(QStringLiteral("%300d"), 42);
    EXPECT_EQ(wide, QString(255, QLatin1Char(' ')));
    const QString left = f.formats.Preview(QStringLiteral("%-300d"), 42);
    EXPECT_EQ(left, QStringLiteral("42") + QString(253, QLatin1Char(' ')));
    EXPECT_EQ(f.formats.Preview(QStringLiteral("%.300d"), 42), QString(255, QLatin1Char('0')));
    // This width and the precision below are too large for an int, yet they must end at the same
    // limit and not wrap to a small or negative number.
    EXPECT_EQ(f.formats.Preview(QStringLiteral("%99999999999999999999d"), 42).size(), 255);
    EXPECT_EQ(f.formats.Preview(QStringLiteral("%.99999999999999999999d"), 42).size(), 255);
    // Literal text counts towards the limit too, so the conversion after 1000 characters is cut
    // off entirely.
    EXPECT_EQ(f.formats.Preview(QString(1000, QLatin1Char('x')) + QStringLiteral("%d"), 1).size(), 255);

    // A locale whose patterns name themselves ends after two levels.
    DateTimeLocale looping = DateTimeLocale::english();
    looping.shortDateFormat = QStringLiteral("ddddd c|");
    looping.longTimeFormat = QStringLiteral("tt");
    // At the innermost level the letters give nothing and only the literal characters stay, so
    // "ddddd c|" shrinks to two spaces and a bar. The other spaces come from the outer patterns
    // and from the one put between date and time.
    EXPECT_EQ(FormatDateTime(QStringLiteral("c"), December2026, looping), QStringLiteral("  |   | | "));
}

struct DateTimeCase
{
    const char *format;
    QDateTime at;
    const char *expected;
};

class DateTimeLetters : public ::testing::TestWithParam<DateTimeCase>
{
};

// The locale is passed in, so the expected separators and names do not depend on the machine
// running the test.
TEST_P(DateTimeLetters, FollowTheClassLibraryAndIsoLetters)
{
    const DateTimeCase &c = GetParam();
    EXPECT_EQ(FormatDateTime(QString::fromUtf8(c.format), c.at, DateTimeLocale::english()),
              QString::fromUtf8(c.expected))
        << "format " << c.format;
}

// In "hh:mm:ss mm" the first mm follows the hour and is minute 03, while the second follows the
// seconds and is month 12. A marker such as am/pm turns the hour before it to twelve-hour form,
// with midnight as 12. "c" leaves the time out at midnight exactly. For 1 January 2027 the ISO
// letters give week 53, weekday 5, day 1 of the year and ISO year 2026. Quoted letters are copied,
// so 'w' is not a week.
INSTANTIATE_TEST_SUITE_P(
    Letters, DateTimeLetters,
    ::testing::Values(
        DateTimeCase{"yyyy-mm-dd hh:nn:ss", December2026, "2026-12-15 14:03:09"},
        // The editor's example: letters in either case, m after an hour is the minute.
        DateTimeCase{"YYYY-MM-DD-HH-MM-SS", December2026, "2026-12-15-14-03-09"},
        DateTimeCase{"hh:mm:ss mm", December2026, "14:03:09 12"},
        DateTimeCase{"d/m/yy", QDateTime(QDate(2026, 3, 5), QTime(1, 2)), "5/3/26"},
        DateTimeCase{"ddd dddd mmm mmmm", December2026, "Tue Tuesday Dec December"},
        DateTimeCase{"h:n:s z zzz", December2026, "14:3:9 45 045"},
        DateTimeCase{"hh:nn am/pm", December2026, "02:03 pm"}, DateTimeCase{"h A/P", December2026, "2 P"},
        DateTimeCase{"hh ampm", December2026, "02 PM"},
        DateTimeCase{"h AM/PM", NewYear2027, "12 AM"},
        DateTimeCase{"'yyyy' \"mm\" x", December2026, "yyyy mm x"},
        DateTimeCase{"c", NewYear2027, "01/01/2027"}, DateTimeCase{"", December2026, "15/12/2026 14:03:09"},
        DateTimeCase{"t|tt", December2026, "14:03|14:03:09"},
        DateTimeCase{"ddddd|dddddd", December2026, "15/12/2026|Tuesday, 15 December 2026"},
        // The ISO letters, taken before the class library's.
        DateTimeCase{"w ww e f ff fff i ii iii iiii", NewYear2027, "53 53 5 1 01 001 2026 26 2026 2026"},
        DateTimeCase{"w|ww|e|f", QDateTime(QDate(2026, 1, 5), QTime(9, 0)), "2|02|1|5"},
        DateTimeCase{"fff WW I", December2026, "349 51 2026"},
        DateTimeCase{"hh'w'nn", December2026, "14w03"}),
    [](const auto &info) { return testnames::caseName(info.index, info.param.format); });

TEST(DateTimeLetters, SeparatorsAndNamesComeFromTheLocale)
{
    DateTimeLocale l = DateTimeLocale::english();
    l.dateSeparator = QStringLiteral("-");
    l.timeSeparator = QStringLiteral(".");
    // The month names are indexed from zero, so 11 is December.
    l.longMonthNames[11] = QStringLiteral("Dezember");
    l.shortDateFormat = QStringLiteral("yyyy/mm/dd");
    // A slash or colon in a pattern stands for the locale's separator. That also holds inside the
    // locale's own patterns, so "yyyy/mm/dd" comes out with hyphens through "c" below.
    EXPECT_EQ(FormatDateTime(QStringLiteral("dd/mm hh:nn mmmm"), December2026, l),
              QStringLiteral("15-12 14.03 Dezember"));
    EXPECT_EQ(FormatDateTime(QStringLiteral("c"), December2026, l), QStringLiteral("2026-12-15 14.03.09"));

    // The system's locale gives a usable pattern for the default text.
    EXPECT_FALSE(FormatDateTime(QString(), December2026).isEmpty());
    // Order and separators vary with the system, so only the year is looked for, in four digits or
    // two.
    EXPECT_TRUE(FormatDateTime(QString(), December2026).contains(QStringLiteral("2026"))
                || FormatDateTime(QString(), December2026).contains(QStringLiteral("26")));
}

TEST(ConvertIntToString, HexViewSizesByValue)
{
    // A value whose bytes are all ones moves to the next size: 254 is 0xFE, but 255 is 0x00FF. The
    // sizes go from one byte to two, three and four, and from 2^32 - 1 on straight to eight. The
    // largest value has no wider size to move to.
    const std::pair<std::uint64_t, const char *> hex[] = {
        {0, "0x00"},
        {254, "0xFE"},
        {255, "0x00FF"},
        {65534, "0xFFFE"},
        {65535, "0x00FFFF"},
        {0xFFFFFE, "0xFFFFFE"},
        {0xFFFFFF, "0x00FFFFFF"},
        {Two32 - 2, "0xFFFFFFFE"},
        {Two32 - 1, "0x00000000FFFFFFFF"},
        {Max64, "0xFFFFFFFFFFFFFFFF"},
    };
    for (const auto &[value, expected] : hex)
        EXPECT_EQ(ConvertIntToString(true, value), QString::fromLatin1(expected)) << value;
    // The decimal view is unsigned, unlike the fallback of Preview, which shows this same value as
    // -1.
    EXPECT_EQ(ConvertIntToString(false, Max64), QStringLiteral("18446744073709551615"));
    EXPECT_EQ(ConvertIntToString(false, 0), QStringLiteral("0"));
}

TEST(FormatIntegerValue, TellsAFailedFormatFromAnEmptyOne)
{
    // An optional without a value never equals a string, so this demands a successful result that
    // is empty. Preview treats both cases alike, but a direct caller can tell them apart.
    EXPECT_EQ(formatIntegerValue(QStringLiteral("%.0d"), 0), QString());
    EXPECT_FALSE(formatIntegerValue(QStringLiteral("%s"), 0).has_value());
    EXPECT_EQ(formatIntegerValue(QStringLiteral("%08lX"), 0xBEEF), QStringLiteral("0000BEEF"));
}

} // namespace
