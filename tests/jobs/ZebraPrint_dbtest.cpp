// The Zebra print for units with production records, on SQLite and PostgreSQL: SmartStart
// labels with their QR string, the Printing row, QR strings and DSKs that must stay unique,
// the database versions that gate the row, and the on-error label of the failure path.

#include "engine/RecordRig.h"
#include "jobs/LabelFiles.h"

#include "engine/FailurePath.h"
#include "jobs/LabelPrinting.h"
#include "jobs/Jobs.h"

#include <QCryptographicHash>
#include <QTcpServer>
#include <QTcpSocket>

#include <optional>

namespace {

using labeltest::LabelFiles;

// Eight groups of five digits. The SmartStart test replaces the final digit, and the duplicate
// test stores the string unchanged for two records.
const QString kDsk = QStringLiteral("34028-23669-20938-46346-33746-07431-56821-14553");

// Five decimal digits of the first 16 bits of the SHA-1 digest.
QString checkDigits(const QByteArray &data)
{
    // The uchar casts stop a byte above 127 from being sign-extended where char is signed, which
    // would spoil the OR. Bytes 0x01 0x02 give 258, padded to "00258"; the largest value, 65535,
    // still fits five digits.
    const QByteArray digest = QCryptographicHash::hash(data, QCryptographicHash::Sha1);
    return QStringLiteral("%1").arg((uchar(digest[0]) << 8) | uchar(digest[1]), 5, 10, QLatin1Char('0'));
}

// Fixture shared by the tests below: a record rig plus label files that stand in for the printer
// port. Tests go through the print line or the failure path, then compare the port's bytes with
// the Printing row.
class ZebraRecords : public recordtest::RecordRig
{
protected:
    void SetUp() override
    {
        RecordRig::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so it must
        // be checked here before the engine is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        files.attach(engine);
        labels().Locale = DateTimeLocale::english();
        labels().CommandLine = QStringList{QStringLiteral("corvane")};
    }

    LabelPrinting &labels() { return Jobs::of(engine).labels; }

    bool printLine(int channel, const QString &line)
    {
        // Clearing first ties the text to this call. One test expects a message even after a
        // successful print, so leftovers would mislead.
        message.clear();
        return labels().PrintLine(channel, line, message);
    }

    // Leaves a single Version row. The reset comes last, when the table already holds the new
    // version.
    void setVersion(int version)
    {
        sql(QStringLiteral("DELETE FROM Version"));
        sql(QStringLiteral("INSERT INTO Version (VERSIONID, Update_date) VALUES (?, ?)"),
            {version, QDateTime::currentDateTime()});
        dm.ResetDatabaseVersion();
    }

    // Counts one record's rows when an id is given, otherwise the whole table.
    int printingRows(std::optional<int> id = std::nullopt)
    {
        return id ? sql(QStringLiteral("SELECT COUNT(*) FROM Printing WHERE Id = ?"), {*id}).toInt()
                  : sql(QStringLiteral("SELECT COUNT(*) FROM Printing")).toInt();
    }

