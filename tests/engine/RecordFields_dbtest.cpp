/*
 * Checks how single database fields of a channel's record are written, awaited, read back and
 * tested for duplicates, on SQLite and on PostgreSQL. The tests act either through script lines
 * handed to run() or through direct calls to engine.records(), and then look at the tables
 * themselves with cell() and sql(). A call leaves its text in the shared message, and a WAITDB
 * line also sets wait, so loops that judge the text clear it first where an old one could mislead.
 * Values go to the main table ProgStatus or to side tables such as Sigma, whose rows share the
 * record's id and come into being with the first write.
 */
#include "RecordRig.h"

#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "platform/Clock.h"
#include "engine/RecordOps.h"
#include "records/RecordStore.h"

using dbtest::Engine;
using recordtest::RecordRig;

namespace {

// Gives each test a record on channel 0 to begin with, so that a test body can address its row by
// id at once.
class RecordFields : public RecordRig
{
protected:
    void SetUp() override
    {
        // The base must come first: newRecord() and sql() work on what it sets up.
        RecordRig::SetUp();
        // A skip or a fatal failure in the base returns from the base's SetUp only, so it has to
        // be asked for here; otherwise a record would be requested from an engine that is not
        // there.
        if (IsSkipped() || HasFatalFailure())
            return;
        id = newRecord(0);
        ASSERT_GT(id, 0);
    }

    // Stays at -1, the same value that marks a frame without a record, until SetUp has made one.
    int id = -1;
};

} // namespace

TEST_P(RecordFields, SetDbCutsTextToTheColumnAndAppendsSideRows)
{
    // Longer than the 50-character column and no trouble for a memo, so one value shows both
    // treatments.
    const QString sixty(60, QLatin1Char('A'));
    ASSERT_TRUE(run(0, QStringLiteral("SETDB @Batch_id=") + sixty)) << message.toStdString();
    // SQLite does not enforce a declared text length, so the same 49 characters on both engines
    // can only come from a cut made before the statement is sent.
    EXPECT_EQ(cell("Batch_id", id), QString(49, QLatin1Char('A'))) << "a 50-character column takes 49";
    ASSERT_TRUE(run(0, QStringLiteral("SETDB @ProgStatus.Error_Message=") + sixty)) << message.toStdString();
    EXPECT_EQ(cell("Error_Message", id), sixty) << "a memo takes all";

    // With no Sigma row for this record, the next SETDB can succeed only by inserting one; an
    // update alone would touch nothing.
    ASSERT_EQ(sql(QStringLiteral("SELECT COUNT(*) FROM Sigma WHERE ID = ?"), {id}).toInt(), 0);
    ASSERT_TRUE(run(0, QStringLiteral("SETDB @Sigma.DSK=12-34"))) << message.toStdString();
    EXPECT_EQ(cell("DSK", id, "Sigma"), QStringLiteral("12-34"));
    // The date was not part of the line, so the write must have stamped the new row by itself.
    EXPECT_FALSE(cell("Update_date", id, "Sigma").isEmpty());
}

