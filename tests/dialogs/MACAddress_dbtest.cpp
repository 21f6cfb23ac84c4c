// The MAC address window on both engines: what it shows, the import and Delete All
// buttons with their error texts, and edits made in the grid.

#include "dialogs/MACAddress.h"
#include "dialogs/RefusedAddress.h"

#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "records/DbFixture.h"
#include "records/QueryPlans.h"

#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

using dbtest::Engine;
using dbtest::ScratchDatabase;

namespace {

class MACWindow : public dbtest::ScratchConnectionTest
{
protected:
    QString writeFile(const QByteArray &bytes)
    {
        QFile f(dir.filePath(QStringLiteral("stock.csv")));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }

    QStringList storedMacs()
    {
        QStringList macs;
        QSqlQuery q(dm.Database());
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT MAC_Address FROM MACAddress ORDER BY MAC_Key")));
        while (q.next())
            macs << q.value(0).toString();
        return macs;
    }

    static int column(const QSqlTableModel *model, const char *name)
    {
        return model->record().indexOf(QLatin1String(name));
    }

    QTemporaryDir dir;
};

TEST_P(MACWindow, ShowsTheTableImportsAndDeletesAllWithoutAsking)
{
    ASSERT_TRUE(db->exec(QStringLiteral("INSERT INTO MACAddress (MAC_Address, SKU) VALUES ('00:00:00:00:00:01', 'S')")));
    ScriptedPrompts prompts;
    TfrmMACAddress form(dm);
    form.show();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("MAC Address Table"));
    EXPECT_EQ(form.size(), QSize(1067, 610));
    QSqlTableModel *model = form.State().Model();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(form.DBGrid->model(), model);
    EXPECT_EQ(model->rowCount(), 1);
    ASSERT_GE(form.State().KeyColumn(), 0);
    EXPECT_TRUE(form.DBGrid->isColumnHidden(form.State().KeyColumn()));
    EXPECT_FALSE(form.DBGrid->isColumnHidden(column(model, "MAC_Address")));

    prompts.answerFile(writeFile("MAC Address,Label\n00:00:00:00:00:02,L2\n00:00:00:00:00:03,L3\n"),
                       QStringLiteral("Select a CSV File to import"));
    form.btnImport->click();
    EXPECT_EQ(form.State().Model()->rowCount(), 3);
    form.grab().save(QStringLiteral("/tmp/corvane-mac-address.png"));

    prompts.answerFile(std::nullopt); // cancelled: nothing happens
    form.btnImport->click();
    EXPECT_EQ(storedMacs().size(), 3);

    form.btnDeleteAll->click(); // no question: prompts fails the test on one
    EXPECT_TRUE(storedMacs().isEmpty());
    EXPECT_EQ(form.State().Model()->rowCount(), 0);
}

TEST_P(MACWindow, DatesShowAsTheOtherRecordGridsShowThem)
{
    QSqlQuery insert(dm.Database());
    ASSERT_TRUE(insert.prepare(
        QStringLiteral("INSERT INTO MACAddress (MAC_Address, Generation_date, Update_date) VALUES ('CC:01', ?, ?)")));
    insert.addBindValue(QDateTime(QDate(2026, 12, 1), QTime(8, 5, 0)));
    insert.addBindValue(QDateTime(QDate(2026, 12, 15), QTime(11, 40, 26)));
    ASSERT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
    ScriptedPrompts prompts;
    TfrmMACAddress form(dm);
    form.show();
    QSqlTableModel *model = form.State().Model();
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->index(0, column(model, "Generation_date")).data(), QStringLiteral("01/12/2026 08:05:00"));
    EXPECT_EQ(model->index(0, column(model, "Update_date")).data(), QStringLiteral("15/12/2026 11:40:26"));
    EXPECT_EQ(model->index(0, column(model, "MAC_Address")).data(), QStringLiteral("CC:01"));
    EXPECT_EQ(model->index(0, column(model, "Update_date")).data(Qt::EditRole).toDateTime(),
              QDateTime(QDate(2026, 12, 15), QTime(11, 40, 26)));
}

