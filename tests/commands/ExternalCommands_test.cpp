// RUNEXE against the test child program in a script folder, SETCOMPORT on a port that never
// appears, the USB check on a list of devices, and the channel's name and address.

#include "CommandsFixture.h"

#include "common/TestChild.h"
#include "platform/CommandRunner.h"
#include "platform/ComPort.h"
#include "platform/UsbPortCheck.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// Puts a script folder holding the test child and a table-backed record service in place of the
// usual ones, so RUNEXE starts a real process while its record traffic stays in memory.
class ExternalCommands : public CommandsTest
{
protected:
    // The record operations RUNEXE calls: field values from a table, writes noted.
    struct Records : NotedRecords
    {
        using NotedRecords::NotedRecords;
        // Keyed by the reference without its at sign: @ProgStatus.Barcode1 in a line is looked up
        // as ProgStatus.Barcode1.
        QMap<QString, QString> values;
        QStringList written; // "table|field|value"
        // An unknown reference fails with a text of its own and leaves the value alone, which lets
        // a test follow a failed lookup up to the command's message.
        bool GetWriteData(int, QString &value, const QString &reference, QString &message) override
        {
            if (!values.contains(reference)) {
                message = QStringLiteral("No data found at ") + reference;
                return false;
            }
            value = values.value(reference);
            return true;
        }
        // Notes the table as it was passed. A reference without a table leaves that part empty, so
        // Barcode1 is noted as "Barcode1||OK".
        bool DBData(bool, int, QString table, QString field, const QString &value, bool &, QString &) override
        {
            written << table + QLatin1Char('|') + field + QLatin1Char('|') + value;
            return true;
        }
    };

    void SetUp() override
    {
        // The base goes first, so the record service and script folder set below are the ones that
        // stand.
        CommandsTest::SetUp();
        engine.services().records = &recordsNoted;
        engine.ScriptPath = scripts.path();
        // The link is named Child while the lines say child or CHILD, so the program has to be
        // found whatever the case of its name.
        ASSERT_TRUE(QFile::link(testChildProgram(), scripts.filePath(QStringLiteral("Child"))));
    }

    QTemporaryDir scripts;
    // Built with the engine from the base class, which exists before any member of this class.
    Records recordsNoted{engine};
};

} // namespace

TEST_F(ExternalCommands, RunExeResults)
{
    // The fields between the # signs are program, failure text, time-out, HIDE or nothing,
    // arguments, and the record field for the output. The child's "print oops 3" writes oops and
    // exits with 3. Its output joins the failure message only when a record field is named, and a
    // failed run writes no record. Without arguments the child exits with 64.
    struct Case
    {
        const char *line;
        bool ok;
        const char *message;  // after the call; "unchanged" when the command sets none
        const char *written;  // the record write, or empty
    } cases[] = {
        {"RUNEXE #child#Tool failed#5##print OK 0#ProgStatus.Barcode1", true, "unchanged", "ProgStatus|Barcode1|OK"},
        {"RUNEXE #CHILD#Tool failed#5#HIDE#print OK 0#Barcode1", true, "unchanged", "Barcode1||OK"},
        {"RUNEXE #child#Tool failed#5##print oops 3#Barcode1", false, "Tool failed\noops (Error Code:3)", ""},
        {"RUNEXE #child#Tool failed#5##print oops 3", false, "Tool failed (Error Code:3)", ""},
        {"RUNEXE #child#Tool failed#5##print fine 0", true, "unchanged", ""},
        {"RUNEXE #child#Tool failed", false, "Tool failed (Error Code:64)", ""},
    };
    for (const Case &c : cases) {
        message = QStringLiteral("unchanged");
        // Cleared before each run, so the caption checked below must have been set by this call
        // and not by the one before.
        state.SetCurrentStatusCaption(QString());
        recordsNoted.written.clear();
        EXPECT_EQ(run(QLatin1String(c.line)), c.ok) << c.line;
        EXPECT_EQ(message, QLatin1String(c.message)) << c.line;
        // Joining the writes checks their number as well as their content: an empty text means
        // that nothing was written.
        EXPECT_EQ(recordsNoted.written.join(QLatin1Char(';')), QLatin1String(c.written)) << c.line;
        EXPECT_EQ(state.GetCurrentStatusCaption(), QLatin1String("Running Console Application")) << c.line;
    }
}