// Guards the link between the tables: a side row belongs to a record through an equal id, so a row
// under a number of its own would be lost to its unit or show up for another.
TEST_P(RecordFields, AppendedSideRowsCarryTheRecordIdNotTheNextRowNumber)
{
    // Channel 2's record is the third one; the side tables are still empty, so a row that
    // the database numbered itself would be row 1.
    newRecord(1);
    // Kept as the expected id of the side rows; with SetUp's record and channel 1's before it, it
    // cannot be mistaken for a side table's first row number.
    const int third = newRecord(2);
    ASSERT_EQ(sql(QStringLiteral("SELECT COUNT(*) FROM ProgStatus")).toInt(), 3);
    const struct
    {
        const char *table, *field, *value;
    } cases[] = {{"ProgInfo", "Firmware", "V5.01"}, {"Sigma", "DSK", "11-22"}, {"Printing", "LabelText", "L3"}};
    // Three side tables, each empty at its turn, so each pass takes the insert path anew.
    for (const auto &c : cases) {
        const QString reference = QLatin1String(c.table) + QLatin1Char('.') + QLatin1String(c.field);
        ASSERT_TRUE(run(2, QStringLiteral("SETDB @%1=%2").arg(reference, QLatin1String(c.value))))
            << c.table << ": " << message.toStdString();
        // A smallest id equal to the record's, together with a count of one, means that the single
        // row there is carries that id.
        EXPECT_EQ(sql(QStringLiteral("SELECT MIN(Id) FROM %1").arg(QLatin1String(c.table))).toInt(), third) << c.table;
        EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(c.table))).toInt(), 1) << c.table;
        // WAITDB without an expected value does not compare; it hands back the stored text in
        // message.
        ASSERT_TRUE(run(2, QStringLiteral("WAITDB @%1").arg(reference))) << c.table;
        EXPECT_EQ(message, QLatin1String(c.value)) << c.table << ": read back for the record";
        QString value;
        // Channel 0 has no row in this table. A read that took any row instead of its own record's
        // would return channel 2's value here.
        EXPECT_FALSE(engine.records().GetWriteData(0, value, reference, message)) << c.table << ": not record 1's";
    }
}

TEST_P(RecordFields, ProjectDescriptionsReadColumnsOfTheRecordWithoutABox)
{
    // Only AutoProgram1 gets a value, so that AutoProgram2 can show what becomes of a reference
    // with nothing to read.
    sql(QStringLiteral("UPDATE ProgStatus SET AutoProgram1 = 'B1' WHERE Id = ?"), {id});
    // A read that cannot be made would show a box and pause the channel: neither may happen.
    ScriptedPrompts prompts;
    FakeClock clock;
    // The clock is a local of this test while the engine belongs to the rig, hence the reset to
    // nullptr at the end. The checks in between are EXPECTs, which do not return early and so
    // cannot skip that reset.
    engine.services().clock = &clock;
    // Dialogs have to be allowed, or the absence of a box would prove nothing.
    engine.NoDialogs = false;
    frames[0].SetProjectDescriptions(QStringLiteral("Boot=@AutoProgram1,App=Main,Cal=@AutoProgram2"));
    engine.UpdateProjectDescriptions(0);
    // A column with a value is replaced by it, plain text passes through, a reference without a
    // value stays as written, and each entry ends with a comma, the last one too.
    EXPECT_EQ(frames[0].GetProjectDescriptions(), QStringLiteral("Boot=B1,App=Main,Cal=@AutoProgram2,"));
    // A new FakeClock reads the starting time, so equal readings mean that nobody waited on the
    // clock.
    EXPECT_EQ(clock.nowMs(), FakeClock().nowMs());
    engine.services().clock = nullptr;
}

TEST_P(RecordFields, SetDbOfTheStoredValueOnlyTouchesTheDate)
{
    ASSERT_TRUE(run(0, QStringLiteral("SETDB @Barcode1=X1")));
    // A date far in the past makes a later stamp visible without comparing against the current
    // time.
    sql(QStringLiteral("UPDATE ProgStatus SET Update_date = ? WHERE Id = ?"),
        {QDateTime(QDate(2001, 1, 1), QTime(0, 0)), id});
    // The stored text is already X1, so only the date is left to change. TransferReadData differs:
    // there an unchanged value leaves the date alone as well.
    ASSERT_TRUE(run(0, QStringLiteral("SETDB @Barcode1=X1")));
    EXPECT_EQ(cell("Barcode1", id), QStringLiteral("X1"));
    EXPECT_FALSE(cell("Update_date", id).startsWith(QLatin1String("2001")));
}

