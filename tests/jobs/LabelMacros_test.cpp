// Label macros without a database: macro lists of print lines, the sub-string forms, the
// checksum, template references and label files, the printing options, and the Zebra print
// for a channel without a record (templates, SmartStart steps, the bytes at the port).

#include "jobs/LabelFiles.h"

#include "common/ScriptedPrompts.h"
#include "common/TestEngine.h"
#include "engine/PellState.h"
#include "engine/RecordOps.h"
#include "jobs/LabelPrinting.h"
#include "platform/KWMessageDlg.h"
#include "platform/Paths.h"
#include "platform/UtilsVCL.h"
#include "jobs/Jobs.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

using labeltest::LabelFiles;

// Tests the way from a PRINT line to the bytes at a printer port. The first tests feed tables of
// texts to the free functions that build the macro list, expand the sub-string forms and put in
// the checksum. The LabelPrint tests then drive the LabelPrinting object of an engine whose
// scripts, options and port file lie in a private folder. Most of them go through print, which
// clears the message first. Because takePort removes the port file after reading it, a later check
// that the file is absent shows that nothing more was sent.
struct ListCase
{
    const char *line;
    QStringList expected;
};

TEST(LabelMacroList, FieldsFromTheThirdOnUpToTheFirstEmptyOne)
{
    // The line is cut at '#': the first field is the command, the second the template, and macros
    // start at the third. A field "%NAME%@value" becomes "%NAME%=value", while one that starts
    // with '@' fills %SERIAL% and then %SERIAL2%. In the second case the blanks around the parts
    // are dropped, and the empty field in "##" ends the list before %B%.
    const ListCase cases[] = {
        {"PRINT#T.TXT#%NAME%@PROGSTATUS.BARCODE#@123@456",
         {"%NAME%=PROGSTATUS.BARCODE", "%SERIAL%=123", "%SERIAL2%=456"}},
        {"PRINT#T.TXT# @ 123 # %A% @ x ##%B%@y", {"%SERIAL%=123", "%A%=x"}},
        {"PRINT#T.TXT#@123@", {"%SERIAL%=123"}},
        {"PRINT#T.TXT#%A%", {"%A%="}},
        {"PRINT#T.TXT", {}},
        {"PRINT", {}},
    };
    for (const ListCase &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(MacroListFromPrintLine(QLatin1String(c.line)), c.expected);
    }
}

// Shared by two tables. The checksum cases leave value empty, because ReplaceChecksum takes
// nothing but the text.
struct FormCase
{
    const char *text;
    const char *value;
    const char *expected;
};

