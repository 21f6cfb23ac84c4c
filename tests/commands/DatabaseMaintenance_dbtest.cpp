// FLUSHDB and SETFIELDID on a real schema of each engine: a status sweep that leaves other
// stations' records alone, and pool rows (MAC addresses) bound to one unit each.

#include "CommandsDbFixture.h"
#include "RegistrySources.h"

#include "common/TestEngine.h"
#include "engine/FailurePath.h"
#include "engine/PellState.h"
#include "jobs/IncrementalSources.h"
#include "platform/Registry.h"
#include "records/RunPresence.h"

#include <QSqlQuery>

using dbtest::Engine;

namespace {

constexpr int kId = 70;

class DatabaseMaintenance : public CommandsDbTest
{
protected:
    void SetUp() override
    {
        CommandsDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        state.SetMachineName(QStringLiteral("Brix4@line2"));
        state.SetId(kId);
        sql(QStringLiteral("INSERT INTO ProgStatus (Id, Brix, Status) VALUES (?, ?, ?)"), {kId, "Brix4", "WAITING"});
    }

    QVariant value(const QString &select, const QVariantList &values = {})
    {
        QSqlQuery q(dm.Database());
        q.prepare(select);
        for (const QVariant &v : values)
            q.addBindValue(v);
        return q.exec() && q.next() ? q.value(0) : QVariant(QStringLiteral("<no row>"));
    }

    QString macOf(int id) { return value(QStringLiteral("SELECT MAC_Address FROM MACAddress WHERE ID = ?"), {id}).toString(); }

    void stock(const char *mac, int year, const char *sku = "S")
    {
        sql(QStringLiteral("INSERT INTO MACAddress (MAC_Address, Update_date, SKU) VALUES (?, ?, ?)"),
            {mac, QDateTime(QDate(year, 1, 1), QTime(0, 0)), sku});
    }

