/*
 * Checks how MAC addresses get into the MACAddress table and how they are handed out to units.
 * MacAddressTable imports lines or files; RecordPool claims a free row by writing a record's
 * number into its ID field, and a give-back empties that field again. The tests of the fixture
 * then look at the table with plain SQL on the same connection. Two tests stand outside the
 * fixture: one lets threads claim from one PostgreSQL pool, the other parses dates without a
 * database.
 */
#include "records/DModule.h"
#include "records/DbFixture.h"
#include "records/MacAddressTable.h"
#include "records/RecordPool.h"
#include "common/QtPrinters.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <atomic>
#include <set>
#include <thread>

#include <gtest/gtest.h>

using dbtest::Engine;
using dbtest::ScratchDatabase;

namespace {

// Its readers judge a result by the stored rows, not by what the classes under test report.
class MacPool : public dbtest::ScratchConnectionTest
{
protected:
    QString writeFile(const QByteArray &bytes)
    {
        const QString name = dir.filePath(QStringLiteral("stock%1.csv").arg(++files));
        QFile f(name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // f goes out of scope here, which flushes and closes the file before the import opens it.
        return name;
    }

    // Every row as "MAC|Label|Pass|Product|Generation|SKU|ID", in key order.
    QStringList rows()
    {
        QStringList out;
        QSqlQuery q(dm.Database());
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT MAC_Address, Label, Pass, Product_ID, Generation_date, SKU, ID "
                                          "FROM MACAddress ORDER BY MAC_Key")));
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < 7; ++i) {
                // NULL is written as a dash, so it can be told from an empty text: an imported
                // line with only an address gives an empty label and SKU but a NULL date and ID.
                const QVariant v = q.value(i);
                cells << (v.isNull() ? QStringLiteral("-")
                          : i == 4   ? v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm"))
                                     : v.toString());
            }
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }

    // Empty text when no row holds the id; the tests use that to show that a give-back or a
    // refused claim left nothing bound.
    QString macOf(int recordId)
    {
        QSqlQuery q(dm.Database());
        q.prepare(QStringLiteral("SELECT MAC_Address FROM MACAddress WHERE ID = ?"));
        q.addBindValue(recordId);
        EXPECT_TRUE(q.exec());
        return q.next() ? q.value(0).toString() : QString();
    }

    QVariant updateDateOf(const QString &mac)
    {
        QSqlQuery q(dm.Database());
        q.prepare(QStringLiteral("SELECT Update_date FROM MACAddress WHERE MAC_Address = ?"));
        q.addBindValue(mac);
        EXPECT_TRUE(q.exec());
        // A missing row gives an invalid QVariant, and isNull is true for that as well as for a
        // NULL date.
        return q.next() ? q.value(0) : QVariant();
    }

    QTemporaryDir dir;
    int files = 0;
};

TEST_P(MacPool, ImportsHeaderShortAndSkippedLines)
{
    MacAddressTable table(dm);
    // The first line is recognised as a header and gives no row. Of the six after it, the blank
    // one and the one without an address are passed over, so four are stored. Cells lose the
    // spaces around them, and fields past the SKU are ignored.
    const QString file = writeFile("MAC Address,Label,Pass,Product ID,Generation Date,SKU\r\n"
                                   " 00:11:22:33:44:01 , L1 , p1 , P-1 , 2024-03-05 14:30:00 , SKU1\r\n"
                                   "00:11:22:33:44:02\r\n"
                                   "\r\n"
                                   ",orphan label\r\n"
                                   "00:11:22:33:44:03,L3,,,2024-03-06,\r\n"
                                   "00:11:22:33:44:04,L4,p4,P-4,2024-03-07T08:15:00,SKU4,extra,fields\r\n");
    QString error;
    int inserted = 0;
    ASSERT_TRUE(table.importFile(file, error, &inserted)) << error.toStdString();
    EXPECT_EQ(inserted, 4);
    EXPECT_EQ(rows(), (QStringList{
                          QStringLiteral("00:11:22:33:44:01|L1|p1|P-1|2024-03-05 14:30|SKU1|-"),
                          QStringLiteral("00:11:22:33:44:02||||-||-"),
                          QStringLiteral("00:11:22:33:44:03|L3|||2024-03-06 00:00||-"),
                          QStringLiteral("00:11:22:33:44:04|L4|p4|P-4|2024-03-07 08:15|SKU4|-"),
                      }));
    // Even a line with only an address gets an Update_date. It needs one, because a NULL there
    // marks an address that was given back and would put it ahead of the older stock.
    EXPECT_FALSE(updateDateOf(QStringLiteral("00:11:22:33:44:02")).isNull());
}

