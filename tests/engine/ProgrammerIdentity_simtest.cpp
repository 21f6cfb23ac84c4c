// A programmer's information lines and its RTF report, read from the simulator.

#include "platform/FileVersion.h"
#include "ProgrammerRig.h"

#include "common/ScriptedPrompts.h"
#include "engine/RecordOps.h"
#include "platform/Clock.h"
#include "platform/RtfReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>

namespace {

// Fixture for reading a programmer's information through GetProgInfo. SetUp moves the script
// folder into a temporary directory and pins the report's clock and date formats, so the texts and
// paths the tests compare are exact. info() runs the call and leaves the type it handed back in
// lastType.
class IdentitySim : public ProgrammerRig
{
protected:
    void SetUp() override
    {
        ProgrammerRig::SetUp();
        ASSERT_TRUE(scratch.isValid());
        // Reports go to a folder below ScriptPath, so it points into the temporary directory,
        // which is deleted together with the fixture.
        engine.ScriptPath = scratch.path() + QStringLiteral("/scripts");
        ASSERT_TRUE(QDir().mkpath(engine.ScriptPath));
        RecordOps &records = engine.records();
        // With the two formats set below, this fixed moment prints as "05/06/2024 13:14:15", day
        // before month, which is the text the report test expects.
        records.ReportClock = [] { return QDateTime(QDate(2024, 6, 5), QTime(13, 14, 15)); };
        records.ReportFormat.shortDate = QStringLiteral("dd/MM/yyyy");
        records.ReportFormat.longTime = QStringLiteral("HH:mm:ss");
    }

    // The result is checked with EXPECT, so the list is returned even after a mismatch. Callers
    // therefore check its size before they index it.
    QStringList info(int channel, bool expectOk = true)
    {
        // Both output arguments start with values that no test here expects back, so a call that
        // left the old list or the old type in place would be noticed.
        QStringList list{QStringLiteral("left over")};
        TProgTypes type = ptHarrow103;
        EXPECT_EQ(engine.programmer().GetProgInfo(channel, list, type, false), expectOk);
        lastType = type;
        return list;
    }

