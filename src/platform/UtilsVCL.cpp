/*
 * Converts and takes apart text: integers, hexadecimal and floats, comma text, conditions, control
 * files with CSV lookup, log lines in a QTextDocument and locale times. The hexadecimal readers
 * rest on hexDigitValue(), and the writers with sized output on gIntToHex(). GetParamFromCSV()
 * goes through readControlFile() and controlFileText() to csvLookup(). The one lasting state here
 * is the decimal separator, which SetDecimalSeparator() changes for later gStrToFloat() calls. Bad
 * input mostly gives a default or false, while StringToBuffer() throws EConvertError.
 */
#include "platform/UtilsVCL.h"

#include "platform/CodePage.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <array>
#include <limits>

int hexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    // Callers test for a negative result, as 0 is a valid digit.
    return -1;
}

namespace {

// The run time's decimal separator; number conversion and the ini reader share it.
QChar &decimalSeparator()
{
    // Set up once, on the first call, from the system locale. A separator that is not exactly one
    // character long is replaced by a point, since the value is a single QChar.
    static QChar separator = [] {
        const QString point = QLocale::system().decimalPoint();
        return point.size() == 1 ? point.at(0) : QLatin1Char('.');
    }();
    return separator;
}

// The integer conversion that HexToInt relies on: leading blanks, a sign, then decimal
// digits or hexadecimal digits after '$'. A hexadecimal value may use all 32 bits.
bool textToInt(const QString &text, int &value)
{
    int i = 0;
    const int n = int(text.size());
    while (i < n && text.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        negative = text.at(i++) == QLatin1Char('-');
    if (i < n && text.at(i) == QLatin1Char('$')) {
        ++i;
        if (i == n)
            return false;
        std::uint32_t v = 0;
        for (; i < n; ++i) {
            const int d = hexDigitValue(text.at(i));
            // Tested before the shift: above 0x0FFFFFFF another digit would push bits out of the
            // 32. $FFFFFFFF passes, as v is 0x0FFFFFFF ahead of its eighth digit, and becomes -1.
            if (d < 0 || v > 0x0FFFFFFFu)
                return false;
            v = (v << 4) | std::uint32_t(d);
        }
        // Negated as unsigned, where wrapping is defined: -$1 becomes 0xFFFFFFFF, which is -1.
        value = negative ? int(0u - v) : int(v);
        return true;
    }
    if (i == n)
        return false;
    qint64 v = 0;
    for (; i < n; ++i) {
        const char16_t u = text.at(i).unicode();
        if (u < '0' || u > '9')
            return false;
        v = v * 10 + (u - '0');
        // One more than the largest int is let through here because -2147483648 needs it; the
        // range test after the sign turns down +2147483648. Stopping in the loop also keeps v from
        // overflowing on long input.
        if (v > qint64(std::numeric_limits<int>::max()) + 1)
            return false;
    }
    if (negative)
        v = -v;
    if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min())
        return false;
    value = int(v);
    return true;
}

} // namespace

// Strips blanks and control characters up to 0x20 at both ends, and unlike QString::trimmed()
// keeps a no-break space. In a text of blanks alone first ends one past last, so the length is 0.
QString trimBlanks(const QString &text)
{
    int first = 0;
    int last = int(text.size()) - 1;
    while (first <= last && text.at(first).unicode() <= 0x20)
        ++first;
    while (last >= first && text.at(last).unicode() <= 0x20)
        --last;
    return text.mid(first, last - first + 1);
}

