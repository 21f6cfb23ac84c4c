// The upload tool's argument list, where the sibling tools are found, and the database
// explorer's start: the connection on its command line, the password only in its
// environment.

#include "FakeTools.h"
#include "StationRig.h"
#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "platform/IniFile.h"
#include "platform/KWMessageDlg.h"
#include "shell/MainLoop.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QThread>

using shelltest::Key;
using shelltest::StationRig;

namespace {

// A station loaded from a configuration of the given channels, without a database.
struct UploadRig
{
    // The order matters: the configuration and the INI file are on disk before the Station is
    // built on their folders, and the station has read its data before the MainLoop is made from
    // it. The file name comes from the second parameter, so "Line2" gives Line2.KFG.
    explicit UploadRig(std::vector<Key> keys, const QString &name = QStringLiteral("line"))
    {
        rig.writeConfiguration(keys, name);
        // No test reaches a real serial device.
        IniFile ini(rig.dataFolder() + QStringLiteral("/Corvane.INI"));
        // COM1 to COM3 all lead to a path that is not created here, so opening any of them finds
        // no device.
        for (int n = 1; n <= 3; ++n)
            ini.WriteString(QStringLiteral("Ports"), QStringLiteral("COM%1").arg(n),
                            rig.home() + QStringLiteral("/no-device"));
        // Queued before the station exists, because the question can come up while it starts.
        prompts.answerMessage(mrOk, QStringLiteral("Unable to open database connection"));
        station = std::make_unique<Station>(dm, rig.dataFolder(), rig.programFolder());
        station->FormCreate({});
        // The startup timer is stopped so that its work does not run by itself later; ReadData is
        // called directly instead.
        station->timerStartup.stop();
        EXPECT_TRUE(station->ReadData());
        loop = std::make_unique<MainLoop>(*station);
    }

    // Members are destroyed from the bottom up: the loop goes before its station, the station
    // before dm, and useClock before the clock it points to. Keep this order when adding members.
    FakeClock clock;
    Clock::ScopedSource useClock{&clock};
    StationRig rig;
    ScriptedPrompts prompts;
    Tdm dm;
    std::unique_ptr<Station> station;
    std::unique_ptr<MainLoop> loop;
};

// Creates the folder and returns its path without a trailing slash; callers add one where a
// ToolFolders field carries it.
QString folder(const QTemporaryDir &home, const char *name)
{
    const QString path = home.filePath(QLatin1String(name));
    QDir().mkpath(path);
    return path;
}

} // namespace

TEST(UploadArguments, OneChannelWithItsCollectionRunsMinimised)
{
    // The keys set no baud rate, yet 38400 is expected for both /BAUD and /FASTBAUD. COM3 is
    // reduced to its number, /COMPORT=3.
    UploadRig r({{"General", "No of Pell", "1"},
                 {"General", "COM Port", "COM3"},
                 {"General", "Timeout", "1000"},
                 {"General", "Retry", "3"},
                 {"Pell Module 0", "Address", "0"}},
                QStringLiteral("Line2"));
    const QString collection = r.rig.home() + QStringLiteral("/P/Board.BPC");
    QDir().mkpath(r.rig.home() + QStringLiteral("/P"));
    // The temporary QFile creates an empty file and closes it at once; the file's existence is
    // what /SHOWMIN depends on here.
    QFile(collection).open(QIODevice::WriteOnly);

    const QStringList expected = {r.rig.home() + QStringLiteral("/Line2.KFG"),
                                  collection,
                                  QStringLiteral("/SHOWMIN"),
                                  QStringLiteral("-VAToolsMode"),
                                  QStringLiteral("/COMPORT=3"),
                                  QStringLiteral("/BAUD=38400"),
                                  QStringLiteral("/FASTBAUD=38400"),
                                  QStringLiteral("/TIMEOUT=1000"),
                                  QStringLiteral("/RETRY=3"),
                                  QStringLiteral("/ADDRESS0=0")};
    EXPECT_EQ(r.loop->UploadArguments(collection), expected);

    // A collection that is not there, and the firmware upgrade's empty one: no /SHOWMIN,
    // and the empty collection is still an argument of its own.
    QStringList missing = expected;
    // Index 1 is the collection and index 2 is /SHOWMIN, so ten arguments become nine and
    // -VAToolsMode moves up to index 2.
    missing[1] = collection + QStringLiteral(".old");
    missing.removeAt(2);
    EXPECT_EQ(r.loop->UploadArguments(missing[1]), missing);
    QStringList firmware = missing;
    // clear() empties the string but keeps the element, so the list still has nine entries.
    firmware[1].clear();
    EXPECT_EQ(r.loop->UploadArguments(QString()), firmware);
}

