// The station's own questions over the label demo, on the main window with the real prompt
// windows over the simulator's terminal: while the quit question or Shutdown's question is
// open, no unit starts and no prompt opens on top of it, so the Enter the operator meant for
// "Yes" answers the question and never a unit's manual test.

#include "LabelDemoWindow.h"
#include "common/QtPrinters.h"
#include "engine/BrixScript.h"

#include <QApplication>
#include <QMessageBox>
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
    QTest::qWait(10 * TickMs); // what the answer leaves to the main loop
    finished = true;

    ASSERT_FALSE(pressedOn.isEmpty());
    EXPECT_EQ(pressedOn.first(), QStringLiteral("question")) << pressedOn.join(QLatin1String(", ")).toStdString();
    EXPECT_TRUE(openedAfter.isEmpty()) << "opened after the answer: " << openedAfter.join(QLatin1String(", ")).toStdString();
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM VATestResults")), 0) << "no manual test was answered";
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM ProgStatus WHERE Status = 'WAITING'")), 0);
    EXPECT_FALSE(window->station().Script().AutoProgram && !loop.closed()) << "the answer Yes took effect";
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

INSTANTIATE_TEST_SUITE_P(
    Questions, QuestionHold,
    ::testing::Values(Question{"Exit", "Are you sure you want to quit Corvane?", [](TfPell &w) { w.close(); }},
                      Question{"Shutdown", "Now Stopping Auto Programming Mode.",
                               [](TfPell &w) { w.sbtnShutdownClick(); }}),
    [](const ::testing::TestParamInfo<Question> &info) { return std::string(info.param.name); });

} // namespace