// Dates written by others as text (SQLite's CURRENT_TIMESTAMP, outside tools, an import
// handed to the database) show in the same form as those the station writes, in every form
// the database reads, an offset taken off; a text column shows its text even when it looks
// like a date.
TEST_P(MACWindow, EveryStoredDateFormShowsInTheGridsForm)
{
    const struct
    {
        const char *stored, *shown;
        const char *shownPostgres; // nullptr: as shown
    } rows[] = {
        {"2026-12-01 08:05:00", "01/12/2026 08:05:00", nullptr},
        {"2026-12-01 08:05:00.250", "01/12/2026 08:05:00", nullptr},
        {"2026-12-01T08:05:00", "01/12/2026 08:05:00", nullptr},
        {"2026-12-01", "01/12/2026 00:00:00", nullptr},
        {"2026-12-01 08:05", "01/12/2026 08:05:00", nullptr},
        {"2026-12-01T08:05", "01/12/2026 08:05:00", nullptr},
        // SQLite keeps the text and its date functions take the offset off; PostgreSQL's
        // timestamp drops it as it stores the value.
        {"2026-12-01T08:05:00+01:00", "01/12/2026 07:05:00", "01/12/2026 08:05:00"},
        {"2026-12-01 08:05Z", "01/12/2026 08:05:00", nullptr},
    };
    int n = 0;
    for (const auto &r : rows) {
        QSqlQuery insert(dm.Database());
        ASSERT_TRUE(insert.prepare(QStringLiteral("INSERT INTO MACAddress (MAC_Address, Label, Generation_date, "
                                                  "Update_date) VALUES (?, ?, ?, CURRENT_TIMESTAMP)")));
        insert.addBindValue(QStringLiteral("DD:%1").arg(++n, 2, 10, QLatin1Char('0')));
        insert.addBindValue(QStringLiteral("2026-12-16"));
        insert.addBindValue(QLatin1String(r.stored));
        ASSERT_TRUE(insert.exec()) << r.stored << ": " << insert.lastError().text().toStdString();
    }
    ScriptedPrompts prompts;
    TfrmMACAddress form(dm);
    form.show();
    QSqlTableModel *model = form.State().Model(); // in the order of the rows' key
    ASSERT_EQ(model->rowCount(), int(std::size(rows)));
    const QRegularExpression gridForm(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d$"));
    for (int i = 0; i < model->rowCount(); ++i) {
        SCOPED_TRACE(rows[i].stored);
        const char *shown = GetParam() == Engine::PostgreSQL && rows[i].shownPostgres ? rows[i].shownPostgres
                                                                                      : rows[i].shown;
        EXPECT_EQ(model->index(i, column(model, "Generation_date")).data().toString(), QLatin1String(shown));
        const QString now = model->index(i, column(model, "Update_date")).data().toString();
        EXPECT_TRUE(gridForm.match(now).hasMatch()) << now.toStdString();
        EXPECT_EQ(model->index(i, column(model, "Label")).data().toString(), QStringLiteral("2026-12-16"));
    }
    form.grab().save(QStringLiteral("/tmp/corvane-mac-dates-%1.png")
                         .arg(QLatin1String(GetParam() == Engine::SQLite ? "sqlite" : "postgres")));
}

TEST_P(MACWindow, AFailedImportKeepsTheRowsBeforeItAndSaysWhy)
{
    ScriptedPrompts prompts;
    TfrmMACAddress form(dm);
    form.show();
    prompts.answerFile(writeFile("AA:01\nAA:02,,,,not a date\nAA:03\n"));
    prompts.answerMessage(OperatorPrompts::ResultOk, QStringLiteral("ERROR running import into MACAddress table - Line 2"));
    form.btnImport->click();
    EXPECT_EQ(storedMacs(), QStringList{QStringLiteral("AA:01")});
    EXPECT_EQ(form.State().Model()->rowCount(), 1);
}

TEST_P(MACWindow, GridEditsAndInsertsReachTheTable)
{
    ASSERT_TRUE(db->exec(QStringLiteral("INSERT INTO MACAddress (MAC_Address) VALUES ('BB:01')")));
    ASSERT_TRUE(db->exec(QStringLiteral("INSERT INTO MACAddress (MAC_Address) VALUES ('BB:02')")));
    ScriptedPrompts prompts;
    TfrmMACAddress form(dm);
    form.show();
    QSqlTableModel *model = form.State().Model();
    const int mac = column(model, "MAC_Address");
    ASSERT_TRUE(model->setData(model->index(1, mac), QStringLiteral("BB:22")));
    form.Navigator[TfrmMACAddress::nbPost]->click();
    EXPECT_EQ(storedMacs(), (QStringList{QStringLiteral("BB:01"), QStringLiteral("BB:22")}));

    form.Navigator[TfrmMACAddress::nbFirst]->click();
    EXPECT_EQ(form.DBGrid->currentIndex().row(), 0);
    form.Navigator[TfrmMACAddress::nbLast]->click();
    EXPECT_EQ(form.DBGrid->currentIndex().row(), 1);
    form.Navigator[TfrmMACAddress::nbInsert]->click();
    const int row = form.DBGrid->currentIndex().row();
    ASSERT_TRUE(model->setData(model->index(row, mac), QStringLiteral("BB:03")));
    form.accept(); // closing stores what the grid holds
    EXPECT_EQ(storedMacs().size(), 3);
    EXPECT_TRUE(storedMacs().contains(QStringLiteral("BB:03")));
}

TEST_P(MACWindow, ARefusedEditIsShownAndKeepsTheWindowOpen)
{
    if (GetParam() == Engine::SQLite)
        GTEST_SKIP() << "SQLite stores any length in a VARCHAR(30)";
    ASSERT_TRUE(db->exec(QStringLiteral("INSERT INTO MACAddress (MAC_Address) VALUES ('CC:01')")));
    ScriptedPrompts prompts;
    TfrmMACAddress form(dm);
    form.show();
    QSqlTableModel *model = form.State().Model();
    ASSERT_TRUE(model->setData(model->index(0, column(model, "MAC_Address")), QString(40, QLatin1Char('F'))));
    prompts.answerMessage(OperatorPrompts::ResultOk, QStringLiteral("too long"));
    form.accept();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(storedMacs(), QStringList{QStringLiteral("CC:01")});
    form.Navigator[TfrmMACAddress::nbCancel]->click();
    form.accept();
    EXPECT_FALSE(form.isVisible());
}

// A stock of some pages: the window reads the first page at its opening (not the whole
// table, which PostgreSQL's driver would hold in memory at once), the next ones on Next past
// the last row (or the grid scrolled to its end), and the navigator's last record from the
// last page and the rows before it; an edit there reaches its row.
TEST_P(MACWindow, ReadsTheStockAPageAtATimeInKeyOrder)
{
    constexpr int stock = 2 * MACAddressState::PageRows + 88;
    ASSERT_TRUE(db->exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                        "INSERT INTO MACAddress (MAC_Address) SELECT 'EE:' || (10000 + i) FROM n ORDER BY i")
                             .arg(stock)));
    const auto mac = [](int n) { return QStringLiteral("EE:%1").arg(10000 + n); };
    ScriptedPrompts prompts;
    QStringList selects;
    {
        plantest::StatementLog log;
        TfrmMACAddress form(dm);
        form.show();
        for (const plantest::Statement &st : log.statements)
            if (st.sql.contains(QLatin1String("MAC_Key"), Qt::CaseInsensitive))
                selects << st.sql; // the catalogue's reads aside
    }
    ASSERT_EQ(selects.size(), 1) << selects.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(selects.first().endsWith(QStringLiteral(" LIMIT %1").arg(MACAddressState::PageRows)))
        << selects.first().toStdString();

    TfrmMACAddress form(dm);
    form.show();
    QSqlTableModel *model = form.State().Model();
    const int at = column(model, "MAC_Address");
    const auto current = [&] { return model->index(form.DBGrid->currentIndex().row(), at).data().toString(); };
    while (model->canFetchMore())
        model->fetchMore(); // the rest of the first page's result, as the grid takes it
    EXPECT_EQ(model->rowCount(), MACAddressState::PageRows);
    EXPECT_EQ(model->index(0, at).data(), mac(1));

    // Scrolled to its end, the grid reads on and stays where it was.
    form.DBGrid->doItemsLayout();
    QScrollBar *bar = form.DBGrid->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    const int end = bar->maximum();
    bar->setValue(end);
    EXPECT_EQ(model->rowCount(), 2 * MACAddressState::PageRows);
    EXPECT_EQ(bar->value(), end);
    form.btnRefresh->click();
    ASSERT_EQ(model, form.State().Model());
    ASSERT_EQ(model->rowCount(), MACAddressState::PageRows);

    // Next past the page's end reads on; the current row stays where it was.
    form.DBGrid->setCurrentIndex(model->index(MACAddressState::PageRows - 1, at));
    form.Navigator[TfrmMACAddress::nbNext]->click();
    EXPECT_EQ(current(), mac(MACAddressState::PageRows + 1));
    EXPECT_GT(model->rowCount(), MACAddressState::PageRows);
    while (form.State().ShowMoreRows() > 0) {
    }
    ASSERT_EQ(model->rowCount(), stock);
    for (int row = 0; row < stock; ++row)
        ASSERT_EQ(model->index(row, at).data(), mac(row + 1)) << row;

    // Last: the last page alone; Prior from its first row reads the rows before it.
    form.Navigator[TfrmMACAddress::nbFirst]->click();
    form.Navigator[TfrmMACAddress::nbLast]->click();
    EXPECT_EQ(current(), mac(stock));
    EXPECT_EQ(model->rowCount(), MACAddressState::PageRows);
    EXPECT_EQ(model->index(0, at).data(), mac(stock - MACAddressState::PageRows + 1));
    form.DBGrid->setCurrentIndex(model->index(0, at));
    form.Navigator[TfrmMACAddress::nbPrior]->click();
    EXPECT_EQ(current(), mac(stock - MACAddressState::PageRows));
    EXPECT_EQ(model->rowCount(), 2 * MACAddressState::PageRows);

    // An edit on a page read from the end reaches its row, and the grid keeps showing it.
    const int row = form.DBGrid->currentIndex().row();
    ASSERT_TRUE(model->setData(model->index(row, at), QStringLiteral("EE:CHANGED")));
    form.Navigator[TfrmMACAddress::nbPost]->click();
    EXPECT_EQ(storedMacs().at(stock - MACAddressState::PageRows - 1), QStringLiteral("EE:CHANGED"));
    EXPECT_EQ(model->index(row, at).data(), QStringLiteral("EE:CHANGED"));
    form.Navigator[TfrmMACAddress::nbFirst]->click();
    EXPECT_EQ(current(), mac(1));
    EXPECT_FALSE(form.State().ShowsFromEnd());
}

