// The programmer detection dialog offscreen, scanning a simulated bus on a pseudo-terminal
// with a short reply time-out: the result boxes, the information button, the choice of one,
// and Abort and Escape.

#include "dialogs/ProgSearch.h"

#include "dialogs/ProgInfo.h"

#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "common/SimBusPort.h"
#include "common/TestEngine.h"
#include "engine/ScriptCodes.h"

#include <QApplication>
#include <QGroupBox>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <array>
#include <functional>

namespace {

// Opens the search dialog modally and operates it from timers while it scans a simulated bus. A
// test first calls start() to attach programmers and start the bus, then arms its actions with
// when(), and last calls run(), which blocks until the dialog has closed. The actions therefore
// execute inside the dialog's event loops and save what they see in locals of the test, to be
// checked once run() has returned. Engine, frames and scripted prompts are shared by the dialogs
// of one test, so a later dialog starts from what an earlier one left.
class ProgSearchDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (std::size_t i = 0; i < frames.size(); ++i)
            engine.ChannelFrames[i] = &frames[i];
    }

    // The bus is stopped here, while both it and the engine still exist, and not left to the
    // destruction of the members.
    void TearDown() override { stopBusFor(bus, engine); }

    void start(std::initializer_list<int> nodes)
    {
        // The programmers are added before the bus starts, so they are there from the first probe
        // on.
        for (int node : nodes)
            bus.addProgrammer(node);
        // Long enough for a loaded machine to answer, short enough for 32 silent nodes.
        ASSERT_TRUE(startBusFor(bus, engine, 60, 3));
    }

    // Runs act once when ready() holds while the dialog's loops run; fails the test when it
    // never does.
    void when(std::function<bool()> ready, std::function<void()> act)
    {
        // when() returns long before the action runs, so the timer lives on the heap and its
        // lambda keeps copies of both functions. Whatever those functions capture by reference
        // must outlive run().
        auto *poll = new QTimer;
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, [poll, ready, act] {
            if (!ready())
                return;
            // Stopped before act() because an action may open another dialog, whose event loop
            // would let the timer tick again and run the action twice. deleteLater() is used since
            // this code is still running from the timer's own signal.
            poll->stop();
            poll->deleteLater();
            act();
        });
        poll->start();
    }

    int run(TfProgSearch &dialog)
    {
        // The dialog is the context object, so the time limit lapses with it and cannot fire on a
        // dialog that has already been destroyed.
        QTimer::singleShot(20000, &dialog, [&dialog] {
            ADD_FAILURE() << "the search was left open";
            // A result box runs its own loop on top of the search, so it is closed first;
            // otherwise exec() could not return.
            if (QDialog *box = dialog.resultBox())
                box->reject();
            // 99 is neither Accepted nor Rejected, so the caller's check of the result fails as
            // well.
            dialog.done(99);
        });
        return dialog.exec();
    }

    SimBus bus;
    TestEngine engine;
    std::array<PellState, TBrixScript::MaxChannels> frames;
    ScriptedPrompts prompts;
};

TEST_F(ProgSearchDialog, NothingAttachedGivesTheFailureBox)
{
    start({});
    // Two stop bits bring the additional advice into the failure text, which is checked at its end
    // below.
    engine.Coms.setStopBits(2);
    prompts.answerMessage(OperatorPrompts::ResultOk, QStringLiteral("Stop Bits:\t2\n\n"));
    TfProgSearch dialog(nullptr, &engine, true, false);
    EXPECT_EQ(dialog.windowTitle(), "Programmer Search");
    EXPECT_TRUE(dialog.labNowSeaching->text().isEmpty());
    QString progress;
    bool busy = false;
    // The blank after the number keeps nodes 30 and 31 from matching.
    when([&] { return dialog.labNowSeaching->text().contains(QLatin1String("node 3 ")); },
         [&] {
             progress = dialog.labNowSeaching->text();
             // A QProgressBar whose minimum and maximum are both 0 shows a moving busy indicator
             // instead of a percentage.
             busy = dialog.Animate1->maximum() == 0;
             // overrideCursor() is null when no cursor is set; the arrow then stands in, so the
             // comparison fails instead of dereferencing null.
             EXPECT_EQ(QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor,
                       Qt::WaitCursor);
             dialog.grab().save(QStringLiteral("/tmp/corvane-prog-search.png"));
         });
    EXPECT_EQ(run(dialog), QDialog::Accepted);
    EXPECT_EQ(progress, "Now searching for programmer node 3 at address '3'\n"
                        "using port COM1 at baud rate 38400, with 2 Stop Bits.");
    EXPECT_TRUE(busy) << "the busy bar runs during the scan";
    EXPECT_EQ(engine.iNumBrix, 0);
    ASSERT_EQ(prompts.asked().size(), 1);
    EXPECT_EQ(prompts.asked()[0].type, OperatorPrompts::MessageType::Error);
    EXPECT_TRUE(prompts.asked()[0].text.endsWith("\n- Change the number of Stop Bits to 1, some COM Ports do not "
                                                 "support 2 Stop Bits"));
    // The wait cursor is set for the whole application, so one left behind would show in the
    // windows that follow.
    EXPECT_FALSE(QApplication::overrideCursor());
    EXPECT_EQ(engine.Coms.Attempts(), 3);
}