// Counts code points but cuts between graphemes, so an accent is not parted from its letter. For
// e, a combining accent and x, a count of 2 keeps the accented e, and a count of 1 gives an empty
// text because the pair does not fit.
QString leftCharacters(const QString &text, qsizetype count)
{
    if (text.size() <= count)
        return text; // no more code points than UTF-16 units
    QTextBoundaryFinder edges(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    qsizetype characters = 0;
    while (end < text.size()) {
        qsizetype next = edges.toNextBoundary();
        if (next < 0)
            next = text.size();
        characters += QStringView(text).sliced(end, next - end).toUcs4().size();
        if (characters > count)
            break;
        end = next;
    }
    return text.left(end);
}

// Words count from 1, and separators side by side enclose an empty word. With = as the separator,
// a=b=c has b as word 2 and c as word 3; word 4 is empty.
QString gGetWord(const QString &Text, int Index, const QString &Separator)
{
    if (Index < 1)
        return {};
    if (Separator.isEmpty())
        return Index == 1 ? Text : QString();
    qsizetype from = 0;
    for (int i = 1;; ++i) {
        const qsizetype p = Text.indexOf(Separator, from, Qt::CaseSensitive);
        if (p < 0)
            return i == Index ? Text.mid(from) : QString();
        if (i == Index)
            return Text.mid(from, p - from);
        from = p + Separator.size();
    }
}

// The shift works on a promoted int, and the cast drops what rises above 16 bits: 0x1234 gives
// 0x123412, then 0x3412.
std::uint16_t SwapBytes(std::uint16_t value)
{
    return std::uint16_t((value >> 8) | (value << 8));
}

std::uint16_t swapWord(std::uint16_t value)
{
    return SwapBytes(value);
}

void swapWord(std::uint16_t *value)
{
    *value = SwapBytes(*value);
}

// The sum wraps at 256: 0xFF and 0x02 give 0x01.
std::uint8_t chckSum(const std::uint8_t *buffer, int count)
{
    std::uint8_t sum = 0;
    for (int i = 0; i < count; ++i)
        sum = std::uint8_t(sum + buffer[i]);
    return sum;
}

// Rounds down to a multiple of the alignment. Up to 255 it uses a bit mask, which needs a power of
// two: 0x1234 at 16 gives 0x1230. Above that the remainder works for other sizes too: 1000 at 300
// gives 900.
int AlignStartAddress(int address, int alignment)
{
    if (alignment <= 255)
        return int(qint64(address) & ~(qint64(alignment) - 1));
    return address - address % alignment;
}

// Gives the first multiple above the address, so an aligned address moves on by a whole block: at
// 16, both 0x1234 and 0x1230 give 0x1240. The same power-of-two condition holds up to 255. The sum
// is made in 64 bits so that it cannot overflow before the result is narrowed.
int AlignEndAddress(int address, int alignment)
{
    if (alignment <= 255)
        return int((qint64(address) + alignment) & ~(qint64(alignment) - 1));
    return int(qint64(address) + alignment - address % alignment);
}

QString gIntToHex(const QString &Prefix, int Digits, std::int64_t Value)
{
    // With -1 the value picks its own width: 0x100 comes out as 0100 and 0x10000 as 010000.
    if (Digits == -1) {
        if (Value < 0)
            Digits = 2;
        else if (Value < 0x100)
            Digits = 2;
        else if (Value < 0x10000)
            Digits = 4;
        else
            Digits = 6;
    }
    // More than 32 digits of padding is never meant; keep the text bounded.
    Digits = std::clamp(Digits, 0, 32);
    // A negative value prints as its 64-bit two's complement, 16 digits long. The padding never
    // shortens, so a value wider than Digits keeps all its digits.
    const QString hex = QString::number(std::uint64_t(Value), 16).toUpper();
    return Prefix + hex.rightJustified(Digits, QLatin1Char('0'));
}

QString BufferToString(const std::uint8_t *buffer, int count)
{
    if (!buffer || count <= 0)
        return {};
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(buffer), count).toHex().toUpper());
}

// Starts behind the first 0x, if there is one, and ignores an odd last digit. Returns the number
// of bytes written, limited by the buffer.
int StringToBuffer(const QString &Text, std::span<std::uint8_t> buffer, bool InOrder)
{
    QString text = Text;
    const qsizetype prefix = Text.toUpper().indexOf(QLatin1String("0X"));
    if (prefix >= 0)
        text = Text.mid(prefix + 2);
    const int pairs = int(text.size() / 2);
    const int count = std::min(pairs, int(buffer.size()));
    for (int i = 0; i < count; ++i) {
        // Out of order, the last pair comes first, so a short buffer gets the low bytes: 123456
        // into two bytes gives 0x56, 0x34.
        const int pair = InOrder ? i : pairs - 1 - i;
        const QString digits = text.mid(pair * 2, 2);
        const int high = hexDigitValue(digits.at(0));
        const int low = hexDigitValue(digits.at(1));
        // Bytes ahead of the bad pair have already been written to the buffer.
        if (high < 0 || low < 0)
            throw EConvertError(QStringLiteral("'$%1' is not a valid integer value").arg(digits));
        buffer[std::size_t(i)] = std::uint8_t(high * 16 + low);
    }
    return count;
}

