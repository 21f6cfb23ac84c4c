// The waits that handle events (HACKING's table), each run for real on a main window over the
// simulator: every timer and every action of the window fired inside the wait opens no box
// and no window while the wait runs, is put off until the wait has returned, and then runs
// from the event loop; only Abort (the tool bar's, a channel's), Shutdown, Clear Errors and
// the close ask their question at once, and then only mark or request. The close on a signal taken inside the wait ends the
// station once the wait has returned, as it would outside one.

#include "SimBus.h"
#include "StationRig.h"
#include "common/QtPrinters.h"
#include "engine/BrixScript.h"
#include "engine/ProgrammerOps.h"
#include "link/BrixComs.h"
#include "link/ProtocolConstants.h"
#include "dialogs/RefusedChange.h"
#include "platform/CommandRunner.h"
#include "platform/EventWait.h"
#include "platform/InetFile.h"
#include "records/DbFixture.h"
#include "shell/Main.h"
#include "shell/SiblingTools.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

using shelltest::Key;
using shelltest::StationRig;

namespace {

// Answers every question as its safe button would (No, Cancel, nothing chosen) and keeps
// which were asked while a wait handled events.
class RecordingPrompts : public OperatorPrompts
{
public:
    int message(const QString &text, MessageType, Buttons buttons) override
    {
        note(text);
        return buttons & No ? ResultNo : buttons & Cancel ? ResultCancel : ResultOk;
    }
    std::optional<QString> askText(const TextRequest &r) override
    {
        note(r.title);
        return std::nullopt;
    }
    std::optional<QString> chooseFile(const FileRequest &r) override
    {
        note(r.title);
        return std::nullopt;
    }
    void note(const QString &what)
    {
        ++asked;
        if (EventWait::depth() > 0)
            insideWaits << what;
    }
    int asked = 0;
    QStringList insideWaits;
};

// Every window that shows: one shown inside a wait is noted, a dialog is closed as soon as
// the loop runs in it, as an operator would close it.
class WindowWatch : public QObject
{
public:
    WindowWatch() { qApp->installEventFilter(this); }
    ~WindowWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *w = qobject_cast<QWidget *>(watched);
        if (event->type() == QEvent::Show && w && w->isWindow() && !qobject_cast<TfPell *>(w)) {
            ++shown;
            if (EventWait::depth() > 0)
                insideWaits << QLatin1String(w->metaObject()->className());
            if (auto *dialog = qobject_cast<QDialog *>(w))
                QTimer::singleShot(0, dialog, [dialog] { dialog->reject(); });
            else
                QTimer::singleShot(0, w, [w] { w->close(); });
        }
        return false;
    }
    int shown = 0;
    QStringList insideWaits;
};

struct Wait
{
    const char *name;
    // Runs the wait; fire is called once from inside it, while it handles events.
    std::function<void(TfPell &, const std::function<void()> &fire)> run;
};

void PrintTo(const Wait &w, std::ostream *os)
{
    *os << w.name;
}

// Calls fire from the first events the wait handles.
void fireInside(QObject *context, const std::function<void()> &fire)
{
    QTimer::singleShot(0, context, fire);
}

// The run control's questions: they come at once inside any wait. A channel's Abort names
// the channel the popup was opened on, and asks only once that channel is there (not in the
// start-up's wait, before the configuration made the channels).
struct AskedAtOnce
{
    QRegularExpression question;
    bool ofAChannel = false;
};

const AskedAtOnce kAskedAtOnce[] = {
    {QRegularExpression(QRegularExpression::anchoredPattern(QRegularExpression::escape(
        QStringLiteral("Do you want to abort all programming actions on every selected programming channel?"))))},
    {QRegularExpression(QStringLiteral("^Do you want to abort all programming actions on (?!every selected).*\\?$")), true},
    {QRegularExpression(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(QStringLiteral("Now Stopping Auto Programming Mode.\nAre you sure you want to continue?"))))},
    {QRegularExpression(QRegularExpression::anchoredPattern(QStringLiteral("Clear all Brix Module Errors\\?\\?")))},
    {QRegularExpression(QRegularExpression::anchoredPattern(QStringLiteral("Are you sure you want to quit Corvane\\?")))},
};

