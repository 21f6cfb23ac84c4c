// Ini files (configurations, Corvane.INI, Vantora.ini and the other files of the program):
// the input gives a plain section and name, a value of any bytes, then the file. Each
// reading rule has its turn: the plain one (8-bit text is Latin-1, UTF-8 behind its mark) and
// the settings files' (read as written: UTF-8 also without its mark, other 8-bit text
// Windows-1252, a letter 8-bit text cannot keep for the builds before turns the file UTF-8).
// Everything the file offers is read through every reader; the value written to it reads
// back unchanged, and every other value reads as it did before the write. A file that could
// be read as an ini file still can after the write. A value with a line break, and any write
// to UTF-16 text read where 8-bit text is read, is refused and leaves the file as it was.

#include "FuzzSupport.h"

#include "platform/IniFile.h"

#include <QFile>

#include <memory>

namespace {

// Bytes mapped onto characters that carry no meaning in an ini file.
QString plainText(const QByteArray &bytes)
{
    static const QLatin1String alphabet("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 _-.");
    return Fuzz::fromAlphabet(bytes, alphabet).trimmed();
}

QStringList readEverything(const IniFile &ini, const QString &skipSection, const QString &skipKey)
{
    QStringList out;
    for (const QString &section : ini.ReadSections()) {
        out << QLatin1Char('[') + section + QLatin1Char(']');
        for (const QString &key : ini.ReadSection(section)) {
            if (section.compare(skipSection, Qt::CaseInsensitive) == 0
                && key.compare(skipKey, Qt::CaseInsensitive) == 0)
                continue;
            out << key + QLatin1Char('=') + ini.ReadString(section, key, QStringLiteral("<none>"));
            ini.ReadInteger(section, key, 0);
            ini.ReadBool(section, key, false);
            ini.ReadFloat(section, key, 0.0, QLatin1Char(','));
        }
        ini.ReadSectionValues(section);
    }
    return out;
}

// One turn: the file as content, the value written by the rule's writer and read back by
// its readers.
void writeAndReadBack(const QString &path, const QByteArray &content, const QString &section, const QString &key,
                      const QString &value, bool asWritten)
{
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            Fuzz::fail("scratch file", __FILE__, __LINE__, path.toLocal8Bit());
        file.write(content);
    }
    const QByteArray detail = (section + QLatin1Char('/') + key + QLatin1Char('=') + value
                               + (asWritten ? QStringLiteral(" (read as written)") : QString()))
                                  .toUtf8();
    const auto open = [&](IniFile::Mode mode) {
        auto ini = std::make_unique<IniFile>(path, mode);
        ini->setUtf8WhenNeeded(asWritten);
        return ini;
    };
    const auto unchanged = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) && file.readAll() == content;
    };

    const bool readable = IniFile::examine(content).unreadable.isEmpty();
    const std::unique_ptr<IniFile> reader = open(IniFile::Mode::Buffered);
    const QStringList before = readEverything(*reader, section, key);

    const std::unique_ptr<IniFile> writer = open(IniFile::Mode::WriteThrough);
    const bool written = writer->WriteString(section, key, value);
    if (value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n'))) {
        FUZZ_CHECK(!written && writer->errorString().contains(QLatin1String("line break")), detail);
        FUZZ_CHECK(unchanged(), detail);
        return;
    }
    // UTF-16 text read as 8-bit text is never written: its lines would be split anew.
    if (content.startsWith("\xFF\xFE") || content.startsWith("\xFE\xFF")) {
        FUZZ_CHECK(!written && writer->errorString().contains(QLatin1String("UTF-16")), detail);
        FUZZ_CHECK(unchanged(), detail);
        return;
    }
    FUZZ_CHECK(written, writer->errorString().toUtf8());
    FUZZ_CHECK(writer->ReadString(section, key, QStringLiteral("<none>")) == value, detail);

    const std::unique_ptr<IniFile> again = open(IniFile::Mode::Buffered);
    FUZZ_CHECK(again->ReadString(section, key, QStringLiteral("<none>")) == value, detail);
    FUZZ_CHECK(again->ValueExists(section, key), detail);
    // What the program writes never makes a file that could be read unreadable.
    QFile onDisk(path);
    FUZZ_CHECK(!readable || (onDisk.open(QIODevice::ReadOnly) && IniFile::examine(onDisk.readAll()).unreadable.isEmpty()),
               detail);
    QStringList after = readEverything(*again, section, key);
    if (!before.contains(QLatin1Char('[') + section + QLatin1Char(']'), Qt::CaseInsensitive))
        after.removeIf([&](const QString &s) { return s.compare(QLatin1Char('[') + section + QLatin1Char(']'), Qt::CaseInsensitive) == 0; });
    FUZZ_CHECK(after == before, detail + "\n" + before.join(QLatin1Char('\n')).left(2000).toUtf8() + "\n--\n"
                                    + after.join(QLatin1Char('\n')).left(2000).toUtf8());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::Input in(data, size);
    const int sectionLength = 1 + in.byte() % 16;
    const int keyLength = 1 + in.byte() % 16;
    const int valueLength = in.byte() % 40;
    QString section = plainText(in.take(sectionLength));
    QString key = plainText(in.take(keyLength));
    // Any byte, framed so that the trimming and the quote pair the ini rules take off a value
    // leave every one of them in place.
    const QString value = QLatin1Char('<') + QString::fromLatin1(in.take(valueLength)) + QLatin1Char('>');
    if (section.isEmpty())
        section = QStringLiteral("S");
    if (key.isEmpty())
        key = QStringLiteral("k");

    const QString path = Fuzz::scratchFolder() + QStringLiteral("/fuzz.ini");
    const QByteArray content = in.rest();
    for (const bool asWritten : {false, true})
        writeAndReadBack(path, content, section, key, value, asWritten);
    return 0;
}
