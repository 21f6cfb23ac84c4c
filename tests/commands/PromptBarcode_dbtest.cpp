// The barcode prompt against a real production database: the entry is stored as typed
// and a barcode already held by another record is refused before anything is written.

#include "CommandsDbFixture.h"

#include "common/ScriptedPrompts.h"
#include "engine/PellState.h"
#include "records/DbFixture.h"

#include <QSqlError>
#include <QSqlQuery>

using dbtest::Engine;

namespace {

// Each test queues the operator's answer, runs one script line through the inherited run(), then
// reads ProgStatus back with its own SQL, so the result is judged by the table and not by what the
// engine reports. Record 31 belongs to the channel under test, and record 30 is the other holder
// of a barcode.
constexpr int kId = 31;
constexpr int kOtherId = 30;

class PromptBarcodeDb : public CommandsDbTest
{
protected:
    void SetUp() override
    {
        CommandsDbTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so without
        // this check the inserts would run with no usable database.
        if (IsSkipped() || HasFatalFailure())
            return;
        engine.services().prompts = &prompts;
        sql(QStringLiteral("INSERT INTO ProgStatus (Id, Brix, Status, Barcode) VALUES (?, ?, ?, ?)"),
            {kOtherId, "Brix1", "PASS", "SN-0042"});
        // Barcode is left out and stays NULL, so stored() gives "|" until a prompt writes
        // something.
        sql(QStringLiteral("INSERT INTO ProgStatus (Id, Brix, Status) VALUES (?, ?, ?)"), {kId, "Brix4", "WAITING"});
        state.SetId(kId);
    }

    // orig_barcode and barcode of the channel's record, "|"-joined; NULL reads as empty.
    QString stored()
    {
        QSqlQuery q(dm.Database());
        q.prepare(QStringLiteral("SELECT orig_barcode, barcode FROM ProgStatus WHERE Id = ?"));
        q.addBindValue(kId);
        if (!q.exec() || !q.next())
            return QStringLiteral("<unreadable: ") + q.lastError().text() + QLatin1Char('>');
        return q.value(0).toString() + QLatin1Char('|') + q.value(1).toString();
    }
    // A failed query gives -1, which can't be mistaken for a real count.
    int rowCount()
    {
        QSqlQuery q(dm.Database());
        return q.exec(QStringLiteral("SELECT COUNT(*) FROM ProgStatus")) && q.next() ? q.value(0).toInt() : -1;
    }

    ScriptedPrompts prompts;
};

TEST_P(PromptBarcodeDb, QuotesInTheEntryAreStoredAsTyped)
{
    // Spliced into SQL text, the first quote would end the literal and the OR would hold for every
    // row.
    prompts.answerBarcode({QStringLiteral("x' OR '1'='1")});
    ASSERT_TRUE(run(QStringLiteral("PROMPTBARCODE #Board#Scan the board"))) << message.toStdString();
    EXPECT_EQ(stored(), QStringLiteral("x' OR '1'='1|x' OR '1'='1"));
    EXPECT_EQ(rowCount(), 2);
}

TEST_P(PromptBarcodeDb, CheckRefusesABarcodeAnotherRecordHolds)
{
    // Four digits pass the INTEGER and length 4 checks, and SN-%s turns them into SN-0042, which
    // record 30 holds.
    prompts.answerBarcode({QStringLiteral("0042")});
    EXPECT_FALSE(run(QStringLiteral("PROMPTBARCODE #Board#Scan#INTEGER#4#-1#-1#-1#-1#SN-%s#CHECK")));
    EXPECT_TRUE(message.contains(QLatin1String("SN-0042"))) << message.toStdString();
    EXPECT_EQ(stored(), QStringLiteral("|"));

    prompts.answerBarcode({QStringLiteral("0043")});
    ASSERT_TRUE(run(QStringLiteral("PROMPTBARCODE #Board#Scan#INTEGER#4#-1#-1#-1#-1#SN-%s#CHECK")))
        << message.toStdString();
    // orig_barcode keeps the typed digits, while barcode gets the formatted text.
    EXPECT_EQ(stored(), QStringLiteral("0043|SN-0043"));
}

INSTANTIATE_TEST_SUITE_P(Engines, PromptBarcodeDb, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         dbtest::EngineName());

} // namespace
