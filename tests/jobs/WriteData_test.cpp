// The write commands from script line to target memory, through the dispatcher and the
// real link onto simulated programmers: literal values, record fields, data files, NVR
// parameter files, PROMPT_FILE, and the patch of a host file.

#include "jobs/ProgrammingData.h"
#include "formats/WriteSources.h"

#include "engine/BrixScript.h"
#include "engine/Keywords.h"
#include "engine/ScriptCodes.h"
#include "engine/PellState.h"
#include "engine/ProgrammerOps.h"
#include "engine/PromptMemory.h"
#include "engine/RecordOps.h"
#include "jobs/IncrementalStores.h"
#include "platform/Registry.h"
#include "link/ProgrammerLink.h"
#include "link/ProtocolConstants.h"
#include "records/PrivateKeyForm.h"

#include "TransferTestSupport.h"
#include "common/QtPrinters.h"
#include "common/ScopedConfigHome.h"
#include "common/ScriptedPrompts.h"
#include "common/SimulatedBus.h"
#include "common/TestEngine.h"
#include "link/BrixInfo.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>

namespace {

// An Intel hex file of data at address (16-bit addresses), sixteen bytes a record.
QByteArray intelHex(int address, const QByteArray &data)
{
    QByteArray out;
    // mid() clamps at the end of data, so the last record may be shorter: three bytes of data give
    // one record of three bytes, and 0x100 bytes give sixteen full ones.
    for (int at = 0; at < data.size(); at += 16)
        out += intelRecord(address + at, data.mid(at, 16));
    // The end-of-file record carries no data; its checksum is the two's complement of the record
    // type 01, hence FF.
    return out + ":00000001FF\r\n";
}

// Fixture with two simulated programmers on one engine, so a test can run the same line on channel
// 0 and on channel 1. Script folder, record table and configuration are shared by both channels,
// while the target memories, reached through target(), are separate. Status texts and script lines
// are kept per channel.
class WriteDataTest : public ::testing::Test
{
protected:
    // Gives both channels the same script name and record ID. The ID 57 returns in the names of
    // the temporary NVR files, and "unit" is the script name the file prompt shows, so tests below
    // depend on these two values.
    void SetUp() override
    {
        bus.attachChannels(engine, frames);
        for (int node = 0; node < 2; ++node)
            bus.programmer(node).systemState = SimState::NimbusMode;
        engine.services().records = &records;
        engine.ScriptPath = dir.path();
        engine.AutoProgram = true;
        for (PellState &f : frames) {
            f.SetScriptName(dir.filePath(QStringLiteral("unit.txt")));
            f.SetId(57);
        }
    }

    // Runs a line as the runner would, continuing a polled write over its ticks.
    bool run(const QString &line, int channel = 0)
    {
        // The line becomes the whole script of the channel at index 0, because the handler also
        // works on ScriptLines and CurrentLine and not just on the text passed to it. Lines of an
        // earlier run are dropped here.
        engine.ScriptLines[std::size_t(channel)] = {line};
        engine.CurrentLine[std::size_t(channel)] = 0;
        message.clear();
        bool wait = false;
        bool ok = engine.ProcessLine(channel, line, message, wait);
        // A polled write sets wait and returns before it is done. Each tick polls the status,
        // clears wait and hands the line in again, until the handler leaves wait unset or fails.
        // The limit of 100 ticks keeps a write that never finishes from hanging the test.
        for (int tick = 0; ok && wait && tick < 100; ++tick) {
            engine.programmer().GetSystemStatus(channel, 1, false);
            wait = false;
            // The text is taken from ScriptLines again and not from the argument, so that a line
            // changed in place between two ticks runs in its changed form.
            ok = engine.ProcessLine(channel, engine.ScriptLines[std::size_t(channel)][0], message, wait);
        }
        // Reached with wait still set, the line ran out of ticks or failed while asking for more;
        // either one fails the test, even if the caller expected a false result.
        EXPECT_FALSE(wait);
        return ok;
    }