bool askedAtOnce(const QString &question)
{
    return std::any_of(std::cbegin(kAskedAtOnce), std::cend(kAskedAtOnce),
                       [&](const AskedAtOnce &a) { return a.question.match(question).hasMatch(); });
}

const Wait kWaits[] = {
    {"Pause",
     [](TfPell &w, const std::function<void()> &fire) {
         fireInside(&w, fire);
         Clock::waitPumping(300);
     }},
    {"ReplyFromAProgrammer",
     [](TfPell &w, const std::function<void()> &fire) {
         // A node nobody answers at: the whole time-out.
         TBrixComs &link = w.station().Coms();
         link.setTimeout(300);
         link.SetAttempts(1);
         fireInside(&w, fire);
         quint8 error = 0;
         link.WaitForAck(WireCommand::ResetErrors, '9', nullptr, 0, error);
     }},
    {"ProgramRun",
     [](TfPell &w, const std::function<void()> &fire) {
         fireInside(&w, fire);
         QString output;
         GetDosOutput(QStringLiteral("/bin/sleep"), {QStringLiteral("0.3")}, output, 5000, QString());
     }},
    {"SiblingToolRun",
     [](TfPell &w, const std::function<void()> &fire) {
         fireInside(&w, fire);
         ExecuteAndWait(QStringLiteral("/bin/sleep"), {QStringLiteral("0.3")}, nullptr);
     }},
    {"Download",
     [](TfPell &w, const std::function<void()> &fire) {
         // A server that takes the connection and never answers: the whole time-out.
         QTcpServer silent;
         ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
         InetDownloader downloader;
         downloader.timeoutMs = 300;
         fireInside(&w, fire);
         QTemporaryDir folder;
         downloader.GetInetFile(QStringLiteral("https://127.0.0.1:%1/Vantora.ini").arg(silent.serverPort()),
                                folder.filePath(QStringLiteral("Vantora.ini")));
     }},
    {"MainTick",
     [](TfPell &w, const std::function<void()> &fire) {
         // Inside the tick's status request to the programmer.
         TBrixComs &link = w.station().Coms();
         auto fired = std::make_shared<bool>(false);
         link.OnAwaitReply = [fired, fire] {
             if (!std::exchange(*fired, true))
                 fire();
         };
         w.timerMainTimer();
         link.OnAwaitReply = nullptr;
         EXPECT_TRUE(*fired) << "the tick asked nothing";
     }},
    {"StartUp",
     [](TfPell &w, const std::function<void()> &fire) {
         fireInside(&w, fire);
         w.timerStartupTimer();
     }},
};