    LabelFiles files;
};

TEST_P(ZebraRecords, SmartStartLabelsAndThePrintingRow)
{
    // The label paths are relative to the folder of this file. The second uses a backslash and
    // other letter case than the file on disk, and must still be found.
    const QString pcf = files.write(QStringLiteral("products/unit.csv"),
                                    "; door sensor\r\n"
                                    "MANUFACTURERNAME,Vantora Ltd\r\n"
                                    "PRODUCTNAME,Door Sensor\r\n"
                                    "VERSION,1.2\r\n"
                                    "AUTHOR,QA Team\r\n"
                                    "RELEASEDATE,2026-12-01\r\n"
                                    "UUID16FORMAT,04\r\n"
                                    "QRCODE,9001%CHECKSUM%%DSK%%UUID16%\r\n"
                                    "LABELCONTROL,labels/top.txt\r\n"
                                    "LABELCONTROL,labels\\Bottom.TXT\r\n");
    files.write(QStringLiteral("products/labels/top.txt"), "^XA\n^FDSN %SERIAL%^FS\n");
    files.write(QStringLiteral("products/labels/bottom.txt"), "^FDID %ID% %UUID16%^FS\n^BQ^FDQA,%SMARTLABEL%^FS\n^XZ\n");
    // The template field is itself read from the record, which leads to the control file. The
    // barcode field without a macro name fills %SERIAL%; the named ones fill %DSK% and %UUID16%.
    const QString line = QStringLiteral(
        "PRINT#@ProgStatus.ProductionControlFile@#@ProgStatus.Barcode#%DSK%@Sigma.DSK#%UUID16%@ProgStatus.Barcode1");

    // Listening starts before the print, so the system can queue the connection and its data while
    // this same thread is still inside printLine. The port number is picked by the system, hence
    // it is read back afterwards.
    QTcpServer printer;
    ASSERT_TRUE(printer.listen(QHostAddress::LocalHost));
    const QString network = QStringLiteral("tcp:127.0.0.1:%1").arg(printer.serverPort());

    for (const QString &port : {files.port(), network}) {
        SCOPED_TRACE(port.toStdString());
        files.option(QStringLiteral("Parallel Port"), port);
        const int id = newRecord(0);
        ASSERT_GT(id, 0);
        // The last digit follows the record id, so the two passes use different DSKs. A DSK
        // already stored for another record would be refused.
        const QString dsk = kDsk.left(kDsk.size() - 1) + QString::number(id % 10);
        sql(QStringLiteral("UPDATE ProgStatus SET Barcode = ?, Barcode1 = ?, ProductionControlFile = ? WHERE Id = ?"),
            {QStringLiteral("SN-%1").arg(id), QStringLiteral("00AF12C4"), pcf, id});
        sql(QStringLiteral("INSERT INTO Sigma (ID, DSK) VALUES (?, ?)"), {id, dsk});

        ASSERT_TRUE(printLine(0, line)) << message.toStdString();
        EXPECT_EQ(frames[0].GetProductionControlFile(), pcf);

        // In the QR string the UUID is written as two 16-bit numbers of five digits: 00AF is 175,
        // giving 00175, and 12C4 is 4804, giving 04804. The checksum covers the DSK digits and
        // these ten, but not the leading 9001.
        const QString payload = QString(dsk).remove(QLatin1Char('-')) + QStringLiteral("0017504804");
        const QString qr = QStringLiteral("9001") + checkDigits(payload.toLatin1()) + payload;
        // Both label files are joined in control file order with CRLF line ends. Here %UUID16%
        // keeps its hex form behind a "UUID:" prefix, unlike in the QR string.
        const QString label = QStringLiteral("^XA\r\n^FDSN SN-%1^FS\r\n^FDID %1 UUID:00AF12C4^FS\r\n^BQ^FDQA,%2^FS\r\n^XZ\r\n")
                                  .arg(id)
                                  .arg(qr);
        QByteArray received;
        if (port == network) {
            ASSERT_TRUE(printer.waitForNewConnection(5000));
            QTcpSocket *peer = printer.nextPendingConnection();
            // Reads until the sender closes or five seconds pass without data. The readAll after
            // the loop collects bytes that arrived together with the close.
            while (peer->state() == QAbstractSocket::ConnectedState && peer->waitForReadyRead(5000))
                received += peer->readAll();
            received += peer->readAll();
        } else {
            received = files.takePort();
        }
        EXPECT_EQ(received, label.toLatin1());

        EXPECT_EQ(printingRows(id), 1);
        EXPECT_EQ(cell("ProductionControlFile", id, "Printing"), pcf);
        // The row keeps both forms: the QRCODE template with its macros, and the expanded string
        // that was printed.
        EXPECT_EQ(cell("QRCode", id, "Printing"), QStringLiteral("9001%CHECKSUM%%DSK%%UUID16%"));
        EXPECT_EQ(cell("QRCodeFinal", id, "Printing"), qr);
        EXPECT_EQ(cell("LabelText", id, "Printing"), label);
        EXPECT_EQ(cell("ManufacturerName", id, "Printing"), QStringLiteral("Vantora Ltd"));
        EXPECT_EQ(cell("ProductName", id, "Printing"), QStringLiteral("Door Sensor"));
        EXPECT_EQ(cell("ProductVersion", id, "Printing"), QStringLiteral("1.2"));
        EXPECT_EQ(cell("Author", id, "Printing"), QStringLiteral("QA Team"));
        EXPECT_EQ(cell("ReleaseDate", id, "Printing"), QStringLiteral("2026-12-01"));
        EXPECT_FALSE(sql(QStringLiteral("SELECT Update_date FROM Printing WHERE Id = ?"), {id}).isNull());
    }

    // Without LABELCONTROL lines there is nothing to print and nothing to keep.
    files.write(QStringLiteral("products/unit.csv"), "QRCODE,9001%DSK%\r\n");
    const int id = newRecord(0);
    sql(QStringLiteral("UPDATE ProgStatus SET ProductionControlFile = ? WHERE Id = ?"), {pcf, id});
    // The loop ended on the network port, so the file port is set again for the check that nothing
    // was written.
    files.option(QStringLiteral("Parallel Port"), files.port());
    ASSERT_TRUE(printLine(0, line)) << message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(files.port()));
    EXPECT_EQ(printingRows(id), 0);
}

