// A signal to end (SIGTERM from a service stop, a shutdown of the PC, a logout) with a window
// open over the station: the setup dialog with changed settings, a refusal box over it, the
// login dialog, the repository dialog, a unit's question to the operator, the text viewer
// with a typed change, a programmer search. Nobody is there to answer: the window closes
// without its question, the station closes, every record ends, the changed settings stay in
// the working copy (the next start is told) and the .KFG is not written. A second signal of
// the same stop leaves the close alone; one past the close's bound ends the station at once,
// its open records closed and its batch counters saved first. The MAC address window holding
// an edit the database refuses drops the edit, saying which and why, and closes.

#include "LabelDemoWindow.h"
#include "common/LogCapture.h"
#include "common/QtPrinters.h"
#include "dialogs/MACAddress.h"
#include "dialogs/ProgSearch.h"
#include "dialogs/SetupDatabaseTab.h"
#include "engine/ProgrammerOps.h"
#include "dialogs/RefusedChange.h"
#include "dialogs/Setup.h"
#include "engine/BrixScript.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSqlError>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTableView>
#include <QToolButton>
#include <QTextEdit>
#include <QFile>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

#include <functional>
#include <iostream>
#include <memory>

namespace {

constexpr int TickMs = shelltest::LabelDemoWindow::TickMs;

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct OpenWindow
{
    const char *name;
    enum Start { Supervisor, NobodyLoggedIn, UnitUnderWay };
    // A supervisor with auto programming off, nobody logged in, or auto programming on with
    // a unit waiting at its manual test.
    Start start;
    // Opens the window over the station and returns once it has closed.
    std::function<void(TfPell &)> open;
    // True once the window is up, so that the signal comes while it waits.
    std::function<bool()> isUp;
};

void PrintTo(const OpenWindow &w, std::ostream *os)
{
    *os << w.name;
}

bool modalOf(const char *className)
{
    QWidget *modal = QApplication::activeModalWidget();
    return modal && modal->isVisible() && modal->inherits(className);
}

bool g_changed = false;

// A check box of the setup dialog, clicked: a change in the working copy only.
void changeASetting(TfPell &w)
{
    for (QCheckBox *box : w.setupDialog()->findChildren<QCheckBox *>()) {
        if (box->isVisible() && box->isEnabled()) {
            box->click();
            g_changed = true;
            return;
        }
    }
    ADD_FAILURE() << "no check box to change";
}

class SignalClose : public ::testing::TestWithParam<OpenWindow>, protected shelltest::LabelDemoWindow
{
protected:
    void SetUp() override
    {
        g_changed = false;
        kfg = open();
        ASSERT_FALSE(kfg.isEmpty());
        window->mainLoop().endProcess = [this](int code) { endedWith = code; };
        kfgBefore = bytesOf(kfg);
    }
    void TearDown() override { close(); }

    int rows(const QString &sql)
    {
        QSqlQuery q(dm.Database());
        return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
    }
    int waiting() { return rows(QStringLiteral("SELECT COUNT(*) FROM ProgStatus WHERE Status = 'WAITING'")); }

    // Sends the signal once isUp holds; a window still up 5 s later is closed by the test and
    // counted, so that a station that does not close fails instead of hanging.
    void signalOnceUp(const std::function<bool()> &isUp)
    {
        auto look = std::make_shared<std::function<void(int)>>();
        *look = [this, isUp, weak = std::weak_ptr(look)](int tries) {
            if (signalled)
                return;
            if (tries > 100)
                ADD_FAILURE() << "the window did not come up: signalled anyway";
            if (isUp() || tries > 100) {
                signalled = true;
                window->closeOnSignal();
                QTimer::singleShot(5000, window.get(), [this] {
                    for (int i = 0; i < 10 && QApplication::activeModalWidget(); ++i) {
                        leftOpen << QLatin1String(QApplication::activeModalWidget()->metaObject()->className());
                        static_cast<QDialog *>(QApplication::activeModalWidget())->done(QDialog::Rejected);
                    }
                });
                return;
            }
            if (auto again = weak.lock())
                QTimer::singleShot(50, window.get(), [again, tries] { (*again)(tries + 1); });
        };
        QTimer::singleShot(50, window.get(), [look] { (*look)(0); });
    }