TEST(LabelSubStrings, FormsExpandFromLeftToRight)
{
    // Steps inside one form are applied from left to right, and positions count from 1: 1234-5678
    // without dashes is 12345678, and SUB=3,4 of that is 3456. A start of 0 works like 1, a length
    // past the end is cut (SUB=8,10 gives 78), and a start behind the end or a length of 0 gives
    // nothing. ENCODE16BITSTO5DECIMALS turns four hex digits into five decimal ones, so 0001FFFF
    // becomes 00001 and 65535.
    const FormCase cases[] = {
        {"%SERIAL#STRIPDASHES#SUB=3,4%", "1234-5678", "3456"},
        {"%SERIAL#1#4%", "1234-5678", "1234"},
        {"%SERIAL#X%", "1234-5678", "%SERIAL#X%"},
        {"<%SERIAL#SUB=0,2%|%SERIAL#SUB=8,10%|%SERIAL#SUB=20,2%|%SERIAL#SUB=2,0%>", "1234-5678", "<12|78||>"},
        // A form that ends the expansion leaves it and every later form as written; an
        // identical occurrence of a form already expanded still takes its value.
        {"a%SERIAL#SUB=1,4%b%SERIAL#SUB=1%c%SERIAL#2#2%d%SERIAL#SUB=1,4%", "1234-5678",
         "a1234b%SERIAL#SUB=1%c%SERIAL#2#2%d1234"},
        {"%SERIAL#%%SERIAL#1#1%", "1234", "%SERIAL#%%SERIAL#1#1%"},
        {"%SERIAL#1#%", "1234", "%SERIAL#1#%"},
        {"%SERIAL#SUB=-1,2%", "1234", "%SERIAL#SUB=-1,2%"},
        {"%SERIAL#1#2", "1234", "%SERIAL#1#2"},
        {"%SERIAL#HEXTOASCII%", "414200", "AB"},
        {"%SERIAL#HEXTOASCII%", "41FF", "A*"},
        {"%SERIAL#HEXTOASCII%", "0x6162", "ab"},
        {"%SERIAL#ENCODE16BITSTO5DECIMALS%", "0001FFFF", "0000165535"},
        {"%SERIAL#STRIPDASHES#HEXTOASCII#SUB=2,1%", "41-42-43", "B"},
        // The plain form and other macros are not forms of this one.
        {"%SERIAL% %SERIAL2#1#2% %SERIAL#SUB=1,4%", "1234-5678", "%SERIAL% %SERIAL2#1#2% 1234"},
        // A value that holds a form is inserted once, never expanded again.
        {"[%SERIAL#SUB=1,30%] [%SERIAL#SUB=1,30%]", "v%SERIAL#SUB=1,4%", "[v%SERIAL#SUB=1,4%] [v%SERIAL#SUB=1,4%]"},
    };
    for (const FormCase &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ReplaceWithSerialSubString(QLatin1String(c.text), QStringLiteral("%SERIAL%"), QLatin1String(c.value)),
                  QLatin1String(c.expected));
    }
    // The macro may be named without its closing sign.
    EXPECT_EQ(ReplaceWithSerialSubString(QStringLiteral("%DSK#STRIPDASHES%"), QStringLiteral("%DSK"),
                                         QStringLiteral("1-2")),
              QStringLiteral("12"));
    // A value that is not hex leaves the function as an exception, not as unchanged text.
    // ZebraPrint turns the same failure into a false result with a message, as
    // WithoutChannelTheTextIsTheLabel checks.
    EXPECT_THROW(ReplaceWithSerialSubString(QStringLiteral("%SERIAL#ENCODE16BITSTO5DECIMALS%"),
                                            QStringLiteral("%SERIAL%"), QStringLiteral("zz")),
                 EConvertError);
}

TEST(LabelChecksum, DigitsOfTheTextBehindUpToLineEndOrCommand)
{
    // The digits take the macro's place and cover just the text that follows it. "abc" gives 43417
    // whether the text ends there, at a line feed or at "^FS", and an empty stretch gives 55865.
    // With two macros in a text, the first stops at its own line end. The macro name is matched by
    // case, so %checksum% stays.
    const FormCase cases[] = {
        {"%CHECKSUM%abc", "", "43417abc"},
        {"x%CHECKSUM%", "", "x55865"},
        {"%CHECKSUM%\r\nabc", "", "55865\r\nabc"},
        {"%CHECKSUM%abc^FSxyz", "", "43417abc^FSxyz"},
        {"%CHECKSUM%abc\n%CHECKSUM%", "", "43417abc\n55865"},
        {"%checksum%abc", "", "%checksum%abc"},
        {"%checksum%%CHECKSUM%abc", "", "%checksum%43417abc"},
    };
    for (const FormCase &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ReplaceChecksum(QLatin1String(c.text)), QLatin1String(c.expected));
    }
    // Only the first thousand characters behind the macro count.
    const QString thousand(1000, QLatin1Char('a'));
    // The texts differ in their last character anyway, so just the five leading digits are
    // compared. Here the differing character is number 1001 and must not matter; in the next check
    // it is number 1000 and must.
    EXPECT_EQ(ReplaceChecksum(QStringLiteral("%CHECKSUM%") + thousand + QLatin1Char('b')).left(5),
              ReplaceChecksum(QStringLiteral("%CHECKSUM%") + thousand + QLatin1Char('c')).left(5));
    EXPECT_NE(ReplaceChecksum(QStringLiteral("%CHECKSUM%") + thousand.left(999) + QLatin1Char('b')).left(5),
              ReplaceChecksum(QStringLiteral("%CHECKSUM%") + thousand.left(999) + QLatin1Char('c')).left(5));
}