    // Writes a file into the script folder and returns its full path. An existing file of that
    // name is replaced, and the content is on disk once the helper returns, because the QFile
    // closes as it goes out of scope.
    QString file(const QString &name, const QByteArray &content)
    {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return f.fileName();
    }
    // A file that cannot be opened reads as empty, so a comparison with the expected bytes fails
    // instead of stopping the test.
    QByteArray contentOf(const QString &name) const
    {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    SimProgrammer &target(int node = 0) { return bus.programmer(node); }

    // Declared first and therefore destroyed last, so the scoped configuration is still in place
    // while the engine, the bus and the records go away.
    ScopedConfigHome config;
    QTemporaryDir dir;
    SimulatedBus bus;
    TestEngine engine;
    std::array<PellState, 2> frames;
    // Built from the engine, so it has to stay below it in this list: members are constructed in
    // the order they are declared.
    TableRecords records{engine};
    QString message;
};

} // namespace

// Follows one literal of several types into each of the three memories. Byte order depends on the
// type: DWORD 0x10203 lands as 00 01 02 03, most significant byte first, while WORD 0x1234 lands
// as 34 12, least significant byte first.
TEST_F(WriteDataTest, LiteralsReachFlashEepromAndRam)
{
    ASSERT_TRUE(run(QStringLiteral("NMBFLASHWRITE 0x10 4 DWORD 0x10203"))) << message.toStdString();
    EXPECT_EQ(target().targetFlash.read(0x10, 4), bytes({0x00, 0x01, 0x02, 0x03}));

    ASSERT_TRUE(run(QStringLiteral("NMBEEPROMWRITE 5 2 WORD NoVerify 0x1234|Word|Prog.Word|"))) << message.toStdString();
    EXPECT_EQ(target().targetEeprom.read(5, 2), bytes({0x34, 0x12}));
    // The field named after the second '|' receives the value as it was written on the line,
    // 0x1234, and not a decimal number or the bytes.
    EXPECT_EQ(records.stored, QStringList{QStringLiteral("Prog.Word=0x1234")});

    ASSERT_TRUE(run(QStringLiteral("WRITETARGETRAM -1 5 STRING Hi |Greeting"))) << message.toStdString();
    // A start of -1 lands at address 0 here. The blank before the '|' is not part of the text, and
    // a zero byte follows the two characters; the rest of the five bytes reads 0xFF.
    EXPECT_EQ(target().targetRam.read(0, 5), bytes({'H', 'i', 0x00, 0xFF, 0xFF}));

    ASSERT_TRUE(run(QStringLiteral("NMBPOLLEDEEPROMWRITE 0x20 3 STRING NoVerify abc"))) << message.toStdString();
    // The polled EEPROM line stores the text in capitals, whereas the RAM line above keeps its
    // lower-case i.
    EXPECT_EQ(target().targetEeprom.read(0x20, 3), QByteArray("ABC"));

    ASSERT_TRUE(run(QStringLiteral("NMBPOLLEDFLASHWRITE 0x40 10 FILL 0x55"))) << message.toStdString();
    // Eleven bytes are read for a fill of ten, so a write one byte too long would show in the last
    // one.
    EXPECT_EQ(target().targetFlash.read(0x40, 11), QByteArray(10, 0x55) + char(0xFF));
}

// A value between '@' signs is looked up in the record table, and what is found there is both
// written and stored in the status field. A missing field fails the line with the field's name; it
// does not turn into a zero.
TEST_F(WriteDataTest, ValuesComeFromTheRecordBeforeTheIncrementalSource)
{
    records.fields[QStringLiteral("Prog.Serial")] = QStringLiteral("0xA1B2");
    // The '#' text would name an incremental source; the record field wins, so it is never asked.
    ASSERT_TRUE(run(QStringLiteral("NMBFLASHWRITE 0 2 WORD @Prog.Serial@ #INC0#|Serial|Prog.Copy|"))) << message.toStdString();
    EXPECT_EQ(target().targetFlash.read(0, 2), bytes({0xB2, 0xA1}));
    EXPECT_EQ(records.stored, QStringList{QStringLiteral("Prog.Copy=0xA1B2")});

    EXPECT_FALSE(run(QStringLiteral("NMBFLASHWRITE 0 2 WORD @Prog.Missing@")));
    EXPECT_EQ(message, QStringLiteral("No data found at Prog.Missing"));
}

// Draws two values in a row from one source and checks the step between them instead of fixed
// numbers, so the test does not settle whether the first value is the stored 258 or the one after
// it.
TEST_F(WriteDataTest, IncrementalSourcesGiveTheNextValue)
{
    RegIniFile store{IncrementalRegistryKey};
    store.WriteString(QStringLiteral("INC1"), QStringLiteral("Description"), QStringLiteral("Serial"));
    // 258 is 0x0102, which puts a nonzero value in both low bytes and leaves room to count up by
    // one without a carry out of the last byte.
    store.WriteString(QStringLiteral("INC1"), QStringLiteral("Current Value"), QStringLiteral("258"));
    store.WriteString(QStringLiteral("INC1"), QStringLiteral("Increment"), QStringLiteral("1"));
    store.WriteString(QStringLiteral("INC1"), QStringLiteral("Min"), QStringLiteral("0"));
    store.WriteString(QStringLiteral("INC1"), QStringLiteral("Max"), QStringLiteral("100000"));
    ASSERT_TRUE(run(QStringLiteral("NMBFLASHWRITE 0 4 DWORD #INC1#|Serial|Prog.Serial|"))) << message.toStdString();
    ASSERT_TRUE(run(QStringLiteral("NMBFLASHWRITE 4 4 DWORD #INC1#|Serial|Prog.Serial|"))) << message.toStdString();
    const QByteArray written = target().targetFlash.read(0, 8);
    EXPECT_EQ(written.mid(0, 2), bytes({0, 0}));
    // DWORDs are written most significant byte first, so bytes 3 and 7 are the lowest bytes of the
    // two values. They differ by the increment of 1.
    EXPECT_EQ(quint8(written.at(7)), quint8(written.at(3)) + 1) << written.toHex().toStdString();
    ASSERT_EQ(records.stored.size(), 2);
    // The record gets the number in decimal. It is rebuilt here from the two low bytes of the
    // flash, for example 1 << 8 | 2 = 258, so record and target are checked against each other.
    EXPECT_EQ(records.stored.at(0), QStringLiteral("Prog.Serial=") + QString::number(quint8(written.at(3)) | quint8(written.at(2)) << 8));

    EXPECT_FALSE(run(QStringLiteral("NMBFLASHWRITE 0 4 DWORD #INC7#|Serial")));
    EXPECT_TRUE(message.startsWith(QStringLiteral("Incremental Repository INC7 not found"))) << message.toStdString();
}

// Walks the checks of start, length and value, and requires that a rejected line puts no command
// on the bus. A location or length may name a record field, which is why two fields with unusable
// contents are set up: one is no number, the other is negative.
TEST_F(WriteDataTest, LineErrorsFailBeforeAnythingIsSent)
{
    records.fields[QStringLiteral("T.Text")] = QStringLiteral("abc");
    records.fields[QStringLiteral("T.Low")] = QStringLiteral("-2");
    struct Row
    {
        const char *line;
        const char *message;
    };
    // Two blanks after the keyword make the start location empty. A -2 inside a field is reported
    // as an invalid start, but a -2 written on the line is looked up as a field name, hence "No
    // data found at -2". ERASE does not accept the length -1, which string and file sources use to
    // take the length from the data.
    const Row table[] = {
        {"NMBFLASHWRITE  0 1 BYTE 1", "No Start Location has been passed."},
        {"NMBFLASHWRITE 0", "No data write length has been passed."},
        {"NMBFLASHWRITE T.Text 1 BYTE 1", "Invalid Start location has been passed."},
        {"NMBFLASHWRITE T.Low 1 BYTE 1", "Invalid Start location has been passed."},
        {"NMBFLASHWRITE 0 T.Text BYTE 1", "Invalid Data Length has been passed."},
        {"NMBFLASHWRITE -2 1 BYTE 1", "No data found at -2"},
        {"NMBEEPROMWRITE 0 -1 HEXSTRING 0A0G", "Invalid HEXSTRING 0A0G"},
        {"NMBFLASHWRITE 0 -1 ERASE", "Invalid Data Length has been passed."},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(row.line);
        // Cleared for each row, so the emptiness check below speaks for this line alone.
        bus.commands.clear();
        EXPECT_FALSE(run(QLatin1String(row.line)));
        EXPECT_EQ(message, QLatin1String(row.message));
        EXPECT_TRUE(bus.commands.isEmpty());
    }
}

TEST_F(WriteDataTest, ValueFormsOfTheLine)
{
    // A '|' right after the value makes it no number; the NoVerify form cuts it there.
    ASSERT_TRUE(run(QStringLiteral("NMBFLASHWRITE 0 2 WORD 0x1234|status"))) << message.toStdString();
    // The unreadable number is written as 0 and the line still succeeds, so a script gets no error
    // for it.
    EXPECT_EQ(target().targetFlash.read(0, 2), bytes({0x00, 0x00}));
    ASSERT_TRUE(run(QStringLiteral("NMBFLASHWRITE 2 2 WORD NoVerify 0x1234|status"))) << message.toStdString();
    EXPECT_EQ(target().targetFlash.read(2, 2), bytes({0x34, 0x12}));
    // A source outside the table writes nothing.
    ASSERT_TRUE(run(QStringLiteral("NMBFLASHWRITE 0x80 4 NOSUCH 7"))) << message.toStdString();
    EXPECT_EQ(target().targetFlash.read(0x80, 4), QByteArray(4, char(0xFF)));
}

// Both values come into being while the line runs, so the record field is the one place where a
// script can find out later what was written. The test therefore compares record and flash.
TEST_F(WriteDataTest, FormatDateTimeAndNewGuidAreRecorded)
{
    // A fixed clock makes the stamp predictable: 31 January 2024, 13:05:09 becomes 202401311305.
    // In the format mm is the month and nn the minutes; the seconds are not asked for.
    ProgrammingData::of(engine).WriteClock = [] { return QDateTime(QDate(2024, 1, 31), QTime(13, 5, 9)); };
    ASSERT_TRUE(run(QStringLiteral("NMBFLASHWRITE 0 -1 STRING FORMATDATETIMEyyyymmddhhnn |Stamp|Prog.Stamp|"))) << message.toStdString();
    EXPECT_EQ(target().targetFlash.read(0, 12), QByteArray("202401311305"));
    EXPECT_EQ(records.stored, QStringList{QStringLiteral("Prog.Stamp=202401311305")});

    records.stored.clear();
    ASSERT_TRUE(run(QStringLiteral("NMBFLASHWRITE 0x100 16 GUID NEW |Unit|Prog.Guid|"))) << message.toStdString();
    ASSERT_EQ(records.stored.size(), 1);
    // The record holds the GUID without braces, while guidBytes is given it with braces, so they
    // are put back before the conversion. A new GUID differs from run to run, and its expected
    // bytes can come from nowhere but this recorded text.
    const QString text = records.stored.first().section(QLatin1Char('='), 1);
    QByteArray expected;
    ASSERT_TRUE(WriteSources::guidBytes(QLatin1Char('{') + text + QLatin1Char('}'), expected));
    EXPECT_EQ(target().targetFlash.read(0x100, 16), expected);
}

// A key kept in a record must reach the target in full, yet stay out of the link trace, the
// success message and the status caption. The same bytes are first sent as an ordinary literal to
// show that the trace would reveal them.
TEST_F(WriteDataTest, PrivateKeyNeverAppearsInClear)
{
    const QString traceFolder = dir.filePath(QStringLiteral("trace"));
    QDir().mkpath(traceFolder);
    engine.Coms.SetLogFile(traceFolder + QStringLiteral("/link.log"));
    engine.Coms.SetDebug(true);
    // Collects the text of the files in the trace folder and removes them, so that the second call
    // does not return the plain literal logged before the first one.
    const auto trace = [&] {
        QByteArray all;
        for (const QFileInfo &fi : QDir(traceFolder).entryInfoList(QDir::Files)) {
            QFile f(fi.filePath());
            if (f.open(QIODevice::ReadOnly))
                all += f.readAll();
            f.remove();
        }
        return QString::fromLatin1(all);
    };
    // Matches the four key bytes in sequence as the trace prints them, with a bracketed, numbered
    // D label before each following byte. The \d+ leaves the position open, so the match does not
    // depend on where in the telegram the data begins.
    const QRegularExpression keyBytes(QStringLiteral("5A\\]\\[D\\d+:3C\\]\\[D\\d+:7E\\]\\[D\\d+:19"));

    ASSERT_TRUE(run(QStringLiteral("NMBFLASHWRITE 0 4 HEXSTRING 5A3C7E19"))) << message.toStdString();
    const QString plain = trace();
    // Without this match the later check for absence would prove nothing, because a changed trace
    // format would pass it too.
    ASSERT_TRUE(keyBytes.match(plain).hasMatch()) << plain.toStdString();

    // The record holds the key only in its protected form.
    engine.SiteKeyFile = dir.filePath(QStringLiteral("site.key"));
    // If protecting the key fails, the field becomes empty and the comparison of the flash bytes
    // below does not hold.
    records.fields[QStringLiteral("Sigma.PRIVATE_KEY")]
        = PrivateKeyForm::protect(QStringLiteral("5A3C7E19"), engine.SiteKeyFile).value_or(QString());
    engine.iNumBrix = 1; // a write of its own, not a polled one, so that the summary is made here
    ASSERT_TRUE(run(QStringLiteral("NMBFLASHWRITE 0x10 4 HEXSTRING @Sigma.PRIVATE_KEY@|Key||||Append"))) << message.toStdString();
    EXPECT_EQ(target().targetFlash.read(0x10, 4), bytes({0x5A, 0x3C, 0x7E, 0x19}));
    EXPECT_FALSE(keyBytes.match(trace()).hasMatch());
    // The summary names the field where it would show the value.
    EXPECT_TRUE(frames[0].SuccessMessage.contains(QStringLiteral("HEXSTRING: Sigma.PRIVATE_KEY")))
        << frames[0].SuccessMessage.toStdString();
    EXPECT_FALSE(frames[0].SuccessMessage.contains(QStringLiteral("5A3C7E19")));
    EXPECT_FALSE(frames[0].GetCurrentStatusCaption().contains(QStringLiteral("5A3C7E19")));
    // Hiding must not outlast the protected write, or the data of later, harmless lines would be
    // missing from the trace.
    EXPECT_FALSE(engine.Coms.TraceHideAllData());
}

// A write that does not fill whole pages needs the bytes around it first, and the checksum needs
// the NVR area. When the programmer stays silent, these reads have to fail the line before a write
// command goes out.
TEST_F(WriteDataTest, ReadBacksFailWithTheirTexts)
{
    // Page widening and the checksum read through the read command; here only their
    // failures, with a programmer that does not answer.
    frames[0].DeviceFlashAlign = 256;
    // With pages of 256 and 16 bytes, flash address 0x103 and EEPROM address 0x13 both lie inside
    // a page, so the two failing lines below have to read back first.
    frames[0].DeviceEepromAlign = 16;
    target().testFlashUnit = 256;
    // An aligned write reads nothing back.
    ASSERT_TRUE(run(QStringLiteral("NMBFLASHWRITE 0x200 256 FILL 0x11"))) << message.toStdString();
    EXPECT_EQ(target().targetFlash.read(0x200, 256), QByteArray(256, 0x11));
    // Nor does a write of nothing at an unaligned address.
    ASSERT_TRUE(run(QStringLiteral("NMBFLASHWRITE 0x301 4 NOSUCH 1"))) << message.toStdString();

    target().faults.set(SimFault::Silent);
    // Both timeouts are cut down, since each of the lines below waits for an answer that will not
    // come.
    engine.Link()->SetTimeout(20);
    engine.ScriptTimeout = 20;
    bus.commands.clear();
    EXPECT_FALSE(run(QStringLiteral("NMBFLASHWRITE 0x103 2 WORD 1")));
    EXPECT_EQ(message, QStringLiteral("Failed to read data from flash."));
    EXPECT_FALSE(run(QStringLiteral("NMBEEPROMWRITE 0x13 2 WORD 1")));
    EXPECT_EQ(message, QStringLiteral("Failed to read data from Eeprom."));
    // Nothing was written after a failed read-back.
    EXPECT_FALSE(bus.commands.contains(WireCommand::NmbFlashWrite));
    EXPECT_FALSE(bus.commands.contains(WireCommand::NmbEepromWrite));

    // An alignment of 1 leaves nothing to widen, so address 126 gets past that step and the
    // failure comes from the checksum's own read.
    frames[0].DeviceEepromAlign = 1;
    QString readMessage;
    bool readWait = false;
    // The expected text is fetched by running the read command itself against the silent
    // programmer. The checksum line must pass on exactly that message.
    ASSERT_FALSE(engine.ProcessLine(0, QStringLiteral("NMBEepromRead 0 128 BUFFER #"), readMessage, readWait));
    EXPECT_FALSE(run(QStringLiteral("NMBEEPROMWRITE 126 2 WORD NoVerify CalculateCRC16")));
    EXPECT_EQ(message, readMessage);
}

// --- Host file patch -----------------------------------------------------------------------

TEST_F(WriteDataTest, WriteDataToFilePatchesInPlace)
{
    const QByteArray original = randomImage(200, 7);
    file(QStringLiteral("nvr.bin"), original);

    // Calls WriteData directly with the script code instead of going through run(). The line is
    // done in a single call, so wait is not looked at; the message is copied to the fixture for
    // the checks that follow.
    auto patch = [&](const QString &line) {
        QString m;
        bool wait = false;
        const bool ok = ProgrammingData::of(engine).WriteData(ScriptCode::WRITEDATATOFILE, 0, line, m, wait);
        message = m;
        return ok;
    };
    ASSERT_TRUE(patch(QStringLiteral("WRITEDATATOFILE 0x40 2 WORD NoVerify 0x1234|x|nvr.bin"))) << message.toStdString();
    QByteArray expected = original;
    expected[0x40] = 0x34;
    expected[0x41] = 0x12;
    EXPECT_EQ(contentOf(QStringLiteral("nvr.bin")), expected);

    // The value takes everything up to the '|', blanks included.
    ASSERT_TRUE(patch(QStringLiteral("WRITEDATATOFILE 0 -1 STRING NoVerify two words|x|nvr.bin"))) << message.toStdString();
    // Nine characters replace nine bytes: the patch adds no terminating zero and keeps the
    // lower-case letters, and the file stays 200 bytes long.
    expected.replace(0, 9, "two words");
    EXPECT_EQ(contentOf(QStringLiteral("nvr.bin")), expected);

    // The location 0 and the length 2 on the line do not decide where the checksum goes. It is
    // placed at bytes 126 and 127, most significant byte first, unlike a WORD literal, which is
    // stored low byte first.
    ASSERT_TRUE(patch(QStringLiteral("WRITEDATATOFILE 0 2 WORD NoVerify CalculateCRC16|x|nvr.bin"))) << message.toStdString();
    std::uint16_t stored = 0, computed = 0;
    // Computed over the content with both earlier patches applied, before bytes 126 and 127 are
    // replaced, as the file looked when the line ran. The checksum already stored is returned too
    // but not used here.
    CalculateNVRChecksum(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(expected.constData()), std::size_t(expected.size())),
                         stored, computed);
    expected[126] = char(computed >> 8);
    expected[127] = char(computed & 0xFF);
    EXPECT_EQ(contentOf(QStringLiteral("nvr.bin")), expected);