    QString kfg;
    QByteArray kfgBefore;
    bool signalled = false;
    QStringList leftOpen;
    std::optional<int> endedWith;
};

TEST_P(SignalClose, ClosesTheWindowWithoutItsQuestionAndTheStation)
{
    const OpenWindow &w = GetParam();
    MainLoop &loop = window->mainLoop();
    if (w.start == OpenWindow::UnitUnderWay)
        loop.actStartAutoExecute(true);
    if (w.start == OpenWindow::Supervisor)
        loop.Loginout(true, true);
    ASSERT_EQ(window->station().Script().AutoProgram, w.start == OpenWindow::UnitUnderWay);
    LogCapture said;
    signalOnceUp(w.isUp);
    if (w.open)
        w.open(*window);
    EXPECT_TRUE(QTest::qWaitFor([&] { return signalled && loop.closed(); }, 10000));
    QTest::qWait(2 * TickMs);

    EXPECT_TRUE(leftOpen.isEmpty()) << "left open by the signal: " << leftOpen.join(QLatin1String(", ")).toStdString();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(window->setupDialog()->isVisible());
    EXPECT_TRUE(loop.closed());
    EXPECT_FALSE(window->station().timerMain.isActive()) << "the main loop started again after the close";
    EXPECT_FALSE(endedWith) << "one signal ends the station through its close";
    EXPECT_EQ(waiting(), 0);
    EXPECT_FALSE(said.text().contains(QLatin1String("before quitting"))) << "a question was asked";
    // The configuration file as it was; a change made in the setup stays in the working copy.
    EXPECT_EQ(bytesOf(kfg), kfgBefore);
    if (QLatin1String(w.name).startsWith(QLatin1String("Setup"))) {
        const QString workingCopy = QString(kfg).replace(QStringLiteral(".KFG"), QStringLiteral(".KF~"));
        EXPECT_NE(bytesOf(workingCopy), kfgBefore) << "the changed setting is not in the working copy";
        EXPECT_TRUE(said.text().contains(QLatin1String("the changes stay in the working copy"))) << said.text().toStdString();
        // The next start says so.
        EXPECT_EQ(window->station().systemIni()->ini().ReadString(QStringLiteral("Startup"),
                                                                  QStringLiteral("Setup Left Unsaved"), QString()),
                  kfg);
    }
    if (w.start == OpenWindow::UnitUnderWay) {
        EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM ProgStatus WHERE Status = 'ABORTED'")), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, SignalClose,
    ::testing::Values(
        OpenWindow{"SetupWithAChangedSetting", OpenWindow::Supervisor,
                   [](TfPell &w) {
                       QTimer::singleShot(100, &w, [&w] { changeASetting(w); });
                       w.actSetupExecute();
                   },
                   [] { return modalOf("TfSetup") && g_changed; }},
        OpenWindow{"SetupWithARefusalBox", OpenWindow::Supervisor,
                   [](TfPell &w) {
                       QTimer::singleShot(100, &w, [&w] {
                           changeASetting(w);
                           RefusedChange::report(w.setupDialog(), QStringLiteral("Name refused"), nullptr);
                       });
                       w.actSetupExecute();
                   },
                   [] { return modalOf("QMessageBox"); }},
        OpenWindow{"LoginDialog", OpenWindow::NobodyLoggedIn, [](TfPell &w) { w.actLoginExecute(); },
                   [] { return modalOf("TfLogin"); }},
        OpenWindow{"RepositoryDialog", OpenWindow::Supervisor, [](TfPell &w) { w.actRepositoryExecute(); },
                   [] { return modalOf("TfIncValues"); }},
        OpenWindow{"UnitsQuestion", OpenWindow::UnitUnderWay, nullptr, [] { return modalOf("PromptWindow"); }}),
    [](const ::testing::TestParamInfo<OpenWindow> &info) { return std::string(info.param.name); });

// The first signal's close waits for a programmer that went silent. A second signal that
// comes with the first (a session's stop sends SIGTERM and SIGHUP together) leaves the close
// alone; one that comes once the close has run past its bound ends the station there and
// then, the unit's record closed and the batch counters saved before it goes.
TEST_F(SignalClose, SecondSignalEndsAtOnceOnlyPastTheBoundAfterClosingTheRecordsAndKeepingTheBatch)
{
    MainLoop &loop = window->mainLoop();
    loop.repeatSignalBoundMs = 600;
    Station &station = window->station();
    int waitingAtEnd = -1;
    QString batchAtEnd;
    const QString corvaneIni = station.systemIni()->fileName();
    window->mainLoop().endProcess = [&](int code) {
        endedWith = code;
        waitingAtEnd = waiting();
        batchAtEnd = QString::fromLatin1(bytesOf(corvaneIni));
    };
    QElapsedTimer took;
    qint64 endedAfter = -1;
    int waitingBefore = -1;
    bool endedByTheFirstRepeat = false;
    // While the unit's manual test waits: the line goes silent, so that every request of the
    // close waits for its time-out. A repeat 5 ms after the first signal is the same stop;
    // the one after the bound ends the station.
    signalOnceUp([&] {
        if (!modalOf("PromptWindow"))
            return false;
        waitingBefore = waiting();
        bus.stop();
        // Counting from here on: the batch gate would have held the unit at Start Auto.
        station.BatchCounting = true;
        station.BatchPassed = 7;
        station.BatchFailed = 3;
        QTimer::singleShot(5, window.get(), [&] {
            window->closeOnSignal();
            endedByTheFirstRepeat = endedWith.has_value();
        });
        QTimer::singleShot(loop.repeatSignalBoundMs + 100, window.get(), [&] {
            took.start();
            window->closeOnSignal();
            endedAfter = took.elapsed();
        });
        return true;
    });
    loop.actStartAutoExecute(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return endedWith.has_value() && loop.closed(); }, 20000));
    EXPECT_EQ(waitingBefore, 1);
    EXPECT_FALSE(endedByTheFirstRepeat) << "a signal of the same stop cut the close short";
    ASSERT_TRUE(endedWith.has_value()) << "the signal past the bound did not end the station";
    EXPECT_EQ(*endedWith, 1);
    EXPECT_EQ(waitingAtEnd, 0) << "the record was left open";
    EXPECT_GE(endedAfter, 0) << "ended before the signal past the bound";
    EXPECT_LT(endedAfter, 1000) << "the signal past the bound waited for the close";
    // The unit the close ended counts as failed.
    EXPECT_TRUE(batchAtEnd.contains(QLatin1String("Batch Pass=7")) && batchAtEnd.contains(QLatin1String("Batch Fail=4")))
        << "the batch counters were not saved: " << batchAtEnd.toStdString();
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM ProgStatus WHERE Status = 'ABORTED' AND Error_Message LIKE "
                                  "'Operator Aborted%'")),
              1);
}

