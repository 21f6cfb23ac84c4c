// The direct SPI answer stored in the unit's record, and a test-mode text taken from it,
// on both database engines.

#include "CommandsDbFixture.h"

#include "engine/PellState.h"

using dbtest::Engine;

namespace {

// Id of the single record the tests work on: SetUp inserts it, the state points at it, and value()
// binds it.
constexpr int kId = 71;

class DeviceSpecificRecord : public CommandsDbTest
{
protected:
    void SetUp() override
    {
        CommandsDbTest::SetUp();
        // A skip or fatal failure in the base SetUp only leaves that function, so it has to be
        // checked here before the database is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        engine.NoDialogs = true;
        sql(QStringLiteral("INSERT INTO ProgStatus (Id, Brix, Status, Barcode) VALUES (?, ?, ?, ?)"),
            {kId, "Brix4", "WAITING", "sn-0042"});
        state.SetId(kId);
    }

    // Reads one column of the unit's row as text. The select needs exactly one placeholder, bound
    // to kId. A failed query or absent row gives a marker text, so it cannot pass for an empty
    // column.
    QString value(const QString &select)
    {
        QSqlQuery q(dm.Database());
        q.prepare(select);
        q.addBindValue(kId);
        if (!q.exec() || !q.next())
            return QStringLiteral("<no row>");
        return q.value(0).toString();
    }
};

TEST_P(DeviceSpecificRecord, DirectSpiAnswerGoesToTheNamedField)
{
    struct Case
    {
        const char *reference;
        const char *select;
    };
    // The first reference names its table; the second has only a field and lands in ProgStatus.
    // The text after its equals sign does not reach the record.
    const Case cases[] = {
        {"@ProgInfo.Calibration_Byte", "SELECT Calibration_Byte FROM ProgInfo WHERE Id = ?"},
        {"@Barcode1=ignored", "SELECT Barcode1 FROM ProgStatus WHERE Id = ?"},
    };
    for (const Case &c : cases) {
        link.requests.clear();
        link.answers << FakeLink::Answer{true, 0, bytes({0, 0, 0, 0x2A})};
        ASSERT_TRUE(run(QStringLiteral("DIRECTSPIIO 4660 ") + QLatin1String(c.reference))) << message.toStdString();
        // 4660 is 0x1234 and goes out lowest byte first, while the answer is read highest byte
        // first: 0, 0, 0, 0x2A is stored as 42.
        EXPECT_EQ(link.requests.at(0).data, bytes({0x34, 0x12, 0, 0}));
        EXPECT_EQ(value(QLatin1String(c.select)), QLatin1String("42")) << c.reference;
    }

    // The programmer answers properly here, so the failure comes from the column that does not
    // exist.
    link.answers << FakeLink::Answer{true, 0, bytes({0, 0, 0, 7})};
    EXPECT_FALSE(run(QStringLiteral("DIRECTSPIIO 1 @ProgStatus.NoSuchColumn")));
    EXPECT_EQ(message, QLatin1String("Failed updating DB record"));
}

TEST_P(DeviceSpecificRecord, TestModeTextFromTheRecord)
{
    ASSERT_TRUE(run(QStringLiteral("TESTMODEEEPROMWRITE STRING @ProgStatus.Barcode"))) << message.toStdString();
    ASSERT_EQ(link.requests.size(), 1);
    // Length 8 takes in the literal's closing zero: seven characters and the terminator are sent.
    EXPECT_EQ(link.requests[0].data, QByteArray("sn-0042", 8)) << "the record's text keeps its case";

    link.requests.clear();
    // SetUp gave Barcode2 no value. The command has to stop at the NULL before anything reaches
    // the link.
    EXPECT_FALSE(run(QStringLiteral("TESTMODEEEPROMWRITE STRING @ProgStatus.Barcode2")));
    EXPECT_EQ(message, QLatin1String("Value retrieved from database field PROGSTATUS.BARCODE2 is NULL (no value)!"));
    EXPECT_TRUE(link.requests.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Engines, DeviceSpecificRecord, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         dbtest::EngineName());

} // namespace
