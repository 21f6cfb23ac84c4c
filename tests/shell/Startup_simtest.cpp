// The start-up sequence against a line that records what the station sends: the
// broadcasts and their order, the database gate, and what the configuration load puts
// into the engine, the link and the channels.

#include "ConfigDisk.h"
#include "StationRig.h"
#include "common/LogCapture.h"
#include "common/TestFiles.h"
#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "link/BrixComs.h"
#include "link/ConnectionTypes.h"
#include "link/ProtocolConstants.h"
#include "platform/Registry.h"
#include "records/DbFixture.h"
#include "shell/CorvaneIni.h"
#include "engine/BrixScript.h"
#include "engine/PellState.h"

#include <QSqlQuery>
#include <QThread>

using shelltest::Key;
using shelltest::StationRig;

namespace {

// Drives a Station through FormCreate and timerStartupTimer and checks what it sent on the line,
// what it opened and what the load put into the engine, the link and the channel states.
// StartupTest holds the rig, the scratch database and the station; a test writes the files first
// and then starts, since the load takes its settings from them. Later groups put simulated
// programmers on the line, give the load missing, damaged or odd files, and fill the disk that
// holds the configuration.
constexpr quint8 kResetBrix = 0;
// The clear, sent ahead of the reset when Clear at Startup is 1. It carries no data, while the
// reset carries two guard bytes.
constexpr quint8 kResetErrors = 3;

// The fixture of most tests here and the base of the configuration trouble and full disk fixtures,
// which take over its helpers and its four-channel configuration.
class StartupTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running. A derived fixture with its own SetUp
    // has to call this one itself.
    void SetUp() override
    {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        ASSERT_TRUE(rig.mapPortToPty());
    }

    // Four channels on COM1 with the test database, plus the extra rows.
    void configure(std::vector<Key> extra, const QString &connection = {})
    {
        // An empty connection argument means the scratch database; a test that needs the open to
        // fail passes a connection of its own.
        std::vector<Key> keys = {
            {"General", "No of Pell", "4"},
            {"General", "COM Port", "COM1"},
            {"DB", "Connection", connection.isEmpty() ? db.connectionString() : connection},
        };
        for (int i = 0; i < 4; ++i)
            keys.push_back({QStringLiteral("Pell Module %1").arg(i), "Name", QStringLiteral("Bay %1").arg(i)});
        // Appended last on purpose: several tests repeat a base key, such as No of Pell, and count
        // on the later row taking effect.
        keys.insert(keys.end(), extra.begin(), extra.end());
        rig.writeConfiguration(keys);
    }

    // Builds a station, runs both start-up steps and returns a reference that is good until
    // station is reset or replaced. The new station is constructed before the assignment destroys
    // an old one, so tests that call this twice reset station in between.
    Station &start()
    {
        station = std::make_unique<Station>(dm, rig.dataFolder(), rig.programFolder());
        station->FormCreate({});
        station->timerStartupTimer();
        return *station;
    }

    // A start that the configuration stops: it ends with an exception, before the main loop
    // runs or anything is sent on the line.
    void expectStartStopped()
    {
        station = std::make_unique<Station>(dm, rig.dataFolder(), rig.programFolder());
        station->FormCreate({});
        EXPECT_THROW(station->timerStartupTimer(), std::runtime_error);
        // Tells a start without any usable configuration from one that stopped on a bad value: the
        // latter throws as well but leaves this false.
        EXPECT_TRUE(station->NoConfiguration);
        EXPECT_FALSE(station->timerMain.isActive());
        EXPECT_TRUE(rig.requests().empty());
    }

    FakeClock clock;
    Clock::ScopedSource useClock{&clock};
    StationRig rig;
    dbtest::ScratchDatabase db{dbtest::Engine::SQLite};
    Tdm dm;
    // Declared last and so destroyed first, while dm, the database, the rig and the clock source
    // still exist.
    std::unique_ptr<Station> station;
};

TEST_F(StartupTest, BroadcastsGoOutInOrderToEveryProgrammer)
{
    struct Case
    {
        const char *clearAtStartup;
        std::vector<quint8> commands;
    };
    // With the clear asked for, command 3 goes out before command 0; without it, the reset goes
    // alone.
    const Case cases[] = {
        {"1", {kResetErrors, kResetBrix}},
        {"0", {kResetBrix}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.clearAtStartup);
        // A rig for each case, so that its list of requests holds nothing from the case before.
        StationRig local;
        ASSERT_TRUE(local.mapPortToPty());
        std::vector<Key> keys = {{"General", "Clear at Startup", c.clearAtStartup},
                                 {"DB", "Connection", db.connectionString()}};
        local.writeConfiguration(keys);
        Tdm localDm;
        Station s(localDm, local.dataFolder(), local.programFolder());
        s.FormCreate({});
        s.timerStartupTimer();

        ASSERT_TRUE(s.DatabaseOk);
        EXPECT_TRUE(s.PortOpen());
        const auto requests = local.requests();
        // ASSERT, because the loop below indexes both lists by the same number.
        ASSERT_EQ(requests.size(), c.commands.size());
        for (size_t i = 0; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i].address, Protocol::BroadcastAddress);
            EXPECT_EQ(requests[i].command, c.commands[i]);
        }
        QByteArray guard;
        guard.append(char(Protocol::ResetGuard0)).append(char(Protocol::ResetGuard1));
        // In both cases the reset is the last request, and its data must be exactly the two guard
        // bytes in this order.
        EXPECT_EQ(requests.back().data, guard);
        // An implication written with "or": if the first request is the clear, its data must be
        // empty. In the second case the first request is the reset, so the left side is already
        // true.
        EXPECT_TRUE(requests.front().command != kResetErrors || requests.front().data.isEmpty());
        EXPECT_TRUE(s.timerMain.isActive());
        EXPECT_TRUE(s.MainTimerAllowed);
        EXPECT_TRUE(s.ChannelAreaShown);
        EXPECT_EQ(s.StatusText, QStringLiteral("Auto Programming Stopped!"));
        // The link is back to the configured attempts and time-out after the broadcasts.
        EXPECT_EQ(s.Coms().Attempts(), 3);
        EXPECT_EQ(s.Coms().Timeout(), 1000);
    }
}

