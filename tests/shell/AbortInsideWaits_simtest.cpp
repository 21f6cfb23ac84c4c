// The operator's Abort on a main window over the simulator, clicked while a tick is in the
// middle of a long page write on a slow line, a read, a verify or a program run: its question
// comes at once, the step stops at its next abort poll (the program is stopped) and the unit's
// record ends ABORTED. Units that passed and wait to be
// taken off keep their PASS, whichever Abort is clicked. An action put off inside a wait
// looks again at whether it is allowed when it runs.

#include "SimBus.h"
#include "StationRig.h"
#include "common/LogCapture.h"
#include "common/QtPrinters.h"
#include "common/TestChild.h"
#include "common/TestFiles.h"
#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "engine/ScriptFile.h"
#include "engine/UnitLife.h"
#include "link/ProtocolConstants.h"
#include "platform/EventWait.h"
#include "records/DbFixture.h"
#include "shell/Main.h"
#include "shell/PellFrame.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMenu>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>

using shelltest::Key;

namespace {

// One unit per cycle: a long step, then PASS and the wait to be taken off.
QByteArray unitScript(const QString &step)
{
    return QStringLiteral(";VSFHeader|long step\r\n"
                          "ConnectionType None\r\n"
                          "CanGoWaitDisconnect YES\r\n"
                          "GetUniqueId\r\n"
                          "%1\r\n"
                          "SetDB @Status=PASS\r\n"
                          "GoWaitDisconnect\r\n"
                          "Wait State=WAITDISCONNECTION\r\n")
        .arg(step)
        .toLatin1();
}

// A step that takes long inside one tick, and the requests of its blocks (none: a step
// with no blocks, a program run).
struct LongStep
{
    const char *name;
    const char *line;
    int channels;
    std::vector<int> blockCommands;
    // How long the program of a program run runs by itself (s); 0 for other steps.
    int programSeconds = 0;
};

void PrintTo(const LongStep &s, std::ostream *os)
{
    *os << s.name;
}

const LongStep kLongSteps[] = {
    {"PageWrite", "NMBFLASHWRITE 0 -1 FILE #image.bin#", 1,
     {WireCommand::NmbFlashWrite, WireCommand::FastCommsNmbFlashWrite, WireCommand::NmbPolledFlashWrite}},
    {"ReadOnFourChannels", "NMBFLASHREAD 0 0x2000 FILE #back.bin#", 4, {WireCommand::NmbFlashRead}},
    {"VerifyOnFourChannels", "QDKFLASHVERIFY 0 0x2000 FILE #blank.bin#", 4, {WireCommand::NmbFlashRead}},
    {"ExternalProgram", "RUNEXE #sleeper#Tool failed#90##60", 1, {}, 60},
};

// The unit passes at once and waits to be taken off the fixture.
const char *const PassScript = ";VSFHeader|pass\r\n"
                               "ConnectionType None\r\n"
                               "CanGoWaitDisconnect YES\r\n"
                               "GetUniqueId\r\n"
                               "SetDB @Status=PASS\r\n"
                               "GoWaitDisconnect\r\n"
                               "Wait State=WAITDISCONNECTION\r\n";

const QString AbortQuestion =
    QStringLiteral("Do you want to abort all programming actions on every selected programming channel?");

// Answers Yes to Start Auto and to Abort (noting when Abort asked), the safe button elsewhere.
class AnsweringPrompts : public OperatorPrompts
{
public:
    int message(const QString &text, MessageType, Buttons buttons) override
    {
        if (text == AbortQuestion) {
            if (clicked.isValid())
                questionAfterMs = clicked.elapsed();
            ++abortQuestions;
            answeredYes = true;
            yes.start();
            return ResultYes;
        }
        if (text.startsWith(QLatin1String("Now starting Auto Programming Mode.")))
            return ResultYes;
        if (text.startsWith(QLatin1String("Now Stopping Auto Programming Mode."))) {
            if (clicked.isValid())
                questionAfterMs = clicked.elapsed();
            statusBarAfterAnswer = true;
            return ResultYes;
        }
        if (text.contains(QLatin1String("is currently Programming a target system.")))
            return ResultYes;
        if (text.startsWith(QLatin1String("Do you want to abort all programming actions on "))
            || text == QLatin1String("Clear all Brix Module Errors??")) {
            otherQuestions << text;
            return ResultYes;
        }
        return buttons & No ? ResultNo : buttons & Cancel ? ResultCancel : ResultOk;
    }
    std::optional<QString> askText(const TextRequest &) override { return std::nullopt; }
    std::optional<QString> chooseFile(const FileRequest &) override { return std::nullopt; }