// Rows are numbered by their place in the stock, not by their key nor by their place among
// the rows read: on a stock with addresses gone at its start and in its middle, through every
// step of the window from either end; a row inserted in the grid and not yet stored is
// marked, and the rows after it keep their numbers.
TEST_P(MACWindow, RowsAreNumberedByTheirPlaceInTheStock)
{
    constexpr int stock = 3 * MACAddressState::PageRows + 88;
    ASSERT_TRUE(db->exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                        "INSERT INTO MACAddress (MAC_Address) SELECT 'EE:' || (10000 + i) FROM n ORDER BY i")
                             .arg(stock)));
    ASSERT_TRUE(db->exec(QStringLiteral("DELETE FROM MACAddress WHERE MAC_Key <= 3 OR MAC_Key BETWEEN 300 AND 340")));
    QList<qint64> keys;
    QSqlQuery all(dm.Database());
    ASSERT_TRUE(all.exec(QStringLiteral("SELECT MAC_Key FROM MACAddress ORDER BY MAC_Key")));
    while (all.next())
        keys << all.value(0).toLongLong();

    ScriptedPrompts prompts;
    MACAddressState state(dm);
    const auto expectNumbers = [&](const char *after, int firstExpected) {
        SCOPED_TRACE(after);
        QSqlTableModel *model = state.Model();
        ASSERT_GT(model->rowCount(), 0);
        EXPECT_EQ(model->headerData(0, Qt::Vertical).toString(), QString::number(firstExpected));
        for (int row = 0; row < model->rowCount(); ++row) {
            const QVariant key = model->index(row, state.KeyColumn()).data(Qt::EditRole);
            const QString number = model->headerData(row, Qt::Vertical).toString();
            if (key.isNull())
                ASSERT_EQ(number, QStringLiteral("*")) << "row " << row << ", inserted";
            else
                ASSERT_EQ(number, QString::number(keys.indexOf(key.toLongLong()) + 1)) << "row " << row;
        }
    };
    const int last = int(keys.size());
    const int page = MACAddressState::PageRows;
    ASSERT_TRUE(state.Refresh());
    expectNumbers("the first page", 1);
    ASSERT_GT(state.ShowMoreRows(), 0);
    expectNumbers("a page more", 1);
    ASSERT_TRUE(state.ShowLastPage());
    expectNumbers("the last page", last - page + 1);
    ASSERT_GT(state.ShowRowsBefore(), 0);
    expectNumbers("the page before it", last - 2 * page + 1);
    ASSERT_GT(state.ShowRowsBefore(), 0);
    expectNumbers("another", last - 3 * page + 1);
    ASSERT_TRUE(state.Model()->insertRow(5));
    expectNumbers("a row inserted", last - 3 * page + 1);
    state.Model()->revertAll();
    ASSERT_GT(state.ShowRowsBefore(), 0);
    expectNumbers("the first rows", 1);
    ASSERT_TRUE(state.ShowLastPage());
    ASSERT_TRUE(state.ShowFirstPage());
    expectNumbers("the first page again", 1);
}