TEST_F(StartupTest, WithoutDatabaseNothingIsBroadcastAndTheMainTimerStaysOff)
{
    // The clear is switched on so that the test shows both broadcasts being held back, not just
    // the reset.
    configure({{"General", "Clear at Startup", "1"}},
              QStringLiteral("Provider=SQLite;Data Source=%1/missing.sqlite;").arg(rig.home()));
    ScriptedPrompts prompts;
    // Queued before start(), because the box comes up while the start is running.
    prompts.answerMessage(OperatorPrompts::ResultOk, QStringLiteral("Unable to open database connection.\n\n"));
    Station &s = start();

    EXPECT_FALSE(s.DatabaseOk);
    EXPECT_FALSE(s.MainTimerAllowed);
    EXPECT_FALSE(s.timerMain.isActive());
    EXPECT_FALSE(s.ChannelAreaShown);
    EXPECT_EQ(s.InfoPanelText,
              QStringLiteral("Failed to open DB connection, please login and correct database options."));
    // Together with the open port this shows that the database gate, and not a dead line, kept the
    // broadcasts back.
    EXPECT_TRUE(rig.requests().empty());
    // The load opened the port all the same.
    EXPECT_TRUE(s.PortOpen());
}

// The end of start-up: auto programming goes through run control's own steps, and the
// welcome panel shows whenever auto programming does not start by itself.
TEST_F(StartupTest, AutoprogramGoesThroughRunControlAndTheWelcomePanelOtherwise)
{
    struct Case
    {
        const char *autoprogram, *welcome;
        bool database;
        // How often each of the two run control hooks must be called. Without a database neither
        // is.
        int started, stopped;
        bool welcomeShown;
    };
    // The panel depends on both settings but not on the database. The last row asks for auto
    // programming without a database: nothing is started, and the panel stays hidden even though
    // welcome is 1.
    const Case cases[] = {
        {"1", "1", true, 1, 0, false},
        {"1", "0", true, 1, 0, false},
        {"0", "1", true, 0, 1, true},
        {"0", "0", true, 0, 1, false},
        {"0", "1", false, 0, 0, true},
        {"1", "1", false, 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("autoprogram %1, welcome %2, database %3")
                         .arg(QLatin1String(c.autoprogram), QLatin1String(c.welcome))
                         .arg(c.database)
                         .toStdString());
        StationRig local;
        ASSERT_TRUE(local.mapPortToPty());
        const QString connection = c.database ? db.connectionString()
                                              : QStringLiteral("Provider=SQLite;Data Source=%1/none.sqlite;").arg(local.home());
        local.writeConfiguration({{"General", "Autoprogram Startup", c.autoprogram},
                                  {"General", "ShowWelcomeScreen", c.welcome},
                                  {"DB", "Connection", connection}});
        ScriptedPrompts prompts;
        // Only the cases without a database may bring up a box.
        if (!c.database)
            prompts.answerMessage(OperatorPrompts::ResultOk, QStringLiteral("Unable to open database connection"));
        Tdm localDm;
        Station s(localDm, local.dataFolder(), local.programFolder());
        int started = 0, stopped = 0;
        // Both hooks are replaced before FormCreate, so that start-up calls the counters and no
        // real run control step is carried out.
        s.startAutoFromStartup = [&] { ++started; };
        s.ShutDownNetwork = [&] { ++stopped; };
        s.FormCreate({});
        s.timerStartupTimer();

        EXPECT_EQ(started, c.started);
        EXPECT_EQ(stopped, c.stopped);
        EXPECT_EQ(s.WelcomeShown, c.welcomeShown);
        // Auto programming is the run control's business once it is bound.
        EXPECT_FALSE(s.Script().AutoProgram);
        // The station lives to the end of this pass; stopping the timer keeps the main loop from
        // ticking in that time. It does no harm where the timer never started.
        s.timerMain.stop();
    }
}

TEST_F(StartupTest, StationsProjectRowsAreDeletedAndOthersKept)
{
    configure({});
    const QString insert = QStringLiteral("INSERT INTO projects (Brix, Project_Name) VALUES ('%1', 'p')");
    // Bay 0 and Bay 3 are the first and the last configured channel, so both ends of the channel
    // range are covered. The row with an empty name matches no channel here but has to go as well.
    for (const char *brix : {"Bay 0", "Bay 3", "", "Other line"})
        ASSERT_TRUE(db.exec(insert.arg(QLatin1String(brix)))) << db.error().toStdString();
    start();

    // Reads through a second connection, which sees what the station has committed rather than
    // what its own connection holds.
    Tdm check;
    check.SetConnectionString(db.connectionString());
    ASSERT_TRUE(check.Open());
    QSqlQuery q(check.Database());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT Brix FROM projects")));
    QStringList left;
    while (q.next())
        left << q.value(0).toString();
    EXPECT_EQ(left, QStringList{QStringLiteral("Other line")});
}

// A database without an index that a duplicate check needs is named in the log at the
// start, once, with the statement that makes the index; the indexes it has are not.
TEST_F(StartupTest, IndexesTheDatabaseLacksAreNamedOnceWithTheStatementToRun)
{
    configure({});
    // Dropped after the scratch database was set up with its indexes and before the start that
    // looks for them.
    for (const char *index : {"ProgStatus_Barcode1", "Sigma_DSK"})
        ASSERT_TRUE(db.exec(QStringLiteral("DROP INDEX %1").arg(QLatin1String(index)))) << db.error().toStdString();
    // Must exist before start(), since the lines are logged during the start.
    LogCapture log("corvane.records", QtWarningMsg);
    start();
    const QStringList lines = log.lines().filter(QStringLiteral("has no index"));
    // Two dropped indexes, two lines: a third would mean that an existing index was named or that
    // one was named twice. ASSERT protects the indexing below.
    ASSERT_EQ(lines.size(), 2) << log.text().toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("The database has no index for the duplicate check of ProgStatus.Barcode1, which "
                                       "therefore reads the whole table each time; run CREATE INDEX IF NOT EXISTS "
                                       "ProgStatus_Barcode1 ON ProgStatus (Barcode1) WHERE Barcode1 <> ''; "
                                       "(db/upgrade/lookup-indexes-sqlite.sql adds every such index)"));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("run CREATE INDEX IF NOT EXISTS Sigma_DSK ON Sigma (DSK) WHERE DSK <> '';")))
        << lines[1].toStdString();
}

