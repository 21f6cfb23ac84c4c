// The station's own questions over the label demo, on the main window with the real prompt
// windows over the simulator's terminal: while the quit question, Shutdown's or an Abort's
// (the tool bar's, a channel's) is open, no unit starts and no prompt opens on top of it, so
// the Enter the operator meant for "Yes" answers the question and never a unit's manual test. Exit with an edited text viewer:
// the viewer's question comes before the close begins, and its Cancel keeps the station.

#include "LabelDemoWindow.h"
#include "common/QtPrinters.h"
#include "engine/BrixScript.h"
#include "shell/ModalEdit.h"

#include <QAction>
#include <QApplication>
#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QTextEdit>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

constexpr int TickMs = shelltest::LabelDemoWindow::TickMs;

struct Question
{
    const char *name;
    const char *text; // the question's own words
    std::function<void(TfPell &)> ask;
    // What Yes leaves, looked at as soon as the question has returned: a request left for the
    // line (Exit, Shutdown), or a unit marked or the status bar's word that there is none.
    std::function<bool(TfPell &)> yesTookEffect;
    // An action that only marks or asks leaves the line running: its units start after the
    // answer and their prompts open, which are the line's and no longer the question's (the
    // test stops the line there).
    bool lineGoesOn = false;
};

void PrintTo(const Question &q, std::ostream *os)
{
    *os << q.name;
}

class QuestionHold : public ::testing::TestWithParam<Question>, protected shelltest::LabelDemoWindow
{
protected:
    void SetUp() override { ASSERT_FALSE(open({{"General", "Confirm Shutdown", "1"}}).isEmpty()); }
    void TearDown() override { close(); }

    // Presses Enter where the keyboard is, as an operator does, every while until the
    // question is answered, and keeps which window each press went to. A window that opens
    // after the answer is noted and closed, and a test that finds the keyboard taken stops
    // the station after a few presses, so that the test ends either way.
    void pressEnterUntilAnswered(const QString &questionText)
    {
        auto press = std::make_shared<std::function<void()>>();
        *press = [this, questionText, weak = std::weak_ptr(press)] {
            if (finished)
                return;
            if (QWidget *modal = QApplication::activeModalWidget()) {
                const auto *box = qobject_cast<QMessageBox *>(modal);
                const bool question = box && box->text().contains(questionText);
                const QString name = question ? QStringLiteral("question")
                                              : QLatin1String(modal->metaObject()->className());
                if (answered || (!question && pressedOn.size() >= 3)) {
                    (answered ? openedAfter : pressedOn) << name;
                    window->station().Script().CloseRequested = true;
                    static_cast<QDialog *>(modal)->reject();
                } else {
                    pressedOn << name;
                    answered = question;
                    QWidget *focus = QApplication::focusWidget();
                    QTest::keyClick(focus && focus->window() == modal ? focus : modal, Qt::Key_Return);
                }
            }
            if (auto again = weak.lock())
                QTimer::singleShot(3 * TickMs, window.get(), [again] { (*again)(); });
        };
        // Long enough for a dozen ticks to come and go behind the question.
        QTimer::singleShot(15 * TickMs, window.get(), [press] { (*press)(); });
    }

    int rows(const QString &sql)
    {
        QSqlQuery q(dm.Database());
        return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
    }

    QStringList pressedOn, openedAfter;
    bool answered = false;
    bool finished = false;
};

TEST_P(QuestionHold, EnterMeantForTheQuestionAnswersIt)
{
    MainLoop &loop = window->mainLoop();
    ASSERT_TRUE(window->station().timerMain.isActive());
    // Auto programming starts; the operator asks the question before the first unit does.
    loop.actStartAutoExecute(true);
    pressEnterUntilAnswered(QLatin1String(GetParam().text));
    GetParam().ask(*window);
    EXPECT_TRUE(QTest::qWaitFor([this] { return answered; }, 10000));
    EXPECT_TRUE(GetParam().yesTookEffect(*window)) << "the answer Yes took no effect";
    if (GetParam().lineGoesOn)
        window->station().timerMain.stop(); // what comes next is the line's, no longer the question's
    else
        QTest::qWait(10 * TickMs); // what the answer leaves to the main loop
    finished = true;

    ASSERT_FALSE(pressedOn.isEmpty());
    EXPECT_EQ(pressedOn.first(), QStringLiteral("question")) << pressedOn.join(QLatin1String(", ")).toStdString();
    EXPECT_TRUE(openedAfter.isEmpty()) << "opened after the answer: " << openedAfter.join(QLatin1String(", ")).toStdString();
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM VATestResults")), 0) << "no manual test was answered";
    if (!GetParam().lineGoesOn) {
        EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM ProgStatus WHERE Status = 'WAITING'")), 0);
        EXPECT_FALSE(window->station().Script().AutoProgram && !loop.closed()) << "the line went on";
    }
}

// Told to end from outside (a signal) while the question waits: the question closes without
// an answer and the station closes all the same, its prompts answered by nobody from then on.
TEST_P(QuestionHold, SignalWhileTheQuestionIsOpenClosesTheStation)
{
    MainLoop &loop = window->mainLoop();
    loop.actStartAutoExecute(true);
    QTimer::singleShot(10 * TickMs, window.get(), [this] { window->closeOnSignal(); });
    GetParam().ask(*window);
    EXPECT_TRUE(QTest::qWaitFor([&] { return loop.closed(); }, 5000));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM ProgStatus WHERE Status = 'WAITING'")), 0);
    EXPECT_NE(&OperatorPrompts::instance(), static_cast<OperatorPrompts *>(&dialogs)) << "nobody answers from here on";
}

