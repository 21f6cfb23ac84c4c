// What the screens read runs through indexes on both engines, on a database made by db/*.sql
// and on one brought up by the upgrade script, without statistics and with them (on SQLite
// those of a million records): every statement a screen runs is explained with the values it
// ran with. A page of the Database Analyser's list comes in the page's order from an index,
// sorting nothing: found by its filter's index where the schema has one (status, script,
// system error, record id, QR string, MAC address, a checked column), else by walking the
// record key from the page's end. Every other statement finds its rows by an index search,
// but those that by their nature take every record of what they count or list (a count of
// all records or of a filter no index can serve, the years of the records). The MAC address
// window reads a page of the stock from either end of its key.

#include "engine/PlanRig.h"

#include "common/QtPrinters.h"
#include "common/ScopedConfigHome.h"
#include "common/ScriptedPrompts.h"
#include "dialogs/AnalyseDatabaseState.h"
#include "dialogs/MACAddressState.h"
#include "jobs/IncrementalStores.h"
#include "platform/Registry.h"
#include "records/DatabaseStatistics.h"
#include "shell/BatchStatistics.h"

#include <QSqlTableModel>
#include <QTemporaryDir>

#include <functional>

using dbtest::Engine;
using plantest::execAll;

namespace {

// The history's records given what the analyser filters by: three scripts, system errors and
// error texts of the failed units, a batch each, one day each in the past.
const char *const kScreenHistory[] = {
    "UPDATE ProgStatus SET Script_Name = 'Product' || (Id % 3) || '.VSF', Batch_id = 'B' || (Id % 4), "
    "System_Error = CASE WHEN Status = 'FAIL' THEN 12 ELSE 0 END, "
    "Error_Message = CASE WHEN Status = 'FAIL' THEN 'Verify failed at line ' || Id END",
    "UPDATE ProgInfo SET Firmware = '3.' || (Id % 5)",
};

class ScreenPlans : public plantest::PlanRig
{
protected:
    void SetUp() override
    {
        PlanRig::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (Tdm *db : {&dm, &upgraded}) {
            QStringList statements;
            for (const char *s : kScreenHistory)
                statements << QLatin1String(s);
            ASSERT_NO_FATAL_FAILURE(execAll(*db, statements));
            QSqlQuery q(db->Database());
            ASSERT_TRUE(q.prepare(QStringLiteral("UPDATE ProgStatus SET Update_date = ? WHERE Id = ?")));
            for (int id = 1; id <= 240; id += 40) {
                q.addBindValue(QDateTime(QDate(2026, 1, 1).addDays(id), QTime(8, 0)));
                q.addBindValue(id);
                ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
            }
        }
    }

    struct Screen
    {
        QString what;
        std::function<void(Tdm &)> run;
        // The statements that find rows by the screen's filter search by this column.
        QString column;
        // Texts of the statements that read what they count or list whole.
        QStringList readWhole {};
        enum Page {
            Searched, // the page comes from the column's index
            // Most records hold the value: walking the record key finds a page as soon.
            SearchedOrWalked,
            // PostgreSQL's index of the column holds no record order: its page walks the
            // record key, or sorts the few rows that hold the value.
            SearchedAndSortedOrWalked
        };
        Page page = Searched;
    };

    // Runs each screen on each database, first without statistics and then with them: the
    // plans of what it ran.
    void expectIndexed(const QList<Screen> &screens)
    {
        eachPass([&](Tdm &db, const std::string &pass) {
            for (const Screen &screen : screens) {
                const std::string where = screen.what.toStdString() + pass;
                QList<plantest::Statement> statements;
                {
                    plantest::StatementLog log;
                    screen.run(db);
                    statements = log.statements;
                }
                ASSERT_FALSE(statements.isEmpty()) << where;
                int byColumn = 0;
                for (const plantest::Statement &s : statements)
                    byColumn += expectIndexed(db, screen, s, where);
                if (!screen.column.isEmpty()) {
                    EXPECT_GT(byColumn, 0) << where << ": no statement finds its rows by " << screen.column.toStdString();
                }
            }
        });
    }