TEST_F(StartupTest, LoadPutsKeysIntoEngineLinkAndChannels)
{
    // Rows for many sections at once. No of Pell, COM Port and the database connection come from
    // the base rows of configure().
    configure({
        {"General", "Timeout", "2500"},
        {"General", "Retry", "5"},
        {"General", "Stop Bits", "2"},
        {"General", "Process Interval", "200"},
        {"General", "Flush Channels", "1"},
        {"General", "Flush Delay", "40"},
        {"General", "IgnoreComportErrors", "1"},
        {"General", "IgnoreFlashTest", "0"},
        {"General", "Broadcast Mode", "1"},
        {"General", "Prompt PCF Mode", "1"},
        {"General", "AutoMUX", "0"},
        {"General", "Script Path", rig.home() + QStringLiteral("/scripts")},
        {"Report", "On Script Pass", "1"},
        {"COM1", "QDK FastBaud", "1"},
        {"COM1", "TempBaudRate", "115200"},
        {"Corvane Debug", "Enabled", "1"},
        {"Corvane Debug", "LogFile", rig.home() + QStringLiteral("/trace.txt")},
        {"Corvane Debug", "Commands Enabled", "1"},
        {"Corvane Debug", "Commands LogFile", rig.home() + QStringLiteral("/cmds")},
        {"Global Connection", "Radio", "2"},
        {"Global Connection", "Wait Status", "GO"},
        {"Global Connection", "Flush", "1"},
        {"Global Options", "Connection String", "Plug in"},
        {"Pell Module 1", "Address", "9"},
        {"Pell Module 2", "Enabled", "enabled"},
        {"Barcode", "MultiPlexer", "1"},
        {"Barcode", "Address1", "C"},
        {"DB", "Site Key File", "/srv/line/s2-site.key"},
    });
    // The test makes the script folder itself; its debug subfolder, checked further down, has to
    // come from the start.
    QDir().mkpath(rig.home() + QStringLiteral("/scripts"));
    Station &s = start();
    const TBrixScript &e = s.Script();
    const TBrixComs &link = s.Coms();

    EXPECT_EQ(link.Timeout(), 2500);
    EXPECT_EQ(link.Attempts(), 5);
    EXPECT_EQ(link.StopBits(), 2);
    EXPECT_TRUE(link.StopChatter());
    EXPECT_EQ(link.FlushDelay(), 40);
    EXPECT_TRUE(link.Debug());
    // A second link object is given the same file name, so the check compares with the form in
    // which SetLogFile keeps it and does not spell that form out.
    TBrixComs reference;
    reference.SetLogFile(rig.home() + QStringLiteral("/trace.txt"));
    EXPECT_EQ(link.LogFile(), reference.LogFile());
    EXPECT_EQ(s.timerMain.interval(), 200);
    EXPECT_EQ(s.ComPort, 1);
    // The load adds _%s.txt to the configured name: cmds becomes cmds_%s.txt.
    EXPECT_EQ(s.CommandsLogFile, rig.home() + QStringLiteral("/cmds_%s.txt"));
    EXPECT_EQ(e.siteKeyFile(), QStringLiteral("/srv/line/s2-site.key"));

    EXPECT_EQ(e.iNumBrix, 4);
    EXPECT_TRUE(e.IgnoreComPortError);
    EXPECT_TRUE(e.DoBroadcastIfPossible);
    EXPECT_TRUE(e.UseProductionControlFile);
    EXPECT_FALSE(e.DefaultAutoMUX);
    EXPECT_TRUE(e.GenerateReportOnPass);
    // Only On Script Pass is in the file, so the report on a failure must stay off.
    EXPECT_FALSE(e.GenerateReportOnFail);
    EXPECT_EQ(e.FastBaudRate, 115200);
    // Built from three keys: Radio 2 picks the connection type text, Wait Status GO gives #GO and
    // Flush 1 adds #Flush.
    EXPECT_EQ(e.GlobalConnectionMethod, QStringLiteral("ConnectionType ") + ConnectionTypeToString(2)
                                            + QStringLiteral(" #GO#Flush"));
    EXPECT_EQ(e.ScriptPath, rig.home() + QStringLiteral("/scripts"));
    EXPECT_TRUE(QDir(rig.home() + QStringLiteral("/scripts/debug")).exists());
    EXPECT_EQ(e.BarcodeAddress1, QStringLiteral("C"));
    EXPECT_EQ(e.ConnectionString, db.connectionString());

    // Channels: names, addresses, the connect text.
    ASSERT_NE(e.ChannelFrames[3], nullptr);
    EXPECT_EQ(e.ChannelFrames[0]->GetMachineName(), QStringLiteral("Bay 0"));
    // Channel 1 has an Address row and takes 9; channel 3 has none and falls back to its index, 3.
    EXPECT_EQ(e.ChannelFrames[1]->GetAddressNode(), 9);
    EXPECT_EQ(e.ChannelFrames[3]->GetAddressNode(), 3);
    EXPECT_EQ(e.ChannelFrames[0]->ConnectString, QStringLiteral("Plug in"));
    // Four channels are configured, yet the last of the 32 states exists too and knows its index.
    EXPECT_EQ(e.ChannelFrames[31]->Tag, 31);
    EXPECT_EQ(s.Caption, QStringLiteral("Corvane - ") + rig.home() + QStringLiteral("/line.KFG"));
}

TEST_F(StartupTest, BarcodeScannerComesFromItsDefinition)
{
    configure({});
    Station &first = start();
    // The scanner definitions are kept under this registry path and not in the configuration file,
    // which only names the scanner to use.
    RegIniFile definitions(QStringLiteral("Software\\Vantora\\Barcode"));
    EXPECT_EQ(definitions.ReadInteger(QStringLiteral("Barcode Scanners"), QStringLiteral("Supported"), 0), 4)
        << "the presets are written at start-up";
    // No scanner is chosen in this configuration, which the engine shows as -1.
    EXPECT_EQ(first.Script().BarcodeScannerType, -1);

    // Changed after the first start, which wrote the presets. The second start must use these
    // values, so it may not write the presets over them.
    definitions.WriteInteger(QStringLiteral("Scanner 3"), QStringLiteral("DataBits"), 7);
    definitions.WriteString(QStringLiteral("Scanner 3"), QStringLiteral("Parity"), QStringLiteral("Mark"));
    definitions.WriteInteger(QStringLiteral("Scanner 3"), QStringLiteral("Baud"), 9600);
    definitions.WriteInteger(QStringLiteral("Scanner 3"), QStringLiteral("StopBits"), 2);
    definitions.WriteString(QStringLiteral("Scanner 3"), QStringLiteral("Ignore If"), QStringLiteral("NR"));
    // Multiplexer 0 together with a scanner name selects the definition. Custom Scanner is the one
    // stored as Scanner 3, hence type 3 below.
    configure({{"Barcode", "MultiPlexer", "0"},
               {"Barcode", "232 Scanner", "Custom Scanner"},
               {"Barcode", "Port 2", "COM5"},
               {"Barcode", "Timeout 2", "250"}});
    // Releases the first station before the second is built.
    station.reset();
    Station &s = start();
    const TBrixScript &e = s.Script();
    EXPECT_EQ(e.BarcodeScannerType, 3);
    // The port comes from the configuration, while baud, data bits, stop bits and parity come from
    // the definition.
    EXPECT_EQ(e.BarcodePort.ComNumber(), 5);
    EXPECT_EQ(e.BarcodePort.Baud(), 9600);
    EXPECT_EQ(e.BarcodePort.DataBits(), 7);
    EXPECT_EQ(e.BarcodePort.StopBits(), 2);
    EXPECT_EQ(e.BarcodePort.Parity(), SerialParity::Mark);
    EXPECT_FALSE(e.SendScannerCommand) << "the custom preset waits for the scanner";
    EXPECT_EQ(e.ScannerCommand, QStringLiteral("<1>"));
    EXPECT_EQ(e.ScannerTimeout, 250);
    EXPECT_EQ(e.ScannerIgnoreIf, QStringLiteral("NR"));

    // The USB definition takes its scanner id; the multiplexer chosen again is read again.
    configure({{"Barcode", "MultiPlexer", "0"},
               {"Barcode", "232 Scanner", "Motorola DS457 Barcode Scanner"},
               {"Barcode", "ScannerID", "4"}});
    // Reads the files again into the running station. e still refers to the same engine, so the
    // checks see the changed values without a new start.
    ASSERT_TRUE(s.ReadData());
    EXPECT_EQ(e.BarcodeScannerType, 2);
    EXPECT_EQ(e.BarcodeAddress1, QStringLiteral("4"));
    EXPECT_TRUE(e.SendScannerCommand);
    configure({{"Barcode", "MultiPlexer", "1"}});
    ASSERT_TRUE(s.ReadData());
    EXPECT_EQ(e.BarcodeScannerType, -1);
    // Back at F and not at the 4 that the USB scanner left, although the file has no Address1 row.
    EXPECT_EQ(e.BarcodeAddress1, QStringLiteral("F"));
}