// The channel popup's entry, on the channel it was last opened on.
void triggerPopupAbort(TfPell &w)
{
    if (QAction *abort = w.findChild<QAction *>(QStringLiteral("miAbort")))
        abort->trigger();
    else
        ADD_FAILURE() << "no popup Abort";
}

INSTANTIATE_TEST_SUITE_P(
    Questions, QuestionHold,
    ::testing::Values(
        Question{"Exit", "Are you sure you want to quit Corvane?", [](TfPell &w) { w.close(); },
                 [](TfPell &w) { return w.station().Script().CloseRequested || w.mainLoop().closed(); }},
        Question{"Shutdown", "Now Stopping Auto Programming Mode.", [](TfPell &w) { w.sbtnShutdownClick(); },
                 [](TfPell &w) { return w.station().ShutdownRequested || !w.station().Script().AutoProgram; }},
        // Asked before the first unit: there is none to mark, and the status bar says so.
        Question{"Abort", "on every selected programming channel?", [](TfPell &w) { w.actAbortExecute(); },
                 [](TfPell &w) { return w.mainLoop().panels[0] == MainLoop::NothingToAbortText; }, true},
        Question{"ChannelsAbort", "Do you want to abort all programming actions on ", &triggerPopupAbort,
                 [](TfPell &w) {
                     return w.mainLoop().panels[0]
                            == MainLoop::nothingToAbortOn(w.station().Script().frame(0).GetMachineName());
                 },
                 true}),
    [](const ::testing::TestParamInfo<Question> &info) { return std::string(info.param.name); });

} // namespace

namespace {

// The text viewer over the station holds a typed change when Exit is chosen: its own question
// ("Save changes to ...?") comes before the close begins, so that its Cancel keeps the
// station as it was. The application's quit is what closes every window at the close's end.
class ExitWithAnEditedViewer : public ::testing::Test, protected shelltest::LabelDemoWindow
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(open({{"General", "Confirm Shutdown", "1"}}).isEmpty());
        window->mainLoop().terminate = [this] {
            terminated = true;
            QApplication::closeAllWindows();
        };
        // Answers each box by the button given for its text, and keeps the texts in order.
        answering.setInterval(20);
        QObject::connect(&answering, &QTimer::timeout, window.get(), [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            asked << box->text();
            for (const auto &[text, button] : answers) {
                if (box->text() == text) {
                    box->button(button)->click();
                    return;
                }
            }
            // Any other box: its safe answer.
            box->reject();
        });
        answering.start();
    }
    void TearDown() override
    {
        answering.stop();
        close();
    }

    QTimer answering;
    std::vector<std::pair<QString, QMessageBox::StandardButton>> answers;
    QStringList asked;
    bool terminated = false;
};

TEST_F(ExitWithAnEditedViewer, CancelAtTheViewersQuestionKeepsTheStationRunning)
{
    MainLoop &loop = window->mainLoop();
    const QString report = rig.home() + QStringLiteral("/BatchReport.txt");
    {
        QFile f(report);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Batch report\r\nPassed\t7\r\n");
    }
    window->OpenTextFileModally(report);
    QPointer<TfModalEdit> viewer = window->textViewer();
    ASSERT_TRUE(viewer && viewer->isVisible());
    viewer->Editor->moveCursor(QTextCursor::End);
    viewer->Editor->insertPlainText(QStringLiteral("checked by the line lead"));
    ASSERT_TRUE(viewer->State().modified());
    const QString quit = QStringLiteral("Are you sure you want to quit Corvane?");
    const QString save = QStringLiteral("Save changes to ") + report + QLatin1Char('?');

    answers = {{quit, QMessageBox::Yes}, {save, QMessageBox::Cancel}};
    window->close();
    QTest::qWait(5 * TickMs);
    EXPECT_EQ(asked, (QStringList{quit, save}));
    EXPECT_FALSE(loop.closed()) << "the station closed behind the viewer's question";
    EXPECT_FALSE(terminated);
    EXPECT_FALSE(window->station().Script().CloseRequested);
    EXPECT_TRUE(window->station().timerMain.isActive()) << "the main loop stopped";
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(viewer && viewer->isVisible()) << "the viewer closed";
    EXPECT_TRUE(viewer->Editor->toPlainText().endsWith(QLatin1String("checked by the line lead")));

    // Exit again, and the typed change dropped: the station closes and the viewer with it,
    // asked once, the report as it was.
    asked.clear();
    answers = {{quit, QMessageBox::Yes}, {save, QMessageBox::No}};
    window->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return loop.closed() && terminated; }, 10000));
    EXPECT_EQ(asked, (QStringList{quit, save}));
    EXPECT_TRUE(!viewer || !viewer->isVisible()) << "the viewer stayed open over the closed station";
    EXPECT_FALSE(window->isVisible());
    QFile f(report);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("Batch report\r\nPassed\t7\r\n"));
}

} // namespace
