// Odd ini files: random bytes and broken lines are read without a crash, and whatever
// was read can be written back and read again to the same values.

#include "platform/IniFile.h"

#include "common/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace {

// ASSERT_TRUE returns from this helper only, so a failed open is recorded and the calling test
// goes on. Leaving the scope closes the file, so its bytes are on disk before an IniFile opens it.
void put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Reads everything the file offers through every reader.
QStringList readEverything(const IniFile &ini)
{
    QStringList out;
    for (const QString &section : ini.ReadSections()) {
        out << QLatin1Char('[') + section + QLatin1Char(']');
        for (const QString &key : ini.ReadSection(section)) {
            out << key + QLatin1Char('=') + ini.ReadString(section, key, QStringLiteral("<none>"));
            // The typed reads only have to cope with values such as 1e999 or a lone $; their
            // results are dropped, and just the string goes into the list to compare.
            ini.ReadInteger(section, key, 0);
            ini.ReadBool(section, key, false);
            ini.ReadFloat(section, key, 0.0);
        }
        ini.ReadSectionValues(section);
    }
    return out;
}

} // namespace

TEST(IniRobustness, OddLinesAreReadAndSurviveARewrite)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("odd.ini"));
    // Pieces that meet without a line break make new lines: "key" then "=value" gives key=value.
    // The piece with NUL bytes states its length, 8, because a plain literal would stop at the
    // first zero.
    static const QByteArray pieces[] = {
        "[", "[]", "[General", "]", "=", "==", "key", "key=", "=value", "a=b=c", ";comment", "[ S ]",
        QByteArray("n\0ul=x\0y", 8), "\r", "\r\n", "\n", "k=\"", "k='", "k=\"\"", "k=$", "k=0x",
        "k=$FFFFFFFFFF", "k=-", "k=1e999", "k=\xff\xfe", QByteArray(20000, 'L'),
        QByteArray("long=") + QByteArray(20000, 'v'), "[" + QByteArray(5000, 's') + "]",
    };
    // The fixed seed gives the same 400 files on every run, so a failure can be repeated.
    std::mt19937 rng(4412);
    for (int i = 0; i < 400; ++i) {
        QByteArray bytes;
        // One round in four is raw noise of 0 to 2999 bytes; the others join 0 to 29 pieces, so an
        // empty file is possible too.
        if (i % 4 == 0) {
            bytes.resize(int(rng() % 3000));
            for (char &c : bytes)
                c = char(rng());
        } else {
            for (int n = int(rng() % 30); n > 0; --n)
                bytes += pieces[rng() % std::size(pieces)] + (rng() % 3 ? "\r\n" : "");
        }
        put(path, bytes);

        IniFile reader(path, IniFile::Mode::Buffered);
        const QStringList before = readEverything(reader);
        EXPECT_FALSE(reader.SectionExists(QStringLiteral("robust-absent")));

        // A write lands in the file and leaves every other value as it was read.
        IniFile writer(path, IniFile::Mode::WriteThrough);
        ASSERT_TRUE(writer.WriteString(QStringLiteral("robust-added"), QStringLiteral("k"), QStringLiteral("v")))
            << writer.errorString().toStdString();
        IniFile again(path, IniFile::Mode::Buffered);
        EXPECT_EQ(again.ReadString(QStringLiteral("robust-added"), QStringLiteral("k"), QString()), QStringLiteral("v"));
        QStringList after = readEverything(again);
        // The added section's heading and its one entry are taken out, so what is left must equal
        // the first reading, order included.
        after.removeAll(QStringLiteral("[robust-added]"));
        after.removeAll(QStringLiteral("k=v"));
        EXPECT_EQ(after, before) << "bytes: " << bytes.left(200).toHex().toStdString();
    }
}