class NestedHandlers : public ::testing::TestWithParam<Wait>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.ok()) << scratch.error().toStdString();
        ASSERT_TRUE(bus.start());
        bus.addProgrammer(0);
        bus.setRequestWatch([this](char, int) {
            if (EventWait::depth() > 0 && watchRequests)
                ++requestsInside;
        });
        ASSERT_TRUE(rig.packDemoScript(QStringLiteral("demo.txt"), QStringLiteral("demo.VSF")));
        std::vector<Key> keys = rig.oneChannel(QStringLiteral("demo.VSF"));
        keys.push_back({"General", "Confirm Shutdown", "1"});
        keys.push_back({"DB", "Connection", scratch.connectionString()});
        rig.writeConfiguration(keys);
        rig.mapPortTo(bus.slavePath());

        previous = OperatorPrompts::setInstance(&prompts);
        window = std::make_unique<TfPell>(dm, QStringList());
        window->mainLoop().terminate = [] {};
        window->show();
        if (QLatin1String(GetParam().name) != QLatin1String("StartUp"))
            window->timerStartupTimer();
        // The actions a supervisor has, with auto programming off.
        window->mainLoop().Loginout(true, true);
        window->station().timerMain.stop();
        QTest::qWait(50);
    }
    void TearDown() override
    {
        bus.setRequestWatch(nullptr);
        if (window) {
            window->station().timerMain.stop();
            window->station().timerSharedNames.stop();
        }
        window.reset();
        OperatorPrompts::setInstance(previous);
        dm.Close();
        bus.stop();
    }

    // The setup dialog's own actions are not the window's: they run inside its own wait.
    static bool inDialog(const QObject *o)
    {
        for (; o; o = o->parent())
            if (qobject_cast<const QDialog *>(o))
                return true;
        return false;
    }

    // Every timer and action of the window, fired as they come from outside.
    QStringList fireEverything()
    {
        Station &st = window->station();
        channelsMade = st.ChannelCount > 0 && st.Script().ChannelFrames[0];
        for (QTimer *t : {&st.timerStartup, &st.timerMain, &st.timerSharedNames,
                          &window->mainLoop().overview().timerOverview}) {
            // As soon as the wait looks at its events again; their intervals come back once it
            // has returned.
            intervals.push_back({t, t->interval()});
            t->start(0);
        }
        QStringList fired;
        for (QAction *a : window->findChildren<QAction *>()) {
            if (a->menu() || a->isSeparator() || inDialog(a))
                continue;
            a->setEnabled(true);
            a->trigger();
            fired << (a->objectName().isEmpty() ? a->text() : a->objectName());
        }
        window->close();
        fired << QStringLiteral("close");
        return fired;
    }

    StationRig rig;
    dbtest::ScratchDatabase scratch{dbtest::Engine::SQLite};
    Tdm dm;
    SimBus bus;
    RecordingPrompts prompts;
    OperatorPrompts *previous = nullptr;
    WindowWatch windows;
    std::unique_ptr<TfPell> window;
    std::vector<std::pair<QTimer *, int>> intervals;
    std::atomic<int> requestsInside{0};
    bool watchRequests = false;
    // The channels were there when the actions were fired.
    bool channelsMade = false;
};

