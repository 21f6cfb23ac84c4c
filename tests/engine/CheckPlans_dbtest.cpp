// The duplicate checks, the sweep of open records, the claim of a free MAC address and the
// other statements a unit runs on the side tables, on both engines, find their rows through
// an index: every statement they run is explained with the values it ran with, on a database
// made by db/*.sql and on one made by the build before and brought up by the upgrade script
// (run twice), with the database's statistics (on SQLite also without them); none sorts the
// rows it found. A check's own statement finds its rows by the checked column; the sweep's by
// the status; the claim's by the pool's link column, in the order it hands rows out.

#include "PlanRig.h"

#include "common/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>

using dbtest::Engine;
using plantest::execAll;

namespace {

class CheckPlans : public plantest::PlanRig
{
protected:
    void SetUp() override
    {
        PlanRig::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(keys.isValid());
        engine.SiteKeyFile = keys.filePath(QStringLiteral("site.key"));
    }

    struct Check
    {
        QString what;
        std::function<bool()> run;
        QString column;      // the statement that looks for the value finds its rows by it
        QStringList runs {}; // texts that statements run must hold, each in one of them
    };

    // The duplicate check of value in reference ("Table.Column"), as a dialog or a command asks it.
    std::function<bool()> uniqueCheck(const QString &reference, const QString &value)
    {
        return [this, reference, value] { return engine.records().CheckIsUnique(0, value, reference, message); };
    }

    // Runs the checks on each database, first without statistics and then with them, each on
    // a unit of channel 0 of its own: every statement of a check finds its rows through an
    // index, and one of them by the check's column (for the sweep: its select by that alone).
    void expectIndexed(const QList<Check> &checks, bool sweep = false)
    {
        eachPass([&](Tdm &db, const std::string &pass) {
            for (const Check &c : checks) {
                const std::string where = c.what.toStdString() + pass;
                frames[0].SetId(-1);
                if (!sweep)
                    newUnitOnAttached();
                QList<plantest::Statement> statements;
                {
                    plantest::StatementLog log;
                    message.clear();
                    EXPECT_TRUE(c.run()) << where << ": " << message.toStdString();
                    statements = log.statements;
                }
                ASSERT_FALSE(statements.isEmpty()) << where;
                bool byColumn = false;
                QStringList unseen = c.runs;
                for (const plantest::Statement &s : statements) {
                    const plantest::Plan plan = plantest::explain(db.Database(), s.sql, s.values);
                    EXPECT_TRUE(plan.wholeReads.isEmpty())
                        << where << ": " << plan.wholeReads.join(QLatin1Char(',')).toStdString()
                        << " read whole by\n" << s.sql.toStdString() << "\n" << plan.text.toStdString();
                    // The first rows of an order come in that order from the index: a sort
                    // would read every row the search found (a whole stock) for them.
                    if (s.sql.contains(QLatin1String(" ORDER BY ")) && s.sql.contains(QLatin1String(" LIMIT "))) {
                        EXPECT_TRUE(plan.sorts.isEmpty())
                            << where << ": the rows found are sorted (" << plan.sorts.join(QLatin1Char(';')).toStdString()
                            << ") by\n" << s.sql.toStdString() << "\n" << plan.text.toStdString();
                    }
                    for (const QString &text : c.runs)
                        if (s.sql.contains(text, Qt::CaseInsensitive))
                            unseen.removeAll(text);
                    // The sweep finds a channel's rows by the status; the records no channel
                    // names (few: an outside program's) it may find by the empty name. (Which of
                    // them units under way hold is read by their ids.)
                    if (sweep && s.sql.startsWith(QLatin1String("SELECT"))
                        && s.sql.contains(QLatin1String("Brix"), Qt::CaseInsensitive)
                        && !s.sql.contains(QLatin1String("FROM UnitLife"))) {
                        EXPECT_TRUE(std::all_of(plan.keys.cbegin(), plan.keys.cend(), [&c](const QString &k) {
                            plantest::Plan one;
                            one.keys = {k};
                            return one.searchesBy(c.column)
                                   || k.contains(QLatin1String("brix IS NULL"), Qt::CaseInsensitive)
                                   || k.contains(QLatin1String("(brix)::text = ''::text"), Qt::CaseInsensitive)
                                   || k.contains(QLatin1String("brix = ''"), Qt::CaseInsensitive);
                        }) && !plan.keys.isEmpty())
                            << where << ": " << s.sql.toStdString() << "\n" << plan.text.toStdString();
                    }
                    byColumn = byColumn || plan.searchesBy(c.column);
                }
                EXPECT_TRUE(byColumn) << where << ": no statement finds its rows by " << c.column.toStdString();
                EXPECT_TRUE(unseen.isEmpty()) << where << ": no statement holds " << unseen.join(QStringLiteral(", ")).toStdString();
            }
        });
    }