    QTemporaryDir scratch;
    ScriptedPrompts prompts;
    TProgTypes lastType = ptUnknown;
};

TEST_F(IdentitySim, LinesOfTheSimulatedProgrammer)
{
    const QStringList lines = info(1);
    // The whole list is compared, so order counts. Entries have the form name=value: the empty one
    // separates the options from the record, and the heading has an empty value. Other tests rely
    // on these positions, such as 0 for the serial number, 10 for the page mode and 13 for the
    // keypad.
    const QStringList expected{
        "Serial Number=100001",
        "Programmer Type (Hardware)=107 - Wren Series I/II",
        "Programmer Type (Firmware)=107 - Wren Series I/II",
        "Firmware=Version 5.33k",
        "Micro Revision=B",
        "Hardware Version=2.10",
        "Update Date=12/3/2021",
        "Test Date=12/3/2021",
        "Number of Updates=2",
        "Bootloader Version=1.10",
        "Programmer Internal FLASH Page Mode=256",
        "",
        "Programmer Options:=",
        "Lock keypad (TTL Control mode)=Enabled",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(lastType, ptWren);
    // The frame of channel 1 must agree with the listed lines. Its machine name is the type name
    // with the address added.
    EXPECT_EQ(frames[1].GetVersionNumber(), "Version 5.33k");
    EXPECT_EQ(frames[1].GetMachineName(), "Wren Series I/II @address:1");
    EXPECT_TRUE(prompts.asked().isEmpty());
}

TEST_F(IdentitySim, RecordFieldsModelLetterAndProgrammerOptions)
{
    // An old Harrow: hardware 26 named by the model letter B, whose code the firmware line
    // shows; no bootloader digits; 264-byte pages; an unlocked keypad.
    QByteArray record(32, '\0');
    record[0] = char(26);
    record[1] = 'A';
    record[2] = '1';
    record[3] = '0';
    // The serial number is stored low byte first: 0xD2, 0x04 is 0x04D2, which is listed as 1234.
    record[4] = char(0xD2);
    record[5] = char(0x04);
    record[10] = 7;
    record[11] = 3;
    // The year is stored high byte first, unlike the serial number: 0x07, 0xE1 is 0x07E1, or 2017.
    // With the day 7 and the month 3 set above it gives 7/3/2017.
    record[12] = char(0x07);
    record[13] = char(0xE1);
    // The number of updates is low byte first again: 0x2C, 0x01 is 0x012C, or 300.
    record[20] = char(0x2C);
    record[21] = char(0x01);
    record[24] = ' ';
    program(0, [&](SimProgrammer &p) {
        p.setIdentityRecord(record);
        // The letter decides two lines: its character code, 66, is the firmware type number, and
        // the letter itself is added to the version, so 4.12 is listed as 4.12B.
        p.setModelLetter('B');
        ASSERT_TRUE(p.setFirmware(QStringLiteral("4.12")));
        p.pages256 = false;
        // 0xFE has only its lowest bit clear, and the keypad lock must then be listed as Disabled.
        p.eeprom[0x0E] = char(0xFE);
    });
    const QStringList lines = info(0);
    // ASSERT stops the test here if the list is short, before the fixed indexes below could run
    // past its end.
    ASSERT_EQ(lines.size(), 14);
    EXPECT_EQ(lines[0], "Serial Number=1234");
    EXPECT_EQ(lines[1], "Programmer Type (Hardware)=26 - Harrow100B");
    EXPECT_EQ(lines[2], "Programmer Type (Firmware)=66 - Harrow100B");
    EXPECT_EQ(lines[3], "Firmware=Version 4.12B");
    EXPECT_EQ(lines[5], "Hardware Version=1.0");
    EXPECT_EQ(lines[6], "Update Date=7/3/2017");
    // The date bytes left at zero in the record are listed as 0/0/0; the line is not dropped.
    EXPECT_EQ(lines[7], "Test Date=0/0/0");
    EXPECT_EQ(lines[8], "Number of Updates=300");
    EXPECT_EQ(lines[9], "Bootloader Version=1.04");
    EXPECT_EQ(lines[10], "Programmer Internal FLASH Page Mode=264");
    EXPECT_EQ(lines[13], "Lock keypad (TTL Control mode)=Disabled");
    EXPECT_EQ(lastType, ptHarrow100A);

    // A keypad cell that cannot be read leaves its line out.
    program(0, [](SimProgrammer &p) { p.failCommand(SimCommand::EepromRead, 0); });
    // info() still expects success here: a missing option does not fail the call, and the options
    // heading stays as the last line.
    const QStringList without = info(0);
    ASSERT_EQ(without.size(), 13);
    EXPECT_EQ(without.last(), "Programmer Options:=");
}

TEST_F(IdentitySim, ErasedSerialIsToldWhateverTheMessagesFlagAndStillListed)
{
    // 0xFFFFFFFF is what the test takes for an erased serial number. Read as a signed 32-bit value
    // it is -1, the number expected in the list.
    program(0, [](SimProgrammer &p) { p.setSerialNumber(0xFFFFFFFFu); });
    // The answer has to be queued before the call that asks. It is given only a part of the
    // message; the full wording is checked afterwards. info() passes false as the last argument,
    // and the message must appear all the same.
    prompts.answerMessage(OperatorPrompts::ResultOk, QStringLiteral("Serial number has been erased"));
    const QStringList lines = info(0);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines[0], "Serial Number=-1");
    ASSERT_EQ(prompts.asked().size(), 1);
    EXPECT_EQ(prompts.asked()[0].text, "Programmer Configuration Data is invalid (Serial number has been erased). "
                                       "Please contact Vantora.");
    EXPECT_EQ(prompts.asked()[0].type, OperatorPrompts::MessageType::Error);
}

TEST_F(IdentitySim, UnreadableRecordOrVersionGivesAnEmptyList)
{
    program(0, [](SimProgrammer &p) { p.faults.set(SimFault::Silent); });
    // Empty means that the "left over" line put in by info() is gone too, so a failed read also
    // clears the caller's list.
    EXPECT_TRUE(info(0, false).isEmpty());
    EXPECT_TRUE(prompts.asked().isEmpty()) << "the failed line is the line processor's to tell";

    // The record answers, the firmware version does not (the pause before the text-mode
    // call-back passes at once).
    FakeClock pauses;
    engine.services().clock = &pauses;
    // Channel 1 is used because programmer 0 is still silent from the step above.
    program(1, [](SimProgrammer &p) { p.failCommand(SimCommand::Version, 0); });
    // The lines are all or nothing: the record was read, yet none of its values are handed back
    // once the version fails.
    EXPECT_TRUE(info(1, false).isEmpty());
}

// Adds what the report tests need: a reader for the written RTF and one dialog request.
// GetProgReport changes the request's folder, so successive calls within a test share that state.
class ProgReportSim : public IdentitySim
{
protected:
    // Reads a written report back as the text viewer does.
    static bool readBack(const QString &path, QTextDocument &document)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        return RtfReader::read(file.readAll(), document).ok();
    }

