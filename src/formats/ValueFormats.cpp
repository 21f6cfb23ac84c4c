/*
 * Turns a date, an integer or a text into display text by a format string. ValueFormats::Preview
 * ties the main parts together: it expands the macros first, then hands a format that starts with
 * FORMATDATETIME to FormatDateTime and any other to formatIntegerValue, with the plain number as
 * the fallback. FormatDateTime does its work in a DateTimeWriter, which takes names, separators
 * and nested patterns from a DateTimeLocale. formatBarcode is separate and fills a single string
 * conversion.
 */
#include "formats/ValueFormats.h"

#include "platform/UtilsVCL.h"

#include <QLocale>
#include <QRandomGenerator>

#include <string_view>

namespace {

// --- Date-time letters -------------------------------------------------------------------

// Patterns of a pattern ("c" holds the short date, which must not hold "c" again) are
// followed this deep, as the class library does.
constexpr int MaxPatternDepth = 2;

int runLength(const QString &text, qsizetype at)
{
    const QChar c = text.at(at);
    qsizetype end = at;
    while (end < text.size() && text.at(end) == c)
        ++end;
    return int(end - at);
}

// Run of one letter in either case (the ISO letters are counted so).
int runLengthNoCase(const QString &text, qsizetype at)
{
    const QChar c = text.at(at).toUpper();
    qsizetype end = at;
    while (end < text.size() && text.at(end).toUpper() == c)
        ++end;
    return int(end - at);
}

// digits is the least width, not a limit: 7 with two digits gives "07", and 123 stays "123".
QString padded(qint64 number, int digits)
{
    return QStringLiteral("%1").arg(number, digits, 10, QLatin1Char('0'));
}

// The upper-case ASCII letter of a character, or 0: only ASCII letters are format letters.
char asciiUpper(QChar c)
{
    return c.unicode() < 128 ? char(c.toUpper().unicode()) : 0;
}

bool startsWithNoCase(const QString &text, qsizetype at, QLatin1String what)
{
    // Near the end mid returns a shorter piece, which can't match, so callers need no length
    // check.
    return text.mid(at, what.size()).compare(what, Qt::CaseInsensitive) == 0;
}

// Walks a format from left to right and collects the output in m_out. The ISO letters get the
// first look at each position, then the other letters, then quoted text and separators. One object
// serves one run, since m_out and m_lastToken are not reset, and the locale it refers to must
// outlive it.
class DateTimeWriter
{
public:
    DateTimeWriter(const QDateTime &when, const DateTimeLocale &locale)
        : m_date(when.date()), m_time(when.time()), m_locale(locale)
    {
        // The ISO year can differ from the calendar year: 1 January 2021 lies in week 53 of 2020.
        m_isoWeek = m_date.weekNumber(&m_isoYear);
    }

    QString run(const QString &format)
    {
        // An empty format is read as "c", the short date with the time added when it isn't
        // midnight.
        append(format.isEmpty() ? QStringLiteral("c") : format, 0);
        return m_out;
    }

private:
    void append(const QString &f, int depth)
    {
        qsizetype i = 0;
        while (i < f.size()) {
            const QChar c = f.at(i);
            const char u = asciiUpper(c);
            if (isoLetter(f, i))
                continue;
            if (u >= 'A' && u <= 'Z') {
                char token = u;
                // An m whose last token was an hour means minutes: in "yyyy-mm-dd hh:mm" the first
                // mm follows y and is the month, the second follows h. Separators and quoted text
                // don't touch m_lastToken, so they may stand in between.
                if (token == 'M' && m_lastToken == 'H')
                    token = 'N';
                // The converted token is kept, so a further m after the minutes is a month again.
                m_lastToken = token;
                i += letter(f, i, token, depth);
                continue;
            }
            if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
                // Quoted text is copied without its quotes, and a quote that is never closed runs
                // to the end of the format.
                const qsizetype close = f.indexOf(c, i + 1);
                const qsizetype end = close < 0 ? f.size() : close;
                m_out += f.mid(i + 1, end - i - 1);
                i = end + 1;
                continue;
            }
            if (c == QLatin1Char('/'))
                m_out += m_locale.dateSeparator;
            else if (c == QLatin1Char(':'))
                m_out += m_locale.timeSeparator;
            else
                m_out += c;
            ++i;
        }
    }