    struct Row
    {
        const char *line;
        const char *message;
    };
    // The file has 200 bytes, so offset 200 is the first one outside, and two bytes from 199 would
    // end at 201. A patch may not extend the file. An empty file name is reported like a missing
    // file.
    const Row failures[] = {
        {"WRITEDATATOFILE 200 1 BYTE 1|x|nvr.bin", "Illegal range"},
        {"WRITEDATATOFILE 199 2 WORD 1|x|nvr.bin", "Illegal range"},
        {"WRITEDATATOFILE 0 1 BYTE 1|x|other.bin", "Error Write Data to file - File not found!"},
        {"WRITEDATATOFILE 0 1 BYTE 1|x|", "Error Write Data to file - File not found!"},
    };
    for (const Row &row : failures) {
        SCOPED_TRACE(row.line);
        EXPECT_FALSE(patch(QLatin1String(row.line)));
        EXPECT_EQ(message, QLatin1String(row.message));
        EXPECT_EQ(contentOf(QStringLiteral("nvr.bin")), expected);
    }

    // A checksum needs the whole NVR area.
    file(QStringLiteral("short.bin"), QByteArray(100, 0));
    // The file ends at byte 99, while the checksum belongs at 126 and 127.
    EXPECT_FALSE(patch(QStringLiteral("WRITEDATATOFILE 0 2 WORD NoVerify CalculateCRC16|x|short.bin")));
    EXPECT_EQ(message, QStringLiteral("Illegal range"));
}