TEST_F(ExternalCommands, RunExeNamesTheMissingProgram)
{
    EXPECT_FALSE(run(QStringLiteral("RUNEXE #tools\\Missing.bin#x#5")));
    // The message shows the path as it was searched: under the script folder, in upper case and
    // with the backslash turned into a slash.
    EXPECT_EQ(message, QStringLiteral("Error - failed to find custom exe ") + scripts.path()
                           + QStringLiteral("/TOOLS/MISSING.BIN"));
}

TEST_F(ExternalCommands, RecordValuesAreSingleArgumentsThatNoShellSees)
{
    const QString marker = scripts.filePath(QStringLiteral("marker"));
    // The value mixes blanks, both kinds of quotes, command separators and substitutions. Any
    // shell on the way would split it or create the marker file.
    const QString value = QStringLiteral("two words \"quoted\" 'single'; touch %1 && touch %1 $(touch %1) `touch %1`")
                              .arg(marker);
    recordsNoted.values.insert(QStringLiteral("ProgStatus.Barcode1"), value);
    // A lone star would turn into a list of file names if a shell expanded it.
    recordsNoted.values.insert(QStringLiteral("Batch_id"), QStringLiteral("*"));
    ASSERT_TRUE(run(QStringLiteral("RUNEXE #child##5##args @ProgStatus.Barcode1 plain --id=@Batch_id#Result")))
        << message.toStdString();
    ASSERT_EQ(recordsNoted.written.size(), 1);
    // The child prints each argument in brackets on its own line, so the long value has to show up
    // inside one pair. For --id=@Batch_id the expected argument is the bare value, without the
    // text before the at sign.
    EXPECT_EQ(recordsNoted.written.first(),
              QStringLiteral("Result||[") + value + QStringLiteral("]\n[plain]\n[*]"));
    EXPECT_FALSE(QFileInfo::exists(marker));

    // An unreadable value stops the command with the record's text, before anything runs.
    recordsNoted.written.clear();
    EXPECT_FALSE(run(QStringLiteral("RUNEXE #child##5##args @ProgStatus.Serial#Result")));
    EXPECT_EQ(message, QStringLiteral("No data found at ProgStatus.Serial"));
    EXPECT_TRUE(recordsNoted.written.isEmpty());
}

// The failure text and exit code appear only in the form with a record field; the other form gives
// just the time-out text. Neither may write a record.
TEST_F(ExternalCommands, RunExeStopsTheProgramAtItsTimeOut)
{
    struct Case
    {
        const char *reference;
        const char *message;
    } cases[] = {
        {"", "Error custom console timed out"},
        {"#Result", "Slow\nError custom console timed out (Error Code:259)"},
    };
    for (const Case &c : cases) {
        const QString pids = scripts.filePath(QStringLiteral("pids"));
        // Removed before each run, so that a process id left by the previous case cannot satisfy
        // the check below.
        QFile::remove(pids);
        EXPECT_FALSE(run(QStringLiteral("RUNEXE #child#Slow#1##sleep 30 ") + pids + QLatin1String(c.reference)));
        EXPECT_EQ(message, QLatin1String(c.message));
        QFile file(pids);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The child was told to sleep for 30, far beyond its time-out of 1. Looking up its process
        // id proves that it was really ended and not just left running.
        EXPECT_TRUE(processEnded(file.readAll().split(' ').first().toLongLong()));
        EXPECT_TRUE(recordsNoted.written.isEmpty());
    }
}