TEST_P(MacPool, AFileWithoutHeaderImportsItsFirstLineAndTwiceDoublesTheStock)
{
    MacAddressTable table(dm);
    const QString file = writeFile("AA01,first\nAA02,second\n");
    QString error;
    ASSERT_TRUE(table.importFile(file, error)) << error.toStdString();
    ASSERT_TRUE(table.importFile(file, error)) << error.toStdString();
    // Nothing rejects an address that is already stored: the second run adds both lines again
    // behind the first, with higher keys.
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("AA01|first|||-||-"), QStringLiteral("AA02|second|||-||-"),
                                   QStringLiteral("AA01|first|||-||-"), QStringLiteral("AA02|second|||-||-")}));
}

TEST_P(MacPool, ABadDateStopsTheImportAtItsLine)
{
    MacAddressTable table(dm);
    const QString file = writeFile("BB01,,,,2024-01-01\nBB02,,,,31st of never\nBB03\n");
    QString error;
    int inserted = -1;
    EXPECT_FALSE(table.importFile(file, error, &inserted));
    // The lines before the bad one stay stored and BB03 is not reached. As imports do not look for
    // doubles, loading the corrected file whole would store BB01 a second time.
    EXPECT_EQ(inserted, 1);
    EXPECT_TRUE(error.startsWith(QLatin1String("Line 2"))) << error.toStdString();
    ASSERT_EQ(rows().size(), 1);
    EXPECT_TRUE(rows().first().startsWith(QLatin1String("BB01|")));
}

TEST_P(MacPool, DeleteAllEmptiesTheStock)
{
    MacAddressTable table(dm);
    QString error;
    ASSERT_TRUE(table.importLines({QStringLiteral("CC01"), QStringLiteral("CC02")}, error));
    ASSERT_TRUE(table.deleteAll(error)) << error.toStdString();
    EXPECT_TRUE(rows().isEmpty());
}

TEST_P(MacPool, HandsOutInFileOrderAndAGivenBackAddressFirst)
{
    MacAddressTable table(dm);
    // All rows of one import share a clock reading: file order must still hold, although
    // the addresses are not sorted.
    const QDateTime fixed(QDate(2025, 1, 1), QTime(12, 0));
    table.Clock = [fixed] { return fixed; };
    QString error;
    ASSERT_TRUE(table.importLines({QStringLiteral("ZZ03"), QStringLiteral("ZZ01"), QStringLiteral("ZZ02")}, error));
    RecordPool pool(dm);
    ASSERT_EQ(pool.claim(QStringLiteral("MACADDRESS"), QStringLiteral("ID"), 101, {}, error), RecordPool::Claim::Taken);
    ASSERT_EQ(pool.claim(QStringLiteral("MACADDRESS"), QStringLiteral("ID"), 102, {}, error), RecordPool::Claim::Taken);
    // Claims go by Update_date and then by address, so with equal stamps ZZ01 would be first. That
    // ZZ03 comes first shows that the import keeps rows apart even when the clock stands still.
    EXPECT_EQ(macOf(101), QStringLiteral("ZZ03"));
    EXPECT_EQ(macOf(102), QStringLiteral("ZZ01"));
    EXPECT_GT(updateDateOf(QStringLiteral("ZZ03")).toDateTime(), fixed.addDays(1));

    ASSERT_TRUE(pool.giveBack(QStringLiteral("MACADDRESS"), QStringLiteral("ID"), 101, error)) << error.toStdString();
    // A give-back clears both the ID and the date. The missing date is what sorts ZZ03 ahead of
    // ZZ02, which has been waiting since the import, when record 103 asks.
    EXPECT_TRUE(updateDateOf(QStringLiteral("ZZ03")).isNull());
    EXPECT_EQ(macOf(101), QString());
    ASSERT_EQ(pool.claim(QStringLiteral("MACADDRESS"), QStringLiteral("ID"), 103, {}, error), RecordPool::Claim::Taken);
    EXPECT_EQ(macOf(103), QStringLiteral("ZZ03"));
    ASSERT_EQ(pool.claim(QStringLiteral("MACADDRESS"), QStringLiteral("ID"), 104, {}, error), RecordPool::Claim::Taken);
    EXPECT_EQ(macOf(104), QStringLiteral("ZZ02"));
    EXPECT_EQ(pool.claim(QStringLiteral("MACADDRESS"), QStringLiteral("ID"), 105, {}, error),
              RecordPool::Claim::NoneFree);
}