// The three placeholders turn into files below the script folder that carry the record ID, so
// records with different IDs do not share them. A placeholder counts only when it is the complete
// name and in capitals; "a%NVR%" and "%nvr%" come back unchanged.
TEST_F(WriteDataTest, TemporaryNvrFilesArePerRecord)
{
    ProgrammingData &data = ProgrammingData::of(engine);
    const QString temp = data.GetTempSubdirectory();
    EXPECT_EQ(temp, QDir(dir.path()).filePath(QStringLiteral("temp")) + QLatin1Char('/'));
    // Asking for the folder also creates it; nothing else in the test does, and the file opened
    // below relies on it.
    EXPECT_TRUE(QFileInfo(temp).isDir());
    EXPECT_EQ(data.ExpandNVRFileName(0, QStringLiteral("%NVR_TEMP%")), temp + QStringLiteral("NVR_TEMP_ID57.tmp"));
    EXPECT_EQ(data.ExpandNVRFileName(0, QStringLiteral("%NVR%")), temp + QStringLiteral("NVR_ID57.tmp"));
    EXPECT_EQ(data.ExpandNVRFileName(0, QStringLiteral("%NVR_FINAL%")), temp + QStringLiteral("NVR_FINAL_ID57.tmp"));
    EXPECT_EQ(data.ExpandNVRFileName(0, QStringLiteral("a%NVR%")), QStringLiteral("a%NVR%"));
    EXPECT_EQ(data.ExpandNVRFileName(0, QStringLiteral("%nvr%")), QStringLiteral("%nvr%"));

    // A patch of the record's temporary file.
    QFile tmp(temp + QStringLiteral("NVR_TEMP_ID57.tmp"));
    ASSERT_TRUE(tmp.open(QIODevice::WriteOnly));
    tmp.write(QByteArray(128, '\0'));
    tmp.close();
    QString m;
    bool wait = false;
    ASSERT_TRUE(data.WriteData(ScriptCode::WRITEDATATOFILE, 0,
                               QStringLiteral("WRITEDATATOFILE 0x40 1 BYTE NoVerify 9|x|%NVR_TEMP%"), m, wait))
        << m.toStdString();
    ASSERT_TRUE(tmp.open(QIODevice::ReadOnly));
    EXPECT_EQ(tmp.readAll().at(0x40), 9);
}

