#include "records/DModule.h"
#include "records/DbFixture.h"
#include "records/MacAddressTable.h"
#include "records/RecordPool.h"
#include "common/QtPrinters.h"

#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <atomic>
#include <set>
#include <thread>

#include <gtest/gtest.h>

using dbtest::Engine;
using dbtest::ScratchDatabase;

namespace {

class MacPool : public dbtest::ScratchConnectionTest
{
protected:
    QString writeFile(const QByteArray &bytes)
    {
        const QString name = dir.filePath(QStringLiteral("stock%1.csv").arg(++files));
        QFile f(name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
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
                const QVariant v = q.value(i);
                cells << (v.isNull() ? QStringLiteral("-")
                          : i == 4   ? v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm"))
                                     : v.toString());
            }
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }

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
        return q.next() ? q.value(0) : QVariant();
    }

    QTemporaryDir dir;
    int files = 0;
};

TEST_P(MacPool, ImportsHeaderShortAndSkippedLines)
{
    MacAddressTable table(dm);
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
    EXPECT_FALSE(updateDateOf(QStringLiteral("00:11:22:33:44:02")).isNull());
}

TEST_P(MacPool, AFileWithoutHeaderImportsItsFirstLineAndTwiceDoublesTheStock)
{
    MacAddressTable table(dm);
    const QString file = writeFile("AA01,first\nAA02,second\n");
    QString error;
    ASSERT_TRUE(table.importFile(file, error)) << error.toStdString();
    ASSERT_TRUE(table.importFile(file, error)) << error.toStdString();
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
    EXPECT_EQ(macOf(101), QStringLiteral("ZZ03"));
    EXPECT_EQ(macOf(102), QStringLiteral("ZZ01"));
    EXPECT_GT(updateDateOf(QStringLiteral("ZZ03")).toDateTime(), fixed.addDays(1));

    ASSERT_TRUE(pool.giveBack(QStringLiteral("MACADDRESS"), QStringLiteral("ID"), 101, error)) << error.toStdString();
    EXPECT_TRUE(updateDateOf(QStringLiteral("ZZ03")).isNull());
    EXPECT_EQ(macOf(101), QString());
    ASSERT_EQ(pool.claim(QStringLiteral("MACADDRESS"), QStringLiteral("ID"), 103, {}, error), RecordPool::Claim::Taken);
    EXPECT_EQ(macOf(103), QStringLiteral("ZZ03"));
    ASSERT_EQ(pool.claim(QStringLiteral("MACADDRESS"), QStringLiteral("ID"), 104, {}, error), RecordPool::Claim::Taken);
    EXPECT_EQ(macOf(104), QStringLiteral("ZZ02"));
    EXPECT_EQ(pool.claim(QStringLiteral("MACADDRESS"), QStringLiteral("ID"), 105, {}, error),
              RecordPool::Claim::NoneFree);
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
    EXPECT_EQ(pool.claim(QStringLiteral("MACADDRESS"), QStringLiteral("ID"), 8,
                         {{QStringLiteral("SKU"), QStringLiteral("="), QStringLiteral("SKU-B")}}, error),
              RecordPool::Claim::NoneFree);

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
    EXPECT_EQ(macOf(9), QString());
}

TEST_P(MacPool, OtherPoolTablesClaimTheirFieldAndStampUpdateDate)
{
    ASSERT_TRUE(db->exec(QStringLiteral("CREATE TABLE KeyPool (Id INTEGER, KeyText VARCHAR(50), Update_date TIMESTAMP)")))
        << db->error().toStdString();
    ASSERT_TRUE(db->exec(QStringLiteral("INSERT INTO KeyPool (KeyText) VALUES ('one')")));
    RecordPool pool(dm);
    QString error;
    ASSERT_EQ(pool.claim(QStringLiteral("KEYPOOL"), QStringLiteral("id"), 55, {}, error), RecordPool::Claim::Taken)
        << error.toStdString();
    QSqlQuery q(dm.Database());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT Id, Update_date FROM KeyPool")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 55);
    EXPECT_FALSE(q.value(1).isNull());
    EXPECT_EQ(pool.claim(QStringLiteral("KEYPOOL"), QStringLiteral("Id"), 56, {}, error), RecordPool::Claim::NoneFree);
    ASSERT_TRUE(pool.giveBack(QStringLiteral("KeyPool"), QStringLiteral("Id"), 55, error)) << error.toStdString();
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT Id, Update_date FROM KeyPool")));
    ASSERT_TRUE(q.next());
    EXPECT_TRUE(q.value(0).isNull());
    EXPECT_TRUE(q.value(1).isNull());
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
            Tdm dm; // a connection of its own, as another station has
            dm.SetConnectionString(db.connectionString());
            RecordPool pool(dm);
            for (int n = 0;; ++n) {
                QString error;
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
        const QString got = !v.isValid() ? QStringLiteral("invalid")
                            : v.isNull() ? QStringLiteral("null")
                                         : v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        EXPECT_EQ(got, QLatin1String(k.expected)) << k.text;
    }
}

} // namespace