    OperatorPrompts::FileRequest dialog;
};

TEST_F(ProgReportSim, ReportIsWrittenAsRtfInCourierWithBoldHeadings)
{
    // The test does not create this folder. GetProgReport must make it before the dialog opens, or
    // the chosen file could not be written.
    const QString reports = engine.ScriptPath + QStringLiteral("/reports");
    const QString path = reports + QStringLiteral("/report.rtf");
    prompts.answerFile(path, QStringLiteral("Save Programmer Report"));
    QString fileName;
    ASSERT_TRUE(engine.programmer().GetProgReport(0, dialog, fileName));
    // After a save, fileName holds the full path chosen in the dialog, not the name that was
    // proposed.
    EXPECT_EQ(fileName, path);

    const OperatorPrompts::FileRequest &asked = prompts.asked().at(0).fileRequest;
    // The proposed name comes from the type name and the serial number; the spaces and the slash
    // of "Wren Series I/II" become underscores.
    EXPECT_EQ(asked.fileName, "Wren_Series_I_II_Programmer_Info_Serial_100000.RTF");
    EXPECT_EQ(asked.folder, reports) << "the reports folder is made below the script folder";
    EXPECT_EQ(asked.filter, "Rich Text Files (*.RTF)|*.RTF");
    EXPECT_TRUE(asked.save);
    EXPECT_EQ(dialog.folder, reports);

    QTextDocument document;
    ASSERT_TRUE(readBack(path, document));
    QStringList texts;
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next())
        texts << b.text();
    ASSERT_GE(texts.size(), 19);
    EXPECT_EQ(texts[0], QStringLiteral("VATools Development Suite -  ") + FileVersion::programVersionText());
    EXPECT_EQ(texts[1], "");
    EXPECT_EQ(texts[2], "Programmer Report");
    EXPECT_EQ(texts[3], "Created on 05/06/2024 13:14:15");
    EXPECT_EQ(texts[4], "");
    // The name is padded to 50 characters before the tab: "Serial Number" has 13, so 37 spaces
    // follow it.
    EXPECT_EQ(texts[5], QStringLiteral("Serial Number").leftJustified(50) + QStringLiteral("\t100000"));
    EXPECT_EQ(texts[8], QStringLiteral("Firmware").leftJustified(50) + QStringLiteral("\tVersion 5.33k"));
    EXPECT_EQ(texts[16], "");
    // A heading has no value, so it is printed without padding or tab.
    EXPECT_EQ(texts[17], "Programmer Options:");
    EXPECT_EQ(texts[18], QStringLiteral("Lock keypad (TTL Control mode)").leftJustified(50) + QStringLiteral("\tEnabled"));

    // Looks at the first fragment of a block only, so it is used on blocks that contain text; 1, 4
    // and 16 are empty.
    const auto formatOf = [&document](int block) {
        return document.findBlockByNumber(block).begin().fragment().charFormat();
    };
    for (int bold : {0, 2, 17})
        EXPECT_EQ(formatOf(bold).fontWeight(), QFont::Bold) << texts[bold].toStdString();
    for (int plain : {3, 5, 18})
        EXPECT_NE(formatOf(plain).fontWeight(), QFont::Bold) << texts[plain].toStdString();
    for (int any : {0, 5, 17}) {
        EXPECT_EQ(formatOf(any).font().families().value(0, formatOf(any).fontFamilies().toStringList().value(0)), "Courier New");
        EXPECT_EQ(formatOf(any).fontPointSize(), 10);
    }
}