TEST_F(ExternalCommands, TheInterpreterFormRunsAProgramFromThePathInTheScriptFolder)
{
    const QByteArray path = qgetenv("PATH");
    // The child's folder goes to the front of the search path, because after cmd.exe the program
    // is named without a folder and is not looked for as a script file.
    qputenv("PATH", QFileInfo(testChildProgram()).absolutePath().toLocal8Bit() + ':' + path);
    const bool ran = run(QStringLiteral("RUNEXE #cmd.exe##5##corvane-test-child cwd#Result"));
    // The path is restored before the assertion, since a failed ASSERT leaves the test at once and
    // later tests would run with the changed path.
    qputenv("PATH", path);
    ASSERT_TRUE(ran) << message.toStdString();
    // The child reports its working folder with links resolved, so the expected path has to be
    // resolved too. It must be the script folder, wherever the program itself was found.
    EXPECT_EQ(recordsNoted.written, QStringList{QStringLiteral("Result||") + QFileInfo(scripts.path()).canonicalFilePath()});

    // Record values may serve as arguments, but not choose the program: here the field would
    // supply rm, and the line is refused.
    recordsNoted.values.insert(QStringLiteral("Batch_id"), QStringLiteral("rm"));
    struct Case
    {
        const char *line;
        const char *message;
    } refused[] = {
        {"RUNEXE #CMD.EXE#x#5##@Batch_id -rf /", "Error - the program after CMD.EXE cannot come from the record"},
        {"RUNEXE #CMD.EXE#x#5##", "Error - no program named after CMD.EXE"},
    };
    for (const Case &c : refused) {
        EXPECT_FALSE(run(QLatin1String(c.line))) << c.line;
        EXPECT_EQ(message, QLatin1String(c.message)) << c.line;
    }
}

TEST_F(ExternalCommands, SetComPortWaitsForAPortThatNeverAppearsAndTimesOut)
{
    // The command rewrites its own line in the script, so the line has to be stored there and be
    // the current one.
    engine.ScriptLines[Ch] = {QStringLiteral("SetComPort 7 10000")};
    engine.CurrentLine[Ch] = 0;
    const qint64 start = clock.nowMs();
    const QString deadline = QString::number(start + 10000);
    // Time left is rounded down to whole seconds: at 2500 ms, 7500 ms remain and the text says 7
    // s. The limit itself still counts as waiting, and only 10001 ms fails.
    struct Step
    {
        qint64 at;
        bool ok, wait;
        QString message;
    } steps[] = {
        {0, true, true, QStringLiteral("Waiting for COM7 to be connected in 10 s")},
        {2500, true, true, QStringLiteral("Waiting for COM7 to be connected in 7 s")},
        {10000, true, true, QStringLiteral("Waiting for COM7 to be connected in 0 s")},
        {10001, false, false, QStringLiteral("ERROR - Timeout waiting for COM7")},
    };
    for (const Step &s : steps) {
        clock.set(start + s.at);
        // Runs the line as it stands in the script now: without a deadline the first time, and
        // with the one added by the first pass after that.
        EXPECT_EQ(run(engine.ScriptLines[Ch].at(0)), s.ok) << s.at;
        EXPECT_EQ(wait, s.wait) << s.at;
        EXPECT_EQ(message, s.message) << s.at;
        // The deadline is fixed on the first pass and must be neither moved nor added again, or
        // the wait would start over with each pass and never end.
        EXPECT_EQ(engine.ScriptLines[Ch].at(0), QStringLiteral("SetComPort 7 10000 ") + deadline) << s.at;
    }
    EXPECT_EQ(engine.Coms.ComNumber(), 7);
    EXPECT_FALSE(engine.Coms.Open());
    // The failing pass leaves the caption alone, so the last waiting text is still shown.
    EXPECT_EQ(state.GetCurrentStatusCaption(), QStringLiteral("Waiting for COM7 to be connected in 0 s"));

    // Only a bare number is accepted: COM7 is refused just like a missing port.
    for (const char *line : {"SetComPort", "SetComPort COM7"}) {
        EXPECT_FALSE(run(QLatin1String(line))) << line;
        EXPECT_EQ(message, QStringLiteral("Error - No COM Port specified.")) << line;
    }
}