// An edit the database refuses stops every step that would read past it, and the state
// keeps the database's reason for the window to tell; the edit stays. Once it is cancelled,
// the steps read again and nothing is refused.
TEST_P(MACWindow, AStepStoppedByARefusedEditKeepsTheReason)
{
    ASSERT_TRUE(db->exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                        "INSERT INTO MACAddress (MAC_Address) SELECT 'EE:' || (10000 + i) FROM n ORDER BY i")
                             .arg(3 * MACAddressState::PageRows)));
    ASSERT_TRUE(mactest::refuseAddress(dm, GetParam()));
    ScriptedPrompts prompts;
    MACAddressState state(dm);
    ASSERT_TRUE(state.Refresh());
    QSqlTableModel *model = state.Model();
    const QModelIndex edited = model->index(3, column(model, "MAC_Address"));
    ASSERT_TRUE(model->setData(edited, mactest::RefusedAddress));
    const struct
    {
        const char *step;
        std::function<bool()> run;
    } steps[] = {
        {"a page more", [&] { return state.ShowMoreRows() > 0; }},
        {"the last page", [&] { return state.ShowLastPage(); }},
        {"the first page", [&] { return state.ShowFirstPage(); }},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.step);
        EXPECT_FALSE(s.run());
        EXPECT_TRUE(state.RefusedEdit().contains(mactest::RefusalWord)) << state.RefusedEdit().toStdString();
        EXPECT_EQ(model->index(3, edited.column()).data().toString(), mactest::RefusedAddress);
    }
    model->revertAll();
    for (const auto &s : steps) {
        SCOPED_TRACE(s.step);
        EXPECT_TRUE(s.run());
        EXPECT_TRUE(state.RefusedEdit().isEmpty()) << state.RefusedEdit().toStdString();
    }
}

TEST_P(MACWindow, ATableThatCannotBeOpenedIsReportedOnRefreshOnly)
{
    ScratchDatabase empty(GetParam(), false);
    ASSERT_TRUE(empty.ok()) << empty.error().toStdString();
    Tdm other;
    other.SetConnectionString(empty.connectionString());
    ScriptedPrompts prompts;
    TfrmMACAddress form(other);
    form.show(); // showing says nothing
    EXPECT_EQ(prompts.unanswered(), 0);
    prompts.answerMessage(OperatorPrompts::ResultOk, QStringLiteral("ERROR opening MACAddress table - "));
    form.btnRefresh->click();
    prompts.answerMessage(OperatorPrompts::ResultOk, QStringLiteral("ERROR clearing MACAddress table - "));
    prompts.answerMessage(OperatorPrompts::ResultOk, QStringLiteral("ERROR opening MACAddress table - "));
    form.btnDeleteAll->click();
}

INSTANTIATE_TEST_SUITE_P(Engines, MACWindow, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         dbtest::EngineName());

} // namespace