    // The ISO letters are taken before the class library's; they leave the hour-minute
    // rule alone. Consumes the letters and returns true when it took some.
    bool isoLetter(const QString &f, qsizetype &i)
    {
        const char u = asciiUpper(f.at(i));
        const int run = runLengthNoCase(f, i);
        int used = 0;
        switch (u) {
        case 'W':
            // At most two letters are taken, so in week 7 "W" gives "7", "WW" gives "07" and "WWW"
            // gives "077".
            used = qMin(run, 2);
            m_out += used == 1 ? QString::number(m_isoWeek) : padded(m_isoWeek, 2);
            break;
        case 'E':
            used = 1;
            m_out += QString::number(m_date.dayOfWeek());
            break;
        case 'F':
            used = qMin(run, 3);
            // The run sets the least width: day 45 is "45" for "F" and "045" for "FFF".
            m_out += padded(m_date.dayOfYear(), used);
            break;
        case 'I':
            used = qMin(run, 4);
            // Only a run of two shortens the year; one, three or four letters give it whole.
            m_out += used == 2 ? padded(m_isoYear % 100, 2) : QString::number(m_isoYear);
            break;
        default:
            return false;
        }
        i += used;
        return true;
    }

    // Tells whether an hour is to be shown on a 12-hour clock, by searching the rest of the format
    // for an am/pm mark. The first unquoted a decides, and another h met earlier ends the search
    // with false. "hh:nn am/pm" at 15:04 thus gives "03:04 pm".
    bool twelveHourAhead(const QString &f, qsizetype from) const
    {
        bool quoted = false;
        for (qsizetype p = from; p < f.size(); ++p) {
            const QChar c = f.at(p);
            if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
                quoted = !quoted;
            } else if (!quoted && (c == QLatin1Char('a') || c == QLatin1Char('A'))) {
                return startsWithNoCase(f, p, QLatin1String("AM/PM")) || startsWithNoCase(f, p, QLatin1String("A/P"))
                       || startsWithNoCase(f, p, QLatin1String("AMPM"));
            } else if (c == QLatin1Char('h') || c == QLatin1Char('H')) {
                return false;
            }
        }
        return false;
    }

    // One class-library letter at i; returns the characters used.
    int letter(const QString &f, qsizetype i, char token, int depth)
    {
        const int count = runLength(f, i);
        switch (token) {
        case 'Y':
            m_out += count <= 2 ? padded(m_date.year() % 100, 2) : padded(m_date.year(), 4);
            return count;
        case 'M':
            if (count <= 2)
                m_out += padded(m_date.month(), count);
            else if (count == 3)
                m_out += m_locale.shortMonthNames[size_t(m_date.month() - 1)];
            else
                m_out += m_locale.longMonthNames[size_t(m_date.month() - 1)];
            return count;
        case 'D':
            switch (count) {
            case 1:
            case 2:
                m_out += padded(m_date.day(), count);
                break;
            case 3:
                // Qt numbers Sunday 7 and the name arrays start with Sunday, so the remainder maps
                // 7 to slot 0.
                m_out += m_locale.shortDayNames[size_t(m_date.dayOfWeek() % 7)];
                break;
            case 4:
                m_out += m_locale.longDayNames[size_t(m_date.dayOfWeek() % 7)];
                break;
            case 5:
                pattern(m_locale.shortDateFormat, depth);
                break;
            default:
                pattern(m_locale.longDateFormat, depth);
                break;
            }
            return count;
        case 'H': {
            int hour = m_time.hour();
            // The search starts after this run, because its own h would end it at once.
            if (twelveHourAhead(f, i + count))
                hour = hour == 0 ? 12 : (hour > 12 ? hour - 12 : hour);
            m_out += padded(hour, qMin(count, 2));
            return count;
        }
        case 'N':
            m_out += padded(m_time.minute(), qMin(count, 2));
            return count;
        case 'S':
            m_out += padded(m_time.second(), qMin(count, 2));
            return count;
        case 'Z':
            m_out += padded(m_time.msec(), qMin(count, 3));
            return count;
        case 'T':
            pattern(count == 1 ? m_locale.shortTimeFormat : m_locale.longTimeFormat, depth);
            return count;
        case 'C':
            pattern(m_locale.shortDateFormat, depth);
            // Milliseconds don't count here: half a second past midnight still shows the date
            // alone.
            if (m_time.hour() != 0 || m_time.minute() != 0 || m_time.second() != 0) {
                m_out += QLatin1Char(' ');
                pattern(m_locale.longTimeFormat, depth);
            }
            return count;
        case 'A':
            return amPm(f, i);
        default:
            m_out += f.at(i);
            return 1;
        }
    }

    // Writes the half of the day in the format's own letters, so in the afternoon "am/pm" gives
    // "pm" and "A/P" gives "P"; only "ampm" takes the locale's texts. Returns the characters used,
    // which is 1 for an a that starts none of these and is copied as it stands.
    int amPm(const QString &f, qsizetype i)
    {
        const bool pm = m_time.hour() >= 12;
        if (startsWithNoCase(f, i, QLatin1String("AM/PM"))) {
            m_out += f.mid(pm ? i + 3 : i, 2);
            return 5;
        }
        if (startsWithNoCase(f, i, QLatin1String("A/P"))) {
            m_out += f.at(pm ? i + 2 : i);
            return 3;
        }
        if (startsWithNoCase(f, i, QLatin1String("AMPM"))) {
            m_out += pm ? m_locale.timePMString : m_locale.timeAMString;
            return 4;
        }
        m_out += f.at(i);
        return 1;
    }

    void pattern(const QString &p, int depth)
    {
        // The caller's format is at depth 0 and patterns run at 1 and 2; a pattern asked for at
        // depth 2 writes nothing, which stops one that names itself.
        if (depth < MaxPatternDepth)
            append(p, depth + 1);
    }

    QDate m_date;
    QTime m_time;
    const DateTimeLocale &m_locale;
    int m_isoWeek = 0;
    int m_isoYear = 0;
    char m_lastToken = ' ';
    QString m_out;
};

