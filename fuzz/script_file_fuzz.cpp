// Script files (.VSF). The first input byte picks the side:
// - a plain script: packed as the script tool does, the stored form must unpack and load
//   as a channel's script to exactly the lines that were written (read as Windows-1252, a
//   letter for each byte that gives the byte back; after the UTF-8 byte-order mark as the
//   UTF-8 text, the mark kept by the stored form), with a check line that passes;
// - a stored file: read, unpacked and loaded as a channel's script; whatever is refused is
//   refused with a message and hands back no lines, and what loads is what reads.

#include "FuzzSupport.h"

#include "engine/ScriptFile.h"
#include "platform/CodePage.h"

#include <QFile>
#include <QStringDecoder>

namespace {

QString writeFile(const QByteArray &bytes)
{
    const QString path = Fuzz::scratchFolder() + QStringLiteral("/fuzz.VSF");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        Fuzz::fail("scratch file", __FILE__, __LINE__, path.toLocal8Bit());
    file.write(bytes);
    return path;
}

QByteArray show(const QStringList &lines)
{
    return lines.join(QStringLiteral("\\n")).left(2000).toUtf8().toHex(' ');
}

const QByteArray kUtf8Mark = "\xEF\xBB\xBF";

// The characters of a script's bytes: after the UTF-8 mark its UTF-8 text, else one for each
// byte.
QString charactersOf(const QByteArray &bytes, bool utf8)
{
    if (!utf8)
        return QString::fromLatin1(bytes);
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes.mid(kUtf8Mark.size()));
}

void plainScript(const QByteArray &plain)
{
    QByteArray stored;
    QString message;
    if (!ScriptFile::pack(plain, stored, message)) {
        FUZZ_CHECK(!message.isEmpty(), "pack refused without a message");
        return;
    }
    const bool utf8 = plain.startsWith(kUtf8Mark);
    // What pack keeps: the lines up to the last one with text, less a check line at the end.
    QStringList written = ScriptFile::splitLines(charactersOf(plain, utf8));
    while (!written.isEmpty() && written.constLast().trimmed().isEmpty())
        written.removeLast();
    if (!written.isEmpty() && written.constLast().trimmed().section(QLatin1Char(' '), 0, 0) == QLatin1String("CRC"))
        written.removeLast();

    QByteArray unpacked;
    FUZZ_CHECK(ScriptFile::unpack(stored, unpacked, message), message.toLatin1());
    FUZZ_CHECK(stored.startsWith(kUtf8Mark) == utf8 && unpacked.startsWith(kUtf8Mark) == utf8, "the mark lost or added");
    const QStringList back = ScriptFile::splitLines(charactersOf(unpacked, utf8));
    FUZZ_CHECK(!back.isEmpty() && back.mid(0, back.size() - 1) == written, show(back) + " / " + show(written));
    FUZZ_CHECK(back.constLast().startsWith(QLatin1String("CRC ")), show(back));

    // Loaded, the lines are the station's 8-bit text: each byte its Windows-1252 letter, and
    // back to that byte; a UTF-8 script's lines are the letters written.
    QStringList loaded;
    FUZZ_CHECK(ScriptFile::loadChannelScript(writeFile(stored), loaded, message), message.toLatin1());
    if (utf8) {
        FUZZ_CHECK(loaded == back.mid(1), show(loaded) + " / " + show(back));
        return;
    }
    QStringList bytesLoaded;
    for (const QString &line : loaded)
        bytesLoaded << QString::fromLatin1(CodePage::encodeWindows1252(line));
    FUZZ_CHECK(bytesLoaded == back.mid(1), show(bytesLoaded) + " / " + show(back));
    QStringList letters;
    for (const QString &line : back.mid(1))
        letters << CodePage::fromWindows1252(line.toLatin1());
    FUZZ_CHECK(loaded == letters, show(bytesLoaded) + " / " + show(back));
}

void storedScript(const QByteArray &stored)
{
    const QString path = writeFile(stored);
    QStringList read;
    QString message;
    const bool readOk = ScriptFile::readScript(path, read, message);
    FUZZ_CHECK(!message.isEmpty(), "read without a message");
    FUZZ_CHECK(!readOk || message == QLatin1String("Script CRC OK"), message.toLatin1());

    QStringList loaded;
    message.clear();
    const bool loadOk = ScriptFile::loadChannelScript(path, loaded, message);
    FUZZ_CHECK(loadOk || (loaded.isEmpty() && !message.isEmpty()), "refused load left lines or no message");
    FUZZ_CHECK(!loadOk || (readOk && loaded == read.mid(1)), show(loaded) + " / " + show(read));

    QByteArray plain;
    message.clear();
    if (!ScriptFile::unpack(stored, plain, message))
        FUZZ_CHECK(!message.isEmpty(), "unpack refused without a message");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::Input in(data, size);
    const bool plain = in.byte() & 1;
    const QByteArray bytes = in.rest();
    if (plain)
        plainScript(bytes);
    else
        storedScript(bytes);
    return 0;
}