    QElapsedTimer clicked;
    // Since the operator answered Abort's question Yes.
    QElapsedTimer yes;
    std::optional<qint64> questionAfterMs;
    int abortQuestions = 0;
    std::atomic<bool> answeredYes{false};
    bool statusBarAfterAnswer = false;
    // A channel's Abort and Clear Errors, answered Yes.
    QStringList otherQuestions;
};

// Any window that shows (a dialog) is noted and closed.
class WindowWatch : public QObject
{
public:
    WindowWatch() { qApp->installEventFilter(this); }
    ~WindowWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *dialog = qobject_cast<QDialog *>(watched);
        if (event->type() == QEvent::Show && dialog) {
            shown << QLatin1String(dialog->metaObject()->className());
            QTimer::singleShot(0, dialog, [dialog] { dialog->reject(); });
        }
        return false;
    }
    QStringList shown;
};

class AbortInsideWaitsBase
{
protected:
    // longChannels run step; the next passChannels pass at once and wait to be taken off.
    void open(const QString &step, int longChannels, int passChannels, int paceBaud,
              std::vector<int> blockCommands = {WireCommand::NmbFlashWrite, WireCommand::FastCommsNmbFlashWrite,
                                                WireCommand::NmbPolledFlashWrite})
    {
        const int channels = longChannels + passChannels;
        ASSERT_TRUE(scratch.ok()) << scratch.error().toStdString();
        ASSERT_TRUE(bus.start());
        for (int node = 0; node < channels; ++node) {
            bus.addProgrammer(node);
            ASSERT_TRUE(bus.edit(node, [](SimProgrammer &p) {
                p.systemState = SimState::NimbusMode;
                p.setTargetConnected(true);
            }));
        }
        bus.setPaceBaud(paceBaud);
        blocks = std::move(blockCommands);
        bus.setRequestWatch([this](char address, int command) {
            const int node = address - '0';
            if (node < 0 || node >= int(blocksAfterYes.size()))
                return;
            if (std::find(blocks.begin(), blocks.end(), command) == blocks.end())
                return;
            ++blockRequests;
            if (prompts.answeredYes)
                ++blocksAfterYes[size_t(node)];
        });
        QDir().mkpath(rig.scriptFolder());
        pack(unitScript(step), QStringLiteral("long.VSF"));
        pack(PassScript, QStringLiteral("pass.VSF"));
        writeTestFile(rig.scriptFolder(), QStringLiteral("image.bin"), QByteArray(32 * 1024, char(0x5A)));
        writeTestFile(rig.scriptFolder(), QStringLiteral("blank.bin"), QByteArray(8 * 1024, char(0xFF)));
        QFile::copy(QStringLiteral("/bin/sleep"), rig.scriptFolder() + QStringLiteral("/sleeper"));
        QFile::setPermissions(rig.scriptFolder() + QStringLiteral("/sleeper"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::link(testChildProgram(), rig.scriptFolder() + QStringLiteral("/child"));
        std::vector<Key> keys = rig.oneChannel(QStringLiteral("long.VSF"));
        keys.push_back({"General", "No of Pell", QString::number(channels)});
        for (int k = 1; k < channels; ++k) {
            keys.push_back({QStringLiteral("Pell Module %1").arg(k), "Address", QString::number(k)});
            keys.push_back({QStringLiteral("Pell Module %1").arg(k), "Script File",
                            k < longChannels ? "long.VSF" : "pass.VSF"});
        }
        keys.push_back({"General", "Process Interval", "100"});
        keys.push_back({"DB", "Connection", scratch.connectionString()});
        rig.writeConfiguration(keys);
        rig.mapPortTo(bus.slavePath());

        previous = OperatorPrompts::setInstance(&prompts);
        window = std::make_unique<TfPell>(dm, QStringList());
        window->mainLoop().terminate = [] {};
        window->show();
        window->timerStartupTimer();
    }

    void close()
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

    void pack(const QByteArray &plain, const QString &name)
    {
        QByteArray stored;
        QString message;
        ASSERT_TRUE(ScriptFile::pack(plain, stored, message)) << message.toStdString();
        writeTestFile(rig.scriptFolder(), name, stored);
    }

    QAction *action(const QString &text)
    {
        for (QAction *a : window->findChildren<QAction *>())
            if (a->text() == text || a->objectName() == text)
                return a;
        ADD_FAILURE() << "no action " << text.toStdString();
        return nullptr;
    }

    // The frame's popup menu opened and closed again, as a right click does: its Abort entry.
    QAction *popupAbort(int channel)
    {
        TPell *f = frame(channel);
        auto *menu = window->findChild<QMenu *>(QStringLiteral("popPell"));
        if (!f || !menu) {
            ADD_FAILURE() << "no frame or popup for channel " << channel;
            return nullptr;
        }
        emit f->customContextMenuRequested(QPoint(4, 4));
        menu->hide();
        return action(QStringLiteral("miAbort"));
    }

    TPell *frame(int channel)
    {
        for (TPell *f : window->findChildren<TPell *>())
            if (f->State().Tag == channel)
                return f;
        return nullptr;
    }

    QString status(int id)
    {
        QSqlQuery q(dm.Database());
        q.prepare(QStringLiteral("SELECT Status FROM ProgStatus WHERE Id = ?"));
        q.addBindValue(id);
        return q.exec() && q.next() ? q.value(0).toString().trimmed() : QStringLiteral("<no record %1>").arg(id);
    }

    // Runs fire once, from the events a tick handles, afterMs after the step's first block
    // request (or, for a step without blocks, after the tick started it); false when the step
    // did not start within the time given.
    bool fireDuringTheStep(int afterMs, const std::function<void()> &fire)
    {
        QElapsedTimer sinceFirst;
        bool fired = false;
        QTimer look;
        look.setInterval(20);
        QObject::connect(&look, &QTimer::timeout, window.get(), [&] {
            const bool started = blocks.empty()
                                     ? window->station().TimerBusy && window->station().Script().CurrentLine[0] >= 3
                                     : blockRequests.load() > 0;
            if (fired || !started)
                return;
            if (!sinceFirst.isValid())
                sinceFirst.start();
            if (sinceFirst.elapsed() < afterMs)
                return;
            fired = true;
            insideATick = window->station().TimerBusy && EventWait::depth() > 0;
            prompts.clicked.start();
            fire();
        });
        look.start();
        return QTest::qWaitFor([&] { return fired; }, 30000);
    }

    shelltest::StationRig rig;
    dbtest::ScratchDatabase scratch{dbtest::Engine::SQLite};
    Tdm dm;
    SimBus bus;
    AnsweringPrompts prompts;
    OperatorPrompts *previous = nullptr;
    std::unique_ptr<TfPell> window;
    std::vector<int> blocks;
    std::atomic<int> blockRequests{0};
    std::array<std::atomic<int>, 4> blocksAfterYes{};
    bool insideATick = false;
};

class AbortInsideWaits : public ::testing::Test, protected AbortInsideWaitsBase
{
protected:
    void TearDown() override { close(); }
};

class AbortInsideALongStep : public ::testing::TestWithParam<LongStep>, protected AbortInsideWaitsBase
{
protected:
    void TearDown() override { close(); }
};

// Processes whose program is the file at path.
int processesRunning(const QString &path)
{
    const QString program = QFileInfo(path).canonicalFilePath();
    int n = 0;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        n += QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == program;
    return n;
}

// One channel writes 32 KiB at 9600 baud inside one tick, four channels read or verify 8 KiB,
// one runs a program of a minute: Abort clicked in the tool bar 3 s in asks at once, each
// channel takes at most one more block after Yes, the program is stopped at its wait's next
// poll, and every unit under way at the click ends ABORTED.
TEST_P(AbortInsideALongStep, AbortAsksAtOnceAndStopsTheStepAtItsNextPoll)
{
    const LongStep &step = GetParam();
    open(QLatin1String(step.line), step.channels, 0, 9600, step.blockCommands);
    ASSERT_FALSE(HasFatalFailure());
    window->mainLoop().actStartAutoExecute(true);
    QAction *abort = action(QStringLiteral("Abort"));
    ASSERT_TRUE(abort);
    TBrixScript &s = window->station().Script();
    std::vector<int> ids;
    ASSERT_TRUE(fireDuringTheStep(3000, [&] {
        for (int k = 0; k < step.channels; ++k)
            ids.push_back(s.frame(k).GetId());
        abort->trigger();
    })) << "the step did not start";
    EXPECT_TRUE(insideATick) << "clicked outside the tick's step";
    // The tick runs its channels one after the other: channel 0 is in its step, a channel
    // after it may not have begun its unit yet (nothing to abort there: it runs its unit).
    ASSERT_GT(ids.at(0), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompts.questionAfterMs.has_value(); }, 120000)) << "never asked";
    EXPECT_LE(*prompts.questionAfterMs, 500) << "the question came late";
    // The figures bench/README.md quotes.
    std::cout << "[ figures  ] Abort click to question " << *prompts.questionAfterMs << " ms, channel 0 blocks after Yes "
              << blocksAfterYes[0].load() << "\n";
    for (int k = 0; k < step.channels; ++k) {
        SCOPED_TRACE(k);
        const int id = ids[size_t(k)];
        if (id <= 0)
            continue;
        ASSERT_TRUE(QTest::qWaitFor([&] { return status(id) != QLatin1String("WAITING"); }, 120000));
        EXPECT_EQ(status(id), QStringLiteral("ABORTED"));
        EXPECT_LE(blocksAfterYes[size_t(k)].load(), 1) << "blocks after Yes";
    }
    EXPECT_EQ(prompts.abortQuestions, 1);
    if (step.programSeconds > 0) {
        // Stopped, not waited for: the unit ended long before the program would have, and the
        // program is gone with it. (The wait above looks only between the events it handles,
        // which the tick holds while it waits for the program: the time since Yes is when the
        // program's wait let the tick go.)
        const qint64 ended = prompts.yes.elapsed();
        std::cout << "[ figures  ] a " << step.programSeconds << " s program: ABORTED " << ended << " ms after Yes\n";
        EXPECT_LT(ended, step.programSeconds * 1000 / 2) << "the abort waited for the program's end";
        EXPECT_EQ(processesRunning(rig.scriptFolder() + QStringLiteral("/sleeper")), 0) << "the program still runs";
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, AbortInsideALongStep, ::testing::ValuesIn(kLongSteps),
                         [](const ::testing::TestParamInfo<LongStep> &info) { return std::string(info.param.name); });

// Shutdown clicked in the middle of the write asks at once and the status bar says the
// request is taken; the tick's end carries it out. The unit finished within that tick keeps
// its PASS; auto programming stops.
TEST_F(AbortInsideWaits, ShutdownAsksAtOnceAndTheTicksEndCarriesItOut)
{
    open(QStringLiteral("NMBFLASHWRITE 0 -1 FILE #image.bin#"), 1, 0, 38400);
    ASSERT_FALSE(HasFatalFailure());
    window->mainLoop().actStartAutoExecute(true);
    QAction *shutdown = action(QStringLiteral("Shutdown"));
    ASSERT_TRUE(shutdown);
    QString shownAfterClick;
    int id = 0;
    ASSERT_TRUE(fireDuringTheStep(2000, [&] {
        id = window->station().Script().frame(0).GetId();
        shutdown->trigger();
        shownAfterClick = window->mainLoop().panels[0];
    }));
    EXPECT_TRUE(insideATick);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompts.questionAfterMs.has_value(); }, 120000)) << "never asked";
    EXPECT_LE(*prompts.questionAfterMs, 500) << "the question came late";
    std::cout << "[ figures  ] Shutdown click to question " << *prompts.questionAfterMs << " ms\n";
    EXPECT_EQ(shownAfterClick, QStringLiteral("Shutdown taken: it runs when the current pass over the channels has ended"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->station().Script().AutoProgram; }, 120000));
    EXPECT_EQ(status(id), QStringLiteral("PASS")) << "the unit that passed in the tick was closed again";
    EXPECT_FALSE(window->mainLoop().panels[0].startsWith(QLatin1String("Shutdown taken"))) << "the notice stayed";
}