// Both records carry the same barcode and so the same QR string. Version 27 writes no rows, 29
// writes rows and accepts the repeat, and 30 refuses it.
TEST_P(ZebraRecords, QrStringsPrintedForAnotherRecordByDatabaseVersion)
{
    files.write(QStringLiteral("scripts/qr.csv"), "QRCODE,90%DSK%\r\nLABELCONTROL,qr.txt\r\n");
    files.write(QStringLiteral("scripts/qr.txt"), "^FD%SMARTLABEL%^FS");
    const QString line = QStringLiteral("PRINT#qr.csv#%DSK%@ProgStatus.Barcode");
    struct Case
    {
        int version;
        int rows;          // Printing rows after both prints
        bool secondPrints; // the second record's label reaches the printer
    };
    for (const Case &c : {Case{27, 0, true}, Case{29, 2, true}, Case{30, 2, false}}) {
        SCOPED_TRACE(c.version);
        // Rows from the previous version hold the same QR string and would make even the first
        // print fail at version 30.
        sql(QStringLiteral("DELETE FROM Printing"));
        setVersion(c.version);
        for (int channel : {0, 1}) {
            const int id = newRecord(channel);
            sql(QStringLiteral("UPDATE ProgStatus SET Barcode = '111-222' WHERE Id = ?"), {id});
        }
        ASSERT_TRUE(printLine(0, line)) << message.toStdString();
        // The dashes are dropped inside the QR string: 111-222 after the prefix 90 becomes
        // 90111222.
        EXPECT_EQ(files.takePort(), QByteArray("^FD90111222^FS\r\n"));

        EXPECT_EQ(printLine(1, line), c.secondPrints);
        EXPECT_EQ(files.takePort().isEmpty(), !c.secondPrints);
        if (!c.secondPrints) {
            EXPECT_TRUE(message.startsWith(QStringLiteral("Duplicate value detected in field 'QRCODEFINAL'")))
                << message.toStdString();
            // The message names the record that already holds the value, here channel 0's.
            EXPECT_TRUE(message.contains(QStringLiteral("Database ID: %1").arg(frames[0].GetId())));
        }
        EXPECT_EQ(printingRows(), c.rows) << "the failing print keeps the row it wrote";
        // Half of the rows belong to the second record: 0 of 0, or 1 of 2, including the refused
        // print.
        EXPECT_EQ(printingRows(frames[1].GetId()), c.rows / 2);
    }
}

