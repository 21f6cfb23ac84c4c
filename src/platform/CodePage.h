#pragma once
// Windows code pages for the formats that carry them: RTF's \'hh escapes and \ansicpgN,
// and plain text files written by the Windows tools. Windows-1252 is the default and is
// built in; other code pages come from Qt's converters where the system has them.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <QStringView>

#include <optional>

namespace CodePage {

inline constexpr int Windows1252 = 1252;
inline constexpr int Utf8 = 65001;

QString fromWindows1252(QByteArrayView bytes);
// The Windows-1252 byte of a character; false when the code page has none for it.
bool toWindows1252(QChar c, char &byte);
// The whole text in Windows-1252; false (and an empty result) when a character has no byte.
bool toWindows1252(QStringView text, QByteArray &bytes);
// The text in Windows-1252 as the Windows tools wrote their 8-bit files: a character the
// code page has no byte for becomes "?" (a surrogate pair one "?").
QByteArray encodeWindows1252(QStringView text);
// The text upper-cased as Windows upper-cases Windows-1252 text: a letter whose upper form the
// code page holds takes it (a-z, à-þ but ÷, š, œ, ž, ÿ); every other character stays as it is
// (ß, µ, ƒ, ª, º and whatever the code page lacks). Unicode's rules would turn ß into SS and µ
// and ƒ into letters the code page has no byte for. The text keeps its length.
QString upperWindows1252(QStringView text);

// A text file as the Windows tools read one: a byte-order mark selects UTF-8 or UTF-16 (either
// byte order) and is dropped; a file without one is Windows-1252.
QString decodeTextFile(QByteArrayView bytes);

// The code page a font's RTF \fcharsetN stands for; 0 when it names none (the document's).
int forCharset(int charset);

// Decodes whole multi-byte sequences: hand it every byte of a run at once. A code page
// the system cannot convert is read as Windows-1252.
class Decoder
{
public:
    explicit Decoder(int codePage = Windows1252);

    int codePage() const { return m_codePage; }
    QString decode(QByteArrayView bytes);

private:
    int m_codePage;
    std::optional<QStringDecoder> m_converter; // none for Windows-1252
};

} // namespace CodePage