    // A statement on the database the engine works on now, not the rig's own.
    void sqlOnAttached(const QString &statement, const QVariantList &values)
    {
        QSqlQuery q(engine.records().DataModule()->Database());
        ASSERT_TRUE(q.prepare(statement)) << q.lastError().text().toStdString();
        for (const QVariant &v : values)
            q.addBindValue(v);
        ASSERT_TRUE(q.exec()) << statement.toStdString() << ": " << q.lastError().text().toStdString();
    }

    // Channel 0's unit: its record, with values of its own in the checked columns.
    void newUnitOnAttached()
    {
        newRecord(0);
        const int id = frames[0].GetId();
        const QString n = QString::number(++units);
        sqlOnAttached(QStringLiteral("UPDATE ProgStatus SET Barcode1 = ?, Barcode2 = ?, Barcode = ?, Orig_Barcode = ? "
                                     "WHERE Id = ?"),
                      {QStringLiteral("SN-NEW-") + n, QStringLiteral("B2-NEW-") + n, QStringLiteral("BC-NEW-") + n,
                       QStringLiteral("OB-NEW-") + n, id});
        sqlOnAttached(QStringLiteral("INSERT INTO MACAddress (ID, MAC_Address) VALUES (?, ?)"),
                      {id, QStringLiteral("MAC-NEW-") + n});
    }

    // Channel 0's unit takes a MAC address from the stock (the one newUnitOnAttached gave it
    // goes first), with and without a condition, and fails: the address goes back.
    QList<Check> claimChecks()
    {
        QList<Check> checks;
        for (const char *condition : {"", "SKU = B"}) {
            const QString line = QStringLiteral("SetFieldID $MACADDRESS.ID$CLEARONERROR$") + QLatin1String(condition);
            checks.append({line + QStringLiteral(", and the unit fails"),
                           [this, line] {
                               sqlOnAttached(QStringLiteral("DELETE FROM MACAddress WHERE ID = ?"), {frames[0].GetId()});
                               const bool taken = run(0, line);
                               engine.records().ClearFieldOnError(0);
                               frames[0].ClearFieldOnError.clear();
                               return taken;
                           },
                           QStringLiteral("ID"),
                           {QStringLiteral("IS NULL"), QStringLiteral("= NULL")}});
        }
        return checks;
    }

    int units = 0;
    QTemporaryDir keys;
};

} // namespace