// Channel 1's unit has passed and waits to be taken off while channel 0 writes: the tool
// bar's Abort ends only channel 0's unit, and channel 1's frame offers no Abort; a click that
// reached its button all the same changes nothing. Record, row and frame agree on PASS.
TEST_F(AbortInsideWaits, AbortLeavesUnitsThatPassedAsTheyAre)
{
    open(QStringLiteral("NMBFLASHWRITE 0 -1 FILE #image.bin#"), 1, 1, 38400);
    ASSERT_FALSE(HasFatalFailure());
    window->mainLoop().actStartAutoExecute(true);
    TBrixScript &s = window->station().Script();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.frame(1).GetId() > 0 && status(s.frame(1).GetId()) == "PASS"; },
                                20000));
    const int passed = s.frame(1).GetId();
    // A relayout (the window resized) does not give the button back either.
    window->resize(window->width() + 40, window->height() + 40);
    QTest::qWait(300);
    EXPECT_FALSE(s.frame(1).btnAbort.enabled);
    EXPECT_FALSE(frame(1)->btnAbort->isEnabled()) << "the passed unit's frame offers Abort";

    QAction *abort = action(QStringLiteral("Abort"));
    int aborted = 0;
    ASSERT_TRUE(fireDuringTheStep(500, [&] {
        aborted = s.frame(0).GetId();
        abort->trigger();
        // A click that reached the passed unit's button before it was disabled.
        frame(1)->sbtnConnectClick(frame(1)->btnAbort);
    }));
    ASSERT_GT(aborted, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return status(aborted) != QLatin1String("WAITING"); }, 30000));
    EXPECT_EQ(status(aborted), QStringLiteral("ABORTED"));
    QTest::qWait(500);
    EXPECT_EQ(status(passed), QStringLiteral("PASS")) << "a closed record was closed again";
    EXPECT_FALSE(s.frame(1).Aborted) << "the passed unit's channel is still marked";
    ASSERT_GT(s.frame(1).lvChannels.count(), 0);
    EXPECT_EQ(s.frame(1).lvChannels.rows.at(0).value(0), QStringLiteral("PASS")) << "the row and the record differ";
    EXPECT_NE(s.frame(1).GetConnectionState(), csAborting);
}