// Gives each test an engine with one channel, number 0, that has no database record behind it, and
// a Zebra printer whose port is a plain file.
class LabelPrint : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Checked first, since attach creates the script folder and writes options inside this
        // directory.
        ASSERT_TRUE(files.dir.isValid());
        engine.ChannelFrames[0] = &frame;
        engine.iNumBrix = 1;
        engine.NoDialogs = true;
        files.attach(engine);
        labels().Locale = DateTimeLocale::english();
        // A fixed clock makes the expanded %DATE% comparable: 5 March 2026 is printed day first,
        // as 05/03/2026 07:08:09.
        labels().Now = [] { return QDateTime(QDate(2026, 3, 5), QTime(7, 8, 9)); };
        // Replaces the arguments of the test program, so that a switch such as /dontprint is
        // present just where a test sets it.
        labels().CommandLine = QStringList{QStringLiteral("corvane")};
    }

    // Fetched anew on each call, yet what SetUp assigns must still be there later, so Jobs::of has
    // to hand out the same object for the same engine.
    LabelPrinting &labels() { return Jobs::of(engine).labels; }

    // Channel -1 makes templ the label text itself; with channel 0 it names a template file in the
    // script folder.
    bool print(int channel, const QString &templ, const MacroList &macros = {})
    {
        message.clear();
        return labels().ZebraPrint(channel, files.port(), templ, macros, message);
    }

    // A production control file in the script folder with a label file beside it.
    QString smartStart(const QByteArray &entries, const QByteArray &label = "^FD%UUID16%^FS\n^FD%SMARTLABEL%^FS")
    {
        files.write(QStringLiteral("scripts/pcf/label.txt"), label);
        return files.write(QStringLiteral("scripts/pcf/unit.csv"), entries);
    }

    // Declared before the engine and therefore destroyed after it: the engine is handed a plain
    // pointer to the configuration that this object owns.
    LabelFiles files;
    TestEngine engine;
    PellState frame;
    QString message;
};

