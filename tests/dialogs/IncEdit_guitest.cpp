// The hex value edits and the source editor offscreen: typing, leaving an edit, the key
// filter, THexEdit's value event, and the editor's kinds, preview, OK check and read-only
// mode as the supervisor meets them.

#include "dialogs/HexEdit.h"
#include "dialogs/IncEdit.h"

#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QGuiApplication>
#include <QClipboard>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

#include <limits>

namespace {

// Gives the widget the keyboard focus in its shown, active window.
void focus(QWidget *widget)
{
    // Qt gives a widget the keyboard focus only in an active window, so the window is shown and
    // activated before setFocus. The ASSERTs return from this helper alone: a caller carries on
    // after a failure here.
    QWidget *window = widget->window();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    widget->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(widget->hasFocus());
}

// Types text into an edit that had its content selected, then leaves it.
void typeAndLeave(QLineEdit *edit, QWidget *next, const QString &text)
{
    // With the old content selected, the first key replaces it. Moving the focus to next at the
    // end is what makes a hex edit read its text as a number.
    focus(edit);
    edit->selectAll();
    QTest::keyClicks(edit, text);
    focus(next);
}

// An unsigned and a signed hex edit in one window, with a plain line edit as the place the focus
// goes when one of them is left.
class HexEditWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The layout and the three edits get the window as their parent, which deletes them; the
        // fixture's pointers do not own them.
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(unsignedEdit = new THexEdit64(&window));
        layout->addWidget(signedEdit = new THexEdit(&window));
        layout->addWidget(other = new QLineEdit(&window));
    }

    QWidget window;
    THexEdit64 *unsignedEdit = nullptr;
    THexEdit *signedEdit = nullptr;
    QLineEdit *other = nullptr;
};

TEST_F(HexEditWindow, TypedTextIsReadOnLeaving)
{
    // A value other than 31, so the 31 below can only come from the typed text.
    unsignedEdit->SetIntValue(9);
    typeAndLeave(unsignedEdit, other, QStringLiteral("0x1f"));
    // The text is read as hex and rewritten in decimal, because the hex view is still off.
    EXPECT_EQ(unsignedEdit->text(), QStringLiteral("31"));
    EXPECT_EQ(unsignedEdit->IntValue(), 31u);

    // Letters without 0x or $ do not make a hex number. Read as hex, abc would be 2748, but the
    // edit shows its last value, 31, again.
    typeAndLeave(unsignedEdit, other, QStringLiteral("abc"));
    EXPECT_EQ(unsignedEdit->text(), QStringLiteral("31"));

    // G is dropped as it is typed; x and X are kept.
    focus(unsignedEdit);
    unsignedEdit->clear();
    // The text is checked while the focus is still in the edit, since leaving it would have 12xX
    // read as a number and replaced.
    QTest::keyClicks(unsignedEdit, QStringLiteral("1G2xX"));
    EXPECT_EQ(unsignedEdit->text(), QStringLiteral("12xX"));

    // Digits sets the padding of the hex view: 100 is 0x64, written with sixteen digits, and the
    // tooltip carries the decimal form.
    unsignedEdit->SetDigits(16);
    unsignedEdit->SetViewAsHex(true);
    unsignedEdit->SetIntValue(100);
    EXPECT_EQ(unsignedEdit->text(), QStringLiteral("0x0000000000000064"));
    EXPECT_EQ(unsignedEdit->toolTip(), QStringLiteral("100"));

    // A number above the maximum is brought down to it: 300 becomes 255 and does not fall back to
    // the earlier 100.
    unsignedEdit->SetMaxValue(255);
    typeAndLeave(unsignedEdit, other, QStringLiteral("300"));
    EXPECT_EQ(unsignedEdit->IntValue(), 255u);
}

TEST_F(HexEditWindow, SignedEditRaisesValueChangeBeforeExit)
{
    // Both handlers write to the same list, so comparing it checks the order of the events as well
    // as their number.
    QStringList events;
    // The number is read inside the handler, so it must already be the new one when the event is
    // raised.
    signedEdit->OnValueChange = [&] { events << QStringLiteral("value %1").arg(signedEdit->IntValue()); };
    signedEdit->OnExit = [&] { events << QStringLiteral("exit"); };
    // Called with the handlers attached, yet the list below starts with -7: setting a value from
    // code raises no value event.
    signedEdit->SetIntValue(5);

    typeAndLeave(signedEdit, other, QStringLiteral("-7"));
    EXPECT_EQ(events, (QStringList{"value -7", "exit"}));

    // Enter reads the text at once; leaving with the same number raises no value event.
    events.clear();
    focus(signedEdit);
    signedEdit->selectAll();
    // The $ marks hex, so $10 is sixteen.
    QTest::keyClicks(signedEdit, QStringLiteral("$10"));
    QTest::keyClick(signedEdit, Qt::Key_Return);
    EXPECT_EQ(signedEdit->text(), QStringLiteral("16"));
    focus(other);
    EXPECT_EQ(events, (QStringList{"value 16", "exit"}));

    // With AllowBlank an emptied edit stays empty and reads 0.
    signedEdit->SetAllowBlank(true);
    focus(signedEdit);
    // The edit held 16 before, so the 0 read below comes from the blank text and not from an
    // earlier value.
    signedEdit->clear();
    focus(other);
    EXPECT_TRUE(signedEdit->text().isEmpty());
    EXPECT_EQ(signedEdit->IntValue(), 0);
}