// A Qt date or time pattern in the date-time letters.
QString fromQtPattern(const QString &qt)
{
    QString out;
    qsizetype i = 0;
    while (i < qt.size()) {
        const QChar c = qt.at(i);
        if (c == QLatin1Char('\'')) {
            const qsizetype close = qt.indexOf(c, i + 1);
            const qsizetype end = close < 0 ? qt.size() : close;
            out += QLatin1Char('"') + qt.mid(i + 1, end - i - 1) + QLatin1Char('"');
            i = end + 1;
            continue;
        }
        const int count = runLength(qt, i);
        switch (c.unicode()) {
        case 'd':
        case 'M':
        case 'y':
        case 's':
        case 'z':
            // Lower case turns Qt's M for months into m; minutes get n below, so the two can't be
            // confused.
            out += QString(count, c.toLower());
            break;
        case 'h':
        case 'H':
            // Both hour letters become h, since the am/pm mark further on decides about the
            // 12-hour clock: "h:mm AP" turns into "h:nn ampm".
            out += QString(qMin(count, 2), QLatin1Char('h'));
            break;
        case 'm':
            out += QString(qMin(count, 2), QLatin1Char('n'));
            break;
        case 'A':
        case 'a':
            out += QStringLiteral("ampm");
            if (i + 1 < qt.size() && qt.at(i + 1).toLower() == QLatin1Char('p'))
                ++i;
            i += 1;
            continue;
        // Qt's t is the time zone; it is dropped, as a t in the output would mean a time pattern.
        case 't':
            break;
        default:
            // Any other letter is quoted, or DateTimeWriter might read it as a format letter.
            if (c.isLetter())
                out += QLatin1Char('"') + QString(count, c) + QLatin1Char('"');
            else
                out += QString(count, c);
            break;
        }
        i += count;
    }
    return out;
}