TEST_F(ProgSearchDialog, OneProgrammerOffersItsInformation)
{
    start({5});
    TfProgSearch dialog(nullptr, &engine, true, false);
    QString message;
    bool informationShown = false;
    when([&] { return dialog.resultBox() != nullptr; },
         [&] {
             QDialog *box = dialog.resultBox();
             EXPECT_FALSE(dialog.isVisible()) << "the search hides behind its result";
             // Copied now, because the box and its label need not exist any more when run()
             // returns.
             message = box->findChild<QLabel *>(QStringLiteral("message"))->text();
             // isVisible() requires visible ancestors. With the search hidden, the button can be
             // visible only because its panel has been moved into the result box.
             EXPECT_TRUE(dialog.SpeedButton3->isVisible());
             box->grab().save(QStringLiteral("/tmp/corvane-prog-search-one.png"));
             // Armed before the click below, since the information dialog has to be closed from
             // within its own event loop. Waiting for a row in the list makes sure it has been
             // filled.
             when([] { return fProgInfo && fProgInfo->lvInfo->topLevelItemCount() > 0; },
                  [&] {
                      EXPECT_TRUE(fProgInfo->labHeading->text().endsWith("\nNode address:\t5"));
                      EXPECT_FALSE(fProgInfo->panChannel->isVisible());
                      informationShown = true;
                      QTest::mouseClick(fProgInfo->btnOK, Qt::LeftButton);
                  });
             // No step here closes the result box. That run() still returns Accepted, and not 99
             // after the time limit, means that the box ends once the information has been viewed.
             QTest::mouseClick(dialog.SpeedButton3, Qt::LeftButton);
         });
    EXPECT_EQ(run(dialog), QDialog::Accepted);
    EXPECT_TRUE(informationShown) << "the view button opened the information dialog";
    EXPECT_EQ(engine.iNumBrix, 1);
    EXPECT_EQ(frames[0].GetAddressNode(), 5);
    EXPECT_TRUE(message.contains("Address: \t\t5\nProgramer Type:    \tWren Series I/II\n")) << message.toStdString();
    EXPECT_TRUE(message.endsWith("Serial number:\t\t100005")) << message.toStdString();
    // With its parent restored, the panel is owned by the dialog again and does not depend on the
    // life of the box.
    EXPECT_EQ(dialog.panViewInfo->parent(), &dialog) << "the panel is given back";
}

TEST_F(ProgSearchDialog, SeveralProgrammersAreListedOrChosenFrom)
{
    start({0, 3});
    {
        // Without choosing, the list goes through the operator prompts, so an answer is scripted.
        // The choosing dialog further down shows a box of its own and is operated by clicks.
        prompts.answerMessage(OperatorPrompts::ResultOk, QStringLiteral("2 programmers have been detected:\n\n"));
        TfProgSearch dialog(nullptr, &engine, true, false);
        EXPECT_EQ(run(dialog), QDialog::Accepted);
        EXPECT_EQ(engine.iNumBrix, 2);
        EXPECT_EQ(frames[0].GetAddressNode(), 0);
        EXPECT_EQ(frames[1].GetAddressNode(), 3);
        EXPECT_TRUE(prompts.asked().at(0).text.endsWith("0\tWren Series I/II\t5.33\t\t100000\n"
                                                        "3\tWren Series I/II\t5.33\t\t100003\n"));
    }

    TfProgSearch choosing(nullptr, &engine, true, true);
    when([&] { return choosing.resultBox() != nullptr; },
         [&] {
             QDialog *box = choosing.resultBox();
             // isVisibleTo() asks whether the group would show if the panel did, so the answer
             // does not depend on the panel's own state.
             EXPECT_FALSE(choosing.grInfo->isVisibleTo(choosing.panViewInfo));
             auto *second = box->findChild<QRadioButton *>(QStringLiteral("Rad1"));
             // A failed assertion leaves just this lambda. The box would then stay open until the
             // time limit in run() rejects it.
             ASSERT_NE(second, nullptr);
             // The button's name carries the row and its text the node: Rad1 stands for node 3.
             EXPECT_EQ(second->text(), "3");
             EXPECT_TRUE(box->findChild<QRadioButton *>(QStringLiteral("Rad0"))->isChecked());
             box->grab().save(QStringLiteral("/tmp/corvane-prog-search-choose.png"));
             QTest::mouseClick(second, Qt::LeftButton);
             QTest::mouseClick(box->findChild<QPushButton *>(QStringLiteral("btnOK")), Qt::LeftButton);
         });
    EXPECT_EQ(run(choosing), QDialog::Accepted);
    // The selection is the row, 1, which is also the frame index, and not the node number 3.
    EXPECT_EQ(choosing.State().selectedProgrammer(), 1);
}

