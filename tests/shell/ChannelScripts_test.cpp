// Loading a channel's script: checks, header, multiplexer preamble, and the collection a
// script names.

#include "MainLoopRig.h"
#include "engine/FailurePath.h"
#include "engine/RecordOps.h"
#include "shell/ChannelScripts.h"
#include "platform/LineLog.h"
#include "shell/ProgrammerErrorLog.h"

using shelltest::LoopRig;

namespace {

// Runs GetScripts with just the grid's script file filled in; the other fields of the source keep
// their defaults. The result is that of GetScripts, and msg receives the text of a failure.
bool load(LoopRig &r, int channel, const QString &file, QString &msg)
{
    ChannelScriptSource src;
    src.gridScriptFile = file;
    return GetScripts(r.script(), channel, src, msg);
}

TEST(ChannelScripts, LoadsCheckedScriptWithoutItsHeader)
{
    LoopRig r;
    r.writeScript(QStringLiteral("a.VSF"), ";VSFHeader|any text\r\nRESETERRORS\r\n");
    QString msg;
    ASSERT_TRUE(load(r, 0, QStringLiteral("a.VSF"), msg)) << msg.toStdString();
    const QStringList lines = r.script().ScriptLines[0];
    // The stored text had a header and one command. The header is taken off and the check line
    // added by the packing remains, which makes two lines again.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("RESETERRORS"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("CRC "))) << "the check line stays";
    EXPECT_EQ(r.frame(0).GetScriptName(), QStringLiteral("a.VSF"));
    EXPECT_EQ(r.script().CurrentLine[0], 0);
    QString again;
    // A second load replaces the lines instead of adding to them; lines is a copy taken after the
    // first load, so the comparison is with the earlier state.
    ASSERT_TRUE(load(r, 0, QStringLiteral("a.VSF"), again));
    EXPECT_EQ(r.script().ScriptLines[0], lines);
}

TEST(ChannelScripts, FailuresLeaveNoLines)
{
    LoopRig r;
    // A correctly checked file whose header is in lower case.
    {
        const QString body = QStringLiteral(";vsfheader|x\r\nRESETERRORS\r\n");
        // The check value is taken over the body with its last line break, before the CRC line is
        // added. With a matching value the file can be refused for its header and not for its
        // checksum.
        const QString text = body + QStringLiteral("CRC ") + QString::number(ScriptFile::checkValue(body))
                             + QStringLiteral("\r\n");
        QFile lower(r.scriptFolder() + QStringLiteral("/lower.VSF"));
        ASSERT_TRUE(lower.open(QIODevice::WriteOnly));
        lower.write(ScriptFile::scramble(text.toLatin1()) + "\r\n");
    }
    // A stored file whose text was changed after packing fails its check.
    {
        QFile good(r.scriptFolder() + QStringLiteral("/t.VSF"));
        ASSERT_TRUE(good.open(QIODevice::ReadOnly));
        QByteArray bytes = good.readAll();
        // Flipping the lowest bit always changes the byte, for example 0x41 to 0x40, and keeps the
        // file's length, so the damage is in the content alone.
        bytes[3] = char(bytes[3] ^ 0x01);
        QFile bad(r.scriptFolder() + QStringLiteral("/bad.VSF"));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write(bytes);
    }
    struct Case
    {
        const char *file;
        QString message;
    };
    const QString folder = r.scriptFolder();
    const Case cases[] = {
        {"", QStringLiteral("No Script File Selected")},
        {"none.VSF", QStringLiteral("Failed to Find Script File ") + folder + QStringLiteral("/none.VSF")},
        {"lower.VSF", QStringLiteral("Invalid Script File")},
        {"bad.VSF", QStringLiteral("Invalid Script File CRC Checksum error. The selected script file:") + folder
                        + QStringLiteral("/bad.VSF is invalid.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // A leftover line is put in before each case. An empty list afterwards then proves that
        // the failing load cleared the channel, not merely that nothing was filled in.
        r.script().ScriptLines[1] = QStringList{QStringLiteral("old")};
        QString msg;
        EXPECT_FALSE(load(r, 1, QString::fromLatin1(c.file), msg));
        EXPECT_EQ(msg, c.message);
        EXPECT_TRUE(r.script().ScriptLines[1].isEmpty());
    }
}

TEST(ChannelScripts, MultiplexerPreamble)
{
    LoopRig r;
    // A marker text: the first load runs without a multiplexer count and has to leave MUXScript as
    // it was.
    r.script().MUXScript = QStringLiteral("earlier");
    QString msg;
    ASSERT_TRUE(load(r, 0, QStringLiteral("t.VSF"), msg));
    EXPECT_EQ(r.script().ScriptLines[0].first(), QStringLiteral("CLEARCOMMSERRORS"));
    EXPECT_EQ(r.script().MUXScript, QStringLiteral("earlier"));

    // With a count set, the same file gets two marker lines and SetNextMUXChannel in front of its
    // first command. MUXScript then holds the lines joined by commas, where a line with blanks is
    // put in quotes and a single word such as CLEARCOMMSERRORS stays bare.
    r.frame(0).SetMUXCount(4);
    ASSERT_TRUE(load(r, 0, QStringLiteral("t.VSF"), msg));
    const QStringList lines = r.script().ScriptLines[0];
    EXPECT_EQ(lines.mid(0, 4), QStringList({QStringLiteral(";Start of MUX Stuff"), QStringLiteral(";Start of MUX Stuff"),
                                            QStringLiteral("SetNextMUXChannel"), QStringLiteral("CLEARCOMMSERRORS")}));
    EXPECT_TRUE(r.script().MUXScript.startsWith(
        QStringLiteral("\";Start of MUX Stuff\",\";Start of MUX Stuff\",SetNextMUXChannel,CLEARCOMMSERRORS,")))
        << r.script().MUXScript.toStdString();
}

// A database that is there and takes every write: the failure path reaches its
// multiplexer step only with one.
class ReachableRecords : public RecordOps
{
public:
    using RecordOps::RecordOps;
    // The three overrides report a reachable database, report the failure record as written and
    // drop the update, so the failure path can go on without a real database behind these calls.
    bool IsDatabaseOK() const override { return true; }
    bool WriteFailureRecord(int, bool, QString *) override { return true; }
    void UpdateDB(int) override {}
};

TEST(ChannelScripts, NextMultiplexerChannelRestartsTheLoadedScript)
{
    // Lines with blanks, commas and quotes, as real scripts have them.
    LoopRig r({}, ";VSFHeader|t\r\nCLEARCOMMSERRORS\r\nSetDisplayNote #Pins 1, 2 \"top\"\r\nRESETERRORS\r\n");
    ReachableRecords records(r.script());
    // Kept so that the rig's own object can be put back at the end of the test.
    RecordOps *own = r.script().services().records;
    r.script().services().records = &records;
    PellState &f = r.frame(0);
    f.SetMUXCount(3);
    f.AutoMUX = true;
    QString msg;
    ASSERT_TRUE(load(r, 0, QStringLiteral("t.VSF"), msg)) << msg.toStdString();
    const QStringList loaded = r.script().ScriptLines[0];
    // Three preamble lines, the three commands of the script and the check line make seven; the
    // header is not counted because the load removes it.
    ASSERT_EQ(loaded.size(), 7);

    // The two ways to the next multiplexer channel: the failure path called directly, and the
    // script command run through ProcessLine. Both have to leave the channel in the same state, so
    // the loop below checks them with the same expectations.
    const std::function<void()> callers[] = {
        [&] { EXPECT_TRUE(r.script().failure().FailDisconnect(0, false)); },
        [&] {
            QString message;
            bool wait = false;
            EXPECT_TRUE(r.script().ProcessLine(0, QStringLiteral("GOWAITDISCONNECT"), message, wait));
        },
    };
    for (int caller = 0; caller < 2; ++caller) {
        SCOPED_TRACE(caller == 0 ? "failure path" : "GOWAITDISCONNECT");
        // The loaded lines are replaced by a single command, so that finding them again afterwards
        // shows they were really restored by the call.
        r.script().ScriptLines[0] = QStringList{QStringLiteral("GOWAITDISCONNECT")};
        r.script().CurrentLine[0] = 0;
        f.FailDisconnected = false;
        // The current channel is 0 in the first round and 1 in the second. Both are below the last
        // of the three, so there is still a unit to go on to.
        f.SetCurrentMUXChannel(caller);
        // A unit that did not enter programming mode (error 3039) fails on a multiplexer row.
        f.SetCurrentErrorMessage(caller == 0 ? QStringLiteral("Error 3039 - no target") : QString());
        f.SetOverrideError(caller == 0 ? oeScriptError : oeNone);
        callers[caller]();
        EXPECT_EQ(r.script().ScriptLines[0], loaded);
        // Index 1 is the second of the two marker lines, which puts the runner just before
        // SetNextMUXChannel at index 2.
        EXPECT_EQ(r.script().CurrentLine[0], 1);
        EXPECT_EQ(f.GetOverrideError(), oeNone);
        EXPECT_FALSE(f.FailDisconnected) << "the next unit has its own failure path";
        // The runner goes on with the preamble, without a new cycle.
        EXPECT_EQ(r.script().GetLine(0, 2), QStringLiteral("SetNextMUXChannel"));
    }
    // The local records object is destroyed before r, because it was declared after it. Without
    // this line the rig would be taken down with a pointer to an object that is gone.
    r.script().services().records = own;
}

TEST(ChannelScripts, ProductionControlModeWithAutoProgrammingOff)
{
    // With this key set and auto programming off, the load succeeds without reading the grid's
    // file: the channel shows a fixed text in place of a script name and gets no lines.
    LoopRig r({{"General", "Prompt PCF Mode", "1"}});
    QString msg;
    EXPECT_TRUE(load(r, 0, QStringLiteral("t.VSF"), msg));
    EXPECT_EQ(r.frame(0).GetScriptName(), QStringLiteral("Selected in Production Control File"));
    EXPECT_TRUE(r.script().ScriptLines[0].isEmpty());

    // With auto programming on and no file yielding a script, a shutdown is requested.
    r.script().SetAutoProgram(true);
    bool shutdown = false;
    // The grid names t.VSF, which loads in the tests above. That it yields no script here shows
    // that the grid's file does not count in this mode.
    ChannelScriptSource src;
    src.gridScriptFile = QStringLiteral("t.VSF");
    // GetScripts reports the wish to shut down through this pointer and leaves the act to its
    // caller. The flag starts as false, so a true value can come only from this call.
    src.shutdownRequested = &shutdown;
    EXPECT_FALSE(GetScripts(r.script(), 0, src, msg));
    EXPECT_TRUE(shutdown);
    EXPECT_TRUE(r.script().ScriptLines[0].isEmpty());
}

TEST(ChannelScripts, DefaultCollection)
{
    LoopRig r;
    r.writeScript(QStringLiteral("c.VSF"), ";VSFHeader|x\r\nSetBaseProject #/coll/Widgets.VCF#\r\n");
    // Differs from c.VSF just in the letter case of the command, and the search is case-sensitive,
    // so no collection is found. As with a missing file, the answer is an empty string and not an
    // error.
    r.writeScript(QStringLiteral("u.VSF"), ";VSFHeader|x\r\nSETBASEPROJECT #/coll/Widgets.VCF#\r\n");
    EXPECT_EQ(GetDefaultCollection(r.scriptFolder(), QStringLiteral("c.VSF")), QStringLiteral("/coll/Widgets.VCF"));
    EXPECT_EQ(GetDefaultCollection(r.scriptFolder(), QStringLiteral("u.VSF")), QString());
    EXPECT_EQ(GetDefaultCollection(r.scriptFolder(), QStringLiteral("t.VSF")), QString());
    EXPECT_EQ(GetDefaultCollection(r.scriptFolder(), QStringLiteral("missing.VSF")), QString());
}

TEST(ProgrammerErrorLog, FileNamesAndVersionCheck)
{
    // The name is made of the number passed in, the hour on a twelve-hour clock and the date as
    // day, month, year: 14:05 on 2 March gives "3 - 2 PM 02_03_2024". Minutes are left out, so
    // records of one hour share a file and 15:00 starts the next.
    EXPECT_EQ(ProgrammerErrorLog::fileName(QStringLiteral("/l"), 3, QDateTime(QDate(2024, 3, 2), QTime(14, 5))),
              QStringLiteral("/l/3 - 2 PM 02_03_2024.LOG"));
    EXPECT_EQ(ProgrammerErrorLog::fileName(QStringLiteral("/l"), 3, QDateTime(QDate(2024, 3, 2), QTime(15, 0))),
              QStringLiteral("/l/3 - 3 PM 02_03_2024.LOG"));
    // The result is a message, empty when the versions agree. Blank entries are passed over and a
    // trailing space does not count, so "2.36" and "2.36 " match while "2.36" and "2.37" do not.
    EXPECT_TRUE(ValidateH8Version({}).isEmpty());
    EXPECT_TRUE(ValidateH8Version({QString(), QStringLiteral("2.36"), QStringLiteral("2.36 ")}).isEmpty());
    EXPECT_FALSE(ValidateH8Version({QStringLiteral("2.36"), QStringLiteral("2.37")}).isEmpty());
}

TEST(ProgrammerErrorLog, RecordFieldsFromTheProgrammer)
{
    LoopRig r;
    SimProgrammer &p = r.bus.programmer(0);
    // Four different byte values, so that a wrong byte order would show: 1 * 65536 + 2 * 256 + 3 =
    // 66051, the number expected in the log. The 70000 below likewise does not fit in 16 bits.
    p.totalTime = 0x00010203;
    p.flashTime = 500;
    p.worstFlashTime = 9;
    p.eepromTime = 70000;
    p.worstEepromTime = 4;
    p.preProgCurrent = 12;
    p.supplyCurrent = 250;
    const QString logDir = r.rig.home() + QStringLiteral("/log");
    QDir().mkpath(logDir);
    LineLog log(QStringLiteral("operation log"));
    ProgrammerErrorLog::LogToFile(r.script(), 0, logDir, 1, r.now, log);
    // A programmer that does not answer SUPPLY_CURRENT: its two fields stay empty.
    p.failCommand(SimCommand::SupplyCurrent, 0);
    // One minute later has to fall in the same hour, since the test reads both records from the
    // one file named after r.now.
    ProgrammerErrorLog::LogToFile(r.script(), 0, logDir, 1, r.now.addSecs(60), log);
    QFile f(ProgrammerErrorLog::fileName(logDir, 0, r.now));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    // The header, two records and the empty piece after the last line break make four. Splitting
    // at the line feed leaves the carriage return at the end of each record, which is why the
    // texts below end in it.
    ASSERT_EQ(lines.size(), 4) << "header once, two records";
    EXPECT_TRUE(lines[1].endsWith(";Firmware;12;250;500;9;70000;4;66051;\r")) << lines[1].toStdString();
    // The two missing values keep their separators, so the later columns stay in their places.
    EXPECT_TRUE(lines[2].endsWith(";Firmware;;;500;9;70000;4;66051;\r")) << lines[2].toStdString();
    EXPECT_EQ(r.frame(0).GetCommsErrorStatus(), TBrixComs::CommsTimeout);
}

} // namespace