// The whole editor window, with scripted answers in place of the message boxes, so a refused OK
// does not wait for anyone at the screen.
class IncEditWindow : public ::testing::Test
{
protected:
    // Presses OK; whether the editor accepted.
    bool pressOK()
    {
        // -1 is neither Accepted (1) nor Rejected (0), so the result of an earlier press cannot
        // pass for that of this one.
        editor.setResult(-1);
        QTest::mouseClick(editor.btnOK, Qt::LeftButton);
        return editor.result() == QDialog::Accepted;
    }

    TfIncEdit editor;
    ScriptedPrompts prompts;
};

TEST_F(IncEditWindow, NewSourcePassesAndMaximumZeroAllowsOnlyZero)
{
    IncEditState source;
    source.SetIncNumber(QStringLiteral("INC4"));
    source.SetDescription(QStringLiteral("Incremental Source"));
    // The state object carries the source both ways: SetState fills the window from it, and
    // State() hands back what the fields now hold.
    editor.SetState(source);
    editor.show();
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("Source Value"));
    EXPECT_EQ(editor.edNumber->text(), QStringLiteral("INC4"));
    EXPECT_FALSE(editor.edNumber->isEnabled());
    EXPECT_EQ(editor.edCurrentValue->text(), QStringLiteral("0x0000000000000000"));
    EXPECT_EQ(editor.spIncrement->value(), 1);
    EXPECT_EQ(editor.edFormat->text(), QStringLiteral("%u"));
    EXPECT_EQ(editor.labLength->text(), QStringLiteral("1 characters long"));
    // The value 0 lies within the limits 0..0 of a new source.
    EXPECT_TRUE(pressOK());

    // 5 typed over the current value, OK pressed by Enter without leaving the edit.
    editor.show();
    focus(editor.edCurrentValue);
    editor.edCurrentValue->selectAll();
    QTest::keyClicks(editor.edCurrentValue, QStringLiteral("5"));
    // The answer is queued before the key press, because the message comes up while the key is
    // being handled.
    prompts.answerMessage(OperatorPrompts::ResultOk, QStringLiteral("Error - The current value must be less than the maximum"));
    editor.setResult(-1);
    QTest::keyClick(editor.edCurrentValue, Qt::Key_Return);
    EXPECT_NE(editor.result(), QDialog::Accepted);
    EXPECT_TRUE(editor.isVisible()) << "the editor stays open";
    // The refused press still read the edit: the 5 is in the state although the focus never left
    // the field.
    EXPECT_EQ(editor.State().currentEdit().IntValue(), 5u);

    // Typed as decimal 10 and shown as hex A. With this maximum the 5 still in the editor passes
    // the next OK.
    typeAndLeave(editor.edMaxValue, editor.edDescription, QStringLiteral("10"));
    EXPECT_EQ(editor.edMaxValue->text(), QStringLiteral("0x000000000000000A"));
    EXPECT_TRUE(pressOK());
    EXPECT_EQ(editor.State().MaxValue(), 10u);
    EXPECT_EQ(editor.State().CurrentValue(), QStringLiteral("0x05"));
}