    int freeRows() { return value(QStringLiteral("SELECT COUNT(*) FROM MACAddress WHERE ID IS NULL")).toInt(); }
};

TEST_P(DatabaseMaintenance, FlushStatusLeavesOtherStationsAlone)
{
    sql(QStringLiteral("INSERT INTO ProgStatus (Id, Brix, Status, Batch_id) VALUES "
                       "(71, 'Brix4', 'PASS', 'B1'), (72, NULL, 'WAITING', 'B1'), (73, 'Brix9', 'WAITING', 'B1')"),
        {});
    ASSERT_TRUE(run(QStringLiteral("FLUSHDB #Status#waiting")));
    const auto status = [&](int id) {
        return value(QStringLiteral("SELECT Status FROM ProgStatus WHERE Id = ?"), {id}).toString();
    };
    EXPECT_EQ(status(kId), QStringLiteral("AUTO_ABORTED"));
    EXPECT_EQ(status(71), QStringLiteral("PASS"));
    EXPECT_EQ(status(72), QStringLiteral("AUTO_ABORTED"));
    EXPECT_EQ(status(73), QStringLiteral("WAITING"));

    // Any other column changes the rows of every station.
    ASSERT_TRUE(run(QStringLiteral("FLUSHDB #BATCH_ID#B1#B2")));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM ProgStatus WHERE Batch_id = 'B2'")).toInt(), 3);
    // A number column takes the values as numbers.
    sql(QStringLiteral("UPDATE ProgStatus SET MUXChannel = 1 WHERE Id = 73"), {});
    ASSERT_TRUE(run(QStringLiteral("FLUSHDB #MUXCHANNEL#1#4"))) << message.toStdString();
    EXPECT_EQ(value(QStringLiteral("SELECT MUXChannel FROM ProgStatus WHERE Id = 73")).toInt(), 4);
}

// A record whose unit is kept beside it: a stopped run's is ended as a station's start ends it
// (not AUTO_ABORTED, so that no later start writes it again), a live run's stays open.
TEST_P(DatabaseMaintenance, FlushEndsTheUnitsOfStoppedRunsAsTheStartDoesAndLeavesLiveOnes)
{
    RunPresence live;
    QString error;
    ASSERT_TRUE(live.ensure(RunPresence::Place::Database, &dm, &error)) << error.toStdString();
    sql(QStringLiteral("INSERT INTO ProgStatus (Id, Brix, Status) VALUES (74, 'Brix4', 'WAITING'), "
                       "(75, 'Brix4', 'WAITING')"),
        {});
    const QString table = GetParam() == Engine::PostgreSQL ? QStringLiteral("progstatus") : QStringLiteral("ProgStatus");
    for (const auto &[id, run] : {std::pair<int, QString>{74, QStringLiteral("00000000dead")}, {75, live.run()}})
        sql(QStringLiteral("INSERT INTO UnitLife (Main_Table, Record_Id, Run, Channel, Brix) VALUES (?, ?, ?, 0, "
                           "'Brix4')"),
            {table, id, run});
    ASSERT_TRUE(run(QStringLiteral("FLUSHDB #Status#WAITING"))) << message.toStdString();
    const auto status = [&](int id) {
        return value(QStringLiteral("SELECT Status FROM ProgStatus WHERE Id = ?"), {id}).toString();
    };
    EXPECT_EQ(status(kId), QStringLiteral("AUTO_ABORTED")) << "a record no unit is kept for";
    EXPECT_EQ(status(74), QStringLiteral("ABORTED"));
    EXPECT_TRUE(value(QStringLiteral("SELECT Error_Message FROM ProgStatus WHERE Id = 74"))
                    .toString()
                    .startsWith(QLatin1String("The station stopped before the unit ended")));
    EXPECT_EQ(status(75), QStringLiteral("WAITING"));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM UnitLife")).toInt(), 1);
}

TEST_P(DatabaseMaintenance, FlushRefusesWhatIsNoColumn)
{
    for (const char *line : {"FLUSHDB #NOSUCHCOLUMN#A#B", "FLUSHDB #STATUS = STATUS; DELETE FROM PROGSTATUS --#A#B",
                             "FLUSHDB ##WAITING#B"}) {
        message.clear();
        EXPECT_FALSE(run(QLatin1String(line))) << line;
        EXPECT_EQ(message, QStringLiteral("Failed to Flush DB")) << line;
    }
    EXPECT_EQ(value(QStringLiteral("SELECT Status FROM ProgStatus WHERE Id = ?"), {kId}).toString(),
              QStringLiteral("WAITING"));
    records.AttachDataModule(nullptr);
    EXPECT_FALSE(run(QStringLiteral("FLUSHDB #STATUS#WAITING")));
    EXPECT_EQ(message, QStringLiteral("No ADO connection"));
}

TEST_P(DatabaseMaintenance, SetFieldIdTakesTheOldestAddressFirst)
{
    stock("AA:02", 2021);
    stock("AA:01", 2020);
    stock("AA:00", 2020);
    ASSERT_TRUE(run(QStringLiteral("SETFIELDID $MACADDRESS.ID")));
    EXPECT_EQ(macOf(kId), QStringLiteral("AA:00"));
    EXPECT_TRUE(state.ClearFieldOnError.isEmpty());
    state.SetId(kId + 1);
    ASSERT_TRUE(run(QStringLiteral("SETFIELDID $ MACADDRESS . ID $")));
    EXPECT_EQ(macOf(kId + 1), QStringLiteral("AA:01"));
}

TEST_P(DatabaseMaintenance, ClearOnErrorGivesTheAddressBackWhenTheUnitFails)
{
    stock("AA:00", 2020);
    stock("AA:01", 2021);
    ASSERT_TRUE(run(QStringLiteral("SETFIELDID $MACADDRESS.ID$CLEARONERROR")));
    EXPECT_EQ(state.ClearFieldOnError, QStringLiteral("MACADDRESS.ID"));
    EXPECT_EQ(macOf(kId), QStringLiteral("AA:00"));
    engine.failure().FailDisconnect(Ch, false);
    EXPECT_EQ(freeRows(), 2);
    // The given-back address is the next one out.
    state.SetId(kId + 1);
    ASSERT_TRUE(run(QStringLiteral("SETFIELDID $MACADDRESS.ID")));
    EXPECT_EQ(macOf(kId + 1), QStringLiteral("AA:00"));
}

// A pool whose rows are numbered by an Id of their own and linked to records by another
// column: the give-back frees the failed unit's row, never the row whose own number
// happens to equal the unit's record id.
TEST_P(DatabaseMaintenance, ClearOnErrorGivesBackTheRowTheLinkColumnNames)
{
    QSqlQuery ddl(dm.Database());
    ASSERT_TRUE(ddl.exec(QStringLiteral("CREATE TABLE SerialPool (Id INTEGER, Serial VARCHAR(20), RecordId INTEGER, "
                                        "Update_date TIMESTAMP)")));
    sql(QStringLiteral("INSERT INTO SerialPool (Id, Serial, RecordId) VALUES (?, 'S-70', 99), (?, 'S-71', NULL)"),
        {kId, kId + 1});
    ASSERT_TRUE(run(QStringLiteral("SETFIELDID $SERIALPOOL.RECORDID$CLEARONERROR"))) << message.toStdString();
    const auto holder = [&](const char *serial) {
        return value(QStringLiteral("SELECT RecordId FROM SerialPool WHERE Serial = ?"), {serial});
    };
    EXPECT_EQ(holder("S-71").toInt(), kId);
    engine.failure().FailDisconnect(Ch, false);
    EXPECT_TRUE(holder("S-71").isNull());
    EXPECT_EQ(holder("S-70").toInt(), 99) << "another unit's row stays bound";
}

// A value a failed unit reserved from a source that advances on success goes back through
// the station's own failure path, so the next unit gets it.
TEST_P(DatabaseMaintenance, FailurePathReleasesTheUnitsReservedValue)
{
    engine.IncrementalFromRegistry = false;
    sql(QStringLiteral("INSERT INTO Repository (IncNumber, Description, CurrentValue, Increment, Min, Max, Format, "
                       "IncrementOnSuccess) VALUES (1, 'Serial', '500', '1', '0', '0', '%llu', ?)"),
        {true});
    ASSERT_TRUE(run(QStringLiteral("GETSERIALNUMBER INC1 @ProgStatus.Barcode1"))) << message.toStdString();
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM RepositoryReservation WHERE ID = ?"), {kId}).toInt(), 1);
    engine.failure().FailDisconnect(Ch, false);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM RepositoryReservation WHERE ID = ?"), {kId}).toInt(), 0);
    EXPECT_EQ(value(QStringLiteral("SELECT CurrentValue FROM Repository WHERE IncNumber = 1")).toString(),
              QStringLiteral("500"));
}

// A retry section runs its SETFIELDID line again for the same unit: it keeps its row.
TEST_P(DatabaseMaintenance, SetFieldIdRunAgainForOneUnitKeepsItsRow)
{
    stock("AA:00", 2020, "Small");
    stock("AA:01", 2021, "Big");
    stock("AA:02", 2022, "Big");
    for (int pass = 0; pass < 2; ++pass)
        ASSERT_TRUE(run(QStringLiteral("SETFIELDID $MACADDRESS.ID$CLEARONERROR"))) << message.toStdString();
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM MACAddress WHERE ID = ?"), {kId}).toInt(), 1);
    EXPECT_EQ(macOf(kId), QStringLiteral("AA:00"));
    // A line asking for another kind of row still gets one of its own.
    ASSERT_TRUE(run(QStringLiteral("SETFIELDID $MACADDRESS.ID$$SKU = Big"))) << message.toStdString();
    ASSERT_TRUE(run(QStringLiteral("SETFIELDID $MACADDRESS.ID$$SKU = Big"))) << message.toStdString();
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM MACAddress WHERE ID = ?"), {kId}).toInt(), 2);
    EXPECT_EQ(freeRows(), 1);
}

TEST_P(DatabaseMaintenance, SetFieldIdFailures)
{
    stock("AA:00", 2020);
    struct Case
    {
        int id;
        const char *line;
        const char *message; // whole text, or its start for the database's reasons
    };
    const Case cases[] = {
        {-1, "SETFIELDID $MACADDRESS.ID", "No ID set!"},
        {kId, "SETFIELDID $.ID", "No Table name has been specified for SetFieldId!"},
        {kId, "SETFIELDID $MACADDRESS", "No Field name has been specified for SetFieldId!"},
        {kId, "SETFIELDID $MACADDRESS.ID$$SKU = OTHER", "No records found in MACADDRESS for SetFieldID command"},
        {kId, "SETFIELDID $NOSUCHTABLE.ID", "SetFieldID failed:"},
        {kId, "SETFIELDID $MACADDRESS.NOSUCHFIELD", "SetFieldID failed:"},
        {kId, "SETFIELDID $MACADDRESS.ID$$SKU = 'S'", "SetFieldID failed:"},
        {kId, "SETFIELDID $MACADDRESS.ID$$SKU = S; DROP TABLE MACAddress", "SetFieldID failed:"},
        {kId, "SETFIELDID $MACADDRESS.ID$$NOPE = 1", "SetFieldID failed:"},
        {kId, "SETFIELDID $MACADDRESS.ID$$SKU LIKE S", "SetFieldID failed:"},
        {kId, "SETFIELDID $MACADDRESS.ID$$SKU = S AND", "SetFieldID failed:"},
        {kId, "SETFIELDID $MACADDRESS.ID$$SKU =AND S", "SetFieldID failed:"},
    };
    for (const Case &c : cases) {
        state.SetId(c.id);
        message.clear();
        EXPECT_FALSE(run(QLatin1String(c.line))) << c.line;
        EXPECT_TRUE(message.startsWith(QLatin1String(c.message))) << c.line << ": " << message.toStdString();
        EXPECT_EQ(freeRows(), 1) << c.line;
    }
    EXPECT_TRUE(state.ClearFieldOnError.isEmpty());
}

TEST_P(DatabaseMaintenance, SetFieldIdConditionsNarrowThePool)
{
    stock("AA:00", 2020, "Small");
    stock("AA:01", 2021, "Big");
    stock("AA:02", 2022, "Big");
    // Values keep their case; comparisons join with AND.
    ASSERT_TRUE(run(QStringLiteral("SETFIELDID $MACADDRESS.ID$$SKU = Big and MAC_Address>=AA:02")))
        << message.toStdString();
    EXPECT_EQ(macOf(kId), QStringLiteral("AA:02"));
    // A number column compares as a number.
    state.SetId(kId + 1);
    ASSERT_TRUE(run(QStringLiteral("SETFIELDID $MACADDRESS.ID$$MAC_Key >= 2"))) << message.toStdString();
    EXPECT_EQ(macOf(kId + 1), QStringLiteral("AA:01"));
}

TEST_P(DatabaseMaintenance, TwoStationsOnOneDatabaseEachGetTheirOwnRow)
{
    stock("AA:00", 2020);
    stock("AA:01", 2021);
    stock("AA:02", 2022);
    // Another station: its own engine and connection, the same database.
    TestEngine other;
    PellState otherFrame;
    other.ChannelFrames[0] = &otherFrame;
    Tdm otherDm;
    otherDm.SetConnectionString(scratch->connectionString());
    ASSERT_TRUE(otherDm.Open());
    other.records().AttachDataModule(&otherDm);
    otherFrame.SetId(kId + 50);
    QString otherMessage;
    bool otherWait = false;

    ASSERT_TRUE(run(QStringLiteral("SETFIELDID $MACADDRESS.ID")));
    ASSERT_TRUE(other.ProcessLine(0, QStringLiteral("SETFIELDID $MACADDRESS.ID"), otherMessage, otherWait))
        << otherMessage.toStdString();
    state.SetId(kId + 1);
    ASSERT_TRUE(run(QStringLiteral("SETFIELDID $MACADDRESS.ID")));
    EXPECT_EQ(macOf(kId), QStringLiteral("AA:00"));
    EXPECT_EQ(macOf(kId + 50), QStringLiteral("AA:01"));
    EXPECT_EQ(macOf(kId + 1), QStringLiteral("AA:02"));
    other.records().AttachDataModule(nullptr);
}

// The status sweep that a station's script runs before its next unit closes the records
// that a killed run left open: the serial numbers their units held go back, in either store.
// A record that a channel of the station has open keeps its value, and so does another
// station's unit with the same record id.
TEST_P(DatabaseMaintenance, TheStatusSweepGivesBackWhatTheClosedUnitsHeld)
{
    for (const bool fromRegistry : {false, true}) {
        SCOPED_TRACE(fromRegistry ? "registry store" : "database store");
        Registry().DeleteKey(IncrementalRegistryKey);
        sql(QStringLiteral("DELETE FROM RepositoryReservation"), {});
        sql(QStringLiteral("DELETE FROM Repository"), {});
        sql(QStringLiteral("DELETE FROM ProgStatus WHERE Id <> ?"), {kId});
        sql(QStringLiteral("UPDATE ProgStatus SET Status = 'WAITING' WHERE Id = ?"), {kId});
        engine.IncrementalFromRegistry = fromRegistry;
        if (fromRegistry)
            cmdtest::defineRegistrySource(QStringLiteral("INC1"), "500", true);
        else
            sql(QStringLiteral("INSERT INTO Repository (IncNumber, Description, CurrentValue, Increment, Min, Max, "
                               "Format, IncrementOnSuccess) VALUES (1, 'Serial', '500', '1', '0', '0', '%llu', ?)"),
                {true});
        const auto serial = [&](int channel, int id) {
            engine.frame(channel).SetId(id);
            QString lineMessage;
            bool lineWait = false;
            EXPECT_TRUE(engine.ProcessLine(channel, QStringLiteral("GETSERIALNUMBER INC1 @ProgStatus.Barcode1"),
                                           lineMessage, lineWait))
                << lineMessage.toStdString();
            return value(QStringLiteral("SELECT Barcode1 FROM ProgStatus WHERE Id = ?"), {id}).toString();
        };

        // The killed run's unit on this channel holds 500; a unit on another channel of the
        // station under the same name (the sweep closes its record too) holds 501.
        EXPECT_EQ(serial(Ch, kId), QStringLiteral("500"));
        PellState neighbour;
        neighbour.SetMachineName(QStringLiteral("Brix4"));
        engine.ChannelFrames[Ch + 1] = &neighbour;
        sql(QStringLiteral("INSERT INTO ProgStatus (Id, Brix, Status) VALUES (?, 'Brix4', 'WAITING')"), {kId + 1});
        EXPECT_EQ(serial(Ch + 1, kId + 1), QStringLiteral("501"));
        // Another station with its own database holds 502 under the record id of this one.
        TestEngine other;
        PellState otherFrame;
        otherFrame.SetId(kId);
        other.ChannelFrames[0] = &otherFrame;
        other.IncrementalFromRegistry = fromRegistry;
        other.records().AttachDataModule(&dm);
        Jobs::of(other).sources.setStation(QStringLiteral("other station"));
        QString description, taken, takeMessage;
        EXPECT_TRUE(Jobs::of(other).sources.GetIncrementalData(0, true, false, QStringLiteral("INC1"), description,
                                                               taken, takeMessage));
        EXPECT_EQ(taken, QStringLiteral("502"));

        // The station starts again: the channel's next cycle sweeps, and its next unit gets 500.
        state.SetId(-1);
        ASSERT_TRUE(run(QStringLiteral("FLUSHDB #STATUS#WAITING"))) << message.toStdString();
        EXPECT_EQ(value(QStringLiteral("SELECT Status FROM ProgStatus WHERE Id = ?"), {kId}).toString(),
                  QStringLiteral("AUTO_ABORTED"));
        sql(QStringLiteral("INSERT INTO ProgStatus (Id, Brix, Status) VALUES (?, 'Brix4', 'WAITING')"), {kId + 2});
        EXPECT_EQ(serial(Ch, kId + 2), QStringLiteral("500"));
        EXPECT_EQ(serial(Ch + 1, kId + 1), QStringLiteral("501"));
        EXPECT_TRUE(Jobs::of(other).sources.GetIncrementalData(0, true, true, QStringLiteral("INC1"), description,
                                                               taken, takeMessage));
        EXPECT_EQ(taken, QStringLiteral("502"));
        engine.ChannelFrames[Ch + 1] = nullptr;
        other.records().AttachDataModule(nullptr);
    }
    Registry().DeleteKey(IncrementalRegistryKey);
}

INSTANTIATE_TEST_SUITE_P(Engines, DatabaseMaintenance, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         dbtest::EngineName());

} // namespace