TEST_P(ZebraRecords, DskStoredForAnotherRecordIsNotPrinted)
{
    // %DSK#1#5% takes five characters starting at the first, so 34028.
    files.write(QStringLiteral("scripts/dsk.txt"), "^FD%DSK#1#5%^FS");
    const QString line = QStringLiteral("PRINT#dsk.txt#%DSK%@SIGMA.DSK");
    sql(QStringLiteral("INSERT INTO Sigma (ID, DSK) VALUES (?, ?)"), {newRecord(0), kDsk});
    ASSERT_TRUE(printLine(0, line)) << message.toStdString();
    EXPECT_EQ(files.takePort(), QByteArray("^FD34028^FS\r\n"));

    // Sigma itself accepts the repeated DSK; the refusal comes at print time. The insert must
    // follow the first print, which needs the DSK to belong to one record.
    sql(QStringLiteral("INSERT INTO Sigma (ID, DSK) VALUES (?, ?)"), {newRecord(1), kDsk});

    EXPECT_FALSE(printLine(1, line));
    EXPECT_TRUE(message.startsWith(QStringLiteral("Duplicate value detected in field 'DSK'"))) << message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(files.port()));
    // Unlike a repeated QR string, a repeated DSK is refused before a row is written.
    EXPECT_EQ(printingRows(frames[1].GetId()), 0);
}

TEST_P(ZebraRecords, RecordMacrosAndThePlainTemplateRow)
{
    // A plain template has no control file data, so its own path goes into ProductionControlFile
    // while the QR and product columns stay null.
    const QString templ = files.write(QStringLiteral("scripts/box.txt"), "^FD%ID%|%SERIAL%|%NOTE%^FS\n%TESTSUMMARY%");
    const int id = newRecord(0);
    sql(QStringLiteral("UPDATE ProgStatus SET Barcode = 'B-7' WHERE Id = ?"), {id});
    const QString line = QStringLiteral("PRINT#box.txt#@ProgStatus.Barcode#%NOTE%@ProgStatus.Barcode2");

    // An empty field prints as nothing; the print goes on and keeps the reason.
    ASSERT_TRUE(printLine(0, line)) << message.toStdString();
    EXPECT_FALSE(message.isEmpty());
    EXPECT_EQ(files.takePort(), QStringLiteral("^FD%1|B-7|^FS\r\nProgramming PASSED\r\n\r\n").arg(id).toLatin1());
    EXPECT_EQ(cell("ProductionControlFile", id, "Printing"), templ);
    EXPECT_TRUE(sql(QStringLiteral("SELECT QRCodeFinal FROM Printing WHERE Id = ?"), {id}).isNull());
    EXPECT_TRUE(sql(QStringLiteral("SELECT ProductName FROM Printing WHERE Id = ?"), {id}).isNull());

    // A failed test turns the summary; printing again edits the same row.
    sql(QStringLiteral("INSERT INTO VATestResults (ID, TestName, Result) VALUES (?, 'Current', 'FAIL')"), {id});
    sql(QStringLiteral("UPDATE ProgStatus SET Barcode2 = 'late' WHERE Id = ?"), {id});
    int bad = 0;
    const QString summary = engine.records().GetTestResultsSummary(id, bad);
    // These two guards make sure the expected label really contains failure text; with an empty
    // summary the comparison below would prove little.
    ASSERT_GT(bad, 0);
    ASSERT_FALSE(summary.isEmpty());
    ASSERT_TRUE(printLine(0, line)) << message.toStdString();
    const QString label = QStringLiteral("^FD%1|B-7|late^FS\r\nProgramming FAILED\n").arg(id) + summary + QStringLiteral("\r\n");
    EXPECT_EQ(cell("LabelText", id, "Printing"), label);
    EXPECT_EQ(printingRows(id), 1);

    // The row is kept before the label goes out: a port that refuses it leaves the row.
    sql(QStringLiteral("DELETE FROM Printing"));
    files.option(QStringLiteral("Parallel Port"), files.path(QStringLiteral("no/such/printer")));
    EXPECT_FALSE(printLine(0, line));
    EXPECT_EQ(message, QStringLiteral("Error printing label, failed to copy file to %1\n%1: No such file or directory")
                           .arg(files.path(QStringLiteral("no/such/printer"))));
    EXPECT_EQ(printingRows(id), 1);
    files.option(QStringLiteral("Parallel Port"), files.port());

    // Without a channel nothing is read from a record and no row is written.
    sql(QStringLiteral("DELETE FROM Printing"));
    // With channel -1, %ID% stays as typed and the text after the equals sign is printed literally
    // instead of being looked up as a field.
    ASSERT_TRUE(labels().ZebraPrint(-1, files.port(), QStringLiteral("%ID% %SERIAL%"),
                                    {QStringLiteral("%SERIAL%=ProgStatus.Barcode")}, message));
    EXPECT_EQ(files.takePort(), QByteArray("%ID% ProgStatus.Barcode\r\n"));
    EXPECT_EQ(printingRows(), 0);

    // A row that cannot be written does not stop the label.
    sql(QStringLiteral("DROP TABLE Printing"));
    ASSERT_TRUE(printLine(0, line)) << message.toStdString();
    EXPECT_FALSE(files.takePort().isEmpty());
}