TEST_F(StartupTest, ChannelCountOutsideTheFramesIsClampedAndWrittenBack)
{
    // Above the 32 frames the count comes down to 32; 0 goes up to 1, so there is always at least
    // one channel.
    for (const auto &[written, expected] : {std::pair{"40", 32}, std::pair{"0", 1}}) {
        SCOPED_TRACE(written);
        configure({{"General", "No of Pell", written}});
        station.reset();
        Station &s = start();
        EXPECT_EQ(s.ChannelCount, expected);
        EXPECT_EQ(s.Script().iNumBrix, expected);
        // The default of -1 can pass for neither expected value, so a key missing from the working
        // copy fails the check.
        EXPECT_EQ(s.WorkingConfig()->ReadInteger(QStringLiteral("General"), QStringLiteral("No of Pell"), -1),
                  expected);
    }
}

TEST_F(StartupTest, SiteKeyFileDefaultsToTheDataFolder)
{
    configure({});
    Station &s = start();
    // With no Site Key File row the path is made from the data folder and a fixed file name.
    EXPECT_EQ(s.Script().siteKeyFile(), rig.dataFolder() + QStringLiteral("/s2-site.key"));
}

TEST_F(StartupTest, PortOpenFollowsThePortThatFailed)
{
    configure({{"General", "COM Port", "COM7"}});
    IniFile ini(rig.dataFolder() + QStringLiteral("/Corvane.INI"));
    // The Ports section maps a COM name to a device path. This path does not exist, so opening
    // COM7 has to fail while the rest of the start works.
    ini.WriteString(QStringLiteral("Ports"), QStringLiteral("COM7"), rig.home() + QStringLiteral("/no-such-tty"));
    Station &s = start();
    EXPECT_EQ(s.ComPort, 7);
    // The start goes on without its port, and the reset that would follow the open database is not
    // sent.
    EXPECT_FALSE(s.PortOpen());
    // The database works, so the main timer runs all the same; nothing went out.
    EXPECT_TRUE(s.timerMain.isActive());
    EXPECT_TRUE(rig.requests().empty());
}

TEST_F(StartupTest, PasswordOfTheConnectionIsMaskedInTheHint)
{
    // The data source is a folder that does not exist under the rig's home, so the open fails
    // without any server being needed.
    configure({}, QStringLiteral("Provider=PostgreSQL;Data Source=%1/nosock:1;Initial Catalog=x;User ID=u;Password=Hunter2secret")
                      .arg(rig.home()));
    ScriptedPrompts prompts;
    prompts.answerMessage(OperatorPrompts::ResultOk, QStringLiteral("Unable to open database connection."));
    Station &s = start();
    EXPECT_FALSE(s.DatabaseOk);
    EXPECT_FALSE(s.DatabaseHint.contains(QStringLiteral("Hunter2secret")));
    EXPECT_TRUE(s.DatabaseHint.startsWith(QStringLiteral("Run Database Explorer against database connection\n")));
    // Exactly one box, and ASSERT so that first() below has an element.
    ASSERT_EQ(prompts.asked().size(), 1);
    EXPECT_FALSE(prompts.asked().first().text.contains(QStringLiteral("Hunter2secret")));
    // Nor does the working copy hold it in clear.
    QFile working(rig.home() + QStringLiteral("/line.KF~"));
    ASSERT_TRUE(working.open(QIODevice::ReadOnly));
    EXPECT_FALSE(working.readAll().contains("Hunter2secret"));
}

} // namespace

#include "SimBus.h"