TEST_F(LabelPrint, PrintingOptionsAndGlobalTemplates)
{
    // attach is not called for this one, so its configuration holds no options and the getters
    // show their defaults.
    LabelFiles empty;
    engine.SetGlobalDataInifile(empty.config.get());
    EXPECT_EQ(labels().GetPrinterType(), 0);
    EXPECT_EQ(labels().GetParallelPrinterPort(), QStringLiteral("LPT1"));
    EXPECT_EQ(labels().GetPrinterName(), QString());

    QString templ = QStringLiteral("preset");
    // An empty result still counts as success, and it overwrites the preset name.
    EXPECT_TRUE(labels().ExpandTemplate(0, QStringLiteral("GLOBAL_PRINT_PASS"), templ, message));
    EXPECT_EQ(templ, QString()) << "nothing chosen and nothing configured";

    // The engine outlives the local configuration used above, so it must be pointed back at the
    // fixture's one before this body ends.
    engine.SetGlobalDataInifile(files.config.get());
    files.option(QStringLiteral("Printing"), QStringLiteral("2"));
    files.option(QStringLiteral("Brother Printer"), QStringLiteral("QL-700"));
    files.option(QStringLiteral("Printing Pass Template"), QStringLiteral("pass.txt"));
    files.option(QStringLiteral("Printing Fail Template"), QStringLiteral("fail.txt"));
    EXPECT_EQ(labels().GetPrinterType(), 2);
    EXPECT_EQ(labels().GetParallelPrinterPort(), files.port());
    EXPECT_EQ(labels().GetPrinterName(), QStringLiteral("QL-700"));

    struct Case
    {
        const char *reference;
        const char *expected;
    };
    // The reference is matched by case. Lower-case names and ordinary file names are no
    // references, so they succeed and leave templ alone.
    const Case fromConfiguration[] = {{"GLOBAL_PRINT_PASS", "pass.txt"},
                                      {"GLOBAL_PRINT_FAIL", "fail.txt"},
                                      {"global_print_pass", "preset"},
                                      {"LABEL.TXT", "preset"}};
    for (const Case &c : fromConfiguration) {
        SCOPED_TRACE(c.reference);
        // Set again for each case, because an untouched templ would otherwise still hold the
        // result of the case before.
        templ = QStringLiteral("preset");
        EXPECT_TRUE(labels().ExpandTemplate(0, QLatin1String(c.reference), templ, message));
        EXPECT_EQ(templ, QLatin1String(c.expected));
    }

    // A choice made for the run comes first.
    engine.GlobalProjectsList = {QStringLiteral("global_print_pass=/chosen/unit.csv")};
    EXPECT_TRUE(labels().ExpandTemplate(0, QStringLiteral("GLOBAL_PRINT_PASS"), templ, message));
    EXPECT_EQ(templ, QStringLiteral("/chosen/unit.csv"));
    EXPECT_TRUE(labels().ExpandTemplate(0, QStringLiteral("GLOBAL_PRINT_FAIL"), templ, message));
    EXPECT_EQ(templ, QStringLiteral("fail.txt"));
}

TEST_F(LabelPrint, FieldReferenceWithoutRecordFailsWithTheFieldReadersText)
{
    QString expected;
    QString value;
    // The expected text is taken from the field reader itself, so the test holds whatever its
    // wording is. What it demands is that ExpandTemplate passes that text on unchanged.
    ASSERT_FALSE(engine.records().GetWriteData(0, value, QStringLiteral("ProgStatus.ProductionControlFile"), expected));
    QString templ = QStringLiteral("preset");
    // The blanks around the field name and the part behind the second '@' must not change the
    // outcome. After the failure templ and the frame's control file are as they were.
    EXPECT_FALSE(labels().ExpandTemplate(0, QStringLiteral(" @ ProgStatus.ProductionControlFile @ x"), templ, message));
    EXPECT_EQ(message, expected);
    EXPECT_EQ(templ, QStringLiteral("preset"));
    EXPECT_EQ(frame.GetProductionControlFile(), QString());
}

TEST_F(LabelPrint, LabelFilesEndEveryLineWithCrLf)
{
    QString text, error;
    // Covers three line endings: a bare line feed becomes CR LF, an existing CR LF is not doubled,
    // and the last line gets an ending it did not have.
    const QString file = files.write(QStringLiteral("it's.txt"), "^XA\n^FD1^FS\r\n^XZ");
    ASSERT_TRUE(LabelPrinting::GenerateLabel(file, text, error)) << error.toStdString();
    EXPECT_EQ(text, QStringLiteral("^XA\r\n^FD1^FS\r\n^XZ\r\n"));

    const QString missing = files.path(QStringLiteral("it's gone.txt"));
    EXPECT_FALSE(LabelPrinting::GenerateLabel(missing, text, error));
    // An apostrophe in the path is doubled inside the quoted message, so "it's gone.txt" appears
    // as "it''s gone.txt".
    EXPECT_EQ(error, QStringLiteral("ERROR - Failed to find label template '") + files.path(QStringLiteral("it''s gone.txt"))
                         + QLatin1Char('\''));
}

