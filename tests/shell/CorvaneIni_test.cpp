// Corvane.INI: which configuration a start loads, the port map, and DEFAULT.KFG.

#include "common/QtPrinters.h"
#include "platform/ComPort.h"
#include "platform/IniFile.h"
#include "shell/CorvaneIni.h"
#include "shell/Startup.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Checks how a start finds its configuration, against a real Corvane.INI in a temporary folder.
// The tests fill the INI through write() or with raw bytes, then build a CorvaneIni on the same
// data folder and compare what it returns. After a change a new CorvaneIni is built, so the values
// compared come from the file and not from an earlier object. The port map and the default locale
// belong to the whole process, so the tests that change them put them back at their end.
class CorvaneIniTest : public ::testing::Test
{
protected:
    QString data() const { return dir.filePath(QStringLiteral("data")); }
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(data())); }
    void write(const QString &section, const QString &key, const QString &value)
    {
        IniFile(data() + QStringLiteral("/Corvane.INI")).WriteString(section, key, value);
    }
    // Makes an empty file, as only its existence and name matter here. QFile creates no folders,
    // so the parent folder has to exist before the call.
    QString touch(const QString &name)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return path;
    }

    // Googletest builds a new fixture for each test, so no test sees the files of another; the
    // folder goes with the fixture.
    QTemporaryDir dir;
};

TEST_F(CorvaneIniTest, FirstArgumentNamingAFileChoosesItWithoutWritingAnything)
{
    QDir().mkpath(dir.filePath(QStringLiteral("cfg")));
    const QString kfg = touch(QStringLiteral("cfg/line.a.KFG"));
    // A competing stored choice: the argument has to win over it, and it has to be unchanged
    // afterwards.
    write(QStringLiteral("Startup"), QStringLiteral("UseData"), QStringLiteral("OTHER"));
    CorvaneIni ini(data());
    const auto choice = ini.chooseConfiguration({kfg, QStringLiteral("/DONTPRINT")});
    EXPECT_TRUE(choice.fromCommandLine);
    EXPECT_EQ(choice.dataPath, dir.filePath(QStringLiteral("cfg")) + QLatin1Char('/'));
    // Only the last extension goes: this very file is loaded.
    EXPECT_EQ(choice.useData, QStringLiteral("line.a"));
    EXPECT_EQ(IniFile(ini.fileName()).ReadString(QStringLiteral("Startup"), QStringLiteral("UseData"), {}),
              QStringLiteral("OTHER"));
}