// Table and field names cannot be bound as parameters, so they have to match a known name before
// they go into a statement. The cases mix plain unknown names with names that carry quotes or
// further SQL; both kinds must end in the same refusal.
TEST_P(RecordFields, NamesThatAreNotInTheCatalogueAreRefused)
{
    const int rowsBefore = sql(QStringLiteral("SELECT COUNT(*) FROM ProgStatus")).toInt();
    struct Case
    {
        const char *line;
        const char *message;
    } cases[] = {
        {"SETDB @NoSuchTable.Field=1", "Failed updating DB record"},
        {"SETDB @ProgStatus.NoSuchField=1", "Failed updating DB record"},
        {"SETDB @NoSuchField=1", "Failed updating DB record"},
        {"SETDB @ProgStatus.Status' WHERE 1=1; DROP TABLE Version; --=X", "Failed updating DB record"},
        {"SETDB @Version; DROP TABLE Version.VersionId=1", "Failed updating DB record"},
        {"SETDB @ProgStatus.\"Status\"=ABORT", "Failed updating DB record"},
        {"SETDB @ProgStatus.Status\" = 'X' --=Y", "Failed updating DB record"},
        {"WAITDB @ProgStatus.Brix OR 1=1=Z", "Failed waiting for DB record"},
        {"WAITDB @Sigma.DSK) UNION SELECT 1 (=Z", "Failed waiting for DB record"},
    };
    // The message is cleared each time because the expected text repeats from case to case, and a
    // leftover would pass for a new one.
    for (const Case &c : cases) {
        message.clear();
        EXPECT_FALSE(run(0, QLatin1String(c.line))) << c.line;
        EXPECT_EQ(message, QLatin1String(c.message)) << c.line;
    }
    // The refused lines must have left no trace: the status is still the one the record was made
    // with, no row came or went, and the Version table still exists and answers with 30.
    EXPECT_EQ(cell("Status", id), QStringLiteral("WAITING"));
    EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(*) FROM ProgStatus")).toInt(), rowsBefore);
    EXPECT_EQ(sql(QStringLiteral("SELECT MAX(VERSIONID) FROM Version")).toInt(), 30);

    QString value;
    EXPECT_FALSE(engine.records().GetWriteData(0, value, QStringLiteral("ProgStatus.Nope;--"), message));
    // The reference is quoted exactly as it was given, and the reason follows after a blank line,
    // so only the beginning is compared.
    EXPECT_TRUE(message.startsWith(QStringLiteral("Unable to get required data from database field ProgStatus.Nope;--\n\n")))
        << message.toStdString();
    // The -1 says that the value comes from the text argument and not from the channel's data
    // block.
    EXPECT_FALSE(engine.records().TransferReadData(0, -1, QStringLiteral("Missing.Field"), QStringLiteral("1"), message));
    EXPECT_TRUE(message.startsWith(QStringLiteral("Unable to transfer data to database.\nTable 'Missing'")))
        << message.toStdString();
    // CheckIsUnique also returns false when it cannot check at all, so the message is what tells
    // an error from a duplicate.
    EXPECT_FALSE(engine.records().CheckIsUnique(0, QStringLiteral("1"), QStringLiteral("Sigma.DSK' OR '1'='1"), message));
    EXPECT_TRUE(message.startsWith(QStringLiteral("Error checking value in unique "))) << message.toStdString();
}