QString firstSeparator(const QString &qtPattern, const QString &fallback)
{
    for (const QChar c : qtPattern)
        if (!c.isLetter() && !c.isSpace() && c != QLatin1Char('\''))
            return QString(c);
    return fallback;
}

// --- Numeric formats ---------------------------------------------------------------------

constexpr qsizetype MaxOutput = 255;
// Widths and precisions beyond this are all "wider than the output".
constexpr int MaxFieldNumber = 1'000'000;

// Text that stops growing at MaxOutput characters; what goes beyond is dropped without an error.
class CappedText
{
public:
    void add(QChar c, qsizetype count = 1)
    {
        const qsizetype room = MaxOutput - m_text.size();
        if (count > 0 && room > 0)
            m_text += QString(qMin(count, room), c);
    }
    // The room is never negative, since both overloads stop at the limit; left would return the
    // whole text for a negative count.
    void add(const QString &s) { m_text += s.left(MaxOutput - m_text.size()); }
    const QString &text() const { return m_text; }

private:
    QString m_text;
};

struct Conversion
{
    bool left = false, plus = false, space = false, alternate = false, zero = false;
    int width = 0;
    // -1 means that none was given, which differs from 0: a precision of 0 prints no digits for
    // the value 0.
    int precision = -1;
    int bits = 32;
    char type = 0;
};

// Gives 0 when no digit stands at i, so "%.d" has precision 0. The clamp at each step keeps the
// product within an int, and the ASCII test shuts out digits of other scripts, for which isDigit
// is also true.
int readNumber(const QString &f, qsizetype &i)
{
    int n = 0;
    while (i < f.size() && f.at(i).isDigit() && f.at(i).unicode() < 128) {
        n = qMin(n * 10 + (f.at(i).unicode() - '0'), MaxFieldNumber);
        ++i;
    }
    return n;
}

// Parses the conversion after a "%" at i; false for anything but one integer conversion.
bool parseConversion(const QString &f, qsizetype &i, Conversion &conv)
{
    ++i;
    for (; i < f.size(); ++i) {
        const QChar c = f.at(i);
        if (c == QLatin1Char('-'))
            conv.left = true;
        else if (c == QLatin1Char('+'))
            conv.plus = true;
        else if (c == QLatin1Char(' '))
            conv.space = true;
        else if (c == QLatin1Char('#'))
            conv.alternate = true;
        else if (c == QLatin1Char('0'))
            conv.zero = true;
        else
            break;
    }
    conv.width = readNumber(f, i);
    if (i < f.size() && f.at(i) == QLatin1Char('.')) {
        ++i;
        conv.precision = readNumber(f, i);
    }
    // The two-letter "ll" has to be tried before the single "l", which would leave the second one
    // as a wrong type.
    if (f.mid(i, 3) == QLatin1String("I64")) {
        conv.bits = 64;
        i += 3;
    } else if (f.mid(i, 2) == QLatin1String("ll")) {
        conv.bits = 64;
        i += 2;
    } else if (i < f.size() && f.at(i) == QLatin1Char('L')) {
        conv.bits = 64;
        ++i;
    } else if (i < f.size() && f.at(i) == QLatin1Char('l')) {
        ++i; // a long is 32 bits, as on the stations these formats were written for
    } else if (i < f.size() && f.at(i) == QLatin1Char('h')) {
        conv.bits = 16;
        ++i;
    }
    if (i >= f.size())
        return false;
    const char type = f.at(i).unicode() < 128 ? char(f.at(i).unicode()) : 0;
    // A conversion for text, floating point or pointers is refused, as only an integer is passed
    // on.
    if (!type || std::string_view("diuxXo").find(type) == std::string_view::npos)
        return false;
    conv.type = type;
    ++i;
    return true;
}