TEST_F(CorvaneIniTest, WithoutAFileArgumentTheStoredChoiceOrTheDataFolder)
{
    struct Case
    {
        const char *name;
        // An unset optional leaves the key out of the file, while QString() writes it with an
        // empty value. The first two rows cover both, and both end at the data folder.
        std::optional<QString> dataPath;
        std::optional<QString> useData;
        QStringList arguments;
        QString expectPath;
        QString expectUse;
        QString missing = {};
    };
    const QString dataFolder = data() + QLatin1Char('/');
    // A stored folder comes back with a slash added: /srv/cfg becomes /srv/cfg/. The switch also
    // starts with a slash, like an absolute path, yet it must not be reported as a missing file; a
    // .KFG name that does not exist must be, in either letter case, while the start still falls
    // back to DEFAULT.
    const Case cases[] = {
        {"nothing stored", {}, {}, {}, dataFolder, QStringLiteral("DEFAULT")},
        {"empty path", QString(), QStringLiteral("line"), {}, dataFolder, QStringLiteral("line")},
        {"stored", QStringLiteral("/srv/cfg"), QStringLiteral("line"), {}, QStringLiteral("/srv/cfg/"), QStringLiteral("line")},
        {"switch first", {}, {}, {QStringLiteral("/DONTPRINT")}, dataFolder, QStringLiteral("DEFAULT")},
        {"missing file", {}, {}, {QStringLiteral("/nonexistent/x.KFG")}, dataFolder, QStringLiteral("DEFAULT"),
         QStringLiteral("/nonexistent/x.KFG")},
        {"missing file, lower case", {}, {}, {QStringLiteral("/nonexistent/y.kfg")}, dataFolder,
         QStringLiteral("DEFAULT"), QStringLiteral("/nonexistent/y.kfg")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one folder. Without this the /srv/cfg of the "stored" row would still be
        // there for "switch first", which expects the data folder.
        QFile::remove(data() + QStringLiteral("/Corvane.INI"));
        if (c.dataPath)
            write(QStringLiteral("Startup"), QStringLiteral("DataPath"), *c.dataPath);
        if (c.useData)
            write(QStringLiteral("Startup"), QStringLiteral("UseData"), *c.useData);
        const auto choice = CorvaneIni(data()).chooseConfiguration(c.arguments);
        EXPECT_FALSE(choice.fromCommandLine);
        EXPECT_EQ(choice.dataPath, c.expectPath);
        EXPECT_EQ(choice.useData, c.expectUse);
        EXPECT_EQ(choice.missingArgument, c.missing);
    }
}

TEST_F(CorvaneIniTest, PortsSectionMapsComNamesToDevices)
{
    // The key is in lower case on purpose: it must still be found when port 3 is asked for.
    write(QStringLiteral("Ports"), QStringLiteral("com3"), QStringLiteral("/dev/ttyUSB0"));
    write(QStringLiteral("Ports"), QStringLiteral("LPT1"), QStringLiteral("/dev/usb/lp0"));
    CorvaneIni(data()).applyPortMap();
    EXPECT_EQ(PortNames::comDevicePath(3), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(PortNames::devicePath(QStringLiteral("LPT1")), QStringLiteral("/dev/usb/lp0"));
    // COM2 has no entry, so it gets the built-in device, whose number is one lower: 2 gives ttyS1.
    EXPECT_EQ(PortNames::comDevicePath(2), QStringLiteral("/dev/ttyS1"));
    // The map is static and would otherwise stay in force for later tests in the same process.
    PortNames::setMap({});
}

TEST_F(CorvaneIniTest, BatchStatsDefaults)
{
    // No INI exists yet, so these values are the defaults.
    BatchStats b = CorvaneIni(data()).readBatch();
    EXPECT_EQ(b.size, 500);
    EXPECT_EQ(b.passed, 0);
    write(QStringLiteral("Batch Stats"), QStringLiteral("Batch Size"), QStringLiteral("20"));
    write(QStringLiteral("Batch Stats"), QStringLiteral("Batch Id"), QStringLiteral("B-7"));
    b = CorvaneIni(data()).readBatch();
    EXPECT_EQ(b.size, 20);
    EXPECT_EQ(b.id, QStringLiteral("B-7"));
}

// The station's own file is read as it was written, in UTF-8 without a mark or in
// Windows-1252, and keeps every value when a Batch Id in another letter turns it UTF-8.
TEST_F(CorvaneIniTest, ReadAsWrittenAndKeptWhenABatchIdNeedsUtf8)
{
    // The bytes C4 8D are one UTF-8 letter, U+010D, while a lone 80 is not valid UTF-8 and is the
    // euro sign in Windows-1252. The literals are split after some escapes because a hex escape
    // takes in every hex digit that follows: \xA0 followed directly by "a" would be read as one
    // longer number.
    const struct
    {
        const char *name;
        QByteArray useData, batchId; // as the file holds them
        QString useDataText, batchIdText;
    } forms[] = {
        {"UTF-8 without a mark", "Linka \xC4\x8D", "\xC5\xA0" "ar\xC5\xBE" "e 1", QStringLiteral("Linka \u010D"),
         QStringLiteral("\u0160ar\u017Ee 1")},
        {"Windows-1252", "Linka \x80", "Lot \x84" "1\x93", QStringLiteral("Linka \u20AC"), QStringLiteral("Lot \u201E" "1\u201C")},
    };
    const QString file = data() + QStringLiteral("/Corvane.INI");
    for (const auto &form : forms) {
        SCOPED_TRACE(form.name);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file is opened without the Text flag, so these bytes and line ends reach the disk
        // unchanged.
        f.write("[Startup]\r\nUseData=" + form.useData + "\r\n[Batch Stats]\r\nBatch Id=" + form.batchId + "\r\n");
        f.close();
        CorvaneIni ini(data());
        EXPECT_EQ(ini.chooseConfiguration({}).useData, form.useDataText);
        EXPECT_EQ(ini.readBatch().id, form.batchIdText);
        // U+4E2D has no place in Windows-1252, so in the second form the whole file has to change
        // its encoding, with UseData converted along with it.
        ASSERT_TRUE(ini.ini().WriteString(QStringLiteral("Batch Stats"), QStringLiteral("Batch Id"), QStringLiteral("\u4E2D 2")));
        const CorvaneIni again(data());
        EXPECT_EQ(again.chooseConfiguration({}).useData, form.useDataText);
        EXPECT_EQ(again.readBatch().id, QStringLiteral("\u4E2D 2"));
    }
}

TEST_F(CorvaneIniTest, DefaultConfigurationIsCopiedOrCreated)
{
    const QString program = dir.filePath(QStringLiteral("program"));
    QDir().mkpath(program);
    const QString target = data() + QStringLiteral("/DEFAULT.KFG");

    // Nothing shipped: a file that only says when it was made.
    ASSERT_TRUE(Station::provideDefaultConfiguration(data(), program));
    IniFile created(target);
    EXPECT_EQ(created.ReadSections(), QStringList{QStringLiteral("General")});
    EXPECT_EQ(created.ReadSection(QStringLiteral("General")), QStringList{QStringLiteral("Created")});
    EXPECT_FALSE(created.ReadString(QStringLiteral("General"), QStringLiteral("Created"), {}).isEmpty());

    // A shipped copy is taken, but an existing one is never replaced.
    IniFile(program + QStringLiteral("/DEFAULT.KFG")).WriteString(QStringLiteral("General"), QStringLiteral("No of Pell"), QStringLiteral("4"));
    // The target from the first call is still there, so this call succeeds and leaves it alone;
    // the missing key below proves that nothing was copied over it.
    ASSERT_TRUE(Station::provideDefaultConfiguration(data(), program));
    EXPECT_FALSE(IniFile(target).ValueExists(QStringLiteral("General"), QStringLiteral("No of Pell")));
    // Only with the target gone is the shipped file copied.
    QFile::remove(target);
    ASSERT_TRUE(Station::provideDefaultConfiguration(data(), program));
    EXPECT_EQ(IniFile(target).ReadString(QStringLiteral("General"), QStringLiteral("No of Pell"), {}), QStringLiteral("4"));
}

// A station whose locale writes its times with letters Latin-1 has not (Japanese, Korean,
// Greek) still gets its DEFAULT.KFG, the time kept as the locale wrote it.
TEST_F(CorvaneIniTest, DefaultConfigurationIsCreatedInAnyLocale)
{
    const QString target = data() + QStringLiteral("/DEFAULT.KFG");
    // A default-constructed QLocale takes the current default, which is what has to be restored at
    // the end.
    const QLocale before;
    for (const char *name : {"ja_JP", "ko_KR", "el_GR"}) {
        SCOPED_TRACE(name);
        QLocale::setDefault(QLocale(QLatin1String(name)));
        // An existing file is never replaced, so without this the second and third locale would be
        // checked against the text of the first.
        QFile::remove(target);
        EXPECT_TRUE(Station::provideDefaultConfiguration(data(), dir.filePath(QStringLiteral("none"))));
        const QString created = IniFile(target).ReadString(QStringLiteral("General"), QStringLiteral("Created"), {});
        // One character above 0xFF is enough to show that the time was not squeezed into Latin-1.
        EXPECT_TRUE(std::any_of(created.cbegin(), created.cend(), [](QChar c) { return c.unicode() > 0xFF; }))
            << created.toStdString();
    }
    QLocale::setDefault(before);
}

} // namespace