TEST_F(LabelPrint, WithoutChannelTheTextIsTheLabel)
{
    // Without a channel %ID%, %DATE% and %TESTSUMMARY% stay as written, while the macros passed in
    // and the checksum are still replaced. %CHECKSUM% stands right before "^FS", so it covers
    // nothing and gives 55865.
    const QString text = QStringLiteral("^XA^FD%SERIAL#SUB=1,4% %SERIAL2%^FS\n^FD%ID% %DATE% %TESTSUMMARY%^FS\n"
                                        "^FD%CHECKSUM%^FS^FD\u00e9\u20ac\u03a9^FS^XZ");
    ASSERT_TRUE(print(-1, text, {QStringLiteral("%SERIAL%=1234-5678"), QStringLiteral("%SERIAL2%=B")}))
        << message.toStdString();
    // The label goes out in Windows-1252, one byte per character: the e with acute is E9, the euro
    // sign is 80, and the omega, which that code page lacks, becomes a question mark.
    const QByteArray expected = "^XA^FD1234 B^FS\r\n^FD%ID% %DATE% %TESTSUMMARY%^FS\r\n"
                                "^FD55865^FS^FD\xe9\x80?^FS^XZ\r\n";
    EXPECT_EQ(files.takePort(), expected);
    EXPECT_EQ(LabelFiles::read(Paths::userDataFolder() + QStringLiteral("/zebra.txt")), expected)
        << "the label file stays behind";

    // A value that a form cannot convert fails the print, and nothing goes out.
    EXPECT_FALSE(print(-1, QStringLiteral("^FD%S#ENCODE16BITSTO5DECIMALS%^FS"), {QStringLiteral("%S%=zz")}));
    EXPECT_TRUE(message.startsWith(QStringLiteral("Error printing - "))) << message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(files.port()));
}

TEST_F(LabelPrint, ChannelTemplatesResolveInTheScriptFolder)
{
    files.write(QStringLiteral("scripts/Labels/Box.txt"), "^FD%ID%|%DATE%|%TESTSUMMARY%|%SERIAL%^FS");
    frame.SetId(-1);
    // The name differs from the file on disk in case and uses a backslash, and it must still be
    // found on a file system that tells case apart.
    ASSERT_TRUE(print(0, QStringLiteral("labels\\BOX.TXT"), {QStringLiteral("%SERIAL%=S1")})) << message.toStdString();
    EXPECT_EQ(files.takePort(), QByteArray("^FD-1|05/03/2026 07:08:09|Programming PASSED\r\n|S1^FS\r\n"));

    struct Case
    {
        const char *templ;
        QString expected;
    };
    // An empty name is reported without a path, and a folder is refused just like a missing file.
    // The others are reported with the full path in the script folder.
    const Case failures[] = {
        {"missing.txt", QStringLiteral("Failed to find printing template file ") + files.path(QStringLiteral("scripts/missing.txt"))},
        {"", QStringLiteral("Failed to find printing template file ")},
        {"Labels", QStringLiteral("Failed to find printing template file ") + files.path(QStringLiteral("scripts/Labels"))},
    };
    for (const Case &c : failures) {
        SCOPED_TRACE(c.templ);
        EXPECT_FALSE(print(0, QLatin1String(c.templ)));
        EXPECT_EQ(message, c.expected);
    }
    EXPECT_FALSE(QFileInfo::exists(files.port()));
}

