// The operator prompt windows offscreen: the message prompt and the manual test prompt,
// driven by a timer as the operator would, their results, the text they show, and the
// placement each remembers between prompts.

#include "dialogs/MarlowDialog.h"
#include "dialogs/PromptDialog.h"
#include "dialogs/QtOperatorPrompts.h"

#include "common/QtPrinters.h"
#include "common/ScopedConfigHome.h"
#include "common/ScriptedPrompts.h"
#include "common/TestEngine.h"
#include "dialogs/PromptTestSupport.h"
#include "engine/PellState.h"
#include "platform/CodePage.h"
#include "platform/Registry.h"
#include "platform/UtilsVCL.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using OP = OperatorPrompts;
using Act = std::function<void(QDialog &)>;

// The station's decimal separator for one test.
class PointSeparator
{
public:
    // Needed by the tests that type 5.1 or 0.5: under a comma those would not be read as numbers,
    // whatever the machine's own setting.
    PointSeparator() : m_saved(GetDecimalSeparator()) { SetDecimalSeparator(QLatin1Char('.')); }
    ~PointSeparator() { SetDecimalSeparator(m_saved); }

private:
    QChar m_saved;
};

// Installs the real windows as the process-wide prompts for each test. The members are built
// before SetUp and destroyed after TearDown, so the installed pointer never refers to a dead
// object.
class PromptWindows : public ::testing::Test
{
protected:
    // The previous instance is kept so that TearDown can hand it back; code such as the engine's
    // ShowMessage finds its prompts through this instance.
    void SetUp() override { m_previous = OperatorPrompts::setInstance(&dialogs); }
    void TearDown() override { OperatorPrompts::setInstance(m_previous); }

    ScopedConfigHome home; // every test starts without stored placements
    QtOperatorPrompts dialogs;
    PointSeparator point;

private:
    OperatorPrompts *m_previous = nullptr;
};

OP::PassFailQuestion question(const QString &text, bool isRTF = false)
{
    // Filled by position, so the order matters: caption, RTF flag, text, channel name, then the
    // texts of the pass and the fail button.
    return {QStringLiteral("Check the LED"), isRTF, text, QStringLiteral("Wren #2 (Node 5)"), QStringLiteral("YES"),
            QStringLiteral("NO")};
}

TEST_F(PromptWindows, MessagePromptShowsTheQuestionAndAnswersByItsButtons)
{
    // Each way of leaving the window with its result. Just Enter and the pass button accept;
    // Escape, the fail button and the close box all come back as Cancel.
    struct Case
    {
        const char *how;
        std::function<void(TfMarlowDialog &)> act;
        int result;
    } cases[] = {
        {"Enter", [](TfMarlowDialog &d) { QTest::keyClick(&d, Qt::Key_Return); }, OP::ResultOk},
        {"pass button", [](TfMarlowDialog &d) { d.btnPass->click(); }, OP::ResultOk},
        {"Escape", [](TfMarlowDialog &d) { QTest::keyClick(&d, Qt::Key_Escape); }, OP::ResultCancel},
        {"fail button", [](TfMarlowDialog &d) { d.btnFail->click(); }, OP::ResultCancel},
        {"close box", [](TfMarlowDialog &d) { d.close(); }, OP::ResultCancel},
    };
    for (const Case &c : cases) {
        // Copies for the checks after the call, because the window is gone by the time askPassFail
        // returns.
        QString title, channel, pass, fail, text;
        int blocks = 0;
        // Starts true and is combined with each paragraph's font, so a single paragraph in another
        // font or size turns it false for good.
        bool styleZero = true;
        // Has to be set up before askPassFail, which does not return until the window has been
        // answered; the callback is what answers it.
        whenShown<TfMarlowDialog>(fMarlowDialog, [&](TfMarlowDialog &d) {
            title = d.windowTitle();
            channel = d.labChannelName->text();
            pass = d.btnPass->text();
            fail = d.btnFail->text();
            text = d.rve->toPlainText();
            blocks = d.rve->document()->blockCount();
            for (QTextBlock b = d.rve->document()->begin(); b.isValid(); b = b.next()) {
                const QFont font = b.charFormat().font();
                styleZero = styleZero && font.families().value(0) == QLatin1String("Tahoma") && font.pointSize() == 16;
            }
            EXPECT_TRUE(d.rve->isReadOnly());
            // A disabled viewport takes no mouse input and the text never gets the focus, so the
            // operator can neither select in it nor lose the keyboard to it.
            EXPECT_FALSE(d.rve->viewport()->isEnabled());
            EXPECT_EQ(d.rve->focusPolicy(), Qt::NoFocus);
            // Comes last because it closes the window; what the test wants to know must have been
            // read by then.
            c.act(d);
        });
        EXPECT_EQ(dialogs.askPassFail(question(QStringLiteral("Is the LED lit?\nGreen, not red.\nLook closely")))
                      .result,
                  c.result)
            << c.how;
        // The global pointer doubles as the sign that a prompt is open, so it must be null again
        // before the next case opens its own.
        EXPECT_EQ(fMarlowDialog, nullptr) << "freed after the prompt";
        EXPECT_EQ(title, QStringLiteral("Check the LED"));
        EXPECT_EQ(channel, QStringLiteral("Wren #2 (Node 5)"));
        EXPECT_EQ(pass, QStringLiteral("YES"));
        EXPECT_EQ(fail, QStringLiteral("NO"));
        EXPECT_EQ(blocks, 3) << "one paragraph a line";
        EXPECT_TRUE(styleZero) << "text style 0: Tahoma 16";
        EXPECT_EQ(text, QStringLiteral("Is the LED lit?\nGreen, not red.\nLook closely"));
    }
}

