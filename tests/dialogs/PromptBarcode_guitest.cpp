// The barcode prompt offscreen: an operator typing or a scanner ending with Enter, the
// red reasons of rejected entries, and the buttons' results.

#include "dialogs/PromptBarcode.h"
#include "dialogs/QtOperatorPrompts.h"

#include "common/QtPrinters.h"
#include "common/ScopedConfigHome.h"
#include "dialogs/PromptTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using OP = OperatorPrompts;

// Operates the barcode prompt in three ways: through its static Display(), as a form that is built
// but not shown, and through the operator prompts the engine side uses. The first and last block
// until the prompt closes, so whenShown() is given the operator's actions beforehand; they copy
// what the widgets show into locals, which are checked after the call. The tests share one request
// for a hexadecimal value from 16 to 255, so "0F" (15) lies just below the range and "FF" (255) is
// its last allowed value.
OP::BarcodeRequest hexRequest()
{
    OP::BarcodeRequest r;
    r.description = QStringLiteral("Scan the radio module's label");
    r.type = QStringLiteral("HEX");
    r.minimum = 16;
    r.maximum = 255;
    return r;
}

// Types into the edit as a scanner does: the characters, then Enter.
void scan(TfPromptBarcode &d, const QString &text)
{
    QTest::keyClicks(d.edBarcode, text);
    QTest::keyClick(d.edBarcode, Qt::Key_Return);
}

class BarcodePrompt : public ::testing::Test
{
protected:
    // A new one for each test, so a position or size saved by another run cannot upset the checks
    // of centring and size.
    ScopedConfigHome home; // no stored placement
};

TEST_F(BarcodePrompt, StaysOpenWithTheReasonUntilAnEntryIsAccepted)
{
    // A snapshot of the widgets after one entry; the next scan overwrites what they show.
    struct Seen
    {
        QString error, edit, selected;
        bool ok = false;
    };
    Seen hexError, rangeError, start;
    QString title, label;
    bool focusInEdit = false;
    QPoint shownAt, centre;
    // Set up before Display(), which does not return until an entry is accepted. The form is gone
    // by then, so everything needed from it is copied here.
    whenShown<TfPromptBarcode>(fPromptBarcode, [&](TfPromptBarcode &d) {
        title = d.windowTitle();
        label = d.labSelectedFile->text();
        focusInEdit = d.focusWidget() == d.edBarcode; // the window's focus, whether or not it is active
        // Taken before the resize further down, which would shift the centre.
        shownAt = d.geometry().center();
        centre = d.screen()->availableGeometry().center();
        start.ok = d.btnOK->isEnabled();
        const auto seen = [&d] {
            return Seen{d.labError->text(), d.edBarcode->text(), d.edBarcode->selectedText(), d.btnOK->isEnabled()};
        };
        // 'F' is a hexadecimal digit and 'G' is not; one wrong character rejects the whole entry.
        scan(d, QStringLiteral("FG"));
        hexError = seen();
        // Trimmed to "0F", which is valid hexadecimal but 15, one below the minimum of 16. The
        // entry stays selected so that the next scan types over it.
        scan(d, QStringLiteral("  0F "));
        rangeError = seen();
        d.resize(700, 430);
        d.grab().save(QStringLiteral("/tmp/corvane-barcode-prompt.png"));
        // The selected entry is replaced by the next scan.
        scan(d, QStringLiteral("FF"));
    });
    const OP::BarcodeAnswer a = TfPromptBarcode::Display(hexRequest());
    EXPECT_EQ(fPromptBarcode, nullptr) << "freed after the prompt";
    EXPECT_EQ(a.result, OP::ResultOk);
    // 255 equals the maximum, so the upper limit itself is accepted. A value of "0FFF" here would
    // mean that the rejected entry had not been replaced.
    EXPECT_EQ(a.value, QStringLiteral("FF"));
    EXPECT_EQ(a.raw, QStringLiteral("FF"));

    EXPECT_EQ(title, QStringLiteral("Prompt for Barcode"));
    EXPECT_EQ(label, QStringLiteral("Enter Barcode here:"));
    EXPECT_TRUE(focusInEdit);
    EXPECT_FALSE(start.ok) << "nothing entered yet";
    // Centres are whole pixels, so odd and even sizes can differ slightly; a combined distance of
    // 2 allows for the rounding.
    EXPECT_LE((shownAt - centre).manhattanLength(), 2) << "centred while nothing is stored";

    EXPECT_TRUE(hexError.error.contains(QLatin1String("Only Hexadecimal characters are allowed.")));
    EXPECT_EQ(hexError.edit, QString()) << "emptied";
    EXPECT_FALSE(hexError.ok);
    // The limits are shown with eight hexadecimal digits, 16 as 0x00000010, while the entry
    // appears as typed, without its blanks.
    EXPECT_EQ(rangeError.error, QStringLiteral("Error: Invalid barcode value entered.\nThe barcode is out of range\n\n"
                                               "Entered value:\t0F\nAllowed range:\t0x00000010 to 0x000000FF\n"
                                               "Please try again!"));
    EXPECT_EQ(rangeError.edit, QStringLiteral("0F")) << "trimmed";
    EXPECT_EQ(rangeError.selected, QStringLiteral("0F"));
    // OK follows whether there is text, not whether it is valid: it is enabled beside the rejected
    // "0F" and disabled once "FG" has been emptied.
    EXPECT_TRUE(rangeError.ok);
}

