// The report's Z-Wave chip and printing sections and the Z-Wave success text, on a seeded
// record of both engines: the sections as whole texts for the version gates, the values
// whose forms are easy to get wrong, and a Sigma row whose private keys must stay unread.

#include "formats/ZWaveKeys.h"
#include "formats/ZWaveQRCode.h"
#include "jobs/ZWaveReport.h"
#include "records/DbFixture.h"
#include "records/RecordReport.h"

#include "common/QtPrinters.h"

#include <QSqlError>
#include <QSqlQuery>

using dbtest::Engine;

namespace {

// Each test gets its own scratch database on SQLite or PostgreSQL, seeds raw rows under this one
// id and compares the text that comes out. Report tests go through sections(), which passes the
// version as an argument; the success text takes no version, so its test stores one in the
// database first. Columns must be dropped before the seeds run, because the seeds skip the names
// listed in dropped, and both must precede the first read. The expected texts are spelled out in
// full, so a changed tab or label fails a test.
constexpr int kId = 57;
const QString kRule = QString(64, QLatin1Char('-')) + QLatin1Char('\n');
const QString kPublic = QStringLiteral("8520F0098930A754748B7DDCB43EF75A0DBF3A0D26381AF4EBA4A98EAA9B4E6A");
// The first 16 bytes of kPublic as eight big-endian 16-bit numbers, each in five decimal digits:
// 0x8520 is 34080 and 0xF009 is 61449.
const QString kDsk = QStringLiteral("34080-61449-35120-42836-29835-32220-46142-63322");
const QString kDskDigits = QString(kDsk).remove(QLatin1Char('-'));
// Appears in the private-key columns and must appear nowhere else.
const QString kMarker = QStringLiteral("PRIVATE-MARKER-7Q");

// A final QR string of version 01 with a correct checksum and the given blocks.
QString qrWith(const QString &blocks)
{
    // The parts are 4 characters of lead-in and version, 5 of checksum, 3 of requested keys and 40
    // of DSK digits, so the blocks start at position 52. The five zeros hold the checksum's place
    // until it is known.
    const QString draft = QStringLiteral("9001") + QStringLiteral("00000") + QStringLiteral("003") + kDskDigits + blocks;
    // The checksum replaces positions 4 to 8 and the rest of the draft is kept, so the length does
    // not change.
    return draft.left(4) + ZWaveQR::checksum(draft) + draft.mid(9);
}

QString banner(const QString &title)
{
    return kRule + title + QLatin1Char('\n') + kRule;
}

// The parameter picks the engine. GoogleTest builds a new fixture object for each test, so rows,
// dropped columns and the stored version do not carry over from one test to the next.
class ZWaveReport : public ::testing::TestWithParam<Engine>
{
protected:
    void SetUp() override
    {
        DBTEST_REQUIRE_ENGINE(GetParam());
        scratch = std::make_unique<dbtest::ScratchDatabase>(GetParam());
        ASSERT_TRUE(scratch->ok()) << scratch->error().toStdString();
        dm.SetConnectionString(scratch->connectionString());
        QString error;
        ASSERT_TRUE(dm.Open(&error)) << error.toStdString();
        // Fixed formats keep the expected texts independent of the machine's locale; the release
        // date 15/03/2026 below relies on this day-first pattern.
        formats.shortDate = QStringLiteral("dd/MM/yyyy");
        formats.longTime = QStringLiteral("HH:mm:ss");
        formats.shortTime = QStringLiteral("HH:mm");
    }

    // A new database for the next case of a table.
    void freshDatabase()
    {
        // The connection is closed before its database is replaced. The new scratch database is
        // built before the assignment destroys the old one, so for a moment both exist.
        dm.Close();
        scratch = std::make_unique<dbtest::ScratchDatabase>(GetParam());
        ASSERT_TRUE(scratch->ok()) << scratch->error().toStdString();
        dm.SetConnectionString(scratch->connectionString());
        ASSERT_TRUE(dm.Open());
        // The new database has its full set of columns again; a name left in this list would make
        // the seeds skip a column that exists.
        dropped.clear();
    }