    // One statement's plan; 1 when it finds rows by the screen's column, as a page or a count
    // whose condition names the column must.
    int expectIndexed(Tdm &db, const Screen &screen, const plantest::Statement &s, const std::string &where)
    {
        const plantest::Plan plan = plantest::explain(db.Database(), s.sql, s.values);
        const std::string shown = where + ":\n" + s.sql.toStdString() + "\n" + plan.text.toStdString();
        // A page ends in its order and limit; a subquery's (the list of a column's values) makes
        // no page.
        static const QRegularExpression pageEnd(QStringLiteral(" ORDER BY [^()]* LIMIT \\d+( OFFSET \\d+)?$"));
        const bool page = s.sql.contains(pageEnd);
        const bool count = s.sql.startsWith(QLatin1String("SELECT COUNT(*) FROM ProgStatus ps"));
        const bool filtered = page || count;
        const bool postgres = GetParam() == Engine::PostgreSQL;
        const bool sortsFound = postgres && screen.page == Screen::SearchedAndSortedOrWalked;
        if (page) {
            if (!sortsFound) {
                EXPECT_TRUE(plan.sorts.isEmpty()) << "sorts the rows it found: " << shown;
            }
            for (const QString &table : plan.wholeReads)
                EXPECT_TRUE(plan.keyWalks.contains(table)) << "reads " << table.toStdString() << " whole: " << shown;
        } else if (std::none_of(screen.readWhole.cbegin(), screen.readWhole.cend(), [&s](const QString &text) {
                       return s.sql.contains(text, Qt::CaseInsensitive);
                   })) {
            EXPECT_TRUE(plan.wholeReads.isEmpty()) << "reads " << plan.wholeReads.join(QLatin1Char(',')).toStdString()
                                                   << " whole: " << shown;
        }
        if (screen.column.isEmpty())
            return 0;
        // SQLite finds a record by its id as by its rowid.
        const bool byColumn = plan.searchesBy(screen.column)
                              || (screen.column == QLatin1String("Id") && plan.searchesBy(QStringLiteral("rowid")));
        // A walk of the record key: from the page's end, or from the last record of the page
        // before.
        const bool walks = !plan.keyWalks.isEmpty() || plan.searchesOnlyBy(QStringLiteral("id"))
                           || plan.searchesOnlyBy(QStringLiteral("rowid"));
        const bool mayWalk = page && (screen.page == Screen::SearchedOrWalked || sortsFound) && walks;
        if (filtered && !mayWalk && s.sql.section(QStringLiteral(" WHERE "), 1).contains(screen.column, Qt::CaseInsensitive)) {
            EXPECT_TRUE(byColumn) << "finds no rows by " << screen.column.toStdString() << ": " << shown;
        }
        return byColumn ? 1 : 0;
    }

    // The analyser opened on the database (its filter lists), then refreshed with the filter
    // panel set as set leaves it, its current record's details read; the second page of the
    // list as a scroll reads it.
    std::function<void(Tdm &)> analyser(const std::function<void(AnalyseDatabaseState &)> &set)
    {
        return [set](Tdm &db) {
            AnalyseDatabaseState state(db);
            state.FormCreate(QDate(2026, 12, 15));
            ScopedConfigHome home;
            state.RefreshFilters(RegIniFile(QStringLiteral("Software\\Vantora\\Tools")));
            set(state);
            state.Refresh();
            AnalyserQuery query(db);
            const AnalyserStatement list = query.listStatement(state.filters());
            RecordSql sql(db);
            QList<QSqlRecord> rows;
            QString error;
            EXPECT_TRUE(sql.select(list.page(true, AnalyserListModel::PageRows), list.values + QVariantList{200}, rows,
                                   error))
                << error.toStdString();
        };
    }

    static void choose(AnalyserChoice &choice, const QString &text)
    {
        EXPECT_TRUE(choice.select(text)) << text.toStdString() << " not in " << choice.items.join(QLatin1Char('|')).toStdString();
    }
};

} // namespace