// A path from another machine is cut down to its last part, with backslashes or slashes, and
// looked up beside the script. A name that is not found there is returned as given, which leaves
// the error to the caller, and an empty name stays empty.
TEST_F(WriteDataTest, GetFileNameLooksInTheScriptFolder)
{
    const QString inFolder = file(QStringLiteral("image.bin"), "x");
    ProgrammingData &data = ProgrammingData::of(engine);
    EXPECT_EQ(data.GetFileName(QStringLiteral("image.bin")), inFolder);
    EXPECT_EQ(data.GetFileName(QStringLiteral("C:\\nowhere\\at all\\image.bin")), inFolder);
    EXPECT_EQ(data.GetFileName(QStringLiteral("/nowhere/image.bin")), inFolder);
    EXPECT_EQ(data.GetFileName(inFolder), inFolder);
    EXPECT_EQ(data.GetFileName(QStringLiteral("missing.bin")), QStringLiteral("missing.bin"));
    EXPECT_EQ(data.GetFileName(QString()), QString());
}

// --- Data files ----------------------------------------------------------------------------

TEST_F(WriteDataTest, BinaryFilesByLengthAndOffset)
{
    const QByteArray content = randomImage(100, 3);
    file(QStringLiteral("app.bin"), content);

    ASSERT_TRUE(run(QStringLiteral("NMBFLASHWRITE 0 -1 FILE #app.bin#"))) << message.toStdString();
    // The file has 100 bytes, so the extra one that is read must still be blank.
    EXPECT_EQ(target().targetFlash.read(0, 101), content + char(0xFF));

    target().targetFlash.erase();
    EXPECT_FALSE(run(QStringLiteral("NMBFLASHWRITE 0 101 FILE #app.bin#")));
    EXPECT_EQ(message, QStringLiteral("Error - Number of bytes specified is bigger than the file."));

    ASSERT_TRUE(run(QStringLiteral("NMBFLASHWRITE 0x300 50 BLOCK 10 #app.bin#"))) << message.toStdString();
    // The number after BLOCK is the offset in the file: 50 bytes from offset 10 are bytes 10 to
    // 59, written to 0x300 whatever their place in the file.
    EXPECT_EQ(target().targetFlash.read(0x300, 50), content.mid(10, 50));

    const QByteArray big = randomImage(0x300, 4);
    file(QStringLiteral("big.bin"), big);
    // With an offset of -1 the file is read at the target address itself: 0x40 bytes from 0x200 go
    // to 0x200. The file of 0x300 bytes is long enough for that.
    ASSERT_TRUE(run(QStringLiteral("NMBFLASHWRITE 0x200 0x40 CRCFILE -1 #big.bin#"))) << message.toStdString();
    EXPECT_EQ(target().targetFlash.read(0x200, 0x40), big.mid(0x200, 0x40));

    EXPECT_FALSE(run(QStringLiteral("NMBFLASHWRITE 0 -1 FILE #none.bin#")));
    EXPECT_EQ(message, QStringLiteral("Write file not found!"));

    // A length of 0 takes nothing of the file: the line fails and sends nothing.
    bus.commands.clear();
    EXPECT_FALSE(run(QStringLiteral("NMBFLASHWRITE 0x300 0 FILE 10 #app.bin#")));
    // The offset is shown as six hex digits, so 10 appears as 0x00000A, and the file is named with
    // its full path.
    EXPECT_EQ(message, QStringLiteral("Error - A length of 0 at file offset 0x00000A takes no data of '")
                           + dir.filePath(QStringLiteral("app.bin")) + QStringLiteral("'."));
    EXPECT_TRUE(bus.commands.isEmpty());
}

