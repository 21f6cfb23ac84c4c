/*
 * Converts between 8-bit code page bytes and QString, with Windows-1252 handled by a built-in
 * table and other pages by Qt's converters. Bytes 0x80 to 0x9F go through the table in both
 * directions; the rest of Windows-1252 equals the first 256 Unicode values, so those bytes are
 * copied as they are. A Decoder picks its converter once, at construction, and falls back to the
 * table when there is none. Whole files bypass Decoder: their leading bytes alone choose the
 * encoding.
 */
#include "platform/CodePage.h"

#include <array>

namespace CodePage {

namespace {

// 0x80 to 0x9F; the five bytes Windows leaves undefined keep their C1 control character.
constexpr std::array<char16_t, 32> kHigh1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// An empty result means "use the built-in table", both for 1252 itself and for a page no converter
// was found for.
std::optional<QStringDecoder> converterFor(int codePage)
{
    if (codePage == Windows1252)
        return std::nullopt;
    if (codePage == Utf8)
        return QStringDecoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QByteArray number = QByteArray::number(codePage);
    // Converters go by different names on different systems, so 932 is tried as windows-932,
    // cp932, then ibm-932, and the first valid one wins.
    const QByteArray names[] = {"windows-" + number, "cp" + number, "ibm-" + number};
    for (const QByteArray &name : names) {
        QStringDecoder d(name.constData(), QStringConverter::Flag::Stateless);
        if (d.isValid())
            return d;
    }
    if (codePage == 10000) {
        QStringDecoder d("macintosh", QStringConverter::Flag::Stateless);
        if (d.isValid())
            return d;
    }
    return std::nullopt;
}

char16_t upperLetter(char16_t u)
{
    // Lower and upper case lie 0x20 apart here: é 0xE9 becomes É 0xC9. 0xFF stays out of the range
    // because subtracting would give 0xDF, which is ß.
    if ((u >= u'a' && u <= u'z') || (u >= 0xE0 && u <= 0xFE && u != 0xF7))
        return char16_t(u - 0x20);
    switch (u) {
    case 0x0161: return 0x0160; // š Š
    case 0x0153: return 0x0152; // œ Œ
    case 0x017E: return 0x017D; // ž Ž
    case 0x00FF: return 0x0178; // ÿ Ÿ
    default: return u;
    }
}

} // namespace

QString fromWindows1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char b : bytes) {
        // Where char is signed, bytes from 0x80 up are negative and would miss the table range
        // without this cast.
        const auto u = static_cast<unsigned char>(b);
        *out++ = (u >= 0x80 && u < 0xA0) ? QChar(kHigh1252[u - 0x80]) : QChar(u);
    }
    return text;
}

bool toWindows1252(QChar c, char &byte)
{
    const char16_t u = c.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
        byte = char(u);
        return true;
    }
    // The index gives the byte back: U+20AC at index 0 becomes 0x80. The undefined bytes map to
    // themselves, so they survive a round trip.
    for (size_t i = 0; i < kHigh1252.size(); ++i)
        if (kHigh1252[i] == u) {
            byte = char(0x80 + i);
            return true;
        }
    return false;
}

bool toWindows1252(QStringView text, QByteArray &bytes)
{
    bytes.clear();
    bytes.reserve(text.size());
    for (const QChar c : text) {
        char b = 0;
        if (!toWindows1252(c, b)) {
            bytes.clear();
            return false;
        }
        bytes.append(b);
    }
    return true;
}

QByteArray encodeWindows1252(QStringView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Skips the low half, so the pair yields one "?"; a lone surrogate also yields one.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        char b = '?';
        // A failed lookup leaves b untouched, so the "?" stands.
        if (!c.isSurrogate())
            toWindows1252(c, b);
        out.append(b);
    }
    return out;
}

QString upperWindows1252(QStringView text)
{
    QString upper(text.size(), Qt::Uninitialized);
    QChar *out = upper.data();
    for (const QChar c : text)
        *out++ = QChar(upperLetter(c.unicode()));
    return upper;
}

int forCharset(int charset)
{
    switch (charset) {
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 255: return 437;
    default: return 0;
    }
}

Decoder::Decoder(int codePage) : m_codePage(codePage), m_converter(converterFor(codePage))
{
    // Keeps codePage() telling the page really used, not the one asked for.
    if (!m_converter)
        m_codePage = Windows1252;
}

QString Decoder::decode(QByteArrayView bytes)
{
    if (!m_converter)
        return fromWindows1252(bytes);
    // Each run is whole: a lead byte cut off at its end must not join the next run.
    m_converter->resetState();
    return m_converter->decode(bytes);
}

QString decodeTextFile(QByteArrayView bytes)
{
    struct Mark
    {
        QByteArrayView bytes;
        QStringConverter::Encoding encoding;
    };
    static const Mark marks[] = {
        {"\xEF\xBB\xBF", QStringConverter::Utf8},
        {"\xFF\xFE", QStringConverter::Utf16LE},
        {"\xFE\xFF", QStringConverter::Utf16BE},
    };
    for (const Mark &mark : marks) {
        if (bytes.startsWith(mark.bytes)) {
            QStringDecoder decoder(mark.encoding, QStringConverter::Flag::Stateless);
            return decoder.decode(bytes.sliced(mark.bytes.size()));
        }
    }
    return fromWindows1252(bytes);
}

} // namespace CodePage