TEST_F(IncEditWindow, KindsPreviewAndIncrement)
{
    IncEditState source;
    source.SetFormat(QStringLiteral("FORMATDATETIMEyyyymmdd"));
    // The number is kept in both kinds. It is the last value here, and it is what the numeric
    // preview formats further down.
    source.SetCurrentValue(QStringLiteral("20260101"));
    editor.SetState(source);
    editor.show();
    EXPECT_TRUE(editor.rbDateTime->isChecked());
    EXPECT_EQ(editor.edFormat->text(), QStringLiteral("yyyymmdd"));
    // The editor uses the system's date, so the expected text is built from it too. Qt writes the
    // month as MM where the editor's format text has mm.
    EXPECT_EQ(editor.edPreview->text(), QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
    EXPECT_FALSE(editor.edCurrentValue->isVisible());
    EXPECT_TRUE(editor.edDateTime->isVisible());
    EXPECT_EQ(editor.edDateTime->text(), QStringLiteral("20260101"));
    EXPECT_EQ(editor.labCurrentValue->text(), QStringLiteral("Last Value"));
    // A braced list needs one element type, hence the casts from the different widget classes to
    // QWidget.
    for (QWidget *w : {static_cast<QWidget *>(editor.spIncrement), static_cast<QWidget *>(editor.edMinValue),
                       static_cast<QWidget *>(editor.edMaxValue), static_cast<QWidget *>(editor.cbIncrementOnSuccess)})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_EQ(editor.State().Format(), QStringLiteral("FORMATDATETIMEyyyymmdd"));

    // Numeric again: the same format text, now a printf format; the preview follows typing.
    QTest::mouseClick(editor.rbNumeric, Qt::LeftButton);
    EXPECT_TRUE(editor.edCurrentValue->isVisible());
    EXPECT_EQ(editor.labExample->text(), QStringLiteral("e.g %d for decimal, %Ld for int64"));
    // The 06 is a minimum width and cuts nothing: 20260101 keeps its eight digits, which with SN
    // makes ten characters.
    typeAndLeave(editor.edFormat, editor.edDescription, QStringLiteral("SN%06Lu"));
    EXPECT_EQ(editor.edPreview->text(), QStringLiteral("SN20260101"));
    EXPECT_EQ(editor.labLength->text(), QStringLiteral("10 characters long"));

    // An increment of -3 typed into the spin edit; 2^64 - 3 set shows -3.
    focus(editor.spIncrement);
    editor.spIncrement->selectAll();
    QTest::keyClicks(editor.spIncrement, QStringLiteral("-3"));
    focus(editor.edDescription);
    EXPECT_EQ(editor.State().Increment(), std::numeric_limits<std::uint64_t>::max() - 2);
    IncEditState stepDown;
    stepDown.SetIncrement(std::numeric_limits<std::uint64_t>::max() - 2);
    stepDown.SetCurrentValue(QStringLiteral("0x64"));
    editor.SetState(stepDown);
    EXPECT_EQ(editor.spIncrement->value(), -3);
    // One number in three texts: sixteen hex digits in the edit, decimal in its tooltip, and the
    // short 0x64 in the property.
    EXPECT_EQ(editor.edCurrentValue->text(), QStringLiteral("0x0000000000000064"));
    EXPECT_EQ(editor.edCurrentValue->toolTip(), QStringLiteral("100"));
    EXPECT_EQ(editor.State().CurrentValue(), QStringLiteral("0x64"));
}

TEST_F(IncEditWindow, DescriptionAndFormatTakeFortyCharacters)
{
    editor.show();
    const QString fortyFive = QString(45, QLatin1Char('d'));
    struct Case
    {
        QLineEdit *edit;
        // Reads the value back through State(), so the text in the field and the text in the state
        // are compared separately.
        std::function<QString()> property;
    };
    const Case cases[] = {{editor.edDescription, [this] { return editor.State().Description(); }},
                          {editor.edFormat, [this] { return editor.State().formatText(); }}};
    for (const Case &c : cases) {
        // Both fields run through the same checks, so a failure has to name the one it belongs to.
        SCOPED_TRACE(c.edit->objectName().toStdString());
        // Typed: the keys after the 40th go nowhere.
        c.edit->setFocus();
        c.edit->selectAll();
        // Each key is an edit of its own, so the first forty are accepted one by one and the last
        // five refused.
        QTest::keyClicks(c.edit, fortyFive);
        EXPECT_EQ(c.edit->text(), fortyFive.left(40));
        EXPECT_EQ(c.property(), fortyFive.left(40));
        // Pasted over the whole field: its first 40 characters are taken.
        QGuiApplication::clipboard()->setText(QString(50, QLatin1Char('p')));
        // A paste of fifty arrives as one edit and is cut to forty, not refused. The letter p
        // shows that the d's were replaced and not added to.
        c.edit->selectAll();
        c.edit->paste();
        QCoreApplication::processEvents(); // the part that fits goes in as an edit of its own
        EXPECT_EQ(c.edit->text(), QString(40, QLatin1Char('p')));
        EXPECT_EQ(c.property(), QString(40, QLatin1Char('p')));
    }
}

TEST_F(IncEditWindow, ReadOnlyOnlyCloses)
{
    IncEditState source;
    source.SetIncNumber(QStringLiteral("INC1"));
    source.SetDescription(QStringLiteral("Serial"));
    source.SetCurrentValue(QStringLiteral("77"));
    source.SetReadOnly(true);
    editor.SetState(source);
    editor.show();
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("Source Value (Read Only)"));
    EXPECT_FALSE(editor.btnOK->isVisible());
    EXPECT_FALSE(editor.btnOK->isEnabled());
    EXPECT_EQ(editor.btnCancel->text(), QStringLiteral("&Close"));
    // Searches the whole widget tree, so a line edit added to the window later is covered as well,
    // and so is the one inside the spin box. The preview is exempt from this check.
    for (QWidget *w : editor.findChildren<QWidget *>()) {
        if (qobject_cast<QLineEdit *>(w) && w != editor.edPreview) {
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        }
    }
    for (QWidget *w : {static_cast<QWidget *>(editor.rbNumeric), static_cast<QWidget *>(editor.spIncrement),
                       static_cast<QWidget *>(editor.cbIncrementOnSuccess)})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();

    // Keys reach no field; only Close ends the editor, without OK.
    QTest::keyClicks(editor.edDescription, QStringLiteral("changed"));
    EXPECT_EQ(editor.State().Description(), QStringLiteral("Serial"));
    QTest::mouseClick(editor.btnCancel, Qt::LeftButton);
    // A dialog's result is Rejected from the start, so it is the window going away that shows the
    // button worked.
    EXPECT_EQ(editor.result(), QDialog::Rejected);
    EXPECT_FALSE(editor.isVisible());
}

} // namespace