TEST_F(WriteDataTest, HexFilesWriteWhatTheyHold)
{
    const QByteArray data = randomImage(0x100, 5);
    file(QStringLiteral("app.hex"), intelHex(0x100, data));
    const QByteArray after = randomImage(0x100, 6);
    // The flash right behind the image is filled beforehand, so that a write running past 0x1FF
    // would destroy these bytes and be noticed.
    target().targetFlash.write(0x200, after);
    ASSERT_TRUE(run(QStringLiteral("NMBFLASHWRITE -1 -1 HEXFILE -1 #app.hex#"))) << message.toStdString();
    // At the image's own addresses, up to its last byte: what follows it stays.
    EXPECT_EQ(target().targetFlash.read(0x100, 0x200), data + after);
    EXPECT_EQ(target().targetFlash.read(0x0, 0x100), QByteArray(0x100, char(0xFF)));

    // A hex file named with FILE is read as hex; the next load forgets the first.
    file(QStringLiteral("low.hex"), intelHex(0x0, bytes({1, 2, 3})));
    ASSERT_TRUE(run(QStringLiteral("NMBEEPROMWRITE 0 -1 FILE 0 #low.hex#"))) << message.toStdString();
    EXPECT_EQ(target().targetEeprom.read(0, 4), bytes({1, 2, 3, 0xFF}));

    // The record announces two data bytes but carries one, so the file cannot be read as hex
    // although its name is found.
    file(QStringLiteral("bad.hex"), ":0200000001\r\n");
    EXPECT_FALSE(run(QStringLiteral("NMBFLASHWRITE -1 -1 FILE 0 #bad.hex#")));
    EXPECT_TRUE(message.startsWith(QStringLiteral("Hex file Read - "))) << message.toStdString();

    // Bytes chosen outside the file's data (past it, or wholly before it) are no image to
    // write: the line fails naming the file and the offset, and nothing is sent.
    const struct
    {
        const char *line;
        const char *offset;
    } outside[] = {
        {"NMBFLASHWRITE 0 0x10 FILE 0xFFFFF8 #low.hex#", "0xFFFFF8"},
        {"NMBFLASHWRITE 0 0x10 FILE 3 #low.hex#", "0x000003"},
        {"NMBFLASHWRITE 0 0x100 FILE 0 #app.hex#", "0x000000"},
        {"NMBFLASHWRITE 0 4 FILE 0x10 #app.hex#", "0x000010"},
        {"NMBFLASHWRITE 0x40 -1 FILE -1 #fill.bin#", "0x000040"},
    };
    file(QStringLiteral("fill.bin"), QByteArray(0x40, '\x5A'));
    for (const auto &c : outside) {
        SCOPED_TRACE(c.line);
        bus.commands.clear();
        EXPECT_FALSE(run(QLatin1String(c.line)));
        EXPECT_TRUE(message.startsWith(QStringLiteral("Error - File offset ") + QLatin1String(c.offset)
                                       + QStringLiteral(" is outside the data of '")))
            << message.toStdString();
        EXPECT_TRUE(message.endsWith(QLatin1String(".hex'.")) || message.endsWith(QLatin1String(".bin'.")));
        EXPECT_TRUE(bus.commands.isEmpty());
    }
    // A window that reaches into the data writes it, blank around it.
    ASSERT_TRUE(run(QStringLiteral("NMBFLASHWRITE 0x300 8 FILE 0xFC #app.hex#"))) << message.toStdString();
    // The window covers 0xFC to 0x103. Its first four bytes lie before the image and are written
    // as 0xFF; the other four are the start of the data.
    EXPECT_EQ(target().targetFlash.read(0x300, 8), QByteArray(4, char(0xFF)) + data.left(4));
}

// Three ways a file name is completed before the file is looked up: from the machine name, from a
// record field and from a temporary NVR placeholder.
TEST_F(WriteDataTest, FileNamesFromRecordMachineNameAndTemporaryFiles)
{
    file(QStringLiteral("LINE1.bin"), "L1");
    // %P stands for the part of the machine name before the '@', so "%P.bin" becomes LINE1.bin.
    frames[0].SetMachineName(QStringLiteral("LINE1@host"));
    ASSERT_TRUE(run(QStringLiteral("NMBFLASHWRITE 0 -1 FILE #%P.bin#"))) << message.toStdString();
    EXPECT_EQ(target().targetFlash.read(0, 2), QByteArray("L1"));

    file(QStringLiteral("fromrecord.bin"), "RF");
    records.fields[QStringLiteral("Prog.Image")] = QStringLiteral("fromrecord.bin");
    // Both names lead to existing files with different contents, so the bytes in flash show that
    // the record field goes before the '#' text.
    ASSERT_TRUE(run(QStringLiteral("NMBFLASHWRITE 0x10 -1 FILE #LINE1.bin# @Prog.Image@"))) << message.toStdString();
    EXPECT_EQ(target().targetFlash.read(0x10, 2), QByteArray("RF"));

    QFile tmp(ProgrammingData::of(engine).ExpandNVRFileName(0, QStringLiteral("%NVR%")));
    ASSERT_TRUE(tmp.open(QIODevice::WriteOnly));
    tmp.write("NV");
    tmp.close();
    ASSERT_TRUE(run(QStringLiteral("NMBEEPROMWRITE 0 -1 FILE #%NVR%#"))) << message.toStdString();
    EXPECT_EQ(target().targetEeprom.read(0, 2), QByteArray("NV"));
}