void writeConversion(CappedText &out, const Conversion &conv, std::uint64_t value)
{
    const std::uint64_t mask = conv.bits == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << conv.bits) - 1;
    // Cuts value to the conversion's width, so 65537 with "%hu" prints as 1.
    std::uint64_t magnitude = value & mask;
    QString sign;
    const bool isSigned = conv.type == 'd' || conv.type == 'i';
    if (isSigned) {
        const std::uint64_t topBit = std::uint64_t(1) << (conv.bits - 1);
        if (magnitude & topBit) {
            // Two's complement within the width: for 16 bits 0xFFFE becomes 2 with a minus sign.
            magnitude = (~magnitude + 1) & mask;
            sign = QStringLiteral("-");
        } else if (conv.plus) {
            sign = QStringLiteral("+");
        } else if (conv.space) {
            sign = QStringLiteral(" ");
        }
    }
    const int base = conv.type == 'o' ? 8 : (conv.type == 'x' || conv.type == 'X') ? 16 : 10;
    QString digits = QString::number(magnitude, base);
    if (conv.type == 'X')
        digits = digits.toUpper();
    if (conv.precision == 0 && magnitude == 0)
        digits.clear();
    QString prefix;
    // "%#o" needs a leading zero, and one is added only when the precision doesn't bring it: 8
    // gives "010", and "%#.4o" gives "0010" from the padding.
    if (conv.alternate && conv.type == 'o' && !digits.startsWith(QLatin1Char('0')) && conv.precision <= digits.size())
        digits.prepend(QLatin1Char('0'));
    if (conv.alternate && magnitude != 0 && (conv.type == 'x' || conv.type == 'X'))
        prefix = conv.type == 'x' ? QStringLiteral("0x") : QStringLiteral("0X");

    const qsizetype zeros = qMax<qsizetype>(0, conv.precision - digits.size());
    const qsizetype length = sign.size() + prefix.size() + zeros + digits.size();
    const qsizetype pad = qMax<qsizetype>(0, conv.width - length);
    // As in C, a left flag or a precision switches zero padding off.
    const bool zeroPad = conv.zero && !conv.left && conv.precision < 0;
    if (!conv.left && !zeroPad)
        out.add(QLatin1Char(' '), pad);
    out.add(sign);
    out.add(prefix);
    // The zeros go between prefix and digits: -42 with "%06d" gives "-00042", and 255 with "%#06x"
    // gives "0x00ff".
    out.add(QLatin1Char('0'), zeros + (zeroPad ? pad : 0));
    out.add(digits);
    if (conv.left)
        out.add(QLatin1Char(' '), pad);
}

// --- Macros ------------------------------------------------------------------------------

// The local date and time counted as if it were UTC, to the nearest second.
qint64 localUnixSeconds(const QDateTime &now)
{
    const QDateTime asUtc(now.date(), now.time(), Qt::UTC);
    const qint64 ms = asUtc.toMSecsSinceEpoch();
    // Integer division cuts toward zero, so the half second is added to the magnitude: 1500 gives
    // 2 and -1500 gives -2.
    return ms >= 0 ? (ms + 500) / 1000 : -((-ms + 500) / 1000);
}

} // namespace

// --- DateTimeLocale ----------------------------------------------------------------------

namespace {

void takeNames(DateTimeLocale &l, const QLocale &from)
{
    for (int m = 1; m <= 12; ++m) {
        l.shortMonthNames[size_t(m - 1)] = from.monthName(m, QLocale::ShortFormat);
        l.longMonthNames[size_t(m - 1)] = from.monthName(m, QLocale::LongFormat);
    }
    // Qt counts the days from Monday, the date-time letters from Sunday.
    for (int d = 0; d < 7; ++d) {
        const int qtDay = d == 0 ? 7 : d;
        l.shortDayNames[size_t(d)] = from.dayName(qtDay, QLocale::ShortFormat);
        l.longDayNames[size_t(d)] = from.dayName(qtDay, QLocale::LongFormat);
    }
}

} // namespace