bool FindSwitch(const QStringList &parameters, const QString &Name, QString &Value)
{
    for (const QString &parameter : parameters) {
        // The parameter is put in upper case but Name is not, so Name must be passed in upper
        // case.
        if (gGetWord(parameter.toUpper(), 1, QStringLiteral("=")) == Name) {
            // Cut from the original parameter, so the value keeps its case: port=Com3 with PORT
            // gives Com3. A switch without = gives an empty value.
            Value = parameter.mid(Name.size() + 1);
            return true;
        }
    }
    return false;
}

bool FindSwitch(const QString &Name, QString &Value)
{
    // The first argument is the program itself, which is no switch.
    return FindSwitch(QCoreApplication::arguments().mid(1), Name, Value);
}

QString gPad(const QString &Text, int Width)
{
    return Text.leftJustified(Width, QLatin1Char(' '));
}

int HexToInt(const QString &Text, int Default)
{
    QString text = Text.toUpper();
    const qsizetype p = text.indexOf(QLatin1String("0X"));
    // textToInt() knows $ as the hexadecimal mark, so 0x1F is read as $1F and gives 31. Without a
    // mark the text counts as decimal: 10 gives 10, and 1F gives Default.
    if (p >= 0)
        text = QLatin1Char('$') + text.mid(p + 2);
    int value = 0;
    return textToInt(text, value) ? value : Default;
}