// The line is upper-cased before it runs but the stored value is not: "ready" in the column is
// compared with READY and keeps the channel waiting. A blank after the stored READY does not
// prevent the match.
TEST_P(RecordFields, WaitDbComparesTheUpperCasedExpectation)
{
    struct Case
    {
        // NULL is a case of its own: a WAITDB that names no expected value then reports a plain
        // response instead of a value.
        const char *stored; // nullptr: NULL
        const char *line;
        bool wait;
        const char *message;
    } cases[] = {
        {"ready", "WAITDB @Barcode2=ready", true, "Waiting for DB response"},
        {"READY ", "WAITDB @Barcode2=ready", false, "Got response from DB."},
        {"17", "WAITDB @ProgStatus.Barcode2", false, "17"},
        {nullptr, "WAITDB @ProgStatus.Barcode2", false, "Got response from DB."},
    };
    for (const Case &c : cases) {
        // The null carries a string type, so the driver binds a NULL of text and not one of
        // unknown type.
        sql(QStringLiteral("UPDATE ProgStatus SET Barcode2 = ? WHERE Id = ?"),
            {c.stored ? QVariant(QString::fromLatin1(c.stored)) : QVariant(QMetaType(QMetaType::QString)), id});
        // A line that has to go on waiting is no failure: run() returns true either way, and wait
        // tells whether the script may move on.
        EXPECT_TRUE(run(0, QLatin1String(c.line))) << c.line;
        EXPECT_EQ(wait, c.wait) << c.line << " with " << (c.stored ? c.stored : "NULL");
        EXPECT_EQ(message, QLatin1String(c.message)) << c.line;
        // The frame's override must be withdrawn again once the answer is there; the second case
        // follows a waiting one and would still see oeDBWait otherwise.
        EXPECT_EQ(frames[0].GetOverrideError(), c.wait ? oeDBWait : oeNone);
    }

    // An abort written from outside, in whatever case, ends the wait with a failure although the
    // awaited READ never came, and the operator gets the row's Error_Message.
    sql(QStringLiteral("UPDATE ProgStatus SET Status = 'Abort', Error_Message = 'Stopped by MES' WHERE Id = ?"), {id});
    EXPECT_FALSE(run(0, QStringLiteral("WAITDB @Status=READ")));
    EXPECT_EQ(message, QStringLiteral("Stopped by MES"));
}

// Script lines and direct calls treat a missing record differently: SETDB and WAITDB pass without
// effect so that the script goes on, while the record store's own calls fail and name the field.
TEST_P(RecordFields, WithoutARecordFieldAccessDoesNothing)
{
    frames[0].SetId(-1);
    EXPECT_TRUE(run(0, QStringLiteral("SETDB @Barcode=1")));
    EXPECT_TRUE(run(0, QStringLiteral("WAITDB @Barcode=1")));
    // Without a record no answer could ever arrive, so the channel must not be left waiting for
    // one.
    EXPECT_FALSE(wait);
    QString value;
    EXPECT_FALSE(engine.records().GetWriteData(0, value, QStringLiteral("ProgStatus.Barcode"), message));
    EXPECT_EQ(message, QStringLiteral("Error no record has been created to store data in field ProgStatus.Barcode"));
    EXPECT_FALSE(engine.records().TransferReadData(0, -1, QStringLiteral("ProgStatus.Barcode"), QStringLiteral("1"), message));
    EXPECT_EQ(message, QStringLiteral("Failed to transfer data to ProgStatus.Barcode, no unique record ID specified."));
}

// Three ways to be without a value or with blanks around it: '  SN-5 ' is returned as SN-5, a
// column of blanks counts as NULL, and a side table that has no row for the record gets a message
// of its own.
TEST_P(RecordFields, GetWriteDataTrimsAndRefusesEmptyValues)
{
    sql(QStringLiteral("UPDATE ProgStatus SET Barcode = '  SN-5 ', Barcode3 = '   ' WHERE Id = ?"), {id});
    QString value;
    ASSERT_TRUE(engine.records().GetWriteData(0, value, QStringLiteral("ProgStatus.Barcode"), message)) << message.toStdString();
    EXPECT_EQ(value, QStringLiteral("SN-5"));
    EXPECT_FALSE(engine.records().GetWriteData(0, value, QStringLiteral("ProgStatus.Barcode3"), message));
    EXPECT_EQ(message, QStringLiteral("Value retrieved from database field ProgStatus.Barcode3 is NULL (no value)!"));
    EXPECT_FALSE(engine.records().GetWriteData(0, value, QStringLiteral("Printing.QRCode"), message));
    EXPECT_EQ(message, QStringLiteral("No data found at Printing.QRCode"));
}