TEST(UploadArguments, MultiplexersListTheirEightChannelFlags)
{
    UploadRig r({{"General", "No of Pell", "2"},
                 {"General", "COM Port", "COM2"},
                 {"Pell Module 0", "Address", "5"},
                 {"Pell Module 1", "Address", "1"},
                 {"MUX Programmer 1", "Channel2", "0"},
                 {"MUX Programmer 1", "Channel5", "False"}});
    // Frame 1 matches the section "MUX Programmer 1". The flag channels count from 0: after the
    // leading 4 come 11011011, with zeros at places 2 and 5 for Channel2=0 and Channel5=False.
    // Channels without a key count as on, and eight flags are written although the count is 4.
    r.station->Script().frame(1).SetMUXCount(4);
    const QString collection = r.rig.home() + QStringLiteral("/two.BPC");
    QFile(collection).open(QIODevice::WriteOnly);

    const QStringList args = r.loop->UploadArguments(collection);
    EXPECT_FALSE(args.contains(QStringLiteral("/SHOWMIN"))) << "two channels in use";
    EXPECT_EQ(args.filter(QStringLiteral("/MUXProgrammer")), QStringList{QStringLiteral("/MUXProgrammer1=411011011")});
    // Checks that the two arguments are neighbours. Were both missing, 0 would be compared with -1
    // and the check would still fail.
    EXPECT_EQ(args.indexOf(QStringLiteral("/MUXProgrammer1=411011011")) + 1, args.indexOf(QStringLiteral("-VAToolsMode")));
    // Channel 1 has an address as well, but nothing follows channel 0's.
    EXPECT_EQ(args.last(), QStringLiteral("/ADDRESS0=5"));
}

TEST(SiblingTools, EachToolIsFoundInItsFoldersInOrderWithoutRegardToCase)
{
    QTemporaryDir home;
    // The program and database folders end in a slash, the parent and install folders do not.
    ToolFolders f{folder(home, "program") + QLatin1Char('/'), folder(home, "parent"), folder(home, "install"),
                  folder(home, "db") + QLatin1Char('/')};
    const auto path = [&home](const char *p) { return home.filePath(QLatin1String(p)); };

    // Nothing there: the last candidate.
    EXPECT_EQ(FindFerrier(f), QStringLiteral("/opt/Vantora/Ferrier/Ferrier"));
    // The returned path need not exist. The explorer test below expects this last candidate,
    // DB/Sieve under the parent folder, in its error message.
    EXPECT_EQ(FindSieve(f), path("parent/DB/Sieve"));
    EXPECT_EQ(FindVATools(f), path("install/VATools/VATools"));

    // Tools are added from the lowest priority to the highest while the earlier ones stay on disk,
    // so each new one has to win over them. The result keeps the spelling found on disk.
    shelltest::writeTool(path("program/ferrier/FERRIER"), "");
    EXPECT_EQ(FindFerrier(f), path("program/ferrier/FERRIER"));
    shelltest::writeTool(path("parent/Ferrier/Ferrier"), "");
    EXPECT_EQ(FindFerrier(f), path("parent/Ferrier/Ferrier"));
    shelltest::writeTool(path("install/Ferrier/Ferrier"), "");
    EXPECT_EQ(FindFerrier(f), path("install/Ferrier/Ferrier"));

    // Sieve has its own order: the program folder itself, then the database folder, then DB under
    // the parent.
    shelltest::writeTool(path("parent/DB/Sieve"), "");
    EXPECT_EQ(FindSieve(f), path("parent/DB/Sieve"));
    shelltest::writeTool(path("db/SIEVE"), "");
    EXPECT_EQ(FindSieve(f), path("db/SIEVE"));
    shelltest::writeTool(path("program/Sieve"), "");
    EXPECT_EQ(FindSieve(f), path("program/Sieve"));

    shelltest::writeTool(path("program/corvane"), "");
    EXPECT_EQ(FindCorvane(f), path("program/corvane"));
    shelltest::writeTool(path("program/ConsoleQDK"), "");
    EXPECT_EQ(FindConsoleQDK(f), path("program/ConsoleQDK"));

    // Without an install folder there is no candidate below the file system's root.
    f.install.clear();
    // The copy under install stays on disk, so the fallback shows that clearing the field really
    // drops that candidate.
    QDir(path("parent/Ferrier")).removeRecursively();
    QDir(path("program/ferrier")).removeRecursively();
    EXPECT_EQ(FindFerrier(f), QStringLiteral("/opt/Vantora/Ferrier/Ferrier"));
}

