/*
 * Checks how a configuration file becomes settings and how changes get back into it. A test writes
 * a .KFG into a private folder, opens a working copy of it through ConfigurationFile and loads a
 * Configuration from that copy. Setters write to the working copy at once, while the .KFG changes
 * when save is called; opening the working copy again rebuilds it from the .KFG and drops what was
 * not saved. Many tests therefore compare three places: the model, the working copy and the .KFG.
 * Others cover defaults, value ranges, sealed passwords and the texts of failures.
 */
#include "shell/Configuration.h"
#include "shell/ConfigurationFile.h"
#include "common/QtPrinters.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Secrets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Builds the path from the place of this source file, so the fixtures are found whatever the
// current folder is.
QString fixture(const char *name)
{
    return QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/fixtures/") + QLatin1String(name);
}

// A file that cannot be opened reads as empty. Two unreadable files would thus compare equal, so a
// test that compares contents needs a check that there is something to compare.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file is closed when the function ends, so its bytes are on hand for the next reader. A
// failed ASSERT leaves just this function; the calling test goes on, marked as failed.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Fixed surroundings, so that defaults do not depend on the machine. Several come back in the
// expected values: the program folder in the default script path, the data folder in the log and
// key file paths, and the delay of 40 as the default Flush Delay.
Cfg::Environment testEnvironment()
{
    Cfg::Environment env;
    env.programFolder = QStringLiteral("/opt/corvane/bin");
    env.dataFolder = QStringLiteral("/home/op/.local/share/Vantora/Corvane");
    env.vantoraFlushChannels = true;
    env.vantoraFlushDelay = 40;
    env.incrementalFromRegistry = false;
    return env;
}

// A configuration in a private folder, loaded through its working copy.
class ConfigurationTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // A second call with the same base name overwrites the file of the first, which the tests that
    // loop over cases rely on. The working copy is not made here; that happens when it is opened.
    ConfigurationFile place(const QByteArray &kfg, const char *base = "line")
    {
        const QString path = m_dir.filePath(QLatin1String(base) + QStringLiteral(".KFG"));
        writeAll(path, kfg);
        return ConfigurationFile::fromFile(path);
    }

    // Opens the working copy anew from the .KFG and loads it into m_config, so changes not yet
    // saved are lost. A refusal by either step gives false, with the text in error when one was
    // passed.
    bool load(const ConfigurationFile &file, QString *error = nullptr)
    {
        m_ini = file.openWorkingCopy(error);
        if (!m_ini)
            return false;
        return m_config.load(m_ini.get(), testEnvironment(), error);
    }

    QTemporaryDir m_dir;
    // Has to stay alive as long as m_config is used, because load gets a plain pointer to it and
    // later changes go through it to the file. Being declared first, it is also destroyed after
    // m_config.
    std::unique_ptr<IniFile> m_ini;
    Configuration m_config;
};

} // namespace