TEST_P(ZebraRecords, FailingUnitPrintsItsOnErrorLabel)
{
    // Two fields without macro names fill %SERIAL% and %SERIAL2% in order, so Barcode prints as
    // SN-9 and Barcode1 as R2.
    files.write(QStringLiteral("scripts/fail.txt"), "^FDFAIL %SERIAL% %SERIAL2%^FS");
    const int id = newRecord(0);
    sql(QStringLiteral("UPDATE ProgStatus SET Barcode = 'SN-9', Barcode1 = 'R2' WHERE Id = ?"), {id});
    frames[0].OnErrorPrintOptions = QStringLiteral("ONERRORPRINTOPTIONS#fail.txt#@ProgStatus.Barcode@ProgStatus.Barcode1");
    frames[0].SetCurrentErrorMessage(QStringLiteral("Verify failed"));
    EXPECT_TRUE(engine.failure().FailDisconnect(0, false));
    EXPECT_EQ(cell("Status", id), QStringLiteral("FAIL"));
    EXPECT_EQ(files.takePort(), QByteArray("^FDFAIL SN-9 R2^FS\r\n"));
    EXPECT_EQ(cell("LabelText", id, "Printing"), QStringLiteral("^FDFAIL SN-9 R2^FS\r\n"));

    // No on-error options, or printing switched off: the failure path prints nothing.
    for (const char *printing : {"1", "0"}) {
        SCOPED_TRACE(printing);
        files.option(QStringLiteral("Printing"), QLatin1String(printing));
        const int next = newRecord(1);
        frames[1].OnErrorPrintOptions = *printing == '1' ? QString() : frames[0].OnErrorPrintOptions;
        EXPECT_TRUE(engine.failure().FailDisconnect(1, false));
        EXPECT_EQ(cell("Status", next), QStringLiteral("FAIL"));
        EXPECT_FALSE(QFileInfo::exists(files.port()));
        EXPECT_EQ(printingRows(next), 0);
        // Both passes fail channel 1, so the flag is cleared to let the next one start as a
        // channel that has not failed yet.
        frames[1].FailDisconnected = false;
    }
}

// Runs every test above once per database engine, so the SQL used here must be valid on both.
INSTANTIATE_TEST_SUITE_P(Engines, ZebraRecords, ::testing::Values(dbtest::Engine::SQLite, dbtest::Engine::PostgreSQL),
                         dbtest::EngineName());

} // namespace