// Every filter of the list: a page through its index in the page's order, its count through
// the same index, where the schema indexes the filter; else the record key walked from the
// page's end.
TEST_P(ScreenPlans, TheAnalysersListByEachFilter)
{
    const QStringList counted{QStringLiteral("SELECT COUNT(*)")};
    const QStringList listed{QStringLiteral("DISTINCT CAST(")};
    const QStringList countedAndListed = counted + listed;
    expectIndexed({
        {QStringLiteral("the whole list"), analyser([](AnalyseDatabaseState &) {}), {}, countedAndListed},
        {QStringLiteral("the whole list, oldest first"), analyser([](AnalyseDatabaseState &s) { s.panel.radDESC = false; }),
         {}, countedAndListed},
        {QStringLiteral("a status most records have"),
         analyser([](AnalyseDatabaseState &s) { choose(s.panel.cbStatus, QStringLiteral("PASS")); }),
         QStringLiteral("Status"), listed, Screen::SearchedOrWalked},
        {QStringLiteral("a status few records have, oldest first"),
         analyser([](AnalyseDatabaseState &s) {
             choose(s.panel.cbStatus, QStringLiteral("WAITING"));
             s.panel.radDESC = false;
         }),
         QStringLiteral("Status"), listed},
        {QStringLiteral("a status no record has any more"),
         analyser([](AnalyseDatabaseState &s) { s.panel.cbStatus = {{QStringLiteral("<All>"), QStringLiteral("GONE")}, 1}; }),
         QStringLiteral("Status"), listed},
        {QStringLiteral("a script"),
         analyser([](AnalyseDatabaseState &s) { choose(s.panel.cbScriptName, QStringLiteral("Product1.VSF")); }),
         QStringLiteral("Script_Name"), listed, Screen::SearchedOrWalked},
        {QStringLiteral("a system error"),
         analyser([](AnalyseDatabaseState &s) { choose(s.panel.cbSystemError, QStringLiteral("12")); }),
         QStringLiteral("System_Error"), listed},
        {QStringLiteral("a record id"),
         analyser([](AnalyseDatabaseState &s) {
             s.panel.chID = true;
             s.panel.edID = QStringLiteral("17");
         }),
         QStringLiteral("Id"), listed},
        {QStringLiteral("a QR string"),
         analyser([](AnalyseDatabaseState &s) { s.panel.edQRString = QStringLiteral("QR17"); }), QStringLiteral("QRCodeFinal"),
         listed},
        {QStringLiteral("a MAC address given to a record"),
         analyser([](AnalyseDatabaseState &s) {
             choose(s.panel.cbCustomField, QStringLiteral("MACAddress.MAC_Address"));
             s.panel.edCustomFieldValue = QStringLiteral("MAC17");
         }),
         QStringLiteral("MAC_Address"), listed},
        {QStringLiteral("a checked column's value"),
         analyser([](AnalyseDatabaseState &s) {
             choose(s.panel.cbCustomField, QStringLiteral("Barcode1"));
             s.panel.edCustomFieldValue = QStringLiteral("SN17");
         }),
         QStringLiteral("Barcode1"), listed, Screen::SearchedAndSortedOrWalked},
        {QStringLiteral("a month"),
         analyser([](AnalyseDatabaseState &s) {
             s.panel.chMonth = true;
             choose(s.panel.cbYear, QStringLiteral("2026"));
             s.panel.cbMonth.index = 1;
         }),
         {}, countedAndListed},
        {QStringLiteral("a date range"),
         analyser([](AnalyseDatabaseState &s) {
             s.panel.chDate = true;
             s.panel.dtFrom = QDate(2026, 1, 1);
             s.panel.dtTo = QDate(2026, 6, 30);
         }),
         {}, countedAndListed},
        {QStringLiteral("an error text"),
         analyser([](AnalyseDatabaseState &s) { s.panel.edErrorMessage = QStringLiteral("line 6"); }), {},
         countedAndListed},
        {QStringLiteral("a column of the measurements"),
         analyser([](AnalyseDatabaseState &s) {
             choose(s.panel.cbCustomField, QStringLiteral("Firmware"));
             s.panel.edCustomFieldValue = QStringLiteral("3.2");
         }),
         {}, countedAndListed},
    });
}