// The station names, at its start, each index the database of the build before lacks, with
// the statement that makes it; after the upgrade script, and on a database made by the
// schema, none. The upgraded database has the indexes of the schema's, and no others.
TEST_P(CheckPlans, TheStationNamesTheIndexesADatabaseLacksUntilItIsUpgraded)
{
    const bool postgres = GetParam() == Engine::PostgreSQL;
    QStringList expected;
    for (const LookupIndexes::Index &index : LookupIndexes::all())
        if (QLatin1String(index.name) != QLatin1String("Printing_QRCodeFinal"))
            expected << LookupIndexes::createStatement(index, LookupIndexes::formFor(index, nullptr, postgres), postgres);
    EXPECT_EQ(lackedBeforeUpgrade, expected);
    // The statement the station names is the one the upgrade script runs (PostgreSQL makes a
    // checked column's own from its type).
    QFile script(plantest::upgradeScript(GetParam()));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    const QString scriptText = QString::fromUtf8(script.readAll());
    for (const LookupIndexes::Index &index : LookupIndexes::all()) {
        const QString statement =
            LookupIndexes::createStatement(index, LookupIndexes::formFor(index, nullptr, postgres), postgres);
        if (!(postgres && index.checked)) {
            EXPECT_TRUE(scriptText.contains(statement.chopped(1))) << statement.toStdString();
        }
        EXPECT_TRUE(index.serves && *index.serves) << index.name;
    }
    EXPECT_TRUE(expected.contains(postgres ? QStringLiteral("create index concurrently if not exists progstatus_barcode1 "
                                                            "on progstatus (barcode1) where barcode1 <> '';")
                                           : QStringLiteral("CREATE INDEX IF NOT EXISTS ProgStatus_Barcode1 ON ProgStatus "
                                                            "(Barcode1) WHERE Barcode1 <> '';")));
    for (Tdm *db : {&upgraded, &dm}) {
        engine.records().AttachDataModule(db);
        EXPECT_EQ(engine.records().ReportMissingIndexes(), QStringList());
    }
    engine.records().AttachDataModule(&dm);
    EXPECT_EQ(plantest::indexes(upgraded), plantest::indexes(dm));
}

TEST_P(CheckPlans, CheckSerialNumberOfEachBarcodeColumn)
{
    QList<Check> checks;
    for (const char *column : {"Barcode1", "Barcode2"}) {
        const QString line = QStringLiteral("CheckSerialNumber @ProgStatus.") + QLatin1String(column);
        checks.append({line, [this, line] { return run(0, line); }, QLatin1String(column)});
    }
    expectIndexed(checks);
}

TEST_P(CheckPlans, CheckSerialNumberIsUniqueOfTheProgrammersSerial)
{
    frames[0].SerialNo = 6999;
    expectIndexed({{QStringLiteral("CheckSerialNumberIsUnique"),
                    [this] { return run(0, QStringLiteral("CheckSerialNumberIsUnique")); }, QStringLiteral("Serial")}});
}

TEST_P(CheckPlans, CheckDatabaseValueOfAMacAddressAndAScannedBarcode)
{
    QList<Check> checks;
    for (const char *reference : {"MACAddress.MAC_Address", "ProgStatus.Orig_Barcode"}) {
        const QString line = QStringLiteral("CheckDatabaseValue #%1#-1######CHECK").arg(QLatin1String(reference));
        checks.append({line, [this, line] { return run(0, line); },
                       QString::fromLatin1(reference).section(QLatin1Char('.'), 1)});
    }
    expectIndexed(checks);
}

TEST_P(CheckPlans, PromptBarcodesCheckOfTheAcceptedBarcode)
{
    expectIndexed({{QStringLiteral("ProgStatus.Barcode"),
                    uniqueCheck(QStringLiteral("ProgStatus.Barcode"), QStringLiteral("BC-1")),
                    QStringLiteral("Barcode")}});
}

TEST_P(CheckPlans, KeyPairCheckOfItsPrivateKeyPublicKeyAndDsk)
{
    QList<Check> checks{{QStringLiteral("GenerateS2KeyPair CHECK"),
                         [this] { return run(0, QStringLiteral("GenerateS2KeyPair CHECK")); },
                         QStringLiteral("PRIVATE_KEY")}};
    for (const char *column : {"PUBLIC_KEY", "DSK"}) {
        const QString reference = QStringLiteral("Sigma.") + QLatin1String(column);
        checks.append({reference, uniqueCheck(reference, QStringLiteral("X-1")), QLatin1String(column)});
    }
    expectIndexed(checks);
}

