// Ini files (configurations, Corvane.INI, Vantora.ini and the other files of the program):
// the input gives a plain section and name, a value of any bytes, then the file. Everything
// the file offers is read through every reader; the value written to it reads back
// unchanged, and every other value reads as it did before the write. A file that could be
// read as an ini file still can after the write. A value with a line break is refused and
// leaves the file as it was.

#include "FuzzSupport.h"

#include "platform/IniFile.h"

#include <QFile>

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
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            Fuzz::fail("scratch file", __FILE__, __LINE__, path.toLocal8Bit());
        file.write(content);
    }
    const QByteArray detail = (section + QLatin1Char('/') + key + QLatin1Char('=') + value).toLatin1();

    const bool readable = IniFile::examine(content).unreadable.isEmpty();
    IniFile reader(path, IniFile::Mode::Buffered);
    const QStringList before = readEverything(reader, section, key);

    IniFile writer(path, IniFile::Mode::WriteThrough);
    const bool written = writer.WriteString(section, key, value);
    if (value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n'))) {
        QFile file(path);
        FUZZ_CHECK(!written && writer.errorString().contains(QLatin1String("line break")), detail);
        FUZZ_CHECK(file.open(QIODevice::ReadOnly) && file.readAll() == content, detail);
        return 0;
    }
    FUZZ_CHECK(written, writer.errorString().toLatin1());
    FUZZ_CHECK(writer.ReadString(section, key, QStringLiteral("<none>")) == value, detail);

    IniFile again(path, IniFile::Mode::Buffered);
    FUZZ_CHECK(again.ReadString(section, key, QStringLiteral("<none>")) == value, detail);
    FUZZ_CHECK(again.ValueExists(section, key), detail);
    // What the program writes never makes a file that could be read unreadable.
    QFile onDisk(path);
    FUZZ_CHECK(!readable || (onDisk.open(QIODevice::ReadOnly) && IniFile::examine(onDisk.readAll()).unreadable.isEmpty()),
               detail);
    QStringList after = readEverything(again, section, key);
    if (!before.contains(QLatin1Char('[') + section + QLatin1Char(']'), Qt::CaseInsensitive))
        after.removeIf([&](const QString &s) { return s.compare(QLatin1Char('[') + section + QLatin1Char(']'), Qt::CaseInsensitive) == 0; });
    FUZZ_CHECK(after == before, detail + "\n" + before.join(QLatin1Char('\n')).left(2000).toLatin1() + "\n--\n"
                                    + after.join(QLatin1Char('\n')).left(2000).toLatin1());
    return 0;
}
