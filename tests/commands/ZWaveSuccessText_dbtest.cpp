// A passing Z-Wave unit whose success message asks for "APPEND_SIGMA": the channel's pass
// text carries the record's final chip results, and never its private key.

#include "CommandsDbFixture.h"

#include "engine/PellState.h"
#include "records/DbFixture.h"

#include <QSqlError>
#include <QSqlQuery>

using dbtest::Engine;

namespace {

constexpr int kId = 57;
// The first 32 hex digits give the DSK expected below: each group of four is one 16-bit number
// written in decimal, so 8520 becomes 34080 and F009 becomes 61449.
const QString kPublic = QStringLiteral("8520F0098930A754748B7DDCB43EF75A0DBF3A0D26381AF4EBA4A98EAA9B4E6A");
// Stored in both private key columns, so that a leak from either one shows in the text.
const QString kMarker = QStringLiteral("PRIVATE-MARKER-9Z");

class ZWaveSuccessText : public CommandsDbTest
{
protected:
    void SetUp() override
    {
        CommandsDbTest::SetUp();
        // A return inside the base SetUp leaves only that function, so a skip or fatal failure
        // there is checked again here before the inserts run.
        if (IsSkipped() || HasFatalFailure())
            return;
        sql(QStringLiteral("INSERT INTO ProgStatus (Id, Brix, Status) VALUES (?, ?, ?)"), {kId, "Brix4", "WAITING"});
        // The calibration values go in as integers and are expected back as two-digit hex: 10 as
        // 0x0A, 11 as 0x0B.
        sql(QStringLiteral("INSERT INTO Sigma (ID, TX_CALIBRATION2_STATUS, NVR2_TXCAL1, NVR2_TXCAL2, "
                           "XTAL_CALIBRATION2_STATUS, NVR2_CCAL, NVR2_PUBLIC_KEY, PRIVATE_KEY, NVR2_PRIVATE_KEY) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {kId, "PASS", 10, 11, "PASS", 0x9D, kPublic, kMarker, kMarker});
        state.SetId(kId);
        state.SetSystemErrorStatus(0);
        state.SetMUXCount(1);
        state.SetCurrentMUXChannel(0);
    }

    // What the channel's result row shows after the unit's end.
    QString passText()
    {
        link_->answers = {FakeLink::Answer{}};
        EXPECT_TRUE(run(QStringLiteral("GoWaitDisconnect"))) << message.toStdString();
        const PellListRow *row = state.GetMUXListItem(0);
        // Without a row the text is empty, so the checks for expected pieces fail and no null
        // pointer is read.
        return row ? row->caption + QLatin1Char('|') + row->values.join(QLatin1Char('|')) : QString();
    }

};

TEST_P(ZWaveSuccessText, AppendSigmaAddsTheFinalChipResults)
{
    state.SuccessMessage = QStringLiteral("Unit OK#APPEND_SIGMA");
    const QString shown = passText();
    EXPECT_TRUE(shown.contains(QLatin1String("PASS"))) << shown.toStdString();
    // The row shows line ends flattened.
    for (const char *piece : {"Unit OK", "Final TXCAL calibration result: PASS, values -TXCAL1: 0x0A, TXCAL2: 0x0B",
                              "Final CCAL calibration result: PASS, values - CCAL: 0x9D",
                              "Final DSK: 34080-61449-35120-42836-29835-32220-46142-63322"})
        EXPECT_TRUE(shown.contains(QLatin1String(piece))) << piece << " in " << shown.toStdString();
    EXPECT_TRUE(shown.contains(kPublic)) << shown.toStdString();
    EXPECT_FALSE(shown.contains(kMarker)) << shown.toStdString();
}

TEST_P(ZWaveSuccessText, WithoutAppendSigmaTheTextStaysAsWritten)
{
    // This message has a '#' part too, so the missing "Final" shows that the word after it, not
    // the '#' alone, adds the results.
    state.SuccessMessage = QStringLiteral("Unit OK#SOMETHING");
    const QString shown = passText();
    EXPECT_TRUE(shown.contains(QLatin1String("Unit OK"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QLatin1String("Final"))) << shown.toStdString();
}

// Both tests run once on each engine, four runs in all.
INSTANTIATE_TEST_SUITE_P(Engines, ZWaveSuccessText, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         dbtest::EngineName());

} // namespace
