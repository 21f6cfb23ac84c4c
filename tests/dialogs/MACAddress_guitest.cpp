// The MAC address window's keys and scroll bar on stocks of many pages, through the real
// window offscreen: Ctrl+End, End and the scroll bar dragged to its end show the stock's last
// row and make it the current one, however often they are pressed, and a mark typed then goes
// into that row; Ctrl+Home, Home and the scroll bar dragged to its top the first. SQLite at
// 2 000 and 200 000 addresses, PostgreSQL at 2 000 (when ./test.sh started its server). On
// stocks the grid holds whole, every scroll leaves the row it shows selected the current one.

#include "dialogs/MACAddress.h"
#include "dialogs/RefusedAddress.h"

#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "records/DbFixture.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

using dbtest::Engine;

namespace {

struct Stock
{
    Engine engine;
    int rows;
};

void PrintTo(const Stock &s, std::ostream *os)
{
    *os << dbtest::engineName(s.engine) << ' ' << s.rows;
}

QString mac(int n)
{
    return QStringLiteral("EE:%1").arg(1000000 + n);
}

class MACWindowEnds : public ::testing::TestWithParam<Stock>
{
protected:
    void SetUp() override
    {
        DBTEST_REQUIRE_ENGINE(GetParam().engine);
        db = std::make_unique<dbtest::ScratchDatabase>(GetParam().engine);
        ASSERT_TRUE(db->ok()) << db->error().toStdString();
        dm.SetConnectionString(db->connectionString());
        ASSERT_TRUE(dm.Open());
        QSqlQuery fill(dm.Database());
        ASSERT_TRUE(fill.exec(QStringLiteral("INSERT INTO MACAddress (MAC_Address) SELECT 'EE:' || "
                                             "(1000000 + i) FROM (WITH RECURSIVE n(i) AS (SELECT 1 "
                                             "UNION ALL SELECT i + 1 FROM n WHERE i < %1) SELECT i FROM n) AS s ORDER BY i")
                                  .arg(GetParam().rows)))
            << fill.lastError().text().toStdString();
        form = std::make_unique<TfrmMACAddress>(dm);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        model = form->State().Model();
        ASSERT_NE(model, nullptr);
        at = model->record().indexOf(QStringLiteral("MAC_Address"));
        // The supervisor works in the address column.
        form->DBGrid->setFocus();
        form->DBGrid->setCurrentIndex(model->index(0, at));
    }

    QString current() const { return model->index(form->DBGrid->currentIndex().row(), at).data().toString(); }

    // The current row is the one the grid shows selected, and it is in view; with expected,
    // it is that address's row.
    void expectShownAndCurrent(const QString &expected, const std::string &after)
    {
        SCOPED_TRACE(after);
        QTableView *grid = form->DBGrid;
        ASSERT_TRUE(grid->currentIndex().isValid()) << "no current row";
        if (!expected.isEmpty()) {
            EXPECT_EQ(current(), expected);
        }
        const QModelIndexList selected = grid->selectionModel()->selectedRows();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(selected.first().row(), grid->currentIndex().row());
        EXPECT_TRUE(grid->viewport()->rect().contains(grid->visualRect(grid->currentIndex())))
            << "the current row is out of view";
        EXPECT_EQ(grid->currentIndex().column(), at);
    }

    // Text typed into the current cell as the operator types it, ended with Return (which
    // stores the row's edit where the database takes it).
    void typeIntoCurrentCell(const QString &text)
    {
        QTest::keyClick(form->DBGrid, text.at(0).toLatin1());
        QLineEdit *editor = nullptr; // an editor closed before waits for its deletion hidden
        for (QLineEdit *e : form->DBGrid->viewport()->findChildren<QLineEdit *>())
            editor = e->isVisible() ? e : editor;
        ASSERT_NE(editor, nullptr) << "typing opened no editor";
        ASSERT_EQ(editor->text(), text.left(1));
        QTest::keyClicks(editor, text.mid(1));
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents(); // the delegate commits the editor's text queued
    }

