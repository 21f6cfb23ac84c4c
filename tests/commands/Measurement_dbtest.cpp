// Measured values and pass-through answers land in the unit's record, on both database
// engines, as the station's locale writes numbers.

#include "engine/RecordRig.h"

#include "FakeLink.h"
#include "common/QtPrinters.h"
#include "engine/ProgrammerOps.h"
#include "link/ProtocolConstants.h"
#include "platform/UtilsVCL.h"

using dbtest::Engine;
using recordtest::RecordRig;

namespace {

class MeasurementRecords : public RecordRig
{
protected:
    void SetUp() override
    {
        RecordRig::SetUp();
        // A skip or fatal failure in the base set-up only returns from that function. Without this
        // check the lines below would run on a rig that is not ready.
        if (IsSkipped() || HasFatalFailure())
            return;
        engine.services().link = &link;
        engine.programmer().PortOpen = true;
        // Model letter B reads raw x 10 mV.
        link.responder = [](const FakeLink::Request &r) -> std::optional<FakeLink::Answer> {
            // Only the version request is answered here. Returning nothing for the others leaves
            // them to the queued answers, so a test queues its readings alone.
            if (r.code == WireCommand::Version)
                return FakeLink::Answer{true, 0, QByteArray("533B")};
            return std::nullopt;
        };
    }
    void TearDown() override
    {
        // The separator is shared by the whole process; left as a comma, it would change the
        // number texts of later tests.
        SetDecimalSeparator(separator);
        RecordRig::TearDown();
    }
    void answer(const QByteArray &reply) { link.answers.append({true, 0, reply}); }
    // The reading travels high byte first: 520 is 0x0208 and goes out as 0x02, 0x08.
    void a2d(int raw) { answer(QByteArray(1, char(raw >> 8)) + char(raw & 0xFF)); }

    FakeLink link;
    QChar separator = GetDecimalSeparator();
};

} // namespace

TEST_P(MeasurementRecords, ValuesAreWrittenEvenWhenTheyFail)
{
    // 520 is 5.2 V, inside 4.75 to 5.25 V, so the line passes even though there is no record to
    // write to.
    a2d(520);
    ASSERT_TRUE(run(0, QStringLiteral("MeasureVoltage 2 5 250 @ProgInfo.Target_Voltage"))) << message.toStdString();
    EXPECT_TRUE(sql(QStringLiteral("SELECT COUNT(*) FROM ProgInfo")).toInt() == 0) << "no record, nothing written";

    const int id = newRecord(0);
    ASSERT_GT(id, 0);
    // 5.3 V is above the window and fails the line, yet the value has to be in the record.
    a2d(530);
    EXPECT_FALSE(run(0, QStringLiteral("MeasureVoltage 2 5 250 @ProgInfo.Target_Voltage")));
    EXPECT_EQ(cell("Target_Voltage", id, "ProgInfo"), QStringLiteral("5.3"));

    // 100 counts read as 53.3 mA, inside 45 to 55 mA. The lower-case reference has to find the
    // same table and column.
    a2d(100);
    ASSERT_TRUE(run(0, QStringLiteral("MeasureCurrent 50 5 @proginfo.target_current"))) << message.toStdString();
    EXPECT_EQ(cell("Target_Current", id, "ProgInfo"), QStringLiteral("53.3"));

    SetDecimalSeparator(QLatin1Char(','));
    a2d(480);
    ASSERT_TRUE(run(0, QStringLiteral("MeasureVoltage 2 5,0 250 @ProgInfo.Target_Voltage"))) << message.toStdString();
    EXPECT_EQ(message, QStringLiteral("Target Voltage:\t4,800 V"));
    // The record gets the short form with the station's comma, while the message shows three
    // decimals.
    EXPECT_EQ(cell("Target_Voltage", id, "ProgInfo"), QStringLiteral("4,8"));

    // The reading itself is inside the window, so only the unknown column can fail this line.
    a2d(480);
    EXPECT_FALSE(run(0, QStringLiteral("MeasureVoltage 2 5 250 @ProgInfo.No_Such_Column")));
    EXPECT_EQ(message, QStringLiteral("Failed updating DB record"));
}

TEST_P(MeasurementRecords, PassThroughAnswerGoesToTheNamedField)
{
    const int id = newRecord(0);
    ASSERT_GT(id, 0);
    // The line end belongs to the answer on the wire and has to be gone from both the message and
    // the record.
    answer(QByteArray("SN-0042\r\n"));
    ASSERT_TRUE(run(0, QStringLiteral("CommsPassthroughRead @ProgStatus.Barcode2"))) << message.toStdString();
    EXPECT_EQ(message, QStringLiteral("SN-0042"));
    EXPECT_EQ(cell("Barcode2", id), QStringLiteral("SN-0042"));
}

INSTANTIATE_TEST_SUITE_P(Engines, MeasurementRecords, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         dbtest::EngineName());
