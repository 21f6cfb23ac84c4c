/*
 * Hashes byte arrays and streams into lowercase hexadecimal text, and turns Unicode text into
 * Windows-1252 bytes. Input may come in several updates; final gives the digest and resets the
 * hash, so the next update starts a new one.
 */
#include "identity/Sha1.h"

#include <QIODevice>

#include <array>

namespace {

constexpr qint64 BlockSize = 64;

// Characters of Windows-1252 bytes 0x80 to 0x9F; 0 marks the five bytes the code page
// leaves undefined, which Windows maps to the C1 control of the same number.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

char windows1252Byte(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return char(c);
    for (size_t i = 0; i < kHighControls.size(); ++i) {
        // A zero entry stands for its own code: index 1 gives 0x81, so U+0081 becomes byte 0x81,
        // while U+20AC matches index 0 and becomes 0x80.
        const char32_t mapped = kHighControls[i] ? char32_t(kHighControls[i]) : char32_t(0x80 + i);
        if (mapped == c)
            return char(0x80 + i);
    }
    return '?';
}

} // namespace

void SHA1::update(const QByteArray &bytes)
{
    m_hash.addData(bytes);
}

void SHA1::update(QIODevice &stream)
{
    for (;;) {
        const QByteArray block = stream.read(BlockSize);
        if (block.isEmpty())
            break;
        m_hash.addData(block);
    }
}

QString SHA1::final()
{
    const QString digest = QString::fromLatin1(m_hash.result().toHex());
    m_hash.reset();
    return digest;
}

QString sha1(const QByteArray &bytes)
{
    SHA1 digest;
    digest.update(bytes);
    return digest.final();
}

QByteArray toWindows1252(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    // Going through UCS-4 makes a surrogate pair one character, so it yields one '?' and not two.
    for (const char32_t c : text.toUcs4())
        bytes.append(windows1252Byte(c));
    return bytes;
}