TEST(SiblingTools, InstallAndDatabaseFoldersComeFromTheMachinesSettings)
{
    QTemporaryDir machine;
    const QByteArray previous = qgetenv("XDG_CONFIG_DIRS");
    qputenv("XDG_CONFIG_DIRS", machine.path().toLocal8Bit());
    // Read once before the settings file exists, so the later checks hold only if the functions
    // look again on each call.
    EXPECT_TRUE(GetInstallDir().isEmpty());
    EXPECT_TRUE(GetDatabaseInstallDir().isEmpty());
    {
        // The inner scope matters: the QSettings destructor writes the file before it is read
        // below.
        QSettings s(machine.filePath(QStringLiteral("Vantora/registry.ini")), QSettings::IniFormat);
        s.setValue(QStringLiteral("Software/Vantora/InstallDir"), QStringLiteral("/opt/Vantora/"));
        s.setValue(QStringLiteral("Software/Vantora/DatabaseDir"), QStringLiteral("/srv/db"));
    }
    // The trailing slash is removed from the install folder and added to the database folder, the
    // same form as in the ToolFolders above.
    EXPECT_EQ(GetInstallDir(), QStringLiteral("/opt/Vantora"));
    EXPECT_EQ(GetDatabaseInstallDir(), QStringLiteral("/srv/db/"));
    EXPECT_EQ(ToolFolders::fromSystem().install, QStringLiteral("/opt/Vantora"));
    qputenv("XDG_CONFIG_DIRS", previous);
}

TEST(DatabaseExplorer, GetsTheConnectionWithoutItsPasswordWhichGoesInItsEnvironment)
{
    UploadRig r({{"General", "No of Pell", "1"}});
    QTemporaryDir home;
    const QString tools = folder(home, "program");
    // Program and parent are the same folder and the other two are empty, which leaves DB/Sieve
    // below it as the last candidate.
    r.loop->toolFolders = [&tools] { return ToolFolders{tools + QLatin1Char('/'), tools, {}, {}}; };

    r.prompts.answerMessage(mrOk, QStringLiteral("Failed to find Database Explorer.\n") + tools + QStringLiteral("/DB/Sieve"));
    r.loop->actSieveExecute();

    // The script writes one line per argument and one for the variable, then renames the finished
    // file, so the polling loop below cannot read half of it.
    shelltest::writeTool(tools + QStringLiteral("/sieve"),
                         "d=$(dirname \"$0\")\n"
                         "{ printf 'arg:%s\\n' \"$@\"; printf 'env:%s\\n' \"$VANTORA_DB_PASSWORD\"; } > \"$d/t\"\n"
                         "mv \"$d/t\" \"$d/seen.txt\"\n");
    const QString withPassword = QStringLiteral(
        "Provider=PostgreSQL;Data Source=db.line;Initial Catalog=prod;User ID=line;Password=s3cr3t!;");
    struct Case
    {
        QString connection;
        QString argument;
        QString environment;
    };
    // The Password key stays in the argument with an empty value; a connection without one passes
    // unchanged and leaves the variable empty.
    const Case cases[] = {
        {withPassword, QStringLiteral("Provider=PostgreSQL;Data Source=db.line;Initial Catalog=prod;User ID=line;Password=;"),
         QStringLiteral("s3cr3t!")},
        {QStringLiteral("Provider=SQLite;Data Source=/srv/ac_corvane.sqlite;"),
         QStringLiteral("Provider=SQLite;Data Source=/srv/ac_corvane.sqlite;"), QString()},
    };
    qputenv("VANTORA_DB_PASSWORD", "left over"); // never handed on
    for (const Case &c : cases) {
        // A file left from the previous case would end the wait at once with old contents.
        QFile::remove(tools + QStringLiteral("/seen.txt"));
        r.station->Script().ConnectionString = c.connection;
        r.loop->actSieveExecute();
        QFile seen(tools + QStringLiteral("/seen.txt"));
        QElapsedTimer waited;
        waited.start();
        // The explorer may still be running when the action returns, so its file is awaited for up
        // to ten seconds.
        while (!seen.exists() && waited.elapsed() < 10000)
            QThread::msleep(20);
        ASSERT_TRUE(seen.open(QIODevice::ReadOnly)) << "the explorer did not run";
        // Only the empty part after the last newline is dropped; a bare "env:" line is not empty
        // and stays.
        const QStringList lines = QString::fromUtf8(seen.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_EQ(lines, (QStringList{QStringLiteral("arg:") + c.argument, QStringLiteral("env:") + c.environment}));
    }
    qunsetenv("VANTORA_DB_PASSWORD");
}