TEST_P(NestedHandlers, TimersAndActionsFiredInsideRunOnceTheWaitHasReturned)
{
    const bool ownRequests = QLatin1String(GetParam().name) == QLatin1String("ReplyFromAProgrammer")
                             || QLatin1String(GetParam().name) == QLatin1String("MainTick")
                             || QLatin1String(GetParam().name) == QLatin1String("StartUp");
    watchRequests = !ownRequests;
    QStringList fired;
    int depthInside = 0;
    GetParam().run(*window, [&] {
        depthInside = EventWait::depth();
        fired = fireEverything();
        // Timers fire at the wait's next look at the events.
        QTest::qWait(0);
    });
    watchRequests = false;
    for (const auto &[timer, interval] : intervals)
        timer->setInterval(interval);
    ASSERT_GT(depthInside, 0) << "fired outside the wait";
    for (const char *name : {"Start Auto", "Shutdown", "Abort", "actSetup", "actLogin", "actUpload", "actExit",
                             "miClearErrors", "miAbort", "miGenerateReport", "close"})
        EXPECT_TRUE(fired.contains(QLatin1String(name))) << name << " was not fired: " << fired.join(QLatin1String(", ")).toStdString();
    // Abort (the tool bar's, a channel's), Shutdown, Clear Errors and the close ask at once
    // (they only mark the channels or leave a request); nothing else asks inside the wait.
    QStringList otherQuestions = prompts.insideWaits;
    otherQuestions.removeIf(&askedAtOnce);
    EXPECT_EQ(otherQuestions, QStringList()) << "questions asked inside the wait";
    for (const AskedAtOnce &a : kAskedAtOnce)
        EXPECT_TRUE((a.ofAChannel && !channelsMade)
                    || std::any_of(prompts.insideWaits.cbegin(), prompts.insideWaits.cend(),
                                   [&](const QString &q) { return a.question.match(q).hasMatch(); }))
            << a.question.pattern().toStdString() << " was not asked at once";
    EXPECT_EQ(windows.insideWaits, QStringList()) << "windows opened inside the wait";
    EXPECT_EQ(requestsInside.load(), 0) << "a tick or an action talked to the programmers inside the wait";
    EXPECT_FALSE(window->mainLoop().closed());
    const QStringList putOff = EventWait::queued();
    EXPECT_TRUE(putOff.contains(QStringLiteral("Setup"))) << putOff.join(QLatin1String(", ")).toStdString();
    EXPECT_FALSE(putOff.contains(QStringLiteral("Exit"))) << "the close was answered No inside the wait";
    EXPECT_FALSE(putOff.contains(QStringLiteral("Abort")));
    EXPECT_TRUE(putOff.contains(QStringLiteral("main tick")));
    EXPECT_TRUE(putOff.contains(QStringLiteral("shared-name look")));

    // Outside the wait they run: the questions and windows come now, the station stays.
    const int askedBefore = prompts.asked, shownBefore = windows.shown;
    const qsizetype askedInside = prompts.insideWaits.size();
    EXPECT_TRUE(QTest::qWaitFor([] { return EventWait::queued().isEmpty(); }, 5000)) << EventWait::queued().join(QLatin1String(", ")).toStdString();
    EXPECT_GT(prompts.asked, askedBefore) << "Start Auto, Shutdown and Exit ask after the wait";
    EXPECT_GT(windows.shown, shownBefore) << "Setup and the other dialogs open after the wait";
    EXPECT_EQ(prompts.insideWaits.size(), askedInside) << "a question put off came inside a later wait";
    EXPECT_FALSE(window->mainLoop().closed()) << "Exit's question was answered No";
}

TEST_P(NestedHandlers, ASignalInsideEndsTheStationOnceTheWaitHasReturned)
{
    bool closedInside = true;
    GetParam().run(*window, [&] {
        window->closeOnSignal();
        closedInside = window->mainLoop().closed();
    });
    EXPECT_FALSE(closedInside) << "the close ran in the middle of the wait";
    EXPECT_TRUE(window->station().Script().CloseRequested);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->mainLoop().closed(); }, 5000));
    EXPECT_EQ(prompts.insideWaits, QStringList());
}

// Actions, timers and a refused change's box fired inside the wait before a signal: the
// signal's close is the last thing that runs, nothing put off before it asks a question or
// opens a window that nobody is there to answer.
TEST_P(NestedHandlers, WhatWasPutOffBeforeASignalInsideIsDroppedForTheClose)
{
    int askedBeforeSignal = 0, shownBeforeSignal = 0;
    GetParam().run(*window, [&] {
        fireEverything();
        RefusedChange::report(window.get(), QStringLiteral("A refused change"));
        QTest::qWait(0);
        askedBeforeSignal = prompts.asked;
        shownBeforeSignal = windows.shown;
        window->closeOnSignal();
    });
    for (const auto &[timer, interval] : intervals)
        timer->setInterval(interval);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->mainLoop().closed(); }, 5000)) << "the station did not close";
    QTest::qWait(100);
    EXPECT_EQ(prompts.asked, askedBeforeSignal) << "a question came after the signal";
    EXPECT_EQ(windows.shown, shownBeforeSignal) << "a window opened after the signal";
    EXPECT_EQ(EventWait::queued(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Waits, NestedHandlers, ::testing::ValuesIn(kWaits),
                         [](const ::testing::TestParamInfo<Wait> &info) { return std::string(info.param.name); });

} // namespace