DateTimeLocale DateTimeLocale::english()
{
    DateTimeLocale l;
    takeNames(l, QLocale::c());
    return l;
}

const DateTimeLocale &DateTimeLocale::system()
{
    // Built at the first call and kept, so later changes to the system's settings don't show until
    // the program restarts.
    static const DateTimeLocale locale = [] {
        DateTimeLocale l;
        const QLocale sys = QLocale::system();
        takeNames(l, sys);
        const QString shortDate = sys.dateFormat(QLocale::ShortFormat);
        const QString shortTime = sys.timeFormat(QLocale::ShortFormat);
        l.dateSeparator = firstSeparator(shortDate, l.dateSeparator);
        l.timeSeparator = firstSeparator(shortTime, l.timeSeparator);
        l.shortDateFormat = fromQtPattern(shortDate);
        l.longDateFormat = fromQtPattern(sys.dateFormat(QLocale::LongFormat));
        l.shortTimeFormat = fromQtPattern(shortTime);
        l.longTimeFormat = fromQtPattern(sys.timeFormat(QLocale::LongFormat));
        if (!sys.amText().isEmpty())
            l.timeAMString = sys.amText();
        if (!sys.pmText().isEmpty())
            l.timePMString = sys.pmText();
        return l;
    }();
    return locale;
}

QString FormatDateTime(const QString &format, const QDateTime &when, const DateTimeLocale &locale)
{
    return DateTimeWriter(when, locale).run(format);
}

// Gives the format's text with its one integer conversion filled in, or nothing when a conversion
// is malformed or a second one follows. A format without a conversion is returned as plain text.
// "SN%04d%%" with 7 gives "SN0007%".
std::optional<QString> formatIntegerValue(const QString &format, std::uint64_t value)
{
    CappedText out;
    bool converted = false;
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format.at(i);
        if (c != QLatin1Char('%')) {
            out.add(c);
            ++i;
            continue;
        }
        if (i + 1 < format.size() && format.at(i + 1) == QLatin1Char('%')) {
            out.add(c);
            i += 2;
            continue;
        }
        Conversion conv;
        if (converted || !parseConversion(format, i, conv))
            return std::nullopt;
        writeConversion(out, conv, value);
        converted = true;
    }
    return out.text();
}

// Works like formatIntegerValue for a "%s", but the conversion is required and MaxOutput doesn't
// apply. "%-6.4s|" with "ABCDE" cuts the part to "ABCD", then pads it to six characters before the
// bar.
std::optional<QString> formatBarcode(const QString &format, const QString &part)
{
    QString out;
    bool converted = false;
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format.at(i);
        if (c != QLatin1Char('%')) {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < format.size() && format.at(i + 1) == QLatin1Char('%')) {
            out += c;
            i += 2;
            continue;
        }
        ++i;
        const bool left = i < format.size() && format.at(i) == QLatin1Char('-');
        if (left)
            ++i;
        const int width = readNumber(format, i);
        int precision = -1;
        if (i < format.size() && format.at(i) == QLatin1Char('.')) {
            ++i;
            precision = readNumber(format, i);
        }
        if (converted || i >= format.size() || format.at(i).toLower() != QLatin1Char('s'))
            return std::nullopt;
        ++i;
        const QString text = precision >= 0 ? part.left(precision) : part;
        const QString pad(qMax<qsizetype>(0, width - text.size()), QLatin1Char(' '));
        out += left ? text + pad : pad + text;
        converted = true;
    }
    // Without a conversion the part would be missing from the result, so that counts as a failure.
    if (!converted)
        return std::nullopt;
    return out;
}

// --- ValueFormats ------------------------------------------------------------------------

ValueFormats::ValueFormats()
    : ValueFormats([] { return QDateTime::currentDateTime(); },
                   [] { return int(QRandomGenerator::global()->bounded(9999)); }, DateTimeLocale::system())
{
}