TEST_P(CheckPlans, LabelCheckOfTheFinalQrString)
{
    expectIndexed({{QStringLiteral("Printing.QRCodeFinal"),
                    uniqueCheck(QStringLiteral("Printing.QRCodeFinal"), QStringLiteral("QR-NEW")),
                    QStringLiteral("QRCodeFinal")}});
}

TEST_P(CheckPlans, SweepOfTheChannelsOpenRecords)
{
    expectIndexed({{QStringLiteral("FlushDB #Status#WAITING"),
                    [this] { return run(0, QStringLiteral("FlushDB #Status#WAITING")); }, QStringLiteral("Status")}},
                  true);
}

// A poll of "Wait NewRecord @Status=..." that finds nothing to claim, and one that claims.
TEST_P(CheckPlans, ClaimOfARecordAnOutsideProgramInserted)
{
    expectIndexed({{QStringLiteral("WaitNewRecord, nothing to claim"),
                    [this] { return engine.records().WaitNewRecord(0, QStringLiteral("Status"), QStringLiteral("NEW")); },
                    QStringLiteral("Status")},
                   {QStringLiteral("WaitNewRecord, a record to claim"),
                    [this] {
                        sqlOnAttached(QStringLiteral("INSERT INTO ProgStatus (Status) VALUES ('NEW')"), {});
                        const bool claimed = !engine.records().WaitNewRecord(0, QStringLiteral("Status"),
                                                                               QStringLiteral("NEW"));
                        // Taken: the connection script marks it read.
                        sqlOnAttached(QStringLiteral("UPDATE ProgStatus SET Status = 'READ' WHERE Status = 'NEW'"), {});
                        return claimed;
                    },
                    QStringLiteral("Status")}},
                  true);
}