TEST_F(LabelPrint, ProductionControlFilesNeedTheirQrString)
{
    struct Case
    {
        const char *name;
        QByteArray text;
        bool ok;
        const char *message;
    };
    // The content decides what a control file is, not the extension: nolabels.txt is not printed
    // as a label text. With a valid QR string but no LABELCONTROL entry the print succeeds and
    // sends nothing. The last two cases fail on the QR string, first for lacking %DSK%, then for
    // using %UUID16FORMAT% without an entry that defines it.
    const Case cases[] = {
        {"plain.csv", "PRODUCTNAME,Sensor\r\n", false, "Error - Invalid Production Control File"},
        {"nolabels.txt", "QRCODE,90%DSK%\r\n", true, ""},
        {"nodsk.csv", "QRCODE,9001\r\nLABELCONTROL,label.txt\r\n", false,
         "ERROR - Invalid QR String in Production Control File. The QR String must contain %DSK% macro definition "
         "otherwise DSK value will not be encoded into the QR string"},
        {"noformat.csv", "QRCODE,90%DSK%%UUID16FORMAT%\r\nLABELCONTROL,label.txt\r\n", false,
         "ERROR - Invalid Production Control File. The QR String contains %UUID16FORMAT%, but this is undefined!"},
    };
    // These control files lie directly in the script folder, so their label must too. With it in
    // place, the failures below cannot come from a missing label.
    files.write(QStringLiteral("scripts/label.txt"), "^FD%SMARTLABEL%^FS");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        files.write(QStringLiteral("scripts/") + QLatin1String(c.name), c.text);
        EXPECT_EQ(print(0, QLatin1String(c.name), {QStringLiteral("%DSK%=1-2")}), c.ok);
        EXPECT_EQ(message, QLatin1String(c.message));
        EXPECT_FALSE(QFileInfo::exists(files.port())) << "nothing is printed";
    }

    // A label file the control file names but that is not there.
    smartStart("QRCODE,90%DSK%\r\nLABELCONTROL,gone.txt\r\n");
    EXPECT_FALSE(print(0, QStringLiteral("pcf/unit.csv")));
    EXPECT_EQ(message, QStringLiteral("ERROR - Failed to find label template '") + files.path(QStringLiteral("scripts/pcf/gone.txt"))
                           + QLatin1Char('\''));
}

TEST_F(LabelPrint, Uuid16FormatRewritesTheUuid)
{
    struct Case
    {
        const char *code;
        const char *uuid;
    };
    // The code chooses how %UUID16% appears on the label: 4142 is shown as hex or as the
    // characters AB, with "sn:", "UUID:" or no prefix.
    const Case cases[] = {{"01", "AB"},        {"02", "sn:4142"},   {"03", "sn:AB"},
                          {"04", "UUID:4142"}, {"05", "UUID:AB"},   {"07", "4142"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        // The QR string is made of the fixed 90, the DSK without its dash (1234567890), the UUID
        // as 0x4142 = 16706, and the code. It stays the same for the different UUID styles apart
        // from the code at its end.
        smartStart("UUID16FORMAT," + QByteArray(c.code) + "\r\nQRCODE,90%DSK%%UUID16%|%UUID16FORMAT%\r\n"
                   "LABELCONTROL,label.txt\r\n");
        ASSERT_TRUE(print(0, QStringLiteral("pcf/unit.csv"), {QStringLiteral("%DSK%=12345-67890"), QStringLiteral("%UUID16%=4142")}))
            << message.toStdString();
        // The QR string takes the DSK as digits and the UUID as five-digit words.
        EXPECT_EQ(files.takePort(),
                  "^FD" + QByteArray(c.uuid) + "^FS\r\n^FD901234567890" + "16706|" + QByteArray(c.code) + "^FS\r\n");
    }
}

TEST_F(LabelPrint, DontPrintShowsTheLabelAndPutsItOnTheClipboard)
{
    ScriptedPrompts prompts;
    prompts.answerMessage(mrOk, QStringLiteral("Test Printing\n^FDB7^FS"));
    // The switch counts even with "=no" behind it; its presence is what stops the printing.
    labels().CommandLine = QStringList{QStringLiteral("corvane"), QStringLiteral("/dontprint=no")};
    const QString zebra = Paths::userDataFolder() + QStringLiteral("/zebra.txt");
    // Other prints leave this file behind in the same data folder, so it has to go first for the
    // check below to mean something.
    QFile::remove(zebra);
    ASSERT_TRUE(print(-1, QStringLiteral("^FD%SERIAL%^FS"), {QStringLiteral("%SERIAL%=B7")})) << message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(files.port()));
    EXPECT_FALSE(QFileInfo::exists(zebra));
    // The shown and copied text has no line ending at its end, unlike the label that is sent to a
    // port.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("^FDB7^FS"));
}