namespace {

// The simulated programmers take the start-up broadcasts as real ones would: the clear
// and the guarded reset reach every programmer, and none of them answers.
// What a hand-edited configuration holds, and what the link, the main timer and the engine
// take from it.
TEST_F(StartupTest, LoadKeepsNumbersInRangeAndTheFastRateTheChannelsAllow)
{
    // Shows the ranges of the load. Retry stays within 1 to 5, so 0 gives 1 and 9 gives 5. A
    // Timeout of 0 becomes 100 while 20000 is kept. Process Interval stays within 50 to 1000, so 0
    // gives 50 and 5000 gives 1000, and 333 passes unchanged.
    struct Case
    {
        const char *channels, *retry, *timeout, *interval, *fast, *tempBaud;
        // The fast rate depends on the channel count. One channel may use 230400; with two, 230400
        // comes down to 115200. With fast off the engine gets 38400, while the working copy still
        // gets the corrected 115200. A rate of 9600 with one channel becomes 230400.
        int attempts, replyTimeout, mainInterval, fastBaudRate;
        const char *tempBaudKept; // TempBaudRate of [COM1] in the working copy afterwards
    } cases[] = {
        {"4", "0", "0", "0", "0", "38400", 1, 100, 50, 38400, "38400"},
        {"4", "9", "20000", "5000", "1", "115200", 5, 20000, 1000, 115200, "115200"},
        {"1", "3", "1000", "333", "1", "230400", 3, 1000, 333, 230400, "230400"},
        {"2", "3", "1000", "333", "1", "230400", 3, 1000, 333, 115200, "115200"},
        {"2", "3", "1000", "333", "0", "230400", 3, 1000, 333, 38400, "115200"},
        {"1", "3", "1000", "333", "1", "9600", 3, 1000, 333, 230400, "230400"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 channels, Retry %2, Timeout %3, Interval %4, fast %5 at %6")
                         .arg(QLatin1String(c.channels), QLatin1String(c.retry), QLatin1String(c.timeout),
                              QLatin1String(c.interval), QLatin1String(c.fast), QLatin1String(c.tempBaud))
                         .toStdString());
        configure({{"General", "No of Pell", c.channels},
                   {"General", "Retry", c.retry},
                   {"General", "Timeout", c.timeout},
                   {"General", "Process Interval", c.interval},
                   {"COM1", "QDK FastBaud", c.fast},
                   {"COM1", "TempBaudRate", c.tempBaud}});
        // Releases the station of the row before, so that the next one starts from the new file.
        station.reset();
        Station &s = start();
        EXPECT_EQ(s.Coms().Attempts(), c.attempts);
        // The station's own count must be the corrected one too, not the number written in the
        // file.
        EXPECT_EQ(s.RetryCount, c.attempts);
        EXPECT_EQ(s.Coms().Timeout(), c.replyTimeout);
        EXPECT_EQ(s.timerMain.interval(), c.mainInterval);
        EXPECT_EQ(s.Script().FastBaudRate, c.fastBaudRate);
        // The corrected rate is also written back, so the working copy and the engine do not
        // contradict each other at the next read.
        EXPECT_EQ(s.WorkingConfig()->ReadString(QStringLiteral("COM1"), QStringLiteral("TempBaudRate"), {}),
                  QLatin1String(c.tempBaudKept));
    }
}

TEST_F(StartupTest, EveryLoadReadsTheDatabaseVersionAgain)
{
    configure({});
    Station &s = start();
    dm.SetDatabaseVersion(99); // as a VALIDATEDBVERSION line leaves it
    // Must ask the database again; a load that kept the remembered number would leave 99 in place.
    ASSERT_TRUE(s.ReadData());
    EXPECT_NE(dm.DatabaseVersion(), 99);
    // 30 is what the scratch database reports. Losing the 99 alone would not show that the right
    // number was read.
    EXPECT_EQ(dm.GetDatabaseVersion(), 30);
}

TEST_F(StartupTest, CustomStatePicturesOrTheBuiltInOnesWithAMessage)
{
    const QString folder = rig.programFolder() + QStringLiteral("/Bitmaps");
    QDir().mkpath(folder);
    // Wider but less tall than the 175 x 140 the station keeps, so the cut has to trim one side
    // and extend the other.
    QImage red(200, 100, QImage::Format_RGB32);
    red.fill(Qt::red);
    std::vector<Key> keys{{"Bitmaps", "Dynamic Load", "1"}};
    // Rows for 18 pictures, with the file of the last one left out: a single missing file must
    // make the station drop the whole set.
    for (int i = 0; i < 18; ++i) {
        const QString name = QStringLiteral("state%1.bmp").arg(i);
        keys.push_back({"Bitmaps", QString::number(i), name});
        if (i != 17) {
            ASSERT_TRUE(red.save(folder + QLatin1Char('/') + name));
        }
    }
    configure(keys);
    {
        // The answer lives only in this block. The second start has none, so it must load the
        // pictures without a box.
        ScriptedPrompts prompts;
        prompts.answerMessage(OperatorPrompts::ResultOk,
                              QStringLiteral("Failed to Read in Custom Bitmaps Correctly.\nNow using Defaults!"));
        Station &s = start();
        EXPECT_TRUE(s.CustomBitmaps.isEmpty());
        // Off for this run only: the second start uses the same file, with no new configure(), and
        // loads the pictures again.
        EXPECT_FALSE(s.config().flag(QStringLiteral("Bitmaps"), QStringLiteral("Dynamic Load")));
    }
    ASSERT_TRUE(red.save(folder + QStringLiteral("/state17.bmp")));
    station.reset();
    Station &s = start();
    // ASSERT, since picture 17 is taken from the list below.
    ASSERT_EQ(s.CustomBitmaps.size(), 18);
    // Cut to 175 x 140, not scaled: the picture's own pixels where it reaches.
    EXPECT_EQ(s.CustomBitmaps[17].size(), QSize(175, 140));
    EXPECT_EQ(s.CustomBitmaps[17].pixelColor(170, 50), QColor(Qt::red));
}

TEST(StartupOnSimBus, ProgrammersAreClearedAndReset)
{
    FakeClock clock;
    Clock::ScopedSource useClock(&clock);
    dbtest::ScratchDatabase db(dbtest::Engine::SQLite);
    ASSERT_TRUE(db.ok());
    StationRig rig;
    SimBus bus;
    ASSERT_TRUE(bus.start());
    // Nodes 0 to 3 are the addresses that four channels have when the file gives none.
    for (int node = 0; node < 4; ++node) {
        bus.addProgrammer(node);
        // Both values start away from zero, so the zeros checked at the end can only come from the
        // broadcasts.
        bus.edit(node, [](SimProgrammer &p) {
            p.systemError = 7;
            p.systemState = 2;
        });
    }
    // Points COM1 at the terminal of the simulated bus, where other tests call mapPortToPty. It
    // has to be stored before the station opens the port.
    IniFile(rig.dataFolder() + QStringLiteral("/Corvane.INI"))
        .WriteString(QStringLiteral("Ports"), QStringLiteral("COM1"), bus.slavePath());
    rig.writeConfiguration({{"General", "No of Pell", "4"},
                            {"General", "Clear at Startup", "1"},
                            {"DB", "Connection", db.connectionString()}});
    Tdm dm;
    Station s(dm, rig.dataFolder(), rig.programFolder());
    s.FormCreate({});
    s.timerStartupTimer();

    // The bus thread serves what arrived; give it a moment of real time.
    for (int i = 0; i < 200 && bus.requestsServed() < 2; ++i)
        QThread::msleep(5);
    // Two and not eight: a broadcast counts once, however many of the four programmers take it.
    EXPECT_EQ(bus.requestsServed(), 2);
    for (int node = 0; node < 4; ++node) {
        SCOPED_TRACE(node);
        // A copy, so the checks work on one fixed state of the programmer while the bus is still
        // running.
        const SimProgrammer p = bus.programmer(node);
        EXPECT_EQ(p.systemError, 0);
        EXPECT_EQ(p.systemState, 0); // only the guarded reset clears the state
    }
    bus.stop();
}

} // namespace