TEST_F(ConfigurationTest, EveryKeyOfAFullFileIsRead)
{
    ASSERT_TRUE(load(place(readAll(fixture("full.KFG")))));
    // Expected values are given as text, numbers and flags included, because value() returns text.
    // The row with "general" and "show abort button" in lower case shows that sections and keys
    // are found whatever their letter case, and "\n" in a note stands for a real line break.
    struct Case { const char *section, *key, *value; } cases[] = {
        {"General", "No of Pell", "4"}, {"General", "Script Path", "/srv/corvane/scripts"},
        {"General", "Broadcast Mode", "1"}, {"General", "Prompt PCF Mode", "1"},
        {"General", "COM Port", "COM12"}, {"General", "Baud Rate", "115200"},
        {"General", "Timeout", "2500"}, {"General", "Stop Bits", "2"}, {"General", "Retry", "5"},
        {"General", "Process Interval", "500"}, {"General", "Flush Channels", "1"},
        {"General", "Flush Delay", "25"}, {"General", "AutoMUX", "0"},
        {"General", "Incremental from Registry", "0"}, {"General", "Connect Shortcut", "#13"},
        {"general", "show abort button", "0"}, {"General", "Supervisor Shutdown", "1"},
        {"General", "Supervisor Production", "1"}, {"General", "Autoprogram Startup", "1"},
        {"General", "Clear at Startup", "1"}, {"General", "Logging", "1"},
        {"General", "Clear Prog Errors", "1"}, {"General", "Batch Counting", "1"},
        {"General", "Tray", "1"}, {"General", "Start Minimized", "1"},
        {"General", "Confirm Shutdown", "0"}, {"General", "IgnoreFlashTest", "0"},
        {"General", "Debug On Status Bar", "1"},
        {"General", "IgnoreComportErrors", "1"}, // any non-zero number is true
        {"General", "ShowWelcomeScreen", "1"},
        {"Pell Module 1", "Name", "Right Jig"}, {"Pell Module 1", "Address", "6"},
        {"Pell Module 1", "Enabled", "Disabled"}, {"Pell Module 1", "Script File", "zw_main.vsf"},
        {"COM12", "QDK FastBaud", "1"}, {"COM12", "TempBaudRate", "115200"},
        {"Corvane Debug", "Enabled", "1"}, {"Corvane Debug", "LogFile", "/var/log/corvane/trace.txt"},
        {"Corvane Debug", "Commands Enabled", "1"},
        {"Corvane Debug", "Commands LogFile", "/var/log/corvane/commands"},
        {"Barcode", "Enabled", "1"}, {"Barcode", "Scan Retries", "7"}, {"Barcode", "MultiPlexer", "0"},
        {"Barcode", "Address1", "G"}, {"Barcode", "Address2", "H"},
        {"Barcode", "232 Scanner", "Honeywell 1900"}, {"Barcode", "Port 2", "COM3"},
        {"Barcode", "Timeout 2", "750"}, {"Barcode", "ScannerID", "4"},
        {"Display Repository", "Enabled", "1"}, {"Display Repository", "Description", "Serial number"},
        {"Display Repository", "INC", "INC3"},
        {"Zip", "Embedded", "1"}, {"Zip", "File", "/srv/corvane/line.zip"}, {"Zip", "Password", "zip-legacy-pw"},
        {"Report", "On Script Pass", "1"}, {"Report", "On Script Fail", "1"},
        {"Startup", "Splash Screen", "0"},
        {"Bitmaps", "Dynamic Load", "1"}, {"Bitmaps", "4", "Prog_Custom.bmp"}, {"Bitmaps", "5", "Program6.bmp"},
        {"Global Connection", "Radio", "7"}, {"Global Connection", "Wait Status", "INPROGRESS"},
        {"Global Connection", "Flush", "1"},
        {"Global Connection", "Connection Notes 7", "Place the unit in the jig\nClose the lid"},
        {"Global Connection", "Disconnection Notes 7", "Open the lid"},
        {"Global Connection", "Jig Debounce", "300"}, {"Global Connection", "Print Delay", "1500"},
        {"Global Connection", "Disconnect Delay", "250"},
        {"Global Options", "Connection String", "Start"}, {"Global Options", "Disconnect String", "Stop"},
        {"Global Options", "Disconnecting String", "Stopping"},
        {"Global Options", "Success Message", "Unit passed\nLabel it"},
        {"Global Options", "Printing", "1"}, {"Global Options", "Parallel Port", "LPT2"},
        {"Global Options", "Brother Printer", "QL-700"},
        {"Global Options", "Printing Pass Template", "/srv/labels/pass.zpl"},
        {"Global Options", "Printing Fail Template", "/srv/labels/fail.zpl"},
        {"Global Options", "Collection", "/srv/projects/line.bpc"},
        {"Global Options", "Default Project1", "APP"}, {"Global Options", "Default Project3", "NVR"},
    };
    // EXPECT instead of ASSERT lets the loop go on, so that one run lists all the keys that
    // differ.
    for (const Case &c : cases)
        EXPECT_EQ(m_config.value(QLatin1String(c.section), QLatin1String(c.key)), QString::fromUtf8(c.value))
            << c.section << " / " << c.key;

    // The same settings through the typed getters, which convert the stored text: "COM12" gives
    // port 12, and "Disabled" for module 1 gives enabled == false.
    EXPECT_EQ(m_config.channelCount(), 4);
    EXPECT_EQ(m_config.comPortNumber(), 12);
    EXPECT_TRUE(m_config.broadcastMode());
    EXPECT_EQ(m_config.replyTimeout(), 2500);
    EXPECT_EQ(m_config.processInterval(), 500);
    const ChannelSettings left = m_config.channel(0);
    EXPECT_EQ(left.name, QStringLiteral("Left Jig"));
    EXPECT_EQ(left.address, 5);
    EXPECT_TRUE(left.enabled);
    EXPECT_EQ(left.scriptFile, QStringLiteral("ZW_MAIN.VSF"));
    EXPECT_FALSE(m_config.channel(1).enabled);
    // Only the section of the configured port counts for the fast baud rate.
    EXPECT_EQ(m_config.value(QStringLiteral("COM1"), QStringLiteral("TempBaudRate")), QString());
    // This getter returns the connection with its password readable, as a database connection
    // needs it; dbConnectionForDisplay() is the masked form.
    EXPECT_EQ(m_config.dbConnection(),
              QStringLiteral("Provider=PostgreSQL;Data Source=db.line:5432;Initial Catalog=production;"
                             "User ID=station;Password=db-legacy-pw;"));
}