// The batch report in the text viewer with a typed change: the signal closes the viewer
// without its save question (which would otherwise cancel the application's quit). The typed
// text is kept beside the report, and the report stays as the station wrote it.
TEST_F(SignalClose, TextViewerWithATypedChangeClosesAndKeepsTheChangeBesideTheFile)
{
    MainLoop &loop = window->mainLoop();
    const QString report = rig.home() + QStringLiteral("/BatchReport.txt");
    {
        QFile f(report);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Batch report\r\nPassed\t7\r\n");
    }
    const QByteArray reportBefore = bytesOf(report);
    window->OpenTextFileModally(report);
    QPointer<TfModalEdit> viewer = window->textViewer();
    ASSERT_TRUE(viewer && viewer->isVisible());
    viewer->Editor->moveCursor(QTextCursor::End);
    viewer->Editor->insertPlainText(QStringLiteral("checked by the line lead"));
    ASSERT_TRUE(viewer->State().modified());

    LogCapture said;
    window->closeOnSignal();
    EXPECT_TRUE(QTest::qWaitFor([&] { return loop.closed(); }, 10000));
    QTest::qWait(2 * TickMs);
    EXPECT_TRUE(!viewer || !viewer->isVisible()) << "the viewer stayed open over the closed station";
    EXPECT_FALSE(said.text().contains(QLatin1String("Save changes to"))) << said.text().toStdString();
    EXPECT_EQ(bytesOf(report), reportBefore);
    const QByteArray kept = bytesOf(rig.home() + QStringLiteral("/BatchReport.unsaved.txt"));
    EXPECT_TRUE(kept.contains("Passed\t7") && kept.contains("checked by the line lead")) << kept.toStdString();
    EXPECT_TRUE(said.text().contains(QLatin1String("BatchReport.unsaved.txt"))) << said.text().toStdString();
}

// Setup -> Detect Programmer(s) asks node after node, each silent one for its whole reply
// time-out. A signal in the middle stops the search after the node it is asking: the station
// closes within about one time-out, not after every node was asked.
class SignalDuringSearch : public ::testing::Test, protected shelltest::LabelDemoWindow
{
protected:
    static constexpr int ReplyTimeoutMs = 1000;
    void SetUp() override
    {
        ASSERT_FALSE(open({{"General", "Timeout", QString::number(ReplyTimeoutMs)}}).isEmpty());
        window->mainLoop().endProcess = [](int) { ADD_FAILURE() << "one signal ends the station through its close"; };
    }
    void TearDown() override { close(); }
};