namespace {

// Adds nothing to StartupTest; the name of its own groups the tests whose configuration or
// Corvane.INI is missing, damaged or unusual.
class ConfigurationTroubleTest : public StartupTest
{
};

TEST_F(ConfigurationTroubleTest, MissingFileAsksForAnotherAndRemembersIt)
{
    const QString other = rig.writeConfiguration({{"General", "No of Pell", "2"}, {"DB", "Connection", db.connectionString()}},
                                                 QStringLiteral("other.cell"));
    IniFile ini(rig.dataFolder() + QStringLiteral("/Corvane.INI"));
    // Set after the configuration is written, so the stored choice names a file that does not
    // exist.
    ini.WriteString(QStringLiteral("Startup"), QStringLiteral("UseData"), QStringLiteral("gone"));
    ScriptedPrompts prompts;
    // The answers are given in the order of the questions: first the message naming gone.KFG, then
    // the file box, which returns the path of the other configuration.
    prompts.answerMessage(OperatorPrompts::ResultOk,
                          QStringLiteral("File name:\tgone.KFG\nFile path:\t") + rig.home()
                              + QStringLiteral("/\nException:\tFile Not Found\n\nPlease select another KFG file, without it Corvane will shutdown."))
        .answerFile(other);
    Station &s = start();

    // Entry 0 is the message box, entry 1 the file box.
    EXPECT_EQ(prompts.asked().at(1).fileRequest.filter, QStringLiteral("Corvane Configuration Files(*.KFG)|*.KFG"));
    // Only the last extension is taken off the chosen name.
    EXPECT_EQ(s.UseData, QStringLiteral("other.cell"));
    EXPECT_EQ(s.ChannelCount, 2);
    // Name and folder are both stored in Corvane.INI, so the next start goes straight to the
    // chosen file.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Startup"), QStringLiteral("UseData"), {}), QStringLiteral("other.cell"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Startup"), QStringLiteral("DataPath"), {}), rig.home() + QLatin1Char('/'));
}

TEST_F(ConfigurationTroubleTest, NoFileChosenEndsTheStartWithoutTouchingTheLine)
{
    IniFile ini(rig.dataFolder() + QStringLiteral("/Corvane.INI"));
    ini.WriteString(QStringLiteral("Startup"), QStringLiteral("UseData"), QStringLiteral("gone"));
    ScriptedPrompts prompts;
    // An empty optional answers the file box as an operator who cancels it.
    prompts.answerMessage(OperatorPrompts::ResultOk, QStringLiteral("without it Corvane will shutdown."))
        .answerFile(std::nullopt);
    expectStartStopped();
    // Also cleared, unlike after a bad number in the file, where the name is kept.
    EXPECT_TRUE(station->UseData.isEmpty());
}

TEST_F(ConfigurationTroubleTest, ChosenFileThatCannotBeOpenedEndsTheProgram)
{
    const QString other = rig.writeConfiguration({{"General", "No of Pell", "2"}}, QStringLiteral("other"));
    // Its working copy cannot be written.
    QDir().mkpath(rig.home() + QStringLiteral("/other.KF~"));
    IniFile ini(rig.dataFolder() + QStringLiteral("/Corvane.INI"));
    ini.WriteString(QStringLiteral("Startup"), QStringLiteral("UseData"), QStringLiteral("gone"));
    ScriptedPrompts prompts;
    // One message and one file are all that is scripted: when the chosen file fails as well, the
    // start must end and not ask again.
    prompts.answerMessage(OperatorPrompts::ResultOk, QStringLiteral("without it Corvane will shutdown."))
        .answerFile(other);
    expectStartStopped();
}

TEST_F(ConfigurationTroubleTest, NumberKeysThatAreNotNumbersStopTheLoad)
{
    for (const char *key : {"No of Pell", "Timeout", "Process Interval"}) {
        SCOPED_TRACE(key);
        // The bad row comes after the base rows, so for No of Pell it takes the place of the valid
        // 4.
        configure({{"General", key, "abc"}});
        station = std::make_unique<Station>(dm, rig.dataFolder(), rig.programFolder());
        station->FormCreate({});
        // Caught by hand because the text of the exception is checked as well as its type.
        try {
            station->timerStartupTimer();
            ADD_FAILURE() << "the load went on";
        } catch (const std::runtime_error &e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("'abc' is not a valid integer value"));
        }
        EXPECT_FALSE(station->timerMain.isActive());
        // The configuration was found and stays chosen; just its content is bad, so it is not
        // treated as missing.
        EXPECT_FALSE(station->UseData.isEmpty());
        EXPECT_FALSE(station->NoConfiguration) << "the program goes on to the error box";
    }
}

} // namespace