ValueFormats::ValueFormats(Now now, Random random, DateTimeLocale locale)
    : m_now(std::move(now)), m_random(std::move(random)), m_locale(std::move(locale))
{
}

bool ValueFormats::isDateTimeFormat(const QString &format)
{
    // The match is case-sensitive, and its 14 characters are what Preview cuts off.
    return format.startsWith(QLatin1String("FORMATDATETIME"));
}

// Replaces the macros found in format by values of now, with %RANDOM4% held between 0000 and 9998
// and %DAYOFWEEK% counting from Sunday as 1. Names must match in case, and an ordinary conversion
// such as "%04X" passes through for a later step.
QString ValueFormats::expandMacros(const QString &format, const QDateTime &now) const
{
    if (!format.contains(QLatin1Char('%')))
        return format;
    const QDate date = now.date();
    const QTime time = now.time();
    const qint64 unixSeconds = localUnixSeconds(now);
    // Each macro is worked out only when present, so the random generator is drawn only
    // for a format that asks for it (and once, however often it appears).
    const std::pair<QLatin1String, std::function<QString()>> macros[] = {
        {QLatin1String("%WW%"), [&] { return padded(date.weekNumber(), 2); }},
        {QLatin1String("%DD%"), [&] { return padded(date.day(), 2); }},
        {QLatin1String("%MM%"), [&] { return padded(date.month(), 2); }},
        {QLatin1String("%Y%"), [&] { return QString::number(date.year() % 10); }},
        {QLatin1String("%YY%"), [&] { return padded(date.year() % 100, 2); }},
        {QLatin1String("%YYYY%"), [&] { return padded(date.year(), 4); }},
        {QLatin1String("%HH%"), [&] { return padded(time.hour(), 2); }},
        {QLatin1String("%NN%"), [&] { return padded(time.minute(), 2); }},
        {QLatin1String("%SS%"), [&] { return padded(time.second(), 2); }},
        {QLatin1String("%DAYOFWEEK%"), [&] { return QString::number(date.dayOfWeek() % 7 + 1); }},
        {QLatin1String("%UNIXTIMESTAMP_DEC%"), [&] { return QString::number(quint64(unixSeconds)); }},
        {QLatin1String("%UNIXTIMESTAMP%"),
         [&] { return QStringLiteral("%1").arg(quint64(unixSeconds), 8, 16, QLatin1Char('0')).toUpper(); }},
        {QLatin1String("%RANDOM4%"), [&] { return padded(qBound(0, m_random(), 9998), 4); }},
    };
    QString text = format;
    // Both percent signs belong to the name, so "%Y%" doesn't match inside "%YY%".
    for (const auto &[macro, valueOf] : macros)
        if (text.contains(macro))
            text.replace(macro, valueOf());
    return text;
}

// With 7 in 2026, "%YY%-%04d" first becomes "26-%04d" and then "26-0007". "FORMATDATETIMEyyyymmdd"
// goes to the date-time letters instead and ignores value.
QString ValueFormats::Preview(const QString &format, std::uint64_t value) const
{
    const QString text = expandMacros(format, m_now());
    if (isDateTimeFormat(text))
        return FormatDateTime(text.mid(14), m_now(), m_locale);
    const std::optional<QString> formatted = formatIntegerValue(text, value);
    // A format that can't be read or prints nothing shows the value as a signed decimal, so all
    // bits set gives "-1".
    if (!formatted || formatted->isEmpty())
        return QString::number(qint64(value));
    return *formatted;
}

QString ValueFormats::ConvertIntToString(bool hexView, std::uint64_t value)
{
    // The decimal branch is unsigned, unlike the fallback in Preview: all bits set gives
    // 18446744073709551615.
    return hexView ? AutoSizeIntToHexString(value) : QString::number(value);
}

QString Preview(const QString &format, std::uint64_t value)
{
    static const ValueFormats system;
    return system.Preview(format, value);
}