// The operator's choice is kept for the length of a run and used by the other channel as well. A
// new run asks again and offers the previous choice, and a prompt closed without a file fails the
// line.
TEST_F(WriteDataTest, PromptFileAsksOncePerRunAndKey)
{
    const QString first = file(QStringLiteral("first.bin"), "F1");
    const QString second = file(QStringLiteral("second.bin"), "S2");
    const QString line = QStringLiteral("NMBFLASHWRITE 0 -1 PROMPT_FILE #Main image#|Image|Prog.File|");
    {
        ScriptedPrompts prompts;
        prompts.answerFile(first, QStringLiteral("Select a Flash File to Program"));
        ASSERT_TRUE(run(line, 0)) << message.toStdString();
        ASSERT_TRUE(run(line, 1)) << message.toStdString();
        // Two channels ran the line, but the second took the answer given to the first.
        ASSERT_EQ(prompts.asked().size(), 1);
        const OperatorPrompts::DataFileRequest &asked = prompts.asked().first().dataFile;
        EXPECT_EQ(asked.description, QStringLiteral("Main image"));
        EXPECT_EQ(asked.scriptName, QStringLiteral("unit"));
        // Nothing has been chosen before, so the prompt starts without a file.
        EXPECT_EQ(asked.file, QString());
        EXPECT_EQ(asked.browse.title, QStringLiteral("Select Flash file"));
        EXPECT_EQ(asked.browse.folder, dir.path());
    }
    EXPECT_EQ(target(0).targetFlash.read(0, 2), QByteArray("F1"));
    EXPECT_EQ(target(1).targetFlash.read(0, 2), QByteArray("F1"));
    // The record gets the bare file name without its folder, once for each channel.
    EXPECT_EQ(records.stored, (QStringList{QStringLiteral("Prog.File=first.bin"), QStringLiteral("Prog.File=first.bin")}));

    // Switching AutoProgram off and on again starts a new run, which ends the validity of the
    // earlier answer.
    engine.SetAutoProgram(false);
    engine.SetAutoProgram(true);
    {
        ScriptedPrompts prompts;
        prompts.answerFile(second);
        ASSERT_TRUE(run(line, 1)) << message.toStdString();
        ASSERT_EQ(prompts.asked().size(), 1);
        EXPECT_EQ(prompts.asked().first().dataFile.file, first);
    }
    EXPECT_EQ(target(1).targetFlash.read(0, 2), QByteArray("S2"));

    engine.SetAutoProgram(false);
    engine.SetAutoProgram(true);
    ScriptedPrompts prompts;
    // An answer without a value plays the operator who closes the prompt without choosing.
    prompts.answerFile(std::nullopt);
    EXPECT_FALSE(run(QStringLiteral("NMBEEPROMWRITE 0 -1 PROMPT_FILE #Main image#"), 0));
    EXPECT_EQ(message, QStringLiteral("Error no Eeprom file was chosen."));
}

// --- NVR parameter files -------------------------------------------------------------------

TEST_F(WriteDataTest, NvrParametersBecomeWriteLines)
{
    // Count=3 limits the reading to the sections 0 to 2, so "Beyond" is left out although it asks
    // to be imported. "Skipped" is left out because of Import=0.
    file(QStringLiteral("params.nef"),
         "[NVR]\r\nCount=3\r\n"
         "[NVR Param 0]\r\nImport=1\r\nName=Region\r\nType=BYTE\r\nLocation=0x20\r\nValue=2\r\n"
         "[NVR Param 1]\r\nImport=0\r\nName=Skipped\r\nType=BYTE\r\nLocation=0x21\r\nValue=3\r\n"
         "[NVR Param 2]\r\nImport=1\r\nName=Id\r\nType=WORD\r\nLocation=0x30\r\nValue=0x1234\r\n"
         "[NVR Param 3]\r\nImport=1\r\nName=Beyond\r\nType=BYTE\r\nLocation=0x40\r\nValue=4\r\n");
    const QString nvrLine = QStringLiteral("NMBEEPROMWRITE 0 0 NVR_FILE #params.nef#||Prog.Nvr|NVR failed");
    // Lines before and after the NVR line show that the insertion goes directly behind the current
    // line and pushes the rest of the script down.
    engine.ScriptLines[0] = {QStringLiteral("label before"), nvrLine, QStringLiteral("label after")};
    engine.CurrentLine[0] = 1;
    bool wait = false;
    ASSERT_TRUE(engine.ProcessLine(0, nvrLine, message, wait)) << message.toStdString();
    // Locations are written in decimal, 0x20 as 32. The WORD value 0x1234 has its bytes swapped to
    // 0x3412, which is 13330: a WORD literal is stored low byte first, so the swapped number ends
    // up as 12 34 in the target. The record field and the error text of the NVR line are passed on
    // to the lines made from it.
    const QStringList expected{
        QStringLiteral("label before"),
        nvrLine,
        QStringLiteral("label #Now writing Region"),
        QStringLiteral("NMBEEPROMWRITE 32 1 BYTE NoVerify 2|Region|Prog.Nvr| Error writing NVR failed"),
        QStringLiteral("label #Now writing Id"),
        QStringLiteral("NMBEEPROMWRITE 48 2 WORD NoVerify 13330|Id|Prog.Nvr| Error writing NVR failed"),
        QStringLiteral("label after"),
    };
    EXPECT_EQ(engine.ScriptLines[0], expected);
    EXPECT_TRUE(bus.commands.isEmpty());

    // The generated lines are ordinary writes: the WORD lands most significant byte first.
    for (int i : {3, 5})
        ASSERT_TRUE(run(expected.at(i))) << message.toStdString();
    EXPECT_EQ(target().targetEeprom.read(0x20, 1), bytes({0x02}));
    EXPECT_EQ(target().targetEeprom.read(0x30, 2), bytes({0x12, 0x34}));
}