    // A mark typed into the current cell and stored: it reaches the row expected.
    void expectMarkGoesTo(const QString &row, const QString &mark = QStringLiteral("mark"))
    {
        ASSERT_NO_FATAL_FAILURE(typeIntoCurrentCell(mark));
        form->Navigator[TfrmMACAddress::nbPost]->click();
        QSqlQuery q(dm.Database());
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT MAC_Key FROM MACAddress WHERE MAC_Address = '%1'").arg(mark)));
        ASSERT_TRUE(q.next()) << "the mark was not stored";
        const int key = q.value(0).toInt();
        EXPECT_FALSE(q.next()) << "the mark went into more than one row";
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT MAC_Key FROM MACAddress WHERE MAC_Address = '%1'").arg(row)));
        EXPECT_FALSE(q.next()) << row.toStdString() << " kept its address: the mark went into MAC_Key " << key;
    }

    // The scroll bar's thumb dragged to a value (-1: its bottom) and let go.
    void dragThumbTo(int to)
    {
        QScrollBar *bar = form->DBGrid->verticalScrollBar();
        bar->setSliderDown(true);
        bar->setSliderPosition(to < 0 ? bar->maximum() : to);
        bar->setSliderDown(false);
    }

    // The number the grid shows beside a row.
    QString rowNumber(int row) const { return form->DBGrid->model()->headerData(row, Qt::Vertical).toString(); }