// A take of a serial number looks up whether each value it is about to hand out is on a
// record already (the history's passed units hold SN1, SN2, ...): by the source and the
// value's text, among the rows without a text by the value's number, and the record by its id.
TEST_P(CheckPlans, TakeOfASerialNumberLooksItsValueUpInTheLog)
{
    engine.IncrementalFromRegistry = false;
    for (Tdm *db : {&dm, &upgraded}) {
        QSqlQuery q(db->Database());
        ASSERT_TRUE(q.prepare(QStringLiteral("INSERT INTO Repository (IncNumber, Description, CurrentValue, Increment, "
                                             "Min, Max, Format, IncrementOnSuccess) VALUES (1, 'Serial', '5', '1', "
                                             "'0', '0', 'SN%llu', ?)")));
        q.addBindValue(true);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    // Each unit passes: its value is used, and the next unit passes over it too.
    const auto take = [this] {
        return run(0, QStringLiteral("GetSerialNumber INC1")) && run(0, QStringLiteral("IncrementRepository #INC1"));
    };
    expectIndexed({{QStringLiteral("GetSerialNumber INC1, by the value's text"), take, QStringLiteral("GeneratedValue")},
                   {QStringLiteral("GetSerialNumber INC1, by its number"), take, QStringLiteral("CurrentValue")}});
}

// SetFieldID on the MAC address stock finds the free addresses in the order it hands them
// out (a given-back one first, then the oldest, then the lowest address) through an index,
// with the script's condition too; the give-back of a failed unit finds its address by the
// record.
TEST_P(CheckPlans, ClaimAndGiveBackOfAFreeMacAddress)
{
    expectIndexed(claimChecks());
}

// The same on a stock nearly used up: all but a few of the addresses taken.
TEST_P(CheckPlans, ClaimOfAMacAddressFromAStockNearlyUsedUp)
{
    for (Tdm *db : {&dm, &upgraded}) {
        engine.records().AttachDataModule(db);
        sqlOnAttached(QStringLiteral("UPDATE MACAddress SET ID = 100000 + MAC_Key WHERE ID IS NULL AND MAC_Key % 40 <> 0"), {});
    }
    engine.records().AttachDataModule(&dm);
    expectIndexed(claimChecks());
}

// Without statistics PostgreSQL sizes a table by its pages and takes each comparison to keep
// one row in 200: on a stock of 100 000 free addresses beside as many taken, a claim with
// the script's condition would look to it like a few rows and be sorted, the whole free stock
// read for them. As it plans, the claim's pick reads the free rows in the index's order, with
// a condition and without.
TEST_P(CheckPlans, ClaimOfAMacAddressFromALargeStockWithoutStatistics)
{
    if (GetParam() == Engine::PostgreSQL) {
        execAll(dm, {QStringLiteral("ALTER TABLE MACAddress SET (autovacuum_enabled = false)")});
    }
    for (const bool taken : {true, false}) {
        sqlOnAttached(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                                     "INSERT INTO MACAddress (ID, MAC_Address, SKU, Update_date) "
                                     "SELECT %1, 'L' || i, CASE WHEN i % 4 = 0 THEN 'B' ELSE 'A' END, CURRENT_TIMESTAMP FROM n")
                          .arg(taken ? QStringLiteral("100000 + i") : QStringLiteral("NULL")),
                      {});
    }
    frames[0].SetId(-1);
    newRecord(0);
    for (const char *condition : {"", "SKU = B", "SKU = B AND MAC_Address > K"}) {
        const QString line = QStringLiteral("SetFieldID $MACADDRESS.ID$CLEARONERROR$") + QLatin1String(condition);
        QList<plantest::Statement> statements;
        {
            plantest::StatementLog log;
            ASSERT_TRUE(run(0, line)) << line.toStdString() << ": " << message.toStdString();
            statements = log.statements;
        }
        engine.records().ClearFieldOnError(0);
        int picks = 0;
        for (const plantest::Statement &st : statements) {
            if (!st.sql.contains(QLatin1String(" ORDER BY ")))
                continue;
            ++picks;
            const plantest::Plan plan = plantest::explain(dm.Database(), st.sql, st.values, true);
            EXPECT_TRUE(plan.sorts.isEmpty() && plan.wholeReads.isEmpty() && plan.searchesBy(QStringLiteral("ID")))
                << line.toStdString() << ":\n" << st.sql.toStdString() << "\n" << plan.text.toStdString();
        }
        EXPECT_EQ(picks, 1) << line.toStdString();
    }
}

// A unit's other statements on the side tables: its MAC address read for a label, its Z-Wave
// keys and label data written, its private key erased. (A report reads each table by the
// record's id too, outside the records' SQL.)
TEST_P(CheckPlans, AUnitsReadsAndWritesOfItsSideTableRows)
{
    expectIndexed({{QStringLiteral("a unit's side-table rows"),
                    [this] {
                        QString mac;
                        const bool ok = engine.records().GetWriteData(0, mac, QStringLiteral("MACAddress.MAC_Address"), message)
                                        && engine.records().TransferReadData(0, -1, QStringLiteral("Sigma.PUBLIC_KEY"),
                                                                             QStringLiteral("PK-NEW"), message)
                                        && engine.records().TransferReadData(0, -1, QStringLiteral("Sigma.PRIVATE_KEY"),
                                                                             QStringLiteral("00112233445566778899AABBCCDDEEFF"
                                                                                            "00112233445566778899AABBCCDDEEFF"),
                                                                             message)
                                        && engine.records().TransferReadData(0, -1, QStringLiteral("Printing.QRCodeFinal"),
                                                                             QStringLiteral("QR-NEW"), message);
                        engine.records().ClearPrivateKey(0);
                        return ok && mac.startsWith(QLatin1String("MAC-NEW-"));
                    },
                    QStringLiteral("ID"),
                    {QStringLiteral("MACAddress"), QStringLiteral("Sigma"), QStringLiteral("Printing")}}});
}

INSTANTIATE_TEST_SUITE_P(Engines, CheckPlans, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         dbtest::EngineName());
