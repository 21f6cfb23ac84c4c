// A signal to end (SIGTERM from a service stop, a shutdown of the PC, a logout) with a window
// open over the station: the setup dialog with changed settings, a refusal box over it, the
// login dialog, the repository dialog, a unit's question to the operator. Nobody is there to
// answer: the window closes without its question, the station closes, every record ends,
// the changed settings stay in the working copy and the .KFG is not written. A second signal
// while the close still runs ends the station at once, its open records closed first.

#include "LabelDemoWindow.h"
#include "common/LogCapture.h"
#include "common/QtPrinters.h"
#include "dialogs/RefusedChange.h"
#include "dialogs/Setup.h"
#include "engine/BrixScript.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

#include <functional>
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

// The first signal's close waits for a programmer that went silent; the second ends the
// station there and then, the unit's record closed before it goes.
TEST_F(SignalClose, SecondSignalDuringTheCloseEndsAtOnceAfterClosingTheRecords)
{
    MainLoop &loop = window->mainLoop();
    int waitingAtEnd = -1;
    window->mainLoop().endProcess = [&](int code) {
        endedWith = code;
        waitingAtEnd = waiting();
    };
    QElapsedTimer took;
    qint64 endedAfter = -1;
    int waitingBefore = -1;
    // While the unit's manual test waits: the line goes silent, so that every request of the
    // close waits for its time-out, and the second signal comes at the close's first wait.
    signalOnceUp([&] {
        if (!modalOf("PromptWindow"))
            return false;
        waitingBefore = waiting();
        bus.stop();
        QTimer::singleShot(0, window.get(), [&] {
            window->closeOnSignal();
            endedAfter = took.elapsed();
        });
        took.start();
        return true;
    });
    loop.actStartAutoExecute(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return endedWith.has_value() && loop.closed(); }, 20000));
    EXPECT_EQ(waitingBefore, 1);
    ASSERT_TRUE(endedWith.has_value()) << "the second signal did not end the station";
    EXPECT_EQ(*endedWith, 1);
    EXPECT_EQ(waitingAtEnd, 0) << "the record was left open";
    EXPECT_LT(endedAfter, 1000) << "the second signal waited for the close";
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM ProgStatus WHERE Status = 'ABORTED' AND Error_Message LIKE "
                                  "'Operator Aborted%'")),
              1);
}

} // namespace