// PostgreSQL on a hundred thousand records never analysed nor vacuumed takes the table for a
// row and prices every path alike: as it plans them (nothing priced out), the pages of a
// status that few records have and of one that none has, in either order, come through the
// status's index in their order, not by walking the record key (whose index is less deep than
// the status's) nor every record (as they did with the index on status and brix alone).
TEST_P(ScreenPlans, TheAnalysersListByStatusAtSizeWithoutStatistics)
{
    if (GetParam() != Engine::PostgreSQL)
        GTEST_SKIP() << "SQLite plans the same at every size without statistics";
    execAll(dm, {QStringLiteral("ALTER TABLE ProgStatus SET (autovacuum_enabled = false)"),
                 QStringLiteral("ALTER TABLE ProgInfo SET (autovacuum_enabled = false)"),
                 QStringLiteral("INSERT INTO ProgStatus (Brix, Status, Script_Name, Update_date) "
                                "SELECT 'Brix1', CASE WHEN i % 17 = 0 THEN 'FAIL' ELSE 'PASS' END, 'Product.VSF', "
                                "CURRENT_TIMESTAMP FROM generate_series(1, 100000) AS i"),
                 QStringLiteral("INSERT INTO ProgInfo (Id, Serial) SELECT Id, 7000 FROM ProgStatus WHERE Id > 240")});
    for (const char *status : {"WAITING", "GONE", "FAIL"}) {
        for (const bool descending : {true, false}) {
            AnalyserFilters f;
            f.status = QLatin1String(status);
            f.descending = descending;
            AnalyserQuery query(dm);
            const AnalyserStatement list = query.listStatement(f);
            for (const QString &statement : {list.page(false, AnalyserListModel::PageRows), AnalyserQuery::countStatement(list).sql}) {
                const plantest::Plan plan = plantest::explain(dm.Database(), statement, list.values, true);
                EXPECT_TRUE(plan.sorts.isEmpty() && plan.wholeReads.isEmpty() && plan.searchesBy(QStringLiteral("status")))
                    << status << ":\n" << statement.toStdString() << "\n" << plan.text.toStdString();
            }
        }
    }
}

// The MAC address window on a stock of a hundred thousand addresses as the engine plans it
// (nothing priced out): PostgreSQL never analysed (the database made by the schema) or with
// the statistics of its empty tables (the upgraded one), then with statistics; SQLite without
// and with those of a million records. Its first page, the next, Last, Prior from the last
// page twice and First each find their page by walking the key's index for that page, and the
// rows shown as a range of the key, found through its index: never the whole stock read, nor
// sorted (PostgreSQL may sort the range's rows it found). The keys before the last page are
// counted through the key's index too, but by a PostgreSQL with statistics, which knows them
// for nearly the whole stock.
TEST_P(ScreenPlans, TheMACWindowsPagesOnAStockAtSize)
{
    const QString fill = QStringLiteral(
        "INSERT INTO MACAddress (MAC_Address, SKU, Update_date) SELECT 'EE:' || i, 'A', CURRENT_TIMESTAMP FROM "
        "(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) SELECT i FROM n) AS s");
    for (Tdm *db : {&dm, &upgraded}) {
        ASSERT_NO_FATAL_FAILURE(execAll(*db, {fill}));
        for (const bool statistics : {false, true}) {
            if (statistics) {
                ASSERT_NO_FATAL_FAILURE(giveStatistics(*db));
            }
            const std::string pass = std::string(db == &dm ? "made by the schema" : "brought up by the upgrade script")
                                     + (statistics ? ", with statistics" : ", without statistics");
            QList<plantest::Statement> statements;
            {
                plantest::StatementLog log;
                MACAddressState state(*db);
                EXPECT_TRUE(state.Refresh(true)) << pass;
                EXPECT_EQ(state.ShowMoreRows(), MACAddressState::PageRows) << pass;
                EXPECT_TRUE(state.ShowLastPage()) << pass;
                EXPECT_EQ(state.ShowRowsBefore(), MACAddressState::PageRows) << pass;
                EXPECT_EQ(state.ShowRowsBefore(), MACAddressState::PageRows) << pass;
                EXPECT_EQ(state.Model()->rowCount(), 3 * MACAddressState::PageRows) << pass;
                EXPECT_TRUE(state.ShowFirstPage()) << pass;
                statements = log.statements;
            }
            static const QRegularExpression page(QStringLiteral(" ORDER BY [^()]* LIMIT \\d+( OFFSET \\d+)?$"));
            int read = 0;
            int counts = 0;
            for (const plantest::Statement &st : statements) {
                if (!st.sql.contains(QLatin1String("mac_key"), Qt::CaseInsensitive))
                    continue; // the catalogue's reads
                ++read;
                const plantest::Plan plan = plantest::explain(db->Database(), st.sql, st.values, true);
                const std::string shown = pass + ":\n" + st.sql.toStdString() + "\n" + plan.text.toStdString();
                const bool count = st.sql.startsWith(QLatin1String("SELECT COUNT(*)"));
                counts += count;
                if (st.sql.contains(page)) {
                    EXPECT_TRUE(plan.sorts.isEmpty()) << "sorts the rows it found: " << shown;
                    for (const QString &table : plan.wholeReads)
                        EXPECT_TRUE(plan.keyWalks.contains(table)) << "reads " << table.toStdString() << " whole: " << shown;
                } else if (count && statistics && GetParam() == Engine::PostgreSQL) {
                    // The keys before the last page are nearly the whole stock, and a PostgreSQL
                    // that knows it counts them in the table's own order, which it prices (and
                    // runs) cheaper than a walk of the key's index; it sorts nothing.
                    EXPECT_TRUE(plan.sorts.isEmpty()) << "sorts the keys it counts: " << shown;
                } else {
                    EXPECT_TRUE(plan.wholeReads.isEmpty()) << "reads the stock whole: " << shown;
                    EXPECT_TRUE(plan.searchesOnlyBy(QStringLiteral("mac_key")) || plan.searchesOnlyBy(QStringLiteral("rowid")))
                        << "finds its rows by other than the key: " << shown;
                }
            }
            EXPECT_GE(read, 6) << pass;
            // The place of the rows shown in the stock is counted once, as the last page is read;
            // the pages read in front of it take theirs off it.
            EXPECT_EQ(counts, 1) << pass;
        }
    }
}

