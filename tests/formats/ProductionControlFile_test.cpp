/*
 * Writes small production control files into a temporary folder, loads them through
 * ProductionControlFilePreview and compares the coloured preview lines and the collected error
 * text with what is expected. The fixture first puts the referenced script, parameter and label
 * files on disk; a test then takes the good product's entries, changes the few it is about, and
 * loads the result. Expected texts are compared exactly, tabs and spelling included. The last test
 * calls the path helpers directly and needs no files.
 */
#include "formats/ProductionControlFile.h"
#include "formats/RichLinesExpect.h"
#include "platform/UtilsVCL.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace RichColour;

// The preview's separator line is compared as a whole, so the count of 108 dashes matters.
const QString kRule(108, QLatin1Char('-'));
// Read from the left: lead-in 90, version 01, the checksum macro, requested keys 003 and the DSK
// macro, then blocks of a two-digit type, a two-digit length and data. Block 02 has length 20 and
// the digits 00000000010000200259. Block 06 declares 42, though only 22 characters of macros
// follow, so the length cannot be that of the text as it stands here.
const QString kGoodQR = QStringLiteral("9001%CHECKSUM%003%DSK%0220000000000100002002590642%UUID16FORMAT%%UUID16%");
const QString kQRError = QStringLiteral("Error - Invalid QR String in Production Control File.");

class ControlFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test goes on without a
        // folder to write to.
        ASSERT_TRUE(m_dir.isValid());
        // What the good file names, on disk in other letter cases than it writes them.
        for (const char *name : {"scripts/main.vsf", "pcf/DEMO.bpc", "pcf/params.NEF", "pcf/Box.txt", "pcf/a.txt",
                                 "pcf/b.txt", "pcf/c.txt"})
            write(QString::fromLatin1(name), "x");
    }

    QString path(const QString &relative) const { return m_dir.filePath(relative); }

    // Creates the folders on the way and overwrites an existing file, so a test can write the same
    // name several times and each load sees only the latest contents. Returns the full path, ready
    // to be passed to load().
    QString write(const QString &relative, const QByteArray &bytes)
    {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be
        // used in a function that returns one. The local QFile closes on return, so the bytes are
        // written out before the caller reads the file.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return file;
    }

    // A control file of the good product's entries with the ones given replaced or added.
    QString product(const QList<std::pair<QByteArray, QByteArray>> &changes, const QString &name = QStringLiteral("pcf/Product.csv"))
    {
        // The project name contains a comma on purpose: the value must run to the end of the line,
        // and the preview shows that comma as an equals sign.
        QList<std::pair<QByteArray, QByteArray>> entries = {
            {"RELEASEDATE", "20240315-rev B"}, {"AUTHOR", "J. Doe"}, {"SCRIPTNAME", "..\\scripts\\Main.txt"},
            {"PROJECTCOLLECTION", "Demo"},     {"PROJECTNAME", "First,ProjA"}, {"NVRFILENAME", "params.nef"},
            {"MANUFACTURERNAME", "Vantora"},   {"PRODUCTNAME", "Door Sensor"}, {"VERSION", "1.2"},
            {"UUID16FORMAT", "01"},            {"LABELCONTROL", "Box.txt"},  {"QRCODE", kGoodQR.toLatin1()},
        };
        // The first entry with the same key is replaced in place and keeps its position. An
        // unknown key goes to the end.
        for (const auto &[key, value] : changes) {
            // clang 14 (the sanitizer build) captures no structured binding.
            const auto at = std::find_if(entries.begin(), entries.end(), [&k = key](const auto &e) { return e.first == k; });
            if (at == entries.end())
                entries.append({key, value});
            else
                at->second = value;
        }
        // The file opens with a semicolon line, which must leave no trace in the preview.
        QByteArray text = "; Production control file of the door sensor\r\n";
        // A null value leaves the whole line out, which is how tests remove an entry by passing
        // QByteArray(). An empty but non-null value would still write the key and a comma.
        for (const auto &[key, value] : entries)
            if (!value.isNull())
                text += key + ',' + value + "\r\n";
        return write(name, text);
    }

    ProductionControlFilePreview load(const QString &file, bool scriptPanel = false)
    {
        // The locale is passed explicitly, so the expected dates do not hang on the settings of
        // the machine running the test.
        ProductionControlFilePreview preview(DateTimeLocale::english());
        // Must be set before LoadParameters, since it decides there whether a missing script name
        // counts as an error.
        preview.ScriptPanelVisible = scriptPanel;
        preview.LoadParameters(file);
        return preview;
    }

    QTemporaryDir m_dir;
};

