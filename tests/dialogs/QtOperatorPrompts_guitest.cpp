// The Qt dialogs behind the prompts, driven offscreen: a timer finds the modal box and
// presses a button as the operator would.

#include "dialogs/QtOperatorPrompts.h"
#include "platform/KWMessageDlg.h"

#include "common/QtPrinters.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

using MT = OperatorPrompts::MessageType;
using OP = OperatorPrompts;

// The Qt dialogs answer every prompt of a test.
class QtPrompts : public ::testing::Test
{
protected:
    // Keeps the instance that was set before, so TearDown can put it back while m_dialogs still
    // exists; otherwise later prompts would reach a destroyed object.
    void SetUp() override { m_previous = OperatorPrompts::setInstance(&m_dialogs); }
    void TearDown() override { OperatorPrompts::setInstance(m_previous); }

private:
    QtOperatorPrompts m_dialogs;
    OperatorPrompts *m_previous = nullptr;
};

// Runs act on the message box once it is shown; what it saw is kept for the checks.
struct BoxSeen
{
    QString title;
    QString text;
    QStringList buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Returns at once; the box is met later, from the event loop that KWMessageDlg runs. So it is
// called before KWMessageDlg, seen must outlive that call, and act must close the box or the call
// does not return.
void whenBoxShows(BoxSeen &seen, std::function<void(QMessageBox *)> act)
{
    // Only the pending timer owns the poll: a poll owning itself would never be freed.
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [&seen, act, self = std::weak_ptr(poll)] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // No message box is up yet: try again in 5 ms. The lock succeeds because the running timer
        // still holds the poll.
        if (!box) {
            if (auto again = self.lock())
                QTimer::singleShot(5, [again] { (*again)(); });
            return;
        }
        // Read before act runs, since act closes the box.
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        // Button texts carry an & for their shortcut, so &Yes is kept as Yes. They are appended: a
        // BoxSeen used for two boxes holds the buttons of both.
        for (QAbstractButton *b : box->buttons())
            seen.buttons.append(b->text().remove(QLatin1Char('&')));
        act(box);
    };
    QTimer::singleShot(0, [poll] { (*poll)(); });
}

// Compares without the shortcut's &, so the name is given as the operator reads it. Gives nullptr
// if the box has no such button.
QAbstractButton *buttonNamed(QMessageBox *box, const QString &name)
{
    for (QAbstractButton *b : box->buttons())
        if (b->text().remove(QLatin1Char('&')) == name)
            return b;
    return nullptr;
}

TEST_F(QtPrompts, PressedButtonGivesItsResult)
{
    // Widgets need a full QApplication; a plain QCoreApplication would not do.
    ASSERT_NE(dynamic_cast<QApplication *>(QCoreApplication::instance()), nullptr);
    struct Case
    {
        const char *press;
        int result;
    };
    // The results are written as numbers, not as the enumerators, so a change to the enumerators'
    // values is caught.
    const Case cases[] = {{"Yes", 6}, {"No", 7}, {"Abort", 3}};
    for (const Case &c : cases) {
        BoxSeen seen;
        whenBoxShows(seen, [&c](QMessageBox *box) {
            QAbstractButton *b = buttonNamed(box, QString::fromLatin1(c.press));
            ASSERT_NE(b, nullptr);
            b->click();
        });
        EXPECT_EQ(KWMessageDlg(QStringLiteral("Error - x\nRetry?"), MT::Error,
                               OP::Yes | OP::No | OP::Abort),
                  c.result)
            << c.press;
        EXPECT_EQ(seen.title, QStringLiteral("Error"));
        EXPECT_EQ(seen.text, QStringLiteral("Error - x\nRetry?"));
        EXPECT_EQ(seen.icon, QMessageBox::Critical);
        EXPECT_EQ(seen.buttons.size(), 3);
    }
}

TEST_F(QtPrompts, EscapeGivesCancelOrNoAndClosingGivesCancel)
{
    struct Case
    {
        OP::Buttons buttons;
        int escape;
    };
    // Escape takes Cancel if it is offered, else No, and on a box with OK alone it gives OK.
    const Case cases[] = {
        {OP::Yes | OP::No | OP::Cancel, OP::ResultCancel},
        {OP::Yes | OP::No, OP::ResultNo},
        {OP::Buttons(OP::Ok), OP::ResultOk},
    };
    for (const Case &c : cases) {
        BoxSeen seen;
        whenBoxShows(seen, [](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Escape); });
        EXPECT_EQ(KWMessageDlg(QStringLiteral("Sure?"), MT::Confirmation, c.buttons), c.escape);
        EXPECT_EQ(seen.title, QStringLiteral("Confirm"));

        // reject() closes the box with no button pressed. The answer is then Cancel for all three
        // sets, even those that have no Cancel button, unlike Escape above.
        whenBoxShows(seen, [](QMessageBox *box) { box->reject(); });
        EXPECT_EQ(KWMessageDlg(QStringLiteral("Sure?"), MT::Confirmation, c.buttons),
                  OP::ResultCancel);
    }
}

TEST_F(QtPrompts, HelpIsNotOffered)
{
    BoxSeen seen;
    whenBoxShows(seen, [](QMessageBox *box) { buttonNamed(box, QStringLiteral("OK"))->click(); });
    EXPECT_EQ(KWMessageDlg(QStringLiteral("Failed"), MT::Error, OP::Ok | OP::Help), OP::ResultOk);
    // Help was asked for as well, yet the box has the one button.
    EXPECT_EQ(seen.buttons, QStringList{QStringLiteral("OK")});
}

} // namespace
