// The barcode prompt against a real production database: the entry is stored as typed
// and a barcode already held by another record is refused before anything is written.

#include "CommandsFixture.h"

#include "common/ScriptedPrompts.h"
#include "engine/PellState.h"
#include "records/DbFixture.h"

#include <QSqlError>
#include <QSqlQuery>

using dbtest::Engine;

namespace {

constexpr int kId = 31;
constexpr int kOtherId = 30;

class PromptBarcodeDb : public CommandsTest, public ::testing::WithParamInterface<Engine>
{
protected:
    void SetUp() override
    {
        DBTEST_REQUIRE_ENGINE(GetParam());
        CommandsTest::SetUp();
        scratch = std::make_unique<dbtest::ScratchDatabase>(GetParam());
        ASSERT_TRUE(scratch->ok()) << scratch->error().toStdString();
        dm.SetConnectionString(scratch->connectionString());
        ASSERT_TRUE(dm.Open());
        records.AttachDataModule(&dm);
        engine.services().prompts = &prompts;
        sql(QStringLiteral("INSERT INTO ProgStatus (Id, Brix, Status, Barcode) VALUES (?, ?, ?, ?)"),
            {kOtherId, "Brix1", "PASS", "SN-0042"});
        sql(QStringLiteral("INSERT INTO ProgStatus (Id, Brix, Status) VALUES (?, ?, ?)"), {kId, "Brix4", "WAITING"});
        state.SetId(kId);
    }

    void TearDown() override
    {
        records.AttachDataModule(nullptr);
        dm.Close();
    }

    void sql(const QString &statement, const QVariantList &values)
    {
        QSqlQuery q(dm.Database());
        bool ok = q.prepare(statement);
        for (const QVariant &v : values)
            q.addBindValue(v);
        ok = ok && q.exec();
        ASSERT_TRUE(ok) << statement.toStdString() << ": " << q.lastError().text().toStdString();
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
    int rowCount()
    {
        QSqlQuery q(dm.Database());
        return q.exec(QStringLiteral("SELECT COUNT(*) FROM ProgStatus")) && q.next() ? q.value(0).toInt() : -1;
    }

    std::unique_ptr<dbtest::ScratchDatabase> scratch;
    Tdm dm;
    ScriptedPrompts prompts;
};

TEST_P(PromptBarcodeDb, QuotesInTheEntryAreStoredAsTyped)
{
    prompts.answerBarcode({QStringLiteral("x' OR '1'='1")});
    ASSERT_TRUE(run(QStringLiteral("PROMPTBARCODE #Board#Scan the board"))) << message.toStdString();
    EXPECT_EQ(stored(), QStringLiteral("x' OR '1'='1|x' OR '1'='1"));
    EXPECT_EQ(rowCount(), 2);
}

TEST_P(PromptBarcodeDb, CheckRefusesABarcodeAnotherRecordHolds)
{
    prompts.answerBarcode({QStringLiteral("0042")});
    EXPECT_FALSE(run(QStringLiteral("PROMPTBARCODE #Board#Scan#INTEGER#4#-1#-1#-1#-1#SN-%s#CHECK")));
    EXPECT_TRUE(message.contains(QLatin1String("SN-0042"))) << message.toStdString();
    EXPECT_EQ(stored(), QStringLiteral("|"));

    prompts.answerBarcode({QStringLiteral("0043")});
    ASSERT_TRUE(run(QStringLiteral("PROMPTBARCODE #Board#Scan#INTEGER#4#-1#-1#-1#-1#SN-%s#CHECK")))
        << message.toStdString();
    EXPECT_EQ(stored(), QStringLiteral("0043|SN-0043"));
}

INSTANTIATE_TEST_SUITE_P(Engines, PromptBarcodeDb, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         dbtest::EngineName());

} // namespace