    void exec(const QString &statement, const QVariantList &values = {})
    {
        QSqlQuery q(dm.Database());
        bool ok = false;
        // Statements without values run directly, and the others bind their values by position, so
        // the list must follow the order of the question marks.
        if (values.isEmpty()) {
            ok = q.exec(statement);
        } else {
            ok = q.prepare(statement);
            for (const QVariant &v : values)
                q.addBindValue(v);
            // After a failed prepare the statement is not run, so lastError still tells about the
            // prepare.
            ok = ok && q.exec();
        }
        // A failed ASSERT leaves only this helper. The calling test goes on, so later failures in
        // the same test may merely follow from this one.
        ASSERT_TRUE(ok) << statement.toStdString() << ": " << q.lastError().text().toStdString();
    }

    void insert(const char *table, const QList<QPair<const char *, QVariant>> &values)
    {
        QStringList columns;
        QStringList marks;
        QVariantList bound;
        for (const auto &[column, value] : values) {
            // The match is by exact spelling and ignores the table, so a name passed to dropColumn
            // must be written as in the seed, and a column of the same name in another table would
            // be skipped as well.
            if (dropped.contains(QLatin1String(column)))
                continue;
            columns << QLatin1String(column);
            marks << QStringLiteral("?");
            bound << value;
        }
        // Placeholders can stand for values but not for names, so the table and column names go
        // into the statement text. The three lists grow together, which keeps each value under its
        // column.
        exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                 .arg(QLatin1String(table), columns.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
             bound);
    }

    // Columns are dropped before the first read: the catalogue is learnt once a connection.
    void dropColumn(const char *column)
    {
        exec(QStringLiteral("ALTER TABLE Sigma DROP COLUMN %1").arg(QLatin1String(column)));
        // Without this entry the next seed would name a column that is gone and its INSERT would
        // fail.
        dropped << QLatin1String(column);
    }

    void setVersion(int version)
    {
        // Emptying the table first leaves exactly one version row. The reset comes after the
        // write, because the connection stays open across the change.
        exec(QStringLiteral("DELETE FROM Version"));
        exec(QStringLiteral("INSERT INTO Version (VERSIONID) VALUES (?)"), {version});
        dm.ResetDatabaseVersion();
    }