// Covers defaults, odd values and refused parameters. A missing Type counts as BYTE and a missing
// Value as 0, and a DWORD value that is no number becomes -1. The WORD 0x00FF is swapped to
// 0xFF00, which is 65280.
TEST_F(WriteDataTest, NvrFileEdges)
{
    struct Row
    {
        const char *content;
        bool ok;
        const char *message;
        // The lines expected behind the NVR line, for failing rows too: parameters handled before
        // the bad one have already been inserted and are not taken back.
        QStringList inserted;
    };
    // The refused characters '@', '#' and '|' have a meaning in a script line, and Name, Type and
    // Value are copied into one. A parameter containing them could change what the new line does,
    // so the file is rejected instead.
    const Row table[] = {
        // No [NVR] section: fourteen sections are looked at.
        {"[NVR Param 13]\nImport=1\nName=Last\nLocation=5\n", true, "",
         {"label #Now writing Last", "NMBFLASHWRITE 5 1 BYTE NoVerify 0|Last|| Error writing "}},
        {"[NVR Param 0]\nImport=1\nName=Low\nType=WORD\nLocation=0\nValue=0x00FF\n", true, "",
         {"label #Now writing Low", "NMBFLASHWRITE 0 2 WORD NoVerify 65280|Low|| Error writing "}},
        {"[NVR Param 0]\nImport=1\nName=Dw\nType=DWORD\nLocation=0\nValue=lots\n", true, "",
         {"label #Now writing Dw", "NMBFLASHWRITE 0 4 DWORD NoVerify -1|Dw|| Error writing "}},
        {"[NVR Param 0]\nImport=1\nName=Txt\nType=STRING\nLocation=0\nValue=two words\n", true, "",
         {"label #Now writing Txt", "NMBFLASHWRITE 0 -1 STRING NoVerify two words|Txt|| Error writing "}},
        // A bad Location fails, earlier lines stay.
        {"[NVR Param 0]\nImport=1\nName=A\nLocation=1\n[NVR Param 1]\nImport=1\nName=B\nLocation=far\n", false,
         "Invalid Location in NVR File",
         {"label #Now writing A", "NMBFLASHWRITE 1 1 BYTE NoVerify 0|A|| Error writing "}},
        {"[NVR Param 0]\nImport=1\nName=A\nLocation=-1\n", false, "Invalid Location in NVR File", {}},
        // '@' would read a record field and '#' draw a serial number.
        {"[NVR Param 0]\nImport=1\nName=A\nLocation=1\n[NVR Param 1]\nImport=1\nName=B\nLocation=2\nValue=@T.F@\n",
         false, "Invalid Parameter in NVR File",
         {"label #Now writing A", "NMBFLASHWRITE 1 1 BYTE NoVerify 0|A|| Error writing "}},
        {"[NVR Param 0]\nImport=1\nName=A#1\nLocation=1\n", false, "Invalid Parameter in NVR File", {}},
        {"[NVR Param 0]\nImport=1\nName=A\nType=BYTE #1#\nLocation=1\n", false, "Invalid Parameter in NVR File", {}},
        {"[NVR Param 0]\nImport=1\nName=A\nType=STR|NG\nLocation=1\n", false, "Invalid Parameter in NVR File", {}},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(row.content);
        file(QStringLiteral("edge.nef"), row.content);
        const QString nvrLine = QStringLiteral("NMBFLASHWRITE 0 0 NVR_FILE #edge.nef#");
        engine.ScriptLines[0] = {nvrLine};
        engine.CurrentLine[0] = 0;
        message.clear();
        bool wait = false;
        EXPECT_EQ(engine.ProcessLine(0, nvrLine, message, wait), row.ok);
        EXPECT_EQ(message, QLatin1String(row.message));
        // The first entry is the NVR line itself, which stays in the script.
        EXPECT_EQ(engine.ScriptLines[0].mid(1), row.inserted);
    }
}

// Settles which of several file names an NVR line uses. Each file holds one parameter with its own
// letter, so the inserted label tells which file was read.
TEST_F(WriteDataTest, NvrFileChoice)
{
    file(QStringLiteral("script.nef"), "[NVR Param 0]\nImport=1\nName=S\nLocation=1\n");
    file(QStringLiteral("remembered.nef"), "[NVR Param 0]\nImport=1\nName=R\nLocation=2\n");
    file(QStringLiteral("chosen.nef"), "[NVR Param 0]\nImport=1\nName=C\nLocation=3\n");
    // Returns the parameter name from the first inserted label, or an empty string when the line
    // failed or inserted nothing; message then holds the reason.
    const auto nameWritten = [&](const QString &line) {
        engine.ScriptLines[0] = {line};
        engine.CurrentLine[0] = 0;
        bool wait = false;
        message.clear();
        if (!engine.ProcessLine(0, line, message, wait) || engine.ScriptLines[0].size() < 2)
            return QString();
        return engine.ScriptLines[0].at(1).mid(QStringLiteral("label #Now writing ").size());
    };
    EXPECT_EQ(nameWritten(QStringLiteral("NMBFLASHWRITE 0 0 NVR_FILE #script.nef#")), QStringLiteral("S"));
    frames[0].SetPromptNVRFileName(QStringLiteral("chosen.nef"));
    // A file chosen at the prompt does not affect a plain NVR_FILE line, just PROMPT_NVR_FILE.
    EXPECT_EQ(nameWritten(QStringLiteral("NMBFLASHWRITE 0 0 NVR_FILE #script.nef#")), QStringLiteral("S"));
    EXPECT_EQ(nameWritten(QStringLiteral("NMBFLASHWRITE 0 0 PROMPT_NVR_FILE #script.nef#")), QStringLiteral("C"));
    // The remembered name is kept by script name outside this temporary object, so the engine
    // finds it later. It replaces the '#' name for NVR_FILE, while a file chosen for the frame
    // still goes first for PROMPT_NVR_FILE.
    ASSERT_TRUE(PromptMemory().setNvrFile(PromptMemory::scriptBase(frames[0].GetScriptName()),
                                          QStringLiteral("remembered.nef")));
    EXPECT_EQ(nameWritten(QStringLiteral("NMBFLASHWRITE 0 0 NVR_FILE #script.nef#")), QStringLiteral("R"));
    EXPECT_EQ(nameWritten(QStringLiteral("NMBFLASHWRITE 0 0 PROMPT_NVR_FILE #script.nef#")), QStringLiteral("C"));

    records.fields[QStringLiteral("Prog.Nef")] = QStringLiteral("script.nef");
    // A record field goes before the remembered name, which is still set to the other file at this
    // point.
    EXPECT_EQ(nameWritten(QStringLiteral("NMBFLASHWRITE 0 0 NVR_FILE @Prog.Nef@")), QStringLiteral("S"));

    // A missing field fails the line although a chosen and a remembered file are both at hand;
    // there is no falling back to them.
    EXPECT_EQ(nameWritten(QStringLiteral("NMBFLASHWRITE 0 0 PROMPT_NVR_FILE @Prog.None@")), QString());
    EXPECT_EQ(message, QStringLiteral("No data found at Prog.None"));
    frames[0].SetPromptNVRFileName(QString());
    PromptMemory().setNvrFile(PromptMemory::scriptBase(frames[0].GetScriptName()), QStringLiteral("gone.nef"));
    // The remembered file does not exist. The line fails with its name and does not turn to
    // script.nef, which is present.
    EXPECT_EQ(nameWritten(QStringLiteral("NMBFLASHWRITE 0 0 NVR_FILE #script.nef#")), QString());
    EXPECT_EQ(message, QStringLiteral("The 'NVR Parameter File' - gone.nef specified in the script file cannot be "
                                      "located.\nPlease copy the missing *.NEF file into the 'scripts folder'"));
}