TEST_F(BarcodePrompt, LooksAsDesigned)
{
    // The form is constructed and not executed, so these checks see what the constructor sets up,
    // without an event loop.
    TfPromptBarcode d(hexRequest());
    EXPECT_EQ(d.size(), QSize(676, 400)) << "no smaller than its smallest size";
    EXPECT_EQ(d.labDesc->text(), QStringLiteral("Scan the radio module's label"));
    EXPECT_TRUE(d.labDesc->wordWrap());
    EXPECT_TRUE(d.labDesc->font().bold());
    EXPECT_EQ(d.labDesc->font().pointSize(), 19);
    EXPECT_EQ(d.edBarcode->font().pointSize(), 24);
    EXPECT_EQ(d.edBarcode->palette().color(QPalette::Text), QColor(Qt::blue));
    EXPECT_EQ(d.labError->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(d.labError->font().pointSize(), 16);
    EXPECT_TRUE(d.btnOK->isDefault());
    EXPECT_EQ(d.btnClear->text(), QStringLiteral("&Clear"));
    EXPECT_EQ(d.btnFail->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(d.btnAbort->text(), QStringLiteral("Abort"));

    // Typing enables OK and clears an old reason; Clear empties the entry.
    d.labError->setText(QStringLiteral("old reason"));
    QTest::keyClicks(d.edBarcode, QStringLiteral("12"));
    EXPECT_TRUE(d.btnOK->isEnabled());
    EXPECT_EQ(d.labError->text(), QString());
    // click() runs the button's handler directly, so the emptied entry can be checked at once.
    d.btnClear->click();
    EXPECT_EQ(d.edBarcode->text(), QString());
    EXPECT_FALSE(d.btnOK->isEnabled());
}

TEST_F(BarcodePrompt, OtherWaysOutGiveTheirResultsAndNoEntry)
{
    struct Case
    {
        const char *how;
        std::function<void(TfPromptBarcode &)> act;
        int result;
    } cases[] = {
        {"Cancel", [](TfPromptBarcode &d) { d.btnFail->click(); }, OP::ResultCancel},
        {"Escape", [](TfPromptBarcode &d) { QTest::keyClick(d.edBarcode, Qt::Key_Escape); }, OP::ResultCancel},
        {"close box", [](TfPromptBarcode &d) { d.close(); }, OP::ResultCancel},
        {"Abort", [](TfPromptBarcode &d) { d.btnAbort->click(); }, OP::ResultAbort},
    };
    QtOperatorPrompts dialogs;
    OP::BarcodeRequest request = hexRequest();
    // 0x80 is 128 and within the range, so the request starts from a value that would be accepted.
    request.value = QStringLiteral("80");
    for (const Case &c : cases) {
        QString edit;
        whenShown<TfPromptBarcode>(fPromptBarcode, [&](TfPromptBarcode &d) {
            // Read before the key below changes the entry, to show what the prompt opened with.
            edit = d.edBarcode->text();
            // The extra key makes the entry differ from the request. That the answer still says
            // "80" then proves that the typed text was dropped.
            QTest::keyClicks(d.edBarcode, QStringLiteral("9"));
            c.act(d);
        });
        const OP::BarcodeAnswer a = dialogs.askBarcode(request);
        EXPECT_EQ(a.result, c.result) << c.how;
        EXPECT_EQ(a.value, QStringLiteral("80")) << c.how << ": the value is left as it came";
        // An accepted entry fills raw, as the first test shows; here it stays empty, which sets
        // the returned "80" apart from an entered one.
        EXPECT_EQ(a.raw, QString()) << c.how;
        EXPECT_EQ(edit, QStringLiteral("80")) << "the entry opens with the value";
    }
}

} // namespace