TEST_F(PromptWindows, MessagePromptShowsRtfFormatted)
{
    // As the script's command reads the file: the station's 8-bit text, a letter a Windows
    // editor wrote as its byte (a dash, the euro sign) among it.
    const QString rtf = CodePage::fromWindows1252(
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}"
        "\\f0\\fs24 Press \\b firmly\\b0  until \\cf1 red\\cf0  \x96 \x80 5\\par\\qc Then release\\par}");
    bool bold = false, centred = false;
    QColor colour;
    QString text;
    whenShown<TfMarlowDialog>(fMarlowDialog, [&](TfMarlowDialog &d) {
        QTextDocument *doc = d.rve->document();
        text = doc->toPlainText();
        // find() returns a cursor with the match selected, and charFormat() describes the
        // character before its position, here the final y of "firmly".
        bold = doc->find(QStringLiteral("firmly")).charFormat().fontWeight() == QFont::Bold;
        colour = doc->find(QStringLiteral("red")).charFormat().foreground().color();
        // Centring belongs to the paragraph, so it is read from the block format and not from the
        // characters.
        centred = doc->find(QStringLiteral("Then")).blockFormat().alignment() == Qt::AlignHCenter;
        d.resize(620, 420);
        // A picture to look at; no check depends on it, and the result of saving is ignored.
        d.grab().save(QStringLiteral("/tmp/corvane-message-prompt.png"));
        d.btnPass->click();
    });
    // Calls the window directly instead of going through the installed prompts, and so gets the
    // bare result back.
    EXPECT_EQ(TfMarlowDialog::Display(question(rtf, true)), OP::ResultOk);
    EXPECT_EQ(text, QStringLiteral("Press firmly until red \u2013 \u20AC 5\nThen release"));
    EXPECT_TRUE(bold);
    EXPECT_EQ(colour, QColor(255, 0, 0));
    EXPECT_TRUE(centred);

    // A file named .RTF that holds no RTF shows its text; the operator can still answer.
    whenShown<TfMarlowDialog>(fMarlowDialog, [&](TfMarlowDialog &d) {
        text = d.rve->toPlainText();
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    EXPECT_EQ(TfMarlowDialog::Display(question(QStringLiteral("Plain words"), true)), OP::ResultCancel);
    EXPECT_EQ(text, QStringLiteral("Plain words"));
}

TEST_F(PromptWindows, ShowMessageWithACaptionOpensTheMessagePrompt)
{
    TestEngine engine;
    // The engine is given a plain pointer to this local object, so it must stay alive for every
    // ProcessLine call below.
    PellState frame;
    frame.SetMachineName(QStringLiteral("Wren #1"));
    engine.ChannelFrames[0] = &frame;
    struct Case
    {
        Qt::Key key;
        bool ok;
        const char *message;
    } cases[] = {{Qt::Key_Return, true, "Passed!"}, {Qt::Key_Escape, false, "Aborted"}};
    // The same script line runs twice; the key alone decides whether ProcessLine reports success
    // with "Passed!" or failure with "Aborted".
    for (const Case &c : cases) {
        QString pass;
        whenShown<TfMarlowDialog>(fMarlowDialog, [&](TfMarlowDialog &d) {
            pass = d.btnPass->text();
            QTest::keyClick(&d, c.key);
        });
        QString message;
        bool wait = false;
        // The line is split at the # signs, and the third field, Done, has to arrive as the text
        // of the pass button. No prompt object is passed here: the engine reaches the window
        // through the instance set in SetUp.
        EXPECT_EQ(engine.ProcessLine(0, QStringLiteral("ShowMessage #Check#Lit?#Done#Stop"), message, wait), c.ok);
        EXPECT_EQ(message, QLatin1String(c.message));
        EXPECT_EQ(pass, QStringLiteral("Done"));
    }
}

// A complete request with sample texts, so a test names just what it varies. An empty parameter
// stands for a prompt without a value, and a limit of -1 for a value nobody checks.
OP::ManualTestRequest test(const char *parameter, double minimum, double maximum, bool okOnly = false)
{
    OP::ManualTestRequest r;
    r.caption = QStringLiteral("Supply voltage");
    r.okOnly = okOnly;
    r.text = QStringLiteral("Measure TP3 against ground.\nUse the probe.");
    r.channelName = QStringLiteral("Wren #2");
    r.valueLabel = QStringLiteral("Volts at TP3:");
    r.parameterName = QLatin1String(parameter);
    r.minimum = minimum;
    r.maximum = maximum;
    return r;
}

TEST_F(PromptWindows, ManualTestValueChecks)
{
    // Follows a typed value through the window. With limits 5/5, typing 5.1 and pressing Enter
    // raises one error box and ends the prompt with Cancel, yet 5.1 is still returned as the
    // value. With a limit of -1 the button reads PASS and "whatever" goes through without a box.
    struct Case
    {
        const char *what;
        OP::ManualTestRequest request;
        const char *value;
        const char *errorBox; // expected text of the error box; empty: none
        int result;
        const char *caption; // of PASS while the value is typed
    } cases[] = {
        {"5/5 with 5", test("TP3", 5, 5), "5", "", OP::ResultOk, "VALIDATE"},
        {"5/5 with 5.1", test("TP3", 5, 5), "5.1", "does not match the one expected", OP::ResultCancel, "VALIDATE"},
        {"1-3 with 0.5", test("TP3", 1, 3), "0.5", "outside of the specified range", OP::ResultCancel, "VALIDATE"},
        {"1-3 with 3", test("TP3", 1, 3), "3", "", OP::ResultOk, "VALIDATE"},
        {"a limit of -1", test("TP3", -1, 3), "whatever", "", OP::ResultOk, "PASS"},
        {"a limit of -1, no value", test("TP3", 1, -1), "", "", OP::ResultOk, "PASS"},
    };
    for (const Case &c : cases) {
        // A new object for each case, so that asked() counts the boxes of this case alone.
        ScriptedPrompts boxes;
        // The answer must be waiting before the window opens, since the box comes up while Enter
        // is being handled. Accepted values queue none.
        if (*c.errorBox)
            boxes.answerMessage(OP::ResultOk, QLatin1String(c.errorBox));
        QString caption;
        bool valueShown = false, validateBeforeTyping = true;
        whenShown<TfPromptDialog>(fPromptDialog, [&](TfPromptDialog &d) {
            valueShown = d.panValue->isVisible();
            // Holds whether the button was enabled on the empty field, so it has to be read before
            // the keys are sent.
            validateBeforeTyping = d.btnPass->isEnabled();
            QTest::keyClicks(d.edValue, QLatin1String(c.value));
            caption = d.btnPass->text();
            // Sent to the edit field, not the dialog, to prove that Enter submits while the
            // operator is still in the field.
            QTest::keyClick(d.edValue, Qt::Key_Return);
        });
        // The second argument receives the error boxes, so they are answered from the script
        // instead of opening as windows.
        const OP::ManualTestAnswer answer = TfPromptDialog::Display(c.request, boxes);
        EXPECT_EQ(answer.result, c.result) << c.what;
        EXPECT_EQ(answer.value, QLatin1String(c.value)) << c.what;
        EXPECT_TRUE(valueShown) << c.what;
        EXPECT_EQ(caption, QLatin1String(c.caption)) << c.what;
        // Ties the two observations together: a PASS button must have been enabled from the start,
        // a VALIDATE button must not.
        EXPECT_EQ(validateBeforeTyping, caption != QLatin1String("VALIDATE")) << c.what << ": empty is no number";
        EXPECT_EQ(boxes.asked().size(), *c.errorBox ? 1 : 0) << c.what;
        if (!boxes.asked().isEmpty()) {
            EXPECT_EQ(boxes.asked().first().type, OP::MessageType::Error) << c.what;
        }
    }
}

TEST_F(PromptWindows, ManualTestValidateWaitsForANumber)
{
    ScriptedPrompts boxes;
    bool afterLetters = true, afterNumber = false;
    // The order tells the story: 2x is no number, so Enter must leave the window open; Backspace
    // then leaves 2 and enables the button. Had Enter closed the window, the later keys and the
    // comment would not reach an open prompt.
    whenShown<TfPromptDialog>(fPromptDialog, [&](TfPromptDialog &d) {
        QTest::keyClicks(d.edValue, QStringLiteral("2x"));
        afterLetters = d.btnPass->isEnabled();
        QTest::keyClick(d.edValue, Qt::Key_Return); // a disabled VALIDATE is not pressed
        QTest::keyClick(d.edValue, Qt::Key_Backspace);
        afterNumber = d.btnPass->isEnabled();
        QTest::keyClicks(d.edComments, QStringLiteral("Probe slipped"));
        // FAIL does not check the value: no error box was scripted, and the result is Cancel
        // although 2 lies within 1..3.
        d.btnFail->click();
    });
    const OP::ManualTestAnswer answer = TfPromptDialog::Display(test("TP3", 1, 3), boxes);
    EXPECT_FALSE(afterLetters);
    EXPECT_TRUE(afterNumber);
    EXPECT_EQ(answer.result, OP::ResultCancel);
    EXPECT_EQ(answer.value, QStringLiteral("2")) << "the value comes back whatever the button";
    EXPECT_EQ(answer.comments, QStringLiteral("Probe slipped"));
}

TEST_F(PromptWindows, ManualTestButtons)
{
    // Seven ways out and four results: PASS and Enter give Ok, SKIP gives Ignore, ABORT gives
    // Abort, and FAIL, Escape and the close box share Cancel. A caller cannot tell a failed test
    // from a closed window by the result.
    struct Case
    {
        const char *how;
        std::function<void(TfPromptDialog &)> act;
        int result;
    } cases[] = {
        {"PASS", [](TfPromptDialog &d) { d.btnPass->click(); }, OP::ResultOk},
        {"Enter", [](TfPromptDialog &d) { QTest::keyClick(&d, Qt::Key_Return); }, OP::ResultOk},
        {"FAIL", [](TfPromptDialog &d) { d.btnFail->click(); }, OP::ResultCancel},
        {"SKIP", [](TfPromptDialog &d) { d.btnSkip->click(); }, OP::ResultIgnore},
        {"ABORT", [](TfPromptDialog &d) { d.btnAbort->click(); }, OP::ResultAbort},
        {"Escape", [](TfPromptDialog &d) { QTest::keyClick(&d, Qt::Key_Escape); }, OP::ResultCancel},
        {"close box", [](TfPromptDialog &d) { d.close(); }, OP::ResultCancel},
    };
    for (const Case &c : cases) {
        QStringList hints;
        bool valueShown = true;
        whenShown<TfPromptDialog>(fPromptDialog, [&](TfPromptDialog &d) {
            valueShown = d.panValue->isVisible();
            // Collected in the order PASS, FAIL, SKIP, ABORT, which the expected list of hints
            // below has to follow.
            for (QPushButton *b : {d.btnPass, d.btnFail, d.btnSkip, d.btnAbort})
                hints << b->toolTip();
            // Typed before every way out, to show that the comment is returned even after Escape
            // or the close box.
            QTest::keyClicks(d.edComments, QStringLiteral("ok"));
            c.act(d);
        });
        // The limits 1..3 are set on purpose: without a parameter name they are ignored, so PASS
        // can be pressed at once and no value is asked for.
        const OP::ManualTestAnswer answer = dialogs.askManualTest(test("", 1, 3));
        EXPECT_EQ(answer.result, c.result) << c.how;
        EXPECT_EQ(answer.value, QString()) << "no parameter, no value";
        EXPECT_EQ(answer.comments, QStringLiteral("ok")) << c.how;
        EXPECT_FALSE(valueShown) << "an empty parameter name asks for no value";
        EXPECT_EQ(hints, (QStringList{QStringLiteral("Test has Passed and proceed to the next Test"),
                                      QStringLiteral("Test has Failed and proceed to the next Test"),
                                      QStringLiteral("Skip this test and proceed to the next Test"),
                                      QStringLiteral("Abort all testing")}));
        EXPECT_EQ(fPromptDialog, nullptr);
    }
}

TEST_F(PromptWindows, InstructionsShowOnlyOkAndAbort)
{
    // Taken from an ordinary manual test first, as the reference for where OK must appear in the
    // instructions window.
    QRect skipPlace;
    whenShown<TfPromptDialog>(fPromptDialog, [&](TfPromptDialog &d) {
        // geometry() is relative to the parent widget, so the comparison does not depend on where
        // either window stands on the screen.
        skipPlace = d.btnSkip->geometry();
        d.grab().save(QStringLiteral("/tmp/corvane-manual-test-prompt.png"));
        d.btnSkip->click();
    });
    EXPECT_EQ(TfPromptDialog::Display(test("TP3", 1, 3)).result, OP::ResultIgnore);

    QStringList visible;
    QRect okPlace;
    QString ok;
    bool comments = true;
    whenShown<TfPromptDialog>(fPromptDialog, [&](TfPromptDialog &d) {
        // Visibility has to be read while the window is shown; afterwards there is no window to
        // ask. The list keeps the order of the buttons, hence &OK before ABORT.
        for (QPushButton *b : {d.btnPass, d.btnFail, d.btnSkip, d.btnAbort})
            if (b->isVisible())
                visible << b->text();
        okPlace = d.btnPass->geometry();
        ok = d.btnPass->text();
        comments = d.panComments->isVisible();
        d.grab().save(QStringLiteral("/tmp/corvane-instructions-prompt.png"));
        QTest::keyClick(&d, Qt::Key_Return);
    });
    // The last argument makes it an instructions prompt, and the limits of -1 leave the caption at
    // &OK rather than VALIDATE.
    EXPECT_EQ(TfPromptDialog::Display(test("", -1, -1, true)).result, OP::ResultOk);
    EXPECT_EQ(visible, (QStringList{QStringLiteral("&OK"), QStringLiteral("ABORT")}));
    EXPECT_EQ(okPlace, skipPlace) << "OK stands where SKIP stood";
    EXPECT_FALSE(comments);
}

TEST_F(PromptWindows, EachPromptReopensWhereItWasLeft)
{
    const QPoint designed = PromptWindow::designedPlace();
    // Opens the message prompt once and returns where it appeared. The position is read before act
    // moves anything, so each call reports what the call before it left behind; pressing the
    // button then closes the window, which stores the new placement.
    const auto placeOnce = [](std::function<void(QDialog &)> act) {
        QPoint shownAt;
        whenShown<TfMarlowDialog>(fMarlowDialog, [&](TfMarlowDialog &d) {
            shownAt = d.pos();
            act(d);
            d.btnPass->click();
        });
        TfMarlowDialog::Display(question(QStringLiteral("Where am I?")));
        return shownAt;
    };
    EXPECT_TRUE(PromptWindow::storedPlacement(QStringLiteral("fMarlowDialog")).isEmpty());
    // The window moves to 140, 90 during this call but still reports the designed place, because
    // that is where it first appeared.
    EXPECT_EQ(placeOnce([](QDialog &d) { d.move(140, 90); }), designed) << "nothing stored yet";
    EXPECT_FALSE(PromptWindow::storedPlacement(QStringLiteral("fMarlowDialog")).isEmpty());
    // Now the move from the previous call shows. The new size of 700 by 600 set here can be seen
    // only by the next prompt.
    EXPECT_EQ(placeOnce([](QDialog &d) { d.resize(700, 600); }), QPoint(140, 90));
    QSize size;
    // placeOnce returns a position and nothing else, so the size is picked up inside the callback,
    // before the window closes.
    placeOnce([&size](QDialog &d) { size = d.size(); });
    EXPECT_EQ(size, QSize(700, 600));

    // Each prompt keeps its own place.
    QPoint testAt;
    // By now the message prompt has a stored place at 140, 90. The manual test prompt must still
    // open at the designed one, which it would not if both shared an entry.
    whenShown<TfPromptDialog>(fPromptDialog, [&](TfPromptDialog &d) {
        testAt = d.pos();
        d.btnAbort->click();
    });
    TfPromptDialog::Display(test("", -1, -1));
    EXPECT_EQ(testAt, designed);

    // A stored value that is no placement is ignored.
    for (const QVariant &broken : {QVariant(QByteArray("not a placement")), QVariant(QStringLiteral("12,34"))}) {
        // Written afresh in each round, because closing the prompt stores a good placement over
        // the broken one.
        RegIniFile tools(QStringLiteral("Software\\Vantora\\Tools"));
        // The two values are stored by different calls on purpose: one is binary data that is no
        // placement, the other is not binary data at all.
        if (broken.typeId() == QMetaType::QByteArray)
            ASSERT_TRUE(tools.WriteBinaryData(QStringLiteral("fMarlowDialog"), broken.toByteArray()));
        else
            ASSERT_TRUE(tools.WriteString(QStringLiteral("fMarlowDialog"), broken.toString()));
        EXPECT_EQ(placeOnce([](QDialog &) {}), designed) << broken.toString().toStdString();
    }
}

} // namespace