// The second argument selects the source: -1 takes the text, any index used here from 0 up takes
// that entry of the channel's data block.
TEST_P(RecordFields, TransferReadDataWritesTextOrADataBlockByte)
{
    ASSERT_TRUE(engine.records().TransferReadData(0, -1, QStringLiteral("Sigma.FLASH1_CRC32"), QStringLiteral("0x1A2B"), message))
        << message.toStdString();
    EXPECT_EQ(cell("FLASH1_CRC32", id, "Sigma"), QStringLiteral("0x1A2B"));
    // Above 127 on purpose: read as a signed byte, 200 would be stored as -56.
    engine.DataBlock[0][5] = 200;
    ASSERT_TRUE(engine.records().TransferReadData(0, 5, QStringLiteral("Sigma.NVR1_REV"), QString(), message));
    EXPECT_EQ(cell("NVR1_REV", id, "Sigma"), QStringLiteral("200"));

    // The same value again writes nothing, not even the date.
    sql(QStringLiteral("UPDATE Sigma SET Update_date = ? WHERE ID = ?"), {QDateTime(QDate(2001, 1, 1), QTime(0, 0)), id});
    ASSERT_TRUE(engine.records().TransferReadData(0, 5, QStringLiteral("Sigma.NVR1_REV"), QString(), message));
    // The old date survived, so the call compared the stored value first and sent no update.
    EXPECT_TRUE(cell("Update_date", id, "Sigma").startsWith(QLatin1String("2001")));

    // An index this far out must be refused before the block is read.
    EXPECT_FALSE(engine.records().TransferReadData(0, 5000, QStringLiteral("Sigma.NVR1_REV"), QString(), message));
}

// Both records hold K1, so a check that forgot to leave out the unit's own row could report the
// unit itself. The end of the message, which names the other record, rules that out.
TEST_P(RecordFields, UniquenessIgnoresTheOwnRecordOnly)
{
    const int other = newRecord(1);
    for (int record : {id, other})
        sql(QStringLiteral("INSERT INTO Sigma (ID, PUBLIC_KEY) VALUES (?, 'K1')"), {record});
    sql(QStringLiteral("INSERT INTO ProgInfo (Id, Serial) VALUES (?, 42)"), {other});
    // The other record has failed, yet its barcode still counts as taken.
    sql(QStringLiteral("UPDATE ProgStatus SET Barcode = 'B7', Status = 'FAIL' WHERE Id = ?"), {other});

    struct Case
    {
        const char *value;
        const char *reference;
        bool unique;
    } cases[] = {
        {"K1", "Sigma.PUBLIC_KEY", false},
        {"K2", "Sigma.PUBLIC_KEY", true},
        {"42", "ProgInfo.Serial", false},
        {"042", "ProgInfo.SERIAL", false}, // compared as a number
        {"43", "ProgInfo.Serial", true},
        {"B7", "ProgStatus.Barcode", false},
        {"b7", "ProgStatus.Barcode", true},
    };
    for (const Case &c : cases) {
        message.clear();
        EXPECT_EQ(engine.records().CheckIsUnique(0, QLatin1String(c.value), QLatin1String(c.reference), message), c.unique)
            << c.reference << "=" << c.value << ": " << message.toStdString();
        // The text gives the field in upper case without its table, then this unit's id, and ends
        // with the id of the record that already has the value.
        if (!c.unique) {
            EXPECT_TRUE(message.startsWith(QStringLiteral("Duplicate value detected in field '")
                                           + QString::fromLatin1(c.reference).section(QLatin1Char('.'), 1).toUpper()
                                           + QStringLiteral("'\n\nCurrent value for this DUT (ID: %1):\t").arg(id)))
                << message.toStdString();
            EXPECT_TRUE(message.endsWith(QStringLiteral(", Database ID: %1").arg(other))) << message.toStdString();
        }
    }
    // An empty value means the unit's own stored value.
    sql(QStringLiteral("UPDATE ProgStatus SET Barcode = 'B7' WHERE Id = ?"), {id});
    // Both records now hold B7; the own value is looked up first and then found in the other
    // record.
    EXPECT_FALSE(engine.records().CheckIsUnique(0, QString(), QStringLiteral("ProgStatus.Barcode"), message));
}