TEST_F(ControlFile, GoodSmartStartFileIsExplainedLineByLine)
{
    // Entries such as ..\scripts\Main.txt are relative to the control file's folder. Resolving
    // them must not leave the process in another working directory.
    const QString before = QDir::currentPath();
    const ProductionControlFilePreview preview = load(product({}));
    EXPECT_EQ(QDir::currentPath(), before);
    EXPECT_EQ(preview.FErrorText, QString());
    // The complete preview in order, so an extra, missing or moved line fails. The data of block
    // 02 is read in groups of five decimal digits: 00000, 00001, 00002 and 00259, and the last one
    // is 0x0103 in hexadecimal. The script is found although the entry says Main.txt, because its
    // extension is replaced before the lookup.
    expectLines(preview.Preview, {
        plain(QString()),
        bold(Blue, QStringLiteral("This file contains the production control string for a Z-Wave SmartStart product.")),
        plain(QString()),
        plain(QStringLiteral("Release Date:\t15/03/2024")),
        plain(QStringLiteral("Author:\t\tJ. Doe")),
        plain(QStringLiteral("Script Name:\t\t..\\scripts\\Main.txt")),
        plain(QStringLiteral("Project Collection:\tDemo")),
        plain(QStringLiteral("Project Name:\tFirst=ProjA")),
        plain(QStringLiteral("NVR Param File:\tparams.nef")),
        plain(QStringLiteral("Manufacturer:\tVantora")),
        plain(QStringLiteral("Product Name:\tDoor Sensor")),
        plain(QStringLiteral("Product Version:\t1.2")),
        plain(QString()),
        bold(Blue, QStringLiteral("If the script execution is successful (PASS), then the following label(s) will be printed:")),
        bold(Blue, QStringLiteral("Label 1 - Box.txt")),
        plain(QString()),
        plain(QStringLiteral("QR Code:")),
        segmented(kGoodQR),
        plain(QString()),
        plain(kRule),
        plain(QStringLiteral("The following parameters will be encoded into the 'QR code':")),
        bold(Green, QStringLiteral("Lead-in:\t\tZ")),
        bold(Orange, QStringLiteral("Version:\t\t01 - Version 1 - Smart Start compliant device (S2 Security + Smart Start compliant)")),
        bold(Navy, QStringLiteral("CHECKSUM:\tNot defined - will be replaced on-the-fly")),
        bold(Maroon, QStringLiteral("Requested Keys:\t003")),
        bold(Purple, QStringLiteral("DSK:\t\t\tNot defined - will be replaced on-the-fly")),
        bold(Black, QStringLiteral("Z-Wave config:\tSee 'Z-Wave configuration' section below")),
        bold(Teal, QStringLiteral("UUID:\t\t%UUID16% will be represented as 16 ASCII chars, no delimiters")),
        plain(kRule),
        plain(QString()),
        bold(Black, QStringLiteral("'Z-Wave configuration' parameters:")),
        plain(QString()),
        plain(QStringLiteral("Block Type:\t02(ProductID, Elective)")),
        plain(QStringLiteral("Block Length:\t20")),
        plain(QStringLiteral("Block Data:\t00000000010000200259")),
        plain(QStringLiteral("   ZwManufacturerId: 0x0000")),
        plain(QStringLiteral("   ZwProductType: 0x0001")),
        plain(QStringLiteral("   ZwProductId: 0x0002")),
        plain(QStringLiteral("   ZwApplicationVersion: 0x0103")),
        plain(QString()),
        plain(QStringLiteral("Block Type:\t06(UUID16, Elective)")),
        plain(QStringLiteral("Block Length:\t42")),
        plain(QStringLiteral("Block Data:\t%UUID16FORMAT%%UUID16%")),
        plain(QString()),
        bold(Teal, QStringLiteral("  %UUID16% will be represented as 16 ASCII chars, no delimiters")),
    });
    expectSegments(preview.Preview.at(17), {{QStringLiteral("90"), Green, true},
                                            {QStringLiteral("01"), Orange, true},
                                            {QStringLiteral("%CHECKSUM%"), Navy, true},
                                            {QStringLiteral("003"), Maroon, true},
                                            {QStringLiteral("%DSK%"), Purple, true},
                                            {QStringLiteral("0220000000000100002002590642"), Black, false},
                                            {QStringLiteral("%UUID16FORMAT%%UUID16%"), Teal, true}});
}