TEST_F(LabelPrint, PortsThatCannotTakeTheLabelFailThePrint)
{
    // Covers device names, a path that is not absolute, network and queue prefixes with nothing
    // behind them, and a file in a folder that does not exist.
    for (const char *port : {"LPT2", "COM1", "relative.out", "tcp:", "cups:", "/no/such/folder/port.out"}) {
        SCOPED_TRACE(port);
        message.clear();
        EXPECT_FALSE(labels().ZebraPrint(-1, QLatin1String(port), QStringLiteral("^XA^XZ"), {}, message));
        // The operator's text, then why.
        EXPECT_TRUE(message.startsWith(QStringLiteral("Error printing label, failed to copy file to ") + QLatin1String(port)
                                       + QLatin1Char('\n')))
            << message.toStdString();
        // Takes what follows the first line break; the size check makes sure that a reason is
        // given, without fixing its wording, which may come from the system.
        EXPECT_GT(message.section(QLatin1Char('\n'), 1).size(), 3) << message.toStdString();
    }
}

TEST_F(LabelPrint, LabelFileThatCannotBeWrittenStopsThePrint)
{
    // The data folder cannot be made where a file stands in its way.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    // The variable belongs to the whole process, so it is put back right after the print.
    // Otherwise later tests would look for their data folder below a plain file.
    qputenv("XDG_DATA_HOME", files.write(QStringLiteral("not-a-folder"), "x").toLocal8Bit());
    EXPECT_FALSE(print(-1, QStringLiteral("^XA^XZ")));
    qputenv("XDG_DATA_HOME", saved);
    EXPECT_EQ(message, QStringLiteral("Failed to create printing temporray file."));
    EXPECT_FALSE(QFileInfo::exists(files.port()));
}

TEST_F(LabelPrint, PrintLineFollowsThePrinterKind)
{
    files.write(QStringLiteral("scripts/box.txt"), "^FD%SERIAL%/%SERIAL2%^FS");
    const QString line = QStringLiteral("PRINT#box.txt#@A1@B2");

    // Options are read at print time: changing the value in the configuration is enough to switch
    // the printer kind between the calls below.
    files.option(QStringLiteral("Printing"), QStringLiteral("0"));
    // The line refers to a field that cannot be read, so success shows that PrintLine returns
    // before it looks at the template.
    EXPECT_TRUE(labels().PrintLine(0, QStringLiteral("PRINT#@No.Field@"), message)) << "printing off resolves nothing";
    EXPECT_FALSE(QFileInfo::exists(files.port()));

    files.option(QStringLiteral("Printing"), QStringLiteral("1"));
    ASSERT_TRUE(labels().PrintLine(0, line, message)) << message.toStdString();
    EXPECT_EQ(files.takePort(), QByteArray("^FDA1/B2^FS\r\n"));

    // Brother templates go to the job bound for them, with the Brother printer's name.
    files.option(QStringLiteral("Printing"), QStringLiteral("2"));
    files.option(QStringLiteral("Brother Printer"), QStringLiteral("QL-700"));
    // With no Brother job bound the line fails; it does not fall back to the Zebra port.
    EXPECT_FALSE(labels().PrintLine(0, line, message));
    QStringList seen;
    // The lambda keeps a reference to the local list, so it must not be called once this body has
    // ended.
    labels().BrotherPrint = [&](int channel, const QString &printer, const QString &templ, MacroList macros, QString &) {
        seen << QString::number(channel) << printer << templ << macros;
        return true;
    };
    EXPECT_TRUE(labels().PrintLine(0, line, message));
    // The job gets the template name as the line gives it, not resolved to a path, and the macros
    // already in "name=value" form.
    EXPECT_EQ(seen, (QStringList{"0", "QL-700", "box.txt", "%SERIAL%=A1", "%SERIAL2%=B2"}));
}

} // namespace