// A duplicate is the same stored text: numbers, leading zeros, blanks and case as the column
// keeps them, each engine by its own rules; only a serial number compares as a number. A
// site's column of another type compares by the text the database makes of its value.
TEST_P(RecordFields, UniquenessMatchesTheStoredTextOfEachValueForm)
{
    // The engines store the same bound value differently in the site's column, so some
    // expectations depend on the engine.
    const bool sqlite = GetParam() == Engine::SQLite;
    // A column of a site's own; on SQLite one whose declared type gives numeric affinity
    // (stored '0042' is the integer 42), on PostgreSQL one of fixed width (stored '42' is
    // '42' and blanks).
    sql(sqlite ? QStringLiteral("ALTER TABLE ProgStatus ADD COLUMN SiteCode MEMO")
               : QStringLiteral("ALTER TABLE ProgStatus ADD COLUMN sitecode char(6)"));
    dm.Close(); // the station learns its tables' columns when it connects
    ASSERT_TRUE(dm.Open());
    const int other = newRecord(1);
    // The cases below write with UPDATE, which would silently change nothing in a side table
    // without a row for this record.
    for (const char *table : {"ProgInfo", "Sigma", "Printing", "MACAddress"})
        sql(QStringLiteral("INSERT INTO %1 (ID) VALUES (?)").arg(QLatin1String(table)), {other});

    // One stored value and one checked value per case. For SiteCode, a stored '0042' is 42 on
    // SQLite, so "42" is the duplicate and "0042" is not; on PostgreSQL the text keeps its zeros,
    // "0042" matches, and a trailing blank in the checked value does not.
    struct Case
    {
        const char *reference;
        // A QVariant rather than text, because the bound type matters: 42 as a number must end up
        // as '42' in a text column, and bytes must reach SQLite as a BLOB.
        QVariant stored; // bound as it stands: a number is bound as a number
        const char *value;
        bool duplicate;
    } cases[] = {
        {"ProgStatus.Barcode1", QStringLiteral("42"), "42", true},
        {"ProgStatus.Barcode1", QStringLiteral("42"), "042", false},
        {"ProgStatus.Barcode1", QStringLiteral("42"), "42 ", false},
        {"ProgStatus.Barcode1", QStringLiteral("42"), " 42", false},
        {"ProgStatus.Barcode1", QStringLiteral("42"), "42.0", false},
        {"ProgStatus.Barcode1", 42, "42", true},
        {"ProgStatus.Barcode1", 42, "042", false},
        {"ProgStatus.Barcode1", QStringLiteral("0042"), "0042", true},
        {"ProgStatus.Barcode1", QStringLiteral("0042"), "42", false},
        {"ProgStatus.Barcode1", QStringLiteral("AbC-7"), "AbC-7", true},
        {"ProgStatus.Barcode1", QStringLiteral("AbC-7"), "abc-7", false},
        {"ProgStatus.Barcode1", QStringLiteral("AbC-7"), "ABC-7", false},
        {"ProgStatus.Barcode1", QStringLiteral(" 7 "), " 7 ", true},
        {"ProgStatus.Barcode1", QStringLiteral(" 7 "), "7", false},
        {"ProgStatus.Barcode1", QStringLiteral(""), " ", false},
        {"ProgStatus.Barcode1", QVariant(), "NULL", false},
        {"progstatus.BARCODE", QStringLiteral("B-9"), "B-9", true},
        {"ProgStatus.Orig_Barcode", QStringLiteral("b-9"), "B-9", false},
        {"Printing.QRCodeFinal", QStringLiteral("QR:1"), "QR:1", true},
        {"Printing.QRCodeFinal", QStringLiteral("QR:1"), "qr:1", false},
        {"Sigma.DSK", QStringLiteral("12345-00001"), "12345-00001", true},
        {"Sigma.DSK", QStringLiteral("12345-00001"), "12345-1", false},
        {"MACAddress.MAC_Address", QStringLiteral("00:1A:2B"), "00:1A:2B", true},
        {"MACAddress.MAC_Address", QStringLiteral("00:1A:2B"), "00:1a:2b", false},
        {"ProgInfo.Serial", 42, "42", true},
        {"ProgInfo.Serial", 42, "042", true},
        {"ProgInfo.Serial", 42, " 42 ", true},
        {"ProgInfo.Serial", 42, "43", false},
        {"ProgStatus.MUXChannel", 3, "3", true},
        {"ProgStatus.MUXChannel", 3, "03", false},
        {"ProgStatus.MUXChannel", 3, " 3", false},
        {"ProgStatus.SiteCode", QStringLiteral("0042"), sqlite ? "42" : "0042", true},
        {"ProgStatus.SiteCode", QStringLiteral("0042"), sqlite ? "0042" : "0042 ", false},
        {"ProgStatus.SiteCode", QStringLiteral("42"), "42", true},
        // Bytes a site's tool wrote (SQLite keeps them as a BLOB in a column of any affinity).
        {"ProgStatus.SiteCode", sqlite ? QVariant(QByteArray("AB-7")) : QVariant(QStringLiteral("AB-7")), "AB-7", true},
        {"ProgStatus.SiteCode", sqlite ? QVariant(QByteArray("AB-7")) : QVariant(QStringLiteral("AB-7")), "AB-8", false},
        // A date's text with an offset no time zone has: no record's, and no error.
        {"ProgStatus.Update_date", QDateTime(QDate(2026, 12, 17), QTime(10, 0)), "2026-12-17 10:00:00+99", false},
        {"ProgStatus.Update_date", QDateTime(QDate(2026, 12, 17), QTime(10, 0)), "2026-12-17 10:00:00+05:60", false},
        {"ProgStatus.Update_date", QDateTime(QDate(2026, 12, 17), QTime(10, 0)), "2026-12-17 10:00:00-16:00", false},
    };
    for (const Case &c : cases) {
        QString table, field;
        // The UPDATE needs table and field apart, and names go into the statement as text since
        // only values can be bound.
        RecordText::splitReference(QLatin1String(c.reference), table, field);
        sql(QStringLiteral("UPDATE %1 SET %2 = ? WHERE ID = ?").arg(table, field), {c.stored, other});
        message.clear();
        EXPECT_EQ(engine.records().CheckIsUnique(0, QLatin1String(c.value), QLatin1String(c.reference), message),
                  !c.duplicate)
            << c.reference << " holding " << c.stored.toString().toStdString() << ", checked '" << c.value
            << "': " << message.toStdString();
        if (c.duplicate) {
            // Being refused is not enough, as an error would refuse too; the ending shows that the
            // other record was really found.
            EXPECT_TRUE(message.endsWith(QStringLiteral(", Database ID: %1").arg(other))) << message.toStdString();
        }
        // Emptied again so that each case starts with no value left over from the one before.
        sql(QStringLiteral("UPDATE %1 SET %2 = NULL WHERE ID = ?").arg(table, field), {other});
    }
}

TEST_P(RecordFields, ClearPrivateKeyBlanksOnlyTheKeys)
{
    sql(QStringLiteral("INSERT INTO Sigma (ID, PRIVATE_KEY, NVR1_PRIVATE_KEY, NVR2_PRIVATE_KEY, PUBLIC_KEY) "
                       "VALUES (?, 'S1', 'S2', 'S3', 'P')"),
        {id});
    // The flag is the channel's pending request; the call is expected to carry it out and take it
    // back, so that it does not run again for a later unit.
    frames[0].ClearPrivateKey = true;
    engine.records().ClearPrivateKey(0);
    EXPECT_FALSE(frames[0].ClearPrivateKey);
    for (const char *column : {"PRIVATE_KEY", "NVR1_PRIVATE_KEY", "NVR2_PRIVATE_KEY"})
        EXPECT_EQ(cell(column, id, "Sigma"), QString()) << column;
    EXPECT_EQ(cell("PUBLIC_KEY", id, "Sigma"), QStringLiteral("P"));
}

// Each test runs once per engine, and GetParam() tells a test which one it has.
INSTANTIATE_TEST_SUITE_P(Engines, RecordFields, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         dbtest::EngineName());