    void seedSigma()
    {
        // An invalid QVariant is bound as SQL NULL. The seed uses it beside empty strings because
        // the report treats the two differently: a null XTAL_CALIBRATION1 loses its line, while
        // its empty status still prints the label.
        const QVariant null;
        // The numbers are stored with their two bytes swapped against the printed form: NVMS
        // 0x0080 prints as 0x8000, and the decimal text 4660 = 0x1234 prints as 0x3412. The two
        // areas differ in some parameters and agree in others such as PINS and VID, so the list of
        // changes has both to tell apart. The marker sits in the three private-key columns.
        insert("Sigma", {
                            {"ID", kId},
                            {"FLASH1_CRC32", "6699"},
                            {"NVR1_Summary", "LOCK BITS=\r\nNone"},
                            {"NVR1_REV", 1},
                            {"NVR1_PINS", 2},
                            {"NVR1_CCAL", 0x9C},
                            {"NVR1_NVMCS", 0x23},
                            {"NVR1_NVMT", 1},
                            {"NVR1_NVMS", 0x0080},
                            {"NVR1_NVMP", 0x0040},
                            {"NVR1_UUID", "41424300"},
                            {"NVR1_VID", 0x1234},
                            {"NVR1_PID", 0x5678},
                            {"NVR1_SAWB", 2},
                            {"NVR1_SAWC", 868400},
                            {"NVR1_TXCAL1", 0x3C},
                            {"NVR1_TXCAL2", null},
                            {"NVR1_PUBLIC_KEY", null},
                            {"NVR1_HVER", 5},
                            {"NVR1_CRC16", "4660"},
                            {"NVR1_CRC16_STATUS", "PASS"},
                            {"TX_CALIBRATION1", 0x3C},
                            {"TX_CALIBRATION1_STATUS", "PASS"},
                            {"XTAL_CALIBRATION1", null},
                            {"XTAL_CALIBRATION1_STATUS", ""},
                            {"CALCULATED_TXCAL1", 0x40},
                            {"CALCULATED_TXCAL2", null},
                            {"CALCULATED_CCAL", 0x9D},
                            {"FLASH2_CRC32", "6699"},
                            {"NVR2_Summary", "LOCK BITS=\r\nSectors 0"},
                            {"NVR2_REV", 1},
                            {"NVR2_PINS", 2},
                            {"NVR2_CCAL", 0x9D},
                            {"NVR2_NVMCS", 0x23},
                            {"NVR2_NVMT", null},
                            {"NVR2_NVMS", 0x0180},
                            {"NVR2_NVMP", 0x0040},
                            {"NVR2_UUID", "41424300"},
                            {"NVR2_VID", 0x1234},
                            {"NVR2_PID", 0x5678},
                            {"NVR2_SAWB", 2},
                            {"NVR2_SAWC", 0x1D4030},
                            {"NVR2_TXCAL1", 10},
                            {"NVR2_TXCAL2", 11},
                            {"NVR2_PUBLIC_KEY", kPublic},
                            {"NVR2_HVER", 5},
                            {"NVR2_CRC16", "4661"},
                            {"NVR2_CRC16_STATUS", ""},
                            {"TX_CALIBRATION2", 10},
                            {"TX_CALIBRATION2_STATUS", "PASS"},
                            {"XTAL_CALIBRATION2", 0x9D},
                            {"XTAL_CALIBRATION2_STATUS", "FAIL"},
                            {"PRIVATE_KEY", kMarker},
                            {"NVR1_PRIVATE_KEY", kMarker},
                            {"NVR2_PRIVATE_KEY", kMarker},
                        });
    }

    // The default date carries a suffix, so even the plain cases need the report to pick the eight
    // digits out of longer text. The id is the one of the Sigma row, which lets one call report
    // both.
    void seedPrinting(const QString &qrFinal, const QString &releaseDate = QStringLiteral("20260315-rc1"))
    {
        insert("Printing", {
                               {"Id", kId},
                               {"ProductionControlFile", "PCF-1.csv"},
                               {"QRCode", "900100000003"},
                               {"QRCodeFinal", qrFinal},
                               {"ManufacturerName", "Vantora"},
                               {"ProductName", "Widget"},
                               {"ProductVersion", "1.2"},
                               {"ReleaseDate", releaseDate},
                               {"LabelText", "^XA\n^FDSN123^FS\n^XZ"},
                           });
    }

    QString sections(int version)
    {
        // A new writer for each call starts with empty text, so a test can ask for two versions in
        // a row and compare each result alone.
        ReportWriter out(dm, formats);
        WriteZWaveReportSections(out, kId, version);
        return out.text();
    }