// Two channels' units wait in a long DELAY: the popup's Abort of the second ("Abort
// Operation of" its name) asks about that channel by its name, at once inside the tick, and
// ends its unit alone; the first goes on, unmarked. Chosen again once the channel has no unit
// under way, it marks nothing and says so for that channel, while the other channel's unit
// runs on.
TEST_F(AbortInsideWaits, AChannelsPopupAbortEndsThatChannelsUnitAlone)
{
    open(QStringLiteral("DELAY 20000"), 2, 0, 0, {});
    ASSERT_FALSE(HasFatalFailure());
    window->mainLoop().actStartAutoExecute(true);
    TBrixScript &s = window->station().Script();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.frame(1).GetId() > 0 && s.units().underWay(0) && s.units().underWay(1); },
                                20000));
    const int kept = s.frame(0).GetId(), aborted = s.frame(1).GetId();
    const QString name = s.frame(1).GetMachineName();
    ASSERT_FALSE(name.isEmpty());
    QAction *abort = popupAbort(1);
    ASSERT_TRUE(abort);
    EXPECT_EQ(abort->text(), QStringLiteral("&Abort Operation of ") + name);
    ASSERT_TRUE(fireDuringTheStep(0, [&] { abort->trigger(); }));
    EXPECT_TRUE(insideATick);
    const QStringList asked{QStringLiteral("Do you want to abort all programming actions on ") + name + QLatin1Char('?')};
    EXPECT_EQ(prompts.otherQuestions, asked);
    EXPECT_EQ(prompts.abortQuestions, 0) << "the question of every channel";
    ASSERT_TRUE(QTest::qWaitFor([&] { return status(aborted) != QLatin1String("WAITING"); }, 30000));
    EXPECT_EQ(status(aborted), QStringLiteral("ABORTED"));
    QTest::qWait(500);
    EXPECT_TRUE(s.units().underWay(0)) << "the other channel's unit ended";
    EXPECT_FALSE(s.frame(0).Aborted);
    EXPECT_EQ(status(kept), QStringLiteral("WAITING"));

    // Nothing under way on the channel any more.
    ASSERT_FALSE(s.units().underWay(1));
    abort = popupAbort(1);
    ASSERT_TRUE(abort);
    abort->trigger();
    EXPECT_EQ(prompts.otherQuestions, QStringList(asked) << asked.first());
    EXPECT_FALSE(s.frame(0).Aborted) << "the other channel's unit was marked";
    const QString notice = QStringLiteral("Abort not run: no unit is under way on ") + name;
    EXPECT_EQ(window->mainLoop().panels[0], notice);
    QTest::qWait(500);
    ASSERT_TRUE(s.units().underWay(0));
    EXPECT_EQ(window->mainLoop().panels[0], notice) << "it still holds for that channel";
    EXPECT_EQ(status(kept), QStringLiteral("WAITING"));
}

