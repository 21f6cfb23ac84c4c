// The upgrade script of the indexes on a site's database of the builds before: one whose
// checked column has another type (an INTEGER Barcode1) runs to the end and gives each
// column the index its duplicate check finds rows through; an index that cannot be built
// names itself and the others are built. The README's recipe for a site's own text, number
// and date columns gives indexes the checks use on both engines. The station's log at start
// names what the database lacks in the form its columns need.

#include "PlanRig.h"

#include "common/QtPrinters.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

using dbtest::Engine;
using plantest::execAll;

namespace {

// The README's index for a site's own column, for the engine: by what the column holds
// ("text", "date", "number"), the statement with the table's and the column's names.
QString readmeRecipe(Engine e, const QString &holds, const QString &table, const QString &column)
{
    QFile readme(plantest::sourceFile(QStringLiteral("README.md")));
    if (!readme.open(QIODevice::ReadOnly))
        return {};
    for (const QString &line : QString::fromUtf8(readme.readAll()).split(QLatin1Char('\n'))) {
        const QStringList cells = line.trimmed().split(QLatin1Char('|'));
        if (cells.size() < 5 || !cells[1].contains(holds) || !cells[2].contains(QLatin1String("MyTable_MyColumn")))
            continue;
        QString statement = cells[e == Engine::SQLite ? 2 : 3].trimmed().remove(QLatin1Char('`'));
        if (e == Engine::SQLite)
            return statement.replace(QLatin1String("MyTable"), table).replace(QLatin1String("MyColumn"), column);
        return statement.replace(QLatin1String("mytable"), table.toLower()).replace(QLatin1String("mycolumn"), column.toLower());
    }
    return {};
}

class UpgradeScripts : public recordtest::RecordRig
{
protected:
    void SetUp() override
    {
        RecordRig::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(execAll(dm, plantest::previousBuildsIndexes()));
    }

    bool postgres() const { return GetParam() == Engine::PostgreSQL; }

    // The station's connection meets the database's catalogue as it is now.
    void reopen()
    {
        dm.Close();
        ASSERT_TRUE(dm.Open());
    }

    dbtest::ScriptRun upgrade() { return dbtest::runScript(GetParam(), *scratch, plantest::upgradeScript(GetParam())); }

    std::string shown(const dbtest::ScriptRun &run) const
    {
        return "exit " + std::to_string(run.exitCode) + "\n" + run.output.toStdString() + run.errors.toStdString();
    }
};

} // namespace