// The file extension decides how a file without a QR template is treated. The same text is an
// error as .CSV but is simply shown as .TXT, and the upper-case spellings must work too.
TEST_F(ControlFile, FilesWithoutAQRTemplate)
{
    const QByteArray text = "SCRIPTNAME,Main.vsf\r\nAUTHOR,me\r\n";
    struct Case
    {
        const char *name;
        QByteArray content;
        QStringList lines;
        QString error;
    };
    const Case cases[] = {
        {"pcf/Plain.CSV", text,
         {QString(), QStringLiteral("ERROR - Invalid Production Control File"), QString(), QStringLiteral("SCRIPTNAME,Main.vsf"),
          QStringLiteral("AUTHOR,me")},
         QStringLiteral("File does not contain the required information.")},
        {"pcf/Label.TXT", text,
         {QString(), QString(), QStringLiteral("SCRIPTNAME,Main.vsf"), QStringLiteral("AUTHOR,me")}, QString()},
        {"pcf/Empty.csv", QByteArray(),
         {QString(), QStringLiteral("ERROR - Invalid Production Control File"), QString()},
         QStringLiteral("File does not contain the required information.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ProductionControlFilePreview preview = load(write(QString::fromLatin1(c.name), c.content));
        EXPECT_EQ(preview.Preview.texts(), c.lines);
        EXPECT_EQ(preview.FErrorText, c.error);
    }
    // An empty name, a file that does not exist and a folder all give the same single line. The
    // error text stays empty, so a caller cannot tell this case from FErrorText alone.
    for (const QString &missing : {QString(), path(QStringLiteral("pcf/none.csv")), path(QStringLiteral("pcf"))}) {
        const ProductionControlFilePreview preview = load(missing);
        EXPECT_EQ(preview.Preview.texts(), QStringList{QStringLiteral("File not found!")}) << missing.toStdString();
        EXPECT_EQ(preview.FErrorText, QString());
    }
}

TEST_F(ControlFile, MissingFilesCollectTheirMessagesUntilAQRErrorReplacesThem)
{
    // The script and parameter entries get their own extensions, so the paths looked up are
    // pcf/Missing.VSF and, one folder up, none.NEF. The label template keeps the extension it was
    // written with.
    const QString file = product({{"SCRIPTNAME", "Missing"}, {"LABELCONTROL", "Gone.txt"}, {"NVRFILENAME", "..\\none.txt"}});
    ProductionControlFilePreview preview = load(file);
    // The messages come in the order script, parameter file, label, each ending in a line break,
    // and name the resolved path. The preview lines below show the entry as it was written.
    EXPECT_EQ(preview.FErrorText,
              QStringLiteral("Script File '%1' not found.\nNVR Parameter File '%2' not found.\n"
                             "Label printing Template file '%3' not found.\n")
                  .arg(path(QStringLiteral("pcf/Missing.VSF")), path(QStringLiteral("none.NEF")),
                       path(QStringLiteral("pcf/Gone.txt"))));
    const QStringList texts = preview.Preview.texts();
    const std::pair<QString, QColor> lines[] = {
        {QStringLiteral("Script Name:\tMissing - not found"), Red},
        {QStringLiteral("NVR Param File:\t..\\none.txt - not found"), Red},
        {QStringLiteral("Label 1 - Gone.txt - Template NOT FOUND!"), Red},
    };
    // The lines are searched by text, since only their wording and colour matter here and not
    // their position.
    for (const auto &[text, colour] : lines) {
        const int at = int(texts.indexOf(text));
        ASSERT_GE(at, 0) << text.toStdString();
        EXPECT_EQ(preview.Preview.at(at).segments.first().colour, colour);
    }

    // A QR template error then is the only one reported.
    QString noDsk = kGoodQR;
    // Digits take the place of the macro, so the template still has something where the DSK
    // belongs, but nothing that could be replaced for each device.
    noDsk.replace(QStringLiteral("%DSK%"), QStringLiteral("12345"));
    // The script and label are missing here as well, so there would be two other messages to
    // report if the template error did not push them out.
    preview = load(product({{"SCRIPTNAME", "Missing"}, {"LABELCONTROL", "Gone.txt"}, {"QRCODE", noDsk.toLatin1()}}));
    const QString reason = QStringLiteral(
        "The QR String must contain %DSK% macro definition otherwise DSK value will not be encoded into the QR string");
    EXPECT_EQ(preview.FErrorText, QStringLiteral("Invalid QR String in Production Control File. ") + reason + '\n');
    const QStringList after = preview.Preview.texts();
    ASSERT_GE(after.size(), 3);
    // A rejected template is shown on the same line as its heading and without bold type, and the
    // preview ends with the reason. An accepted one gets a line of its own below the heading,
    // split into coloured parts.
    EXPECT_EQ(after.mid(after.size() - 3), (QStringList{QStringLiteral("QR Code:\t\t") + noDsk, kQRError, reason}));
    EXPECT_FALSE(preview.Preview.at(int(after.size()) - 3).segments.first().bold);
    EXPECT_EQ(preview.Preview.at(int(after.size()) - 1).segments.first().colour, Red);
}

TEST_F(ControlFile, ScriptNameIsRequiredOnlyWhenTheDialogDoesNotShowTheScript)
{
    const QString file = product({{"SCRIPTNAME", QByteArray()}});
    // The same file is loaded with both settings of the flag, so the flag alone makes the
    // difference. Neither setting may add a script line to the preview.
    EXPECT_EQ(load(file, false).FErrorText, QStringLiteral("Script name not found in Production Control file\n"));
    EXPECT_EQ(load(file, true).FErrorText, QString());
    EXPECT_FALSE(load(file, true).Preview.texts().join('\n').contains(QStringLiteral("Script Name")));
}

TEST_F(ControlFile, LabelsAreNumberedUnderOneHeading)
{
    // The spaces around b.txt must be trimmed, and the line X, which has no comma, must be skipped
    // without ending the run of labels or disturbing their numbers.
    const QString file = write(QStringLiteral("pcf/Three.csv"), "LABELCONTROL,a.txt\r\nLABELCONTROL, b.txt \r\nX\r\nLABELCONTROL,c.txt\r\nQRCODE,"
                                                               + kGoodQR.toLatin1() + "\r\nUUID16FORMAT,00\r\n");
    // The file has no SCRIPTNAME, so the script panel is switched on to keep that from being
    // reported as an error.
    const ProductionControlFilePreview preview = load(file, true);
    EXPECT_EQ(preview.FErrorText, QString());
    const QStringList texts = preview.Preview.texts();
    const int heading = int(texts.indexOf(
        QStringLiteral("If the script execution is successful (PASS), then the following label(s) will be printed:")));
    ASSERT_GE(heading, 1);
    // The slice starts one line early to take in the empty line before the heading. After it come
    // the heading and the three labels, numbered from 1 in file order.
    EXPECT_EQ(texts.mid(heading - 1, 5), (QStringList{QString(), texts.at(heading), QStringLiteral("Label 1 - a.txt"),
                                                      QStringLiteral("Label 2 - b.txt"), QStringLiteral("Label 3 - c.txt")}));
    EXPECT_EQ(texts.count(texts.at(heading)), 1);

    // A file without labels is accepted: the red line is a warning in the preview only, and the
    // error text stays empty.
    const ProductionControlFilePreview none = load(product({{"LABELCONTROL", QByteArray()}}));
    EXPECT_EQ(none.FErrorText, QString());
    const int warning = int(none.Preview.texts().indexOf(
        QStringLiteral("Warning - No labels will be printed from this control file (LABELCONTROL not found).")));
    ASSERT_GE(warning, 0);
    EXPECT_EQ(none.Preview.at(warning).segments.first().colour, Red);
}

TEST_F(ControlFile, QRTemplateChecks)
{
    // The format macro is taken out and the UUID macro stays, the combination that asks for a UUID
    // without saying how to write it.
    QString uuidOnly = kGoodQR;
    uuidOnly.remove(QStringLiteral("%UUID16FORMAT%"));
    // All the macros are still there but the checksum comes first, so the presence checks pass and
    // only the fixed positions are wrong.
    QString checksumElsewhere = kGoodQR;
    checksumElsewhere.replace(QStringLiteral("9001%CHECKSUM%"), QStringLiteral("%CHECKSUM%9001"));
    struct Case
    {
        const char *name;
        QList<std::pair<QByteArray, QByteArray>> changes;
        QString error;
        QStringList tail; // the last lines of the preview
    };
    // With the checksum macro in front, characters 2 and 3 of the template are the HE of
    // %CHECKSUM%, which is why the version line shows HE. The preview stops after that line
    // without an error text. In the template ending in 0205, block type 02 and length 05 are read
    // but no data is left, so each product field shows 0xFFFFFFFF, which is -1 in 32 bits.
    const Case cases[] = {
        {"no %CHECKSUM%", {{"QRCODE", "9001003%DSK%"}},
         QStringLiteral("Invalid QR String in Production Control File. The QR String must contain %CHECKSUM% macro "
                        "definition otherwise the checksum will not be calculated correctly\n"),
         {QStringLiteral("QR Code:\t\t9001003%DSK%"), kQRError,
          QStringLiteral("The QR String must contain %CHECKSUM% macro definition otherwise the checksum will not be "
                         "calculated correctly")}},
        {"UUID16FORMAT 6", {{"UUID16FORMAT", "6"}},
         QStringLiteral("ERROR - Invalid Production Control File. The QR String contains an invalid %UUID16FORMAT% - 6"),
         {QStringLiteral("Block Data:\t%UUID16FORMAT%%UUID16%"), QString(), kQRError,
          QStringLiteral("The QR String contains an invlaid %UUID16FORMAT% - 6"), QString()}},
        {"%UUID16FORMAT% without a value", {{"UUID16FORMAT", QByteArray()}},
         QStringLiteral("ERROR - Invalid Production Control File. The QR String contains %UUID16FORMAT%, but this is "
                        "undefined!\nPlease add the command %UUID16FORMAT% to the PCF file."),
         {QStringLiteral("Block Data:\t%UUID16FORMAT%%UUID16%"), QString()}},
        {"%UUID16% without %UUID16FORMAT%", {{"QRCODE", uuidOnly.toLatin1()}},
         QStringLiteral("ERROR - Invalid Production Control File. The QR String contains %UUID16%, but not "
                        "%UUID16FORMAT%.\nPlease add the command %UUID16FORMAT% to the PCF file."),
         {QStringLiteral("Block Data:\t%UUID16%"), QString(),
          QStringLiteral("  %UUID16% will be represented as 16 ASCII chars, no delimiters")}},
        {"checksum field elsewhere", {{"QRCODE", checksumElsewhere.toLatin1()}}, QString(),
         {QStringLiteral("The following parameters will be encoded into the 'QR code':"),
          QStringLiteral("Lead-in:\t\t"), QStringLiteral("Version:\t\tHE")}},
        {"a block without data", {{"QRCODE", "9001%CHECKSUM%003%DSK%0205"}},
         QStringLiteral("ERROR - Invalid Production Control File. Invalid Block data, no data specified"),
         {QStringLiteral("Block Length:\t05"), kQRError,
          QStringLiteral("The QR String contains invalid Block data - no data specified"), QStringLiteral("Block Data:\t"),
          QStringLiteral("   ZwManufacturerId: 0xFFFFFFFF"), QStringLiteral("   ZwProductType: 0xFFFFFFFF"),
          QStringLiteral("   ZwProductId: 0xFFFFFFFF"), QStringLiteral("   ZwApplicationVersion: 0xFFFFFFFF")}},
        // A length that would move the scan backwards ends it after its block.
        {"a negative length", {{"QRCODE", "9001%CHECKSUM%003%DSK%02-90000100002000030000400005"}},
         QStringLiteral("ERROR - Invalid Production Control File. Invalid Block data, no data specified"),
         {QStringLiteral("'Z-Wave configuration' parameters:"), QString(), QStringLiteral("Block Type:\t02(ProductID, Elective)"),
          QStringLiteral("Block Length:\t-9"), kQRError,
          QStringLiteral("The QR String contains invalid Block data - no data specified"), QStringLiteral("Block Data:\t"),
          QStringLiteral("   ZwManufacturerId: 0xFFFFFFFF"), QStringLiteral("   ZwProductType: 0xFFFFFFFF"),
          QStringLiteral("   ZwProductId: 0xFFFFFFFF"), QStringLiteral("   ZwApplicationVersion: 0xFFFFFFFF")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ProductionControlFilePreview preview = load(product(c.changes));
        EXPECT_EQ(preview.FErrorText, c.error);
        const QStringList texts = preview.Preview.texts();
        // Only the end of the preview is compared, because the lines before it are the ordinary
        // product lines. An unexpected line added at the end still fails.
        EXPECT_EQ(texts.mid(texts.size() - c.tail.size()), c.tail);
    }
}

TEST_F(ControlFile, UuidWithoutFormatShowsTheWholeBlockPartInTeal)
{
    QString uuidOnly = kGoodQR;
    uuidOnly.remove(QStringLiteral("%UUID16FORMAT%"));
    const ProductionControlFilePreview preview = load(product({{"QRCODE", uuidOnly.toLatin1()}}));
    // The template line is found by its full text, so its segments joined together must give the
    // template back.
    const int at = int(preview.Preview.texts().indexOf(uuidOnly));
    ASSERT_GE(at, 0);
    // In the good file the block digits are a black segment and the UUID macros a teal one.
    // Without the format macro there is no such split, and the digits and the UUID macro form one
    // teal segment.
    EXPECT_EQ(preview.Preview.at(at).segments.last().text, QStringLiteral("0220000000000100002002590642%UUID16%"));
    EXPECT_EQ(preview.Preview.at(at).segments.last().colour, Teal);
    // The three red lines and an empty one come before "QR Code:".
    EXPECT_EQ(preview.Preview.texts().mid(at - 5, 5),
              (QStringList{kQRError, QStringLiteral("The QR String contains %UUID16% but not %UUID16FORMAT%."),
                           QStringLiteral("Please add the command %UUID16FORMAT% to the PCF file."), QString(),
                           QStringLiteral("QR Code:")}));
}

TEST_F(ControlFile, ReleaseDatesAndLongValues)
{
    // A date is converted when the trimmed value starts with eight digits that make a real date,
    // and text behind them is dropped. The rest is shown as written: 2024-03-15 has dashes among
    // its first eight characters, 20241345 has month 13, and 00000101 has the year 0, which QDate
    // does not accept.
    const std::pair<QByteArray, QString> dates[] = {
        {"20240315", QStringLiteral("15/03/2024")},
        {" 20240315 - build 7", QStringLiteral("15/03/2024")},
        {"2024-03-15", QStringLiteral("2024-03-15")},
        {"20241345", QStringLiteral("20241345")},
        {"00000101", QStringLiteral("00000101")},
    };
    for (const auto &[written, shown] : dates) {
        const QStringList texts = load(product({{"RELEASEDATE", written}})).Preview.texts();
        EXPECT_TRUE(texts.contains(QStringLiteral("Release Date:\t") + shown)) << written.constData();
    }
    // 150 characters are written and 100 are expected back, so a long value is cut and not
    // refused.
    const QByteArray longAuthor(150, 'a');
    EXPECT_TRUE(load(product({{"AUTHOR", longAuthor}})).Preview.texts().contains(QStringLiteral("Author:\t\t") + QString(100, 'a')));
}

TEST_F(ControlFile, TextEncodings)
{
    // The name holds one letter that Latin-1 has and the euro sign, which it lacks, so reading the
    // file in the wrong encoding changes the expected text.
    const QString body = QStringLiteral("AUTHOR,Zoë €\r\nQRCODE,") + kGoodQR + QStringLiteral("\r\nSCRIPTNAME,..\\scripts\\main\r\n");
    QByteArray utf16le("\xFF\xFE");
    QByteArray utf16be("\xFE\xFF");
    // Each UTF-16 unit is written low byte first for one file and high byte first for the other.
    // The euro sign, U+20AC, becomes AC 20 and 20 AC. The two bytes put in front of each buffer
    // tell the reader which order applies.
    for (QChar c : body) {
        utf16le += char(c.unicode() & 0xFF);
        utf16le += char(c.unicode() >> 8);
        utf16be += char(c.unicode() >> 8);
        utf16be += char(c.unicode() & 0xFF);
    }
    // The last file has no byte order mark. Its byte EB followed by a space is not valid UTF-8,
    // and byte 80 is the euro sign in Windows-1252 but a control character in Latin-1, so only one
    // reading gives the expected name.
    const std::pair<const char *, QByteArray> files[] = {
        {"utf16le", utf16le},
        {"utf16be", utf16be},
        {"utf8", "\xEF\xBB\xBF" + body.toUtf8()},
        {"windows1252", "AUTHOR,Zo\xEB \x80\r\nQRCODE," + kGoodQR.toLatin1() + "\r\nSCRIPTNAME,..\\scripts\\main\r\n"},
    };
    // Each encoding gets a file of its own, and each must give the same author and script lines.
    for (const auto &[name, bytes] : files) {
        const QString file = write(QStringLiteral("pcf/%1.csv").arg(QLatin1String(name)), bytes);
        const ProductionControlFilePreview preview = load(file);
        EXPECT_TRUE(preview.Preview.texts().contains(QStringLiteral("Author:\t\tZoë €"))) << name;
        EXPECT_TRUE(preview.Preview.texts().contains(QStringLiteral("Script Name:\t\t..\\scripts\\main"))) << name;
        // The script engine's reader sees the same values.
        QString value;
        // The preview and GetParamFromCSV are compared on one file, because the operator should
        // see the values that a script will get.
        EXPECT_TRUE(GetParamFromCSV(file, QStringLiteral("AUTHOR"), value)) << name;
        EXPECT_EQ(value, QStringLiteral("Zoë €")) << name;
    }
}

TEST(ControlFilePaths, ExtensionsAndFolders)
{
    using namespace ProductionControlFile;
    // Only a dot in the last part of the path starts an extension, so the one in scripts.v2 is
    // left alone and the new extension is appended. In a/b.c.d just the final .d is replaced, and
    // an empty name gives the bare extension.
    const std::pair<const char *, const char *> names[] = {
        {"Main.txt", "Main.VSF"},
        {"Main", "Main.VSF"},
        {"scripts.v2\\Main", "scripts.v2\\Main.VSF"},
        {"a/b.c.d", "a/b.c.VSF"},
        {"", ".VSF"},
    };
    for (const auto &[name, changed] : names)
        EXPECT_EQ(changeFileExt(QString::fromLatin1(name), QStringLiteral(".VSF")), QString::fromLatin1(changed)) << name;

    // Backslashes count as separators on every platform, and the two dots are resolved in the
    // text, so /line/pcf and ..\scripts become /line/scripts. No such folder has to exist.
    EXPECT_EQ(entryPath(QStringLiteral("/line/pcf"), QStringLiteral("..\\scripts\\Main.txt"), QStringLiteral(".VSF")),
              QStringLiteral("/line/scripts/Main.VSF"));
    // An absolute entry replaces the base folder instead of being appended to it. Its extension is
    // still changed.
    EXPECT_EQ(entryPath(QStringLiteral("/line/pcf"), QStringLiteral("/abs/Main"), QStringLiteral(".VSF")),
              QStringLiteral("/abs/Main.VSF"));
    // A label follows the folder directly, even behind a leading separator.
    EXPECT_EQ(labelTemplatePath(QStringLiteral("/line/pcf"), QStringLiteral("\\labels\\Box.txt")),
              QStringLiteral("/line/pcf/labels/Box.txt"));
}

} // namespace