// Start Auto and Setup chosen inside one wait: both run once it has returned, Start Auto
// first; Setup then finds auto programming on and does not open, and says so.
TEST_F(AbortInsideWaits, SetupChosenAfterStartAutoInOneWaitDoesNotOpen)
{
    open(QStringLiteral("NMBFLASHWRITE 0 -1 FILE #image.bin#"), 1, 0, 0);
    ASSERT_FALSE(HasFatalFailure());
    window->mainLoop().Loginout(true, true);
    window->station().timerMain.stop();
    ASSERT_FALSE(window->station().Script().AutoProgram);
    QTest::qWait(100);
    WindowWatch windows;
    QAction *startAuto = action(QStringLiteral("Start Auto"));
    QAction *setup = action(QStringLiteral("actSetup"));
    ASSERT_TRUE(startAuto && setup);
    ASSERT_TRUE(setup->isEnabled());
    QTimer::singleShot(0, window.get(), [&] {
        startAuto->trigger();
        setup->trigger();
    });
    Clock::waitPumping(200);
    EXPECT_TRUE(EventWait::queued().contains(QStringLiteral("Setup")));
    // Chosen inside a pause outside the main tick: the pause is the step it waits for.
    EXPECT_EQ(window->mainLoop().panels[0], QStringLiteral("Setup taken: it runs when the step under way has ended"));
    EXPECT_TRUE(QTest::qWaitFor([] { return EventWait::queued().isEmpty(); }, 5000));
    QTest::qWait(50);
    EXPECT_TRUE(window->station().Script().AutoProgram);
    EXPECT_EQ(windows.shown, QStringList()) << "Setup opened on a station in auto programming";
    EXPECT_EQ(window->mainLoop().panels[0], QStringLiteral("Setup not run: it is not allowed any more"));
    window->station().timerMain.stop();
}