TEST_F(SignalDuringSearch, StopsTheSearchAndTheStationClosesWithinAReplyTimeout)
{
    MainLoop &loop = window->mainLoop();
    loop.Loginout(true, true);
    ASSERT_TRUE(window->station().Script().programmer().PortOpen);
    // As the setup that offers the search: the main loop stands still meanwhile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->station().TimerBusy; }, 5000));
    window->station().MainTimerAllowed = false;
    window->station().timerMain.stop();
    QElapsedTimer sinceSignal;
    QString askingWhenSignalled;
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, window.get(), [&] {
        auto *search = qobject_cast<TfProgSearch *>(QApplication::activeModalWidget());
        // Two silent nodes asked: the search is under way.
        if (sinceSignal.isValid() || !search || !search->scanning()
            || !search->labNowSeaching->text().contains(QLatin1String("node 3 ")))
            return;
        askingWhenSignalled = search->labNowSeaching->text();
        sinceSignal.start();
        window->closeOnSignal();
    });
    look.start();
    {
        TfProgSearch search(window.get(), &window->station().Script(), true, false);
        search.exec();
        EXPECT_TRUE(search.closedDuringScan());
    }
    look.stop();
    ASSERT_TRUE(sinceSignal.isValid()) << "the search never reached node 3";
    EXPECT_TRUE(QTest::qWaitFor([&] { return loop.closed(); }, 4 * ReplyTimeoutMs));
    const qint64 closedAfter = sinceSignal.elapsed();
    std::cout << "[ figures  ] signal during a programmer search to the station closed: " << closedAfter << " ms"
              << std::endl;
    EXPECT_TRUE(loop.closed()) << "still searching " << closedAfter << " ms after the signal";
    EXPECT_LT(closedAfter, 3 * ReplyTimeoutMs) << askingWhenSignalled.toStdString();
    EXPECT_EQ(window->station().Script().iNumBrix, 1) << "the programmer found before the signal";
}

// Setup -> View MAC Addresses.., 40 letters typed into an address (a VARCHAR(30)) and Tab: on
// PostgreSQL the database refuses the edit as too long; SQLite stores any length, so there
// another connection holds the database's write lock meanwhile. The window's own close stores
// the edit and, refused, keeps the window open with the reason in a box (so does its Post,
// whose box may be up when the signal comes); on a signal nobody is there to answer it: the
// edit is dropped, the row and the reason logged, the window and the station close and the
// row keeps what it held.
struct RefusedEdit
{
    dbtest::Engine engine;
    bool postedWithItsBoxUp;
};

void PrintTo(const RefusedEdit &e, std::ostream *os)
{
    *os << dbtest::engineName(e.engine) << (e.postedWithItsBoxUp ? ", Post's box up" : "");
}

class MACWindowSignal : public ::testing::TestWithParam<RefusedEdit>, protected shelltest::LabelDemoWindow
{
protected:
    MACWindowSignal() : LabelDemoWindow(GetParam().engine) {}
    void SetUp() override
    {
        DBTEST_REQUIRE_ENGINE(GetParam().engine);
        ASSERT_FALSE(open().isEmpty());
        window->mainLoop().endProcess = [this](int code) { endedWith = code; };
        QSqlQuery q(dm.Database());
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO MACAddress (MAC_Address, SKU) VALUES ('CC:01', 'A')")))
            << q.lastError().text().toStdString();
    }
    void TearDown() override
    {
        locker.reset();
        close();
    }

    QString storedAddress()
    {
        QSqlQuery q(dm.Database());
        return q.exec(QStringLiteral("SELECT MAC_Address FROM MACAddress")) && q.next() ? q.value(0).toString()
                                                                                          : QStringLiteral("(none)");
    }

    // Another station's connection, in a write that holds the SQLite file's lock.
    void lockTheFile()
    {
        locker = std::make_unique<Tdm>();
        locker->SetConnectionString(scratch.connectionString());
        ASSERT_TRUE(locker->Open());
        QSqlQuery q(locker->Database());
        ASSERT_TRUE(q.exec(QStringLiteral("BEGIN EXCLUSIVE"))) << q.lastError().text().toStdString();
    }

    // The signal, and a window or box still open 5 s on closed here (the MAC window without
    // its own close, which would ask again), so that the test fails instead of hanging.
    void signal()
    {
        QTimer::singleShot(5000, window.get(), [this] {
            for (int i = 0; i < 10 && QApplication::activeModalWidget(); ++i) {
                auto *dialog = static_cast<QDialog *>(QApplication::activeModalWidget());
                leftOpen << QLatin1String(dialog->metaObject()->className());
                if (auto *m = qobject_cast<TfrmMACAddress *>(dialog))
                    m->State().Model()->revertAll();
                dialog->QDialog::done(QDialog::Rejected);
            }
        });
        signalled = true;
        window->closeOnSignal();
    }