TEST_F(ProgReportSim, TheDialogKeepsItsFolderAndCancelWritesNothing)
{
    // A dialog that has a folder keeps it; a cancelled choice leaves the proposed name.
    dialog.folder = scratch.path();
    prompts.answerFile(std::nullopt);
    QString fileName = QStringLiteral("untouched");
    EXPECT_FALSE(engine.programmer().GetProgReport(1, dialog, fileName));
    // The proposed name is stored before the dialog is shown, so it replaces "untouched" even
    // though nothing was saved.
    EXPECT_EQ(fileName, "Wren_Series_I_II_Programmer_Info_Serial_100001.RTF");
    EXPECT_EQ(prompts.asked().at(0).fileRequest.folder, scratch.path());
    EXPECT_TRUE(QDir(scratch.path()).entryList({QStringLiteral("*.RTF")}, QDir::Files).isEmpty());

    // The next report opens where the last one went; an existing file is replaced.
    const QString elsewhere = scratch.path() + QStringLiteral("/line2");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString path = elsewhere + QStringLiteral("/prog.RTF");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old report");
    old.close();
    prompts.answerFile(path);
    // The same dialog object is passed again, and a successful save moves its folder to that of
    // the chosen file.
    ASSERT_TRUE(engine.programmer().GetProgReport(1, dialog, fileName));
    EXPECT_EQ(dialog.folder, elsewhere);
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().startsWith("{\\rtf1"));

    prompts.answerFile(std::nullopt);
    EXPECT_FALSE(engine.programmer().GetProgReport(1, dialog, fileName));
    EXPECT_EQ(prompts.asked().last().fileRequest.folder, elsewhere);
}

TEST_F(ProgReportSim, ProposedNamesAndFolders)
{
    // An erased serial names the file with -1; a script folder whose "reports" cannot be made
    // (a file of that name is in the way) is offered itself.
    QFile blocker(engine.ScriptPath + QStringLiteral("/reports"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    program(0, [](SimProgrammer &p) {
        p.setSerialNumber(0xFFFFFFFFu);
        // The hyphen in this type name is kept in the file name, unlike spaces and slashes.
        p.setModelLetter('N'); // Wren-MUX
    });
    // The answers are queued in the order of the questions: the erased serial is reported while
    // the lines are read, and the file dialog follows.
    prompts.answerMessage(OperatorPrompts::ResultOk, QStringLiteral("erased")).answerFile(std::nullopt);
    QString fileName;
    EXPECT_FALSE(engine.programmer().GetProgReport(0, dialog, fileName));
    EXPECT_EQ(fileName, "Wren-MUX_Programmer_Info_Serial_-1.RTF");
    EXPECT_EQ(prompts.asked().last().fileRequest.folder, engine.ScriptPath);
}

TEST_F(ProgReportSim, NothingReadNothingAskedAndAFailedWriteIsTold)
{
    program(0, [](SimProgrammer &p) { p.faults.set(SimFault::Silent); });
    QString fileName = QStringLiteral("untouched");
    EXPECT_FALSE(engine.programmer().GetProgReport(0, dialog, fileName));
    // A failed read returns before a name is proposed, unlike a cancelled dialog, which leaves the
    // proposed name behind.
    EXPECT_EQ(fileName, "untouched");
    EXPECT_TRUE(prompts.asked().isEmpty());

    // The chosen file's folder does not exist and is not created, so the write fails and the
    // operator must be told after the dialog has closed.
    const QString path = scratch.path() + QStringLiteral("/missing/folder/prog.RTF");
    prompts.answerFile(path).answerMessage(OperatorPrompts::ResultOk, QStringLiteral("Unable to write the programmer report"));
    EXPECT_FALSE(engine.programmer().GetProgReport(1, dialog, fileName));
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
