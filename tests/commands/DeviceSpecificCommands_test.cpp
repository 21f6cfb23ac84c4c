// Commands for particular target devices against the fake link: the request bytes they
// send, the replies they accept, their texts, the files they write and the lines of other
// commands they run.

#include "CommandsFixture.h"

#include "engine/ScriptCodes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Drives device commands from a script line to the bytes on a fake link and back to the message,
// the engine's buffers and files in a temporary script folder. A test queues replies in
// link.answers before run() and then inspects link.requests; both the requests and the recorded
// attempt counts pile up, so loops clear them between cases. Commands that work by running other
// script lines are tested without the link: noteSubLines() swaps in handlers that record those
// lines and can make a chosen one fail.
class DeviceSpecific : public CommandsTest
{
protected:
    void SetUp() override
    {
        CommandsTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        // Relative file names in the script lines now resolve inside the temporary folder, which
        // is removed together with the fixture.
        engine.ScriptPath = dir.path();
    }

    // Returns a marker for a file that cannot be opened, so that "not written" and "written empty"
    // stay distinct.
    QByteArray fileBytes(const QString &name) const
    {
        QFile f(QDir(dir.path()).filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    void writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile f(QDir(dir.path()).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Replaces the handlers of the codes with one that notes each line as written and
    // answers from fails (the code whose line fails, with its own text).
    void noteSubLines(std::initializer_list<int> codes)
    {
        // The handler reads failingCode when a line runs, not when it is installed, so a test can
        // choose the failing line after this call.
        for (int code : codes)
            engine.Commands().setHandler(code, [this](CommandContext &ctx) {
                subLines << ctx.line;
                if (ctx.code == failingCode) {
                    ctx.message = QStringLiteral("sub-line failed");
                    return false;
                }
                // A success text of its own shows whether a command lets the text of its inner
                // lines through.
                ctx.message = QStringLiteral("sub-line text");
                return true;
            });
    }

    QTemporaryDir dir;
    QStringList subLines;
    // At -1 no noted line fails; a test sets the code of the line that should.
    int failingCode = -1;
};

TEST_F(DeviceSpecific, TestModeWriteSendsTheTextAndAZeroByte)
{
    struct Case
    {
        const char *line;
        QByteArray data;
    };
    // The explicit lengths take in the literal's closing zero: "HELLO" is 5 letters plus 1, so 6
    // bytes. Text written in the line is upper-cased and sent as Latin-1, so é becomes the single
    // byte 0xC9. The NUMBER form still sends its request, but with no data.
    const Case cases[] = {
        {"TESTMODEEEPROMWRITE STRING hello", QByteArray("HELLO", 6)},
        {"TestModeEepromWrite STRING caf\u00e9", QByteArray("CAF\xC9", 5)},
        {"TESTMODEEEPROMWRITE NUMBER 12", QByteArray()},
    };
    for (const Case &c : cases) {
        link.requests.clear();
        ASSERT_TRUE(run(QString::fromUtf8(c.line))) << c.line;
        EXPECT_EQ(message, QLatin1String("Written New Value OK"));
        ASSERT_EQ(link.requests.size(), 1) << c.line;
        EXPECT_EQ(link.requests[0].code, WireCommand::TestModeEepromWrite);
        EXPECT_FALSE(link.requests[0].wantsData);
        EXPECT_EQ(link.requests[0].data, c.data) << c.line;
    }
}

TEST_F(DeviceSpecific, TestModeWriteTakesTheTextFromTheRecord)
{
    QString asked;
    // Stands in for the record lookup and notes which field was asked for: the name arrives in
    // upper case and without its @.
    records.writeData = [&](QString &value, const QString &field, QString &) {
        asked = field;
        value = QStringLiteral("Sn-7");
        return true;
    };
    ASSERT_TRUE(run(QStringLiteral("TESTMODEEEPROMWRITE STRING @ProgStatus.Barcode")));
    EXPECT_EQ(asked, QLatin1String("PROGSTATUS.BARCODE"));
    ASSERT_EQ(link.requests.size(), 1);
    // A value from the record keeps its case, unlike text written in the line: four characters and
    // the zero byte make 5.
    EXPECT_EQ(link.requests[0].data, QByteArray("Sn-7", 5));

    records.writeData = [](QString &, const QString &, QString &message) {
        message = QStringLiteral("No data found at PROGSTATUS.BARCODE");
        return false;
    };
    // Cleared so that the empty list below proves the failed lookup stopped the command before it
    // sent anything.
    link.requests.clear();
    EXPECT_FALSE(run(QStringLiteral("TESTMODEEEPROMWRITE STRING @ProgStatus.Barcode")));
    EXPECT_EQ(message, QLatin1String("No data found at PROGSTATUS.BARCODE"));
    EXPECT_TRUE(link.requests.isEmpty());
}

TEST_F(DeviceSpecific, TestModeWriteFailures)
{
    // 255 characters and the zero byte fill the programmer's buffer; one more is refused
    // before anything is sent.
    ASSERT_TRUE(run(QStringLiteral("TESTMODEEEPROMWRITE STRING ") + QString(255, QLatin1Char('A'))));
    EXPECT_EQ(link.requests.last().data.size(), 256);
    link.requests.clear();
    EXPECT_FALSE(run(QStringLiteral("TESTMODEEEPROMWRITE STRING ") + QString(256, QLatin1Char('A'))));
    EXPECT_EQ(message, QLatin1String("Failed to Write Test Mode Data!"));
    EXPECT_TRUE(link.requests.isEmpty());

    // A failure of the link itself gives the same text as the oversized value above.
    link.answers << FakeLink::Answer{false, 25, {}};
    EXPECT_FALSE(run(QStringLiteral("TESTMODEEEPROMWRITE STRING x")));
    EXPECT_EQ(message, QLatin1String("Failed to Write Test Mode Data!")) << "no time-out advice";
}

TEST_F(DeviceSpecific, DirectSpiSendsTheNumberLowFirstAndKeepsTheReply)
{
    struct Case
    {
        const char *line;
        QByteArray data;
    };
    // 4660 is 0x1234, so it goes out as 34 12 00 00. The five-byte number loses its top byte A1,
    // as four bytes are sent. A $ prefix also means hexadecimal, and text that is no number counts
    // as 0.
    const Case cases[] = {
        {"DIRECTSPIIO 4660", bytes({0x34, 0x12, 0, 0})},
        {"DIRECTSPIIO 0xA1B2C3D4E5", bytes({0xE5, 0xD4, 0xC3, 0xB2})},
        {"DIRECTSPIIO $FF", bytes({0xFF, 0, 0, 0})},
        {"DIRECTSPIIO nonsense", bytes({0, 0, 0, 0})},
    };
    for (const Case &c : cases) {
        link.requests.clear();
        // This reply is four bytes of plain data with no leading status byte; its last byte must
        // turn up at index 3 of the channel's data block.
        link.answers << FakeLink::Answer{true, 0, bytes({1, 2, 3, 0x2A})};
        // Without a database the record write fails and adds no text of its own.
        EXPECT_FALSE(run(QString::fromLatin1(c.line))) << c.line;
        EXPECT_EQ(message, QLatin1String("Read Calibration Byte"));
        ASSERT_EQ(link.requests.size(), 1);
        EXPECT_EQ(link.requests[0].code, WireCommand::DirectSpiIo);
        EXPECT_EQ(link.requests[0].data, c.data) << c.line;
        EXPECT_EQ(engine.DataBlock[Ch][3], 0x2A);
    }

    // One reply is a byte short and the other a byte long. A leading 6, which other commands here
    // accept as success, does not rescue the short one.
    for (const QByteArray &reply : {bytes({6, 0, 0}), bytes({0, 0, 0, 0, 0})}) {
        link.answers << FakeLink::Answer{true, 0, reply};
        EXPECT_FALSE(run(QStringLiteral("DIRECTSPIIO 1 @ProgStatus.Cal")));
        EXPECT_EQ(message, QLatin1String("Failed to read calibartion byte!"));
    }
}

TEST_F(DeviceSpecific, PageModeSendsTheResetOrderOnceAndPutsTheAttemptsBack)
{
    // The first byte, 6, decides success; the two bytes after it do not matter to this command.
    link.answers << FakeLink::Answer{true, 0, bytes({6, 0x5A, 0xA5})};
    ASSERT_TRUE(run(QStringLiteral("SETPROGRAMMERPAGEMODE")));
    EXPECT_EQ(message, QLatin1String("Performed SET_PROGRAMMER_PAGE_MODE command successfully."));
    ASSERT_EQ(link.requests.size(), 1);
    EXPECT_EQ(link.requests[0].code, WireCommand::SetProgrammerPageMode);
    EXPECT_EQ(link.requests[0].data, bytes({Protocol::ResetGuard0, Protocol::ResetGuard1}));
    // The attempts go down to 1 before the order is sent, so it is not repeated, and back to 3
    // afterwards.
    EXPECT_EQ(link.attemptsSet, (QList<int>{1, 3}));

    // A refusing reply and a failed link must both restore the attempts, or later commands would
    // run with a single try.
    for (const FakeLink::Answer &answer : {FakeLink::Answer{true, 0, bytes({0x15})}, FakeLink::Answer{false, 25, {}}}) {
        link.attemptsSet.clear();
        link.answers << answer;
        EXPECT_FALSE(run(QStringLiteral("SETPROGRAMMERPAGEMODE")));
        EXPECT_EQ(message, QLatin1String("Failed to SET_PROGRAMMER_PAGE_MODE"));
        EXPECT_EQ(link.attemptsSet, (QList<int>{1, 3}));
    }
}

TEST_F(DeviceSpecific, CordicReadValuesFilesAndMask)
{
    struct Case
    {
        const char *line;
        QByteArray reply;
        QByteArray request;
        const char *text;
        QByteArray file; // of CORDIC.BIN; empty: none written
    };
    // A two-byte value arrives low byte first, so 34 12 reads as 0x1234, and the file gets it high
    // byte first. Four bytes are kept in the order they came. Numbers are cut to a byte (0x101
    // gives 1), and the mask turns 0x1234 & 0x0FFF into 0x0234. An empty name writes no file, and
    // a single number without its partner sends no data at all.
    const Case cases[] = {
        {"READAMSCORDIC #cordic.bin,1,2", bytes({6, 0x34, 0x12}), bytes({1, 2}), "AMS Cordic Read Value of 0x1234",
         bytes({0x12, 0x34})},
        {"READAMSCORDIC #cordic.bin", bytes({6, 1, 2, 3, 4}), QByteArray(), "AMS Cordic Read Value of 0x01020304",
         bytes({1, 2, 3, 4})},
        {"READAMSCORDIC #,0x101,$2,0x0FFF", bytes({6, 0x34, 0x12}), bytes({1, 2}), "AMS Cordic Read Value of 0x0234",
         QByteArray()},
        {"READAMSCORDIC #,1", bytes({6, 0xCD, 0xAB}), QByteArray(), "AMS Cordic Read Value of 0xABCD", QByteArray()},
    };
    for (const Case &c : cases) {
        // Removes the file of the previous case, so that a match below can come from this case
        // alone.
        QFile::remove(QDir(dir.path()).filePath(QStringLiteral("CORDIC.BIN")));
        link.requests.clear();
        link.answers << FakeLink::Answer{true, 0, c.reply};
        ASSERT_TRUE(run(QString::fromLatin1(c.line))) << c.line << message.toStdString();
        EXPECT_EQ(message, QLatin1String(c.text)) << c.line;
        ASSERT_EQ(link.requests.size(), 1);
        EXPECT_EQ(link.requests[0].code, WireCommand::ReadAmsCordic);
        EXPECT_EQ(link.requests[0].data, c.request) << c.line;
        // The stored length counts the leading status byte, so a two-byte value gives 3.
        EXPECT_EQ(engine.AmsReplyLength, c.reply.size());
        if (!c.file.isEmpty()) {
            EXPECT_EQ(fileBytes(QStringLiteral("CORDIC.BIN")), c.file) << c.line;
        }
    }
    // The buffer holds a 16-bit value most significant byte first, masked.
    EXPECT_EQ(engine.AmsReply[1], 0xAB);
    EXPECT_EQ(engine.AmsReply[2], 0xCD);
}

TEST_F(DeviceSpecific, CordicReadFailures)
{
    for (const FakeLink::Answer &answer : {FakeLink::Answer{true, 0, bytes({0x15, 1, 2})}, FakeLink::Answer{false, 25, {}}}) {
        link.answers << answer;
        EXPECT_FALSE(run(QStringLiteral("READAMSCORDIC #c.bin,1,2")));
        EXPECT_EQ(message, QLatin1String("AMS Cordic Read failure!"));
    }
    // A refused or failed read must stop before the file is created.
    EXPECT_EQ(fileBytes(QStringLiteral("C.BIN")), QByteArray("<missing>"));

    // A file that cannot be written fails the command instead of leaving the name unused.
    link.answers << FakeLink::Answer{true, 0, bytes({6, 1, 2})};
    // The reply queued for this line is a good one, so the file name outside the script folder is
    // what makes it fail.
    EXPECT_FALSE(run(QStringLiteral("READAMSCORDIC #../outside.bin,1,2")));
    EXPECT_TRUE(message.startsWith(QLatin1String("Failed to create file "))) << message.toStdString();
}

TEST_F(DeviceSpecific, AmsReadMasksAndWritesTheValueLowFirst)
{
    link.answers << FakeLink::Answer{true, 0, bytes({6, 0x34, 0x12})};
    // Spaces around an item are ignored. 0x1234 & 0x0FFF is 0x0234, and the message reports both
    // the raw and the masked value.
    ASSERT_TRUE(run(QStringLiteral("NMBAMSREAD #0x11, 2 ,0x0FFF,ams.bin"))) << message.toStdString();
    EXPECT_EQ(message, QLatin1String("AMS Read Value of 0x1234\nAMS Apply Mask of 0x0FFF gives 0x0234"));
    ASSERT_EQ(link.requests.size(), 1);
    EXPECT_EQ(link.requests[0].code, WireCommand::NmbFuseRead);
    // The two numbers are followed by eight zeros, so the request is ten bytes long.
    EXPECT_EQ(link.requests[0].data, bytes({0x11, 2, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The masked value goes into the file low byte first, the opposite of what READAMSCORDIC does.
    EXPECT_EQ(fileBytes(QStringLiteral("AMS.BIN")), bytes({0x34, 0x02}));
    EXPECT_EQ(engine.AmsReplyLength, 3);

    // A file without a mask is not used; a longer reply ignores mask and file.
    for (const char *line : {"NMBAMSREAD #1,2,,other.bin", "NMBAMSREAD #1,2,0xFF,other.bin"}) {
        // The line with a mask is paired with the four-byte reply and the line without one with
        // the two-byte reply, so each shows a different reason for leaving the file unwritten.
        const bool longReply = QByteArray(line).contains("0xFF");
        link.answers << FakeLink::Answer{true, 0, longReply ? bytes({6, 1, 2, 3, 4}) : bytes({6, 0x34, 0x12})};
        ASSERT_TRUE(run(QString::fromLatin1(line)));
        EXPECT_EQ(message, QLatin1String(longReply ? "AMS Read Value of 0x01020304" : "AMS Read Value of 0x1234"));
        EXPECT_EQ(fileBytes(QStringLiteral("OTHER.BIN")), QByteArray("<missing>")) << line;
    }
}

TEST_F(DeviceSpecific, AmsReadFailures)
{
    // The last reply starts with the accepted 6 but carries ten bytes of data, so its length alone
    // makes it fail.
    const FakeLink::Answer answers[] = {
        {false, 25, {}},
        {true, 0, bytes({0x15, 1, 2})},
        {true, 0, bytes({6, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10})}, // more than the sensor has
    };
    for (const FakeLink::Answer &answer : answers) {
        link.answers << answer;
        EXPECT_FALSE(run(QStringLiteral("NMBAMSREAD #1,2,0xFFFF,ams.bin")));
        EXPECT_EQ(message, QLatin1String("AMS Read failure!"));
    }
    EXPECT_EQ(fileBytes(QStringLiteral("AMS.BIN")), QByteArray("<missing>"));
}

TEST_F(DeviceSpecific, AmsWriteFromAListOrAFile)
{
    // One accepting reply for each of the three writes below.
    for (int i = 0; i < 3; ++i)
        link.answers << FakeLink::Answer{true, 0, bytes({6})};
    ASSERT_TRUE(run(QStringLiteral("NMBAMSWRITE #1, 2,0x103")));
    EXPECT_EQ(message, QLatin1String("AMS Write PASS!"));
    ASSERT_EQ(link.requests.size(), 1);
    EXPECT_EQ(link.requests[0].code, WireCommand::NmbFuseWrite);
    // Three values and 13 zeros fill the 16 bytes of the request; 0x103 is cut to its low byte, 3.
    EXPECT_EQ(link.requests[0].data, bytes({1, 2, 3}) + QByteArray(13, '\0'));

    // A list ends at its first empty item.
    link.requests.clear();
    ASSERT_TRUE(run(QStringLiteral("NMBAMSWRITE #7,,9")));
    // The 9 after the empty item is not sent; its place is filled with zero like the rest.
    EXPECT_EQ(link.requests[0].data, bytes({7}) + QByteArray(15, '\0'));

    // Twenty bytes, 0xA0 to 0xB3, are more than a request holds. A file is cut to its first 16
    // bytes, up to 0xAF, whereas a list that is too long is refused.
    QByteArray twenty;
    for (int i = 0; i < 20; ++i)
        twenty.append(char(0xA0 + i));
    writeFile(QStringLiteral("regs.bin"), twenty);
    link.requests.clear();
    ASSERT_TRUE(run(QStringLiteral("NMBAMSWRITE #regs.bin"))) << message.toStdString();
    EXPECT_EQ(link.requests[0].data, twenty.left(16));
}

TEST_F(DeviceSpecific, AmsWriteFailures)
{
    // The values 0 to 16 make 17, one more than the limit.
    QStringList seventeen;
    for (int i = 0; i < 17; ++i)
        seventeen << QString::number(i);
    EXPECT_FALSE(run(QStringLiteral("NMBAMSWRITE #") + seventeen.join(QLatin1Char(','))));
    EXPECT_EQ(message, QLatin1String("Invalid AMS Write data, more than 16 values"));
    // The count is checked before sending, so the device never receives part of a list.
    EXPECT_TRUE(link.requests.isEmpty());

    for (const FakeLink::Answer &answer : {FakeLink::Answer{true, 0, bytes({0x15})}, FakeLink::Answer{false, 25, {}}}) {
        link.answers << answer;
        EXPECT_FALSE(run(QStringLiteral("NMBAMSWRITE #1,2")));
        EXPECT_EQ(message, QLatin1String("AMS Write failed!"));
    }
}

TEST_F(DeviceSpecific, CalibrationByteWriteRunsTheLineOfItsDestination)
{
    noteSubLines({ScriptCode::SETDB, ScriptCode::NMBFLASHWRITE, ScriptCode::NMBEEPROMWRITE});
    // 0x9A is 154, the decimal form in which the value appears in the lines below.
    state.OscCalByte = 0x9A;
    struct Case
    {
        const char *line;
        const char *subLine;
    };
    // The destination chooses the inner command: flash takes the value as a two-byte WORD, EEPROM
    // as one BYTE, the database as an assignment. The address is passed on as upper-cased text,
    // not converted, hence 0X1FFE.
    const Case cases[] = {
        {"WRITEOSCALBYTE FLASH 0x1FFE", "NMBFlashWrite 0X1FFE 2 WORD 154"},
        {"WriteOscalByte eeprom 16", "NMBEepromWrite 16 1 BYTE 154"},
        {"writeoscalbyte database @ProgStatus.OscCal", "SetDB @PROGSTATUS.OSCCAL=154"},
    };
    for (const Case &c : cases) {
        subLines.clear();
        // Preset because the command leaves the message alone on success; an old text would
        // otherwise hide a change.
        message = QStringLiteral("unchanged");
        ASSERT_TRUE(run(QString::fromLatin1(c.line))) << c.line;
        EXPECT_EQ(subLines, QStringList{QLatin1String(c.subLine)});
        EXPECT_EQ(message, QLatin1String("unchanged")) << "the sub-line's text stays out";
    }

    failingCode = ScriptCode::NMBFLASHWRITE;
    message = QStringLiteral("unchanged");
    EXPECT_FALSE(run(QStringLiteral("WRITEOSCALBYTE FLASH 0x1FFE")));
    // The result passes on the failure, but the inner line's text is dropped here, unlike in
    // READAGC and ERASEFLASHSECTOR.
    EXPECT_EQ(message, QLatin1String("unchanged"));

    subLines.clear();
    EXPECT_FALSE(run(QStringLiteral("WRITEOSCALBYTE RAM 0x10")));
    EXPECT_EQ(message, QLatin1String("Unknown destination for Calibration byte, can be Database, Flash or Eeprom!"));
    // An unknown destination is refused before any inner line runs.
    EXPECT_TRUE(subLines.isEmpty());
}

TEST_F(DeviceSpecific, AgcReadRunsItsThreeLinesWithTheCommandsMessage)
{
    noteSubLines({ScriptCode::NMBEEPROMWRITE, ScriptCode::NMBEEPROMREAD});
    ASSERT_TRUE(run(QStringLiteral("READAGC")));
    EXPECT_EQ(message, QLatin1String("Read AGC Value successfully"));
    // The order matters: the first line sets 0x0080 at address 0x022, the second reads 0x02C while
    // that is in place, and the third puts zero back at 0x022.
    EXPECT_EQ(subLines, (QStringList{QStringLiteral("NMBEepromWrite 0x022 2 WORD 0x0080"),
                                     QStringLiteral("NMBEepromRead 0x02C 2 WORD"),
                                     QStringLiteral("NMBEepromWrite 0x022 2 WORD 0x0000")}));

    subLines.clear();
    failingCode = ScriptCode::NMBEEPROMREAD;
    EXPECT_FALSE(run(QStringLiteral("READAGC")));
    // On failure the inner line's text becomes the command's message; on success the command uses
    // its own.
    EXPECT_EQ(message, QLatin1String("sub-line failed"));
    EXPECT_EQ(subLines.size(), 2) << "the write after a failed read is not run";
}

TEST_F(DeviceSpecific, SectorEraseRunsTheEraseOfTheRangeWithoutItsEnd)
{
    noteSubLines({ScriptCode::NMBEEPROMWRITE});
    struct Case
    {
        const char *line;
        const char *subLine; // nullptr: fails with text
        const char *text;
    };
    // The inner line takes a start and a count, so the end has to be converted: 0x10,0x20 gives 32
    // - 16 = 16. A missing end counts as 1023, so start 4 gives 1019. A start that is no number
    // counts as 0. Equal start and end, or a start of 1024, leave nothing to erase and fail.
    const Case cases[] = {
        {"ERASEFLASHSECTOR 4", "NMBEepromWrite 4 1019 ERASE", "Erased device successfully"},
        {"ERASEFLASHSECTOR 0x10,0x20", "NMBEepromWrite 16 16 ERASE", "Erased device successfully"},
        {"ERASEFLASHSECTOR x,10", "NMBEepromWrite 0 10 ERASE", "Erased device successfully"},
        {"ERASEFLASHSECTOR 4,4", nullptr, "ERROR - EraseFlashSector sector count to erae is 0"},
        {"ERASEFLASHSECTOR 1024", nullptr, "ERROR - EraseFlashSector sector count to erae is 0"},
        {"ERASEFLASHSECTOR", nullptr, "ERROR - EraseFlashSector no parameters passed"},
    };
    for (const Case &c : cases) {
        subLines.clear();
        // The return value is expected to be true exactly where the case names an inner line.
        EXPECT_EQ(run(QString::fromLatin1(c.line)), c.subLine != nullptr) << c.line;
        EXPECT_EQ(message, QLatin1String(c.text)) << c.line;
        // A refused range must not run any erase, so the list is expected to be empty.
        EXPECT_EQ(subLines, c.subLine ? QStringList{QLatin1String(c.subLine)} : QStringList()) << c.line;
    }

    failingCode = ScriptCode::NMBEEPROMWRITE;
    EXPECT_FALSE(run(QStringLiteral("ERASEFLASHSECTOR 4")));
    // When the erase itself fails, its own text reaches the script instead of one of the range
    // errors.
    EXPECT_EQ(message, QLatin1String("sub-line failed"));
}

} // namespace