    std::unique_ptr<Tdm> locker;
    std::optional<int> endedWith;
    bool signalled = false;
    QStringList leftOpen;
};

TEST_P(MACWindowSignal, DropsTheRefusedEditSayingWhichAndWhyAndTheStationCloses)
{
    const bool sqlite = GetParam().engine == dbtest::Engine::SQLite;
    MainLoop &loop = window->mainLoop();
    loop.Loginout(true, true);
    LogCapture said;
    QPointer<TfrmMACAddress> macs;
    bool typed = false;
    QTimer look;
    look.setInterval(50);
    QObject::connect(&look, &QTimer::timeout, window.get(), [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (signalled)
            return;
        if (modal == window->setupDialog()) {
            // The button's handler shows the window modally: it returns once it closes.
            QTimer::singleShot(0, window.get(), [&] { window->setupDialog()->tsDatabase->btnViewMACAddresses->click(); });
            return;
        }
        if (typed) {
            if (qobject_cast<QMessageBox *>(modal))
                signal();
            return;
        }
        auto *open = qobject_cast<TfrmMACAddress *>(modal);
        if (!open)
            return;
        macs = open;
        QTableView *grid = open->DBGrid;
        QSqlTableModel *model = open->State().Model();
        const QModelIndex address = model->index(0, model->record().indexOf(QStringLiteral("MAC_Address")));
        grid->setCurrentIndex(address);
        grid->edit(address);
        auto *editor = grid->viewport()->findChild<QLineEdit *>();
        ASSERT_NE(editor, nullptr) << "the grid opened no editor";
        editor->selectAll();
        QTest::keyClicks(editor, QString(40, QLatin1Char('F')));
        QTest::keyClick(editor, Qt::Key_Tab);
        typed = true;
        ASSERT_TRUE(model->isDirty()) << "the typed address is not pending in the grid";
        if (sqlite) {
            lockTheFile();
            // Not the station's whole lock wait (Tdm::LockWaitMs): the refusal is what counts.
            QSqlQuery(dm.Database()).exec(QStringLiteral("PRAGMA busy_timeout = 300"));
            // The lock goes once the window has closed, so that the rest of the station's
            // close finds the database free.
            QObject::connect(open, &QDialog::finished, window.get(), [&] { locker.reset(); });
        }
        if (GetParam().postedWithItsBoxUp)
            QTimer::singleShot(0, window.get(), [open] { open->Navigator[TfrmMACAddress::nbPost]->click(); });
        else
            signal();
    });
    look.start();
    window->actSetupExecute();
    look.stop();
    ASSERT_TRUE(signalled) << "the MAC address window or its box did not come up";
    EXPECT_TRUE(QTest::qWaitFor([&] { return loop.closed(); }, 10000));
    QTest::qWait(2 * TickMs);

    EXPECT_TRUE(leftOpen.isEmpty()) << "left open by the signal: " << leftOpen.join(QLatin1String(", ")).toStdString();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(!macs || !macs->isVisible());
    EXPECT_TRUE(loop.closed());
    EXPECT_FALSE(endedWith) << "one signal ends the station through its close";
    EXPECT_EQ(storedAddress(), QStringLiteral("CC:01"));
    const QString reason = sqlite ? QStringLiteral("database is locked") : QStringLiteral("value too long");
    QString line;
    for (const QString &l : said.lines())
        if (l.contains(QLatin1String("MAC Address Table")))
            line = l;
    EXPECT_TRUE(line.contains(QLatin1String("MAC_Key 1")) && line.contains(QLatin1String("CC:01"))
                && line.contains(QLatin1String("MAC_Address"), Qt::CaseInsensitive) && line.contains(reason))
        << "no log line names the row and the reason: " << said.text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Edits, MACWindowSignal,
                         ::testing::Values(RefusedEdit{dbtest::Engine::SQLite, false},
                                           RefusedEdit{dbtest::Engine::PostgreSQL, false},
                                           RefusedEdit{dbtest::Engine::PostgreSQL, true}),
                         [](const ::testing::TestParamInfo<RefusedEdit> &info) {
                             return std::string(dbtest::engineName(info.param.engine))
                                    + (info.param.postedWithItsBoxUp ? "PostsBoxUp" : "");
                         });

} // namespace