// Rewrites the text with a point as separator and converts it in the C locale, so the result does
// not hang on the system's settings: 1,5e3 with a comma gives 1500. value is left untouched on
// failure.
bool textToFloat(const QString &text, QChar decimalSeparator, double &value)
{
    const QString t = text.trimmed();
    QByteArray normal; // in C form, for strtod
    int i = 0;
    const int n = t.size();
    if (i < n && (t.at(i) == QLatin1Char('+') || t.at(i) == QLatin1Char('-')))
        normal.append(char(t.at(i++).unicode()));
    int mantissaDigits = 0;
    bool seenSeparator = false;
    for (; i < n; ++i) {
        const QChar c = t.at(i);
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            normal.append(char(c.unicode()));
            ++mantissaDigits;
        } else if (c == decimalSeparator && !seenSeparator) {
            normal.append('.');
            seenSeparator = true;
        } else {
            break;
        }
    }
    // Digits on either side of the separator count, so .5 is a number and a lone separator is not.
    if (mantissaDigits == 0)
        return false;
    if (i < n && (t.at(i) == QLatin1Char('e') || t.at(i) == QLatin1Char('E'))) {
        normal.append('e');
        ++i;
        if (i < n && (t.at(i) == QLatin1Char('+') || t.at(i) == QLatin1Char('-')))
            normal.append(char(t.at(i++).unicode()));
        int exponentDigits = 0;
        for (; i < n && t.at(i) >= QLatin1Char('0') && t.at(i) <= QLatin1Char('9'); ++i) {
            normal.append(char(t.at(i).unicode()));
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return false;
    }
    // Rejects what is left over, such as the second separator in 1.2.3 or a unit behind the
    // number.
    if (i != n)
        return false;
    bool ok = false;
    const double v = QLocale::c().toDouble(QString::fromLatin1(normal), &ok);
    if (!ok || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

double gStrToFloat(const QString &Text, double Default)
{
    if (Text.isEmpty())
        return Default;
    const QChar separator = GetDecimalSeparator();
    double value = 0.0;
    if (textToFloat(Text, separator, value))
        return value;
    // The second try swaps point and comma, so 1.5 is also read as 1.5 where the separator is a
    // comma. With another separator set there is no such counterpart.
    if (separator != QLatin1Char('.') && separator != QLatin1Char(','))
        return Default;
    // The other common separator gets one more try; the station's own is left as it was.
    const QChar other = separator == QLatin1Char('.') ? QLatin1Char(',') : QLatin1Char('.');
    if (textToFloat(Text, other, value))
        return value;
    return 0.0;
}

// Widths go 2, 6, 8 and 12 digits, with 0xFE the last value in two: 0x1234 gives 0x001234.
QString FormatSignature(std::int64_t signature)
{
    int digits = 2;
    if (signature < 0 || signature <= 0xFE)
        digits = 2;
    else if (signature <= 0xFFFFFF)
        digits = 6;
    else if (signature <= 0xFFFFFFFFLL)
        digits = 8;
    else
        digits = 12;
    return gIntToHex(QStringLiteral("0x"), digits, signature);
}

// Without an operator in the text the three outputs keep what the caller put there.
void SplitCondition(const QString &Condition, QString &Left, int &Operator, QString &Right)
{
    struct Op
    {
        const char *text;
        int code;
    };
    static constexpr std::array<Op, 6> kOperators{{{"!<", condNotLess},
                                                   {"<>", condNotEqual},
                                                   {"><", condOutside},
                                                   {"<", condLess},
                                                   {">", condGreater},
                                                   {"=", condEqual}}};
    // The order of the table decides, not the place in the text. Two-character operators must come
    // first, or A<>5 would split at < and leave >5 on the right.
    for (const Op &op : kOperators) {
        const QLatin1String text(op.text);
        const qsizetype p = Condition.indexOf(text);
        if (p < 0)
            continue;
        Left = Condition.left(p);
        Operator = op.code;
        Right = Condition.mid(p + text.size());
        // Blanks around the value go for = alone: A = 5 gives 5 on the right, while the left side
        // keeps its blank.
        if (op.code == condEqual)
            Right = trimBlanks(Right);
        return;
    }
}

QString StripQuotes(const QString &Text)
{
    const QString t = trimBlanks(Text);
    // Takes off one matching pair and leaves the blanks inside it. Two characters or fewer stay as
    // they are, so an empty pair of quotes is returned unchanged.
    if (t.size() > 2) {
        for (QChar quote : {QLatin1Char('"'), QLatin1Char('\'')})
            if (t.startsWith(quote) && t.endsWith(quote))
                return t.mid(1, t.size() - 2);
    }
    return t;
}

QString commaText(const QStringList &items)
{
    QStringList out;
    for (const QString &item : items) {
        // An empty item is quoted, so that a list holding one empty item differs from an empty
        // list. The items a, b c and x"y become a,"b c","x""y", which fromCommaText() reads back.
        bool quote = item.isEmpty();
        for (QChar c : item)
            if (c.unicode() <= 32 || c == QLatin1Char(',') || c == QLatin1Char('"'))
                quote = true;
        if (quote)
            out << QLatin1Char('"') + QString(item).replace(QStringLiteral("\""), QStringLiteral("\"\""))
                       + QLatin1Char('"');
        else
            out << item;
    }
    return out.join(QLatin1Char(','));
}

// Reads the form commaText() writes. Blanks separate unquoted items just as commas do, so a b,c
// has three items, and a quote left open runs to the end of the text.
QStringList fromCommaText(const QString &text)
{
    QStringList items;
    // The text ends at a NUL, which no item can hold: reading on past it would never advance.
    const qsizetype nul = text.indexOf(QChar(0));
    const qsizetype n = nul >= 0 ? nul : text.size();
    qsizetype i = 0;
    const auto blank = [&](qsizetype at) { return at < n && text.at(at).unicode() >= 1 && text.at(at).unicode() <= 32; };
    while (blank(i))
        ++i;
    while (i < n) {
        QString item;
        if (text.at(i) == QLatin1Char('"')) {
            // A quoted item ends at a lone quote; a doubled one stands for itself.
            ++i;
            while (i < n) {
                if (text.at(i) == QLatin1Char('"')) {
                    if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text.at(i++);
            }
        } else {
            const qsizetype start = i;
            while (i < n && text.at(i).unicode() > 32 && text.at(i) != QLatin1Char(','))
                ++i;
            item = text.mid(start, i - start);
        }
        items << item;
        while (blank(i))
            ++i;
        if (i < n && text.at(i) == QLatin1Char(',')) {
            // A comma at the very end stands ahead of one more, empty item: a, gives a and an
            // empty text.
            if (i + 1 == n)
                items << QString();
            // The first step passes the comma itself, the others the blanks behind it.
            do
                ++i;
            while (blank(i));
        }
    }
    return items;
}

QString AutoSizeIntToHexString(std::uint64_t Value)
{
    // The comparisons are strict, so a value at a limit takes the next width: 0xFE gives 0xFE, and
    // 0xFF gives 0x00FF.
    int digits = 16;
    if (Value < 0xFFu)
        digits = 2;
    else if (Value < 0xFFFFu)
        digits = 4;
    else if (Value < 0xFFFFFFu)
        digits = 6;
    else if (Value < 0xFFFFFFFFu)
        digits = 8;
    return gIntToHex(QStringLiteral("0x"), digits, std::int64_t(Value));
}

// An empty text passes, here and in AllIntegerCharacters(), so a caller that needs a digit must
// test for that itself.
bool AllHexCharacters(const QString &Text)
{
    return std::all_of(Text.begin(), Text.end(), [](QChar c) { return hexDigitValue(c) >= 0; });
}

bool AllIntegerCharacters(const QString &Text)
{
    return std::all_of(Text.begin(), Text.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
}

QString HexToASCII(const QString &Hex)
{
    QString hex = Hex.toUpper();
    if (hex.startsWith(QLatin1String("0X")))
        hex.remove(0, 2);
    QString result;
    for (int i = 0; i + 1 < hex.size(); i += 2) {
        // A pair that is not hexadecimal gives -1 and so ends up as a star, like an unprintable
        // byte. Zero bytes vanish: 0x4100420A gives AB*.
        const int b = HexToInt(QStringLiteral("0x") + hex.mid(i, 2), -1);
        if (b == 0)
            continue;
        if (b < 32 || b > 126)
            result += QLatin1Char('*');
        else
            result += QChar(b);
    }
    return result;
}

// A quote inside is doubled: it's becomes 'it''s'.
QString QuotedStr(const QString &Text)
{
    return QLatin1Char('\'') + QString(Text).replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
}

// The first entry with the name wins, whatever its case, and the value may hold more = signs:
// Path=a=b gives a=b. An empty result can mean a missing name or an empty value.
QString ValueOfName(const QStringList &List, const QString &Name)
{
    for (const QString &entry : List) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (eq >= 0 && QStringView(entry).left(eq).compare(Name, Qt::CaseInsensitive) == 0)
            return entry.mid(eq + 1);
    }
    return {};
}

// Two digits is the least width, not a fixed one: A gives 41, but a character above 0xFF gives
// more digits.
QString ASCIIToHex(const QString &Text)
{
    QString result;
    for (QChar c : Text)
        result += QString::number(c.unicode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
    return result;
}

// Ends each line with CR LF, whether it had CR, LF, both or, at the end of the text, nothing: a,
// LF, b becomes a, CR LF, b, CR LF. Empty input stays empty.
QString controlFileText(QByteArrayView bytes)
{
    const QString decoded = CodePage::decodeTextFile(bytes);
    QString text;
    text.reserve(decoded.size() + decoded.size() / 16 + 2);
    qsizetype start = 0;
    const qsizetype n = decoded.size();
    while (start < n) {
        qsizetype end = start;
        while (end < n && decoded.at(end) != QLatin1Char('\r') && decoded.at(end) != QLatin1Char('\n'))
            ++end;
        text += QStringView(decoded).sliced(start, end - start);
        text += QLatin1String("\r\n");
        // CR LF is one line end; without this step its LF would add an empty line.
        if (end < n && decoded.at(end) == QLatin1Char('\r') && end + 1 < n && decoded.at(end + 1) == QLatin1Char('\n'))
            ++end;
        start = end + 1;
    }
    return text;
}

// On failure text stays as it was, and error, which may be null, gets the reason.
bool readControlFile(const QString &path, QString &text, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    text = controlFileText(file.readAll());
    return true;
}

namespace {

// The rest of the line behind the match at p, at most maxLength characters, trimmed.
QString csvValueAt(const QString &text, qsizetype p, int maxLength)
{
    QStringView value = QStringView(text).sliced(p).first(std::min<qsizetype>(maxLength, text.size() - p));
    // The search is for LF alone; the CR ahead of it goes with the trimming.
    const qsizetype lf = value.indexOf(QLatin1Char('\n'));
    if (lf >= 0)
        value.truncate(lf);
    return trimBlanks(value.toString());
}

} // namespace

// The first place where the key stands directly before a comma counts, wherever it is in the text,
// and case matters. Value changes on success only.
bool csvLookup(const QString &text, const QString &Key, QString &Value, int maxLength)
{
    const QString needle = Key + QLatin1Char(',');
    const qsizetype p = text.indexOf(needle, 0, Qt::CaseSensitive);
    if (p < 0)
        return false;
    Value = csvValueAt(text, p + needle.size(), maxLength);
    return true;
}

QStringList csvLookupAll(const QString &text, const QString &Key)
{
    const QString needle = Key + QLatin1Char(',');
    QStringList values;
    qsizetype p = text.indexOf(needle, 0, Qt::CaseSensitive);
    while (p >= 0) {
        const qsizetype start = p + needle.size();
        values.append(csvValueAt(text, start, CsvRepeatWindow));
        // Only the window behind this entry is searched for the next one.
        const QStringView window = QStringView(text).sliced(start).first(
            std::min<qsizetype>(CsvRepeatWindow, text.size() - start));
        // The next key and its comma must lie wholly within the CsvRepeatWindow characters behind
        // this one, or the list ends here. start is past the last match, so the search moves
        // forward each time.
        const qsizetype next = window.indexOf(needle, 0, Qt::CaseSensitive);
        p = next < 0 ? -1 : start + next;
    }
    return values;
}

bool GetParamFromCSV(const QString &FileName, const QString &Key, QString &Value)
{
    const QString path = Paths::findFile(QDir::currentPath(), FileName);
    QString text;
    // The file is read anew on each call. A file that is missing or cannot be read gives false,
    // just as a missing key does.
    if (!QFileInfo(path).isFile() || !readControlFile(path, text))
        return false;
    return csvLookup(text, Key, Value);
}

QChar GetDecimalSeparator()
{
    return decimalSeparator();
}

void SetDecimalSeparator(QChar separator)
{
    decimalSeparator() = separator;
}

namespace {

// Marks the first block once a line is written into it: a document that holds one empty line
// looks just like a cleared one.
constexpr int kWrittenLine = 1;

} // namespace

// Returns a cursor in an empty block, ready for the caller's text. An Index outside the document,
// such as -1, appends.
QTextCursor NewEntryCursor(QTextDocument *document, int Index)
{
    QTextCursor cursor(document);
    QTextBlock first = document->firstBlock();
    // A new document already has one empty block, which takes the first line; adding a block would
    // leave a blank line on top.
    if (document->isEmpty() && first.userState() != kWrittenLine) {
        first.setUserState(kWrittenLine);
    } else if (Index < 0 || Index >= document->blockCount()) {
        cursor.movePosition(QTextCursor::End);
        cursor.insertBlock();
    } else {
        cursor.setPosition(document->findBlockByNumber(Index).position());
        // Splitting at the start of the block pushes its text down, so the empty block for the new
        // line is the one before the cursor.
        cursor.insertBlock();
        cursor.movePosition(QTextCursor::PreviousBlock);
    }
    return cursor;
}

void AddBoldEntry(QTextDocument *document, const QString &Text)
{
    // The invalid colour leaves the text in its default colour, and -1 appends it.
    AddColorBoldEntry(document, QColor(), Text, -1);
}

void AddColorBoldEntry(QTextDocument *document, const QColor &Color, const QString &Text, int Index)
{
    QTextCharFormat format;
    format.setFontWeight(QFont::Bold);
    if (Color.isValid())
        format.setForeground(Color);
    NewEntryCursor(document, Index).insertText(Text, format);
}

QString longTimeFormat(const QLocale &locale)
{
    // Matches the run of t that stands for the time zone, with the blanks ahead of it, as a QTime
    // has no zone to show: h:mm:ss AP t becomes h:mm:ss AP.
    static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b"));
    return locale.timeFormat(QLocale::LongFormat).remove(zone).trimmed();
}

QString longTimeText(const QTime &value, const QLocale &locale)
{
    return locale.toString(value, longTimeFormat(locale));
}

QString shortDateLongTimeText(const QDateTime &value, const QLocale &locale)
{
    return locale.toString(value.date(), QLocale::ShortFormat) + QLatin1Char(' ') + longTimeText(value.time(), locale);
}