// Each claim takes the row that the order the stock has always been handed out in puts
// first, as the engine sorts: given-back addresses (no Update_date) first, then by
// Update_date, then by MAC_Address (the engine's own order of texts, and its own place for an
// empty address), with and without a condition, a give-back between claims. That order is
// read from the stock by a statement that states each rule in so many words.
TEST_P(MacPool, ClaimsComeGivenBackFirstThenOldestThenLowestAddress)
{
    // A nullptr becomes a database NULL, while the empty string stays a text of no length; each
    // has its own place in the order.
    struct Row { const char *mac; const char *date; const char *sku; };
    const Row stock[] = {
        {"AA:10", nullptr, "A"}, {"aa:05", nullptr, "B"}, {nullptr, nullptr, "A"},
        {"AA:01", "2025-03-01 08:00:00", "A"}, {"AA:02", "2025-01-01 08:00:00", "B"},
        {"0A:02", "2025-01-01 08:00:00", "A"}, {"00A:02", "2025-01-01 08:00:00", "B"},
        {nullptr, "2025-01-01 08:00:00", "A"}, {"", "2025-01-01 08:00:00", "B"},
        {"ab:01", "2025-01-01 08:00:00", "A"}, {"AB:01", "2025-02-01 08:00:00", "A"},
        {"ZZ:99", "2024-12-31 23:59:59", "B"}, {"10", "2025-01-01 08:00:00", "A"},
        {"9", "2025-01-01 08:00:00", "B"}, {"AA:00", "2020-01-01 00:00:00", "B"},
    };
    QSqlQuery q(dm.Database());
    for (const Row &r : stock) {
        ASSERT_TRUE(q.prepare(QStringLiteral("INSERT INTO MACAddress (MAC_Address, Update_date, SKU) VALUES (?, ?, ?)")));
        q.addBindValue(r.mac ? QVariant(QString::fromLatin1(r.mac)) : QVariant(QMetaType::fromType<QString>()));
        q.addBindValue(r.date ? QVariant(QDateTime::fromString(QLatin1String(r.date), QStringLiteral("yyyy-MM-dd hh:mm:ss")))
                              : QVariant(QMetaType::fromType<QDateTime>()));
        q.addBindValue(QString::fromLatin1(r.sku));
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    // Oldest of the dated rows but already bound, so it must not be handed out: a claim that
    // overlooked the ID would pick it as soon as the rows without a date are gone.
    ASSERT_TRUE(q.exec(QStringLiteral("UPDATE MACAddress SET ID = 999 WHERE MAC_Address = 'AA:00'")));
    const auto first = [&](bool narrow) -> QVariant {
        QSqlQuery o(dm.Database());
        // The CASE puts rows without a date first on both engines; left to itself, an ascending
        // sort puts NULL first in SQLite but last in PostgreSQL. MAC_Address has no such help, so
        // there each engine's own rule counts.
        EXPECT_TRUE(o.exec(QStringLiteral("SELECT MAC_Key FROM MACAddress WHERE ID IS NULL%1 ORDER BY "
                                          "CASE WHEN Update_date IS NULL THEN 0 ELSE 1 END, Update_date, MAC_Address")
                               .arg(narrow ? QStringLiteral(" AND SKU = 'B'") : QString())));
        return o.next() ? o.value(0) : QVariant();
    };
    const auto keyOf = [&](int id) -> QVariant {
        QSqlQuery k(dm.Database());
        k.prepare(QStringLiteral("SELECT MAC_Key FROM MACAddress WHERE ID = ?"));
        k.addBindValue(id);
        EXPECT_TRUE(k.exec());
        return k.next() ? k.value(0) : QVariant();
    };
    RecordPool pool(dm);
    QString error;
    int claims = 0;
    for (int id = 1; id <= 20; ++id) {
        const bool narrow = id % 3 == 1;
        // Read before the claim, which binds the row and so takes it out of this query.
        const QVariant expected = first(narrow);
        const QList<PoolCondition> conditions =
            narrow ? QList<PoolCondition>{{QStringLiteral("SKU"), QStringLiteral("="), QStringLiteral("B")}}
                   : QList<PoolCondition>{};
        const RecordPool::Claim got = pool.claim(QStringLiteral("MACADDRESS"), QStringLiteral("ID"), id, conditions, error);
        if (expected.isNull()) {
            EXPECT_EQ(got, RecordPool::Claim::NoneFree) << "claim " << id << ": " << error.toStdString();
            // A claim for SKU B can come up empty while A rows are still free, so the loop goes on
            // with the next id instead of ending. Twenty tries leave room for the sixteen takes.
            continue;
        }
        ASSERT_EQ(got, RecordPool::Claim::Taken) << "claim " << id << ": " << error.toStdString();
        EXPECT_EQ(keyOf(id).toInt(), expected.toInt()) << "claim " << id << (narrow ? " (SKU = B)" : "");
        ++claims;
        // Both give-backs concern the same address. Claim 4 takes ZZ:99, the oldest free B; it
        // returns after claim 6, goes out to claim 7, returns after claim 9 and goes out again to
        // claim 10.
        if (id == 6 || id == 9) { // a failed unit: its address goes back before all others
            ASSERT_TRUE(pool.giveBack(QStringLiteral("MACADDRESS"), QStringLiteral("ID"), id - 2, error)) << error.toStdString();
        }
    }
    EXPECT_EQ(claims, 16); // the 14 free rows and the 2 given back
    EXPECT_EQ(first(false), QVariant());
}

TEST_P(MacPool, ConditionsNarrowTheChoiceAndUnknownNamesAreRefused)
{
    MacAddressTable table(dm);
    QString error;
    ASSERT_TRUE(table.importLines({QStringLiteral("DD01,,,,,SKU-A"), QStringLiteral("DD02,,,,,SKU-B")}, error));
    RecordPool pool(dm);
    EXPECT_EQ(pool.claim(QStringLiteral("macaddress"), QStringLiteral("id"), 7,
                         {{QStringLiteral("sku"), QStringLiteral("="), QStringLiteral("SKU-B")}}, error),
              RecordPool::Claim::Taken);
    EXPECT_EQ(macOf(7), QStringLiteral("DD02"));
    // DD01 is still free, but the condition rules it out and DD02 is bound, so the answer is
    // NoneFree and not Failed.
    EXPECT_EQ(pool.claim(QStringLiteral("MACADDRESS"), QStringLiteral("ID"), 8,
                         {{QStringLiteral("SKU"), QStringLiteral("="), QStringLiteral("SKU-B")}}, error),
              RecordPool::Claim::NoneFree);

    // Table, column and operator cannot be bound as parameters as the value can, so each has to be
    // one that is known. The last two rows pass pieces of SQL in those places and must be refused
    // with an error text.
    struct Bad { const char *table, *field, *column, *op; } bad[] = {
        {"NoSuchTable", "ID", "SKU", "="},
        {"MACADDRESS", "NoSuchField", "SKU", "="},
        {"MACADDRESS", "ID", "SKU = 'x' OR 1", "="},
        {"MACADDRESS", "ID", "SKU", "= 'SKU-A' OR ID IS NULL OR SKU"},
    };
    for (const Bad &b : bad) {
        error.clear();
        EXPECT_EQ(pool.claim(QLatin1String(b.table), QLatin1String(b.field), 9,
                             {{QLatin1String(b.column), QLatin1String(b.op), QStringLiteral("SKU-A")}}, error),
                  RecordPool::Claim::Failed)
            << b.table << " " << b.field << " " << b.column << " " << b.op;
        EXPECT_FALSE(error.isEmpty());
    }
    // DD01 was free all along, so an empty answer shows that no refused call bound it.
    EXPECT_EQ(macOf(9), QString());
}

// Pools of other shapes: a table with Update_date but no address, one with neither, and a
// MAC address table of a site's own without Update_date (its addresses go out lowest first).
// Each claims its field and stamps Update_date where there is one, and gives back.
TEST_P(MacPool, PoolTablesOfOtherShapesClaimAndGiveBack)
{
    struct Shape
    {
        const char *table, *create, *field, *value;
        const char *rows[2]; // as written; the first is the one the first claim takes
        bool dated;
    };
    const Shape shapes[] = {
        {"KeyPool", "CREATE TABLE KeyPool (Id INTEGER, KeyText VARCHAR(50), Update_date TIMESTAMP)", "Id", "KeyText",
         {"one", "two"}, true},
        {"SerialPool", "CREATE TABLE SerialPool (Serial VARCHAR(20), Holder INTEGER)", "Holder", "Serial",
         {"S-1", "S-2"}, false},
        {"MACAddress", "CREATE TABLE MACAddress (ID INTEGER, MAC_Address VARCHAR(30))", "ID", "MAC_Address",
         {"AB:00", "AB:01"}, false},
    };
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(shape.table);
        const QString table = QLatin1String(shape.table), field = QLatin1String(shape.field),
                      value = QLatin1String(shape.value);
        // The schema has already made a MACAddress table, so that one goes first and the site's
        // own shape takes its place.
        if (table == QLatin1String("MACAddress")) {
            ASSERT_TRUE(db->exec(QStringLiteral("DROP TABLE MACAddress"))) << db->error().toStdString();
        }
        ASSERT_TRUE(db->exec(QLatin1String(shape.create))) << db->error().toStdString();
        // Stored in reverse, AB:01 before AB:00, so that address order and storage order differ
        // and claim 55 can prove which one counts.
        for (const char *row : {shape.rows[1], shape.rows[0]}) {
            ASSERT_TRUE(db->exec(QStringLiteral("INSERT INTO %1 (%2) VALUES ('%3')").arg(table, value, QLatin1String(row))))
                << db->error().toStdString();
        }
        dm.Close(); // the catalogue is read anew
        ASSERT_TRUE(dm.Open());
        RecordPool pool(dm);
        QString error;
        const auto holder = [&](const char *row) {
            QSqlQuery q(dm.Database());
            q.prepare(QStringLiteral("SELECT %1%2 FROM %3 WHERE %4 = ?")
                          .arg(field, shape.dated ? QStringLiteral(", Update_date") : QString(), table, value));
            q.addBindValue(QLatin1String(row));
            EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
            EXPECT_TRUE(q.next());
            return q.record();
        };
        ASSERT_EQ(pool.claim(table.toUpper(), field.toLower(), 55, {}, error), RecordPool::Claim::Taken) << error.toStdString();
        ASSERT_EQ(pool.claim(table, field, 56, {}, error), RecordPool::Claim::Taken) << error.toStdString();
        EXPECT_EQ(pool.claim(table, field, 57, {}, error), RecordPool::Claim::NoneFree);
        if (table == QLatin1String("MACAddress")) { // in address order; the others in any
            EXPECT_EQ(holder(shape.rows[0]).value(0).toInt(), 55);
        }
        // A NULL reads as 0, so the sum is 111 only when the two claims hold two different rows;
        // one row claimed twice would give 56.
        EXPECT_EQ(holder(shape.rows[0]).value(0).toInt() + holder(shape.rows[1]).value(0).toInt(), 55 + 56);
        if (shape.dated) {
            EXPECT_FALSE(holder(shape.rows[0]).value(1).isNull());
        }
        ASSERT_TRUE(pool.giveBack(table, field, 55, error)) << error.toStdString();
        // Without an address the order is open, so the row that went back is found as the one that
        // 56 does not hold.
        const char *back = holder(shape.rows[0]).value(0).toInt() == 56 ? shape.rows[1] : shape.rows[0];
        EXPECT_TRUE(holder(back).value(0).isNull());
        if (shape.dated) {
            EXPECT_TRUE(holder(back).value(1).isNull());
        }
        ASSERT_EQ(pool.claim(table, field, 57, {}, error), RecordPool::Claim::Taken) << error.toStdString();
        EXPECT_EQ(holder(back).value(0).toInt(), 57);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, MacPool, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         dbtest::EngineName());

// Stations draw from one shared pool at the same moment: each address goes to one unit.
TEST(MacPoolShared, ConcurrentStationsNeverGetTheSameAddress)
{
    DBTEST_REQUIRE_ENGINE(Engine::PostgreSQL);
    ScratchDatabase db(Engine::PostgreSQL);
    ASSERT_TRUE(db.ok()) << db.error().toStdString();
    constexpr int kAddresses = 60;
    constexpr int kStations = 4;
    {
        Tdm dm;
        dm.SetConnectionString(db.connectionString());
        QStringList lines;
        for (int i = 0; i < kAddresses; ++i)
            lines << QStringLiteral("EE%1").arg(i, 3, 10, QLatin1Char('0'));
        QString error;
        ASSERT_TRUE(MacAddressTable(dm).importLines(lines, error)) << error.toStdString();
    }
    std::atomic<int> taken{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> stations;
    for (int s = 0; s < kStations; ++s) {
        stations.emplace_back([&, s] {
            // Qt ties a database connection to the thread that made it, so dm must be created in
            // here, not outside and captured.
            Tdm dm; // a connection of its own, as another station has
            dm.SetConnectionString(db.connectionString());
            RecordPool pool(dm);
            for (int n = 0;; ++n) {
                QString error;
                // Each station has its own range of ids: the first counts from 1000, the fourth
                // from 4000. With 60 addresses the ranges cannot meet, so ids that are equal in
                // the table could not come from the numbering.
                const auto result = pool.claim(QStringLiteral("MACADDRESS"), QStringLiteral("ID"),
                                               1000 * (s + 1) + n, {}, error);
                if (result == RecordPool::Claim::NoneFree)
                    break;
                if (result == RecordPool::Claim::Failed) {
                    ++failures;
                    break;
                }
                ++taken;
            }
        });
    }
    for (std::thread &t : stations)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    // An address handed out twice would be counted twice here, giving 61 takes for 60 rows, even
    // though the second holder overwrote the first in the table.
    EXPECT_EQ(taken.load(), kAddresses);
    Tdm dm;
    dm.SetConnectionString(db.connectionString());
    ASSERT_TRUE(dm.Open());
    QSqlQuery q(dm.Database());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(DISTINCT id), COUNT(*), COUNT(id) FROM macaddress")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), kAddresses); // every address bound to a different unit
    EXPECT_EQ(q.value(2).toInt(), kAddresses);
}

TEST(MacAddressDates, GenerationDateForms)
{
    const QLocale c(QLocale::C);
    const QLocale de(QLocale::German, QLocale::Germany);
    // The locale matters for the short forms: 05.03.24 is 5 March in German order, and its
    // two-digit year must come out as 2024.
    struct Case { const char *text; const QLocale *locale; const char *expected; } cases[] = {
        {"2024-03-05", &c, "2024-03-05 00:00:00"},
        {"2024-03-05T14:30:15", &c, "2024-03-05 14:30:15"},
        {"2024-03-05 14:30:15", &c, "2024-03-05 14:30:15"},
        {"2024-03-05T14:30:15.250", &c, "2024-03-05 14:30:15"},
        {"05.03.24", &de, "2024-03-05 00:00:00"},
        {"05.03.24 14:30", &de, "2024-03-05 14:30:00"},
        {"", &c, "null"},
        {"yesterday", &c, "invalid"},
        {"2024-13-40", &c, "invalid"},
    };
    for (const Case &k : cases) {
        const QVariant v = MacAddressTable::parseGenerationDate(QLatin1String(k.text), *k.locale);
        // An unreadable text gives an invalid QVariant, an empty one a valid QVariant that is
        // null. isNull is true for both, so isValid has to be asked first.
        const QString got = !v.isValid() ? QStringLiteral("invalid")
                            : v.isNull() ? QStringLiteral("null")
                                         : v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        EXPECT_EQ(got, QLatin1String(k.expected)) << k.text;
    }
}

} // namespace