    // The chip section of the seeded row; calculated: with the Calculated block.
    static QString chipSection(bool calculated)
    {
        QString t = banner(QStringLiteral("Sigma NVR Area - Original NVR contents before programming"));
        // Null values drop their whole line, so TXCAL2, the public key and XTAL CALIBRATION1 are
        // absent here. The CRC text 6699 prints as 0x1A2B, the UUID bytes 41 42 43 00 read as ABC
        // without the final zero, and the carriage return of the lock bits is gone. SAWB 2 swaps
        // to 0x200 with no leading zero. SAWC 868400 is 0x0D4030, of which the low two bytes
        // appear swapped, as 0x003040.
        t += QStringLiteral("FLASH CRC32:\t\t\t0x1A2B\n"
                            "NVR1\nLOCK BITS=\nNone\n"
                            "Validated NVR1 parameters:\n"
                            "NVR1 VER:\t\t\t0x01\n"
                            "NVR1 PINS:\t\t\t0x02\n"
                            "NVR1 CCAL:\t\t\t0x9C\n"
                            "NVR1 NVMCS:\t\t\t0x23\n"
                            "NVR1 NVMT:\t\t\t0x01\n"
                            "NVR1 NVMS:\t\t\t0x8000\n"
                            "NVR1 NVMP:\t\t\t0x4000\n"
                            "NVR1 UUID:\t\t\t41424300\n"
                            "NVR1 UUID ASCII:\t\tABC\n"
                            "NVR1 VID:\t\t\t0x3412\n"
                            "NVR1 PID:\t\t\t0x7856\n"
                            "NVR1 SAWB:\t\t\t0x200\n"
                            "NVR1 SAWC:\t\t\t0x003040\n"
                            "NVR1 TXCAL1:\t\t\t0x3C\n"
                            "NVR1 HVER:\t\t\t0x05\n"
                            "NVR1 CRC16:\t\t\t0x3412\n"
                            "NVR1 CRC16 STATUS:\t\tPASS\n"
                            "TX CALIBRATION1:\t\t\t0x3C\n"
                            "TX CALIBRATION1 STATUS:\t\tPASS\n"
                            "XTAL CALIBRATION1 STATUS:\t\n");
        if (calculated) {
            // CALCULATED_TXCAL2 is null in the seed, so the block has two lines and not three.
            t += QStringLiteral("\n") + banner(QStringLiteral("Calculated Calibration values"));
            t += QStringLiteral("CALCULATED_TXCAL1:\t\t\t0x40\n"
                                "CALCULATED_CCAL:\t\t\t0x9D\n");
        }
        t += QStringLiteral("\n") + banner(QStringLiteral("Sigma NVR Area - Final NVR contents after programming"));
        // The forms are not the same as in the first area: the flash CRC has eight digits instead
        // of four, and the empty CRC16 status leaves a blank line without a label. NVMT is null
        // and has no line. The DSK line is derived from the public key, as no seeded column holds
        // it.
        t += QStringLiteral("FLASH CRC32:\t\t\t0x00001A2B\n"
                            "NVR2\nLOCK BITS=\nSectors 0\n"
                            "Validated NVR2 parameters:\n"
                            "NVR2 VER:\t\t\t0x01\n"
                            "NVR2 PINS:\t\t\t0x02\n"
                            "NVR2 CCAL:\t\t\t0x9D\n"
                            "NVR2 NVMCS:\t\t\t0x23\n"
                            "NVR2 NVMS:\t\t\t0x8001\n"
                            "NVR2 NVMP:\t\t\t0x4000\n"
                            "NVR2 UUID:\t\t\t41424300\n"
                            "NVR2 UUID ASCII:\t\tABC\n"
                            "NVR2 VID:\t\t\t0x3412\n"
                            "NVR2 PID:\t\t\t0x7856\n"
                            "NVR2 SAWB:\t\t\t0x200\n"
                            "NVR2 SAWC:\t\t\t0x003040\n"
                            "NVR2 TXCAL1:\t\t\t0x0A\n"
                            "NVR2 TXCAL2:\t\t\t0x0B\n")
             + QStringLiteral("NVR2 PUBLIC KEY:\t\t") + kPublic + QStringLiteral("\nNVR2 DSK:\t\t\t") + kDsk
             + QStringLiteral("\n"
                              "NVR2 HVER:\t\t\t0x05\n"
                              "NVR2 CRC16:\t\t\t0x3512\n"
                              "\n"
                              "TX_CALIBRATION2:\t\t\t0x0A\n"
                              "TX CALIBRATION2 STATUS:\t\tPASS\n"
                              "XTAL_CALIBRATION2:\t\t\t0x9D\n"
                              "XTAL CALIBRATION2 STATUS:\tFAIL\n");
        t += QStringLiteral("\n") + banner(QStringLiteral("Sigma NVR Area - Changes"));
        // Parameters that are equal in both areas are left out. A null counts as zero for the
        // numbers, so NVMT shows 0x01 against 0x00, while the missing first public key leaves its
        // column empty. SAWC is listed in decimal: 868400 and 1916976 differ here although both
        // areas print them as 0x003040.
        t += QStringLiteral("Param\tNVR1\tNVR2\n"
                            "CCAL\t0x9C\t0x9D\n"
                            "NVMT\t0x01\t0x00\n"
                            "NVMS\t0x8000\t0x8001\n"
                            "SAWC\t868400\t1916976\n"
                            "TXCAL1\t0x3C\t0x0A\n"
                            "TXCAL2\t0x00\t0x0B\n")
             + QStringLiteral("PUBLIC_KEY\t\t") + kPublic
             + QStringLiteral("\n"
                              "CRC16\t0x3412\t0x3512\n");
        return t;
    }