    std::unique_ptr<dbtest::ScratchDatabase> db;
    Tdm dm;
    ScriptedPrompts prompts;
    std::unique_ptr<TfrmMACAddress> form;
    QSqlTableModel *model = nullptr;
    int at = -1;
};

TEST_P(MACWindowEnds, CtrlEndShowsTheLastRowAsTheCurrentOneAndAMarkGoesThere)
{
    const QString last = mac(GetParam().rows);
    for (int press = 1; press <= 3; ++press) {
        QTest::keyClick(form->DBGrid, Qt::Key_End, Qt::ControlModifier);
        expectShownAndCurrent(last, "Ctrl+End pressed " + std::to_string(press) + " time(s)");
    }
    expectMarkGoesTo(last);
}

// Each way to an end of the grid, from the other end: the end's row shown and current.
TEST_P(MACWindowEnds, EveryWayToAnEndShowsItsRowAsTheCurrentOne)
{
    QScrollBar *bar = form->DBGrid->verticalScrollBar();
    const auto key = [this](Qt::Key k, Qt::KeyboardModifiers m) {
        return [this, k, m] { QTest::keyClick(form->DBGrid, k, m); };
    };
    // As the scroll bar's mouse handling moves it.
    const auto dragThumb = [bar](bool toEnd) {
        return [bar, toEnd] {
            bar->setSliderDown(true);
            bar->setSliderPosition(bar->maximum() / 2);
            bar->setSliderPosition(toEnd ? bar->maximum() : 0);
            bar->setSliderDown(false);
        };
    };
    // The scroll bar's menu: Bottom, Top.
    const auto barMenu = [bar](bool toEnd) {
        return [bar, toEnd] { bar->triggerAction(toEnd ? QAbstractSlider::SliderToMaximum : QAbstractSlider::SliderToMinimum); };
    };
    const struct
    {
        const char *name;
        std::function<void()> toEnd, toStart;
    } ways[] = {
        {"End, Home", key(Qt::Key_End, Qt::NoModifier), key(Qt::Key_Home, Qt::NoModifier)},
        {"Ctrl+End, Ctrl+Home", key(Qt::Key_End, Qt::ControlModifier), key(Qt::Key_Home, Qt::ControlModifier)},
        {"the thumb dragged", dragThumb(true), dragThumb(false)},
        {"the scroll bar's Bottom and Top", barMenu(true), barMenu(false)},
    };
    for (const auto &way : ways) {
        way.toEnd();
        expectShownAndCurrent(mac(GetParam().rows), std::string(way.name) + ", to the end");
        way.toStart();
        expectShownAndCurrent(mac(1), std::string(way.name) + ", to the start");
    }
}

// Shown from the end, the grid scrolled to its top by a step reads the page before the rows
// shown: the rows in view and the current row stay where they were.
TEST_P(MACWindowEnds, ScrolledToTheTopOfTheLastPageReadsThePageBeforeWhereItWas)
{
    QTableView *grid = form->DBGrid;
    QScrollBar *bar = grid->verticalScrollBar();
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    const int shown = model->rowCount();
    const int rowsBefore = GetParam().rows - shown;
    ASSERT_GT(rowsBefore, 0);
    const QString firstShown = model->index(0, at).data().toString();
    grid->setCurrentIndex(model->index(1, at));
    const QString currentBefore = current();
    ASSERT_GT(bar->value(), 0);
    bar->setValue(0);
    const int added = std::min(rowsBefore, int(MACAddressState::PageRows));
    EXPECT_EQ(model->rowCount(), shown + added);
    EXPECT_EQ(model->index(0, at).data().toString(), mac(rowsBefore - added + 1));
    EXPECT_EQ(model->index(grid->rowAt(0), at).data().toString(), firstShown) << "the grid did not stay where it was";
    expectShownAndCurrent(currentBefore, "scrolled to the top");
}

// An edit the database refuses stays in the grid, and no page can be read past it: Ctrl+End
// stays on its row and says why, as Post does, once the key has been handled (a box inside
// the grid's key event would outlive the editor it replaces). Cancelled, Ctrl+End goes on.
TEST_P(MACWindowEnds, CtrlEndWithARefusedEditSaysWhyItStops)
{
    ASSERT_TRUE(mactest::refuseAddress(dm, GetParam().engine));
    ASSERT_NO_FATAL_FAILURE(typeIntoCurrentCell(mactest::RefusedAddress));
    ASSERT_TRUE(model->isDirty()) << "the database took the edit";
    prompts.answerMessage(OperatorPrompts::ResultOk, mactest::RefusalWord);
    QTest::keyClick(form->DBGrid, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(prompts.unanswered(), 1) << "a box opened inside the grid's key event";
    QApplication::processEvents();
    EXPECT_EQ(prompts.unanswered(), 0) << "Ctrl+End stopped without a word";
    expectShownAndCurrent(mactest::RefusedAddress, "Ctrl+End over the refused edit");
    EXPECT_EQ(form->DBGrid->currentIndex().row(), 0);

    form->Navigator[TfrmMACAddress::nbCancel]->click();
    QTest::keyClick(form->DBGrid, Qt::Key_End, Qt::ControlModifier);
    QApplication::processEvents();
    expectShownAndCurrent(mac(GetParam().rows), "Ctrl+End once the edit was cancelled");
}

// Every other way to a page past a refused edit says why in the same way, once its event has
// returned, and leaves the edit's row the current one, in view.
TEST_P(MACWindowEnds, EveryWayPastARefusedEditSaysWhyItStops)
{
    ASSERT_TRUE(mactest::refuseAddress(dm, GetParam().engine));
    QTableView *grid = form->DBGrid;
    const auto key = [grid](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        return [grid, k, m] { QTest::keyClick(grid, k, m); };
    };
    const auto click = [this](TfrmMACAddress::NavButton b) { return [this, b] { form->Navigator[b]->click(); }; };
    const auto drag = [this](int to) { return [this, to] { dragThumbTo(to); }; };
    const auto step = [grid](bool toEnd) {
        return [grid, toEnd] { grid->verticalScrollBar()->setValue(toEnd ? grid->verticalScrollBar()->maximum() : 0); };
    };
    const struct
    {
        const char *name;
        bool fromEnd; // the rows read from the stock's end, else its first page
        bool lastRowRead; // the edit in the last row read, else the first
        std::function<void()> way;
    } ways[] = {
        {"End", false, false, key(Qt::Key_End)},
        {"the navigator's Last", false, false, click(TfrmMACAddress::nbLast)},
        {"the thumb dragged to the bottom", false, false, drag(-1)},
        {"the grid scrolled to the end of the rows read", false, false, step(true)},
        {"Ctrl+Home", true, false, key(Qt::Key_Home, Qt::ControlModifier)},
        {"Home", true, false, key(Qt::Key_Home)},
        {"the navigator's First", true, false, click(TfrmMACAddress::nbFirst)},
        {"the thumb dragged to the top", true, true, drag(0)},
        {"the grid scrolled to the top of the rows read", true, true, step(false)},
    };
    for (const auto &w : ways) {
        SCOPED_TRACE(w.name);
        form->Navigator[TfrmMACAddress::nbCancel]->click();
        QTest::keyClick(grid, w.fromEnd ? Qt::Key_End : Qt::Key_Home, Qt::ControlModifier);
        // (The grid reads on as it scrolls to the row: it keeps its place among more rows.)
        grid->setCurrentIndex(model->index(w.lastRowRead ? model->rowCount() - 1 : 0, at));
        const int row = grid->currentIndex().row();
        ASSERT_NO_FATAL_FAILURE(typeIntoCurrentCell(mactest::RefusedAddress));
        ASSERT_TRUE(model->isDirty());
        prompts.answerMessage(OperatorPrompts::ResultOk, mactest::RefusalWord);
        w.way();
        EXPECT_EQ(prompts.unanswered(), 1) << "a box opened inside the event";
        QApplication::processEvents();
        EXPECT_EQ(prompts.unanswered(), 0) << "stopped without a word";
        prompts.clearAnswers();
        expectShownAndCurrent(mactest::RefusedAddress, w.name);
        EXPECT_EQ(grid->currentIndex().row(), row);
    }
    form->Navigator[TfrmMACAddress::nbCancel]->click();
}

// Rows are numbered by their place in the stock, on every page however it was reached: with
// addresses gone from the middle of the stock, its last row's number is the stock's size.
TEST_P(MACWindowEnds, RowsAreNumberedByTheirPlaceInTheStock)
{
    constexpr int gone = 7;
    ASSERT_TRUE(QSqlQuery(dm.Database())
                    .exec(QStringLiteral("DELETE FROM MACAddress WHERE MAC_Key BETWEEN 101 AND %1").arg(100 + gone)));
    QTableView *grid = form->DBGrid;
    const auto expectNumbers = [&](const std::string &after) {
        SCOPED_TRACE(after);
        ASSERT_GT(model->rowCount(), 0);
        for (int row = 0; row < model->rowCount(); ++row) {
            const int n = model->index(row, at).data().toString().mid(3).toInt() - 1000000;
            ASSERT_EQ(rowNumber(row), QString::number(n <= 100 ? n : n - gone)) << "row " << row;
        }
    };
    const auto click = [&](TfrmMACAddress::NavButton b) { form->Navigator[b]->click(); };
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    expectNumbers("Ctrl+End");
    EXPECT_EQ(rowNumber(grid->currentIndex().row()), QString::number(GetParam().rows - gone));
    grid->setCurrentIndex(model->index(0, at));
    click(TfrmMACAddress::nbPrior);
    expectNumbers("Prior from the last page's first row");
    QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
    expectNumbers("Ctrl+Home");
    grid->setCurrentIndex(model->index(model->rowCount() - 1, at));
    click(TfrmMACAddress::nbNext);
    expectNumbers("Next from the first page's last row");
    click(TfrmMACAddress::nbLast);
    expectNumbers("Last");
    grid->setCurrentIndex(model->index(0, at));
    click(TfrmMACAddress::nbPrior);
    expectNumbers("Prior from the last page's first row");
    click(TfrmMACAddress::nbFirst);
    expectNumbers("First");
    EXPECT_EQ(rowNumber(0), QStringLiteral("1"));
}

INSTANTIATE_TEST_SUITE_P(Stocks, MACWindowEnds,
                         ::testing::Values(Stock{Engine::SQLite, 2000}, Stock{Engine::SQLite, 200000},
                                           Stock{Engine::PostgreSQL, 2000}),
                         [](const ::testing::TestParamInfo<Stock> &info) {
                             return std::string(dbtest::engineName(info.param.engine)) + std::to_string(info.param.rows);
                         });

// Stocks the grid holds whole once it has read them.
class MACWindowScrolls : public MACWindowEnds
{
};

// However the grid is scrolled, the row it shows selected is the current one and in view: the
// thumb dragged to an end makes that end's row current, any other scroll the row nearest to
// the one that left the view; a mark typed then goes into the row shown selected.
TEST_P(MACWindowScrolls, EveryScrollLeavesTheRowShownSelectedTheCurrentOne)
{
    while (form->State().ShowMoreRows() > 0) {
    }
    ASSERT_TRUE(form->State().ShowsLastRow());
    ASSERT_EQ(model->rowCount(), GetParam().rows);
    QTableView *grid = form->DBGrid;
    grid->doItemsLayout();
    QScrollBar *bar = grid->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    const auto dragThumb = [this](int to) { return [this, to] { dragThumbTo(to); }; };
    const auto wheel = [grid](int notches) {
        return [grid, notches] {
            const QPointF at(grid->viewport()->rect().center());
            QWheelEvent turn(at, grid->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                             Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(grid->viewport(), &turn);
        };
    };
    const auto key = [grid](Qt::Key k) { return [grid, k] { QTest::keyClick(grid, k); }; };
    const struct
    {
        const char *name;
        std::function<void()> scroll;
        bool fromEnd; // else from the first row
        QString expected; // empty: any row in view
    } scrolls[] = {
        {"the thumb dragged to the bottom", dragThumb(-1), false, mac(GetParam().rows)},
        {"the thumb dragged to the top", dragThumb(0), true, mac(1)},
        {"the thumb dragged halfway down", dragThumb(bar->maximum() / 2), false, {}},
        {"the thumb dragged halfway up", dragThumb(bar->maximum() / 2), true, {}},
        {"the wheel turned down", wheel(-5), false, {}},
        {"the wheel turned up", wheel(5), true, {}},
        {"Page Down", key(Qt::Key_PageDown), false, {}},
        {"Page Up", key(Qt::Key_PageUp), true, {}},
    };
    for (const auto &s : scrolls) {
        const int from = s.fromEnd ? model->rowCount() - 1 : 0;
        grid->setCurrentIndex(model->index(from, at));
        grid->scrollTo(model->index(from, at));
        ASSERT_EQ(current(), mac(s.fromEnd ? GetParam().rows : 1)) << s.name;
        s.scroll();
        expectShownAndCurrent(s.expected, s.name);
        EXPECT_NE(current(), mac(s.fromEnd ? GetParam().rows : 1)) << s.name << " left the current row out of view";
    }

    wheel(-5)();
    const QString shown = current();
    expectMarkGoesTo(shown, QStringLiteral("wheeled"));
    dragThumb(-1)();
    expectShownAndCurrent(mac(GetParam().rows), "the thumb dragged to the bottom");
    expectMarkGoesTo(mac(GetParam().rows));
}

INSTANTIATE_TEST_SUITE_P(Stocks, MACWindowScrolls,
                         ::testing::Values(Stock{Engine::SQLite, 100}, Stock{Engine::SQLite, 600},
                                           Stock{Engine::PostgreSQL, 600}),
                         [](const ::testing::TestParamInfo<Stock> &info) {
                             return std::string(dbtest::engineName(info.param.engine)) + std::to_string(info.param.rows);
                         });

} // namespace