namespace {

// Gives an empty array when the file cannot be opened, the same as for an empty file. Tests that
// build on the content therefore assert something about it first.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A configuration that cannot be read at all is named, with the reason, in the error box
// and in the log; a text file with odd content still loads.
TEST_F(ConfigurationTroubleTest, UnreadableConfigurationIsNamedWithItsReason)
{
    configure({});
    const QString kfg = rig.home() + QStringLiteral("/line.KFG");
    const QByteArray good = fileBytes(kfg);
    // Makes sure the text the cases are built from is a full configuration with all four channels.
    ASSERT_TRUE(good.contains("[Pell Module 3]"));
    QByteArray noise(2048, '\0');
    // A fixed seed gives the same 2048 bytes in every run, so a failure can be repeated. The
    // unsigned product wraps at 32 bits, which the language defines.
    quint32 seed = 84;
    for (char &c : noise) {
        seed = seed * 1103515245u + 12345u;
        c = char(seed >> 16);
    }
    const QString text = QString::fromLatin1(good);
    // Two bytes for each QChar in the byte order of the machine; the mark FF FE put in front of it
    // below is the little-endian one.
    QByteArray utf16(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    struct Case
    {
        const char *name;
        QByteArray bytes;
        QString reason;
    };
    const Case cases[] = {
        {"random bytes", noise, QStringLiteral("binary data")},
        {"UTF-16", QByteArray("\xFF\xFE") + utf16, QStringLiteral("UTF-16")},
        {"UTF-16 without its mark", utf16, QStringLiteral("UTF-16")},
        {"empty", {}, QStringLiteral("empty")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeTestFile(rig.home(), QStringLiteral("line.KFG"), c.bytes);
        const QString named = kfg + QStringLiteral(" cannot be read: ");
        LogCapture log;
        ScriptedPrompts prompts;
        // The expected text holds the full path of the file. Cancelling the file box afterwards
        // ends the start.
        prompts.answerMessage(OperatorPrompts::ResultOk, QStringLiteral("Exception:\t") + named)
            .answerFile(std::nullopt);
        station = std::make_unique<Station>(dm, rig.dataFolder(), rig.programFolder());
        station->FormCreate({});
        EXPECT_THROW(station->timerStartupTimer(), std::runtime_error);
        EXPECT_TRUE(station->NoConfiguration);
        // ASSERT before first(), which needs an element.
        ASSERT_FALSE(prompts.asked().isEmpty());
        EXPECT_TRUE(prompts.asked().first().text.contains(c.reason)) << prompts.asked().first().text.toStdString();
        EXPECT_TRUE(log.text().contains(named)) << log.text().toStdString();
        EXPECT_TRUE(rig.requests().empty());
    }

    // Odd but readable: a mark of UTF-8, junk and comment lines, no final line break.
    writeTestFile(rig.home(), QStringLiteral("line.KFG"),
                  "\xEF\xBB\xBF; made by hand\r\njunk line\r\n" + good + "Extra=\xE9t\xE9");
    // The last row added contains the byte E9 followed by a plain letter, which is not valid UTF-8
    // despite the mark at the top. The load has to go through all the same.
    Station &s = start();
    EXPECT_FALSE(s.NoConfiguration);
    EXPECT_EQ(s.ChannelCount, 4);
}

// Files the reader reads start the station as they read, with no box and no notice: a
// control byte in a value, zero bytes after the text, a last line without its line break,
// keys before the first section, a file cut off inside a value. Corvane.INI alike.
TEST_F(ConfigurationTroubleTest, OddButReadableFilesStartTheStationAsTheyRead)
{
    configure({});
    const QString kfg = rig.home() + QStringLiteral("/line.KFG");
    const QString ini = rig.dataFolder() + QStringLiteral("/Corvane.INI");
    const QByteArray good = fileBytes(kfg);
    const QByteArray goodIni = fileBytes(ini);
    // The cases count on this ending: chopped(4) takes off the space, the 3 and the line break,
    // which leaves Name=Bay as the last line.
    ASSERT_TRUE(good.endsWith("Name=Bay 3\r\n"));
    // Works on a copy of the good file and swaps the name of channel 3, so good stays as it is for
    // the other cases.
    const auto named = [&](const QByteArray &name) {
        QByteArray b = good;
        return b.replace("Bay 3", name);
    };
    // Puts the same kind of odd content into Corvane.INI, as a batch id in a section added at the
    // end.
    const auto withBatchId = [&](const QByteArray &id) { return goodIni + "[Batch Stats]\r\nBatch Id=" + id + "\r\n"; };
    struct Case
    {
        const char *name;
        QByteArray kfg, ini;
        // The name channel 3 must have after the load, odd characters included.
        QString channel3;
    };
    // The literals are split because a hex escape takes every hex digit that follows: \x1D0109
    // would be read as one character.
    const QByteArray gs1 = "]d2\x1D" "0109501101530003\x1D" "10AB";
    // The values with a zero byte are built with an explicit length, 5 for Bay, zero, 3, because a
    // plain C string would end at the zero.
    const Case cases[] = {
        {"a group separator in a value", named(gs1), withBatchId(gs1), QStringLiteral("]d2\u001D0109501101530003\u001D10AB")},
        {"DEL, ESC and SYN in a value", named("B\x7F" "a\x1B" "y\x16" "3"), withBatchId("\x1B"),
         QStringLiteral("B\u007Fa\u001By\u00163")},
        {"a zero byte in a value", named(QByteArray("Bay\0" "3", 5)), withBatchId(QByteArray("J\0" "1", 3)),
         QStringLiteral("Bay").append(QChar(0)).append(u'3')},
        {"zero bytes after the text", good + QByteArray(512, '\0'), goodIni + QByteArray(512, '\0'),
         QStringLiteral("Bay 3")},
        {"a last # comment without a line break", good + "# end", goodIni + "# end", QStringLiteral("Bay 3")},
        {"a last // comment without a line break", good + "// end", goodIni + "// end", QStringLiteral("Bay 3")},
        {"a last word without a line break", good + "END", goodIni + "END", QStringLiteral("Bay 3")},
        {"keys before the first section", "Timeout=100\r\n" + good, "Toolbar Captions=0\r\n" + goodIni,
         QStringLiteral("Bay 3")},
        {"cut off inside a value", good.chopped(4), goodIni.chopped(2), QStringLiteral("Bay")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeTestFile(rig.home(), QStringLiteral("line.KFG"), c.kfg);
        writeTestFile(rig.dataFolder(), QStringLiteral("Corvane.INI"), c.ini);
        ScriptedPrompts prompts; // any box fails the test
        LogCapture log;
        // A pointer, since the reference that start() returns is needed after the try block.
        Station *started = nullptr;
        try {
            started = &start();
        } catch (const std::runtime_error &e) {
            ADD_FAILURE() << "the start stopped: " << e.what();
            // Goes on with the next file, so one run reports every case that fails.
            continue;
        }
        Station &s = *started;
        EXPECT_FALSE(s.NoConfiguration);
        EXPECT_EQ(s.ConfigurationNotice, QString());
        EXPECT_EQ(s.UseData, QStringLiteral("line"));
        EXPECT_EQ(s.ChannelCount, 4);
        EXPECT_EQ(s.config().channel(3).name, c.channel3);
        EXPECT_TRUE(s.DatabaseOk);
        EXPECT_TRUE(s.PortOpen());
        EXPECT_FALSE(log.text().contains(QStringLiteral("cannot be read"))) << log.text().toStdString();
        // Frees the port and the files before the next case rewrites them.
        station.reset();
    }
}

// A file saved as "UTF-8 with BOM" is read whole, as UTF-8: its first section counts, be it
// [General] (the channels), [DB] (the database) or Corvane.INI's [Startup] (which file).
TEST_F(ConfigurationTroubleTest, AFileWithTheMarkOfUtf8IsReadWholeAsUtf8)
{
    configure({});
    // This test writes Corvane.INI from scratch, so the port mapping the rig made has to be read
    // first and carried over.
    const QString port = IniFile(rig.dataFolder() + QStringLiteral("/Corvane.INI"))
                             .ReadString(QStringLiteral("Ports"), QStringLiteral("COM1"), QString());
    ASSERT_FALSE(port.isEmpty());
    const QString general = QStringLiteral("[General]\r\nNo of Pell=4\r\nCOM Port=COM1\r\n");
    const QString database = QStringLiteral("[DB]\r\nConnection=") + db.connectionString() + QStringLiteral("\r\n");
    QString channels;
    // Latin-1 has the first of the two letters but not the second, so a file read in the wrong
    // encoding shows in the name.
    for (int i = 0; i < 4; ++i)
        channels += QStringLiteral("[Pell Module %1]\r\nName=B\u00E4y \u0141%1\r\n").arg(i);
    const QString startup = QStringLiteral("[Startup]\r\nDataPath=") + rig.home() + QStringLiteral("/\r\nUseData=line\r\n");
    const QString ports = QStringLiteral("[Ports]\r\nCOM1=") + port + QStringLiteral("\r\n");
    const QByteArray mark = "\xEF\xBB\xBF";
    struct Case
    {
        const char *name;
        QString kfg, ini;
    };
    // A reader that left the mark on the first line would lose the section that stands there, so
    // the rows put different sections first.
    const Case cases[] = {
        {"[General] first", general + database + channels, ports + startup},
        {"[DB] first", database + general + channels, ports + startup},
        {"Corvane.INI with [Startup] first", general + database + channels, startup + ports},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeTestFile(rig.home(), QStringLiteral("line.KFG"), mark + c.kfg.toUtf8());
        writeTestFile(rig.dataFolder(), QStringLiteral("Corvane.INI"), mark + c.ini.toUtf8());
        ScriptedPrompts prompts; // a database or file box fails the test
        Station &s = start();
        EXPECT_EQ(s.UseData, QStringLiteral("line"));
        EXPECT_EQ(s.ChannelCount, 4);
        EXPECT_TRUE(s.DatabaseOk);
        EXPECT_TRUE(s.PortOpen());
        EXPECT_EQ(s.config().channel(0).name, QStringLiteral("B\u00E4y \u01410"));
        // What the station writes back keeps the file UTF-8 with its mark.
        ASSERT_TRUE(s.config().setValue(QStringLiteral("Pell Module 1"), QStringLiteral("Name"), QStringLiteral("\u017Bory")));
        const QByteArray working = fileBytes(rig.home() + QStringLiteral("/line.KF~"));
        // The mark must be followed directly by the first section, [Gen or [DB], with nothing
        // written between them.
        EXPECT_TRUE(working.startsWith(mark + c.kfg.left(4).toUtf8())) << working.left(40).toStdString();
        // C5 BB is the UTF-8 form of the first letter of the new name.
        EXPECT_TRUE(working.contains("Name=\xC5\xBBory\r\n"));
        // The name of channel 0 was not touched, but it must come through the rewrite in the same
        // encoding. The literal is split so that the 0 is not read as part of the escape.
        EXPECT_TRUE(working.contains("Name=B\xC3\xA4y \xC5\x81" "0\r\n"));
        station.reset();
    }
}

TEST_F(ConfigurationTroubleTest, UnreadableCorvaneIniIsNamedWithItsReason)
{
    configure({});
    const QString ini = rig.dataFolder() + QStringLiteral("/Corvane.INI");
    const QString text = QString::fromLatin1(fileBytes(ini));
    writeTestFile(rig.dataFolder(), QStringLiteral("Corvane.INI"),
                  QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2));
    LogCapture log;
    ScriptedPrompts prompts;
    prompts.answerMessage(OperatorPrompts::ResultOk, ini + QStringLiteral(" cannot be read: the file is UTF-16 text"));
    station = std::make_unique<Station>(dm, rig.dataFolder(), rig.programFolder());
    // Corvane.INI is read in this step already, so the box, the notice and the log line are there
    // without timerStartupTimer being called.
    station->FormCreate({});
    // Without a readable Corvane.INI there is no stored choice, and the station takes this name.
    EXPECT_EQ(station->UseData, QStringLiteral("DEFAULT"));
    EXPECT_TRUE(station->ConfigurationNotice.startsWith(ini + QStringLiteral(" cannot be read")));
    EXPECT_TRUE(log.text().contains(ini + QStringLiteral(" cannot be read: the file is UTF-16 text")))
        << log.text().toStdString();
}

// Setup closed by a signal to end left its changes unsaved: the next start says so on the
// hint panel and in the log, once.
TEST_F(ConfigurationTroubleTest, SetupChangesLeftUnsavedByASignalAreToldAtTheNextStartOnce)
{
    configure({});
    const QString kfg = rig.home() + QStringLiteral("/line.KFG");
    {
        CorvaneIni ini(rig.dataFolder());
        // Leaves the mark that an interrupted setup would leave, with the path of the
        // configuration concerned.
        ASSERT_TRUE(ini.setSetupLeftUnsaved(kfg));
    }
    LogCapture log;
    Station &s = start();
    const QString text = Station::setupLeftUnsavedText(kfg);
    // The next check compares the notice with this same function, so its wording is checked here
    // separately.
    EXPECT_TRUE(text.contains(QLatin1String("Setup changes were not saved")));
    EXPECT_EQ(s.ConfigurationNotice, text);
    EXPECT_TRUE(log.text().contains(text)) << log.text().toStdString();
    station.reset();
    // The first start has to remove the mark from Corvane.INI, or every later start would show the
    // notice again.
    EXPECT_EQ(start().ConfigurationNotice, QString()) << "told again at the start after";
}

// A start whose configuration's disk is full: never on an empty working copy. Without a
// working copy to write it stops with the reason; one that already holds the .KFG runs.
class StartOnFullDisk : public StartupTest, public ::testing::WithParamInterface<shelltest::Disk>
{
protected:
    // The order matters: configure() writes the files, takeConfiguration() then puts them on the
    // test disk, and the .KFG is read from there while the disk still has room.
    void SetUp() override
    {
        StartupTest::SetUp();
        // GTEST_SKIP returns from SetUp and the test body is not run.
        if (!disk.available())
            GTEST_SKIP() << "no tmpfs may be mounted here (not root)";
        configure({});
        disk.takeConfiguration(rig);
        kfg = fileBytes(disk.path(QStringLiteral("line.KFG")));
        ASSERT_FALSE(kfg.isEmpty());
    }
    // GetParam() can be used in a member initialiser because the parameter is set before the
    // fixture is constructed.
    shelltest::ConfigDisk disk{GetParam()};
    // The bytes of the .KFG before the disk is filled, to compare with afterwards or to use as a
    // working copy.
    QByteArray kfg;
};

TEST_P(StartOnFullDisk, StopsWithTheReasonWhenTheWorkingCopyCannotBeWritten)
{
    // What an earlier run left: a working copy with changes the .KFG never got.
    writeTestFile(disk.folder(), QStringLiteral("line.KF~"), "[General]\r\nNo of Pell=1\r\n");
    // Filled after the old working copy is written, since nothing more fits on the disk from here
    // on.
    disk.fill();
    LogCapture log;
    ScriptedPrompts prompts;
    prompts.answerMessage(OperatorPrompts::ResultOk, QStringLiteral("No space left on device")).answerFile(std::nullopt);
    // The old working copy would load with one channel; the start must stop and not run on those
    // leftovers.
    expectStartStopped();
    EXPECT_TRUE(log.text().contains(QStringLiteral("line.KF~: No space left on device"))) << log.text().toStdString();
    // The failed start must leave the .KFG byte for byte as it was.
    EXPECT_EQ(fileBytes(disk.path(QStringLiteral("line.KFG"))), kfg);
}

TEST_P(StartOnFullDisk, RunsTheKfgWhenTheWorkingCopyAlreadyHoldsIt)
{
    // Identical to the .KFG, so the start can do without writing to the full disk.
    writeTestFile(disk.folder(), QStringLiteral("line.KF~"), kfg);
    disk.fill();
    Station &s = start();
    EXPECT_FALSE(s.NoConfiguration);
    EXPECT_EQ(s.ChannelCount, 4);
    EXPECT_TRUE(s.timerMain.isActive());
}

// Each test runs on both kinds of disk; a kind that is not available here is skipped in SetUp.
INSTANTIATE_TEST_SUITE_P(Disks, StartOnFullDisk, ::testing::Values(shelltest::Disk::Injected, shelltest::Disk::Tmpfs),
                         shelltest::diskName);

} // namespace