// A site whose Barcode1 is an INTEGER column, with columns of its own beside it: the station
// names at its start the index Barcode1's check needs, the script builds it with all others,
// and the README's recipe indexes the site's own text, number and date columns. Each check of
// such a column then finds its rows by it, as text: a value another record holds is a
// duplicate, the same number or moment written otherwise is not.
TEST_P(UpgradeScripts, ColumnsOfAnotherTypeGetTheIndexesTheirChecksUse)
{
    execAll(dm, postgres() ? QStringList{QStringLiteral("alter table progstatus alter column barcode1 type integer "
                                                        "using cast(nullif(barcode1, '') as integer)"),
                                         QStringLiteral("alter table progstatus add column lot varchar(20)"),
                                         QStringLiteral("alter table progstatus add column lot_no integer"),
                                         QStringLiteral("alter table progstatus add column made_on timestamp")}
                           : QStringList{QStringLiteral("ALTER TABLE ProgStatus DROP COLUMN Barcode1"),
                                         QStringLiteral("ALTER TABLE ProgStatus ADD COLUMN Barcode1 INTEGER"),
                                         QStringLiteral("ALTER TABLE ProgStatus ADD COLUMN Lot VARCHAR(20)"),
                                         QStringLiteral("ALTER TABLE ProgStatus ADD COLUMN Lot_No INTEGER"),
                                         QStringLiteral("ALTER TABLE ProgStatus ADD COLUMN Made_On DATETIME")});
    reopen();
    const QString barcode1 = postgres() ? QStringLiteral("create index concurrently if not exists progstatus_barcode1 on "
                                                         "progstatus ((cast(barcode1 as varchar)));")
                                        : QStringLiteral("CREATE INDEX IF NOT EXISTS ProgStatus_Barcode1 ON ProgStatus "
                                                         "(Barcode1) WHERE Barcode1 <> '';");
    EXPECT_TRUE(engine.records().ReportMissingIndexes().contains(barcode1));

    const dbtest::ScriptRun run = upgrade();
    EXPECT_EQ(run.exitCode, 0) << shown(run);
    EXPECT_TRUE(run.output.trimmed().endsWith(QLatin1String("Every index is built."))) << shown(run);
    struct Own
    {
        const char *column;
        const char *holds;
    };
    const Own own[] = {{"Lot", "text"}, {"Lot_No", "number"}, {"Made_On", "date"}};
    for (const Own &o : own) {
        const QString recipe = readmeRecipe(GetParam(), QLatin1String(o.holds), QStringLiteral("ProgStatus"),
                                            QLatin1String(o.column));
        ASSERT_FALSE(recipe.isEmpty()) << "README has no index for a " << o.holds << " column";
        execAll(dm, {recipe});
    }
    reopen();
    EXPECT_EQ(engine.records().ReportMissingIndexes(), QStringList());

    execAll(dm, {postgres() ? QStringLiteral("INSERT INTO ProgStatus (Brix, Status, Update_date, Barcode1, Lot, Lot_No, Made_On) "
                                             "SELECT 'Brix9', 'PASS', CURRENT_TIMESTAMP, 1000 + i, 'L' || i, i, "
                                             "timestamp '2026-03-01 08:00:00' + i * interval '1 minute' "
                                             "FROM generate_series(1, 240) AS i")
                            : QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 240) "
                                             "INSERT INTO ProgStatus (Brix, Status, Update_date, Barcode1, Lot, Lot_No, Made_On) "
                                             "SELECT 'Brix9', 'PASS', CURRENT_TIMESTAMP, 1000 + i, 'L' || i, i, "
                                             "datetime('2026-03-01 08:00:00', '+' || i || ' minutes') FROM n")});
    struct Check
    {
        const char *column;
        const char *value;
        bool unique;
        // No timestamp of PostgreSQL's has that text: it reads no row.
        bool postgresReadsNone = false;
    };
    const Check checks[] = {
        {"Barcode1", "1017", false},
        {"Barcode1", "01017", true},
        {"Lot", "L17", false},
        {"Lot", "L1017", true},
        {"Lot_No", "17", false},
        {"Lot_No", "17.0", true},
        {"Made_On", "2026-03-01 08:17:00", false},
        {"Made_On", "2026-03-01 08:17", true, true},
        {"Made_On", "no date", true, true},
    };
    const QList<bool> passes = postgres() ? QList<bool>{true} : QList<bool>{false, true};
    for (const bool statistics : passes) {
        if (statistics) {
            QString error;
            if (postgres())
                execAll(dm, {QStringLiteral("ANALYZE")});
            else
                ASSERT_TRUE(plantest::scaledStatistics(dm.Database(), 5000, &error)) << error.toStdString();
        }
        for (const Check &c : checks) {
            const std::string what = std::string(c.column) + " = " + c.value + (statistics ? ", with statistics" : "");
            frames[0].SetId(-1);
            newRecord(0);
            QList<plantest::Statement> statements;
            bool unique = false;
            {
                plantest::StatementLog log;
                unique = engine.records().CheckIsUnique(0, QLatin1String(c.value),
                                                        QStringLiteral("ProgStatus.") + QLatin1String(c.column), message);
                statements = log.statements;
            }
            EXPECT_EQ(unique, c.unique) << what << ": " << message.toStdString();
            if (!c.unique) {
                EXPECT_TRUE(message.startsWith(QLatin1String("Duplicate value detected"))) << message.toStdString();
            }
            bool byColumn = c.postgresReadsNone && postgres();
            for (const plantest::Statement &s : statements) {
                const plantest::Plan plan = plantest::explain(dm.Database(), s.sql, s.values);
                EXPECT_TRUE(plan.wholeReads.isEmpty()) << what << ":\n" << s.sql.toStdString() << "\n" << plan.text.toStdString();
                byColumn = byColumn || plan.searchesBy(QLatin1String(c.column));
            }
            EXPECT_TRUE(byColumn) << what << ": no statement finds its rows by the column";
        }
    }
}

// A name the database gives to something else already (here a table) stops that index: the
// script names it and builds every other one, and its exit status tells that not everything
// was built. Once the cause is gone, the same script builds what is still missing.
TEST_P(UpgradeScripts, AnIndexThatCannotBeBuiltNamesItselfAndTheOthersAreBuilt)
{
    execAll(dm, {QStringLiteral("CREATE TABLE ProgStatus_Barcode2 (x INTEGER)")});
    const dbtest::ScriptRun failed = upgrade();
    EXPECT_NE(failed.exitCode, 0) << shown(failed);
    EXPECT_TRUE((failed.output + failed.errors).contains(QLatin1String("progstatus_barcode2"), Qt::CaseInsensitive))
        << shown(failed);
    EXPECT_FALSE(failed.output.contains(QLatin1String("Every index is built."))) << shown(failed);
    reopen();
    const QStringList lacked = engine.records().ReportMissingIndexes();
    ASSERT_EQ(lacked.size(), 1) << lacked.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lacked.first().contains(QLatin1String("barcode2"), Qt::CaseInsensitive)) << lacked.first().toStdString();

    execAll(dm, {QStringLiteral("DROP TABLE ProgStatus_Barcode2")});
    const dbtest::ScriptRun again = upgrade();
    EXPECT_EQ(again.exitCode, 0) << shown(again);
    EXPECT_TRUE(again.output.trimmed().endsWith(QLatin1String("Every index is built."))) << shown(again);
    reopen();
    EXPECT_EQ(engine.records().ReportMissingIndexes(), QStringList());
}