    // Members are destroyed in reverse order, so the Tdm declared below goes first and the scratch
    // database outlives the object that was opened on it.
    std::unique_ptr<dbtest::ScratchDatabase> scratch;
    Tdm dm;
    ReportFormats formats;
    QStringList dropped; // the seeds leave these columns out
};

TEST_P(ZWaveReport, ChipSectionFromVersion14)
{
    seedSigma();
    // The gate is tested on both sides with the same row, so the empty text at 13 comes from the
    // version and not from missing data.
    EXPECT_EQ(sections(13), QString());
    const QString text = sections(14);
    EXPECT_EQ(text, chipSection(true));
    EXPECT_FALSE(text.contains(kMarker));
}

TEST_P(ZWaveReport, ChipSectionWithoutCalculatedValues)
{
    // One missing column removes the whole Calculated block, even though CALCULATED_CCAL still
    // holds a value. The drop comes before the seed so that the INSERT leaves the column out.
    dropColumn("CALCULATED_TXCAL1");
    seedSigma();
    EXPECT_EQ(sections(14), chipSection(false));
}

TEST_P(ZWaveReport, NoRowsNoSections)
{
    // Version 30 is past both gates, 14 and 28, so only the missing rows can keep the text empty.
    EXPECT_EQ(sections(30), QString());
}

TEST_P(ZWaveReport, PrivateKeyColumnsAreNeverRead)
{
    seedSigma();
    ReportWriter out(dm, formats);
    const ReportRows all = out.rows(QStringLiteral("Sigma"), QStringLiteral("ID"), kId);
    // The unfiltered read has to show the column first. Otherwise the checks below would also pass
    // on a table that lacks it, and would say nothing about the filter.
    ASSERT_TRUE(all.has(QStringLiteral("PRIVATE_KEY"))) << "the fixture holds the columns";
    // A column is left out when the predicate returns true. The suffix matches all three
    // private-key names but not NVR2_PUBLIC_KEY. Case is ignored because PostgreSQL folds unquoted
    // names to lower case.
    const ReportRows kept = out.rowsWithout(QStringLiteral("Sigma"), QStringLiteral("ID"), kId,
                                            [](const QString &c) { return c.endsWith(QLatin1String("PRIVATE_KEY"), Qt::CaseInsensitive); });
    EXPECT_FALSE(kept.has(QStringLiteral("PRIVATE_KEY")));
    EXPECT_FALSE(kept.has(QStringLiteral("NVR1_PRIVATE_KEY")));
    EXPECT_FALSE(kept.has(QStringLiteral("NVR2_PRIVATE_KEY")));
    EXPECT_EQ(kept.text(0, QStringLiteral("NVR2_PUBLIC_KEY")), kPublic);
}

TEST_P(ZWaveReport, PrintingSectionFromVersion28WithTheFinalQrStringDecoded)
{
    // Each block is two digits of type, two of length and then that many characters of data: 00 10
    // 0000700008, 02 20 with four numbers of five digits, 04 03 123, and 06 12 026553500001.
    const QString blocks = QStringLiteral("0010000070000802200000100002000030000404031230612026553500001");
    const QString qr = qrWith(blocks);
    seedPrinting(qr);
    // No Sigma row is seeded here, so the chip section cannot add text of its own at either
    // version.
    EXPECT_EQ(sections(27), QString());
    QString expected = banner(QStringLiteral("Printing Section"));
    expected += QStringLiteral("Production Control File:\tPCF-1.csv\n"
                               "QRCode Before:\t\t900100000003\n"
                               "QRCode Final:\t\t")
                + qr
                + QStringLiteral("\n\n"
                                 "Manufacturer Name:\tVantora\n"
                                 "Product Name:\t\tWidget\n"
                                 "Product Version:\t\t1.2\n"
                                 "Release Date:\t\t15/03/2026\n");
    expected += banner(QStringLiteral("Printed output log"));
    expected += QStringLiteral("This section lists the command sequence sent to the attached printer.\n\n"
                               "Label Text:\n^XA\n^FDSN123^FS\n^XZ\n");
    expected += banner(QStringLiteral("Decoded final QR string"));
    // The lead-in digits 90 are the character code of Z, and the 01 after them is the version.
    // Stored and calculated checksum are equal because qrWith computed it. Numbers in blocks are
    // five decimal digits shown as hex, so 00007 becomes 0x0007. In the UUID16 block, 02 is the
    // format and 65535 00001 become FFFF0001 behind the prefix sn:.
    expected += QStringLiteral("The QRcode Final string decoded values are listed below.\n\n"
                               "Lead-in:\t\t\tZ\n"
                               "Version:\t\t01\n")
                + QStringLiteral("Checksum:\t\t") + qr.mid(4, 5) + QLatin1Char('\n')
                + QStringLiteral("Calculated Checksum:\t") + qr.mid(4, 5) + QLatin1Char('\n')
                + QStringLiteral("Requested Keys:\t\t003\n"
                                 "\nDSK:\t\t")
                + kDsk
                + QStringLiteral("\n\n"
                                 "Block Type:\t00(ProductType, Elective)\n"
                                 "Block Length:\t10\n"
                                 "Block Data:\t0000700008\n"
                                 "   ZwDeviceType: 0x0007\n   ZwInstallerIconType: 0x0008\n\n"
                                 "Block Type:\t02(ProductID, Elective)\n"
                                 "Block Length:\t20\n"
                                 "Block Data:\t00001000020000300004\n"
                                 "   ZwManufacturerId: 0x0001\n   ZwProductType: 0x0002\n"
                                 "   ZwProductId: 0x0003\n   ZwApplicationVersion: 0x0004\n\n"
                                 "Block Type:\t04(MaxInclusionRequestInterval, Elective)\n"
                                 "Block Length:\t03\n"
                                 "Block Data:\t123\n"
                                 "MaxInclusionRequestInterval, Elective)\n\n"
                                 "Block Type:\t06(UUID16, Elective)\n"
                                 "Block Length:\t12\n"
                                 "Block Data:\t026553500001\n"
                                 "   UUID16.format: 02\n"
                                 "   UUID16.data:sn:FFFF0001\n\n");
    EXPECT_EQ(sections(28), expected);
}

TEST_P(ZWaveReport, ChipAndPrintingTogether)
{
    seedSigma();
    seedPrinting(qrWith(QString()));
    const QString text = sections(28);
    // The printing banner follows the last line of the chip section directly, with no blank line
    // between them.
    EXPECT_TRUE(text.startsWith(chipSection(true) + banner(QStringLiteral("Printing Section"))));
    EXPECT_FALSE(text.contains(kMarker));
}

// The lines of the printing section that depend on the row's values.
TEST_P(ZWaveReport, ReleaseDatesAndQrStrings)
{
    struct Case
    {
        const char *what;
        QString releaseDate;
        QString qr;
        // Parts of the text that must occur. The whole section is compared in the test above, so a
        // case names just the lines its value affects.
        QStringList present;
        QStringList absent;
    };
    // 4 + 5 + 3 + 40 characters with no block behind them, the shortest string qrWith can build.
    // The block cases append to it after its checksum was made, and they look at the block lines,
    // not at the checksum.
    const QString exact52 = qrWith(QString());
    // A date is reformatted when its text starts, after blanks, with eight digits that form a real
    // date; otherwise it prints as written, as month 13 does. A wrong checksum is shown beside the
    // calculated one and does not stop the decoding. A length that is no number or is negative
    // prints with empty data and ends the list: after 04xx nothing is read from 12340099. An
    // unknown type such as 99 prints NA and keeps its data. For UUID16 format 01, 16705 is 0x4141,
    // which reads as AA.
    const Case cases[] = {
        {"a date of eight digits", QStringLiteral(" 20261231 -x"), exact52, {QStringLiteral("Release Date:\t\t31/12/2026\n")}, {}},
        {"a date with letters", QStringLiteral("v1.0-20260315"), exact52, {QStringLiteral("Release Date:\t\tv1.0-20260315\n")}, {}},
        {"a month that does not exist", QStringLiteral("20261301"), exact52, {QStringLiteral("Release Date:\t\t20261301\n")}, {}},
        {"a string of 52 characters", QStringLiteral("20260101"), exact52,
         {QStringLiteral("\nDSK:\t\t") + kDsk + QStringLiteral("\n\n")}, {QStringLiteral("Block Type")}},
        {"no final string", QStringLiteral("20260101"), QString(), {QStringLiteral("Label Text:\n")},
         {QStringLiteral("Decoded final QR string")}},
        {"a wrong checksum", QStringLiteral("20260101"), QString(exact52).replace(4, 5, QStringLiteral("00000")),
         {QStringLiteral("Checksum:\t\t00000\n"), QStringLiteral("Calculated Checksum:\t") + exact52.mid(4, 5)}, {}},
        {"a block length that is no number", QStringLiteral("20260101"), exact52 + QStringLiteral("04xx12340099"),
         {QStringLiteral("Block Length:\txx\nBlock Data:\t\nMaxInclusionRequestInterval, Elective)\n\n")},
         {QStringLiteral("Block Type:\t12")}},
        {"a negative block length", QStringLiteral("20260101"), exact52 + QStringLiteral("01-2010199"),
         {QStringLiteral("Block Type:\t01(NA)\nBlock Length:\t-2\nBlock Data:\t\nNA\n\n")},
         {QStringLiteral("Block Type:\t01(NA)\nBlock Length:\t-2\nBlock Data:\t\nNA\n\nBlock")}},
        {"an unknown block type", QStringLiteral("20260101"), exact52 + QStringLiteral("9901X"),
         {QStringLiteral("Block Type:\t99(NA)\nBlock Length:\t01\nBlock Data:\tX\nNA\n\n")}, {}},
        {"a UUID16 of readable characters", QStringLiteral("20260101"), exact52 + QStringLiteral("06070116705"),
         {QStringLiteral("Block Data:\t0116705\n   UUID16.format: 01\n   UUID16.data:AA\n\n")}, {}},
    };
    for (const Case &c : cases) {
        // The columns stay the same between cases, so clearing the table is enough here; without
        // it the next row would join the old one under the same id.
        exec(QStringLiteral("DELETE FROM Printing"));
        seedPrinting(c.qr, c.releaseDate);
        const QString text = sections(28);
        for (const QString &p : c.present)
            EXPECT_TRUE(text.contains(p)) << c.what << "\n" << text.toStdString();
        for (const QString &a : c.absent)
            EXPECT_FALSE(text.contains(a)) << c.what << "\n" << text.toStdString();
    }
}

TEST_P(ZWaveReport, SuccessText)
{
    using Seed = QList<QPair<const char *, QVariant>>;
    const QString qr = qrWith(QString());
    // Each later part brings its own leading line break, while the first has none.
    const QString full = QStringLiteral("Final TXCAL calibration result: PASS, values -TXCAL1: 0x0A, TXCAL2: 0x0B\n"
                                        "Final CCAL calibration result: FAIL, values - CCAL: 0x9D\n"
                                        "Final PUBLIC KEY: ")
                         + kPublic + QStringLiteral("\nFinal DSK: ") + kDsk;
    // The line break belongs to the CCAL part itself, so the text starts with it when CCAL is the
    // only result.
    const QString ccal = QStringLiteral("\nFinal CCAL calibration result: FAIL, values - CCAL: 0x9D");
    struct Case
    {
        const char *what;
        const char *dropColumn; // nullptr: the whole table
        bool fullSigma;
        // Used when fullSigma is false; left empty, it means that no Sigma row is inserted at all.
        Seed sigma; // when not the full row
        int version;
        QString expected;
    };
    // The parts depend on different things. The QR line needs version 28 but no Sigma row. Without
    // a status, TXCAL1 stands alone and has no result sentence. A missing NVR2_PUBLIC_KEY column
    // takes away the key and its DSK, and the QR line still follows. A missing NVR2_TXCAL2 column
    // ends the text right after TXCAL1, so CCAL, key and QR line are all absent even at version
    // 28.
    const Case cases[] = {
        {"no Sigma row before version 28", nullptr, false, {}, 27, QString()},
        {"no Sigma row from version 28", nullptr, false, {}, 28, QStringLiteral("\nFinal QR Code String: ") + qr},
        {"TXCAL1 without a status", nullptr, false, {{"ID", kId}, {"NVR2_TXCAL1", 10}}, 27,
         QStringLiteral("TXCAL1: 0x0A")},
        {"only the CCAL result", nullptr, false,
         {{"ID", kId}, {"XTAL_CALIBRATION2_STATUS", "FAIL"}, {"NVR2_CCAL", 0x9D}}, 27, ccal},
        {"everything", nullptr, true, {}, 28, full + QStringLiteral("\nFinal QR Code String: ") + qr},
        {"everything before version 28", nullptr, true, {}, 27, full},
        {"no public key column", "NVR2_PUBLIC_KEY", true, {}, 28,
         QStringLiteral("Final TXCAL calibration result: PASS, values -TXCAL1: 0x0A, TXCAL2: 0x0B") + ccal
             + QStringLiteral("\nFinal QR Code String: ") + qr},
        {"no TXCAL2 column", "NVR2_TXCAL2", true, {}, 28,
         QStringLiteral("Final TXCAL calibration result: PASS, values -TXCAL1: 0x0A")},
    };
    for (const Case &c : cases) {
        // Clearing rows would not do here, because a dropped column stays gone and the open
        // connection has already learnt the catalogue.
        freshDatabase();
        if (c.dropColumn)
            dropColumn(c.dropColumn);
        if (c.fullSigma)
            seedSigma();
        else if (!c.sigma.isEmpty())
            insert("Sigma", c.sigma);
        seedPrinting(qr);
        // GetSigmaDiagnosticString has no version argument, so the version is stored before the
        // call.
        setVersion(c.version);
        const QString text = GetSigmaDiagnosticString(&dm, kId);
        EXPECT_EQ(text, c.expected) << c.what;
        EXPECT_FALSE(text.contains(kMarker)) << c.what;
    }
    // A null data module gives an empty text and no crash.
    EXPECT_EQ(GetSigmaDiagnosticString(nullptr, kId), QString());
}

// Runs every TEST_P of this fixture once for each engine; the last argument supplies the engine's
// part of the test name.
INSTANTIATE_TEST_SUITE_P(Engines, ZWaveReport, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         dbtest::EngineName());

} // namespace
