// CONNECTIONTYPE and DISCONNECTIONTYPE insert their steps into the running script.

#include "CommandsFixture.h"
#include "common/ScriptedPrompts.h"
#include "platform/IniFile.h"

#include <QTemporaryDir>

namespace {

// Runs a connection or disconnection command as the middle line of a three-line script and
// compares the whole script afterwards. ConnectionType keeps its own line and puts its steps below
// it, whereas most DisconnectionType words overwrite theirs. The global form takes its method from
// the engine and its operator notes from a scratch settings file, which starts out empty so that
// each test decides which notes exist.
class ConnectionType : public CommandsTest
{
protected:
    void SetUp() override
    {
        CommandsTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        // The engine is given a bare pointer to these settings, so the fixture keeps them for as
        // long as the test runs.
        ini = std::make_unique<IniFile>(dir.filePath(QStringLiteral("station.KF~")));
        engine.SetGlobalDataInifile(ini.get());
    }

    // Runs the line at position 1 of a three-line script; the lines after it come back.
    QStringList expand(const QString &line)
    {
        runAsScript({QStringLiteral("Start"), line, QStringLiteral("End")}, 1);
        return engine.ScriptLines[Ch];
    }

    // Declared before ini, so the settings object is destroyed first, while its folder still
    // exists.
    QTemporaryDir dir;
    std::unique_ptr<IniFile> ini;
};

// An unknown word such as Bogus is treated as None, type 4. The words after # fill in the
// RemoteApp steps: #waiting becomes Status=WAITING in upper case, and #flush adds the FlushDB
// line. The types that wait for a target end with CanGoWaitDisconnect YES, while None and
// RemoteApp end with NO.
TEST_F(ConnectionType, InsertsTheStepsOfEachTypeAfterItself)
{
    // Steps shared by every row, blank lines included, because the comparison is exact. Inside
    // this test the name hides the fixture's clock.
    const QStringList clock = {QString(), QStringLiteral(";Now start Script timer"), QStringLiteral("StartScriptTimer"),
                               QString()};
    // Left out of the None and RemoteApp rows; with RemoteApp the record is inserted from outside.
    const QStringList record = {QStringLiteral(";Create a new record in DB for this programming cycle"),
                                QStringLiteral("GetUniqueId"), QString()};
    struct Case {
        const char *line;
        int type;
        QStringList inserted;
    } cases[] = {
        {"ConnectionType Auto", 0,
         QStringList{";Read Target Connection/Disconnection Voltages", "ReadTargetSenseVoltage YES",
                     "LoadConfig #BASEPROJECT", ";Wait for target Connect", "ManualConnect OFF", "TargetSense",
                     "Wait State=CONNECTED"}
             + clock + record + QStringList{"CanGoWaitDisconnect YES"}},
        {"ConnectionType None", 4, QStringList{"ReadTargetSenseVoltage NO"} + clock + QStringList{"CanGoWaitDisconnect NO"}},
        {"ConnectionType Bogus", 4, QStringList{"ReadTargetSenseVoltage NO"} + clock + QStringList{"CanGoWaitDisconnect NO"}},
        {"ConnectionType JigSwitch", 7,
         QStringList{"ReadTargetSenseVoltage NO", "Wait State=CONNECTED"} + clock + record
             + QStringList{"CanGoWaitDisconnect YES"}},
        {"ConnectionType TestButton", 10,
         QStringList{"ReadTargetSenseVoltage NO", "ManualConnect", "Wait ConnectionState 2"} + clock + record
             + QStringList{"CanGoWaitDisconnect YES"}},
        {"connectiontype remoteapp #waiting #flush", 2,
         QStringList{"ReadTargetSenseVoltage NO", ";Wait for Remote Application to insert record into db",
                     ";Flush any existing records", "FlushDB #Status#WAITING#AUTO_ABORTED",
                     "Wait NewRecord @Status=WAITING",
                     ";Immediately update the status so that the record is not used again by another channel",
                     "SETDB @Status=READ", "ManualConnect OFF"}
             + clock + QStringList{"CanGoWaitDisconnect NO"}},
        {"ConnectionType RemoteAppAuto #INPROGRESS", 3,
         QStringList{"ReadTargetSenseVoltage NO", ";Wait for Remote Application to insert record into db",
                     "Wait NewRecord @Status=INPROGRESS",
                     ";Immediately update the status so that the record is not used again by another channel",
                     "SETDB @Status=READ", "LoadConfig #BASEPROJECT", ";Wait for target Connect", "ManualConnect OFF",
                     "TargetSense", "Wait State=CONNECTED"}
             + clock + QStringList{"CanGoWaitDisconnect YES"}},
    };
    for (const Case &c : cases) {
        const QStringList script = expand(QLatin1String(c.line));
        EXPECT_TRUE(message == QLatin1String("unchanged")) << c.line;
        EXPECT_EQ(state.ConnectionType, c.type) << c.line;
        // The command's line stays as it was typed, in its own case, and the old next line moves
        // down behind the steps.
        const QStringList expected = QStringList{QStringLiteral("Start"), QLatin1String(c.line)} + c.inserted
                                     + QStringList{QStringLiteral("End")};
        EXPECT_EQ(script, expected) << c.line;
    }
}

TEST_F(ConnectionType, GlobalTypeRunsTheConfiguredMethodAndShowsItsNote)
{
    // The setting holds a complete command line, not just a word; this one leads to type 9, the
    // number used in the note keys below.
    engine.GlobalConnectionMethod = QStringLiteral("ConnectionType Momentary push-button START / STOP switch");
    // Skips "Start" and the command's own line to reach the first two inserted steps.
    EXPECT_EQ(expand(QStringLiteral("ConnectionType GlobalDefined")).mid(2, 2),
              (QStringList{QStringLiteral("ReadTargetSenseVoltage NO"), QStringLiteral("Wait State=CONNECTED")}));
    EXPECT_EQ(state.ConnectionType, 9);
    EXPECT_EQ(state.labNotes.caption, QString()) << "no note configured";

    ini->WriteString(QStringLiteral("Global Connection"), QStringLiteral("Connection Notes 9"),
                     QStringLiteral("Press START\\nthen wait"));
    expand(QStringLiteral("ConnectionType GlobalDefined"));
    EXPECT_EQ(state.labNotes.caption, QLatin1String("Press START"));
    EXPECT_EQ(state.labNotes2.caption, QLatin1String("then wait"));

    ini->WriteString(QStringLiteral("Global Connection"), QStringLiteral("Disconnection Notes 9"), QStringLiteral("Bye"));
    const QStringList script = expand(QStringLiteral("DisconnectionType GlobalDefined"));
    EXPECT_EQ(state.labNotes.caption, QLatin1String("Bye"));
    // The steps begin at index 1, so index 2 is the second of them. It goes straight to the
    // disconnect wait, without the ManualConnect step that the Button form has there.
    EXPECT_EQ(script.at(2), QLatin1String("GoWaitDisconnect"));
}

// The first step takes the place of the command's line, so the command is gone from the script
// afterwards. RemoteApp leaves a single comment line behind, while None and
// ManualDisconnectOnError leave the script unchanged.
TEST_F(ConnectionType, DisconnectionStepsStartAtItsOwnLine)
{
    struct Case {
        const char *word;
        QStringList fromOwnLine; // the script from the command's position on, before "End"
    } cases[] = {
        {"Button",
         {";Wait for user to click the Connected Button, to tell Corvane target has been removed", "ManualConnect",
          "GoWaitDisconnect", "Wait STATE=WAITDISCONNECTION", ""}},
        {"JigSwitch",
         {";Wait for user to click the Connected Button, to tell Corvane target has been removed", "GoWaitDisconnect",
          "Wait STATE=WAITDISCONNECTION", ""}},
        {"Auto",
         {";Wait for target to be removed", "ResetBrix", "Wait STATE=WAITING",
          ";Reload the base project to ensure correct disconnection options", "LoadConfig #BASEPROJECT", "TargetSense",
          "GetSystemStatus", "GoWaitDisconnect", "Wait STATE=WAITDISCONNECTION", ""}},
        {"Disconnect", {";Call all disconnection code", "GoWaitDisconnect", ";", ""}},
        {"RemoteApp", {";Comment out this one"}},
        {"None", {"DisconnectionType None"}},
        {"ManualDisconnectOnError", {"DisconnectionType ManualDisconnectOnError"}},
    };
    for (const Case &c : cases) {
        wait = true;
        const QString line = QStringLiteral("DisconnectionType ") + QLatin1String(c.word);
        runAsScript({QStringLiteral("Start"), line, QStringLiteral("End")}, 1);
        // run() clears the flag before processing the line, so this shows that the command itself
        // does not ask the script to wait.
        EXPECT_FALSE(wait);
        EXPECT_EQ(engine.ScriptLines[Ch],
                  QStringList{QStringLiteral("Start")} + c.fromOwnLine + QStringList{QStringLiteral("End")})
            << c.word;
    }
}

} // namespace