// A checked column whose type changed after its index was built (a text Barcode1 made
// numeric) keeps an index of that name in the text column's form, which its check cannot
// use: the station's notice drops it before building the form the check needs, and the
// script does the same instead of taking the name for the index.
TEST_P(UpgradeScripts, AnIndexOfAnEarlierFormOfItsColumnIsBuiltAnew)
{
    if (!postgres())
        GTEST_SKIP() << "SQLite keeps a column's declared type: its checked columns' indexes have one form";
    const dbtest::ScriptRun first = upgrade();
    ASSERT_EQ(first.exitCode, 0) << shown(first);
    execAll(dm, {QStringLiteral("alter table progstatus alter column barcode1 type numeric "
                                "using cast(nullif(barcode1, '') as numeric)")});
    reopen();
    EXPECT_EQ(engine.records().ReportMissingIndexes(),
              QStringList{QStringLiteral("drop index concurrently if exists progstatus_barcode1; create index "
                                         "concurrently if not exists progstatus_barcode1 on progstatus "
                                         "((cast(barcode1 as varchar)));")});

    const dbtest::ScriptRun run = upgrade();
    EXPECT_EQ(run.exitCode, 0) << shown(run);
    EXPECT_TRUE(run.output.trimmed().endsWith(QLatin1String("Every index is built."))) << shown(run);
    reopen();
    EXPECT_EQ(engine.records().ReportMissingIndexes(), QStringList());
}

// The Database Analyser's indexes as the build before made them on PostgreSQL, of every row
// without a condition, let a planner without statistics read a record by its id through
// them: the station names each with the statement that drops it and builds this build's
// form, and the script does the same; a read by id then finds its row by the key alone.
TEST_P(UpgradeScripts, TheAnalysersIndexesOfTheBuildBeforeAreBuiltAnew)
{
    if (!postgres())
        GTEST_SKIP() << "SQLite reads a record by its id through its key whatever other index holds the id";
    const dbtest::ScriptRun first = upgrade();
    ASSERT_EQ(first.exitCode, 0) << shown(first);
    const struct
    {
        const char *name, *columns, *condition;
    } analyser[] = {{"progstatus_statusid", "status, id", "status::text is not null or status is null"},
                    {"progstatus_scriptid", "script_name, id", "script_name::text is not null or script_name is null"},
                    {"progstatus_systemerrorid", "system_error, id", "system_error is not null or system_error is null"}};
    QStringList before;
    QStringList named;
    for (const auto &index : analyser) {
        before << QStringLiteral("DROP INDEX %1").arg(QLatin1String(index.name))
               << QStringLiteral("CREATE INDEX %1 ON progstatus (%2)").arg(QLatin1String(index.name), QLatin1String(index.columns));
        named << QStringLiteral("drop index concurrently if exists %1; create index concurrently if not exists %1 on "
                                "progstatus (%2) where %3;")
                     .arg(QLatin1String(index.name), QLatin1String(index.columns), QLatin1String(index.condition));
    }
    execAll(dm, before);
    reopen();
    EXPECT_EQ(engine.records().ReportMissingIndexes(), named);

    const dbtest::ScriptRun run = upgrade();
    EXPECT_EQ(run.exitCode, 0) << shown(run);
    EXPECT_TRUE(run.output.trimmed().endsWith(QLatin1String("Every index is built."))) << shown(run);
    reopen();
    EXPECT_EQ(engine.records().ReportMissingIndexes(), QStringList());
    execAll(dm, {QStringLiteral("INSERT INTO ProgStatus (Status, System_Error) SELECT 'PASS', 0 FROM generate_series(1, 1000)")});
    const plantest::Plan plan = plantest::explain(dm.Database(), QStringLiteral("SELECT * FROM ProgStatus WHERE Id = ?"), {500}, true);
    EXPECT_TRUE(plan.wholeReads.isEmpty() && plan.searchesOnlyBy(QStringLiteral("id"))) << plan.text.toStdString();
    EXPECT_TRUE(plan.text.contains(QLatin1String("progstatus_pkey"))) << plan.text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, UpgradeScripts, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         dbtest::EngineName());
