#pragma once
// How an incremental value becomes the text a unit receives: the date macros, the
// date-time letters of "FORMATDATETIME" formats, and the numeric formats. No widgets.
//
// A format comes from the repository, a shared database or an imported file, so it is
// data: it never reaches the C library's printf. Numeric formats go through our own
// formatter, which knows one integer conversion and nothing else.

#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

// The names and patterns the date-time letters take from the system: the day and month
// names, the separators that "/" and ":" stand for, and the patterns of "c", "t", "tt",
// "ddddd" and "dddddd" (written in the date-time letters themselves).
struct DateTimeLocale
{
    std::array<QString, 12> shortMonthNames;
    std::array<QString, 12> longMonthNames;
    std::array<QString, 7> shortDayNames; // from Sunday
    std::array<QString, 7> longDayNames;  // from Sunday
    QString dateSeparator = QStringLiteral("/");
    QString timeSeparator = QStringLiteral(":");
    QString shortDateFormat = QStringLiteral("dd/mm/yyyy");
    QString longDateFormat = QStringLiteral("dddd, d mmmm yyyy");
    QString shortTimeFormat = QStringLiteral("hh:nn");
    QString longTimeFormat = QStringLiteral("hh:nn:ss");
    QString timeAMString = QStringLiteral("AM");
    QString timePMString = QStringLiteral("PM");

    // English names with the patterns above: what tests fix.
    static DateTimeLocale english();
    // The system locale's, read once.
    static const DateTimeLocale &system();
};

// The date-time letters: d dd ddd dddd ddddd dddddd, m mm mmm mmmm (minutes after an hour),
// yy yyyy, h hh, n nn, s ss, z zzz, t tt, c, am/pm a/p ampm, "/" ":", quoted text, and
// the ISO letters w ww (week), e (day, Monday 1), f ff fff (day of the year), i ii iii iiii
// (week-numbering year). Letters are case-insensitive; an empty format is "c". The write
// command's date stamps use it too.
QString FormatDateTime(const QString &format, const QDateTime &when,
                       const DateTimeLocale &locale = DateTimeLocale::system());

// One printf-style integer conversion (d i u x X o, with flags, width, precision and the
// modifiers h, l, ll, L, I64) amid literal text, "%%" a percent sign. Without a modifier,
// and with l, the low 32 bits count; h takes 16, ll, L and I64 all 64. Nothing when the
// format holds another conversion or a second one; the text is cut at 255 characters.
std::optional<QString> formatIntegerValue(const QString &format, std::uint64_t value);

// A barcode's kept part in its script format: literal text, "%%" a percent sign, and
// exactly one string conversion %[-][width][.precision]s (s in either case; the precision
// keeps that many characters, "-" pads on the right). Nothing for any other format: no
// conversion, a second one, another letter, "*" or an argument index.
std::optional<QString> formatBarcode(const QString &format, const QString &part);

// The value formats with their clock and random numbers, which tests replace.
class ValueFormats
{
public:
    using Now = std::function<QDateTime()>;
    // A number from 0 to 9998.
    using Random = std::function<int()>;

    // The local clock, a random generator and the system locale.
    ValueFormats();
    ValueFormats(Now now, Random random, DateTimeLocale locale);

    // The format expanded for the value: the date macros from one clock reading, then a
    // date-time format ("FORMATDATETIME...", on a fresh reading) or a numeric one, which
    // gives the value in signed decimal when it fails or gives nothing.
    QString Preview(const QString &format, std::uint64_t value) const;
    // The value in decimal, or "0x" with 2, 4, 6, 8 or 16 upper-case digits.
    static QString ConvertIntToString(bool hexView, std::uint64_t value);

    static bool isDateTimeFormat(const QString &format);
    // The macros of a format replaced, all from the one reading.
    QString expandMacros(const QString &format, const QDateTime &now) const;

private:
    Now m_now;
    Random m_random;
    DateTimeLocale m_locale;
};

// Preview on the system clock and locale.
QString Preview(const QString &format, std::uint64_t value);
inline QString ConvertIntToString(bool hexView, std::uint64_t value)
{
    return ValueFormats::ConvertIntToString(hexView, value);
}