TEST_F(ExternalCommands, UsbDriverCheck)
{
    // The port names are shared by the whole process, so the old map is kept here and put back at
    // the end. The checks in between are EXPECTs, which do not leave the test early.
    const QMap<QString, QString> previous = PortNames::map();
    PortNames::setMap({{QStringLiteral("COM3"), QStringLiteral("/dev/ttyUSB0")},
                       {QStringLiteral("COM4"), QStringLiteral("/dev/ttyUSB1")}});
    SerialDevices::ScopedSource devices([] {
        return QList<SerialDeviceEntry>{
            {QStringLiteral("/dev/ttyUSB0"), QStringLiteral("Vantora Programmer"), true, 0x10C4, 0x84D7},
            {QStringLiteral("/dev/ttyUSB1"), QStringLiteral("USB Serial"), true, 0x0403, 0x6001},
        };
    });
    // The number leads through the name map to a device path, and that path to the device list,
    // where the ids decide. Port 3 matches, port 4 is another device, and port 5 has no entry in
    // the map.
    struct Case
    {
        const char *line;
        bool ok;
        const char *message;
    } cases[] = {
        {"CheckComPortIsVantoraUSBDriver 3", true,
         "COM port is using the Vantora USB driver - Vantora Programmer(/dev/ttyUSB0 VID_10C4&PID_84D7)"},
        {"CheckComPortIsVantoraUSBDriver 4", false,
         "COM port is not using the Vantora USB driver.\nUSB Serial(/dev/ttyUSB1 VID_0403&PID_6001)"},
        {"CheckComPortIsVantoraUSBDriver 5", false, "COM port is not using the Vantora USB driver.\nInvalid COM port"},
        {"CheckComPortIsVantoraUSBDriver", false, "No valid COM port specified"},
        {"CheckComPortIsVantoraUSBDriver COM3", false, "No valid COM port specified"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(run(QLatin1String(c.line)), c.ok) << c.line;
        EXPECT_EQ(message, QLatin1String(c.message)) << c.line;
    }
    PortNames::setMap(previous);
}

TEST_F(ExternalCommands, ChannelNameFromTheLineAsWritten)
{
    // Blanks around the name are dropped, but its case is kept and the at sign inside it does not
    // start a record reference.
    EXPECT_TRUE(run(QStringLiteral("SetChannelName # Line 2 Radio@Bench 4 ")));
    EXPECT_EQ(state.GetMachineName(), QStringLiteral("Line 2 Radio@Bench 4"));
}

TEST_F(ExternalCommands, OverrideAddressLastsToTheNextCycle)
{
    state.SetAddressNode(5);
    ASSERT_TRUE(run(QStringLiteral("OverrideAddress 12")));
    EXPECT_EQ(state.GetAddressChar(), QLatin1Char('C'));
    // A second override in the same cycle must not replace the remembered address: the revert at
    // the end has to give 5, not 12.
    ASSERT_TRUE(run(QStringLiteral("OverrideAddress 20")));
    EXPECT_EQ(state.GetAddressNode(), 20);

    // Later lines address the programmer at the new node.
    link.responder = nullptr;
    link.requests.clear();
    // The result is ignored, as only the address of the first request matters. Node 12 gave C, so
    // node 20, eight further on, gives K.
    run(QStringLiteral("GetSystemStatus"));
    ASSERT_FALSE(link.requests.isEmpty());
    EXPECT_EQ(link.requests.first().address, 'K');

    for (const char *line : {"OverrideAddress", "OverrideAddress -1", "OverrideAddress 32", "OverrideAddress X"}) {
        EXPECT_FALSE(run(QLatin1String(line))) << line;
        EXPECT_EQ(message, QStringLiteral("Invalid Override Addresss entered.")) << line;
    }
    EXPECT_EQ(state.GetAddressNode(), 20) << "a refused override changes nothing";

    // The next cycle goes back to the address from before the first override.
    engine.ScriptLines[Ch] = {QStringLiteral("Label #next unit")};
    engine.CurrentLine[Ch] = 0;
    engine.ProcessScriptFile(Ch);
    EXPECT_EQ(state.GetAddressNode(), 5);
    // With the old address back in place, -1 marks that no override is pending.
    EXPECT_EQ(state.RevertAddressNode, -1);
}