// The setup dialog's figures, a record's report, the batch report, the MAC address window and
// the repository dialog.
TEST_P(ScreenPlans, ReportsAndTheOtherScreens)
{
    QTemporaryDir reports;
    ASSERT_TRUE(reports.isValid());
    engine.ScriptPath = reports.path();
    ScriptedPrompts prompts;
    expectIndexed({
        {QStringLiteral("the setup dialog's database figures"),
         [](Tdm &db) {
             QSqlQuery newest(db.Database());
             ASSERT_TRUE(newest.exec(QStringLiteral("SELECT COUNT(*), MAX(Id) FROM ProgStatus")) && newest.next());
             DatabaseStatistics stats;
             QString error;
             EXPECT_TRUE(ReadDatabaseStatistics(db, stats, &error)) << error.toStdString();
             EXPECT_EQ(stats.recordCount, newest.value(0).toString());
             EXPECT_EQ(stats.maxId, newest.value(1).toString());
         },
         QStringLiteral("Id"), {QStringLiteral("SELECT COUNT(*) FROM ProgStatus")}},
        {QStringLiteral("a record's report"),
         [this](Tdm &) {
             QString file;
             QString message;
             EXPECT_TRUE(engine.records().GenerateReport(-1, 17, file, message)) << message.toStdString();
         },
         {}},
        {QStringLiteral("the batch report"),
         [](Tdm &db) {
             QList<BatchRecord> records;
             EXPECT_TRUE(readBatchRecords(db, QStringLiteral("ProgStatus"), QStringLiteral("B1"), records));
             EXPECT_EQ(records.size(), 60);
         },
         QStringLiteral("Batch_id")},
        {QStringLiteral("the MAC address window, its first page and its last"),
         [](Tdm &db) {
             MACAddressState state(db);
             EXPECT_TRUE(state.Refresh(true));
             EXPECT_TRUE(state.ShowLastPage());
         },
         {}},
        {QStringLiteral("the repository dialog, read and saved"),
         [&prompts](Tdm &db) {
             RepositoryList list;
             EXPECT_TRUE(ReadFromDatabase(db, list, false, true, prompts));
             EXPECT_TRUE(SaveToDatabase(db, list));
         },
         {}},
    });
}

INSTANTIATE_TEST_SUITE_P(Engines, ScreenPlans, ::testing::Values(Engine::SQLite, Engine::PostgreSQL), dbtest::EngineName());