TEST_F(ConfigurationTest, MissingKeysTakeTheirDefaults)
{
    // A section without keys is enough for a load, so the values below come from the defaults and
    // the environment.
    const ConfigurationFile file = place("[General]\r\n");
    ASSERT_TRUE(load(file));
    // Module defaults are derived from the index: module 3 is named Brix4, counting from one, but
    // has address 3, counting from zero. They exist up to module 31 even though the channel count
    // is 1 here.
    struct Case { const char *section, *key, *value; } cases[] = {
        {"General", "No of Pell", "1"}, {"General", "Script Path", "/opt/corvane/bin/Scripts"},
        {"General", "COM Port", "COM1"}, {"General", "Baud Rate", "38400"}, {"General", "Timeout", "1000"},
        {"General", "Stop Bits", "1"}, {"General", "Retry", "3"}, {"General", "Process Interval", "333"},
        {"General", "Flush Channels", "1"}, {"General", "Flush Delay", "40"}, // from Vantora.ini
        {"General", "Incremental from Registry", "0"}, // the engine's current choice
        {"General", "AutoMUX", "1"}, {"General", "Connect Shortcut", "C"},
        {"General", "Show Abort Button", "1"}, {"General", "Confirm Shutdown", "1"},
        {"General", "IgnoreFlashTest", "1"}, {"General", "Tray", "0"},
        {"Pell Module 3", "Name", "Brix4"}, {"Pell Module 3", "Address", "3"},
        {"Pell Module 3", "Enabled", "Enabled"}, {"Pell Module 3", "Script File", ""},
        {"Pell Module 31", "Name", "Brix32"},
        {"COM1", "QDK FastBaud", "0"}, {"COM1", "TempBaudRate", "38400"},
        {"Corvane Debug", "LogFile", "/home/op/.local/share/Vantora/Corvane/CorvaneLog.txt"},
        {"Corvane Debug", "Commands LogFile", "/home/op/.local/share/Vantora/Corvane/CorvaneCommands.txt"},
        {"Barcode", "Scan Retries", "3"}, {"Barcode", "MultiPlexer", "1"}, {"Barcode", "Address1", "F"},
        {"Barcode", "Address2", "E"}, {"Barcode", "Port 2", "COM2"}, {"Barcode", "Timeout 2", "100"},
        {"Barcode", "ScannerID", "1"}, {"Display Repository", "INC", "INC1"},
        {"Startup", "Splash Screen", "1"}, {"Bitmaps", "0", "Wait.bmp"}, {"Bitmaps", "17", "WaitBarcode.bmp"},
        {"Bitmaps", "14 Bitmap", "Wait for Database 1"},
        {"Global Connection", "Radio", "1"}, {"Global Connection", "Wait Status", "REMOTESTART"},
        {"Global Connection", "Jig Debounce", "200"}, {"Global Options", "Connection String", "Connect"},
        {"Global Options", "Disconnect String", "Disconnect"},
        {"Global Options", "Disconnecting String", "Disconnecting"}, {"Global Options", "Parallel Port", "LPT1"},
        {"Global Options", "Printing", "0"}, {"Zip", "Password", ""}, {"DB", "Connection", ""},
        {"DB", "Site Key File", "/home/op/.local/share/Vantora/Corvane/s2-site.key"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(m_config.value(QLatin1String(c.section), QLatin1String(c.key)), QString::fromUtf8(c.value))
            << c.section << " / " << c.key;
    // The load writes the channel count straight back into the working copy.
    EXPECT_EQ(IniFile(file.workingPath()).ReadString(QStringLiteral("General"), QStringLiteral("No of Pell"), {}),
              QStringLiteral("1"));
}

TEST_F(ConfigurationTest, ChannelCountAndNumbersFromHandEditedFiles)
{
    // The count is brought into 1 to 32, so 0 and -5 give 1 and 33 gives 32. Broadcast takes
    // effect with more than one channel. An unreadable port or retry count falls back to its
    // default, and "$4" is read as hexadecimal, but a bad channel count, timeout or interval makes
    // the whole load fail. The zeros in the failing rows are not compared.
    struct Case { const char *general; bool loads; int channels; bool broadcast; int comPort; int retry; } cases[] = {
        {"No of Pell=0", true, 1, false, 1, 3},
        {"No of Pell=33", true, 32, false, 1, 3},
        {"No of Pell=-5", true, 1, false, 1, 3},
        {"No of Pell=1\r\nBroadcast Mode=1", true, 1, false, 1, 3},
        {"No of Pell=2\r\nBroadcast Mode=1", true, 2, true, 1, 3},
        {"COM Port=COMX\r\nRetry=often", true, 1, false, 1, 3},
        {"COM Port=COM12\r\nRetry=$4", true, 1, false, 12, 4},
        {"No of Pell=four", false, 0, false, 0, 0},
        {"Timeout=fast", false, 0, false, 0, 0},
        {"Process Interval=", false, 0, false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.general);
        Configuration config;
        const ConfigurationFile file = place(QByteArray("[General]\r\n") + c.general + "\r\n");
        auto ini = file.openWorkingCopy();
        ASSERT_TRUE(ini);
        QString error;
        // ASSERT, because the checks below make sense just when the outcome is the expected one.
        ASSERT_EQ(config.load(ini.get(), testEnvironment(), &error), c.loads);
        if (!c.loads) {
            EXPECT_TRUE(error.contains(QLatin1String("is not a valid integer value"))) << error.toStdString();
            continue;
        }
        EXPECT_EQ(config.channelCount(), c.channels);
        EXPECT_EQ(config.broadcastMode(), c.broadcast);
        EXPECT_EQ(config.comPortNumber(), c.comPort);
        EXPECT_EQ(config.retryCount(), c.retry);
        // The corrected count is written to the working copy as well: a file with 33 reads back 32
        // there. The default of -1 would show a missing key.
        EXPECT_EQ(ini->ReadInteger(QStringLiteral("General"), QStringLiteral("No of Pell"), -1), c.channels);
    }
}

TEST_F(ConfigurationTest, NumbersOutsideTheirRangesAreBroughtIntoThem)
{
    // What a hand-edited file may hold, and what the station takes from it.
    struct Case { const char *section, *key, *stored, *taken; } cases[] = {
        {"General", "Retry", "0", "1"},
        {"General", "Retry", "12", "5"},
        {"General", "Timeout", "0", "100"},
        {"General", "Timeout", "-20", "100"},
        {"General", "Process Interval", "0", "50"},
        {"General", "Process Interval", "60000", "1000"},
        {"General", "Stop Bits", "0", "1"},
        {"General", "Flush Delay", "-1", "0"},
        {"Barcode", "Scan Retries", "0", "1"},
        {"Global Connection", "Jig Debounce", "5", "100"},
        {"Pell Module 3", "Address", "40", "31"},
        {"General", "Timeout", "2500", "2500"},
    };
    // Unlike text that is no number, a number out of range does not fail the load. It takes the
    // nearest limit, so a timeout of -20 becomes 100 and a retry count of 12 becomes 5; the last
    // row shows that a value within the range is left alone.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.stored);
        // A new object for each case, so no value of the case before can pass for the result.
        Configuration config;
        const ConfigurationFile file =
            place(QByteArray("[") + c.section + "]\r\n" + c.key + "=" + c.stored + "\r\n");
        auto ini = file.openWorkingCopy();
        ASSERT_TRUE(ini);
        ASSERT_TRUE(config.load(ini.get(), testEnvironment()));
        EXPECT_EQ(config.value(QLatin1String(c.section), QLatin1String(c.key)), QLatin1String(c.taken));
    }
}

TEST_F(ConfigurationTest, BooleansWrittenAsWordsReadAsTheirWord)
{
    // Files written by hand or by other tools may spell a boolean out.
    struct Case { const char *key, *stored, *taken; } cases[] = {
        {"Confirm Shutdown", "True", "1"}, // default 1
        {"Tray", "True", "1"},             // default 0
        {"Tray", "true", "1"},
        {"Tray", " TRUE ", "1"},
        {"Confirm Shutdown", "False", "0"},
        {"Tray", "1", "1"},
        {"Tray", "-1", "1"},
        {"Confirm Shutdown", "0", "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.stored);
        Configuration config;
        const ConfigurationFile file = place(QByteArray("[General]\r\n") + c.key + "=" + c.stored + "\r\n");
        auto ini = file.openWorkingCopy();
        ASSERT_TRUE(ini);
        ASSERT_TRUE(config.load(ini.get(), testEnvironment()));
        // The model holds a flag as "1" or "0" whatever the file says: " TRUE " and -1 both read
        // as "1". Tray is the telling key for the words that mean true, because its default is 0
        // and an unread word would show as "0".
        EXPECT_EQ(config.value(QStringLiteral("General"), QLatin1String(c.key)), QLatin1String(c.taken));
        EXPECT_EQ(config.flag(QStringLiteral("General"), QLatin1String(c.key)), *c.taken == '1');
    }
}

TEST_F(ConfigurationTest, FastBaudKeysComeFromTheSectionOfThePortInUse)
{
    // COM1 has no TempBaudRate while COM3 has one. The 38400 expected for COM1 is therefore the
    // default, and 57600 would mean that the wrong section was read.
    const ConfigurationFile file = place("[General]\r\nCOM Port=COM1\r\n[COM1]\r\nQDK FastBaud=0\r\n"
                                         "[COM3]\r\nQDK FastBaud=1\r\nTempBaudRate=57600\r\n");
    ASSERT_TRUE(load(file));
    EXPECT_FALSE(m_config.flag(QStringLiteral("COM1"), QStringLiteral("QDK FastBaud")));
    EXPECT_EQ(m_config.number(QStringLiteral("COM1"), QStringLiteral("TempBaudRate")), 38400);
    // Switches the model to the section of COM3 without a new load; the file goes on naming COM1,
    // as checked below.
    m_config.selectPort(3);
    EXPECT_EQ(m_config.comPortNumber(), 3);
    EXPECT_TRUE(m_config.flag(QStringLiteral("COM3"), QStringLiteral("QDK FastBaud")));
    EXPECT_EQ(m_config.number(QStringLiteral("COM3"), QStringLiteral("TempBaudRate")), 57600);
    EXPECT_EQ(IniFile(file.workingPath()).ReadString(QStringLiteral("General"), QStringLiteral("COM Port"), {}),
              QStringLiteral("COM1"))
        << "the choice of the moment is not written";
    // The rates come in falling order, and the argument 2 leaves out 230400 from the top.
    EXPECT_EQ(Cfg::fastBaudRates(1), QList<int>({230400, 115200, 76800, 57600, 38400}));
    EXPECT_EQ(Cfg::fastBaudRates(2), QList<int>({115200, 76800, 57600, 38400}));
}

TEST_F(ConfigurationTest, ChangesGoToTheWorkingCopyUntilSaved)
{
    const QByteArray original = readAll(fixture("full.KFG"));
    const ConfigurationFile file = place(original);
    ASSERT_TRUE(load(file));
    EXPECT_TRUE(QFileInfo::exists(file.workingPath()));
    EXPECT_TRUE(file.workingPath().endsWith(QLatin1String("/line.KF~")));

    // Both setters reach the working copy without a further call. The next two reads open the
    // files separately, and show 9 in the working copy while the .KFG still has 7.
    ASSERT_TRUE(m_config.setNumber(QStringLiteral("Barcode"), QStringLiteral("Scan Retries"), 9));
    ASSERT_TRUE(m_config.setFlag(QStringLiteral("General"), QStringLiteral("Tray"), false));
    EXPECT_EQ(IniFile(file.workingPath()).ReadString(QStringLiteral("Barcode"), QStringLiteral("Scan Retries"), {}),
              QStringLiteral("9"));
    EXPECT_EQ(IniFile(file.configPath()).ReadString(QStringLiteral("Barcode"), QStringLiteral("Scan Retries"), {}),
              QStringLiteral("7"));
    // True because the working copy and the .KFG now differ; after the save below they match again
    // and it turns false.
    EXPECT_TRUE(file.dataChanged());

    // A new load rebuilds the working copy from the .KFG: unsaved changes are gone.
    ASSERT_TRUE(load(file));
    EXPECT_EQ(m_config.value(QStringLiteral("Barcode"), QStringLiteral("Scan Retries")), QStringLiteral("7"));

    // Set once more, since the load above has thrown the first change away.
    ASSERT_TRUE(m_config.setNumber(QStringLiteral("Barcode"), QStringLiteral("Scan Retries"), 9));
    QString error;
    ASSERT_EQ(file.save(&error), ConfigurationFile::SaveResult::Saved) << error.toStdString();
    EXPECT_FALSE(file.dataChanged());
    EXPECT_EQ(IniFile(file.configPath()).ReadString(QStringLiteral("Barcode"), QStringLiteral("Scan Retries"), {}),
              QStringLiteral("9"));

    // Save as: a new file from the working copy; the old one stays as it is.
    const QByteArray before = readAll(file.configPath());
    // A missing folder is not created: the result is a null ConfigurationFile, which the caller
    // has to test before use.
    const ConfigurationFile copy = file.saveAs(m_dir.filePath(QStringLiteral("other/line.b.KFG")), &error);
    EXPECT_TRUE(copy.isNull()) << "the folder does not exist";
    QDir(m_dir.path()).mkpath(QStringLiteral("other"));
    const ConfigurationFile made = file.saveAs(m_dir.filePath(QStringLiteral("other/line.b.KFG")), &error);
    ASSERT_FALSE(made.isNull()) << error.toStdString();
    // Just the last extension is taken off, so the dot inside "line.b" stays part of the name.
    EXPECT_EQ(made.UseData(), QStringLiteral("line.b"));
    EXPECT_EQ(readAll(made.configPath()), readAll(file.workingPath()));
    EXPECT_EQ(readAll(file.configPath()), before);
}

TEST_F(ConfigurationTest, ALoadSeesWhatAnotherProgramWroteSinceTheLastOne)
{
    const ConfigurationFile file = place(readAll(fixture("full.KFG")));
    ASSERT_TRUE(load(file));
    QByteArray changed = readAll(file.workingPath());
    // Has to match the fixture's text exactly, as replace leaves the bytes alone when it finds
    // nothing. The 12 expected below would then not appear.
    changed.replace("Scan Retries=7", "Scan Retries=12");
    changed += "[COM3]\r\nTempBaudRate=57600\r\n";
    writeAll(file.workingPath(), changed);

    QString error;
    // Loads from the IniFile that is already open. The helper load() would rebuild the working
    // copy from the .KFG and wipe out the outside change. The model therefore has to take the
    // file's present content, not what was read the first time.
    ASSERT_TRUE(m_config.load(m_ini.get(), testEnvironment(), &error)) << error.toStdString();
    EXPECT_EQ(m_config.number(QStringLiteral("Barcode"), QStringLiteral("Scan Retries")), 12);
    m_config.selectPort(3);
    EXPECT_EQ(m_config.number(QStringLiteral("COM3"), QStringLiteral("TempBaudRate")), 57600);
}

TEST_F(ConfigurationTest, GeneralSectionSurvivesASaveByteForByte)
{
    const QByteArray original = readAll(fixture("full.KFG"));
    const ConfigurationFile file = place(original);
    ASSERT_TRUE(load(file));
    // The change is made in another section, so a difference in [General] could come only from the
    // way the file is written.
    ASSERT_TRUE(m_config.setValue(QStringLiteral("Global Options"), QStringLiteral("Connection String"),
                                  QStringLiteral("Go")));
    ASSERT_EQ(file.save(), ConfigurationFile::SaveResult::Saved);

    // Cuts out the bytes from "[General]" up to "[Pell Module 0]". This holds as long as the
    // fixture has the two sections in that order.
    auto general = [](const QByteArray &bytes) {
        const qsizetype from = bytes.indexOf("[General]");
        return bytes.mid(from, bytes.indexOf("[Pell Module 0]") - from);
    };
    const QByteArray saved = readAll(file.configPath());
    // Guards the comparison after it: two empty cuts would be equal and prove nothing.
    ASSERT_FALSE(general(original).isEmpty());
    EXPECT_EQ(general(saved), general(original));
    // What the model does not know has to survive too: the comment at the top of the file and a
    // section of its own making, with line ends kept.
    EXPECT_TRUE(saved.startsWith("; Line A production setup\r\n"));
    EXPECT_TRUE(saved.contains("[Print Testing]\r\nSERIAL=123\r\n"));
}

TEST_F(ConfigurationTest, LegacyPasswordsAreSealedAndStillRead)
{
    const ConfigurationFile file = place(readAll(fixture("full.KFG")));
    ASSERT_TRUE(load(file));
    EXPECT_EQ(m_config.zipPassword(), QStringLiteral("zip-legacy-pw"));
    ASSERT_EQ(file.save(), ConfigurationFile::SaveResult::Saved);

    // Both files are searched, because a readable password left in either one would still be on
    // the disk.
    for (const QString &path : {file.workingPath(), file.configPath()}) {
        const QByteArray bytes = readAll(path);
        EXPECT_FALSE(bytes.contains("zip-legacy-pw")) << path.toStdString();
        EXPECT_FALSE(bytes.contains("db-legacy-pw")) << path.toStdString();
        EXPECT_TRUE(bytes.contains(QByteArray("Password=") + Secrets::kProtectedMarker));
    }
    Configuration reread;
    // The working copy is built again from the saved .KFG, so the new object reads the sealed
    // values and not text still held by m_config.
    auto ini = file.openWorkingCopy();
    ASSERT_TRUE(reread.load(ini.get(), testEnvironment()));
    EXPECT_EQ(reread.zipPassword(), QStringLiteral("zip-legacy-pw"));
    EXPECT_TRUE(reread.dbConnection().contains(QLatin1String(";Password=db-legacy-pw;")));
    // The masked form has to hide the password even though the model has it open for
    // dbConnection().
    EXPECT_FALSE(reread.dbConnectionForDisplay().contains(QLatin1String("db-legacy-pw")));
    EXPECT_TRUE(reread.dbConnectionForDisplay().contains(QLatin1String("Password=****")));
}

TEST_F(ConfigurationTest, PasswordSetInTheModelIsNeverWrittenInClear)
{
    const ConfigurationFile file = place("[General]\r\nNo of Pell=1\r\n");
    ASSERT_TRUE(load(file));
    // The password holds a semicolon, the character that separates the parts of a connection, to
    // show that it comes back whole.
    ASSERT_TRUE(m_config.setValue(QStringLiteral("Zip"), QStringLiteral("Password"), QStringLiteral("n3w;pw")));
    ASSERT_TRUE(m_config.setDbConnection(
        QStringLiteral("Provider=PostgreSQL;Data Source=h;User ID=u;Password=Db0Secret")));
    const QByteArray working = readAll(file.workingPath());
    // Whole secrets: a short piece such as "n3w" can turn up in a sealed value's base64 by
    // chance, the ";" of "n3w;pw" cannot.
    EXPECT_FALSE(working.contains("n3w;pw"));
    EXPECT_FALSE(working.contains("Db0Secret"));
    // Inside a connection just the password is sealed; provider, source and user stay readable in
    // the file. The marker in front of the sealed text tells a later load that it has to be
    // opened.
    EXPECT_TRUE(working.contains("Connection=Provider=PostgreSQL;Data Source=h;User ID=u;Password=sbx1:"));

    // A second model loaded from the same working copy shows that the sealed texts can be opened
    // again; m_config would merely return what it was given.
    Configuration reread;
    ASSERT_TRUE(reread.load(m_ini.get(), testEnvironment()));
    EXPECT_EQ(reread.zipPassword(), QStringLiteral("n3w;pw"));
    EXPECT_EQ(reread.dbConnection(), QStringLiteral("Provider=PostgreSQL;Data Source=h;User ID=u;Password=Db0Secret"));
}

// A sealed password grows by a third and more: however long it is, and whatever part of
// the connection follows it, it comes back from the file as it was set.
TEST_F(ConfigurationTest, PasswordsOfAnyLengthSurviveASaveAndALoad)
{
    for (const int length : {1, 146, 147, 148, 200, 255, 300, 1000}) {
        SCOPED_TRACE(length);
        const ConfigurationFile file = place("[General]\r\nNo of Pell=1\r\n");
        ASSERT_TRUE(load(file));
        QString password;
        // Runs through the alphabet and starts over, so length 28 ends in "zab". Missing or
        // shifted characters therefore change the text, which a row of one letter would not show
        // for a shift.
        for (int i = 0; i < length; ++i)
            password += QLatin1Char(char('a' + i % 26));
        // Another part follows the password, so a sealed text that was cut or ended in the wrong
        // place would also spoil the catalog name.
        const QString connection = QStringLiteral("Provider=PostgreSQL;Data Source=h;User ID=u;Password=") + password
                                   + QStringLiteral(";Initial Catalog=corvane");
        ASSERT_TRUE(m_config.setDbConnection(connection));
        ASSERT_TRUE(m_config.setValue(QStringLiteral("Zip"), QStringLiteral("Password"), password));
        // A password of one letter would be found in nearly any file, so the search is made for
        // the longer ones alone.
        if (length > 8) {
            EXPECT_FALSE(readAll(file.workingPath()).contains(password.toLatin1()));
        }

        Configuration reread;
        ASSERT_TRUE(reread.load(m_ini.get(), testEnvironment()));
        EXPECT_EQ(reread.dbConnection(), connection);
        EXPECT_EQ(reread.zipPassword(), password);
        // Done before the next round, whose load replaces m_ini and so destroys the IniFile this
        // model was loaded from.
        m_config.detach();
    }
}

TEST_F(ConfigurationTest, SealedValueThatCannotBeOpenedCountsAsMissing)
{
    // Sealed by another user: the key differs.
    QTemporaryDir otherUser;
    // The key file is swapped for the one protect call, so that the text is sealed with a key
    // other than the one the load below uses.
    Secrets::setKeyFilePath(otherUser.filePath(QStringLiteral("secret.key")));
    const QString foreign = *Secrets::protect(QStringLiteral("theirs"));
    Secrets::setKeyFilePath(QString());

    // The same foreign text is put in both places that hold a password, as a value of its own and
    // as a part of the connection.
    const QByteArray kfg = "[General]\r\n[Zip]\r\nPassword=" + foreign.toLatin1()
                           + "\r\n[DB]\r\nConnection=Provider=SQLite;Data Source=a.sqlite;Password="
                           + foreign.toLatin1() + ";\r\n";
    const ConfigurationFile file = place(kfg);
    // A password that cannot be opened does not fail the load, so the other settings remain
    // usable.
    ASSERT_TRUE(load(file));
    EXPECT_EQ(m_config.zipPassword(), QString());
    // The password alone becomes empty: its key and the parts before it are kept.
    EXPECT_EQ(m_config.dbConnection(), QStringLiteral("Provider=SQLite;Data Source=a.sqlite;Password=;"));
    // Not rewritten by the load: the value stays for the user who can open it.
    EXPECT_TRUE(readAll(file.workingPath()).contains(foreign.toLatin1()));
}

TEST_F(ConfigurationTest, MultiLineTextsAndRangesOfTheEditors)
{
    const ConfigurationFile file = place("[General]\r\n");
    ASSERT_TRUE(load(file));
    const QString section = QStringLiteral("Global Connection");
    // Texts of several lines have to fit on one line of the file, so a line break is stored as a
    // backslash and an "n". For the notes "first\r\nsecond" is stored with such a pair after each
    // line, the last one included.
    ASSERT_TRUE(m_config.setValue(section, QStringLiteral("Connection Notes 2"), QStringLiteral("first\r\nsecond")));
    ASSERT_TRUE(m_config.setValue(QStringLiteral("Global Options"), QStringLiteral("Success Message"),
                                  QStringLiteral("  Well done\r\nNext unit \n")));
    IniFile ini(file.workingPath());
    EXPECT_EQ(ini.ReadString(section, QStringLiteral("Connection Notes 2"), {}), QStringLiteral("first\\nsecond\\n"));
    // The success message is stored differently from the notes: blanks and line breaks at its ends
    // are dropped, and no closing pair is added.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Global Options"), QStringLiteral("Success Message"), {}),
              QStringLiteral("Well done\\nNext unit"));
    Configuration reread;
    ASSERT_TRUE(reread.load(m_ini.get(), testEnvironment()));
    // Reading turns the pairs back into line breaks and drops the closing one, so the two lines
    // come back without an empty third.
    EXPECT_EQ(reread.value(section, QStringLiteral("Connection Notes 2")), QStringLiteral("first\nsecond"));

    struct Case { const char *section, *key; qint64 set; const char *kept; } cases[] = {
        {"General", "Timeout", 5, "100"}, {"General", "Timeout", 20'000'000, "10000000"},
        {"General", "Retry", 9, "5"}, {"General", "Process Interval", 10, "50"},
        {"General", "No of Pell", 40, "32"}, {"Barcode", "Scan Retries", 0, "1"},
        {"Pell Module 2", "Address", 32, "31"}, {"General", "Flush Delay", 5000, "1000"},
    };
    for (const Case &c : cases) {
        // The setter reports success although it stores another number: 5 for the timeout becomes
        // 100, and 40 channels become 32. A caller that shows the value has to read it back.
        ASSERT_TRUE(m_config.setNumber(QLatin1String(c.section), QLatin1String(c.key), c.set));
        EXPECT_EQ(m_config.value(QLatin1String(c.section), QLatin1String(c.key)), QLatin1String(c.kept)) << c.key;
    }
    // A key that the model does not know is refused, in contrast to a number out of range.
    EXPECT_FALSE(m_config.setValue(QStringLiteral("General"), QStringLiteral("No Such Key"), QStringLiteral("1")));
}

TEST_F(ConfigurationTest, FileRulesOfOpenSaveAndCompare)
{
    // Several dots: only the last extension names the kind of file.
    const ConfigurationFile dotted = place("[General]\r\nNo of Pell=2\r\n", "line.a");
    EXPECT_EQ(dotted.UseData(), QStringLiteral("line.a"));
    ASSERT_TRUE(load(dotted));
    EXPECT_EQ(m_config.channelCount(), 2);

    QString error;
    // Without a .KFG no working copy can be made: the result is null and the text says why.
    EXPECT_EQ(ConfigurationFile(m_dir.path(), QStringLiteral("absent")).openWorkingCopy(&error), nullptr);
    EXPECT_EQ(error, QStringLiteral("File Not Found"));

    const ConfigurationFile file = place("[General]\r\nNo of Pell=1\r\n");
    EXPECT_FALSE(file.dataChanged()) << "no working copy yet";
    ASSERT_TRUE(load(file));
    // A freshly made working copy counts as unchanged, so opening a configuration does not by
    // itself call for a save.
    EXPECT_FALSE(file.dataChanged());
    writeAll(file.workingPath(), readAll(file.configPath()) + "Tray=1\r\n");
    EXPECT_TRUE(file.dataChanged());
    // A working copy gone over to UTF-8 for a letter since taken out again holds the same text.
    writeAll(file.workingPath(), "\xEF\xBB\xBF" + readAll(file.configPath()));
    // The three bytes in front are the UTF-8 byte order mark. The files differ as bytes, so the
    // comparison has to be made on the decoded text.
    EXPECT_FALSE(file.dataChanged());
    QFile::remove(file.workingPath());
    // Save reads from the working copy, so without one it has its own result, and the message
    // names the path that was looked for.
    EXPECT_EQ(file.save(&error), ConfigurationFile::SaveResult::WorkingCopyMissing);
    EXPECT_EQ(error, QStringLiteral("Failed to find ") + file.workingPath());

    // The default configuration is never overwritten by Save.
    const ConfigurationFile def = ConfigurationFile::defaultConfiguration();
    // Put where defaultConfiguration() looks, so that the working copy can be opened and the
    // refusal below is due to the default status and not to a missing file.
    writeAll(Paths::userDataFolder() + QStringLiteral("/default.kfg"), "[General]\r\n");
    EXPECT_TRUE(def.isDefault());
    ASSERT_TRUE(def.openWorkingCopy());
    // The caller is told to ask for another name instead, by a result of its own and not by a
    // general failure.
    EXPECT_EQ(def.save(), ConfigurationFile::SaveResult::UseSaveAs);
    EXPECT_FALSE(file.isDefault());
}