// Exit, Shutdown, Clear Errors and a signal, each chosen while a unit's program runs (a
// minute by itself, and a process it started): the program and its process are stopped at the
// wait's next poll, as Abort stops them, and the unit ends ABORTED.
struct StopAction
{
    const char *name;
    std::function<void(TfPell &)> choose;
};

void PrintTo(const StopAction &a, std::ostream *os)
{
    *os << a.name;
}

const StopAction kStopActions[] = {
    {"Exit", [](TfPell &w) { w.close(); }},
    {"Shutdown", [](TfPell &w) { w.sbtnShutdownClick(); }},
    {"ClearErrors", [](TfPell &w) { w.actClearExecute(); }},
    {"Signal", [](TfPell &w) { w.closeOnSignal(); }},
};

class StopInsideAProgramRun : public ::testing::TestWithParam<StopAction>, protected AbortInsideWaitsBase
{
protected:
    void TearDown() override { close(); }
};

TEST_P(StopInsideAProgramRun, StopsTheProgramAsAbortDoes)
{
    const QString pids = rig.scriptFolder() + QStringLiteral("/pids");
    open(QStringLiteral("RUNEXE #child#Tool failed#90##sleep 60 ") + pids, 1, 0, 0, {});
    ASSERT_FALSE(HasFatalFailure());
    window->mainLoop().actStartAutoExecute(true);
    LogCapture runner("corvane.platform.runner");
    int id = 0;
    ASSERT_TRUE(fireDuringTheStep(500, [&] {
        id = window->station().Script().frame(0).GetId();
        GetParam().choose(*window);
    }));
    EXPECT_TRUE(insideATick);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return status(id) != QLatin1String("WAITING"); }, 120000));
    EXPECT_EQ(status(id), QStringLiteral("ABORTED"));
    EXPECT_TRUE(runner.text().contains(QLatin1String("its caller no longer waits for it"))) << runner.text().toStdString();
    const QList<qint64> ids = sleepingIds(pids);
    ASSERT_EQ(ids.size(), 2) << "the program did not start";
    EXPECT_TRUE(processEnded(ids[0])) << "the program still runs";
    EXPECT_TRUE(processEnded(ids[1])) << "the process it started still runs";
}

INSTANTIATE_TEST_SUITE_P(Stops, StopInsideAProgramRun, ::testing::ValuesIn(kStopActions),
                         [](const ::testing::TestParamInfo<StopAction> &info) { return std::string(info.param.name); });

} // namespace