TEST_F(ProgSearchDialog, UnreadSerialLeavesTheDialogOnItsProgressUntilClosed)
{
    start({2});
    // The serial number is read once during the scan; the read after it fails.
    const CommandHandler readTopFlash = engine.Commands().find(ScriptCode::READTOPFLASH)->handler;
    int reads = 0;
    engine.Commands().setHandler(ScriptCode::READTOPFLASH, [&](CommandContext &ctx) {
        // This model takes one read during the scan, so the second is the one to fail.
        return ++reads == 2 ? false : readTopFlash(ctx);
    });
    TfProgSearch dialog(nullptr, &engine, true, false);
    bool stayed = false;
    // The counter rises as the failing read begins, so the end of the scan is awaited too before
    // the dialog is judged.
    when([&] { return reads == 2 && !dialog.scanning(); },
         [&] {
             stayed = dialog.isVisible() && !dialog.resultBox();
             EXPECT_TRUE(dialog.labNowSeaching->text().startsWith("Now searching for programmer node 31 "));
             // With no scan left to stop, the same button closes the dialog, and the result is
             // still Accepted.
             QTest::mouseClick(dialog.btnAbort, Qt::LeftButton);
         });
    EXPECT_EQ(run(dialog), QDialog::Accepted);
    // Closing alone does not prove this: the flag was taken before the click, when the dialog was
    // open without a box.
    EXPECT_TRUE(stayed);
    EXPECT_EQ(engine.iNumBrix, 1);
    EXPECT_TRUE(prompts.asked().isEmpty());
}

TEST_F(ProgSearchDialog, AbortAndEscapeStopTheScanWithoutABox)
{
    start({1});
    struct Case
    {
        const char *how;
        std::function<void(TfProgSearch &)> act;
        int result;
    };
    const Case cases[] = {
        {"Abort", [](TfProgSearch &d) { QTest::mouseClick(d.btnAbort, Qt::LeftButton); }, QDialog::Accepted},
        {"Escape", [](TfProgSearch &d) { QTest::keyClick(&d, Qt::Key_Escape); }, QDialog::Rejected},
        {"close box", [](TfProgSearch &d) { d.close(); }, QDialog::Rejected},
    };
    // The node the label names; -1 before the scan names one.
    const auto nodeShown = [](const TfProgSearch &d) {
        // An empty label gives no match and so -1, which keeps the condition "node 4 or later"
        // false until the scan has named a node.
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("node (\\d+) ")).match(d.labNowSeaching->text());
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    for (const Case &c : cases) {
        // A new dialog for each way of stopping, on the same bus and engine. The count of 1
        // afterwards shows that the scans do not add up.
        TfProgSearch dialog(nullptr, &engine, true, false);
        int nodeAtAct = -1;
        // A loaded machine may let the scan move on between two polls: act at node 4 or later.
        when([&] { return nodeShown(dialog) >= 4; },
             [&] {
                 EXPECT_TRUE(dialog.scanning());
                 nodeAtAct = nodeShown(dialog);
                 c.act(dialog);
             });
        EXPECT_EQ(run(dialog), c.result) << c.how;
        EXPECT_EQ(engine.iNumBrix, 1) << c.how << ": the programmer found so far";
        // Still -1 if the action did not run, in which case the comparisons below would mean
        // nothing.
        ASSERT_GE(nodeAtAct, 4) << c.how;
        EXPECT_LT(nodeAtAct, 31) << c.how << ": the scan ended before it could be stopped";
        // The label may move on by one node before the stop is noticed: stopped at node 6, it may
        // show 7 but not 8.
        EXPECT_LE(nodeShown(dialog), nodeAtAct + 1)
            << c.how << ": " << dialog.labNowSeaching->text().toStdString();
        EXPECT_TRUE(prompts.asked().isEmpty()) << c.how;
    }
}

} // namespace
